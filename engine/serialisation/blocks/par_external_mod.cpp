/*
 * Saves and restores one external modulation source as a record whose length depends on its source
 * type. The writer and reader walk the same fields in the same order, so a change to one must be
 * matched in the other or all that follows is misread. The source type goes ahead of the fields it
 * governs, because the reader needs it to know whether they are present.
 */
#include "engine/serialisation/blocks/par_external_mod.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/blocks/pool_blocks.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

uint16_t BParExternalMod::chunkId() const { return SER::ChunkId::BParExternalMod; }
uint16_t BParExternalMod::version() const { return SER::ChunkVersion::BParExternalMod; }

void BParExternalMod::reset()
{
    resetNameAndTargets();
    sourceType = 0;
    bypass = false;
    simulateEnvTimeMod = false;
    // The stored record has no place for autoName, so reading a block leaves this value as it was.
    autoName = true;
    classId = -1;
    source = 0;
    ccNumber = 0;
    initialValue = 0;
    blockVersion = SER::ChunkVersion::BParExternalMod;
}

void BParExternalMod::writeDetails(QV::GP::Stream& stream, SER::WriteContext&)
{
    writeTargetList(stream);
    name.write(stream);
    SER::writeValue0To2(stream, sourceType);
    if (sourceType == kExternalSource) {
        SER::writeExternalSource(stream, source);
        // ccNumber crosses the stream as a signed byte and is cast back on reading: 200 travels as
        // -56 and returns as 200.
        if (source == kMidiController)
            stream.writeInt8(static_cast<int8_t>(ccNumber));
        stream.writeInt16(initialValue);
    }
    stream.writeBool(bypass);
    stream.writeBool(simulateEnvTimeMod);
    stream.writeInt32(classId);
}

void BParExternalMod::readDetails(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    readTargetList(stream, context);
    SER::acceptVersions(stored, {SER::ChunkVersion::BParExternalMod});
    name.read(stream);
    sourceType = SER::readValue0To2(stream);
    // For other source types, source, ccNumber and initialValue keep their earlier values unless
    // the block is reset first.
    if (sourceType == kExternalSource) {
        source = SER::readExternalSource(stream);
        if (source == kMidiController)
            ccNumber = static_cast<uint8_t>(stream.readInt8());
        initialValue = stream.readInt16();
    }
    bypass = SER::readBool(stream);
    simulateEnvTimeMod = SER::readBool(stream);
    classId = stream.readInt32();
    blockVersion = stored;
}

BParExternalMod* BParExternalMod::allocateArray(BPoolMem* pool, size_t count) noexcept
{
    return allocateBlockArray<BParExternalMod>(pool, count);
}

void BParExternalMod::freeArray(BPoolMem* pool, BParExternalMod* first, size_t count) noexcept
{
    freeBlockArray(pool, first, count);
}

BParExternalMod* resetExternalModSlot(std::span<BParExternalMod*> slots, int index, BPoolMem* pool) noexcept
{
    return resetBlockSlot(slots, index, pool);
}
