#pragma once
// The end of an instrument read from a text patch, shared by the two
// text-patch readers: each group concerned (all; with `import` only
// `onlyGroup`, the existing group read into) gets its automation pruned, its output
// routing released and its modulator objects rebuilt; a whole instrument
// also gets its effect chains synchronised and becomes its slot's current
// program.
//
// Threads: the loading thread, on a staged rack or under the loader's lock.

#include <cstdint>

class BBank;
class BProgram;

void finishTextProgram(BBank& rack, BProgram& program, int32_t address, bool import, int32_t onlyGroup);
