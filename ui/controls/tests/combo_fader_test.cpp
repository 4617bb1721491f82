// The combo fader: the bar of the unipolar and bipolar forms, the bar's
// pixels in the window, and the value hint while a modulation intensity is
// dragged, and none left behind by a double click's reset.
#include "controls_test_support.h"

#include "engine/model/group.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/selector_control.h"

namespace {

using controlstest::NoticeRecorder;

constexpr uint32_t kBarColour = 0xFF3874D8u;
constexpr uint32_t kFormBackground = 0xFF2A2D31u;
// The fader lies at (100, 40) of the panel, its bar at (4, 13, 116, 17) of
// its form.
constexpr int32_t kFaderX = 100;
constexpr int32_t kFaderY = 40;

class ComboFaderTest : public controlstest::ControlsPanelTest {};

TEST_F(ComboFaderTest, TheBarRunsFromTheStartOrTheCentreToTheValue)
{
    makePanel(-1);
    ComboFader& uni = addFader(101, false);
    ComboFader& bi = addFader(102, true, {100, 70, 220, 88});
    ASSERT_NE(uni.subForm(), nullptr);
    ASSERT_NE(bi.subForm(), nullptr);
    const QV::GP::Rect bar{4, 13, 116, 17};
    EXPECT_EQ(uni.subForm()->barRect(), bar);
    struct Case {
        ComboFader* fader;
        float value;
        QV::GP::Rect shown;
    };
    const Case cases[] = {
        {&bi, 0.5f, {60, 13, 60, 17}},   // zero width at the centre
        {&bi, 0.25f, {32, 13, 60, 17}},  // a quarter of the track to the centre
        {&bi, 1.0f, {60, 13, 116, 17}},
        {&uni, 0.0f, {4, 13, 4, 17}},    // empty: right edge on the left one
        {&uni, 1.0f, bar},               // the whole rectangle
        {&uni, 0.5f, {4, 13, 60, 17}},
    };
    for (const Case& c : cases) {
        c.fader->setValue(c.value);
        EXPECT_EQ(c.fader->subForm()->bar()->rect(), c.shown) << c.value;
        EXPECT_FLOAT_EQ(c.fader->value(), c.value);
    }
    // Upright: from the bottom.
    uni.subForm()->setVertical(true);
    uni.setValue(0.25f);
    EXPECT_EQ(uni.subForm()->bar()->rect(), (QV::GP::Rect{4, 16, 116, 17}));
}

TEST_F(ComboFaderTest, TheBarsColourShowsAtItsStartForOneAndTheBackgroundForZero)
{
    makePanel(-1);
    ComboFader& fader = addFader(101);
    const int32_t x = kFaderX + 4 + 1;
    const int32_t y = kFaderY + (13 + 17) / 2;
    fader.setValue(1.0f);
    EXPECT_EQ(pixel(x, y), kBarColour);
    fader.setValue(0.0f);
    EXPECT_EQ(pixel(x, y), kFormBackground);
}

TEST_F(ComboFaderTest, DraggingATuningIntensityShowsItsValueInSemitonesAndTheReleaseHidesIt)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(engine->addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 6, -1), 0);
    controlstest::ControlsPanel& p = makePanel(-1, 0);
    p.position = 0; // the modulator
    p.chain = 0;    // its first target
    p.modulationTarget = true;
    ComboFader& intensity = addFader(101);
    intensity.setParameter(352, true);
    NoticeRecorder<ControlNotice> heard;
    intensity.addListener(&heard);

    press(kFaderX + 10, kFaderY + 6, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    moveTo(kFaderX + 30, kFaderY + 6);
    const std::string& text = manager->hintLabel().text();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), " st") << text;
    EXPECT_EQ(text, p.displayText(352) + " st");
    ASSERT_NE(manager->hintWindow(), nullptr);
    EXPECT_TRUE(manager->hintWindow()->isShown());
    EXPECT_GE(manager->hintLabel().width(), ComboFaderSubFormBase::kHintWidth);
    EXPECT_GE(manager->hintLabel().height(), ComboFaderSubFormBase::kHintHeight);

    press(kFaderX + 30, kFaderY + 6, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_FALSE(manager->hintWindow()->isShown());
    ASSERT_FALSE(heard.notices.empty());
    EXPECT_TRUE(heard.notices.back().final);
    EXPECT_EQ(heard.notices.back().kind, ControlNotice::kValueChanged);
    EXPECT_EQ(heard.notices.back().sender, &intensity);
    EXPECT_FALSE(heard.notices.front().final);

    // Another destination: the descriptor's unit; not a modulation target
    // panel: none.
    p.modulationTarget = false;
    press(kFaderX + 30, kFaderY + 6, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    moveTo(kFaderX + 40, kFaderY + 6);
    EXPECT_EQ(manager->hintLabel().text(), p.displayText(352) + " ");
    press(kFaderX + 40, kFaderY + 6, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    intensity.removeListener(&heard);
}

// A double click puts the fader back to its default without a drag: no
// value hint is left standing over the panel, as the window layer sends no
// release to a fader that holds no drag.
TEST_F(ComboFaderTest, ADoubleClickResetsTheFaderAndLeavesNoValueHintBehind)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(engine->addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 6, -1), 0);
    controlstest::ControlsPanel& p = makePanel(-1, 0);
    p.position = 0;
    p.chain = 0;
    p.modulationTarget = true;
    ComboFader& intensity = addFader(101);
    intensity.setParameter(352, true);
    intensity.setValue(0.2f);
    const int32_t x = kFaderX + 10;
    const int32_t y = kFaderY + 6;
    for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease, QV::UIA::kMouseDoubleClick,
                           QV::UIA::kMouseRelease})
        press(x, y, QV::UIA::MouseButton::Left, action);
    EXPECT_NEAR(intensity.value(), parameterResetPosition(352), 1e-4) << "the double click resets the fader";
    const bool shown = manager->hintWindow() && manager->hintWindow()->isShown();
    EXPECT_FALSE(shown) << "a hint \"" << manager->hintLabel().text() << "\" stays after the double click";
}

} // namespace
