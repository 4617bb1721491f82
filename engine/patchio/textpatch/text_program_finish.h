#pragma once
// What the two text-patch readers share of the rack. finishTextProgram is
// the end of an instrument read from a text patch: each group concerned
// (all; with `import` only `onlyGroup`, the existing group read into) gets
// its automation pruned, its output routing released and its modulator
// objects rebuilt; a whole instrument also gets its effect chains
// synchronised and becomes its slot's current program.
//
// Threads: the loading thread, on a staged rack or under the loader's lock.

#include <cstdint>

class BBank;
class BEngine;
class BProgram;

void finishTextProgram(BBank& rack, BProgram& program, int32_t address, bool import, int32_t onlyGroup);

// A source-mode preset has set the mode of group `group`: the zones that
// lack the analysis data of the new mode (the tone and time machines, the
// second time machine) get it through the engine's parameter services;
// other modes need none. Under the instrument's slot lock.
void prepareGroupForSourceMode(BEngine& engine, BProgram& program, int32_t group);

// The rack slot a merged multi starts at: the one behind the highest used
// slot, 0 in an empty rack (or without one), BBank::kSlotCount when the last
// slot is used.
int32_t textPatchMergeSlot(const BBank* rack);
