// The program's path to the second layer of its controls: a panel's form
// resource names a "ValueEditEx", a "ButtonMenu2", a "MultiStateSwitch"
// and a "LevelMeter2"; after the program's class registration and its start
// step the form builds them, the main window's form manager shows them in
// a headless window (pixels checked, a screenshot kept under
// build/artefacts/), and the value edit writes its table row's parameter on
// the real engine.
#include "controls_form_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/controls/value_edit.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"

namespace {

constexpr int32_t kSecondPanelForm = 30002;
// The form whose rows the panel's controls find: control 17 edits tag 368,
// a group's MIDI channel.
constexpr int32_t kHeaderForm = 134;
constexpr int32_t kChannelTag = 368;

// A panel that writes its value edits as the editor panels do.
class EditingPanel : public controlstest::ControlsPanel {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        if (code != QV::QGL::kValueChangedEvent || !data)
            return false;
        const auto& notice = *reinterpret_cast<const ValueEditNotice*>(data);
        auto* edit = dynamic_cast<ValueEditBase*>(notice.sender);
        if (edit && notice.final && edit->valueField())
            onValueEdit(*edit->valueField());
        return true;
    }
};

class ControlsSecondPanelTest : public controlstest::ControlsPanelTest {};

TEST_F(ControlsSecondPanelTest, APanelsFormBuildsTheControlsByNameShowsThemAndWritesTheEditsParameter)
{
    if (program->groupCount() == 0)
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    auto made = std::make_unique<EditingPanel>();
    EditingPanel& shown = *made;
    panel = std::move(made);
    shown.form = kHeaderForm;
    shown.group = 0;
    shown.setResourceManager(manager->resourceManager());
    ASSERT_TRUE(shown.loadResource(kSecondPanelForm));
    apptest::buildBound(manager->editContext(), shown, shown.width(), shown.height());
    ASSERT_TRUE(manager->addForm(shown, -1, true));
    manager->setFormPosition(shown, kPanelX, kPanelY);
    QV::QGL::Control* bound = nullptr;
    ASSERT_NE(shown.bindControl(bound, 17), nullptr);

    auto* edit = dynamic_cast<ValueEditEx*>(shown.QV::QGL::Form::findControl(17));
    auto* menu = dynamic_cast<ButtonMenuControl2*>(shown.QV::QGL::Form::findControl(40));
    auto* button = dynamic_cast<MultiStateSwitch*>(shown.QV::QGL::Form::findControl(41));
    auto* meter = dynamic_cast<LevelMeter2*>(shown.QV::QGL::Form::findControl(42));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(edit->typeName(), "ValueEditEx");
    EXPECT_EQ(menu->typeName(), "ButtonMenu2");
    EXPECT_EQ(menu->text(), "Menu");
    ASSERT_NE(edit->subForm(), nullptr);
    EXPECT_EQ(edit->subForm()->resourceId(), ValueEditSubForm::kFormId);
    ASSERT_NE(edit->valueField(), nullptr);
    EXPECT_EQ(edit->valueField()->tag, kChannelTag);
    EXPECT_EQ(edit->subForm()->parameterTag, kChannelTag);

    // The meter at half: 48 of its 96 pixels lit from the left.
    meter->setTarget(0.5f);
    meter->tick();
    EXPECT_EQ(pixel(10 + 47, 74), meter->barColour());
    EXPECT_EQ(pixel(10 + 48, 74), meter->unlitColour());

    // A click switches the switch on; with the pointer gone it shows its
    // state-1 frame of picture 2.
    // (12, 39) lies inside the frame's outline, left of the caption.
    EXPECT_EQ(pixel(12, 39), 0xFF3A3E44u);
    press(30, 44, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    press(30, 44, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    moveTo(200, 90);
    EXPECT_EQ(button->value(), 1);
    EXPECT_EQ(button->visualState(), 1);
    EXPECT_EQ(pixel(12, 39), 0xFF3874D8u);

    // The edit steps up from the table's range and the panel writes tag 368.
    edit->setIntRange("Channel", 0, 16, 1.0f);
    edit->setValue(3);
    const int32_t upper = 10 + edit->valueField()->rect().right + 4;
    press(upper, 13, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    press(upper, 13, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_EQ(edit->value(), 4);
    EXPECT_EQ(GetEngineParameter(*engine, 0, kChannelTag, BParValueRequest::kNormalised, 0, 0, 0).asInt(), 4);
    EXPECT_EQ(shown.edits, 1);

    pixel(0, 0);
    const QV::UIA::Picture& window = frame->backBuffer();
    std::vector<uint32_t> area;
    for (int32_t y = 0; y < shown.height(); ++y)
        for (int32_t x = 0; x < shown.width(); ++x)
            area.push_back(window.at(kPanelX + x, kPanelY + y));
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "program_controls_second_panel.png", area.data(),
                                   shown.width(), shown.height()));
}

} // namespace
