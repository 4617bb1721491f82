/*
 * Convolves by overlap-save: preparation turns every stretch of the impulse response into a
 * spectrum, and processing multiplies the spectra of recent input blocks with these and adds the
 * results into an output ring ahead of the read position. Stages of different sizes share only the
 * input and output rings. A stage works in cycles of N samples, in which forward transform,
 * product and inverse must follow in that order; counters of finished steps carry the progress
 * from call to call. The core classes pick a plan row, hold the memory and give silence until the
 * engine is ready.
 */
#include "engine/effects/convolution/convolver.h"

#include "engine/effects/convolution/convolution_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace QV::DSP {

// --- EffectBase ------------------------------------------------------------------

bool EffectBase::init() noexcept
{
    if (initState != constructed)
        return false;
    // The state moves on before onInit answers, so after a failed onInit a second init is refused
    // until deinit has put the state back to constructed.
    initState = initialised;
    runState = stopped;
    sampleRate = 1.0f;
    blockSize = 1;
    const bool ok = onInit();
    onStop(false);
    return ok;
}

void EffectBase::prepare(float rate, int32_t block, int32_t opt) noexcept
{
    initState = prepared;
    option = opt;
    // init leaves rate 1 and block 1, so the first real setting reaches onPrepare. A change of
    // option alone is stored but does not call it.
    if (rate != sampleRate || block != blockSize) {
        sampleRate = rate;
        blockSize = block;
        onPrepare(rate, block, opt);
    }
    reset();
}

void EffectBase::start(bool soft) noexcept
{
    if (runState == running)
        return;
    runState = running;
    onStart(soft);
}

void EffectBase::stop(bool soft) noexcept
{
    // A soft stop only moves running to stopping; a later hard stop completes it and calls onStop
    // a second time, with false. A soft stop while already stopping, or any stop while stopped,
    // does nothing.
    if (runState == running) {
        runState = soft ? stopping : stopped;
        onStop(soft);
    } else if (runState == stopping && !soft) {
        runState = stopped;
        onStop(false);
    }
}

void EffectBase::deinit() noexcept
{
    if (initState == constructed)
        return;
    // Back in constructed, init is accepted again; a repeated deinit returns above, so onDeinit
    // runs once per init.
    initState = constructed;
    onDeinit();
}

namespace detail {

// --- Memory block ------------------------------------------------------------------

void CoreMemory::release() noexcept
{
    // Only an owned block is freed; a lent one is merely forgotten and stays with the caller. The
    // alignment given here must match the one used in allocate.
    if (owned && block)
        ::operator delete(block, std::align_val_t(64));
    block = nullptr;
    owned = false;
}

bool CoreMemory::allocate(int64_t bytes) noexcept
{
    // The old block goes before the new one is requested, so both never exist together, and a
    // refusal leaves no block at all.
    release();
    if (bytes <= 0)
        return false;
    // The size is rounded up to a multiple of 4, for example 130 to 132. The nothrow form turns a
    // refusal into null, which leaves owned false.
    block = ::operator new(size_t((bytes + 3) / 4 * 4), std::align_val_t(64), std::nothrow);
    owned = block != nullptr;
    return owned;
}

void CoreMemory::lend(void* at) noexcept
{
    release();
    block = at;
}

unsigned char* CoreMemory::base() const noexcept
{
    // Rounds up to the next multiple of 64: an address ending in hex 10 becomes one ending in hex
    // 40, skipping 48 bytes. At most 63 bytes are lost, which the spare 64 in requiredMemory
    // covers.
    const auto at = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<unsigned char*>((at + 63) & ~uintptr_t(63));
}

// --- Own radix-2 transform ------------------------------------------------------
//
// A stage of size N transforms 2N points as a complex transform over split
// real and imaginary arrays (decimation in time: the input is loaded in
// bit-reversed order, then log2(2N) passes of butterflies). The work is
// recorded once as operation lists and replayed a few operations per sample.
// An operation covers eight consecutive items: loads of eight inputs, eight
// butterflies of one pass, or eight outputs added into the output ring. Each
// entry is (first item << 5) | kind; kind 0 load, 1 + p a butterfly of pass
// p (half-span 2^p), 31 a store.

namespace {

constexpr uint32_t kLoad = 0;
constexpr uint32_t kStore = 31;
constexpr int32_t kOpItems = 8;
constexpr int32_t kChunk = 64;

int32_t log2Of(int32_t n) noexcept
{
    // Rounds up when n is not a power of two; the transform sizes need exact powers, for which 128
    // gives 7.
    int32_t l = 0;
    while ((1 << l) < n)
        ++l;
    return l;
}

// 2N loads plus N butterflies in each of log2(2N) passes, eight per operation. For N = 64 that is
// (128 + 7 * 64) / 8 = 72.
int32_t forwardOpCount(int32_t n) noexcept { return (2 * n + log2Of(2 * n) * n) / kOpItems; }
// There are no loads, because runProduct already writes its result in bit-reversed order, and only
// N outputs are stored. For N = 64 that is (448 + 64) / 8 = 64.
int32_t inverseOpCount(int32_t n) noexcept { return (log2Of(2 * n) * n + n) / kOpItems; }

int32_t nextPowerOfTwo(int64_t n) noexcept
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Samples of the product phase: 2 for the first stage, else the slack rule.
int32_t slackFor(int32_t stage, int32_t n) noexcept
{
    if (stage == 0)
        return 2;
    // The natural logarithm makes the product phase grow slowly with the size: N = 1024 gives 6.93
    // - 2 = 4.93, squared 24.3, so 24 samples.
    const float l = std::log(float(n)) - 2.0f;
    return int32_t(std::floor(l * l));
}

struct OpSource {
    const float* samples;
    int32_t start;
    int32_t mask;
};

struct OpTarget {
    float* samples;
    int32_t start;
    int32_t mask;
};

// Replays operations from up to, but not including, to, so a list can be cut between any two calls
// as long as it runs in order on the same work area. sineSign is 1 for the forward transform and
// -1 for the inverse, which turns the stored negative sine positive. Neither direction scales its
// result.
void runOps(const uint32_t* ops, int32_t from, int32_t to, float* re, float* im, const OwnStage& s,
            float sineSign, const OpSource& source, const OpTarget& target) noexcept
{
    const uint32_t* bits = s.bitReverse;
    const int32_t n = s.size;
    for (int32_t i = from; i < to; ++i) {
        const uint32_t op = ops[i];
        const int32_t first = int32_t(op >> 5);
        const uint32_t kind = op & 31u;
        if (kind == kLoad) {
            for (int32_t m = first; m < first + kOpItems; ++m) {
                // The mask wraps the index into the ring and also handles a negative start, which
                // occurs when a window begins before ring position 0.
                re[m] = source.samples[(source.start + int32_t(bits[m])) & source.mask];
                im[m] = 0.0f;
            }
        } else if (kind == kStore) {
            for (int32_t m = first; m < first + kOpItems; ++m)
                target.samples[(target.start + m) & target.mask] += re[n + m];
        } else {
            const int32_t lh = int32_t(kind) - 1;
            const int32_t h = 1 << lh;
            // A pass with half-span h needs angles in steps of 1 / 2h of a turn, while the tables
            // step by 1 / 2N, so k is scaled by 2N / 2h. For N = 64 and h = 8 the shift is 7 - 3 -
            // 1 = 3.
            const int32_t shift = s.log2Points - lh - 1;
            if (h >= kOpItems) {
                // The eight butterflies lie side by side in one group.
                const int32_t k0 = first & (h - 1);
                // Maps a butterfly number to its upper item by leaving a gap of h after every h
                // items. With h = 16 and first = 24, k0 is 8 and the group starts at 32, so the
                // tops are 40 to 47 and the bottoms 56 to 63.
                float* topRe = re + ((first >> lh) << (lh + 1)) + k0;
                float* topIm = im + (topRe - re);
                float* bottomRe = topRe + h;
                float* bottomIm = topIm + h;
                for (int32_t m = 0; m < kOpItems; ++m) {
                    const int32_t t = (k0 + m) << shift;
                    const float wr = s.cosine[t];
                    const float wi = sineSign * s.negSine[t];
                    const float xr = wr * bottomRe[m] - wi * bottomIm[m];
                    const float xi = wr * bottomIm[m] + wi * bottomRe[m];
                    bottomRe[m] = topRe[m] - xr;
                    bottomIm[m] = topIm[m] - xi;
                    topRe[m] += xr;
                    topIm[m] += xi;
                }
                continue;
            }
            // With half-spans of 1, 2 and 4 the eight butterflies cross several groups, so each
            // finds its own place: for h = 4, b = 5 gives k = 1, top 9 and bottom 13.
            for (int32_t b = first; b < first + kOpItems; ++b) {
                const int32_t k = b & (h - 1);
                const int32_t top = ((b >> lh) << (lh + 1)) + k;
                const int32_t bottom = top + h;
                const int32_t t = k << shift;
                const float wr = s.cosine[t];
                const float wi = sineSign * s.negSine[t];
                const float xr = wr * re[bottom] - wi * im[bottom];
                const float xi = wr * im[bottom] + wi * re[bottom];
                re[bottom] = re[top] - xr;
                im[bottom] = im[top] - xi;
                re[top] += xr;
                im[top] += xi;
            }
        }
    }
}

// Four bins from `bin` of a packed spectrum pair (bin 0's imaginary place
// holds the Nyquist value): acc = a x b (write) or acc += a x b.
inline void multiplyBins(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* accRe,
                         float* accIm, int32_t bin, bool write) noexcept
{
    int32_t m = bin;
    // The first and the Nyquist bin of a real signal are both real, so the two packed values
    // multiply separately; the complex formula below would mix them.
    if (bin == 0) {
        const float dc = aRe[0] * bRe[0];
        const float nyquist = aIm[0] * bIm[0];
        accRe[0] = write ? dc : accRe[0] + dc;
        accIm[0] = write ? nyquist : accIm[0] + nyquist;
        m = 1;
    }
    for (; m < bin + 4; ++m) {
        const float r = aRe[m] * bRe[m] - aIm[m] * bIm[m];
        const float i = aRe[m] * bIm[m] + aIm[m] * bRe[m];
        accRe[m] = write ? r : accRe[m] + r;
        accIm[m] = write ? i : accIm[m] + i;
    }
}

} // namespace

int64_t OwnTransformEngine::requiredMemory(const PartitionPlan& plan, int32_t channels, int32_t head,
                                           int32_t latency) noexcept
{
    // A result of 0 makes allocate fail, so an unusable plan or channel count cannot lead to an
    // owned block.
    if (channels < 1 || channels > 2 || plan.stageCount < 1)
        return 0;
    OwnTransformEngine sizing;
    sizing.plan = plan;
    sizing.channels_ = channels;
    sizing.head_ = head;
    sizing.latency_ = latency;
    sizing.stageCount_ = plan.stageCount;
    MemoryLayout bytes(nullptr);
    // With a null base and build false, only this temporary object's own fields are set; no buffer
    // is touched.
    sizing.layoutInto(bytes, false);
    return bytes.used() + 64;
}

void OwnTransformEngine::layout(unsigned char* base, bool build) noexcept
{
    MemoryLayout into(base);
    layoutInto(into, build);
}

void OwnTransformEngine::layoutInto(MemoryLayout& m, bool build) noexcept
{
    // Every result a stage adds lies at most T - 1 samples after the sample
    // being read, and the window it reads begins 2N + G samples back: the
    // ring holds both for the plan in use.
    int64_t longest = 4 * int64_t(plan.lastSize());
    int32_t offset = 0;
    for (int32_t k = 0; k < plan.stageCount; ++k) {
        const int32_t n = plan.stages[k].size;
        const int64_t delay = int64_t(head_) + offset + latency_;
        longest = std::max(longest, std::max<int64_t>(4 * int64_t(n), delay + n));
        offset += n * plan.stages[k].count;
    }
    // A power of two lets mask_ replace a modulo. It is also a multiple of every power-of-two
    // stage size up to it, so a wrapped position keeps its phase in each cycle. N = 64 with a
    // delay of 128 needs max(256, 192) = 256.
    ringLength_ = nextPowerOfTwo(longest);
    mask_ = ringLength_ - 1;
    for (int32_t c = 0; c < channels_; ++c) {
        inputRing_[c] = m.floats(ringLength_);
        outputRing_[c] = m.floats(ringLength_);
        headTaps_[c] = m.floats(head_);
        history_[c] = m.floats(2 * head_);
    }
    offset = 0;
    for (int32_t k = 0; k < plan.stageCount; ++k) {
        OwnStage& s = stages_[k];
        const int32_t n = plan.stages[k].size;
        const int32_t p = plan.stages[k].count;
        s.size = n;
        s.count = p;
        // Stages cover the taps without gaps: each begins where the head and all partitions of
        // earlier stages end.
        s.firstTap = head_ + offset;
        s.delay = s.firstTap + latency_;
        s.log2Points = log2Of(2 * n);
        s.forwardOps = forwardOpCount(n);
        s.inverseOps = inverseOpCount(n);
        s.slack = slackFor(k, n);
        // The forward transform gets the first half of the cycle less the slack, and this must
        // stay positive because the quota divides by it.
        const int32_t forwardSamples = n / 2 - s.slack;
        // Quotas round up so that each phase ends in time. For N = 64 and slack 2, 72 operations
        // over 30 samples give 3 per sample, 16 product steps over 2 samples give 8, and 64
        // inverse operations over 32 samples give 2.
        s.forwardQuota = (s.forwardOps + forwardSamples - 1) / forwardSamples;
        s.productQuota = (n / 4 + s.slack - 1) / s.slack;
        s.inverseQuota = (s.inverseOps + n / 2 - 1) / (n / 2);
        // There are (P - 1) * N / 4 steps to do in N samples, hence (P - 1) / 4 per sample,
        // rounded up and then raised to a power of two. P = 12 gives 3, then 4.
        const int32_t older = (p - 1 + 3) / 4;
        s.olderQuota = older <= 1 ? 1 : nextPowerOfTwo(older);
        offset += n * p;

        auto* bits = m.words(2 * n);
        auto* cosine = m.floats(2 * n);
        auto* negSine = m.floats(2 * n);
        auto* forward = m.words(s.forwardOps);
        auto* inverse = m.words(s.inverseOps);
        s.bitReverse = bits;
        s.cosine = cosine;
        s.negSine = negSine;
        s.forwardList = forward;
        s.inverseList = inverse;
        if (build) {
            for (int32_t i = 0; i < 2 * n; ++i) {
                uint32_t r = 0;
                for (int32_t b = 0; b < s.log2Points; ++b)
                    r |= ((uint32_t(i) >> b) & 1u) << (s.log2Points - 1 - b);
                // The lowest bit becomes the highest: with 128 points, entry 1 is 64 and entry 3
                // is 96.
                bits[i] = r;
                const float angle = float(i) * 6.2831855f * (1.0f / float(2 * n));
                cosine[i] = std::cos(angle);
                negSine[i] = -std::sin(angle);
            }
            int32_t at = 0;
            for (int32_t i = 0; i < 2 * n; i += kOpItems)
                forward[at++] = (uint32_t(i) << 5) | kLoad;
            // Passes must stay in rising order, as each works on the results of the one before.
            // The list order is the execution order.
            for (int32_t pass = 0; pass < s.log2Points; ++pass)
                for (int32_t b = 0; b < n; b += kOpItems)
                    forward[at++] = (uint32_t(b) << 5) | uint32_t(1 + pass);
            at = 0;
            for (int32_t pass = 0; pass < s.log2Points; ++pass)
                for (int32_t b = 0; b < n; b += kOpItems)
                    inverse[at++] = (uint32_t(b) << 5) | uint32_t(1 + pass);
            for (int32_t i = 0; i < n; i += kOpItems)
                inverse[at++] = (uint32_t(i) << 5) | kStore;
        }
        for (int32_t c = 0; c < channels_; ++c) {
            s.spectraRe[c] = m.floats(int64_t(p) * n);
            s.spectraIm[c] = m.floats(int64_t(p) * n);
            s.delayRe[c] = m.floats(int64_t(p) * n);
            s.delayIm[c] = m.floats(int64_t(p) * n);
            s.workRe[c] = m.floats(2 * n);
            s.workIm[c] = m.floats(2 * n);
            s.inverseRe[c] = m.floats(2 * n);
            s.inverseIm[c] = m.floats(2 * n);
            for (int32_t a = 0; a < 2; ++a) {
                s.olderRe[a][c] = m.floats(n);
                s.olderIm[a][c] = m.floats(n);
            }
        }
    }
}

bool OwnTransformEngine::prepare(const float* const* channels, int32_t channelCount, int32_t length,
                                 int32_t planIndex, const PartitionPlan& row, int32_t head, int32_t latency,
                                 CoreMemory& memory, void* lent)
{
    // Zero stages means not ready. The count is set again only once memory is held, so a refused
    // allocation leaves the engine silent instead of running on old pointers.
    stageCount_ = 0;
    plan = row;
    channels_ = channelCount;
    head_ = head;
    latency_ = latency;
    const int64_t bytes = requiredMemory(row, channelCount, head, latency);
    if (lent) {
        memory.lend(lent);
    } else if (planIndex != previousPlan_ || channelCount != previousChannels_ || !memory.block) {
        if (!memory.allocate(bytes))
            return false;
    }
    stageCount_ = row.stageCount;
    layout(memory.base(), true);

    // Head: taps 0 .. head - 1.
    for (int32_t c = 0; c < channels_; ++c)
        for (int32_t i = 0; i < head_; ++i)
            headTaps_[c][i] = i < length ? channels[c][i] : 0.0f;

    // Every partition: its N taps zero-padded to 2N, transformed, scaled by
    // 1 / 2N, stored with the Nyquist value in bin 0's imaginary place.
    for (int32_t k = 0; k < stageCount_; ++k) {
        OwnStage& s = stages_[k];
        const int32_t n = s.size;
        std::vector<float> padded(size_t(2 * n), 0.0f);
        const float scale = 1.0f / float(2 * n);
        for (int32_t c = 0; c < channels_; ++c) {
            for (int32_t j = 0; j < s.count; ++j) {
                const int64_t from = int64_t(s.firstTap) + int64_t(j) * n;
                std::fill(padded.begin(), padded.end(), 0.0f);
                // Taps past the end of the impulse stay zero. With a head of 128 and N = 64,
                // partition 1 of the first stage starts at tap 192.
                for (int32_t i = 0; i < n && from + i < length; ++i)
                    padded[size_t(i)] = channels[c][from + i];
                // The work area serves as scratch space here. The forward list holds no stores, so
                // the empty target is never used.
                runOps(s.forwardList, 0, s.forwardOps, s.workRe[c], s.workIm[c], s, 1.0f,
                       {padded.data(), 0, 2 * n - 1}, {nullptr, 0, 0});
                float* re = s.spectraRe[c] + int64_t(j) * n;
                float* im = s.spectraIm[c] + int64_t(j) * n;
                for (int32_t i = 0; i < n; ++i) {
                    // The factor is folded into the spectra once, which spares process any scaling
                    // after the inverse transform.
                    re[i] = s.workRe[c][i] * scale;
                    im[i] = s.workIm[c][i] * scale;
                }
                // Must follow the loop, which has just written the imaginary part of bin 0 to this
                // place.
                im[0] = s.workRe[c][n] * scale;
            }
        }
    }
    previousPlan_ = planIndex;
    previousChannels_ = channelCount;
    reset();
    return true;
}

void OwnTransformEngine::reset() noexcept
{
    if (stageCount_ <= 0)
        return;
    // Position 0 is a cycle boundary for every stage, so the next chunk starts all of them afresh.
    // The work areas need no clearing, since each cycle overwrites them before reading.
    position_ = 0;
    historyAt_ = 0;
    for (int32_t c = 0; c < channels_; ++c) {
        std::fill_n(inputRing_[c], ringLength_, 0.0f);
        std::fill_n(outputRing_[c], ringLength_, 0.0f);
        std::fill_n(history_[c], 2 * head_, 0.0f);
    }
    for (int32_t k = 0; k < stageCount_; ++k) {
        OwnStage& s = stages_[k];
        const int64_t slots = int64_t(s.count) * s.size;
        for (int32_t c = 0; c < channels_; ++c) {
            std::fill_n(s.delayRe[c], slots, 0.0f);
            std::fill_n(s.delayIm[c], slots, 0.0f);
            for (int32_t a = 0; a < 2; ++a) {
                std::fill_n(s.olderRe[a][c], s.size, 0.0f);
                std::fill_n(s.olderIm[a][c], s.size, 0.0f);
            }
        }
        // The first chunk starts a cycle, which moves these on to their
        // first values: slot 0, sum 0, and a window of silence.
        s.newestSlot = s.count - 1;
        s.current = 1;
        s.cycleStart = 0;
        s.forwardDone = s.forwardOps;
        s.productDone = s.size / 4;
        s.inverseDone = s.inverseOps;
        s.olderDone = (s.count - 1) * (s.size / 4);
    }
}

void OwnTransformEngine::runForward(OwnStage& s, int32_t c, int32_t from, int32_t to) noexcept
{
    runOps(s.forwardList, from, to, s.workRe[c], s.workIm[c], s, 1.0f,
           {inputRing_[c], s.cycleStart - 2 * s.size, mask_}, {nullptr, 0, 0});
}

void OwnTransformEngine::runInverse(OwnStage& s, int32_t c, int32_t from, int32_t to) noexcept
{
    runOps(s.inverseList, from, to, s.inverseRe[c], s.inverseIm[c], s, -1.0f, {nullptr, 0, 0},
           {outputRing_[c], s.cycleStart - s.size + s.delay, mask_});
}

// The newest block's bins: stored as the newest delay-line slot, multiplied
// with partition 0 and added to the older-partition sum, written into the
// inverse work area in bit-reversed order with their mirrored bins.
void OwnTransformEngine::runProduct(OwnStage& s, int32_t c, int32_t from, int32_t to) noexcept
{
    const int32_t n = s.size;
    const float* xRe = s.workRe[c];
    const float* xIm = s.workIm[c];
    float* dRe = s.delayRe[c] + int64_t(s.newestSlot) * n;
    float* dIm = s.delayIm[c] + int64_t(s.newestSlot) * n;
    const float* hRe = s.spectraRe[c];
    const float* hIm = s.spectraIm[c];
    // This sum was gathered during the previous cycle, when the two buffers had swapped roles;
    // runOlder now fills the other one.
    const float* oRe = s.olderRe[s.current][c];
    const float* oIm = s.olderIm[s.current][c];
    const bool older = s.count > 1;
    const uint32_t* bits = s.bitReverse;
    float* zRe = s.inverseRe[c];
    float* zIm = s.inverseIm[c];
    for (int32_t step = from; step < to; ++step) {
        const int32_t bin = 4 * step;
        for (int32_t m = bin; m < bin + 4; ++m) {
            dRe[m] = xRe[m];
            dIm[m] = xIm[m];
        }
        if (bin == 0)
            dIm[0] = xRe[n];
        for (int32_t m = bin; m < bin + 4; ++m) {
            if (m == 0) {
                const float dc = dRe[0] * hRe[0] + (older ? oRe[0] : 0.0f);
                const float nyquist = dIm[0] * hIm[0] + (older ? oIm[0] : 0.0f);
                zRe[bits[0]] = dc;
                zIm[bits[0]] = 0.0f;
                zRe[bits[n]] = nyquist;
                zIm[bits[n]] = 0.0f;
                continue;
            }
            float r = dRe[m] * hRe[m] - dIm[m] * hIm[m];
            float i = dRe[m] * hIm[m] + dIm[m] * hRe[m];
            if (older) {
                r += oRe[m];
                i += oIm[m];
            }
            zRe[bits[m]] = r;
            zIm[bits[m]] = i;
            // The mirrored bin takes the conjugate, which makes the inverse transform real.
            // Together with bins 0 and N this fills each of the 2N places once, so no old value
            // survives in the inverse area.
            zRe[bits[2 * n - m]] = r;
            zIm[bits[2 * n - m]] = -i;
        }
    }
}

// The next block's older-partition sum: partitions P - 1 down to 1, each
// with the slot j blocks older than the next block; the first partition
// done writes the sum, the others add.
void OwnTransformEngine::runOlder(OwnStage& s, int32_t c, int32_t from, int32_t to) noexcept
{
    const int32_t n = s.size;
    const int32_t groups = n / 4;
    const int32_t p = s.count;
    float* aRe = s.olderRe[1 - s.current][c];
    float* aIm = s.olderIm[1 - s.current][c];
    for (int32_t step = from; step < to; ++step) {
        // Steps run through all bins of one partition before the next: with P = 4 and N = 64,
        // steps 0 to 15 serve partition 3 and steps 32 to 47 partition 1.
        const int32_t j = p - 1 - step / groups;
        const int32_t bin = 4 * (step % groups);
        // The next block will take slot newestSlot + 1, so j blocks before it is that minus j. The
        // second modulo repairs negative values: with P = 4, newestSlot = 1 and j = 3, -1 becomes
        // 3.
        const int32_t slot = ((s.newestSlot + 1 - j) % p + p) % p;
        multiplyBins(s.delayRe[c] + int64_t(slot) * n, s.delayIm[c] + int64_t(slot) * n,
                     s.spectraRe[c] + int64_t(j) * n, s.spectraIm[c] + int64_t(j) * n, aRe, aIm, bin, j == p - 1);
    }
}

// The stage's share of `frames` samples from `elapsed` samples into its
// cycle: the forward transform up to N/2 - F, the product up to N/2, the
// inverse up to N; alongside, the older partitions of the next block (the
// last of them, which needs this block's bins, once the product is done).
void OwnTransformEngine::stageWork(OwnStage& s, int32_t elapsed, int32_t frames) noexcept
{
    const int32_t n = s.size;
    const int32_t end = elapsed + frames;
    const int32_t forwardEnd = n / 2 - s.slack;
    const int32_t groups = n / 4;
    const bool last = end >= n;

    // Targets are totals since the cycle began, not amounts for this call, so uneven call sizes
    // even out. The call that reaches the end of the cycle takes whatever is left.
    int32_t target = last ? s.forwardOps : std::min(s.forwardOps, s.forwardQuota * std::min(end, forwardEnd));
    if (target > s.forwardDone) {
        for (int32_t c = 0; c < channels_; ++c)
            runForward(s, c, s.forwardDone, target);
        s.forwardDone = target;
    }
    // Before the forward phase ends the difference is negative and clamps to 0. For N = 1024 the
    // phase spans samples 488 to 512, and 11 steps per sample reach the 256 needed.
    target = last ? groups : std::clamp(s.productQuota * (std::min(end, n / 2) - forwardEnd), 0, groups);
    // The product needs the complete spectrum. Since the phases are tested in sequence, one call
    // can finish the transform and go straight on.
    if (target > s.productDone && s.forwardDone == s.forwardOps) {
        for (int32_t c = 0; c < channels_; ++c)
            runProduct(s, c, s.productDone, target);
        s.productDone = target;
    }
    target = last ? s.inverseOps : std::clamp(s.inverseQuota * (std::min(end, n) - n / 2), 0, s.inverseOps);
    if (target > s.inverseDone && s.productDone == groups) {
        for (int32_t c = 0; c < channels_; ++c)
            runInverse(s, c, s.inverseDone, target);
        s.inverseDone = target;
    }
    if (s.count > 1) {
        const int32_t total = (s.count - 1) * groups;
        target = last ? total : std::min(total, s.olderQuota * end);
        // Partition 1 reads the slot that runProduct is filling in this cycle, so its steps wait;
        // older partitions use slots already complete.
        if (s.productDone < groups)
            target = std::min(target, (s.count - 2) * groups);
        if (target > s.olderDone) {
            for (int32_t c = 0; c < channels_; ++c)
                runOlder(s, c, s.olderDone, target);
            s.olderDone = target;
        }
    }
}

void OwnTransformEngine::process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept
{
    const int32_t first = stages_[0].size;
    for (int32_t done = 0; done < frames;) {
        // A chunk never crosses a boundary of the first stage. Larger stages start on such
        // boundaries too when their sizes are multiples of it. At position 100 with a first size
        // of 64, the chunk is at most 28 samples.
        const int32_t n = std::min({frames - done, kChunk, first - (position_ & (first - 1))});
        for (int32_t k = 0; k < stageCount_; ++k) {
            OwnStage& s = stages_[k];
            const int32_t elapsed = position_ & (s.size - 1);
            if (elapsed == 0) {
                s.cycleStart = position_;
                // Advancing the slot overwrites the oldest block, which no partition needs any
                // more, and the swap below hands the finished older sum to this cycle's product.
                s.newestSlot = (s.newestSlot + 1) % s.count;
                s.current = 1 - s.current;
                s.forwardDone = s.productDone = s.inverseDone = s.olderDone = 0;
            }
            stageWork(s, elapsed, n);
        }
        for (int32_t c = 0; c < channels_; ++c) {
            const float* in = inputs[c] + done;
            // A null output is allowed: its channel still runs, so its rings and history stay in
            // step.
            float* out = outputs[c] ? outputs[c] + done : nullptr;
            float* ring = inputRing_[c];
            float* result = outputRing_[c];
            float* history = history_[c];
            const float* taps = headTaps_[c];
            int32_t at = historyAt_;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t p = (position_ + i) & mask_;
                const float x = in[i];
                ring[p] = x;
                float y = result[p];
                // Stages add into this ring, so a place must be zero again before it comes round
                // for later results.
                result[p] = 0.0f;
                if (head_ > 0) {
                    // The index runs backwards, so window[t] is the input t samples ago. Writing
                    // each sample twice, head_ apart, keeps the window in one piece: with 128 taps
                    // and at = 127 it covers 127 to 254.
                    at = at == 0 ? head_ - 1 : at - 1;
                    history[at] = x;
                    history[at + head_] = x;
                    const float* window = history + at;
                    float sum = 0.0f;
                    for (int32_t t = 0; t < head_; ++t)
                        sum += taps[t] * window[t];
                    y += sum;
                }
                if (out)
                    out[i] = y;
            }
            // Every channel must start from the same index, so the shared one moves only after the
            // last channel.
            if (c == channels_ - 1)
                historyAt_ = at;
        }
        position_ = (position_ + n) & mask_;
        done += n;
    }
}

} // namespace detail

// --- The two own-transform cores ----------------------------------------------------

namespace {

// Cuts an impulse length to what the tables cover.
int32_t coveredLength(int64_t length) noexcept
{
    return int32_t(std::clamp<int64_t>(length, 0, kMaxImpulseLength));
}

void copySecondOutput(int32_t channels, float* const* outputs, int32_t frames) noexcept
{
    // Copies only for a one-channel core and only when both outputs exist; with two channels the
    // second output has its own result.
    if (channels == 1 && outputs[1] && outputs[0])
        std::memcpy(outputs[1], outputs[0], sizeof(float) * size_t(frames));
}

void silence(float* const* outputs, int32_t frames) noexcept
{
    // Clears both outputs whatever the channel count.
    for (int32_t c = 0; c < 2; ++c)
        if (outputs[c])
            std::fill_n(outputs[c], frames, 0.0f);
}

} // namespace

namespace detail {

OwnTransformCore::~OwnTransformCore() { memory_.release(); }

bool OwnTransformCore::onInit() noexcept
{
    previousPlanIndex = -1;
    return true;
}

void OwnTransformCore::onDeinit() noexcept
{
    // For lent memory this only drops the pointer. The engine is released too, since its stages
    // point into that block; process then gives silence.
    memory_.release();
    engine_.release();
}

int64_t OwnTransformCore::memoryFor(PlanTable kind, int32_t latency, int32_t head, int64_t length,
                                    int32_t channels)
{
    const auto rows = planTable(kind, latency);
    const int32_t row = findPlanRow(rows, length);
    // No matching row gives 0 bytes, the same answer as an unsupported channel count.
    return row < 0 ? 0 : OwnTransformEngine::requiredMemory(rows[size_t(row)], channels, head, latency);
}

void OwnTransformCore::prepareFrom(PlanTable kind, int32_t latency, int32_t head, const float* const* channels,
                                   int32_t count, int64_t length, void* memory)
{
    const auto rows = planTable(kind, latency);
    const int32_t row = findPlanRow(rows, length);
    // A refused request returns before anything changes, so an impulse response loaded earlier
    // keeps running.
    if (row < 0 || count < 1 || count > 2)
        return;
    // Noted before the attempt, so it holds the earlier row even if the engine then fails to
    // prepare; planIndex changes only on success.
    previousPlanIndex = planIndex;
    if (engine_.prepare(channels, count, coveredLength(length), row, rows[size_t(row)], head, latency, memory_,
                        memory)) {
        planIndex = row;
        channelCount = count;
    }
}

void OwnTransformCore::process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept
{
    if (frames < 1)
        return;
    // Without a usable plan the stage and ring pointers may be null or stale, so the engine must
    // not be entered.
    if (!engine_.ready()) {
        silence(outputs, frames);
        return;
    }
    engine_.process(inputs, outputs, frames);
    copySecondOutput(channelCount, outputs, frames);
}

} // namespace detail

} // namespace QV::DSP
