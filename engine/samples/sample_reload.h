#pragma once
// Reloading an instrument's samples from disk (BEngine::reloadZoneSamples,
// declared in engine.h): every chosen zone drops its sample and loads its
// file again, for instance after the files were changed outside the
// program. A zone whose file cannot be loaded again is kept, mapped, with
// its recorded file (no audio), and that file is entered in the engine's
// missing-sample list, so that the missing-sample search can find it later;
// a disconnected drive or a stop never destroys the instrument's mapping.
//
// Threads: a control thread or the "Progress" runner's worker, while the
// caller holds the instrument's slot lock.

#include <cstdint>

class BEngine;
class QGLProgressDialogFrontend;

// The progress phase of a reload (load_progress_phases.h).
constexpr int32_t kSampleReloadPhase = 11;

// The parameter record of reloadZoneSamplesJob.
struct BSampleReloadJob {
    BEngine* engine = nullptr;
    int32_t address = -1;
    int32_t group = -1;
    bool selectedGroupsOnly = false;
    int32_t result = -1;
};

// The progress runner's job form (BEngineDialogs::ProgressTask):
// `parameters` is a BSampleReloadJob; runs BEngine::reloadZoneSamples with
// `progress` and stores its answer (-1 without an engine).
void reloadZoneSamplesJob(QGLProgressDialogFrontend& progress, void* parameters);
