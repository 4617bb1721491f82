#pragma once
// Small services the engine's other parts call: the controller fan-out of a
// rack slot (BProgramContainer::dispatchController, declared in bank.h), the
// destructive DC-offset removal of a sample (BSample::removeDcOffset,
// declared in sample.h) with the filter it runs, and the progress-runner
// job form of the zone analysis. The audio-alive wait, the overlap-add ring
// read and the process-buffer resize test live with their classes
// (engine_lock.cpp, multichannel_buffer.h).
//
// Threads: see each entry.

#include <cstdint>

class BEngine;
class QGLProgressDialogFrontend;

// The four-pole high-pass filter the DC removal runs (the engine's DC
// filter; BDcOffsetHighPass in engine/filters/filter_services.h). Control
// thread.
class BDcOffsetFilter {
public:
    // Sets the rate and channel count (1 .. 16) and the cut-off in Hz.
    virtual void configure(double sampleRate, int32_t channels, float cutoffHz) noexcept = 0;
    // Clears the filter's state.
    virtual void clear() noexcept = 0;
    // Filters one frame of `channels` values in place.
    virtual void processFrame(float* frame) noexcept = 0;
    // Attaches `count` history buffers of `frames` values each (null
    // detaches them); the filter keeps its recent inputs there.
    virtual void attachHistory(float* const* buffers, int32_t count, int32_t frames) noexcept = 0;
    // Back to its state after configure, history kept.
    virtual void reset() noexcept = 0;

protected:
    ~BDcOffsetFilter() = default;
};

// The zone analysis of an instrument, run with the progress runner's
// reporter: true on success.
class BZoneAnalyser {
public:
    virtual bool analyseZones(BEngine& engine, int32_t address, int32_t firstSetting, int32_t secondSetting,
                              void* result, QGLProgressDialogFrontend& progress) = 0;

protected:
    ~BZoneAnalyser() = default;
};

// The parameter record of analyseZonesJob: what the job unpacks, and where
// it leaves the analysis's answer.
struct BZoneAnalysisJob {
    BEngine* engine = nullptr;
    BZoneAnalyser* analyser = nullptr;
    int32_t address = -1;
    int32_t firstSetting = 0;
    int32_t secondSetting = 0;
    void* result = nullptr;
    bool succeeded = false;
};

// The progress phase of the zone analysis.
constexpr int32_t kZoneAnalysisPhase = 12;

// The progress runner's job form (BEngineDialogs::ProgressTask) of the zone
// analysis: `parameters` is a BZoneAnalysisJob. Sets the progress phase,
// runs the analysis with `progress` and stores its answer in `succeeded`
// (false without an engine or an analyser). The runner's thread.
void analyseZonesJob(QGLProgressDialogFrontend& progress, void* parameters);
