#pragma once
// Tree controls: nodes with a text and a 64-bit data word, shown one row
// each (children indented below their parent while it is expanded) in a
// scrollable pane, registered as "Tree". A press on a node's expander
// toggles it, elsewhere on its row selects it; listeners hear
// kValueChangedEvent with the selected node (TreeNode*) after the tree is
// consistent. A press that opens a node tells kTreeNodeOpeningEvent with
// the node first, so that a listener may fill its children on demand; a
// node marked expandable shows its expander before it has any. Every press
// or double click in the pane tells kTreePressedEvent (the mouse record)
// before it acts, so that the listener can hand the tree the keys.
//
// Resource part "TREE" version 1 after the control part: i32 row height,
// i32 indent, i32 font id.
//
// Threads: GUI thread.

#include "ui/toolkit/scrollable_pane.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::QGL {

class Font;

// Told with the mouse record (MouseButtonEventData*) of a press or double
// click in the pane, before the tree acts on it.
inline constexpr int32_t kTreePressedEvent = 100101;
// Told with the node (TreeNode*) before a press opens it.
inline constexpr int32_t kTreeNodeOpeningEvent = 100108;

struct TreeNode {
    std::string text;
    uint64_t data = 0;
    bool expanded = false;
    // Shows the expander while the children are not listed yet.
    bool expandable = false;
    bool hasExpander() const noexcept { return expandable || !children.empty(); }
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;
};

class TreeControl : public ScrollablePaneControl {
public:
    static const uint32_t kTreeTag;
    static constexpr uint32_t kTreeVersion = 1;

    static const char* className() noexcept { return "Tree"; }
    static Control* create();

    TreeControl();

    // The invisible root; its children are the top rows.
    TreeNode& root() noexcept { return root_; }
    // Appends a node under the parent (null: the root).
    TreeNode* addNode(TreeNode* parent, const std::string& text, uint64_t data = 0);
    // Deletes the node and its children (the selection goes with them).
    void removeNode(TreeNode* node);
    void clear();
    void setExpanded(TreeNode* node, bool expanded);
    TreeNode* selectedNode() const noexcept { return selected_; }
    // Selects and shows the node (its parents expanded); null clears.
    void selectNode(TreeNode* node, bool notify = true);

    // The rows shown now, in order, and each one's depth.
    int32_t visibleRowCount() const { return int32_t(rows().size()); }
    TreeNode* nodeAtRow(int32_t row) const;
    int32_t rowOf(const TreeNode* node) const;
    int32_t rowHeight() const noexcept { return rowHeight_; }
    void setRowHeight(int32_t pixels);
    int32_t indent() const noexcept { return indent_; }
    void setFont(int32_t id);

    // --- Control -------------------------------------------------------------------
    void attach(Form& form) override;
    void detach() override;
    PanePoint contentExtent() const override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

protected:
    void drawContent(QV::UIA::Picture& picture) override;
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;

private:
    struct VisibleRow {
        TreeNode* node;
        int32_t depth;
    };
    const std::vector<VisibleRow>& rows() const;
    void changed();

    TreeNode root_;
    TreeNode* selected_ = nullptr;
    int32_t rowHeight_ = 16;
    int32_t indent_ = 14;
    uint32_t textColour_ = 0xFFE0E0E0u;
    DETAIL::FontRef font_;
    mutable std::vector<VisibleRow> rows_;
    mutable bool rowsValid_ = false;
};

} // namespace QV::QGL
