#pragma once
// MachFive programs (type 292): the 8-byte modulation slots (a big-endian
// source id, 0 for an empty slot, and a float amount), the four LFO and
// envelope records that sources 4 to 15 refer to, and the check of an index
// file before the reader uses or rewrites it.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/mod_routing.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kMachFiveType = 292;

// True for the sources 4 to 15, which have a modulator record.
bool IsMachFiveModulatorSource(int32_t source);

// The record of a modulator source and its slot number (0 .. 3): even
// sources below 10 use slot 0 at 116, odd ones slot 1 at 184 (fixed file
// positions); from 10 on slot 2 at base + 452 and slot 3 at base + 520.
// Another source answers 0 with slot -1.
int32_t GetMachFiveModulatorLoc(int32_t source, int32_t base, int32_t& slot);

// Reads the slot at `slotPosition` into `mod` (the source code of the map
// for 292, the second source code 2 for sources 6, 7, 12, 13 and 3 for 8,
// 9, 14, 15, the amount × 127 truncated); gives the raw source id. False,
// with `mod` untouched, for an empty slot or a zero amount.
bool ReadMachFiveModSlot(const ByteArray& program, int32_t slotPosition, CMod& mod, int32_t& source);

// True when the index file at `path` exists and holds "MVER" with the
// layout version 2, its bytes then in `bytes`. Another version deletes
// that file (and no other) so that the next store writes it afresh; a file
// without "MVER" stays. `bytes` is empty on false.
bool CheckRodaZizevIndex(const std::u16string& path, ByteArray& bytes);

} // namespace morvex
