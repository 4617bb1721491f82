/*
 * Maps a phase number to a row of a constant table and applies that row to the progress display.
 * The readers obtain their number from the two functions at the end, which depend on the order of
 * the rows.
 */
#include "engine/patchio/load_progress_phases.h"

#include "engine/services/engine_gui.h"

namespace {

constexpr const char* kResaveAdvice = "...Please resave the currently loaded patch to speed up loading times...";

// The row's position is the phase number, so rows cannot be reordered freely. In rows 2 to 7 each
// reading phase is followed by its "resave" twin, which textReaderProgressPhase reaches by adding
// 1. A forgotten row would still compile and leave a null title at the end.
constexpr BProgressPhaseLayout kPhases[kProgressPhaseCount] = {
    {1, 0, "", false},
    {0, 0, "Verifying Files ...", true},
    {1, 1, "Loading...", false},
    {1, 1, kResaveAdvice, false},
    {2, 1, "Loading ...", false},
    {2, 1, kResaveAdvice, false},
    {2, 1, "Loading ...", false},
    {2, 1, kResaveAdvice, false},
    {1, 0, "Loading Patch ...", false},
    {1, 1, "Loading Patch ...", false},
    {2, 1, "Rebuilding Quicksearch DB", false},
    {1, 0, "Reloading Samples", false},
    {1, 0, "Analyzing Samples", false},
    {1, 0, "Sample Purge", false},
    {1, 1, "Writing Samples", false},
    {1, 1, "Compressing and Writing Samples", false},
    {1, 0, "Batch Processing Samples", false},
    {1, 1, "Re-saving Patches ...", false},
    {1, 1, "Reading Patches ...", false},
    {1, 1, "Exporting Sounds ...", false},
    {1, 0, "Working on sample data cache. Please wait...", false},
    {1, 0, "Resolving Sample References", true},
    {1, 0, "Scanning Directory", true},
};

} // namespace

const BProgressPhaseLayout* progressPhaseLayout(uint32_t phase) noexcept
{
    // The number is unsigned, so a negative value converted to it becomes very large and also
    // gives null.
    return phase < kProgressPhaseCount ? &kPhases[phase] : nullptr;
}

void applyProgressPhase(QGLProgressDialogFrontend& frontend, uint32_t phase)
{
    const BProgressPhaseLayout* layout = progressPhaseLayout(phase);
    if (!layout)
        return;
    frontend.setBarCount(layout->barRows, layout->textLines);
    frontend.setTitle(layout->title);
    if (layout->running)
        frontend.resetBars(kRunningBarMode, kRunningBarSteps);
}

int32_t readingProgressPhase(BPatchReadKind kind) noexcept
{
    switch (kind) {
    case BPatchReadKind::multi: return 6;
    case BPatchReadKind::bank: return 4;
    default: return 2;
    }
}

int32_t textReaderProgressPhase(BPatchReadKind kind, uint32_t writtenByVersion, bool loadSamplesInBackground) noexcept
{
    const int32_t phase = readingProgressPhase(kind);
    // A multi from version 0x40008FF gives 7 with background loading and 6 without; one from
    // 0x4000900 gives 6 either way.
    return writtenByVersion <= kLastResaveAdviceVersion && loadSamplesInBackground ? phase + 1 : phase;
}
