// The bus section in the real main window on a private Xvfb server: the
// program's classes and compiled forms, a real engine with a sox-tone
// instrument in rack slot 0 whose bus section is open, open for editing.
// The edit view builds InstBusSectionModule, InstBusAmpModule and the
// section headings by name; xwd reads the selected bus button's colour,
// then the user's click on another bus button selects that bus, and a
// click on the heading's fold switch folds the section away. The window is
// kept as build/artefacts/bus_section_panel.png (and _bus4, _folded).
// A rack row with its aux sends shown carries the aux strip: its faders
// move the slot's sends, also a bank's without a program at its first
// place, its labels name the strips returning them (kept as
// build/artefacts/aux_sends_strip.png and aux_sends_strip_bank.png).
#include "engine/model/bank.h"

#include "app/panels/inst_bus_panels.h"
#include "app/panels/inst_edit.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "x11_program_window_support.h"

namespace {

using X11InstBusPanelsTest = panelstest::X11ProgramWindowTest;

// The bus button picture's frames: plain, selected, hovered, both.
constexpr uint32_t kButtonFrames[4] = {0x4A4C50u, 0xC87A28u, 0x6A6D72u, 0xECA040u};

TEST_F(X11InstBusPanelsTest, TheEditViewShowsTheBusSectionAndTheUsersClicksSelectABusAndFoldIt)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Buses"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.busesVisible = true;
    program->buses[0].name = "Drums";

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));

    auto* sectionHost = dynamic_cast<InstEditSubFormCtrl*>(view->Form::findControl(InstEdit::kBusSection));
    ASSERT_NE(sectionHost, nullptr);
    auto* section = dynamic_cast<InstBusSectionModule*>(sectionHost->panel());
    ASSERT_NE(section, nullptr) << "the program registers the bus section";
    ASSERT_TRUE(sectionHost->isVisible());
    auto* ampHost = dynamic_cast<InstEditSubFormCtrl*>(view->Form::findControl(InstEdit::kBusAmplifier));
    ASSERT_NE(ampHost, nullptr);
    EXPECT_NE(dynamic_cast<InstBusAmpModule*>(ampHost->panel()), nullptr);
    auto* headingHost = dynamic_cast<InstEditSubFormCtrl*>(view->Form::findControl(InstEdit::kBusSeparator));
    ASSERT_NE(headingHost, nullptr);
    auto* heading = dynamic_cast<InstSeparatorModule*>(headingHost->panel());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->section(), InstSeparatorModule::kBusesSection);
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(section->Form::findControl(InstBusSectionModule::kBusMenu));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(), "1 - Drums");

    // The section in view.
    const int32_t top = sectionHost->rect().top;
    view->scrollTo({0, -(top - 200)});
    section->handleEvent(QV::QGL::kTimerTickEvent, 0);
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto buttonPoint = [&](int32_t bus) {
        const QV::QGL::Control* b = section->Form::findControl(InstBusSectionModule::kFirstBusButton + bus);
        const QV::GP::Rect r = shownInView(*section, *view, b->rect());
        return QV::UIA::Point{r.left + 2, r.top + 2};
    };
    const QV::UIA::Point first = buttonPoint(0);
    const QV::UIA::Point fifth = buttonPoint(4);
    ASSERT_GT(first.y, 0);
    ASSERT_LT(first.y, 600) << "the bus buttons show in the window";
    EXPECT_EQ(screenPixel(id, first), rgb(kButtonFrames[1])) << "bus 1 is selected";
    EXPECT_EQ(screenPixel(id, fifth), rgb(kButtonFrames[0]));
    keepScreenshot(id, "bus_section_panel.png");

    // The user's click on bus button 5 selects bus 4 in the engine; the
    // next tick shows it selected (and hovered while the pointer stays).
    qgl_test::click(window.manager, fifth.x, fifth.y);
    EXPECT_EQ(program->storedEditor.selectedBus, 4);
    section->handleEvent(QV::QGL::kTimerTickEvent, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(screenPixel(id, first), rgb(kButtonFrames[0]));
    const std::string shown = screenPixel(id, fifth);
    EXPECT_TRUE(shown == rgb(kButtonFrames[1]) || shown == rgb(kButtonFrames[3])) << shown;
    EXPECT_EQ(menu->text(), "5 - Bus 5") << "the change notice refreshed the section";
    keepScreenshot(id, "bus_section_panel_bus4.png");

    // The user names bus 5 in the name edit: the bus menu's button shows
    // the new name at once, and the instrument counts as changed.
    engine.setInstrumentChanged(0, true, false);
    auto* name = dynamic_cast<QV::QGL::TextEditControl*>(section->Form::findControl(InstBusSectionModule::kNameEdit));
    ASSERT_NE(name, nullptr);
    const QV::GP::Rect n = shownInView(*section, *view, name->rect());
    qgl_test::click(window.manager, (n.left + n.right) / 2, (n.top + n.bottom) / 2);
    if (!name->isEditing())
        ASSERT_TRUE(name->beginEdit());
    name->setSelection(0, name->editText().size());
    ASSERT_TRUE(name->insertText("Strings"));
    name->endEdit(true);
    EXPECT_STREQ(program->buses[4].name.text(), "Strings");
    EXPECT_EQ(menu->text(), "5 - Strings");
    EXPECT_TRUE(engine.isAnyInstrumentModified(0)) << "the new name is an unsaved change";
    settle(window.manager, window.frame);
    const QV::GP::Rect m = shownInView(*section, *view, menu->rect());
    const std::string menuFace = screenPixel(id, {m.left + 1, (m.top + m.bottom) / 2});
    EXPECT_NE(menuFace, screenPixel(id, fifth)) << "the menu button over the bus buttons";
    keepScreenshot(id, "bus_section_panel_renamed.png");

    // The heading's fold switch folds the section: the byte, then the view.
    auto* fold = heading->Form::findControl(InstSeparatorModule::kFoldSwitch);
    ASSERT_NE(fold, nullptr);
    const QV::GP::Rect f = shownInView(*heading, *view, fold->rect());
    qgl_test::click(window.manager, (f.left + f.right) / 2, (f.top + f.bottom) / 2);
    settle(window.manager, window.frame);
    EXPECT_FALSE(program->editor.busesVisible);
    EXPECT_FALSE(sectionHost->isVisible()) << "the edit view laid its sections out again";
    keepScreenshot(id, "bus_section_panel_folded.png");
    window.manager.setEngine(nullptr);
}

// For a bank the strip stands for the slot's first place, which may hold
// no program: the sends are the slot's, and its faders move them all the same.
TEST_F(X11InstBusPanelsTest, ARackRowShowsItsAuxSendsStripForAnInstrumentAndABank)
{
    for (const bool bank : {false, true}) {
        SCOPED_TRACE(bank ? "a bank with its only program at place 6" : "an instrument");
        BEngine engine;
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Xvfb Aux"), bank ? 5 : 0, error), nullptr) << error;
        if (bank) {
            engine.rack().slot(0)->setKind(BProgramContainer::kBank);
            engine.rack().slot(0)->curProgramChangeNum = 5;
        }
        engine.rack().slot(0)->auxSendsVisible = true;
        BOutputConfiguration& outputs = engine.rack().outputs;
        for (BOutputConfiguration::OutputPartition& strip : outputs.strips)
            strip.auxIdx = -1;
        outputs.strips[1].auxIdx = 2;
        outputs.strips[1].name = "Hall";
        outputs.strips[1].numChannels = 2;

        RackWindow window(engine);
        Multi* multi = nullptr;
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        window.frame.impl()->show(true);
        InstList* list = multi->list(0);
        ASSERT_NE(list, nullptr);
        auto* strip = dynamic_cast<InstAuxLevelsSubFormControl*>(list->auxStrip(0));
        ASSERT_NE(strip, nullptr) << "the program registers the aux strip";
        InstAuxLevelsModule* panel = strip->panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->instrumentAddress(), 0);
        ASSERT_TRUE(strip->isVisible());
        const auto label = [&](int32_t i) {
            return dynamic_cast<QV::QGL::LabelControl*>(
                panel->Form::findControl(InstAuxLevelsModule::kFirstLabel + i));
        };
        ASSERT_NE(label(2), nullptr);
        EXPECT_EQ(label(2)->text(), "Hall");
        EXPECT_EQ(label(0)->text(), "???");
        settle(window.manager, window.frame);

        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        // The strip's background left of its first fader, below its caption.
        const QV::GP::Rect r = panel->toWindow(QV::GP::Rect{0, 0, panel->width(), panel->height()});
        ASSERT_LT(r.bottom, 640) << "the strip shows in the window";
        EXPECT_EQ(screenPixel(id, {r.left + 2, r.top + 1}), rgb(0x4A4C50u));
        // The user's drag along aux 3's fader moves the slot's send.
        auto* fader = dynamic_cast<ComboFader*>(panel->Form::findControl(InstAuxLevelsModule::kFirstFader + 2));
        ASSERT_NE(fader, nullptr);
        const float before = engine.rack().auxSends[0][2];
        const QV::GP::Rect f = panel->toWindow(fader->rect());
        const int32_t y = (f.top + f.bottom) / 2;
        auto press = qgl_test::button(f.left + 5, y, QV::UIA::kMousePress);
        window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        QV::UIA::MouseEventData along{f.right - 6, y, 0};
        window.manager.handleEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&along));
        auto release = qgl_test::button(f.right - 6, y, QV::UIA::kMouseRelease);
        window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
        settle(window.manager, window.frame);
        EXPECT_NE(engine.rack().auxSends[0][2], before);
        keepScreenshot(id, bank ? "aux_sends_strip_bank.png" : "aux_sends_strip.png");
        window.manager.setEngine(nullptr);
    }
}

} // namespace
