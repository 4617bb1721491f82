#pragma once
// Lists: rows of cells under a header of columns, in a scrollable pane.
//
// DETAIL::ListControlDefImpl is the list base: columns with widths, header
// texts and cell kinds, the gap between columns (2 by default: a row is as
// wide as its column widths plus (columns - 1) gaps), a row height, the
// selection (mode 0 none, 1 one row, 2 several rows) and the mouse. Its
// data come from slots a derived list answers (row count, cell text, row
// selected, row icon); painting goes through a row painter and a text
// painter that a program may replace. Coordinates of cells are content
// coordinates: (0, 0) the top-left corner of the first row, the header
// above it.
//
// ListControl2 ("List2") stores its rows: cell texts and states and a
// 64-bit data word per row. ListControl ("List") adds an icon index per
// cell and a done flag per row.
//
// Listeners hear kCellPressedEvent (100101, a ListCellEvent) on a press on
// a cell, kRowSelectedEvent (100107) and kRowDeselectedEvent (100108) with
// the row index; they run after the list is consistent, so a listener may
// change or clear the list.
//
// Resource part "LIST" version 1 after the control part: u32 column count,
// per column i32 width, string header (translated), u8 kind; i32 row
// height, i32 column gap, u8 selection mode, u8 header hidden, i32 font id,
// i32 icon strip picture id, string row truncation text, string header
// truncation text. The count is checked against the bytes left; columns
// are read only while bytes remain.
//
// Threads: GUI thread.

#include "ui/toolkit/scrollable_pane.h"

#include "ui/window/window_events.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::QGL {

class Font;

inline constexpr int32_t kCellPressedEvent = 100101;
inline constexpr int32_t kRowSelectedEvent = 100107;
inline constexpr int32_t kRowDeselectedEvent = 100108;

struct ListCell {
    int32_t row = -1;
    int32_t column = -1;
    bool operator==(const ListCell&) const = default;
};

// What kCellPressedEvent carries.
struct ListCellEvent {
    QV::UIA::MouseButtonEventData mouse;
    int32_t row = -1;
    int32_t column = -1;
};

// Paints a row's background for its state.
class ListRowPainter {
public:
    virtual ~ListRowPainter() = default;
    virtual void paintRow(QV::UIA::Picture& picture, const Rect& rect, bool selected, bool highlighted) const;
};

// Paints a cell's or a header's text, cut with the truncation text when it
// does not fit.
class ListTextPainter {
public:
    virtual ~ListTextPainter() = default;
    virtual void paintText(QV::UIA::Picture& picture, const Rect& rect, const std::string& text, Font* font,
                           uint32_t colour, const std::string& truncation) const;
};

namespace DETAIL {

class ListControlDefImpl : public ScrollablePaneControl {
public:
    static const uint32_t kListTag;
    static constexpr uint32_t kListVersion = 1;
    // Cell kinds.
    static constexpr int32_t kIconCell = 1;
    static constexpr int32_t kTextCell = 2;
    static constexpr int32_t kValueCell = 3;
    // Selection modes.
    static constexpr int32_t kSelectNone = 0;
    static constexpr int32_t kSelectOne = 1;
    static constexpr int32_t kSelectSeveral = 2;
    // Columns a resource may name at most.
    static constexpr uint32_t kMaxColumns = 256;

    ListControlDefImpl();

    // --- Slots of the data -----------------------------------------------------------------
    virtual int32_t rowCount() const = 0;
    virtual std::string cellText(int32_t row, int32_t column) const = 0;
    virtual bool isRowSelected(int32_t row) const = 0;
    // Stores the state; the list notifies.
    virtual void setRowSelected(int32_t row, bool selected) = 0;
    virtual bool isRowHighlighted(int32_t /*row*/) const { return false; }
    // The frame of the icon strip shown in an icon cell, -1 for none.
    virtual int32_t rowIcon(int32_t /*row*/, int32_t /*column*/) const { return -1; }
    // Called before the rows are sorted by the sort list (display
    // positions, the primary first).
    virtual void sortChanged(const std::vector<int32_t>& /*sortList*/) {}

    // --- Columns -------------------------------------------------------------------------------
    int32_t columnCount() const noexcept { return int32_t(columns_.size()); }
    void setColumnCount(int32_t count);
    // The default width for a column the list does not have.
    int32_t columnWidth(int32_t column) const noexcept;
    void setColumnWidth(int32_t column, int32_t width);
    void setColumnMinWidth(int32_t column, int32_t width);
    const std::string& headerText(int32_t column) const;
    void setHeaderText(int32_t column, const std::string& text, int32_t width = -1);
    int32_t cellKind(int32_t column) const noexcept;
    void setCellKind(int32_t column, int32_t kind);
    int32_t columnGap() const noexcept { return gap_; }
    void setColumnGap(int32_t pixels);
    bool isHeaderHidden() const noexcept { return headerHidden_; }
    void setHeaderHidden(bool hidden);
    int32_t headerHeight() const noexcept { return headerHidden_ ? 0 : rowHeight_ + 2; }
    // The sort list: display positions, the primary first.
    const std::vector<int32_t>& sortList() const noexcept { return sort_; }
    // Removes the column from the sort list, puts it first for direction 0
    // or 1, trims the list to the columns and calls sortChanged.
    void setSort(int32_t column, int32_t direction);

    // --- Rows ------------------------------------------------------------------------------------
    int32_t rowHeight() const noexcept { return rowHeight_; }
    void setRowHeight(int32_t pixels);
    // The cell under a content point: the row from the row height (-1
    // above or below the rows), the column from the widths and gaps (-1 in
    // a gap or past the last column).
    ListCell cellAt(PanePoint point) const;
    int32_t rowAt(int32_t contentY) const;
    // A cell's rectangle in content coordinates (empty for a bad cell).
    Rect cellRect(int32_t row, int32_t column) const;
    // Scrolls the least that shows the whole row.
    void ensureRowVisible(int32_t row);
    // The content grew or shrank: the range follows.
    void refreshListData();

    // --- Selection ---------------------------------------------------------------------------------
    int32_t selectionMode() const noexcept { return mode_; }
    void setSelectionMode(int32_t mode);
    int32_t currentRow() const noexcept { return current_; }
    // The first selected row, -1 when none.
    int32_t selectedRow() const;
    std::vector<int32_t> selectedRows() const;
    // Selects the row (alone in mode 1) and makes it current.
    void selectRow(int32_t row, bool notify = true);
    void deselectRow(int32_t row, bool notify = true);
    void clearSelection(bool notify = true);
    // Whether a newly selected row is scrolled into view.
    void setScrollsSelectionIntoView(bool on) noexcept { scrollToSelection_ = on; }

    // --- Look ----------------------------------------------------------------------------------------
    int32_t fontId() const noexcept { return font_.id(); }
    void setFont(int32_t id);
    Font* font() const noexcept { return font_.get(); }
    int32_t iconPictureId() const noexcept { return icons_.id(); }
    void setIconPicture(int32_t id);
    void setTextColour(uint32_t colour);
    const std::string& rowTruncationText() const noexcept { return rowTruncation_; }
    const std::string& headerTruncationText() const noexcept { return headerTruncation_; }
    void setTruncationTexts(const std::string& row, const std::string& header);
    // Not owned; null restores the default painter.
    void setRowPainter(const ListRowPainter* painter);
    void setTextPainter(const ListTextPainter* painter);

    // --- Control -----------------------------------------------------------------------------------------
    void attach(Form& form) override;
    void detach() override;
    void draw(QV::UIA::Picture& picture) override;
    PanePoint contentExtent() const override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

protected:
    void drawContent(QV::UIA::Picture& picture) override;
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;
    // Paints one cell (content coordinates); the base draws its icon or
    // text.
    virtual void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const Rect& rect);
    virtual void paintHeader(QV::UIA::Picture& picture, int32_t column, const Rect& rect);
    // Rows were removed: the current row and the anchor are brought back in
    // range.
    void rowsRemoved();

private:
    struct Column {
        int32_t width = 80;
        int32_t minWidth = 0;
        std::string header;
        int32_t kind = kTextCell;
    };
    // The selection changes of a click, then told.
    void clickRow(int32_t row, int32_t modifiers);
    void tell(const std::vector<std::pair<int32_t, bool>>& changes);

    std::vector<Column> columns_;
    int32_t gap_ = 2;
    int32_t rowHeight_ = 16;
    bool headerHidden_ = false;
    int32_t mode_ = kSelectOne;
    int32_t current_ = -1;
    int32_t anchor_ = -1;
    bool scrollToSelection_ = true;
    std::vector<int32_t> sort_;
    FontRef font_;
    PictureRef icons_;
    uint32_t textColour_ = 0xFFE0E0E0u;
    std::string rowTruncation_ = "...";
    std::string headerTruncation_ = "...";
    const ListRowPainter* rowPainter_;
    const ListTextPainter* textPainter_;
};

} // namespace DETAIL

class ListControl2 : public DETAIL::ListControlDefImpl {
public:
    static const char* className() noexcept { return "List2"; }
    static Control* create();

    // --- Rows --------------------------------------------------------------------------------------
    int32_t rowCount() const override { return int32_t(rows_.size()); }
    // Appends a row with the value as its data word; answers its index.
    int32_t addRow(uint64_t value = 0);
    void addRows(int32_t count);
    void clearRows();
    // Removes the rows from `first` on.
    void removeRowsFrom(int32_t first);
    std::string cellText(int32_t row, int32_t column) const override;
    bool setCellText(int32_t row, int32_t column, const std::string& text);
    int32_t cellState(int32_t row, int32_t column) const;
    bool setCellState(int32_t row, int32_t column, int32_t state);
    uint64_t rowValue(int32_t row) const;
    bool setRowValue(int32_t row, uint64_t value);
    // The data word as a pointer; null for a row without data (or a bad
    // index).
    void* rowDataPointer(int32_t row) const;
    bool setRowHighlighted(int32_t row, bool on);
    bool isRowHighlighted(int32_t row) const override;
    bool isRowSelected(int32_t row) const override;
    void setRowSelected(int32_t row, bool selected) override;

protected:
    struct CellData {
        std::string text;
        int32_t state = 0;
        int32_t icon = -1;
    };
    struct Row {
        std::vector<CellData> cells;
        uint64_t value = 0;
        bool hasValue = false;
        bool selected = false;
        bool highlighted = false;
        bool done = false;
    };
    Row* row(int32_t index);
    const Row* row(int32_t index) const;
    CellData* cell(int32_t row, int32_t column);

private:
    std::vector<Row> rows_;
};

class ListControl : public ListControl2 {
public:
    static const char* className() noexcept { return "List"; }
    static Control* create();

    int32_t cellIcon(int32_t row, int32_t column) const;
    bool setCellIcon(int32_t row, int32_t column, int32_t icon);
    int32_t rowIcon(int32_t row, int32_t column) const override { return cellIcon(row, column); }
    // The row at a content point, -1 when none.
    int32_t rowAtPoint(PanePoint point) const { return cellAt(point).row; }
    // The texts of every selected row, row by row.
    std::vector<std::vector<std::string>> selectedRowTexts() const;
    bool isRowDone(int32_t row) const;
    bool setRowDone(int32_t row, bool done);
};

} // namespace QV::QGL
