/*
 * Manages the target records of a modulator and their texts: resetting, copying between blocks,
 * and moving the used ones to and from a stream. Records and names are parallel arrays matched by
 * index. Writer and reader must agree byte for byte, so the writer works out which id the reader
 * will resolve from a destination's name. Copying replaces each text together with its pool.
 */
#include "engine/serialisation/blocks/par_mod_base.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/engine_services.h"
#include "engine/serialisation/value_helpers.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* kNoName = "<none>";

// The id a reader will find for the name the writer stores for `id`: an id
// without a name (or no name tables) comes back as 0.
int32_t idOfStoredName(int32_t id)
{
    const SER::NameTables* tables = SER::nameTables();
    if (!tables)
        return 0;
    int32_t found = 0;
    int32_t side = 0;
    tables->lookupModDestination(tables->modTargetName(id), found, side);
    return found;
}

// Gives back the old text, takes the source's pool and a copy of its text.
void copyPooledText(BString& destination, const BString& source)
{
    // Released before the pool changes, while the string is still bound to the pool its text came
    // from.
    destination.release();
    destination.setPool(source.pool());
    destination.setText(source.text());
}

void checkTargetCount(int32_t count)
{
    if (count < 0 || count > BParModBase::kMaxTargets)
        throw SER::BWrongValue();
}

} // namespace

BParModBase::BParModBase(const BParModBase& other) : SER::BSerializableStructured(other) { copyBase(other); }

BParModBase& BParModBase::operator=(const BParModBase& other)
{
    // Copying a block onto itself would release each text before it is read.
    if (this != &other)
        copyBase(other);
    return *this;
}

uint16_t BParModBase::chunkId() const { return SER::ChunkId::BParModBase; }
uint16_t BParModBase::version() const { return SER::ChunkVersion::BParModBase; }

void BParModBase::resetNameAndTargets()
{
    name.release();
    name.setText(kNoName);
    resetTargets();
}

void BParModBase::resetTargets()
{
    for (BModTarget& target : targets)
        target.reset();
    targetCount = 0;
    for (BString& text : targetNames) {
        text.release();
        text.setText(kNoName);
    }
    // -1 sets all 16 bits, one for each of the 16 targets.
    autoNameMask = -1;
}

void BParModBase::copyBase(const BParModBase& source)
{
    // A source count of 20 becomes 16 and -3 becomes 0; the records are copied in full either way.
    targetCount = std::clamp(source.targetCount, 0, kMaxTargets);
    for (int i = 0; i < kMaxTargets; ++i) {
        targets[i] = source.targets[i];
        copyPooledText(targetNames[i], source.targetNames[i]);
    }
    copyPooledText(name, source.name);
}

void BParModBase::setStringPool(BPoolMem* pool) noexcept
{
    for (BString& text : targetNames)
        text.setPool(pool);
    name.setPool(pool);
}

void BParModBase::writeTargetList(QV::GP::Stream& stream) const
{
    checkTargetCount(targetCount);
    stream.writeInt32(targetCount);
    for (int i = 0; i < targetCount; ++i) {
        const BModTarget& target = targets[i];
        SER::writeModTargetName(stream, target.destination);
        stream.writeFloat32(target.intensity);
        stream.writeInt16(target.slotIndex);
        // A flags value of 200 goes out as -56, and the reader's cast back to uint8_t restores
        // 200.
        stream.writeInt8(static_cast<int8_t>(target.flags));
        stream.writeInt16(target.smoothing);
        targetNames[i].write(stream);
        // The reader decides from the resolved id whether this byte follows. Testing
        // target.destination directly could disagree when an id has no name, and the fields after
        // it would shift by one byte.
        if (destinationHasObjectIndex(idOfStoredName(target.destination)))
            stream.writeInt8(static_cast<int8_t>(target.objectIndex));
        stream.writeBool(target.tableEditorOpen);
    }
    for (int i = 0; i < targetCount; ++i)
        writeModShaping(targets[i], stream);
}

void BParModBase::readTargetList(QV::GP::Stream& stream, SER::ReadContext& context)
{
    const int32_t count = stream.readInt32();
    // Checked before the loop, since the count bounds the indexing of the fixed arrays.
    checkTargetCount(count);
    for (int i = 0; i < count; ++i) {
        BModTarget& target = targets[i];
        SER::readModTargetName(stream, target.destination);
        target.intensity = stream.readFloat32();
        target.slotIndex = stream.readInt16();
        target.flags = static_cast<uint8_t>(stream.readInt8());
        target.smoothing = stream.readInt16();
        targetNames[i].read(stream);
        if (destinationHasObjectIndex(target.destination))
            target.objectIndex = static_cast<uint8_t>(stream.readInt8());
        target.tableEditorOpen = SER::readBool(stream);
    }
    // Set once the records are in, so a throw among them leaves the old count.
    targetCount = count;
    for (int i = 0; i < count; ++i)
        readModShaping(targets[i], stream, context.mergeShaping);
}
