// The file tree: focusable, the program's list look, and a pane redraw
// that cannot re-enter itself.
#include "controls_form_support.h"

#include "ui/controls/file_tree.h"

namespace {

class FileTreeTest : public controlstest::ControlsFormTest {};

TEST_F(FileTreeTest, ItTakesTheFocusAndItsRedrawRunsOnceWhateverItAsksMeanwhile)
{
    FileTree& tree = add(std::make_unique<FileTree>(), 82, {10, 10, 210, 110});
    EXPECT_TRUE(tree.takesFocus());
    EXPECT_EQ(tree.paneBackgroundColour(), FileTree::kListColour);
    const int32_t before = tree.redrawCount();
    // The redraw updates the scroll range, which asks for a redraw again.
    tree.paneRedraw();
    EXPECT_EQ(tree.redrawCount(), before + 1);
    for (int32_t i = 0; i < 30; ++i)
        tree.addNode(nullptr, "node " + std::to_string(i));
    EXPECT_TRUE(tree.verticalBarShown());
    press(50, 15);
    EXPECT_TRUE(tree.isFocused());
}

} // namespace
