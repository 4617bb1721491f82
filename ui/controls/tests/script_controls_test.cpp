// The script slider and switch on a panel of the main window's form
// manager: ranges, values, rebinding, the pressed state and the notices
// the script panel hears.
#include "controls_test_support.h"

#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"

namespace {

using controlstest::NoticeRecorder;

// Puts a slider over x 10 to 110, y 10 to 26 and a switch over x 10 to 70, y 40 to 58 on one
// panel, so the point given to a press picks the control: y 18 reaches the slider, y 50 the
// switch. The tests set values on the script controls and read the results from the controls
// inside their sub-forms or from the recorded notices.
class ScriptControlsTest : public controlstest::ControlsPanelTest {
protected:
    void SetUp() override
    {
        ControlsPanelTest::SetUp();
        // A fatal assertion in the base set-up returns from that function only, so without this
        // check the panel would be built on a failed set-up.
        if (HasFatalFailure())
            return;
        makePanel(-1);
        slider = &addControl<ScriptSlider>("ScriptSlider", "ScriptSliderSubForm", ScriptSliderSubForm::kFormId, 100,
                                           {10, 10, 110, 26});
        button = &addControl<ScriptSwitch>("ScriptSwitch", "ScriptSwitchSubForm", ScriptSwitchSubForm::kFormId, 101,
                                           {10, 40, 70, 58});
        // Fatal, because the tests and inner() dereference both sub-forms unchecked; a failure
        // here keeps the test body from running.
        ASSERT_NE(slider->subForm(), nullptr);
        ASSERT_NE(button->subForm(), nullptr);
    }
    void TearDown() override
    {
        // The slider is still null when the set-up stopped early. A test that ended with its menu
        // open gets it closed here, ahead of the base tear-down.
        if (slider)
            slider->contextMenu().menuControl().close();
        ControlsPanelTest::TearDown();
    }
    QV::QGL::SwitchControl& inner() { return *button->subForm()->button(); }

    // Both stay null until SetUp has added the controls, which TearDown relies on.
    ScriptSlider* slider = nullptr;
    ScriptSwitch* button = nullptr;
};

TEST_F(ScriptControlsTest, TheSliderTakesTheScriptsRangeAsSteps)
{
    slider->setRange(0, 127);
    // 127 steps make 128 positions, 0 and 127 included, so neighbouring whole numbers lie 1/127
    // apart in value().
    EXPECT_EQ(slider->subForm()->slider()->steps(), 127);
    EXPECT_DOUBLE_EQ(slider->subForm()->slider()->fineFactor(), 0.1);
    EXPECT_FLOAT_EQ(slider->maximum(), 127.0f);
    slider->setValue(1.0f);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    // Every whole number of the range is a position of the slider.
    for (const float v : {0.0f, 1.0f, 63.0f, 64.0f, 126.0f}) {
        slider->setScaledValue(v);
        EXPECT_FLOAT_EQ(slider->scaledValue(), v);
    }
    // Binding a tag also sets the inner slider's default, taken from that parameter's reset
    // position.
    slider->setParameter(294, false);
    EXPECT_DOUBLE_EQ(slider->subForm()->slider()->defaultValue(), parameterResetPosition(294));

    // A drag tells each move, the release as final and from the mouse.
    NoticeRecorder<ScriptNotice> heard;
    slider->addListener(&heard);
    press(20, 18, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    moveTo(10, 18);
    press(10, 18, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    // Press, move and release give one notice each. The check is fatal because the lines below
    // index all three.
    ASSERT_EQ(heard.notices.size(), 3u);
    EXPECT_TRUE(heard.notices[0].first);
    EXPECT_TRUE(heard.notices[0].fromMouse);
    EXPECT_FALSE(heard.notices[1].fromMouse) << "a move is the slider's own notice";
    EXPECT_EQ(heard.notices[1].code, QV::QGL::kValueChangedEvent);
    EXPECT_TRUE(heard.notices[2].final);
    EXPECT_EQ(heard.notices[2].sender, slider);
    EXPECT_LT(slider->value(), 1.0f);
    // The recorder is a local and the slider outlives it, so it has to be unhooked before the test
    // returns.
    slider->removeListener(&heard);
}

TEST_F(ScriptControlsTest, TheSliderOpensItsMenuOnARightPressAndTellsTheRelease)
{
    NoticeRecorder<ScriptNotice> heard;
    slider->addListener(&heard);
    press(30, 18, QV::UIA::MouseButton::Right, QV::UIA::kMousePress);
    EasyPopupMenuControl& drawn = slider->contextMenu().menuControl();
    ASSERT_TRUE(drawn.isOpen());
    EXPECT_EQ(slider->contextMenu().item(0)->text, "Learn MIDI CC# Automation");
    drawn.close();
    press(30, 18, QV::UIA::MouseButton::Right, QV::UIA::kMouseRelease);
    // One notice for both actions: the right press opens the menu without telling the listener,
    // and the release is what it hears.
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].code, QV::UIA::kMouseButtonEvent);
    EXPECT_FALSE(heard.notices[0].final);
    EXPECT_FALSE(heard.notices[0].fromMouse);
    // The point is the one passed to press, not an offset from the slider's corner, which would be
    // 20 and 8.
    EXPECT_EQ(heard.notices[0].x, 30);
    EXPECT_EQ(heard.notices[0].y, 18);
    slider->removeListener(&heard);
}

TEST_F(ScriptControlsTest, TheSwitchCutsItsValueAndARebindingTurnsItOff)
{
    // Fractions are dropped, not rounded: 0.9 reads back as 0 and 1.99 as 1.
    const std::pair<float, float> values[] = {{0.9f, 0.0f}, {1.0f, 1.0f}, {1.99f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& [set, read] : values) {
        button->setValue(set);
        EXPECT_FLOAT_EQ(button->value(), read) << set;
    }
    button->setParameter(3115, true);
    button->setValue(1.0f);
    // Only the flag differs from the first binding, and the value survives. The next call changes
    // the tag, and that clears it to 0.
    button->setParameter(3115, false);
    EXPECT_FLOAT_EQ(button->value(), 1.0f) << "the same tag";
    button->setParameter(3116, false);
    EXPECT_FLOAT_EQ(button->value(), 0.0f);
    EXPECT_EQ(button->parameterTag(), 3116);

    // A click toggles it and tells the panel, with no point.
    NoticeRecorder<ScriptNotice> heard;
    button->addListener(&heard);
    press(30, 50, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    EXPECT_TRUE(button->isPressed());
    press(30, 50, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_FALSE(button->isPressed());
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].x, 0);
    EXPECT_EQ(heard.notices[0].y, 0);
    EXPECT_FALSE(heard.notices[0].final);
    EXPECT_TRUE(heard.notices[0].fromMouse);
    // The rebinding left the value at 0, so one click brings it to 1.
    EXPECT_FLOAT_EQ(button->value(), 1.0f);
    EXPECT_EQ(button->lastReportedValue(), 1);
    // The right button: told with no point, then the smart control's.
    press(30, 50, QV::UIA::MouseButton::Right, QV::UIA::kMouseRelease);
    ASSERT_EQ(heard.notices.size(), 2u);
    EXPECT_EQ(heard.notices[1].x, 0);
    EXPECT_FALSE(heard.notices[1].fromMouse);
    button->removeListener(&heard);
}

TEST_F(ScriptControlsTest, APressEndsWhenTheSwitchIsDisabledOrHidden)
{
    press(30, 50, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    ASSERT_TRUE(button->isPressed());
    inner().setEnabled(false);
    EXPECT_FALSE(button->isPressed());
    inner().setEnabled(true);
    // The disabling ended the pressed state without a release. This one ends the first click, so
    // that the next press starts a new one for the hiding case.
    press(30, 50, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    press(30, 50, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    ASSERT_TRUE(button->isPressed());
    inner().setVisible(false);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(ScriptControlsTest, TheScriptControlsSettersReachTheirInnerControls)
{
    // The caption layout: 0 and 1 as given, 2 for any other mode.
    const std::pair<int32_t, int32_t> layouts[] = {{0, 0}, {1, 1}, {5, 2}, {-1, 2}};
    for (const auto& [mode, expected] : layouts) {
        button->setTextLayout(mode);
        EXPECT_EQ(inner().textItem().horizontal, expected) << mode;
    }
    button->setText("Mute\xE9");
    EXPECT_EQ(inner().text(), "Mute\xC3\xA9") << "a Windows-1252 caption becomes UTF-8";
    button->setTextInsetRight(4);
    EXPECT_EQ(inner().textItem().insets[1], 4);

    slider->setRange(10, 20);
    slider->setScaledValue(20.0f);
    // value() runs from 0 to 1 whatever the range, while the scaled value is in the script's
    // units: 20 is the top of 10 to 20, hence 1.0.
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_FLOAT_EQ(slider->scaledValue(), 20.0f);
    slider->setScaledValue(10.0f);
    EXPECT_FLOAT_EQ(slider->scaledValue(), 10.0f);
    // The default is given on the 0 to 1 scale, not in range units: 7 is below the range's minimum
    // of 10, yet it ends at the top.
    slider->setDefaultValue(7.0f);
    EXPECT_DOUBLE_EQ(slider->subForm()->slider()->defaultValue(), 1.0) << "held to the slider's 0 .. 1";
    // The drag step is the handle's pixels per pointer pixel, over the
    // slider's 100 by 16 pixels.
    slider->setVerticalDrag(true);
    slider->setDragSensitivity(0.5f);
    // A vertical drag divides by the height: 0.5 / 16 = 0.03125.
    EXPECT_NEAR(slider->subForm()->slider()->dragSensitivity(), 0.5 / 16.0, 1e-7);
    // The script's 0.5 is kept and divided again whenever the direction or the size changes: 0.5 /
    // 100 = 0.005 across the full width, then 0.01 once the slider is 50 pixels wide.
    slider->setVerticalDrag(false);
    EXPECT_FALSE(slider->subForm()->slider()->dragsVertically());
    EXPECT_NEAR(slider->subForm()->slider()->dragSensitivity(), 0.5 / 100.0, 1e-7);
    slider->setRect({10, 10, 60, 26});
    EXPECT_NEAR(slider->subForm()->slider()->dragSensitivity(), 0.5 / 50.0, 1e-7) << "a shorter slider";
    slider->setPicture(-1);
    EXPECT_EQ(slider->pictureId(), -1);
    EXPECT_EQ(slider->pictureWidth(), 0) << "no picture, no size of its own";
}

} // namespace
