// The extended list base: its style at construction, the notice before
// each pane redraw and the scroll position kept over a refill.
#include "controls_form_support.h"

#include "ui/controls/list2_control_ex.h"

namespace {

class List2ControlExTest : public controlstest::ControlsFormTest {
protected:
    void TearDown() override
    {
        List2ControlEx::setDefaultIconStrip(0);
        ControlsFormTest::TearDown();
    }
};

TEST_F(List2ControlExTest, TheSharedStyleAndTheRedrawNotice)
{
    List2ControlEx::setDefaultIconStrip(661);
    auto made = std::make_unique<List2ControlEx>();
    EXPECT_EQ(made->iconPictureId(), 661);
    EXPECT_EQ(made->selectionMode(), QV::QGL::DETAIL::ListControlDefImpl::kSelectSeveral);
    EXPECT_EQ(made->paneBackgroundColour(), List2ControlEx::kListColour);
    EXPECT_EQ(made->verticalThumbPictureId(), 1037);
    List2ControlEx& list = add(std::move(made), 81, {10, 10, 210, 110});
    qgl_test::Recorder heard;
    list.addListener(&heard);
    list.addRow();
    list.refreshListData();
    ASSERT_FALSE(heard.codes.empty());
    EXPECT_EQ(heard.codes.back(), List2ControlEx::kRedrawEvent);
    EXPECT_EQ(heard.data_.back(), 0);
}

TEST_F(List2ControlExTest, ARefillKeepsTheScrollPositionClampedToTheNewContent)
{
    List2ControlEx& list = add(std::make_unique<List2ControlEx>(), 81, {10, 10, 210, 116});
    list.setColumnCount(1);
    list.setHeaderHidden(true);
    list.setRowHeight(10);
    list.addRows(40);
    list.refreshListData();
    list.scrollTo({0, -120});
    list.saveScrollOffset();
    EXPECT_EQ(list.savedScrollOffset().y, -120);
    // The refill: content 80 pixels taller than the view (rows of 10
    // pixels under a view of a whole number of them).
    list.clearRows();
    const int32_t view = list.clientRect().height();
    ASSERT_EQ(view % 10, 0) << view;
    list.addRows((view + 80) / 10);
    list.refreshListData();
    list.restoreScrollOffset();
    EXPECT_EQ(list.scrollOffset().y, -80);
    EXPECT_EQ(list.scrollOffset().x, 0);
}

} // namespace
