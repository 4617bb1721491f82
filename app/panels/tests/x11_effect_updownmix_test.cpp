// The up/down mix panel in the real main window on a private Xvfb server:
// the program's panels, classes and compiled forms, a sox-tone instrument
// in slot 0 whose group has two channels and the instrument six outputs. A
// real pointer click (xdotool) on the amplifier's "channel routing" switch
// shows the up/down mix: the edit view builds UpDownMixModule by name; a
// real click on an unrouted cell routes it, and xwd reads
// the cell's colour 0xFFB000 at its place; a second click removes it. The
// window is kept as build/artefacts/up_down_mix_panel.png. The surround
// panner options' "Show Output Routing", clicked for a group's panner,
// shows the same matrix (build/artefacts/up_down_mix_from_panner_options.png).
#include "engine/model/bank.h"

#include "app/panels/effect_updownmix.h"
#include "app/panels/group_panels.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/option_dialogs.h"
#include "app/option_pages.h"
#include "app/tests/dialog_script.h"

#include "ui/toolkit/label_control.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "x11_program_window_support.h"

namespace {

class X11UpDownMixPanelTest : public panelstest::X11ProgramWindowTest {
protected:
    // A tone instrument in slot 0 whose two-channel group plays through a
    // surround panner in its second insert slot; null on failure.
    BProgram* pannedInstrument(BEngine& engine, const std::string& name)
    {
        std::string error;
        BProgram* program = zt::buildInstrument(engine, toneRecipe(name), 0, error);
        EXPECT_NE(program, nullptr) << error;
        if (!program)
            return nullptr;
        program->group(0)->channelCount = 2;
        program->channelCount = 2;
        EXPECT_TRUE(engine.setGroupEffectType(0, 1, BParFX::kSurroundPanner, 0, 0));
        return program;
    }
};

TEST_F(X11UpDownMixPanelTest, TheEditViewShowsTheMatrixAndAClickRoutesACellInItsColour)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Up Down Mix"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->group(0)->channelCount = 2;
    program->channelCount = 6;
    program->group(0)->routing.clearAll();
    program->storedEditor.upDownMixOpen = false;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    // The amplifier's "channel routing" switch shows the matrix.
    EXPECT_EQ(view->upDownMixPanel(), nullptr);
    auto* ampHost = dynamic_cast<InstEditSubFormCtrl*>(view->findControl(InstEdit::kAmplifier));
    ASSERT_NE(ampHost, nullptr);
    auto* amp = dynamic_cast<GroupAmpModule*>(ampHost->panel());
    ASSERT_NE(amp, nullptr);
    QV::QGL::Control* routing = static_cast<QV::QGL::Form*>(amp)->findControl(GroupAmpModule::kRoutingSwitch);
    ASSERT_NE(routing, nullptr);
    settle(manager, frame);
    const QV::GP::Rect switchAt = amp->toWindow(routing->rect());
    ASSERT_LT(switchAt.bottom, 640) << "the amplifier shows in the window";
    run("xdotool mousemove --window " + id + " " + std::to_string((switchAt.left + switchAt.right) / 2) + " " +
        std::to_string((switchAt.top + switchAt.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return view->upDownMixPanel() != nullptr; });
    EXPECT_TRUE(program->storedEditor.upDownMixOpen);

    InstEditSubFormCtrl* host = view->upDownMixPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), UpDownMixModule::kFormId);
    auto* panel = dynamic_cast<UpDownMixModule*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the up/down mix panel";
    UpDownMixSubForm* matrix = panel->matrix();
    ASSERT_NE(matrix, nullptr) << "the compiled form embeds the matrix";
    view->scrollTo({0, -(host->rect().top - 4)});
    panel->refresh();
    settle(manager, frame);
    ASSERT_EQ(matrix->rowCount(), 2);
    ASSERT_EQ(matrix->columnCount(), 6);
    QV::QGL::LabelControl* cell = matrix->cell(1, 3);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->isVisible());

    const QV::GP::Rect at = matrix->toWindow(cell->rect());
    ASSERT_LT(at.bottom, 640) << "the matrix shows in the window";
    const std::string x = std::to_string((at.left + at.right) / 2), y = std::to_string((at.top + at.bottom) / 2);
    const uint32_t routed = UpDownMixSubForm::codeColour(UpDownMixSubForm::kRoutedCode) & 0xFFFFFFu;
    ASSERT_EQ(routed, 0xFFB000u);
    EXPECT_EQ(pixelsOf(id, routed, at.left + 4, at.top + 4, 4, 4), 0);

    run("xdotool mousemove --window " + id + " " + x + " " + y + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return engine.upDownMixCode(0, 0, 1, 3) != 0; });
    settle(manager, frame);
    EXPECT_EQ(engine.upDownMixCode(0, 0, 1, 3), UpDownMixSubForm::kRoutedCode);
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(pixelsOf(id, routed, at.left + 4, at.top + 4, 4, 4), 16);
    keepScreenshot(id, "up_down_mix_panel.png");

    run("xdotool mousemove --window " + id + " " + x + " " + y + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return engine.upDownMixCode(0, 0, 1, 3) == 0; });
    settle(manager, frame);
    EXPECT_EQ(engine.upDownMixCode(0, 0, 1, 3), 0);
    EXPECT_EQ(pixelsOf(id, routed, at.left + 4, at.top + 4, 4, 4), 0) << "a second click removes the routing";
    manager.setEngine(nullptr);
}

// A group whose insert chain holds a surround panner (its default layout,
// 5.1 cinema): the matrix has a row per speaker, each named by its channel,
// and a real click on the fifth speaker's row routes it in its colour.
TEST_F(X11UpDownMixPanelTest, AGroupSurroundPannerGivesTheMatrixARowPerSpeaker)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = pannedInstrument(engine, "Xvfb Up Down Mix Panner");
    ASSERT_NE(program, nullptr);
    program->group(0)->routing.clearAll();
    program->storedEditor.upDownMixOpen = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    InstEditSubFormCtrl* host = view->upDownMixPanel();
    ASSERT_NE(host, nullptr) << "the stored editor state shows the matrix";
    auto* panel = dynamic_cast<UpDownMixModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    UpDownMixSubForm* matrix = panel->matrix();
    ASSERT_NE(matrix, nullptr);
    view->scrollTo({0, -(host->rect().top - 4)});
    panel->refresh();
    settle(manager, frame);
    ASSERT_EQ(matrix->rowCount(), 6);
    ASSERT_EQ(matrix->columnCount(), 2);
    const char* names[] = {"L", "R", "LS", "RS", "C", "LF"};
    for (int32_t r = 0; r < 6; ++r)
        EXPECT_EQ(matrix->rowLabel(r)->text(), names[r]) << r;
    EXPECT_FALSE(matrix->rowLabel(6)->isVisible());

    QV::QGL::LabelControl* cell = matrix->cell(4, 1);
    ASSERT_NE(cell, nullptr);
    if (engine.upDownMixCode(0, 0, 4, 1) != 0)
        ASSERT_TRUE(engine.setUpDownMixCode(0, 0, 4, 1, 0));
    panel->refresh();
    settle(manager, frame);
    const QV::GP::Rect at = matrix->toWindow(cell->rect());
    ASSERT_LT(at.bottom, 640) << "the fifth row shows in the window";
    const uint32_t routed = UpDownMixSubForm::codeColour(UpDownMixSubForm::kRoutedCode) & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, routed, at.left + 4, at.top + 4, 4, 4), 0);
    run("xdotool mousemove --window " + id + " " + std::to_string((at.left + at.right) / 2) + " " +
        std::to_string((at.top + at.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return engine.upDownMixCode(0, 0, 4, 1) != 0; });
    settle(manager, frame);
    EXPECT_EQ(engine.upDownMixCode(0, 0, 4, 1), UpDownMixSubForm::kRoutedCode);
    EXPECT_EQ(pixelsOf(id, routed, at.left + 4, at.top + 4, 4, 4), 16);
    keepScreenshot(id, "up_down_mix_panel_surround_rows.png");
    manager.setEngine(nullptr);
}

// The panner options of a group's panner, opened by the program's opener
// over the edit view: a real click on "Show Output Routing" closes them and
// the editor shows the group's output routing matrix, drawn with its
// routed cells.
TEST_F(X11UpDownMixPanelTest, ShowOutputRoutingInThePannerOptionsShowsTheMatrix)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = pannedInstrument(engine, "Xvfb Panner Routing");
    ASSERT_NE(program, nullptr);
    program->storedEditor.upDownMixOpen = false;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    ASSERT_EQ(view->upDownMixPanel(), nullptr);

    apptest::DialogScript<OptionDialog> script;
    script.then([](OptionDialog&) {});
    script.then([&](OptionDialog& dialog) {
        QV::QGL::Form& form = dialog.form();
        const QV::GP::Rect r = form.toWindow(form.findControl(SurroundPage::kRoutingButtonId)->rect());
        run("xdotool mousemove --window " + std::to_string(backend.nativeWindow(dialog.getHandle())) + " " +
            std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) + " click 1");
    });
    EXPECT_EQ(openSurroundPannerOptions(manager, engine, 0, 0, -1, 1, true), 2);
    EXPECT_TRUE(script.done());
    uia_test::pumpUntil(*session.application, backend, [&] { return view->upDownMixPanel() != nullptr; });
    EXPECT_TRUE(program->storedEditor.upDownMixOpen);
    InstEditSubFormCtrl* host = view->upDownMixPanel();
    ASSERT_NE(host, nullptr) << "the editor shows the group's output routing";
    auto* panel = dynamic_cast<UpDownMixModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    UpDownMixSubForm* matrix = panel->matrix();
    ASSERT_NE(matrix, nullptr);
    view->scrollTo({0, -(host->rect().top - 4)});
    panel->refresh();
    settle(manager, frame);
    // A cell of the first input's routing, drawn in the routed colour.
    int32_t row = -1;
    for (int32_t r = 0; r < matrix->rowCount() && row < 0; ++r)
        if (engine.upDownMixCode(0, 0, r, 0) == UpDownMixSubForm::kRoutedCode)
            row = r;
    ASSERT_GE(row, 0) << "the panner's default routing routes the first input";
    const QV::GP::Rect at = matrix->toWindow(matrix->cell(row, 0)->rect());
    ASSERT_LT(at.bottom, 640) << "the matrix shows in the window";
    const uint32_t routed = UpDownMixSubForm::codeColour(UpDownMixSubForm::kRoutedCode) & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, routed, at.left + 4, at.top + 4, 4, 4), 16);
    keepScreenshot(id, "up_down_mix_from_panner_options.png");
    manager.setEngine(nullptr);
}

} // namespace
