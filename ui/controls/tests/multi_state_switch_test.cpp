// The multi-state switch: its caption font follows its look (off, on,
// pressed, hovered, disabled), the two fixed font sets, the inverted value.
#include "controls_form_support.h"

#include "ui/controls/multi_state_switch.h"

namespace {

using controlstest::sendTo;

class MultiStateSwitchTest : public controlstest::ControlsFormTest {
protected:
    void SetUp() override
    {
        ControlsFormTest::SetUp();
        button = &add(std::make_unique<MultiStateSwitch>(), 7, {10, 10, 70, 30});
        for (int32_t state = 0; state < MultiStateSwitch::kStateCount; ++state)
            button->setStateFont(state, 100 + state);
    }
    MultiStateSwitch* button = nullptr;
};

TEST_F(MultiStateSwitchTest, EachLookTakesItsStatesFont)
{
    const QV::UIA::MouseEventData at{20, 20, 0};
    struct Case {
        int32_t value;
        bool hovered;
        bool pressed;
        int32_t state;
    };
    for (const Case c : {Case{0, false, false, 0}, Case{1, false, false, 1}, Case{0, true, true, 2},
                         Case{1, false, true, 3}, Case{0, true, false, 4}, Case{1, true, false, 5}}) {
        button->setValue(c.value);
        if (c.hovered)
            sendTo(*button, QV::UIA::kMouseEnterEvent, &at);
        if (c.pressed)
            press(20, 20);
        button->updateStateFont();
        EXPECT_EQ(button->visualState(), c.state) << c.value << c.hovered << c.pressed;
        EXPECT_EQ(button->fontId(), 100 + c.state) << c.value << c.hovered << c.pressed;
        if (c.pressed)
            release(200, 150); // outside: no click
        if (c.hovered)
            sendTo(*button, QV::UIA::kMouseLeaveEvent, &at);
    }
}

TEST_F(MultiStateSwitchTest, TheFontFollowsTheEventsTheSwitchHandlesAndItsEnabledState)
{
    // A press on the switch is handled: the pressed font comes with it.
    press(20, 20);
    EXPECT_EQ(button->fontId(), 102);
    release(20, 20);
    EXPECT_EQ(button->fontId(), 100);

    button->setEnabled(false);
    EXPECT_EQ(button->fontId(), 106);
    button->setEnabled(true);
    EXPECT_EQ(button->fontId(), 100);

    // A state without a font keeps the one shown.
    button->setStateFont(MultiStateSwitch::kDisabledState, 0);
    button->setEnabled(false);
    EXPECT_EQ(button->fontId(), 100);
}

TEST_F(MultiStateSwitchTest, TheFixedSetsAndTheInvertedValue)
{
    button->applyButtonFonts();
    EXPECT_EQ(button->fontId(), 0); // not taken before the next event
    for (int32_t state = 0; state < MultiStateSwitch::kStateCount; ++state)
        EXPECT_EQ(button->stateFont(state), (std::array<int32_t, 7>{132, 134, 134, 126, 126, 134, 142}[state]));
    button->applySelectorFonts();
    EXPECT_EQ(button->stateFont(3), 134);
    EXPECT_EQ(button->stateFont(4), 134);

    button->setStateInverted(false);
    EXPECT_EQ(button->value(), 1);
    EXPECT_EQ(button->fontId(), 134);
    button->setStateInverted(true);
    EXPECT_EQ(button->value(), 0);
    EXPECT_EQ(button->fontId(), 132);
}

} // namespace
