/*
 * Shows the edited instrument's groups and zones, the values of the last touched parameter and an
 * engine page, and turns clicks in the lists into edits of the live program. Each list sits in a
 * MonitorListForm, which a host control embeds in BrowserViewMonitor; the view's timer refreshes
 * the page on show. rebuild() compares each cell with the program and repaints only when something
 * differs. A click goes from the list's handleContentEvent() to its page's onListEvent(), which
 * writes the selection flags that later rebuilds read back. The groups and zones lists get their
 * program through monitorProgram(), which gives null while the engine or the slot is locked.
 */
#include "ui/browser/browser_view_monitor.h"

#include "ui/browser/browser_engine.h"

#include "ui/mainwindow/group_edit_menu.h"
#include "ui/mainwindow/zone_edit_menu.h"

#include "app/form_manager.h"
#include "app/main_panels.h"
#include "app/note_value_edit.h"

#include "engine/edit/assignment_lists.h"
#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/par_mod_base.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/menu_opening.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/stream.h"
#include "varave/gp/string_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

using QV::QGL::DETAIL::ListControlDefImpl;
namespace ui = QV::UIA;

constexpr int32_t kIgnoredFocusEvent = 100004;
constexpr int32_t kEditEndedEvent = 100005;
constexpr int32_t kValueChanged = 100001;
// The modulation destination whose targets are scaled in semitones.
constexpr int32_t kMonitorPitchDestination = 6;
constexpr int32_t kRowSelected = QV::QGL::kRowSelectedEvent;
constexpr int32_t kRowDeselected = QV::QGL::kRowDeselectedEvent;
constexpr int32_t kCellPressed = QV::QGL::kCellPressedEvent;
// The distance between the first addresses of two rack slots: slot 0 starts at address 0, slot 2
// at 256.
constexpr int32_t kMonitorPrograms = 128;

// Works on its own copy. The search text and the names both pass through here, which makes the
// search ignore case.
std::string monitorUpper(std::string text)
{
    QV::GP::toUpperCase(text);
    return text;
}

// A null name text becomes an empty string, because a std::string can't be built from a null
// pointer.
std::string monitorName(const BProgram& program) { return program.name.text() ? program.name.text() : ""; }
std::string monitorName(const BGroup& group) { return group.name; }

// A zone without a sample has an empty name, so an active search hides it.
std::string monitorSampleName(const BZone& zone)
{
    if (!zone.sample)
        return std::string();
    return zone.sample->path.leaf().withoutExtension().toText(false, BPath::kNativeStyle);
}

// Formats into 128 bytes; snprintf cuts longer results at 127 characters instead of writing past
// the end.
std::string monitorText(const char* format, auto... values)
{
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

bool monitorShift(int32_t modifiers) { return (modifiers & ui::KeyCode::ModShift) != 0; }
bool monitorAlt(int32_t modifiers) { return (modifiers & ui::KeyCode::ModAlt) != 0; }
bool monitorControl(int32_t modifiers) { return (modifiers & ui::KeyCode::ModCtrl) != 0; }

bool monitorLeft(const ui::MouseButtonEventData& m) { return m.button == int32_t(ui::MouseButton::Left); }
bool monitorRight(const ui::MouseButtonEventData& m) { return m.button == int32_t(ui::MouseButton::Right); }

// The edited instrument's program when a rebuild may read it; `busy` is set
// while another thread changes it (the rebuild then waits for the next tick).
BProgram* monitorEdited(const BEngine& engine, int32_t& address, bool& busy)
{
    busy = false;
    const BProgram* program = monitorProgram(engine, address);
    // Null with an instrument at the address means that a lock is held. No edited instrument
    // leaves busy false, and the callers then empty their lists instead of waiting.
    if (!program && address >= 0 && engine.hasInstrument(address))
        busy = true;
    // monitorProgram() hands out a const program, but the lists here write selection flags and
    // active indices into it.
    return const_cast<BProgram*>(program);
}

// Row values date from the last rebuild, and the group may have gone since. The comparison is made
// in 64 bits before the cast, so a large value fails here instead of wrapping to a valid index; a
// null entry fails too.
bool monitorHasGroup(const BProgram& program, uint64_t value)
{
    return value < uint64_t(program.groupCount()) && program.group(int32_t(value));
}

// The same test for zones; callers make it before they turn a row value into a zone index.
bool monitorHasZone(const BProgram& program, uint64_t value)
{
    return value < uint64_t(program.zoneCount()) && program.zone(int32_t(value));
}

} // namespace

// The address is set before any test and stays set when null is returned for a lock.
// monitorEdited() needs that to tell a locked instrument from none at all.
const BProgram* monitorProgram(const BEngine& engine, int32_t& address) noexcept
{
    address = engine.rack().currentInstrument();
    if (address < 0)
        return nullptr;
    const BLockGate& gate = engine.engineLockGate();
    if (gate.count.load(std::memory_order_acquire) > 0 || engine.rack().slotLockedAt(address))
        return nullptr;
    return engine.rack().program(address);
}

// --- MonitorListBase --------------------------------------------------------------------------

BrowserViewMonitor* MonitorListBase::view() const noexcept { return page_ ? page_->owningView() : nullptr; }

// The entries are row numbers, not zone numbers, so they hold only until the next rebuild, which
// clears and refills them.
bool MonitorListBase::isRowEnabled(int32_t row) const
{
    return std::find(disabled_.begin(), disabled_.end(), row) == disabled_.end();
}

void MonitorListBase::setIconColumn(int32_t which, QV::QGL::SwitchControl* shape, int32_t dx, int32_t dy,
                                    int32_t column)
{
    // Only the lowest bit of the number counts, so it lands in entry 0 or 1: 2 would replace entry
    // 0.
    icons_[std::size_t(which & 1)] = {shape, dx, dy, column};
}

void MonitorListBase::notifyInstrument(int32_t address)
{
    if (BrowserViewMonitor* v = view())
        v->queueInstrumentNotice(address);
}

// Ends a rebuild: count is the number of rows just filled, and rows left from a longer list are
// cut off. With 8 rows and a count of 5, rows 5 to 7 go. When nothing changed there is no repaint,
// so the regular refreshes of an idle list cost no drawing.
void MonitorListBase::finishRows(bool changed, int32_t count)
{
    if (count < rowCount()) {
        removeRowsFrom(count);
        changed = true;
    }
    if (changed) {
        refreshListData();
        invalidate();
    }
}

int32_t MonitorListBase::contentWidth() const
{
    const QV::QGL::Rect client = clientRect();
    return std::max(client.right - client.left, 0);
}

// A point outside the list, or inside it but not over the rows, gives a default cell. The right
// and bottom edges count as outside.
QV::QGL::ListCell MonitorListBase::cellAtFormPoint(int32_t x, int32_t y) const
{
    const QV::QGL::Rect& r = rect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return {};
    const QV::QGL::PanePoint at = toContent(x, y);
    if (!isRowsViewAt(at.y))
        return {};
    return cellAt(at);
}

void MonitorListBase::attach(QV::QGL::Form& form)
{
    // The derived lists run this first and then set their own selection mode and columns.
    List2ControlEx::attach(form);
    setVerticalScrollbarPolicy(QV::QGL::DETAIL::ScrollablePane::kAlways);
    setHorizontalScrollbarPolicy(0);
    setRowHeight(kRowHeight);
}

void MonitorListBase::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::QGL::Rect& rect)
{
    // A column counts as an icon column only when a template control was given for it; without one
    // the cell is painted as ordinary text.
    const IconColumn* icon = nullptr;
    for (const IconColumn& c : icons_)
        if (c.shape && c.column == column)
            icon = &c;
    if (!icon) {
        // A row left out (a zone of a group that the editor does not show)
        // keeps its place with its text dimmed.
        if (!isRowEnabled(row) && cellKind(column) != kIconCell) {
            // Keeps the colour and cuts the opacity to two fifths: an alpha of 255 becomes 102.
            const uint32_t dimmed = (textColour() & 0x00FFFFFFu) | (((textColour() >> 24) * 2 / 5) << 24);
            textPainter().paintText(picture, rect, cellText(row, columnAtPosition(column)), font(), dimmed,
                                    rowTruncationText());
            return;
        }
        List2ControlEx::paintItem(picture, row, column, rect);
        return;
    }
    // The row's background as the base paints it for an empty cell, then
    // the template's frame for the cell's state.
    List2ControlEx::paintItem(picture, row, column, rect);
    // A negative state has no picture and is drawn as frame 0.
    const int32_t frame = std::max(cellState(row, column), 0);
    // The icon takes the template control's own size, moved by the offsets from setIconColumn();
    // the cell's size doesn't stretch it.
    const QV::QGL::Rect cell{rect.left + icon->dx, rect.top + icon->dy, rect.left + icon->dx + icon->shape->width(),
                             rect.top + icon->dy + icon->shape->height()};
    icon->shape->panel().drawBackground(picture, cell, frame);
}

// Like the other put functions, writes only when the value differs and reports whether it did;
// rebuild() gathers these answers to decide on a repaint.
bool MonitorListBase::putText(int32_t row, int32_t column, const std::string& text)
{
    if (cellText(row, column) == text)
        return false;
    setCellText(row, column, text);
    return true;
}

bool MonitorListBase::putState(int32_t row, int32_t column, int32_t state)
{
    if (cellState(row, column) == state)
        return false;
    setCellState(row, column, state);
    return true;
}

bool MonitorListBase::putValue(int32_t row, uint64_t value)
{
    if (rowValue(row) == value)
        return false;
    setRowValue(row, value);
    return true;
}

bool MonitorListBase::putSelected(int32_t row, bool selected)
{
    if (isRowSelected(row) == selected)
        return false;
    // Names the base version on purpose: a virtual call would reach
    // MonitorListParameters::setRowSelected(), which starts a drag and reads a start value, and a
    // mere refresh must not do that.
    ListControl2::setRowSelected(row, selected);
    return true;
}

bool MonitorListBase::putHeader(int32_t column, const std::string& text)
{
    if (headerText(column) == text)
        return false;
    setHeaderText(column, text);
    return true;
}

// Adds as many rows as are needed for the index to exist: asked for row 3 of a list with 2 rows,
// it adds two.
bool MonitorListBase::ensureRow(int32_t row)
{
    bool added = false;
    while (rowCount() <= row) {
        addRow(0);
        added = true;
    }
    return added;
}

// --- MonitorListGroups -------------------------------------------------------------------------

void MonitorListGroups::attach(QV::QGL::Form& form)
{
    MonitorListBase::attach(form);
    setSelectionMode(ListControlDefImpl::kSelectSeveral);
    setColumnCount(4);
    // Both columns hold a state of 0 or 1 written by rebuild(); the base's paintItem() draws it
    // with the template given in setIconColumn().
    setCellKind(kCheckColumn, ListControlDefImpl::kValueCell);
    setCellKind(kSoundingColumn, ListControlDefImpl::kValueCell);
}

// Names can be edited only between the release that follows a double click and endRename(), so a
// plain click on a name selects the row and opens no editor.
bool MonitorListGroups::isCellEditable(int32_t row, int32_t column) const
{
    return nameEditable_ && column == kNameColumn && row >= 0 && row < rowCount();
}

void MonitorListGroups::setColumnWidths()
{
    const int32_t w = contentWidth();
    const int32_t g = columnGap();
    // The name gets what the other columns leave: 72 is 16 + 40 + 16, and four columns have three
    // gaps. A width of 300 with gaps of 2 leaves 222. When nothing is left the name takes the
    // whole width.
    int32_t name = w - 3 * g - 72;
    if (name <= 0)
        name = w;
    setColumnWidth(kCheckColumn, 16);
    setColumnWidth(kNameColumn, name);
    setColumnWidth(kNumberColumn, 40);
    setColumnWidth(kSoundingColumn, 16);
}

void MonitorListGroups::rebuild()
{
    BEngine* e = engine();
    if (!e || !page())
        return;
    bool busy = false;
    int32_t a = -1;
    BProgram* program = monitorEdited(*e, a, busy);
    // Leaves the rows and lastShown_ untouched while another thread holds the program; the next
    // refresh tries again. Emptying the list here would make it flicker at each lock.
    if (busy)
        return;
    if (!program)
        a = -1;
    const int32_t p = lastShown_;
    // True on the first run and whenever the list goes from an instrument to none or back. A
    // change from one instrument to another isn't counted; the comparisons below take care of
    // that.
    const bool kindChanged = (a < 0) != (p < 0) || p == kNeverShown;
    bool changed = false;
    if (kindChanged) {
        setColumnWidths();
        if (a < 0) {
            putHeader(kNameColumn, kNoInstrument);
            putHeader(kCheckColumn, "");
            putHeader(kNumberColumn, "");
            if (rowCount() > 0) {
                clearRows();
                changed = true;
            }
        }
    }
    lastShown_ = a;
    if (a < 0) {
        monitorRow_ = -1;
        finishRows(changed, 0);
        return;
    }
    if (a != p && kindChanged) {
        putHeader(kCheckColumn, "");
        putHeader(kNumberColumn, "ID");
    }
    // Written whenever it differs: an instrument loaded in place of the
    // edited one, or renamed, keeps the slot's address.
    changed |= putHeader(kNameColumn, monitorName(*program) + " Groups");
    // From here i is the row and g the group. They drift apart under a search: if only groups 2
    // and 5 match, rows 0 and 1 carry the values 2 and 5, and the click handlers go by the row
    // value.
    const int32_t current = program->editor.activeGroupIdx;
    int32_t i = 0;
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        const BGroup* group = program->group(g);
        if (!group || !page()->matchesFilter(monitorName(*group)))
            continue;
        changed |= ensureRow(i);
        changed |= putState(i, kCheckColumn, group->selectedForEdit ? 1 : 0);
        changed |= putText(i, kNameColumn, monitorName(*group));
        changed |= putText(i, kNumberColumn, monitorText("%i", g));
        changed |= putState(i, kSoundingColumn, group->activeVoices > 0 ? 1 : 0);
        changed |= putValue(i, uint64_t(g));
        // The active group shows as selected even when its own flag is off.
        changed |= putSelected(i, group->selectedInGroupEditor || g == current);
        if (g == current)
            monitorRow_ = i;
        ++i;
    }
    // Also removes the rows of groups that were deleted or that no longer match the search.
    finishRows(changed, i);
}

bool MonitorListGroups::checkBoxClick(const QV::UIA::MouseButtonEventData& mouse, int32_t row)
{
    BEngine* e = engine();
    int32_t a = -1;
    bool busy = false;
    BProgram* program = e ? monitorEdited(*e, a, busy) : nullptr;
    // The row is checked against the program as it is now, because the groups may have changed
    // since the list was filled.
    if (!program || row < 0 || row >= rowCount() || !monitorHasGroup(*program, rowValue(row)))
        return false;
    const int32_t g = int32_t(rowValue(row));
    const int32_t current = program->editor.activeGroupIdx;
    // Alt acts on all listed rows: the first click checks every group, and when all were checked
    // already it clears all but the active one. With checks 1, 0, 1 the first Alt click gives 1,
    // 1, 1 and the next leaves only the active group. Groups hidden by the search keep their
    // state.
    if (monitorAlt(mouse.modifiers)) {
        bool anyChanged = false;
        for (int32_t r = 0; r < rowCount(); ++r)
            if (monitorHasGroup(*program, rowValue(r))) {
                BGroup& group = *program->group(int32_t(rowValue(r)));
                anyChanged |= !group.selectedForEdit;
                group.selectedForEdit = true;
            }
        if (!anyChanged)
            for (int32_t r = 0; r < rowCount(); ++r)
                if (monitorHasGroup(*program, rowValue(r)) && int32_t(rowValue(r)) != current)
                    program->group(int32_t(rowValue(r)))->selectedForEdit = false;
        rebuild();
    } else if (g != current) {
        // A plain click flips one group. On the active group it changes nothing but still counts
        // as handled.
        BGroup& group = *program->group(g);
        group.selectedForEdit = !group.selectedForEdit;
    }
    notifyInstrument(a);
    return true;
}

bool MonitorListGroups::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (code != ui::kMouseButtonEvent || !data)
        return MonitorListBase::handleContentEvent(code, data, x, y);
    const auto& mouse = *reinterpret_cast<const ui::MouseButtonEventData*>(data);
    // A right press is swallowed so that the base doesn't change the selection; the menu that the
    // view opens on release then acts on the rows chosen before. It also calls off a pending
    // rename.
    if (monitorRight(mouse) && (mouse.action == ui::kMousePress || mouse.action == ui::kMouseDoubleClick)) {
        renameArmed_ = false;
        return true;
    }
    // Row events carry no modifier keys, so the state is kept here for the page's onListEvent().
    // When several keys are held, Shift wins over Alt and Alt over Control.
    modifier_ = monitorShift(mouse.modifiers) ? kShift
        : monitorAlt(mouse.modifiers)         ? kAlt
        : monitorControl(mouse.modifiers)     ? kControl
                                           : kNoModifier;
    const QV::QGL::ListCell cell = isRowsViewAt(y) ? cellAt({x, y}) : QV::QGL::ListCell{};
    // Must come before the base handles the press: the row events compare their row with the
    // clicked one to tell the user's row from rows that change along with it.
    if (page() && cell.row >= 0 && (mouse.action == ui::kMousePress || mouse.action == ui::kMouseDoubleClick))
        page()->noteClick(cell.row, cell.column);
    // The check box column is kept from the selection, except with Shift. The left release is
    // swallowed, otherwise it would reach the release step below after the press has already done
    // its work.
    if (cell.row >= 0 && cell.column == kCheckColumn && !monitorShift(mouse.modifiers)) {
        if (monitorLeft(mouse) && mouse.action == ui::kMouseRelease)
            return true;
        if (checkBoxClick(mouse, cell.row))
            return true;
        return MonitorListBase::handleContentEvent(code, data, x, y);
    }
    if (monitorLeft(mouse)) {
        // A double click only arms the rename. The editor opens at the release that follows, and
        // only if the pointer is still over a name.
        if (mouse.action == ui::kMouseDoubleClick) {
            renameArmed_ = true;
            return true;
        }
        if (mouse.action == ui::kMouseRelease) {
            if (renameArmed_) {
                renameArmed_ = false;
                if (cell.column == kNameColumn && cell.row >= 0 && cell.row < rowCount()) {
                    // Set before beginEdit(), because isCellEditable() says yes only with this
                    // flag. If the editor doesn't open, endRename() ends the rename at once.
                    nameEditable_ = true;
                    renameRow_ = cell.row;
                    if (!beginEdit(cell.row, kNameColumn))
                        endRename();
                }
                return true;
            }
            BEngine* e = engine();
            int32_t a = -1;
            bool busy = false;
            if (BProgram* program = e ? monitorEdited(*e, a, busy) : nullptr) {
                // Without Control, groups hidden by the search lose their selection, so group
                // commands don't reach rows the user can't see. With no search every name matches
                // and nothing is let go.
                if (!monitorControl(mouse.modifiers) && page())
                    for (int32_t g = 0; g < program->groupCount(); ++g)
                        if (BGroup* group = program->group(g); group && !page()->matchesFilter(monitorName(*group)))
                            group->selectedInGroupEditor = false;
                // The rows are brought in line with the flags first, then the engine and the other
                // views are told.
                rebuild();
                e->requestInstrumentRefresh(a);
                notifyInstrument(a);
            }
        }
    }
    return MonitorListBase::handleContentEvent(code, data, x, y);
}

// --- MonitorListZones --------------------------------------------------------------------------

void MonitorListZones::attach(QV::QGL::Form& form)
{
    MonitorListBase::attach(form);
    setSelectionMode(ListControlDefImpl::kSelectSeveral);
    setColumnCount(2);
}

void MonitorListZones::setColumnWidths()
{
    const int32_t w = contentWidth();
    // The fixed 40 pixels hold the zone's ID; the name gets the rest, not less than zero.
    setColumnWidth(0, std::max(w - columnGap() - 40, 0));
    setColumnWidth(1, 40);
}

void MonitorListZones::rebuild()
{
    BEngine* e = engine();
    if (!e || !page())
        return;
    bool busy = false;
    int32_t a = -1;
    BProgram* program = monitorEdited(*e, a, busy);
    // As on the groups page, a locked program leaves the list as it stands.
    if (busy)
        return;
    if (!program)
        a = -1;
    const int32_t p = lastShown_;
    const bool instrumentChanged = (a < 0) != (p < 0) || p == kNeverShown;
    lastShown_ = a;
    // Row numbers are given out afresh below, so the old list of dimmed rows can't be kept.
    disabled_.clear();
    bool changed = false;
    // Both empty cases end here. The header and the rows are reset only when the list had
    // something to show before, so an empty list isn't rewritten at each refresh.
    auto showNone = [&](bool reset) {
        if (reset) {
            putHeader(0, kNoInstrument);
            if (rowCount() > 0) {
                clearRows();
                changed = true;
            }
        }
        monitorRow_ = -1;
        finishRows(changed, 0);
    };
    if (a < 0) {
        showNone(instrumentChanged);
        return;
    }
    // An active group index at or past the group count is taken as no group, and the list is then
    // empty even if the program has zones.
    const int32_t c = program->editor.activeGroupIdx < program->groupCount() ? program->editor.activeGroupIdx : -1;
    const int32_t d = lastGroup_;
    const bool groupChanged = (c < 0) != (d < 0) || d == kNeverShown;
    lastGroup_ = c;
    if (c < 0) {
        showNone(instrumentChanged || groupChanged);
        return;
    }
    // As the groups page's: the name of whatever instrument is in the slot.
    changed |= putHeader(0, monitorName(*program) + " Zones");
    const bool ownGroupsOnly = program->storedEditor.mapOwnGroupsOnly;
    // The active group always counts as shown, even when it isn't marked as selected in the group
    // editor.
    auto shownGroup = [&](int32_t g) {
        if (g == c)
            return true;
        const BGroup* group = program->group(g);
        return group && group->selectedInGroupEditor;
    };
    const bool filtering = page()->isFilterActive();
    const int32_t zones = program->zoneCount();
    if (!filtering && rowCount() > zones) {
        removeRowsFrom(zones);
        changed = true;
    }
    // Without a master zone no row is marked; otherwise the loop records the row where the master
    // zone appears.
    const int32_t master = program->editor.masterZoneIdx;
    if (master < 0)
        monitorRow_ = -1;
    int32_t i = 0;
    for (int32_t j = 0; j < zones; ++j) {
        const BZone* zone = program->zone(j);
        if (!zone)
            continue;
        const std::string name = monitorSampleName(*zone);
        if (filtering && !page()->matchesFilter(name))
            continue;
        changed |= ensureRow(i);
        changed |= putText(i, 0, name);
        changed |= putText(i, 1, monitorText("%d", zone->uniqueID));
        changed |= putValue(i, uint64_t(j));
        // The master zone shows as selected even without its own flag, as the active group does on
        // the groups page.
        changed |= putSelected(i, zone->editorState.selected || j == master);
        // Zones of other groups stay listed but go into the dimmed rows: paintItem() fades them
        // and left clicks on them are swallowed. The row number i is stored, not the zone number
        // j.
        if (ownGroupsOnly && !shownGroup(zone->groupIndex))
            disabled_.push_back(i);
        if (j == master)
            monitorRow_ = i;
        ++i;
    }
    finishRows(changed, i);
}

// Changes only the program's stored editor flags and sends a notice. Returns false while the
// program is locked or when none is edited, and the double click then goes on to the base.
bool MonitorListZones::openSampleEditor()
{
    BEngine* e = engine();
    int32_t a = -1;
    bool busy = false;
    BProgram* program = e ? monitorEdited(*e, a, busy) : nullptr;
    if (!program)
        return false;
    program->storedEditor.editorsOpen[0] = false;
    program->storedEditor.editorsOpen[1] = true;
    notifyInstrument(a);
    return true;
}

bool MonitorListZones::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (code != ui::kMouseButtonEvent || !data)
        return MonitorListBase::handleContentEvent(code, data, x, y);
    const auto& mouse = *reinterpret_cast<const ui::MouseButtonEventData*>(data);
    // Keeps the selection as it is for the context menu that opens on release.
    if (monitorRight(mouse) && (mouse.action == ui::kMousePress || mouse.action == ui::kMouseDoubleClick))
        return true;
    const QV::QGL::ListCell cell = isRowsViewAt(y) ? cellAt({x, y}) : QV::QGL::ListCell{};
    // A dimmed row takes no left click at all, neither a selection nor a double click.
    if (monitorLeft(mouse) && cell.row >= 0 && !isRowEnabled(cell.row))
        return true;
    if (page() && cell.row >= 0 && (mouse.action == ui::kMousePress || mouse.action == ui::kMouseDoubleClick)) {
        // Noted before the base turns the press into row events, which compare their row with this
        // one.
        page()->noteClick(cell.row, cell.column);
        clickedRow_ = cell.row;
    }
    if (monitorLeft(mouse) && mouse.action == ui::kMouseRelease) {
        BEngine* e = engine();
        int32_t a = -1;
        bool busy = false;
        if (BProgram* program = e ? monitorEdited(*e, a, busy) : nullptr) {
            // As on the groups page: without Control, the zones the search
            // hides are let go, else the zone menu would act on them unseen.
            if (!monitorControl(mouse.modifiers) && page() && page()->isFilterActive())
                for (int32_t j = 0; j < program->zoneCount(); ++j)
                    if (BZone* zone = program->zone(j); zone && !page()->matchesFilter(monitorSampleName(*zone)))
                        zone->editorState.selected = false;
            const int32_t clicked = page() ? page()->clickedRow() : -1;
            // Gives the instrument a master zone again when it has none. Selecting a group can
            // reset masterZoneIdx to -1 while a zone stays selected; a click on that zone makes it
            // the master. The row's bounds are tested first because rows may have gone since the
            // press.
            if (clicked >= 0 && clicked < rowCount() && isRowSelected(clicked) && program->editor.masterZoneIdx < 0
                && monitorHasZone(*program, rowValue(clicked))) {
                program->editor.masterZoneIdx = int32_t(rowValue(clicked));
                program->zone(program->editor.masterZoneIdx)->showFirstActiveLoop();
            }
            rebuild();
            notifyInstrument(a);
        }
    }
    // The double click stops here only if the editor flags could be set.
    if (monitorLeft(mouse) && mouse.action == ui::kMouseDoubleClick && openSampleEditor())
        return true;
    return MonitorListBase::handleContentEvent(code, data, x, y);
}

// --- MonitorListParameters ---------------------------------------------------------------------

void MonitorListParameters::attach(QV::QGL::Form& form)
{
    MonitorListBase::attach(form);
    setSelectionMode(ListControlDefImpl::kSelectOne);
    setColumnCount(2);
    setHeaderText(0, kNothingTouched);
    setHeaderText(1, "");
}

void MonitorListParameters::setColumnWidths()
{
    const int32_t w = contentWidth();
    // Until a parameter has been touched the hint in the first header takes the whole width and
    // the value column has none.
    if (nothingTouched_) {
        setColumnWidth(0, w);
        setColumnWidth(1, 0);
        return;
    }
    setColumnWidth(0, std::max(w - columnGap() - 80, 0));
    setColumnWidth(1, 80);
}

// Follows the engine's last touched parameter: a copy of it is compared with the one shown before,
// and the rows are then filled with that parameter's value in each group or, for an instrument
// parameter, in each instrument.
void MonitorListParameters::rebuild()
{
    BEngine* e = engine();
    if (!e || !page())
        return;
    MonitorParameter record;
    const LastTouchedParameter& touched = e->lastTouchedParameter;
    if (touched.valid) {
        record.address = touched.address;
        record.group = touched.groupIndex;
        record.slot = touched.column;
        record.subIndex = touched.selector;
        // Nothing touched yet: the hint from attach() stays. Once something has been shown, an
        // invalid record goes on to the code below, which empties the rows.
        record.tag = touched.tag;
    } else if (nothingTouched_) {
        return;
    }
    if (record.address != followed_.address || record.group != followed_.group || record.slot != followed_.slot
        || record.subIndex != followed_.subIndex || record.tag != followed_.tag) {
        // Another parameter touched, or the same one in another group or
        // instrument: the mark goes to the row of what the user touched, not
        // to the row picked for the parameter before.
        followed_ = record;
        // The marks start at the touched parameter's own row; a click on another row moves them
        // through setRowSelected().
        pickedAddress_ = record.address;
        pickedGroup_ = record.group;
    }
    // Happens once, at the first touched parameter: the value column gets its title and its width.
    if (nothingTouched_) {
        nothingTouched_ = false;
        setHeaderText(1, "Value");
        setColumnWidths();
    }
    if (record.address < 0 && record.group < 0) {
        // Forgotten when its instrument went: the header named that one.
        finishRows(putHeader(0, kNothingTouched), 0);
        return;
    }
    setTarget(record);
    const int32_t count = record.group >= 0 ? fillGroupRows(record) : fillInstrumentRows(record);
    // The fill functions have already repainted their own changes, so false is passed; only
    // surplus rows cause another repaint.
    finishRows(false, count);
}

// Resets target_ at each rebuild, even in the middle of a drag, which is why setValue() points it
// at the dragged row again. touched_ keeps the record from which the rows are derived.
void MonitorListParameters::setTarget(const MonitorParameter& record)
{
    BEngine* e = engine();
    if (e && record.address >= 0 && record.tag != 0
        && GetEngineParameter(*e, record.address, BParTag(record.tag), BParValueRequest::kAvailability, record.slot,
                              record.group, record.subIndex)
               .asBool())
        target_ = record;
    else
        target_ = MonitorParameter{};
    touched_ = target_;
}

int32_t MonitorListParameters::fillGroupRows(const MonitorParameter& record)
{
    BEngine* e = engine();
    int32_t edited = -1;
    bool busy = false;
    // While the edited program is locked the current row count is returned, so the caller cuts
    // nothing off. Without an edited instrument the list is emptied.
    if (!e || !monitorEdited(*e, edited, busy)) {
        if (!busy) {
            finishRows(false, 0);
            return 0;
        }
        return rowCount();
    }
    // The touched instrument need not be the edited one, so its slot and the engine gate are
    // tested again before its program is read.
    const BProgram* program = e->rack().slotLockedAt(record.address) || e->engineLockGate().count.load() > 0
        ? nullptr
        : e->rack().program(record.address);
    if (!program)
        return e->hasInstrument(record.address) ? rowCount() : 0;
    const char* label = getParameterLabel(BParTag(record.tag));
    std::string header = monitorName(*program);
    // Tags from 14 to 239 belong to a numbered slot, counted from 1 in the header: slot 0 reads
    // "Slot1". Other tags show the label alone.
    if (record.tag < 14 || record.tag >= 240)
        header += monitorText(" %s", label ? label : "");
    else
        header += monitorText(" %s Slot%i", label ? label : "", record.slot + 1);
    bool changed = putHeader(0, header);
    int32_t n = 0;
    for (int32_t i = 0; i < program->groupCount(); ++i) {
        const BGroup* group = program->group(i);
        if (!group || !page()->matchesFilter(monitorName(*group)))
            continue;
        // Each row asks for the value with its own group and with the slot that the modulator has
        // in that group.
        MonitorParameter copy = record;
        copy.group = i;
        copy.slot = slotInGroup(record, i);
        changed |= ensureRow(n);
        changed |= putText(n, 0, monitorName(*group));
        changed |= putText(n, 1, valueText(copy));
        changed |= putValue(n, uint64_t(i));
        // Both parts must agree: the same group number in another instrument isn't the picked row.
        changed |= putSelected(n, pickedGroup_ == i && pickedAddress_ == record.address);
        ++n;
    }
    // Needed here because the caller passes false to finishRows().
    if (changed)
        invalidate();
    return n;
}

// One row for each rack slot whose first address holds an instrument. The row value is that
// address, so slot 3 has the value 384.
int32_t MonitorListParameters::fillInstrumentRows(const MonitorParameter& record)
{
    BEngine* e = engine();
    if (!e)
        return 0;
    const char* label = getParameterLabel(BParTag(record.tag));
    bool changed = putHeader(0, monitorText("%s", label ? label : ""));
    int32_t n = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const int32_t address = s * kMonitorPrograms;
        if (!e->hasInstrument(address))
            continue;
        const BProgram* program = e->rack().program(address);
        const std::string name = program ? monitorName(*program) : std::string();
        if (!page()->matchesFilter(name))
            continue;
        MonitorParameter copy = record;
        copy.address = address;
        changed |= ensureRow(n);
        changed |= putText(n, 0, name);
        changed |= putText(n, 1, valueText(copy));
        changed |= putValue(n, uint64_t(address));
        // A picked group means the mark belongs to the group rows, so no instrument row is marked
        // then.
        changed |= putSelected(n, pickedGroup_ < 0 && pickedAddress_ == address);
        ++n;
    }
    if (changed)
        invalidate();
    return n;
}

// Translates the touched slot into the slot where another group keeps the matching modulator. Tags
// that aren't about modulators keep their slot, and a negative slot is returned as it came.
int32_t MonitorListParameters::slotInGroup(const MonitorParameter& record, int32_t group) const
{
    BEngine* e = engine();
    if (!e || record.slot < 0)
        return record.slot;
    // A target row's owner is an internal modulator (columns 0 to 15) or an
    // external source (16 on); another group may keep the same kind of
    // modulator in another slot.
    const bool internalRow = record.tag == 352 && record.slot < BGroup::kInternalModulators;
    if (record.tag == 347 || record.tag == 348 || internalRow)
        return e->matchInternalModulator(record.address, record.group, group, record.slot);
    if (record.tag == 352) {
        // External sources are numbered from 0 in the engine but from 16 in the target rows: slot
        // 18 asks for source 2, and a match at 5 becomes slot 21. No match stays -1, not 15.
        const int32_t source = e->matchExternalSource(record.address, record.group, group, record.slot - 16);
        return source < 0 ? -1 : source + 16;
    }
    return record.slot;
}

// Availability is asked first, and a parameter that doesn't exist in this group or instrument
// reads " NA". Otherwise the engine's text is followed by the unit, or by "units  " when the
// descriptor names none.
std::string MonitorListParameters::valueText(const MonitorParameter& record)
{
    BEngine* e = engine();
    if (!e || record.tag == 0 || record.address < 0
        || !GetEngineParameter(*e, record.address, BParTag(record.tag), BParValueRequest::kAvailability, record.slot,
                               record.group, record.subIndex)
                .asBool())
        return " NA";
    const char* text = GetEngineParameter(*e, record.address, BParTag(record.tag), BParValueRequest::kText,
                                          record.slot, record.group, record.subIndex)
                           .asText();
    const std::string value = text ? text : "";
    std::string unit;
    if (const BParDescriptor* descriptor = describedParameter(BParTag(record.tag)))
        unit = descriptor->unit ? descriptor->unit : "units  ";
    // A modulation target row of a pitch destination is shown in semitones.
    if (record.group >= 0 && record.slot >= 0 && record.subIndex >= 0 && record.subIndex < BParModBase::kMaxTargets)
        if (const BProgram* program = e->rack().program(record.address))
            if (const BGroup* group = program->group(record.group))
                if (const BParModBase* modulator = group->modulatorParameters(record.slot);
                    modulator && modulator->targets[record.subIndex].destination == kMonitorPitchDestination)
                    unit = "st.";
    return value + " " + unit;
}

void MonitorListParameters::pointTargetAt(int32_t row)
{
    if (row < 0 || row >= rowCount())
        return;
    // From the touched record each time: a group row belongs to the
    // touched instrument, whose groups the rows list (another instrument
    // may be open for editing since), and the slot of a modulator row is
    // the one its group keeps, as the row shows it.
    target_ = touched_;
    // The row value is a group index for a group parameter and an instrument address otherwise,
    // the same choice that rebuild() made when it filled the rows.
    if (target_.group >= 0) {
        target_.group = int32_t(rowValue(row));
        target_.slot = slotInGroup(touched_, target_.group);
    } else {
        target_.address = int32_t(rowValue(row));
    }
}

// Selecting a row also prepares a drag: it records the row, points target_ at it and reads the
// value from which the mouse movement will count. When the parameter isn't available the start
// value stays 0.
void MonitorListParameters::setRowSelected(int32_t row, bool selected)
{
    MonitorListBase::setRowSelected(row, selected);
    startValue_ = 0.0f;
    BEngine* e = engine();
    if (!selected || !e || row < 0 || row >= rowCount())
        return;
    dragRow_ = row;
    pointTargetAt(row);
    pickedAddress_ = target_.address;
    pickedGroup_ = target_.group;
    if (target_.address >= 0 && target_.tag != 0
        && GetEngineParameter(*e, target_.address, BParTag(target_.tag), BParValueRequest::kAvailability, target_.slot,
                              target_.group, target_.subIndex)
               .asBool())
        startValue_ = GetEngineParameter(*e, target_.address, BParTag(target_.tag), BParValueRequest::kNormalised,
                                         target_.slot, target_.group, target_.subIndex)
                          .asFloat();
}

void MonitorListParameters::setValue(float value)
{
    BEngine* e = engine();
    if (!e || dragRow_ < 0)
        return;
    // Needed for each value, because the rebuild after the previous mouse move has set target_
    // back to the touched parameter.
    pointTargetAt(dragRow_);
    if (target_.address < 0 || target_.tag == 0)
        return;
    // Asked again for each step, as the parameter may have become unavailable during the drag.
    if (!GetEngineParameter(*e, target_.address, BParTag(target_.tag), BParValueRequest::kAvailability, target_.slot,
                            target_.group, target_.subIndex)
             .asBool())
        return;
    SetEngineParameter(*e, target_.address, BParTag(target_.tag), BParValueRequest::kNormalised, &value, target_.slot,
                       target_.group, target_.subIndex, true, false, true);
    // Saved with the instrument, as an editor control's value: a quit asks.
    e->setInstrumentChanged(target_.address, true, true);
    // Remembers what was written so that endDrag() can report one edit for the whole drag.
    dragged_ = target_;
    notifyInstrument(target_.address);
}

// Each value of a drag goes to the engine at once, but the undo step is made only here. dragged_
// is emptied before that, so a second call doesn't report the same edit again.
void MonitorListParameters::endDrag()
{
    releaseMouse();
    dragRow_ = -1;
    const MonitorParameter written = dragged_;
    dragged_ = MonitorParameter{};
    // The rack slot's own values belong to no instrument (as in the rack).
    BEngine* e = engine();
    if (e && written.address >= 0 && !isSlotLevelParameter(written.tag))
        e->instrumentChanged(written.address, UndoStepKind::kUnspecified, written.tag, written.group);
}

bool MonitorListParameters::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (!data)
        return MonitorListBase::handleContentEvent(code, data, x, y);
    if (code == ui::kMouseMoveEvent || code == ui::kMouseDragMoveEvent) {
        // No row is held, so this is a plain hover and the base takes it.
        if (dragRow_ < 0)
            return MonitorListBase::handleContentEvent(code, data, x, y);
        const auto& move = *reinterpret_cast<const ui::MouseEventData*>(data);
        // The value is counted from the press point each time, not from the last move, so going
        // back to that point restores the start value. Up raises it, since y grows downwards,
        // Shift applies the fine factor, and the result is held between 0 and 1.
        const float step = kDragStep * (monitorShift(move.modifiers) ? kFineFactor : 1.0f);
        const float value = std::clamp(float(pressY_ - y) * step + startValue_, 0.0f, 1.0f);
        setValue(value);
        // Shows the new text at once instead of at the next timer refresh.
        rebuild();
        return true;
    }
    if (code != ui::kMouseButtonEvent)
        return MonitorListBase::handleContentEvent(code, data, x, y);
    const auto& mouse = *reinterpret_cast<const ui::MouseButtonEventData*>(data);
    if (!monitorLeft(mouse))
        return MonitorListBase::handleContentEvent(code, data, x, y);
    if (mouse.action == ui::kMousePress || mouse.action == ui::kMouseDoubleClick) {
        // A drag that saw no release is closed first, so its edit is reported before the new row
        // replaces it.
        if (dragRow_ >= 0)
            endDrag();
        const QV::QGL::ListCell cell = isRowsViewAt(y) ? cellAt({x, y}) : QV::QGL::ListCell{};
        if (cell.row >= 0 && cell.row < rowCount()) {
            selectRow(cell.row);
            // Called directly as well, so that the start value and the drag row are fresh even
            // when the pressed row was selected already.
            setRowSelected(cell.row, true);
            pressY_ = y;
            // With the capture the drag goes on when the pointer leaves the list; endDrag()
            // releases it.
            captureMouse();
            return true;
        }
        dragRow_ = -1;
        return MonitorListBase::handleContentEvent(code, data, x, y);
    }
    if (mouse.action == ui::kMouseRelease) {
        // Read before endDrag(), which sets dragRow_ to -1.
        const bool dragging = dragRow_ >= 0;
        endDrag();
        if (dragging)
            return true;
    }
    return MonitorListBase::handleContentEvent(code, data, x, y);
}

// --- MonitorListForm ---------------------------------------------------------------------------

void MonitorListForm::replaceListControl()
{
    // Puts the page's own list class in place of the plain list from the form resource. The plain
    // list's settings are written to a memory stream and read into the new one, so it keeps the
    // layout of the resource.
    QV::QGL::Control* generic = findControl(kList);
    std::unique_ptr<MonitorListBase> made = createList();
    if (!made)
        return;
    made->setTypeName(QV::QGL::ListControl2::className());
    if (generic) {
        QV::GP::MemoryStream stream;
        stream.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 4096);
        generic->writeResource(stream);
        // Back to the start, otherwise readResource() would begin at the end of what was just
        // written.
        stream.memoryStorage().seek(0, QV::GP::kSeekStart);
        made->readResource(stream);
        // Removed before the new list is added, because both carry the same id.
        removeControl(kList);
    }
    made->setId(kList);
    made->setPage(this);
    // The form takes ownership; list_ is a plain pointer to the control it holds.
    list_ = static_cast<MonitorListBase*>(addControl(std::move(made)));
}

void MonitorListForm::open()
{
    if (isOpen())
        return;
    Form::open();
    // After a close and a second open the list from the first time is still there and isn't
    // replaced again.
    if (!list_)
        replaceListControl();
    if (list_)
        list_->addListener(this);
    frame_ = findControl(kFrame);
    background_ = findControl(kSearchBackground);
    show_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kShowSearch));
    hide_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kHideSearch));
    edit_ = dynamic_cast<QV::QGL::TextEditControl*>(findControl(kSearchText));
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{show_, hide_, edit_})
        if (c)
            c->addListener(this);
    // Kept in capitals like the filter, so the resource's prompt text can be recognised and not
    // taken for a search.
    if (edit_)
        prompt_ = monitorUpper(edit_->text());
    QV::QGL::showControl(show_, true);
    QV::QGL::showControl(hide_, false);
    QV::QGL::showControl(edit_, false);
    // The tops with the search bar shown are the resource's; hidden, each
    // moves up by the distance from the text edit's top to the frame's.
    const int32_t frameTop = frame_ ? frame_->rect().top : 0;
    const int32_t editTop = edit_ ? edit_->rect().top : frameTop;
    // With the frame at 30 and the text edit at 6 the distance is 24: hidden, the frame moves to
    // 6, where the edit was, and a list at 32 moves to 8.
    const int32_t up = frameTop - editTop;
    shownTops_ = {frameTop, list_ ? list_->rect().top : 0, show_ ? show_->rect().top : 0};
    hiddenTops_ = {shownTops_.frame - up, shownTops_.list - up, shownTops_.show - up};
    layoutSearchBar();
}

// The guard turns away calls that arrive while the base is resizing or while layoutSearchBar() is
// moving controls, which could otherwise go round in a loop. The layout runs after the guard is
// lifted, since it takes the same guard itself.
void MonitorListForm::setSize(int32_t width, int32_t height)
{
    if (layoutGuard_)
        return;
    layoutGuard_ = true;
    Form::setSize(width, height);
    layoutGuard_ = false;
    layoutSearchBar();
}

void MonitorListForm::layoutSearchBar()
{
    if (layoutGuard_)
        return;
    layoutGuard_ = true;
    const Tops& tops = searchShown_ ? shownTops_ : hiddenTops_;
    // Moves a control to a new top and keeps its height.
    auto place = [](QV::QGL::Control* c, int32_t top) {
        if (!c)
            return;
        QV::QGL::Rect r = c->rect();
        const int32_t h = r.bottom - r.top;
        r.top = top;
        r.bottom = top + h;
        c->setRect(r);
    };
    place(frame_, tops.frame);
    place(list_, tops.list);
    place(show_, tops.show);
    // The list keeps its bottom at the form's, as its frame does.
    if (list_ && frame_) {
        QV::QGL::Rect r = list_->rect();
        // The list ends 4 pixels above the form's bottom and the frame 2 pixels above it. In a
        // very low form neither bottom rises above its own top.
        r.bottom = std::max(r.top, height() - (hiddenTops_.list >= 0 ? 4 : 0));
        list_->setRect(r);
        QV::QGL::Rect f = frame_->rect();
        f.bottom = std::max(f.top, height() - 2);
        frame_->setRect(f);
    }
    // The edit gives up the focus before it is hidden, so that keys don't go on to a field nobody
    // sees.
    if (!searchShown_ && edit_ && edit_->isFocused())
        setFocusControl(nullptr);
    QV::QGL::showControl(edit_, searchShown_);
    QV::QGL::showControl(hide_, searchShown_);
    QV::QGL::showControl(background_, searchShown_);
    layoutGuard_ = false;
    invalidate();
}

// A hidden search bar filters nothing, though its text is kept for the next time. The two prompt
// texts count as empty, so opening the bar doesn't blank the list.
bool MonitorListForm::filtersNothing() const
{
    return !searchShown_ || filter_.empty() || filter_ == kEnterSearch || filter_ == prompt_;
}

// Finds the text anywhere in the name, in either case: "bass" matches "Sub Bass 2".
bool MonitorListForm::matchesFilter(const std::string& name) const
{
    return filtersNothing() || monitorUpper(name).find(filter_) != std::string::npos;
}

bool MonitorListForm::isFilterActive() const { return !filtersNothing(); }

void MonitorListForm::setFilterText(const std::string& text) { filter_ = monitorUpper(text); }

void MonitorListForm::refreshAndLayout()
{
    if (list_)
        list_->rebuild();
    layoutSearchBar();
}

bool MonitorListForm::handleEvent(int32_t code, intptr_t data)
{
    // What is typed narrows the rows at once, before the entry ends.
    if (code == QV::QGL::kTimerTickEvent && searchShown_ && edit_)
        filter_ = monitorUpper(edit_->displayedText());
    return Form::handleEvent(code, data);
}

bool MonitorListForm::onListEvent(int32_t code, intptr_t data)
{
    (void)code;
    (void)data;
    // The default for pages without a reaction of their own; the groups and zones pages override
    // it.
    return false;
}

bool MonitorListForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == kIgnoredFocusEvent || code == kEditEndedEvent)
        return false;
    if (list_ && controlId == kList)
        return onListEvent(code, data);
    // The finished entry sets the filter and rebuilds at once; other notices of the edit are
    // ignored.
    if (edit_ && controlId == kSearchText) {
        if (code != kValueChanged)
            return false;
        setFilterText(edit_->text());
        if (list_)
            list_->rebuild();
        return true;
    }
    if (show_ && controlId == kShowSearch) {
        // The show button works as a toggle, while the hide button below only hides.
        searchShown_ = !searchShown_;
        if (searchShown_ && edit_) {
            // layoutSearchBar() runs only at the end, so the edit is made visible here before the
            // entry begins.
            QV::QGL::showControl(edit_, true);
            edit_->beginEditAt(edit_->rect().left, edit_->rect().top);
            // The prompt goes with the first key typed.
            if (edit_->isEditing() && monitorUpper(edit_->displayedText()) == prompt_)
                edit_->setSelection(0, edit_->displayedText().size());
        }
    } else if (hide_ && controlId == kHideSearch) {
        searchShown_ = false;
    } else {
        return false;
    }
    // Needed after either button, because showing or hiding the bar turns the filter on or off
    // even when its text is unchanged.
    if (list_)
        list_->rebuild();
    layoutSearchBar();
    return true;
}

// --- Groups page -------------------------------------------------------------------------------

QV::QGL::Form* MonitorListFormGroups::create() { return new (std::nothrow) MonitorListFormGroups; }
std::unique_ptr<MonitorListBase> MonitorListFormGroups::createList() { return std::make_unique<MonitorListGroups>(); }
MonitorListGroups* MonitorListFormGroups::groups() const noexcept { return static_cast<MonitorListGroups*>(list_); }

// Makes the group active in the engine and asks for a refresh before the view describes it in the
// information bar.
void MonitorListFormGroups::activate(BEngine& engine, int32_t address, int32_t group)
{
    engine.setActiveGroup(address, group);
    engine.requestInstrumentRefresh(address);
    if (BrowserViewMonitor* v = owningView())
        v->showGroupInfo(address, group);
}

// Makes the clicked group active after a plain or an Alt click; with Shift or Control the active
// group stays. It goes by the clicked row, not by the row of the event, because one click can
// select and deselect several rows. The row is checked again since the list may have become
// shorter.
bool MonitorListFormGroups::clickedRowStep(BEngine& engine, BProgram& program, int32_t address)
{
    const int32_t modifier = groups()->modifierCode();
    int32_t b = -1;
    if (clickedRow_ >= 0 && clickedRow_ < list_->rowCount()
        && (modifier == MonitorListGroups::kNoModifier || modifier == MonitorListGroups::kAlt)
        && monitorHasGroup(program, list_->rowValue(clickedRow_)))
        b = int32_t(list_->rowValue(clickedRow_));
    if (b >= 0)
        activate(engine, address, b);
    return true;
}

bool MonitorListFormGroups::onListEvent(int32_t code, intptr_t data)
{
    // For a press the data points to the cell; for the row events below it is the row number
    // itself.
    if (code == kCellPressed) {
        if (const auto* cell = reinterpret_cast<const QV::QGL::ListCellEvent*>(data)) {
            clickedRow_ = cell->row;
            clickedColumn_ = cell->column;
        }
        return true;
    }
    if (code != kRowSelected && code != kRowDeselected)
        return false;
    BEngine* e = list_ ? list_->engine() : nullptr;
    if (!owningView() || !e)
        return false;
    int32_t a = -1;
    bool busy = false;
    BProgram* program = monitorEdited(*e, a, busy);
    // Without a readable program the event is taken and nothing is written; the next rebuild
    // restores the rows from the program's flags.
    if (!program)
        return true;
    const int32_t r = int32_t(data);
    if (r < 0 || r >= list_->rowCount() || !monitorHasGroup(*program, list_->rowValue(r)))
        return false;
    const int32_t g = int32_t(list_->rowValue(r));
    BGroup& group = *program->group(g);
    const int32_t modifier = groups()->modifierCode();
    if (code == kRowSelected) {
        group.selectedInGroupEditor = true;
        // With Control or Alt the clicked group becomes active through this branch. Other rows
        // give -1 and go to clickedRowStep(), which a plain click needs.
        const int32_t b = r == clickedRow_ && (modifier == MonitorListGroups::kControl || modifier == MonitorListGroups::kAlt)
            ? g
            : -1;
        // When the map shows only its own groups, the master zone may belong to a group that is no
        // longer shown, so it is dropped together with its description.
        if (program->storedEditor.mapOwnGroupsOnly) {
            program->editor.masterZoneIdx = -1;
            owningView()->clearZoneInfo();
        }
        if (b >= 0) {
            activate(*e, a, b);
            return true;
        }
        return clickedRowStep(*e, *program, a);
    }
    group.selectedInGroupEditor = false;
    // When the user deselects the active group, the next selected one takes over. The search wraps
    // round: from group 3 of 5 it tries 4, 0, 1 and 2. If none is selected, the ordinary step for
    // the clicked row follows.
    if (g == program->editor.activeGroupIdx && r == clickedRow_) {
        const int32_t count = program->groupCount();
        for (int32_t step = 1; step < count; ++step) {
            const int32_t other = (g + step) % count;
            const BGroup* candidate = program->group(other);
            if (candidate && candidate->selectedInGroupEditor) {
                activate(*e, a, other);
                return true;
            }
        }
    }
    return clickedRowStep(*e, *program, a);
}

bool MonitorListFormGroups::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The in-place name edit reports under its own id.
    if (controlId == ListControlDefImpl::kTextEditorId && list_) {
        MonitorListGroups* list = groups();
        // The row where the rename began, not the one clicked last.
        const int32_t row = list->renameRow();
        if (code == kValueChanged && row >= 0 && row < list->rowCount()) {
            BEngine* e = list->engine();
            int32_t a = -1;
            bool busy = false;
            BProgram* program = e ? monitorEdited(*e, a, busy) : nullptr;
            QV::QGL::TextEditControl* editor = list->textEditor();
            // The group may have gone while its name was being typed; the new name is then
            // dropped.
            if (program && editor && monitorHasGroup(*program, list->rowValue(row))) {
                const int32_t g = int32_t(list->rowValue(row));
                // A new name is an edit like any other, as in the group
                // editor: saved with the instrument and a step of its undo
                // history, so that an undo or a redo of an older step cannot
                // take it along.
                if (program->group(g) && program->group(g)->name != editor->text()) {
                    e->setGroupName(a, g, editor->text());
                    e->instrumentChanged(a, UndoStepKind::kUnspecified, g, 0);
                }
                // The rename ends before the rebuild, so the names can't be edited again until the
                // next double click.
                list->endRename();
                if (BrowserViewMonitor* v = owningView())
                    v->showGroupInfo(a, g);
                list->rebuild();
            }
            return true;
        }
        // An entry that ends without a new name comes here. The rename has to be ended in this
        // method because the base ignores this event.
        if (code == kEditEndedEvent) {
            list->endRename();
            return true;
        }
    }
    return MonitorListForm::onControlEvent(controlId, code, data);
}

// --- Zones page --------------------------------------------------------------------------------

QV::QGL::Form* MonitorListFormZones::create() { return new (std::nothrow) MonitorListFormZones; }
std::unique_ptr<MonitorListBase> MonitorListFormZones::createList() { return std::make_unique<MonitorListZones>(); }
MonitorListZones* MonitorListFormZones::zones() const noexcept { return static_cast<MonitorListZones*>(list_); }

bool MonitorListFormZones::onListEvent(int32_t code, intptr_t data)
{
    // The clicked row is kept in both the page and the list: the code below reads the page's copy,
    // and the list has its own.
    if (code == kCellPressed) {
        if (const auto* cell = reinterpret_cast<const QV::QGL::ListCellEvent*>(data)) {
            clickedRow_ = cell->row;
            zones()->setClickedRow(cell->row);
        }
        return true;
    }
    if (code != kRowSelected && code != kRowDeselected)
        return false;
    BEngine* e = list_ ? list_->engine() : nullptr;
    if (!owningView() || !e)
        return false;
    int32_t a = -1;
    bool busy = false;
    BProgram* program = monitorEdited(*e, a, busy);
    if (!program)
        return true;
    const int32_t r = int32_t(data);
    // A dimmed zone cannot be picked here, but a click that picks another
    // lets it go, as in the map: otherwise it stays chosen unseen and the
    // zone menu's commands take it along with the clicked one.
    if (r < 0 || r >= list_->rowCount() || (!list_->isRowEnabled(r) && code != kRowDeselected))
        return true;
    if (!monitorHasZone(*program, list_->rowValue(r)))
        return false;
    const int32_t j = int32_t(list_->rowValue(r));
    // Takes the state from the list instead of the event code, so the flag agrees with what the
    // row shows.
    program->zone(j)->editorState.selected = list_->isRowSelected(r);
    // The master zone changes only in two cases: its own row is deselected, or the clicked row is
    // selected. Other zones that join or leave a multiple selection leave it alone.
    if (j == program->editor.masterZoneIdx && code == kRowDeselected) {
        program->editor.masterZoneIdx = -1;
        owningView()->clearZoneInfo();
    } else if (r == clickedRow_ && code == kRowSelected) {
        program->editor.masterZoneIdx = j;
        program->zone(j)->showFirstActiveLoop();
        owningView()->showZoneInfo(a, j);
    }
    return true;
}

// --- Parameters page ---------------------------------------------------------------------------

QV::QGL::Form* MonitorListFormParameters::create() { return new (std::nothrow) MonitorListFormParameters; }
std::unique_ptr<MonitorListBase> MonitorListFormParameters::createList()
{
    return std::make_unique<MonitorListParameters>();
}
MonitorListParameters* MonitorListFormParameters::parameters() const noexcept
{
    return static_cast<MonitorListParameters*>(list_);
}
// Row events need no answer here: MonitorListParameters picks its row and drags its value by
// itself.
bool MonitorListFormParameters::onListEvent(int32_t, intptr_t) { return false; }

// --- Page hosts --------------------------------------------------------------------------------

QV::QGL::Control* MonitorListSFCGroups::create() { return new (std::nothrow) MonitorListSFCGroups; }
QV::QGL::Control* MonitorListSFCZones::create() { return new (std::nothrow) MonitorListSFCZones; }
QV::QGL::Control* MonitorListSFCParameters::create() { return new (std::nothrow) MonitorListSFCParameters; }

// Null when no form is embedded or when it is of another kind; the callers below test for it.
MonitorListForm* MonitorListSubFormCtrl::page() const noexcept
{
    return dynamic_cast<MonitorListForm*>(embeddedForm());
}

MonitorListBase* MonitorListSubFormCtrl::list() const noexcept
{
    MonitorListForm* p = page();
    return p ? p->list() : nullptr;
}

void MonitorListSubFormCtrl::refresh()
{
    MonitorListForm* p = page();
    if (!p)
        return;
    if (MonitorListBase* l = p->list()) {
        // The widths are taken from the current size before the rows are compared.
        l->setColumnWidths();
        l->rebuild();
    }
    p->refreshAndLayout();
}

void MonitorListSubFormCtrl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    if (QV::QGL::Form* p = embeddedForm())
        p->setSize(width(), height());
}

// The page takes the host's size; formGeometryChanged() covers the opposite direction.
void MonitorListSubFormCtrl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* p = embeddedForm())
        p->setSize(width(), height());
}

void MonitorListSubFormCtrl::formGeometryChanged(QV::QGL::Form& form, const QV::GP::Rect& old)
{
    SubFormControl::formGeometryChanged(form, old);
    // Reacts only to a real difference, which ends the round trip when the host itself resized the
    // page. The base's setRect() is called because this class's own version would resize the page
    // again.
    if (form.width() != width() || form.height() != height()) {
        QV::QGL::Rect r = rect();
        r.right = r.left + form.width();
        r.bottom = r.top + form.height();
        SubFormControl::setRect(r);
    }
}

// --- BrowserViewMonitor ------------------------------------------------------------------------

QV::QGL::Form* BrowserViewMonitor::create() { return new (std::nothrow) BrowserViewMonitor; }
BrowserViewMonitor::BrowserViewMonitor() = default;
BrowserViewMonitor::~BrowserViewMonitor() = default;

// A page number without a list host gives null; setPage() then shows the engine page.
MonitorListSubFormCtrl* BrowserViewMonitor::host(int32_t page) const noexcept
{
    return page >= 0 && page < 3 ? hosts_[std::size_t(page)] : nullptr;
}

MonitorListBase* BrowserViewMonitor::list(int32_t page) const noexcept
{
    MonitorListSubFormCtrl* h = host(page);
    return h ? h->list() : nullptr;
}

BrowserEngine* BrowserViewMonitor::enginePage() const noexcept
{
    return engineHost_ ? dynamic_cast<BrowserEngine*>(engineHost_->embeddedForm()) : nullptr;
}

void BrowserViewMonitor::buildForm()
{
    List2ControlEx::setDefaultIconStrip(kListStyle);
    if (isOpen())
        return;
    BrowserView::buildForm();
    // A close drops the timers: every build sets the tick again.
    if (!Form::findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>([this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    // Set at each build, ahead of the test below, which lets only the first build go on.
    if (QV::QGL::Control* relay = Form::findControl(TimerTickRelay::kId))
        addTimer(relay, 1, kTickMs);
    // The rest runs once: the bound pointers, the listeners and the menu entries are kept when the
    // form is opened again.
    if (built_)
        return;
    built_ = true;
    checkTemplate_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kCheckTemplate));
    soundingTemplate_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kSoundingTemplate));
    for (int32_t i = 0; i < kPageCount; ++i) {
        auto* button = dynamic_cast<MultiStateSwitch*>(Form::findControl(kButtonIds[std::size_t(i)]));
        buttons_[std::size_t(i)] = button;
        row1_[std::size_t(i)] = button;
        if (button) {
            button->applySelectorFonts();
            button->addListener(this);
        }
    }
    row1Count_ = kPageCount;
    engineHost_ = dynamic_cast<QV::QGL::SubFormControl*>(Form::findControl(kEngineHost));
    static constexpr std::array<std::pair<int32_t, const char*>, 3> kHosts = {
        std::pair{kGroupsHost, MonitorListSFCGroups::kClassName},
        std::pair{kZonesHost, MonitorListSFCZones::kClassName},
        std::pair{kParametersHost, MonitorListSFCParameters::kClassName}};
    for (std::size_t i = 0; i < kHosts.size(); ++i) {
        QV::QGL::Control* c = Form::findControl(kHosts[i].first);
        // The three hosts share a base class, so the cast alone can't tell them apart; the type
        // name makes sure that each place holds its own kind of page.
        auto* h = c && c->typeName() == kHosts[i].second ? dynamic_cast<MonitorListSubFormCtrl*>(c) : nullptr;
        hosts_[i] = h;
        if (!h)
            continue;
        h->addListener(this);
        // Without the view the page refuses row events, and without the engine the list's
        // rebuild() returns at once.
        if (MonitorListForm* p = h->page())
            p->setOwningView(this);
        if (MonitorListBase* l = h->list())
            l->setEngine(engine());
    }
    if (MonitorListBase* groups = list(kGroupsPage)) {
        groups->setIconColumn(0, checkTemplate_, 0, 1, MonitorListGroups::kCheckColumn);
        groups->setIconColumn(1, soundingTemplate_, 0, 0, MonitorListGroups::kSoundingColumn);
    }
    groupMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kGroupMenu));
    zoneMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kZoneMenu));
    // The same group and zone commands as the group editor and the mapping
    // editor; each build starts from empty menus.
    if (groupMenu_) {
        groupMenu_->model().removeAllItems();
        fillGroupEditPopup(groupMenu_->model());
    }
    if (zoneMenu_) {
        zoneMenu_->model().removeAllItems();
        fillZoneEditPopup(zoneMenu_->model());
    }
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{groupMenu_, zoneMenu_})
        if (c)
            c->addListener(this);
    // Comes after the hosts, the engine and the icon templates are set, because it fills the
    // groups list straight away.
    setPage(kGroupsPage);
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    recordHeaderRows();
    arrangePanes();
}

// All list hosts are hidden before the chosen one is shown, so two pages can't overlap. The new
// page is filled at once and doesn't wait for the timer.
void BrowserViewMonitor::setPage(int32_t page)
{
    if (page < 0 || page >= kPageCount)
        return;
    for (MonitorListSubFormCtrl* h : hosts_)
        QV::QGL::showControl(h, false);
    page_ = page;
    MonitorListSubFormCtrl* h = host(page);
    if (h) {
        QV::QGL::showControl(engineHost_, false);
        QV::QGL::showControl(h, true);
        h->refresh();
    } else {
        QV::QGL::showControl(engineHost_, true);
    }
    updateTabButtons();
}

// Sets the buttons from page_, not from the click, so a second click on the current tab can't
// leave it switched off. The fonts follow last because they depend on the values.
void BrowserViewMonitor::updateTabButtons()
{
    for (MultiStateSwitch* b : buttons_)
        if (b)
            b->setValue(0);
    if (MultiStateSwitch* b = buttons_[std::size_t(page_)])
        b->setValue(1);
    for (MultiStateSwitch* b : buttons_)
        if (b)
            b->updateStateFont();
}

void BrowserViewMonitor::timerRefresh()
{
    // Only every kTicksPerRebuild-th tick rebuilds, and only the page on show, so a hidden browser
    // tab costs nothing but the counting.
    if (--countdown_ > 0)
        return;
    countdown_ = kTicksPerRebuild;
    if (isShown())
        if (MonitorListSubFormCtrl* h = host(page_))
            h->refresh();
}

bool BrowserViewMonitor::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        // Entries that have gone are dropped first, so followCurrentZone() starts from a
        // description whose zone still exists.
        clearGoneInfo();
        followCurrentZone();
        timerRefresh();
        // The pages are sub-forms: the view hands its tick on.
        if (BrowserEngine* e = enginePage())
            e->handleEvent(code, data);
        for (MonitorListSubFormCtrl* h : hosts_)
            if (MonitorListForm* p = h ? h->page() : nullptr)
                p->handleEvent(code, data);
    } else if (code == ui::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const ui::MouseButtonEventData*>(data);
        // Opens on release, after the lists have swallowed the press and kept the selection.
        if (monitorRight(mouse) && mouse.action == ui::kMouseRelease && showContextMenu(mouse.x, mouse.y))
            return true;
        // The engine button's notice comes later, so whether Alt was held is remembered from the
        // press.
        if (monitorLeft(mouse) && mouse.action == ui::kMousePress)
            engineAltPress_ = monitorAlt(mouse.modifiers);
    }
    return BrowserView::handleEvent(code, data);
}

void BrowserViewMonitor::setSize(int32_t width, int32_t height)
{
    BrowserView::setSize(width, height);
    if (MonitorListBase* l = list(page_))
        l->setColumnWidths();
    updateTabButtons();
}

void BrowserViewMonitor::arrangePanes()
{
    if (MonitorListBase* l = list(page_))
        l->setColumnWidths();
    updateTabButtons();
}

void BrowserViewMonitor::refresh()
{
    // Only the zones page answers change notices at once; the other lists wait for the timer.
    if (page_ == kZonesPage)
        if (MonitorListSubFormCtrl* h = host(kZonesPage))
            h->refresh();
}

void BrowserViewMonitor::onChange(const ChangeRecord& record, int32_t channel)
{
    (void)channel;
    if (record.index == 0)
        refresh();
}

bool BrowserViewMonitor::showContextMenu(int32_t x, int32_t y)
{
    if (page_ != kGroupsPage && page_ != kZonesPage)
        return false;
    MonitorListSubFormCtrl* h = host(page_);
    MonitorListBase* l = list(page_);
    if (!h || !l)
        return false;
    // The point in the list's form.
    const QV::QGL::Rect& hr = h->rect();
    const QV::QGL::Rect client = l->clientRect();
    const int32_t lx = x - hr.left;
    const int32_t ly = y - hr.top;
    if (lx < client.left || lx >= client.right || ly < client.top || ly >= client.bottom)
        return false;
    // The menu commands work on the selected rows, so without a selection no menu opens and the
    // click goes on to the base.
    if (l->selectedRows().empty())
        return false;
    ButtonMenuControlWrapper* menu = page_ == kGroupsPage ? groupMenu_ : zoneMenu_;
    if (!menu || menu->model().itemCount() == 0)
        return false;
    // The zones can move to any group of the instrument as it is now.
    if (page_ == kZonesPage)
        if (BEngine* e = engine()) {
            int32_t address = -1;
            monitorProgram(*e, address);
            fillMoveToGroupPopup(menu->model(), e, address);
        }
    // False when the menu couldn't be opened; the counter below then stays as it was.
    if (!openMenuAt(menu->menuForPopup(), *this, x, y))
        return false;
    ++menusOpened_;
    return true;
}

void BrowserViewMonitor::runMenuPick(int32_t menuId, const QV::QGL::PopupMenu& holder)
{
    BEngine* e = engine();
    if (!e)
        return;
    int32_t address = -1;
    // Fetched anew, since the instrument may have changed or been locked while the menu was open;
    // the pick is then dropped.
    const BProgram* program = monitorProgram(*e, address);
    if (!program || address < 0)
        return;
    if (menuId == kGroupMenu) {
        runGroupPanelAction(holder, this, e, address);
    } else {
        // Zone commands are given the active group, so without one nothing is done. They also need
        // the notice sent here.
        const int32_t current = program->editor.activeGroupIdx;
        if (current < 0)
            return;
        runZonePopupAction(holder, this, address, current);
        queueInstrumentNotice(address);
    }
    // The lists show the result at once, not at the next fifth tick.
    if (MonitorListSubFormCtrl* h = host(page_))
        h->refresh();
}

void BrowserViewMonitor::queueInstrumentNotice(int32_t address)
{
    const ChangeRecord record{address, 0};
    queueChange(&record, true);
}

// Records which group the bar describes so that clearGoneInfo() can take the text away when the
// group goes. Zone and group exclude each other: setting one clears the other.
void BrowserViewMonitor::showGroupInfo(int32_t address, int32_t group)
{
    ZantrelFormManager* manager = formManager();
    InfoBarPanel* bar = manager ? manager->infoBar() : nullptr;
    BEngine* e = engine();
    if (!bar || !e || address < 0 || group < 0)
        return;
    const BProgram* program = e->rack().program(address);
    infoAddress_ = address;
    infoZone_ = nullptr;
    infoGroup_ = program ? program->group(group) : nullptr;
    bar->showGroupDescription(*e, address, group);
    queueInstrumentNotice(address);
}

void BrowserViewMonitor::showZoneInfo(int32_t address, int32_t zoneIndex)
{
    ZantrelFormManager* manager = formManager();
    InfoBarPanel* bar = manager ? manager->infoBar() : nullptr;
    BEngine* e = engine();
    const BProgram* program = e ? e->rack().program(address) : nullptr;
    const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!bar || !zone)
        return;
    // Volume is a linear factor shown in decibels, 6 for each doubling: 1.0 gives 0.00, 2.0 gives
    // 6.00 and 0.5 gives -6.00.
    const double v = 6.0 * std::log2(double(zone->zoneVolume));
    const double p = double(zone->zonePan);
    std::string volume;
    if (p == 0.0)
        volume = monitorText("%.2f dB\nPanning: CENTERED", v);
    else if (p > 0.0)
        volume = monitorText("%.2f dB\nPanning: %.0f Right", v, p * 100.0);
    else
        volume = monitorText("%.2f dB\nPanning: %.0f Left", v, p * 100.0);
    // The zone's tune is a factor shown in semitones, 12 for each doubling: 1.0 gives 0.00, 2.0
    // gives 12.00 and 0.5 gives -12.00.
    DescriptionTexts texts{monitorSampleName(*zone),
                           "Root Key: ",
                           monitorText("Note: %s - MIDI: %d", keyNoteName(zone->rootKey).c_str(), int32_t(zone->rootKey)),
                           "Volume: ",
                           volume,
                           "Zone Tune: ",
                           monitorText("%.2f St.", 12.0 * std::log2(double(zone->zoneTune)))};
    bar->showDescriptionTexts(texts);
    bar->showTypeIcon(2);
    infoAddress_ = address;
    infoZone_ = zone;
    infoGroup_ = nullptr;
    const ChangeRecord record{-1, 0};
    queueChange(&record, true);
}

// Looks for the described zone or group in its program by comparing pointers only. The remembered
// pointer must not be followed here, because the object may be gone. If it is still found, nothing
// changes; if it isn't, or the program itself is gone, the description is cleared.
void BrowserViewMonitor::clearGoneInfo()
{
    if (!infoZone_ && !infoGroup_)
        return;
    BEngine* e = engine();
    const BProgram* program = e ? e->rack().program(infoAddress_) : nullptr;
    for (int32_t z = 0; infoZone_ && program && z < program->zoneCount(); ++z)
        if (program->zone(z) == infoZone_)
            return;
    for (int32_t g = 0; infoGroup_ && program && g < program->groupCount(); ++g)
        if (program->group(g) == infoGroup_)
            return;
    if (infoZone_) {
        clearZoneInfo();
        return;
    }
    infoAddress_ = -1;
    infoGroup_ = nullptr;
    ZantrelFormManager* manager = formManager();
    if (InfoBarPanel* bar = manager ? manager->infoBar() : nullptr)
        bar->dropGroupDescription();
}

// Keeps the description on the master zone when that changes elsewhere. It works only while a zone
// is described, and with no master zone the old text stays.
void BrowserViewMonitor::followCurrentZone()
{
    if (!infoZone_)
        return;
    BEngine* e = engine();
    const BProgram* program = e ? e->rack().program(infoAddress_) : nullptr;
    if (!program)
        return;
    const int32_t current = program->editor.masterZoneIdx;
    const BZone* zone = current >= 0 ? program->zone(current) : nullptr;
    if (zone && zone != infoZone_)
        showZoneInfo(infoAddress_, current);
}

void BrowserViewMonitor::clearZoneInfo()
{
    // The remembered pointers are reset even when there is no information bar to empty.
    infoAddress_ = -1;
    infoZone_ = nullptr;
    infoGroup_ = nullptr;
    ZantrelFormManager* manager = formManager();
    InfoBarPanel* bar = manager ? manager->infoBar() : nullptr;
    if (!bar)
        return;
    bar->showDescriptionTexts(DescriptionTexts{});
    bar->showTypeIcon(0);
}

bool BrowserViewMonitor::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == kIgnoredFocusEvent || code == kEditEndedEvent)
        return BrowserView::onControlEvent(controlId, code, data);
    if ((controlId == kGroupMenu || controlId == kZoneMenu) && code == kValueChanged) {
        // The pick lies two levels down: the event's data is a notice, and the notice's data is
        // the pick. Each level is tested for null.
        const auto* notice = reinterpret_cast<const ButtonMenuNotice*>(data);
        const auto* pick = notice ? reinterpret_cast<const ButtonMenuPick*>(notice->data) : nullptr;
        if (pick && pick->menu)
            runMenuPick(controlId, *pick->menu);
        return false;
    }
    switch (controlId) {
    case kGroupsButton:
        setPage(kGroupsPage);
        return true;
    case kZonesButton:
        setPage(kZonesPage);
        return true;
    case kParameterButton:
        setPage(kParametersPage);
        return true;
    case kEngineButton:
    {
        const auto* mouse = reinterpret_cast<const ui::MouseButtonEventData*>(data);
        const bool alt = engineAltPress_ || (mouse && monitorAlt(mouse->modifiers));
        // Counts Alt clicks in a row: two of them raise the counter by 2, and a click without Alt
        // sets it back to 0.
        setEngineReportCounter(alt ? engineReportCounter() + 1 : 0);
    }
        engineAltPress_ = false;
        // The page is already open, so only the button's state, which the click may have changed,
        // is put right.
        if (page_ == kEnginePage) {
            updateTabButtons();
            return true;
        }
        arrangePanes();
        setPage(kEnginePage);
        return false;
    default:
        break;
    }
    return BrowserView::onControlEvent(controlId, code, data);
}
