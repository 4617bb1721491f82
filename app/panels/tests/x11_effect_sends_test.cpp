// A send effect panel in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose first send slot holds a chorus open
// for editing. The edit view shows the ChorusModule panel built from its
// form in the instrument look; xwd reads that look where the hidden faders
// would be and the return knob drawn beside them, and the bypass button's
// two states at one pixel, the second after the host's automation and one
// timer tick. The window is kept as build/artefacts/effect_chorus_panel.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_sends.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"

#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "x11_program_window_support.h"

namespace {

using X11EffectSendsTest = panelstest::X11ProgramWindowTest;

TEST_F(X11EffectSendsTest, TheEditViewShowsTheChorusReturnKnobInTheSendSlotAndItsBypassFollowsTheEngine)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Chorus"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    engine.setFxSlotEffectType(0, 0, BParFX::kChorus);
    ASSERT_NE(program->sendBlocks.slot(0), nullptr);
    program->editor.sfxVisible = true;
    program->storedEditor.sendEffectIdx = 0;
    program->storedEditor.sendEffectEdited = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    InstEditSubFormCtrl* host = view->sendEffectPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), ChorusModule::kFormId);
    auto* panel = dynamic_cast<ChorusModule*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the chorus panel";
    auto* bypass = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(EffectBaseModule::kBypassSwitch));
    ASSERT_NE(bypass, nullptr) << "the compiled form holds the bypass button";
    ASSERT_NE(panel->returnKnob(), nullptr);
    ASSERT_NE(panel->wetFader(), nullptr);
    EXPECT_EQ(panel->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kInstrumentLook]);

    // The send slot's panel comes last: the view scrolls to its end.
    view->scrollTo({0, -100000});
    settle(manager, frame);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const auto inWindow = [&](QV::GP::Rect r) {
        r = panel->toWindow(r);
        r.top += view->scrollOffset().y;
        r.bottom += view->scrollOffset().y;
        return r;
    };
    const QV::GP::Rect whole_ = inWindow({0, 0, panel->width(), panel->height()});
    const QV::GP::Rect shown = view->toWindow({0, 0, view->width(), view->height()});
    ASSERT_GE(whole_.top, shown.top);
    ASSERT_LE(whole_.bottom, shown.bottom) << "the panel shows in the view";
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kInstrumentLook] & 0xFFFFFFu;
    // Where the wet fader lies, the look shows: the send slot hides it.
    const QV::GP::Rect wet = inWindow(panel->wetFader()->rect());
    EXPECT_EQ(pixelsOf(id, look, wet.left + 20, wet.top + 4, 4, 4), 16);
    // The return knob is drawn: its middle is not the look.
    const QV::GP::Rect knob = inWindow(panel->returnKnob()->rect());
    EXPECT_LT(pixelsOf(id, look, (knob.left + knob.right) / 2 - 8, (knob.top + knob.bottom) / 2 - 8, 16, 16), 256);

    const QV::GP::Rect button = inWindow(bypass->rect());
    const QV::UIA::Point at{button.left + 3, (button.top + button.bottom) / 2};
    ASSERT_EQ(bypass->value(), 0);
    const std::string off = screenPixel(id, at);
    keepScreenshot(id, "effect_chorus_panel.png");
    // The host's automation writes the send effect's bypass and flags it.
    const BParValue on_ = BParValue::ofBool(true);
    SetEngineParameter(engine, 0, 487, BParValueRequest::kNormalised, &on_, 0, -1, 0, false, false, true);
    ASSERT_TRUE(program->sendBlocks.slot(0)->bypass);
    engine.setParameterFlag(0, 487);
    ASSERT_TRUE(engine.isParameterFlagSet(0, 487));
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    settle(manager, frame);
    EXPECT_EQ(bypass->value(), 1) << "the tick follows the engine's bypass";
    const std::string on = screenPixel(id, at);
    keepScreenshot(id, "effect_chorus_panel_bypassed.png");
    EXPECT_FALSE(off.empty());
    EXPECT_NE(on, off);
    manager.setEngine(nullptr);
}

} // namespace
