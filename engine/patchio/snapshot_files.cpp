/*
 * Saves an instrument's snapshot to a container file, applies such a file to a loaded instrument,
 * reads its metadata alone and tells the host about the sound. A save builds the item in a
 * repository, serialises that to memory and only then replaces the target. A load checks the
 * file's kind, reads the BSnapshot chunk straight into the program and runs the follow-up steps
 * under the slot's engine lock; the sample purge comes after. The metadata, snapshot and file
 * table chunks are written in that order, but both readers ask for the file table first. Host
 * events go through one process-wide atomic pointer, which may be null.
 */
#include "snapshot_files.h"

#include "engine/text/bstring.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/snapshot.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/sound_items.h"
#include "engine/samples/replacing_file.h"
#include "engine/samples/sample_pool_update.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"

#include "sound/qvsound/chunk_items.h"
#include "varave/gp/message_box.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;

constexpr int32_t kContainerFileClass = 4;
// Highest instrument address accepted by save and load. Address / 128 is the rack slot, so 8191
// lies in slot 63 and address 300 in slot 2.
constexpr int32_t kLastInstrumentAddress = 8191;

// Null means that no host listens, so users of the pointer test it before each call.
std::atomic<SnapshotHostEvents*> gHostEvents{nullptr};

void show(const char* text, int icon) { BMessageBox().show(BString(text), icon, Buttons::ok, 0); }

// The global busy count for the length of a snapshot operation.
class BusyCount {
public:
    BusyCount() noexcept { acquireGlobalBusyCount(); }
    ~BusyCount() { releaseGlobalBusyCount(); }
    // A copy would release the same count a second time, so copying is ruled out.
    BusyCount(const BusyCount&) = delete;
    BusyCount& operator=(const BusyCount&) = delete;
};

// Raises the engine's patchLoading flag for a scope. The destructor puts back the value found at
// the start, not false, so a snapshot load inside a longer load does not end the outer one's mark
// early.
class SnapshotLoadingMark {
public:
    explicit SnapshotLoadingMark(BEngine& engine) : engine_(engine), previous_(engine.patchLoading.load())
    {
        engine_.patchLoading.store(true);
    }
    ~SnapshotLoadingMark() { engine_.patchLoading.store(previous_); }
    SnapshotLoadingMark(const SnapshotLoadingMark&) = delete;
    SnapshotLoadingMark& operator=(const SnapshotLoadingMark&) = delete;

private:
    BEngine& engine_;
    bool previous_;
};

// Yields the snapshot's name from its path: a file "Warm Pad.zqsn" gives "Warm Pad".
std::string fileNameWithoutExtension(const BPath& path)
{
    return path.leaf().withoutExtension().toText(false, BPath::kNativeStyle);
}

QV::SOUND::Uuid uuidOf(const uint8_t* bytes)
{
    // The caller must supply 16 readable bytes. They are copied rather than cast, so the source
    // needs no particular alignment, and the assertion stops the build if Uuid ever changes its
    // size.
    QV::SOUND::Uuid id;
    static_assert(sizeof(QV::SOUND::Uuid) == 16);
    std::memcpy(&id, bytes, 16);
    return id;
}

} // namespace

// ---------------------------------------------------------------------------
// Bank chain and host events

std::vector<std::string> snapshotBankChain(std::string& library, const std::string& firstBank,
                                           const std::string& instrument)
{
    // Library "Kit", first bank "Strings" and instrument "Cello" give Kit / Strings / Cello. With
    // an empty first bank the second level stays free and the instrument moves up into it: Kit /
    // Cello.
    std::string levels[3];
    if (library == kSnapshotFactoryLibrary) {
        library = kProductLibraryName;
        levels[0] = kProductLibraryName;
        levels[1] = firstBank;
    } else {
        levels[0] = library;
        // A first bank with the library's own name would only repeat the level above it, so it is
        // left out.
        if (firstBank != library)
            levels[1] = firstBank;
    }
    (levels[1].empty() ? levels[1] : levels[2]) = instrument;
    std::vector<std::string> chain;
    // Empty levels are dropped, so the chain holds no blank entry; an instrument without a name
    // simply adds no level.
    for (const std::string& level : levels)
        if (!level.empty())
            chain.push_back(level);
    return chain;
}

void SnapshotHostEvents::soundInformation(const uint8_t*, uint32_t) {}

void SnapshotHostEvents::snapshotApplied() {}

SnapshotHostEvents* snapshotHostEvents() { return gHostEvents.load(std::memory_order_acquire); }

// The release store pairs with the acquire load above: a thread that sees the pointer also sees
// the object as it was set up before. The object is not owned here and must outlive its use; null
// switches the events off.
void setSnapshotHostEvents(SnapshotHostEvents* events) { gHostEvents.store(events, std::memory_order_release); }

// With a listener installed, each call ends in exactly one soundInformation event: the serialised
// item of the only program in the rack, or null and 0 when there is no such program, its item is
// not set, or writing it fails.
void publishSoundInfo(BEngine& engine, bool skip, bool useSnapshotItem)
{
    SnapshotHostEvents* events = snapshotHostEvents();
    if (!events)
        return;
    if (!skip) {
        BBank& rack = engine.rack();
        // The slots in use, and the programs of the one in use.
        int32_t used = 0;
        int32_t programs = 0;
        BProgram* program = nullptr;
        // One slot with one program ends as used 1, programs 1. A slot with three programs gives 1
        // and 3, two slots with one each give 2 and 1, and both are turned down below. `programs`
        // holds the count of the last occupied slot only, which is enough because more than one
        // used slot is refused anyway.
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            const BProgramContainer* slot = rack.slot(s);
            int32_t here = 0;
            // A null slot ends the loop at once through its condition and so counts as empty.
            for (int32_t n = 0; slot && n < BProgramContainer::kPrograms; ++n)
                if (BProgram* p = slot->program(n)) {
                    ++here;
                    program = p;
                }
            if (here > 0) {
                ++used;
                programs = here;
            }
        }
        // Several slots, or a bank of programs, tell nothing.
        if (used != 1 || programs != 1)
            program = nullptr;
        if (program) {
            // The snapshot keeps no item of its own apart from the
            // instrument's, so both choices send the instrument's.
            (void)useSnapshotItem;
            QV::SOUND::SoundInfoHolder& item = program->containerItem;
            QV::GP::MemoryStream stream;
            if (stream.memoryStorage().open(QV::GP::kModeReadWrite, 512, 2.0f) && item.isSet()
                && item.write(stream).isOk()) {
                // The position after the write is the byte count. The bytes belong to the local
                // stream and are gone after the return, so a host that wants to keep them must
                // copy them during the call.
                events->soundInformation(stream.memoryStorage().data(),
                                         uint32_t(stream.memoryStorage().position()));
                return;
            }
        }
    }
    events->soundInformation(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Writing

bool writeSnapshotData(BEngine& engine, int32_t address, BQVSRepository& repository, const std::string& name)
{
    // Both guards last until the return, so every early false gives back the busy count and the
    // repository lock. The mutex is recursive, so code called from here may take it again on the
    // same thread.
    const BusyCount busy;
    std::lock_guard<std::recursive_mutex> repositoryHeld(SER::repositoryLock());
    // The range is tested before the rack is asked; an address outside it ends like an empty one,
    // with false.
    BProgram* program = address >= 0 && address <= kLastInstrumentAddress ? engine.rack().program(address) : nullptr;
    if (!program || !repository.root())
        return false;
    BPath instrumentFile;
    if (!locateInstrumentFile(*program, instrumentFile))
        return false;

    // A snapshot that was loaded from a file has its mark set and passes on its own sound
    // information; otherwise the instrument's is the base. Name and bank chain are replaced below
    // in either case.
    QV::SOUND::SoundInfoData info = program->snapshot.mark ? program->snapshot.data : program->soundInfo;
    std::string library = program->snapshot.libraryName();
    const std::string instrument = program->snapshot.instrumentName();
    std::string firstBank;
    program->soundInfo.bankPathItem(0, firstBank);
    // Has to run before setNames, because it may change `library` and the metadata must store the
    // same text as the chain.
    const std::vector<std::string> chain = snapshotBankChain(library, firstBank, instrument);
    BSnapshotMetaData metadata;
    metadata.instrumentPath = instrumentFile;
    metadata.setNames(library.c_str(), instrument.c_str());

    // The cast gives null when the root returns no preset item. Header and chunk are checked here
    // too, since the code below uses the chunk without another test.
    auto* item = dynamic_cast<BQVSoundPreset*>(repository.root()->addChild(kTypeSoundPreset, kTagQVZ4));
    if (!item || !item->soundHeader() || !item->presetChunk())
        return false;
    repository.patchItem();
    info.name = name;
    info.setBankPath(chain);

    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kPatchKind, PatchKind::kSnapshot);
    header.setU16(PatchHeaderField::kLibraryId, uint16_t(program->libraryID));
    // applySnapshotFile stores a file's identifier in the snapshot, so a later save hands it on to
    // the new item. Without one the item's uuid is not set here.
    if (const uint8_t* id = program->snapshot.identifier())
        item->setUuid(uuidOf(id));

    // The numbers are taken from the header, so the patch kind and library id must be set before
    // this line.
    const SER::PatchContextNumbers numbers = SER::patchContextNumbers(header);
    SER::WriteContext context(&engine, BPath(), numbers.fileVersion, numbers.libraryId, 3);
    context.mergeShaping = true;
    QV::SOUND::PresetChunk& chunk = *item->presetChunk();
    // The three chunks share one context, and the file table goes last, once both objects have
    // been written through it. The metadata comes before the snapshot, which lets readSnapshotFile
    // read it and step over the rest.
    try {
        QV::GP::Stream& stream = chunk.openWriteStream(false);
        SER::writeObjectChunk(stream, metadata, context);
        SER::writeObjectChunk(stream, program->snapshot, context);
        SER::writeFileTableChunk(context, stream);
    } catch (const std::exception&) {
        return false;
    }
    if (!chunk.endWriteStream())
        return false;
    return SER::finishPatchItem(&engine, *item, header, &info);
}

int32_t saveSnapshotFile(BEngine& engine, const BPath& path, int32_t address)
{
    const std::string name = fileNameWithoutExtension(path);
    // Must be asked before anything is written: the failure path uses it to tell an older snapshot
    // from a file that this save created.
    const bool existed = path.exists();
    bool saved = false;
    // A snapshot the user marked read-only is not replaced: the new file
    // would be renamed over it whatever its mode.
    if (!isReadOnlyFile(path)) {
        BQVSRepository repository;
        if (writeSnapshotData(engine, address, repository, name)) {
            // Written beside the target and renamed over it.
            QV::GP::MemoryStream buffer;
            BReplacingFile output;
            // The tests run left to right, so the output is opened only after the whole repository
            // has been serialised in memory. A failure up to that point has not touched the
            // target.
            if (buffer.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 2.0f) && repository.write(buffer).isOk()
                && output.open(path)) {
                const auto size = uint32_t(buffer.memoryStorage().position());
                saved = output.write(buffer.memoryStorage().data(), size) && output.commit(true);
            }
        }
    }
    if (saved)
        BSnapshot::noteFilesChanged();
    // The program's path and current name change only after the commit, so after a failed save
    // they still refer to the former snapshot.
    BProgram* program = saved ? engine.rack().program(address) : nullptr;
    if (program) {
        program->snapshot.path = path;
        program->snapshot.setCurrentName(name.c_str());
        return 0;
    }
    // The file is written beside the target and renamed over it, so a
    // failed save leaves a snapshot that was there whole; only a file this
    // save put in place goes.
    if (!existed && path.exists())
        path.deleteFile();
    show(kSnapshotNotSavedText, Icon::information);
    return 0;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Reads the snapshot into the instrument and runs the steps after the read,
// all under the slot's engine lock.
int32_t applySnapshotFile(BEngine& engine, const BPath& path, int32_t address)
{
    // The guards end in reverse order: notification first, then the engine lock, then the loading
    // mark. patchLoading therefore stays raised for as long as the lock is held.
    const SnapshotLoadingMark loading(engine);
    const EngineLock lock(engine, address / 128);
    const EngineGuiNotifyGuard notify(engine, true);
    if (SER::patchFileClass(path) != kContainerFileClass)
        return -1;
    // Receives the container's sound information and is copied to the snapshot only after the read
    // succeeded, so a failed read leaves snapshot.data as it was as far as this copy goes.
    QV::SOUND::SoundInfoData scratchInfo;
    SER::Z43BinPatchData data(&engine, path, &scratchInfo);
    if (!data.isValid() || data.header().u16(PatchHeaderField::kPatchKind) != PatchKind::kSnapshot)
        return -1;
    BProgram* program = engine.rack().program(address);
    if (!program)
        return -1;
    try {
        QV::GP::Stream& stream = data.stream();
        const std::unique_ptr<SER::ReadContext> context = SER::makePatchReadContext(&engine, path, data.header());
        // The context must hold the file table, the slot and the address before readObject runs,
        // as the context is all that call gets besides the stream and the object. Address 300 sets
        // slot 2.
        SER::readFileTableChunk(*context, stream);
        context->currentSlot = address / 128;
        context->currentAddress = address;
        context->mergeShaping = true;
        SER::skipChunk(*context, stream, SER::ChunkId::BSnapshotMetaData);
        SER::readChunkHeader(*context, stream, SER::ChunkId::BSnapshot);
        SER::readObject(stream, program->snapshot, *context);
    } catch (const SER::BWrongValue&) {
        // Handlers are tried from top to bottom, so this one must stay above the std::exception
        // handler to keep its own message.
        show(kSnapshotNotAllowedText, Icon::error);
        return -1;
    } catch (const std::exception&) {
        show(kSnapshotUnreadableText, Icon::error);
        return -1;
    }

    BSnapshot& snapshot = program->snapshot;
    snapshot.path = path;
    snapshot.setCurrentName(fileNameWithoutExtension(path).c_str());
    snapshot.data = scratchInfo;
    // From now on writeSnapshotData takes snapshot.data instead of the instrument's own sound
    // information.
    snapshot.mark = true;
    const QV::SOUND::Uuid* identifier = data.identifier();
    // A nil identifier counts as none. Passing null then clears what an earlier snapshot may have
    // left behind.
    if (identifier && !identifier->isNil())
        snapshot.setIdentifier(reinterpret_cast<const uint8_t*>(identifier));
    else
        snapshot.setIdentifier(nullptr);

    if (program->snapshotType == 1) {
        // The running scripts take their stored values and keep running.
        engine.restoreScriptState(address);
    } else {
        // The scripts start again from their initialisation, which takes
        // the snapshot's values: the restart must not first save the
        // running values over them.
        for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
            program->scriptSlotStates[j] = 0;
            if (program->scriptProcessors[j]) {
                program->scriptSlots[j].initPending() = true;
                program->scriptSlots[j].valuesSaved() = false;
            }
        }
        engine.refreshScriptSlots(address, false);
    }
    // The host receives the sound information before snapshotApplied, and both calls are made with
    // the engine lock held, so a handler runs inside that lock.
    publishSoundInfo(engine, false, true);
    engine.guiRefreshPending.store(true);
    engine.rebuildAutomationMaps(address / 128);
    program->publishModulatorIndex(nullptr);
    engine.refreshAutomationValues(address, true);
    engine.notifyAllParametersChanged();
    if (SnapshotHostEvents* events = snapshotHostEvents())
        events->snapshotApplied();
    engine.setInstrumentChanged(address, true, true, false);
    return 0;
}

} // namespace

int32_t loadSnapshotFile(BEngine& engine, const BPath& path, int32_t address)
{
    // The range must be proven before the slot lock is chosen from address / 128: in C++ -1 / 128
    // is 0, so a negative address would pick slot 0.
    if (path.isEmpty() || !path.exists() || address < 0 || address > kLastInstrumentAddress)
        return -1;
    // Covers the purge as well as the read, and so lasts longer than the engine lock, which ends
    // inside applySnapshotFile.
    const BusyCount busy;
    if (applySnapshotFile(engine, path, address) != 0)
        return -1;
    // The snapshot brought its groups' purge states: a group in use gets
    // its samples back (after "purge all samples" its notes were silent),
    // a purged one lets them go. The update waits for the voices of purged
    // zones to end, so it runs once the engine lock is released.
    engine.purgeSamples(address, true, SamplePoolUpdate::kGroupStates);
    return 0;
}

bool holdsSnapshot(BEngine& engine, const BPath& path)
{
    if (path.isEmpty() || !path.exists() || SER::patchFileClass(path) != kContainerFileClass)
        return false;
    // These are the tests applySnapshotFile makes on the file before reading. The chunks
    // themselves are not parsed, so true does not promise that a load will succeed.
    SER::Z43BinPatchData data(&engine, path);
    return data.isValid() && data.header().u16(PatchHeaderField::kPatchKind) == PatchKind::kSnapshot;
}

bool readSnapshotFile(BEngine& engine, const BPath& path, SER::BSerializable& object)
{
    if (path.isEmpty() || !path.exists())
        return false;
    if (SER::patchFileClass(path) != kContainerFileClass)
        return true;
    SER::Z43BinPatchData data(&engine, path);
    if (!data.isValid())
        return true;
    if (data.header().u16(PatchHeaderField::kPatchKind) != PatchKind::kSnapshot)
        return false;
    try {
        QV::GP::Stream& stream = data.stream();
        const std::unique_ptr<SER::ReadContext> context = SER::makePatchReadContext(&engine, path, data.header());
        SER::readFileTableChunk(*context, stream);
        // No instrument is being filled here, hence the address -1 with slot 0.
        context->currentSlot = 0;
        context->currentAddress = -1;
        context->mergeShaping = true;
        // The expected chunk id comes from the object, so the caller must pass an object of the
        // type stored first.
        SER::readChunkHeader(*context, stream, object.chunkId());
        SER::readObject(stream, object, *context);
        // Steps over the instrument's state without building it. If this throws, the result is
        // false although `object` has already been filled.
        SER::skipChunk(*context, stream, SER::ChunkId::BSnapshot);
    } catch (const SER::BWrongValue&) {
        show(kSnapshotNotAllowedText, Icon::error);
        return false;
    } catch (const std::exception&) {
        show(kSnapshotUnreadableText, Icon::error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The services

bool SnapshotFiles::readSnapshotFile(BEngine& engine, const BPath& path, BSnapshotMetaData& metadata)
{
    // The leading :: picks the free function. Without it the name would find this member, which
    // would call itself without end; the same holds for the load below.
    return ::readSnapshotFile(engine, path, metadata);
}

int32_t SnapshotFiles::loadSnapshotFile(BEngine& engine, const BPath& path, int32_t address)
{
    return ::loadSnapshotFile(engine, path, address);
}

void installSnapshotFiles() noexcept
{
    // The static object lives until the program exits, so the installed pointer stays valid, and
    // repeated calls install the same object.
    static SnapshotFiles files;
    setSnapshotFileServices(&files);
}
