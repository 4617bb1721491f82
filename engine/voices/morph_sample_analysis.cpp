/*
 * Builds two frequency-domain filter tables for a sample and hands them over once every channel
 * has succeeded. analyseSampleForMorph reads one channel of the chosen region, resamples it if its
 * rate calls for that, quantises it, runs the analyser and transforms the two resulting filters
 * together in one FFT slot. BSampleMorphAnalysis::analyse turns a worker's job into that call and
 * counts failures. Concurrent analysers share the slot's buffers, so filling them, transforming
 * and copying out form one locked step, while the analyser itself runs outside request.lock.
 */
#include "morph_sample_analysis.h"

#include "engine/memory/pool_mem.h"
#include "engine/effects/dyx_fft_workspace.h"
#include "engine/effects/fft_planner_lock.h"
#include "engine/effects/morph/dyx_response_analyzer.h"
#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/render/resample_kernels.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr double kAnalysisRate = 44100.0;
constexpr int32_t kBins = DyxFftWorkspace::kBins;
// The last bin of each channel's block is not copied and keeps the zero from allocZeroed.
constexpr int32_t kUsedBins = kBins - 1;
// One std::complex<float>, two 4-byte floats, so spectrum rows can be copied in as raw bytes.
constexpr size_t kTableEntryBytes = 8;

// The shared lock when there is one.
class OptionalLock {
public:
    explicit OptionalLock(QV::GP::CriticalSection* lock) : lock_(lock)
    {
        if (lock_)
            lock_->enter();
    }
    ~OptionalLock()
    {
        if (lock_)
            lock_->leave();
    }
    // A copy would leave the section a second time for a single enter.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    QV::GP::CriticalSection* lock_;
};

void* zeroedTable(int32_t channels) noexcept
{
    return secondGlobalPool()->allocZeroed(uint64_t(channels) * kBins * kTableEntryBytes);
}

// The channel resampled to 44,100 Hz with the render's cubic reader: the
// input padded by one frame before and two after.
int32_t resampleTo44100(const std::vector<float>& in, int32_t frames, double rate, std::vector<float>& padded,
                        std::vector<float>& out)
{
    // Three extra zeros: one at index 0, two after the last frame. Passing data() + 1 below lets
    // the cubic reader look at index -1 and at two frames past the end.
    padded.assign(size_t(frames) + 3, 0.0f);
    std::copy(in.begin(), in.begin() + frames, padded.begin() + 1);
    // The buffer is reused for each channel, so the previous channel's values must go.
    std::fill(out.begin(), out.end(), 0.0f);
    PlayPosition position;
    int32_t wanted = int32_t(out.size());
    return resampleCubic(padded.data() + 1, out.data(), float(rate / kAnalysisRate), position, frames, wanted, false);
}

// v = int(v x 32,768) x 2^-15, truncating towards zero; values past the
// int range are held to it and a value that is not a number becomes 0.
float quantiseTo16Bits(float v) noexcept
{
    // Must come first: NaN would pass through std::clamp, and converting it to an integer is
    // undefined.
    if (!(v == v))
        return 0.0f;
    // 0.1 gives 3276.8, cut to 3276, and comes back as about 0.099976; -0.1 mirrors it. Values
    // beyond full scale are not clipped: 1.5 stays 1.5.
    const double scaled = std::clamp(double(v) * 32768.0, -2147483648.0, 2147483647.0);
    return float(double(int32_t(scaled)) * (1.0 / 32768.0));
}

} // namespace

int32_t analyseSampleForMorph(BSample& sample, DyxFftWorkspace& workspace, int32_t slot,
                              const MorphAnalysisRequest& request, MorphChannelAnalyser analyser)
{
    if (analyser == nullptr)
        analyser = DyxAnalyzeResponses;
    const int32_t channels = sample.playback.channelCount;
    const int32_t frames = sample.playback.frameCount;
    const double rate = sample.playback.sampleRate;
    if (channels < 1 || channels > 16 || frames <= 0 || rate <= 0.0 || !workspace.hasPlans(slot, 2))
        return -1;

    if (!request.keepLoaded && !sample.audioInMemory()) {
        std::lock_guard section(samplePool().section);
        const int32_t loaded = sample.load();
        // The in-memory check ran before the section was taken, so the sample may have been loaded
        // in between; that counts as success.
        if (loaded != 0 && loaded != BSample::kAlreadyLoaded)
            return -1;
    }

    const int32_t start = int32_t(double(frames) * request.startFraction);
    // The tail is truncated, which rounds the region's end up: 10 frames from 0.25 to 0.75 give
    // start 2, tail 2 and count 6, that is frames 2 to 7.
    const int32_t count = frames - int32_t((1.0 - double(request.endFraction)) * frames) - start;
    if (start < 0 || count <= 0 || start + count > frames)
        return -1;
    const bool resample = std::fabs(rate - kAnalysisRate) > 0.1;

    void* inverseTable = zeroedTable(channels);
    // The second table is tried only after the first succeeds, so a null envelopeTable stands for
    // either failure.
    void* envelopeTable = inverseTable ? zeroedTable(channels) : nullptr;
    if (envelopeTable == nullptr) {
        secondGlobalPool()->free(inverseTable);
        return -1;
    }
    int32_t result = 0;
    // Running out of memory in the vectors must still reach the code that frees both tables;
    // unwinding also releases a held lock.
    try {
        std::vector<float> channelFrames(size_t(count), 0.0f);
        std::vector<float> padded;
        // Room for the converted length plus 32 frames: 48,000 frames at 48 kHz give 44,132.
        std::vector<float> resampled(resample ? size_t(32 + int64_t(count * kAnalysisRate / rate)) : 0, 0.0f);
        std::vector<float> inverse(kDyxFilterTaps), envelope(kDyxFilterTaps);
        float* const time = workspace.time[slot];
        const std::complex<float>* const spectrum = workspace.spectrum[slot];

        for (int32_t c = 0; c < channels && result == 0; ++c) {
            int32_t n = count;
            const float* values = channelFrames.data();
            {
                OptionalLock guard(request.lock);
                float* out = channelFrames.data();
                // A failed read does not fail the job: the channel is analysed as silence.
                if (!readFramesCached(sample, start, start + count, c, c + 1, &out))
                    std::fill(channelFrames.begin(), channelFrames.end(), 0.0f);
                if (resample) {
                    n = resampleTo44100(channelFrames, count, rate, padded, resampled);
                    values = resampled.data();
                }
                float* quantised = resample ? resampled.data() : channelFrames.data();
                for (int32_t i = 0; i < n; ++i)
                    quantised[i] = quantiseTo16Bits(quantised[i]);
            }
            const uint32_t analysisRate = resample ? uint32_t(kAnalysisRate) : uint32_t(std::lround(rate));
            // The guard's scope has ended, so analysers sharing request.lock can overlap here; the
            // sample values and both filters are in vectors local to this call.
            if (analyser(values, n, request.mode, analysisRate, inverse.data(), envelope.data(), &fftPlannerLock(),
                         double(request.gain)) != 0) {
                result = -1;
                break;
            }
            // Both filters through the slot's pair transform, the first 1,601
            // bins of each into the channel's blocks.
            OptionalLock guard(request.lock);
            // Clears what the slot's last use left and zero-pads both filters from kDyxFilterTaps
            // up to kPoints.
            std::memset(time, 0, sizeof(float) * 2 * DyxFftWorkspace::kPoints);
            std::memcpy(time, inverse.data(), sizeof(float) * kDyxFilterTaps);
            std::memcpy(time + DyxFftWorkspace::kPoints, envelope.data(), sizeof(float) * kDyxFilterTaps);
            workspace.forward(slot, 2);
            auto* a = static_cast<uint8_t*>(inverseTable) + size_t(c) * kBins * kTableEntryBytes;
            auto* b = static_cast<uint8_t*>(envelopeTable) + size_t(c) * kBins * kTableEntryBytes;
            std::memcpy(a, spectrum, kUsedBins * kTableEntryBytes);
            std::memcpy(b, spectrum + kBins, kUsedBins * kTableEntryBytes);
        }
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    if (result != 0) {
        secondGlobalPool()->free(inverseTable);
        secondGlobalPool()->free(envelopeTable);
        return result;
    }
    // Reached only when all channels succeeded. The sample gives up its old tables and takes over
    // the new ones, which come from the same pool.
    secondGlobalPool()->free(sample.derivedA);
    secondGlobalPool()->free(sample.derivedB);
    sample.derivedA = inverseTable;
    sample.derivedB = envelopeTable;
    sample.morphAnalysis = {request.mode, request.gain, request.startFraction, request.endFraction};
    return 0;
}

void BSampleMorphAnalysis::analyse(BEngine& engine, BSample& sample, const BMorphAnalysisSettings& settings,
                                   int32_t jobNumber, const void* option) noexcept
{
    if (engine.fftWorkspace == nullptr) {
        failures.fetch_add(1);
        return;
    }
    MorphAnalysisRequest request;
    request.keepLoaded = settings.flag;
    request.mode = jobNumber;
    request.gain = settings.values[0];
    request.startFraction = settings.values[1];
    request.endFraction = settings.values[2];
    request.lock = const_cast<QV::GP::CriticalSection*>(static_cast<const QV::GP::CriticalSection*>(option));
    if (analyseSampleForMorph(sample, *static_cast<DyxFftWorkspace*>(engine.fftWorkspace),
                              engine.processingThreads(), request, analyser_)
        != 0)
        failures.fetch_add(1);
}
