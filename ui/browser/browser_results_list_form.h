#pragma once
// The results side of the database tab.
//
// BRWS::BrowserResultsListForm (form resource 235) holds the results list
// (control 3, a "BrowserResultsList") and gives it its context menus, keys,
// double-click loading and file drops:
//   - a right-button release over the header opens the column menu (menu
//     100: one checked entry per shown column, a choice shows or hides that
//     column); over the rows, or below the last one, it opens the item menu
//     (menu 101) for the selected items: "Edit" (102), "Load" (103), "Delete
//     from Database" (105), "Delete file(s) physically" (104) and "Open
//     containing folder" (106), the first three disabled while the content
//     database is read-only. Nothing opens without a selection.
//   - Enter loads the selection, Ctrl+A selects every row (both only while
//     the list has the keyboard focus); a left double click loads.
//   - Files dropped from the desktop (link) or from another browser list
//     (copy) are added to the content database and the search runs again
//     at once; the tab's own drags (origin 1) and every drop while the
//     database is read-only are refused.
//   Deleting removes the selected items from the database, and with
//   "physically" first moves each item's file to the trash (or else
//   deletes it). A file that can be neither trashed nor deleted is reported
//   ("Can't delete <path>!") and its item stays in the database with its
//   attributes; a file that is already gone is passed over silently and its
//   item removed.
//
// BRWS::BrowserResultsListStackForm shows one of three pages in one place:
// the results list form (235), the multi-save page (236, a plain form whose
// control 3 is a "BrowserMultisaveList") and the single item's editor page
// (229, BRWS::SingleEditScrollForm). States: 0 never opened, 1 results, 2
// one item edited, 3 several items edited. The save pages work on the items
// that were selected when the tab asked for them.
//
// Registered as "BrowserResultsListStackForm"; it makes its pages itself.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/stacked_form.h"

#include <cstdint>
#include <memory>
#include <vector>

class EasyPopupMenuControl;

namespace QV::UIA {
class DragDropData;
struct MouseButtonEventData;
}

namespace BRWS {

class BrowserDBQueryResult;
class BrowserMultisaveList;
class BrowserResultsActions;
class BrowserResultsList;
class BrowserSingleSaveForm;
class SingleEditScrollForm;

class BrowserResultsListForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormResource = 235;
    static constexpr int32_t kListId = 3;
    static constexpr int32_t kColumnMenuId = 100;
    static constexpr int32_t kItemMenuId = 101;
    // The item menu's values.
    static constexpr int32_t kEdit = 102;
    static constexpr int32_t kLoad = 103;
    static constexpr int32_t kDeletePhysically = 104;
    static constexpr int32_t kDeleteFromDatabase = 105;
    static constexpr int32_t kOpenFolder = 106;

    static const char* className() noexcept { return "BrowserResultsListForm"; }
    static QV::QGL::Form* create();

    BrowserResultsListForm();
    ~BrowserResultsListForm() override;

    // Neither owned.
    void setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions);

    BrowserResultsList* resultsList() const noexcept { return list_; }
    EasyPopupMenuControl& popupMenu() const { return *menu_; }
    // The id the menu opened last with (100 or 101), 0 before.
    int32_t menuId() const noexcept { return menuId_; }

    // Removes the selected items from the database (with `physically`
    // their files first), then runs the search again at once.
    void deleteSelection(bool physically);
    // The first selected item's folder, opened with the desktop.
    void openContainingFolder();

    // --- form and listener --------------------------------------------------------------
    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    bool rightRelease(const QV::UIA::MouseButtonEventData& mouse);
    void fillItemMenu();
    bool acceptsDrag(QV::UIA::DragDropData& drag);
    void dropFiles(QV::UIA::DragDropData& drag);
    void chooseItemAction(int32_t value);

    BrowserResultsList* list_ = nullptr;
    BrowserDBQueryResult* result_ = nullptr;
    BrowserResultsActions* actions_ = nullptr;
    std::unique_ptr<EasyPopupMenuControl> menu_;
    int32_t menuId_ = 0;
    bool built_ = false;
};

class BrowserResultsListStackForm : public QV::QGL::StackedForm {
public:
    static constexpr int32_t kNeverOpened = 0;
    static constexpr int32_t kResultsShown = 1;
    static constexpr int32_t kSingleShown = 2;
    static constexpr int32_t kMultiShown = 3;

    static constexpr int32_t kResultsPage = 235;
    static constexpr int32_t kMultisavePage = 236;
    static constexpr int32_t kSinglePage = 229;
    static constexpr int32_t kMultisaveListId = 3;

    static const char* className() noexcept { return "BrowserResultsListStackForm"; }
    static QV::QGL::Form* create();

    // Makes the three pages from their form resources.
    BrowserResultsListStackForm();
    ~BrowserResultsListStackForm() override;

    // Into the results list form, and the result into the results list too.
    void setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions);

    void showResults();
    // The selected items become the save pages' items: two or more show
    // the multi-save page, one the single item's editor; none changes
    // nothing. False when nothing changed.
    bool showSavePage();
    // Unsaved edits of the single item's editor go to the first item.
    void commitSingleSave();

    int32_t state() const noexcept { return state_; }
    const std::vector<int32_t>& items() const noexcept { return items_; }
    BrowserResultsListForm* resultsForm() const noexcept { return results_; }
    BrowserResultsList* resultsList() const;
    BrowserMultisaveList* multisaveList() const noexcept { return multisave_; }
    BrowserSingleSaveForm* singleSaveForm() const noexcept { return single_; }

    void open() override;
    void close() override;

private:
    int32_t state_ = kNeverOpened;
    std::vector<int32_t> items_;
    BrowserResultsListForm* results_ = nullptr;
    QV::QGL::Form* multiPage_ = nullptr;
    SingleEditScrollForm* singlePage_ = nullptr;
    BrowserMultisaveList* multisave_ = nullptr;
    BrowserSingleSaveForm* single_ = nullptr;
    // The pages until the first open hands them to the stacked form.
    std::unique_ptr<BrowserResultsListForm> ownedResults_;
    std::unique_ptr<QV::QGL::Form> ownedMulti_;
    std::unique_ptr<SingleEditScrollForm> ownedSingle_;
};

} // namespace BRWS
