/*
 * Convolves one or two channels with an impulse response in partitions, by overlap-save on FFTW
 * transforms. setImpulseResponse picks a partition plan, lays the arrays out in one memory block,
 * transforms the taps and raises the stage count last; while that count is zero, process outputs
 * silence. process goes sample by sample: input enters a ring, a direct sum covers the first taps
 * at zero latency, and each stage, when its block fills, adds its results to an output ring.
 * Products with older partitions are spread over the block to even the load. The rings wrap by
 * masking, so stage sizes must be powers of two.
 */
#include "engine/effects/convolution/convolver.h"

#include "engine/effects/convolution/convolution_memory.h"
#include "engine/effects/fft_planner_lock.h"
#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace QV::DSP {

namespace {

// Starts at 1, so zero and negative lengths give 1; 1000 gives 1024. n must not exceed 2^30, the
// largest power of two an int32_t holds.
int32_t powerOfTwoAtLeast(int64_t n) noexcept
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

struct FftwSizes {
    int32_t head = 0;
    int32_t inputLength = 0;
    int32_t outputLength = 0;
};

// Head and ring lengths: the input ring holds the largest stage's window;
// the output ring every result until it is read (a stage adds at most T
// samples ahead of the read position).
FftwSizes fftwSizes(const PartitionPlan& plan, int32_t latency) noexcept
{
    FftwSizes z;
    // A block transform cannot answer before its block is full, so zero latency needs the first
    // taps summed directly. At other latencies the head is 0 and its arrays are empty.
    z.head = latency == 0 ? Convolver_FFTW::kHeadLength : 0;
    z.inputLength = 2 * plan.lastSize();
    int64_t longest = 8 * int64_t(plan.lastSize());
    int64_t offset = 0;
    for (int32_t k = 0; k < plan.stageCount; ++k) {
        const int64_t delay = offset + (latency == 0 ? Convolver_FFTW::kHeadLength : latency);
        // Results reach delay samples past the read position and must not fold onto unread ones.
        // With latency 64, stages of 4 x 64 and 3 x 256 have delays 64 and 320; 8 x 256 = 2048
        // exceeds 322, so the ring gets 2048.
        longest = std::max(longest, delay + 2);
        offset += int64_t(plan.stages[k].size) * plan.stages[k].count;
    }
    z.outputLength = powerOfTwoAtLeast(longest);
    return z;
}

bool supportedLatency(int32_t latency) noexcept
{
    return !planTable(PlanTable::fftw, latency).empty();
}

// Lays out (or counts) the block of a core; stage pointers go into `stages`.
template <class Stages>
void fftwLayout(detail::MemoryLayout& m, const PartitionPlan& plan, int32_t channels, const FftwSizes& z,
                float** inputRing, float** outputRing, float** headTaps, float** history, Stages& stages) noexcept
{
    for (int32_t c = 0; c < channels; ++c) {
        inputRing[c] = m.floats(z.inputLength);
        outputRing[c] = m.floats(z.outputLength);
        headTaps[c] = m.floats(z.head);
        history[c] = m.floats(2 * z.head);
    }
    for (int32_t k = 0; k < plan.stageCount; ++k) {
        auto& s = stages[k];
        const int64_t n = plan.stages[k].size;
        const int64_t slots = n * plan.stages[k].count;
        for (int32_t c = 0; c < channels; ++c) {
            // Four spare floats behind each array: the transform writes
            // N + 1 bins from a slot's start.
            s.spectraRe[c] = m.floats(slots + 4);
            // FFTW's execute calls on new arrays require the same distance between real and
            // imaginary parts as in the arrays planned with. Plans are made on the delay pair and
            // also run on the spectra, so both pairs must keep equal sizes and this order.
            s.spectraIm[c] = m.floats(slots + 4);
            s.delayRe[c] = m.floats(slots + 4);
            s.delayIm[c] = m.floats(slots + 4);
            s.accRe[c] = m.floats(n + 1);
            s.accIm[c] = m.floats(n + 1);
            s.window[c] = m.floats(2 * n);
            s.inverseOut[c] = m.floats(2 * n);
        }
    }
}

} // namespace

Convolver_FFTW::~Convolver_FFTW()
{
    destroyPlans();
    memory_.release();
}

bool Convolver_FFTW::onInit() noexcept
{
    previousPlanIndex = -1;
    return true;
}

void Convolver_FFTW::onDeinit() noexcept
{
    destroyPlans();
    memory_.release();
    stageCount_ = 0;
}

// Walks plannedStages_, not stageCount_, so the plans of a load that stopped half-way go too. FFTW
// lets only its execute functions run concurrently, hence the planner lock.
void Convolver_FFTW::destroyPlans() noexcept
{
    if (plannedStages_ == 0)
        return;
    QV::GP::ScopedCriticalSection guard(fftPlannerLock());
    for (int32_t k = 0; k < plannedStages_; ++k) {
        Stage& s = stages_[k];
        if (s.forward)
            fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(s.forward));
        if (s.inverse)
            fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(s.inverse));
        s.forward = s.inverse = nullptr;
    }
    plannedStages_ = 0;
}

// Runs the same fftwLayout as layout does, from a null base into throwaway pointers, so the count
// follows any change to the arrays. Returns 0 for an unsupported channel count or latency.
int64_t Convolver_FFTW::requiredMemory(int64_t length, int32_t channels, int32_t latency)
{
    if (channels < 1 || channels > 2 || !supportedLatency(latency))
        return 0;
    const auto rows = planTable(PlanTable::fftw, latency);
    const PartitionPlan& plan = rows[size_t(findPlanRow(rows, length))];
    detail::MemoryLayout count(nullptr);
    float* rings[4][2] = {};
    Stage stages[PartitionPlan::kMaxStages];
    fftwLayout(count, plan, channels, fftwSizes(plan, latency), rings[0], rings[1], rings[2], rings[3], stages);
    return count.used() + 64;
}

void Convolver_FFTW::layout(unsigned char* base) noexcept
{
    detail::MemoryLayout m(base);
    fftwLayout(m, plan_, channelCount, FftwSizes{head_, inputLength_, outputLength_}, inputRing_, outputRing_,
               headTaps_, history_, stages_);
}

// An unsupported count or latency leaves the current response in force; a later failure leaves
// stageCount_ at 0. channels must hold count pointers to length samples each, which are read only
// during this call.
void Convolver_FFTW::setImpulseResponse(const float* const* channels, int32_t count, int64_t length,
                                        int32_t forLatency, void* memory)
{
    if (count < 1 || count > 2 || !supportedLatency(forLatency))
        return;
    length = std::clamp<int64_t>(length, 0, kMaxImpulseLength);
    const auto rows = planTable(PlanTable::fftw, forLatency);
    const int32_t row = findPlanRow(rows, length);
    const bool sameLayout = row == planIndex && count == previousChannels_ && stageCount_ > 0;
    // The old plans must go before the stages' plan pointers are overwritten below, and the zeroed
    // count makes every early return leave a silent core.
    destroyPlans();
    stageCount_ = 0;
    previousPlanIndex = planIndex;
    plan_ = rows[size_t(row)];
    channelCount = count;
    latency = forLatency;
    const FftwSizes z = fftwSizes(plan_, forLatency);
    head_ = z.head;
    inputLength_ = z.inputLength;
    outputLength_ = z.outputLength;
    if (memory)
        memory_.lend(memory);
    else if (!sameLayout || !memory_.block)
        if (!memory_.allocate(requiredMemory(length, count, forLatency)))
            return;
    layout(memory_.base());

    for (int32_t c = 0; c < count; ++c)
        for (int32_t i = 0; i < head_; ++i)
            headTaps_[c][i] = i < length ? channels[c][i] : 0.0f;

    int64_t offset = 0;
    for (int32_t k = 0; k < plan_.stageCount; ++k) {
        Stage& s = stages_[k];
        const int32_t n = plan_.stages[k].size;
        s.size = n;
        s.count = plan_.stages[k].count;
        s.delay = int32_t(offset) + (forLatency == 0 ? kHeadLength : forLatency);
        // When a block completes, its first sample is N - 1 samples old and its first result is
        // due delay samples after it. With delay 320 and N = 256 that is 320 - 256 + 1 = 65 places
        // past the read position.
        s.outputOffset = s.delay - n + 1;
        // A quarter of the older partitions, rounded up, so that N samples suffice for the (count
        // - 1) * N / 4 steps. With count 6 and N = 256 the quota is 2, and the 320 steps are done
        // after 160 samples.
        s.olderQuota = (s.count - 1 + 3) / 4;
        s.scale = 1.0f / float(2 * n);
        {
            // Estimation only: planning never runs trial transforms, and
            // leaves the arrays it is shown alone.
            QV::GP::ScopedCriticalSection guard(fftPlannerLock());
            fftw_iodim dim{2 * n, 1, 1};
            s.forward = reinterpret_cast<fftwf_plan_s*>(fftwf_plan_guru_split_dft_r2c(
                1, &dim, 0, nullptr, s.window[0], s.delayRe[0], s.delayIm[0], FFTW_ESTIMATE));
            s.inverse = reinterpret_cast<fftwf_plan_s*>(fftwf_plan_guru_split_dft_c2r(
                1, &dim, 0, nullptr, s.accRe[0], s.accIm[0], s.inverseOut[0], FFTW_ESTIMATE));
            // Counted before the null test, so that destroyPlans also cleans up a stage with just
            // one of its plans made.
            plannedStages_ = k + 1;
        }
        if (!s.forward || !s.inverse)
            return;
        // Each partition: its N taps zero-padded to 2N, transformed, scaled
        // by 1 / 2N, the Nyquist value moved into bin 0's imaginary place.
        const int64_t firstTap = head_ + offset;
        for (int32_t c = 0; c < count; ++c) {
            float* padded = s.window[c];
            for (int32_t j = 0; j < s.count; ++j) {
                const int64_t from = firstTap + int64_t(j) * n;
                std::fill_n(padded, 2 * n, 0.0f);
                for (int32_t i = 0; i < n && from + i < length; ++i)
                    padded[i] = channels[c][from + i];
                // Ascending order matters: bin N of partition j falls on bin 0 of partition j + 1,
                // whose own transform then overwrites it.
                float* re = s.spectraRe[c] + int64_t(j) * n;
                float* im = s.spectraIm[c] + int64_t(j) * n;
                fftwf_execute_split_dft_r2c(reinterpret_cast<fftwf_plan>(s.forward), padded, re, im);
                for (int32_t i = 0; i <= n; ++i) {
                    re[i] *= s.scale;
                    im[i] *= s.scale;
                }
                // Bin 0 of a real signal has no imaginary part, so the place is free. Saved now,
                // before the next partition overwrites re[n].
                im[0] = re[n];
            }
        }
        offset += int64_t(n) * s.count;
    }
    // Must precede reset, which returns at once while the count is zero and would leave the delay
    // lines and rings uncleared.
    stageCount_ = plan_.stageCount;
    planIndex = row;
    previousChannels_ = count;
    reset();
}

void Convolver_FFTW::reset() noexcept
{
    if (stageCount_ <= 0)
        return;
    writeAt_ = 0;
    readAt_ = 0;
    historyAt_ = 0;
    for (int32_t c = 0; c < channelCount; ++c) {
        std::fill_n(inputRing_[c], inputLength_, 0.0f);
        std::fill_n(outputRing_[c], outputLength_, 0.0f);
        std::fill_n(history_[c], 2 * head_, 0.0f);
    }
    for (int32_t k = 0; k < stageCount_; ++k) {
        Stage& s = stages_[k];
        const int64_t slots = int64_t(s.size) * s.count + 4;
        for (int32_t c = 0; c < channelCount; ++c) {
            std::fill_n(s.delayRe[c], slots, 0.0f);
            std::fill_n(s.delayIm[c], slots, 0.0f);
            std::fill_n(s.accRe[c], s.size + 1, 0.0f);
            std::fill_n(s.accIm[c], s.size + 1, 0.0f);
        }
        s.newestSlot = s.count - 1;
        s.olderDone = 0;
    }
}

namespace {

// The older-partition sum of the next block, `steps` four-bin steps from
// `from`: partition j = 1 + step / (N/4) with the slot j - 1 blocks older
// than the newest; partition 1 writes, the others add. Bin 0 carries the DC
// and Nyquist products apart.
void accumulateOlder(Convolver_FFTW::Stage& s, int32_t c, int32_t from, int32_t to) noexcept
{
    const int32_t n = s.size;
    const int32_t groups = n / 4;
    const int32_t p = s.count;
    float* aRe = s.accRe[c];
    float* aIm = s.accIm[c];
    for (int32_t step = from; step < to; ++step) {
        const int32_t j = 1 + step / groups;
        const int32_t bin = 4 * (step % groups);
        // The coming block will take slot newestSlot + 1, and partition j pairs with the slot j
        // places before that. The second remainder keeps the index from going negative: with p =
        // 4, newestSlot = 0 and j = 3, -2 becomes slot 2.
        const int32_t slot = ((s.newestSlot + 1 - j) % p + p) % p;
        const float* xRe = s.delayRe[c] + int64_t(slot) * n;
        const float* xIm = s.delayIm[c] + int64_t(slot) * n;
        const float* hRe = s.spectraRe[c] + int64_t(j) * n;
        const float* hIm = s.spectraIm[c] + int64_t(j) * n;
        // Replaces clearing the accumulators, which still hold what the last inverse transform
        // left there.
        const bool write = j == 1;
        int32_t m = bin;
        if (bin == 0) {
            aRe[0] = (write ? 0.0f : aRe[0]) + xRe[0] * hRe[0];
            aIm[0] = (write ? 0.0f : aIm[0]) + xIm[0] * hIm[0];
            m = 1;
        }
        for (; m < bin + 4; ++m) {
            const float r = xRe[m] * hRe[m] - xIm[m] * hIm[m];
            const float i = xRe[m] * hIm[m] + xIm[m] * hRe[m];
            aRe[m] = write ? r : aRe[m] + r;
            aIm[m] = write ? i : aIm[m] + i;
        }
    }
}

} // namespace

// A partition block of the stage has completed with the sample just
// written: transform its 2N-sample window into the next slot, add the
// newest product to the older sum, transform back and add the N valid
// results to the output ring.
void Convolver_FFTW::completeBlock(Stage& s, int32_t c, int32_t end) noexcept
{
    const int32_t n = s.size;
    const int32_t slot = (s.newestSlot + 1) % s.count;
    // end + 1 is a multiple of N, and so is the start. With N = 256, a ring of 2048 and end = 255,
    // 256 - 512 = -256 masks to 1792; that window crosses the ring's end and is joined from two
    // runs of 256.
    const int32_t start = (end + 1 - 2 * n) & (inputLength_ - 1);
    const float* window = inputRing_[c] + start;
    if (start + 2 * n > inputLength_) {
        const int32_t head = inputLength_ - start;
        std::memcpy(s.window[c], inputRing_[c] + start, sizeof(float) * size_t(head));
        std::memcpy(s.window[c] + head, inputRing_[c], sizeof(float) * size_t(2 * n - head));
        window = s.window[c];
    }
    float* xRe = s.delayRe[c] + int64_t(slot) * n;
    float* xIm = s.delayIm[c] + int64_t(slot) * n;
    // An out-of-place real-to-complex transform preserves its input by default, so the ring stays
    // intact for the other stages.
    fftwf_execute_split_dft_r2c(reinterpret_cast<fftwf_plan>(s.forward), const_cast<float*>(window), xRe, xIm);
    // Bin N lies on bin 0 of the following slot, the oldest one, which the next block replaces.
    // The older sum still needs that slot, so process must finish the sum before calling this.
    const float nyquist = xRe[n];
    xIm[0] = nyquist;

    const float* hRe = s.spectraRe[c];
    const float* hIm = s.spectraIm[c];
    float* zRe = s.accRe[c];
    float* zIm = s.accIm[c];
    const bool older = s.count > 1;
    const float dc = xRe[0] * hRe[0] + (older ? zRe[0] : 0.0f);
    const float top = nyquist * hIm[0] + (older ? zIm[0] : 0.0f);
    for (int32_t m = 1; m < n; ++m) {
        const float r = xRe[m] * hRe[m] - xIm[m] * hIm[m];
        const float i = xRe[m] * hIm[m] + xIm[m] * hRe[m];
        zRe[m] = older ? zRe[m] + r : r;
        zIm[m] = older ? zIm[m] + i : i;
    }
    zRe[0] = dc;
    zIm[0] = 0.0f;
    zRe[n] = top;
    zIm[n] = 0.0f;
    fftwf_execute_split_dft_c2r(reinterpret_cast<fftwf_plan>(s.inverse), zRe, zIm, s.inverseOut[c]);
    // The first N outputs are mixed with circular wrap-around; only the last N equal the linear
    // convolution.
    const float* result = s.inverseOut[c] + n;
    float* ring = outputRing_[c];
    const int32_t mask = outputLength_ - 1;
    const int32_t at = readAt_ + s.outputOffset;
    for (int32_t i = 0; i < n; ++i)
        ring[(at + i) & mask] += result[i];
}

// outputs needs two entries even for one channel; null ones are skipped. Each frame's inputs are
// read before its outputs are written, so both may share buffers.
void Convolver_FFTW::process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept
{
    if (frames < 1)
        return;
    if (stageCount_ <= 0) {
        for (int32_t c = 0; c < 2; ++c)
            if (outputs[c])
                std::fill_n(outputs[c], frames, 0.0f);
        return;
    }
    const int32_t channels = channelCount;
    for (int32_t t = 0; t < frames; ++t) {
        for (int32_t c = 0; c < channels; ++c) {
            const float x = inputs[c][t];
            inputRing_[c][writeAt_] = x;
            if (head_ > 0) {
                const int32_t at = historyAt_ == 0 ? head_ - 1 : historyAt_ - 1;
                float* history = history_[c];
                // Writing each sample twice, head_ apart, keeps a contiguous window at `at`, where
                // window[i] is the input i frames ago.
                history[at] = x;
                history[at + head_] = x;
                const float* window = history + at;
                const float* taps = headTaps_[c];
                float sum = 0.0f;
                for (int32_t i = 0; i < head_; ++i)
                    sum += taps[i] * window[i];
                outputRing_[c][readAt_] += sum;
            }
        }
        if (head_ > 0)
            historyAt_ = historyAt_ == 0 ? head_ - 1 : historyAt_ - 1;
        for (int32_t k = 0; k < stageCount_; ++k) {
            Stage& s = stages_[k];
            // Holds because the size is a power of two that divides the ring length: N = 256
            // completes at writeAt_ 255, 511 and so on.
            const bool complete = ((writeAt_ + 1) & (s.size - 1)) == 0;
            if (s.count > 1) {
                const int32_t total = (s.count - 1) * (s.size / 4);
                const int32_t target = complete ? total : std::min(total, s.olderDone + s.olderQuota);
                if (target > s.olderDone) {
                    for (int32_t c = 0; c < channels; ++c)
                        accumulateOlder(s, c, s.olderDone, target);
                    s.olderDone = target;
                }
            }
            if (complete) {
                for (int32_t c = 0; c < channels; ++c)
                    completeBlock(s, c, writeAt_);
                // Advanced only after all channels are done, since completeBlock derives its slot
                // from newestSlot and the channels must share one.
                s.newestSlot = (s.newestSlot + 1) % s.count;
                s.olderDone = 0;
            }
        }
        for (int32_t c = 0; c < channels; ++c) {
            float& place = outputRing_[c][readAt_];
            if (outputs[c])
                outputs[c][t] = place;
            // The head and the stages add into the ring, so a place must be empty when it comes
            // round again.
            place = 0.0f;
        }
        if (channels == 1 && outputs[1] && outputs[0])
            outputs[1][t] = outputs[0][t];
        writeAt_ = (writeAt_ + 1) & (inputLength_ - 1);
        readAt_ = (readAt_ + 1) & (outputLength_ - 1);
    }
}

} // namespace QV::DSP
