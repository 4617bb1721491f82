/*
 * A claim advances nextBuffer and overwrites the key's slot without looking at its old entry, so
 * claiming one key twice uses up two buffers.
 */
#include "engine/modulation/mod_buffers.h"

BModOutputSlot* claimModBuffer(BModBufferManager& pool, int32_t key, uint32_t stamp, bool constant) noexcept
{
    if (key < 0 || key >= kModOutputSlots || pool.nextBuffer >= kModPoolBuffers ||
        !pool.controlBuffers[pool.nextBuffer]) {
        ++pool.refusedClaims;
        return nullptr;
    }
    BModOutputSlot& slot = pool.slots[key];
    slot.buffer = pool.controlBuffers[pool.nextBuffer++];
    slot.ownerTag = static_cast<int32_t>(stamp);
    slot.inUse = constant ? 1 : 0;
    return &slot;
}
