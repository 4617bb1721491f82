// The loop editor in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a sox
// tone in slot 0 whose zone has the automatic grid at half the slider's
// range, the wave editor open in the edit view. xwd reads the grid
// section's sensitivity bar: its 74th pixel has the bar's colour, the 75th
// the track's. The window is kept as build/artefacts/loop_edit_pages.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/inst_edit.h"
#include "app/panels/loop_edit_pages.h"
#include "app/panels/multi.h"
#include "app/panels/sample_editor_module.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "ui/toolkit/selector_control.h"

#include "x11_program_window_support.h"

namespace {

using X11LoopEditPagesTest = panelstest::X11ProgramWindowTest;

TEST_F(X11LoopEditPagesTest, TheSensitivityBarFillsSeventyFourPixelsAtHalfTheSlider)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Loop Editor"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.masterZoneIdx = 0;
    program->storedEditor.editorsOpen[1] = true;
    engine.setGridMode(0, 0, BZone::kGridModeAuto);
    program->zone(0)->slicerSens = 0.5f;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    auto* host = dynamic_cast<InstEditSubFormCtrl*>(view->Form::findControl(InstEdit::kWaveEditor));
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<SampleEditorModule*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the wave editor";
    auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(panel->Form::findControl(SampleEditorModule::kLoopEditor));
    ASSERT_NE(pages, nullptr) << "the wave editor's form holds the loop editor";
    LoopEditSubForm* editor = pages->loopEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->owner(), panel);
    panel->refresh();
    settle(manager, frame);

    auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(editor->findControl(LoopEditSubForm::kSensitivitySlider));
    QV::QGL::Control* bar = editor->findControl(LoopEditSubForm::kSensitivityBar);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(slider->value(), 0.5 * slider->maximum());
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->rect().width(), 74);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect r = shownInView(*editor, *view, bar->rect());
    ASSERT_LT(r.bottom, 950) << "the loop editor shows in the window";
    keepScreenshot(id, "loop_edit_pages.png");
    const int32_t y = r.top + r.height() / 2;
    EXPECT_EQ(pixelsOf(id, 0xe6c005u, r.left + 73, y, 1, 1), 1) << "the 74th pixel is the bar's";
    EXPECT_EQ(pixelsOf(id, 0x1f2226u, r.left + 74, y, 1, 1), 1) << "the 75th is the track's";
    EXPECT_EQ(pixelsOf(id, 0xe6c005u, r.left, y, 74, 1), 74);
    manager.setEngine(nullptr);
}

} // namespace
