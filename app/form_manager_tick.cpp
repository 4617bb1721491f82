// What the form manager does while the program runs: its tick, its events
// (commands, drops, size changes, the computer keyboard), the quit question,
// locating samples and folders for the engine, loading files by kind, the
// hint label and the help tags.
#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/main_menu.h"
#include "app/module.h"

#include "app/shell_helpers.h"

#include "engine/base/message_box.h"
#include "engine/edit/engine_activity.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/process_state.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/snapshot_identity.h"
#include "engine/streaming/background_loader.h"

#include "ui/toolkit/toolkit_settings.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/menu.h"
#include "ui/window/screens.h"
#include "ui/window/window_layer.h"

#include <algorithm>
#include <limits>
#include <cctype>

namespace {

// How many modal dialogs are open. Raise and lower must be called in pairs: while the count is
// above zero, handleEvent swallows drag-over events, so a missed lower would keep drags blocked
// for good.
std::atomic<int32_t> gModalDialogs{0};

// Once per run.
bool gRestartNoticeShown = false;
// Both flags belong to the process, not to one form manager. The tick sets each before its message
// box opens, so a tick that arrives while the box is up cannot open a second one.
bool gSampleMissingShown = false;

constexpr int32_t kOptionsCommand = 30001;
constexpr int32_t kAboutCommand = 30003;
constexpr int32_t kStandaloneFlavour = 1;

// The key of each note index; a second key for some of them.
constexpr struct {
    // Letters stand here in upper case, the form noteIndexOfKey compares against. An other of 0
    // means the note has no second key. Q and the comma share index 12, for example, an octave
    // above Z at index 0.
    int32_t key;
    int32_t other;
} kNoteKeys[ZantrelFormManager::kKeyNotes] = {
    {'Z', 0},   {'S', 0},   {'X', 0},   {'D', 0},   {'C', 0},   {'V', 0},   {'G', 0},   {'B', 0},
    {'H', 0},   {'N', 0},   {'J', 0},   {'M', 0},   {'Q', ','}, {'2', 'L'}, {'W', '.'}, {'3', ';'},
    {'E', '/'}, {'R', 0},   {'5', 0},   {'T', 0},   {'6', 0},   {'Y', 0},   {'7', 0},   {'U', 0},
    {'I', 0},   {'9', 0},   {'O', 0},   {'0', 0},   {'P', 0},   {'[', 0},   {'=', 0},   {']', 0},
};

// Folds a to z to upper case, then searches the table: 'q' becomes 'Q' and gives 12, as does ','.
// A key that plays no note gives -1.
int32_t noteIndexOfKey(int32_t key)
{
    if (key >= 'a' && key <= 'z')
        key = key - 'a' + 'A';
    // Without the test for a non-zero second key, a key number of 0 would match the first row that
    // has none and play the note of Z.
    for (int32_t i = 0; i < ZantrelFormManager::kKeyNotes; ++i)
        if (kNoteKeys[i].key == key || (kNoteKeys[i].other != 0 && kNoteKeys[i].other == key))
            return i;
    return -1;
}

int showNotice(const char* text, int icon, int buttons, int defaultButton)
{
    return BMessageBox().show(BString(text), icon, buttons, defaultButton);
}

} // namespace

void raiseModalDialogCount() noexcept { gModalDialogs.fetch_add(1); }
void lowerModalDialogCount() noexcept { gModalDialogs.fetch_sub(1); }
int32_t modalDialogCount() noexcept { return gModalDialogs.load(); }

// --- Tick ------------------------------------------------------------------------------------------

void ZantrelFormManager::tick(int32_t elapsedMs)
{
    // From here on locate may hand its requests to the tick. Before the first tick nobody would
    // answer them, so locate opens the dialog itself.
    ticking_.store(true);
    // The thread id is written before the flag is raised, so a thread that sees the flag set reads
    // a complete id.
    if (!guiThreadKnown_.load()) {
        guiThread_ = std::this_thread::get_id();
        guiThreadKnown_.store(true);
    }
    bool sampleAsked = false;
    bool folderAsked = false;
    {
        // The requests are taken and cleared under the lock, but the dialog runs without it.
        // wakeLocateWaiters needs the same lock and would otherwise be stuck until the user closed
        // the dialog.
        std::lock_guard guard(locateLock_);
        sampleAsked = std::exchange(sampleRequested_, false);
        folderAsked = std::exchange(folderRequested_, false);
    }
    // Served before the busy test below. A thread that waits in locate while the context counts as
    // busy still gets its answer, although the rest of the tick is skipped.
    if (sampleAsked || folderAsked) {
        if (sampleAsked)
            runLocateSampleDialog();
        else
            runLocateFolderDialog();
        {
            // The flag changes under the lock the waiter holds while testing it. Set without the
            // lock, it could fall between the waiter's test and its sleep, and the wake-up would
            // be lost.
            std::lock_guard guard(locateLock_);
            requestDone_ = true;
        }
        locateDone_.notify_all();
    }
    if (std::exchange(optionsRequested_, false)) {
        gPreferences.idxCurOptionPane = 2;
        showOptions();
    }

    context_.section().enter();
    // A busy context ends the tick here, with the section left again. The relayout request and the
    // engine's change flags are not yet taken, so they wait for a later tick.
    if (context_.busyCount() > 0) {
        context_.section().leave();
        return;
    }
    context_.deliverPending(true);
    context_.dropReleasedSubscribers();

    // Three things start a layout: a request, a new browser width while the browser shows, or a
    // new height. relayout notes the height it used itself; the width is noted here.
    if (opened_ && !relayoutRunning_ &&
        (relayoutRequested_ || (showBrowser && browserWidth != lastLayoutBrowserWidth_) ||
         totalGUIHeight != lastLayoutGuiHeight_)) {
        // While this is set, requestRelayout drops its calls and refreshLayout skips its second
        // pass, so panels that report changes during the layout do not start another. The request
        // is cleared first because the layout about to run answers it.
        relayoutRunning_ = true;
        relayoutRequested_ = false;
        relayout(false);
        lastLayoutBrowserWidth_ = browserWidth;
        relayoutRunning_ = false;
    }

    BEngine* engine = context_.engine();
    if (engine) {
        BEngineGuiState& gui = engine->guiState;
        // The exchange stands first so that the flag is consumed even when the notice has already
        // been shown.
        if (gui.sampleRateChanged.exchange(false) && !gRestartNoticeShown) {
            gRestartNoticeShown = true;
            showNotice("please close and re-start Zantrel after a sample rate change", 4, 0, 7);
        }
        if (processState().sampleMissing.load() && !gSampleMissingShown) {
            gSampleMissingShown = true;
            showNotice("A sample has disappeared. Please make sure that all external drives are connected", 1, 0, 7);
        }
        showMemoryWarning(*engine);
        // Taken before engineChanged runs, so a change flagged during that call is kept for the
        // next tick.
        if (gui.rackChanged.exchange(false))
            engineChanged(0, 0, 0);
        // Runs once for this manager, on the first tick that gets past the busy test and finds an
        // engine. The flag is set even without a hook, so a hook installed later is not called.
        if (!quickLoadStarted_) {
            quickLoadStarted_ = true;
            if (hooks_.quickLoadStart)
                hooks_.quickLoadStart(*this);
        }
        firstTickDone_ = true;
        // What arrived since the last tick is what the forms show now.
        latchEngineActivity(*engine);
    }

    QV::QGL::FormManager::tick(elapsedMs);
    // The main window's bars refresh their displays on the update tick.
    for (Module* panel : {static_cast<Module*>(statusBar_.get()), static_cast<Module*>(infoBar_.get()),
                          static_cast<Module*>(header_.get())})
        if (panel && opened_)
            panel->handleEvent(QV::QGL::kTimerTickEvent, 0);

    if (engine) {
        engine->guiState.runHousekeeping();
        engine->guiState.housekeepingFlags.store(0);
        engine->releaseEndedAudition();
    }
    context_.section().leave();
}

// --- Events --------------------------------------------------------------------------------------------

bool ZantrelFormManager::handleEvent(int32_t code, intptr_t data, intptr_t extra)
{
    // Returning true here ends the event before the base class can offer it to the forms behind
    // the dialog.
    if (code == QV::UIA::kDragOverEvent && modalDialogCount() > 0)
        return true;
    // For a command, data is the address of its number. Help commands form a range and are passed
    // on as an offset: kFirstHelpCommand + 2 runs help action 2.
    if (code == QV::UIA::kCommandEvent && data) {
        const int32_t command = *reinterpret_cast<const int32_t*>(data);
        if (command >= kFirstHelpCommand && command <= kLastHelpCommand) {
            helpMenu().runHelpAction(command - kFirstHelpCommand);
            return true;
        }
        if (command == kOptionsCommand || command == kOptionsMenuCommand) {
            showOptions();
            return true;
        }
        if (command == kAboutCommand) {
            showAbout();
            return true;
        }
    }
    // Reset before the base class handles the move, so an item that a form sets in answer to this
    // same event is not wiped.
    if (code == QV::UIA::kMouseMoveEvent && data) {
        if (BEngine* engine = context_.engine())
            engine->guiState.infoBarItem.store(-1);
        const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        lastPointer_ = {at.x, at.y};
    }
    // After the focus is gone the key releases go to another window, so held notes are ended now
    // or they would sound on.
    if (code == QV::UIA::kFocusLostEvent)
        endComputerKeyNotes();
    bool handled = QV::QGL::FormManager::handleEvent(code, data, extra);
    // A client area of 0 by 0 is taken as minimised. On any other size all forms are made visible
    // first, and relayout then hides the bars and the browser that the current view does not show.
    if (code == QV::UIA::kSizeEvent) {
        const QV::UIA::Size client = windowClientSize();
        const bool minimised = client.x == 0 && client.y == 0;
        for (int32_t i = 0; i < formCount(); ++i) {
            QV::QGL::Form* form = formAt(i);
            if (auto* panel = dynamic_cast<Module*>(form))
                panel->setVisible(!minimised);
            else if (form)
                form->setVisible(!minimised);
        }
        // This does not loop with setWindowSize, which can itself cause a size event: relayout
        // without force leaves the window alone once the client area has the computed size.
        if (!minimised)
            relayout(false);
        markWholeWindow();
    }
    // Only keys that no form has handled can play notes, so typing into a form that takes its keys
    // stays silent.
    if ((code == QV::UIA::kKeyDownEvent || code == QV::UIA::kKeyUpEvent) && data && !handled) {
        BEngine* engine = context_.engine();
        bool entryFlag = false;
        if (engine)
            if (const BEngineGuiState::Instrument* facts =
                    engine->guiState.findInstrument(engine->guiState.selectedAddress))
                entryFlag = facts->currentEntry >= 0 && facts->currentEntryFlag;
        if (kStandaloneFlavour == 1 && !modalActive_ && !entryFlag && gPreferences.useKBForMIDI) {
            const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
            // Auto-repeat of a held key is swallowed; passed on, it would strike the note again
            // and again.
            if (code == QV::UIA::kKeyDownEvent && !key.firstPress)
                return true;
            return playComputerKey(key, code == QV::UIA::kKeyDownEvent);
        }
    }
    return handled;
}

// Picks the address that computer keys play: the selected instrument, else the first address of
// the selected slot, else the first program of the first filled slot. Slot 3 whose list starts
// with 5 gives 3 * kPrograms + 5. -1 means there is nothing to play.
int32_t ZantrelFormManager::keyTarget() const
{
    BEngine* engine = context_.engine();
    if (!engine)
        return -1;
    const BEngineGuiState& gui = engine->guiState;
    if (gui.selectedAddress >= 0)
        return gui.selectedAddress;
    if (gui.selectedSlot >= 0)
        return gui.selectedSlot * BProgramContainer::kPrograms;
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        const BProgramContainer* container = engine->rack().slot(slot);
        if (container && !container->programList.empty())
            return slot * BProgramContainer::kPrograms + container->programList.front();
    }
    return -1;
}

// Returns true when the key is used up and false when others may still have it. A key without a
// note also counts as used up as long as there is a target.
bool ZantrelFormManager::playComputerKey(const QV::UIA::KeyEventData& key, bool down)
{
    const bool shift = (key.key & QV::UIA::KeyCode::ModShift) != 0;
    const bool control = (key.key & QV::UIA::KeyCode::ModCtrl) != 0;
    // The release below is judged by the modifiers of the last press, not by those held at the
    // release, since Shift or Ctrl may be let go before the note key.
    if (down) {
        shiftAtKeyDown_ = shift;
        controlAtKeyDown_ = control;
    }
    int32_t target = keyTarget();
    // Passing this test also proves that there is an engine, because keyTarget gives -1 without
    // one. The post at the end relies on it.
    if (target < 0)
        return false;
    // A negative scanKey means there is none; then the key code serves, with its modifier bits
    // masked off.
    const int32_t number = key.scanKey >= 0 ? key.scanKey : key.key & QV::UIA::KeyCode::KeyMask;
    const int32_t index = noteIndexOfKey(number);
    if (index < 0)
        return true;
    int32_t note = -1;
    int32_t velocity = 0;
    if (down) {
        // Ctrl alone plays nothing and is left to shortcuts, so in the next line control means
        // Ctrl with Shift. Q, index 12, plays 48 plain, 72 with Shift and 24 with both.
        if (control && !shift)
            return false;
        note = index + (control ? 12 : shift ? 60 : 36);
        keyNotes_[std::size_t(index)] = note;
        keySounding_[std::size_t(index)] = true;
        keyTargets_[std::size_t(index)] = target;
        // A velocity of 0 would be a release: notes go out at 1 to 127.
        velocity = std::clamp(gPreferences.kbForMIDIVelo, 1, 127);
    } else {
        note = keyNotes_[std::size_t(index)];
        if (note < 0)
            return true;
        if (controlAtKeyDown_ && !shiftAtKeyDown_)
            return false;
        // The release goes where the note went: sent to an instrument chosen
        // while the key was held, it would leave the note hanging.
        if (keySounding_[std::size_t(index)] && keyTargets_[std::size_t(index)] >= 0)
            target = keyTargets_[std::size_t(index)];
        keySounding_[std::size_t(index)] = false;
    }
    // Into the engine's table of user-interface MIDI events, which the
    // audio thread drains at each block start: on the slot's own channel,
    // not aimed at one instrument.
    context_.engine()->postGuiMidiEvent(target, note, velocity, false, -1);
    return true;
}

// Sends a release, velocity 0, for each key still marked as sounding, to the target its note went
// to. The exchange clears the mark, so a second call sends nothing more.
void ZantrelFormManager::endComputerKeyNotes()
{
    const int32_t current = keyTarget();
    for (std::size_t index = 0; index < keySounding_.size(); ++index) {
        if (!std::exchange(keySounding_[index], false))
            continue;
        const int32_t target = keyTargets_[index] >= 0 ? keyTargets_[index] : current;
        if (target >= 0 && context_.engine())
            context_.engine()->postGuiMidiEvent(target, keyNotes_[index], 0, false, -1);
    }
}

// --- Quitting and loading ---------------------------------------------------------------------------------

bool ZantrelFormManager::confirmQuit()
{
    // Without an engine there is nothing to lose and quitting is allowed. Edited multi scripts
    // settle the question at once; otherwise the slots are searched until one has unsaved changes.
    BEngine* engine = context_.engine();
    bool modified = engine && engine->rack().multiScriptsEdited;
    if (engine)
        for (int32_t slot = 0; slot < BBank::kSlotCount && !modified; ++slot)
            if (const BProgramContainer* container = engine->rack().slot(slot))
                modified = container->hasUnsavedChanges();
    if (!modified)
        return true;
    // 2 is the answer that goes ahead; any other result keeps the program open.
    return showNotice("Really quit? (changes will be lost)", 3, 2, 3) == 2;
}

const std::vector<std::string>& ZantrelFormManager::loadFileExtensions()
{
    // Entries must be upper case, since loadFile compares them with the upper-case extension of
    // the path.
    static const std::vector<std::string> extensions{"ZQI", "ZQB", "ZQM", "ZQSN"};
    return extensions;
}

bool ZantrelFormManager::loadFile(const BPath& path)
{
    BEngine* engine = context_.engine();
    // A load is refused while the context is busy, so it cannot start in the middle of other work.
    if (!engine || context_.busyCount() >= 1 || !path.exists())
        return false;
    const std::string extension = path.extensionUpper();
    const std::vector<std::string>& listed = loadFileExtensions();
    if (std::find(listed.begin(), listed.end(), extension) == listed.end())
        return false;
    // A ZQM file is not tied to one slot, so it needs no free one and goes on with address -1. The
    // other kinds take the first empty slot and are refused when the rack is full.
    if (extension == "ZQM") {
        loadIntoSlot(path, -1, false);
        return true;
    }
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        const BProgramContainer* container = engine->rack().slot(slot);
        if (!container || container->kind() == BProgramContainer::kEmpty) {
            loadIntoSlot(path, slot * BProgramContainer::kPrograms, false);
            return true;
        }
    }
    return false;
}

// Takes the first route available: the load hook, the header panel if it shows this engine, or the
// loaders directly. Whatever the route reports, the caller gets 0 for success and -1 for failure.
int32_t ZantrelFormManager::loadIntoSlot(const BPath& path, int32_t address, bool quiet)
{
    BEngine* engine = context_.engine();
    if (!engine)
        return -1;
    if (hooks_.loadCommand)
        return hooks_.loadCommand(path, address, quiet) == 0 ? 0 : -1;
    const std::string extension = path.extensionUpper();
    // The header panel's load commands, with their questions and messages.
    if (header_ && header_->engine() == engine) {
        if (extension == "ZQSN")
            return header_->loadSnapshot(path) ? 0 : -1;
        if (extension == "ZQM") {
            // The user's preference is switched off only for a quiet load and put back straight
            // after it, so the silence does not last.
            const bool ask = gPreferences.showReplaceMultiDialog;
            if (quiet)
                gPreferences.showReplaceMultiDialog = false;
            const bool loaded = header_->loadMulti(path);
            gPreferences.showReplaceMultiDialog = ask;
            return loaded ? 0 : -1;
        }
        return header_->loadFilesIntoSlot({path}, address < 0 ? -1 : address / BProgramContainer::kPrograms) ? 0
                                                                                                              : -1;
    }
    int32_t result = -1;
    if (extension == "ZQM") {
        const bool ask = gPreferences.showReplaceMultiDialog;
        if (quiet)
            gPreferences.showReplaceMultiDialog = false;
        result = LoadPatchFileInteractive(*engine, -1, false, path, quiet);
        gPreferences.showReplaceMultiDialog = ask;
    } else if (extension == "ZQSN") {
        result = snapshotFileServices().loadSnapshotFile(*engine, path, std::max(address, 0));
    } else {
        // Rounds the address down to the start of its slot: 2 * kPrograms + 5 loads at 2 *
        // kPrograms.
        const int32_t slot = address / BProgramContainer::kPrograms;
        result = LoadPatchFileInteractive(*engine, slot * BProgramContainer::kPrograms, false, path, quiet);
    }
    return result == 0 ? 0 : -1;
}

void ZantrelFormManager::loadNeighbourInstrument()
{
    // The request is taken before any test, so a step that is turned down below is not tried again
    // on the next call.
    const int32_t address = std::exchange(neighbourAddress_, -1);
    const int32_t direction = std::exchange(neighbourDirection_, 0);
    BEngine* engine = this->engine();
    if (!engine || address < 0)
        return;
    BPath own;
    engine->instrumentFilePath(own, address, true);
    // A name edited since the last load or save names no file yet: the step
    // goes on from the file the instrument was read from or written to, and
    // a failed step falls back to that file, so the instrument is not lost.
    if (const BProgram* program = engine->rack().program(address);
        program && !(own.exists() && own.isFile()) && program->path.exists() && program->path.isFile())
        own = program->path;
    if (own.isEmpty())
        return;
    const BPath neighbour = engine->neighbourInstrumentFile(own, direction == 1);
    if (neighbour.isEmpty() || neighbour == own)
        return;
    // The step replaces the instrument, and a failed step reloads its file:
    // edits not yet saved would be gone either way.
    if (const BProgram* edited = engine->rack().program(address); edited && edited->unsavedChanges
        && showNotice(kReplaceChangedQuestion, 3, 2, 3) != 2)
        return;
    const int32_t slot = address / BProgramContainer::kPrograms;
    // The matching unlock stands near the end. There must be no return between the two, or the
    // slot would stay locked.
    engine->lockInstrumentSlot(slot);
    if (hooks_.closeEditorPopups)
        hooks_.closeEditorPopups();
    BEngineDialogs* dialogs = engine->engineDialogs();
    // Stepping through a folder: a cancelled content question skips the file.
    if (dialogs)
        dialogs->setCancelContinues(true);
    BBank& rack = engine->rack();
    // Channel, program and mute are read before the instrument is removed and put back after
    // loading, whether the neighbour or the old file was loaded in the end.
    const int32_t channel = engine->slotMidiChannel(slot);
    const int32_t program = engine->slotCurrentProgram(slot);
    // A load unmutes its slot; stepping through sounds keeps the slot's
    // mixer as it was set, like its channel.
    const bool muted = rack.mute[slot];
    rack.removeInstrument(address);
    const int32_t result = LoadPatchFileInteractive(*engine, address, false, neighbour, false);
    bool loaded = result == PatchLoadResult::kLoaded;
    // A cancelled step comes here too. The old instrument is already removed, so its own file is
    // loaded again, quietly.
    if (!loaded) {
        rack.setCurrentInstrument(-1);
        loaded = LoadPatchFileInteractive(*engine, address, false, own, true) == PatchLoadResult::kLoaded;
    }
    // Reset after success and failure alike, or later loads would also treat a cancel as a skip.
    if (dialogs)
        dialogs->setCancelContinues(false);
    if (loaded) {
        rack.midiChannel[slot] = std::clamp(channel, 0, 64);
        engine->setSlotMute(slot, muted);
        if (BProgramContainer* container = rack.slot(slot); container && container->kind() == BProgramContainer::kBank)
            container->selectProgram(program, false);
        context_.queueChange({address, 0}, nullptr);
        refreshLayout(true, false);
        if (rack_)
            rack_->update();
    }
    engine->unlockInstrumentSlot(slot);
    // The loader is silent about a file it cannot open or read: without a
    // word the arrow would seem to do nothing, and the next press would
    // stop at the same file again.
    if (result != PatchLoadResult::kLoaded && result != PatchLoadResult::kCancelled && result < 7)
        showNotice(couldNotLoadText(neighbour).c_str(), 1, 0, 7);
}

// --- Locating -----------------------------------------------------------------------------------------------

BPath ZantrelFormManager::locateSample(const BPath& start) { return locate(false, start); }

BPath ZantrelFormManager::locateFolder(const BPath& start) { return locate(true, start); }

// Asks the user for a sample or folder and returns the choice, or an empty path. The GUI thread
// opens the dialog directly, since waiting for its own tick would never end. Other threads leave a
// request for the tick and sleep until it is answered or cancelled.
BPath ZantrelFormManager::locate(bool folder, const BPath& start)
{
    const bool onGui = guiThreadKnown_.load() && guiThread_ == std::this_thread::get_id();
    if (!ticking_.load() || onGui) {
        (folder ? folderStart_ : sampleStart_) = start;
        if (folder)
            runLocateFolderDialog();
        else
            runLocateSampleDialog();
        return folder ? folderResult_ : sampleResult_;
    }
    // One request at a time: a second thread waits here until the first
    // has its answer.
    std::lock_guard serial(requestLock_);
    // requestLock_ is always taken before this lock. wakeLocateWaiters takes only this one, so it
    // can end a wait while other threads queue behind requestLock_.
    std::unique_lock guard(locateLock_);
    if (locateCancelled_)
        return BPath();
    (folder ? folderStart_ : sampleStart_) = start;
    // Cleared before the request is raised, or the answer to the previous request would end this
    // wait at once.
    requestDone_ = false;
    (folder ? folderRequested_ : sampleRequested_) = true;
    // The wait gives up the lock while it sleeps, which lets the tick take the request. The
    // condition guards against wake-ups without cause.
    locateDone_.wait(guard, [&] { return requestDone_ || locateCancelled_; });
    if (locateCancelled_)
        return BPath();
    return folder ? folderResult_ : sampleResult_;
}

void ZantrelFormManager::wakeLocateWaiters()
{
    {
        // Pending requests are withdrawn as well, so a later tick opens no dialog that nobody
        // waits for. With the cancel flag set, new requests from other threads return an empty
        // path at once.
        std::lock_guard guard(locateLock_);
        locateCancelled_ = true;
        sampleRequested_ = false;
        folderRequested_ = false;
        requestDone_ = true;
    }
    locateDone_.notify_all();
}

void ZantrelFormManager::runLocateSampleDialog()
{
    const BPath folder = existingFolderOf(sampleStart_);
    // Cleared first, so a cancelled dialog or a missing hook gives an empty path, not the previous
    // choice.
    sampleResult_.clear();
    BPath chosen;
    const std::string name = sampleStart_.leaf().toText(false, BPath::kNativeStyle);
    if (hooks_.fileDialog && hooks_.fileDialog(27, folder, name, chosen))
        sampleResult_ = chosen;
}

void ZantrelFormManager::runLocateFolderDialog()
{
    folderResult_.clear();
    BPath chosen;
    if (hooks_.fileDialog && hooks_.fileDialog(33, folderStart_, std::string(), chosen))
        folderResult_ = chosen;
}

// --- Hints ---------------------------------------------------------------------------------------------------

void ZantrelFormManager::hideHint()
{
    // While a popup menu is open, hints are neither shown nor hidden from here.
    if (!QV::QGL::toolkitSettings().openPopupMenu)
        QV::QGL::FormManager::hideHint();
}

void ZantrelFormManager::showHintAt(QV::UIA::Point position, QV::UIA::Size minimum, const std::string& text)
{
    if (QV::QGL::toolkitSettings().openPopupMenu || text.empty())
        return;
    // Shown first: the label measures with the font of the hint window's form.
    showHint(hintLabel_);
    const int32_t height = std::max(hintLabel_.lineHeight() + 2, minimum.y);
    const int32_t width = std::max(hintLabel_.textWidth(text) + 12, minimum.x);
    // A hint that would run past the window's right edge, or the screen's
    // when the point lies beyond the window (an editor's own window), moves
    // left to end there; a text wider than that room starts at 0.
    int32_t right = std::numeric_limits<int32_t>::max();
    // Without a window the limit stays at the largest integer, and the hint is not moved left.
    if (QV::QGL::Frame* frame = hostingFrame(); frame && frame->window() && !frame->hasNoWindow()) {
        const QV::UIA::Point origin = frame->window()->clientToScreen({0, 0});
        const QV::GP::Rect work =
            QV::UIA::findNearestMonitor(origin.x + position.x, origin.y + position.y).workArea;
        // The work area is in screen coordinates while the label is placed in client coordinates,
        // so the window's origin is taken off. An empty work area sets no limit.
        if (!work.isEmpty())
            right = work.right - origin.x;
        const QV::UIA::Size client = windowClientSize();
        if (position.x < client.x && position.y >= 0 && position.y < client.y)
            right = std::min(right, client.x);
    }
    // With a limit of 480, a hint 112 wide asked for at 400 starts at min(400, 368) = 368 and ends
    // at 480.
    const int32_t left = std::max(std::min(position.x, right - width), 0);
    hintLabel_.setRect({left, position.y, left + width, position.y + height});
    hintLabel_.setTextString(text);
    // Again, so that the window takes the label's place and size.
    showHint(hintLabel_);
}

void ZantrelFormManager::showHelpTag(const std::string& key)
{
    showHelpText(LocalizedText::helpTags().getByText(key));
}

void ZantrelFormManager::showHelpText(const std::string& text)
{
    // Text sent while the info bar is hidden is dropped, not kept for when the bar returns.
    if (infoBar_ && infoBar_->isVisible())
        infoBar_->showHelpText(text);
}

void ZantrelFormManager::hintsSwitchedOff()
{
    if (infoBar_ && infoBar_->isVisible())
        infoBar_->clearHelpText();
}
