// The quick-load folders form as a drag source and a drop target.
#include "ui/quickload/ql_folders_form.h"

#include "ui/quickload/link_files.h"
#include "ui/quickload/ql_folder_list.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/truetype_font.h"

#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"

#include "platform/window/drag_drop.h"


#include <algorithm>

namespace QL {

namespace pw = platform::window;

namespace {

constexpr int32_t kDragFont = 132;
// Width of the drag picture when kDragFont cannot be acquired; the picture then carries no label
// at all.
constexpr int32_t kDragWidthWithoutFont = 32;

// The last component of a folder's path: "/a/b/" gives "b".
std::string lastComponent(const std::string& path)
{
    // Trailing separators go first, because a final one would leave nothing after it. "/a/b//"
    // becomes "/a/b" and gives "b"; a text made only of separators gives an empty name.
    std::string text = path;
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    const std::size_t at = text.find_last_of("/\\");
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A volume root counts as a folder, so dropping one adds a folder and scans it instead of adding a
// link.
bool isFolderName(const QV::GP::FileName& file)
{
    return file.kind() == QV::GP::FileName::kFolder || file.kind() == QV::GP::FileName::kVolumeRoot;
}

} // namespace

bool QLFoldersForm::DragOrigin::handleEvent(int32_t code, intptr_t data)
{
    // Only the end of the drag reaches the form; every other event is reported as not handled.
    return code == QV::UIA::kDragFinishedEvent && form_.handleEvent(code, data);
}

// --- Drag out --------------------------------------------------------------------------------

void QLFoldersForm::beginDrag(int32_t c, int32_t row)
{
    QLFolderListControl* col = column(c);
    if (!col || !col->folder() || !tree_)
        return;
    ItemRef dragged = col->itemAt(row);
    if (!dragged)
        return;
    // The first selected folder, in row order, replaces the pressed item as the one that stands
    // for the drag. With link A pressed and folder B also selected, B is checked against the lock
    // below and against its own subtree in dropEffect.
    selectedItems_ = col->selectedItems();
    for (const ItemRef& item : selectedItems_)
        if (!item->isLeaf()) {
            dragged = item;
            break;
        }
    // Links always drag; folders only out of a tree that may change.
    if (!dragged->isLeaf() && tree_->isLocked())
        return;
    // A single item shows its name; any other number replaces the placeholder, so three selected
    // rows give "3 items".
    dragLabel_ = selectedItems_.size() == 1 ? dragged->name() : std::string("%1% items");
    if (selectedItems_.size() != 1) {
        const std::size_t at = dragLabel_.find("%1%");
        dragLabel_.replace(at, 3, std::to_string(selectedItems_.size()));
    }
    makeDragImage();
    // The source folder and the representative item stay in these members until the drop:
    // dropEffect compares targets with them and drop() moves out of menuFolder_.
    menuFolder_ = col->folder();
    clickedItem_ = dragged;

    dragPaths_.clear();
    const uint16_t kind = fileKindOfQuickLoadTree(tree_->kind());
    std::vector<const BrowserDragPath*> pointers;
    // Only links become paths in the payload. Folders travel through selectedItems_ alone, so they
    // can be dropped only within this form.
    for (const ItemRef& item : selectedItems_)
        if (item->isLeaf()) {
            dragPaths_.push_back({BPath::fromFileName(static_cast<const Leaf&>(*item).target()), kind});
            pointers.push_back(&dragPaths_.back());
        }
    dragData_.setPaths(std::move(pointers));

    // The selection is remembered by folder, not by column number, since hovering can put other
    // folders into the columns during the drag. Columns with no row or several rows selected get
    // no entry.
    selectionAfterDrag_.clear();
    for (QLFolderListControl* other : columns_) {
        const std::vector<int32_t> rows = other->selectedRows();
        if (rows.size() == 1 && other->folder())
            selectionAfterDrag_[other->folder()] = other->itemAt(rows.front());
    }
    // The second copy stays as it is while openHoveredRow rewrites the first one; a drop that
    // copies goes back to it.
    selectionBeforeDrag_ = selectionAfterDrag_;
    dropped_ = false;

    const QV::QGL::FormContainer* holder = container();
    QV::QGL::Frame* frame = holder ? holder->hostingFrame() : nullptr;
    QV::UIA::WindowBase* window = frame ? frame->window() : nullptr;
    // The pointer holds the picture at its middle. A null picture, left when makeDragImage could
    // not size one, goes with the point 0, 0.
    QV::UIA::DragImage image{dragImage_.get(), dragImage_ ? dragImage_->width() / 2 : 0,
                             dragImage_ ? dragImage_->height() / 2 : 0};
    QV::UIA::startDragWithOrigin(&dragOrigin_, &dragData_, pw::DROPEFFECT_MOVE | pw::DROPEFFECT_COPY, window, &image);
}

void QLFoldersForm::makeDragImage()
{
    QV::QGL::FontManager* fonts = fontManager();
    QV::QGL::Font* font = fonts ? fonts->acquire(kDragFont, sizeVariant()) : nullptr;
    // Width and height are kept at 1 or more, so an empty label still gives a picture with a valid
    // size.
    const int32_t width = font ? std::max(font->textWidth(std::string_view(dragLabel_)), 1) : kDragWidthWithoutFont;
    const int32_t height = std::max(template_ ? template_->rowHeight() : 16, 1);
    dragImage_ = std::make_unique<QV::UIA::Picture>();
    if (dragImage_->resize(width, height, false)) {
        // Cleared outright (a fill of alpha 0 would draw nothing), so that
        // only the label shows where the pointer carries it.
        dragImage_->fill(0);
        dragImage_->setTransparent(1);
        if (font && font->trueType())
            font->trueType()->drawText(*dragImage_, 0, 0, width, height, font->colour(0), dragLabel_);
    } else {
        dragImage_.reset();
    }
    // Pairs with the acquire above and runs whether or not the picture could be made.
    if (font)
        fonts->release(kDragFont);
}

void QLFoldersForm::dragFinished(int32_t effect)
{
    // The selection is restored only after a copy or move that drop() carried out in this form; a
    // cancelled drag, or one that ended elsewhere, leaves the columns as they are.
    if (dropped_ && (effect == pw::DROPEFFECT_COPY || effect == pw::DROPEFFECT_MOVE))
        restoreSelection();
    // dragData_ holds pointers into dragPaths_, so it has to let go of them before the records are
    // destroyed.
    dragData_.clearPaths();
    dragPaths_.clear();
}

void QLFoldersForm::restoreSelection()
{
    if (QLFolderListControl* first = column(0))
        first->clearSelection(true);
    // Columns go from left to right because a row selected in one decides which folder the next
    // one shows. The count is read again on each pass, since selection notices can add or remove
    // columns.
    for (int32_t i = 0; i < columnCount(); ++i) {
        QLFolderListControl* col = columns_[std::size_t(i)];
        const auto found = col->folder() ? selectionAfterDrag_.find(col->folder()) : selectionAfterDrag_.end();
        const ItemList* children = col->folder() ? col->folder()->children() : nullptr;
        // An entry can hold null (a link was hovered) or an item that has since moved away; both
        // end as -1 and clear the column.
        const int32_t row = found != selectionAfterDrag_.end() && found->second && children && !children->empty()
                                ? col->rowOf(*found->second)
                                : -1;
        if (row >= 0)
            col->selectRow(row, true);
        else
            col->clearSelection(true);
        col->invalidate();
    }
    selectionAfterDrag_.clear();
    selectionBeforeDrag_.clear();
}

// --- Drops -----------------------------------------------------------------------------------

NodeRef QLFoldersForm::dropTargetFolder(int32_t c, int32_t row) const
{
    const QLFolderListControl* col = column(c);
    if (!col)
        return nullptr;
    // A folder row takes the drop itself; otherwise it goes to the column's own folder, which is
    // null for a column that shows none.
    if (NodeBase* folder = asFolder(col->itemAt(row)))
        return NodeRef(folder);
    return col->folder();
}

uint32_t QLFoldersForm::dropEffect(const NodeRef& target, const QV::UIA::DragDropData& drag) const
{
    if (!target || !tree_ || !target->isPopulated() || !tree_->isLoaded() || tree_->isLocked())
        return 0;
    const bool ctrl = (drag.keyState & QV::UIA::KeyCode::ModCtrl) != 0;
    const BrowserListDropData* payload = BrowserListDropData::find(drag);
    if (!payload) {
        // One acceptable file is enough to allow the drop of the whole list, and files from
        // outside are only ever copied.
        QV::UIA::FileListClipBoardFormat files;
        if (!drag.getData(files))
            return 0;
        for (const QV::GP::FileName& file : files.files())
            if (tree_->accepts(file))
                return pw::DROPEFFECT_COPY;
        return 0;
    }
    // The form's own drag is recognised by the address of its payload. It is refused in the folder
    // it came from and where the representative item's name is already taken.
    if (payload == &dragData_) {
        if (target == menuFolder_ || !clickedItem_ || hasChildNamed(*target, clickedItem_->name()))
            return 0;
        // A folder can go neither into itself nor below itself: with "a" holding "b", dragging "a"
        // onto "b" would cut both off from the tree.
        if (!clickedItem_->isLeaf() &&
            (target.get() == clickedItem_.get() || containsItem(NodeRef(asFolder(clickedItem_)), *target)))
            return 0;
        return ctrl ? pw::DROPEFFECT_COPY : pw::DROPEFFECT_MOVE;
    }
    for (const BrowserDragPath* record : payload->paths())
        if (record && record->path.kind() != BPath::kImplementation && tree_->accepts(record->path.toFileName()))
            return pw::DROPEFFECT_COPY;
    return 0;
}

bool QLFoldersForm::dragOver(int32_t c, int32_t row, QV::UIA::DragDropData& drag)
{
    QLFolderListControl* col = column(c);
    if (!col)
        return false;
    const uint32_t effect = dropEffect(dropTargetFolder(c, row), drag);
    if (effect)
        drag.acceptDrop(col->dropTarget(), effect);
    // The countdown restarts only when the pointer reaches another cell, so resting on one lets
    // tick() run it down. It is armed even where the effect is 0, so a folder that refuses the
    // drop can still be opened by hovering.
    if (tree_ && !tree_->isLocked() && (c != hoverColumn_ || row != hoverRow_)) {
        hoverColumn_ = c;
        hoverRow_ = row;
        hoverCountdown_ = kHoverTicks;
    }
    return effect != 0;
}

bool QLFoldersForm::drop(int32_t c, int32_t row, QV::UIA::DragDropData& drag)
{
    // A drop ends the hover: nothing opens after it.
    hoverCountdown_ = -1;
    const NodeRef target = dropTargetFolder(c, row);
    if (!target || !tree_)
        return true;
    const BrowserListDropData* payload = BrowserListDropData::find(drag);
    if (!payload) {
        QV::UIA::FileListClipBoardFormat files;
        if (drag.getData(files))
            for (const QV::GP::FileName& file : files.files())
                addDroppedFile(target, file);
        return true;
    }
    if (payload == &dragData_) {
        // The effect is worked out again from the state at the drop, so a changed Ctrl key or a
        // target that no longer qualifies counts; 0 changes nothing.
        const uint32_t effect = dropEffect(target, drag);
        const ItemList items = selectedItems_;
        if (effect == pw::DROPEFFECT_COPY) {
            for (const ItemRef& item : items)
                copyItem(*tree_, target, item);
            selectionAfterDrag_ = selectionBeforeDrag_;
            dropped_ = true;
        } else if (effect == pw::DROPEFFECT_MOVE) {
            const NodeRef from = menuFolder_;
            for (const ItemRef& item : items)
                tree_->moveItem(from, target, item);
            // The target's column will select the moved item. The source folder's old entry, if it
            // names that item, finds no row any more and clears its column.
            selectionAfterDrag_[target] = clickedItem_;
            dropped_ = true;
        }
        return true;
    }
    for (const BrowserDragPath* record : payload->paths())
        if (record)
            addDroppedFile(target, record->path.toFileName());
    return true;
}

// Returns the new folder so that the caller can scan its contents into it; a link, which has
// nothing to scan, returns null.
NodeRef addDroppedName(Tree& tree, const NodeRef& target, const QV::GP::FileName& file)
{
    if (!target || file.isNone())
        return nullptr;
    // Outside lists name folders with a trailing separator (the file-list
    // format adds it), engine paths convert to folder names.
    if (isFolderName(file))
        return tree.addFolder(target, lastComponent(file.fullPath()));
    tree.addLeaf(target, file.composePathString(true), file);
    return nullptr;
}

void QLFoldersForm::addDroppedFile(const NodeRef& target, const QV::GP::FileName& file)
{
    if (!tree_)
        return;
    if (const NodeRef added = addDroppedName(*tree_, target, file))
        scanFolderRecursive(*tree_, added, file, true);
}

void QLFoldersForm::openHoveredRow()
{
    QLFolderListControl* col = column(hoverColumn_);
    if (!col || !col->folder())
        return;
    const ItemRef item = col->itemAt(hoverRow_);
    if (!item)
        return;
    if (item->isLeaf()) {
        col->clearSelection(true);
        col->invalidate();
        // The null entry makes restoreSelection clear this column instead of bringing back the row
        // selected before the drag.
        selectionAfterDrag_[col->folder()] = nullptr;
        return;
    }
    // A row that is already current keeps its selection, and only the glide below runs.
    if (col->currentRow() != hoverRow_) {
        const NodeRef folder = col->folder();
        col->clearSelection(false);
        col->selectRow(hoverRow_, true);
        col->invalidate();
        selectionAfterDrag_[folder] = item;
    }
    glideTo(std::max(hoverColumn_ - 1, 0), std::min(hoverColumn_ + 1, columnCount() - 1));
}

} // namespace QL
