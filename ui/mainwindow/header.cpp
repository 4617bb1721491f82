/*
 * Runs the main window's header: the file and view menus, the meters, the shortcut keys and the
 * change between a full and a compact strip. Header hosts both strips, keeps one of them inactive
 * and hands timer ticks and keys to both. HeaderControls rebuilds the file menu as it opens and
 * stores the paths of its sub-menus; a pick is matched against these paths and goes to the recent
 * files, the quick-load lists or runMenuId. The stored paths hold just for the tree built last.
 * Commands that change the rack through ops_ are followed by refreshRack, so the views catch up.
 */
#include "ui/mainwindow/header.h"

#include "ui/mainwindow/edit_menu_support.h"

#include "ui/controls/button_menu.h"

#include "ui/quickload/quick_load_hooks.h"
#include "ui/quickload/quick_load_views.h"

#include "app/batch_dialogs.h"
#include "app/cursor_kinds.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"

#include "engine/model/bank.h"
#include "engine/patchio/batch_tools.h"
#include "engine/settings/preferences.h"
#include "engine/text/bstring.h"

#include "varave/gp/message_box.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

using namespace header_keys;
// Function keys have consecutive codes; handleKey relies on the same for F1 to F4.
constexpr int32_t kF9 = kF1 + 8;
constexpr int32_t kMessageYes = 2;
constexpr int32_t kIconQuestion = 3;
constexpr int32_t kButtonsYesNo = 2;
constexpr const char* kEraseMultiQuestion = "Erase Multi (i.e. discard all Instruments)?";
constexpr const char* kBatchResaveWarning =
    "WARNING: using this tool will affect and alter multiple patches at once!\nYou should only use it if you know "
    "exactly what you are doing!!\nAll currently loaded Instruments will be discarded.\n\nReally proceed?";
constexpr const char* kNoFreeSlot = "no free instrument slots available!";

// Any result other than kMessageYes counts as no, so a question left unanswered discards nothing.
bool askYes(const char* text) { return showEditMenuMessage(text, kIconQuestion, kButtonsYesNo) == kMessageYes; }

QuickLoadViews* quickLoadViewsOf(const ZantrelFormManager* manager)
{
    return manager ? quickLoadViews(*manager) : nullptr;
}

QV::UIA::WindowBase* mainWindowOf(const ZantrelFormManager* manager)
{
    // Manager, frame and window may each be missing. Callers take null as no dialog parent, or as
    // no conversion to screen coordinates.
    QV::QGL::Frame* frame = manager ? manager->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

bool startsWith(const QV::QGL::MenuPath& path, const QV::QGL::MenuPath& head)
{
    // The path has to be longer than the head: for head {5}, {5, 2} matches and {5} itself
    // doesn't. An empty head matches nothing, which keeps the cleared list paths from claiming
    // other entries.
    return !head.empty() && path.size() > head.size() && std::equal(head.begin(), head.end(), path.begin());
}

// Appends a copy of the entries below `fromPath` of one menu to the node at
// `toPath` of another: items with their texts and user data, sub-menus
// with their entries, separators, check items with their state. The copy
// stops at an entry of any other kind.
void copyMenuEntries(const QV::QGL::PopupMenuControlBase& from, const QV::QGL::MenuPath& fromPath,
                     QV::QGL::PopupMenuControlBase& to, const QV::QGL::MenuPath& toPath)
{
    using namespace QV::QGL::DETAIL;
    // Entries are copied in order and without gaps, so below a fresh node a path in the copy is
    // also the path in the source. runListPick relies on this.
    for (int32_t i = 0; i < from.childCount(fromPath); ++i) {
        QV::QGL::MenuPath at = fromPath;
        at.push_back(i);
        const MenuEntry* entry = from.entryAt(at);
        if (!entry)
            return;
        std::unique_ptr<MenuEntry> copy;
        switch (entry->kind()) {
        case MenuEntry::kCommon:
            copy = std::make_unique<CommonMenuEntry>();
            break;
        case MenuEntry::kSubMenu:
            copy = std::make_unique<SubMenuMenuEntry>();
            break;
        case MenuEntry::kSeparator:
            copy = std::make_unique<SeparatorMenuEntry>();
            break;
        case MenuEntry::kCheckbox: {
            auto check = std::make_unique<CheckboxMenuEntry>();
            // The cast holds because kind() has just named the entry a checkbox.
            check->checked = static_cast<const CheckboxMenuEntry&>(*entry).checked;
            copy = std::move(check);
            break;
        }
        default:
            return;
        }
        // The user data has to come along with the texts: runListPick compares it with the leaf
        // the source list holds at the same place.
        copy->label = entry->label;
        copy->hint = entry->hint;
        copy->value = entry->value;
        copy->valueKind = entry->valueKind;
        copy->enabled = entry->enabled;
        copy->second = entry->second;
        // Read before adding, as this is the index the new entry will get; the recursion below
        // needs it for its target path.
        const int32_t index = to.childCount(toPath);
        if (!to.addMenuEntry(toPath, std::move(copy)))
            return;
        // A sub-menu is filled after it has been added, since its entries need its node in the
        // target. A stop inside it ends that level, and this loop goes on with the next entry.
        if (entry->kind() == MenuEntry::kSubMenu) {
            QV::QGL::MenuPath sub = toPath;
            sub.push_back(index);
            copyMenuEntries(from, at, to, sub);
        }
    }
}

std::string numberedName(const char* format, int32_t n, const std::string& name)
{
    // Holds the numbered head alone; the name is joined outside it, so a long name isn't cut.
    // "Bank #%d - " with 3 and "Strings" gives "Bank #3 - Strings".
    char head[64];
    std::snprintf(head, sizeof head, format, n);
    return head + name;
}

std::string lastElement(const BPath& path)
{
    // An item of another sampler's file (a SoundFont preset, say) has no
    // elements of its own: its name is its last element.
    if (path.hasImplementation()) {
        const BPath leaf = path.leaf();
        return leaf.element(leaf.elementCount() - 1);
    }
    // Needs a path with at least one element, as the index would be -1 otherwise; buildMainMenu
    // skips empty paths before it asks.
    return path.element(path.elementCount() - 1);
}

} // namespace

// --- HeaderMeters --------------------------------------------------------------------------------

void HeaderMeters::bind(Module& panel, int32_t voices, int32_t memory, int32_t cpu, int32_t disk)
{
    // An id that isn't there, or isn't a label, gives null. The meters test each label before use,
    // so a form may leave some out.
    const auto label = [&panel](int32_t id) {
        QV::QGL::Control* found = nullptr;
        return dynamic_cast<QV::QGL::LabelControl*>(panel.findControl(found, id));
    };
    voices_ = label(voices);
    memory_ = label(memory);
    cpu_ = label(cpu);
    disk_ = label(disk);
    // The colours of the form are kept here for tick to put back after an overload, so they have
    // to be read before tick changes them.
    cpuColour_ = cpu_ ? cpu_->textColour() : 0;
    diskColour_ = disk_ ? disk_->textColour() : 0;
}

void HeaderMeters::tick(MainWindowEngineOps& ops, bool rewriteAlways)
{
    const int32_t voices = ops.activeVoices();
    // The number of voices is looked at on each tick, but the text is set just when it changed.
    if (voices != lastVoices_ && voices_) {
        lastVoices_ = voices;
        voices_->setTextString(std::to_string(voices));
    }
    // From 3 the counter passes 2, 1 and 0 on three ticks that end here, and the fourth reaches -1
    // and goes on. Memory, CPU and disk are thus renewed on one tick in four.
    if (--countdown_ >= 0)
        return;
    countdown_ = 3;
    const double memory = double(ops.sampleMemory());
    if (memory != lastMemory_ && memory_) {
        lastMemory_ = memory;
        BString text;
        text.formatByteSize(memory, false);
        memory_->setText(text.text());
    }
    // The processing load is a percentage already, while the streaming load is a fraction: 0.5
    // shows as 50%. Both are cut to whole numbers, so changes below one percent don't count as a
    // change.
    const int32_t cpu = int32_t(ops.processingLoad());
    const int32_t disk = int32_t(ops.streamingLoad() * 100.0f);
    if (cpu_ && (rewriteAlways || cpu != lastCpu_))
        cpu_->setTextString(std::to_string(cpu) + "%");
    if (disk_ && (rewriteAlways || disk != lastDisk_))
        disk_->setTextString(std::to_string(disk) + "%");
    lastCpu_ = cpu;
    lastDisk_ = disk;
    // The take call stands first so that it's made on each pass; behind the comparison it would be
    // skipped at a load above 99. The disk has no such limit and goes by its overload mark alone.
    const bool cpuOver = ops.takeProcessingOverload() || cpu > 99;
    const bool diskOver = ops.takeStreamingOverload();
    // The colour is set just when the state changes, which is why the old states are overwritten
    // after these tests.
    if (cpu_ && cpuOver != cpuOverloaded_)
        cpu_->setTextColour(cpuOver ? kOverloadColour : cpuColour_);
    if (disk_ && diskOver != diskOverloaded_)
        disk_->setTextColour(diskOver ? kOverloadColour : diskColour_);
    cpuOverloaded_ = cpuOver;
    diskOverloaded_ = diskOver;
}

// --- HeaderControls ------------------------------------------------------------------------------

QV::QGL::Form* HeaderControls::create() { return new (std::nothrow) HeaderControls; }

// The lambda puts off engine() until it's called, so no engine pointer is fixed while the form is
// being constructed.
HeaderControls::HeaderControls() : engineOps_([this] { return engine(); }) {}

HeaderControls::~HeaderControls() = default;

void HeaderControls::buildForm()
{
    // The base class goes first, as the controls looked up below belong to the form it builds.
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    // A control of another class leaves the pointer null, and the code that uses the menus tests
    // for that.
    fileMenu_ = dynamic_cast<ButtonMenuControl2*>(bindControl(found, kFileMenu));
    viewMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(bindControl(found, kViewMenu));
    bindControl(found, kOptions);
    bindControl(found, kRestart);
    meters_.bind(*this, kVoices, kMemory, kCpu, kDisk);
    if (viewMenu_) {
        // The order is that of the flags in refreshViewMenu and of the entry values in
        // runViewEntry: index i is position, id and flag at once. A new view needs its place in
        // all of them.
        static constexpr const char* kViewTexts[] = {"Browser (F1)", "Master (F4)",   "Info (F9)",
                                                     "Outputs (F2)", "Keyboard (F3)", "Quickload (Ctrl+F)"};
        QV::QGL::PopupMenu& model = viewMenu_->model();
        // Cleared first, so that building again doesn't double the items.
        model.removeAllItems();
        for (int32_t i = 0; i < int32_t(std::size(kViewTexts)); ++i) {
            model.addItem(kViewTexts[i], nullptr, i);
            model.setItemState(i, kHiddenState);
        }
        refreshViewMenu();
    }
}

void HeaderControls::buildMainMenu()
{
    if (!fileMenu_)
        return;
    EasyPopupMenuControl& menu = fileMenu_->menuControl();
    // The stored paths go together with the tree they point into; one left over could take an
    // entry of the new menu for a list entry.
    menu.clearMenuTree();
    recentPath_.clear();
    instrumentListPath_.clear();
    bankListPath_.clear();
    const QV::QGL::MenuPath top;
    const int32_t edited = ops_->editedInstrument();
    // While an instrument is being edited the menu holds just the save commands. The instrument's
    // number is added to the first id of a range, and runMenuId subtracts it again.
    if (edited >= 0) {
        std::string name;
        ops_->instrumentName(edited, name);
        addMenuItem(menu, top, "Save edited instrument - \"" + name + "\" as...", kSaveEditedFirst + edited);
        addMenuItem(menu, top, "Save as default instrument", kSaveDefaultFirst + edited);
        addMenuSeparator(menu, top);
        addMenuItem(menu, top, "Save multi as...", kSaveMulti);
        return;
    }
    addMenuItem(menu, top, "New instrument", kNewInstrument);
    addMenuItem(menu, top, "New instrument bank", kNewBank);
    addMenuItem(menu, top, "Load...", kLoad);

    // The number of entries so far is the index the next one gets, so it's read before the
    // sub-menu is added: after the three entries above this is {3}.
    recentPath_ = {menu.childCount(top)};
    addMenuSubMenu(menu, top, "Load recent...", -1);
    // The stored count may be anything: it is kept to the history's slots,
    // and slots without a path are skipped.
    const int32_t count = std::clamp(gPreferences.recentFileCount, 0, kRecentFileSlots);
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        const BPath& path = gPreferences.recentFileNameNr[std::size_t(i)];
        if (path.isEmpty())
            continue;
        // The id is the history slot and not the place in the menu: with slot 1 empty, the second
        // item carries id 2.
        addMenuItem(menu, recentPath_, lastElement(path), i);
        any = true;
    }
    // The placeholder's id of -1 is turned down in runMenuPick, so picking it does nothing.
    if (!any)
        addMenuItem(menu, recentPath_, "no history available!", -1);
    addMenuSeparator(menu, top);

    // The quick-load lists as they are now, for a new instrument or bank.
    bool lists = false;
    // Goes over both lists, each with the member that keeps its path. A list without a popup
    // leaves that path empty, so no pick can match it.
    if (QuickLoadViews* views = quickLoadViewsOf(formManager()))
        for (const auto& [popup, text, handle] :
             {std::tuple{Header::kInstrumentListPopup, "New instrument from list", &instrumentListPath_},
              std::tuple{Header::kBankListPopup, "New instrument bank from list", &bankListPath_}})
            if (const EasyPopupMenuControl* source = views->popup(popup)) {
                *handle = {menu.childCount(top)};
                addMenuSubMenu(menu, top, text, -1);
                // The empty source path stands for the root, so the whole list is copied below the
                // new sub-menu.
                copyMenuEntries(*source, {}, menu, *handle);
                lists = true;
            }
    if (lists)
        addMenuSeparator(menu, top);

    const QV::QGL::MenuPath saveAs{menu.childCount(top)};
    addMenuSubMenu(menu, top, "Save as...", -1);
    bool saveable = false;
    // Slots that hold neither a bank nor a single instrument are left out. Names count from 1 and
    // ids from 0: slot 2 shows as #3 and gets kSaveSlotFirst + 2.
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        std::string name;
        const int32_t kind = ops_->slotKind(slot, name);
        if (kind == BProgramContainer::kBank)
            addMenuItem(menu, saveAs, numberedName("Bank #%d - ", slot + 1, name), kSaveSlotFirst + slot);
        else if (kind == BProgramContainer::kSingle)
            addMenuItem(menu, saveAs, numberedName("Instrument #%d - ", slot + 1, name), kSaveSlotFirst + slot);
        else
            continue;
        saveable = true;
    }
    // With nothing to save the sub-menu stays in its place, but greyed out.
    if (QV::QGL::DETAIL::MenuEntry* entry = menu.entryAt(saveAs))
        entry->enabled = saveable;
    addMenuItem(menu, top, "Save multi as...", kSaveMulti);
    addMenuItem(menu, top, "Save as default multi", kSaveDefaultMulti);
    addMenuSeparator(menu, top);
    addMenuItem(menu, top, "Reset multi", kResetMulti);
    addMenuSeparator(menu, top);
    addMenuItem(menu, top, "Batch re-save", kBatchResave);
    addMenuItem(menu, top, "Collect samples/Batch compress", kBatchCollect);
    addMenuSeparator(menu, top);
    const QV::QGL::MenuPath purge{menu.childCount(top)};
    addMenuSubMenu(menu, top, "Global purge", -1);
    addMenuItem(menu, purge, "Reset markers", kResetMarkers);
    addMenuItem(menu, purge, "Update sample pool", kUpdatePool);
    addMenuSeparator(menu, purge);
    addMenuItem(menu, purge, "Purge all samples", kPurgeAll);
    addMenuItem(menu, purge, "Reload all samples", kReloadAll);
}

void HeaderControls::refreshRack()
{
    // Used after the rack changed: the record is queued for this form, then the manager, if there
    // is one, refreshes its views.
    const ChangeRecord rack{-1, 0};
    queueChange(&rack, true);
    if (ZantrelFormManager* manager = formManager())
        manager->refreshViews();
}

void HeaderControls::runMenuPick(const QV::QGL::MenuPath& path)
{
    if (!fileMenu_ || path.empty())
        return;
    const EasyPopupMenuControl& menu = fileMenu_->menuControl();
    const QV::QGL::DETAIL::MenuEntry* entry = menu.entryAt(path);
    if (!entry)
        return;
    // The lists are tested before any id is read, because copied entries carry the values of their
    // source lists, which mean nothing to runMenuId.
    if (startsWith(path, instrumentListPath_) || startsWith(path, bankListPath_)) {
        runListPick(path, startsWith(path, bankListPath_));
        return;
    }
    const int32_t id = entry->id();
    // Matches entries exactly one level below the recent node, so the node itself is no pick. Ids
    // in there are history slots and would be mistaken for commands in runMenuId.
    const bool inRecent = !recentPath_.empty() && path.size() == recentPath_.size() + 1 &&
                          std::equal(recentPath_.begin(), recentPath_.end(), path.begin());
    if (inRecent) {
        if (id < 0 || id >= kRecentFileSlots || !engine())
            return;
        // Taken by value, so that a change of the history during loading can't alter the path in
        // use.
        const BPath path = gPreferences.recentFileNameNr[std::size_t(id)];
        if (path.extension(true) == "ZQM")
            loadMulti(path);
        else
            loadFilesIntoSlot({path}, -1);
        refreshRack();
        return;
    }
    runMenuId(id);
}

void HeaderControls::runListPick(const QV::QGL::MenuPath& path, bool bank)
{
    QuickLoadViews* views = quickLoadViewsOf(formManager());
    if (!views || !fileMenu_)
        return;
    const QV::QGL::MenuPath& handle = bank ? bankListPath_ : instrumentListPath_;
    // Cuts the sub-menu's own path off the front: with the list at {5}, a pick of {5, 2, 0}
    // becomes {2, 0}, its path within the source list.
    const QV::QGL::MenuPath within(path.begin() + std::ptrdiff_t(handle.size()), path.end());
    // The copy was taken as the menu opened and the list may have changed
    // since: only an entry the list still holds at that place is loaded.
    const QL::Leaf* leaf = views->chosenItem(bank ? Header::kBankListPopup : Header::kInstrumentListPopup, within);
    if (!leaf || fileMenu_->menuControl().userDataAt(path) != leaf)
        return;
    // The slot is made after the entry has been checked, so an outdated pick leaves no empty
    // instrument or bank behind.
    int32_t address = -1;
    if (bank) {
        // A new bank is addressed by its first program: slot 2 gives 2 * kPrograms. With no free
        // slot the address stays negative and the load is called off below.
        const int32_t slot = ops_->newBank();
        address = slot >= 0 ? slot * BProgramContainer::kPrograms : -1;
    } else {
        address = ops_->newInstrument();
    }
    if (address < 0) {
        // A negative address would load over the panel's own instrument.
        showEditMenuMessage(kNoFreeSlot, QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
        return;
    }
    loadQuickLoadLeaf(BPath::fromFileName(leaf->target()), address);
    refreshRack();
}

void HeaderControls::runBatchResave()
{
    if (!askYes(kBatchResaveWarning))
        return;
    // The rack is emptied as soon as the warning is confirmed, before a folder is chosen.
    ops_->clearRack();
    refreshRack();
    CustomFileDialog dialog(mainWindowOf(formManager()));
    dialog.setKind(kLocateFolderDialog);
    BPath prompt;
    // run() takes a path, so the prompt is wrapped in one; it names no folder.
    prompt.setText("choose base folder", BPath::kNativeStyle);
    if (!dialog.run(prompt) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
        return;
    BPath folder = dialog.selectedPath(0);
    folder.markAsFolder();
    BEngine* engine = this->engine();
    if (!engine)
        return;
    // Stays until the function ends, so the wait cursor covers the whole run.
    ScopedCursor busy(kWaitCursor, this);
    // Sample paths stay relative to each patch, so the folder can move.
    ::runBatchResave(*engine, folder, false);
}

void HeaderControls::runMenuId(int32_t id)
{
    switch (id) {
    case kNewInstrument:
        ops_->newInstrument();
        refreshRack();
        return;
    case kNewBank:
        ops_->newBank();
        refreshRack();
        return;
    case kLoad:
        loadPatchViaDialog();
        return;
    case kSaveMulti:
        // savePatch takes -1 for the multi, a slot number with false and a program's address with
        // true. The last argument asks for saving as the default.
        savePatch(-1, false, false);
        return;
    case kSaveDefaultMulti:
        savePatch(-1, false, true);
        return;
    case kResetMulti:
        if (askYes(kEraseMultiQuestion)) {
            ops_->clearRack();
            refreshRack();
        }
        return;
    case kBatchResave:
        runBatchResave();
        return;
    case kBatchCollect:
        // Collecting starts from an empty rack, so it asks the same question as resetting the
        // multi; a no ends it with the rack untouched.
        if (!askYes(kEraseMultiQuestion))
            return;
        ops_->clearRack();
        refreshRack();
        if (ZantrelFormManager* manager = formManager())
            openBatchCollect(*manager);
        return;
    case kResetMarkers:
        ops_->resetPlayedMarks();
        return;
    case kUpdatePool:
    case kPurgeAll:
    case kReloadAll:
        // The three purge commands share one call and differ in the number passed; the rack is
        // refreshed after each.
        ops_->purgeSamples(id == kUpdatePool ? 2 : id == kPurgeAll ? 4 : 5);
        refreshRack();
        return;
    default:
        break;
    }
    // Each range ends where the next begins, so the three first ids have to stay in rising order.
    // An edited instrument 5 arrives as kSaveEditedFirst + 5 and is saved as program 5.
    if (id >= kSaveSlotFirst && id < kSaveEditedFirst)
        savePatch(id - kSaveSlotFirst, false, false);
    else if (id >= kSaveEditedFirst && id < kSaveDefaultFirst)
        savePatch(id - kSaveEditedFirst, true, false);
    else if (id >= kSaveDefaultFirst && id <= kSaveDefaultLast)
        savePatch(id - kSaveDefaultFirst, true, true);
}

void HeaderControls::refreshViewMenu()
{
    ZantrelFormManager* manager = formManager();
    if (!viewMenu_ || !manager)
        return;
    // The manager's flags are the state that counts; the menu's check marks are copied from them
    // on each tick, so changes made elsewhere show up too.
    const bool flags[] = {manager->showBrowser,     manager->masterVisible,   manager->showInfoBar,
                          manager->outputsVisible, manager->keyboardVisible, manager->quickloadVisible};
    QV::QGL::PopupMenu& model = viewMenu_->model();
    for (int32_t i = 0; i < int32_t(std::size(flags)) && i < model.itemCount(); ++i)
        model.setItemState(i, flags[i] ? kShownState : kHiddenState);
    // An edited instrument hides the quick-load panel, so its entry can't be chosen meanwhile.
    model.setItemDisabled(kViewQuickload, ops_->editedInstrument() >= 0);
}

void HeaderControls::runViewEntry(int32_t entry, bool shown)
{
    ZantrelFormManager* manager = formManager();
    if (!manager)
        return;
    // Browser, master and quick-load take on the state in `shown`. Info, outputs and keyboard
    // ignore it and go by the manager's own flags.
    switch (entry) {
    case kViewBrowser:
        if (shown)
            manager->revealBrowser();
        else {
            manager->showBrowser = false;
            manager->requestRelayout(true);
        }
        return;
    case kViewMaster:
        manager->masterVisible = shown;
        break;
    case kViewInfo:
        manager->setInfoBarShown(!manager->showInfoBar);
        return;
    case kViewOutputs:
    case kViewKeyboard: {
        // A reference, so that both entries share the code below. With the quick-load panel in
        // sight, an outputs flag that was already set stays set and the panel comes back;
        // otherwise the flag flips.
        bool& flag = entry == kViewOutputs ? manager->outputsVisible : manager->keyboardVisible;
        // Only a quick-load panel in sight gives way: an edited instrument
        // hides it, and the entry then toggles its own panel.
        if (manager->quickloadVisible && ops_->editedInstrument() < 0) {
            manager->quickloadVisible = false;
            flag = true;
        } else {
            flag = !flag;
        }
        break;
    }
    case kViewQuickload:
        manager->quickloadVisible = shown;
        break;
    default:
        return;
    }
    // Reached by the entries that just changed a flag: the new layout is what makes the change
    // visible.
    manager->requestRelayout(true);
}

void HeaderControls::saveSelected(bool saveAs)
{
    const int32_t edited = ops_->editedInstrument();
    const int32_t slot = ops_->selectedSlot();
    // An edited instrument goes before the selected slot, and with neither there's nothing to
    // save. Slot 3 gives 3 * kPrograms, which the quick save splits back into slot 3 and program
    // 0.
    const int32_t address = edited >= 0 ? edited : slot >= 0 ? slot * BProgramContainer::kPrograms : -1;
    if (address < 0)
        return;
    if (saveAs && edited < 0)
        // The slot as its "Save as..." entry saves it: a bank whole.
        savePatch(slot, false, false);
    else if (saveAs)
        savePatch(edited, true, false);
    else
        quickSave(address / BProgramContainer::kPrograms, address % BProgramContainer::kPrograms);
}

bool HeaderControls::handleKey(int32_t word)
{
    // Returning false leaves the key to others, so combinations with Alt aren't taken here.
    if (word & kAltBit)
        return false;
    ZantrelFormManager* manager = formManager();
    if (!manager)
        return false;
    // Takes the modifier bits off, so the comparisons below see the bare key.
    const int32_t key = word & kKeyMask;
    const bool ctrl = (word & kCtrlBit) != 0;
    const bool shift = (word & kShiftBit) != 0;
    const bool plain = !ctrl && !shift;
    // Shift isn't tested here, so Ctrl+Shift+N does the same. Ctrl+S is the one combination that
    // tells them apart: with Shift it asks for a new name.
    if (ctrl && key == 'N') {
        runMenuId(kNewInstrument);
        return true;
    }
    if ((ctrl && key == 'I') || key == kF9) {
        manager->setInfoBarShown(!manager->showInfoBar);
        return true;
    }
    if (ctrl && key == 'O') {
        runMenuId(kLoad);
        return true;
    }
    if (ctrl && key == 'S') {
        saveSelected(shift);
        return true;
    }
    // The keys the view menu names beside its entries do what the entries
    // do: F2 and F3 bring their panel back in place of a shown quick-load
    // panel, and Ctrl+F does nothing while its entry is unavailable.
    if (ctrl && key == 'F') {
        if (ops_->editedInstrument() < 0)
            runViewEntry(kViewQuickload, !manager->quickloadVisible);
        // The key counts as used even while an instrument is edited, so it isn't passed on to do
        // something else.
        return true;
    }
    // Just F1 to F4 without modifiers go on. The keys aren't in the order of the menu: F2 and F3
    // stand for outputs and keyboard, F4 for the master.
    if (!plain || key < kF1 || key > kF1 + 3)
        return false;
    switch (key - kF1) {
    case 0:
        runViewEntry(kViewBrowser, !manager->showBrowser);
        break;
    case 1:
        runViewEntry(kViewOutputs, true);
        break;
    case 2:
        runViewEntry(kViewKeyboard, true);
        break;
    default:
        runViewEntry(kViewMaster, !manager->masterVisible);
        break;
    }
    return true;
}

bool HeaderControls::handleEvent(int32_t code, intptr_t data)
{
    // The strip out of sight gets ticks and keys from Header too; without this test a shortcut
    // could run in both strips.
    if (inactive_)
        return Module::handleEvent(code, data);
    // A tick isn't used up here: it goes on to the base class below.
    if (code == QV::QGL::kTimerTickEvent) {
        refreshViewMenu();
        meters_.tick(*ops_, true);
    }
    // The event data is a pointer to the key data, so zero is ruled out before it's read. A key
    // that was handled ends here.
    if (code == QV::UIA::kKeyDownEvent && data &&
        handleKey(reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key))
        return true;
    return Module::handleEvent(code, data);
}

bool HeaderControls::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (inactive_)
        return Module::onControlEvent(controlId, code, data);
    // The menu is built from the state of this moment: the edited instrument, the history, the
    // lists and the filled slots.
    if (controlId == kFileMenu && code == 100101) {
        buildMainMenu();
        return false;
    }
    if (code != 100001)
        return Module::onControlEvent(controlId, code, data);
    switch (controlId) {
    case kFileMenu:
        // Two pointers deep: the event data leads to a notice, whose own data leads to the path
        // picked. Either may be null, and then nothing runs.
        if (data) {
            const auto& notice = *reinterpret_cast<const ButtonMenuNotice*>(data);
            if (notice.data)
                runMenuPick(*reinterpret_cast<const QV::QGL::MenuPath*>(notice.data));
        }
        return true;
    case kOptions:
        if (ZantrelFormManager* manager = formManager())
            manager->showOptions();
        return true;
    case kRestart: {
        ScopedCursor busy(kWaitCursor, this);
        ops_->restart();
        return true;
    }
    case kViewMenu:
        if (viewMenu_) {
            // The item's check state is passed on as the visibility wanted.
            const int32_t entry = viewMenu_->model().selectedIndex();
            runViewEntry(entry, viewMenu_->model().itemState(entry) == kShownState);
        }
        return true;
    default:
        return Module::onControlEvent(controlId, code, data);
    }
}

// --- Header --------------------------------------------------------------------------------------

void Header::buildForm()
{
    // A second call would take widths already changed by the layout for the natural ones, so the
    // form is built once.
    if (built_)
        return;
    built_ = true;
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    strip_ = dynamic_cast<QV::QGL::SubFormControl*>(findControl(found, kStrip));
    compactStrip_ = dynamic_cast<QV::QGL::SubFormControl*>(findControl(found, kCompactStrip));
    // These widths are the base for setLayoutValues. The embedded form's width is preferred, and
    // the control's own is used when no form is embedded.
    for (auto [control, natural] : {std::pair{strip_, &naturalWidth_}, std::pair{compactStrip_, &compactNaturalWidth_}})
        if (control)
            *natural = control->embeddedForm() ? control->embeddedForm()->width() : control->width();
    compactSwitch_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kCompactSwitch));
    if (compactSwitch_)
        compactSwitch_->setValue(1);
    // Comes last because it shows, hides and activates the strips found above; the header starts
    // with the full one.
    setMiniView(false);
}

HeaderControlsMini* Header::compactControls() const noexcept
{
    // Null without the strip, without a form in it or with a form of another class; callers test
    // for it.
    return compactStrip_ ? dynamic_cast<HeaderControlsMini*>(compactStrip_->embeddedForm()) : nullptr;
}

HeaderControls* Header::controls() const noexcept
{
    return strip_ ? dynamic_cast<HeaderControls*>(strip_->embeddedForm()) : nullptr;
}

void Header::setLayoutValues(int32_t left, int32_t rackExtra)
{
    HeaderPanel::setLayoutValues(left, rackExtra);
    for (auto [control, natural] : {std::pair{strip_, naturalWidth_}, std::pair{compactStrip_, compactNaturalWidth_}}) {
        if (!control)
            continue;
        // Counted from the natural width and not the current one, so repeated calls don't add up:
        // 600 with 150 extra gives 750, and with 0 extra gives 600 again. A large negative extra
        // stops at 0.
        const int32_t width = std::max(natural + rackExtra, 0);
        const int32_t height = control->height();
        control->setRect({left, kStripTop, left + width, kStripTop + height});
        // The control and the form inside it have separate sizes, so the form is set to match.
        if (QV::QGL::Form* form = control->embeddedForm())
            form->setSize(width, height);
    }
}

void Header::setBrowserHidden(bool hidden)
{
    HeaderPanel::setBrowserHidden(hidden);
    setLogoPictures(hidden);
}

void Header::setLogoPictures(bool alternate)
{
    // Remembered for setMiniView, which sets the pictures again without knowing whether the
    // browser is hidden.
    alternateLogos_ = alternate;
    const bool narrow = alternate || miniView();
    QV::QGL::Control* found = nullptr;
    if (auto* product = dynamic_cast<QV::QGL::SwitchControl*>(findControl(found, kProductLogo)))
        product->setPicture(narrow ? kNarrowLogoPicture : kProductLogoPicture);
    if (auto* second = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kSecondLogo)))
        second->setPicture(narrow ? kNarrowLogoPicture : kSecondLogoPicture);
}

bool Header::popupBankList(QV::UIA::Point at, int32_t address) { return popupList(kBankListPopup, at, address); }

bool Header::popupInstrumentList(QV::UIA::Point at, int32_t address)
{
    return popupList(kInstrumentListPopup, at, address);
}

bool Header::popupList(int32_t popup, QV::UIA::Point at, int32_t address)
{
    // Dropped first, so that a popup that can't be shown leaves no address of an earlier one
    // behind.
    pendingTarget_ = -1;
    ZantrelFormManager* manager = formManager();
    QuickLoadViews* views = quickLoadViewsOf(manager);
    if (!views)
        return false;
    // The listener has to be in place before the popup opens, as the pick comes back to this
    // form's onControlEvent.
    views->setSelectionListener(popup, this);
    if (QV::UIA::WindowBase* window = mainWindowOf(manager))
        at = window->clientToScreen(at);
    // Set before showing, so a pick that arrives while showPopup still runs finds its address.
    pendingTarget_ = address;
    if (views->showPopup(popup, at, *this))
        return true;
    pendingTarget_ = -1;
    return false;
}

void Header::runListPick(int32_t popup, const QV::QGL::MenuPath& path)
{
    // Reads and clears in one step, so one popup leads to at most one load; a further pick finds
    // -1 and ends here.
    const int32_t address = std::exchange(pendingTarget_, -1);
    QuickLoadViews* views = quickLoadViewsOf(formManager());
    if (!views || address < 0)
        return;
    if (const QL::Leaf* leaf = views->chosenItem(popup, path))
        loadQuickLoadLeaf(BPath::fromFileName(leaf->target()), address);
}

void Header::setMiniView(bool mini)
{
    // The base class goes first, since setLogoPictures asks miniView() for the new state.
    HeaderPanel::setMiniView(mini);
    setLogoPictures(alternateLogos_);
    // The switch counts the other way round: 0 is the compact view and 1 the full one, as
    // onControlEvent reads it.
    if (compactSwitch_)
        compactSwitch_->setValue(mini ? 0 : 1);
    for (auto [control, shown] : {std::pair{strip_, !mini}, std::pair{compactStrip_, mini}})
        if (control) {
            control->setVisible(shown);
            control->setEnabled(shown);
        }
    // Hiding the strip isn't enough, because handleEvent calls both forms directly; the inactive
    // flag is what keeps the hidden one quiet.
    if (HeaderControls* full = controls())
        full->setInactive(mini);
    if (HeaderControlsMini* compact = compactControls())
        compact->setInactive(!mini);
}

bool Header::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Acts on the press and not the release. The right and bottom edges lie outside a logo, so
        // for left 10 and right 50 the last column that counts is 49.
        if (mouse.button == QV::UIA::MouseButton::Left && mouse.action != QV::UIA::kMouseRelease)
            for (const int32_t id : {int32_t(kMakerLogo), int32_t(kProductLogo)})
                if (const QV::QGL::Control* logo = QV::QGL::Form::findControl(id);
                    logo && logo->isVisible() && mouse.x >= logo->rect().left && mouse.x < logo->rect().right &&
                    mouse.y >= logo->rect().top && mouse.y < logo->rect().bottom) {
                    if (ZantrelFormManager* manager = formManager())
                        manager->showAbout();
                    return true;
                }
    }
    // The inactive strip passes everything on untouched.
    if (code == QV::QGL::kTimerTickEvent || code == QV::UIA::kKeyDownEvent) {
        bool handled = false;
        if (HeaderControls* full = controls())
            handled = full->handleEvent(code, data);
        // The call stands before the "||", so the compact strip gets the event even when the full
        // one has handled it.
        if (HeaderControlsMini* compact = compactControls())
            handled = compact->handleEvent(code, data) || handled;
        // A handled key stops here, while a tick goes on to the base class whatever the strips
        // returned.
        if (handled && code == QV::UIA::kKeyDownEvent)
            return true;
    }
    return HeaderPanel::handleEvent(code, data);
}

bool Header::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Picks from the two popups arrive under these ids, with a pointer to the path as data.
    // They're used up here even when there is no path to run.
    if (controlId == kInstrumentListId || controlId == kBankListId) {
        if (code == QV::QGL::kValueChangedEvent && data)
            runListPick(controlId == kInstrumentListId ? kInstrumentListPopup : kBankListPopup,
                        *reinterpret_cast<const QV::QGL::MenuPath*>(data));
        return true;
    }
    if (controlId == kCompactSwitch && code == 100001 && compactSwitch_) {
        ZantrelFormManager* manager = formManager();
        if (!manager)
            return true;
        // The change goes through the manager and not straight to this form's setMiniView. Before
        // the compact view comes on, the full strip gets selectSlotStep(0), while it's still the
        // active one.
        if (compactSwitch_->value() == 0) {
            if (HeaderControls* full = controls())
                full->selectSlotStep(0);
            manager->setMiniView(true);
        } else {
            manager->setMiniView(false);
        }
        return true;
    }
    return HeaderPanel::onControlEvent(controlId, code, data);
}
