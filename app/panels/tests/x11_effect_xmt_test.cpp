// The XMT filter panel in the real main window on a private Xvfb server:
// the program's panels, classes and compiled forms, a sox-tone instrument
// in slot 0 whose group holds the morph filter in insert slot 0, open for
// editing. The edit view builds DyxModuleGroup from form 223; xwd reads the
// group look inside the panel and the morph map button, which shows
// "<no morph map>" in dark text on its light face. The window is kept as
// build/artefacts/effect_xmt_panel.png. Under the knobs the morph layers'
// arrangement draws each layer's crossfade curve high enough to see it
// fall, and labels every layer with its range
// (build/artefacts/effect_xmt_arrangement.png).
#include "engine/model/bank.h"

#include "app/panels/effect_xmt.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/popup_menu.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/dyx_response.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/controls/dyx_zone_arrangement.h"

#include "xwd_image.h"

#include "x11_program_window_support.h"

namespace {

using X11XmtPanelTest = panelstest::X11ProgramWindowTest;

TEST_F(X11XmtPanelTest, TheEditViewShowsTheXmtPanelWithItsMorphMapButton)
{
    BEngine engine;
    ASSERT_NE(addGroupEffectInstrument(engine, "Xvfb XMT", BParFX::kMorphFilter), nullptr);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), DyxModuleBase::kFormId);
    auto* panel = dynamic_cast<DyxModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the XMT panel";
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(panel->Form::findControl(DyxModuleBase::kMorphMapMenu));
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->model().itemCount(), 1);
    EXPECT_EQ(menu->model().item(0)->text, DyxModuleBase::kNoMorphMap);
    settle(manager, frame);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const auto inWindow = [&](QV::GP::Rect r) { return shownInView(*panel, *view, r); };
    const QV::GP::Rect whole = inWindow({0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole.bottom, 640) << "the panel shows in the window";
    keepScreenshot(id, "effect_xmt_panel.png");
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, whole.left + 40, whole.top + 50, 4, 4), 16);
    // The button's light face, with the map's name drawn over part of it.
    const QV::GP::Rect button = inWindow(menu->rect());
    const int32_t face = pixelsOf(id, 0xd8d4c8u, button.left, button.top, button.width(), button.height());
    const int32_t area = button.width() * button.height();
    EXPECT_GT(face, area / 2);
    EXPECT_LT(face, area) << "a text on the button";
    manager.setEngine(nullptr);
}

TEST_F(X11XmtPanelTest, TheArrangementLabelsEachLayerAndDrawsTheChosenLayersCurveFallingFromItsPeak)
{
    BEngine engine;
    ASSERT_NE(addGroupEffectInstrument(engine, "Xvfb XMT", BParFX::kMorphFilter), nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<DyxModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr);
    DyxZoneArrangement* zones = panel->zoneView();
    ASSERT_NE(zones, nullptr);

    // Two layers as a velocity morph of two zones gives them: the chosen
    // first one falls from its peak at the axis' start to nothing at its
    // end. The morph position sits in the middle, away from the columns
    // read below.
    BDYXResponse& record = *engine.dyxResponse;
    record.layerCount = 2;
    record.ownLayer = 0;
    record.morphPosition = 0.5f;
    const float first[5] = {0.0f, 0.0f, 0.0f, 0.5f, 1.0f}, second[5] = {0.0f, 0.5f, 1.0f, 1.0001f, 1.0001f};
    std::copy(std::begin(first), std::end(first), record.layers[0].breakpoints);
    std::copy(std::begin(second), std::end(second), record.layers[1].breakpoints);
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    ASSERT_EQ(zones->layerCount(), 2);
    settle(manager, frame);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect shown = shownInView(*panel, *view, zones->rect());
    ASSERT_LT(shown.bottom, 640) << "the arrangement shows in the window";
    keepScreenshot(id, "effect_xmt_arrangement.png");
    const zt::XwdImage image = zt::XwdImage::of(server.display(), uint32_t(std::stoul(id)));
    ASSERT_FALSE(image.empty());
    // The row of a column's curve dot: the body row where the selected
    // layer's amber stands out most from the grey body (red well over blue).
    const auto curveRow = [&](int32_t x) {
        int32_t row = -1;
        int64_t best = 40;
        for (int32_t y = shown.top + 16; y < shown.bottom - 15; ++y) {
            const int64_t p = image.pixel(x, y);
            const int64_t amber = ((p >> 16) & 0xFF) - (p & 0xFF);
            if (amber > best) {
                best = amber;
                row = y;
            }
        }
        return row;
    };
    const int32_t w = shown.width();
    const int32_t peak = curveRow(shown.left + w * 5 / 100), end = curveRow(shown.left + w * 95 / 100);
    ASSERT_GE(peak, 0) << "the chosen layer's curve shows near its peak";
    ASSERT_GE(end, 0) << "and near its end";
    EXPECT_GE(end - peak, 6) << "the curve falls from its peak toward its end";
    // Each layer is labelled with its range in the header strip: the
    // chosen one on its amber segment, the second, an odd one, on grey.
    const int32_t x0 = shown.left + w / 2 + 1, x1 = shown.right - 1;
    constexpr uint32_t kStrip = 0x464545;
    const int32_t strip = image.count(x0, shown.top, x1, shown.top + 15, kStrip);
    EXPECT_GT(strip, (x1 - x0) * 15 / 2) << "the second layer's grey segment";
    EXPECT_GT((x1 - x0) * 15 - strip, 20) << "the second layer's label \"63 - 127\" on it";
    manager.setEngine(nullptr);
}

} // namespace
