/*
 * Imitates a time stretcher with a ring of input frames per channel. Feeds write at framesIn, and
 * output copies the frame at readAt_, which moves on by 1 / granted_ per output frame. Work steps
 * are only counted: output does not wait for them.
 */
#include "platform/timestretch/fake_time_stretcher.h"

#include <algorithm>
#include <cmath>

namespace platform::timestretch {

FakeStretchSettings& fakeStretchSettings() noexcept
{
    // One object for the whole process: a change lasts until the next one, but instances already
    // made keep their own copy.
    static FakeStretchSettings settings;
    return settings;
}

FakeTimeStretcher::FakeTimeStretcher(StretchKind kind, int32_t channels, const FakeStretchSettings& settings)
    : kind_(kind), channels_(channels), settings_(settings),
      history_(std::size_t(channels) * kHistoryFrames, 0.0f)
{
}

// framesIn is both the running count and the write position. A frame stays readable until
// kHistoryFrames newer ones have arrived.
void FakeTimeStretcher::append(const float* const* inputs, int32_t frames) noexcept
{
    for (int32_t i = 0; i < frames; ++i) {
        const std::size_t at = std::size_t((framesIn + i) % kHistoryFrames);
        for (int32_t c = 0; c < channels_; ++c)
            history_[std::size_t(c) * kHistoryFrames + at] = inputs[c][i];
    }
    framesIn += frames;
}

int32_t FakeTimeStretcher::produce(float* const* outputs, int32_t capacity) noexcept
{
    int32_t n = 0;
    // Stretch 2 moves by 0.5 and gives frames 0, 0, 1, 1; stretch 0.5 gives 0, 2, 4. With no
    // unread input the result is 0.
    while (n < capacity && int64_t(readAt_) < framesIn) {
        const std::size_t at = std::size_t(int64_t(readAt_) % kHistoryFrames);
        for (int32_t c = 0; c < channels_; ++c)
            outputs[c][n] = history_[std::size_t(c) * kHistoryFrames + at];
        readAt_ += 1.0 / granted_;
        position_ += 1.0 / granted_;
        ++n;
    }
    framesOut += n;
    return n;
}

int32_t FakeTimeStretcher::preProcess(const float* const* inputs, int32_t frames, float* const* outputs,
                                      int32_t capacity) noexcept
{
    append(inputs, frames);
    ++feeds;
    // Replaces steps left from the feed before instead of adding to them.
    pending_ = settings_.stepsPerFeed;
    return settings_.failOutput ? -1 : produce(outputs, capacity);
}

int32_t FakeTimeStretcher::processStep() noexcept
{
    if (pending_ <= 0)
        return 1;
    --pending_;
    ++stepsRun;
    return 0;
}

int32_t FakeTimeStretcher::processInput(const float* const* inputs, int32_t frames) noexcept
{
    append(inputs, frames);
    ++feeds;
    pending_ = settings_.stepsPerFeed;
    return 0;
}

int32_t FakeTimeStretcher::getOutput(float* const* outputs, int32_t capacity) noexcept
{
    return settings_.failOutput ? -1 : produce(outputs, capacity);
}

int32_t FakeTimeStretcher::setStretchPitch(float& stretch, float pitch) noexcept
{
    // The caller gets the granted value back through stretch. With step 0.25, 1.1 becomes 1.0 and
    // 0.05 becomes 0.25, not 0.
    if (settings_.stretchStep > 0.0f)
        stretch = std::max(settings_.stretchStep, std::round(stretch / settings_.stretchStep) * settings_.stretchStep);
    // Keeps 1 / granted_ finite for a zero or negative stretch.
    granted_ = std::max(double(stretch), 1e-3);
    lastStretch = stretch;
    lastPitch = pitch;
    return 0;
}

void FakeTimeStretcher::reset() noexcept
{
    // The history needs no clearing, since nothing at or past framesIn is read. Stretch, pitch,
    // formant, order and the feeds and stepsRun counts are kept.
    readAt_ = 0.0;
    position_ = 0.0;
    framesIn = 0;
    framesOut = 0;
    pending_ = 0;
}

int32_t FakeTimeStretcher::flush(float* const* outputs, int32_t capacity) noexcept
{
    return settings_.failOutput ? -1 : produce(outputs, capacity);
}

int32_t FakeTimeStretcher::setFormant(float factor, float shift) noexcept
{
    if (kind_ != StretchKind::highQuality)
        return 0;
    // Uses the pitch of the last setStretchPitch call, so the order matters: factor 1 after pitch
    // 2 gives 0.5, and a later pitch leaves it unchanged.
    formantFactor_ = double(factor) / (lastPitch > 0.0f ? double(lastPitch) : 1.0);
    lastFormantShift = shift;
    return 0;
}

int32_t FakeTimeStretcher::setEnvelopeOrder(int32_t order) noexcept
{
    if (kind_ == StretchKind::highQuality)
        order_ = order;
    return 0;
}

std::unique_ptr<TimeStretcher> createFakeTimeStretcher(StretchKind kind, int32_t channels, float)
{
    if (channels < 1 || channels > 16)
        return nullptr;
    return std::make_unique<FakeTimeStretcher>(kind, channels, fakeStretchSettings());
}

} // namespace platform::timestretch
