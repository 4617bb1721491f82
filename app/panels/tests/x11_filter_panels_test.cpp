// The filter panels in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose group has a filter in insert slot 0
// open for editing. The edit view shows the family's group panel built from
// its form. xwd reads the response line: a flat one-band equaliser (0 dB)
// draws it on the display's middle row at three columns; a steep low-pass
// with a low cutoff, whose top end lies below 1/64, on the bottom row at
// the right; the 3x2 panel before the engine has a rate shows its cutoff
// and a flat line; an instrument insert low-pass that has not rendered yet
// shows its cutoff and curve. The equaliser's bandwidth unit, "oct", lies
// inside its button. The windows are kept as
// build/artefacts/filter_*.png.
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/filter_panels.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"

#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/log_freq_grid.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "x11_program_window_support.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class X11FilterPanelsTest : public panelstest::X11ProgramWindowTest {
protected:
    // Opens the edit view of a tone instrument with a filter of `type` in
    // group slot 0; the group panel of the family.
    template <class P>
    P* openWithFilter(BEngine& engine, RackWindow& window, int32_t type, InstEdit*& view,
                      int32_t effectType = BParFX::kFilter)
    {
        std::string error;
        BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Filter"), 0, error);
        EXPECT_NE(program, nullptr) << error;
        if (!program)
            return nullptr;
        EXPECT_TRUE(engine.setGroupEffectType(0, 0, effectType, type, -1));
        program->group(0)->fxBeingEdited = true;
        program->group(0)->idxFXBeingEdited = 0;
        Multi* multi = nullptr;
        openEditView(window, multi, view);
        if (HasFatalFailure() || !view)
            return nullptr;
        InstEditSubFormCtrl* host = view->groupEffectPanel();
        EXPECT_NE(host, nullptr);
        if (!host)
            return nullptr;
        EXPECT_EQ(host->formId(), P::kFormId);
        return dynamic_cast<P*>(host->panel());
    }
    // The window row on which the display draws a stored value.
    static int32_t rowOf(const GraphDisplay& display, const QV::GP::Rect& plot, float stored)
    {
        const int32_t h = plot.bottom - plot.top;
        return plot.top + h - int32_t(float(h) * stored + 0.5f) + display.verticalOffset;
    }
    // The response line of `panel`'s display on its middle row (unity) at
    // three columns of the window `id`, and nowhere above or below it.
    void expectUnityLine(const std::string& id, const FilterBaseModule& panel, const InstEdit& view)
    {
        auto* display = dynamic_cast<GraphDisplay*>(panel.Form::findControl(FilterBaseModule::kResponseDisplay));
        ASSERT_NE(display, nullptr);
        const QV::GP::Rect plot = shownInView(panel, view, display->plotRect());
        ASSERT_LT(plot.bottom, 640) << "the display shows in the window";
        const uint32_t line = display->lineColour & 0xFFFFFFu;
        const int32_t middle = rowOf(*display, plot, display->unipolarScale * 0.5f);
        for (int32_t x : {plot.left + 10, (plot.left + plot.right) / 2, plot.right - 10}) {
            EXPECT_GE(pixelsOf(id, line, x, middle - 1, 1, 3), 1) << "the line on the middle row at " << x;
            EXPECT_EQ(pixelsOf(id, line, x, plot.top, 1, middle - 3 - plot.top), 0) << "nothing above it at " << x;
            EXPECT_EQ(pixelsOf(id, line, x, middle + 3, 1, plot.bottom - middle - 3), 0) << "nor below at " << x;
        }
    }
};

TEST_F(X11FilterPanelsTest, AFlatEqualiserDrawsTheMiddleRowAndASteepLowPassTheBottomRow)
{
    BEngine engine;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openWithFilter<FilterEQ1ModuleGroup>(engine, window, 86, view);
    ASSERT_NE(panel, nullptr) << "the program registers the equaliser panel";
    auto* display = dynamic_cast<GraphDisplay*>(panel->Form::findControl(FilterBaseModule::kResponseDisplay));
    ASSERT_NE(display, nullptr);
    const int32_t w = display->width();
    std::vector<float> m(std::size_t(w), 0.0f);
    ASSERT_EQ(engine.filterResponse(0, 0, -2, 0, w, m.data()), 0);
    for (float v : m)
        ASSERT_TRUE(v > 0.999f && v < 1.001f) << "0 dB is flat: " << v;
    panel->refresh();
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "filter_eq1_panel.png");
    expectUnityLine(id, *panel, *view);
    // The bandwidth's unit, "oct", is drawn inside its button: the button's
    // outer columns show only its ground, where the "t" met the knob's edge.
    auto* bandwidth = dynamic_cast<ComboKnob*>(panel->Form::findControl(3));
    ASSERT_NE(bandwidth, nullptr);
    ASSERT_NE(bandwidth->subForm(), nullptr);
    QV::QGL::SwitchControl* unit = bandwidth->subForm()->unitButton();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text(), "oct");
    const QV::GP::Rect u = bandwidth->subForm()->toWindow(unit->rect());
    // The button's ground, as its top row shows it above the letters.
    const uint32_t ground = uint32_t(std::stoul(screenPixel(id, {(u.left + u.right) / 2, u.top})));
    EXPECT_GT(u.width() * u.height() - pixelsOf(id, ground, u.left, u.top, u.width(), u.height()), 10)
        << "the unit drawn";
    for (const int32_t x : {u.left, u.right - 1})
        EXPECT_EQ(pixelsOf(id, ground, x, u.top, 1, u.height()), u.height()) << "ink in column " << x;
    window.manager.setEngine(nullptr);
}

TEST_F(X11FilterPanelsTest, ALowPassBelowOneSixtyFourthDrawsTheBottomRow)
{
    BEngine engine;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openWithFilter<FilterSVModuleGroup>(engine, window, 45, view); // "SV LP4"
    ASSERT_NE(panel, nullptr) << "the program registers the state-variable panel";
    // The cutoff down: the top octaves lie far below 1/64.
    const BParValue low = BParValue::ofFloat(0.1f);
    SetEngineParameter(engine, 0, 20, BParValueRequest::kNormalised, &low, 0, 0, 0, false, false, true);
    auto* display = dynamic_cast<GraphDisplay*>(panel->Form::findControl(FilterBaseModule::kResponseDisplay));
    ASSERT_NE(display, nullptr);
    const int32_t w = display->width();
    std::vector<float> m(std::size_t(w), 0.0f);
    ASSERT_EQ(engine.filterResponse(0, 0, -2, 0, w, m.data()), 0);
    ASSERT_LT(m[std::size_t(w - 12)], 1.0f / 64) << "the top end is below 1/64";
    panel->refresh();
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect plot = shownInView(*panel, *view, display->plotRect());
    keepScreenshot(id, "filter_sv_panel.png");
    const int32_t x = plot.right - 10;
    // The bottom row is the line's (blended over the grid), the rows above
    // it are the grid's background.
    const uint32_t grid = LogFreqGrid::kBackgroundColour & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, grid, x, plot.bottom - 1, 1, 1), 0) << "the line on the bottom row";
    EXPECT_EQ(pixelsOf(id, grid, x, plot.top, 1, plot.bottom - 3 - plot.top), plot.bottom - 3 - plot.top)
        << "and nowhere above";
    window.manager.setEngine(nullptr);
}

// The user drags the cutoff knob of a low-passing SV LP4 up: the response
// line at the top end leaves the bottom row at once, with no change from
// outside the panel. Kept as build/artefacts/filter_sv_panel_turned.png.
TEST_F(X11FilterPanelsTest, TheCurveFollowsTheUsersCutoffKnob)
{
    BEngine engine;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openWithFilter<FilterSVModuleGroup>(engine, window, 45, view); // "SV LP4"
    ASSERT_NE(panel, nullptr);
    const BParValue low = BParValue::ofFloat(0.1f);
    SetEngineParameter(engine, 0, 20, BParValueRequest::kNormalised, &low, 0, 0, 0, false, false, true);
    panel->refresh();
    settle(window.manager, window.frame);
    auto* display = dynamic_cast<GraphDisplay*>(panel->Form::findControl(FilterBaseModule::kResponseDisplay));
    ASSERT_NE(display, nullptr);
    auto* knob = dynamic_cast<ComboKnob*>(panel->Form::findControl(2));
    ASSERT_NE(knob, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect plot = shownInView(*panel, *view, display->plotRect());
    const int32_t x = plot.right - 10;
    const uint32_t grid = LogFreqGrid::kBackgroundColour & 0xFFFFFFu;
    ASSERT_EQ(pixelsOf(id, grid, x, plot.bottom - 1, 1, 1), 0) << "the line on the bottom row";

    // The knob's face, dragged up by the mouse.
    const QV::GP::Rect face = shownInView(*panel, *view, knob->rect());
    const QV::UIA::Point at{(face.left + face.right) / 2, face.top + (face.bottom - face.top) / 3};
    qgl_test::moveTo(window.manager, at.x, at.y);
    auto press = qgl_test::button(at.x, at.y, QV::UIA::kMousePress);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    for (int32_t dy = 10; dy <= 200; dy += 10)
        qgl_test::moveTo(window.manager, at.x, at.y - dy);
    auto release = qgl_test::button(at.x, at.y - 200, QV::UIA::kMouseRelease);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    BParFX* fx = engine.rack().program(0)->group(0)->insertEffects.slot(0);
    ASSERT_NE(fx, nullptr);
    ASSERT_GT(fx->filter.cutoff, 0.5f) << "the drag reached the engine";
    settle(window.manager, window.frame);
    keepScreenshot(id, "filter_sv_panel_turned.png");
    EXPECT_EQ(pixelsOf(id, grid, x, plot.bottom - 1, 1, 1), 1) << "the line left the bottom row";
    window.manager.setEngine(nullptr);
}

TEST_F(X11FilterPanelsTest, TheGraphicEqualiserShowsItsBandsAndNoResponse)
{
    BEngine engine;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openWithFilter<SSLGEQModuleGroup>(engine, window, 0, view, BParFX::kSSLGEQ);
    ASSERT_NE(panel, nullptr) << "the program registers the equaliser panel";
    auto* display = dynamic_cast<GraphDisplay*>(panel->Form::findControl(FilterBaseModule::kResponseDisplay));
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->isVisible());
    panel->refresh();
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "filter_graphic_eq_panel.png");
    // Where the response would lie, right of the bell switches, the group
    // look shows; the bands' knobs are drawn.
    const QV::GP::Rect r = shownInView(*panel, *view, {606, 30, 616, 40});
    ASSERT_LT(r.bottom, 640) << "the panel shows in the window";
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, r.left, r.top, 10, 10), 100);
    QV::QGL::Control* lowGain = panel->Form::findControl(1);
    ASSERT_NE(lowGain, nullptr);
    const QV::GP::Rect k = shownInView(*panel, *view, lowGain->rect());
    EXPECT_LT(pixelsOf(id, look, k.left, k.top, k.right - k.left, k.bottom - k.top),
              (k.right - k.left) * (k.bottom - k.top) / 2);
    window.manager.setEngine(nullptr);
}

TEST_F(X11FilterPanelsTest, TheVersatileFilterShowsItsCutoffAndAFlatLineBeforeTheEngineHasARate)
{
    BEngine engine;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openWithFilter<Filter3x2ModuleGroup>(engine, window, 19, view);
    ASSERT_NE(panel, nullptr) << "the program registers the 3x2 panel";
    ASSERT_FALSE(engine.sampleRate > 0.0f) << "no device has given the engine a rate";
    panel->refresh();
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "filter_3x2_panel.png");
    // The cutoff is the pitch of note 111 x + 20 (the published 440 Hz
    // tuning), not the text of a filter without a rate.
    auto* cutoff = dynamic_cast<ComboKnob*>(panel->Form::findControl(1));
    ASSERT_NE(cutoff, nullptr);
    const float x = engine.rack().program(0)->group(0)->insertEffects.slot(0)->filter.cutoff;
    const float pitchHz = 440.0f * std::exp2((111.0f * x + 20.0f - 69.0f) / 12.0f);
    const float shown = std::strtof(cutoff->valueText().c_str(), nullptr);
    EXPECT_NEAR(shown, pitchHz, pitchHz * 0.005f) << "'" << cutoff->valueText() << "'";
    // With every section's amount at 0 the sections pass their input: the
    // line lies on the middle row.
    expectUnityLine(id, *panel, *view);
    window.manager.setEngine(nullptr);
}

TEST_F(X11FilterPanelsTest, AnInsertLowPassShowsItsCurveBeforeItRenders)
{
    BEngine engine;
    engine.setSampleRate(44100.0);
    RackWindow window(engine);
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Insert Filter"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setInstrumentEffectType(0, 0, BParFX::kFilter, 8)); // "Legacy LP4"
    const BParValue low = BParValue::ofFloat(0.2f);
    SetEngineParameter(engine, 0, 20, BParValueRequest::kNormalised, &low, 0, -1, 1, false, false, true);
    program->editor.ifxVisible = true;
    program->storedEditor.insertEffectIdx = 0;
    program->storedEditor.insertEffectEdited = true;
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    openEditView(window, multi, view);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->insertEffectPanel(), nullptr);
    auto* panel = dynamic_cast<FilterModuleInst*>(view->insertEffectPanel()->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the instrument filter panel";
    // The insert panel sits below the group's: the view scrolls it up as a
    // user's wheel does.
    view->scrollTo({0, -(view->insertEffectPanel()->rect().top - 4)});
    panel->refresh();
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "filter_insert_lp4_panel.png");
    auto* cutoff = dynamic_cast<ComboKnob*>(panel->Form::findControl(FilterModuleBase::kCutoffKnob));
    ASSERT_NE(cutoff, nullptr);
    EXPECT_GT(std::strtof(cutoff->valueText().c_str(), nullptr), 20.0f) << "'" << cutoff->valueText() << "'";
    // The low end on the middle row (unity), the top end on the bottom row.
    auto* display = dynamic_cast<GraphDisplay*>(panel->Form::findControl(FilterBaseModule::kResponseDisplay));
    ASSERT_NE(display, nullptr);
    const QV::GP::Rect plot = shownInView(*panel, *view, display->plotRect());
    ASSERT_LT(plot.bottom, 640) << "the display shows in the window";
    const uint32_t line = display->lineColour & 0xFFFFFFu;
    const int32_t middle = rowOf(*display, plot, display->unipolarScale * 0.5f);
    EXPECT_GE(pixelsOf(id, line, plot.left + 10, middle - 1, 1, 3), 1) << "the low end at unity";
    const uint32_t grid = LogFreqGrid::kBackgroundColour & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, grid, plot.right - 10, plot.bottom - 1, 1, 1), 0) << "the top end on the bottom row";
    window.manager.setEngine(nullptr);
}

} // namespace
