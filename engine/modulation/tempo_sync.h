#pragma once
// Which parts of an instrument depend on the host tempo: the tests a tempo
// change uses to pick the groups whose modulators are rebuilt and the
// instruments whose effect chains are rebuilt (BProgram::hasTempoSyncedContent).
// tempo_sync.cpp also holds what acts on them: BProgram::
// resyncTempoSyncedModulators, BProgram::resyncTempoDependentObjects, the
// engine's BEngine::updateTempoSyncMark and BEngine::runPendingTempoResync.
//
// Threads: control thread (they read parameter blocks).

#include "engine/serialisation/blocks/parameter_array.h"

class BGroup;

// Whether one of the group's internal modulators that drives a destination
// runs in note units (LFO: either note value; step modulator: its speed;
// AHDSR: any of its four times; flexible envelope: its grid; DBD: either
// decay; glide: its time; an envelope follower never), or else whether the
// group itself plays in note units (`groupTempoSynced`). Empty slots and
// blocks of kind 0, or without a non-zero destination, are passed over.
bool hasTempoSyncedModulator(
    const BParameterArray<BParInternalMod, 16>& modulators, bool groupTempoSynced) noexcept;
// The same for a group: its source mode's speed in note units is the
// group-level flag.
bool hasTempoSyncedModulator(const BGroup& group) noexcept;

// Whether the block is a phaser, flanger, chorus or delay with its speed (or
// time) in note units.
bool isTempoSyncedEffect(const BParFX& block) noexcept;
// Whether such an effect lies in the row.
bool hasTempoSyncedEffect(const BParameterArray<BParFX, 8>& effects) noexcept;
