/*
 * Runs the page around the results list and the stack that swaps this page for the save pages. The
 * results form turns keys, double-clicks, right-clicks and drops into calls on the list, the
 * actions or the database, and refreshes the query result after adding or deleting items. One
 * popup menu serves both header and rows, and its control id tells onControlEvent which of them
 * was used. The stack copies the list's selection into items_ and picks the multi-save or
 * single-item page by its size. showResults clears that copy, so a single save has to be committed
 * before it.
 */
#include "ui/browser/browser_results_list_form.h"

#include "ui/browser/browser_classes.h"
#include "ui/browser/browser_multisave_list.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_save_forms.h"
#include "ui/browser/model/browser_db_query_result.h"

#include "app/shell_helpers.h"
#include "database/database.h"
#include "database/database_service.h"
#include "database/file_type_proxies.h"
#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/menu_opening.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "platform/window/drag_drop.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/message_box.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace BRWS {

namespace {

// The item's "URL" text, empty when it has none.
std::string itemLocation(int32_t item)
{
    QV::DB::Database& db = QV::DB::Database::instance();
    const int32_t entry = db.itemEntryForKey(item, db.keyForPath("URL"));
    return entry < 0 ? std::string() : db.entryValue(entry).text();
}

// A dropped file: its type (detected from the extension when it has none)
// chooses the database's handler of that kind; a file of no database kind
// is left out.
void addDroppedFile(QV::GP::FileName name)
{
    if (!name.fileType())
        name.detectFileType();
    if (!name.fileType())
        return;
    QV::DB::FileTypeProxy* proxy = QV::DB::proxyForFileType(name.fileType());
    if (!proxy)
        return;
    QV::DB::Database::instance().itemForFile(name, proxy);
}

} // namespace

// ------------------------------------------------------------------ the results list form

QV::QGL::Form* BrowserResultsListForm::create() { return new (std::nothrow) BrowserResultsListForm; }

// One menu control is made for the life of the form and refilled for each right-click.
BrowserResultsListForm::BrowserResultsListForm() : menu_(std::make_unique<EasyPopupMenuControl>()) {}

// The menu is closed in the destructor body, while menu_ still exists; members are destroyed after
// it.
BrowserResultsListForm::~BrowserResultsListForm() { closeMenu(*menu_); }

// Both pointers are borrowed and may be null; the places that use them test first.
void BrowserResultsListForm::setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions)
{
    result_ = result;
    actions_ = actions;
}

void BrowserResultsListForm::open()
{
    Form::open();
    // A form can be opened more than once; the flag keeps the list and the menu from getting this
    // form as a listener twice.
    if (built_)
        return;
    built_ = true;
    // If the list is not found, list_ stays null and the handlers below pass over it.
    if (findResultsList(*this, kListId, list_))
        list_->addListener(this);
    menu_->addListener(this);
}

bool BrowserResultsListForm::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kMouseButtonEvent:
        if (data) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
            if (mouse.button == QV::UIA::MouseButton::Right) {
                // The press selects the row under the pointer (the list
                // selects with the right button too), so that the release
                // opens the menu for it.
                if (mouse.action != QV::UIA::kMouseRelease) {
                    // The base passes the press on to the list. The event counts as handled
                    // whatever the base answers.
                    Form::handleEvent(code, data);
                    return true;
                }
                // A release outside the list's cells is not taken here and goes on to the base.
                if (rightRelease(mouse))
                    return true;
            }
        }
        break;
    case QV::UIA::kKeyDownEvent:
        // Keys count while the list has the focus, so typing elsewhere on the form is not caught.
        if (data && list_ && list_->isFocused()) {
            const int32_t key = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key;
            // The mask strips the modifiers, so Enter loads with or without them, while A needs
            // Ctrl.
            if ((key & QV::UIA::KeyCode::KeyMask) == QV::UIA::KeyCode::Enter) {
                list_->loadSelection();
                return true;
            }
            if ((key & QV::UIA::KeyCode::KeyMask) == 'A' && (key & QV::UIA::KeyCode::ModCtrl)) {
                list_->selectAll();
                return true;
            }
        }
        break;
    case QV::UIA::kDragOverEvent:
        // acceptsDrag also sets the drop effect, so calling it is what shows the pointer that a
        // drop is possible. With a read-only database the event goes to the base instead.
        if (data && !QV::DB::isDatabaseReadOnly() && acceptsDrag(*reinterpret_cast<QV::UIA::DragDropData*>(data)))
            return true;
        break;
    case QV::UIA::kDropEvent:
        if (data && !QV::DB::isDatabaseReadOnly()) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            // The drop is tested by the same rules as the drag before it, so the tab's own items
            // are turned away here too.
            if (acceptsDrag(drag)) {
                dropFiles(drag);
                return true;
            }
        }
        break;
    default:
        break;
    }
    return Form::handleEvent(code, data);
}

// Picks the menu by what lies under the pointer: the header gets the column menu, a row the item
// menu. True means the release was used up, even where no menu opens, as with a hidden header or
// an empty selection.
bool BrowserResultsListForm::rightRelease(const QV::UIA::MouseButtonEventData& mouse)
{
    if (!list_ || !list_->isVisible())
        return false;
    const int32_t x = mouse.x;
    const int32_t y = mouse.y;
    const QV::GP::Rect& r = list_->rect();
    // Left and top belong to the list, right and bottom do not: with left 10 and right 210, x may
    // be 10 to 209.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return false;
    const QV::QGL::PanePoint at = list_->toContent(x, y);
    const int32_t position = list_->cellAt(at).column;
    // Right of the last column there is no position, so neither menu opens there.
    if (position < 0 || position >= list_->columnCount())
        return false;
    // The same control may still be open from the last click, so it is closed before its entries
    // are cleared.
    closeMenu(*menu_);
    menu_->clearMenuTree();
    if (list_->isHeaderAt(at.y)) {
        if (list_->isHeaderHidden())
            return true;
        // The id set on the menu comes back as controlId in onControlEvent. Without it a column id
        // could be read as an item command.
        menuId_ = kColumnMenuId;
        menu_->setId(kColumnMenuId);
        QV::QGL::PopupMenu columns;
        // With x at 320, the content point at 150 and the column's left edge at 101, the menu
        // opens at 320 - 49 = 271.
        const int32_t left = list_->fillColumnMenu(columns, at);
        rebuildMenuFromItems(columns, *menu_);
        // At the column's left edge: the point moved by the content
        // distance from that edge.
        openMenuAt(*menu_, *this, x - (at.x - left), y);
        return true;
    }
    if (list_->selectedItems().empty())
        return true;
    menuId_ = kItemMenuId;
    menu_->setId(kItemMenuId);
    fillItemMenu();
    openMenuAt(*menu_, *this, x, y);
    return true;
}

// The read-only state is asked each time the menu is filled. It governs Edit and both deletes;
// Load and the folder command do not change the database and stay available.
void BrowserResultsListForm::fillItemMenu()
{
    LocalizedText& texts = LocalizedText::application();
    const bool writable = !QV::DB::isDatabaseReadOnly();
    using Entry = QV::QGL::DETAIL::CommonMenuEntry;
    menu_->addMenuEntry({}, std::make_unique<Entry>(texts.get("Edit"), kEdit, writable));
    menu_->addMenuEntry({}, std::make_unique<Entry>(texts.get("Load"), kLoad, true));
    menu_->addMenuEntry({}, std::make_unique<Entry>(texts.get("Delete from Database"), kDeleteFromDatabase, writable));
    menu_->addMenuEntry({}, std::make_unique<Entry>(texts.get("Delete file(s) physically"), kDeletePhysically, writable));
    menu_->addMenuEntry({}, std::make_unique<Entry>(texts.get("Open containing folder"), kOpenFolder, true));
}

// Serves two senders: the list, whose left double-click loads the selection, and the menu, whose
// choice arrives as a path to an entry.
bool BrowserResultsListForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (list_ && controlId == list_->id() && code == QV::QGL::kCellPressedEvent && data) {
        const auto& cell = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        if (cell.mouse.button == QV::UIA::MouseButton::Left && cell.mouse.action == QV::UIA::kMouseDoubleClick) {
            list_->loadSelection();
            return true;
        }
        // Single presses are left unhandled for others to act on.
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent || !data || (controlId != kColumnMenuId && controlId != kItemMenuId))
        return false;
    const auto& path = *reinterpret_cast<const QV::QGL::MenuPath*>(data);
    // A path that leads to no entry is used up without any action.
    if (!menu_->entryAt(path))
        return true;
    // For the column menu the value is a column id, as fillColumnMenu set it; for the item menu it
    // is one of the commands in chooseItemAction.
    const int32_t value = menu_->entryValueAtPath(path);
    if (controlId == kColumnMenuId) {
        if (list_)
            list_->toggleColumn(value);
    } else {
        chooseItemAction(value);
    }
    return true;
}

// Edit goes straight to the actions, while Load goes through the list, which adds the selected
// items and ignores an empty selection.
void BrowserResultsListForm::chooseItemAction(int32_t value)
{
    switch (value) {
    case kEdit:
        if (actions_)
            actions_->edit();
        break;
    case kLoad:
        if (list_)
            list_->loadSelection();
        break;
    case kDeletePhysically:
        deleteSelection(true);
        break;
    case kDeleteFromDatabase:
        deleteSelection(false);
        break;
    case kOpenFolder:
        openContainingFolder();
        break;
    default:
        break;
    }
}

// Answers whether the drag can be dropped and, if so, also sets the effect: a link for files, a
// copy for entries from a browser list. Files are looked for first, so a drag that carries both
// counts as files.
bool BrowserResultsListForm::acceptsDrag(QV::UIA::DragDropData& drag)
{
    QV::UIA::FileListClipBoardFormat files;
    if (drag.getData(files)) {
        drag.acceptDrop(nullptr, platform::window::DROPEFFECT_LINK);
        return true;
    }
    if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        // What the tab itself drags is in the database already.
        if (payload->kind() == BrowserListDropData::kFromDatabase)
            return false;
        drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY);
        return true;
    }
    return false;
}

// Looks for the data in the same order as acceptsDrag, so what is added matches the effect shown.
void BrowserResultsListForm::dropFiles(QV::UIA::DragDropData& drag)
{
    QV::UIA::FileListClipBoardFormat files;
    if (drag.getData(files)) {
        for (const QV::GP::FileName& name : files.files())
            addDroppedFile(name);
    } else if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        for (const BrowserDragPath* record : payload->paths())
            if (record)
                addDroppedFile(record->path.toFileName());
    }
    // One refresh after the last file, rather than a query for each.
    if (result_)
        result_->refresh(false);
}

// Removes items from the database and, if asked, their files as well. Take three items: a file the
// trash accepts leaves with its item at once, an item whose file is already gone is just removed,
// and a file the trash refuses waits with its item for the question after the loop.
void BrowserResultsListForm::deleteSelection(bool physically)
{
    if (!list_)
        return;
    using namespace QV::GP;
    QV::DB::Database& db = QV::DB::Database::instance();
    // Files the trash cannot take (another file system, an external drive)
    // are not gone for good on one click: the user is asked once for all.
    std::vector<std::pair<int32_t, FileName>> untrashable;
    // The loop runs over a copy of the selection, so removing items cannot disturb it.
    for (int32_t item : list_->selectedItems()) {
        if (physically) {
            const FileName file(itemLocation(item));
            // The trash is tried for an existing file only. Items with no file location skip this
            // test and fall through to removeItem.
            if (file.kind() == FileName::kFile && exists(file) && !moveToRecycleBin(file, false, nullptr)) {
                untrashable.emplace_back(item, file);
                continue;
            }
        }
        db.removeItem(item);
    }
    // No is the preset answer, and with it both the files and their items stay.
    if (!untrashable.empty()
        && showMessageBox("The trash cannot take some of the selected files.\nDelete them permanently?",
                          MessageBoxButtons::yesNo, MessageBoxResult::no, MessageBoxIcon::question, nullptr)
               == MessageBoxResult::yes)
        for (auto& [item, file] : untrashable) {
            // A failed delete counts as done when the file no longer exists, for instance because
            // something else removed it meanwhile.
            if (!deleteFile(file) && exists(file)) {
                // The file is still there: its item and attributes stay
                // with it.
                showMessageBox("Can't delete " + file.fullPath() + "!", MessageBoxButtons::ok, MessageBoxResult::ok,
                               MessageBoxIcon::none, nullptr);
                continue;
            }
            db.removeItem(item);
        }
    // The containers are refreshed before the result, so the second refresh already searches
    // without ticks that have gone.
    if (result_) {
        // A value that only the deleted items carried leaves the attribute
        // lists, and its tick leaves the search with it.
        result_->setContainers().refresh();
        result_->refresh(false);
    }
}

// With several items selected, the folder of the topmost one is opened.
void BrowserResultsListForm::openContainingFolder()
{
    if (!list_)
        return;
    const std::vector<int32_t> items = list_->selectedItems();
    if (items.empty())
        return;
    const QV::GP::FileName file(itemLocation(items.front()));
    QV::GP::FileName folder;
    // An item without a file location, or a file without a parent, opens nothing.
    if (file.kind() == QV::GP::FileName::kFile && file.getParent(folder))
        openWithShell(folder);
}

// ------------------------------------------------------------------ the stack

QV::QGL::Form* BrowserResultsListStackForm::create() { return new (std::nothrow) BrowserResultsListStackForm; }

// The pages are made and loaded here but join the stack in open(), which moves the owners away.
// The plain pointers taken from them are what the rest of the class uses.
BrowserResultsListStackForm::BrowserResultsListStackForm()
    : ownedResults_(std::make_unique<BrowserResultsListForm>()),
      ownedMulti_(std::make_unique<QV::QGL::Form>()),
      ownedSingle_(std::make_unique<SingleEditScrollForm>())
{
    results_ = ownedResults_.get();
    multiPage_ = ownedMulti_.get();
    singlePage_ = ownedSingle_.get();
    results_->loadResource(kResultsPage);
    multiPage_->loadResource(kMultisavePage);
    singlePage_->loadResource(kSinglePage);
}

BrowserResultsListStackForm::~BrowserResultsListStackForm() = default;

BrowserResultsList* BrowserResultsListStackForm::resultsList() const { return results_->resultsList(); }

// If the list cannot be found yet, only the form gets the pointers, and the call has to be
// repeated once the list exists.
void BrowserResultsListStackForm::setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions)
{
    results_->setQueryResult(result, actions);
    // The list's own loads and drags go to the same actions.
    if (BrowserResultsList* list = results_->resultsList()) {
        list->setQueryResult(result);
        list->setActions(actions);
    }
}

void BrowserResultsListStackForm::open()
{
    StackedForm::open();
    // Moving empties the owner, so a second open() does not add the page again.
    if (ownedResults_)
        addForm(kResultsPage, true, std::move(ownedResults_));
    if (ownedMulti_)
        addForm(kMultisavePage, false, std::move(ownedMulti_));
    if (ownedSingle_)
        addForm(kSinglePage, false, std::move(ownedSingle_));
    // Looked up until found, so a later open() tries again for a control that was missing.
    if (!multisave_)
        findMultisaveList(*multiPage_, kMultisaveListId, multisave_);
    if (!single_)
        single_ = singlePage_->editor();
    // Applies to the first open; reopening keeps the state of the page shown last.
    if (state_ == kNeverOpened)
        state_ = kResultsShown;
}

// Closes the three pages themselves, shown or not, before the stack.
void BrowserResultsListStackForm::close()
{
    results_->close();
    multiPage_->close();
    singlePage_->close();
    StackedForm::close();
}

// The multi-save list was given the address of items_, so it is detached from it when the copy is
// cleared.
void BrowserResultsListStackForm::showResults()
{
    showForm(kResultsPage);
    items_.clear();
    if (multisave_)
        multisave_->setRows(nullptr);
    state_ = kResultsShown;
}

// Two or more items open the multi-save page, one opens the single page. With none the answer is
// false and the page in view stays.
bool BrowserResultsListStackForm::showSavePage()
{
    BrowserResultsList* list = resultsList();
    if (!list)
        return false;
    // Kept in a member because the multi-save list holds its address after this method returns.
    items_ = list->selectedItems();
    if (items_.size() >= 2) {
        if (multisave_) {
            multisave_->setRows(&items_);
            multisave_->refreshListData();
            multisave_->invalidate();
        }
        showForm(kMultisavePage);
        state_ = kMultiShown;
        return true;
    }
    if (items_.size() == 1) {
        if (single_)
            single_->showItem(items_.front());
        showForm(kSinglePage);
        state_ = kSingleShown;
        return true;
    }
    return false;
}

// Typing is ended first, so that text still being entered reaches the editor before isModified is
// asked. The item saved is the one showSavePage put in items_; after showResults that list is
// empty and nothing is saved.
void BrowserResultsListStackForm::commitSingleSave()
{
    if (single_)
        single_->endTyping();
    if (single_ && single_->isModified() && !items_.empty())
        single_->saveItem(items_.front());
}

} // namespace BRWS
