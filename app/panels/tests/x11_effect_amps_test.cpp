// The cabinet panel in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose group has a cabinet in insert slot 0
// open for editing. xwd reads the group look's background inside the panel,
// the cabinet's picture beside the buttons and the model text before and
// after a real pointer click (xdotool) on the button that raises the
// cabinet. The window is kept as
// build/artefacts/effect_cabinet_panel.png and
// effect_cabinet_panel_stepped.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_amps.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"

#include "ui/toolkit/label_control.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "x11_program_window_support.h"

namespace {

using X11EffectAmpsTest = panelstest::X11ProgramWindowTest;

TEST_F(X11EffectAmpsTest, TheEditViewShowsTheCabinetPanelAndAClickOnItsUpperButtonShowsTheNextCabinet)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Cabinet"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kCabinet, 0, -1));
    BParFX& block = *program->group(0)->insertEffects.slot(0);
    block.cabinet.cabinetType = 9;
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
    EXPECT_EQ(host->formId(), CabModuleBase::kFormId);
    auto* panel = dynamic_cast<CabModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the cabinet panel";
    auto* model = dynamic_cast<QV::QGL::LabelControl*>(panel->Form::findControl(CabModuleBase::kModelLabel));
    QV::QGL::Control* raise = panel->Form::findControl(CabModuleBase::kRaiseButton);
    ASSERT_TRUE(model && raise) << "the compiled form holds the model label and the buttons";
    EXPECT_EQ(model->text(), "Bass-WR (Horn)");

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const auto inWindow = [&](QV::GP::Rect r) { return shownInView(*panel, *view, r); };
    const QV::GP::Rect whole = inWindow({0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole.bottom, 640) << "the panel shows in the window";
    // Right of the faders the group look shows.
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, whole.left + 600, whole.top + 40, 4, 4), 16);
    // The model text: some of its label is drawn in the text's colour.
    const QV::GP::Rect text = inWindow(model->rect());
    const auto background = [&] { return pixelsOf(id, look, text.left, text.top, text.width(), text.height()); };
    const int32_t area = text.width() * text.height();
    const int32_t before = background();
    EXPECT_GT(before, area / 2);
    EXPECT_LT(before, area);
    // The picture beside the buttons: the bass cabinet's metal grille
    // between its four speakers.
    auto* picture = dynamic_cast<QV::QGL::LabelControl*>(panel->Form::findControl(CabModuleBase::kPictureLabel));
    ASSERT_NE(picture, nullptr);
    const QV::GP::Rect cab = inWindow(picture->rect());
    EXPECT_EQ(screenPixel(id, {cab.left + 20, cab.top + 35}), rgb(0xFF8E9498u)) << "the bass cabinet's grille";
    keepScreenshot(id, "effect_cabinet_panel.png");

    // The pointer's click on button 4, as the window delivers it.
    const QV::GP::Rect button = inWindow(raise->rect());
    run("xdotool mousemove --window " + id + " " + std::to_string((button.left + button.right) / 2) + " " +
        std::to_string((button.top + button.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return block.cabinet.cabinetType == 10; });
    settle(manager, frame);
    EXPECT_EQ(block.cabinet.cabinetType, 10);
    EXPECT_EQ(model->text(), "Leslie 122 (On Axis)");
    const int32_t after = background();
    EXPECT_LT(after, area);
    EXPECT_NE(after, before) << "the window shows the new model";
    EXPECT_EQ(screenPixel(id, {cab.left + 20, cab.top + 33}), rgb(0xFF5E381Au))
        << "the rotating-speaker cabinet's wood between its louvres";
    keepScreenshot(id, "effect_cabinet_panel_stepped.png");
    manager.setEngine(nullptr);
}

} // namespace
