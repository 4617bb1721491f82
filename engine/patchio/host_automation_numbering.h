#pragma once
// Host automation numbers of instruments joining the rack. Each instrument
// keeps its own host-parameter assignments (automation objects of kind 2,
// number 0 .. 511, on the instrument and on each of its groups); when
// several instruments share the rack their numbers would collide, so with
// "unwindAutomationIDs" set a newly loaded slot's numbers are moved to
// follow the highest number the other slots use.
//
// Threads: control thread, under the engine or slot lock (the loader's).

#include <cstdint>

class BEngine;
class BProgram;
class BProgramContainer;

// The highest host parameter number of the instrument and its groups; -1
// when none.
int32_t highestHostParameter(const BProgram& program) noexcept;
// The lowest; -1 when none. Numbers of 512 and above, and negative ones,
// are not numbers.
int32_t lowestHostParameter(const BProgram& program) noexcept;
// The highest over every instrument of every occupied slot but `slot`; -1
// when none.
int32_t highestHostParameterOutside(const BEngine& engine, int32_t slot) noexcept;
// The lowest over the slot's instruments; -1 when none.
int32_t lowestHostParameterInSlot(const BProgramContainer& slot) noexcept;
// Records `shift` as the instrument's last shift and adds it to every host
// parameter number of the instrument and its groups, a result above 511
// held at 511. MIDI controller assignments never move.
void shiftHostParameters(BProgram& program, int32_t shift) noexcept;
void shiftHostParametersInSlot(BProgramContainer& slot, int32_t shift) noexcept;
// The loader's step after an instrument was loaded into rack slot `slot`:
// its numbers follow the highest one of the other slots (never moved
// down). Answers the shift applied.
int32_t unwindHostParameters(BEngine& engine, int32_t slot) noexcept;
