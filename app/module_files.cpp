// The load and save commands every panel can run: files into rack slots,
// multis, the load dialog, saving through the save dialog and quick saves.
#include "app/module.h"

#include "app/cursor_kinds.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/picture_cache.h"
#include "varave/gp/message_box.h"

#include "engine/files/file_type_detection.h"
#include "engine/files/undo_store.h"
#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_library.h"
#include "engine/base/message_box.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/snapshot_identity.h"
#include "engine/serialisation/file_check.h"
#include "engine/services/engine_gui.h"

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

constexpr const char* kFileNotFound = "File not found. Please make sure that external drives are connected!";
constexpr const char* kCouldNotLoad = "\"%s\" could not be loaded.\n\nThe file format is not supported or corrupt.";
constexpr const char* kSaveFailed = "It was not possible to save this file in this location.\n\n"
                                    "This might be caused by a variety of reasons,\nincluding insufficient access rights.";

int askUser(const char* text, int icon, int buttons, int defaultButton)
{
    return BMessageBox().show(BString(text), icon, buttons, defaultButton);
}

// The maker's "Zantrel" folder in the user's documents: where the dialogs
// start when nothing better is known.
BPath documentsStartFolder()
{
    BPath folder = documentsFolder().parent();
    BPath leaf;
    leaf.setText("Zantrel", BPath::kNativeStyle);
    folder.append(leaf);
    folder.markAsFolder();
    return folder;
}

BPath usableFolderOf(const BPath& file)
{
    if (!file.isEmpty() && file.isAbsolute() && !file.hasImplementation()) {
        BPath folder = file.parent();
        folder.markAsFolder();
        return folder;
    }
    return BPath();
}

BPath defaultFile(const char* name)
{
    BPath path = defaultDataFolder();
    BPath leaf;
    leaf.setText(name, BPath::kNativeStyle);
    path.append(leaf);
    path.markAsFile();
    return path;
}

// The instruments of a rack slot, taken out of it for a load and kept until
// the new file has been read: unless the load keeps the new ones, they go
// back into the slot when this ends.
class SlotSetAside {
public:
    SlotSetAside() = default;
    SlotSetAside(const SlotSetAside&) = delete;
    SlotSetAside& operator=(const SlotSetAside&) = delete;
    ~SlotSetAside() { restore(); }

    // Empties the slot and keeps its instruments (BBank::takeBank) with
    // their undo histories: the user's steps belong to the instruments, and
    // come back with them. Nothing for an empty slot.
    void take(BEngine& engine, int32_t slot)
    {
        const BProgramContainer* container = engine.rack().slot(slot);
        if (!container || container->kind() == BProgramContainer::kEmpty)
            return;
        engine_ = &engine;
        slot_ = slot;
        kind_ = container->kind();
        if (BUndoStore* store = engine.undoStore())
            for (const int16_t number : container->programList)
                store->setHistoryAside(slot * BProgramContainer::kPrograms + number);
        programs_ = engine.rack().takeBank(slot, numbers_);
    }
    // The load succeeded: the instruments set aside are destroyed, out of
    // the audio thread's reach as the slot holds others now, and their
    // histories with them.
    void discard()
    {
        BUndoStore* store = engine_ ? engine_->undoStore() : nullptr;
        for (size_t i = 0; i < programs_.size(); ++i) {
            if (store)
                store->dropHistoryAside(slot_ * BProgramContainer::kPrograms + numbers_[i]);
            BPoolMem::deleteObject(globalObjectPool(), programs_[i]);
        }
        programs_.clear();
        engine_ = nullptr;
    }

    // Back into the slot under its lock, in their order, after whatever the
    // failed load left there. Nothing after discard or for an empty slot.
    void restore()
    {
        if (!engine_)
            return;
        BBank& rack = engine_->rack();
        rack.removeBank(slot_);
        BProgramContainer* container = rack.slot(slot_);
        {
            const EngineLock lock(*engine_, slot_);
            for (size_t i = 0; i < programs_.size(); ++i)
                if (container->insertProgram(numbers_[i], programs_[i]))
                    programs_[i] = nullptr;
            if (container->kind() != BProgramContainer::kEmpty)
                container->setKind(kind_);
        }
        engine_->updateLargestLatency();
        if (BUndoStore* store = engine_->undoStore())
            for (size_t i = 0; i < programs_.size(); ++i)
                if (!programs_[i])
                    store->restoreHistoryAside(slot_ * BProgramContainer::kPrograms + numbers_[i]);
        discard();
    }

private:
    BEngine* engine_ = nullptr;
    int32_t slot_ = -1;
    int32_t kind_ = BProgramContainer::kEmpty;
    std::vector<int16_t> numbers_;
    std::vector<BProgram*> programs_;
};

// Queues the notices of a slot load and shows its message once the
// command is done: after the engine lock is released.
class LoadResultNotifier {
public:
    // `aside`: the slot's instruments set aside for the load, back in the
    // slot before the panels hear of it or the user is told.
    LoadResultNotifier(Module& module, int32_t address, SlotSetAside& aside)
        : module_(module), address_(address), aside_(aside)
    {
    }
    ~LoadResultNotifier()
    {
        aside_.restore();
        if (EditContext* context = module_.editContext()) {
            context->queueChange({-1, 0}, nullptr);
            context->queueChange({address_, 0}, &module_);
        }
        if (!message.empty())
            askUser(message.c_str(), Icon::error, Buttons::ok, 0);
    }
    std::string message;

private:
    Module& module_;
    int32_t address_;
    SlotSetAside& aside_;
};

bool slotOccupied(const BBank& rack, int32_t slot)
{
    const BProgramContainer* container = rack.slot(slot);
    return container && container->kind() != BProgramContainer::kEmpty;
}

} // namespace

std::string couldNotLoadText(const BPath& file)
{
    std::string text = kCouldNotLoad;
    text.replace(text.find("%s"), 2, file.leaf().toText(false, BPath::kNativeStyle));
    return text;
}

std::string loadFailureText(int32_t result, const BPath& file)
{
    if (result == PatchLoadResult::kLoaded || result == PatchLoadResult::kCancelled || result >= 7)
        return std::string();
    return result == PatchLoadResult::kUnloadablePath ? std::string("The patch could not be loaded (invalid filename)")
                                                      : couldNotLoadText(file);
}

int32_t Module::firstFreeSlotOfPage() const
{
    BEngine* engine = this->engine();
    if (!engine)
        return -1;
    const int32_t first =
        std::clamp(engine->guiState.currentPage, 0, BEngineGuiState::kPages - 1) * BEngineGuiState::kSlotsPerPage;
    for (int32_t slot = first; slot < first + BEngineGuiState::kSlotsPerPage; ++slot)
        if (!slotOccupied(engine->rack(), slot))
            return slot;
    return -1;
}

bool Module::loadFilesIntoSlot(const std::vector<BPath>& files, int32_t slot)
{
    BEngine* engine = this->engine();
    if (slot >= BBank::kSlotCount || files.empty() || !engine)
        return false;
    BBank& rack = engine->rack();
    const int32_t pageFirst =
        std::clamp(engine->guiState.currentPage, 0, BEngineGuiState::kPages - 1) * BEngineGuiState::kSlotsPerPage;
    int32_t program = -1;
    bool compact = false;
    int32_t keptChannel = -1;
    int32_t selectedSlot = -1;
    bool restoreSelection = false;
    SlotSetAside aside;
    // A load into a slot of its own locks that slot alone: the notes the
    // other slots play go on sounding.
    const bool placedAutomatically = slot < 0;

    if (slot < 0) {
        int32_t found = -1;
        for (int32_t s = pageFirst; s < pageFirst + BEngineGuiState::kSlotsPerPage; ++s) {
            if (!slotOccupied(rack, s)) {
                found = s;
                break;
            }
            compact = rack.slot(s)->smallRackUnit;
        }
        if (found < 0) {
            askUser("no free instrument slots available!", Icon::error, Buttons::ok, 0);
            return false;
        }
        slot = found;
    } else {
        const BProgramContainer* container = rack.slot(slot);
        const bool occupied = slotOccupied(rack, slot);
        if (occupied) {
            program = engine->slotCurrentProgram(slot);
            compact = container->smallRackUnit;
            if (container->hasUnsavedChanges()
                && askUser(kReplaceChangedQuestion, Icon::question, Buttons::yesNo, 3) != Answer::yes)
                return false;
            // The new instrument plays on the channel the slot had.
            keptChannel = rack.midiChannel[slot];
        } else {
            compact = false;
            for (int32_t s = pageFirst; s < slot; ++s)
                if (slotOccupied(rack, s))
                    compact = rack.slot(s)->smallRackUnit;
        }
        selectedSlot = engine->guiState.selectedSlot;
        restoreSelection = selectedSlot >= 0;
        // The slot is emptied for the load, but its instruments are kept
        // until the new file has been read: a missing or unreadable file
        // puts them back.
        aside.take(*engine, slot);
        // The slot's pictures go with its instrument.
        if (PictureCache* cache = pictureCache(); cache && pictureManager())
            cache->releaseReferences(*pictureManager());
    }

    LoadResultNotifier notifier(*this, slot * BProgramContainer::kPrograms, aside);
    const BPath& first = files.front();
    if (!first.hasImplementation() && !first.exists()) {
        notifier.message = kFileNotFound;
        return false;
    }
    // An item of another sampler's file whose own disk file is gone (a
    // sample an SFZ file names that is not there, say) is missing, not
    // damaged. Sources the library makes up (disk partitions and the like)
    // are no disk paths and are left to it.
    if (const MorvexWrapperData* item = first.hasImplementation() ? first.implementation()->descriptor() : nullptr;
        item && !item->sourcePath.empty() && item->sourcePath.front() == '/') {
        BPath source;
        source.setText(item->sourcePath, BPath::kNativeStyle);
        if (!source.exists()) {
            notifier.message = kFileNotFound;
            return false;
        }
    }
    int32_t result;
    // Every sample kind, REX loops and the other sliced loops included,
    // becomes an instrument of its own: the patch loader knows none of them.
    if (!first.hasImplementation() && isSampleFile(first)) {
        // A drop the sample loader has already said why it could not read
        // gets no second box.
        const int32_t built = engine->loadSamplesAsInstrument(slot * BProgramContainer::kPrograms, files);
        result = built == 0   ? PatchLoadResult::kLoaded
                 : built == 1 ? PatchLoadResult::kCancelled
                              : PatchLoadResult::kFailed;
    } else {
        // Another sampler's file loads as the object the import library
        // makes of it, the way the browser lists it.
        BPath loaded = first;
        MorvexWrapperData foreign;
        bool unreadable = false;
        if (!first.hasImplementation() && first.isFile()) {
            if (first.isForeignSamplerFile(foreign)) {
                BPath inside;
                inside.setForeignPath(foreign);
                if (inside.hasImplementation())
                    loaded = inside;
            } else {
                // A SoundFont, an SFZ or another sampler's file that the
                // library cannot read is damaged, not of an unknown type.
                unreadable = isForeignSamplerExtension(first.extensionUpper());
            }
        }
        const int32_t address = slot * BProgramContainer::kPrograms;
        result = unreadable ? PatchLoadResult::kFailed
                            : LoadPatchFileInteractive(*engine, address, false, loaded, false);
    }
    if (result == PatchLoadResult::kLoaded) {
        EngineLockGuard lock(*engine, placedAutomatically ? -1 : slot);
        if (BProgramContainer* loaded = rack.slot(slot)) {
            if (loaded->kind() == BProgramContainer::kBank)
                loaded->tableOpen = false;
            loaded->smallRackUnit = compact;
            if (keptChannel >= 0)
                rack.midiChannel[slot] = keptChannel;
            if (program >= 0 && loaded->kind() == BProgramContainer::kBank)
                loaded->selectProgram(program, false);
        }
        if (restoreSelection && engine->guiState.selectedSlot == -1)
            engine->guiState.selectedSlot = selectedSlot;
        lock.release();
        // Out of the rack since the load began: no lock needed, and none is
        // held while their undo files are deleted.
        aside.discard();
        return true;
    }
    notifier.message = loadFailureText(result, first);
    return false;
}

bool Module::loadMulti(const BPath& path)
{
    BEngine* engine = this->engine();
    if (!engine)
        return false;
    if (!path.exists()) {
        askUser(kFileNotFound, Icon::warning, Buttons::ok, 0);
        return false;
    }
    // With no instrument in the rack, replacing and merging come to the
    // same: there is nothing to ask.
    bool rackEmpty = true;
    for (int32_t slot = 0; slot < BBank::kSlotCount && rackEmpty; ++slot)
        rackEmpty = !slotOccupied(engine->rack(), slot);
    bool merge = false;
    if (gPreferences.showReplaceMultiDialog && !rackEmpty) {
        const int answer = askUser("Replace Multi (pressing \"No\" will merge in the new instruments)?",
                                   Icon::question, Buttons::yesNoCancel, 0);
        if (answer == Answer::cancel)
            return false;
        merge = answer == Answer::no;
    }
    // Replacing drops the rack's instruments, edits not saved yet with
    // them; merging keeps them all.
    if (!merge && engine->isAnyInstrumentModified(-1)
        && askUser(kReplaceChangedQuestion, Icon::question, Buttons::yesNo, 3) != Answer::yes)
        return false;
    const int result = LoadPatchFileInteractive(*engine, -1, merge, path, false);
    const bool loaded = result == PatchLoadResult::kLoaded || result == PatchLoadResult::kCancelled;
    if (!loaded && result < 7)
        askUser(couldNotLoadText(path).c_str(), Icon::error, Buttons::ok, 0);
    if (EditContext* context = editContext()) {
        context->queueChange({-1, 0}, nullptr);
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            if (slotOccupied(engine->rack(), slot))
                context->queueChange({slot * BProgramContainer::kPrograms, 0}, nullptr);
    }
    return loaded;
}

void Module::loadPatchViaDialog()
{
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kLoadPatchDialog);
    BPath start = usableFolderOf(gPreferences.lastLoadPath);
    dialog.setStartFolder(start.isEmpty() ? documentsStartFolder() : start);
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
        return;
    const BPath chosen = dialog.selectedPath(0);
    gPreferences.lastLoadPath = chosen;
    if (chosen.extensionUpper() == "ZQM")
        loadMulti(chosen);
    else
        loadFilesIntoSlot({chosen}, -1);
}

void Module::loadQuickLoadLeaf(const BPath& leafFile, int32_t address)
{
    BEngine* engine = this->engine();
    if (!engine)
        return;
    if (!leafFile.exists()) {
        askUser("File was not found. Please check if your database is up to date", Icon::error, Buttons::ok, 0);
        return;
    }
    if (address < 0)
        address = instrumentAddress();
    // The entry takes the place of the instrument there, edits and all; a
    // multi without an address takes the whole rack's place. An instrument
    // without one goes to a free slot and replaces nothing.
    const bool replacesRack = address < 0 && leafFile.extensionUpper() == "ZQM";
    if ((address >= 0 || replacesRack) && engine->isAnyInstrumentModified(address)
        && askUser(kReplaceChangedQuestion, Icon::question, Buttons::yesNo, 3) != Answer::yes)
        return;
    const int result = LoadPatchFileInteractive(*engine, address, false, leafFile, false);
    if (result != PatchLoadResult::kLoaded) {
        engine->rack().setCurrentInstrument(-1);
        if (result != PatchLoadResult::kCancelled && result < 7)
            askUser(couldNotLoadText(leafFile).c_str(), Icon::error, Buttons::ok, 0);
    }
    // Delivered at once, to every panel: none is the sender.
    if (EditContext* context = editContext()) {
        context->setCurrentSender(nullptr);
        context->broadcast({address, 0});
        context->setCurrentSender(nullptr);
        context->broadcast({-1, 0});
    }
}

void Module::tellSnapshotUnreadable(const BPath& snapshotFile)
{
    const std::string name = snapshotFile.leaf().withoutExtension().toText(false, BPath::kNativeStyle);
    askUser(("Snapshot \"" + name + "\" could not be read.").c_str(), Icon::error, Buttons::ok, 0);
}

bool Module::loadSnapshot(const BPath& snapshotFile)
{
    BEngine* engine = this->engine();
    if (!engine)
        return false;
    SnapshotFileServices& snapshots = snapshotFileServices();
    BSnapshotMetaData metadata;
    // The reader reports its own failures; an unread snapshot names no
    // instrument, and nothing is loaded then. A file it answers for without
    // a word (no snapshot container, or data cut short) names none either:
    // the user who opened it is told.
    const bool read = snapshots.readSnapshotFile(*engine, snapshotFile, metadata);
    BPath instrument = metadata.instrumentPath;
    if (instrument.isEmpty()) {
        if (read)
            tellSnapshotUnreadable(snapshotFile);
        return false;
    }
    if (!instrument.exists()) {
        SER::UnresolvedFileSet missing;
        missing.insert({instrument, BPath(), SER::kNoTime, SER::kFileMissing});
        if (BEngineDialogs* dialogs = engine->engineDialogs()) {
            BPath folder = instrument.parent();
            folder.markAsFolder();
            dialogs->askForMissingContent(folder, missing);
        }
        const SER::UnresolvedFile* entry = missing.find(instrument);
        instrument = entry ? entry->newPath : BPath();
    }
    if (instrument.isEmpty() || !instrument.exists())
        return false;
    const int32_t slot = firstFreeSlotOfPage();
    if (slot < 0 || !loadFilesIntoSlot({instrument}, slot))
        return false;
    snapshots.loadSnapshotFile(*engine, snapshotFile, slot * BProgramContainer::kPrograms);
    return true;
}

int32_t Module::savePatch(int32_t target, bool targetIsAddress, bool asDefault)
{
    BEngine* engine = this->engine();
    if (!engine)
        return -1;
    if (asDefault && askUser("Do you wish to set your current patch as default?", Icon::warning, Buttons::okCancel,
                             0) == Answer::cancel)
        return -1;
    BBank& rack = engine->rack();
    if (targetIsAddress && target >= 0) {
        const BProgramContainer* container = rack.slot(target / BProgramContainer::kPrograms);
        if (container && container->kind() == BProgramContainer::kSingle) {
            target /= BProgramContainer::kPrograms;
            targetIsAddress = false;
        }
    }
    const int32_t address = targetIsAddress ? target : target * BProgramContainer::kPrograms;
    const int32_t slot = targetIsAddress ? target / BProgramContainer::kPrograms : target;
    const bool multi = slot < 0;
    const BProgramContainer* container = multi ? nullptr : rack.slot(slot);
    const bool bank = !targetIsAddress && container && container->kind() == BProgramContainer::kBank;

    CustomFileDialog dialog(nullptr);
    // Samples that cannot be read cannot be written along: then the patch
    // alone is saved, whatever else the samples ask for.
    const bool samplesRefused = engine->hasUnavailableSamples(slot);
    // Samples from an import or a destructive edit exist nowhere else.
    if (!samplesRefused && engine->hasFlaggedSamples(target, targetIsAddress, -1)) {
        dialog.disablePatchOnly(true);
        if (gPreferences.saveDlgMode == 0)
            askUser("You must save your patch with samples because\n"
                    "it contains volatile samples from an import or destructive edit.",
                    Icon::information, Buttons::ok, 0);
    }
    BPath suggested;
    if (multi) {
        if (asDefault)
            suggested = defaultFile("zantrel_def.zqm");
        else
            engine->multiFilePath(suggested, true);
    } else if (bank) {
        engine->slotBankPath(slot, suggested, true);
    } else if (rack.program(address)) {
        if (asDefault)
            suggested = defaultFile("zantrel_def.zqi");
        else
            engine->instrumentFilePath(suggested, address, true);
    }
    BPath start = usableFolderOf(suggested);
    if (start.isEmpty())
        start = usableFolderOf(gPreferences.lastSavePath);
    dialog.setStartFolder(start.isEmpty() ? documentsStartFolder() : start);
    dialog.setKind(multi ? kSaveMultiDialog : bank ? kSaveBankDialog : kSaveInstrumentDialog);
    dialog.setCompressSamples(engine->usesCompressedSamples(slot));
    if (samplesRefused)
        dialog.disableSampleSaving(true);
    if (!dialog.run(suggested.isEmpty() ? BPath() : suggested.leaf()) || dialog.selectedCount() < 1)
        return -1;
    const BPath chosen = dialog.selectedPath(0);
    if (chosen.isEmpty())
        return -1;
    if (EditContext* context = editContext())
        context->queueChange({multi ? -1 : address, 0}, nullptr);
    gPreferences.lastSavePath = chosen;

    const int32_t mode = !samplesRefused && (dialog.saveMode() == 1 || dialog.saveMode() == 2) ? dialog.saveMode() : 0;
    const int32_t programIndex = targetIsAddress ? address % BProgramContainer::kPrograms : -1;
    const BPath samples = dialog.sampleSubFolderIsEmpty() ? BPath() : dialog.sampleSubFolder();
    int32_t result;
    {
        ScopedCursor wait(kWaitCursor, this);
        // A default is a copy: the user's instrument (or multi) stays tied
        // to its own file, and the next quick save writes there.
        result = asDefault ? engine->savePatchCopy(slot, chosen, samples, mode, dialog.absolutePath(), programIndex,
                                                   dialog.compressSamples())
                           : engine->savePatchFile(slot, chosen, samples, mode, dialog.absolutePath(), programIndex,
                                                   dialog.compressSamples(), false, nullptr);
    }
    if (result == 0) {
        if (ZantrelFormManager* manager = formManager()) {
            manager->refreshBrowserFiles();
            if (gPreferences.addFilesToDB)
                manager->refreshDatabaseResults();
        }
    } else if (result < 0) {
        // The panels may have shown the chosen name while the save ran; the
        // failed save put the old one back, and they show it again.
        if (EditContext* context = editContext())
            context->queueChange({multi ? -1 : address, 0}, nullptr);
        if (result != PatchSaveResult::kFailedReported)
            askUser(kSaveFailed, Icon::error, Buttons::ok, 0);
    }
    return result;
}

int32_t Module::quickSave(int32_t slot, int32_t program)
{
    BEngine* engine = this->engine();
    if (!engine)
        return -1;
    BBank& rack = engine->rack();
    const BProgramContainer* container = rack.slot(slot);
    if (!container)
        return -1;
    const bool bank = container->kind() == BProgramContainer::kBank;
    const bool volatileSamples = bank || engine->hasFlaggedSamples(slot, false, -1);
    const int32_t address = slot * BProgramContainer::kPrograms + std::max(program, 0);
    BPath path;
    if (rack.program(address))
        engine->instrumentFilePath(path, address, true);
    const SaveSettings& settings = container->saveSettings;
    if (volatileSamples || !settings.hasBeenSaved || path.isEmpty() || !path.isAbsolute()) {
        const int32_t current = rack.currentInstrument();
        return current >= 0 ? savePatch(current, true, false) : savePatch(slot, false, false);
    }
    int32_t mode = settings.origSaveMode;
    if (mode == 1) {
        const int answer = askUser("Do you really want to save the instrument with samples?\n"
                                   "Pressing 'No' will save the patch only",
                                   Icon::question, Buttons::yesNoCancel, 0);
        if (answer == Answer::cancel)
            return 0;
        if (answer == Answer::no)
            mode = 0;
    }
    int32_t result;
    {
        ScopedCursor wait(kWaitCursor, this);
        result = engine->savePatchFile(slot, path, settings.origSubDir, mode, settings.origAbsolutePaths, -1,
                                       settings.origCompressedSamples, false, nullptr);
    }
    if (result == 0) {
        if (ZantrelFormManager* manager = formManager())
            manager->refreshBrowserFiles();
    } else if (result < 0 && result != PatchSaveResult::kFailedReported) {
        askUser(kSaveFailed, Icon::error, Buttons::ok, 0);
    }
    return result;
}
