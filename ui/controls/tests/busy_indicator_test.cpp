// The busy indicator: every second call steps a label's picture one frame
// back, wrapping; nothing without a label or while it is hidden.
#include "controls_form_support.h"

#include "ui/controls/busy_indicator.h"

#include "ui/toolkit/label_control.h"

namespace {

constexpr int32_t kSpinner = 9003;

class BusyIndicatorTest : public controlstest::ControlsFormTest {};

TEST_F(BusyIndicatorTest, EverySecondCallStepsAFourFrameLabelBackWards)
{
    addPicture(kSpinner, controlstest::makeFramedPicture(8, 8, {0xFF100000u, 0xFF200000u, 0xFF300000u, 0xFF400000u}));
    auto made = std::make_unique<QV::QGL::LabelControl>();
    made->setBackgroundMode(QV::QGL::LabelControl::kBackgroundPicture);
    made->setPicture(kSpinner);
    QV::QGL::LabelControl& label = add(std::move(made), 9, {0, 0, 8, 8});
    BusyIndicator busy;
    EXPECT_FALSE(busy.advance(&label));
    EXPECT_EQ(label.frame(), 0);
    EXPECT_TRUE(busy.advance(&label));
    EXPECT_EQ(label.frame(), 3);
    EXPECT_FALSE(busy.advance(&label));
    EXPECT_TRUE(busy.advance(&label));
    EXPECT_EQ(label.frame(), 2);
    EXPECT_EQ(pixel(4, 4), 0xFF300000u);

    label.setVisible(false);
    EXPECT_FALSE(busy.advance(&label));
    EXPECT_FALSE(busy.advance(&label));
    EXPECT_EQ(label.frame(), 2);
    EXPECT_FALSE(busy.advance(nullptr));
}

} // namespace
