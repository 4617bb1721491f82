// The effect panels in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose group has a distortion in insert slot
// 0 open for editing. The edit view shows the DistModuleGroup panel built
// from its form; xwd reads the group look's background inside the panel
// and the bypass button's two states at one pixel, the second after the
// host's automation set the engine's bypass and one timer tick. The window
// is kept as build/artefacts/effect_distortion_panel.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_panels.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"

#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "x11_program_window_support.h"

namespace {

using X11EffectPanelsTest = panelstest::X11ProgramWindowTest;

TEST_F(X11EffectPanelsTest, TheEditViewShowsTheDistortionPanelInTheGroupLookAndItsBypassFollowsTheEngine)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Distortion"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kDistortion, 0, -1));
    program->group(0)->fxBeingEdited = true;
    program->group(0)->idxFXBeingEdited = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), DistModuleBase::kFormId);
    auto* panel = dynamic_cast<DistModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the distortion panel";
    auto* bypass = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(EffectBaseModule::kBypassSwitch));
    ASSERT_NE(bypass, nullptr) << "the compiled form holds the bypass button";
    EXPECT_EQ(panel->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kGroupLook]);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // The panel's place in the window, with the view's scroll offset.
    const auto inWindow = [&](QV::GP::Rect r) {
        r = panel->toWindow(r);
        r.top += view->scrollOffset().y;
        r.bottom += view->scrollOffset().y;
        return r;
    };
    const QV::GP::Rect whole_ = inWindow({0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole_.bottom, 950) << "the panel shows in the window";
    // Between the output knob and the Mod button the group look shows.
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, whole_.left + 360, whole_.top + 50, 4, 4), 16);
    // One pixel of the bypass button, off then on.
    const QV::GP::Rect button = inWindow(bypass->rect());
    const QV::UIA::Point at{button.left + 3, (button.top + button.bottom) / 2};
    ASSERT_EQ(bypass->value(), 0);
    const std::string off = screenPixel(id, at);
    keepScreenshot(id, "effect_distortion_panel.png");
    // The host's automation writes the bypass and flags the parameter.
    const BParValue on_ = BParValue::ofBool(true);
    SetEngineParameter(engine, 0, 431, BParValueRequest::kNormalised, &on_, 0, 0, 0, false, false, true);
    ASSERT_TRUE(program->group(0)->insertEffects.slot(0)->bypass);
    engine.setParameterFlag(0, 431);
    if (!engine.isParameterFlagSet(0, 431))
        engine.rollParameterFlagSets();
    ASSERT_TRUE(engine.isParameterFlagSet(0, 431));
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    settle(manager, frame);
    EXPECT_EQ(bypass->value(), 1) << "the tick follows the engine's bypass";
    const std::string on = screenPixel(id, at);
    keepScreenshot(id, "effect_distortion_panel_bypassed.png");
    EXPECT_FALSE(off.empty());
    EXPECT_NE(on, off);
    manager.setEngine(nullptr);
}

} // namespace
