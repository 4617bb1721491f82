#pragma once
// Scrolling a browser list or tree to a row: the list just far enough that
// the row is whole in view, the tree so that the node's row sits at half
// the visible height.
//
// Threads: GUI thread.

#include <cstdint>

namespace QV::QGL {
class ListControl2;
class TreeControl;
struct TreeNode;
} // namespace QV::QGL

// With row height h, visible height H and vertical offset oy (0 or
// negative): a row ending below the view scrolls up to end at its bottom,
// one starting above it down to start at its top; the horizontal offset
// stays.
void ensureListRowVisible(QV::QGL::ListControl2& list, int32_t row);
// A null node does nothing.
void centreTreeNode(QV::QGL::TreeControl& tree, const QV::QGL::TreeNode* node);
