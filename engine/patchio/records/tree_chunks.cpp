/*
 * Writes and reads the chunks that nest a multi's slots, their programs, and the groups and zones
 * of a program. Position in the tree travels in the context: readContainerSlots sets the current
 * slot, readProgramPlaces turns it into an instrument address, and readGroupsChunk sets the
 * current group. Groups have to be read before zones, because a zone names its group by index.
 * Container slots have to be read before the mixer and the slot order, because both consult the
 * slot map filled there.
 */
#include "tree_chunks.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"
#include "record_values.h"

#include <bit>

namespace SER {

namespace {

constexpr int32_t kSlots = BBank::kSlotCount;
constexpr int32_t kMaskBytes = kSlots / 8;
constexpr int32_t kAuxSends = BBank::kAuxSends;

bool zoneIsWritten(const BZone& zone, const WriteContext& context)
{
    if (!zone.hasSample())
        return false;
    return !(context.skipFlaggedSamples && (zone.sample->flags & BSampleEnums::kSavedMark));
}

// Negative entries do not count as a mismatch: a map starting 0, -1, 2 still passes, while one
// starting 1 fails at once.
bool slotMapIsIdentity(const ReadContext& context)
{
    for (int32_t j = 0; j < kSlots; ++j)
        if (context.slotMap[size_t(j)] >= 0 && context.slotMap[size_t(j)] != j)
            return false;
    return true;
}

} // namespace

// Walks a byte, a 16-bit value and three sections that each begin with a 32-bit size, so a record
// with empty sections takes 1 + 2 + 3 * 4 = 15 bytes. No object is needed, which lets a reader
// step over a program it has nowhere to put.
void skipStructuredRecord(QV::GP::Stream& stream)
{
    stream.readInt8();
    stream.readUInt16();
    for (int section = 0; section < 3; ++section) {
        const uint32_t size = stream.readUInt32();
        // Checked before the size is used, so a failed read cannot decide how far to skip.
        checkRead(stream);
        skipSurplus(stream, size);
    }
}

// --- Groups and zones ------------------------------------------------------------

void writeGroupsChunk(QV::GP::Stream& stream, BProgram& program, WriteContext& context)
{
    context.chunks().beginChunk(stream, ChunkId::ProgramList2);
    stream.writeInt32(program.groupCount());
    for (int32_t g = 0; g < program.groupCount(); ++g)
        writeObject(stream, *program.group(g), context);
    context.chunks().endChunk(stream, ChunkId::ProgramList2);
}

void readGroupsChunk(QV::GP::Stream& stream, BProgram& program, ReadContext& context)
{
    readChunkHeader(context, stream, ChunkId::ProgramList2);
    const int32_t count = stream.readInt32();
    checkRead(stream);
    // The room left is found by subtraction; adding a huge stored count to groupCount() could
    // overflow and slip under the limit.
    if (count < 0 || count > BProgram::kMaxGroups - program.groupCount())
        throw BWrongValue();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = program.addGroup(-1, nullptr, true);
        if (index < 0)
            throw BWrongValue();
        context.currentGroup = index;
        readObject(stream, *program.group(index), context);
    }
}

void writeZonesChunk(QV::GP::Stream& stream, BProgram& program, WriteContext& context)
{
    context.chunks().beginChunk(stream, ChunkId::ProgramList3);
    // The count goes out before it is known how many zones qualify, so its position is kept for
    // patching. With five zones of which two are left out, 5 is written first, three zones follow,
    // and the 5 is then overwritten by 3.
    const int32_t countPosition = tellPosition(stream);
    stream.writeInt32(program.zoneCount());
    int32_t written = 0;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        BZone& zone = *program.zone(z);
        if (!zoneIsWritten(zone, context))
            continue;
        // The group index precedes the record because the reader needs it to add the zone before
        // there is an object to read into.
        stream.writeInt32(zone.groupIndex);
        writeObject(stream, zone, context);
        ++written;
    }
    if (written != program.zoneCount()) {
        const int32_t end = tellPosition(stream);
        seekPosition(stream, countPosition, QV::GP::kSeekStart);
        stream.writeInt32(written);
        // Back to the end of the data; otherwise what is written next would land on top of the
        // first zone.
        seekPosition(stream, end, QV::GP::kSeekStart);
    }
    context.chunks().endChunk(stream, ChunkId::ProgramList3);
}

void readZonesChunk(QV::GP::Stream& stream, BProgram& program, ReadContext& context)
{
    readChunkHeader(context, stream, ChunkId::ProgramList3);
    const int32_t count = stream.readInt32();
    checkRead(stream);
    if (count < 0 || count > BProgram::kMaxZones - program.zoneCount())
        throw BWrongValue();
    if (ProgressObserver* progress = context.progress())
        progress->beginSubPhase(program.name.isNull() ? "" : program.name.text(), count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t group = stream.readInt32();
        checkRead(stream);
        // Looks the index up among the groups the program has now, so a zone whose group has not
        // been read yet ends the read.
        if (!program.group(group))
            throw BWrongValue();
        const int32_t index = program.addZone(group, nullptr);
        if (index < 0)
            throw BWrongValue();
        readObject(stream, *program.zone(index), context);
    }
}

// --- Program places --------------------------------------------------------------

void writeProgramPlaces(QV::GP::Stream& stream, BProgramContainer& container, WriteContext& context)
{
    context.chunks().beginChunk(stream, ChunkId::ContainerProgramSlots);
    const bool single = context.singleAddress >= 0;
    // One test serves both the counting pass and the writing pass, which keeps the stored count
    // equal to the number of records that follow. A negative single address selects all programs
    // present.
    auto written = [&](const BProgram* program) {
        return program && (!single || program->address == context.singleAddress);
    };
    uint16_t count = 0;
    for (int32_t number = 0; number < BProgramContainer::kPrograms; ++number)
        if (written(container.program(number)))
            ++count;
    stream.writeUInt16(count);
    for (int32_t number = 0; number < BProgramContainer::kPrograms; ++number) {
        BProgram* program = container.program(number);
        if (!written(program))
            continue;
        stream.writeInt16(int16_t(number));
        writeObject(stream, *program, context);
    }
    context.chunks().endChunk(stream, ChunkId::ContainerProgramSlots);
}

void readProgramPlaces(QV::GP::Stream& stream, ReadContext& context)
{
    readChunkHeader(context, stream, ChunkId::ContainerProgramSlots);
    const uint16_t count = stream.readUInt16();
    checkRead(stream);
    for (uint16_t i = 0; i < count; ++i) {
        const int16_t place = stream.readInt16();
        checkRead(stream);
        if (place < 0 || place >= BProgramContainer::kPrograms)
            throw BWrongValue();
        // Without a current slot no address can be formed, so the record is stepped over and the
        // stream stays aligned for the next place.
        if (context.currentSlot < 0) {
            skipStructuredRecord(stream);
            continue;
        }
        // An address combines slot and place: slot 2, place 5 gives 2 * 128 + 5 = 261.
        // BProgram::finishRead divides it again to find the slot.
        BProgram* program = context.beginInstrument(context.currentSlot * 128 + place);
        if (!program)
            throw BWrongValue();
        readObject(stream, *program, context);
    }
}

// --- The multi's slots -----------------------------------------------------------

void writeContainerSlots(QV::GP::Stream& stream, BBank& rack, WriteContext& context)
{
    context.chunks().beginChunk(stream, ChunkId::MultiContainerSlots);
    uint8_t mask[kMaskBytes] = {};
    // The slot part of the single address, 261 / 128 = 2 for example. In that mode the slot is
    // marked stored without looking at its kind, and the other slots are left out.
    const int32_t singleSlot = context.singleAddress >= 0 ? context.singleAddress / 128 : -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        const bool stored = singleSlot >= 0 ? i == singleSlot : rack.slot(i)->kind() != BProgramContainer::kEmpty;
        // Lowest bit first within a byte: slot 10 sets bit 2 of byte 1. The reader tests bits in
        // the same order.
        if (stored)
            mask[i / 8] |= uint8_t(1u << (i % 8));
    }
    for (uint8_t byte : mask)
        stream.writeInt8(int8_t(byte));
    for (int32_t i = 0; i < kSlots; ++i)
        if (mask[i / 8] & (1u << (i % 8)))
            writeObjectChunk(stream, *rack.slot(i), context);
    context.chunks().endChunk(stream, ChunkId::MultiContainerSlots);
}

void readContainerSlots(QV::GP::Stream& stream, BBank& rack, const char* multiName, ReadContext& context)
{
    readChunkHeader(context, stream, ChunkId::MultiContainerSlots);
    uint8_t mask[kMaskBytes];
    int32_t stored = 0;
    for (uint8_t& byte : mask) {
        byte = uint8_t(stream.readInt8());
        // The number of set bits is the number of container chunks that follow; it sizes the
        // progress phase and later tells how many are left to skip.
        stored += std::popcount(byte);
    }
    checkRead(stream);
    if (ProgressObserver* progress = context.progress())
        progress->beginPhase(multiName, stored);

    int32_t placed = 0;
    // Here i walks the rack and j the stored slots, and j advances only at a free rack slot. With
    // rack slot 0 occupied and stored slots 0 and 2 in use, stored 0 goes to rack 1, the gap at
    // stored 1 uses up rack 2, and stored 2 goes to rack 3. The map then holds 1 for stored 0 and
    // 3 for stored 2.
    for (int32_t i = 0, j = 0; i < kSlots && j < kSlots; ++i) {
        BProgramContainer& slot = *rack.slot(i);
        if (slot.kind() != BProgramContainer::kEmpty)
            continue;
        if (mask[j / 8] & (1u << (j % 8))) {
            context.currentSlot = i;
            // Clears the group left over from the container read before this one.
            context.currentGroup = -1;
            readChunkHeader(context, stream, ChunkId::BProgramContainer);
            readObject(stream, slot, context);
            context.slotMap[size_t(j)] = i;
            ++placed;
        }
        ++j;
    }
    if (placed < stored) {
        context.containersSkipped = 1;
        // Containers are stored in slot order and placed in that order, so the ones left over are
        // the last in the stream. Skipping them brings the stream to the end of the chunk's data.
        for (int32_t k = placed; k < stored; ++k)
            skipChunk(context, stream, ChunkId::BProgramContainer);
    }
}

void writeSlotMixer(QV::GP::Stream& stream, const BBank& rack, WriteContext& context)
{
    context.chunks().beginChunk(stream, ChunkId::MultiSlotMixer);
    for (int32_t j = 0; j < kSlots; ++j) {
        stream.writeInt16(int16_t(rack.midiChannel[j]));
        stream.writeInt8(rack.mute[j] ? 1 : 0);
        stream.writeInt8(rack.solo[j] ? 1 : 0);
        writeCountedArray(stream, rack.auxSends[j], rack.auxSends[j] + kAuxSends);
    }
    context.chunks().endChunk(stream, ChunkId::MultiSlotMixer);
}

void readSlotMixer(QV::GP::Stream& stream, BBank& rack, ReadContext& context)
{
    readChunkHeader(context, stream, ChunkId::MultiSlotMixer);
    for (int32_t j = 0; j < kSlots; ++j) {
        const int16_t channel = stream.readInt16();
        const bool mute = stream.readInt8() != 0;
        const bool solo = stream.readInt8() != 0;
        float sends[kAuxSends] = {};
        // Read into a local array because the target slot is looked up afterwards, and an entry
        // without a target must still be consumed in full for the next one to line up.
        const uint32_t sent = readCountedArray(stream, sends, uint32_t(kAuxSends));
        checkRead(stream);
        const int32_t i = context.slotMap[size_t(j)];
        if (i < 0 || i >= kSlots)
            continue;
        rack.midiChannel[i] = channel;
        rack.mute[i] = mute;
        rack.solo[i] = solo;
        // Sends beyond the stored count keep the value the rack already has.
        for (uint32_t a = 0; a < sent; ++a)
            rack.auxSends[i][a] = sends[a];
    }
}

void writeSlotOrder(QV::GP::Stream& stream, const BBank& rack, WriteContext& context)
{
    context.chunks().beginChunk(stream, ChunkId::MultiSlotOrder);
    // Slots are ordered in pages of 16 entries, each written as its own counted array.
    for (int32_t page = 0; page < kSlots / 16; ++page)
        writeCountedArray(stream, rack.reorderIdx + page * 16, rack.reorderIdx + page * 16 + 16);
    context.chunks().endChunk(stream, ChunkId::MultiSlotOrder);
}

void readSlotOrder(QV::GP::Stream& stream, BBank& rack, ReadContext& context)
{
    if (!slotMapIsIdentity(context)) {
        // Called in place of readChunkHeader, not after it: skipChunk takes the chunk id and
        // consumes the chunk as a whole. The rack keeps its present order.
        skipChunk(context, stream, ChunkId::MultiSlotOrder);
        return;
    }
    readChunkHeader(context, stream, ChunkId::MultiSlotOrder);
    // BBank::finishRead later runs normaliseSlotOrderPages over the pages filled here.
    for (int32_t page = 0; page < kSlots / 16; ++page)
        readCountedArray(stream, rack.reorderIdx + page * 16, 16u);
    checkRead(stream);
}

} // namespace SER
