/*
 * Keeps a fixed table of owned blocks and turns it into a stream of presence bytes, each followed
 * by a block when set. On writing, slotInUse decides which blocks are worth storing, so an idle
 * block is dropped and its slot is empty after a reload. Reading fills, reuses or frees slots in
 * order, drawing on the same pool() as resetSlot and releaseSlot. SlotKind gives each block type
 * its own chunk id and version.
 */
#include "engine/serialisation/blocks/parameter_array.h"

#include "engine/serialisation/blocks/pool_blocks.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/context.h"

#include "engine/memory/pool_mem.h"

#include <algorithm>

namespace {

// Has no general definition, so a block type without a specialisation fails to compile once
// chunkId or version is instantiated.
template <class T>
struct SlotKind;

template <>
struct SlotKind<BParFX> {
    static constexpr uint16_t kArrayChunkId = SER::ChunkId::FXSlotArray;
    static constexpr uint16_t kArrayVersion = SER::ChunkVersion::FXSlotArray;
};
template <>
struct SlotKind<BParInternalMod> {
    static constexpr uint16_t kArrayChunkId = SER::ChunkId::InternalModSlotArray;
    static constexpr uint16_t kArrayVersion = SER::ChunkVersion::InternalModSlotArray;
};
template <>
struct SlotKind<BParExternalMod> {
    static constexpr uint16_t kArrayChunkId = SER::ChunkId::ExternalModSlotArray;
    static constexpr uint16_t kArrayVersion = SER::ChunkVersion::ExternalModSlotArray;
};

// Destination 0 counts as unset. The whole array is scanned, whatever targetCount says.
bool hasDestination(const BParModBase& block) noexcept
{
    return std::any_of(std::begin(block.targets), std::end(block.targets),
        [](const BModTarget& target) { return target.destination != 0; });
}

} // namespace

bool slotInUse(const BParFX& block) noexcept
{
    return block.type != BParFX::kNone;
}

bool slotInUse(const BParInternalMod& block) noexcept
{
    return block.type != BParInternalMod::kNone && hasDestination(block);
}

bool slotInUse(const BParExternalMod& block) noexcept
{
    // A zone envelope needs no source number, while an external source with source 0 counts as
    // unset.
    const bool sourceSet = block.sourceType == BParExternalMod::kZoneEnvelope
        || (block.sourceType == BParExternalMod::kExternalSource && block.source != 0);
    return sourceSet && hasDestination(block);
}

template <class T, size_t N>
uint16_t BParameterArraySer<T, N>::chunkId() const
{
    return SlotKind<T>::kArrayChunkId;
}

template <class T, size_t N>
uint16_t BParameterArraySer<T, N>::version() const
{
    return SlotKind<T>::kArrayVersion;
}

template <class T, size_t N>
BPoolMem* BParameterArraySer<T, N>::pool() const noexcept
{
    return pool_ ? pool_ : globalObjectPool();
}

template <class T, size_t N>
T* BParameterArraySer<T, N>::slot(int index) const noexcept
{
    return index >= 0 && size_t(index) < N ? slots_[size_t(index)] : nullptr;
}

template <class T, size_t N>
T* BParameterArraySer<T, N>::resetSlot(int index) noexcept
{
    return resetBlockSlot(std::span<T*>(slots_), index, pool());
}

template <class T, size_t N>
void BParameterArraySer<T, N>::releaseSlot(int index) noexcept
{
    if (index < 0 || size_t(index) >= N)
        return;
    T*& block = slots_[size_t(index)];
    freeBlockArray(pool(), block, 1);
    // Cleared so that a second release finds null and does nothing.
    block = nullptr;
}

template <class T, size_t N>
void BParameterArraySer<T, N>::releaseAll() noexcept
{
    for (size_t i = 0; i < N; ++i)
        releaseSlot(int(i));
}

template <class T, size_t N>
void BParameterArraySer<T, N>::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    for (T* block : slots_) {
        // Decided once, so the presence byte and the chunk cannot disagree.
        const bool present = block && slotInUse(*block);
        stream.writeBool(present);
        if (present)
            SER::writeObjectChunk(stream, *block, context);
    }
}

template <class T, size_t N>
void BParameterArraySer<T, N>::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    // Older arrays written for a snapshot carry one dropped i32 per slot.
    const bool spareWord = stored == 17 && context.mergeShaping;
    for (size_t i = 0; i < N; ++i) {
        const bool present = SER::readBool(stream);
        if (spareWord)
            stream.readInt32();
        // Tested before the presence value is acted on, so a failed stream cannot empty a slot.
        if (SER::streamFailed(stream))
            throw SER::BStreamBadRead();
        if (!present) {
            releaseSlot(int(i));
            continue;
        }
        T*& block = slots_[i];
        if (!block)
            block = allocateBlockArray<T>(pool(), 1);
        if (!block)
            throw SER::BPoolExhausted();
        // A reused block holds earlier values, and its reader skips what the stream leaves out,
        // such as targets past the stored count; without the reset these would survive.
        block->reset();
        SER::readChunkHeader(context, stream, block->chunkId());
        SER::readObject(stream, *block, context);
    }
}

// The member definitions live in this source file, so a new type or size needs its own
// instantiation here, and a new type a SlotKind too.
template class BParameterArraySer<BParFX, 8>;
template class BParameterArraySer<BParInternalMod, 16>;
template class BParameterArraySer<BParExternalMod, 32>;
