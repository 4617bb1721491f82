// The jump amp panel in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose group has a jump amp in insert slot 0
// open for editing, as a loaded instrument holds it. The edit view shows the two-row JumpModuleGroup panel
// built from form 80; xwd reads the group look's background beside the
// knobs, and a click on the high-gain switch flips the engine's switch and
// the button's pixel. The window is kept as
// build/artefacts/effect_jump_panel.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_amps2.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"

#include "ui/controls/combo_knob.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "x11_program_window_support.h"

namespace {

using X11EffectAmps2Test = panelstest::X11ProgramWindowTest;

TEST_F(X11EffectAmps2Test, TheEditViewShowsTheJumpPanelAndAClickOnHighGainReachesTheEngine)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Jump", BParFX::kJump);
    ASSERT_NE(program, nullptr);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), JumpModuleBase::kFormId);
    auto* panel = dynamic_cast<JumpModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the jump panel";
    auto* highGain = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(JumpModuleBase::kHighGainSwitch));
    ASSERT_NE(highGain, nullptr) << "the compiled form holds the high-gain switch";
    // Both knob rows are there.
    EXPECT_NE(dynamic_cast<ComboKnob*>(panel->Form::findControl(1)), nullptr);
    EXPECT_NE(dynamic_cast<ComboKnob*>(panel->Form::findControl(3)), nullptr);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const auto inWindow = [&](QV::GP::Rect r) { return shownInView(*panel, *view, r); };
    const QV::GP::Rect whole = inWindow({0, 0, panel->width(), panel->height()});
    ASSERT_GT(panel->height(), 150) << "two rows of knobs";
    ASSERT_LT(whole.bottom, frame.backBuffer().height()) << "the whole panel shows in the window";
    // Right of the lower knob row, under the switches, the group look shows.
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, whole.left + 500, whole.top + 110, 4, 4), 16);

    // The user's click on the switch writes the high gain.
    const QV::GP::Rect button = inWindow(highGain->rect());
    const QV::UIA::Point at{button.left + 3, (button.top + button.bottom) / 2};
    const bool before = program->group(0)->insertEffects.slot(0)->jump.boost;
    ASSERT_EQ(highGain->value(), before ? 1 : 0) << "the switch shows the engine's high gain";
    const std::string first = screenPixel(id, at);
    keepScreenshot(id, "effect_jump_panel.png");
    qgl_test::click(manager, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    settle(manager, frame);
    EXPECT_EQ(highGain->value(), before ? 0 : 1);
    EXPECT_EQ(program->group(0)->insertEffects.slot(0)->jump.boost, !before);
    const std::string second = screenPixel(id, at);
    keepScreenshot(id, "effect_jump_panel_clicked.png");
    EXPECT_FALSE(first.empty());
    EXPECT_NE(second, first);
    manager.setEngine(nullptr);
}

} // namespace
