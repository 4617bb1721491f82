#pragma once
// A deterministic stand-in for the kit, for the engine's tests: it stretches
// by repeating or skipping input frames (nearest frame, no pitch), grants a
// stretch rounded to a set step, counts the work steps of each feed, and can
// be told to stop giving output. Everything it keeps is made when it is
// created.

#include "platform/timestretch/time_stretcher.h"

#include <vector>

namespace platform::timestretch {

struct FakeStretchSettings {
    int32_t firstFeedFrames = 256;
    int32_t feedFrames = 256;
    int32_t stepsPerFeed = 4;
    // maxFramesNeeded's answer (negative: unknown).
    int32_t maxFrames = 2048;
    // The granted stretch is the request rounded to this step (0: exact).
    float stretchStep = 0.0f;
    // getOutput answers -1 and gives nothing.
    bool failOutput = false;
};

// The settings instances made from now on take (tests set them).
FakeStretchSettings& fakeStretchSettings() noexcept;

class FakeTimeStretcher final : public TimeStretcher {
public:
    static constexpr int32_t kHistoryFrames = 1 << 16;

    FakeTimeStretcher(StretchKind kind, int32_t channels, const FakeStretchSettings& settings);

    int32_t preProcessFrames() const noexcept override { return settings_.firstFeedFrames; }
    int32_t preProcess(const float* const* inputs, int32_t frames, float* const* outputs,
                       int32_t capacity) noexcept override;
    int32_t processStep() noexcept override;
    int32_t processInput(const float* const* inputs, int32_t frames) noexcept override;
    int32_t getOutput(float* const* outputs, int32_t capacity) noexcept override;
    int32_t stepCount() const noexcept override { return settings_.stepsPerFeed; }
    int32_t inputFramesNeeded() const noexcept override { return settings_.feedFrames; }
    int32_t maxFramesNeeded(float, float) const noexcept override { return settings_.maxFrames; }
    int32_t setStretchPitch(float& stretch, float pitch) noexcept override;
    void reset() noexcept override;
    double inputPosition() const noexcept override { return position_; }
    int32_t flush(float* const* outputs, int32_t capacity) noexcept override;
    int32_t setFormant(float factor, float shift) noexcept override;
    int32_t setEnvelopeOrder(int32_t order) noexcept override;
    int32_t envelopeOrder() const noexcept override { return order_; }
    double formantScale() const noexcept override { return formantFactor_; }

    // What the tests read back.
    int32_t stepsRun = 0;
    int32_t feeds = 0;
    int64_t framesIn = 0;
    int64_t framesOut = 0;
    float lastStretch = 1.0f;
    float lastPitch = 1.0f;
    float lastFormantShift = 0.0f;

private:
    int32_t produce(float* const* outputs, int32_t capacity) noexcept;
    void append(const float* const* inputs, int32_t frames) noexcept;

    StretchKind kind_;
    int32_t channels_;
    FakeStretchSettings settings_;
    std::vector<float> history_;
    double readAt_ = 0.0;
    double granted_ = 1.0;
    double position_ = 0.0;
    int32_t pending_ = 0;
    double formantFactor_ = 0.0;
    int32_t order_ = 0;
};

// Makes fakes with the current settings (the manager's kit factory in
// tests).
std::unique_ptr<TimeStretcher> createFakeTimeStretcher(StretchKind kind, int32_t channels, float sampleRate);

} // namespace platform::timestretch
