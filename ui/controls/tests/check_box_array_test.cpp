// The check-box array: the frame each state shows, the rows it draws and
// takes clicks on (without row 0 when told to skip it), and its notice.
#include "controls_form_support.h"

#include "ui/controls/check_box_array.h"

namespace {

constexpr int32_t kBoxes = 9001;
// Frames 0 to 3 of the boxes picture.
constexpr uint32_t kFrameColours[4] = {0xFF900000u, 0xFF009000u, 0xFF000090u, 0xFF909090u};

class CheckBoxArrayTest : public controlstest::ControlsFormTest {
protected:
    CheckBoxArray& addArray(int32_t rows, bool skipFirst)
    {
        addPicture(kBoxes, controlstest::makeFramedPicture(10, 10, {kFrameColours, kFrameColours + 4}));
        auto made = std::make_unique<CheckBoxArray>();
        made->setPicture(kBoxes);
        made->setCount(rows);
        made->setSkipFirst(skipFirst);
        return add(std::move(made), 5, {20, 20, 60, 20 + rows * 16});
    }
};

TEST_F(CheckBoxArrayTest, EachStateShowsItsFrame)
{
    EXPECT_EQ(CheckBoxArray::frameOfState(0), 3);
    EXPECT_EQ(CheckBoxArray::frameOfState(1), 2);
    EXPECT_EQ(CheckBoxArray::frameOfState(2), 0);
    EXPECT_EQ(CheckBoxArray::frameOfState(3), 1);
    EXPECT_EQ(CheckBoxArray::frameOfState(7), 0);

    CheckBoxArray& boxes = addArray(3, false);
    boxes.setState(1, 1);
    boxes.setState(2, 3);
    // A 10-pixel box in a 16-pixel row sits 2 pixels down (e = 3).
    EXPECT_EQ(boxes.rowTop(0), 22);
    EXPECT_EQ(pixel(25, 25), kFrameColours[3]);
    EXPECT_EQ(pixel(25, 41), kFrameColours[2]);
    EXPECT_EQ(pixel(25, 57), kFrameColours[1]);
    EXPECT_EQ(pixel(25, 21), kFormColour);
}

TEST_F(CheckBoxArrayTest, WithTheFirstRowSkippedOnlyTheOthersShowAndTakeClicks)
{
    CheckBoxArray& boxes = addArray(3, true);
    controlstest::NoticeRecorder<CheckBoxArrayNotice> heard;
    boxes.addListener(&heard);
    EXPECT_EQ(pixel(25, 25), kFormColour);
    EXPECT_EQ(pixel(25, 41), kFrameColours[3]);
    EXPECT_EQ(pixel(25, 57), kFrameColours[3]);

    press(25, 25);
    release(25, 25);
    EXPECT_TRUE(heard.notices.empty());
    press(25, 57);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].row, 2);
    EXPECT_EQ(heard.notices[0].code, QV::UIA::kMouseButtonEvent);
    EXPECT_NE(heard.notices[0].data, 0);
    // Beside the box, in the row: nothing.
    press(40, 57);
    EXPECT_EQ(heard.notices.size(), 1u);
}

} // namespace
