#include "ui/quickload/ql_folder_list.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/truetype_font.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <set>
#include <cctype>
#include <map>
#include <new>

namespace QL {

using QV::GP::Rect;
using QV::UIA::KeyCode;

namespace {

struct IconFrames {
    int32_t link;
    int32_t folder;
};

IconFrames iconFramesOf(int32_t kind) noexcept
{
    switch (kind) {
    case 0:
        return {2, 6};
    case 1:
        return {5, 6};
    case 2:
        return {1, 6};
    default:
        return {-1, -1};
    }
}

std::size_t nextUtf8(const std::string& text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    ++at;
    while (at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

} // namespace

// --- Name edit -------------------------------------------------------------------------------

void QLTextEditControl::draw(QV::UIA::Picture& picture)
{
    QV::QGL::Font* font = this->font();
    QV::QGL::DETAIL::TrueTypeFont* face = font ? font->trueType() : nullptr;
    if (!isEditing() || !face) {
        visibleStart_ = 0;
        TextEditControl::draw(picture);
        return;
    }
    const Rect& r = rect();
    panelRef().drawBackground(picture, r, 0);
    const std::string& text = editText();
    const auto& insets = panel().item().insets;
    const int32_t left = r.left + insets[0];
    const int32_t right = r.right - insets[1];
    // The caret stays in view: the shown text starts late enough that the
    // text up to the caret ends left of the right edge.
    const std::size_t caretAt = std::min(caret(), text.size());
    visibleStart_ = 0;
    while (visibleStart_ < caretAt && left + face->rangeWidth(text, visibleStart_, caretAt) >= right)
        visibleStart_ = nextUtf8(text, visibleStart_);
    const int32_t lineHeight = r.height();
    const int32_t top = r.top;
    const std::size_t from = std::clamp(std::min(selectionAnchor(), caret()), visibleStart_, text.size());
    const std::size_t to = std::clamp(std::max(selectionAnchor(), caret()), visibleStart_, text.size());
    const uint32_t normal = panel().textColour();
    const int32_t width = std::max(right - left, 0);
    if (from == to) {
        face->drawRange(picture, left, top, width, lineHeight, normal, text, visibleStart_, text.size());
    } else {
        // Before the selection, the selection on its box, the rest.
        const int32_t before = face->rangeWidth(text, visibleStart_, from);
        const int32_t selected = face->rangeWidth(text, from, to);
        face->drawRange(picture, left, top, width, lineHeight, normal, text, visibleStart_, from);
        const int32_t boxWidth = std::max(std::min(selected, right - (left + before)), 0);
        picture.fillRect(left + before, top + 2, boxWidth, std::max(lineHeight - 4, 0), font->colour(2));
        face->drawRange(picture, left + before, top, boxWidth, lineHeight, font->colour(1), text, from, to);
        const int32_t after = before + selected;
        if (after < width)
            face->drawRange(picture, left + after, top, width - after, lineHeight, normal, text, to, text.size());
    }
    if (isFocused()) {
        const int32_t at = face->rangeWidth(text, visibleStart_, caretAt);
        picture.drawVerticalLine(left + at, top + 2, std::max(lineHeight - 4, 0), normal);
    }
}

// --- Column ----------------------------------------------------------------------------------

QV::QGL::Control* QLFolderListControl::create()
{
    return new (std::nothrow) QLFolderListControl;
}

QLFolderListControl::QLFolderListControl()
{
    setTypeName(kClassName);
    setSelectionMode(kSelectSeveral);
    setRowsDraggable(true);
    setKeepsSelectionOnPress(true);
    setSelectButtons(3);
    setRowsAreDropTargets(true);
    setHeaderHidden(true);
    setIconPicture(kIconStripPicture);
    ensureColumns();
    addListener(this);
    setVisible(false);
    setEnabled(false);
}

QLFolderListControl::~QLFolderListControl()
{
    listenTo(nullptr);
}

void QLFolderListControl::listenTo(Tree* tree)
{
    if (tree == tree_)
        return;
    if (tree_)
        tree_->removeListener(this);
    tree_ = tree;
    if (tree_)
        tree_->addListener(this);
}

void QLFolderListControl::ensureColumns()
{
    if (columnCount() < 2)
        setColumnCount(2);
    setCellKind(kIconColumn, kIconCell);
    for (int32_t c = kNameColumn; c < columnCount(); ++c)
        setCellKind(c, c == kNameColumn ? kTextCell : kIconCell);
    for (int32_t c = 0; c < columnCount(); ++c)
        setHeaderText(c, "");
}

void QLFolderListControl::setFolder(Tree* tree, const NodeRef& folder)
{
    if (isEditing())
        endEdit(false);
    listenTo(tree);
    folder_ = folder;
    const IconFrames frames = iconFramesOf(tree ? tree->kind() : -1);
    linkIconFrame_ = frames.link;
    folderIconFrame_ = frames.folder;
    clearSelection(false);
    selected_.clear();
    rows_.clear();
    if (folder_ && folder_->isPopulated()) {
        rows_ = folder_->list();
        sortRows();
    }
    rowsRemoved();
    const bool shown = folder_ != nullptr;
    setVisible(shown);
    setEnabled(shown);
    measurePreferredWidth();
    refreshListData();
    invalidate();
}

ItemRef QLFolderListControl::itemAt(int32_t row) const
{
    return row >= 0 && row < rowCount() ? rows_[std::size_t(row)] : ItemRef();
}

int32_t QLFolderListControl::rowOf(const Item& item) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == &item)
            return int32_t(i);
    return -1;
}

ItemList QLFolderListControl::selectedItems() const
{
    ItemList out;
    for (int32_t row : selected_)
        if (ItemRef item = itemAt(row))
            out.push_back(item);
    return out;
}

bool QLFolderListControl::isWritable() const noexcept
{
    return tree_ && tree_->isLoaded() && !tree_->isLocked();
}

void QLFolderListControl::sortRows()
{
    sortInDisplayOrder(rows_);
}

void QLFolderListControl::measurePreferredWidth()
{
    if (!folder_ || !folder_->isPopulated()) {
        preferredWidth = kUnpopulatedWidth;
        return;
    }
    int32_t widest = 0;
    if (QV::QGL::Font* f = font())
        for (const ItemRef& item : rows_)
            widest = std::max(widest, f->textWidth(std::string_view(item->name())));
    const auto& m = margins();
    preferredWidth = widest + arrowWidth + columnWidth(kIconColumn) + scrollbarThickness() + 2 * kTextMargin + m[0] +
                     m[2] + columnGap();
}

void QLFolderListControl::setRowSelected(int32_t row, bool selected)
{
    if (selected)
        selected_.insert(row);
    else
        selected_.erase(row);
}

std::string QLFolderListControl::cellText(int32_t row, int32_t column) const
{
    if (column != kNameColumn)
        return {};
    const ItemRef item = itemAt(row);
    return item ? item->name() : std::string();
}

int32_t QLFolderListControl::rowIcon(int32_t row, int32_t) const
{
    const ItemRef item = itemAt(row);
    if (!item || !folder_)
        return -1;
    return item->isLeaf() ? linkIconFrame_ : folderIconFrame_;
}

bool QLFolderListControl::isCellEditable(int32_t row, int32_t column) const
{
    const ItemRef item = itemAt(row);
    return column == kNameColumn && item && !item->isLeaf() && isWritable();
}

int32_t QLFolderListControl::dropPosition(int32_t row, const QV::UIA::DragDropData&) const
{
    if (!tree_ || !folder_ || tree_->isLocked() || !folder_->isPopulated())
        return kDropNowhere;
    const ItemRef item = itemAt(row);
    return item && !item->isLeaf() ? kDropOnRow : kDropOnList;
}

void QLFolderListControl::setIconStripPicture(int32_t id)
{
    setIconPicture(id);
}

void QLFolderListControl::setSecondIconStripPicture(int32_t id)
{
    QV::QGL::PictureManager* pictures = isAttached() ? form()->pictureManager() : nullptr;
    secondStrip_.set(id, pictures, 0);
    invalidate();
}

void QLFolderListControl::setArrowPicture(int32_t id)
{
    QV::QGL::PictureManager* pictures = isAttached() ? form()->pictureManager() : nullptr;
    arrow_.set(id, pictures, 0);
    invalidate();
}

void QLFolderListControl::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const Rect& rect)
{
    ListControlDefImpl::paintItem(picture, row, column, rect);
    const int32_t id = columnAtPosition(column);
    const ItemRef item = itemAt(row);
    if (!item)
        return;
    if (id == kIconColumn && secondStrip_) {
        // The second strip's frame right of the first one's.
        const QV::UIA::Picture& strip = *secondStrip_.get();
        const int32_t frame = rowIcon(row, id);
        const int32_t firstWidth = iconPictureId() != 0 && font() ? rect.height() : 0;
        if (frame >= 0 && frame < strip.frames())
            QV::UIA::copyPicture(picture, rect.left + firstWidth, rect.top, strip, frame);
    }
    if (id == kNameColumn && !item->isLeaf() && arrow_) {
        const QV::UIA::Picture& arrow = *arrow_.get();
        if (arrowFrame >= 0 && arrowFrame < arrow.frames())
            QV::UIA::copyPicture(picture, rect.right - arrowWidth, rect.top + arrowTop, arrow, arrowFrame);
    }
}

std::unique_ptr<QV::QGL::TextEditControl> QLFolderListControl::createEditControl(int32_t kind)
{
    if (kind != kTextCell)
        return ListControlDefImpl::createEditControl(kind);
    auto edit = std::make_unique<QLTextEditControl>();
    edit->setFont(fontId());
    // The name opens selected, whatever the program's text edits do, so
    // that what the user types replaces "new folder" or the old name.
    edit->setSelectsAllOnEdit(true);
    // Typing stops where the folder's directory could take no longer name.
    edit->setMaxLength(uint32_t(kMaxNameBytes));
    return edit;
}

void QLFolderListControl::attach(QV::QGL::Form& form)
{
    ListControlDefImpl::attach(form);
    setTruncationTexts("...", headerTruncationText());
    secondStrip_.set(secondStrip_.id(), form.pictureManager(), 0);
    arrow_.set(arrow_.id(), form.pictureManager(), 0);
}

void QLFolderListControl::detach()
{
    QV::QGL::PictureManager* pictures = isAttached() ? form()->pictureManager() : nullptr;
    // The arrow is forgotten: an owner sets it again for a new form.
    arrow_.release(pictures);
    arrow_.set(0, nullptr, 0);
    secondStrip_.release(pictures);
    ListControlDefImpl::detach();
}

bool QLFolderListControl::readResource(QV::GP::Stream& stream)
{
    if (!ListControlDefImpl::readResource(stream))
        return false;
    ensureColumns();
    setHeaderHidden(true);
    setSelectionMode(kSelectSeveral);
    return true;
}

void QLFolderListControl::layout()
{
    ListControlDefImpl::layout();
    if (layoutDepth_ > 0)
        return;
    ++layoutDepth_;
    // The client area already leaves out a shown scroll bar.
    const int32_t rest = clientRect().width() - columnWidth(kIconColumn) - columnGap();
    if (rest > 0 && rest != columnWidth(kNameColumn))
        setColumnWidth(kNameColumn, rest);
    --layoutDepth_;
}

bool QLFolderListControl::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kKeyDownEvent && data && !isEditing() && folder_ && isFocused()) {
        const int32_t key = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key & KeyCode::KeyMask;
        if ((key == KeyCode::Up || key == KeyCode::Down) && stepRow(key == KeyCode::Up ? -1 : 1))
            return true;
    }
    const bool handled = ListControlDefImpl::handleEvent(code, data);
    if (code == QV::UIA::kKeyDownEvent && data && !isEditing() && folder_ && isFocused()) {
        const int32_t key = reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key & KeyCode::KeyMask;
        if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
            jumpTo(key);
            return false;
        }
    }
    return handled;
}

bool QLFolderListControl::stepRow(int32_t delta)
{
    if (rows_.empty())
        return false;
    const int32_t from = currentRow();
    const int32_t to = from < 0 ? (delta > 0 ? 0 : rowCount() - 1) : std::clamp(from + delta, 0, rowCount() - 1);
    if (to != from || !isRowSelected(to)) {
        clearSelection(true);
        selectRow(to, true);
    }
    ensureRowVisible(to);
    invalidate();
    return true;
}

void QLFolderListControl::jumpTo(int32_t key)
{
    int32_t row = -1;
    for (int32_t r = 0; r < rowCount(); ++r) {
        const std::string& name = rows_[std::size_t(r)]->name();
        if (!name.empty() && std::toupper(static_cast<unsigned char>(name[0])) >= key) {
            row = r;
            break;
        }
    }
    if (row < 0)
        row = rowCount() - 1;
    clearSelection(true);
    if (row >= 0) {
        selectRow(row, true);
        if (scrollsSelectionIntoView())
            ensureRowVisible(row);
    }
    invalidate();
}

bool QLFolderListControl::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId != kTextEditorId || code != QV::QGL::kValueChangedEvent || !data)
        return false;
    const auto& result = *reinterpret_cast<const QV::QGL::TextEditResult*>(data);
    const ItemRef item = itemAt(currentRow());
    // Escape drops the entry without a commit; an Escape record is refused
    // all the same.
    if (!item || !tree_ || !folder_ || result.text.empty() ||
        (result.key && (result.key->key & KeyCode::KeyMask) == KeyCode::Esc))
        return true;
    tree_->renameItem(folder_, item, result.text);
    return true;
}

// --- Tree listener -------------------------------------------------------------------------

void QLFolderListControl::addRow(const ItemRef& item)
{
    // The new row may sort before selected ones: the marks and the current
    // row stay with their items, so that the row marked is still the folder
    // the next column shows.
    std::set<const Item*> marked;
    for (const int32_t r : selected_)
        if (r >= 0 && r < rowCount())
            marked.insert(rows_[std::size_t(r)].get());
    const ItemRef current = itemAt(currentRow());
    rows_.push_back(item);
    sortRows();
    selected_.clear();
    for (int32_t r = 0; r < rowCount(); ++r)
        if (marked.count(rows_[std::size_t(r)].get()))
            selected_.insert(r);
    if (current) {
        const int32_t row = rowOf(*current);
        if (row >= 0 && isRowSelected(row))
            selectRow(row, false); // current again without a word: its flag is on already
    }
    measurePreferredWidth();
    refreshListData();
    invalidate();
}

void QLFolderListControl::removeRowsOf(const Item& item)
{
    if (isEditing()) {
        const ItemRef edited = itemAt(editedCell().row);
        if (edited.get() == &item)
            endEdit(false);
    }
    const std::size_t before = rows_.size();
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const ItemRef& row) { return row.get() == &item; }),
                rows_.end());
    if (rows_.size() == before)
        return;
    selected_.erase(selected_.lower_bound(rowCount()), selected_.end());
    rowsRemoved();
    refreshListData();
    invalidate();
}

void QLFolderListControl::itemAdded(const NodeRef& parent, const ItemRef& item)
{
    if (folder_ && parent == folder_ && folder_->isPopulated())
        addRow(item);
}

void QLFolderListControl::itemRemoving(const NodeRef& parent, const ItemRef& item)
{
    if (folder_ && parent == folder_)
        removeRowsOf(*item);
}

void QLFolderListControl::itemMoving(const NodeRef& from, const NodeRef&, const ItemRef& item)
{
    if (folder_ && from == folder_)
        removeRowsOf(*item);
}

void QLFolderListControl::itemMoved(const NodeRef&, const NodeRef& to, const ItemRef& item)
{
    if (folder_ && to == folder_ && folder_->isPopulated())
        addRow(item);
}

void QLFolderListControl::itemRenamed(const NodeRef& parent, const ItemRef& item)
{
    if (!folder_ || parent != folder_)
        return;
    std::map<const Item*, bool> wasSelected;
    for (int32_t r = 0; r < rowCount(); ++r)
        wasSelected[rows_[std::size_t(r)].get()] = isRowSelected(r);
    sortRows();
    selected_.clear();
    for (int32_t r = 0; r < rowCount(); ++r)
        if (wasSelected[rows_[std::size_t(r)].get()])
            selected_.insert(r);
    const int32_t row = rowOf(*item);
    if (row >= 0 && isRowSelected(row))
        selectRow(row, false); // current again without a word: its flag is on already
    if (row >= 0)
        ensureRowVisible(row);
    measurePreferredWidth();
    invalidate();
}

void QLFolderListControl::treeDestroyed(Tree& tree)
{
    if (&tree != tree_)
        return;
    tree_ = nullptr;
    folder_ = nullptr;
    rows_.clear();
    selected_.clear();
    rowsRemoved();
    setVisible(false);
    setEnabled(false);
}

} // namespace QL
