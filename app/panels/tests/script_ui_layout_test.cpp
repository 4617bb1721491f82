// The placement grid of a script's user interface: who keeps a contested
// cell, where the others go, what hides, and the heights a declared or an
// automatic layout gives.
#include "app/panels/script_ui_layout.h"

#include "engine/script/script_control_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs controls through the placement grid and compares where they end up with tables of expected
// places. An item carries its wish (column, row and size, one cell by default), and placement
// writes the outcome into the same item. The first test resets a grid for each case and checks the
// returned height along with the items. The second reads single cells, asks for free areas and
// turns declared heights into row counts.
ScriptGridItem item(int32_t kind, int32_t index, int32_t column, int32_t row, int32_t width = 1, int32_t height = 1)
{
    ScriptGridItem i;
    i.kind = kind;
    i.index = index;
    i.column = column;
    i.row = row;
    i.width = width;
    i.height = height;
    return i;
}

// The outcome for the item at the same index, in declared order rather than pass order. A hidden
// control has -1 for both coordinates.
struct Expected {
    bool placed;
    int32_t column;
    int32_t row;
};

TEST(ScriptUiLayout, PlacementFollowsThePassOrderAndTheGrid)
{
    struct Case {
        const char* what;
        int32_t rows;
        std::vector<ScriptGridItem> items;
        std::vector<Expected> expected;
        // Counted in units of two grid rows, rounded up and at least 1: a button in row 2 ends
        // after 3 rows, which gives 2.
        int32_t automaticHeight;
    };
    std::vector<ScriptGridItem> fill;
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 6; ++c)
            fill.push_back(item(kScriptControlButton, r * 6 + c, c, r));
    // The 36 buttons fill the 6 x 6 grid, so this menu finds no cell.
    fill.push_back(item(kScriptControlMenu, 0, 0, 0));
    std::vector<Expected> fillExpected;
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 6; ++c)
            fillExpected.push_back({true, c, r});
    fillExpected.push_back({false, -1, -1});

    // A knob wished into row 5 would need rows 5 and 6 of a grid that ends at 5, so it moves to
    // row 4.
    const std::vector<Case> cases = {
        {"no controls", 6, {}, {}, 1},
        // A knob declared first still loses the cell to a button: buttons
        // come first in the pass order; the knob goes to the first free place.
        {"two controls on one cell",
         6,
         {item(kScriptControlKnob, 0, 2, 2), item(kScriptControlButton, 0, 2, 2)},
         {{true, 0, 0}, {true, 2, 2}},
         2},
        {"a full grid hides the last", 6, fill, fillExpected, 3},
        {"a knob in the last row goes one up", 6, {item(kScriptControlKnob, 0, 1, 5)}, {{true, 1, 4}}, 3},
        {"three wide at column 5",
         6,
         {item(kScriptControlButton, 0, 0, 0), item(kScriptControlLabel, 0, 5, 0, 3, 1)},
         {{true, 0, 0}, {true, 1, 0}},
         1},
        {"a negative cell goes anywhere", 6, {item(kScriptControlSwitch, 0, -1, 3)}, {{true, 0, 0}}, 1},
        {"wider than the grid hides", 6, {item(kScriptControlLabel, 0, 0, 0, 9, 1)}, {{false, -1, -1}}, 1},
        {"taller than the rows hides", 6, {item(kScriptControlTable, 0, 0, 0, 1, 7)}, {{false, -1, -1}}, 1},
        {"a 2 x 2 control", 16, {item(kScriptControlLabel, 0, 1, 1, 2, 2)}, {{true, 1, 1}}, 2},
    };
    for (const Case& c : cases) {
        ScriptUiGrid grid;
        grid.reset(c.rows);
        // A copy, because the cases are const and placement writes into the items.
        std::vector<ScriptGridItem> items = c.items;
        const int32_t height = placeScriptControls(grid, items);
        EXPECT_EQ(height, c.automaticHeight) << c.what;
        // Must stop the test on a mismatch, as the loop indexes both vectors.
        ASSERT_EQ(items.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].placed, c.expected[i].placed) << c.what << " item " << i;
            EXPECT_EQ(items[i].placedColumn, c.expected[i].column) << c.what << " item " << i;
            EXPECT_EQ(items[i].placedRow, c.expected[i].row) << c.what << " item " << i;
        }
    }
}

TEST(ScriptUiLayout, ACellHoldsItsControlsCodeOnceAndTheRowsFollowTheHeight)
{
    ScriptUiGrid grid;
    grid.reset(scriptGridRows(-1));
    std::vector<ScriptGridItem> items = {item(kScriptControlKnob, 3, 0, 0), item(kScriptControlLabel, 1, 1, 1, 2, 2)};
    placeScriptControls(grid, items);
    // The code joins a thousand for the kind with the control's index: knob 3 gives 5003, label 1
    // gives 4001, and 0 is an empty cell.
    EXPECT_EQ(grid.cell(0, 0), 5003);
    EXPECT_EQ(grid.cell(0, 1), 5003) << "a knob takes two half-rows";
    EXPECT_EQ(grid.cell(0, 2), 0);
    for (int32_t c : {1, 2})
        for (int32_t r : {1, 2})
            EXPECT_EQ(grid.cell(c, r), 4001);
    EXPECT_FALSE(grid.cellsFree(1, 2, 1, 1));
    EXPECT_TRUE(grid.cellsFree(3, 0, 3, 6));
    EXPECT_FALSE(grid.cellsFree(4, 0, 3, 1)) << "past the sixth column";
    // An area of no size counts as free even on the knob's cell.
    EXPECT_TRUE(grid.cellsFree(0, 0, 0, 0));

    struct Height {
        int32_t declared;
        int32_t rows;
    };
    // Two rows per declared unit, capped at 16; -1 and 0 give 6.
    for (const Height h : {Height{-1, 6}, Height{0, 6}, Height{1, 2}, Height{8, 16}, Height{9, 16}, Height{1000, 16}})
        EXPECT_EQ(scriptGridRows(h.declared), h.rows) << h.declared;
    ScriptUiGrid tall;
    tall.reset(scriptGridRows(9));
    int32_t column = -1, row = -1;
    ASSERT_TRUE(tall.findFreeCells(1, 16, column, row));
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(tall.findFreeCells(1, 17, column, row));
}

} // namespace
