/*
 * Presents query results as rows with sortable, movable columns and keeps the user's column
 * layouts and sort between sessions. The worker passed to setWorker supplies the rows, while the
 * selection is held beside it as row-to-item pairs, so it can be rebuilt when a new result orders
 * the items differently. Input changes the selection through setRowSelected, and handleEvent then
 * reports it to the selection manager. Header clicks arrive in sortChanged, which hands a sort key
 * to the query result. A column has a fixed id and a movable display position, and many steps here
 * convert between the two. attach loads the settings; detach saves them.
 */
#include "ui/browser/browser_results_list.h"

#include "ui/browser/browser_results_actions.h"
#include "ui/browser/browser_search_settings.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/item_selection_manager.h"

#include "app/shell_helpers.h"
#include "database/database.h"

#include "ui/toolkit/popup_menu.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"

#include <algorithm>

namespace BRWS {

namespace {

// Column ids index the table directly and are not checked here, so callers keep them within 0 to
// kResultColumnCount - 1.
const browsernames::ResultsListColumn& record(int32_t column)
{
    return browsernames::kResultsListColumns[std::size_t(column)];
}

} // namespace

// A scope guard for column changes made by code rather than by the user. While one exists,
// layout() takes its plain path and new widths are kept from counting as the user's. Counters
// instead of flags let guards nest: attach holds one while applyDefaultLayout makes another, so
// busy_ goes 1, 2, 1, 0.
struct BrowserResultsList::Quiet {
    explicit Quiet(BrowserResultsList& list)
        : list(list)
    {
        ++list.busy_;
        ++list.suppressUserWidths;
    }
    ~Quiet()
    {
        --list.busy_;
        --list.suppressUserWidths;
    }
    // A copied guard would lower the counters twice for one raise.
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    BrowserResultsList& list;
};

QV::QGL::Control* BrowserResultsList::create()
{
    return new BrowserResultsList;
}

// Starts with a worker that has no rows, so rowCount and the other readers use worker_ without a
// null test.
BrowserResultsList::BrowserResultsList()
    : worker_(std::make_shared<QV::DB::Query::Vector::EmptyWorker>())
{
    indicators_.fill(kNotSorted);
    setUpColumns();
    setKeepsSelectionOnPress(true);
    // Selected rows are dragged out: onto the rack, the navigator, the
    // attribute lists.
    setRowsDraggable(true);
    setRowsAreDropTargets(true);
    setPaintsRowsBelowLast(true);
    setSelectButtons(QV::UIA::MouseButton::Left | QV::UIA::MouseButton::Right);
}

BrowserResultsList::~BrowserResultsList() = default;

// Runs in the constructor and again after a resource is read, so it has to stay repeatable.
void BrowserResultsList::setUpColumns()
{
    setColumnIdCount(kResultColumnCount);
    for (int32_t id = 0; id < kResultColumnCount; ++id) {
        setColumnTitle(id, record(id).title, record(id).defaultWidth);
        setColumnKind(id, kTextCell);
    }
}

// The columns are set up again even when the base fails to read; its result is passed on
// unchanged.
bool BrowserResultsList::readResource(QV::GP::Stream& stream)
{
    const bool read = BrowserListBase::readResource(stream);
    // The columns are the table's, whatever the resource lists; its
    // selection mode, font and texts stay.
    setUpColumns();
    return read;
}

// Indicators are stored by display position, not by column id. A position outside the table counts
// as unsorted.
int32_t BrowserResultsList::sortIndicator(int32_t position) const
{
    return position >= 0 && position < kResultColumnCount ? indicators_[std::size_t(position)] : kNotSorted;
}

// --- Selection -------------------------------------------------------------------------------

void BrowserResultsList::setRowSelected(int32_t row, bool selected)
{
    if (selected) {
        // emplace adds nothing for a row already in the map, so selecting it again does not raise
        // the change flag, though the focus still moves to its item.
        if (selected_.emplace(row, worker_->at(row)).second)
            selectionChanged_ = true;
        focusedItem_ = worker_->at(row);
        return;
    }
    const auto found = selected_.find(row);
    if (found == selected_.end())
        return;
    if (focusedItem_ == found->second)
        focusedItem_ = -1;
    selected_.erase(found);
    selectionChanged_ = true;
}

std::vector<int32_t> BrowserResultsList::selectedItems() const
{
    std::vector<int32_t> items;
    items.reserve(selected_.size());
    // The map is ordered by row, so a caller that takes the first item gets the topmost selected
    // one.
    for (const auto& [row, item] : selected_)
        items.push_back(item);
    return items;
}

void BrowserResultsList::selectAll()
{
    selected_.clear();
    for (int32_t row = 0; row < rowCount(); ++row)
        selected_.emplace(row, worker_->at(row));
    // Told at once: the key that selects every row is the form's and never
    // reaches the list, so Edit, which follows, would otherwise edit the
    // row clicked before while the multi-save list names them all.
    reportSelection();
    invalidate();
}

// Hands over the whole selection, not the difference, and lowers the flag so that the next handled
// event does not report it again.
void BrowserResultsList::reportSelection()
{
    if (ItemSelectionManager* manager = selectionManager())
        manager->setItems(selectedItems());
    selectionChanged_ = false;
}

// Does nothing for an empty selection or without actions, so key and mouse handlers call it
// without testing first.
void BrowserResultsList::loadSelection()
{
    if (!selected_.empty() && actions_)
        actions_->load(selectedItems());
}

void BrowserResultsList::dragSelection()
{
    if (!selected_.empty() && actions_)
        actions_->drag(selectedItems());
}

// Carries the selection over by item. Say items 7 and 9 were selected at rows 0 and 4, and the new
// worker has them at rows 3 and 1: the map becomes 1 to 9 and 3 to 7, first is 1, the list scrolls
// to row 1 and item 9 gets the focus. Items the new worker lacks drop out.
void BrowserResultsList::setWorker(std::shared_ptr<Worker> worker)
{
    worker_ = worker ? std::move(worker) : std::make_shared<QV::DB::Query::Vector::EmptyWorker>();
    int32_t first = -1;
    if (!selected_.empty()) {
        const std::vector<int32_t> kept = selectedItems();
        selected_.clear();
        for (const int32_t item : kept) {
            const int32_t row = worker_->indexOf(item);
            if (row < 0)
                continue;
            selected_.emplace(row, item);
            if (first < 0 || row < first)
                first = row;
        }
        refreshListData();
        // When none of the selected items is left, the list goes back to its first row and the
        // empty selection is reported.
        ensureRowVisible(first >= 0 ? first : 0);
        reportSelection();
    } else {
        refreshListData();
    }
    // A focused item missing from the new result is forgotten. A surviving selection then draws
    // the focus to its topmost row, even if the old focused item is still listed.
    if (focusedItem_ >= 0 && worker_->indexOf(focusedItem_) < 0)
        focusedItem_ = -1;
    if (first >= 0)
        focusedItem_ = worker_->at(first);
    invalidate();
}

// --- Sorting ---------------------------------------------------------------------------------

void BrowserResultsList::sortChanged(const std::vector<int32_t>& sortList)
{
    // A call that comes during a job or while the list edits its own sort list is dropped, not
    // queued. That is why toggleColumn calls again itself once its moves are done.
    if (!queryResult_ || jobBusy_ || holdingSort_)
        return;
    if (sortList.size() > 1) {
        // Only the primary column sorts; trimming calls back here.
        holdingSort_ = true;
        setSortList({ sortList.front() }, sortDirection());
        holdingSort_ = false;
    }
    indicators_.fill(kNotSorted);
    // Stays empty when the sort is removed; setSortOrder then receives a list without keys.
    auto keys = std::make_shared<std::vector<QV::DB::Query::SortKey>>();
    int32_t column = -1;
    // Directions are 0 ascending, 1 descending and 2 none. The indicator codes swap the first two:
    // direction 1 becomes kSortedDescending, which is 0.
    const int32_t direction = sortList.empty() ? kNotSorted : sortDirection();
    if (!sortList.empty() && direction != kNotSorted) {
        const int32_t position = sortList.front();
        if (position >= 0 && position < kResultColumnCount)
            indicators_[std::size_t(position)] = direction == 1 ? kSortedDescending : kSortedAscending;
        // The sort list holds display positions. The key and the stored setting go by column id,
        // which stays the same when columns move.
        column = columnAtPosition(position);
        if (column >= 0 && column < kResultColumnCount) {
            QV::DB::Query::SortKey key;
            // A key the database does not know yet is made, so that a
            // later value of it sorts.
            key.key = QV::DB::Database::instance().keyForPath(record(column).propertyKey);
            switch (record(column).kind) {
            case browsernames::ColumnValueKind::kText:
                key.noValue = QV::DB::PropertyValue(std::string());
                break;
            case browsernames::ColumnValueKind::kInteger32:
                key.noValue = QV::DB::PropertyValue(int32_t(0));
                break;
            default:
                break;
            }
            key.descending = direction == 1;
            keys->push_back(key);
        }
    }
    writeSort(sortList.empty() ? -1 : column, direction);
    invalidate();
    // Handed over last, with the indicators and the stored sort already updated, because the query
    // this starts can make the list busy.
    queryResult_->setSortOrder(keys);
}

// A column of -1 means no sort: the direction is stored as 2, while the column value keeps what
// was written last.
void BrowserResultsList::writeSort(int32_t column, int32_t direction)
{
    QV::GP::RegistryKey key;
    if (!openBrowserSettingsKey(key, true))
        return;
    if (column >= 0)
        key.setInt(kResultsSortColumnValue, column);
    key.setInt(kResultsSortDirectionValue, column >= 0 ? direction : kNotSorted);
}

// --- Events ----------------------------------------------------------------------------------

bool BrowserResultsList::notifyListEvent(int32_t code, intptr_t data)
{
    // A drag that starts on a row takes the whole selection along, not just the row under the
    // pointer.
    if (code == QV::QGL::kListDragStartEvent) {
        const auto* cell = reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        if (cell && cell->row >= 0) {
            dragSelection();
            return true;
        }
    }
    if (isDragLeaveOverRow(code, data))
        return true;
    return BrowserListBase::notifyListEvent(code, data);
}

bool BrowserResultsList::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Other modifier bits are masked out, so the test below asks for Alt without Shift, Ctrl
        // or Win.
        const int32_t modifiers = mouse.modifiers
            & (QV::UIA::KeyCode::ModShift | QV::UIA::KeyCode::ModCtrl | QV::UIA::KeyCode::ModAlt
                | QV::UIA::KeyCode::ModWin);
        if (mouse.button == QV::UIA::MouseButton::Left && modifiers == QV::UIA::KeyCode::ModAlt) {
            const QV::QGL::PanePoint at = toContent(mouse.x, mouse.y);
            const int32_t position = isHeaderAt(at.y) ? cellAt(at).column : -1;
            if (position >= 0 && position < columnCount()) {
                // The sort goes when press and release meet on the same header position: a press
                // on 2 and a release on 3 leave it as it is. Both events end here, so the base
                // does not take them for a header click that sorts.
                if (mouse.action == QV::UIA::kMouseRelease && altPressed_ == position)
                    setSort(position, kNotSorted);
                altPressed_ = mouse.action == QV::UIA::kMouseRelease ? -1 : position;
                return true;
            }
        }
    }
    // The base may select and deselect several rows within one event; reporting afterwards tells
    // the manager once. If the event is not handled, the flag stays up for a later one.
    const bool handled = BrowserListBase::handleEvent(code, data);
    if (handled && selectionChanged_)
        reportSelection();
    return handled;
}

// --- Columns ---------------------------------------------------------------------------------

int32_t BrowserResultsList::fillColumnMenu(QV::QGL::PopupMenu& menu, QV::QGL::PanePoint point)
{
    // The header is there with or without rows: the position comes from
    // the widths alone.
    int32_t position = -1;
    // With widths 100 and 80 and a gap of 1, the positions start at 0 and 101. A point at 120
    // finds position 1 and answers 101; a point at 100 falls in the gap, finds none and answers 0.
    int32_t left = 0;
    for (int32_t p = 0; p < columnCount(); ++p) {
        const int32_t width = columnWidth(p);
        if (point.x >= left && point.x < left + width) {
            position = p;
            break;
        }
        left += width + columnGap();
    }
    // Remembered for toggleColumn, which is told the chosen id but not where the menu was opened.
    headerColumn_ = position >= 0 ? columnAtPosition(position) : -1;
    for (int32_t id = 0; id < kResultColumnCount; ++id) {
        const int32_t index = menu.addItemString(record(id).title, nullptr, id);
        menu.setItemCheckState(index,
            isColumnVisible(id) ? QV::QGL::PopupMenuItem::kChecked : QV::QGL::PopupMenuItem::kUnchecked);
    }
    return position >= 0 ? left : 0;
}

// Suppose the menu opens over position 1 and the newly shown column appears at 2: to is 1, from is
// 2, and the column is moved to 1. When hiding a column, nothing is moved.
void BrowserResultsList::toggleColumn(int32_t column)
{
    if (column < 0 || column >= kResultColumnCount)
        return;
    const bool show = !isColumnVisible(column);
    // Where the menu opened: the clicked column's place before the new one
    // shows, which may push it one place on.
    const int32_t to
        = headerColumn_ >= 0 && headerColumn_ < kResultColumnCount ? positionOfColumn(headerColumn_) : -1;
    // Showing and moving each carry the sorted column to a new place; the
    // sort is taken once at the end, as the query the first change starts
    // would make the list busy for the second.
    holdingSort_ = true;
    const bool changed = setColumnVisible(column, show);
    if (changed && show && to >= 0) {
        const int32_t from = positionOfColumn(column);
        if (from >= 0)
            moveColumn(from, to);
    }
    holdingSort_ = false;
    if (!changed)
        return;
    // Read again after the moves, since the sorted column may have another position now.
    const std::vector<int32_t> sorted = sortList();
    sortChanged(sorted);
    headerColumn_ = -1;
    layout();
}

// Builds the default in the live columns, then saves it for slots 1 to 3; slot 0 is saved by
// readSettings. Visible resizable columns get their table widths back, except the stretch column,
// whose width is left to the fit.
void BrowserResultsList::applyDefaultLayout(int32_t index)
{
    const Quiet quiet(*this);
    for (int32_t id = 0; id < kResultColumnCount; ++id) {
        const int32_t position = positionOfColumn(id);
        if (position >= 0 && record(id).resizable && id != stretchColumn())
            setColumnWidth(position, record(id).defaultWidth);
    }
    // Column 0 is shown before the others are hidden, so the list is not left without a column in
    // between.
    setColumnVisible(0, true);
    for (int32_t id = 1; id < kResultColumnCount; ++id)
        setColumnVisible(id, false);
    setColumnVisible(index == 0 ? 3 : 6, true);
    // Named explicitly because the override, with busy_ raised by the guard, would go to
    // ListControlCustomColumns and pass over this class's layout.
    ListControlFitCustomColumns::layout();
    if (index >= 1) {
        layouts_[std::size_t(index)] = saveColumnLayout();
        modified_[std::size_t(index)] = userModified();
    }
}

// The layout being left is not saved here; a caller that wants its changes kept calls storeLayout
// first.
void BrowserResultsList::selectLayout(int32_t index)
{
    // Recorded even when out of range; writeSettings then has no slot to store the live columns
    // in.
    current_ = index;
    if (index < 0 || index >= kLayoutCount)
        return;
    {
        const Quiet quiet(*this);
        loadColumnLayout(layouts_[std::size_t(index)]);
    }
    // The guard has ended, so layout() makes its full pass. The flag is restored first because the
    // pass reads it to decide whether to fit.
    setUserModified(modified_[std::size_t(index)]);
    layout();
}

void BrowserResultsList::storeLayout(int32_t index)
{
    if (index < 0 || index >= kLayoutCount)
        return;
    layouts_[std::size_t(index)] = saveColumnLayout();
    modified_[std::size_t(index)] = userModified();
}

void BrowserResultsList::layout()
{
    // The full pass sets widths itself; with busy_ raised, a layout() reached from inside it takes
    // this plain path instead of starting another pass.
    if (!isAttached() || busy_ > 0) {
        ListControlCustomColumns::layout();
        return;
    }
    ++busy_;
    layoutPass();
    --busy_;
}

void BrowserResultsList::layoutPass()
{
    for (int32_t position = columnCount() - 1; position >= 0; --position) {
        const int32_t id = columnAtPosition(position);
        if (id < 0 || id >= kResultColumnCount)
            continue;
        const int32_t width = columnWidth(position);
        const int32_t held = browsernames::heldColumnWidth(id, width);
        if (held != width)
            setColumnWidth(position, held);
    }
    // The right-most resizable column takes what the view has left.
    for (int32_t position = columnCount() - 1; position >= 0; --position) {
        const int32_t id = columnAtPosition(position);
        if (id < 0 || id >= kResultColumnCount || !record(id).resizable)
            continue;
        // In a view 500 wide, with two other columns of 200 and 100 and a gap of 1, others is 302
        // and room is 198. A column of 150 grows to 198; one of 250 keeps its width.
        int32_t others = 0;
        for (int32_t p = 0; p < columnCount(); ++p)
            if (p != position)
                others += columnWidth(p) + columnGap();
        const int32_t room = clientRect().width() - others;
        if (columnWidth(position) < room)
            setColumnWidth(position, room);
        break;
    }
    ListControlCustomColumns::layout();
    // A layout the user has changed is not fitted, and isFitting keeps a fit from starting
    // another.
    if (!userModified() && stretchColumn() >= 0 && !isFitting())
        fit();
}

// --- Attaching -------------------------------------------------------------------------------

void BrowserResultsList::attach(QV::QGL::Form& form)
{
    // Made before the base attaches, so widths set on the way do not count as the user's.
    const Quiet quiet(*this);
    BrowserListBase::attach(form);
    setRowHeight(kRowHeight);
    setScrollsSelectionIntoView(true);
    for (int32_t id = 0; id < kResultColumnCount; ++id) {
        const int32_t position = positionOfColumn(id);
        if (position >= 0)
            setColumnMinWidth(position, record(id).minimumWidth);
    }
    // Has to precede readSettings: applyDefaultLayout asks for the stretch column to leave its
    // width alone.
    setStretchColumn(kNameColumn);
    readSettings();
}

void BrowserResultsList::readSettings()
{
    QV::GP::RegistryKey key;
    const bool open = openBrowserSettingsKey(key, false);
    std::array<std::string, kLayoutCount> stored;
    std::array<bool, kLayoutCount> present {};
    if (open) {
        int32_t flags = 0;
        if (!key.getInt(kResultsModifiedFlagsValue, flags))
            flags = 0;
        // Bit i belongs to layout i, so flags of 10 mark layouts 1 and 3.
        for (int32_t i = 0; i < kLayoutCount; ++i)
            modified_[std::size_t(i)] = (flags >> i) & 1;
        int32_t column = 0;
        int32_t direction = 0;
        if (!key.getInt(kResultsSortColumnValue, column))
            column = 0;
        if (!key.getInt(kResultsSortDirectionValue, direction))
            direction = 0;
        const int32_t position = column >= 0 && column < kResultColumnCount ? positionOfColumn(column) : -1;
        // A hidden column has no position and cannot carry the sort. The indicator is set here as
        // well, because sortChanged returns before touching it when there is no query result.
        if (position >= 0 && direction >= 0 && direction <= 2) {
            setSortList({ position }, direction);
            if (direction != kNotSorted)
                indicators_[std::size_t(position)] = direction == 1 ? kSortedDescending : kSortedAscending;
        }
        for (int32_t i = 0; i < kLayoutCount; ++i) {
            std::string text;
            // A text that exists but is refused by storedResultsListLayout counts as missing, and
            // its slot gets the default.
            present[std::size_t(i)] = key.getString(browsernames::resultsListOrderValueName(i), text)
                && browsernames::storedResultsListLayout(text, stored[std::size_t(i)]);
        }
    } else {
        modified_.fill(false);
    }
    if (present[0]) {
        loadColumnLayout(stored[0]);
        setUserModified(modified_[0]);
    } else {
        applyDefaultLayout(0);
    }
    // Saved before the loop, because a default applied for another slot rearranges the live
    // columns.
    layouts_[0] = saveColumnLayout();
    modified_[0] = userModified();
    for (int32_t i = 1; i < kLayoutCount; ++i) {
        if (present[std::size_t(i)]) {
            layouts_[std::size_t(i)] = stored[std::size_t(i)];
        } else {
            applyDefaultLayout(i);
        }
    }
}

// The live columns go into the current slot first. current_ starts at kLayoutCount, so this step
// is skipped until a layout has been selected.
void BrowserResultsList::writeSettings()
{
    if (current_ >= 0 && current_ < kLayoutCount)
        storeLayout(current_);
    QV::GP::RegistryKey key;
    if (!openBrowserSettingsKey(key, true))
        return;
    int32_t flags = 0;
    for (int32_t i = 0; i < kLayoutCount; ++i)
        flags |= modified_[std::size_t(i)] ? 1 << i : 0;
    key.setInt(kResultsModifiedFlagsValue, flags);
    for (int32_t i = 0; i < kLayoutCount; ++i)
        key.setString(browsernames::resultsListOrderValueName(i),
            browsernames::resultsListLayoutText(layouts_[std::size_t(i)]));
}

void BrowserResultsList::detach()
{
    // Written while the list is still attached, as storing the current slot reads the live
    // columns.
    writeSettings();
    if (ItemSelectionManager* manager = selectionManager())
        manager->clear();
    BrowserListBase::detach();
}

// --- Painting --------------------------------------------------------------------------------

void BrowserResultsList::paintHeader(QV::UIA::Picture& picture, int32_t position, const QV::GP::Rect& rect)
{
    BrowserListBase::paintHeader(picture, position, rect);
    const int32_t indicator = sortIndicator(position);
    // The triangle covers the pixels from 11 to 5 before the right edge, so narrow cells go
    // without it.
    if (indicator == kNotSorted || rect.width() < 16)
        return;
    // A small triangle at the right end of the cell: point up for
    // ascending, down for descending.
    const int32_t centreX = rect.right - 8;
    const int32_t top = rect.top + (rect.height() - 4) / 2;
    for (int32_t line = 0; line < 4; ++line) {
        const int32_t half = indicator == kSortedAscending ? line : 3 - line;
        picture.fillRect(centreX - half, top + line, 2 * half + 1, 1, kIndicatorColour);
    }
}

} // namespace BRWS
