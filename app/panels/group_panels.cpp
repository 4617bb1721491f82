/*
 * Runs the group editor panel, the scrolling grid of group names embedded in it and the amp panel
 * of a single group. The panels build their controls once, behind an isOpen() test, copy the
 * program's state into them in refresh(), and write back in onControlEvent(), either straight into
 * the program or through the engine, before they announce the change. The grid has no program of
 * its own: it reaches the program and the engine through its owner, the editor, which must be set
 * before the grid can show rows. Editor and grid share the program's active group index and two
 * separate flags per group, one for the tick box and one for the highlight.
 */
#include "app/panels/group_panels.h"

#include "app/form_manager.h"
#include "app/main_panels.h"
#include "app/module.h"
#include "app/parameter_controls.h"

#include "engine/edit/group_editor_edits.h"
#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/voices/voice_limit.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/value_edit.h"
#include "ui/mainwindow/group_edit_menu.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/drag_drop.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace {

// The key word of a key event carries these flags above the key code, so the code has to be masked
// out with the low 17 bits before it is compared. The mouse modifiers are tested with the same two
// bits.
constexpr int32_t kShiftBit = 1 << 28;
constexpr int32_t kCtrlBit = 1 << 29;
constexpr int32_t kKeyMask = 0x1FFFF;
constexpr uint32_t kEditorBackground = 0xFFFF0000u;
// The list's fonts: names, the active group's, a group whose state flag is set.
constexpr int32_t kNameFont = 16;
constexpr int32_t kActiveFont = 21;
constexpr int32_t kStateFont = 25;

// Each entry gives the menu text, the button caption and the id. The id is stored as the limit's
// mode, and voiceGroupEdit() accepts 0 to 4 only, so a further entry needs that range widened too.
constexpr grouppanels::MenuEntry kKillModes[] = {{"kill any  ", "any", 0},
                                    {"kill oldest  ", "oldest", 1},
                                    {"kill newest  ", "newest", 2},
                                    {"kill highest  ", "highest", 3},
                                    {"kill lowest  ", "lowest", 4}};
constexpr grouppanels::MenuEntry kPreferReleased[] = {{"yes  ", "yes", 1}, {"no  ", "no", 0}};

// The format may use one number or both, as printf ignores surplus arguments. The result is cut at
// 63 characters, so this suits short captions and not group names.
std::string printed(const char* format, int32_t a, int32_t b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The id the user chose in a button menu; false when nothing is chosen.
bool chosenId(ButtonMenuControlWrapper* button, int64_t& id) { return button && button->chosenId(id); }

// Selects the entry of that id (or none) and shows it on the button.
void showChoice(ButtonMenuControlWrapper& button, int64_t id)
{
    // Without the clearing, an id that has no entry would leave the earlier entry selected, and
    // the button would show a value that is not the current one.
    if (!button.model().selectItemById(id))
        button.model().clearSelections();
    button.applyMenuSelection();
}

// An event without data counts as a click with no modifier held, which nameClicked() treats as a
// plain click.
int32_t modifiersOf(intptr_t data)
{
    return data ? reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->modifiers : 0;
}

// Takes the notice apart into a knob event and hands that to the panel. A missing notice, or one
// that yields no knob event, writes nothing and gives false.
bool writeKnob(Module& panel, intptr_t data)
{
    if (!data)
        return false;
    KnobEvent knob;
    if (!knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob))
        return false;
    panel.writeValueControl(knob);
    return true;
}

} // namespace

// Null and controls of another class read as 0, so a form that lacks the switch behaves as if it
// were off.
int32_t grouppanels::switchValue(const QV::QGL::Control* control)
{
    const auto* s = dynamic_cast<const QV::QGL::SwitchControl*>(control);
    return s ? s->value() : 0;
}

void grouppanels::setSwitch(QV::QGL::Control* control, bool on)
{
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(control))
        s->setValue(on ? 1 : 0);
}

void grouppanels::highlightOnState(QV::QGL::Control* control)
{
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(control))
        s->setHighlightOnState(true);
}

// Gives the host the panel's height while its top edge and width stay. Call it after the panel's
// own size is final, since it only copies that height; an unchanged height leaves the host
// untouched.
void fitHostToPanel(InstEditModule& panel)
{
    InstEditSubFormCtrl* host = panel.host();
    if (!host)
        return;
    const QV::GP::Rect r = host->rect();
    if (r.height() != panel.height())
        host->setRect({r.left, r.top, r.right, r.top + panel.height()});
}

// --- GroupEditorModule -------------------------------------------------------------------------

QV::QGL::Form* GroupEditorModule::create() { return new (std::nothrow) GroupEditorModule; }

// Gives null when the control is not a button menu, so each caller tests the result before use.
ButtonMenuControlWrapper* GroupEditorModule::menu(int32_t id) const
{
    return dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(id));
}

// Null as long as the host control has no group list embedded, which is why callers test it on
// each use.
GroupListForm* GroupEditorModule::list() const
{
    auto* host = dynamic_cast<GroupListSubFormCtrl*>(Form::findControl(kGroupList));
    return host ? host->list() : nullptr;
}

void GroupEditorModule::buildForm()
{
    // A second call must not run the rest: it would fill the menus again and add this panel to the
    // selectable ones twice.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kEditorBackground);
    QV::QGL::Control* found = nullptr;
    // The four hosts of the start options get their row number, 0 to 3, as module index, in the
    // order of kStartRows that layoutStartOptions() also relies on.
    for (int32_t row = 0; row < 4; ++row)
        if (auto* c = dynamic_cast<InstEditSubFormCtrl*>(bindControl(found, kStartRows[row])))
            c->setModuleIndex(row);
    findControl(found, kSeparatorLabel);
    findControl(found, kBackgroundLabel);
    for (int32_t id : {kEditAllSwitch, kGroupSoloSwitch, kSelectByMidiSwitch, kCreateGroupSwitch, kEditMenu,
                       kVisibleGroupMenu, kVoiceGroupMenu, kStartOptionsSwitch, kGroupList, kKillModeMenu,
                       kPreferReleasedMenu, kExclusionMenu, kMaxVoicesEdit, kFadeTimeEdit})
        bindControl(found, id);
    for (int32_t id : {kGroupSoloSwitch, kSelectByMidiSwitch, kCreateGroupSwitch, kStartOptionsSwitch})
        grouppanels::highlightOnState(Form::findControl(id));
    // The list reads the program through its owner. Until this call its program() is null and its
    // refresh() comes out with no rows.
    if (GroupListForm* l = list()) {
        l->setOwner(this);
        const QV::GP::Rect r = Form::findControl(kGroupList)->rect();
        l->setSize(r.width(), r.height());
    }
    // The ranges of the two edits, 1 to 128 voices and 0 to 1000 for the fade, are the same as the
    // clamps in voiceGroupEdit(). Change them together.
    if (auto* voices = dynamic_cast<ValueEditEx*>(Form::findControl(kMaxVoicesEdit)))
        voices->setIntRange("", 1, 128, 1.0f);
    if (auto* fade = dynamic_cast<ValueEditEx*>(Form::findControl(kFadeTimeEdit)))
        fade->setIntRange("", 0, 1000, 1.0f);
    if (ButtonMenuControlWrapper* m = menu(kKillModeMenu)) {
        m->model().removeAllItems();
        for (const grouppanels::MenuEntry& e : kKillModes)
            m->model().addItem(e.text, e.caption, e.id);
    }
    if (ButtonMenuControlWrapper* m = menu(kPreferReleasedMenu)) {
        m->model().removeAllItems();
        for (const grouppanels::MenuEntry& e : kPreferReleased)
            m->model().addItem(e.text, e.caption, e.id);
    }
    if (ButtonMenuControlWrapper* m = menu(kExclusionMenu)) {
        m->model().removeAllItems();
        // Exclusion ids are one below the number shown: "1" has id 0, "16" has id 15, and "off" is
        // -1. The id is what the limit stores, and voiceGroupEdit() checks it against -1 to 15.
        m->model().addItem("off  ", "off", -1);
        for (int32_t n = 1; n <= 16; ++n)
            m->model().addItemString(printed("%d  ", n), printed("%d", n).c_str(), n - 1);
    }
    if (ButtonMenuControlWrapper* m = menu(kEditMenu)) {
        // This menu holds commands and not a value, so the last pick is not shown as a selection.
        m->setShowSelection(false);
        fillGroupEditPopup(m->model());
    }
    if (ButtonMenuControlWrapper* m = menu(kVisibleGroupMenu))
        m->setShowSelection(true);
    if (ButtonMenuControlWrapper* m = menu(kVoiceGroupMenu))
        m->setShowSelection(true);
    // The editor takes part in the keyboard selection among the panels.
    if (EditContext* context = editContext())
        context->addSelectable(*this);
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
}

// Brings the list, the panel's height, the group menu and the switches in line with the program,
// and ends with the voice group controls. Nothing happens while the panel cannot refresh or has no
// program.
void GroupEditorModule::refresh()
{
    if (!canRefreshNow())
        return;
    BProgram* p = program();
    if (!p)
        return;
    if (GroupListForm* l = list())
        l->refresh();
    layoutStartOptions();
    const int32_t count = p->groupCount();
    if (ButtonMenuControlWrapper* m = menu(kVisibleGroupMenu)) {
        m->model().removeAllItems();
        // The id of an entry is the group's index from 0, while the caption counts from 1: index 2
        // of 12 reads "group 3 / 12". An empty group slot still gets its entry, so the ids go on
        // matching the indices.
        for (int32_t i = 0; i < count; ++i) {
            const BGroup* g = p->group(i);
            m->model().addItemString(g ? g->name : std::string(), printed("group %d / %d", i + 1, count).c_str(), i);
        }
        showChoice(*m, p->editor.activeGroupIdx);
        // No entry to show: the caption would go on naming a group of the
        // instrument shown before.
        if (count == 0)
            m->setText("-");
    }
    grouppanels::setSwitch(Form::findControl(kGroupSoloSwitch), p->groupSolo);
    int32_t editing = 0;
    for (int32_t i = 0; i < count; ++i)
        if (const BGroup* g = p->group(i); g && g->selectedForEdit)
            ++editing;
    // The switch is on only when each group is marked for editing: 4 marked out of 5 leaves it
    // off. A program with no groups shows it on, as 0 is not below 0.
    grouppanels::setSwitch(Form::findControl(kEditAllSwitch), editing >= count);
    refreshVoiceGroup();
}

// Rebuilds the voice group menu, reads which voice group the parameter names and shows that
// group's limit in the other controls. It runs at the end of refresh() and again after an edit of
// the two number boxes.
void GroupEditorModule::refreshVoiceGroup()
{
    BProgram* p = program();
    ButtonMenuControlWrapper* m = menu(kVoiceGroupMenu);
    if (!p || !m)
        return;
    m->model().removeAllItems();
    m->model().addItem("<no voicegroup>", "voice grp. <off>", -1);
    // Voice groups count from 1; entry 0 of the limits is never offered, and "off" has the id -1.
    // A named one shows its name in the caption, so number 7 called "pads" reads "v007: pads", and
    // an unnamed one just "v007".
    for (int32_t n = 1; n < BProgram::kVoiceLimits; ++n) {
        std::string caption = printed("v%03d", n);
        const BString& name = p->voiceLimits[n].name;
        if (name.text() && *name.text())
            caption += std::string(": ") + name.text();
        m->model().addItemString(printed("voice grp. v%03d", n), caption.c_str(), n);
    }
    // The button is brought up to date after the loop because removeAllItems() threw away the old
    // entries together with their selection.
    refreshMenuButton(m->model());
    m->applyMenuSelection();
    const int32_t number = readParameter(kVoiceGroupTag).asInt();
    auto* voices = dynamic_cast<ValueEditEx*>(Form::findControl(kMaxVoicesEdit));
    auto* fade = dynamic_cast<ValueEditEx*>(Form::findControl(kFadeTimeEdit));
    // Zero, a negative number and one beyond the table all count as no voice group. The return
    // further down depends on this test, since the number is then used as an index into the
    // limits.
    const bool defined = number > 0 && number < BProgram::kVoiceLimits;
    for (ValueEditEx* edit : {voices, fade})
        if (edit && edit->valueField())
            edit->valueField()->setUndefined(!defined);
    for (int32_t id : {kKillModeMenu, kPreferReleasedMenu, kExclusionMenu}) {
        ButtonMenuControlWrapper* limitMenu = menu(id);
        if (!limitMenu)
            continue;
        // Without a voice group the three menus are disabled and show "-", so they cannot go on
        // showing the limit of the group displayed before.
        limitMenu->setEnabled(defined);
        if (!defined) {
            limitMenu->model().clearSelections();
            limitMenu->setText("-");
        }
    }
    if (!defined)
        return;
    const BVoiceLimit& limit = p->voiceLimits[number];
    if (voices)
        voices->setValue(double(limit.maxNumVoices));
    if (fade)
        fade->setValue(double(limit.msFadeTime));
    if (ButtonMenuControlWrapper* k = menu(kKillModeMenu))
        showChoice(*k, limit.mode);
    // The flag is shown through the entry ids 1 and 0, which voiceGroupEdit() turns back into a
    // flag with id > 0.
    if (ButtonMenuControlWrapper* r = menu(kPreferReleasedMenu))
        showChoice(*r, limit.preferReleased ? 1 : 0);
    if (ButtonMenuControlWrapper* x = menu(kExclusionMenu))
        showChoice(*x, limit.exclusionGroup);
}

// Sets the panel's height from what is visible. With the start options open it ends below the last
// row shown and the separator; closed, or without an active group, it ends at the bottom of the
// background label.
void GroupEditorModule::layoutStartOptions()
{
    BProgram* p = program();
    const BGroup* g = p ? p->group(p->editor.activeGroupIdx) : nullptr;
    int32_t bottom = 0;
    if (grouppanels::switchValue(Form::findControl(kStartOptionsSwitch)) != 0 && g) {
        int32_t used = 0;
        // Counts the criteria in use from the front and stops at the first with mode 0, so a
        // criterion behind a gap is not counted.
        while (used < BGroup::kStartCriteria && g->startCriteria[used].mode != 0)
            ++used;
        // One free row is shown after those in use, so that another criterion can be chosen. With
        // two in use, three rows appear; with all in use there is no free row left to add.
        const int32_t shown = std::min(used + 1, BGroup::kStartCriteria);
        for (int32_t row = 0; row < 4; ++row) {
            QV::QGL::Control* c = Form::findControl(kStartRows[row]);
            if (!c)
                continue;
            QV::QGL::showControl(c, row < shown);
            if (row < shown)
                bottom = std::max(bottom, c->rect().bottom);
        }
        if (QV::QGL::Control* separator = Form::findControl(kSeparatorLabel)) {
            // The separator moves directly under the last visible row and adds its own height to
            // the panel: rows ending at 200 and a separator 2 high give a panel 202 high.
            const QV::GP::Rect r = separator->rect();
            separator->setRect({r.left, bottom, r.right, bottom + r.height()});
            separator->setVisible(true);
            bottom += r.height();
        }
    } else {
        for (int32_t id : kStartRows)
            QV::QGL::showControl(Form::findControl(id), false);
        if (QV::QGL::Control* separator = Form::findControl(kSeparatorLabel))
            separator->setVisible(false);
        if (QV::QGL::Control* background = Form::findControl(kBackgroundLabel))
            bottom = background->rect().bottom;
    }
    // A form without these controls leaves bottom at 0. The panel then keeps its size instead of
    // shrinking to nothing.
    if (bottom <= 0)
        return;
    // The panel's own size has to be set first, because fitHostToPanel() copies the height from
    // it.
    setSize(width(), bottom);
    fitHostToPanel(*this);
}

// The common last step of edits to the groups: it queues a change for this instrument and asks the
// engine for a refresh. An edit that needs an undo step reports it through instrumentChanged()
// itself, as createEmptyGroup() does.
void GroupEditorModule::groupsChanged()
{
    const ChangeRecord record{instrumentAddress(), 0};
    queueChange(&record, true);
    if (BEngine* e = engine())
        e->requestInstrumentRefresh(instrumentAddress());
}

void GroupEditorModule::setEditAllGroups(bool on)
{
    BProgram* p = program();
    if (!p)
        return;
    // Switching off does not clear every mark, because the active group always stays marked. With
    // group 2 active out of 5, "off" leaves only group 2 marked.
    for (int32_t i = 0; i < p->groupCount(); ++i)
        if (BGroup* g = p->group(i))
            g->selectedForEdit = on || i == p->editor.activeGroupIdx;
    groupsChanged();
}

void GroupEditorModule::createEmptyGroup()
{
    BEngine* e = engine();
    if (!e || !program())
        return;
    // A negative result means that no group was added, and then no edit is recorded. The panels
    // are told to refresh in either case.
    if (e->addGroup(instrumentAddress(), -1, false) >= 0)
        e->instrumentChanged(instrumentAddress(), kCreateGroupReason, 0, 0);
    groupsChanged();
}

void GroupEditorModule::runEditMenu()
{
    ButtonMenuControlWrapper* m = menu(kEditMenu);
    if (m && program())
        runGroupPanelAction(m->model(), this, engine(), instrumentAddress());
}

// Copies the whole limit, changes the one field that belongs to the control and hands the copy
// back, so the other fields keep their values. Each early return leaves both the limit and the
// undo history as they were.
void GroupEditorModule::voiceGroupEdit(int32_t controlId)
{
    BProgram* p = program();
    BEngine* e = engine();
    if (!p || !e)
        return;
    const int32_t number = readParameter(kVoiceGroupTag).asInt();
    // Guards the table index below, and makes the controls do nothing while the parameter names no
    // voice group.
    if (number < 1 || number >= BProgram::kVoiceLimits)
        return;
    BVoiceLimit copy = p->voiceLimits[number];
    int64_t id = 0;
    switch (controlId) {
    case kKillModeMenu:
        // The range is checked before the id is narrowed to 16 bits, so the stored mode is one of
        // those in kKillModes.
        if (!chosenId(menu(controlId), id) || id < 0 || id > 4)
            return;
        copy.mode = int16_t(id);
        break;
    case kPreferReleasedMenu:
        if (!chosenId(menu(controlId), id))
            return;
        copy.preferReleased = id > 0;
        break;
    case kExclusionMenu:
        if (!chosenId(menu(controlId), id) || id < -1 || id > 15)
            return;
        copy.exclusionGroup = int32_t(id);
        break;
    case kMaxVoicesEdit:
    case kFadeTimeEdit: {
        auto* edit = dynamic_cast<ValueEditEx*>(Form::findControl(controlId));
        if (!edit)
            return;
        // The edit delivers a floating-point value, which is rounded and not cut off: 12.6 becomes
        // 13. The clamp follows, so 200 voices are stored as 128 and 0 voices as 1.
        const int32_t value = int32_t(std::lround(edit->value()));
        if (controlId == kMaxVoicesEdit)
            copy.maxNumVoices = std::clamp(value, 1, 128);
        else
            copy.msFadeTime = std::clamp(value, 0, 1000);
        break;
    }
    default: return;
    }
    setVoiceGroup(*e, instrumentAddress(), number, copy);
    // The limits are saved with the instrument, and each is an undo step of
    // its own, as a menu pick of a parameter is.
    e->instrumentChanged(instrumentAddress(), UndoStepKind::kValueChanged, formResourceId(), controlId);
}

// Takes value changes only, and none without a program. Events of other controls give false, so
// that the caller can see they were not used here.
bool GroupEditorModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent || !program())
        return false;
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    switch (controlId) {
    case kEditAllSwitch: setEditAllGroups(grouppanels::switchValue(Form::findControl(kEditAllSwitch)) != 0); return true;
    case kGroupSoloSwitch:
        e->setGroupSoloMode(address, grouppanels::switchValue(Form::findControl(kGroupSoloSwitch)) > 0);
        return true;
    // The switch value is not read here: a click arms the capture, and the timer tick in
    // handleEvent() reads the switch and does the selecting.
    case kSelectByMidiSwitch: armSelectByMidi(*e, address, 1); return true;
    case kCreateGroupSwitch: createEmptyGroup(); return true;
    case kEditMenu: runEditMenu(); return true;
    case kVisibleGroupMenu: {
        int64_t id = 0;
        // An entry of a group removed since the menu was filled does nothing.
        if (!chosenId(menu(kVisibleGroupMenu), id) || id < 0 || id >= program()->groupCount())
            return true;
        e->setActiveGroup(address, int32_t(id));
        groupsChanged();
        return true;
    }
    case kVoiceGroupMenu:
        if (ButtonMenuControlWrapper* m = menu(kVoiceGroupMenu))
            writeMenuChoice(m->model());
        // A different voice group means a different limit, so the limit controls have to be filled
        // again after the choice is written.
        refresh();
        return true;
    // The switch itself holds whether the rows are open. Only a change is queued here, and
    // layoutStartOptions() reads the switch on the next refresh().
    case kStartOptionsSwitch: {
        const ChangeRecord record{address, 0};
        queueChange(&record, true);
        return true;
    }
    case kKillModeMenu:
    case kPreferReleasedMenu:
    case kExclusionMenu: voiceGroupEdit(controlId); return true;
    case kMaxVoicesEdit:
    case kFadeTimeEdit:
        voiceGroupEdit(controlId);
        // The edit shows what the voice group holds: "???" again without
        // one, the limit as stored (clamped) with one.
        refreshVoiceGroup();
        return true;
    default: (void)data; return false;
    }
}

// Handles Ctrl shortcuts first and the arrow keys after them, and returns true for a key it has
// used. Keys count only while this editor is the selected panel, so that other panels can have
// them otherwise.
bool GroupEditorModule::handleKey(int32_t key, bool shift, bool ctrl)
{
    (void)shift;
    BProgram* p = program();
    BEngine* e = engine();
    if (!p || !e || !isSelected())
        return false;
    // While a group is renamed the keys edit its name.
    if (const GroupListForm* names = list(); names && names->renamedGroup() >= 0)
        return false;
    const int32_t address = instrumentAddress();
    if (ctrl) {
        // The entry stays -1 for other letters and for arrows, and the code then falls through, so
        // an arrow moves the active group with Ctrl held as well.
        int32_t entry = -1;
        switch (key) {
        case 'D': entry = kGroupDuplicate; break;
        case 'C': entry = kGroupCopy; break;
        case 'X': entry = kGroupCut; break;
        case 'V': entry = kGroupPasteWithoutSamples; break;
        default: break;
        }
        if (entry >= 0) {
            runGroupEditValue(entry, *this, *e, address);
            return true;
        }
    }
    const int32_t count = p->groupCount();
    const int32_t index = p->editor.activeGroupIdx;
    int32_t next = index;
    switch (key) {
    // Up and Down move by a whole row of the grid and stay put where no group lies there. With 4
    // columns and 10 groups, Down takes index 5 to 9, but index 7 stays, since 11 does not exist.
    case kKeyUp: next = index >= kListColumns ? index - kListColumns : index; break;
    case kKeyDown: next = index + kListColumns < count ? index + kListColumns : index; break;
    case kKeyLeft: next = index > 0 ? index - 1 : index; break;
    case kKeyRight: next = index + 1 < count ? index + 1 : index; break;
    default: return false;
    }
    // At an edge nothing is written or refreshed, yet the key still counts as used and is not
    // passed on.
    if (next != index) {
        e->setActiveGroup(address, next);
        groupsChanged();
    }
    return true;
}

bool GroupEditorModule::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // The edit menu opens when button 2 is released. The press is taken as well, so neither
        // half of the click reaches the base class.
        if (mouse.button == 2) {
            if (mouse.action == QV::UIA::kMouseRelease)
                if (ButtonMenuControlWrapper* m = menu(kEditMenu))
                    m->openMenu();
            return true;
        }
    }
    if (code == QV::UIA::kKeyDownEvent && data) {
        const int32_t word = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key;
        if (handleKey(word & kKeyMask, (word & kShiftBit) != 0, (word & kCtrlBit) != 0))
            return true;
    }
    // While the switch is on, each tick looks for a captured note and makes the group that answers
    // to its key and velocity the active one.
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0 && program() &&
        grouppanels::switchValue(Form::findControl(kSelectByMidiSwitch)) != 0) {
        BEngine& e = *engine();
        int32_t key = -1;
        int32_t velocity = -1;
        if (capturedNote(e, instrumentAddress(), key, velocity)) {
            const int32_t group = findGroupForNote(e, instrumentAddress(), key, velocity);
            // A note of the group that is already active changes nothing. Without that test,
            // repeated notes would queue a change each time.
            if (group >= 0 && group < program()->groupCount() && group != program()->editor.activeGroupIdx) {
                e.setActiveGroup(instrumentAddress(), group);
                const ChangeRecord record{instrumentAddress(), 0};
                queueChange(&record, true);
            }
        }
        // Armed again on each such tick, whether or not a note had come, so that the following
        // note is captured as well.
        armSelectByMidi(e, instrumentAddress(), 1);
    }
    return InstEditModule::handleEvent(code, data);
}

// --- GroupListForm -----------------------------------------------------------------------------

QV::QGL::Form* GroupListForm::create() { return new (std::nothrow) GroupListForm; }

// Null while no owner is set; the methods of the list take that as having nothing to show or edit.
BProgram* GroupListForm::program() const { return owner_ ? owner_->program() : nullptr; }

// Places the groups in four columns, row by row: group 6 is in column 2 of row 1. The first 17
// pixels of a cell are kept for the tick box. refresh() places those boxes with the same division
// by 4, so both must change together.
QV::GP::Rect GroupListForm::nameRect(int32_t i)
{
    const int32_t column = i % 4;
    const int32_t row = i / 4;
    return {column * kColumnWidth + 17, row * kRowHeight + 4, column * kColumnWidth + kColumnWidth,
            row * kRowHeight + 16};
}

// Gives null for an index that has no row instead of reaching past the vector, so beginRename()
// can be called with an unchecked group.
QV::QGL::SwitchControl* GroupListForm::nameSwitch(int32_t i) const
{
    return i >= 0 && i < rowCount() ? names_[std::size_t(i)] : nullptr;
}

QV::QGL::SwitchControl* GroupListForm::editToggle(int32_t i) const
{
    return i >= 0 && i < rowCount() ? toggles_[std::size_t(i)] : nullptr;
}

void GroupListForm::open()
{
    if (isOpen())
        return;
    ScrollableForm::open();
    setVerticalThumbMode(kPartPicture);
    setVerticalTrackMode(kPartPicture);
    setVerticalThumbPicture(1144);
    setVerticalTrackPicture(1036);
    setScrollbarButtonStyle(0);
    setVerticalScrollbarPolicy(kAlways);
    setScrollbarTrackInsets(0, 0, 0, 0);
    setMargins(0, 0, 0, 0);
    auto edit = std::make_unique<QV::QGL::TextEditControl>();
    edit->setId(kRenameEditId);
    edit->setFont(kNameFont);
    edit->setPicture(kSelectedPicture);
    edit->setTextInsets(4, -1, 2, 0);
    edit->addListener(this);
    edit->setVisible(false);
    edit->setEnabled(false);
    // The form takes over the edit box with addControl(), and the pointer kept here only refers to
    // it. It has to be read before the move, which empties the unique pointer.
    rename_ = edit.get();
    addControl(std::move(edit));
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kListColour);
    setPaneBackgroundColour(kListColour);
}

// Matches the number of rows to the number of groups, then copies names and ticks from the program
// into all of them. Existing rows keep their controls; only the difference at the end is removed
// or built.
void GroupListForm::refresh()
{
    BProgram* p = program();
    const int32_t count = p ? p->groupCount() : 0;
    // Rows go from the end because a control's id is its row index, so the remaining ids stay
    // without gaps. The pointers leave the vectors before the controls are removed, so no vector
    // entry outlives its control.
    while (rowCount() > count) {
        const int32_t last = rowCount() - 1;
        names_.pop_back();
        toggles_.pop_back();
        removeControl(last);
        removeControl(kFirstToggleId + last);
    }
    // The toggles are as large as one frame of their picture.
    QV::UIA::Point toggleSize{10, 10};
    // The picture is only looked up when rows have to be added, and is released once measured. Its
    // frames are stacked, so a picture 10 wide and 40 high with 4 frames gives a box of 10 by 10,
    // the same as the fallback size.
    if (rowCount() < count)
        if (QV::QGL::PictureManager* pictures = pictureManager())
            if (const QV::UIA::Picture* box = pictures->acquire(kTogglePicture)) {
                toggleSize = {box->width(), box->height() / box->frames()};
                pictures->release(kTogglePicture);
            }
    while (rowCount() < count) {
        const int32_t i = rowCount();
        auto name = std::make_unique<QV::QGL::SwitchControl>();
        name->setId(i);
        name->setRect(nameRect(i));
        // A name does not flip its own value on a click; which group is active or highlighted is
        // kept in the program and drawn by colourNames().
        name->setToggles(false);
        name->setFont(kNameFont);
        name->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundColour);
        name->setBackgroundColour(kListColour);
        // A double click must not arrive as a second press, because handleEvent() uses it to start
        // a rename.
        name->setDoubleClickAsPress(false);
        name->setTextInsets(3, 0, 0, 0);
        name->addListener(this);
        auto toggle = std::make_unique<QV::QGL::SwitchControl>();
        // Tick boxes have ids from kFirstToggleId upwards, which is how onControlEvent() tells
        // them from the names and gets back to the group index.
        toggle->setId(kFirstToggleId + i);
        // The skin's tick box; without it a grey box that draws its tick.
        toggle->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundPicture);
        toggle->setPicture(kTogglePicture);
        toggle->setBackgroundColour(0xFF5A5A5Au);
        toggle->setTextColour(0xFFF6F6F6u);
        toggle->setShowOnState(true);
        toggle->setToggles(true);
        const int32_t left = (i % 4) * kColumnWidth + 4;
        const int32_t top = (i / 4) * kRowHeight + 5;
        toggle->setRect({left, top, left + toggleSize.x, top + toggleSize.y});
        toggle->addListener(this);
        // The vectors keep plain pointers for quick access by row, taken before the moves below
        // give the controls to the form.
        names_.push_back(name.get());
        toggles_.push_back(toggle.get());
        addControl(std::move(name));
        addControl(std::move(toggle));
    }
    int32_t right = 0;
    int32_t bottom = 0;
    for (int32_t i = 0; i < count; ++i) {
        const BGroup* g = p->group(i);
        names_[std::size_t(i)]->setTextString(g ? g->name : std::string());
        // The tick always comes from the program's flag, so a click that was not accepted is
        // undone on the display here.
        toggles_[std::size_t(i)]->setValue(g && g->selectedForEdit ? 1 : 0);
        right = std::max(right, names_[std::size_t(i)]->rect().right);
        bottom = std::max(bottom, names_[std::size_t(i)]->rect().bottom);
    }
    setContentSize(right, bottom + 4);
    colourNames();
    invalidate();
    // The group to keep in view, centred when it lies outside the view.
    // The pane's offset runs from 0 downwards as the content moves up.
    const int32_t shown = p ? p->editor.activeGroupAux : -1;
    // The stored index can be -1 or point past a group that has been removed, and both leave the
    // view where it is.
    if (shown >= 0 && shown < count) {
        const QV::GP::Rect r = nameRect(shown);
        const QV::GP::Rect view = clientRect();
        const int32_t top = -scrollOffset().y;
        // Scrolls only when the name is not wholly visible. For a name at 244 to 256 in a view 100
        // high, the offset becomes -(244 - 44) = -200; the view then covers 200 to 300 with the
        // name in its middle.
        if (r.top < top || r.bottom > top + view.height())
            scrollTo({scrollOffset().x, -(r.top - (view.height() - r.height()) / 2)});
    }
}

// Draws three things in one look: the active group, the highlight and the state flag. The active
// look wins over the highlight, and the flag changes the colour, font or picture within each. It
// runs on each timer tick too, so a changed flag shows without a refresh().
void GroupListForm::colourNames()
{
    BProgram* p = program();
    if (!p)
        return;
    // Both limits are needed: a tick may come after groups were added or removed but before
    // refresh() has matched the rows.
    for (int32_t i = 0; i < rowCount() && i < p->groupCount(); ++i) {
        const BGroup* g = p->group(i);
        QV::QGL::SwitchControl* name = names_[std::size_t(i)];
        const bool state = g && g->flagA;
        name->setTextColour(i == p->editor.activeGroupIdx ? 0xFF1E1E1Eu : 0xFFD8D4C8u);
        if (i == p->editor.activeGroupIdx) {
            name->setFont(kActiveFont);
            // Takes away the picture that the row may still have from being highlighted before it
            // became active.
            name->setPicture(0);
            name->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundColour);
            name->setBackgroundColour(state ? kActiveStateColour : kActiveColour);
            continue;
        }
        name->setFont(state ? kStateFont : kNameFont);
        if (g && g->selectedInGroupEditor) {
            name->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundPicture);
            name->setPicture(state ? kSelectedStatePicture : kSelectedPicture);
        } else {
            name->setPicture(0);
            name->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundColour);
            name->setBackgroundColour(kListColour);
        }
    }
}

// Expects content co-ordinates, with the scroll offset already taken out. Right and bottom edges
// do not belong to a name. Only names count, so a point on a tick box or between the rows gives
// -1.
int32_t GroupListForm::hitTest(int32_t x, int32_t y) const
{
    for (int32_t i = 0; i < rowCount(); ++i) {
        const QV::GP::Rect r = names_[std::size_t(i)]->rect();
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

// Puts the edit box in the place of the name's switch, with the name as its text. The point is
// where the user clicked, in content co-ordinates.
void GroupListForm::beginRename(int32_t group, int32_t x, int32_t y)
{
    BProgram* p = program();
    QV::QGL::SwitchControl* name = nameSwitch(group);
    if (!p || !rename_ || !name || group >= p->groupCount())
        return;
    QV::QGL::showControl(name, false);
    rename_->setRect(name->rect());
    rename_->setTextString(p->group(group)->name);
    QV::QGL::showControl(rename_, true);
    // From here on a rename counts as running: the editor's handleKey() leaves the keys alone
    // until endRename() sets this back to -1.
    renamed_ = group;
    // The cursor goes to the clicked place if the box can start there; otherwise editing starts
    // without a position.
    if (!rename_->beginEditAt(x, y))
        rename_->beginEdit();
}

void GroupListForm::endRename(bool commit)
{
    if (rename_)
        QV::QGL::showControl(rename_, false);
    // The index is taken and the mark cleared before anything else is called, so a second call
    // made in the meantime finds no rename and cannot commit twice.
    const int32_t group = renamed_;
    renamed_ = -1;
    BProgram* p = program();
    // The group may have been removed while its name was being edited, in which case there is
    // nothing to rename and no switch to bring back.
    if (group >= 0 && p && group < p->groupCount()) {
        if (commit && owner_ && owner_->engine()) {
            BEngine* engine = owner_->engine();
            // A new name is an edit like any other: saved with the
            // instrument and a step of its undo history, so that a redo of
            // an older step cannot drop it.
            if (p->group(group)->name != rename_->text()) {
                engine->setGroupName(owner_->instrumentAddress(), group, rename_->text());
                engine->instrumentChanged(owner_->instrumentAddress(), UndoStepKind::kUnspecified, group, 0);
            }
            showGroupInfo(group);
        }
        QV::QGL::showControl(nameSwitch(group), true);
    }
    if (owner_) {
        const ChangeRecord record{owner_->instrumentAddress(), 0};
        owner_->queueChange(&record, true);
    }
}

// Clears the highlight only. The marks of the tick boxes are another flag and stay as they are.
void GroupListForm::clearSelection()
{
    if (BProgram* p = program())
        for (int32_t i = 0; i < p->groupCount(); ++i)
            if (BGroup* g = p->group(i))
                g->selectedInGroupEditor = false;
}

void GroupListForm::showGroupInfo(int32_t group)
{
    ZantrelFormManager* manager = owner_ ? owner_->formManager() : nullptr;
    if (manager && manager->infoBar() && owner_->engine())
        manager->infoBar()->showGroupDescription(*owner_->engine(), owner_->instrumentAddress(), group);
}

// A plain click makes the group active and drops the highlights, Ctrl flips the highlight of one
// group, and Shift highlights a range. Ctrl is tested first and so wins when both are held.
void GroupListForm::nameClicked(int32_t group, int32_t modifiers)
{
    BProgram* p = program();
    BEngine* e = owner_ ? owner_->engine() : nullptr;
    if (!p || !e || group >= p->groupCount())
        return;
    const int32_t active = p->editor.activeGroupIdx;
    if (modifiers & kCtrlBit) {
        // The active group cannot be highlighted or cleared with Ctrl, as it has a look of its
        // own.
        if (group != active) {
            BGroup* g = p->group(group);
            g->selectedInGroupEditor = !g->selectedInGroupEditor;
            // Records the group that refresh() then keeps in view. Clearing a highlight leaves the
            // record alone, so the list does not scroll for it.
            if (g->selectedInGroupEditor)
                p->editor.activeGroupAux = group;
        }
    } else if (modifiers & kShiftBit) {
        // The range runs from the active group to the clicked one in either direction: with 5
        // active, a click on 2 highlights 2 to 5. Earlier highlights outside the range stay.
        for (int32_t i = std::min(active, group); i <= std::max(active, group); ++i)
            if (BGroup* g = p->group(i))
                g->selectedInGroupEditor = true;
        p->editor.activeGroupAux = group;
    } else {
        owner_->setSelected(true);
        clearSelection();
        e->setActiveGroup(owner_->instrumentAddress(), group);
        showGroupInfo(group);
    }
    if (p->storedEditor.mapOwnGroupsOnly)
        e->deselectAllZones(owner_->instrumentAddress());
    owner_->groupsChanged();
}

bool GroupListForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Start and end of editing are taken for the rename box and need no work; the name is
    // committed by its value change below.
    if (code == QV::QGL::kEditStartEvent || code == QV::QGL::kEditEndEvent)
        return controlId == kRenameEditId;
    if (controlId == kRenameEditId) {
        if (code == QV::QGL::kValueChangedEvent) {
            endRename(true);
            if (owner_ && owner_->engine())
                owner_->engine()->requestInstrumentRefresh(owner_->instrumentAddress());
        }
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    BProgram* p = program();
    if (!p)
        return false;
    // The id ranges must not overlap: names lie below kFirstToggleId, and the rename box above all
    // tick boxes.
    if (controlId >= kFirstToggleId && controlId < kRenameEditId) {
        const int32_t group = controlId - kFirstToggleId;
        if (group >= p->groupCount())
            return true;
        BGroup* g = p->group(group);
        // The active group always takes part in edits.
        if (group != p->editor.activeGroupIdx) {
            // The flag in the program is flipped, and the box's own value is not read. For the
            // active group nothing is flipped, and the refresh that follows puts the tick back to
            // match the flag.
            g->selectedForEdit = !g->selectedForEdit;
            p->editor.activeGroupAux = group;
        }
        owner_->groupsChanged();
        return true;
    }
    if (controlId >= 0 && controlId < rowCount()) {
        // Between the double click and the release that opens the edit box, clicks on names are
        // ignored, so starting a rename does not also change the selection.
        if (renameArmed_)
            return false;
        nameClicked(controlId, modifiersOf(data));
    }
    return false;
}

// Collects the group files of a drag from three kinds of source: group results, a browser list and
// plain files. The first kind found decides, even if it holds no group file. The extension is
// compared in upper case, so "a.zqg" counts too.
std::vector<BPath> GroupListForm::droppedGroupFiles(const QV::UIA::DragDropData& drag)
{
    std::vector<BPath> out;
    auto keep = [&out](const BPath& path) {
        if (path.extensionUpper() == "ZQG")
            out.push_back(path);
    };
    // The database tab drags its group results as their files.
    if (drag.hasInternalData(GroupDropData::typeId())) {
        if (const auto* payload = static_cast<const GroupDropData*>(drag.getInternalData(GroupDropData::typeId())))
            for (const BPath& path : payload->paths)
                keep(path);
        return out;
    }
    if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        for (const BrowserDragPath* dragged : payload->paths())
            if (dragged)
                keep(dragged->path);
        return out;
    }
    QV::UIA::FileListClipBoardFormat files;
    if (drag.getData(files))
        for (const QV::GP::FileName& name : files.files())
            keep(BPath::fromFileName(name));
    return out;
}

bool GroupListForm::handleEvent(int32_t code, intptr_t data)
{
    if (!isOpen())
        return ScrollableForm::handleEvent(code, data);
    if ((code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent) && data) {
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        const std::vector<BPath> groups = droppedGroupFiles(drag);
        // Without a group file, or without an instrument to put it in, the drag is not accepted
        // here and the caller gets false.
        if (groups.empty() || !owner_ || !owner_->engine() || !program())
            return false;
        if (code == QV::UIA::kDragOverEvent) {
            drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY);
            return true;
        }
        // Each file becomes a new group; one that does not load says so
        // and leaves the instrument as it was.
        for (const BPath& path : groups)
            importGroupFile(path, owner_, owner_->engine(), owner_->instrumentAddress());
        return true;
    }
    if (code == QV::QGL::kTimerTickEvent) {
        // Repaints the marks from the program's current state; the tick then goes on to the base
        // class as usual.
        colourNames();
        return ScrollableForm::handleEvent(code, data);
    }
    if (code == QV::UIA::kMouseButtonEvent && data && owner_) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const QV::GP::Rect view = clientRect();
        // Only points inside the visible list are looked at; a click elsewhere, such as on the
        // scrollbar, goes to the base class.
        if (mouse.x >= view.left && mouse.x < view.right && mouse.y >= view.top && mouse.y < view.bottom) {
            // In content co-ordinates: the offset is 0 or below.
            const int32_t x = mouse.x - view.left - scrollOffset().x;
            // Subtracting a negative offset adds the part scrolled away: with the list moved by
            // -50, a click 30 below the view's top is at 80 in the content.
            const int32_t y = mouse.y - view.top - scrollOffset().y;
            const int32_t hit = hitTest(x, y);
            if (mouse.button != 1) {
                renameArmed_ = false;
                return ScrollableForm::handleEvent(code, data);
            }
            // The double click only arms the rename, and the release over a name opens the box.
            // The button is up by then, so the release does not land in the new edit box.
            if (mouse.action == QV::UIA::kMouseDoubleClick && hit >= 0) {
                renameArmed_ = true;
                return true;
            }
            if (mouse.action == QV::UIA::kMouseRelease && renameArmed_ && hit >= 0) {
                renameArmed_ = false;
                beginRename(hit, x, y);
                return true;
            }
            if (mouse.action == QV::UIA::kMousePress) {
                renameArmed_ = false;
                // A press away from the name being edited commits it: through the box while it is
                // still editing, otherwise by endRename() directly, which also shows the name's
                // switch again.
                if (renamed_ >= 0 && hit != renamed_ && rename_) {
                    if (rename_->isEditing())
                        rename_->endEdit(true);
                    else
                        endRename(true);
                }
                // A press beside the names clears the selection; it goes on
                // to the control under it, so an edit box takes its click.
                // It ends here: the editor it selected stays selected (a
                // press that reaches the editor itself deselects every panel).
                if (hit < 0) {
                    owner_->setSelected(true);
                    clearSelection();
                    if (BProgram* p = program(); p && p->storedEditor.mapOwnGroupsOnly && owner_->engine())
                        owner_->engine()->deselectAllZones(owner_->instrumentAddress());
                    ScrollableForm::handleEvent(code, data);
                    return true;
                }
            }
        }
    }
    return ScrollableForm::handleEvent(code, data);
}

// --- GroupListSubFormCtrl ----------------------------------------------------------------------

QV::QGL::Control* GroupListSubFormCtrl::create() { return new (std::nothrow) GroupListSubFormCtrl; }

// The new form has no owner yet. GroupEditorModule::buildForm() sets it once the host is bound.
std::unique_ptr<QV::QGL::Form> GroupListSubFormCtrl::createForm() { return std::make_unique<GroupListForm>(); }

GroupListForm* GroupListSubFormCtrl::list() const noexcept { return dynamic_cast<GroupListForm*>(embeddedForm()); }

// --- GroupAmpModule ----------------------------------------------------------------------------

QV::QGL::Form* GroupAmpModule::create() { return new (std::nothrow) GroupAmpModule; }

// The tick marks the knobs a playing note's modulation moves (volume, pan).
GroupAmpModule::GroupAmpModule() { showsModulation = true; }

void GroupAmpModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kModSwitch, kVolumeKnob, kPanKnob, kOutputMenu, kRoutingSwitch, kMuteSwitch, kSoloSwitch,
                       kPhaseSwitch, kSwapSwitch})
        bindControl(found, id);
    findControl(found, kTitleLabel);
    if (auto* volume = dynamic_cast<ComboKnob*>(Form::findControl(kVolumeKnob)))
        volume->setUnitCaption(ComboKnob::kDecibelGlyph);
    if (auto* output = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kOutputMenu)))
        output->setShowSelection(true);
    for (int32_t id : {kRoutingSwitch, kPhaseSwitch, kSwapSwitch})
        grouppanels::highlightOnState(Form::findControl(id));
    // Mute and solo are bound and kept up to date but not shown on this panel, and neither are
    // their two labels.
    for (int32_t id : {kMuteSwitch, kSoloSwitch})
        QV::QGL::showControl(Form::findControl(id), false);
    for (int32_t id : {kSoloMuteLabel, kSoloMuteLabel2})
        if (QV::QGL::Control* label = Form::findControl(id))
            label->setVisible(false);
    fitHostToPanel(*this);
}

// Shows effectiveMute and not the last click, so the switch follows the group's resulting state.
// It runs after each click for that reason. Without a group both switches are off.
void GroupAmpModule::refreshSoloMute()
{
    BProgram* p = program();
    const BGroup* g = p ? p->group(groupIndex()) : nullptr;
    grouppanels::setSwitch(Form::findControl(kMuteSwitch), g && g->effectiveMute);
    grouppanels::setSwitch(Form::findControl(kSoloSwitch), g && g->soloed);
}

// Copies the editor's stored switch states, the knobs and the group's output into the controls.
// handleEvent() also calls it when the output parameter is flagged.
void GroupAmpModule::refresh()
{
    if (!canRefreshNow())
        return;
    BProgram* p = program();
    if (!p)
        return;
    grouppanels::setSwitch(Form::findControl(kModSwitch), p->storedEditor.ampRouterOpen);
    grouppanels::setSwitch(Form::findControl(kRoutingSwitch), p->storedEditor.upDownMixOpen);
    refreshSoloMute();
    for (int32_t id : {kVolumeKnob, kPanKnob})
        if (auto* knob = dynamic_cast<ComboKnob*>(Form::findControl(id)))
            refreshControl(*knob);
    for (int32_t id : {kPhaseSwitch, kSwapSwitch})
        if (QV::QGL::Control* c = Form::findControl(id))
            refreshSwitch(*c);
    if (auto* output = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kOutputMenu))) {
        QV::QGL::PopupMenu& model = output->model();
        // The output entries are built anew each time, so the tick and the selection have to be
        // set again from the parameter.
        fillOutputMenu(model, 0);
        const int64_t value = readParameter(kOutputTag).asInt();
        model.clearSelections();
        // Separators are passed over, as they stand for no output. If no entry has the parameter's
        // value, nothing is ticked or selected.
        for (int32_t i = 0; i < model.itemCount(); ++i) {
            const QV::QGL::PopupMenuItem* item = model.item(i);
            if (!item || item->separator)
                continue;
            const bool ticked = item->id == value;
            model.setItemState(i, ticked ? QV::QGL::PopupMenuItem::kChecked : QV::QGL::PopupMenuItem::kUnchecked);
            if (ticked)
                model.setSelectedIndex(i);
        }
        output->applyMenuSelection();
    }
}

// Carries out the edit of the control and returns false even then, so a caller cannot tell from
// the result whether the event was used.
bool GroupAmpModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    BEngine* e = engine();
    BProgram* p = program();
    if (!p)
        return false;
    const int32_t address = instrumentAddress();
    const ChangeRecord own{address, 0};
    switch (controlId) {
    case kVolumeKnob:
    case kPanKnob: writeKnob(*this, data); break;
    case kMuteSwitch:
        if (groupIndex() < p->groupCount())
            e->setGroupMute(address, groupIndex(), grouppanels::switchValue(Form::findControl(kMuteSwitch)) > 0);
        refreshSoloMute();
        break;
    case kSoloSwitch:
        if (groupIndex() < p->groupCount())
            e->setGroupSolo(address, groupIndex(), grouppanels::switchValue(Form::findControl(kSoloSwitch)) > 0);
        refreshSoloMute();
        break;
    case kModSwitch:
        // Whether this section is open is kept in the program and not in the panel; the broadcast
        // lets other panels follow the new state.
        p->storedEditor.ampRouterOpen = grouppanels::switchValue(Form::findControl(kModSwitch)) > 0;
        broadcastChange(&own, true);
        break;
    case kRoutingSwitch:
        p->storedEditor.upDownMixOpen = grouppanels::switchValue(Form::findControl(kRoutingSwitch)) > 0;
        broadcastChange(&own, true);
        break;
    case kOutputMenu:
        if (auto* output = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kOutputMenu)))
            writeMenuChoice(output->model());
        broadcastChange(&own, true);
        break;
    case kPhaseSwitch:
        if (QV::QGL::Control* c = Form::findControl(kPhaseSwitch))
            writeToggle(*c);
        break;
    case kSwapSwitch:
        if (QV::QGL::Control* c = Form::findControl(kSwapSwitch))
            writeToggle(*c);
        broadcastChange(&own, true);
        break;
    default: break;
    }
    return false;
}

bool GroupAmpModule::handleEvent(int32_t code, intptr_t data)
{
    // Polls on each tick because the output can change without a click on this panel. The base
    // class gets the event afterwards in any case.
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0)
        if (BEngine* e = engine(); e && e->isParameterFlagSet(instrumentAddress(), kOutputTag))
            refresh();
    return InstEditModule::handleEvent(code, data);
}
