// The XMT filter panel in the real main window on a private Xvfb server:
// the program's panels, classes and compiled forms, a sox-tone instrument
// in slot 0 whose group holds the morph filter in insert slot 0, open for
// editing. The edit view builds DyxModuleGroup from form 223; xwd reads the
// group look inside the panel and the morph map button, which shows
// "<no morph map>" in dark text on its light face. The window is kept as
// build/artefacts/effect_xmt_panel.png.
#include "engine/model/bank.h"

#include "app/panels/effect_xmt.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/popup_menu.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_fx.h"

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

} // namespace
