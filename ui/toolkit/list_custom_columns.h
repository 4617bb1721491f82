#pragma once
// Lists whose columns the user arranges: DETAIL::ListControlCustomColumns.
//
// The list has a fixed number of columns, known by their ids (0 to
// count - 1), each with a title, a cell kind and a width. The user puts
// them in an order and may hide some; the columns shown are the visible
// ids in that order, by display position, and a hidden column remembers
// its width until it is shown again at its place in the order. The last
// visible column cannot be hidden. Dragging a header cell onto another
// moves the column there (an internal drag with the move effect). The
// sort list follows the columns by id: every change of order or
// visibility keeps the columns sorted by, and calls sortChanged.
//
// The data slots (cellText, rowIcon, isCellEditable) take column ids.
// Columns are set up through the id setters here; the position setters of
// the list base (setColumnCount, setHeaderText, setCellKind) are not for
// these lists, apart from setColumnWidth and setColumnMinWidth.
//
// The layout is kept as a text (the program stores it in the registry):
// "N " and then, for every column of the order, its id and its width, each
// followed by a blank; a hidden column's remembered width is written
// negative ("3 2 120 0 80 1 -60 "). Reading takes at most as many entries
// as the list has columns and ignores entries with an id past the columns,
// a width past kMaxStoredWidth or an id read before; the columns not read
// follow in id order, visible. A text that does not read (not numbers, cut
// short) counts as no entries: every column in id order, visible.
//
// Threads: GUI thread.

#include "ui/toolkit/list_control.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QV::QGL::DETAIL {

// One entry of a stored layout: a column id and its width, negative for a
// hidden column.
struct ColumnLayoutEntry {
    int32_t id = 0;
    int32_t width = 0;
    bool operator==(const ColumnLayoutEntry&) const = default;
};

// Reads a stored layout for a list of `columns` columns into `entries`
// (the entries that hold, in order). False when the text does not read:
// `entries` is then empty.
bool parseColumnLayout(std::string_view text, int32_t columns, std::vector<ColumnLayoutEntry>& entries);

// The payload of a header drag.
struct ColumnDragData;

class ListControlCustomColumns : public ListControlDefImpl {
public:
    // Stored widths lie within this, either sign.
    static constexpr int32_t kMaxStoredWidth = 4096;

    ListControlCustomColumns() = default;

    // --- Columns by id ---------------------------------------------------------------------
    // The list's columns: ids 0 to count - 1 (at most kMaxColumns), in id
    // order, all visible; the sort list is emptied.
    void setColumnIdCount(int32_t count);
    int32_t columnIdCount() const noexcept { return int32_t(info_.size()); }
    void setColumnTitle(int32_t id, const std::string& title, int32_t width = -1);
    const std::string& columnTitle(int32_t id) const;
    void setColumnKind(int32_t id, int32_t kind);
    int32_t columnKind(int32_t id) const noexcept;
    // A shown column's width, or the width a hidden one remembers.
    int32_t columnIdWidth(int32_t id) const;
    // Every id in the user's order, hidden ones included.
    const std::vector<int32_t>& columnOrder() const noexcept { return order_; }
    bool isColumnVisible(int32_t id) const noexcept;

    int32_t columnAtPosition(int32_t position) const override;
    int32_t positionOfColumn(int32_t column) const override;

    // Moves the column shown at one position to another; false for a
    // position not shown.
    bool moveColumn(int32_t from, int32_t to);
    // Shows a column again at its place in the order with its remembered
    // width, or hides it remembering its width. Hiding the last visible
    // column is refused (false); so is an unknown id.
    bool setColumnVisible(int32_t id, bool visible);

    // --- Stored layouts ----------------------------------------------------------------------
    // Applies a stored layout; false when the text did not read (every
    // column is then shown in id order).
    bool loadColumnLayout(const std::string& text);
    std::string saveColumnLayout() const;

    // A drag starting on a header cell moves the column; the other notices
    // go to the base.
    bool notifyListEvent(int32_t code, intptr_t data) override;

protected:
    bool dragOverList(QV::UIA::DragDropData& drag, PanePoint at) override;
    bool dropOnList(QV::UIA::DragDropData& drag, PanePoint at) override;
    bool mayDragHeader() const override { return visible_.size() > 1; }

private:
    struct Info {
        std::string title;
        int32_t kind = kTextCell;
        int32_t width = 80;
        int32_t minWidth = 0;
        bool visible = true;
    };
    // The base's widths of the columns shown go back to their ids.
    void captureWidths();
    std::vector<int32_t> sortIds() const;
    // Shows the visible ids in order and sorts by `sortIds` again (calling
    // sortChanged when `sortAgain` or when the sort list moved).
    void rebuild(const std::vector<int32_t>& sortIds, bool sortAgain);
    bool startHeaderDrag(int32_t position);
    // The display position a drop at a content x lands on.
    int32_t positionAtX(int32_t x) const;
    const ColumnDragData* ownColumnDrag(const QV::UIA::DragDropData& drag) const;

    std::vector<Info> info_;
    std::vector<int32_t> order_;
    std::vector<int32_t> visible_;
    bool columnDropAccepted_ = false;
};

} // namespace QV::QGL::DETAIL
