#pragma once
// BEffectIRC: the convolution effect. It convolves its signal with an
// impulse response read from a sample file, optionally at a reduced
// internal rate (with a rate-converter pair), applies an automatic gain and
// can delay its dry signal to line up with the convolution's latency.
//
// Every change of a parameter that shapes the impulse, and every change of
// the channel count, prepares a complete new engine on the calling thread:
// the file is read, resampled and shaped (ImpulseShaper), pre-delay zeros
// go in front, one convolver set serves each channel pair, and the rate
// converters and the latency delay that the settings need are made. One
// synchronous engine job then swaps the new engine in; the old one is freed
// on the preparing thread afterwards.
//
// Each set holds the core for the latency setting B (a Convolver fed the
// impulse behind B zeros for B <= 64, else a Convolver_with_Latency) and a
// Convolver_FFTW for B, so the wet signal lags by B internal frames
// whichever runs. The FFTW core runs when the prepared impulse is shorter
// than 1378.125 x the smoothed block size, decided on the first block after
// the effect becomes active again.
//
// Threads: the setter, setSampleRate and setChannelCount on a control
// thread (they allocate and read the file); process, reset and setActive on
// the render thread, allocation-free; the swap job moves pointers only.

#include "engine/paths/path.h"
#include "engine/effects/effect_base.h"
#include "engine/effects/impulse_response_info.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class BParFXIRC;
class SyncJobExecutor;

namespace QV::DSP {
class Convolver;
class Convolver_with_Latency;
class Convolver_FFTW;
}
namespace QV::AB {
class SampleRateConverter;
}

// The cores of one channel pair.
struct BIRCConvolverSet {
    BIRCConvolverSet();
    ~BIRCConvolverSet();
    BIRCConvolverSet(const BIRCConvolverSet&) = delete;
    BIRCConvolverSet& operator=(const BIRCConvolverSet&) = delete;

    // stop, reset, start on every core.
    void restart() noexcept;
    void run(const float* const* in, float* const* out, int32_t frames) noexcept;

    std::unique_ptr<QV::DSP::Convolver_with_Latency> withLatency; // B > 64
    std::unique_ptr<QV::DSP::Convolver> direct;                   // B <= 64
    std::unique_ptr<QV::DSP::Convolver_FFTW> fftw;
    int32_t channels = 0;
    uint8_t useFFT = 0;
};

// Everything the audio thread runs, built whole off it and swapped in.
struct BIRCEngine {
    static constexpr int32_t kMaxSets = 9;
    static constexpr int32_t kConverterFrames = 1024;

    BIRCEngine();
    ~BIRCEngine();

    std::unique_ptr<BIRCConvolverSet> sets[kMaxSets];
    // Down to the internal rate and back, when it differs from the engine's.
    std::unique_ptr<QV::AB::SampleRateConverter> down, up;
    std::vector<float> downBuffer, wetBuffer; // 1,024 floats per channel each
    std::unique_ptr<BMultiChannelDelayBuffer> delay;
    int32_t delayFrames = 0;   // engine frames
    int32_t channels = 0;
    float internalRate = 0.0f;
    int64_t length = 0;        // prepared frames, pre-delay included
    int32_t blockSize = 0;     // B, internal frames
    float gain = 1.0f;
};

class BEffectIRC final : public BEffectBase, public BImpulseResponseInfo {
public:
    static constexpr float kFFTChoiceFactor = 1378.125f;
    static constexpr int32_t kMaxBlockSize = 1024;

    BEffectIRC();
    ~BEffectIRC() override;

    // Never a voice copy (no group holds a convolution): nothing is made.
    BSoundObj* cloneInto(void*) const noexcept override { return nullptr; }

    // Where the swap job goes; null swaps directly (an object no render
    // thread reaches).
    void setJobQueue(SyncJobExecutor* jobs) noexcept { jobs_ = jobs; }

    // All parameters at once; prepares again when any that shapes the
    // impulse changed (the automatic-gain switch alone does not: it changes
    // through a job of its own, since the render reads it).
    void setParameters(const BParFXIRC& block) noexcept;
    void setSampleRate(float rate) noexcept override;
    void setChannelCount(int32_t channels) noexcept override;
    void reset() noexcept override;
    void setActive(bool active) noexcept override;
    bool isSounding() const noexcept override;
    int32_t latency() const noexcept override;
    bool isSendCapable() const noexcept override { return true; }
    // On a send bus: no latency delay from the next preparation on.
    void prepareBlock() noexcept override { latencyCompensation = 0; }
    void process(BRenderContext& context, bool replace) noexcept override;

    int32_t impulseChannelCount() const noexcept override { return impulseChannels; }
    const BPath& impulsePath() const noexcept override { return irPath; }
    const std::vector<std::vector<float>>* impulseFrames() const noexcept override { return &preparedChannels; }
    int32_t impulseMarker() const noexcept override
    {
        return std::isfinite(splitPoint) && std::fabs(splitPoint) < 2.0e9f ? int32_t(splitPoint) : -1;
    }

    // Builds and swaps in a new engine from the parameters (see above).
    void prepareImpulse() noexcept;

    // --- Parameters ----------------------------------------------------------
    BPath irPath;
    float sampleRateDecFactor = -1.0f;
    int32_t convolutionBlockSize = 1024;
    float preDelay = 0.0f; // ms
    float lengthRatio_ER = 0.0f, freqHighPass_ER = 0.0f, freqLowPass_ER = 0.0f;
    float lengthRatio_LR = 0.0f, freqHighPass_LR = 0.0f, freqLowPass_LR = 0.0f;
    float er_lr_XPoint = -1.0f;
    uint8_t reverse = 0;
    uint8_t autoGain = 1;
    uint8_t preserveLengthIR = 0;
    uint8_t latencyCompensation = 1;
    uint8_t envActive = 0;
    float envTimes[8] = {};
    float envLevels[8] = {};

    // --- What the last preparation found --------------------------------------
    // Channels of the file loaded; 0 when none.
    int32_t impulseChannels = 0;
    // The file had neither one channel nor the effect's count.
    uint8_t channelMismatch = 0;
    float preparedRate = 0.0f;      // the engine rate of the preparation
    float splitPoint = -1.0f;       // the split the shaper used
    // The prepared channels (pre-delay in front), at the internal rate.
    std::vector<std::vector<float>> preparedChannels;

    // --- Run-time state -----------------------------------------------------------
    // The running engine (null: silence); only the swap job changes it.
    BIRCEngine* running() const noexcept { return engine_.get(); }
    float averageBlock = 0.0f;
    uint8_t reevaluate = 0;
    uint8_t useFFT = 0;
    int64_t tail = 0;               // internal frames still to sound

private:
    std::unique_ptr<BIRCEngine> build();

    std::unique_ptr<BIRCEngine> engine_;
    SyncJobExecutor* jobs_ = nullptr;
};

// The latency a block-size setting runs at: 0, or the smallest of 64, 128,
// ... 1,024 frames that is not below it (the cores' latencies).
int32_t supportedBlockSize(int32_t frames) noexcept;

// The frames of a sample file as float channels (WAV, AIFF; 8- to 32-bit
// integer and 32-bit float data). False, with `channels` empty, when the
// file cannot be read, holds no frames, or claims more than `maxFrames`
// frames or more memory than the machine has (refused from the header,
// before any sample buffer is made).
struct BImpulseFile {
    std::vector<std::vector<float>> channels;
    int32_t rate = 0;
    int64_t frames = 0;
};
bool readImpulseFile(const BPath& path, int64_t maxFrames, BImpulseFile& out);
// Whether readImpulseFile would take the file, from its header and its
// first frame: the test before a file the user picked replaces the impulse.
bool impulseFileLoadable(const BPath& path, int64_t maxFrames);
// The frames readImpulseFile would decode from the file: its header's count,
// fewer when the file was cut short; 0 for a file it refuses.
int64_t impulseFileFrames(const BPath& path, int64_t maxFrames);
// The same over the bytes of a sample's data: `formatCode` as the header
// readers give it, `bigEndian` for AIFF.
bool decodeImpulseSamples(const uint8_t* bytes, int64_t byteCount, int32_t formatCode, bool bigEndian,
                          int32_t channelCount, int64_t frames, BImpulseFile& out);
