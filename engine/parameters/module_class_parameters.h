#pragma once
// Which engine parameter tags belong to which module class: used when stale
// automation is pruned after a slot changed its module. Threads: a pure
// function; any thread.

#include <cstdint>

// Whether parameter `tag` belongs to a module of class id `classId`
// (family << 16 | class << 8 | subtype: 1 internal modulator, 2 external
// source, 3 source mode, 4 effect). Modulators: the AHDSR, DBD, glide, LFO
// and envelope-follower tags by class and subtype, and 347, 348 and 352 for
// any internal modulator; 352 for any external source. Source modes: tags
// 2 .. 11. Effects: 15 .. 17 and 243 .. 247 for every effect, the rest by
// effect class. Every other pair is false.
bool isParameterOfModuleClass(int32_t tag, int32_t classId) noexcept;
