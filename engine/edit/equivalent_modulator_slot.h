#pragma once
// Where a modulation slot of one group has its counterpart in another group
// of the same instrument, for edits copied from group to group.

#include <cstdint>

class BEngine;

// The slot of `targetGroup` that corresponds to modulation slot `slot` of
// `sourceGroup` (0 .. 15 internal modulators, 16 + n external source n), or
// -1. The same group gives `slot`. An internal modulator must be in use (a
// type and a target with a destination); its counterpart is the first
// modulator in use of the same type, else `slot` itself while that slot of
// the target is in use. An external source in use has as counterpart the
// first source in use of the target that takes the same input (type, source
// and, for a MIDI controller, its number), given while the target's own
// slot n is in use; without such a source the answer is -1. Missing
// instruments, groups and slots outside 0 .. 47 give -1.
int32_t equivalentModulatorSlot(BEngine& engine, int32_t address, int32_t sourceGroup, int32_t targetGroup,
                                int32_t slot);
