#pragma once
// One column of the quick-load folders form (ql_folders_form.h): the
// children of one quick-load folder as rows of an icon and a name, folders
// first, each group by name without regard to case (the tree's display
// order). The column listens to its tree and keeps its rows current: an
// addition or a move in appends and sorts, a removal or a move out drops
// the item's rows, a rename sorts and carries every row's selected flag
// over to the row's new place. After an addition or a removal the selected
// flags stay on the same row numbers: the form clears a column's selection
// before items leave it.
//
// A folder's name is edited in place (the list's text edit, a
// QLTextEditControl) in a tree that is loaded and not locked; the commit
// renames the item of the current row, which the tree refuses for a name
// the folder has already (the old name stays). Escape and an empty text
// change nothing. A removal of the row being edited ends the edit without
// committing.
//
// Typing a digit or a capital letter selects the first row whose name's
// first byte, upper-cased, is not below the key (the last row when none
// is) and passes the key on, so that the form sees it too.
//
// A column without a folder is hidden and disabled and keeps its place in
// the form's layout; a folder not yet populated shows no rows and asks for
// the width 100 until it is shown again.
//
// Registered as "QLFolderListControl"; the form copies its template column
// from the form resource into every new column.
//
// Threads: GUI thread (the tree's notifications come on the thread that
// changes it, which is the GUI thread once the tree is loaded).

#include "ui/quickload/quick_load_tree.h"

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/resource_ref.h"
#include "ui/toolkit/text_edit_control.h"

#include <cstdint>
#include <set>

namespace QL {

// The name edit: the caret stays in view while typing past the right
// edge, and the selection is drawn as its own run.
class QLTextEditControl : public QV::QGL::TextEditControl {
public:
    void draw(QV::UIA::Picture& picture) override;
    // The byte offset of the first character shown while editing.
    std::size_t visibleStart() const noexcept { return visibleStart_; }

private:
    std::size_t visibleStart_ = 0;
};

class QLFolderListControl : public QV::QGL::DETAIL::ListControlDefImpl,
                            public QV::QGL::ControlListener,
                            public TreeListener {
public:
    static constexpr const char* kClassName = "QLFolderListControl";
    static constexpr int32_t kIconColumn = 0;
    static constexpr int32_t kNameColumn = 1;
    static constexpr int32_t kIconStripPicture = 219;
    static constexpr int32_t kUnpopulatedWidth = 100;
    static constexpr int32_t kInitialPreferredWidth = 150;
    // Room the name cell's text keeps at each side.
    static constexpr int32_t kTextMargin = 2;

    static QV::QGL::Control* create();

    QLFolderListControl();
    ~QLFolderListControl() override;

    // Shows the folder of the tree (null: nothing): listens to the tree,
    // takes the icon frames of its kind, resets the current and marker
    // rows, shows and enables the column exactly when it has a folder,
    // measures its preferred width and takes the folder's children, sorted,
    // when it is populated.
    void setFolder(Tree* tree, const NodeRef& folder);
    const NodeRef& folder() const noexcept { return folder_; }
    Tree* tree() const noexcept { return tree_; }
    // Null for a row outside the rows.
    ItemRef itemAt(int32_t row) const;
    // The first row holding that item, -1 when none does.
    int32_t rowOf(const Item& item) const;
    // The items of the selected rows, in row order.
    ItemList selectedItems() const;
    bool isWritable() const noexcept;

    // The icon strips: the first drawn at the icon cell's left edge, the
    // second (when set) right of it; 0 leaves none.
    void setIconStripPicture(int32_t id);
    void setSecondIconStripPicture(int32_t id);
    int32_t secondIconStripPictureId() const noexcept { return secondStrip_.id(); }
    int32_t linkIconFrame() const noexcept { return linkIconFrame_; }
    int32_t folderIconFrame() const noexcept { return folderIconFrame_; }
    // The folder arrow drawn at the right end of folder rows (0: none).
    void setArrowPicture(int32_t id);
    int32_t arrowPictureId() const noexcept { return arrow_.id(); }

    // Public settings of the owners (the form's column-created handler).
    int32_t preferredWidth = kInitialPreferredWidth;
    int32_t arrowWidth = 11;
    int32_t arrowTop = 0;
    int32_t arrowFrame = 0;

    // --- List slots ----------------------------------------------------------------------------
    int32_t rowCount() const override { return int32_t(rows_.size()); }
    std::string cellText(int32_t row, int32_t column) const override;
    bool isRowSelected(int32_t row) const override { return selected_.count(row) != 0; }
    void setRowSelected(int32_t row, bool selected) override;
    int32_t rowIcon(int32_t row, int32_t column) const override;
    bool isCellEditable(int32_t row, int32_t column) const override;
    int32_t dropPosition(int32_t row, const QV::UIA::DragDropData& drag) const override;

    // --- Control -----------------------------------------------------------------------------------
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void layout() override;
    bool readResource(QV::GP::Stream& stream) override;

    // The name edit's commit (the edit reports to the list's listeners).
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // --- Tree listener -------------------------------------------------------------------------
    void itemAdded(const NodeRef& parent, const ItemRef& item) override;
    void itemRemoving(const NodeRef& parent, const ItemRef& item) override;
    void itemMoving(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemRenamed(const NodeRef& parent, const ItemRef& item) override;
    void treeDestroyed(Tree& tree) override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;
    std::unique_ptr<QV::QGL::TextEditControl> createEditControl(int32_t kind) override;

private:
    void ensureColumns();
    void sortRows();
    void addRow(const ItemRef& item);
    void removeRowsOf(const Item& item);
    void measurePreferredWidth();
    // Type-ahead for a key code without modifier bits.
    void jumpTo(int32_t key);
    // Up and Down: the next or previous row becomes the one selected.
    bool stepRow(int32_t delta);
    void listenTo(Tree* tree);

    std::set<int32_t> selected_;
    NodeRef folder_;
    Tree* tree_ = nullptr;
    ItemList rows_;
    int32_t linkIconFrame_ = -1;
    int32_t folderIconFrame_ = -1;
    QV::QGL::DETAIL::PictureRef secondStrip_;
    QV::QGL::DETAIL::PictureRef arrow_;
    int32_t layoutDepth_ = 0;
};

} // namespace QL
