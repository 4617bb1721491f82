#include "engine/modulation/mod_buffers.h"

int32_t modDestinationKey(int32_t destination, int32_t subIndex) noexcept
{
    if (destination < 0 || destination >= kModDestinationCount)
        return -1;
    if (!destinationHasObjectIndex(destination))
        return destination * 16;
    if (subIndex < 0 || subIndex > 15)
        return -1;
    return destination * 16 + subIndex;
}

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
