/*
 * Keeps a list's columns by id on top of a base list that works with display positions. order_
 * holds the ids in the user's order, info_ what is remembered for an id, and visible_ the ids now
 * shown, indexed by position. A change to existing columns takes one path: captureWidths brings
 * the base's widths back to info_, sortIds turns the sort positions into ids, order_ or info_
 * changes, and rebuild hands the base new columns and sort positions. Both helpers translate
 * through visible_, so they must run before rebuild replaces it. Header drags join this path in
 * moveColumn.
 */
#include "ui/toolkit/list_custom_columns.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace QV::QGL::DETAIL {

namespace {

// The next blank-separated number of the text; false at the end or for
// anything that is not a whole number in range.
bool nextNumber(std::string_view& text, int64_t& out)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    std::size_t end = at;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    if (end == at)
        return false;
    const char* first = text.data() + at;
    const char* last = text.data() + end;
    // from_chars stops at the first character it cannot use, so "12x" fails the comparison with
    // the word's end. A leading minus is read, a leading plus is not.
    const auto [ptr, error] = std::from_chars(first, last, out);
    text.remove_prefix(end);
    return error == std::errc() && ptr == last;
}

int32_t columnDragType()
{
    // Registered once, on first use, so that the payload's type and the lookup in ownColumnDrag
    // agree.
    static const int32_t type = QV::UIA::registerInternalType("ListControlColumn");
    return type;
}

} // namespace

// The list pointer tells a list's own headers from those of another list; position is the display
// position when the drag began.
struct ColumnDragData : QV::UIA::InternalPayload {
    ColumnDragData(const ListControlCustomColumns* from, int32_t at)
        : InternalPayload(columnDragType()), list(from), position(at)
    {
    }
    const ListControlCustomColumns* list;
    int32_t position;
};

bool parseColumnLayout(std::string_view text, int32_t columns, std::vector<ColumnLayoutEntry>& entries)
{
    entries.clear();
    int64_t count = 0;
    if (!nextNumber(text, count))
        return false;
    // A count past the columns is cut to them and a negative one becomes 0, which reads as a valid
    // layout without entries.
    count = std::clamp<int64_t>(count, 0, std::max(columns, 0));
    std::vector<ColumnLayoutEntry> read;
    std::vector<bool> seen(std::size_t(std::max(columns, 0)), false);
    // A passed-over entry still uses up one of the count. With 3 columns, "4 0 80 7 50 0 90 1 60"
    // reads three entries: 0 is kept, 7 is unknown, the second 0 is a duplicate, and id 1 is not
    // reached.
    for (int64_t i = 0; i < count; ++i) {
        int64_t id = 0;
        int64_t width = 0;
        if (!nextNumber(text, id) || !nextNumber(text, width))
            return false;
        // Entries that cannot belong to this list are passed over.
        if (id < 0 || id >= columns || width < -ListControlCustomColumns::kMaxStoredWidth ||
            width > ListControlCustomColumns::kMaxStoredWidth || seen[std::size_t(id)])
            continue;
        seen[std::size_t(id)] = true;
        read.push_back({int32_t(id), int32_t(width)});
    }
    // Handed over only here, so a text cut short leaves entries empty rather than half filled.
    entries = std::move(read);
    return true;
}

// --- Columns by id ------------------------------------------------------------------------

void ListControlCustomColumns::setColumnIdCount(int32_t count)
{
    count = std::clamp(count, 0, int32_t(kMaxColumns));
    // The old widths are dropped, not captured: the ids start again from the defaults of Info.
    info_.assign(std::size_t(count), Info{});
    order_.clear();
    for (int32_t id = 0; id < count; ++id)
        order_.push_back(id);
    rebuild({}, true);
}

void ListControlCustomColumns::setColumnTitle(int32_t id, const std::string& title, int32_t width)
{
    if (id < 0 || id >= columnIdCount())
        return;
    // Must come before the new width is stored: it overwrites info_ with the base's widths, and
    // rebuild would otherwise undo a width changed in the base.
    captureWidths();
    info_[std::size_t(id)].title = title;
    // A negative width, the default argument, keeps the present one.
    if (width >= 0)
        info_[std::size_t(id)].width = std::max(width, info_[std::size_t(id)].minWidth);
    rebuild(sortIds(), false);
}

const std::string& ListControlCustomColumns::columnTitle(int32_t id) const
{
    static const std::string none;
    return id >= 0 && id < columnIdCount() ? info_[std::size_t(id)].title : none;
}

void ListControlCustomColumns::setColumnKind(int32_t id, int32_t kind)
{
    if (id < 0 || id >= columnIdCount())
        return;
    captureWidths();
    info_[std::size_t(id)].kind = kind;
    rebuild(sortIds(), false);
}

int32_t ListControlCustomColumns::columnKind(int32_t id) const noexcept
{
    return id >= 0 && id < columnIdCount() ? info_[std::size_t(id)].kind : 0;
}

int32_t ListControlCustomColumns::columnIdWidth(int32_t id) const
{
    if (id < 0 || id >= columnIdCount())
        return 0;
    const int32_t position = positionOfColumn(id);
    // While a column is shown the base holds its current width; info_ may lag behind until the
    // next captureWidths.
    return position >= 0 ? columnWidth(position) : info_[std::size_t(id)].width;
}

bool ListControlCustomColumns::isColumnVisible(int32_t id) const noexcept
{
    return id >= 0 && id < columnIdCount() && info_[std::size_t(id)].visible;
}

int32_t ListControlCustomColumns::columnAtPosition(int32_t position) const
{
    return position >= 0 && std::size_t(position) < visible_.size() ? visible_[std::size_t(position)] : -1;
}

int32_t ListControlCustomColumns::positionOfColumn(int32_t column) const
{
    const auto at = std::find(visible_.begin(), visible_.end(), column);
    return at == visible_.end() ? -1 : int32_t(at - visible_.begin());
}

void ListControlCustomColumns::captureWidths()
{
    // Someone who set the base's columns directly has nothing to give back.
    if (std::size_t(columnCount()) != visible_.size())
        return;
    // Pairs the base's column at a position with the id that visible_ has there, which holds only
    // until either of them changes.
    for (std::size_t position = 0; position < visible_.size(); ++position) {
        Info& info = info_[std::size_t(visible_[position])];
        info.width = columns()[position].width;
        info.minWidth = columns()[position].minWidth;
    }
}

std::vector<int32_t> ListControlCustomColumns::sortIds() const
{
    std::vector<int32_t> ids;
    for (int32_t position : sortList())
        if (const int32_t id = columnAtPosition(position); id >= 0)
            ids.push_back(id);
    return ids;
}

void ListControlCustomColumns::rebuild(const std::vector<int32_t>& sortIds, bool sortAgain)
{
    // Taken before setColumns, to compare with the sort list the caller started from.
    const std::vector<int32_t> before = sortList();
    visible_.clear();
    std::vector<Column> shown;
    for (int32_t id : order_) {
        const Info& info = info_[std::size_t(id)];
        if (!info.visible)
            continue;
        visible_.push_back(id);
        Column column;
        column.width = info.width;
        column.minWidth = info.minWidth;
        column.header = info.title;
        column.kind = info.kind;
        shown.push_back(std::move(column));
    }
    setColumns(std::move(shown));
    std::vector<int32_t> sort;
    // Hidden ids drop out and the rest get their new positions: sorted by id 2 at position 2,
    // hiding id 1 gives position 1.
    for (int32_t id : sortIds)
        if (const int32_t position = positionOfColumn(id); position >= 0)
            sort.push_back(position);
    // A new title or kind leaves the positions alone, so those setters do not cause another sort.
    if (!sortAgain && sort == before)
        return;
    // A new primary column starts ascending.
    const bool samePrimary = !sortIds.empty() && !sort.empty() && sort.front() == positionOfColumn(sortIds.front());
    // When the primary column was hidden, positionOfColumn gives -1 for it, which matches no
    // position, and the next sort column starts with direction 0.
    setSortList(std::move(sort), samePrimary ? sortDirection() : 0);
}

bool ListControlCustomColumns::moveColumn(int32_t from, int32_t to)
{
    const int32_t id = columnAtPosition(from);
    const int32_t target = columnAtPosition(to);
    if (id < 0 || target < 0)
        return false;
    if (id == target)
        return true;
    captureWidths();
    const std::vector<int32_t> sorted = sortIds();
    // Works on order_, so hidden ids stay in place. With order 0 1 2 3 and 1 hidden, moving
    // position 0 to position 1 targets id 2: erasing gives 1 2 3, inserting after 2 gives 1 2 0 3,
    // and the list shows 2 0 3.
    std::erase(order_, id);
    auto at = std::find(order_.begin(), order_.end(), target);
    // Moving right lands after the column that was there, moving left
    // before it.
    if (from < to)
        ++at;
    order_.insert(at, id);
    rebuild(sorted, true);
    return true;
}

bool ListControlCustomColumns::setColumnVisible(int32_t id, bool visible)
{
    if (id < 0 || id >= columnIdCount())
        return false;
    Info& info = info_[std::size_t(id)];
    if (info.visible == visible)
        return true;
    if (!visible && visible_.size() <= 1)
        return false;
    // Saves the width of the column about to be hidden, since the base loses it in rebuild. The
    // info reference stays good because info_ is not resized.
    captureWidths();
    const std::vector<int32_t> sorted = sortIds();
    info.visible = visible;
    // A hidden column of no width would read back as a shown one.
    if (!visible)
        info.width = std::max(info.width, 1);
    rebuild(sorted, true);
    return true;
}

// --- Stored layouts ----------------------------------------------------------------------------

bool ListControlCustomColumns::loadColumnLayout(const std::string& text)
{
    std::vector<ColumnLayoutEntry> entries;
    const bool read = parseColumnLayout(text, columnIdCount(), entries);
    // Columns that the text does not name keep the widths they have now. This also holds for a
    // text that did not read, where entries is empty.
    captureWidths();
    const std::vector<int32_t> sorted = sortIds();
    std::vector<bool> placed(info_.size(), false);
    order_.clear();
    for (const ColumnLayoutEntry& entry : entries) {
        Info& info = info_[std::size_t(entry.id)];
        info.visible = entry.width >= 0;
        // The sign has done its work in the line before: -60 becomes hidden with width 60, raised
        // to the column's minimum if that is larger.
        info.width = std::max(std::abs(entry.width), info.minWidth);
        order_.push_back(entry.id);
        placed[std::size_t(entry.id)] = true;
    }
    // The columns not read follow in id order, shown with their widths.
    for (int32_t id = 0; id < columnIdCount(); ++id)
        if (!placed[std::size_t(id)]) {
            info_[std::size_t(id)].visible = true;
            order_.push_back(id);
        }
    // A layout that hides every column would leave nothing to see.
    if (!order_.empty() &&
        std::none_of(info_.begin(), info_.end(), [](const Info& info) { return info.visible; }))
        info_[std::size_t(order_.front())].visible = true;
    rebuild(sorted, true);
    return read;
}

std::string ListControlCustomColumns::saveColumnLayout() const
{
    std::string text = std::to_string(order_.size()) + " ";
    for (int32_t id : order_) {
        // A shown width is asked of the base, a hidden one comes from info_ with its sign turned,
        // the form loadColumnLayout reads.
        const int32_t width = isColumnVisible(id) ? columnIdWidth(id) : -info_[std::size_t(id)].width;
        text += std::to_string(id) + " " + std::to_string(width) + " ";
    }
    return text;
}

// --- Header drags ----------------------------------------------------------------------------

bool ListControlCustomColumns::notifyListEvent(int32_t code, intptr_t data)
{
    if (code == kListDragStartEvent && data) {
        const auto& event = *reinterpret_cast<const ListCellEvent*>(data);
        // A row below 0 marks a header cell. When the drag cannot start, the notice goes on to the
        // base.
        if (event.row < 0 && event.column >= 0 && startHeaderDrag(event.column))
            return true;
    }
    return ListControlDefImpl::notifyListEvent(code, data);
}

bool ListControlCustomColumns::startHeaderDrag(int32_t position)
{
    QV::UIA::WindowBase* window = hostWindow();
    if (!window || columnAtPosition(position) < 0)
        return false;
    // The payload lives in this stack frame, so it is good only until startInternalDrag returns.
    ColumnDragData payload(this, position);
    columnDropAccepted_ = false;
    QV::UIA::startInternalDrag(&payload, platform::window::DROPEFFECT_MOVE, window);
    // Clears what a drag over this list left behind when it ended without a drop here.
    columnDropAccepted_ = false;
    return true;
}

const ColumnDragData* ListControlCustomColumns::ownColumnDrag(const QV::UIA::DragDropData& drag) const
{
    // The cast rests on the registered type, which ColumnDragData passes to its base.
    const auto* payload = static_cast<const ColumnDragData*>(drag.getInternalData(columnDragType()));
    return payload && payload->list == this ? payload : nullptr;
}

// A column owns the gap to its right. With widths 100 and 50 and a gap of 1 the edges are 101 and
// 152: x 100 gives 0, x 101 gives 1, x 500 the last column. Without columns the result is -1,
// which moveColumn refuses.
int32_t ListControlCustomColumns::positionAtX(int32_t x) const
{
    int32_t right = 0;
    for (int32_t position = 0; position < columnCount(); ++position) {
        right += columnWidth(position) + columnGap();
        if (x < right)
            return position;
    }
    return columnCount() - 1;
}

bool ListControlCustomColumns::dragOverList(QV::UIA::DragDropData& drag, PanePoint at)
{
    if (!ownColumnDrag(drag))
        return ListControlDefImpl::dragOverList(drag, at);
    drag.acceptDrop(dropTarget(), platform::window::DROPEFFECT_MOVE);
    // Remembers whether this list is the accepting target; dropOnList moves nothing without it.
    columnDropAccepted_ = drag.acceptingTarget == dropTarget();
    return columnDropAccepted_;
}

bool ListControlCustomColumns::dropOnList(QV::UIA::DragDropData& drag, PanePoint at)
{
    const ColumnDragData* payload = ownColumnDrag(drag);
    if (!payload)
        return ListControlDefImpl::dropOnList(drag, at);
    if (!columnDropAccepted_)
        return false;
    columnDropAccepted_ = false;
    moveColumn(payload->position, positionAtX(at.x));
    return true;
}

} // namespace QV::QGL::DETAIL
