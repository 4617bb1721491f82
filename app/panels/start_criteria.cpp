/*
 * Edits one row of a group's start criteria: a mode menu decides which embedded form is shown, and
 * that form edits the values kept for the mode. One table ties a mode number to its menu texts,
 * form class and form id, and serves both the menu and the choice of form. Stored data flows out
 * through refresh(): the row reads the edited group's mode, swaps the embedded form if needed,
 * passes on the row index and refreshes the panel inside. Edits flow back through
 * onControlEvent(), which writes the tag and, in the value and slice forms, records an undo step.
 * buildForm() comes first, since it fills the mode and connector menus that refresh() only selects
 * in.
 */
#include "app/panels/start_criteria.h"

#include "app/panels/group_panels.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace {

struct StartMode {
    int32_t id;
    const char* text;
    const char* caption;
    const char* subForm;
    int32_t form;
};

// The ids are the values stored in a criterion's mode field, and the table order is the menu
// order. The first entry must stay "always", because startMode() falls back to it. Modes 0 and 4
// share a form and class, so going from one to the other keeps the embedded form.
constexpr StartMode kStartModes[] = {
    {0, "always", "always", "StartCriteriaSubForm_Default", 74},
    {1, "start on key", "on key", "StartCriteriaSubForm_Key", 71},
    {2, "start on controller", "on ctrl.", "StartCriteriaSubForm_CC", 70},
    {3, "cycle round robin", "rd. robin", "StartCriteriaSubForm_RoundRobin", 72},
    {4, "cycle random", "random", "StartCriteriaSubForm_Default", 74},
    {5, "slice trigger", "slice", "StartCriteriaSubForm_Slice", 73},
};

// Looks the mode up by id, not by index, so the table could be reordered after its first entry. An
// unknown mode, say 9, gives the "always" entry, so callers never have to handle a missing result.
const StartMode& startMode(int32_t mode)
{
    for (const StartMode& m : kStartModes)
        if (m.id == mode)
            return m;
    return kStartModes[0];
}

// Null when the form has no such control or it is of another type; callers test for it.
ButtonMenuControlWrapper* buttonMenu(const QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<ButtonMenuControlWrapper*>(form.findControl(id));
}

// The key and controller ranges of a criterion, by their tags: a range
// whose low end lies above its high end matches no note, so an end moved
// past the other stops there.
struct RangeEnds {
    int32_t low;
    int32_t high;
    // Member pointers let clampedEnd() serve keys and controller values with the same code.
    int16_t BParStartCriteria::*lowField;
    int16_t BParStartCriteria::*highField;
};
// Tags 419 (the controller number) and 422 (the round-robin position) are absent on purpose of the
// lookup in onControlEvent(): they have no opposite end and are written as entered.
constexpr RangeEnds kRangeEnds[] = {{417, 418, &BParStartCriteria::key_min, &BParStartCriteria::key_max},
                                    {420, 421, &BParStartCriteria::cc_min, &BParStartCriteria::cc_max}};

// Where an end typed at row `row` of the edited group may go: the write
// reaches every group that takes part in edits, so the end stops at the
// nearest other end among those whose row holds the edited group's
// criterion (a row of another criterion matches no range).
int32_t clampedEnd(const BProgram& program, int32_t editedGroup, int32_t row, const RangeEnds& range, bool low,
                   int32_t value)
{
    const BGroup* edited = program.group(editedGroup);
    if (!edited)
        return value;
    // The row indexes the array unchecked, so the caller must have tested it against
    // BGroup::kStartCriteria.
    const int32_t mode = edited->startCriteria[row].mode;
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        const BGroup* group = program.group(g);
        // The edited group counts even when it is not selected for edit; other groups count only
        // if selected and in the same mode on this row.
        if (!group || (g != editedGroup && !group->selectedForEdit) || group->startCriteria[row].mode != mode)
            continue;
        const BParStartCriteria& c = group->startCriteria[row];
        // Taking the minimum or maximum group by group leaves the tightest limit. A low end of 80
        // against high ends 72 and 60 goes to 72, then 60; a high end of 30 against low ends 36
        // and 48 ends at 48. Equal ends are allowed, giving a range of one value.
        value = low ? std::min(value, int32_t(c.*range.highField)) : std::max(value, int32_t(c.*range.lowField));
    }
    return value;
}

// The format may use one or two integer conversions; with one, b is ignored. Text beyond 63
// characters is cut, so names of unknown length are joined on outside this function.
std::string formatted(const char* format, int32_t a, int32_t b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// --- StartCritRouterForm -----------------------------------------------------------------------

QV::QGL::Form* StartCritRouterForm::create() { return new (std::nothrow) StartCritRouterForm; }

const char* StartCritRouterForm::subFormClass(int32_t mode) noexcept { return startMode(mode).subForm; }

int32_t StartCritRouterForm::subFormId(int32_t mode) noexcept { return startMode(mode).form; }

// Null when the host control is missing, holds no panel, or holds a panel of another class.
StartCriteriaPanel* StartCritRouterForm::subPanel() const
{
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(Form::findControl(kSubForm));
    return host ? dynamic_cast<StartCriteriaPanel*>(host->panel()) : nullptr;
}

void StartCritRouterForm::buildForm()
{
    // A second call on an open form must not subscribe or fill the menus again.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    QV::QGL::Control* found = nullptr;
    if (auto* host = dynamic_cast<InstEditSubFormCtrl*>(findControl(found, kSubForm)))
        host->setModuleIndex(moduleIndexField());
    bindControl(found, kModeMenu);
    if (ButtonMenuControlWrapper* modes = buttonMenu(*this, kModeMenu)) {
        modes->model().removeAllItems();
        for (const StartMode& m : kStartModes)
            modes->model().addItem(m.text, m.caption, m.id);
        modes->setShowSelection(true);
    }
    bindControl(found, kConnectorMenu);
    if (ButtonMenuControlWrapper* connector = buttonMenu(*this, kConnectorMenu)) {
        connector->model().removeAllItems();
        // The ids run 0, 2, 1 down the menu, so an item's position does not tell its id.
        connector->model().addItem("and", nullptr, 0);
        connector->model().addItem("or", nullptr, 2);
        connector->model().addItem("and not", nullptr, 1);
        connector->setShowSelection(true);
    }
    findControl(found, kConnectorLabel);
}

void StartCritRouterForm::refresh()
{
    if (!canRefreshNow())
        return;
    BProgram* p = program();
    const BGroup* g = p ? p->group(groupIndex()) : nullptr;
    const int32_t row = moduleIndexField();
    // A missing program or group, or a row outside the criteria array, leaves the controls as they
    // were.
    if (!g || row < 0 || row >= BGroup::kStartCriteria)
        return;
    const int32_t mode = g->startCriteria[row].mode;
    const StartMode& shown = startMode(mode);
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(Form::findControl(kSubForm));
    if (host) {
        // The sub-form is replaced only when the mode's form differs.
        if (host->formId() != shown.form || host->formClassName() != shown.subForm) {
            // The lock spans the change of class name and form, and is released before the panel
            // is refreshed below.
            EditLock lock(*editContext());
            host->setFormClassName(shown.subForm);
            // The class name is set before the switch; if the switch reports failure, the form id
            // is set on the host directly.
            if (!switchSubForm(*host, shown.form))
                host->setFormId(shown.form);
        }
        // Set on each refresh, also after a swap, and before the panel refreshes, because the
        // panel uses the row index as the column of its reads.
        host->setModuleIndex(row);
        if (InstEditModule* panel = host->panel())
            panel->refresh();
    }
    for (int32_t id : {kModeMenu, kConnectorMenu})
        if (ButtonMenuControlWrapper* m = buttonMenu(*this, id)) {
            refreshMenuButton(m->model());
            m->applyMenuSelection();
        }
    // Mode 0 and unknown modes hide the connector and its label, matching the "always" form that
    // startMode() picks for them.
    const bool connects = mode >= 1 && mode <= 5;
    QV::QGL::showControl(Form::findControl(kConnectorMenu), connects);
    if (QV::QGL::Control* label = Form::findControl(kConnectorLabel))
        label->setVisible(connects);
}

// Only writes the choice and queues the change; the embedded form is swapped in refresh(). The
// result is false even for the two menus handled here.
bool StartCritRouterForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent || (controlId != kModeMenu && controlId != kConnectorMenu))
        return false;
    if (ButtonMenuControlWrapper* m = buttonMenu(*this, controlId))
        writeMenuChoice(m->model());
    const ChangeRecord record{instrumentAddress(), 0};
    queueChange(&record, true);
    return false;
}

// --- The criterion sub-forms -------------------------------------------------------------------

QV::QGL::Form* StartCriteriaSubForm_Default::create() { return new (std::nothrow) StartCriteriaSubForm_Default; }
// As in the other create() functions, a failed allocation gives null instead of an exception.
QV::QGL::Form* StartCriteriaSubForm_Key::create() { return new (std::nothrow) StartCriteriaSubForm_Key; }
QV::QGL::Form* StartCriteriaSubForm_CC::create() { return new (std::nothrow) StartCriteriaSubForm_CC; }
QV::QGL::Form* StartCriteriaSubForm_RoundRobin::create() { return new (std::nothrow) StartCriteriaSubForm_RoundRobin; }
QV::QGL::Form* StartCriteriaSubForm_Slice::create() { return new (std::nothrow) StartCriteriaSubForm_Slice; }

// The table is static, so the returned pointer stays valid after the call; count must equal its
// number of entries. The low key sits on control 61 and the high key on 60, so control ids run
// against the tag order.
const StartCriteriaValueForm::Field* StartCriteriaSubForm_Key::fields(int32_t& count) const
{
    static constexpr Field kFields[] = {{61, 417, "if key is between", true}, {60, 418, "and", true}};
    count = 2;
    return kFields;
}

const StartCriteriaValueForm::Field* StartCriteriaSubForm_CC::fields(int32_t& count) const
{
    static constexpr Field kFields[] = {
        {62, 419, "If CC#", false}, {61, 420, "is between", false}, {60, 421, "and", false}};
    count = 3;
    return kFields;
}

// Stored positions start at 0: with the offset of 1 and maximum of 128, a stored 0 shows as 1 and
// a typed 128 is stored as 127.
const StartCriteriaValueForm::Field* StartCriteriaSubForm_RoundRobin::fields(int32_t& count) const
{
    static constexpr Field kFields[] = {{60, 422, "Position in round robin chain", false}};
    count = 1;
    return kFields;
}

void StartCriteriaValueForm::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    // The row refreshes its sub-form.
    unsubscribe();
    int32_t count = 0;
    const Field* f = fields(count);
    QV::QGL::Control* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        auto* edit = dynamic_cast<ValueEditEx*>(bindControl(found, f[i].control));
        if (!edit)
            continue;
        // Note edits take the fixed range 0 to 127 without the offset. Number edits run from the
        // offset to the maximum, both in shown units: 1 to 128 for the round-robin position, 0 to
        // 127 for controller values.
        if (f[i].noteNames)
            edit->setNoteRange(f[i].label, 0, 127);
        else
            edit->setIntRange(f[i].label, shownOffset(), maximum(), 1.0f);
        // Each value event handled below becomes an undo step, so intermediate values are not
        // wanted here.
        edit->setFinalOnly(true);
    }
}

// Adds the offset that onControlEvent() takes off again; the two must stay in step or a value
// would drift with each edit.
void StartCriteriaValueForm::refresh()
{
    int32_t count = 0;
    const Field* f = fields(count);
    for (int32_t i = 0; i < count; ++i)
        if (auto* edit = dynamic_cast<ValueEditEx*>(Form::findControl(f[i].control)))
            edit->setValue(double(readParameter(f[i].tag).asInt() + shownOffset()));
}

bool StartCriteriaValueForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    int32_t count = 0;
    const Field* f = fields(count);
    for (int32_t i = 0; i < count; ++i) {
        if (f[i].control != controlId)
            continue;
        auto* edit = dynamic_cast<ValueEditEx*>(Form::findControl(controlId));
        if (!edit)
            return true;
        // The fraction is dropped before the offset comes off, so a shown 5 in the round-robin
        // form becomes a stored 4.
        const int32_t entered = int32_t(std::trunc(edit->scaledValue())) - shownOffset();
        int32_t value = entered;
        const int32_t row = moduleIndexField();
        // Without a program or a valid row there is nothing to clamp against, and the value is
        // written as entered.
        if (const BProgram* p = program(); p && row >= 0 && row < BGroup::kStartCriteria)
            for (const RangeEnds& range : kRangeEnds)
                if (f[i].tag == range.low || f[i].tag == range.high)
                    value = clampedEnd(*p, groupIndex(), row, range, f[i].tag == range.low, value);
        writeParameter(f[i].tag, BParValue::ofInt(value), -1, true);
        // Its own undo step: an undo takes back this end alone, and the redo brings it back.
        recordFinishedEdit(f[i].tag, controlId);
        // When clamping moved the end, the edit still holds the typed number, so it is set to what
        // was written: 80 typed against a high end of 72 shows 72.
        if (value != entered)
            edit->setValue(double(value + shownOffset()));
        return true;
    }
    return false;
}

ButtonMenuControlWrapper* StartCriteriaSubForm_Slice::menu(int32_t id) const { return buttonMenu(*this, id); }

void StartCriteriaSubForm_Slice::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    // The row's refresh() calls this panel's refresh() itself, as with the value forms.
    unsubscribe();
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kZoneMenu, kSliceMenu, kInternalSwitch})
        bindControl(found, id);
    // The items are filled in refresh(), since they depend on the current zones and the stored
    // zone.
    for (int32_t id : {kZoneMenu, kSliceMenu})
        if (ButtonMenuControlWrapper* m = menu(id))
            m->setShowSelection(true);
}

void StartCriteriaSubForm_Slice::fillTriggerZoneMenu()
{
    ButtonMenuControlWrapper* m = menu(kZoneMenu);
    if (!m)
        return;
    QV::QGL::PopupMenu& model = m->model();
    model.removeAllItems();
    model.addItem("no zone", "n/a", -1);
    BEngine* e = engine();
    BProgram* p = program();
    // Leaves "no zone" as the single item; the engine pointer is not used before this test.
    if (!p)
        return;
    for (int32_t z = 0; z < p->zoneCount(); ++z) {
        // Skips empty zone places, zones of the edited group, zones without a slice list and those
        // whose slice count is zero or less.
        const BZone* zone = p->zone(z);
        if (!zone || zone->groupIndex == groupIndex() || !zone->sliceList() ||
            BZone::sliceCountMinusOne(*e, instrumentAddress(), z) <= 0)
            continue;
        std::string name;
        if (zone->sample)
            name = zone->sample->path.leaf().withoutExtension().toText(false, BPath::kNativeStyle);
        // The label counts from 1 but the id is the zone index: zone 4 reads "zone #5 (name)" with
        // caption "z:5" and id 4. A zone without a sample gets empty brackets.
        model.addItemString(formatted("zone #%d (", z + 1) + name + ")", formatted("z:%d", z + 1).c_str(), z);
    }
}

void StartCriteriaSubForm_Slice::fillSliceMenu()
{
    ButtonMenuControlWrapper* m = menu(kSliceMenu);
    if (!m)
        return;
    QV::QGL::PopupMenu& model = m->model();
    model.removeAllItems();
    model.addItem("no slice", "n/a", -1);
    BEngine* e = engine();
    BProgram* p = program();
    // The zone comes from the stored parameter, not the zone menu, so a new choice must be written
    // before this runs. A stored -1 or an index past the last zone leaves just "no slice".
    const int32_t zone = readParameter(kZoneTag).asInt();
    if (!p || zone < 0 || zone >= p->zoneCount())
        return;
    // Markers minus one slices; a zone without slice data or sample has
    // none.
    const int32_t slices = BZone::sliceCountMinusOne(*e, instrumentAddress(), zone);
    // With 4 slices the items run from "slice #1 / 4" with id 0 to "slice #4 / 4" with id 3.
    for (int32_t n = 1; n <= slices; ++n)
        model.addItemString(formatted("slice #%d / %d", n, slices), formatted("s:%d", n).c_str(), n - 1);
}

void StartCriteriaSubForm_Slice::refresh()
{
    fillTriggerZoneMenu();
    if (ButtonMenuControlWrapper* m = menu(kZoneMenu)) {
        refreshMenuButton(m->model());
        // The stored zone may be missing from the list, for instance when it now belongs to the
        // edited group; then no item is selected, and the stored value is left alone.
        if (!m->model().selectItemById(readParameter(kZoneTag).asInt()))
            m->model().clearSelections();
        m->applyMenuSelection();
    }
    fillSliceMenu();
    if (ButtonMenuControlWrapper* m = menu(kSliceMenu)) {
        if (!m->model().selectItemById(readParameter(kSliceTag).asInt()))
            m->model().clearSelections();
        m->applyMenuSelection();
    }
    grouppanels::setSwitch(Form::findControl(kInternalSwitch), readParameter(kInternalTag).asInt() != 0);
}

bool StartCriteriaSubForm_Slice::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    // False when the menu is missing or has no chosen item; the event then counts as handled but
    // nothing is written.
    auto chosen = [this](int32_t id, int64_t& value) {
        ButtonMenuControlWrapper* m = menu(id);
        return m && m->chosenId(value);
    };
    int64_t id = 0;
    switch (controlId) {
    case kZoneMenu:
        if (chosen(kZoneMenu, id)) {
            // Written before fillSliceMenu(), which reads this tag back to count the slices.
            writeParameter(kZoneTag, BParValue::ofInt(int32_t(id)), -1, true);
            recordFinishedEdit(kZoneTag, controlId);
            // The slices depend on the zone; the stored slice stays.
            fillSliceMenu();
            if (ButtonMenuControlWrapper* m = menu(kSliceMenu)) {
                m->model().selectItemById(readParameter(kSliceTag).asInt());
                m->applyMenuSelection();
            }
        }
        return true;
    case kSliceMenu:
        if (chosen(kSliceMenu, id)) {
            writeParameter(kSliceTag, BParValue::ofInt(int32_t(id)), -1, true);
            recordFinishedEdit(kSliceTag, controlId);
        }
        return true;
    case kInternalSwitch:
        writeParameter(kInternalTag, BParValue::ofBool(grouppanels::switchValue(Form::findControl(kInternalSwitch)) != 0),
                       -1, true);
        recordFinishedEdit(kInternalTag, controlId);
        return true;
    default: return false;
    }
}
