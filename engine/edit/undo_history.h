#pragma once
// The labels of the undo list: what each step kind an edit passes to
// BEngine::instrumentChanged is shown as. The engine operations of the undo
// history are BEngine::startUndoHistory and BEngine::stepUndoHistory.
//
// Threads: any; the texts are constant.

#include "engine/patchio/instrument_restore.h"

#include <cstdint>
#include <string>

// Some of the step kinds the editor passes (undoStepLabel has them all):
// kinds below 10 merge (BUndoStore::kMergingKinds).
namespace UndoStepKind {
inline constexpr int32_t kValueChanged = 0;
inline constexpr int32_t kSlicesModified = 6;
inline constexpr int32_t kZonesModified = 13;
inline constexpr int32_t kGroupsAdded = 19;
inline constexpr int32_t kBeatMachineActivated = 20;
inline constexpr int32_t kModulatorsAdded = 22;
inline constexpr int32_t kModulatorTargetsAdded = 23;
inline constexpr int32_t kGroupEffectsAdded = 24;
inline constexpr int32_t kInsertEffectsAdded = 25;
inline constexpr int32_t kSendEffectsAdded = 26;
inline constexpr int32_t kUnspecified = 34;
inline constexpr int32_t kCount = 35;
} // namespace UndoStepKind

// The label of step kind `kind` (0 .. 34): kind 0 is the format
// "value changed (%s)"; kind 10 and every kind outside the table the empty
// text (such steps still take a row of the list). Never null.
const char* undoStepLabel(int32_t kind) noexcept;
// The row text of a step: the label, with kind 0's "%s" replaced by the
// changed parameter's label (`parameterLabel`, null for none).
std::string undoStepText(int32_t kind, const char* parameterLabel);

// What an undo or redo step needs after it has read the instrument back, as
// a load of the instrument does: the modulation links of the read and the
// set-up after a load (voices, samples, zone and key tables, automation
// maps), and the engine's loading flag while it runs. The program installs
// them at its start (SER::setInstrumentLoadHooks); without them a restored
// instrument would have no key table and play nothing.
SER::InstrumentLoadHooks undoRestoreHooks();
