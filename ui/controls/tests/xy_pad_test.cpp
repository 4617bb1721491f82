// The script XY pad: its cursors and values, selection by a press, drags
// with their sensitivities and edges, the drag report the script panel
// polls, and the notices of the handled mouse events.
#include "controls_form_support.h"

#include "ui/controls/xy_pad.h"

namespace {

// The pad lies at (20, 20) of the form, 100 x 100; its cursors are the
// program's picture 1033, 12 x 12.
constexpr int32_t kPadX = 20;
constexpr int32_t kPadY = 20;

class XYPadTest : public controlstest::ControlsFormTest {
protected:
    void SetUp() override
    {
        ControlsFormTest::SetUp();
        pad = &add(std::make_unique<XY_Pad>(), 30, {kPadX, kPadY, kPadX + 100, kPadY + 100});
        pad->addListener(&heard);
        pad->createCursors(4);
        ASSERT_NE(pad->padForm(), nullptr);
        form_ = pad->padForm();
    }
    // The centre of cursor i in the outer form's coordinates.
    void centre(int32_t i, int32_t& x, int32_t& y) const
    {
        const XYCursor& c = *form_->cursors()[std::size_t(i)];
        x = kPadX + c.rect().left + c.width() / 2;
        y = kPadY + c.rect().top + c.height() / 2;
    }
    XY_Pad* pad = nullptr;
    XY_Pad_Form* form_ = nullptr;
    controlstest::NoticeRecorder<XYPadNotice> heard;
};

TEST_F(XYPadTest, ThreeValuesMakeTwoCursorsAndOnlyTheirIndicesAreTaken)
{
    pad->createCursors(3);
    ASSERT_EQ(form_->cursors().size(), 2u);
    EXPECT_EQ(form_->cursors()[1]->id(), 1001);
    EXPECT_EQ(form_->cursors()[1]->firstValue, 2);
    EXPECT_EQ(form_->cursors()[0]->pictureId(), XYCursor::kPicture);
    EXPECT_EQ(form_->cursors()[0]->width(), 12);
    EXPECT_EQ(pad->valueCount(), 3);
    form_->setValue(0.25, 0);
    form_->setValue(0.75, 1);
    form_->setValue(1.5, 2);
    form_->setValue(0.5, 3); // the second cursor's y: past the count
    EXPECT_EQ(pad->value(0), 0.25);
    EXPECT_EQ(pad->value(1), 0.75);
    EXPECT_EQ(pad->value(2), 1.0);
    EXPECT_EQ(pad->value(3), 0.0);
    EXPECT_EQ(pad->value(5), 0.0); // a third cursor there is not
    // x 0.25 of the 88 free pixels; y 0.75 from the bottom.
    EXPECT_EQ(form_->cursors()[0]->rect().left, 22);
    EXPECT_EQ(form_->cursors()[0]->rect().top, 22);

    // y 1 at the top, 0 at the bottom.
    form_->setValue(1.0, 1);
    EXPECT_EQ(form_->cursors()[0]->rect().top, 0);
    form_->setValue(0.0, 1);
    EXPECT_EQ(form_->cursors()[0]->rect().bottom, 100);

    pad->setCursorPicture(-1, 2);
    EXPECT_EQ(form_->cursors()[1]->pictureId(), XYCursor::kPicture);
    pad->setCursorPicture(2, 2);
    EXPECT_EQ(form_->cursors()[1]->pictureId(), 2);
    pad->setAreaPicture(-1);
    ASSERT_NE(form_->area(), nullptr);
    EXPECT_EQ(form_->area()->pictureId(), XY_Pad_Form::kAreaPicture);
}

TEST_F(XYPadTest, InModeZeroAPressOnEmptySpaceDeselectsAndNothingIsDragged)
{
    form_->select(2);
    EXPECT_EQ(pad->selectedValueIndex(), 2);
    EXPECT_EQ(form_->cursors()[1]->value(), 1);
    EXPECT_EQ(form_->cursors()[1]->layer(), 4);
    form_->setValue(0.0, 0);
    form_->setValue(0.0, 2);
    press(kPadX + 90, kPadY + 10); // top right: no cursor there
    EXPECT_EQ(pad->selectedValueIndex(), -1);
    EXPECT_EQ(form_->cursors()[1]->value(), 0);
    EXPECT_EQ(form_->cursors()[1]->layer(), 3);
    EXPECT_TRUE(heard.notices.empty()); // nothing handled
    move(kPadX + 60, kPadY + 40);
    int32_t index = 77;
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kNoDrag);
    EXPECT_EQ(index, 77);
    release(kPadX + 60, kPadY + 40);
    EXPECT_TRUE(heard.notices.empty()); // an unhandled move tells nothing
}

TEST_F(XYPadTest, ADragAtHalfSensitivityMovesHalfAsFarAndIsReportedBeginGoOnEnd)
{
    form_->setValue(0.5, 2);
    form_->setValue(0.5, 3);
    pad->setSensitivityX(0.5f);
    int32_t x = 0;
    int32_t y = 0;
    centre(1, x, y);
    const int32_t left = form_->cursors()[1]->rect().left;
    int32_t index = -5;
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kNoDrag);
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kNoDrag);

    press(x, y);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].code, QV::UIA::kMouseButtonEvent);
    EXPECT_EQ(pad->selectedValueIndex(), 2);
    move(x + 20, y);
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kDragBegan);
    EXPECT_EQ(index, 2);
    move(x + 40, y);
    EXPECT_EQ(heard.notices.back().code, QV::UIA::kMouseMoveEvent);
    EXPECT_EQ(form_->cursors()[1]->rect().left, left + 20);
    EXPECT_EQ(pad->value(3), 0.5); // y followed no travel
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kDragGoesOn);
    EXPECT_EQ(index, 2);
    release(x + 40, y);
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kDragEnded);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kNoDrag);
    EXPECT_FALSE(pad->hasCapture());
}

TEST_F(XYPadTest, ADragWhoseMouseIsTakenIsReportedEndedAndTheCursorStays)
{
    // A menu or a dialog taking the mouse mid-drag: the listeners hear the
    // end, the drag polls as ended, and the pointer passing over the pad
    // later moves no cursor.
    form_->setValue(0.5, 2);
    form_->setValue(0.5, 3);
    int32_t x = 0;
    int32_t y = 0;
    centre(1, x, y);
    press(x, y);
    move(x + 20, y);
    int32_t index = -1;
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kDragBegan);
    const int32_t left = form_->cursors()[1]->rect().left;
    heard.notices.clear();
    form->releaseCapture();
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].code, QV::UIA::kMouseButtonEvent);
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kDragEnded);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(form_->cursors()[1]->isHighlighted());
    move(x + 50, y + 30);
    EXPECT_EQ(form_->cursors()[1]->rect().left, left);
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kNoDrag);
}

TEST_F(XYPadTest, ACursorDraggedPastTheEdgesStopsOnThem)
{
    int32_t x = 0;
    int32_t y = 0;
    centre(0, x, y);
    press(x, y);
    move(x + 500, y + 500);
    EXPECT_EQ(pad->value(0), 1.0);
    EXPECT_EQ(pad->value(1), 0.0);
    EXPECT_EQ(form_->cursors()[0]->rect().right, 100);
    EXPECT_EQ(form_->cursors()[0]->rect().bottom, 100);
    move(x - 500, y - 500);
    EXPECT_EQ(pad->value(0), 0.0);
    EXPECT_EQ(pad->value(1), 1.0);
    release(x, y);
}

TEST_F(XYPadTest, InModeTwoAPressJumpsTheSelectedCursorThereAndDisabledCursorsStayPut)
{
    pad->setMode(2);
    form_->select(0);
    press(kPadX + 6 + 44, kPadY + 6);
    EXPECT_DOUBLE_EQ(pad->value(0), 0.5);
    EXPECT_DOUBLE_EQ(pad->value(1), 1.0);
    int32_t index = 0;
    EXPECT_EQ(pad->pollDrag(index), XY_Pad::kDragBegan);
    release(kPadX + 50, kPadY + 6);

    pad->setCursorActive(0, false);
    EXPECT_FALSE(form_->cursors()[0]->isVisible());
    press(kPadX + 90, kPadY + 90);
    EXPECT_DOUBLE_EQ(pad->value(0), 0.5);
    release(kPadX + 90, kPadY + 90);
}

} // namespace
