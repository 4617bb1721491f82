// LoadPatchFile: recognise the file, choose the target, read it into the
// staging, and only when the read succeeded move it into the rack and set
// it up.

#include "engine/patchio/patch_loading.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/memory/heap_mem.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/foreign_import.h"
#include "engine/patchio/patch_load_steps.h"
#include "engine/patchio/patch_staging.h"
#include "engine/base/message_box.h"
#include "engine/serialisation/file_check.h"

#include "varave/gp/file_container_storage.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

using namespace PatchLoadSteps;

namespace {

constexpr const char* kNotRecognisedMessage = "filetype not recognized";
// The icon of the drum product's kits.
constexpr int32_t kKitIcon = 47;
constexpr int kIconError = 1;

std::mutex gHooksMutex;
PatchLoadHooks gHooks;

// The engine's loading flag and the loaders' busy count for one call.
class LoadingScope {
public:
    explicit LoadingScope(BEngine& engine) noexcept : engine_(engine)
    {
        engine_.patchLoading.store(true, std::memory_order_release);
        acquireGlobalBusyCount();
    }
    ~LoadingScope()
    {
        engine_.patchLoading.store(false, std::memory_order_release);
        releaseGlobalBusyCount();
    }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    BEngine& engine_;
};

// The patch inside an older monolith: the first patch entry of the
// directory behind the file's header; dataOffset becomes the first byte of
// its data (behind the entry's record) and `entry` the path into the
// monolith that names it. False when it cannot be read.
bool patchInsideOldMonolith(const BPath& path, uint32_t& dataOffset, BPath& entry)
{
    BFile file;
    if (file.openFile(path, false, false) != BFile::kOk)
        return false;
    uint32_t offset = patchHeaderSize(file);
    if (offset == 0)
        return false;
    BMonolith::MonolithBase monolith;
    std::string name;
    if (!monolith.firstEntryOfKind(file, BMonolith::kKindPatch, name, offset)
        || !monolith.readRecordAt(file, offset, BMonolith::kKindPatch) || offset == 0)
        return false;
    dataOffset = offset;
    entry.setContainerPath(path, BPath(name.c_str()));
    return true;
}

// The file class (bin_patch_data.h) of the file to read: for a patch
// inside an older monolith the generation of the header at its data.
int patchFileClassOf(const ReadRequest& request)
{
    if (request.monolithDataOffset == 0)
        return SER::patchFileClass(request.path);
    BFile file;
    uint8_t bytes[kPatchHeader1Size] = {};
    if (file.openFile(request.path, false, false) != BFile::kOk || file.seekTo(request.monolithDataOffset) != BFile::kOk
        || file.read(bytes, sizeof bytes) != sizeof bytes)
        return 0;
    return patchGenerationOfHeaderBytes(bytes);
}

// The entry "patch.<extension as written>" of a file container.
BPath patchEntryOfFileContainer(const BPath& path)
{
    BPath inner;
    const std::string entry = "patch." + path.extension(false);
    if (!inner.setContainerPathKind9(path, BPath(entry.c_str())))
        return BPath();
    return inner;
}

// The name of the file without its extension.
BString baseNameOf(const BPath& path)
{
    const BPath leaf = path.withoutExtension().leaf();
    return BString(leaf.element(leaf.elementCount() - 1).c_str());
}

bool hasName(const BString& name) { return name.text() && name.text()[0] != '\0'; }

struct LoadTarget {
    FileClass fileClass = FileClass::unknown;
    int32_t address = -1;
    int32_t groupIndex = -1;
    int32_t channel = -1;
    bool textForm = false;
    std::string extension; // upper case
};

// The zones a group file added from `firstZone` on join no morph layer of
// the instrument: one with the same id is another layer (loaded into
// another instrument) or would hold overlapping zones (loaded back into
// the instrument it was saved from), as with pasted copies.
void leaveMorphLayersOfLoadedZones(BEngine& engine, int32_t address, int32_t firstZone)
{
    BProgram* program = engine.rack().program(address);
    for (int32_t z = std::max(firstZone, 0); program && z < program->zoneCount(); ++z)
        if (BZone* zone = program->zone(z))
            zone->morphGroupIdx = -1;
}

// Step 13 for a load that succeeded: channel, folder, set-up, naming.
void finishSuccessfulLoad(BEngine& engine, const LoadTarget& target, const BPath& path, bool nameAfterFile)
{
    BBank& rack = engine.rack();
    const bool groupLike = target.fileClass == FileClass::groupLike;
    const bool bank = target.fileClass == FileClass::bank;
    const int32_t slotIndex = target.address < 0 ? -1 : target.address / BProgramContainer::kPrograms;
    BProgramContainer* slot = rack.slot(slotIndex);

    if (slot && !groupLike && target.channel >= 0 && !(target.textForm && gPreferences.keepZ1MIDIChannel))
        rack.midiChannel[slotIndex] = std::clamp(target.channel, 0, 64);
    if (slot && !groupLike && nameAfterFile) {
        const BPath folder = path.parent();
        slot->instrumentFolder = folder;
        slot->text = folder.isFolderOnDisk() ? BString(folder.toText(false, BPath::kNativeStyle).c_str()) : BString("");
    }

    const PatchLoadHooks hooks = currentHooks();
    if (hooks.afterRead)
        hooks.afterRead(engine, target.address);
    engine.finishLoad(target.address, bank, target.groupIndex, true);
    if (hooks.notifyHostOfContent)
        hooks.notifyHostOfContent(engine, target.address);
    if (hooks.markInstrumentRefresh)
        hooks.markInstrumentRefresh(engine, target.address);

    if (groupLike)
        return;
    const BString fileName = baseNameOf(path);
    if (target.address < 0) {
        if (nameAfterFile || !hasName(rack.name))
            rack.name = fileName;
        // The multi lives where it was loaded from: its next save proposes
        // that folder, and the multi bar steps through that folder's files.
        if (nameAfterFile)
            rack.saveSettings.path = path.parent();
        return;
    }
    if (bank && slot) {
        if (nameAfterFile || !hasName(slot->name))
            slot->name = fileName;
        return;
    }
    if (BProgram* program = rack.program(target.address)) {
        if (nameAfterFile || !hasName(program->name)) {
            program->name = fileName;
            program->path = path;
        }
        if (target.extension == "TQK1" || target.extension == "TQK2")
            program->catIconIdx = kKitIcon;
    }
}

// Moves what the read left in the staging into the rack, under the lock
// the caller holds (the engine lock for multis and banks).
void commitStaged(BEngine&, BPatchStaging& staging, const LoadTarget& target, bool merge, int32_t lastUsed)
{
    switch (target.fileClass) {
    case FileClass::multi: {
        if (merge)
            staging.commitSlotsAfter(lastUsed);
        else
            staging.commitRack();
        break;
    }
    case FileClass::bank: staging.commitSlot(target.address / BProgramContainer::kPrograms); break;
    case FileClass::groupLike: break;
    default: staging.commitInstrument(target.address); break;
    }
}

int32_t lastOccupiedSlot(const BBank& rack) noexcept
{
    for (int32_t s = BBank::kSlotCount - 1; s >= 0; --s)
        if (rack.slot(s)->kind() != BProgramContainer::kEmpty)
            return s;
    return -1;
}

int loadPatchFile(BEngine& engine, int address, int groupIndex, const BPath& path, bool silent, bool headersOnly,
                  bool nameAfterFile, bool keepMissingList, bool merge)
{
    const LoadingScope loading(engine);
    clearRecordedFileTimes();
    if (!keepMissingList)
        engine.unresolvedFiles().clear();
    BBank& rack = engine.rack();

    // Steps 1 and 2: the kind of path and the class of the file.
    const int kind = path.kind();
    LoadTarget target;
    target.address = address;
    if (kind == BPath::kOrdinary || kind == BPath::kInMonolith) {
        target.extension = path.extensionUpper();
        target.fileClass = fileClassOfExtension(target.extension);
        if (target.fileClass == FileClass::groupLike && groupIndex < 0)
            return PatchLoadResult::kFailed;
    }
    target.groupIndex = target.fileClass == FileClass::groupLike ? groupIndex : -1;

    // Step 3: the slot and its channel (multis and groups use the address).
    if (target.fileClass != FileClass::multi && target.fileClass != FileClass::groupLike) {
        SlotChoice choice;
        if (!chooseSlot(rack, address, gPreferences.midiChannelAssignment, choice))
            return PatchLoadResult::kNoEmptySlot;
        target.address = choice.address;
        target.channel = choice.channel;
    }

    // Steps 5 and 6: foreign paths convert first; what is left must be a
    // file of a recognised class.
    if (kind == BPath::kImplementation)
        return importForeignFile(engine, path, target.address);
    if (kind != BPath::kOrdinary && kind != BPath::kInMonolith)
        return PatchLoadResult::kUnloadablePath;
    if (target.fileClass == FileClass::unknown) {
        BMessageBox().show(BString(kNotRecognisedMessage), kIconError, 0, 0);
        return PatchLoadResult::kNotRecognised;
    }
    const bool groupLike = target.fileClass == FileClass::groupLike;
    const bool multi = target.fileClass == FileClass::multi;
    if (!multi && (target.address < 0 || target.address > BBank::kMaxAddress))
        return PatchLoadResult::kFailed;
    if (target.fileClass == FileClass::bank && target.address % BProgramContainer::kPrograms != 0)
        return PatchLoadResult::kNotRecognised;
    if (groupLike && !rack.program(target.address))
        return PatchLoadResult::kFailed;

    // Steps 9 and 10: the file to read, through its container, and its
    // generation.
    target.textForm = target.extension == "TQK1" || patchFileGeneration(path) == 1;
    ReadRequest request;
    request.path = path;
    BPath monolithEntry;
    if (!target.textForm) {
        if (headerWord42IsOne(path)) {
            if (!patchInsideOldMonolith(path, request.monolithDataOffset, monolithEntry))
                return PatchLoadResult::kFailed;
        } else if (kind == BPath::kOrdinary && QV::GP::isFileContainer(path.toFileName())) {
            request.path = patchEntryOfFileContainer(path);
            if (request.path.isEmpty() || !request.path.exists())
                return PatchLoadResult::kFailed;
        }
    }
    request.fileClass = target.fileClass;
    request.address = multi ? -1 : target.address;
    request.groupIndex = target.groupIndex;
    request.silent = silent;
    request.headersOnly = headersOnly;
    request.keepMissingList = keepMissingList;
    request.merge = merge;
    const int fileGeneration = target.textForm ? 1 : patchFileClassOf(request);
    const bool chunkRead = fileGeneration == 3 || fileGeneration == 4;
    // The text reader opens the monolith's entry by its path, so that the
    // patch's relative references start from the folder it lies in.
    if (!chunkRead && request.monolithDataOffset != 0)
        request.path = monolithEntry;

    // Step 4: the lock, for the read and the commit. A bank is read
    // without one (the staging is nobody else's) and exchanges its slot
    // object under the engine lock below, since the slot's own lock is part
    // of the object that changes hands.
    const bool bank = target.fileClass == FileClass::bank;
    const int32_t lockSlot = multi ? -1 : target.address / BProgramContainer::kPrograms;
    const EngineLock lock(engine, bank ? BBank::kSlotCount : lockSlot);
    const int32_t lastUsed = lastOccupiedSlot(rack);
    std::unique_ptr<BPatchStaging> staging = std::make_unique<BPatchStaging>(engine, multi && !merge);
    if (multi && merge)
        staging->reserveSlotsThrough(lastUsed);
    // A multi that replaces the rack brings its own output section.
    if (!multi || merge)
        staging->takeEngineStrips();

    // A group file holds no morph layers: the layer ids its zones carry
    // name layers of the instrument the group was saved from.
    const BProgram* before = groupLike ? rack.program(target.address) : nullptr;
    const int32_t zonesBefore = before ? before->zoneCount() : 0;
    int32_t result = 0;
    if (chunkRead)
        result = chunkReadResult(readChunkPatch(engine, *staging, request, fileGeneration));
    else
        result = textReadResult(readTextPatch(engine, *staging, request, !target.textForm));
    if (groupLike && result == PatchLoadResult::kLoaded)
        leaveMorphLayersOfLoadedZones(engine, target.address, zonesBefore);

    const bool keepFitted = multi && merge && result == PatchLoadResult::kMergeOverflow;
    if (result != PatchLoadResult::kLoaded && !keepFitted)
        return result;
    const EngineLockGuard bankLock(engine, -1, bank);
    commitStaged(engine, *staging, target, merge, lastUsed);
    staging.reset();
    // The target slot plays unmuted; a multi brings its own mutes.
    if (!groupLike && !multi)
        resetSlotMutes(engine.rack(), target.address);
    else
        engine.rack().updateSlotMuteStates();
    if (keepFitted) {
        // What fitted stays, and is set up like any loaded multi.
        engine.finishLoad(-1, false, -1, true);
        return result;
    }
    finishSuccessfulLoad(engine, target, path, nameAfterFile);
    return result;
}

} // namespace

PatchLoadHooks PatchLoadSteps::currentHooks()
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    return gHooks;
}

void setPatchLoadHooks(PatchLoadHooks hooks)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gHooks = std::move(hooks);
}

int LoadPatchFile(BEngine& engine, int address, int groupIndex, const BPath& path, bool silent, bool headersOnly,
                  bool nameAfterFile, bool keepMissingList, bool merge, const BPath* searchFolder)
{
    (void)searchFolder;
    int result = PatchLoadResult::kFailed;
    try {
        result = loadPatchFile(engine, address, groupIndex, path, silent, headersOnly, nameAfterFile, keepMissingList,
                               merge);
    } catch (...) {
    }
    // The staging rack and the reader's buffers are gone: their pages need
    // not stay with the process (a headers-only read leaves little).
    if (!headersOnly)
        returnFreeHeapPages();
    return result;
}
