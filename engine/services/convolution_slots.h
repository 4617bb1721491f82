#pragma once

// Where the convolution queries and displays find an effect slot's object.

#include <cstdint>

class BBank;
class BEffectBase;
class BImpulseResponseInfo;

// The effect of a slot in the convolution queries' chain numbering, when it
// holds impulse-response data: `address` is an instrument (chain 0 its FX
// slots, 1 its insert chain, 3 and up its buses from 0) or the output section
// + strip. Null, and `info` null, when the slot holds no such effect.
const BEffectBase* convolutionSlotObject(const BBank& rack, int32_t address, int32_t slot, int32_t chain,
                                         const BImpulseResponseInfo*& info) noexcept;
