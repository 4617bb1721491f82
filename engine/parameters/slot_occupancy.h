#pragma once
// Whether an effect slot, an internal modulator or an external modulation
// source of a group or an instrument is in use, as the parameter getter and
// the editor panels decide it: an empty or unused slot answers its parameter
// reads with the empty answer.
//
// Threads: any, without a lock; the slot tables are swapped, never changed
// in place, while audio runs.

#include "engine/serialisation/blocks/parameter_array.h"

#include <cstdint>

class BParModBase;

// True when slot `index` holds a block whose effect type is not 0; false for
// an empty slot or an index outside the table.
bool effectSlotOccupied(const BEffectSlotArray& slots, int32_t index) noexcept;

// True when internal modulator `index` exists, its type is not 0 and one of
// its first targetCount target rows has a destination.
bool modulatorSlotActive(const BInternalModSlotArray& modulators, int32_t index) noexcept;

// True when external source `index` exists, one of its first targetCount
// target rows has a destination, and its source type is 2 (zone envelope),
// or 1 (external source) with a source other than 0.
bool modulatorSlotFlagged(const BExternalModSlotArray& sources, int32_t index) noexcept;

// The block of modulator slot `slot` of a group when it is in use as above:
// internal modulator `slot` for 0..15, external source slot - 16 from 16 on;
// null otherwise.
const BParModBase* modulatorInUse(const BInternalModSlotArray& modulators, const BExternalModSlotArray& sources,
                                  int32_t slot) noexcept;
