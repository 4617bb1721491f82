/*
 * Drives the compact strip: its controls are bound once when the form is built, after which ticks,
 * keys and control events do the work. Menu picks and shortcuts either flip visibility flags on
 * the form manager and ask for a relayout, or go to the engine operations and the patch load and
 * save helpers. The view menu holds no state of its own; its marks are copied from the manager's
 * flags. While the strip is inactive both event handlers hand straight over to the base.
 */
#include "ui/mainwindow/header.h"

#include "ui/mainwindow/edit_menu_support.h"

#include "ui/controls/button_menu.h"

#include "app/cursor_kinds.h"
#include "app/form_manager.h"

#include "engine/model/bank.h"

#include "ui/window/window_events.h"

#include <new>

namespace {

using namespace header_keys;
constexpr int32_t kF3 = kF1 + 2;

} // namespace

QV::QGL::Form* HeaderControlsMini::create() { return new (std::nothrow) HeaderControlsMini; }

// The lambda looks the engine up when it is called instead of fixing a pointer here.
HeaderControlsMini::HeaderControlsMini() : engineOps_([this] { return engine(); }) {}

void HeaderControlsMini::buildForm()
{
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    fileMenu_ = dynamic_cast<ButtonMenuControl2*>(bindControl(found, kFileMenu));
    viewMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(bindControl(found, kViewMenu));
    // No pointer is kept for these buttons; onControlEvent tells them apart by id.
    for (const int32_t id : {int32_t(kRestart), int32_t(kNext), int32_t(kPrevious), int32_t(kOptions)})
        bindControl(found, id);
    meters_.bind(*this, kVoices, kMemory, kCpu, kDisk);
    if (viewMenu_) {
        QV::QGL::PopupMenu& model = viewMenu_->model();
        // Starting from an empty list makes the two entries indices 0 and 1, which refreshViewMenu
        // and runViewEntry rely on.
        model.removeAllItems();
        model.addItem("Keyboard", nullptr, 0);
        model.addItem("Quickload", nullptr, 1);
        refreshViewMenu();
    }
}

void HeaderControlsMini::buildFileMenu()
{
    if (!fileMenu_)
        return;
    EasyPopupMenuControl& menu = fileMenu_->menuControl();
    menu.clearMenuTree();
    const QV::QGL::MenuPath top;
    const int32_t slot = ops_->currentSlot();
    // The slot's first instrument address; with no slot selected it is -1, which leads to the
    // "Load..." branch.
    const int32_t address = slot >= 0 ? slot * BProgramContainer::kPrograms : -1;
    std::string name;
    if (address >= 0 && ops_->instrumentName(address, name)) {
        // The address travels inside the entry id: address 5 becomes 1005 here and 10005 for the
        // default entry, and runFileMenuId subtracts the same base again.
        addMenuItem(menu, top, "Save instrument - \"" + name + "\" as...", HeaderControls::kSaveEditedFirst + address);
        addMenuItem(menu, top, "Save as default instrument", HeaderControls::kSaveDefaultFirst + address);
        addMenuSeparator(menu, top);
        addMenuItem(menu, top, "Save multi as...", HeaderControls::kSaveMulti);
    } else {
        addMenuItem(menu, top, "Load...", HeaderControls::kLoad);
    }
}

// The single ids lie below 1000 and the two address ranges do not overlap, so 1005 saves address 5
// and 10005 saves it as the default. Other ids do nothing.
void HeaderControlsMini::runFileMenuId(int32_t id)
{
    if (id == HeaderControls::kLoad)
        loadPatchViaDialog();
    else if (id == HeaderControls::kSaveMulti)
        savePatch(-1, false, false);
    else if (id >= HeaderControls::kSaveEditedFirst && id < HeaderControls::kSaveDefaultFirst)
        savePatch(id - HeaderControls::kSaveEditedFirst, true, false);
    else if (id >= HeaderControls::kSaveDefaultFirst && id <= HeaderControls::kSaveDefaultLast)
        savePatch(id - HeaderControls::kSaveDefaultFirst, true, true);
}

void HeaderControlsMini::refreshViewMenu()
{
    ZantrelFormManager* manager = formManager();
    // Both entries must exist before their states are set.
    if (!viewMenu_ || !manager || viewMenu_->model().itemCount() < 2)
        return;
    viewMenu_->model().setItemState(0, manager->keyboardVisible ? kShownState : kHiddenState);
    viewMenu_->model().setItemState(1, manager->quickloadVisible ? kShownState : kHiddenState);
}

void HeaderControlsMini::runViewEntry(int32_t entry)
{
    ZantrelFormManager* manager = formManager();
    if (!manager)
        return;
    // With quick-load shown, "Keyboard" swaps the panels and leaves the keyboard on, whatever its
    // flag was; otherwise it is a plain toggle.
    if (entry == 0) {
        if (manager->quickloadVisible) {
            manager->quickloadVisible = false;
            manager->keyboardVisible = true;
        } else {
            manager->keyboardVisible = !manager->keyboardVisible;
        }
    } else if (entry == 1) {
        manager->quickloadVisible = !manager->quickloadVisible;
    } else {
        // An index that is neither entry leaves without a relayout.
        return;
    }
    manager->requestRelayout(true);
}

bool HeaderControlsMini::handleEvent(int32_t code, intptr_t data)
{
    if (inactive_)
        return Module::handleEvent(code, data);
    if (code == QV::QGL::kTimerTickEvent) {
        // Polling the flags on the tick picks up changes made by keys or elsewhere.
        refreshViewMenu();
        meters_.tick(*ops_, false);
    }
    if (code == QV::UIA::kKeyDownEvent && data) {
        ZantrelFormManager* manager = formManager();
        const int32_t word = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key;
        const int32_t key = word & kKeyMask;
        const bool ctrl = (word & kCtrlBit) != 0;
        if (manager && ctrl && key == 'F') {
            manager->quickloadVisible = !manager->quickloadVisible;
            manager->requestRelayout(true);
            return true;
        }
        // Unlike the menu entry, F3 flips the keyboard flag alone and leaves quick-load as it is.
        if (manager && !ctrl && !(word & kShiftBit) && key == kF3) {
            manager->keyboardVisible = !manager->keyboardVisible;
            manager->requestRelayout(true);
            return true;
        }
    }
    return Module::handleEvent(code, data);
}

bool HeaderControlsMini::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (inactive_)
        return Module::onControlEvent(controlId, code, data);
    if (controlId == kFileMenu && code == 100101) {
        // Rebuilding now makes the entries name the slot selected at this moment.
        buildFileMenu();
        return false;
    }
    if (code != 100001)
        return Module::onControlEvent(controlId, code, data);
    switch (controlId) {
    case kRestart: {
        ScopedCursor busy(kWaitCursor, this);
        ops_->restart();
        break;
    }
    case kNext:
        ops_->selectSlotStep(1);
        break;
    case kPrevious:
        ops_->selectSlotStep(-1);
        break;
    case kOptions:
        if (ZantrelFormManager* manager = formManager())
            manager->showOptions();
        break;
    case kFileMenu:
        if (fileMenu_ && data) {
            const auto& notice = *reinterpret_cast<const ButtonMenuNotice*>(data);
            const auto* path = reinterpret_cast<const QV::QGL::MenuPath*>(notice.data);
            // A missing or empty path, or one without an entry, runs nothing.
            if (path && !path->empty())
                if (const QV::QGL::DETAIL::MenuEntry* entry = fileMenu_->menuControl().entryAt(*path))
                    runFileMenuId(entry->id());
        }
        break;
    case kViewMenu:
        if (viewMenu_)
            runViewEntry(viewMenu_->model().selectedIndex());
        break;
    default:
        return Module::onControlEvent(controlId, code, data);
    }
    // The whole rack is shown again after every change made here.
    const ChangeRecord rack{-1, 0};
    // Reached by the cases that break, even when a menu pick ran nothing; unknown controls have
    // already returned.
    queueChange(&rack, true);
    return true;
}
