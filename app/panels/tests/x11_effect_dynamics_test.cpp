// The compressor panel in the real main window on a private Xvfb server:
// the program's classes and compiled forms, a real engine with a sox-tone
// instrument loaded into rack slot 0 whose group 0 holds a compressor in
// insert slot 0, open for editing. The edit view builds CompModuleGroup by
// name from form 24; xwd reads the group look's background at a point of
// the panel no control covers and one pixel of the bypass button off, then
// on after the user's click reached the engine. The stereo link leaves the
// screen in the "pro" mode. The window is kept as
// build/artefacts/effect_compressor_panel.png (and _bypassed, _pro).
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_dynamics.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/level_meter.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "x11_program_window_support.h"

namespace {

using X11EffectDynamicsTest = panelstest::X11ProgramWindowTest;

TEST_F(X11EffectDynamicsTest, TheEditViewShowsTheCompressorPanelAndItsBypassAndProModeOnScreen)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Compressor"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kCompressor, 0, -1));
    BGroup& group = *program->group(0);
    group.fxBeingEdited = true;
    group.idxFXBeingEdited = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));

    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->formId(), CompModuleBase::kFormId);
    auto* panel = dynamic_cast<CompModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the compressor panel";
    auto* bypass = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(EffectBaseModule::kBypassSwitch));
    auto* mode = dynamic_cast<ButtonMenuControlWrapper*>(panel->Form::findControl(CompModuleBase::kModeMenu));
    QV::QGL::Control* link = panel->Form::findControl(CompModuleBase::kStereoLinkSwitch);
    ASSERT_NE(bypass, nullptr) << "the compiled form holds the bypass button";
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(panel->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kGroupLook]);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto onScreen = [&](QV::GP::Rect r) { return shownInView(*panel, *view, r); };
    const QV::GP::Rect whole = onScreen({0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole.bottom, 950) << "the panel shows in the window";
    // Right of the stereo link, above the panel's bottom: only the look.
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, whole.left + 570, whole.top + 60, 4, 4), 16);

    const QV::GP::Rect button = onScreen(bypass->rect());
    const QV::UIA::Point at{button.left + 3, (button.top + button.bottom) / 2};
    const std::string off = screenPixel(id, at);
    keepScreenshot(id, "effect_compressor_panel.png");
    // The user's click writes the engine's bypass.
    qgl_test::click(window.manager, at.x, at.y);
    EXPECT_EQ(bypass->value(), 1);
    ASSERT_TRUE(group.insertEffects.slot(0)->bypass);
    settle(window.manager, window.frame);
    const std::string on = screenPixel(id, at);
    keepScreenshot(id, "effect_compressor_panel_bypassed.png");
    EXPECT_FALSE(off.empty());
    EXPECT_NE(on, off);

    // "pro": the stereo link's place shows the look.
    const QV::GP::Rect linkRect = onScreen(link->rect());
    const QV::UIA::Point linkAt{(linkRect.left + linkRect.right) / 2, (linkRect.top + linkRect.bottom) / 2};
    const std::string shownLink = screenPixel(id, linkAt);
    EXPECT_NE(shownLink, rgb(look));
    mode->model().selectItemById(CompModuleBase::kProMode);
    panel->onControlEvent(CompModuleBase::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(screenPixel(id, linkAt), rgb(look));
    // The next refresh shows the engine's mode and keeps the link hidden.
    panel->refresh();
    settle(window.manager, window.frame);
    EXPECT_EQ(mode->model().selectedId(), CompModuleBase::kProMode);
    EXPECT_EQ(screenPixel(id, linkAt), rgb(look));
    keepScreenshot(id, "effect_compressor_panel_pro.png");
    window.manager.setEngine(nullptr);
}

} // namespace

namespace {

// A limiter in group slot 0 and a feedback compressor in the instrument's
// insert slot 0: the limiter's meter shows its collector's reading on
// screen (-12 dB leaves a quarter of the bar lit), the insert panel is the
// instrument variant with its side-chain switch. The window is kept as
// build/artefacts/effect_limiter_panel.png.
TEST_F(X11EffectDynamicsTest, TheLimiterMeterShowsItsCollectorsReadingOnScreen)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Limiter"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kLimiter, 0, -1));
    ASSERT_TRUE(engine.setInstrumentEffectType(0, 0, BParFX::kFBComp, 0));
    program->group(0)->fxBeingEdited = true;
    program->group(0)->idxFXBeingEdited = 0;
    program->storedEditor.insertEffectEdited = true;
    program->storedEditor.insertEffectIdx = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ASSERT_NE(view->groupEffectPanel(), nullptr);
    auto* limiter = dynamic_cast<LimiterModuleGroup*>(view->groupEffectPanel()->panel());
    ASSERT_NE(limiter, nullptr) << "the program registers the limiter panel";
    ASSERT_NE(view->insertEffectPanel(), nullptr);
    auto* fbComp = dynamic_cast<FBCompModuleInst*>(view->insertEffectPanel()->panel());
    ASSERT_NE(fbComp, nullptr) << "the insert chain shows the instrument variant";
    QV::QGL::Control* sideChain = fbComp->Form::findControl(FBCompModuleBase::kSideChainSwitch);
    ASSERT_NE(sideChain, nullptr);
    EXPECT_TRUE(sideChain->isVisible());

    auto* collector = dynamic_cast<BFXDataCollFromFX*>(findMeterCollector(engine, 0, 0, -1, 0, kFXTypeLimiter));
    ASSERT_NE(collector, nullptr) << "the panel registered its collector";
    EXPECT_EQ(collector->useCount, 1);
    collector->values[collector->index & 1] = -12.0f;
    limiter->handleEvent(QV::QGL::kTimerTickEvent, 0);
    LevelMeter2* meter = limiter->meter();
    ASSERT_NE(meter, nullptr);
    meter->handleEvent(QV::QGL::kTimerTickEvent, 0);
    settle(window.manager, window.frame);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect bar = limiter->toWindow(meter->rect());
    ASSERT_LT(bar.bottom, 950) << "the meter shows in the window";
    const int32_t lit = meter->litPixels(0.25f);
    ASSERT_GT(lit, 8);
    const int32_t y = (bar.top + bar.bottom) / 2;
    EXPECT_EQ(screenPixel(id, {bar.left + lit / 2, y}), rgb(meter->barColour()));
    // The unlit part is striped: its own colour or the meter's background.
    const std::string unlit = screenPixel(id, {bar.left + lit + (bar.right - bar.left - lit) / 2, y});
    EXPECT_TRUE(unlit == rgb(meter->unlitColour()) || unlit == rgb(meter->backgroundColour())) << unlit;
    keepScreenshot(id, "effect_limiter_panel.png");
    window.manager.setEngine(nullptr);
}

// The feedback and the bus compressor in the instrument's insert slot 0,
// where the panels take the instrument look and its caption inset: the
// preset button reads "Preset" whole, and the button's last columns show
// its plate, not a cut letter. Each window is kept as
// build/artefacts/effect_<name>_preset_button.png.
TEST_F(X11EffectDynamicsTest, TheCompressorsPresetButtonsReadWholeInTheInstrumentsChain)
{
    struct Case {
        int32_t type;
        const char* name;
    };
    for (const Case& c : {Case{BParFX::kFBComp, "fb_compressor"}, Case{BParFX::kSSLGBusComp, "bus_compressor"}}) {
        SCOPED_TRACE(c.name);
        BEngine engine;
        std::string error;
        BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Presets"), 0, error);
        ASSERT_NE(program, nullptr) << error;
        ASSERT_TRUE(engine.setInstrumentEffectType(0, 0, c.type, 0));
        program->storedEditor.insertEffectEdited = true;
        program->storedEditor.insertEffectIdx = 0;

        RackWindow window(engine);
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        ASSERT_NE(view->insertEffectPanel(), nullptr);
        auto* panel = dynamic_cast<MeterEffectModule*>(view->insertEffectPanel()->panel());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kInstrumentLook]);
        auto* preset = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(EffectBaseModule::kPresetMenu));
        ASSERT_NE(preset, nullptr);
        ASSERT_NE(preset->font(), nullptr);
        EXPECT_EQ(preset->text(), "Preset");
        const auto& insets = preset->textItem().insets;
        EXPECT_LE(preset->font()->textWidth(std::string_view("Preset")),
                  preset->rect().width() - insets[0] - insets[1]);

        // The insert chain lies below the group's: the view scrolls it up
        // as a user's wheel does.
        view->scrollTo({0, -(view->insertEffectPanel()->rect().top - 4)});
        settle(window.manager, window.frame);
        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        const QV::GP::Rect button = shownInView(*panel, *view, preset->rect());
        ASSERT_GT(button.top, 0);
        ASSERT_LT(button.bottom, window.manager.computedHeight()) << "the button shows in the window";
        // The plate's colour where no letter reaches, its top left corner,
        // fills the button's last three columns inside its edge.
        const uint32_t plate = uint32_t(std::stoul(screenPixel(id, {button.left + 1, button.top + 1})));
        const int32_t rows = button.height() - 2;
        EXPECT_EQ(pixelsOf(id, plate, button.right - 4, button.top + 1, 3, rows), 3 * rows);
        keepScreenshot(id, std::string("effect_") + c.name + "_preset_button.png");
        window.manager.setEngine(nullptr);
    }
}

} // namespace
