// Scrolling a browser list to a row and centring a tree node, on lists of
// the headless toolkit; and the progress step of the progress bar.
#include "graph_test_support.h"

#include "ui/controls/list_scrolling.h"
#include "ui/controls/progress_bar.h"

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/tree_control.h"

#include <gtest/gtest.h>

namespace {

// Checks scroll offsets and bar values through the controls' own getters, with no pixels read.
// Each test builds its own control, puts it in a known state, calls one helper and compares the
// result. Vertical offsets are zero at the top and grow more negative further down.
class ListScrollingTest : public graphtest::GraphControlTest {};

TEST_F(ListScrollingTest, ARowComesWhollyIntoViewFromEitherSide)
{
    auto made = std::make_unique<QV::QGL::ListControl2>();
    made->setRowHeight(16);
    made->addRows(100);
    QV::QGL::ListControl2& list = add(std::move(made), {0, 0, 200, 160});
    const int32_t visible = list.clientRect().height();
    ASSERT_GT(visible, 32);
    // With 16 pixel rows, row 40 spans 640 to 656, so its bottom meets the view's bottom at
    // visible - 656. Row 10 starts at 160, hence -160 when reached from below.
    const struct {
        int32_t startOffset;
        int32_t row;
        int32_t offset;
    } cases[] = {
        {0, 2, 0},                             // in view: stays
        {0, 40, visible - 40 * 16 - 16},       // below: ends at the bottom
        {-640, 10, -160},                      // above: starts at the top
        {-640, 40, -640},                      // at the top already
    };
    for (const auto& c : cases) {
        list.scrollTo({0, c.startOffset});
        // Confirms the list took the start offset unchanged; a clamped start would test a
        // different case.
        ASSERT_EQ(list.scrollOffset().y, c.startOffset);
        ensureListRowVisible(list, c.row);
        EXPECT_EQ(list.scrollOffset().y, c.offset) << "row " << c.row << " from " << c.startOffset;
        EXPECT_EQ(list.scrollOffset().x, 0);
    }
}

TEST_F(ListScrollingTest, ATreeNodeIsCentredAndANullNodeChangesNothing)
{
    auto made = std::make_unique<QV::QGL::TreeControl>();
    QV::QGL::TreeControl& tree = add(std::move(made), {0, 0, 200, 160});
    QV::QGL::TreeNode* last = nullptr;
    for (int32_t i = 0; i < 60; ++i)
        last = tree.addNode(&tree.root(), "node " + std::to_string(i));
    tree.updateScrollRange();
    // Twenty rows above the last node, leaving content below it so that centring need not run into
    // the end of the range.
    const int32_t row = tree.rowOf(last) - 20;
    centreTreeNode(tree, tree.nodeAtRow(row));
    // The row's top edge, not its middle, lands on half the view height: for a height of 160 and
    // 16 pixel rows, row 39 would give 80 - 624 = -544.
    EXPECT_EQ(tree.scrollOffset().y, tree.clientRect().height() / 2 - row * tree.rowHeight());
    const QV::QGL::PanePoint kept = tree.scrollOffset();
    centreTreeNode(tree, nullptr);
    EXPECT_EQ(tree.scrollOffset(), kept);
}

TEST_F(ListScrollingTest, AProgressStepKeepsTheBarForANegativeFraction)
{
    ProgressBar& bar = add(std::make_unique<ProgressBar>(), {0, 0, 200, 20});
    bar.setProgress(0.4f, "Loading");
    EXPECT_FLOAT_EQ(bar.value(), 0.4f);
    EXPECT_EQ(bar.text(), "Loading");
    // The text is still replaced; only the value stays at 0.4.
    bar.setProgress(-1.0f, "Almost");
    EXPECT_FLOAT_EQ(bar.value(), 0.4f);
    EXPECT_EQ(bar.text(), "Almost");
}

} // namespace
