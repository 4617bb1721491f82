#pragma once
// Operations on a render thread's BModBufferManager: the destination keys,
// finding the buffer a key holds in the current voice render, claiming a new
// one, and moving the per-voice stamp on.
//
// A key is destination × 16 + sub-index; the sub-index only counts for the
// destinations that name a slot. An entry is valid only while its stamp
// equals the thread's current stamp, so moving the stamp on invalidates every
// entry at once without clearing anything. A fresh manager holds stamp 0 in
// every entry, and stamps never take the value 0.
//
// Threads: all of these run on the render thread that owns the manager
// (audio thread or a voice render thread); no allocation, no lock.

#include "engine/model/dsp.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <cstdint>

// Destination ids run from 0 to 218; 201 .. 216 are the intensity
// pseudo-destinations of destination 18.
inline constexpr int32_t kModDestinationCount = 219;
inline constexpr int32_t kModIntensityDestination = 18;
inline constexpr int32_t kModFirstIntensityKey = 201;
// Buffers a voice render may claim; the one after them is the scratch buffer.
inline constexpr uint32_t kModPoolBuffers = kControlBufferCount - 1;
static_assert(kModDestinationCount * 16 == kModOutputSlots);

// The key of (destination, subIndex); the sub-index is added only where the
// destination names an object (destinationHasObjectIndex). -1 when the destination lies outside 0 .. 218 or a
// counted sub-index outside 0 .. 15 (such a key would land on another
// destination's entry).
// In line: the voice's insert chain and the sends ask it for every
// destination of every live slot in each block.
inline int32_t modDestinationKey(int32_t destination, int32_t subIndex) noexcept
{
    if (destination < 0 || destination >= kModDestinationCount)
        return -1;
    if (!destinationHasObjectIndex(destination))
        return destination * 16;
    if (subIndex < 0 || subIndex > 15)
        return -1;
    return destination * 16 + subIndex;
}

// The stamp after `stamp`: one more, wrapping from the largest u32 to 1.
constexpr uint32_t nextModStamp(uint32_t stamp) noexcept
{
    return stamp == UINT32_MAX ? 1u : stamp + 1u;
}

// The entry of `key` when it was written under `stamp`; null otherwise (also
// for a key outside the table).
inline BModOutputSlot* findModBuffer(BModBufferManager& pool, int32_t key, uint32_t stamp) noexcept
{
    if (key < 0 || key >= kModOutputSlots)
        return nullptr;
    BModOutputSlot& slot = pool.slots[key];
    return static_cast<uint32_t>(slot.ownerTag) == stamp && slot.buffer ? &slot : nullptr;
}

// Takes the next of the 768 buffers and enters it under `key` with `stamp`
// and the constant mark. Null, changing nothing but the manager's count of
// refused claims, when the voice render has used all 768 or the key lies
// outside the table.
BModOutputSlot* claimModBuffer(BModBufferManager& pool, int32_t key, uint32_t stamp, bool constant) noexcept;

// The scratch buffer (32 floats) behind the 768.
inline float* modScratchBuffer(BModBufferManager& pool) noexcept
{
    return pool.controlBuffers[kModPoolBuffers];
}
