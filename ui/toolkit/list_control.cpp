/*
 * Implements a scrollable list with columns, a fixed header, row selection, in-place editing, and
 * drag and drop, along with two row-storing lists built on it. The base keeps geometry, selection
 * logic and mouse state and reaches row data through calls such as rowCount, cellText and
 * setRowSelected; ListControl2 keeps the rows, and ListControl adds icons, a done flag and a
 * pending colour. Mouse positions are handled in content coordinates, where the first row starts
 * at 0 and the scroll offset is zero or negative once scrolled. A press is recorded in
 * handlePress, may turn into a column resize, a drag or a held click, and is cleared by endPress.
 * Listeners may change or detach the list while being told, so state is settled before an event
 * goes out and checked again afterwards. The edit controls are created on demand, drawn and fed by
 * the list itself, and borrow its listeners while an edit runs.
 */
#include "ui/toolkit/list_control.h"

#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include "varave/gp/localisation.h"

#include <algorithm>
#include <cstdlib>

namespace QV::QGL {

namespace {

// Stateless defaults shared by the lists in the program; setRowPainter and setTextPainter fall
// back to them on null, so the painter pointers can be used unchecked.
const ListRowPainter g_rowPainter;
const ListTextPainter g_textPainter;

bool isListMouse(int32_t code)
{
    // Relies on the mouse codes being numbered in one run from the button event to the leave
    // event; handleEvent casts the event data on the strength of this test.
    return code >= QV::UIA::kMouseButtonEvent && code <= QV::UIA::kMouseLeaveEvent;
}

// Right and bottom are exclusive, so a point on the border of two touching rectangles belongs to
// one of them: with left 10 and right 20, x 19 is inside and 20 is not.
bool rectContains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// Selection wins over highlighting when a row has both. A row with neither gets no fill, which
// leaves the pane background showing.
void ListRowPainter::paintRow(QV::UIA::Picture& picture, const Rect& r, int32_t, bool selected,
                              bool highlighted) const
{
    if (selected)
        picture.fillRect(r.left, r.top, r.width(), r.height(), 0xFF3874D8u);
    else if (highlighted)
        picture.fillRect(r.left, r.top, r.width(), r.height(), 0xFF404850u);
}

void ListTextPainter::paintText(QV::UIA::Picture& picture, const Rect& r, const std::string& text, Font* font,
                                uint32_t colour, const std::string& truncation) const
{
    if (!font || !font->trueType() || text.empty() || r.isEmpty())
        return;
    std::string shown = text;
    // Two pixels are kept free on each side: the text starts at left + 2, and a 100 pixel cell
    // leaves 96 for it.
    const int32_t room = r.width() - 4;
    if (font->textWidth(shown) > room) {
        // Whole characters go from the end until the rest and the
        // truncation text fit.
        while (!shown.empty()) {
            shown.pop_back();
            while (!shown.empty() && (uint8_t(shown.back()) & 0xC0) == 0x80)
                shown.pop_back();
            if (!shown.empty() && (uint8_t(shown.back()) & 0x80))
                continue; // the lead byte of the character just cut
            if (font->textWidth(shown + truncation) <= room)
                break;
        }
        shown += truncation;
    }
    font->trueType()->drawText(picture, r.left + 2, r.top, room, r.height(), colour, shown,
                               font->rendering() != Font::kRenderTwoLevels);
}

namespace DETAIL {

// Watches a left press for the start of a drag.
class ListControlDefImpl::DragTracker final : public QV::UIA::DropSource {
public:
    explicit DragTracker(ListControlDefImpl& list) : list_(list) {}
    bool mayStartDragAt(const QV::UIA::MouseEvent& event) override
    {
        return list_.mayStartDragAt(list_.toContent(event.x, event.y));
    }

private:
    ListControlDefImpl& list_;
};

const uint32_t ListControlDefImpl::kListTag = partTag("LIST");

// The tracker, drop receiver and edit watcher refer back to this list and are its own members, so
// their lifetime is tied to it.
ListControlDefImpl::ListControlDefImpl()
    : rowPainter_(&g_rowPainter), textPainter_(&g_textPainter), tracker_(std::make_unique<DragTracker>(*this)),
      dropReceiver_(*this), editWatcher_(*this)
{
    setTakesFocus(true);
    setPaneBackgroundColour(0xFF202020u);
    // The tracker has its own copy of the delay; it is set here and in setDragDelay so that the
    // two agree.
    tracker_->setDragDelay(dragDelay_);
}

ListControlDefImpl::~ListControlDefImpl()
{
    // The drag layer may still hold the receiver as the current target, and must let go of it
    // before the member is destroyed.
    QV::UIA::forgetDropTarget(&dropReceiver_);
    // The edit controls go first: they are attached to the list's form.
    editor_ = nullptr;
    textEditor_.reset();
    valueEditor_.reset();
}

// List events go to the listeners through here. The result matters for kListDragOverEvent, where
// dragOverList takes it as the answer whether a drop is allowed.
bool ListControlDefImpl::notifyListEvent(int32_t code, intptr_t data)
{
    return notifyListeners(code, data);
}

// --- Columns ----------------------------------------------------------------------------------

void ListControlDefImpl::setColumnCount(int32_t count)
{
    count = std::clamp(count, 0, int32_t(kMaxColumns));
    if (count == columnCount())
        return;
    columns_.resize(std::size_t(count));
    // sort_ holds column indexes, so entries for columns that are gone have to be dropped with
    // them. Shrinking from 4 columns to 2 turns a sort list of 3, 1, 0 into 1, 0.
    sort_.erase(std::remove_if(sort_.begin(), sort_.end(), [&](int32_t c) { return c >= count; }), sort_.end());
    refreshListData();
}

// Replaces the columns as a whole; anything beyond kMaxColumns is cut off. A running edit stays
// open and is moved to where its cell now lies.
void ListControlDefImpl::setColumns(std::vector<Column> columns)
{
    if (columns.size() > kMaxColumns)
        columns.resize(kMaxColumns);
    columns_ = std::move(columns);
    const int32_t count = columnCount();
    sort_.erase(std::remove_if(sort_.begin(), sort_.end(), [&](int32_t c) { return c >= count; }), sort_.end());
    refreshListData();
    placeEditor();
}

int32_t ListControlDefImpl::columnAtPosition(int32_t position) const
{
    // Columns are shown in index order here, so position and column are the same number and the
    // call amounts to a range check, with -1 for a miss. positionOfColumn is the inverse.
    return position >= 0 && position < columnCount() ? position : -1;
}

int32_t ListControlDefImpl::positionOfColumn(int32_t column) const
{
    return column >= 0 && column < columnCount() ? column : -1;
}

int32_t ListControlDefImpl::columnWidth(int32_t column) const noexcept
{
    // An unknown column answers with the default width of a Column rather than 0.
    return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].width : Column{}.width;
}

void ListControlDefImpl::setColumnWidth(int32_t column, int32_t width)
{
    if (column < 0 || column >= columnCount())
        return;
    Column& c = columns_[std::size_t(column)];
    // The minimum is applied before the comparison, so dragging a column further below its minimum
    // changes nothing and sends no event. The event goes out last, when the scroll range and the
    // editor already match the new width.
    width = std::max(width, c.minWidth);
    if (width == c.width)
        return;
    c.width = width;
    refreshListData();
    placeEditor();
    notifyListEvent(kColumnWidthEvent, column);
}

void ListControlDefImpl::setColumnMinWidth(int32_t column, int32_t width)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[std::size_t(column)].minWidth = std::max(width, 0);
    // Passing the present width back through setColumnWidth applies the new minimum. A 40 pixel
    // column given a minimum of 60 grows to 60 and reports it; an 80 pixel column stays as it is
    // and reports nothing.
    setColumnWidth(column, columns_[std::size_t(column)].width);
}

const std::string& ListControlDefImpl::headerText(int32_t column) const
{
    static const std::string none;
    return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].header : none;
}

void ListControlDefImpl::setHeaderText(int32_t column, const std::string& text, int32_t width)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[std::size_t(column)].header = text;
    // A negative width means the column keeps the one it has.
    if (width >= 0)
        setColumnWidth(column, width);
    invalidate();
}

int32_t ListControlDefImpl::cellKind(int32_t column) const noexcept
{
    return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].kind : 0;
}

void ListControlDefImpl::setCellKind(int32_t column, int32_t kind)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[std::size_t(column)].kind = kind;
    invalidate();
}

void ListControlDefImpl::setColumnGap(int32_t pixels)
{
    pixels = std::max(pixels, 0);
    if (pixels == gap_)
        return;
    gap_ = pixels;
    refreshListData();
}

void ListControlDefImpl::setHeaderHidden(bool hidden)
{
    if (hidden == headerHidden_)
        return;
    headerHidden_ = hidden;
    // The header lives in the top inset of the pane, so the inset has to follow whenever the
    // header's height or visibility changes. The other three insets are passed back unchanged.
    setContentInsets(contentInsets()[0], headerHeight(), contentInsets()[2], contentInsets()[3]);
    invalidate();
}

// Makes the column the primary sort key and keeps the others behind it. With sort list 2, 0,
// setSort(0, 1) gives 0, 2 in direction 1. A direction other than 0 or 1 takes the column out of
// the list and leaves the current direction alone.
void ListControlDefImpl::setSort(int32_t column, int32_t direction)
{
    std::vector<int32_t> sort = sort_;
    std::erase(sort, column);
    if (direction == 0 || direction == 1)
        sort.insert(sort.begin(), column);
    setSortList(std::move(sort), direction == 0 || direction == 1 ? direction : sortDirection_);
}

// There is one direction for the whole list, not one per column. Indexes outside the columns are
// dropped before the list is stored, and sortChanged is called even when the result equals the old
// list.
void ListControlDefImpl::setSortList(std::vector<int32_t> sortList, int32_t direction)
{
    const int32_t count = columnCount();
    std::erase_if(sortList, [&](int32_t c) { return c < 0 || c >= count; });
    if (sortList.size() > std::size_t(count))
        sortList.resize(std::size_t(count));
    sort_ = std::move(sortList);
    sortDirection_ = direction;
    sortChanged(sort_);
    invalidate();
}

void ListControlDefImpl::sortClick(int32_t column)
{
    // A new column sorts ascending, the primary one the other way.
    const bool primary = !sort_.empty() && sort_.front() == column;
    // Directions are 0 and 1, so 1 - sortDirection_ flips them. Clicking column 3 twice sorts it
    // with 0 and then with 1.
    setSort(column, primary ? 1 - sortDirection_ : 0);
    notifyListEvent(kSortClickEvent, column);
}

// --- Rows -------------------------------------------------------------------------------------

void ListControlDefImpl::setRowHeight(int32_t pixels)
{
    // The height is at least 1 because rowAt and drawContent divide by it.
    pixels = std::clamp(pixels, 1, kMaxRowHeight);
    if (pixels == rowHeight_)
        return;
    rowHeight_ = pixels;
    setContentInsets(contentInsets()[0], headerHeight(), contentInsets()[2], contentInsets()[3]);
    refreshListData();
}

PanePoint ListControlDefImpl::contentExtent() const
{
    // Widths and heights are summed in 64 bits and capped at INT32_MAX, so a very long list cannot
    // wrap to a negative extent. Gaps lie between columns: widths 100, 50 and 80 with a gap of 2
    // make 234.
    int64_t width = 0;
    for (const Column& c : columns_)
        width += c.width;
    if (!columns_.empty())
        width += int64_t(gap_) * (columnCount() - 1);
    const int64_t height = int64_t(rowHeight_) * rowCount();
    return {int32_t(std::min<int64_t>(width, INT32_MAX)), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

bool ListControlDefImpl::isHeaderAt(int32_t contentY) const
{
    // The header stays put while the rows scroll under it.
    const int32_t top = -scrollOffset().y;
    // In content coordinates the header moves down as the list scrolls up. With an offset of -40
    // and a header of 20, the header covers 20 to 39 and the visible rows begin at 40.
    return !headerHidden_ && contentY < top && contentY >= top - headerHeight();
}

bool ListControlDefImpl::isRowsViewAt(int32_t contentY) const
{
    // A point above this line may still compute to a valid row that is scrolled under the header,
    // so callers test this before they trust rowAt.
    return contentY >= -scrollOffset().y;
}

int32_t ListControlDefImpl::rowAt(int32_t contentY) const
{
    // Integer division rounds towards zero, so without this test a point at -5 would land in row
    // 0.
    if (contentY < 0)
        return -1;
    const int32_t row = contentY / rowHeight_;
    return row < rowCount() ? row : -1;
}

// Row and column are found independently, and either can be missing. With widths 100 and 50 and a
// gap of 2, x 99 is column 0, x 101 is no column and x 102 is column 1.
ListCell ListControlDefImpl::cellAt(PanePoint point) const
{
    ListCell cell;
    cell.row = rowAt(point.y);
    int32_t left = 0;
    for (int32_t c = 0; c < columnCount() && point.x >= left; ++c) {
        const int32_t right = left + columns_[std::size_t(c)].width;
        if (point.x < right) {
            cell.column = c;
            break;
        }
        left = right + gap_; // a point in the gap is in no column
    }
    return cell;
}

// The result is in content coordinates and comes back empty for a cell outside the list;
// editorRect relies on that to give an empty rectangle too.
Rect ListControlDefImpl::cellRect(int32_t row, int32_t column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    int32_t left = 0;
    for (int32_t c = 0; c < column; ++c)
        left += columns_[std::size_t(c)].width + gap_;
    return {left, row * rowHeight_, left + columns_[std::size_t(column)].width, (row + 1) * rowHeight_};
}

void ListControlDefImpl::ensureRowVisible(int32_t row)
{
    if (row < 0 || row >= rowCount())
        return;
    // The header and the bottom inset take room from the client height. With 100 visible pixels,
    // 20 pixel rows and offset 0, row 7 spans 140 to 160, so the offset becomes 100 - 160 = -60. A
    // row in full view leaves the offset unchanged.
    const Rect client = clientRect();
    const int32_t visible = client.height() - contentInsets()[1] - contentInsets()[3];
    const int32_t top = row * rowHeight_;
    const int32_t bottom = top + rowHeight_;
    PanePoint offset = scrollOffset();
    if (top < -offset.y)
        offset.y = -top;
    else if (bottom > visible - offset.y)
        offset.y = visible - bottom;
    scrollTo(offset);
}

void ListControlDefImpl::refreshListData()
{
    // The scroll range derives from contentExtent, so anything that changes rows, widths, gap or
    // row height has to come through here.
    updateScrollRange();
    invalidate();
}

void ListControlDefImpl::rowsRemoved()
{
    // Call this after the rows have gone: the remembered row indexes are compared with the new
    // count, and those past the end are reset to -1. They would otherwise point at nothing now and
    // at an unrelated row once the list grows again.
    const int32_t rows = rowCount();
    if (current_ >= rows)
        current_ = -1;
    if (anchor_ >= rows)
        anchor_ = -1;
    if (markRow_ >= rows)
        setMarker(-1, false);
    if (dragRow_ >= rows)
        dragRow_ = -1;
    if (pressed_.row >= rows) {
        pressed_.row = -1;
        clickHeld_ = false;
    }
    refreshListData();
    // An edit of a row that went away ends without a commit.
    if (edited_.row >= rows)
        endEdit(false);
}

// --- Selection ------------------------------------------------------------------------------------

void ListControlDefImpl::setSelectionMode(int32_t mode)
{
    // Narrowing the mode trims the selection to fit and tells no listener: no selection clears it,
    // and single selection keeps the first selected row.
    mode_ = std::clamp(mode, 0, 2);
    if (mode_ == kSelectNone)
        clearSelection(false);
    else if (mode_ == kSelectOne) {
        const int32_t keep = selectedRow();
        for (int32_t r : selectedRows())
            if (r != keep)
                setRowSelected(r, false);
    }
}

int32_t ListControlDefImpl::selectedRow() const
{
    for (int32_t r = 0; r < rowCount(); ++r)
        if (isRowSelected(r))
            return r;
    return -1;
}

std::vector<int32_t> ListControlDefImpl::selectedRows() const
{
    std::vector<int32_t> rows;
    for (int32_t r = 0; r < rowCount(); ++r)
        if (isRowSelected(r))
            rows.push_back(r);
    return rows;
}

void ListControlDefImpl::tell(const std::vector<std::pair<int32_t, bool>>& changes)
{
    // The list is consistent now; a listener may change it, so only the
    // copies of the changes are walked.
    for (const auto& [row, selected] : changes)
        notifyListEvent(selected ? kRowSelectedEvent : kRowDeselectedEvent, row);
}

// In single mode the other rows are deselected first; in multiple mode the row is added to the
// selection. A row already selected causes no select event but still becomes current and is
// scrolled into view if that option is on.
void ListControlDefImpl::selectRow(int32_t row, bool notify)
{
    if (row < 0 || row >= rowCount() || mode_ == kSelectNone)
        return;
    std::vector<std::pair<int32_t, bool>> changes;
    if (mode_ == kSelectOne)
        for (int32_t r : selectedRows())
            if (r != row) {
                setRowSelected(r, false);
                changes.emplace_back(r, false);
            }
    if (!isRowSelected(row)) {
        setRowSelected(row, true);
        changes.emplace_back(row, true);
    }
    // Everything is stored before tell runs, because a listener may select another row or remove
    // this one from inside the event.
    current_ = row;
    if (scrollToSelection_)
        ensureRowVisible(row);
    invalidate();
    if (notify)
        tell(changes);
}

void ListControlDefImpl::deselectRow(int32_t row, bool notify)
{
    if (row < 0 || row >= rowCount() || !isRowSelected(row))
        return;
    setRowSelected(row, false);
    invalidate();
    if (notify)
        tell({{row, false}});
}

void ListControlDefImpl::clearSelection(bool notify)
{
    std::vector<std::pair<int32_t, bool>> changes;
    for (int32_t r : selectedRows()) {
        setRowSelected(r, false);
        changes.emplace_back(r, false);
    }
    current_ = -1;
    invalidate();
    if (notify)
        tell(changes);
}

// Applies a click under the rules of the mode. Outside multiple selection the modifiers are
// ignored and selectRow does the work. In multiple mode a plain click leaves just this row
// selected, Ctrl toggles it, and Shift selects from the anchor to it.
void ListControlDefImpl::clickRow(int32_t row, int32_t modifiers)
{
    using QV::UIA::KeyCode;
    if (mode_ != kSelectSeveral || !(modifiers & (KeyCode::ModCtrl | KeyCode::ModShift))) {
        if (mode_ == kSelectSeveral) {
            std::vector<std::pair<int32_t, bool>> changes;
            for (int32_t r : selectedRows())
                if (r != row) {
                    setRowSelected(r, false);
                    changes.emplace_back(r, false);
                }
            if (!isRowSelected(row)) {
                setRowSelected(row, true);
                changes.emplace_back(row, true);
            }
            // Plain and Ctrl clicks move the anchor; a Shift click does not, so a following Shift
            // click spans from the same starting row.
            anchor_ = current_ = row;
            if (scrollToSelection_)
                ensureRowVisible(row);
            invalidate();
            tell(changes);
            return;
        }
        anchor_ = row;
        selectRow(row);
        return;
    }
    std::vector<std::pair<int32_t, bool>> changes;
    if (modifiers & KeyCode::ModShift) {
        // With the anchor at 2, Shift on row 5 selects 2 to 5 and deselects the rest; with Ctrl
        // held as well, a selected row 9 stays selected. With no anchor the range is the clicked
        // row alone.
        const int32_t from = std::min(anchor_ < 0 ? row : anchor_, row);
        const int32_t to = std::max(anchor_ < 0 ? row : anchor_, row);
        for (int32_t r = 0; r < rowCount(); ++r) {
            const bool inRange = r >= from && r <= to;
            const bool want = inRange || ((modifiers & KeyCode::ModCtrl) && isRowSelected(r));
            // Rows already in the wanted state are passed over, so listeners hear of real changes
            // and not of the whole range.
            if (want != isRowSelected(r)) {
                setRowSelected(r, want);
                changes.emplace_back(r, want);
            }
        }
    } else {
        const bool want = !isRowSelected(row);
        setRowSelected(row, want);
        changes.emplace_back(row, want);
        anchor_ = row;
    }
    current_ = row;
    invalidate();
    tell(changes);
}

// --- Options -------------------------------------------------------------------------------------

void ListControlDefImpl::setPaintsRowsBelowLast(bool on)
{
    if (on == paintBelowLast_)
        return;
    paintBelowLast_ = on;
    invalidate();
}

void ListControlDefImpl::setDragDelay(int32_t milliseconds)
{
    dragDelay_ = std::max(milliseconds, 0);
    tracker_->setDragDelay(dragDelay_);
}

void ListControlDefImpl::setDropMarkerStyle(int32_t style)
{
    if (style == markerStyle_)
        return;
    markerStyle_ = style;
    if (markRow_ >= 0)
        invalidate();
}

void ListControlDefImpl::setDropMarkerColour(uint32_t colour)
{
    if (colour == markerColour_)
        return;
    markerColour_ = colour;
    if (markRow_ >= 0)
        invalidate();
}

// --- Mouse ----------------------------------------------------------------------------------------

bool ListControlDefImpl::mayStartDragAt(PanePoint at) const
{
    // A press on the header and one on the rows have separate permissions, and which applies
    // depends on where the press began, not on where the pointer is now.
    if (!pressOnHeader_)
        return rowsDraggable_ && rowAt(at.y) >= 0;
    return mayDragHeader() && cellAt(at).column >= 0;
}

// Handles press and double click. The order is: finish a running edit, drop the old press, try a
// column resize, record the press, feed the tracker, then update the selection and tell the
// listeners.
bool ListControlDefImpl::handlePress(const QV::UIA::MouseButtonEventData& mouse, PanePoint at)
{
    using QV::UIA::MouseButton;
    if (isEditing()) {
        // A press on the list beside the edit commits it; what the
        // listeners did meanwhile is looked at afresh below.
        endEdit(true);
        if (!isAttached())
            return true;
    }
    endPress();
    const bool onHeader = isHeaderAt(at.y);
    if (onHeader && resizesColumns_ && mouse.button == MouseButton::Left) {
        // The edge test comes before the press is recorded, so a resize does not also become a
        // header click or drag. The starting position and width are kept because each move
        // computes the width from them.
        if (const int32_t edge = columnEdgeAt(at.x); edge >= 0) {
            resizing_ = edge;
            resizeFromX_ = at.x;
            resizeFromWidth_ = columnWidth(edge);
            captureMouse();
            return true;
        }
    }
    ListCell cell = cellAt(at);
    // The point may lie over a row hidden beneath the header; such a press must not select it.
    if (!isRowsViewAt(at.y))
        cell.row = -1;
    // Recorded before the tracker sees the press, since mayStartDragAt reads pressOnHeader_.
    pressed_ = cell;
    pressOnHeader_ = onHeader;
    pressMouse_ = mouse;
    const bool left = mouse.button == MouseButton::Left;
    const bool tracking = left && tracker_->handleMouseEvent(QV::UIA::kMouseButtonEvent,
                                                             reinterpret_cast<intptr_t>(&mouse)) ==
                                      QV::UIA::DropSource::kTracking;
    // A press with another button, or beside the columns, clears pressed_ so that the coming
    // release sorts nothing. Header presses end here and send no kCellPressedEvent.
    if (onHeader) {
        // The header sorts on the release, so that a press may drag it.
        if (cell.column >= 0 && left)
            captureMouse();
        else
            pressed_ = {};
        return true;
    }
    const bool doubleClick = mouse.action == QV::UIA::kMouseDoubleClick;
    if (cell.row >= 0 && (mouse.button & selectButtons_)) {
        // With keepSelection_ on, pressing a selected row leaves the selection alone, so several
        // selected rows can be dragged together. For the left button the click is held back until
        // the release; a left double click is applied at once.
        const bool kept = keepSelection_ && isRowSelected(cell.row) && (!left || !doubleClick);
        clickHeld_ = left && kept;
        heldModifiers_ = mouse.modifiers;
        if (!kept)
            clickRow(cell.row, mouse.modifiers);
    }
    // clickRow has told listeners by now, and one of them may have detached the list; capture is
    // taken only while it is still on a form.
    if ((tracking || clickHeld_) && isAttached())
        captureMouse();
    // The event lives on the stack, so listeners may use the pointer during the call but must not
    // keep it.
    ListCellEvent event{mouse, cell.row, cell.column};
    notifyListEvent(kCellPressedEvent, reinterpret_cast<intptr_t>(&event));
    // The row and the attachment are checked again after the listeners. The press is ended first
    // so that no capture or held click is left over when the editor opens.
    if (doubleClick && left && mouse.modifiers == 0 && cell.row >= 0 && cell.row < rowCount() && isAttached()) {
        endPress();
        beginEdit(cell.row, cell.column);
    }
    return true;
}

void ListControlDefImpl::handleRelease(const QV::UIA::MouseButtonEventData& mouse, PanePoint at)
{
    // The press state is copied because endPress clears it, while the click or sort still needs it
    // afterwards.
    const ListCell pressed = pressed_;
    const bool onHeader = pressOnHeader_;
    const bool held = clickHeld_;
    const int32_t modifiers = heldModifiers_;
    tracker_->handleMouseEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    endPress();
    if (mouse.button != QV::UIA::MouseButton::Left)
        return;
    if (onHeader) {
        // The pointer must still be over the column that was pressed; moving off it before letting
        // go cancels the sort.
        if (pressed.column >= 0 && cellAt(at).column == pressed.column)
            sortClick(pressed.column);
        return;
    }
    // A held click is carried out now that no drag came of it, with the modifiers from the press.
    // The row is checked against the count because rows may have been removed in between.
    if (held && pressed.row >= 0 && pressed.row < rowCount())
        clickRow(pressed.row, modifiers);
}

// Returns to the state of no press and can be called at any time. The fields are cleared before
// the capture is let go, so code run by the release finds no press left to act on.
void ListControlDefImpl::endPress()
{
    pressed_ = {};
    pressOnHeader_ = false;
    clickHeld_ = false;
    resizing_ = -1;
    if (hasCapture())
        releaseMouse();
}

// Finds the column whose right edge is within kColumnEdgeGrab pixels on either side, or -1. With
// widths 100 and 50 and a gap of 2 the edges are at 100 and 152. Where two edges are both in
// reach, the left one wins.
int32_t ListControlDefImpl::columnEdgeAt(int32_t contentX) const
{
    int32_t left = 0;
    for (int32_t c = 0; c < columnCount(); ++c) {
        const int32_t width = columns_[std::size_t(c)].width;
        if (width < 0)
            continue;
        if (std::abs(contentX - (left + width)) <= kColumnEdgeGrab)
            return c;
        left += width + gap_;
    }
    return -1;
}

void ListControlDefImpl::startDrag(intptr_t data)
{
    // The held click is dropped: the rows selected at the press are the
    // ones dragged.
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    // Button and modifiers come from the original press and the position from the current move. A
    // row of -1 tells the listener that a header column is being dragged.
    ListCellEvent event{pressMouse_, pressOnHeader_ ? -1 : pressed_.row, pressed_.column};
    event.mouse.x = at.x;
    event.mouse.y = at.y;
    // The capture and press state have to go before the listener runs, since the drag may last
    // until the drop and consume the button release.
    endPress();
    // The listener usually runs the drag to its end in here.
    notifyListEvent(kListDragStartEvent, reinterpret_cast<intptr_t>(&event));
}

// Answers true for events the list has used up. A disabled list ignores them, and so does a call
// without event data.
bool ListControlDefImpl::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (!isEnabled() || !data)
        return false;
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.action == QV::UIA::kMouseRelease) {
            if (resizing_ >= 0)
                endPress();
            else
                handleRelease(mouse, {x, y});
            return true;
        }
        if (mouse.action != QV::UIA::kMousePress && mouse.action != QV::UIA::kMouseDoubleClick)
            return true;
        return handlePress(mouse, {x, y});
    }
    case QV::UIA::kMouseMoveEvent:
    case QV::UIA::kMouseDragMoveEvent:
        if (resizing_ >= 0) {
            // Measured from the press instead of from the last move: pressed at 148 with width 100
            // and now at 170 gives 122. Pulled below the minimum and back, the edge meets the
            // pointer again.
            setColumnWidth(resizing_, resizeFromWidth_ + x - resizeFromX_);
            return true;
        }
        if (!tracker_->isTracking())
            return false;
        if (tracker_->handleMouseEvent(code, data) == QV::UIA::DropSource::kStartDrag)
            startDrag(data);
        return true;
    case QV::UIA::kMouseLeaveEvent:
        // While the mouse is captured, leaving the list is part of a normal drag and must not
        // cancel the tracking.
        if (!hasCapture())
            tracker_->handleMouseEvent(code, data);
        return false;
    default:
        return false;
    }
}

// --- Drag and drop -------------------------------------------------------------------------------

QV::UIA::WindowBase* ListControlDefImpl::hostWindow() const
{
    // The window is reached through form, container and frame; null comes back as soon as one of
    // them is missing.
    const Form* f = form();
    Frame* frame = f && f->container() ? f->container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

PanePoint ListControlDefImpl::dragPoint(const QV::UIA::DragDropData& drag) const
{
    // Drag data carries window coordinates, so they go through the form to control coordinates and
    // from there to content coordinates.
    int32_t x = drag.x;
    int32_t y = drag.y;
    if (const Form* f = form())
        f->windowToControls(x, y);
    return toContent(x, y);
}

int32_t ListControlDefImpl::dropPosition(int32_t row, const QV::UIA::DragDropData&) const
{
    return row >= 0 ? kDropOnRow : kDropOnList;
}

void ListControlDefImpl::setMarker(int32_t row, bool below)
{
    // Drag over events repeat for small moves, and this avoids repainting while the marker stays
    // put. With no row the side does not count, and markBelow_ is stored as false.
    if (row == markRow_ && (row < 0 || below == markBelow_))
        return;
    markRow_ = row;
    markBelow_ = row >= 0 && below;
    invalidate();
}

void ListControlDefImpl::resetDrag()
{
    dragInside_ = false;
    dragAccepted_ = false;
    dragRow_ = -1;
    setMarker(-1, false);
}

bool ListControlDefImpl::dragOverList(QV::UIA::DragDropData& drag, PanePoint at)
{
    if (!rowsDropTargets_ || !isEnabled())
        return false;
    // Over the header the row is -1 even if one is scrolled beneath it, so the drag counts as
    // being over the list itself.
    const int32_t row = isRowsViewAt(at.y) ? rowAt(at.y) : -1;
    ListDragEvent event{&drag, row, cellAt(at).column};
    dragInside_ = true;
    dragRow_ = row;
    const bool answer = notifyListEvent(kListDragOverEvent, reinterpret_cast<intptr_t>(&event));
    // The listener may have changed the rows.
    const bool rowStays = row >= 0 && row < rowCount();
    dragAccepted_ = answer;
    dragRow_ = row < rowCount() ? row : -1;
    // The marker goes below the row when the pointer is in its lower half. Row 3 at height 20
    // starts at 60; y 75 is 15 pixels in, at least 10, so below is true.
    if (answer && rowStays && dropPosition(row, drag) == kDropOnRow)
        setMarker(row, at.y - row * rowHeight_ >= rowHeight_ / 2);
    else
        setMarker(-1, false);
    return answer;
}

bool ListControlDefImpl::dropOnList(QV::UIA::DragDropData& drag, PanePoint at)
{
    // A drop counts only after the last drag over was accepted by a listener.
    if (!dragAccepted_)
        return false;
    const int32_t row = isRowsViewAt(at.y) ? rowAt(at.y) : -1;
    ListDragEvent event{&drag, row, cellAt(at).column};
    // Cleared before the listeners run, so that a leave reaching DropReceiver in the meantime is
    // not reported for a drag that has already been dropped.
    dragAccepted_ = false;
    notifyListEvent(kListDropEvent, reinterpret_cast<intptr_t>(&event));
    // Nothing of the rows is looked at after the listeners: they may have
    // removed the row dropped on.
    resetDrag();
    return true;
}

void ListControlDefImpl::dragLeftList()
{
    // The row is copied into the event before resetDrag wipes it. There is no drag data on
    // leaving, so listeners get a null pointer there.
    ListDragEvent event{nullptr, dragRow_, -1};
    resetDrag();
    notifyListEvent(kListDragLeaveEvent, reinterpret_cast<intptr_t>(&event));
}

bool ListControlDefImpl::DropReceiver::handleEvent(int32_t code, intptr_t data)
{
    // The drag layer calls in directly, outside the toolkit's dispatch.
    DETAIL::DispatchScope scope;
    if (!list_.isAttached())
        return false;
    if (code == QV::UIA::kDropEvent && data) {
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        return list_.dropOnList(drag, list_.dragPoint(drag));
    }
    // The drag ended or went to another target. A drag over that the list
    // refused just before is no leave: it is still over the list.
    if (code == QV::UIA::kDragLeaveEvent && list_.dragInside_ && list_.dragAccepted_)
        list_.dragLeftList();
    return false;
}

// --- In-place editing -----------------------------------------------------------------------------

std::unique_ptr<TextEditControl> ListControlDefImpl::createEditControl(int32_t kind)
{
    // Gives a new edit control owned by the caller, or null for a kind that cannot be edited, in
    // which case beginEdit gives up.
    if (kind == kTextCell)
        return std::make_unique<TextEditControl>();
    if (kind == kValueCell)
        return std::make_unique<ValueEditControl>();
    return nullptr;
}

TextEditControl* ListControlDefImpl::editControl() const noexcept
{
    return isEditing() ? editor_ : nullptr;
}

Rect ListControlDefImpl::editorRect() const
{
    // Shifts the cell from content to the coordinates of the list's own rectangle by adding client
    // origin, inset and scroll offset. A cell at 102 with client left 10, no inset and offset -30
    // lands at 82.
    const Rect cell = cellRect(edited_.row, edited_.column);
    if (cell.isEmpty())
        return {};
    const Rect client = clientRect();
    const auto& insets = contentInsets();
    const int32_t dx = client.left + insets[0] + scrollOffset().x;
    const int32_t dy = client.top + insets[1] + scrollOffset().y;
    return {cell.left + dx, cell.top + dy, cell.right + dx, cell.bottom + dy};
}

void ListControlDefImpl::placeEditor()
{
    // Called after scrolling-independent changes of geometry such as column widths and from
    // layout, so that the open editor stays on its cell.
    if (editor_ && isEditing())
        editor_->setRect(editorRect());
}

// Opens the editor for one cell and answers whether it is running. An edit already open is
// committed first, which can run listeners, so the row and column are checked after that and not
// before.
bool ListControlDefImpl::beginEdit(int32_t row, int32_t column)
{
    DETAIL::DispatchScope scope;
    if (isEditing())
        endEdit(true);
    if (!isAttached() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    const int32_t kind = cellKind(column);
    if ((kind != kTextCell && kind != kValueCell) || !isCellEditable(row, columnAtPosition(column)))
        return false;
    ListCell cell{row, column};
    notifyListEvent(kCellEditStartEvent, reinterpret_cast<intptr_t>(&cell));
    // The listener may have changed the list.
    if (!isAttached() || isEditing() || row >= rowCount() || column >= columnCount() || cellKind(column) != kind)
        return false;
    // One editor per kind is kept and reused for later edits. It is given its id and the watcher
    // once, on creation.
    std::unique_ptr<TextEditControl>& slot = kind == kTextCell ? textEditor_ : valueEditor_;
    if (!slot) {
        slot = createEditControl(kind);
        if (!slot)
            return false;
        slot->setId(kind == kTextCell ? kTextEditorId : kValueEditorId);
        slot->addListener(&editWatcher_);
    }
    TextEditControl& editor = *slot;
    // The list may have moved to another form since the editor was last used, so it is attached
    // again where the forms differ.
    if (editor.form() != form()) {
        if (editor.isAttached())
            editor.detach();
        editor.attach(*form());
    }
    // The edit reports to the list's listeners under its own id.
    for (ControlListener* listener : listeners())
        if (listener != &editWatcher_) {
            editor.addListener(listener);
            // Each borrowed listener is noted so that editEnded or detach can remove exactly these
            // and leave editWatcher_ in place.
            lentListeners_.push_back(listener);
        }
    // The edit shows the cell's text in the list's font.
    if (editor.fontId() != fontId())
        editor.setFont(fontId());
    const std::string text = cellText(row, columnAtPosition(column));
    if (auto* value = dynamic_cast<ValueEditControl*>(&editor)) {
        double number = 0;
        // Text that does not parse as a number opens the editor as undefined instead of showing a
        // made-up value.
        if (value->parse(text, number))
            value->setValue(number);
        else
            value->setUndefined(true);
    } else {
        editor.setTextString(text);
    }
    editor_ = &editor;
    // Set before editorRect, which reads edited_ to find the cell.
    edited_ = cell;
    editor.setRect(editorRect());
    editor.setVisible(true);
    if (takesFocus())
        form()->setFocusControl(this);
    if (!editor.beginEdit()) {
        // Takes back the lent listeners and hides the editor, so a refused start leaves no
        // half-open edit.
        editEnded();
        return false;
    }
    invalidate();
    return true;
}

void ListControlDefImpl::endEdit(bool commit)
{
    if (!isEditing() || !editor_)
        return;
    // A running entry is ended through the editor, and the watcher then calls editEnded on
    // kEditEndEvent. If the editor is no longer running, no such event is to be expected, so the
    // cleanup is done directly.
    if (editor_->isEditing())
        editor_->endEdit(commit, kEndEntryEvent);
    else
        editEnded();
}

void ListControlDefImpl::editEnded()
{
    // Reached from the watcher, from endEdit and from a failed beginEdit. The editor object stays
    // alive for the next edit; only the pointer to the active one is cleared.
    edited_ = {};
    if (editor_) {
        // The listeners lent are told the end still (the edit tells a copy
        // of its listeners), and nothing after it.
        for (ControlListener* lent : lentListeners_)
            editor_->removeListener(lent);
        lentListeners_.clear();
        editor_->setVisible(false);
        editor_ = nullptr;
    }
    invalidate();
}

bool ListControlDefImpl::EditWatcher::onControlEvent(int32_t, int32_t code, intptr_t)
{
    if (code == kEditEndEvent)
        list_.editEnded();
    return false;
}

// --- Look ----------------------------------------------------------------------------------------

void ListControlDefImpl::setFont(int32_t id)
{
    const int32_t before = font_.id();
    // Without a form there is no font manager, and just the id is taken; attach calls set again
    // with the form's manager.
    if (font_.set(id, form() ? form()->fontManager() : nullptr, form() ? form()->sizeVariant() : 0) || before != id)
        invalidate();
}

void ListControlDefImpl::setIconPicture(int32_t id)
{
    const int32_t before = icons_.id();
    if (icons_.set(id, form() ? form()->pictureManager() : nullptr, 0) || before != id)
        invalidate();
}

void ListControlDefImpl::setTextColour(uint32_t colour)
{
    if (colour == textColour_)
        return;
    textColour_ = colour;
    invalidate();
}

void ListControlDefImpl::setTruncationTexts(const std::string& row, const std::string& header)
{
    rowTruncation_ = row;
    headerTruncation_ = header;
    invalidate();
}

// The list stores the pointer and does not own the painter, so the painter must live as long as
// the list uses it. Null brings back the default.
void ListControlDefImpl::setRowPainter(const ListRowPainter* painter)
{
    rowPainter_ = painter ? painter : &g_rowPainter;
    invalidate();
}

void ListControlDefImpl::setTextPainter(const ListTextPainter* painter)
{
    textPainter_ = painter ? painter : &g_textPainter;
    invalidate();
}

// --- Control -------------------------------------------------------------------------------------

void ListControlDefImpl::attach(Form& form)
{
    ScrollablePaneControl::attach(form);
    // Font and icons are looked up by the ids kept from before, now that the form supplies the
    // managers.
    font_.set(font_.id(), form.fontManager(), form.sizeVariant());
    icons_.set(icons_.id(), form.pictureManager(), 0);
    setContentInsets(contentInsets()[0], headerHeight(), contentInsets()[2], contentInsets()[3]);
}

void ListControlDefImpl::detach()
{
    // A running edit ends without a word: the form goes away.
    if (editor_)
        for (ControlListener* lent : lentListeners_)
            editor_->removeListener(lent);
    lentListeners_.clear();
    edited_ = {};
    editor_ = nullptr;
    // Both editors are detached, including one that is idle, because each stays attached to the
    // form between edits.
    for (TextEditControl* editor : {textEditor_.get(), valueEditor_.get()})
        if (editor) {
            if (editor->isAttached())
                editor->detach(); // an entry running is dropped silently
            editor->setVisible(false);
        }
    // Press and drag state are cleared while the list is still on its form, since endPress may
    // have to release the capture.
    endPress();
    resetDrag();
    QV::UIA::forgetDropTarget(&dropReceiver_);
    if (form()) {
        font_.release(form()->fontManager());
        icons_.release(form()->pictureManager());
    }
    // The base comes last: the releases above still need form() to reach the managers.
    ScrollablePaneControl::detach();
}

void ListControlDefImpl::setFocused(bool focused)
{
    ScrollablePaneControl::setFocused(focused);
    // Losing the focus counts as finishing the entry, so the text is committed and not thrown
    // away.
    if (!focused)
        endEdit(true);
}

void ListControlDefImpl::layout()
{
    placeEditor();
}

// Drag events are dealt with first, then mouse events meant for the open editor; the rest goes to
// the scroll pane, as does a lost capture after the press has been cleared.
bool ListControlDefImpl::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kDragOverEvent:
    case QV::UIA::kDropEvent: {
        if (!data || !isAttached())
            return false;
        DETAIL::DispatchScope scope;
        auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        const PanePoint at = dragPoint(drag);
        return code == QV::UIA::kDragOverEvent ? dragOverList(drag, at) : dropOnList(drag, at);
    }
    case QV::UIA::kDragLeaveEvent:
        if (dragInside_) {
            DETAIL::DispatchScope scope;
            dragLeftList();
        }
        return false;
    case QV::UIA::kCaptureLostEvent: {
        // The release will not come: no drag may start from the press, nor
        // a held click or a column resize end later.
        QV::UIA::MouseEventData gone;
        // The tracker is fed a made-up leave event so that it stops watching the press; the
        // event's contents are just defaults.
        tracker_->handleMouseEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&gone));
        endPress();
        break;
    }
    default:
        break;
    }
    if (isEditing() && editor_ && isListMouse(code) && data) {
        const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        // The editor gets the mouse while the pointer is over it, and also outside it during a
        // capture, for instance while text is being selected by dragging. Other presses reach the
        // list, and handlePress commits the edit.
        if (editor_->hasCapture() || rectContains(editor_->rect(), at.x, at.y))
            return editor_->handleEvent(code, data);
    }
    return ScrollablePaneControl::handleEvent(code, data);
}

void ListControlDefImpl::collectUpdateRegion(QV::GP::Region& region) const
{
    ScrollablePaneControl::collectUpdateRegion(region);
    // The editor is painted by the list, so its changes have to be added to the list's own update
    // region to reach the screen.
    if (isEditing() && editor_ && editor_->dirtyFlags() != 0)
        region.uniteRect(editor_->rect());
}

void ListControlDefImpl::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const Rect& r)
{
    const int32_t id = columnAtPosition(column);
    if (cellKind(column) == kIconCell) {
        const int32_t icon = rowIcon(row, id);
        // An index of -1, one past the last frame or a missing picture leaves the cell empty.
        if (icon >= 0 && icons_ && icon < icons_.get()->frames())
            QV::UIA::drawPictureNinePiece(picture, r, *icons_.get(), icon);
        return;
    }
    textPainter_->paintText(picture, r, cellText(row, id), font_.get(), rowTextColour(row), rowTruncation_);
}

void ListControlDefImpl::paintHeader(QV::UIA::Picture& picture, int32_t column, const Rect& r)
{
    picture.fillRect(r.left, r.top, r.width(), r.height(), 0xFF303030u);
    textPainter_->paintText(picture, r, headerText(column), font_.get(), textColour_, headerTruncation_);
}

void ListControlDefImpl::drawContent(QV::UIA::Picture& picture)
{
    // Only the rows the clip shows are painted (the clip is in content
    // coordinates, as the origin is). Rows scrolled up under the header,
    // or left past the left inset, stay hidden: the header's cells leave
    // gaps between them that would show them.
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    Rect clip = savedClip;
    clip.top = std::max(clip.top, -scrollOffset().y);
    clip.left = std::max(clip.left, -scrollOffset().x);
    // Nothing has been changed on the picture yet, so this way out needs no restore.
    if (clip.isEmpty())
        return;
    picture.setClipRect(clip);
    // With 20 pixel rows and a clip from 45 to 95, rows 2 to 4 are painted. The cost depends on
    // the visible height, not on the number of rows.
    const int32_t first = std::max(clip.top / rowHeight_, 0);
    const int32_t last = std::min(rowCount() - 1, clip.bottom / rowHeight_);
    // The row background reaches at least to the right edge of the clip, even where the columns
    // end earlier.
    const int32_t width = std::max(contentExtent().x, clip.right);
    for (int32_t r = first; r <= last; ++r) {
        const Rect rowRect{0, r * rowHeight_, width, (r + 1) * rowHeight_};
        rowPainter_->paintRow(picture, rowRect, r, isRowSelected(r), isRowHighlighted(r));
        int32_t left = 0;
        for (int32_t c = 0; c < columnCount(); ++c) {
            const int32_t w = columns_[std::size_t(c)].width;
            paintItem(picture, r, c, {left, rowRect.top, left + w, rowRect.bottom});
            left += w + gap_;
        }
    }
    // Continues the row pattern from the first missing row to the bottom of the clip, with no
    // selection or highlight. The loop compares in 64 bits so that its product cannot overflow.
    if (paintBelowLast_)
        for (int32_t r = std::max(first, rowCount()); r * int64_t(rowHeight_) < clip.bottom; ++r)
            rowPainter_->paintRow(picture, {0, r * rowHeight_, width, (r + 1) * rowHeight_}, r, false, false);
    // The line marker is 3 pixels high and centred on the row's edge: below row 3 at height 20 the
    // edge is 80 and the line covers 79 to 81. It comes after the rows so that they do not paint
    // over it.
    if (markRow_ >= 0 && markRow_ < rowCount()) {
        const int32_t top = markRow_ * rowHeight_;
        if (markerStyle_ == kMarkerFill)
            picture.fillRect(0, top, width, rowHeight_, markerColour_);
        else if (markerStyle_ == kMarkerLine)
            picture.fillRect(0, (markBelow_ ? top + rowHeight_ : top) - 1, width, 3, markerColour_);
    }
    picture.restoreClip(savedClip, savedActive);
}

void ListControlDefImpl::draw(QV::UIA::Picture& picture)
{
    ScrollablePaneControl::draw(picture);
    const Rect client = clientRect();
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    if (!headerHidden_ && !columns_.empty()) {
        // The header is placed by the client rectangle, so it ignores vertical scrolling, while
        // the column positions below add the horizontal offset to stay in line with the cells.
        Rect clip{client.left, client.top, client.right, client.top + headerHeight()};
        if (picture.clipActive())
            clip.intersect(picture.clipRect());
        if (!clip.isEmpty()) {
            picture.setClipRect(clip);
            int32_t left = client.left + contentInsets()[0] + scrollOffset().x;
            for (int32_t c = 0; c < columnCount(); ++c) {
                const int32_t w = columns_[std::size_t(c)].width;
                paintHeader(picture, c, {left, client.top, left + w, client.top + headerHeight()});
                left += w + gap_;
            }
            picture.restoreClip(savedClip, savedActive);
        }
    }
    if (isEditing() && editor_ && editor_->isVisible()) {
        // The edit is drawn over its cell, inside the rows' view.
        Rect clip = editor_->rect();
        // Cutting off the top inset keeps the editor from covering the header when its cell is
        // partly scrolled under it.
        clip.intersect({client.left, client.top + contentInsets()[1], client.right, client.bottom});
        if (picture.clipActive())
            clip.intersect(picture.clipRect());
        if (!clip.isEmpty()) {
            picture.setClipRect(clip);
            try {
                editor_->draw(picture);
            } catch (...) {
                // The clip belongs to the caller's picture and has to be put back even when
                // drawing the editor throws.
                picture.restoreClip(savedClip, savedActive);
                throw;
            }
            picture.restoreClip(savedClip, savedActive);
        }
        // Also done when the clip left nothing to draw; otherwise collectUpdateRegion would keep
        // asking for the editor's rectangle.
        editor_->clearDirtyFlags();
    }
}

// Fields are read in the order writeResource puts them out. They are collected in locals and
// applied at the end, so a record that breaks off halfway leaves the list's columns and settings
// as they were.
bool ListControlDefImpl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kListTag, kListVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const uint32_t count = s.readUInt32();
    // A column takes at least 9 bytes (width, an empty header, kind).
    if (!part.good() || count > kMaxColumns || count > part.left() / 9)
        return false;
    std::vector<Column> columns;
    for (uint32_t i = 0; i < count; ++i) {
        Column c;
        c.width = s.readInt32();
        c.header = s.readString();
        // The byte goes through uint8_t so that values from 128 up do not turn negative.
        c.kind = uint8_t(s.readInt8());
        if (!part.good())
            return false;
        c.header = QV::GP::getResourceTexts().translate(c.header);
        columns.push_back(std::move(c));
    }
    const int32_t rowHeight = s.readInt32();
    const int32_t gap = s.readInt32();
    const int32_t mode = uint8_t(s.readInt8());
    const bool headerHidden = s.readInt8() != 0;
    const int32_t fontId = s.readInt32();
    const int32_t iconId = s.readInt32();
    std::string rowTruncation = s.readString();
    std::string headerTruncation = s.readString();
    // A row taller than any window cannot be laid out: the record is damaged.
    if (!part.good() || rowHeight > kMaxRowHeight)
        return false;
    // From here nothing fails. The setters bring the values into range: a row height of 0 becomes
    // 1, a negative gap 0, and a mode above 2 becomes 2.
    columns_ = std::move(columns);
    setRowHeight(rowHeight);
    setColumnGap(gap);
    setSelectionMode(mode);
    setHeaderHidden(headerHidden);
    setFont(fontId);
    setIconPicture(iconId);
    setTruncationTexts(rowTruncation, headerTruncation);
    refreshListData();
    return true;
}

// Minimum widths, sort order and rows are not part of the record. Any change to the fields or
// their order has to be made in readResource as well.
bool ListControlDefImpl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kListTag, kListVersion);
    QV::GP::Stream& s = part.data();
    s.writeUInt32(uint32_t(columns_.size()));
    for (const Column& c : columns_) {
        s.writeInt32(c.width);
        s.writeString(c.header);
        s.writeInt8(int8_t(uint8_t(c.kind)));
    }
    s.writeInt32(rowHeight_);
    s.writeInt32(gap_);
    s.writeInt8(int8_t(mode_));
    s.writeInt8(headerHidden_ ? 1 : 0);
    s.writeInt32(font_.id());
    s.writeInt32(icons_.id());
    s.writeString(rowTruncation_);
    s.writeString(headerTruncation_);
    return part.finish();
}

} // namespace DETAIL

// --- ListControl2 ----------------------------------------------------------------------------------

Control* ListControl2::create()
{
    return new ListControl2;
}

ListControl2::Row* ListControl2::row(int32_t index)
{
    // The pointer refers into the row vector and is good until rows are added or removed; an index
    // outside the rows gives null.
    return index >= 0 && std::size_t(index) < rows_.size() ? &rows_[std::size_t(index)] : nullptr;
}

const ListControl2::Row* ListControl2::row(int32_t index) const
{
    return const_cast<ListControl2*>(this)->row(index);
}

// For writing: the row's cells are created as far as needed, so asking for column 3 in an empty
// row makes four. The limit is kMaxColumns and not the current column count, so cells can be
// filled before the columns exist.
ListControl2::CellData* ListControl2::cell(int32_t rowIndex, int32_t column)
{
    Row* r = row(rowIndex);
    if (!r || column < 0 || column >= int32_t(DETAIL::ListControlDefImpl::kMaxColumns))
        return nullptr;
    if (r->cells.size() <= std::size_t(column))
        r->cells.resize(std::size_t(column) + 1);
    return &r->cells[std::size_t(column)];
}

int32_t ListControl2::addRow(uint64_t value)
{
    Row r;
    r.value = value;
    // A value of 0 counts as none here, whereas setRowValue marks even a 0 as set.
    r.hasValue = value != 0;
    rows_.push_back(std::move(r));
    refreshListData();
    return int32_t(rows_.size()) - 1;
}

void ListControl2::addRows(int32_t count)
{
    // A negative count adds nothing.
    rows_.resize(rows_.size() + std::size_t(std::max(count, 0)));
    refreshListData();
}

void ListControl2::clearRows()
{
    removeRowsFrom(0);
}

void ListControl2::removeRowsFrom(int32_t first)
{
    if (first < 0 || std::size_t(first) >= rows_.size())
        return;
    // The rows go first, because rowsRemoved compares its indexes with the count that is left.
    rows_.resize(std::size_t(first));
    rowsRemoved();
}

std::string ListControl2::cellText(int32_t rowIndex, int32_t column) const
{
    const Row* r = row(rowIndex);
    // Reading does not create cells; one that was not written yet reads as empty text.
    return r && column >= 0 && std::size_t(column) < r->cells.size() ? r->cells[std::size_t(column)].text
                                                                      : std::string();
}

bool ListControl2::setCellText(int32_t rowIndex, int32_t column, const std::string& text)
{
    CellData* c = cell(rowIndex, column);
    if (!c)
        return false;
    if (c->text != text) {
        c->text = text;
        invalidate();
    }
    return true;
}

int32_t ListControl2::cellState(int32_t rowIndex, int32_t column) const
{
    const Row* r = row(rowIndex);
    return r && column >= 0 && std::size_t(column) < r->cells.size() ? r->cells[std::size_t(column)].state : 0;
}

bool ListControl2::setCellState(int32_t rowIndex, int32_t column, int32_t state)
{
    CellData* c = cell(rowIndex, column);
    if (!c)
        return false;
    c->state = state;
    invalidate();
    return true;
}

uint64_t ListControl2::rowValue(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r ? r->value : 0;
}

bool ListControl2::setRowValue(int32_t rowIndex, uint64_t value)
{
    Row* r = row(rowIndex);
    if (!r)
        return false;
    r->value = value;
    r->hasValue = true;
    return true;
}

void* ListControl2::rowDataPointer(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    // The row value is handed back as a pointer. The list does not own what it points to and frees
    // nothing when the row goes.
    return r && r->hasValue ? reinterpret_cast<void*>(uintptr_t(r->value)) : nullptr;
}

bool ListControl2::setRowHighlighted(int32_t rowIndex, bool on)
{
    Row* r = row(rowIndex);
    if (!r)
        return false;
    if (r->highlighted != on) {
        r->highlighted = on;
        invalidate();
    }
    return true;
}

bool ListControl2::isRowHighlighted(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->highlighted;
}

bool ListControl2::isRowSelected(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->selected;
}

void ListControl2::setRowSelected(int32_t rowIndex, bool selected)
{
    // Just stores the flag. Repainting and events are up to the callers in the base class, which
    // gather several changes before telling anyone.
    if (Row* r = row(rowIndex))
        r->selected = selected;
}

// --- ListControl ----------------------------------------------------------------------------------

Control* ListControl::create()
{
    return new ListControl;
}

int32_t ListControl::cellIcon(int32_t rowIndex, int32_t column) const
{
    const Row* r = row(rowIndex);
    // A cell that does not exist yet answers -1, meaning no icon.
    return r && column >= 0 && std::size_t(column) < r->cells.size() ? r->cells[std::size_t(column)].icon : -1;
}

bool ListControl::setCellIcon(int32_t rowIndex, int32_t column, int32_t icon)
{
    CellData* c = cell(rowIndex, column);
    if (!c)
        return false;
    c->icon = icon;
    invalidate();
    return true;
}

std::vector<std::vector<std::string>> ListControl::selectedRowTexts() const
{
    std::vector<std::vector<std::string>> texts;
    for (int32_t r : selectedRows()) {
        std::vector<std::string>& row = texts.emplace_back();
        // Goes by the column count and not by the stored cells, so the returned rows have equal
        // length, with empty strings for cells not filled in.
        for (int32_t c = 0; c < columnCount(); ++c)
            row.push_back(cellText(r, c));
    }
    return texts;
}

bool ListControl::isRowDone(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->done;
}

bool ListControl::setRowDone(int32_t rowIndex, bool done)
{
    Row* r = row(rowIndex);
    if (!r)
        return false;
    r->done = done;
    invalidate();
    return true;
}

void ListControl::setPendingTextColour(uint32_t colour)
{
    if (colour == pendingColour_)
        return;
    pendingColour_ = colour;
    invalidate();
}

uint32_t ListControl::rowTextColour(int32_t rowIndex) const
{
    // A pending colour of 0 switches the distinction off. Otherwise rows not marked done are drawn
    // in it, and done rows get the usual colour.
    return pendingColour_ != 0 && !isRowDone(rowIndex) ? pendingColour_ : ListControl2::rowTextColour(rowIndex);
}

} // namespace QV::QGL
