// The effect chain panels in the real main window on a private Xvfb server:
// the program's classes and compiled forms, a real engine with a sox-tone
// instrument in rack slot 0 whose group holds a distortion in insert slot
// 0, selected and open for editing. The edit view builds
// IFXChainModuleGroup by name from form 137; xwd reads the selected slot's
// lit light, then the dark one after the user's click bypassed it. Picking
// "Compressor" in the empty slot 1's menu puts the compressor's panel under
// the chain, and a drag of slot 0 past slot 1 swaps the two. The window is kept as build/artefacts/effect_chain_group.png
// (and _bypassed, _compressor); a Delete pressed in the window removes
// the framed effect (effect_chain_group_framed.png, _deleted.png).
#include "engine/model/bank.h"

#include "app/panels/effect_chains.h"
#include "app/panels/effect_dynamics.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"

#include "ui/browser/effect_slot_icon.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "x11_program_window_support.h"

namespace {

class X11EffectChainsTest : public panelstest::X11ProgramWindowTest {
protected:
    // Opens the window on the edit view of instrument 0; the group chain's
    // host in it.
    void openGroupChain(RackWindow& window, InstEdit*& view, InstEditSubFormCtrl*& host)
    {
        Multi* multi = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        host = dynamic_cast<InstEditSubFormCtrl*>(view->findControl(InstEdit::kGroupChain));
        ASSERT_NE(host, nullptr);
    }
};

// The bypass light's picture at its centre: lit for the selected slot, dark
// while bypassed.
constexpr uint32_t kSelectedLight = 0x4CE04Cu;
constexpr uint32_t kBypassedLight = 0x3A3A3Au;

TEST_F(X11EffectChainsTest, TheGroupChainShowsItsSlotsLightsAndPutsAPickedEffectsPanelUnderIt)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Chains", BParFX::kDistortion);
    ASSERT_NE(program, nullptr);
    BGroup& group = *program->group(0);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    InstEditSubFormCtrl* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupChain(window, view, host));
    ASSERT_TRUE(host->isVisible()) << "the chain takes its room";
    ASSERT_EQ(host->formId(), IFXChainModule::kGroupForm);
    auto* chain = dynamic_cast<IFXChainModuleGroup*>(host->panel());
    ASSERT_NE(chain, nullptr) << "the program registers the group chain";
    ASSERT_NE(chain->icon(0), nullptr) << "the compiled form holds the icons";
    EXPECT_TRUE(chain->icon(0)->isVisible());
    EXPECT_FALSE(chain->icon(1)->isVisible());
    ASSERT_NE(chain->iconForm(0), nullptr);
    EXPECT_EQ(chain->iconForm(0)->moduleClass(), 0x40B00);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    QV::QGL::SwitchControl* light = chain->light(0);
    ASSERT_NE(light, nullptr);
    const QV::GP::Rect lit = shownInView(*chain, *view, light->rect());
    ASSERT_LT(lit.bottom, 950) << "the chain shows in the window";
    const QV::UIA::Point at{(lit.left + lit.right) / 2, (lit.top + lit.bottom) / 2};
    settle(window.manager, window.frame);
    EXPECT_EQ(screenPixel(id, at), rgb(kSelectedLight));
    keepScreenshot(id, "effect_chain_group.png");

    // The user's click on the light bypasses the effect.
    qgl_test::click(window.manager, at.x, at.y);
    settle(window.manager, window.frame);
    EXPECT_TRUE(group.insertEffects.slot(0)->bypass);
    EXPECT_EQ(light->value(), EffectChainPanel::kLightBypassed);
    EXPECT_EQ(screenPixel(id, at), rgb(kBypassedLight));
    keepScreenshot(id, "effect_chain_group_bypassed.png");

    // "Compressor" from the empty slot 1's menu: the slot's icon shows and
    // the compressor's panel opens under the chain.
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(chain->slotMenu(1));
    ASSERT_NE(menu, nullptr);
    QV::QGL::PopupMenu* effects = nullptr;
    for (int32_t i = 0; i < menu->model().itemCount() && !effects; ++i)
        if (menu->model().item(i)->text == "Effects ")
            effects = menu->model().subMenu(i);
    ASSERT_NE(effects, nullptr);
    menu->model().clearSelections();
    ASSERT_TRUE(effects->selectItemById(EffectChainPanel::effectClassId(BParFX::kCompressor, 0)));
    chain->onControlEvent(EffectChainPanel::kMenuIds[1], QV::QGL::kValueChangedEvent, 0);
    settle(window.manager, window.frame);
    EXPECT_TRUE(chain->icon(1)->isVisible());
    EXPECT_EQ(group.idxFXBeingEdited, 1);
    ASSERT_NE(view->groupEffectPanel(), nullptr);
    EXPECT_NE(dynamic_cast<CompModuleGroup*>(view->groupEffectPanel()->panel()), nullptr)
        << "the picked effect's panel is the one shown";
    // Both tiles show their module's picture: its green shape, plain on
    // the distortion's tile, brighter on the edited compressor's.
    for (int32_t slot : {0, 1}) {
        const QV::GP::Rect tile = shownInView(*chain, *view, chain->icon(slot)->rect());
        const int32_t shape = pixelsOf(id, 0x3F7A5Cu, tile.left, tile.top, tile.width(), tile.height())
                            + pixelsOf(id, 0x5FB88Au, tile.left, tile.top, tile.width(), tile.height());
        EXPECT_GT(shape, 80) << "the picture of slot " << slot;
    }
    keepScreenshot(id, "effect_chain_group_compressor.png");

    // The user drags the distortion past the compressor's right quarter:
    // the two change places.
    const QV::GP::Rect first = shownInView(*chain, *view, chain->icon(0)->rect());
    const QV::GP::Rect second = shownInView(*chain, *view, chain->icon(1)->rect());
    const int32_t y = (first.top + first.bottom) / 2;
    auto press = qgl_test::button((first.left + first.right) / 2, y, QV::UIA::kMousePress);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    EXPECT_EQ(chain->draggedSlot(), 0);
    qgl_test::moveTo(window.manager, second.left + 5, y);
    qgl_test::moveTo(window.manager, second.right - 3, y);
    EXPECT_EQ(chain->dropSlot(), 2);
    auto release = qgl_test::button(second.right - 3, y, QV::UIA::kMouseRelease);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    settle(window.manager, window.frame);
    ASSERT_NE(group.insertEffects.slot(0), nullptr);
    ASSERT_NE(group.insertEffects.slot(1), nullptr);
    EXPECT_EQ(group.insertEffects.slot(0)->type, BParFX::kCompressor);
    EXPECT_EQ(group.insertEffects.slot(1)->type, BParFX::kDistortion);
    EXPECT_EQ(chain->iconForm(1)->moduleClass(), 0x40B00) << "the icons follow";
    window.manager.setEngine(nullptr);
}

// The instrument's insert and send chains and the bus chain of the selected
// bus 3 ("Drums", the bus section shown), each with an effect in its
// selected slot: each chain is built by name from its form, shows the bus
// chain's column and title, and its selected slot's light lit on screen.
// The window is kept as build/artefacts/effect_chains_instrument.png.
TEST_F(X11EffectChainsTest, TheInsertSendAndBusChainsShowTheirSelectedSlotsOnScreen)
{
    BEngine engine;
    BProgram* program = buildTone(engine, "Xvfb Instrument Chains");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(engine.setInstrumentEffectType(0, 0, BParFX::kDistortion, 0));
    engine.setFxSlotEffectType(0, 1, BParFX::kReverb);
    ASSERT_TRUE(engine.setBusEffectType(0, 2, BParFX::kCompressor, 0, 3));
    program->storedEditor.selectedBus = 3;
    program->buses[3].name.setText("Drums");
    program->editor.busesVisible = true;
    program->storedEditor.insertEffectIdx = 0;
    program->storedEditor.sendEffectIdx = 1;
    program->editor.busEffectIdx = 2;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    struct Chain {
        int32_t host;
        const char* className;
        int32_t form;
        int32_t slot;
        int32_t classId;
    };
    for (const Chain& c : {Chain{InstEdit::kInsertChain, "IFXChainModuleInst", IFXChainModule::kInstrumentForm, 0, 0x40B00},
                           Chain{InstEdit::kSendChain, "SFXChainModule", SFXChainModule::kFormId, 1, 0x41F00},
                           Chain{InstEdit::kBusChain, "IFXChainModuleBus", IFXChainModule::kBusForm, 2, 0x40200}}) {
        auto* host = dynamic_cast<InstEditSubFormCtrl*>(view->findControl(c.host));
        ASSERT_NE(host, nullptr) << c.className;
        ASSERT_TRUE(host->isVisible()) << c.className;
        EXPECT_EQ(host->formClassName(), c.className);
        EXPECT_EQ(host->formId(), c.form);
        auto* chain = dynamic_cast<EffectChainPanel*>(host->panel());
        ASSERT_NE(chain, nullptr) << c.className;
        ASSERT_NE(chain->iconForm(c.slot), nullptr);
        EXPECT_TRUE(chain->icon(c.slot)->isVisible()) << c.className;
        EXPECT_EQ(chain->iconForm(c.slot)->moduleClass(), c.classId) << c.className;
        // The chain at the top of the view.
        view->scrollTo({0, -host->rect().top});
        settle(window.manager, window.frame);
        const QV::GP::Rect lit = shownInView(*chain, *view, chain->light(c.slot)->rect());
        ASSERT_GT(lit.top, 0) << c.className;
        EXPECT_EQ(screenPixel(id, {(lit.left + lit.right) / 2, (lit.top + lit.bottom) / 2}), rgb(kSelectedLight))
            << c.className;
        if (c.host == InstEdit::kBusChain) {
            EXPECT_EQ(chain->column(), 6);
            auto* title = dynamic_cast<QV::QGL::LabelControl*>(chain->Form::findControl(IFXChainModule::kTitleLabel));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), "Drums");
            keepScreenshot(id, "effect_chains_instrument.png");
        }
    }
    window.manager.setEngine(nullptr);
}

// The user clicks a free part of the group's distortion panel, which shows
// its selection frame, and presses Delete in the main window: the effect
// leaves the group's chain, its icon, light and panel go. Kept as
// build/artefacts/effect_chain_group_framed.png and _deleted.png.
TEST_F(X11EffectChainsTest, DeleteInTheWindowRemovesTheFramedEffect)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Delete", BParFX::kDistortion);
    ASSERT_NE(program, nullptr);
    BGroup& group = *program->group(0);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    InstEditSubFormCtrl* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupChain(window, view, host));
    auto* chain = dynamic_cast<IFXChainModuleGroup*>(host->panel());
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(view->groupEffectPanel(), nullptr);
    InstEditModule* panel = view->groupEffectPanel()->panel();
    ASSERT_NE(panel, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect light = shownInView(*chain, *view, chain->light(0)->rect());
    const QV::UIA::Point lit{(light.left + light.right) / 2, (light.top + light.bottom) / 2};
    settle(window.manager, window.frame);
    ASSERT_EQ(screenPixel(id, lit), rgb(kSelectedLight));

    // A point of the panel no control takes, in its lower half.
    QV::UIA::Point free{-1, -1};
    for (int32_t y = panel->height() - 4; y > panel->height() / 2 && free.x < 0; y -= 4)
        for (int32_t x = panel->width() / 2; x < panel->width() - 4 && free.x < 0; x += 6)
            if (!panel->controlAt(x, y, false))
                free = {x, y};
    ASSERT_GE(free.x, 0);
    const QV::GP::Rect at = panel->toWindow(QV::GP::Rect{free.x, free.y, free.x + 1, free.y + 1});
    qgl_test::click(window.manager, at.left, at.top);
    settle(window.manager, window.frame);
    ASSERT_TRUE(panel->frameVisible()) << "the click frames the panel";
    const QV::GP::Rect edge = panel->toWindow(panel->frameEdge(1)->rect());
    EXPECT_EQ(screenPixel(id, {(edge.left + edge.right) / 2, edge.top}), rgb(0xFFFFEC8Cu)) << "the frame's top edge";
    keepScreenshot(id, "effect_chain_group_framed.png");

    QV::UIA::KeyEventData del{QV::UIA::KeyCode::Del, 9, true};
    window.manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&del));
    settle(window.manager, window.frame);
    EXPECT_TRUE(!group.insertEffects.slot(0) || group.insertEffects.slot(0)->type == 0) << "the effect left the chain";
    EXPECT_FALSE(chain->icon(0)->isVisible());
    EXPECT_FALSE(view->groupEffectPanel() && view->groupEffectPanel()->isVisible()) << "its panel went";
    EXPECT_NE(screenPixel(id, lit), rgb(kSelectedLight)) << "no light for the empty slot";
    keepScreenshot(id, "effect_chain_group_deleted.png");
    window.manager.setEngine(nullptr);
}

// The post-amp count is typed after a double click on it, as any value
// edit: the double click starts the typing and leaves the chain's Edit as
// it was, so the selected effect's panel stays under the chain; a double
// click on the chain's empty ground still hides it. Kept as
// build/artefacts/effect_chain_post_amp_typing.png.
TEST_F(X11EffectChainsTest, DoubleClickingThePostAmpCountKeepsTheEffectsPanel)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Post Amp", BParFX::kDistortion);
    ASSERT_NE(program, nullptr);
    BGroup& group = *program->group(0);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    InstEditSubFormCtrl* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupChain(window, view, host));
    auto* chain = dynamic_cast<IFXChainModuleGroup*>(host->panel());
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(group.fxBeingEdited);
    ASSERT_NE(view->groupEffectPanel(), nullptr);
    ASSERT_TRUE(view->groupEffectPanel()->isVisible());
    auto* count = dynamic_cast<ValueEditEx*>(chain->Form::findControl(IFXChainModule::kPostAmpEdit));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(count->valueField(), nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto doubleClick = [&](QV::GP::Rect r) {
        const int32_t x = (r.left + r.right) / 2;
        const int32_t y = (r.top + r.bottom) / 2;
        for (const int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease, QV::UIA::kMouseDoubleClick,
                                     QV::UIA::kMouseRelease}) {
            auto event = qgl_test::button(x, y, action);
            window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
        }
        settle(window.manager, window.frame);
    };

    ASSERT_NE(count->editForm(), nullptr);
    doubleClick(count->editForm()->toWindow(count->valueField()->rect()));
    EXPECT_NE(count->valueField()->editState(), QV::QGL::ValueEditControl::kIdle) << "the count takes typing";
    EXPECT_TRUE(group.fxBeingEdited) << "the chain's Edit stays on";
    ASSERT_NE(view->groupEffectPanel(), nullptr);
    EXPECT_TRUE(view->groupEffectPanel()->isVisible()) << "the distortion's panel stays";
    keepScreenshot(id, "effect_chain_post_amp_typing.png");
    QV::UIA::KeyEventData escape{QV::UIA::KeyCode::Esc, -1, true};
    count->valueField()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&escape));
    ASSERT_EQ(count->valueField()->editState(), QV::QGL::ValueEditControl::kIdle);
    settle(window.manager, window.frame);

    // The chain's ground between its "Edit" switch and its first slot.
    QV::QGL::Control* edit = chain->Form::findControl(IFXChainModule::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const QV::GP::Rect switchRect = edit->rect();
    const QV::GP::Rect ground{switchRect.right + 4, switchRect.top, switchRect.right + 6, switchRect.top + 2};
    ASSERT_EQ(chain->controlAt((ground.left + ground.right) / 2, ground.top + 1, false), nullptr) << "empty ground";
    doubleClick(chain->toWindow(ground));
    EXPECT_FALSE(group.fxBeingEdited) << "a double click on the ground flips Edit";
    window.manager.setEngine(nullptr);
}

// CPU profiling on: the group chain's tile reads "off" until the edited
// group sounds, then shows its effect's measured load in place of its
// picture. Kept as
// build/artefacts/effect_chain_group_profiling.png.
TEST_F(X11EffectChainsTest, TheGroupChainsTileShowsTheSoundingGroupsEffectLoad)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Profiling", BParFX::kDistortion);
    ASSERT_NE(program, nullptr);
    BGroup& group = *program->group(0);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    InstEditSubFormCtrl* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupChain(window, view, host));
    auto* chain = dynamic_cast<IFXChainModuleGroup*>(host->panel());
    ASSERT_NE(chain, nullptr);
    IFXIconForm* tile = chain->iconForm(0);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->figureSwitch(), nullptr);

    // Before the group sounds nothing is measured: the tile reads "off",
    // with no percent sign after the word.
    BParFX& slot = *group.insertEffects.slot(0);
    group.voiceCount = 0;
    engine.setCpuProfiling(true);
    chain->refresh();
    settle(window.manager, window.frame);
    EXPECT_TRUE(tile->figureSwitch()->isVisible());
    uia_test::pumpUntil(*session.application, backend, [&] { return !tile->figureSwitch()->text().empty(); }, 25);
    EXPECT_EQ(tile->figureSwitch()->text(), "off");
    // As a rendered block leaves the slot: its load moved to the shown
    // copy, the running sum cleared for the next block.
    group.voiceCount = 1;
    slot.runtimeValues[0] = -1.0f;
    slot.runtimeValues[1] = 0.25f;
    chain->refresh();
    uia_test::pumpUntil(*session.application, backend, [&] { return tile->figureSwitch()->text() == "25.0%"; }, 25);
    EXPECT_EQ(tile->figureSwitch()->text(), "25.0%");
    // The window's timer keeps the figure current.
    slot.runtimeValues[1] = 0.5f;
    uia_test::pumpUntil(*session.application, backend, [&] { return tile->figureSwitch()->text() == "50.0%"; }, 25);
    EXPECT_EQ(tile->figureSwitch()->text(), "50.0%");
    settle(window.manager, window.frame);
    // The figure's light text drawn on the tile in place of the picture.
    const QV::GP::Rect shown = tile->toWindow(tile->figureSwitch()->rect());
    int32_t light = 0;
    for (int32_t y = shown.top; y < shown.bottom; ++y)
        for (int32_t x = shown.left; x < shown.right; ++x)
            light += ((window.frame.backBuffer().at(x, y) >> 8) & 0xFFu) > 0xA0u;
    EXPECT_GT(light, 10) << "the figure's text on the tile";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "effect_chain_group_profiling.png");
    group.voiceCount = 0;
    engine.setCpuProfiling(false);
    window.manager.setEngine(nullptr);
}

} // namespace
