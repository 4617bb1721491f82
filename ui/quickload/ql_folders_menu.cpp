// The quick-load folders form's context menu and its commands.
#include "ui/quickload/ql_folders_form.h"

#include "ui/quickload/ql_folder_list.h"

#include "app/shell_helpers.h"
#include "ui/controls/menu_opening.h"


#include "engine/base/gui_calls.h"

#include <cstdio>

namespace QL {

namespace {

const std::string& text(const char* literal)
{
    return LocalizedText::application().get(literal);
}

std::unique_ptr<QV::QGL::DETAIL::MenuEntry> entry(const std::string& label, int32_t id)
{
    return std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(label, id);
}

// The entry's text with the slot's number (from 1) in place of "%1%".
std::string slotEntryText(int32_t slot, const std::string& name)
{
    // The number goes in before the name is appended, so a name that itself contains "%1%" stays
    // as it is. Slot 0 named "Piano" gives "1 - Piano".
    std::string pattern = "%1% - ";
    pattern.replace(pattern.find("%1%"), 3, std::to_string(slot + 1));
    return pattern + name;
}

} // namespace

// Answers false when menus are disabled or the point belongs to no column with a folder. Otherwise
// it answers true, even if no entry applied and no menu opened.
bool QLFoldersForm::openMenu(int32_t x, int32_t y)
{
    if (!contextMenuEnabled)
        return false;
    // Column rectangles are in content coordinates, so the scroll offset is subtracted: x 50 under
    // an offset of -200 becomes 250.
    const int32_t cx = x - scrollOffset().x;
    const int32_t cy = y - scrollOffset().y;
    int32_t c = -1;
    for (int32_t i = 0; i < columnCount(); ++i) {
        const QV::GP::Rect& r = columns_[std::size_t(i)]->rect();
        if (columns_[std::size_t(i)]->isVisible() && cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom) {
            c = i;
            break;
        }
    }
    if (c < 0 && onEmptyHint(cx, cy))
        c = 0;
    QLFolderListControl* col = column(c);
    if (!col)
        return false;
    // The folder, column, row and items found here are kept in members because runCommand reads
    // them once an entry is picked.
    menuFolder_ = col->folder();
    if (!menuFolder_)
        return false;
    menuColumn_ = c;
    const int32_t row = col->cellAt(col->toContent(cx, cy)).row;
    if (row >= 0 && row < col->rowCount()) {
        clickedItem_ = col->itemAt(row);
        selectedItems_ = col->selectedItems();
        menuRow_ = row;
    } else {
        // A click below the last row drops the earlier item and selection, so that buildMenu
        // offers no Load, Delete or Rename for them.
        clickedItem_ = nullptr;
        selectedItems_.clear();
        menuRow_ = -1;
    }
    buildMenu();
    if (!menu_.isEmpty()) {
        if (col->isEditing())
            col->endEdit(true);
        // The menu opens at a point of the columns, which the form's
        // scroll has moved: the point the user clicked, in their terms.
        openMenuAt(menu_, *this, cx, cy);
    }
    return true;
}

// Builds the entries from the state openMenu stored and from the tree's condition. The menu stays
// empty when nothing applies, for instance for a folder row in a loaded but locked tree.
void QLFoldersForm::buildMenu()
{
    menu_.clearMenuTree();
    const std::size_t n = selectedItems_.size();
    const bool writable = tree_ && tree_->isLoaded() && !tree_->isLocked();
    const bool populated = menuFolder_ && menuFolder_->isPopulated();
    if (clickedItem_ && clickedItem_->isLeaf()) {
        menu_.addMenuEntry({}, entry(text("Load"), kLoadCommand));
        if (slotNameProvider && n == 1) {
            std::vector<std::pair<int32_t, std::string>> named;
            for (int32_t s = 0; s < kSlotCount; ++s) {
                std::string name;
                if (slotNameProvider(s, name))
                    named.emplace_back(s, name);
            }
            if (!named.empty()) {
                // The sub-menu joins before the first entry.
                menu_.clearMenuTree();
                menu_.addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>(text("Load into slot"), 0));
                // The path {0} addresses the first top-level entry, so the sub-menu has to be in
                // place, and first, before its slots are added. Slot 4 is listed as number 5 and
                // gets the id 304.
                for (const auto& [slot, name] : named)
                    menu_.addMenuEntry({0}, entry(slotEntryText(slot, name), kFirstSlotCommand + slot));
                menu_.addMenuEntry({}, entry(text("Load"), kLoadCommand));
            }
        }
    }
    if (clickedItem_ && writable && populated) {
        menu_.addMenuEntry({}, entry(text("Delete from Quick Load"), kDeleteCommand));
        menu_.addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
        // Deleting takes the whole selection, but renaming edits one row and so needs a single
        // selected item.
        if (!clickedItem_->isLeaf() && n == 1)
            menu_.addMenuEntry({}, entry(text("Rename folder"), kRenameCommand));
    }
    // No clicked item is needed, so the empty area of a column offers this too.
    if (writable && populated)
        menu_.addMenuEntry({}, entry(text("Add new folder"), kAddFolderCommand));
    // Only a menu still empty gets this entry: a link clicked while the tree loads shows its load
    // entries instead. Picking it does nothing, as runCommand has no case for its id.
    if (menu_.isEmpty() && tree_ && !tree_->isLoaded())
        menu_.addMenuEntry({}, entry(text("Loading..."), kLoadingEntry));
}

void QLFoldersForm::runCommand(int32_t id)
{
    switch (id) {
    case kLoadCommand:
        // The slot -1 lies outside the menu's slots 0 to 63 and stands for no slot chosen.
        loadLinks(selectedItems_, -1);
        return;
    case kDeleteCommand: {
        if (!tree_ || !menuFolder_)
            return;
        // The loop runs over a copy because each removal notifies this form as a tree listener,
        // and the loop must not depend on selectedItems_ staying unchanged.
        const ItemList items = selectedItems_;
        for (const ItemRef& item : items)
            tree_->removeItem(menuFolder_, item);
        return;
    }
    case kRenameCommand:
        postBeginEditing(menuColumn_, clickedItem_);
        return;
    case kAddFolderCommand:
        addNewFolder();
        return;
    default:
        // Ids 300 to 363 map back to slots 0 to 63. Only the clicked link is loaded here, not the
        // selection.
        if (id >= kFirstSlotCommand && id < kFirstSlotCommand + kSlotCount && clickedItem_ && clickedItem_->isLeaf())
            loadLinks({clickedItem_}, id - kFirstSlotCommand);
        return;
    }
}

void QLFoldersForm::addNewFolder()
{
    if (!tree_ || !menuFolder_)
        return;
    std::string name = kNewFolderName;
    // Tries "new folder", then "new folder (1)", "new folder (2)" and so on until the folder has
    // no child of that name.
    for (int32_t counter = 1; hasChildNamed(*menuFolder_, name); ++counter) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s (%i)", kNewFolderName, counter);
        name = buffer;
    }
    const NodeRef added = tree_->addFolder(menuFolder_, name);
    if (added)
        postBeginEditing(menuColumn_, ItemRef(added.get()));
}

void QLFoldersForm::postBeginEditing(int32_t c, const ItemRef& item)
{
    const QLFolderListControl* col = column(c);
    if (!col || !item)
        return;
    // The column and its row are found again when the call runs: the tree
    // may have lost either meanwhile.
    const NodeRef folder = col->folder();
    ItemRef wanted = item;
    // The weak pointer is tested before any member is touched, since the form may be destroyed
    // while the call waits.
    invokeInGuiThread([this, folder, wanted, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired())
            return;
        const int32_t at = folder ? columnOf(*folder) : -1;
        QLFolderListControl* target = column(at);
        const int32_t row = target ? target->rowOf(*wanted) : -1;
        // A missing column also yields row -1, so this one test guards the uses of target below.
        if (row < 0)
            return;
        target->clearSelection(false);
        target->selectRow(row, true);
        target->beginEdit(row, QLFolderListControl::kNameColumn);
    });
}

} // namespace QL
