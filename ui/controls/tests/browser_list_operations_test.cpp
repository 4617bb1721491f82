// The browser's one-control operations on real toolkit controls: selected
// rows, the cell under a point inside or beside the cells, switch values,
// the value of a menu entry by path (a sub-menu's entry is 0) and the focus
// of a list's in-place editor.
#include "ui/controls/browser_list_operations.h"

#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include <gtest/gtest.h>

namespace {

using browserops::cellAtInside;

TEST(BrowserListOperationsTest, SelectedRowsAndCellsInsideTheList)
{
    QV::QGL::ListControl2 list;
    list.setColumnCount(2);
    list.setColumnWidth(0, 50);
    list.setColumnWidth(1, 50);
    list.setHeaderHidden(true);
    list.setRowHeight(16);
    list.setSelectionMode(QV::QGL::ListControl::kSelectSeveral);
    for (int i = 0; i < 4; ++i)
        list.addRow();
    EXPECT_EQ(browserops::countSelectedRows(list), 0);
    list.selectRow(1, true);
    list.selectRow(3, true);
    EXPECT_EQ(browserops::countSelectedRows(list), 2);

    // The expected cell for each point comes from the list's own cellAt, called through this base
    // reference, so the test ties cellAtInside to the list's hit test and not to a value of its
    // own.
    const QV::QGL::DETAIL::ListControlDefImpl& impl = list;
    // With the header hidden, four rows of 16 pixels end at y = 64, so y = 67 lies 3 pixels below
    // the last row.
    const QV::QGL::ListCell below = impl.cellAt({10, 4 * 16 + 3});
    // 7 is no row or column of this 4 by 2 list, so a value left unwritten stands out in the
    // checks below.
    int32_t row = 7, column = 7;
    EXPECT_FALSE(cellAtInside(list, {10, 4 * 16 + 3}, row, column));
    EXPECT_EQ(row, below.row) << "written even outside";
    EXPECT_EQ(column, below.column);
    // x = 60 falls in the second 50-pixel column and y = 56 in the row that spans 48 to 63, hence
    // cell {3, 1}.
    const QV::QGL::ListCell last = impl.cellAt({60, 3 * 16 + 8});
    ASSERT_EQ(last, (QV::QGL::ListCell{3, 1}));
    EXPECT_TRUE(cellAtInside(list, {60, 3 * 16 + 8}, row, column));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 1);
}

TEST(BrowserListOperationsTest, SwitchValuesAndMenuEntryValues)
{
    QV::QGL::SwitchControl toggle;
    // Only 0 counts as off; 1, 2 and 5 all count as on. The first element spells out std::pair
    // because the list's type is deduced from it, which bare braces cannot supply.
    for (const auto& [value, off] : {std::pair{0, true}, {1, false}, {2, false}, {5, false}}) {
        toggle.setValue(value);
        EXPECT_EQ(browserops::isSwitchOff(toggle), off) << value;
    }

    QV::QGL::PopupMenuControlBase menu;
    auto item = std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>("Piano", 1);
    // Wider than 32 bits on purpose: cut to 32 bits it would come back as 0x56789ABC and fail the
    // check below.
    item->value = 0x123456789ABCull;
    ASSERT_NE(menu.addMenuEntry({}, std::move(item)), nullptr);
    ASSERT_NE(menu.addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>("Strings", 0)), nullptr);
    auto inner = std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>("Violin", 2);
    inner->value = 42;
    // The path names the parent: {1} is "Strings", the second top-level entry, so "Violin" ends up
    // at {1, 0}.
    ASSERT_NE(menu.addMenuEntry({1}, std::move(inner)), nullptr);
    EXPECT_EQ(browserops::menuEntryValueAtPath(menu, {0}), std::optional<uint64_t>(0x123456789ABCull));
    EXPECT_EQ(browserops::menuEntryValueAtPath(menu, {1}), std::optional<uint64_t>(0)) << "a sub-menu's entry";
    EXPECT_EQ(browserops::menuEntryValueAtPath(menu, {1, 0}), std::optional<uint64_t>(42));
    EXPECT_EQ(browserops::menuEntryValueAtPath(menu, {}), std::nullopt) << "the root has no entry";
}

class BrowserListEditorTest : public qgl_test::ToolkitWindowTest {};

// A list whose cells the user may rename, as the group monitor's.
class EditableList : public QV::QGL::ListControl2 {
public:
    bool isCellEditable(int32_t, int32_t) const override { return true; }
};

TEST_F(BrowserListEditorTest, TheInPlaceEditorLosesItsFocusWhenTheEditEnds)
{
    QV::QGL::Form form;
    form.setResourceManager(&resources);
    form.setSize(200, 100);
    auto owned = std::make_unique<EditableList>();
    // Taken before the move below empties the pointer; from then on the form owns the list.
    EditableList& list = *owned;
    list.setRect({0, 0, 200, 100});
    form.addControl(std::move(owned));
    form.open();
    list.setColumnCount(1);
    list.setColumnWidth(0, 150);
    list.setCellKind(0, QV::QGL::ListControl::kTextCell);
    list.setCellText(list.addRow(), 0, "Group 1");
    // Without an editor made, nothing happens.
    browserops::setListCellEditorFocus(list, false);
    ASSERT_TRUE(list.beginEdit(0, 0));
    QV::QGL::TextEditControl* editor = list.editControl();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->id(), QV::QGL::ListControl::kTextEditorId);
    // Focus is given first, so that the later call with false has something to take away.
    browserops::setListCellEditorFocus(list, true);
    EXPECT_TRUE(editor->isFocused());
    browserops::setListCellEditorFocus(list, false);
    EXPECT_FALSE(editor->isFocused());
}

} // namespace
