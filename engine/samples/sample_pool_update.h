#pragma once
// Updating the sample pool (BEngine::updateSamplePool, declared in
// engine.h): every chosen zone's purged mark is recomputed by an update
// kind, then each sample is loaded or unloaded to match the marks of the
// zones that play it (a sample stays in memory while one of them is not
// purged). The commands "update sample pool", "purge all samples" and
// "reload all samples" and the groups' own purge states run through it.
//
// Threads: a control thread or the "Progress" runner's worker, not under the
// engine lock (the update waits for the voices of purged zones to end). The
// pool-update count may be read from any thread.

#include <cstdint>

class BEngine;
class QGLProgressDialogFrontend;

struct SamplePoolUpdate {
    // "update sample pool": a zone is purged exactly when it was not played
    // (unless zone and group are purged already).
    static constexpr int32_t kPlayedZones = 2;
    // The groups' purge states: a purged group purges its zones, a group
    // whose purge was lifted unpurges them.
    static constexpr int32_t kGroupStates = 3;
    // "purge all samples".
    static constexpr int32_t kPurgeAll = 4;
    // "reload all samples": every zone unpurged, except in purged groups.
    static constexpr int32_t kReloadAll = 5;

    // The progress phase and its text.
    static constexpr int32_t kPhase = 13;
    static constexpr const char* kText = "updating sample pool";
};

// The number of pool updates running now, so that other work can tell
// whether one runs (any thread).
int32_t samplePoolUpdatesRunning() noexcept;

// The parameter record of updateSamplePoolJob.
struct BSamplePoolUpdateJob {
    BEngine* engine = nullptr;
    int32_t address = -1;
    bool addressIsInstrument = false;
    int32_t kind = SamplePoolUpdate::kPlayedZones;
    int32_t zoneCount = 0;
    bool done = false;
};

// The progress runner's job form (BEngineDialogs::ProgressTask):
// `parameters` is a BSamplePoolUpdateJob; runs BEngine::updateSamplePool
// with `progress` and sets `done` (false without an engine).
void updateSamplePoolJob(QGLProgressDialogFrontend& progress, void* parameters);
