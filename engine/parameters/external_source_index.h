#pragma once
// The external-source index of an instrument: a sorted list of the external
// modulation sources of all its groups that follow MIDI controllers,
// channel pressure or pitch bend. The controller dispatch on the audio
// thread finds the sources a message drives by a binary search in it.
//
// BProgram keeps the list (BProgram::externalSourceIndex); the operations
// that rebuild it and change single entries are BProgram members
// (publishModulatorIndex, addExternalSource, removeExternalSource,
// rekeyExternalSource), defined in external_source_index.cpp.
//
// While the engine runs the index is never changed in place: a changed copy
// is built beside it, swapped in by a synchronous engine job, and the old
// list is freed after the job has run. Callers pass the engine's job
// executor whenever the instrument may be playing; without one the list is
// changed directly (loading, building).
//
// Threads: the writers run on editing threads under the editing code's own
// serialisation; readers on the audio thread take the list without a lock
// and see either the old or the new list, never one being changed.

#include "engine/midi/script_midi_object.h"

#include <cstdint>
#include <type_traits>

// One source of the index.
struct BExternalSourceEntry {
    int32_t slot = 0;       // the group's external-source slot, 0..31
    int32_t group = 0;      // the group's index in the instrument
    uint8_t controller = 0; // the controller number for kind 4, else 0
    int32_t kind = 0;       // 1 pitch bend, 3 channel pressure, 4 controller

    friend bool operator==(const BExternalSourceEntry&, const BExternalSourceEntry&) = default;
};

static_assert(std::is_trivially_copyable_v<BExternalSourceEntry>, "the index moves its entries bytewise");

using BExternalSourceIndex = BPooledList<BExternalSourceEntry>;

// Index order: by kind, then controller, then group, then slot.
bool externalSourceBefore(const BExternalSourceEntry& a, const BExternalSourceEntry& b) noexcept;

// The key of a source: the controller counts only for kind 4 (controllers).
BExternalSourceEntry externalSourceKey(int32_t kind, int32_t controller, int32_t group, int32_t slot) noexcept;

// The first entry not before `key` (the end when there is none); null for
// a null or empty list. Any thread, no allocation.
const BExternalSourceEntry* externalSourceLowerBound(const BExternalSourceIndex* index,
                                                     const BExternalSourceEntry& key) noexcept;
