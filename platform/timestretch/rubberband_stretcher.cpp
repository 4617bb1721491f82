// The kit on the Rubber Band Library: real-time mode, one thread, the
// faster engine for the efficient kind and the finer one (with formant
// control and the pitch method for changing pitches) for the high-quality
// kind. Every buffer it needs is made when the processor is created.

#include "platform/timestretch/time_stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <new>
#include <vector>

namespace platform::timestretch {
namespace {

using RubberBand::RubberBandStretcher;

// The most input frames one feed hands the library, and the bound of the
// frames it asks for or gives at once (the library's own request stays
// below a few thousand frames at the rates and ratios the engine uses).
constexpr int32_t kMaxFeedFrames = 4096;
constexpr int32_t kMaxChannels = 16;
// Silence the flush feeds at most to push out what the library holds at
// the end, and the least one of its feeds takes.
constexpr int32_t kMaxTailFrames = 4 * kMaxFeedFrames;
constexpr int32_t kMinTailFeed = 64;

class RubberBandTimeStretcher final : public TimeStretcher {
public:
    RubberBandTimeStretcher(StretchKind kind, int32_t channels, float sampleRate)
        : kind_(kind), channels_(channels),
          stretcher_(std::size_t(std::lround(sampleRate)), std::size_t(channels), optionsFor(kind), 1.0, 1.0),
          silence_(std::size_t(channels) * kMaxFeedFrames, 0.0f), discard_(std::size_t(channels) * kMaxFeedFrames)
    {
        stretcher_.setMaxProcessSize(kMaxFeedFrames);
        for (int32_t c = 0; c < channels_; ++c) {
            silencePointers_[c] = silence_.data() + std::size_t(c) * kMaxFeedFrames;
            discardPointers_[c] = discard_.data() + std::size_t(c) * kMaxFeedFrames;
        }
    }

    int32_t preProcessFrames() const noexcept override { return int32_t(stretcher_.getSamplesRequired()); }

    int32_t preProcess(const float* const* inputs, int32_t frames, float* const* outputs,
                       int32_t capacity) noexcept override
    {
        try {
            // The library's preferred pad of silence first; the output it
            // delays by is dropped as it comes.
            int32_t pad = int32_t(stretcher_.getPreferredStartPad());
            while (pad > 0) {
                const int32_t n = std::min(pad, kMaxFeedFrames);
                stretcher_.process(silencePointers_, std::size_t(n), false);
                pad -= n;
            }
            toDrop_ = int32_t(stretcher_.getStartDelay());
            if (feed(inputs, frames) != 0)
                return -1;
            return getOutput(outputs, capacity);
        } catch (...) {
            return -1;
        }
    }

    int32_t processStep() noexcept override { return 1; }

    int32_t processInput(const float* const* inputs, int32_t frames) noexcept override
    {
        try {
            return feed(inputs, frames);
        } catch (...) {
            return -1;
        }
    }

    int32_t getOutput(float* const* outputs, int32_t capacity) noexcept override
    {
        try {
            dropDelay();
            const int32_t available = std::max(stretcher_.available(), 0);
            const int32_t n = std::min(available, std::max(capacity, 0));
            if (n <= 0)
                return 0;
            const int32_t got = int32_t(stretcher_.retrieve(outputs, std::size_t(n)));
            retrieved_ += double(got) / granted_;
            owed_ -= double(got);
            return got;
        } catch (...) {
            return -1;
        }
    }

    int32_t stepCount() const noexcept override { return 0; }
    int32_t inputFramesNeeded() const noexcept override
    {
        return std::min(int32_t(stretcher_.getSamplesRequired()), kMaxFeedFrames);
    }
    int32_t maxFramesNeeded(float stretch, float pitch) const noexcept override
    {
        // A feed never exceeds the process size; one retrieval gives at
        // most what a feed of it makes at the stretch.
        const double scale = std::max({1.0, double(stretch), double(pitch)});
        return int32_t(std::ceil(double(kMaxFeedFrames) * scale));
    }

    int32_t setStretchPitch(float& stretch, float pitch) noexcept override
    {
        try {
            stretcher_.setTimeRatio(double(stretch));
            stretcher_.setPitchScale(double(pitch));
            granted_ = double(stretch);
            pitch_ = double(pitch);
            applyFormant();
            return 0;
        } catch (...) {
            return -1;
        }
    }

    void reset() noexcept override
    {
        try {
            stretcher_.reset();
        } catch (...) {
        }
        toDrop_ = 0;
        retrieved_ = 0.0;
        owed_ = 0.0;
        tailFed_ = 0;
        finalised_ = false;
    }

    double inputPosition() const noexcept override { return retrieved_; }

    int32_t flush(float* const* outputs, int32_t capacity) noexcept override
    {
        try {
            dropDelay();
            const int32_t owed = owedFrames();
            if (owed <= 0 || capacity <= 0)
                return 0;
            // In real-time mode a final process gives back only what the
            // library has fully analysed: the last window of input (about
            // 3,000 frames for the finer engine) stays inside it. Silence
            // pushes it out, as much as this call can take; the output is
            // then cut to the length the input makes at the stretches fed.
            const int32_t wanted = std::min(owed, capacity);
            // What the library holds less the start delay still to drop.
            const auto ready = [this] { return stretcher_.available() - toDrop_; };
            while (!finalised_ && ready() < wanted && tailFed_ < kMaxTailFrames) {
                const int32_t n = std::clamp(int32_t(stretcher_.getSamplesRequired()), kMinTailFeed, kMaxFeedFrames);
                stretcher_.process(silencePointers_, std::size_t(n), false);
                tailFed_ += n;
            }
            if (!finalised_ && ready() < wanted) {
                stretcher_.process(silencePointers_, 0, true);
                finalised_ = true;
            }
            return getOutput(outputs, wanted);
        } catch (...) {
            return -1;
        }
    }

    int32_t setFormant(float factor, float) noexcept override
    {
        if (kind_ != StretchKind::highQuality)
            return 0;
        formantFactor_ = double(factor);
        applyFormant();
        return 0;
    }
    // The library takes no envelope order: it is kept without effect.
    int32_t setEnvelopeOrder(int32_t order) noexcept override
    {
        if (kind_ == StretchKind::highQuality)
            envelopeOrder_ = order;
        return 0;
    }
    int32_t envelopeOrder() const noexcept override { return envelopeOrder_; }
    double formantScale() const noexcept override
    {
        return kind_ == StretchKind::highQuality ? stretcher_.getFormantScale() : 0.0;
    }

private:
    static RubberBandStretcher::Options optionsFor(StretchKind kind) noexcept
    {
        RubberBandStretcher::Options options =
            RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever;
        // The finer engine's default real-time pitch method loses input
        // at pitches well above 1: at 5.66 (key 99 over a root of 69) the
        // start of a sound is squeezed away and it ends a tenth shorter.
        // The method made for pitches that change while playing (the
        // voice's pitch follows bends and modulation block by block) keeps
        // every frame at any pitch.
        if (kind == StretchKind::highQuality)
            options |= RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency;
        else
            options |= RubberBandStretcher::OptionEngineFaster;
        return options;
    }

    int32_t feed(const float* const* inputs, int32_t frames)
    {
        if (frames < 0)
            return -1;
        const float* at[kMaxChannels] = {};
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(frames - done, kMaxFeedFrames);
            for (int32_t c = 0; c < channels_; ++c)
                at[c] = inputs[c] + done;
            stretcher_.process(at, std::size_t(n), false);
            owed_ += double(n) * granted_;
            done += n;
        }
        return 0;
    }

    // Output frames the input fed so far makes at the stretches in force
    // when it was fed, less what was taken.
    int32_t owedFrames() const noexcept
    {
        return int32_t(std::clamp<long long>(std::llround(owed_), 0, INT32_MAX));
    }

    void dropDelay()
    {
        while (toDrop_ > 0) {
            const int32_t available = stretcher_.available();
            if (available <= 0)
                return;
            const int32_t n = std::min({toDrop_, available, kMaxFeedFrames});
            stretcher_.retrieve(discardPointers_, std::size_t(n));
            toDrop_ -= n;
        }
    }

    // The library counts the formant scale from the shifted signal, the
    // kit from the source: factor ÷ pitch.
    void applyFormant()
    {
        if (kind_ == StretchKind::highQuality && pitch_ > 0.0)
            stretcher_.setFormantScale(formantFactor_ / pitch_);
    }

    StretchKind kind_;
    int32_t channels_;
    RubberBandStretcher stretcher_;
    std::vector<float> silence_;
    std::vector<float> discard_;
    const float* silencePointers_[kMaxChannels] = {};
    float* discardPointers_[kMaxChannels] = {};
    int32_t toDrop_ = 0;
    double granted_ = 1.0;
    double pitch_ = 1.0;
    double formantFactor_ = 1.0;
    int32_t envelopeOrder_ = 128;
    double retrieved_ = 0.0;
    double owed_ = 0.0;
    int32_t tailFed_ = 0;
    bool finalised_ = false;
};

} // namespace

std::unique_ptr<TimeStretcher> createTimeStretcher(StretchKind kind, int32_t channels, float sampleRate) noexcept
{
    if (channels < 1 || channels > kMaxChannels || !(sampleRate >= 8000.0f && sampleRate <= 192000.0f))
        return nullptr;
    try {
        return std::make_unique<RubberBandTimeStretcher>(kind, channels, sampleRate);
    } catch (...) {
        return nullptr;
    }
}

} // namespace platform::timestretch
