#pragma once
// Load progress phases: long engine operations name a phase, and the
// progress display takes its layout and title from the phase's row of one
// table (the engine's QGLProgressDialogFrontend::setPhase applies it). The
// readers choose their reading phase here too.
//
// Threads: applyProgressPhase runs on the thread of the progress job (the
// "Progress" worker); the table is constant.

#include <cstdint>

class QGLProgressDialogFrontend;

// One phase's display: how many of the four bar rows show and how many of
// them carry a text line, the title, and whether the bars run
// indeterminately (bar mode 1 with 6 steps).
struct BProgressPhaseLayout {
    int32_t barRows;
    int32_t textLines;
    const char* title;
    bool running;
};

inline constexpr uint32_t kProgressPhaseCount = 23;
// The bar mode of the running display and its steps.
inline constexpr int32_t kRunningBarMode = 1;
inline constexpr int32_t kRunningBarSteps = 6;

// The row of phases 0 .. 22; null for any other phase.
const BProgressPhaseLayout* progressPhaseLayout(uint32_t phase) noexcept;

// Gives the display the phase's layout (setBarCount) and title (setTitle),
// then for a running phase the running display (resetBars(1, 6)). A phase
// beyond the table changes nothing.
void applyProgressPhase(QGLProgressDialogFrontend& frontend, uint32_t phase);

// What a reader reads.
enum class BPatchReadKind : int32_t { instrument, bank, multi };

// The last application version whose text-form patches load with the
// "resave" phases.
inline constexpr uint32_t kLastResaveAdviceVersion = 0x40008FF;

// The reading phase: multi 6, bank 4, instrument 2.
int32_t readingProgressPhase(BPatchReadKind kind) noexcept;
// The text-form readers' reading phase: the "resave" phases 7, 5 and 3 for
// a patch written by an application version not above 0x40008FF while the
// samples load in the background ("loadSamplesInBackground"); the reading
// phase otherwise.
int32_t textReaderProgressPhase(BPatchReadKind kind, uint32_t writtenByVersion, bool loadSamplesInBackground) noexcept;
