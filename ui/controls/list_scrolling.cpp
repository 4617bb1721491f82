/*
 * Turns a row number into a pixel offset, row times row height, negated because offsets move the
 * content, and hands it to the pane's scrollTo.
 */
#include "ui/controls/list_scrolling.h"

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/tree_control.h"

void ensureListRowVisible(QV::QGL::ListControl2& list, int32_t row)
{
    const int32_t h = list.rowHeight();
    const int32_t visible = list.clientRect().height();
    QV::QGL::PanePoint offset = list.scrollOffset();
    // With h 20, visible 100 and offset 0, row 7 ends at 160 and offset.y becomes -60.
    if (row * h + h > visible - offset.y)
        offset.y = visible - row * h - h;
    // Comes second so that a row taller than the view shows its top.
    if (row * h < -offset.y)
        offset.y = -row * h;
    list.scrollTo(offset);
}

void centreTreeNode(QV::QGL::TreeControl& tree, const QV::QGL::TreeNode* node)
{
    if (!node)
        return;
    const int32_t row = tree.rowOf(node);
    if (row < 0)
        return;
    QV::QGL::PanePoint offset = tree.scrollOffset();
    offset.y = tree.clientRect().height() / 2 - row * tree.rowHeight();
    tree.scrollTo(offset);
    tree.invalidate();
}
