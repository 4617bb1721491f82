// The range bar: its strip, the handle zones (pushed apart where they
// overlap), the drags of both handles with the 0.01 gap, the cursors.
#include "controls_form_support.h"

#include "ui/controls/range_control.h"

namespace {

class RangeControlTest : public controlstest::ControlsFormTest {
protected:
    RangeControl& addRange(const QV::GP::Rect& rect = {20, 10, 120, 30})
    {
        auto made = std::make_unique<RangeControl>();
        made->setColour(0xFF40A060u);
        return add(std::move(made), 3, rect);
    }
};

TEST_F(RangeControlTest, TheInitialStripCoversTheFirstQuarter)
{
    RangeControl& range = addRange();
    EXPECT_EQ(range.start(), 0.0f);
    EXPECT_EQ(range.end(), 0.25f);
    EXPECT_EQ(RangeControl().colour(), 0x40F4AE44u);
    EXPECT_EQ(pixel(20, 20), 0xFF40A060u);
    EXPECT_EQ(pixel(44, 20), 0xFF40A060u);
    EXPECT_EQ(pixel(45, 20), kFormColour);
}

TEST_F(RangeControlTest, DraggingTheHandlesKeepsTheStartBelowTheEnd)
{
    RangeControl& range = addRange();
    // The start handle at 20, dragged far right: it stops 0.01 before the end.
    press(22, 20);
    EXPECT_EQ(range.dragMode(), RangeControl::kStartHandle);
    move(110, 20);
    EXPECT_FLOAT_EQ(range.start(), 0.25f - 0.01f);
    release(110, 20);
    EXPECT_EQ(range.dragMode(), RangeControl::kNoHandle);

    // The end handle (at 45, now past the start zone) to 100 and beyond.
    range.setRange(0.1f, 0.25f);
    press(47, 20);
    EXPECT_EQ(range.dragMode(), RangeControl::kEndHandle);
    move(100, 20);
    EXPECT_FLOAT_EQ(range.end(), 0.8f);
    move(300, 20);
    EXPECT_FLOAT_EQ(range.end(), 1.0f);
    move(0, 20);
    EXPECT_FLOAT_EQ(range.end(), 0.11f);
    // A right release ends the drag too; a right press is swallowed.
    EXPECT_TRUE(mouse(0, 20, QV::UIA::kMouseRelease, QV::UIA::MouseButton::Right));
    EXPECT_EQ(range.dragMode(), RangeControl::kNoHandle);
    EXPECT_TRUE(mouse(30, 20, QV::UIA::kMousePress, QV::UIA::MouseButton::Right));
    EXPECT_EQ(range.dragMode(), RangeControl::kNoHandle);
}

TEST_F(RangeControlTest, ADragWhoseMouseIsTakenEndsWhereTheHandleWas)
{
    // A menu or a dialog taking the mouse mid-drag: the handle stays where
    // it was dragged, and the pointer passing over the bar later moves it
    // no more.
    RangeControl& range = addRange();
    press(47, 20);
    move(100, 20);
    form->releaseCapture();
    EXPECT_EQ(range.dragMode(), RangeControl::kNoHandle);
    move(60, 20);
    EXPECT_FLOAT_EQ(range.end(), 0.8f);
}

TEST_F(RangeControlTest, OverlappingHandleZonesAreParted)
{
    // 40 pixels, start 0.24 (edge 9 in), end 0.25 (edge 10 in): the zones
    // [3, 15) and [4, 16) overlap and part at 9 | 10.
    RangeControl& range = addRange({0, 0, 40, 10});
    range.setRange(0.25f - 0.01f, 0.25f);
    EXPECT_EQ(range.hitTest(4, 5), RangeControl::kStartHandle); // in both zones before they parted
    EXPECT_EQ(range.hitTest(-3, 5), RangeControl::kStartHandle);
    EXPECT_EQ(range.hitTest(10, 5), RangeControl::kEndHandle);
    EXPECT_EQ(range.hitTest(21, 5), RangeControl::kEndHandle);
    EXPECT_EQ(range.hitTest(22, 5), RangeControl::kNoHandle);
    EXPECT_EQ(range.hitTest(4, 10), RangeControl::kNoHandle); // below the bar
    // Apart, each zone is 12 pixels around its edge.
    range.setRange(0.0f, 1.0f);
    EXPECT_EQ(range.hitTest(-6, 5), RangeControl::kStartHandle);
    EXPECT_EQ(range.hitTest(6, 5), RangeControl::kNoHandle);
    EXPECT_EQ(range.hitTest(34, 5), RangeControl::kEndHandle);
}

TEST_F(RangeControlTest, TheCursorShowsTheResizeOverAHandleAndAnIncomingChangeEndsADrag)
{
    RangeControl& range = addRange();
    move(44, 20);
    EXPECT_EQ(range.cursorKind(), 5);
    move(80, 20);
    EXPECT_EQ(range.cursorKind(), 1);
    press(44, 20);
    EXPECT_EQ(range.dragMode(), RangeControl::kEndHandle);
    EXPECT_TRUE(range.handleEvent(QV::QGL::kValueChangedEvent, 0));
    EXPECT_EQ(range.dragMode(), RangeControl::kNoHandle);
    EXPECT_FALSE(range.hasCapture());
}

} // namespace
