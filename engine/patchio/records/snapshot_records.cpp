/*
 * Saves and recalls the part of a program that a snapshot covers: group values, effect blocks,
 * buses and script variables. BSnapshot works directly on its program and wraps each group in a
 * BGroupSnapshot, which reads into and writes from that group. prepareWrite copies volume, pan,
 * tune and the purge state into the record, so it must run before write. No field names are
 * stored, so each read must follow the order of its write. The metadata and save settings records
 * stand apart from this path.
 */
#include "snapshot_records.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/snapshot.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kGroupSnapshotWithPurge = 2;

BGroup& requireSnapshotGroup(BGroup* group)
{
    if (!group)
        throw SER::BWrongValue();
    return *group;
}

// A group outside any program, for stored records that have no group to go
// to; given back to the global object pool on every way out.
struct PoolGroupDeleter {
    void operator()(BGroup* group) const noexcept { BPoolMem::deleteObject(globalObjectPool(), group); }
};
using TemporaryGroup = std::unique_ptr<BGroup, PoolGroupDeleter>;

} // namespace

// ---------------------------------------------------------------------------
// BGroupSnapshot

uint16_t BGroupSnapshot::chunkId() const
{
    return SER::ChunkId::BGroupSnapshot;
}
uint16_t BGroupSnapshot::version() const
{
    return SER::ChunkVersion::BGroupSnapshot;
}

void BGroupSnapshot::prepareWrite(SER::WriteContext&)
{
    const BGroup& g = requireSnapshotGroup(group_);
    volume = g.volume;
    pan = g.pan;
    // Stored as the base 2 logarithm of the ratio: 2.0 becomes 1, 1.0 becomes 0 and 0.5 becomes
    // -1. read turns it back with exp2. A finite result needs a ratio above zero.
    tune = std::log2(g.tune);
    groupPurged = g.groupPurged;
}

void BGroupSnapshot::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    BGroup& g = requireSnapshotGroup(group_);
    if (stored != 1 && stored != kGroupSnapshotWithPurge)
        throw SER::BUnknownVersion();
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    tune = stream.readFloat32();
    // In order: key tracking, reverse, release trigger, monophonic release trigger, as in the list
    // in write.
    bool flags[4];
    for (bool& f : flags)
        f = SER::readBool(stream);
    const int32_t counter = stream.readInt32();
    const int32_t quality = SER::readValue0To2(stream);
    // Up to here the group is untouched. The nested records that follow are read straight into it,
    // so a failure further down leaves it partly changed.
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    g.keyTracking = flags[0];
    g.reverse = flags[1];
    g.releaseTrigger = flags[2];
    g.releaseTriggerNoteMonophonic = flags[3];
    g.rlsTrigCounter = counter;
    g.interpQuality = quality;
    SER::readObject(stream, g.insertEffects, context);
    SER::readObject(stream, g.sourceMode, context);
    g.flagA = SER::readBool(stream);
    g.flagB = SER::readBool(stream);
    SER::readObject(stream, g.internalModulators, context);
    SER::readObject(stream, g.externalModulators, context);
    // A version 1 record ends before this flag; the group then keeps its own purge state.
    if (stored == kGroupSnapshotWithPurge)
        groupPurged = SER::readBool(stream);
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    // Volume, pan and tune wait in the record until the whole of it has been read without a stream
    // failure.
    g.volume = volume;
    g.pan = pan;
    g.tune = std::exp2(tune);
    if (stored == kGroupSnapshotWithPurge) {
        g.groupPurged = groupPurged;
        // Set whenever the record says not purged, whether or not the group was purged before.
        if (!groupPurged)
            g.purgeLifted = 1;
    }
}

void BGroupSnapshot::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    BGroup& g = requireSnapshotGroup(group_);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
    stream.writeFloat32(tune);
    for (bool f : { g.keyTracking, g.reverse, g.releaseTrigger, g.releaseTriggerNoteMonophonic })
        stream.writeBool(f);
    stream.writeInt32(g.rlsTrigCounter);
    SER::writeValue0To2(stream, g.interpQuality);
    SER::writeObject(stream, g.insertEffects, context);
    SER::writeObject(stream, g.sourceMode, context);
    stream.writeBool(g.flagA);
    stream.writeBool(g.flagB);
    SER::writeObject(stream, g.internalModulators, context);
    SER::writeObject(stream, g.externalModulators, context);
    // Takes the copy made by prepareWrite, like volume, pan and tune, while the other fields come
    // from the group itself.
    stream.writeBool(groupPurged);
}

// ---------------------------------------------------------------------------
// BSnapshotMetaData

uint16_t BSnapshotMetaData::chunkId() const
{
    return SER::ChunkId::BSnapshotMetaData;
}
uint16_t BSnapshotMetaData::version() const
{
    return SER::ChunkVersion::BSnapshotMetaData;
}

void BSnapshotMetaData::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::BSnapshotMetaData)
        throw SER::BUnknownVersion();
    SER::readSampleReference(stream, instrumentPath, context);
    SER::readWideText(stream, libraryName);
    SER::readWideText(stream, instrumentName);
}

void BSnapshotMetaData::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeSampleReferenceWithMode(stream, instrumentPath, context);
    stream.writeWideString(libraryName);
    stream.writeWideString(instrumentName);
}

// ---------------------------------------------------------------------------
// SaveSettings

void SaveSettings::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != uint16_t(kVersion))
        throw SER::BUnknownVersion();
    // Staged in locals, so that a failed stream leaves the current settings in place.
    BPath savePath;
    BPath subDir;
    SER::readSampleReference(stream, savePath, context);
    SER::readSampleReference(stream, subDir, context);
    const int32_t mode = stream.readInt32();
    const bool absolute = SER::readBool(stream);
    const bool compressed = SER::readBool(stream);
    const bool saved = SER::readBool(stream);
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    path = savePath;
    origSubDir = subDir;
    origSaveMode = mode;
    origAbsolutePaths = absolute;
    origCompressedSamples = compressed;
    hasBeenSaved = saved;
}

void SaveSettings::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    // The two paths use different writers, yet read takes both back with readSampleReference.
    SER::writeSampleReferenceWithMode(stream, path, context);
    SER::writeSampleReference(stream, origSubDir, context);
    stream.writeInt32(origSaveMode);
    stream.writeBool(origAbsolutePaths);
    stream.writeBool(origCompressedSamples);
    stream.writeBool(hasBeenSaved);
}

// ---------------------------------------------------------------------------
// The snapshot's group list and BSnapshot

namespace SER {

void writeSnapshotGroups(BSnapshot& snapshot, QV::GP::Stream& stream, WriteContext& context)
{
    BProgram& program = *snapshot.program;
    // The list sits in a chunk of its own; beginChunk and endChunk must name the same id, which
    // readSnapshotGroups expects too.
    context.chunks().beginChunk(stream, ChunkId::ProgramList2);
    const int32_t count = program.groupCount();
    stream.writeInt32(count);
    for (int32_t g = 0; g < count; ++g) {
        BGroupSnapshot record(program.group(g));
        writeObject(stream, record, context);
    }
    context.chunks().endChunk(stream, ChunkId::ProgramList2);
}

void readSnapshotGroups(QV::GP::Stream& stream, BSnapshot& snapshot, ReadContext& context)
{
    BProgram& program = *snapshot.program;
    readChunkHeader(context, stream, ChunkId::ProgramList2);
    const int32_t count = stream.readInt32();
    if (streamFailed(stream))
        throw BStreamBadRead();
    // Refused before the conversion to unsigned below, where -1 would become a huge count.
    if (count < 0)
        throw BWrongValue();
    requireBytes(stream, kMinRecordBytes * uint64_t(count));
    // Takes the records that have no group in this program. With five records and three groups,
    // records 3 and 4 are read into this one spare, which keeps the stream in step, and are then
    // dropped. With fewer records than groups, the remaining groups stay as they are.
    TemporaryGroup spare;
    for (int32_t g = 0; g < count; ++g) {
        BGroup* target = program.group(g);
        if (!target) {
            // Allocated at the first surplus record and reused for later ones. If the pool has no
            // room, the read ends as a bad read.
            if (!spare) {
                spare.reset(BPoolMem::allocateArray<BGroup>(globalObjectPool(), 1));
                if (!spare)
                    throw BStreamBadRead();
            }
            target = spare.get();
        }
        BGroupSnapshot record(target);
        readObject(stream, record, context);
    }
}

} // namespace SER

void BSnapshot::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::BSnapshot)
        throw SER::BUnknownVersion();
    // Without a program there is nowhere to put the contents, so nothing more is taken from the
    // stream.
    if (!program)
        return;
    SER::readSnapshotGroups(stream, *this, context);
    SER::readObject(stream, program->insertBus.effectBlocks, context);
    SER::readObject(stream, program->sendBlocks, context);
    // The number of buses is not stored; the program's own array sets how many records are read,
    // and write goes through the same array.
    for (BInsertBus& bus : program->buses)
        SER::readObject(stream, bus, context);
    // One list for each script slot, even an empty one, so the lists keep their slots. Each list
    // is read whole before it replaces the slot's variables.
    for (int32_t i = 0; i < kScriptSlots; ++i) {
        std::vector<BString> values;
        SER::readTextList(stream, values);
        program->scriptSlots[i].storedVariables = std::move(values);
    }
}

void BSnapshot::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    // A snapshot without a program writes no contents, which matches the early return in read.
    if (!program)
        return;
    SER::writeSnapshotGroups(*this, stream, context);
    SER::writeObject(stream, program->insertBus.effectBlocks, context);
    SER::writeObject(stream, program->sendBlocks, context);
    for (BInsertBus& bus : program->buses)
        SER::writeObject(stream, bus, context);
    for (int32_t i = 0; i < kScriptSlots; ++i) {
        const std::vector<BString>& values = program->scriptSlots[i].storedVariables;
        SER::writeTextRange(stream, values.data(), values.data() + values.size());
    }
}
