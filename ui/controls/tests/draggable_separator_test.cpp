// The draggable separator: the phases and steps of a drag, its cancel,
// the grip picture's reference and the enabled state that follows showing.
#include "controls_form_support.h"

#include "ui/controls/draggable_separator.h"

namespace {

constexpr int32_t kGrip = 9002;

class DraggableSeparatorTest : public controlstest::ControlsFormTest {
protected:
    DraggableSeparator& addSeparator()
    {
        DraggableSeparator& separator = add(std::make_unique<DraggableSeparator>(), 6, {0, 100, 320, 106});
        separator.addListener(&heard);
        return separator;
    }
    controlstest::NoticeRecorder<SeparatorNotice> heard;
};

TEST_F(DraggableSeparatorTest, AVerticalDragReportsItsStepsThenTheReleaseWithNoDelta)
{
    DraggableSeparator& separator = addSeparator();
    EXPECT_EQ(separator.axis(), DraggableSeparator::kVertical);
    press(50, 102);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].phase, SeparatorNotice::kPress);
    EXPECT_TRUE(separator.isDragging());

    move(53, 107);
    ASSERT_EQ(heard.notices.size(), 2u);
    EXPECT_EQ(heard.notices[1].phase, SeparatorNotice::kDrag);
    EXPECT_EQ(heard.notices[1].code, QV::UIA::kMouseMoveEvent);
    EXPECT_EQ(separator.deltaY(), 5);
    EXPECT_EQ(separator.dragDeltaY(), 5);
    EXPECT_EQ(separator.deltaX(), 0); // the vertical axis only
    EXPECT_EQ(separator.cursorKind(), 4);
    move(53, 104);
    EXPECT_EQ(separator.deltaY(), -3); // a step since the last move

    release(53, 104);
    ASSERT_EQ(heard.notices.size(), 4u);
    EXPECT_EQ(heard.notices[3].phase, SeparatorNotice::kRelease);
    EXPECT_EQ(separator.deltaY(), 0);
    EXPECT_EQ(separator.deltaX(), 0);
    EXPECT_EQ(separator.dragDeltaY(), 0);
    EXPECT_FALSE(separator.isDragging());
    EXPECT_EQ(separator.cursorKind(), 1);
}

TEST_F(DraggableSeparatorTest, ADragWhoseMouseIsTakenEndsAsItsReleaseWouldAndMovesNoMore)
{
    // A menu or a dialog taking the mouse mid-drag: the listener hears the
    // release, and the pointer passing over the separator later resizes
    // nothing.
    DraggableSeparator& separator = addSeparator();
    press(50, 102);
    move(50, 105);
    heard.notices.clear();
    form->releaseCapture();
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].phase, SeparatorNotice::kRelease);
    EXPECT_FALSE(separator.isDragging());
    EXPECT_EQ(separator.cursorKind(), 1);
    move(50, 103);
    EXPECT_EQ(separator.dragDeltaY(), 0);
    EXPECT_EQ(heard.notices.size(), 1u);
}

TEST_F(DraggableSeparatorTest, AReleaseThatMovedReportsItsStepFirstAndAChangeCancels)
{
    DraggableSeparator& separator = addSeparator();
    separator.setAxis(DraggableSeparator::kBothAxes);
    press(50, 102);
    release(52, 110);
    ASSERT_EQ(heard.notices.size(), 3u);
    EXPECT_EQ(heard.notices[1].phase, SeparatorNotice::kDrag);
    EXPECT_EQ(heard.notices[2].phase, SeparatorNotice::kRelease);

    // Moves without a drag report nothing.
    move(60, 103);
    EXPECT_EQ(heard.notices.size(), 3u);
    press(50, 102);
    EXPECT_TRUE(separator.handleEvent(QV::QGL::kValueChangedEvent, 0));
    EXPECT_FALSE(separator.isDragging());
    EXPECT_FALSE(separator.hasCapture());
    release(50, 102);
    EXPECT_EQ(heard.notices.size(), 4u); // the press only: no release phase
}

TEST_F(DraggableSeparatorTest, HidingDisablesAndTheGripIsReplacedOnlyThroughAManager)
{
    DraggableSeparator& separator = addSeparator();
    separator.setVisible(false);
    EXPECT_FALSE(separator.isEnabled());
    separator.setVisible(true);
    EXPECT_TRUE(separator.isEnabled());

    addPicture(kGrip, controlstest::makeFramedPicture(20, 6, {0xFF00C0C0u}));
    EXPECT_TRUE(separator.setPicture(kGrip));
    EXPECT_EQ(pixel(150, 103), 0xFF00C0C0u); // centred: 150 .. 169
    EXPECT_EQ(pixel(149, 103), kFormColour);
    EXPECT_FALSE(separator.setPicture(kGrip)); // held already

    DraggableSeparator detached;
    EXPECT_FALSE(detached.setPicture(kGrip));
    EXPECT_EQ(detached.pictureId(), kGrip);
    detached.setSize(30, 4);
    EXPECT_EQ(detached.rect(), (QV::GP::Rect{0, 0, 30, 4}));
}

} // namespace
