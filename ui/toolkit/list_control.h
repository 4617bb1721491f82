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
// Columns are laid out by display position; the data slots take the
// column id that a position shows (columnAtPosition: the same number here,
// a user order in DETAIL::ListControlCustomColumns).
//
// ListControl2 ("List2") stores its rows: cell texts and states and a
// 64-bit data word per row. ListControl ("List") adds an icon index per
// cell and a done flag per row.
//
// Notices go to the list's own notifyListEvent, whose base tells the
// listeners and answers whether one of them handled it; a list that
// overrides it answers the base's answer for the codes it leaves alone:
//   100101 kCellPressedEvent   a press or double click on a cell (ListCellEvent)
//   100102 kListDragStartEvent a left press moved farther than the square
//          root of 7 pixels once the drag delay passed, while rows may be
//          dragged (ListCellEvent of the press; row -1: the header)
//   100103 kListDragLeaveEvent a drag left the list (ListDragEvent, the
//          row it was over)
//   100104 kListDragOverEvent  a drag over the list while rows are drop
//          targets (ListDragEvent); answering true marks the row. A
//          listener that takes the drop accepts it with dropTarget().
//   100105 kListDropEvent      a drop after an accepted drag over
//          (ListDragEvent)
//   100107 / 100108            row selected / deselected (the row index)
//   100112 kColumnWidthEvent   a column's width changed (its position)
//   100113 kSortClickEvent     a click on a header cell sorted (its position)
//   100201 kCellEditStartEvent an in-place edit is about to open (ListCell)
// They are sent once the list is consistent, so a listener may change or
// clear the list; what the list does afterwards looks at the rows again.
//
// In-place editing: beginEdit opens an edit control over a cell the list
// declares editable (isCellEditable), chosen by the column's kind: a text
// edit (control id 123) for kind 2, a value edit (id 124) for kind 3. The
// edit belongs to the list, lies over the cell and reports to the list's
// listeners under its own id: kValueChangedEvent (100001) when the entry
// is committed, kEditEndEvent (100005) whenever it ends. A plain double
// click on a cell selects its row and edits the cell.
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

#include "varave/gp/async_events.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV::UIA {
class DragDropData;
class WindowBase;
}

namespace QV::QGL {

class Font;
class TextEditControl;

inline constexpr int32_t kCellPressedEvent = 100101;
inline constexpr int32_t kListDragStartEvent = 100102;
inline constexpr int32_t kListDragLeaveEvent = 100103;
inline constexpr int32_t kListDragOverEvent = 100104;
inline constexpr int32_t kListDropEvent = 100105;
inline constexpr int32_t kRowSelectedEvent = 100107;
inline constexpr int32_t kRowDeselectedEvent = 100108;
inline constexpr int32_t kColumnWidthEvent = 100112;
inline constexpr int32_t kSortClickEvent = 100113;
inline constexpr int32_t kCellEditStartEvent = 100201;

struct ListCell {
    int32_t row = -1;
    int32_t column = -1;
    bool operator==(const ListCell&) const = default;
};

// What kCellPressedEvent and kListDragStartEvent carry.
struct ListCellEvent {
    QV::UIA::MouseButtonEventData mouse;
    int32_t row = -1;
    int32_t column = -1;
};

// What the drag notices carry: the drag (null for kListDragLeaveEvent), the
// row and the column position under the pointer (-1 for none).
struct ListDragEvent {
    QV::UIA::DragDropData* drag = nullptr;
    int32_t row = -1;
    int32_t column = -1;
};

// Paints a row's background for its state; `row` may lie past the last
// row when the list paints the empty rows below it.
class ListRowPainter {
public:
    virtual ~ListRowPainter() = default;
    virtual void paintRow(QV::UIA::Picture& picture, const Rect& rect, int32_t row, bool selected,
                          bool highlighted) const;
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
    // The tallest row a resource may give: no window is taller (the window
    // system's coordinates are 16-bit), and row positions stay in 32 bits.
    static constexpr int32_t kMaxRowHeight = 32767;
    // The ids of the in-place edit controls.
    static constexpr int32_t kTextEditorId = 123;
    static constexpr int32_t kValueEditorId = 124;
    // Drop positions (dropPosition's answers) and marker styles.
    static constexpr int32_t kDropNowhere = 0;
    static constexpr int32_t kDropOnList = 1;
    static constexpr int32_t kDropOnRow = 2;
    static constexpr int32_t kMarkerNone = 0;
    static constexpr int32_t kMarkerLine = 1; // a 3-pixel line between rows
    static constexpr int32_t kMarkerFill = 2; // the hovered row filled
    // Milliseconds after a press before a drag may start.
    static constexpr int32_t kDefaultDragDelay = 200;

    ListControlDefImpl();
    ~ListControlDefImpl() override;

    // --- Slots of the data -----------------------------------------------------------------
    virtual int32_t rowCount() const = 0;
    // `column` is a column id.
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
    // Whether the cell (row, column id) may be edited in place.
    virtual bool isCellEditable(int32_t /*row*/, int32_t /*column*/) const { return false; }
    // Where a drop over the row (-1: no row) would go, for the marker:
    // kDropNowhere, kDropOnList (no row marked) or kDropOnRow. By default
    // on the row when there is one, else on the list.
    virtual int32_t dropPosition(int32_t row, const QV::UIA::DragDropData& drag) const;
    // The list's notices (see above); the base tells the listeners and
    // answers whether one handled it.
    virtual bool notifyListEvent(int32_t code, intptr_t data);

    // --- Columns -------------------------------------------------------------------------------
    // The columns shown, by display position.
    int32_t columnCount() const noexcept { return int32_t(columns_.size()); }
    void setColumnCount(int32_t count);
    // The column id shown at a display position, and the position of an id
    // (-1 when it is not shown); both the same number by default.
    virtual int32_t columnAtPosition(int32_t position) const;
    virtual int32_t positionOfColumn(int32_t column) const;
    // The default width for a column the list does not have.
    int32_t columnWidth(int32_t column) const noexcept;
    // A change of width is told with kColumnWidthEvent.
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
    // 0 ascending, 1 descending: the primary column's direction.
    int32_t sortDirection() const noexcept { return sortDirection_; }
    // Removes the column from the sort list, puts it first for direction 0
    // or 1, trims the list to the columns and calls sortChanged. A click
    // on a header cell sorts by it (a new column ascending, the primary
    // one the other way) and tells kSortClickEvent.
    void setSort(int32_t column, int32_t direction);

    // --- Rows ------------------------------------------------------------------------------------
    int32_t rowHeight() const noexcept { return rowHeight_; }
    // Held to 1 .. kMaxRowHeight.
    void setRowHeight(int32_t pixels);
    // The cell under a content point: the row from the row height (-1
    // above or below the rows), the column from the widths and gaps (-1 in
    // a gap or past the last column).
    ListCell cellAt(PanePoint point) const;
    int32_t rowAt(int32_t contentY) const;
    // Whether a content height lies on the header, or below it where the
    // rows are seen (a row scrolled up under the header is not hit).
    bool isHeaderAt(int32_t contentY) const;
    bool isRowsViewAt(int32_t contentY) const;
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

    // --- Options -----------------------------------------------------------------------------------
    // Whether a newly selected row is scrolled into view (on by default).
    bool scrollsSelectionIntoView() const noexcept { return scrollToSelection_; }
    void setScrollsSelectionIntoView(bool on) noexcept { scrollToSelection_ = on; }
    // Rows may be dragged: only then does a press start kListDragStartEvent.
    bool rowsDraggable() const noexcept { return rowsDraggable_; }
    void setRowsDraggable(bool on) noexcept { rowsDraggable_ = on; }
    // Whether a left drag from the header's edge between two cells resizes
    // the column to the edge's left (each width told with
    // kColumnWidthEvent) instead of sorting; off by default.
    bool resizesColumns() const noexcept { return resizesColumns_; }
    void setResizesColumns(bool on) noexcept { resizesColumns_ = on; }
    // The column whose right edge lies within kColumnEdgeGrab pixels of a
    // content x, -1 for none.
    static constexpr int32_t kColumnEdgeGrab = 3;
    int32_t columnEdgeAt(int32_t contentX) const;
    // Rows are drop targets: only then is a drag over the list told.
    bool rowsAreDropTargets() const noexcept { return rowsDropTargets_; }
    void setRowsAreDropTargets(bool on) noexcept { rowsDropTargets_ = on; }
    // A left press on a selected row leaves the selection as it is until
    // the release (so that several rows can be dragged); the release then
    // clicks the row unless a drag started. A right press there leaves it
    // as it is, for a menu that acts on all the rows selected.
    bool keepsSelectionOnPress() const noexcept { return keepSelection_; }
    void setKeepsSelectionOnPress(bool on) noexcept { keepSelection_ = on; }
    // The mouse buttons whose presses select (1 left, 2 right; 1 by
    // default).
    int32_t selectButtons() const noexcept { return selectButtons_; }
    void setSelectButtons(int32_t mask) noexcept { selectButtons_ = mask; }
    // Row backgrounds are painted below the last row down to the bottom
    // of the view.
    bool paintsRowsBelowLast() const noexcept { return paintBelowLast_; }
    void setPaintsRowsBelowLast(bool on);
    int32_t dragDelay() const noexcept { return dragDelay_; }
    void setDragDelay(int32_t milliseconds);

    // --- Drops -------------------------------------------------------------------------------------
    // The drag layer's target for drops on this list: what a listener of
    // kListDragOverEvent passes to DragDropData::acceptDrop.
    QV::UIA::EventTarget* dropTarget() noexcept { return &dropReceiver_; }
    int32_t dropMarkerStyle() const noexcept { return markerStyle_; }
    void setDropMarkerStyle(int32_t style);
    uint32_t dropMarkerColour() const noexcept { return markerColour_; }
    void setDropMarkerColour(uint32_t colour);
    // The row the marker shows, -1 for none; with the line style whether
    // it lies below the row rather than above it.
    int32_t dropMarkerRow() const noexcept { return markRow_; }
    bool dropMarkerBelow() const noexcept { return markBelow_; }

    // --- In-place editing ----------------------------------------------------------------------------
    // Opens the edit for (row, column position): only attached, for a row
    // and column the list has, a cell it declares editable and a column of
    // kind 2 or 3. Tells kCellEditStartEvent first; a listener that removes
    // the row or the column keeps the edit closed. A running edit is
    // committed first.
    bool beginEdit(int32_t row, int32_t column);
    // Ends a running edit (the edit control reports it).
    void endEdit(bool commit);
    bool isEditing() const noexcept { return edited_.row >= 0; }
    // The cell being edited ({-1, -1} when none).
    ListCell editedCell() const noexcept { return edited_; }
    // The edit control open now, null when none.
    TextEditControl* editControl() const noexcept;
    // The in-place text editor (kTextEditorId), open or not; null until
    // the first text edit made it.
    TextEditControl* textEditor() const noexcept { return textEditor_.get(); }

    // --- Look ----------------------------------------------------------------------------------------
    int32_t fontId() const noexcept { return font_.id(); }
    void setFont(int32_t id);
    Font* font() const noexcept { return font_.get(); }
    int32_t iconPictureId() const noexcept { return icons_.id(); }
    void setIconPicture(int32_t id);
    void setTextColour(uint32_t colour);
    uint32_t textColour() const noexcept { return textColour_; }
    const std::string& rowTruncationText() const noexcept { return rowTruncation_; }
    const std::string& headerTruncationText() const noexcept { return headerTruncation_; }
    void setTruncationTexts(const std::string& row, const std::string& header);
    // Not owned; null restores the default painter.
    void setRowPainter(const ListRowPainter* painter);
    void setTextPainter(const ListTextPainter* painter);
    const ListTextPainter& textPainter() const noexcept { return *textPainter_; }

    // --- Control -----------------------------------------------------------------------------------------
    void attach(Form& form) override;
    void detach() override;
    void setFocused(bool focused) override;
    // Drag events (QV::UIA::DragDropData, window coordinates) and the
    // mouse events of a running edit come here first.
    bool handleEvent(int32_t code, intptr_t data) override;
    void collectUpdateRegion(QV::GP::Region& region) const override;
    void draw(QV::UIA::Picture& picture) override;
    PanePoint contentExtent() const override;
    void layout() override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

protected:
    struct Column {
        int32_t width = 80;
        int32_t minWidth = 0;
        std::string header;
        int32_t kind = kTextCell;
    };

    void drawContent(QV::UIA::Picture& picture) override;
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;
    // Paints one cell (content coordinates; `column` a display position);
    // the base draws its icon or text.
    virtual void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const Rect& rect);
    // The colour of a row's texts; the base gives every row the text colour.
    virtual uint32_t rowTextColour(int32_t /*row*/) const { return textColour_; }
    virtual void paintHeader(QV::UIA::Picture& picture, int32_t column, const Rect& rect);
    // Makes the edit control for a cell kind (2 a text edit, 3 a value
    // edit, null for the others).
    virtual std::unique_ptr<TextEditControl> createEditControl(int32_t kind);
    // A drag over the list, a drop on it and the drag leaving it (`at` in
    // content coordinates); the base tells the row notices.
    virtual bool dragOverList(QV::UIA::DragDropData& drag, PanePoint at);
    virtual bool dropOnList(QV::UIA::DragDropData& drag, PanePoint at);
    virtual void dragLeftList();
    // Whether a press on the header may start a drag (row -1).
    virtual bool mayDragHeader() const { return false; }
    // Rows were removed: the current row, the anchor, the marker, a press
    // waiting for its release and a running edit are brought back in
    // range.
    void rowsRemoved();
    // Replaces the columns (by display position) without notices.
    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const noexcept { return columns_; }
    // Replaces the sort list (positions past the columns go), then calls
    // sortChanged.
    void setSortList(std::vector<int32_t> sortList, int32_t direction);
    // The window the list is shown in, null when none.
    QV::UIA::WindowBase* hostWindow() const;
    // A drag's point in content coordinates.
    PanePoint dragPoint(const QV::UIA::DragDropData& drag) const;

private:
    class DragTracker;
    class EditWatcher : public ControlListener {
    public:
        explicit EditWatcher(ListControlDefImpl& list) : list_(list) {}
        bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    private:
        ListControlDefImpl& list_;
    };
    // Hears what the drag layer tells the accepting target.
    class DropReceiver : public QV::UIA::EventTarget {
    public:
        explicit DropReceiver(ListControlDefImpl& list) : list_(list) {}
        bool handleEvent(int32_t code, intptr_t data) override;

    private:
        ListControlDefImpl& list_;
    };

    // The selection changes of a click, then told.
    void clickRow(int32_t row, int32_t modifiers);
    void tell(const std::vector<std::pair<int32_t, bool>>& changes);
    bool handlePress(const QV::UIA::MouseButtonEventData& mouse, PanePoint at);
    void handleRelease(const QV::UIA::MouseButtonEventData& mouse, PanePoint at);
    void startDrag(intptr_t data);
    void endPress();
    void sortClick(int32_t column);
    void setMarker(int32_t row, bool below);
    void resetDrag();
    void editEnded();
    void placeEditor();
    Rect editorRect() const;
    bool mayStartDragAt(PanePoint at) const;

    std::vector<Column> columns_;
    int32_t gap_ = 2;
    int32_t rowHeight_ = 16;
    bool headerHidden_ = false;
    int32_t mode_ = kSelectOne;
    int32_t current_ = -1;
    int32_t anchor_ = -1;
    bool scrollToSelection_ = true;
    bool rowsDraggable_ = false;
    bool resizesColumns_ = false;
    bool rowsDropTargets_ = false;
    bool keepSelection_ = false;
    bool paintBelowLast_ = false;
    int32_t selectButtons_ = 1;
    int32_t dragDelay_ = kDefaultDragDelay;
    std::vector<int32_t> sort_;
    int32_t sortDirection_ = 0;
    FontRef font_;
    PictureRef icons_;
    uint32_t textColour_ = 0xFFE0E0E0u;
    std::string rowTruncation_ = "...";
    std::string headerTruncation_ = "...";
    const ListRowPainter* rowPainter_;
    const ListTextPainter* textPainter_;

    // The press waiting for its release: the cell pressed (row -1 and a
    // column: the header), a click held back by keep-selection.
    std::unique_ptr<DragTracker> tracker_;
    ListCell pressed_;
    bool pressOnHeader_ = false;
    bool clickHeld_ = false;
    // The column being resized from the header (-1 none), the press's x
    // and the width it had then.
    int32_t resizing_ = -1;
    int32_t resizeFromX_ = 0;
    int32_t resizeFromWidth_ = 0;
    int32_t heldModifiers_ = 0;
    QV::UIA::MouseButtonEventData pressMouse_;

    // The drag over the list.
    DropReceiver dropReceiver_;
    bool dragInside_ = false;
    bool dragAccepted_ = false;
    int32_t dragRow_ = -1;
    int32_t markRow_ = -1;
    bool markBelow_ = false;
    int32_t markerStyle_ = kMarkerLine;
    uint32_t markerColour_ = 0xFFFFFFFFu;

    // The in-place edit.
    EditWatcher editWatcher_;
    std::unique_ptr<TextEditControl> textEditor_;
    std::unique_ptr<TextEditControl> valueEditor_;
    TextEditControl* editor_ = nullptr;
    ListCell edited_;
    std::vector<ControlListener*> lentListeners_;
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
    // With a colour other than 0, the rows not yet done show their texts
    // in it, so that a list of work items shows which are through.
    void setPendingTextColour(uint32_t colour);
    uint32_t pendingTextColour() const noexcept { return pendingColour_; }

protected:
    uint32_t rowTextColour(int32_t row) const override;

private:
    uint32_t pendingColour_ = 0;
};

} // namespace QV::QGL
