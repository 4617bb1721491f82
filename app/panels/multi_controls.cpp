/*
 * Connects the two bars above the rack to the engine and to the owning Multi. Each form looks up
 * its controls once in open(), copies engine state into them in refresh(), and turns control
 * events into calls on the engine or the owner. The bars keep no copy of the rack's state, so a
 * refresh reads everything afresh. Changes are announced through ChangeRecords, where -1 stands
 * for the whole rack and other addresses name a program in a slot. The owner has to be set before
 * events have any effect, and cached control pointers may be null, so they are tested before use.
 */
#include "app/panels/multi_controls.h"

#include "app/edit_context.h"
#include "app/form_manager.h"
#include "app/module.h"
#include "app/option_dialogs.h"
#include "app/panels/multi.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/settings/preferences.h"

#include "varave/gp/message_box.h"

#include "ui/controls/button_menu.h"
#include "ui/quickload/quick_load_hooks.h"
#include "ui/quickload/quick_load_views.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <new>
#include <string>

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

// loadAdjacentMulti() finds the %s and replaces it as plain text, so the string must keep one:
// without it find() gives npos and replace() throws std::out_of_range.
constexpr const char* kNotLoaded = "\"%s\" could not be loaded.\n\nThe file format is not supported or corrupt.";
// The text events that end an edit; the edit bar leaves them alone.
constexpr int32_t kEditEnded = 100005;

// Returns null both when the form has no control with this id and when the control is not a T, so
// a changed form resource shows up as a null member. The listener is added only to a control that
// was found with the right type.
template <class T>
T* barControl(QV::QGL::Form& form, QV::QGL::ControlListener* listener, int32_t id)
{
    auto* control = dynamic_cast<T*>(form.findControl(id));
    if (control && listener)
        control->addListener(listener);
    return control;
}

// A null control and one that is not a switch both read as 0, so callers can pass a member that
// open() could not fill and get "off".
int32_t barSwitchValue(const QV::QGL::Control* control)
{
    const auto* s = dynamic_cast<const QV::QGL::SwitchControl*>(control);
    return s ? int32_t(s->value()) : 0;
}

// Visibility and enabling are set separately, and a control the form lacks is skipped. refresh()
// of the edit bar passes the same flag for both, so a hidden wide button is also disabled.
void showBarControl(QV::QGL::Control* control, bool shown, bool enabled)
{
    if (!control)
        return;
    control->setVisible(shown);
    control->setEnabled(enabled);
}

} // namespace

// --- The header bar -------------------------------------------------------------------------------

QV::QGL::Form* MultiControlsNonEditForm::create() { return new (std::nothrow) MultiControlsNonEditForm; }

BEngine* MultiControlsNonEditForm::engine() const noexcept { return owner_ ? owner_->engine() : nullptr; }

void MultiControlsNonEditForm::open()
{
    // The guard keeps a second call from adding this form as a listener to its controls once more.
    if (isOpen())
        return;
    Form::open();
    // The page switches have consecutive ids, 15 to 18. The id after them, 19, is kAuxSends, so a
    // fifth page could not simply extend the range.
    for (int32_t page = 0; page < 4; ++page)
        pages_[std::size_t(page)] = barControl<QV::QGL::SwitchControl>(*this, this, kFirstPage + page);
    name_ = barControl<QV::QGL::TextEditControl>(*this, this, kName);
    script_ = barControl<QV::QGL::SwitchControl>(*this, this, kMultiScript);
    aux_ = barControl<QV::QGL::SwitchControl>(*this, this, kAuxSends);
    small_ = barControl<QV::QGL::SwitchControl>(*this, this, kSmallHeaders);
    previous_ = barControl<QV::QGL::SwitchControl>(*this, this, kPreviousMulti);
    next_ = barControl<QV::QGL::SwitchControl>(*this, this, kNextMulti);
    quickLoad_ = barControl<QV::QGL::SwitchControl>(*this, this, kQuickLoad);
}

// Gives null for a page outside 0 to 3 and also for a page whose switch was not found in open(),
// so callers have to test the result.
QV::QGL::SwitchControl* MultiControlsNonEditForm::pageSwitch(int32_t page) const noexcept
{
    return page >= 0 && page < 4 ? pages_[std::size_t(page)] : nullptr;
}

// Copies the rack's state into the bar. Without an engine the controls keep what they showed last.
void MultiControlsNonEditForm::refresh()
{
    const BEngine* e = engine();
    if (!e)
        return;
    const BBank& rack = e->rack();
    const int32_t current = e->guiState.currentPage;
    // All four switches are written on each refresh, so the page left behind loses its value and
    // its font in the same pass that lights the current one.
    for (int32_t page = 0; page < 4; ++page)
        if (QV::QGL::SwitchControl* s = pages_[std::size_t(page)]) {
            s->setValue(page == current ? 1 : 0);
            s->setFont(page == current ? kOnFont : kOffFont);
        }
    if (name_) {
        // The rack's name may hold a null pointer, and building a std::string from null is
        // undefined, so null becomes an empty name. The field is written only when its text
        // differs.
        const std::string name = rack.name.text() ? rack.name.text() : "";
        if (name_->text() != name)
            name_->setTextString(name);
    }
    // allAux and allSmall start as true and can only be cleared by an occupied slot. On an empty
    // page they stay true, which is why they are used below only together with occupied.
    bool occupied = false;
    bool allAux = true;
    bool allSmall = true;
    // A page is 16 consecutive slots: page 2 covers slots 32 to 47. Empty slots are passed over,
    // so a half-filled page is judged by its instruments alone.
    for (int32_t s = current * 16; s < current * 16 + 16; ++s)
        if (const BProgramContainer* c = rack.slot(s); c && c->kind() != BProgramContainer::kEmpty) {
            occupied = true;
            allAux = allAux && c->auxSendsVisible;
            allSmall = allSmall && c->smallRackUnit;
        }
    // The switch is on only when every occupied slot of the page shows its aux sends; one that
    // does not turns it off. An empty page disables it.
    if (aux_) {
        aux_->setEnabled(occupied);
        aux_->setValue(occupied && allAux ? 1 : 0);
        aux_->setFont(occupied && allAux ? kOnFont : kOffFont);
    }
    // The small-headers switch shows the page as it is, like the aux-sends
    // switch: a page loaded with small headers must not need two clicks to
    // show them large.
    if (small_) {
        small_->setEnabled(occupied);
        small_->setValue(occupied && allSmall ? 1 : 0);
        small_->setFont(occupied && allSmall ? kOnFont : kOffFont);
    }
    // This flag belongs to the whole rack, so unlike the two switches above it does not depend on
    // the page or on occupied slots.
    if (script_)
        script_->setValue(rack.showMultiScript ? 1 : 0);
}

// Replaces the rack with the next or previous multi file of its folder. The checks that can end
// the step all come before the lock is taken, so an early return leaves the rack untouched and has
// nothing to release.
void MultiControlsNonEditForm::loadAdjacentMulti(bool next)
{
    BEngine* e = engine();
    if (!e || !owner_)
        return;
    // The multi's file: its folder (where it was saved or loaded from) and
    // its name. A multi never saved nor loaded has no folder to step in.
    if (e->rack().saveSettings.path.isEmpty())
        return;
    // multiFilePath() and neighbourFile() hand back their results through the first argument; an
    // empty path means there is nothing to go on with.
    BPath current;
    e->multiFilePath(current, true);
    if (current.isEmpty())
        return;
    BPath neighbour;
    e->neighbourFile(neighbour, current, next);
    // A neighbour equal to the current file also ends the step, so the rack is not reloaded over
    // itself.
    if (neighbour.isEmpty() || neighbour == current)
        return;
    // The neighbour takes the whole rack's place: edits not saved yet go
    // only when the user says so, as when one instrument is replaced.
    if (e->isAnyInstrumentModified(-1)
        && BMessageBox().show(BString(kReplaceChangedQuestion), Icon::question, Buttons::yesNo, 3) != Answer::yes)
        return;
    // Paired with releaseInstrument(-1) in the last statement. A return added between the two must
    // release first.
    e->lock(-1);
    const int result = LoadPatchFileInteractive(*e, -1, false, neighbour, false);
    // Negative results and 2 to 6 bring up the error box; 0, 1 and anything from 7 up pass without
    // a message. So 4 is reported and 1 is not.
    if (result < 0 || (result >= 2 && result <= 6)) {
        // The message names only the file, without its folder.
        const std::string name = neighbour.toFileName().composePathString(true);
        std::string text = kNotLoaded;
        text.replace(text.find("%s"), 2, name);
        BMessageBox().show(BString(text.c_str()), Icon::error, Buttons::ok, 0);
    }
    // The notices go out after a failed load as well, since the error branch does not return:
    // listeners then redraw whatever the rack holds. The record for the whole rack goes first,
    // followed by one for each filled slot.
    const ChangeRecord whole{-1, 0};
    owner_->queueChange(&whole, true);
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        if (e->rack().slot(s)->kind() != BProgramContainer::kEmpty) {
            // A slot is announced by the address of its first program, slot times kPrograms. The
            // edit bar's quick save divides by the same factor to get the slot back.
            const ChangeRecord record{s * BProgramContainer::kPrograms, 0};
            owner_->queueChange(&record, true);
        }
    e->releaseInstrument(-1);
}

// Does nothing until the form manager, its quick-load views and the switch are all there. The pick
// is not returned from here; it reaches onControlEvent() under kQuickLoadMenu.
void MultiControlsNonEditForm::openQuickLoadMenu()
{
    ZantrelFormManager* manager = owner_ ? owner_->formManager() : nullptr;
    QuickLoadViews* views = manager ? quickLoadViews(*manager) : nullptr;
    if (!views || !quickLoad_)
        return;
    // The program's shared menu of multis: this bar hears its pick.
    views->setSelectionListener(0, this);
    // The menu hangs from the switch's lower left corner, first in window coordinates. They become
    // screen coordinates only when the hosting frame has a window.
    const QV::GP::Rect at = toWindow(quickLoad_->rect());
    QV::UIA::Point point{at.left, at.bottom};
    if (QV::QGL::Frame* frame = manager->hostingFrame(); frame && frame->window())
        point = frame->window()->clientToScreen(point);
    views->showPopup(0, point, *this);
}

bool MultiControlsNonEditForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Events of the shared menu are dealt with before the filter on the event code below, so they
    // count as handled whatever their code is, even when nothing gets loaded.
    if (controlId == kQuickLoadMenu) {
        ZantrelFormManager* manager = owner_ ? owner_->formManager() : nullptr;
        QuickLoadViews* views = manager ? quickLoadViews(*manager) : nullptr;
        // data carries a pointer to the chosen menu path. views can only be non-null when there is
        // an owner, so owner_ needs no test of its own here. The -1 leaves the choice of slot to
        // the loader.
        if (code == QV::QGL::kValueChangedEvent && data && views)
            if (const QL::Leaf* leaf = views->chosenItem(0, *reinterpret_cast<const QV::QGL::MenuPath*>(data)))
                owner_->loadQuickLoadLeaf(BPath::fromFileName(leaf->target()), -1);
        return true;
    }
    // From here on owner_ is known to be set. The engine may still be null, which is why the name
    // and script cases test e.
    if (code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    BEngine* e = engine();
    switch (controlId) {
    case kPreviousMulti:
    case kNextMulti:
        loadAdjacentMulti(controlId == kNextMulti);
        return false;
    case kName:
        if (e && name_)
            e->setMultiName(name_->text().c_str());
        return false;
    case kSmallHeaders:
        owner_->setMinimisedForPage(barSwitchValue(small_) != 0);
        return false;
    case kAuxSends:
        owner_->setAuxVisibleForPage(barSwitchValue(aux_) > 0);
        return false;
    // Showing the script goes through the owner, while hiding clears the rack's flag here and
    // broadcasts it. The test of the flag avoids a notice when the script is already hidden.
    case kMultiScript:
        if (barSwitchValue(script_) != 0) {
            owner_->setMultiScriptVisible(true);
        } else if (e && e->rack().showMultiScript) {
            e->rack().showMultiScript = false;
            const ChangeRecord whole{-1, 0};
            owner_->broadcastChange(&whole, true);
        }
        return false;
    case kQuickLoad:
        openQuickLoadMenu();
        return false;
    default:
        // The offset from kFirstPage is the page: id 17 opens page 2. refresh() reads the engine's
        // current page, so it has to follow showPage().
        if (controlId >= kFirstPage && controlId < kFirstPage + 4) {
            owner_->showPage(controlId - kFirstPage);
            refresh();
            return true;
        }
        return false;
    }
}

// --- The edit bar ----------------------------------------------------------------------------------

QV::QGL::Form* MultiControlsEditForm::create() { return new (std::nothrow) MultiControlsEditForm; }

BEngine* MultiControlsEditForm::engine() const noexcept { return owner_ ? owner_->engine() : nullptr; }

// A negative address means that no instrument is being edited, and the same -1 is given when there
// is no engine. Callers test for it before they use the address.
int32_t MultiControlsEditForm::editedAddress() const noexcept
{
    const BEngine* e = engine();
    return e ? e->rack().currentInstrument() : -1;
}

BProgram* MultiControlsEditForm::edited() const noexcept
{
    const BEngine* e = engine();
    const int32_t address = editedAddress();
    return e && address >= 0 ? e->rack().program(address) : nullptr;
}

// Queues a notice for the edited instrument alone, not for the rack. With nothing edited no record
// is sent, since -1 would announce the whole rack.
void MultiControlsEditForm::queueEdited()
{
    if (!owner_ || editedAddress() < 0)
        return;
    const ChangeRecord record{editedAddress(), 0};
    owner_->queueChange(&record, true);
}

void MultiControlsEditForm::open()
{
    if (isOpen())
        return;
    Form::open();
    // These buttons need only the listener, so no pointers are kept; refresh() finds the ones it
    // changes by id again.
    for (int32_t id : {kPreviousInstrument, kNextInstrument, kUndo, kWideUndo, kRedo, kWideRedo, kUndoList, kRedoList,
                       kQuickSave})
        barControl<QV::QGL::Control>(*this, this, id);
    groupMenu_ = barControl<ButtonMenuControlWrapper>(*this, this, kGroupMenu);
    editAll_ = barControl<QV::QGL::SwitchControl>(*this, this, kEditAllGroups);
    groupsLabel_ = barControl<QV::QGL::LabelControl>(*this, this, kGroupsLabel);
}

void MultiControlsEditForm::refresh()
{
    // The preference is read on each refresh. With undo off the wide buttons appear and the small
    // ones are disabled but stay visible; with undo on it is the other way round, and the wide
    // ones are hidden.
    const bool disabled = gPreferences.disableUndo;
    showBarControl(findControl(kWideUndo), disabled, disabled);
    showBarControl(findControl(kWideRedo), disabled, disabled);
    for (int32_t id : {kUndo, kUndoList, kRedo, kRedoList})
        if (QV::QGL::Control* c = findControl(id))
            c->setEnabled(!disabled);
    rebuildGroupMenu();
}

// Brings the group menu, the label and the edit-all switch in line with the edited instrument.
// With no instrument open they stay as they are.
void MultiControlsEditForm::rebuildGroupMenu()
{
    BProgram* program = edited();
    if (!program)
        return;
    const int32_t count = program->groupCount();
    int32_t marked = 0;
    for (int32_t g = 0; g < count; ++g)
        if (const BGroup* group = program->group(g); group && group->selectedForEdit)
            ++marked;
    const int32_t active = program->editor.activeGroupIdx;
    // An open menu keeps its entries: rebuilding them would close it under
    // the user.
    if (groupMenu_ && !groupMenu_->isMenuOpen()) {
        QV::QGL::PopupMenu& model = groupMenu_->model();
        model.removeAllItems();
        // Each entry carries its group index as its id, and onControlEvent() reads that id back,
        // so a pick does not depend on the entry's position.
        for (int32_t g = 0; g < count; ++g)
            if (const BGroup* group = program->group(g))
                model.addItem(group->name.c_str(), nullptr, g);
        // An instrument without groups names none: the button must not
        // keep the group of the instrument edited before.
        const BGroup* group = program->group(active);
        if (group)
            groupMenu_->setSelectedIndex(active);
        groupMenu_->setTextString(group ? group->name : std::string());
    }
    // With 4 groups, 4 marked gives "All" and 2 give "Multiple", while 1 or none gives "Group". An
    // instrument with a single marked group therefore reads "Group" although the edit-all switch
    // is on.
    if (groupsLabel_) {
        if (marked > 1) {
            groupsLabel_->setFont(kSeveralFont);
            groupsLabel_->setTextString(marked == count ? "All" : "Multiple");
        } else {
            groupsLabel_->setFont(kOneFont);
            groupsLabel_->setTextString("Group");
        }
    }
    // Without the test for count, an instrument with no groups would compare 0 with 0 and light
    // the switch.
    if (editAll_)
        editAll_->setValue(count > 0 && marked == count ? 1 : 0);
}

void MultiControlsEditForm::setEditAllGroups(bool on)
{
    BProgram* program = edited();
    if (!program)
        return;
    const int32_t active = program->editor.activeGroupIdx;
    // The active group stays marked in both directions, so switching off never leaves the
    // instrument without an edited group while the active index is valid. With 3 groups and group
    // 1 active, off gives false, true, false.
    for (int32_t g = 0; g < program->groupCount(); ++g)
        if (BGroup* group = program->group(g))
            group->selectedForEdit = g == active ? true : on;
    queueEdited();
}

// Makes one group active and the only marked one, so a pick from the menu also ends editing all
// groups. An index outside the instrument's groups is ignored.
void MultiControlsEditForm::selectEditedGroup(int32_t groupIndex)
{
    BProgram* program = edited();
    if (!program || groupIndex < 0 || groupIndex >= program->groupCount())
        return;
    program->setActiveGroup(groupIndex);
    for (int32_t g = 0; g < program->groupCount(); ++g)
        if (BGroup* group = program->group(g))
            group->selectedForEdit = g == groupIndex;
    queueEdited();
}

// Only leads the user to the switch: the preference itself is not changed here, so the step that
// was asked for is not carried out.
void MultiControlsEditForm::offerToEnableUndo()
{
    const int answer = BMessageBox().show(BString(kUndoOffer), Icon::question, Buttons::yesNo, 0);
    if (answer != Answer::yes || !owner_)
        return;
    // The dialog opens at its third page, "Handling", which holds the undo
    // switch (it otherwise shows the page last seen).
    constexpr int32_t kHandlingPage = 2;
    if (ZantrelFormManager* manager = owner_->formManager()) {
        // Has to be set before showOptions(), which would otherwise open at the page last seen.
        // The index counts from 0, so 2 is the third page.
        gPreferences.idxCurOptionPane = kHandlingPage;
        manager->showOptions();
    }
}

// Negative steps undo and positive steps redo. The notice follows only when the engine reports
// that it restored a state.
void MultiControlsEditForm::stepUndo(int32_t steps)
{
    BEngine* e = engine();
    const int32_t address = editedAddress();
    if (!e || steps == 0 || address < 0 || gPreferences.disableUndo)
        return;
    if (e->stepUndoHistory(address, steps))
        queueEdited();
}

bool MultiControlsEditForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    // Unlike the header bar, this handler lets other codes through and not just value changes; a
    // case that needs a real choice, such as the group menu, tests the code itself.
    if (code == QV::QGL::kEditStartEvent || code == kEditEnded || !owner_)
        return false;
    // The undo cases only set the signed step count, and the shared call after the switch applies
    // it. A count left at 0 means there is nothing to step.
    int32_t steps = 0;
    switch (controlId) {
    case kEditAllGroups:
        setEditAllGroups(editAll_ && editAll_->value() == 1);
        break;
    case kGroupMenu:
        // Only a pick chooses a group: the menu's opening notice carries
        // no choice, and the notice a choice queues rebuilds (and closes)
        // the menu.
        if (groupMenu_ && code == QV::QGL::kValueChangedEvent) {
            // The chosen entry may sit in any menu of the model, so the menu that holds the
            // selection is looked up first. None, or a negative index, means no pick.
            const QV::QGL::PopupMenu* holder = groupMenu_->model().findSelectedMenu();
            if (holder && holder->selectedIndex() >= 0)
                selectEditedGroup(int32_t(holder->selectedId()));
        }
        break;
    case kUndo:
        steps = -1;
        break;
    case kRedo:
        steps = 1;
        break;
    case kUndoList:
    case kRedoList:
        // The list returns the signed number of steps to take, so one pick can go back or forward
        // over several states at once.
        if (ZantrelFormManager* manager = owner_->formManager(); manager && editedAddress() >= 0)
            steps = openUndoRedoList(*manager, editedAddress(), controlId == kRedoList);
        break;
    case kPreviousInstrument:
    case kNextInstrument:
        owner_->editAdjacentInstrument(controlId == kNextInstrument);
        break;
    case kQuickSave:
        // Splits the address into slot and program within the slot, the reverse of slot times
        // kPrograms plus program.
        if (const int32_t address = editedAddress(); address >= 0)
            owner_->quickSave(address / BProgramContainer::kPrograms, address % BProgramContainer::kPrograms);
        break;
    case kWideUndo:
    case kWideRedo:
        // The wide buttons stand while undo is off; the options' notice
        // swaps them for the small ones once it is on. Until that notice
        // comes they step like the small ones.
        if (gPreferences.disableUndo)
            offerToEnableUndo();
        else
            stepUndo(controlId == kWideRedo ? 1 : -1);
        return true;
    default:
        return false;
    }
    if (steps != 0)
        stepUndo(steps);
    return false;
}

// Handles Ctrl+Z, Ctrl+Y and Esc for the edit bar. Keys are ignored while the control hosting the
// form is hidden; a form without such a host counts as visible.
bool MultiControlsEditForm::handleEvent(int32_t code, intptr_t data)
{
    bool handled = false;
    const auto* host = dynamic_cast<const QV::QGL::Control*>(container());
    if (code == QV::UIA::kKeyDownEvent && data && owner_ && (!host || host->isVisible())) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        // The modifiers are masked off so that the key can be compared alone. Adding 32 gives the
        // lower-case letters: 89 becomes 121 for y, 90 becomes 122 for z.
        const int32_t code17 = key.key & QV::UIA::KeyCode::KeyMask;
        const bool ctrl = (key.key & QV::UIA::KeyCode::ModCtrl) != 0;
        if (ctrl && (code17 == kKeyY || code17 == kKeyZ || code17 == kKeyY + 32 || code17 == kKeyZ + 32)) {
            const bool redo = code17 == kKeyY || code17 == kKeyY + 32;
            if (gPreferences.disableUndo)
                offerToEnableUndo();
            else
                stepUndo(redo ? 1 : -1);
            handled = true;
        } else if (code17 == kEscapeKey) {
            BEngine* e = engine();
            // While a popup menu is open, Esc does not close the instrument, yet it is still
            // reported as handled.
            if (!QV::QGL::toolkitSettings().openPopupMenu && e && editedAddress() >= 0) {
                // The current instrument is cleared first, so the layout refresh and the queued
                // notice already find the rack with nothing being edited.
                e->setCurrentInstrument(-1);
                if (EditContext* context = owner_->editContext())
                    context->hideAllFrames();
                if (ZantrelFormManager* manager = owner_->formManager())
                    manager->refreshLayout(true, false);
                const ChangeRecord whole{-1, 0};
                owner_->queueChange(&whole, true);
            }
            handled = true;
        }
    }
    // The base class stands first in the expression, so it receives the event even when the bar
    // has already handled it.
    return Form::handleEvent(code, data) || handled;
}

// Like the forms' create(), this gives null instead of throwing when memory runs out.
QV::QGL::Control* MultiControlsNonEdit::create() { return new (std::nothrow) MultiControlsNonEdit; }

QV::QGL::Control* MultiControlsEdit::create() { return new (std::nothrow) MultiControlsEdit; }
