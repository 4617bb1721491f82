// The program's path to its controls: a panel's form resource names a
// "ComboKnob" and a "ComboFader"; after the program's class registration
// and its start step the form builds both with their embedded forms, and
// the main window's form manager shows them in a headless window (pixels
// checked, a screenshot kept under build/artefacts/).
#include "controls_test_support.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

namespace {

constexpr int32_t kControlsPanelForm = 30001;
constexpr uint32_t kKnobColour = 0xFF3874D8u;
constexpr uint32_t kKnobBackground = 0xFF2A2D31u;

class ControlsProgramTest : public controlstest::ControlsPanelTest {};

TEST_F(ControlsProgramTest, APanelsFormBuildsTheKnobAndTheFaderByNameAndShowsThem)
{
    panel = std::make_unique<controlstest::ControlsPanel>();
    panel->form = 134; // the instrument header's pairs: volume 294, pan 295
    panel->setResourceManager(manager->resourceManager());
    ASSERT_TRUE(panel->loadResource(kControlsPanelForm));
    apptest::buildBound(manager->editContext(), *panel, panel->width(), panel->height());
    ASSERT_TRUE(manager->addForm(*panel, -1, true));
    manager->setFormPosition(*panel, kPanelX, kPanelY);

    auto* knob = dynamic_cast<ComboKnob*>(panel->QV::QGL::Form::findControl(100));
    auto* fader = dynamic_cast<ComboFader*>(panel->QV::QGL::Form::findControl(101));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(knob->typeName(), "ComboKnob");
    EXPECT_EQ(fader->typeName(), "ComboFader");
    ASSERT_NE(knob->subForm(), nullptr);
    ASSERT_NE(fader->subForm(), nullptr);
    EXPECT_EQ(knob->subForm()->resourceId(), ComboKnobSubForm::kFormId);
    EXPECT_EQ(fader->subForm()->resourceId(), ComboFaderSubFormUni::kFormId);
    EXPECT_EQ(knob->parameterTag(), 294);
    EXPECT_EQ(fader->parameterTag(), 295);
    EXPECT_EQ(knob->labelText(), "Volume");

    // The knob's pointer: from its centre (40, 42) down to the left at 0,
    // down to the right at 1.
    knob->setValue(0.0f);
    fader->setValue(1.0f);
    const uint32_t atZero = pixel(34, 48);
    EXPECT_EQ(pixel(46, 48), kKnobBackground);
    knob->setValue(1.0f);
    const uint32_t atOne = pixel(34, 48);
    EXPECT_NE(atZero, atOne);
    EXPECT_EQ(atOne, kKnobBackground);
    EXPECT_EQ(pixel(46, 48), kKnobColour);
    // The fader's bar at its start.
    EXPECT_EQ(pixel(105, 55), kKnobColour);

    knob->setValue(0.6f);
    fader->setValue(0.7f);
    knob->setKnobText("-3.2");
    pixel(0, 0);
    const QV::UIA::Picture& shown = frame->backBuffer();
    std::vector<uint32_t> area;
    for (int32_t y = 0; y < panel->height(); ++y)
        for (int32_t x = 0; x < panel->width(); ++x)
            area.push_back(shown.at(kPanelX + x, kPanelY + y));
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "program_controls_panel.png", area.data(),
                                   panel->width(), panel->height()));
}

} // namespace
