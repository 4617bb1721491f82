/*
 * Lists the MIDI controllers or host parameters with what each one drives, and edits the engine
 * assignments of the selected one. buildForm binds the controls and fills the source list;
 * selecting a source makes fillAssignments list its assignments, and selecting among those makes
 * updateEditControls show range and soft take-over. editSelected writes edits straight into the
 * engine's assignment objects, which assignmentAt first looks up again, since the rows keep only
 * pointers that may have gone stale. A timer tick drives the live highlight, and a change notice
 * runs refresh, which waits while the tab is hidden.
 */
#include "ui/browser/browser_view_automation.h"

#include "app/ui_class_registry.h"

#include "engine/edit/engine_activity.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/settings/preferences.h"

#include "ui/controls/file_list.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/drag_drop.h"

#include "platform/window/drag_drop.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr int32_t kAutomationFormat = 3; // gDropFormatIds: "BrowserDropFormatAutomation"
constexpr int32_t kMidiKind = BAutomationObject::kModeMidiController;
constexpr int32_t kHostKind = BAutomationObject::kModeHostParameter;
constexpr int32_t kIgnoredFocus = 100004;
constexpr int32_t kFocusMoved = 100005;
// Parameter tags 305 to 311, both ends included, belong to a rack slot and not to a program:
// fillAssignments shows the slot's name for them and no group.
constexpr int32_t kFirstSlotTag = 305;
constexpr int32_t kLastSlotTag = 311;

// Both formats used here fit the 32 characters with room to spare: source 7 gives "CC 7" or "#
// 007". snprintf would cut a longer text instead of running past the buffer.
std::string automationText(const char* format, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Raises a stored width to the minimum of 20, so that a preference of 0 still gives a visible
// column.
int32_t atLeastMinimum(int32_t width) { return std::max(width, BrowserViewAutomation::kMinimumWidth); }

// Null as long as the form sits in no container or the container has no hosting frame.
QV::UIA::WindowBase* automationWindow(const QV::QGL::Form& form)
{
    QV::QGL::Frame* frame = form.container() ? form.container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

// An address without a program, or a program without a name text, gives an empty string, so
// callers can append the result unchecked.
std::string programName(const BEngine& engine, int32_t address)
{
    const BProgram* program = engine.rack().program(address);
    return program && program->name.text() ? program->name.text() : "";
}

} // namespace

DragDropDataAutomation::DragDropDataAutomation(int32_t source, int32_t kind)
    : BrowserDropPayload(gDropFormatIds[kAutomationFormat], {source, kind}), source_(source), kind_(kind)
{
}

QV::QGL::Form* BrowserViewAutomation::create() { return new (std::nothrow) BrowserViewAutomation; }
BrowserViewAutomation::BrowserViewAutomation() = default;
BrowserViewAutomation::~BrowserViewAutomation() { storeColumnWidths(); }

QV::QGL::Control* BrowserViewAutomation::cover(int32_t id) const noexcept { return Form::findControl(id); }

// The host tab decides: 0 means MIDI mode. A form without that tab counts as MIDI mode, which is
// also how buildForm opens it.
bool BrowserViewAutomation::midiMode() const noexcept { return !hostTab_ || hostTab_->value() == 0; }

// The base build and the timer run each time the form opens. The part after the built_ check runs
// once: it caches control pointers and adds this object as listener, and a second pass would
// register the listeners twice.
void BrowserViewAutomation::buildForm()
{
    if (isOpen())
        return;
    BrowserView::buildForm();
    // The relay turns timer ticks into handleEvent calls, which run showActiveSources; at 40 ms
    // that is 25 times a second.
    if (!Form::findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>([this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    if (QV::QGL::Control* relay = Form::findControl(TimerTickRelay::kId))
        addTimer(relay, 1, kTickMs);
    if (built_)
        return;
    built_ = true;
    hostTab_ = dynamic_cast<MultiStateSwitch*>(Form::findControl(kHostTab));
    midiTab_ = dynamic_cast<MultiStateSwitch*>(Form::findControl(kMidiTab));
    int32_t n = 0;
    for (MultiStateSwitch* tab : {hostTab_, midiTab_})
        if (tab) {
            tab->addListener(this);
            tab->applySelectorFonts();
            row1_[std::size_t(n++)] = tab;
        }
    row1Count_ = n;
    if (hostTab_)
        hostTab_->setValue(0);
    if (midiTab_)
        midiTab_->setValue(1);
    assignments_ = dynamic_cast<FileList*>(Form::findControl(kAssignmentList));
    sources_ = dynamic_cast<FileList*>(Form::findControl(kSourceList));
    if (assignments_) {
        assignments_->addListener(this);
        assignments_->setSelectionMode(QV::QGL::DETAIL::ListControlDefImpl::kSelectSeveral);
        assignments_->setColumnCount(3);
        assignments_->setHeaderText(0, " parameter", 90);
        assignments_->setHeaderText(1, " inst.", 80);
        assignments_->setHeaderText(2, " group", 80);
        assignments_->setStretchColumn(2);
        assignments_->setShowsIcons(false);
        assignments_->setHorizontalScrollbarPolicy(0);
        // The stored widths replace the 90, 80 and 80 given with the headers. They are read before
        // widthsShown_ is set, because from then on a width event writes the lists' current widths
        // back to the preferences.
        assignments_->setColumnWidth(0, atLeastMinimum(gPreferences.browserAuto_widthParameter2));
        assignments_->setColumnWidth(1, atLeastMinimum(gPreferences.browserAuto_widthInst));
        assignments_->setColumnWidth(2, atLeastMinimum(gPreferences.browserAuto_widthGroup));
    }
    if (sources_) {
        sources_->addListener(this);
        sources_->setSelectionMode(QV::QGL::DETAIL::ListControlDefImpl::kSelectOne);
        sources_->setColumnCount(2);
        sources_->setHeaderText(0, " host par.", 52);
        sources_->setHeaderText(1, " assigned to", 200);
        sources_->setStretchColumn(1);
        sources_->setShowsIcons(false);
        sources_->setHorizontalScrollbarPolicy(0);
        sources_->setRowsDraggable(true);
        sources_->setColumnWidth(0, atLeastMinimum(gPreferences.browserAuto_widthParameter));
    }
    // The widths are the user's: a drag on a header edge sets them, and
    // they are kept in the preferences.
    for (FileList* list : {assignments_, sources_}) {
        if (!list)
            continue;
        list->setResizesColumns(true);
        for (int32_t c = 0; c < list->columnCount(); ++c)
            list->setColumnMinWidth(c, kMinimumWidth);
    }
    widthsShown_ = true;
    // Passing the current width keeps the column as it is while only its title changes.
    if (sources_)
        sources_->setHeaderText(0, midiMode() ? " MIDI CC" : " host par.", sources_->columnWidth(0));
    fillSources();
    remove_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kRemoveButton));
    soft_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kSoftTakeOver));
    from_ = dynamic_cast<BasicValueEdit*>(Form::findControl(kFromEdit));
    to_ = dynamic_cast<BasicValueEdit*>(Form::findControl(kToEdit));
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{remove_, soft_, from_, to_})
        if (c)
            c->addListener(this);
    if (from_)
        from_->setIntRange("From %", 0, 1000, 10.0f);
    if (to_)
        to_->setIntRange("To %", 0, 1000, 10.0f);
    // No assignment is listed yet, so this covers and disables the edit controls until one is
    // selected.
    updateEditControls();
    recordHeaderRows();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
}

void BrowserViewAutomation::setSize(int32_t width, int32_t height)
{
    BrowserView::setSize(width, height);
    arrangePanes();
}

// There are no panes to move here, but a new size changes the stretched columns, so the widths are
// stored again.
void BrowserViewAutomation::arrangePanes() { storeColumnWidths(); }

// The second source column is left out, since it stretches to fill the list. Lists not bound yet
// are skipped and their preferences stay as they are.
void BrowserViewAutomation::storeColumnWidths()
{
    if (sources_)
        gPreferences.browserAuto_widthParameter = sources_->columnWidth(0);
    if (assignments_) {
        gPreferences.browserAuto_widthParameter2 = assignments_->columnWidth(0);
        gPreferences.browserAuto_widthInst = assignments_->columnWidth(1);
        gPreferences.browserAuto_widthGroup = assignments_->columnWidth(2);
    }
}

// The two tabs are kept opposite to each other. They must be set before fillSources, which asks
// midiMode, and so the host tab, for the kind to list.
void BrowserViewAutomation::setMode(bool midi)
{
    if (hostTab_)
        hostTab_->setValue(midi ? 0 : 1);
    if (midiTab_)
        midiTab_->setValue(midi ? 1 : 0);
    for (MultiStateSwitch* tab : {hostTab_, midiTab_})
        if (tab)
            tab->updateStateFont();
    if (sources_)
        sources_->setHeaderText(0, midi ? " MIDI CC" : " host par.", sources_->columnWidth(0));
    fillSources();
}

// Describes a source in one line by its first assignment, with the program name added when its
// address holds an instrument, such as "Volume - Piano". For a host parameter a second assignment
// is enough for the "others" suffix. For a MIDI controller only a different parameter tag counts:
// a controller driving the volume of three instruments names the first alone.
std::string BrowserViewAutomation::assignedText(int32_t source, int32_t kind) const
{
    const BEngine* e = engine();
    const BAutomationObject* first = e ? e->nextAutomationAssignment(nullptr, source, kind) : nullptr;
    if (!first)
        return kNotAssigned;
    std::string text = e->parameterDisplayName(first->parTag, first->ownerAddress, first->objIdx, first->chain);
    if (e->hasInstrument(first->ownerAddress))
        text += " - " + programName(*e, first->ownerAddress);
    for (const BAutomationObject* next = e->nextAutomationAssignment(first, source, kind); next;
         next = e->nextAutomationAssignment(next, source, kind))
        if (kind == kHostKind || next->parTag != first->parTag) {
            text += kAndOthers;
            break;
        }
    return text;
}

// Each row carries its source number as its value. The other methods read that value and not the
// row index, because sorting moves the rows.
void BrowserViewAutomation::fillSources()
{
    if (!sources_)
        return;
    ++refreshes_;
    const int32_t mode = midiMode() ? 1 : 0;
    // The scroll position is read before the rows are cleared and restored only in the same mode:
    // the modes list different sources, 128 or 512 of them, so an offset from one means nothing in
    // the other.
    const bool sameMode = mode == lastMode_;
    const QV::QGL::PanePoint scrolled = sources_->scrollOffset();
    lastMode_ = mode;
    sources_->clearRows();
    const int32_t kind = mode == 1 ? kMidiKind : kHostKind;
    const int32_t count = mode == 1 ? kMidiSources : kHostSources;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t row = sources_->addRow(uint64_t(n));
        sources_->setCellText(row, 0, automationText(mode == 1 ? "CC %d" : "# %03d", n));
        sources_->setCellText(row, 1, assignedText(n, kind));
    }
    sources_->refreshListData();
    if (sameMode)
        sources_->scrollTo(scrolled);
    sources_->invalidate();
}

// The row value is an index into rows_, so the list and the vector are cleared together and filled
// in step. A kind of 0, the default, is replaced by the kind of the current mode. A negative
// source or a missing engine leaves an empty list and covered edit controls.
void BrowserViewAutomation::fillAssignments(int32_t source, int32_t kind)
{
    if (!assignments_)
        return;
    assignments_->clearRows();
    rows_.clear();
    const BEngine* e = engine();
    if (kind != kMidiKind && kind != kHostKind)
        kind = midiMode() ? kMidiKind : kHostKind;
    // assignmentAt walks the engine's list with these two, so they are set before a row can be
    // looked up.
    listedSource_ = source;
    listedKind_ = kind;
    if (source < 0 || !e) {
        assignments_->refreshListData();
        updateEditControls();
        return;
    }
    for (const BAutomationObject* a = e->nextAutomationAssignment(nullptr, source, kind); a;
         a = e->nextAutomationAssignment(a, source, kind)) {
        const int32_t row = assignments_->addRow(uint64_t(rows_.size()));
        rows_.push_back(a);
        assignments_->setCellText(row, 0, e->parameterDisplayName(a->parTag, a->ownerAddress, a->objIdx, a->chain));
        if (a->parTag >= kFirstSlotTag && a->parTag <= kLastSlotTag) {
            // One slot spans 128 addresses: address 300 gives slot 2. The sign is tested first
            // because -1 / 128 is 0 in C++ and would name the first slot.
            const BProgramContainer* slot = a->ownerAddress >= 0 ? e->rack().slot(a->ownerAddress / 128) : nullptr;
            assignments_->setCellText(row, 1, slot && slot->name.text() ? slot->name.text() : "");
            assignments_->setCellText(row, 2, "-");
        } else {
            assignments_->setCellText(row, 1, programName(*e, a->ownerAddress));
            const BProgram* program = e->rack().program(a->ownerAddress);
            const BGroup* group = program && a->ownerGroup >= 0 ? program->group(a->ownerGroup) : nullptr;
            assignments_->setCellText(row, 2, group ? group->name : "-");
        }
    }
    assignments_->refreshListData();
    assignments_->invalidate();
    if (assignments_->rowCount() > 0)
        assignments_->selectRow(0);
    else
        updateEditControls();
}

// Pointers in rows_ are compared but not dereferenced, as their objects may be gone. Null means
// the row no longer stands for a listed assignment, and callers must skip it. The const is cast
// away because editSelected writes through the result.
BAutomationObject* BrowserViewAutomation::assignmentAt(int32_t row) const
{
    const BEngine* e = engine();
    if (!assignments_ || !e || row < 0 || row >= assignments_->rowCount())
        return nullptr;
    const uint64_t index = assignments_->rowValue(row);
    if (index >= rows_.size())
        return nullptr;
    // Only an assignment the engine still lists for the source the rows
    // were listed for, whichever mode shows now.
    for (const BAutomationObject* a = e->nextAutomationAssignment(nullptr, listedSource_, listedKind_); a;
         a = e->nextAutomationAssignment(a, listedSource_, listedKind_))
        if (a == rows_[std::size_t(index)])
            return const_cast<BAutomationObject*>(a);
    return nullptr;
}

// Shows the covers and disables the edits, or the reverse. The repaint is limited to a real change
// of the covers, since this runs on each selection change and refresh.
void BrowserViewAutomation::setCovered(bool covered)
{
    bool changed = false;
    for (int32_t id : {kCoverSwitch, kCoverRemove, kCoverRange})
        if (QV::QGL::Control* c = cover(id)) {
            changed |= c->isVisible() != covered;
            QV::QGL::showControl(c, covered);
        }
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{soft_, remove_, from_, to_})
        if (c)
            c->setEnabled(!covered);
    if (changed) {
        invalidate();
        if (from_)
            from_->invalidate();
        if (to_)
            to_->invalidate();
    }
}

// One assignment that is gone or set by a script makes the whole selection uneditable, because an
// edit is written to all selected rows. The values shown are those of the first selected row, with
// the stored range turned into percent: 0.25 shows as 25.
void BrowserViewAutomation::updateEditControls()
{
    std::vector<int32_t> selected = assignments_ ? assignments_->selectedRows() : std::vector<int32_t>{};
    bool editable = !selected.empty();
    for (int32_t row : selected) {
        const BAutomationObject* a = assignmentAt(row);
        // The engine's not-editable mark: a script's assignment.
        if (!a || a->setByScript)
            editable = false;
    }
    setCovered(!editable);
    if (editable) {
        const BAutomationObject* first = assignmentAt(selected.front());
        if (from_)
            from_->setValue(double(first->rangeFrom) * 100.0);
        if (to_)
            to_->setValue(double(first->rangeTo) * 100.0);
        if (soft_)
            soft_->setValue(first->softTakeOver ? 1 : 0);
    }
    if (soft_)
        soft_->setFont(soft_->value() != 0 ? kOnFont : kOffFont);
}

// Applies one control to the selected assignments. Range and take-over are written in place;
// removals are only collected as copies during the loop, because assignmentAt still searches the
// engine's list for the remaining rows.
void BrowserViewAutomation::editSelected(int32_t controlId)
{
    BEngine* e = engine();
    if (!assignments_ || !e || assignments_->rowCount() == 0)
        return;
    std::vector<BAutomationObject> removed;
    for (int32_t row : assignments_->selectedRows()) {
        BAutomationObject* a = assignmentAt(row);
        if (!a)
            continue;
        // Kept for the comparison below: an edit that leaves the three fields equal does not mark
        // the instrument as changed.
        const BAutomationObject before = *a;
        switch (controlId) {
        case kRemoveButton:
            removed.push_back(*a);
            break;
        case kSoftTakeOver:
            a->softTakeOver = soft_ && soft_->value() != 0;
            break;
        case kFromEdit:
            // Percent, held to 0 .. 100 before it is stored.
            if (from_)
                a->rangeFrom = float(std::clamp(from_->value(), 0.0, 100.0) * 0.01);
            break;
        // The same conversion as for From: 150 is held to 100 and stored as 1.0, and 25 becomes
        // 0.25.
        case kToEdit:
            if (to_)
                a->rangeTo = float(std::clamp(to_->value(), 0.0, 100.0) * 0.01);
            break;
        default:
            break;
        }
        // The assignment is saved with its instrument: a quit now asks first.
        if (a->softTakeOver != before.softTakeOver || a->rangeFrom != before.rangeFrom || a->rangeTo != before.rangeTo)
            e->setInstrumentChanged(a->ownerAddress, true, true);
    }
    if (controlId == kSoftTakeOver && soft_)
        soft_->setFont(soft_->value() != 0 ? kOnFont : kOffFont);
    removals_ = 0;
    // Each removal names its assignment by the field values in the copy, so it does not depend on
    // an object that an earlier removal took away.
    for (const BAutomationObject& copy : removed) {
        e->lock(-1);
        e->removeAutomation(copy.ownerAddress, copy.ownerGroup, copy.adress, copy.adressMode, copy.parTag, copy.objIdx,
                            copy.chain);
        e->releaseInstrument(-1);
        ++removals_;
    }
    // Only a removal changes what the lists show; a new range or take-over leaves their texts as
    // they were.
    if (!removed.empty())
        refresh();
}

// The payload lives in a member for the length of the drag call, which gets its raw pointer. Its
// kind comes from the current mode, so a drop target can tell controller 7 from host parameter 7.
void BrowserViewAutomation::startSourceDrag()
{
    if (!sources_)
        return;
    const int32_t row = sources_->selectedRow();
    if (row < 0)
        return;
    ++drags_;
    payload_ = std::make_unique<DragDropDataAutomation>(int32_t(sources_->rowValue(row)), midiMode() ? kMidiKind : kHostKind);
    QV::UIA::startInternalDrag(payload_.get(), platform::window::DROPEFFECT_COPY, automationWindow(*this));
    payload_.reset();
}

void BrowserViewAutomation::refresh()
{
    if (!sources_)
        return;
    if (!isShown()) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    fillSources();
    // Rows listed before the other mode was chosen stay listed for their own
    // source; the row of the same number in this mode is another source.
    const int32_t kind = midiMode() ? kMidiKind : kHostKind;
    // Example: controller 7 is listed and the host tab is then chosen. listedKind_ is still the
    // MIDI kind, so host row 7 is not selected, and the assignments of controller 7 are listed
    // again with their own kind.
    const bool otherMode = selected_ >= 0 && listedSource_ == selected_ && listedKind_ != kind;
    if (!otherMode)
        for (int32_t r = 0; r < sources_->rowCount(); ++r)
            if (int32_t(sources_->rowValue(r)) == selected_)
                sources_->selectRow(r, false);
    fillAssignments(selected_, otherMode ? listedKind_ : kind);
    updateEditControls();
}

void BrowserViewAutomation::setTabActive(bool active)
{
    if (active && refreshPending_)
        refresh();
}

void BrowserViewAutomation::onChange(const ChangeRecord& record, int32_t channel)
{
    (void)channel;
    if (record.index == 0)
        refresh();
}

// Compares each row's mark with the engine's state and touches only rows that differ, so a tick
// without changes repaints nothing. The topmost active row, in the order shown, is scrolled into
// view.
void BrowserViewAutomation::showActiveSources()
{
    BEngine* e = engine();
    if (!sources_ || !e || !isShown())
        return;
    const bool midi = midiMode();
    bool changed = false;
    int32_t firstActive = -1;
    const int32_t count = sources_->rowCount();
    for (int32_t n = 0; n < count; ++n) {
        // A row names its source by its value, and keeps its mark when the
        // user sorts the rows.
        const auto source = int32_t(sources_->rowValue(n));
        const bool active = midi ? engineControllerActive(*e, source) : engineHostParameterActive(*e, source);
        if (sources_->isRowHighlighted(n) != active) {
            sources_->setRowHighlighted(n, active);
            changed = true;
        }
        if (active && firstActive < 0)
            firstActive = n;
    }
    // Changed assignments need new texts in the second column. fillSources repaints the list
    // itself, so the plain repaint is only the alternative.
    if (e->takeAutomationChanged())
        fillSources();
    else if (changed)
        sources_->invalidate();
    if (firstActive >= 0)
        sources_->ensureRowVisible(firstActive);
}

bool BrowserViewAutomation::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent)
        showActiveSources();
    return BrowserView::handleEvent(code, data);
}

bool BrowserViewAutomation::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // These two codes must leave first: the switch at the end acts on the control id alone, so
    // such an event from the From edit would otherwise run editSelected and write its value to the
    // selected assignments.
    if (code == kIgnoredFocus || code == kFocusMoved)
        return BrowserView::onControlEvent(controlId, code, data);
    if (code == QV::QGL::kColumnWidthEvent && (controlId == kSourceList || controlId == kAssignmentList)) {
        if (widthsShown_)
            storeColumnWidths();
        return false;
    }
    if (sources_ && controlId == kSourceList) {
        if (code == QV::QGL::kListDragStartEvent)
            startSourceDrag();
        else if (code == QV::QGL::kRowSelectedEvent) {
            const int32_t row = sources_->selectedRow();
            if (row >= 0) {
                selected_ = int32_t(sources_->rowValue(row));
                fillAssignments(selected_);
            }
        } else if (code == QV::QGL::kRowDeselectedEvent && sources_->selectedRow() < 0) {
            // Reached only when no row is left selected; a deselect that belongs to a move to
            // another row keeps the assignments listed.
            selected_ = -1;
            fillAssignments(-1);
        }
        return false;
    }
    if (assignments_ && controlId == kAssignmentList) {
        if (code == QV::QGL::kRowSelectedEvent || code == QV::QGL::kRowDeselectedEvent)
            updateEditControls();
        return false;
    }
    switch (controlId) {
    case kRemoveButton:
    case kSoftTakeOver:
    case kFromEdit:
    case kToEdit:
        editSelected(controlId);
        return false;
    case kHostTab:
        setMode(false);
        return false;
    case kMidiTab:
        setMode(true);
        return false;
    default:
        break;
    }
    return BrowserView::onControlEvent(controlId, code, data);
}
