/*
 * Keeps a tree of owned nodes and shows it as a flat list of rows. rows() flattens the expanded
 * part on demand and caches it; drawing, hit testing and the content size all work from that list,
 * where row index times row height gives the position in the pane. Methods that alter the tree
 * call changed(), which drops the cache before anything measures it again. A press becomes a row,
 * then a node, then a call to setExpanded() or selectNode(), which notify listeners as their last
 * step.
 */
#include "ui/toolkit/tree_control.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>

namespace QV::QGL {

const uint32_t TreeControl::kTreeTag = partTag("TREE");

Control* TreeControl::create()
{
    return new TreeControl;
}

TreeControl::TreeControl()
{
    setTakesFocus(true);
    setPaneBackgroundColour(0xFF202020u);
    // rows() skips the children of a collapsed node, so a collapsed root would leave the pane
    // empty.
    root_.expanded = true;
}

void TreeControl::changed()
{
    // The cache must go first: contentExtent() counts rows() and would otherwise measure the old
    // tree.
    rowsValid_ = false;
    updateScrollRange();
    invalidate();
}

TreeNode* TreeControl::addNode(TreeNode* parent, const std::string& text, uint64_t data)
{
    TreeNode& under = parent ? *parent : root_;
    auto node = std::make_unique<TreeNode>();
    node->text = text;
    node->data = data;
    node->parent = &under;
    // The pointer stays good while siblings are added, since a growing vector moves the owning
    // pointers and not the nodes.
    TreeNode* added = node.get();
    under.children.push_back(std::move(node));
    changed();
    return added;
}

void TreeControl::removeNode(TreeNode* node)
{
    if (!node || node == &root_ || !node->parent)
        return;
    // Climbing from the selection finds it whether it is the node itself or lies deeper in its
    // branch. This has to precede the erase, which frees the nodes whose parent links are read
    // here.
    for (TreeNode* n = selected_; n; n = n->parent)
        if (n == node) {
            selected_ = nullptr;
            break;
        }
    auto& siblings = node->parent->children;
    std::erase_if(siblings, [&](const std::unique_ptr<TreeNode>& child) { return child.get() == node; });
    changed();
}

void TreeControl::clear()
{
    selected_ = nullptr;
    root_.children.clear();
    changed();
}

void TreeControl::setExpanded(TreeNode* node, bool expanded)
{
    if (!node || node == &root_ || node->expanded == expanded)
        return;
    node->expanded = expanded;
    // A selection hidden in a collapsed branch moves to the branch, and the
    // listeners hear of it as of any other: what they show for the
    // selection must follow the row that is lit.
    bool moved = false;
    // The climb starts at the selection's parent, so collapsing the selected node itself moves
    // nothing. With C selected in A > B > C, collapsing A selects A, while collapsing C leaves C
    // selected.
    if (!expanded)
        for (TreeNode* n = selected_ ? selected_->parent : nullptr; n; n = n->parent)
            if (n == node) {
                selected_ = node;
                moved = true;
                break;
            }
    changed();
    if (moved)
        notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(node));
}

void TreeControl::selectNode(TreeNode* node, bool notify)
{
    if (node == &root_)
        node = nullptr;
    // Ancestors are opened directly, without kTreeNodeOpeningEvent. The refresh below comes before
    // the comparison with selected_, because a node that is already selected may still have had
    // branches opened here.
    for (TreeNode* n = node ? node->parent : nullptr; n && n != &root_; n = n->parent)
        if (!n->expanded) {
            n->expanded = true;
            rowsValid_ = false;
        }
    if (!rowsValid_)
        changed();
    if (node == selected_)
        return;
    selected_ = node;
    const int32_t row = rowOf(node);
    // The offset is zero or negative as the content moves up. With rows of 16 in a pane 100 high,
    // row 9 ends at 160, so offset 0 becomes -60; from there row 2 starts at 32, above the visible
    // 60, and the offset becomes -32. Clearing the selection gives row -1 and scrolls nothing.
    if (row >= 0) {
        const int32_t visible = clientRect().height();
        PanePoint offset = scrollOffset();
        if (row * rowHeight_ < -offset.y)
            offset.y = -row * rowHeight_;
        else if ((row + 1) * rowHeight_ > visible - offset.y)
            offset.y = visible - (row + 1) * rowHeight_;
        scrollTo(offset);
    }
    invalidate();
    if (notify)
        notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(node));
}

const std::vector<TreeControl::VisibleRow>& TreeControl::rows() const
{
    if (rowsValid_)
        return rows_;
    rows_.clear();
    // Depth first without recursion: deep trees from files do not use the
    // stack up.
    std::vector<std::pair<const TreeNode*, std::size_t>> stack{{&root_, 0}};
    while (!stack.empty()) {
        // Each entry pairs a node with the index of its next child. Both references point into the
        // stack and may dangle after emplace_back(), so the index is advanced before the push.
        auto& [node, next] = stack.back();
        if (!node->expanded || next >= node->children.size()) {
            stack.pop_back();
            continue;
        }
        TreeNode* child = node->children[next++].get();
        // The root alone on the stack gives its children depth 0. For an expanded A holding B,
        // followed by C, the rows are A at 0, B at 1 and C at 0.
        rows_.push_back({child, int32_t(stack.size()) - 1});
        stack.emplace_back(child, 0);
    }
    rowsValid_ = true;
    return rows_;
}

TreeNode* TreeControl::nodeAtRow(int32_t row) const
{
    const auto& all = rows();
    return row >= 0 && std::size_t(row) < all.size() ? all[std::size_t(row)].node : nullptr;
}

int32_t TreeControl::rowOf(const TreeNode* node) const
{
    const auto& all = rows();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].node == node)
            return int32_t(i);
    return -1;
}

void TreeControl::setRowHeight(int32_t pixels)
{
    // drawContent() and handleContentEvent() divide by the row height, so it must never be zero.
    rowHeight_ = std::max(pixels, 1);
    changed();
}

void TreeControl::setFont(int32_t id)
{
    const int32_t before = font_.id();
    if (font_.set(id, form() ? form()->fontManager() : nullptr, form() ? form()->sizeVariant() : 0) || before != id)
        invalidate();
}

void TreeControl::attach(Form& form)
{
    ScrollablePaneControl::attach(form);
    // A font id set while detached had no manager to draw from, so the same id is set again with
    // the form's.
    font_.set(font_.id(), form.fontManager(), form.sizeVariant());
}

void TreeControl::detach()
{
    if (form())
        font_.release(form()->fontManager());
    ScrollablePaneControl::detach();
}

PanePoint TreeControl::contentExtent() const
{
    int32_t deepest = 0;
    for (const VisibleRow& row : rows())
        deepest = std::max(deepest, row.depth);
    // Computed in 64 bits and capped, so many rows or deep nesting cannot wrap. Text is not
    // measured: a deepest row of 2 with indent 14 gives 3 * 14 + 200 = 242.
    return {int32_t(std::min<int64_t>(int64_t(deepest + 1) * indent_ + 200, INT32_MAX)),
            int32_t(std::min<int64_t>(int64_t(rowHeight_) * visibleRowCount(), INT32_MAX))};
}

void TreeControl::drawContent(QV::UIA::Picture& picture)
{
    const Rect clip = picture.clipRect();
    // Only rows touching the clip are drawn: a clip from 40 to 100 with rows of 16 gives rows 2 to
    // 6.
    const int32_t first = std::max(clip.top / rowHeight_, 0);
    const int32_t last = clip.bottom / rowHeight_;
    const auto& all = rows();
    const int32_t width = std::max(contentExtent().x, clip.right);
    Font* f = font_.get();
    for (int32_t r = first; r <= last && std::size_t(r) < all.size(); ++r) {
        const VisibleRow& row = all[std::size_t(r)];
        const int32_t top = r * rowHeight_;
        if (row.node == selected_)
            picture.fillRect(0, top, width, rowHeight_, 0xFF3874D8u);
        const int32_t x = row.depth * indent_;
        if (row.node->hasExpander()) {
            // The expander: a plus or a minus.
            const int32_t cy = top + rowHeight_ / 2;
            picture.drawHorizontalLine(x + 3, cy, 7, textColour_);
            if (!row.node->expanded)
                picture.drawVerticalLine(x + 6, cy - 3, 7, textColour_);
        }
        if (f && f->trueType())
            f->trueType()->drawText(picture, x + indent_, top, std::max(width - x - indent_, 0), rowHeight_,
                                    textColour_, row.node->text, f->rendering() != Font::kRenderTwoLevels);
    }
}

bool TreeControl::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (code != QV::UIA::kMouseButtonEvent || !isEnabled())
        return false;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (mouse.action != QV::UIA::kMousePress && mouse.action != QV::UIA::kMouseDoubleClick)
        return true;
    notifyListeners(kTreePressedEvent, data);
    // Division truncates toward zero, so without this test y = -5 would hit row 0.
    if (y < 0)
        return true;
    const int32_t row = y / rowHeight_;
    TreeNode* node = nodeAtRow(row);
    if (!node)
        return true;
    const int32_t depth = rows()[std::size_t(row)].depth;
    // The expander takes one indent step: at depth 2 with indent 14, x from 28 to 41.
    const bool onExpander = x >= depth * indent_ && x < (depth + 1) * indent_;
    if ((onExpander || mouse.action == QV::UIA::kMouseDoubleClick) && node->hasExpander()) {
        const bool open = !node->expanded;
        // Told while the node is still collapsed, so children the listener adds are there when
        // setExpanded() refreshes the rows. The listener must not remove this node, which is used
        // again below.
        if (open)
            notifyListeners(kTreeNodeOpeningEvent, reinterpret_cast<intptr_t>(node));
        setExpanded(node, open);
    } else
        selectNode(node);
    return true;
}

bool TreeControl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kTreeTag, kTreeVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const int32_t rowHeight = s.readInt32();
    const int32_t indent = s.readInt32();
    const int32_t fontId = s.readInt32();
    if (!part.good())
        return false;
    // Nothing is applied until all three values have read well. The indent is stored first because
    // setRowHeight() refreshes the scroll range, which depends on it.
    indent_ = std::clamp(indent, 0, 1000);
    setRowHeight(rowHeight);
    setFont(fontId);
    return true;
}

bool TreeControl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kTreeTag, kTreeVersion);
    part.data().writeInt32(rowHeight_);
    part.data().writeInt32(indent_);
    part.data().writeInt32(font_.id());
    return part.finish();
}

} // namespace QV::QGL
