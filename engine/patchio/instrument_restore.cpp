/*
 * Replaces one instrument in the rack with the one stored in a container patch file, and puts the
 * old one back if the read fails. readInstrumentFromContainer checks the file first, sets the
 * present instrument aside, reads the new one into the empty place and then decides which of the
 * two stays. Scope objects lower the loading flag and restore the slot on every return. Steps that
 * belong to the loader come in as hooks, kept in one global set behind a mutex.
 */
#include "engine/patchio/instrument_restore.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/records/program_scan.h"
#include "engine/patchio/sound_items.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/serializable.h"

#include "sound/qvsound/chunk_items.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace SER {

namespace {

std::mutex gRestoreHooksMutex;
InstrumentLoadHooks gRestoreHooks;

// Returns a copy, so the hooks run without the mutex held and one restore uses the same set
// throughout, even if setInstrumentLoadHooks replaces it meanwhile.
InstrumentLoadHooks currentHooks()
{
    std::lock_guard<std::mutex> lock(gRestoreHooksMutex);
    return gRestoreHooks;
}

class RestoreLoadingScope {
public:
    RestoreLoadingScope(BEngine& engine, const InstrumentLoadHooks& hooks) : engine_(engine), hooks_(hooks)
    {
        if (hooks_.setLoading)
            hooks_.setLoading(engine_, true);
    }
    ~RestoreLoadingScope()
    {
        if (hooks_.setLoading)
            hooks_.setLoading(engine_, false);
    }
    RestoreLoadingScope(const RestoreLoadingScope&) = delete;
    RestoreLoadingScope& operator=(const RestoreLoadingScope&) = delete;

private:
    BEngine& engine_;
    // A reference, so the hooks must outlive this object; the caller declares its copy first for
    // that reason.
    const InstrumentLoadHooks& hooks_;
};

// The instrument at one place of a slot, set aside while a new one is read
// there: put back unless kept.
class SetAside {
public:
    SetAside(BProgramContainer& slot, int32_t number) : slot_(slot), number_(number), kind_(slot.kind())
    {
        program_ = slot.programs[number];
        if (!program_)
            return;
        auto& list = slot.programList;
        const auto at = std::find(list.begin(), list.end(), int16_t(number));
        // The position is kept so that the order of the list survives a failed read. In a list of
        // 3, 5, 9, setting 5 aside records 1. A number that was not listed records the list's size
        // and is appended when it comes back.
        listIndex_ = std::size_t(at - list.begin());
        if (at != list.end())
            list.erase(at);
        slot.programs[number] = nullptr;
    }
    ~SetAside()
    {
        // With kept_ set, the slot already holds the new instrument and only the old object has to
        // go.
        if (kept_) {
            BPoolMem::deleteObject(globalObjectPool(), program_);
            return;
        }
        // Whatever the failed read made goes; the old instrument comes back
        // to its place in the slot's list.
        auto& list = slot_.programList;
        // The unfinished instrument and its list entries go first; otherwise the number could
        // stand in the list twice after the insertion below.
        if (BProgram* made = slot_.programs[number_]) {
            BPoolMem::deleteObject(globalObjectPool(), made);
            slot_.programs[number_] = nullptr;
            list.erase(std::remove(list.begin(), list.end(), int16_t(number_)), list.end());
        }
        if (program_) {
            slot_.programs[number_] = program_;
            // The index is capped at the list's present size, so the insertion stays within the
            // list even if it has become shorter.
            list.insert(list.begin() + std::ptrdiff_t(std::min(listIndex_, list.size())), int16_t(number_));
        }
        slot_.setKind(kind_);
    }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

    // The new instrument stays; the old one is destroyed.
    void keepNew() { kept_ = true; }

private:
    BProgramContainer& slot_;
    int32_t number_;
    int32_t kind_;
    BProgram* program_ = nullptr;
    std::size_t listIndex_ = 0;
    bool kept_ = false;
};

} // namespace

// The state writer in host_state.cpp takes its numbers from here too, so writing and reading
// derive them from a header in the same way.
PatchContextNumbers patchContextNumbers(const BPatchHeader& header)
{
    PatchContextNumbers numbers;
    numbers.fileVersion = header.appVersionHex();
    if (header.u32(PatchHeaderField::kFlags) & kPatchFlagUserLibrarySubId)
        numbers.libraryId = header.u16(PatchHeaderField::kLibraryId);
    return numbers;
}

std::unique_ptr<ReadContext> makePatchReadContext(EngineAccess* engine, const BPath& filePath,
                                                  const BPatchHeader& header)
{
    const PatchContextNumbers numbers = patchContextNumbers(header);
    return std::make_unique<ReadContext>(engine, filePath, numbers.fileVersion, numbers.libraryId,
                                         int32_t(header.u32(PatchHeaderField::kWriterVersion)));
}

void takeContainerPatchInfo(BProgram& program, BQVSoundPreset& patch)
{
    if (const QV::SOUND::SoundInfoData* info = patch.soundInfo())
        program.soundInfo = *info;
    else
        program.soundInfo.clear();
    // A missing item, one of another type and a failed copy all end in clear(), so nothing of an
    // earlier item stays with the program.
    auto* infoItem = dynamic_cast<QV::SOUND::SoundInfoItem*>(patch.childWithKey(QV::SOUND::Preset::kSoundInfoKey));
    if (!infoItem || !program.containerItem.assign(*infoItem))
        program.containerItem.clear();
    program.containerIdentifier = patch.uuid();
}

void setInstrumentLoadHooks(InstrumentLoadHooks hooks)
{
    std::lock_guard<std::mutex> lock(gRestoreHooksMutex);
    gRestoreHooks = std::move(hooks);
}

int32_t readInstrumentFromContainer(BEngine& engine, int32_t address, const BPath& path)
{
    if (address < 0 || address > BBank::kMaxAddress)
        return -1;
    // A slot spans 128 addresses: address 300 is place 44 of slot 2, and 8191 is place 127 of slot
    // 63.
    const int32_t slotIndex = address / 128;
    BProgramContainer* slot = engine.rack().slot(slotIndex);
    if (!slot)
        return -1;
    const InstrumentLoadHooks hooks = currentHooks();
    // Locals are destroyed in reverse order: the old instrument is put back or deleted first, then
    // the engine lock goes, and the loading flag is lowered last.
    RestoreLoadingScope loading(engine, hooks);
    EngineLock lock(engine, slotIndex);

    BQVSRepository repository;
    if (!repository.read(path.toFileName()).isOk())
        return -1;
    BPatchHeader header;
    bool swapped = false;
    if (checkContainerPatch(repository, header, swapped) != PatchDataStatus::kValid)
        return -1;
    BQVSoundPreset& patch = *repository.foundPatchItem();

    // The mixer is reset only after the file has passed its checks, so an unreadable file does not
    // touch it.
    if (hooks.resetSlotMixer)
        hooks.resetSlotMixer(engine, slotIndex);
    SetAside previous(*slot, address % 128);
    try {
        std::unique_ptr<ReadContext> context = makePatchReadContext(&engine, BPath(), header);
        QV::GP::Stream& stream = patch.presetChunk()->readStream(true);
        // The byte order has to be set before the first read, because the file table and the
        // instrument both come from this stream.
        stream.setByteOrder(swapped ? QV::GP::Stream::kBigEndian : QV::GP::Stream::kLittleEndian);
        readFileTableChunk(*context, stream);
        context->currentSlot = slotIndex;
        BProgram* program = context->beginInstrument(address);
        // The exception takes a refused instrument through the same path as a failed read.
        if (!program)
            throw BStreamBadRead();
        if (seekFirstProgram(stream))
            readObject(stream, *program, *context);

        takeContainerPatchInfo(*program, patch);
    } catch (...) {
        // Returning is enough: the destructor of `previous` removes what was made and restores the
        // old instrument.
        return -1;
    }
    // Reached only when nothing was thrown. The old instrument is deleted when the function
    // returns, so it still exists during the calls below.
    previous.keepNew();
    // The new instrument renders with the channels of the strip its slot
    // feeds, as a loaded one does; read alone it would have none.
    slot->setOutputStrip(slot->outputStrip, true);
    if (hooks.completeInstrumentLoad)
        hooks.completeInstrumentLoad(engine, address);
    return 0;
}

} // namespace SER
