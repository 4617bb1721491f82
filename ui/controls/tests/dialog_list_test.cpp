// The dialog list: the dialog-list look, and texts in every column, an
// icon column too.
#include "controls_form_support.h"

#include "ui/controls/dialog_list.h"

#include "app/option_dialogs.h"

namespace {

class DialogListTest : public controlstest::ControlsFormTest {};

TEST_F(DialogListTest, RowsShowTheirTextsInEveryColumnOverTheRowBackground)
{
    DialogList& list = add(std::make_unique<DialogList>(), 83, {10, 10, 210, 110});
    EXPECT_TRUE(list.takesFocus());
    EXPECT_EQ(list.paneBackgroundColour(), kDialogListColour);
    list.setColumnCount(1);
    list.setColumnWidth(0, 150);
    list.setCellKind(0, QV::QGL::DETAIL::ListControlDefImpl::kIconCell);
    list.setHeaderHidden(true);
    list.setFont(1);
    const int32_t row = list.addRow();
    list.setCellText(row, 0, "Missing sample");
    list.refreshListData();
    pixel(0, 0);
    bool lit = false;
    for (int32_t x = 13; x < 100 && !lit; ++x)
        for (int32_t y = 13; y < 29 && !lit; ++y)
            lit = frame->backBuffer().at(x, y) != kDialogListColour;
    EXPECT_TRUE(lit) << "the text of an icon column is drawn";
}

} // namespace
