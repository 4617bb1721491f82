/*
 * Packs one group or a list of zones into a self-contained memory block and unpacks such a block
 * into another instrument. Both kinds share one export and one import path; the public functions
 * only choose the record object, the patch kind and the chunk id that must match on the way back.
 * The record goes into a chunk stream, the file table follows it, and the whole is packed behind a
 * patch header. An import holds the slot lock throughout and takes back the zones it added when
 * the read fails. Two small helpers on snapshot files and the single-file instrument stand beside
 * this.
 */
#include "engine/patchio/patch_copies.h"

#include "engine/files/file_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/snapshot.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/records/small_records_copies.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"

#include "varave/gp/stream.h"

#include <exception>
#include <memory>

namespace SER {

namespace {

constexpr uint32_t kCopyStreamStartBytes = 10'240;
constexpr float kCopyStreamGrowth = 1.5f;

// Header, write context, the record, the file table, the packed block.
uint32_t exportCopy(BEngine& engine, int32_t address, uint16_t patchKind, BSerializable& record,
                    std::vector<uint8_t>& out, bool withLibraryIds)
{
    // Cleared before the first check, so each return of 0 below goes with an empty block.
    out.clear();
    if (!engine.rack().program(address))
        return 0;
    BPatchHeader header;
    header.initForCopy(patchKind);
    if (withLibraryIds) {
        uint16_t libraryId = 0;
        uint32_t flags = 0;
        // An address is slot x 128 + program: address 300 is program 44 of slot 2, and the ids are
        // asked for that slot.
        instrumentLibraryIds(engine, address / 128, libraryId, flags);
        header.setU16(PatchHeaderField::kLibraryId, libraryId);
        header.setU32(PatchHeaderField::kFlags, flags);
    }

    QV::GP::MemoryStream stream;
    if (!stream.memoryStorage().open(QV::GP::kModeReadWrite, kCopyStreamStartBytes, kCopyStreamGrowth))
        return 0;
    // Derived from the header, so this has to follow the library id set above; otherwise the
    // context would carry another id than the block.
    const PatchContextNumbers numbers = patchContextNumbers(header);
    WriteContext context(&engine, BPath(), numbers.fileVersion, numbers.libraryId, 0);
    // Pasted zones get new ids in their target instrument.
    context.writeIds = false;
    context.singleAddress = -1;
    try {
        writeObjectChunk(stream, record, context);
        // The table is built from the context alone, which the record has to pass through first;
        // writing it earlier would miss the record's files.
        writeFileTableChunk(context, stream);
    } catch (const std::exception& error) {
        patchServices().reportError(engine, error.what());
        return 0;
    }

    BFileMem file;
    if (file.setBuffer(nullptr, 0, true) != BFileBase::kOk)
        return 0;
    const bool written = writeCompressedPatchData(file, header, stream);
    file.close();
    if (!written)
        return 0;
    // The caller keeps the block after the next export: a copy of its own.
    out.assign(file.data(), file.data() + file.length());
    return uint32_t(out.size());
}

// Removes the zones from index `firstAdded` on, newest first.
void removeZonesFrom(BEngine& engine, int32_t address, int32_t firstAdded)
{
    BProgram* program = engine.rack().program(address);
    if (!program)
        return;
    // Counting down keeps the remaining indices valid, as a removal shifts only the zones behind
    // it. With 10 zones before a paste and 13 now, it removes 12, 11 and 10.
    for (int32_t index = program->zoneCount() - 1; index >= firstAdded; --index)
        treeServices().removeZone(*program, index);
}

// Returns 0 or the code of the failure. Up to the payload check nothing in the instrument is
// touched, so those early returns need neither a rollback nor a change notice.
int32_t importCopy(BEngine& engine, int32_t address, int32_t groupIndex, const uint8_t* block, uint32_t size,
                   uint16_t expectedChunk, BSerializable& record)
{
    EngineLock lock(engine, address / 128);
    BFileMem file;
    if (block == nullptr || file.setBuffer(block, size, false) != BFileBase::kOk)
        return 4;
    BPatchHeader header;
    QV::GP::MemoryStream stream;
    const int32_t status = readPatchPayload(file, header, stream);
    if (status != PatchDataStatus::kValid)
        return showLoadResult(status);

    const std::unique_ptr<ReadContext> reading = makePatchReadContext(&engine, BPath(), header);
    ReadContext& context = *reading;
    context.currentSlot = address / 128;
    context.currentAddress = address;
    context.currentGroup = groupIndex;
    context.keepGroupRouting = 0;

    const BProgram* program = engine.rack().program(address);
    // The rollback mark: zones from this index on belong to the paste. Without a program it is 0,
    // which does no harm because the removal then returns at once.
    const int32_t zonesBefore = program ? program->zoneCount() : 0;
    int32_t result = 0;
    try {
        // The table lies behind the record in the stream but is needed first, since the file
        // states are sized by it. The id read next is the record's again.
        readFileTableChunk(context, stream);
        // The copied samples are taken as they were stored: each zone hands
        // its stored sample record to the loader.
        context.fileStates.assign(context.table2.size(), kFileUnchanged);
        const uint16_t id = stream.readUInt16();
        if (streamFailed(stream))
            throw BStreamBadRead();
        // Thrown rather than returned, so that a block of the other kind takes the same rollback
        // and message path as a damaged one.
        if (id != expectedChunk)
            throw BWrongChunk();
        // Read only to move past the field; the object's own data starts right behind it.
        stream.readUInt32();
        readObject(stream, record, context);
    } catch (const BSerError& error) {
        removeZonesFrom(engine, address, zonesBefore);
        result = showLoadResult(error.code());
    }
    // Reached after a failed read too, because zones may have been added and removed again by
    // then.
    patchServices().instrumentChanged(engine, address);
    return result;
}

} // namespace

uint32_t exportGroupCopy(BEngine& engine, int32_t address, int32_t groupIndex, std::vector<uint8_t>& out,
                         bool withLibraryIds)
{
    BGroupCompleteSer record(address, groupIndex);
    return exportCopy(engine, address, PatchKind::kGroupData, record, out, withLibraryIds);
}

uint32_t exportZoneCopy(BEngine& engine, int32_t address, const std::vector<int32_t>& zoneIndices,
                        std::vector<uint8_t>& out, bool withLibraryIds)
{
    BZoneArraySer record(address, zoneIndices);
    return exportCopy(engine, address, PatchKind::kSelectedGroups, record, out, withLibraryIds);
}

int32_t importGroupCopy(BEngine& engine, int32_t address, int32_t groupIndex, const uint8_t* block, uint32_t size)
{
    // The record names the target here, not the group the copy was taken from.
    BGroupCompleteSer record(address, groupIndex);
    return importCopy(engine, address, groupIndex, block, size, ChunkId::BGroupCompleteSer, record);
}

int32_t importZoneCopy(BEngine& engine, int32_t address, int32_t groupIndex, const uint8_t* block, uint32_t size)
{
    // The index list is empty because the zones come from the block; their target group travels in
    // the context instead.
    BZoneArraySer record(address, {});
    return importCopy(engine, address, groupIndex, block, size, ChunkId::BZoneArraySer, record);
}

bool deleteSnapshotFile(BEngine& engine, int32_t address, const BPath& path)
{
    if (address < 0 || address > BBank::kMaxAddress || !path.exists())
        return false;
    if (path.deleteFile() != 0)
        return false;
    // Announced only once the file is really gone. A missing program after this does not turn the
    // result into a failure.
    BSnapshot::noteFilesChanged();
    if (BProgram* program = engine.rack().program(address))
        program->snapshot.text = "";
    return true;
}

int32_t singleFileInstrumentAddress(const BEngine& engine)
{
    int32_t usedSlot = -1;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* container = engine.rack().slot(s);
        if (!container || container->kind() == BProgramContainer::kEmpty)
            continue;
        // A second occupied slot settles the answer, whatever the slots after it hold.
        if (usedSlot >= 0)
            return -1;
        usedSlot = s;
    }
    if (usedSlot < 0)
        return -1;
    const BProgram* program = engine.rack().slot(usedSlot)->program(0);
    if (!program || program->contentLibrary > 0)
        return -1;
    if (program->path.isEmpty() || !program->path.exists())
        return -1;
    // With only slot 3 in use the result is 384, the address of its program 0.
    return usedSlot * 128;
}

} // namespace SER
