#pragma once
// The list of what a database search found: one row per item of the
// search's current result worker, read from the worker (a descending
// result is the worker's order, never sorted again here), with up to nine
// user-arranged columns of item properties (browser_list_base.h).
//
// The selection is a map from row to item, reported to the tab's selection
// manager after each handled event that changed it, and carried over to
// the rows of a new result by item (setWorker). A click on a header sorts
// by that column through the query result, which runs the query again
// sorted by the database; a second click reverses, an Alt-click removes
// the sort.
//
// Four column layouts, one per search kind of the tab, and the sort are
// kept under the user's key "Software\Quorvane\<application>":
//   "BrowserResultsListOrder", "... 2", "... 3", "... 4": "Version_005 "
//       and the toolkit's layout text (a text without that tag is missing)
//   "BrowserResultsListModifiedFlags": bit i set when layout i was changed
//       by the user
//   "BrowserResultsListSortCol": the sort column id
//   "BrowserResultsListSortDirection": 0 ascending, 1 descending, 2 none
// Stored layout texts are read by the toolkit's parser: at most the nine
// columns, ids past them and widths past 4096 ignored.
//
// Without a stored layout, layout 0 shows "Name" and "Bank" and layouts 1
// to 3 "Name" and "Comment"; "Name" stretches to the free width until the
// user sets a width.
//
// Registered as "BrowserResultsList".
//
// Threads: GUI thread.

#include "ui/browser/browser_list_base.h"
#include "ui/browser/list_control_fit_custom_columns.h"

#include "database/query.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::QGL {
class PopupMenu;
}

namespace BRWS {

class BrowserDBQueryResult;
class BrowserResultsActions;
class ItemSelectionManager;

inline constexpr const char* kResultsModifiedFlagsValue = "BrowserResultsListModifiedFlags";
inline constexpr const char* kResultsSortColumnValue = "BrowserResultsListSortCol";
inline constexpr const char* kResultsSortDirectionValue = "BrowserResultsListSortDirection";

class BrowserResultsList : public BrowserListBase<ListControlFitCustomColumns> {
public:
    using Worker = QV::DB::Query::Vector::Worker;
    static constexpr int32_t kLayoutCount = 4;
    static constexpr int32_t kRowHeight = 18;
    // Sort indicators of a display position.
    static constexpr int32_t kSortedDescending = 0;
    static constexpr int32_t kSortedAscending = 1;
    static constexpr int32_t kNotSorted = 2;
    static constexpr uint32_t kIndicatorColour = 0xFFE0E0E0u;

    static const char* className() noexcept { return "BrowserResultsList"; }
    static QV::QGL::Control* create();

    BrowserResultsList();
    ~BrowserResultsList() override;

    // --- Set by the tab (none owned) --------------------------------------------------
    void setQueryResult(BrowserDBQueryResult* result) noexcept { queryResult_ = result; }
    void setActions(BrowserResultsActions* actions) noexcept { actions_ = actions; }
    void setSelectionManagerSource(std::function<ItemSelectionManager*()> source)
    {
        selection_ = std::move(source);
    }
    // While set, sort changes go nowhere.
    void setJobBusy(bool busy) noexcept { jobBusy_ = busy; }

    // --- Results -----------------------------------------------------------------------------
    // The new result; the selected items still found are selected again at
    // their rows (and reported), the list scrolls to the first of them.
    // Null counts as a result without rows.
    void setWorker(std::shared_ptr<Worker> worker);
    const std::shared_ptr<Worker>& worker() const noexcept { return worker_; }
    // The selected items in row order.
    std::vector<int32_t> selectedItems() const;
    // Selects every row and reports the selection.
    void selectAll();
    void loadSelection();
    void dragSelection();
    int32_t focusedItem() const noexcept { return focusedItem_; }

    // --- Columns and layouts --------------------------------------------------------------------
    // The header's context menu for a point of the list's content (the
    // header above the rows): one checked entry per visible column id, all
    // nine in table order, each with its id. Answers the left edge (content
    // x) of the position under the point, where the menu opens.
    int32_t fillColumnMenu(QV::QGL::PopupMenu& menu, QV::QGL::PanePoint point);
    // The menu's command: shows or hides the column; a column shown goes
    // where the menu was opened.
    void toggleColumn(int32_t column);
    // Makes a stored layout current (an index past 3 only records it).
    void selectLayout(int32_t index);
    // Keeps the current layout in that slot.
    void storeLayout(int32_t index);
    int32_t currentLayout() const noexcept { return current_; }
    const std::string& storedLayout(int32_t index) const { return layouts_.at(std::size_t(index)); }
    bool layoutModified(int32_t index) const { return modified_.at(std::size_t(index)); }
    int32_t sortIndicator(int32_t position) const;

    // --- List ----------------------------------------------------------------------------------
    int32_t rowCount() const override { return worker_->size(); }
    void itemOfRow(int32_t row, int32_t& item) const override { item = worker_->at(row); }
    bool isRowSelected(int32_t row) const override { return selected_.count(row) != 0; }
    void setRowSelected(int32_t row, bool selected) override;
    void sortChanged(const std::vector<int32_t>& sortList) override;
    bool notifyListEvent(int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    void layout() override;
    bool readResource(QV::GP::Stream& stream) override;

protected:
    void paintHeader(QV::UIA::Picture& picture, int32_t position, const QV::GP::Rect& rect) override;

private:
    // Holds the busy and the user-width suppression counters.
    struct Quiet;

    void setUpColumns();
    void applyDefaultLayout(int32_t index);
    void layoutPass();
    void reportSelection();
    void readSettings();
    void writeSettings();
    void writeSort(int32_t column, int32_t direction);
    ItemSelectionManager* selectionManager() const { return selection_ ? selection_() : nullptr; }

    std::shared_ptr<Worker> worker_;
    std::map<int32_t, int32_t> selected_;
    int32_t focusedItem_ = -1;
    bool selectionChanged_ = false;
    std::array<std::string, kLayoutCount> layouts_;
    std::array<bool, kLayoutCount> modified_ {};
    int32_t current_ = kLayoutCount;
    std::array<int32_t, kResultColumnCount> indicators_;
    BrowserDBQueryResult* queryResult_ = nullptr;
    BrowserResultsActions* actions_ = nullptr;
    std::function<ItemSelectionManager*()> selection_;
    bool jobBusy_ = false;
    int32_t busy_ = 0;
    int32_t headerColumn_ = -1;
    // Set while the list changes its own sort list (trimming it, or moving
    // columns): sortChanged waits for the end.
    bool holdingSort_ = false;
    // An Alt-press on a header position, waiting for its release.
    int32_t altPressed_ = -1;
};

} // namespace BRWS
