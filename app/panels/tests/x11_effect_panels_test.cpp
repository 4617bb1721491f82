// The effect panels in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0: a distortion in its group's insert slot 0,
// or a chorus in its first send slot, open for editing. The edit view shows
// the DistModuleGroup or ChorusModule panel built from its form; xwd reads
// the look's background inside the panel (for the chorus where its hidden
// faders would be, and its return knob drawn) and the bypass button's two
// states at one pixel, the second after the host's automation set the
// engine's bypass and one timer tick. The windows are kept as
// build/artefacts/effect_distortion_panel.png and effect_chorus_panel.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/module.h"
#include "app/panels/effect_dynamics.h"
#include "app/panels/effect_panels.h"
#include "app/panels/effect_sends.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "platform/window/drag_drop.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "testsupport/test_support.h"

#include "x11_program_window_support.h"

#include <filesystem>

namespace {

class X11EffectPanelsTest : public panelstest::X11ProgramWindowTest {
protected:
    // One pixel of the bypass button, off then on after the host's
    // automation wrote `tag` of the panel's block (group, chain) and flagged
    // it, and one timer tick; the window kept as `shot`.png and
    // `shot`_bypassed.png.
    void expectBypassFollowsTheTick(RackWindow& window, EffectBaseModule& panel, const InstEdit& view, int32_t tag,
                                    int32_t group, int32_t chain, const std::string& shot)
    {
        auto* bypass = dynamic_cast<QV::QGL::SwitchControl*>(panel.Form::findControl(EffectBaseModule::kBypassSwitch));
        ASSERT_NE(bypass, nullptr) << "the compiled form holds the bypass button";
        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        const QV::GP::Rect button = shownInView(panel, view, bypass->rect());
        const QV::UIA::Point at{button.left + 3, (button.top + button.bottom) / 2};
        ASSERT_EQ(bypass->value(), 0);
        const std::string off = screenPixel(id, at);
        keepScreenshot(id, shot + ".png");
        const BParValue on_ = BParValue::ofBool(true);
        SetEngineParameter(window.engine, 0, tag, BParValueRequest::kNormalised, &on_, panel.moduleIndex(), group,
                           chain, false, false, true);
        ASSERT_TRUE(panel.parameterBlock() && panel.parameterBlock()->bypass);
        window.engine.setParameterFlag(0, tag);
        if (!window.engine.isParameterFlagSet(0, tag))
            window.engine.rollParameterFlagSets();
        ASSERT_TRUE(window.engine.isParameterFlagSet(0, tag));
        panel.handleEvent(QV::QGL::kTimerTickEvent, 0);
        settle(window.manager, window.frame);
        EXPECT_EQ(bypass->value(), 1) << "the tick follows the engine's bypass";
        const std::string on = screenPixel(id, at);
        keepScreenshot(id, shot + "_bypassed.png");
        EXPECT_FALSE(off.empty());
        EXPECT_NE(on, off);
    }
};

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
    EXPECT_EQ(panel->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kGroupLook]);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect whole_ = shownInView(*panel, *view, {0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole_.bottom, 950) << "the panel shows in the window";
    // Between the output knob and the Mod button the group look shows.
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, whole_.left + 360, whole_.top + 50, 4, 4), 16);
    expectBypassFollowsTheTick(window, *panel, *view, 431, 0, 0, "effect_distortion_panel");
    manager.setEngine(nullptr);
}

// A preset the user saved into the compressor's user folder: the panel's
// "Pre" menu, filled as the button opens it, lists it under "User", and a
// drag of it from the browser over the panel is taken. Kept as
// build/artefacts/effect_compressor_presets.png.
TEST_F(X11EffectPanelsTest, TheCompressorsPresetMenuAndDropTakeTheUsersSavedPreset)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Compressor"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kCompressor, 0, -1));
    program->group(0)->fxBeingEdited = true;
    program->group(0)->idxFXBeingEdited = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<CompModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr);

    const std::filesystem::path folder = panel->presetFolder(true).toText(false, BPath::kNativeStyle);
    std::filesystem::create_directories(folder);
    zt::writeFile(folder / "Squash.zqp", std::string("x"));
    auto* presets = dynamic_cast<ButtonMenuControlWrapper*>(panel->Form::findControl(EffectBaseModule::kPresetMenu));
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(panel->onControlEvent(EffectBaseModule::kPresetMenu, EffectBaseModule::kMenuOpeningEvent, 0));
    QV::QGL::PopupMenu* users = presets->model().subMenu(1);
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->itemCount(), 1);
    EXPECT_EQ(users->item(0)->text, "Squash  ");

    BPath dropped = panel->presetFolder(true);
    dropped.append(BPath("Squash.zqp"));
    PresetDropData payload(dropped);
    QV::UIA::InternalClipBoardFormat format(&payload, nullptr);
    platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(format));
    QV::UIA::DragDropData drag;
    drag.dataObject = object.get();
    drag.offeredEffects = platform::window::DROPEFFECT_COPY;
    EXPECT_TRUE(panel->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)))
        << "a preset of the panel's own folder";

    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect button = shownInView(*panel, *view, presets->rect());
    const QV::GP::Rect whole = shownInView(*panel, *view, {0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole.bottom, 950) << "the panel shows in the window";
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_NE(screenPixel(id, {button.left + 2, button.top + 2}), rgb(look)) << "the Pre button is drawn";
    keepScreenshot(id, "effect_compressor_presets.png");
    std::filesystem::remove_all(folder);
    window.manager.setEngine(nullptr);
}

TEST_F(X11EffectPanelsTest, TheEditViewShowsTheChorusReturnKnobInTheSendSlotAndItsBypassFollowsTheEngine)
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
    ASSERT_NE(panel->returnKnob(), nullptr);
    ASSERT_NE(panel->wetFader(), nullptr);
    EXPECT_EQ(panel->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kInstrumentLook]);

    // The send slot's panel comes last: the view scrolls to its end.
    view->scrollTo({0, -100000});
    settle(manager, frame);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect whole_ = shownInView(*panel, *view, {0, 0, panel->width(), panel->height()});
    const QV::GP::Rect shown = view->toWindow({0, 0, view->width(), view->height()});
    ASSERT_GE(whole_.top, shown.top);
    ASSERT_LE(whole_.bottom, shown.bottom) << "the panel shows in the view";
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kInstrumentLook] & 0xFFFFFFu;
    // Where the wet fader lies, the look shows: the send slot hides it.
    const QV::GP::Rect wet = shownInView(*panel, *view, panel->wetFader()->rect());
    EXPECT_EQ(pixelsOf(id, look, wet.left + 20, wet.top + 4, 4, 4), 16);
    // The return knob is drawn: its middle is not the look.
    const QV::GP::Rect knob = shownInView(*panel, *view, panel->returnKnob()->rect());
    EXPECT_LT(pixelsOf(id, look, (knob.left + knob.right) / 2 - 8, (knob.top + knob.bottom) / 2 - 8, 16, 16), 256);
    expectBypassFollowsTheTick(window, *panel, *view, 487, -1, 0, "effect_chorus_panel");
    manager.setEngine(nullptr);
}

} // namespace
