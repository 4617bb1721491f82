// The output section in the program's main window on a private Xvfb
// server: F2 shows it in the rack with its row of strips, the first strip's
// name field and its fader's bar drawn where their form resources put
// them, read back with xwd; the window is kept as
// build/artefacts/main_window_output_section.png. A right click (xdotool)
// on a strip's fader or a master knob opens no menu. Its preset and batch
// menu opened with xdotool shows its entries' texts on their rows, and a
// batch function picked from its sub-menu, whose entries read whole though
// they are wider than the room beside the menu, renames the channel after
// its instrument (build/artefacts/main_window_output_presets_menu.png). An
// effect picked from an insert slot's menu is named in the slot at once,
// and the pointer on a knob of its editor shows the knob's help text; the
// editor follows the engine on the section's update ticks. A slot's name
// sits on a plate that shows whether its editor is open or it is bypassed.
// A flat equaliser's editor draws its response on the display's middle row
// (build/artefacts/main_window_output_equaliser.png). A filter's editor
// keeps the section's caption as its title (main_window_output_filter_title.png).
#include "ui/mainwindow/info_bar.h"
#include "ui/mainwindow/master_module.h"
#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_module.h"

#include "app/panels/effect_amps.h"
#include "app/panels/effect_convolution.h"
#include "app/panels/effect_sends.h"
#include "app/panels/filter_panels.h"
#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "ui/mainwindow/tests/x11_rack_window_test.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/model/tests/engine_test_support.h"

#include "engine/model/program.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/level_meter.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/screens.h"
#include "ui/window/window_events.h"
#include "ui/window/tests/window_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <vector>

namespace {

using apptest::X11RackWindowTest;

constexpr int32_t kF2 = 65538;
constexpr int32_t kF4 = 65540;

std::string outputRgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFF) + "\n"; }

// The program's main window over an engine with a new multi's outputs ("st.
// 1" and the four aux channels), every panel but the rack hidden at first.
// A test may change the engine before it opens the window.
class X11OutputSectionTest : public X11RackWindowTest {
protected:
    void SetUp() override
    {
        X11RackWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(makeEngine());
        engine->rack().outputs.applyEmptyMultiLayout();
    }

    // F2 shows the output section: its panel, refreshed (null, with a
    // failure, when it is missing).
    OutputModule* showOutputs()
    {
        QV::UIA::KeyEventData f2{kF2, -1, true};
        manager_->header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f2));
        EXPECT_TRUE(manager_->outputsVisible);
        auto* panel = dynamic_cast<OutputModule*>(rack_->outputSection()->embeddedForm());
        EXPECT_NE(panel, nullptr);
        if (panel)
            panel->refresh();
        return panel;
    }

    // The panel's first strip with an effect of that type picked into its
    // first slot (null, with a failure, when there is no strip).
    OutputChannel* pickIntoFirstSlot(OutputModule& panel, int32_t type)
    {
        OutputChannel* first = panel.row() ? panel.row()->strip(0) : nullptr;
        EXPECT_NE(first, nullptr);
        if (first) {
            first->pickInsert(0, (type | 0x400) << 8);
            EXPECT_EQ(engine->rack().outputs.strips[0].effects[0].type, type);
        }
        return first;
    }

    // Opens the window with its insert slots, shows the section and picks
    // an effect of that type into the first strip's first slot.
    void openWithFirstSlot(int32_t type)
    {
        ASSERT_NO_FATAL_FAILURE(openWindow(true));
        panel_ = showOutputs();
        ASSERT_NE(panel_, nullptr);
        first_ = pickIntoFirstSlot(*panel_, type);
        ASSERT_NE(first_, nullptr);
        ASSERT_FALSE(HasFailure());
    }

    // A click on the first strip's first slot name, until its editor opens.
    void openFirstSlotsEditor()
    {
        pointAt(first_->toWindow(first_->slotName(0)->rect()), true, [&] { return panel_->editor() != nullptr; });
        ASSERT_NE(panel_->editor(), nullptr) << "a click on the slot's name opens its editor";
    }

    // Moves the pointer (xdotool) to a point of the screen, clicking there
    // when asked, and runs the window until done; true when it held.
    bool pointAtScreen(QV::UIA::Point at, bool click, const std::function<bool()>& done)
    {
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + (click ? " click 1" : ""));
        return uia_test::pumpUntil(*session.application, backend, done);
    }
    // The same at the middle of a rectangle of the window.
    bool pointAt(const QV::GP::Rect& r, bool click, const std::function<bool()>& done)
    {
        const QV::UIA::Point origin = frame_->clientToScreen({0, 0});
        return pointAtScreen({origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2}, click, done);
    }

    // What openWithFirstSlot shows: the section and its first strip.
    OutputModule* panel_ = nullptr;
    OutputChannel* first_ = nullptr;
};

TEST_F(X11OutputSectionTest, F2ShowsTheOutputSectionsStripsAndARightClickOnAFaderOrMasterKnobOpensNoMenu)
{
    openWindow(false);
    ASSERT_FALSE(HasFatalFailure());
    ZantrelFormManager& manager = *manager_;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    RackContainerForm* rack = rack_;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    QV::UIA::KeyEventData f2{kF2, -1, true};
    manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f2));
    ASSERT_TRUE(manager.outputsVisible);
    QV::QGL::SubFormControl* host = rack->outputSection();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    auto* panel = dynamic_cast<OutputModule*>(host->embeddedForm());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    ASSERT_NE(panel->row(), nullptr);
    OutputChannel* first = panel->row()->strip(0);
    ASSERT_NE(first, nullptr) << "the program's start leaves a strip";
    ASSERT_NE(first->nameEdit(), nullptr);
    ASSERT_NE(first->fader(), nullptr);
    frame.update();

    // The section sits at the rack's bottom, the rack's width.
    const QV::GP::Rect r = rack->toWindow(QV::GP::Rect{0, 0, rack->width(), rack->height()});
    const QV::GP::Rect s = rack->toWindow(host->rect());
    EXPECT_EQ(s.bottom, r.bottom);
    EXPECT_EQ(s.width(), r.width());
    // The row 8 pixels in from the section's left edge and bottom.
    const QV::GP::Rect row = panel->toWindow(panel->QV::QGL::Form::findControl(OutputModule::kRow)->rect());
    EXPECT_EQ(row.left, s.left + OutputModule::kRowMargin);
    EXPECT_EQ(row.bottom, s.bottom - OutputModule::kRowMargin);

    const QV::GP::Rect name = first->toWindow(first->nameEdit()->rect());
    EXPECT_EQ(name.left, row.left + 4) << "the first strip starts the row";
    constexpr uint32_t kField = 0xFF181B1Eu;
    constexpr uint32_t kBar = 0xFF3874D8u;
    constexpr uint32_t kStripBackground = 0xFF1A1A1Au;
    const QV::UIA::Point insideName{name.right - 3, name.bottom - 3};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return insideName; }, kField));
    EXPECT_EQ(screenPixel(id, insideName), outputRgb(kField));
    // The fader's bar runs from its start to the handle at level 1.0.
    const ComboFaderSubFormBase* fader = first->fader()->subForm();
    ASSERT_NE(fader, nullptr);
    ASSERT_NE(fader->bar(), nullptr);
    const QV::GP::Rect bar = fader->toWindow(fader->bar()->rect());
    EXPECT_GT(bar.width(), 10);
    EXPECT_EQ(screenPixel(id, {bar.left + 2, bar.top + 1}), outputRgb(kBar));
    // Between the name and the meters the strip's own background.
    EXPECT_EQ(screenPixel(id, {name.right + 2, name.top + 2}), outputRgb(kStripBackground));
    keepScreenshot(id, "main_window_output_section.png");

    // A right click (xdotool) on a strip's fader or on the master panel's
    // knobs opens no menu: an output channel's level and the engine-wide
    // values take no learned controller. Where the menu would show, the
    // screen keeps what it showed before the click
    // (build/artefacts/main_window_right_click_no_menu.png).
    if (!zt::haveProgram("xdotool")) {
        engine->setFormManager(nullptr);
        GTEST_SKIP() << "xdotool is not installed";
    }
    QV::UIA::KeyEventData f4{kF4, -1, true};
    manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f4));
    ASSERT_TRUE(manager.masterVisible);
    auto* master = dynamic_cast<MasterModule*>(rack->masterSection()->embeddedForm());
    ASSERT_NE(master, nullptr);
    ASSERT_NE(master->volumeKnob(), nullptr);
    ASSERT_NE(master->tuneKnob(), nullptr);
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    // The colour at a point of the screen, as a dump of it (xwd) reads.
    const zt::TempDir temp;
    const std::filesystem::path dump = temp.path() / "screen.xwd";
    const auto shotScreen = [&] { ASSERT_EQ(run("xwd -silent -root > '" + dump.string() + "'").exitCode, 0); };
    const auto onScreen = [&](QV::UIA::Point at) {
        return run(std::string(zt::kXwdPixel) + " " + std::to_string(at.x) + " " + std::to_string(at.y) + " < '" +
                   dump.string() + "'")
            .output;
    };
    const struct {
        const char* name;
        SmartControl* control;
        const QV::QGL::Form* panel;
    } controls[] = {{"strip fader", first->fader(), first},
                    {"master volume", master->volumeKnob(), master},
                    {"master tune", master->tuneKnob(), master}};
    const auto clickPoint = [&](const auto& c) {
        const QV::GP::Rect r = c.panel->toWindow(c.control->rect());
        return QV::UIA::Point{origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2};
    };
    // The menu would open 4 pixels up and left of the pointer, its first
    // entry's text over this point.
    const auto underMenu = [](QV::UIA::Point at) { return QV::UIA::Point{at.x + 30, at.y + 6}; };
    ASSERT_NO_FATAL_FAILURE(shotScreen());
    std::vector<std::string> before;
    for (const auto& c : controls) {
        ASSERT_FALSE(c.control->rect().isEmpty()) << c.name;
        before.push_back(onScreen(underMenu(clickPoint(c))));
        ASSERT_FALSE(before.back().empty()) << c.name;
    }
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const auto& c = controls[i];
        const QV::UIA::Point at = clickPoint(c);
        EasyPopupMenuControl& drawn = c.control->contextMenu().menuControl();
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 3");
        uia_test::pumpUntil(*session.application, backend, [&] { return drawn.isOpen(); }, 5);
        EXPECT_FALSE(drawn.isOpen()) << c.name;
        EXPECT_EQ(c.control->contextMenu().itemCount(), 0) << c.name << " offers nothing";
        ASSERT_NO_FATAL_FAILURE(shotScreen());
        EXPECT_EQ(onScreen(underMenu(at)), before[i]) << c.name << ": no menu over the panel";
        if (drawn.isOpen())
            drawn.close();
    }
    const auto png = qgl_test::artefactFolder() / "main_window_right_click_no_menu.png";
    std::filesystem::remove(png);
    EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(manager.computedWidth()) + "x" +
                  std::to_string(manager.computedHeight()) + "+" + std::to_string(origin.x) + "+" +
                  std::to_string(origin.y) + " +repage png:'" + png.string() + "'")
                  .exitCode,
              0);
    EXPECT_TRUE(std::filesystem::exists(png));
    engine->setFormManager(nullptr);
}

// A strip's meters stand on their ground from top to bottom: the skin's
// ground picture is a short strip stretched down the meter, so a silent
// meter shows it at its foot as at its head
// (build/artefacts/main_window_output_meters.png).
TEST_F(X11OutputSectionTest, AnOutputStripsSilentMetersShowTheirGroundDownTheirWholeHeight)
{
    ASSERT_NO_FATAL_FAILURE(openWindow(false));
    OutputModule* panel = showOutputs();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->row(), nullptr);
    OutputChannel* first = panel->row()->strip(0);
    ASSERT_NE(first, nullptr);
    ASSERT_GE(first->meterCount(), 2) << "a stereo strip has two meters";
    frame_->update();
    const std::string id = std::to_string(backend.nativeWindow(frame_->getHandle()));
    constexpr uint32_t kActiveGround = 0xFF26292Du;
    constexpr uint32_t kInactiveGround = 0xFF18191Bu;
    for (int32_t i = 0; i < 2; ++i) {
        LevelMeter3* meter = first->meter(i);
        ASSERT_NE(meter, nullptr);
        ASSERT_TRUE(meter->isVisible());
        const QV::GP::Rect m = first->toWindow(meter->rect());
        ASSERT_GT(m.height(), 100) << "the form gives the meter the strip's height";
        const uint32_t ground = meter->isActive() ? kActiveGround : kInactiveGround;
        const QV::UIA::Point head{m.left + 1, m.top + 2};
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(*manager_, *frame_, [&] { return head; }, ground));
        for (const int32_t y : {m.top + m.height() / 2, m.bottom - 2})
            EXPECT_EQ(screenPixel(id, {m.left + 1, y}), outputRgb(ground))
                << "meter " << i << " at " << y - m.top << " of " << m.height() << " pixels";
    }
    keepScreenshot(id, "main_window_output_meters.png");
    engine->setFormManager(nullptr);
}

// Hiding the strips' insert slots (a click on "Inserts", xdotool) lowers
// the section; the rack's instrument area grows down to meet it, so no
// strip of the container's bare background shows between them. Kept as
// build/artefacts/main_window_output_inserts_hidden.png.
TEST_F(X11OutputSectionTest, HidingTheInsertSlotsLetsTheRackMeetTheLowerOutputSection)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    // A window taller than either height of the section needs: hiding the
    // slots leaves its size as it is.
    openWindow(true, 760);
    ASSERT_FALSE(HasFatalFailure());
    ZantrelFormManager& manager = *manager_;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    RackContainerForm* rack = rack_;
    QV::UIA::KeyEventData f2{kF2, -1, true};
    manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f2));
    ASSERT_TRUE(manager.outputsVisible);
    QV::QGL::SubFormControl* host = rack->outputSection();
    auto* panel = dynamic_cast<OutputModule*>(host->embeddedForm());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    uia_test::pumpUntil(*session.application, backend, [&] { return manager.computedHeight() == 760; });
    ASSERT_EQ(manager.computedHeight(), 760);
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const int32_t tallTop = host->rect().top;
    QV::QGL::Control* toggle = panel->QV::QGL::Form::findControl(OutputModule::kInsertsToggle);
    ASSERT_NE(toggle, nullptr);
    const QV::GP::Rect t = panel->toWindow(toggle->rect());
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    run("xdotool mousemove " + std::to_string(origin.x + (t.left + t.right) / 2) + " " +
        std::to_string(origin.y + (t.top + t.bottom) / 2) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return !manager.insertsVisible; });
    ASSERT_FALSE(manager.insertsVisible);
    // The section shrinks on its own refresh; the window lays the rack out
    // again on a later tick.
    QV::QGL::SubFormControl* multiHost = rack->multiSection();
    ASSERT_NE(multiHost, nullptr);
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return host->rect().top > tallTop && multiHost->rect().bottom == host->rect().top; });
    ASSERT_GT(host->rect().top, tallTop) << "the section is lower without its insert slots";
    EXPECT_EQ(multiHost->rect().bottom, host->rect().top) << "the instrument area reaches the section";
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect section = rack->toWindow(host->rect());
    const QV::GP::Rect area = rack->toWindow(multiHost->rect());
    const int32_t x = (section.left + section.right) / 2;
    // Above the section's frame (the container's colour a few pixels high,
    // as under any section) the rack's own list background, as in the
    // middle of the area.
    const QV::UIA::Point above{x, section.top - 20};
    EXPECT_NE(screenPixel(id, above), outputRgb(kStandInRackColour)) << "no bare strip above the section";
    EXPECT_EQ(screenPixel(id, above), screenPixel(id, {x, area.top + (tallTop - area.top) / 2}))
        << "the instrument area's own colour just above the section";
    keepScreenshot(id, "main_window_output_inserts_hidden.png");
    engine->setFormManager(nullptr);
}

// An effect picked from a strip's insert menu (xdotool: the slot's menu
// button, "Effects ", "Compressor") while no slot is selected shows its
// name in the slot at once, drawn in the window. Kept as
// build/artefacts/main_window_output_insert_picked.png.
TEST_F(X11OutputSectionTest, AnEffectPickedForAnOutputInsertSlotShowsItsNameAtOnce)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    openWindow(true);
    ASSERT_FALSE(HasFatalFailure());
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    OutputModule* panel = showOutputs();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->row(), nullptr);
    OutputChannel* first = panel->row()->strip(0);
    ASSERT_NE(first, nullptr);
    QV::QGL::SwitchControl* name = first->slotName(0);
    ButtonMenuControl2* button = first->slotMenu(0);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_LT(engine->guiState.selectedOutputInsert, 0) << "no slot selected";
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    EasyPopupMenuControl& menu = button->menuControl();
    pointAt(first->toWindow(button->rect()), true, [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen()) << "a click on the slot's menu button opens its menu";
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    // The row of level `n` whose entry's text is `text`, -1 for none.
    const auto rowOf = [&](std::size_t n, const std::string& text) {
        const QV::QGL::DETAIL::StandardMenuControl& level = *menu.levels()[n];
        for (int32_t row = 0; row < level.rowCount(); ++row)
            if (level.entry(row) && level.entry(row)->label == text)
                return row;
        return -1;
    };
    const int32_t effectsRow = rowOf(0, "Effects ");
    ASSERT_GE(effectsRow, 0);
    const QV::QGL::DETAIL::StandardMenuControl& top = *menu.levels()[0];
    const QV::QGL::MenuPoint topAt = top.position();
    pointAtScreen({topAt.x + top.width() / 2, topAt.y + top.rowTop(effectsRow) + kRow / 2}, false,
            [&] { return menu.levels().size() == 2 && menu.levelWindow(1) != nullptr; });
    ASSERT_EQ(menu.levels().size(), 2u);
    const int32_t compressorRow = rowOf(1, "Compressor");
    ASSERT_GE(compressorRow, 0);
    const QV::QGL::DETAIL::StandardMenuControl& effects = *menu.levels()[1];
    const QV::QGL::MenuPoint effectsAt = effects.position();
    pointAtScreen({effectsAt.x + effects.width() / 2, effectsAt.y + effects.rowTop(compressorRow) + kRow / 2}, true,
            [&] { return !menu.isOpen(); });
    ASSERT_FALSE(menu.isOpen());
    ASSERT_EQ(engine->rack().outputs.strips[0].effects[0].type, 2) << "the slot holds the compressor";
    // Moved off the strip, so that no hover hint covers the slot.
    ASSERT_TRUE(pointAtScreen({origin.x + 2, origin.y + 2}, false, [&] {
        return manager_->lastPointerPosition().x == 2 && manager_->lastPointerPosition().y == 2;
    })) << "the window takes the pointer's move off the strip";
    // The short name: the long one is wider than the slot.
    EXPECT_EQ(name->text(), "Compr.") << "the slot names its effect";
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect r = first->toWindow(name->rect());
    const int32_t bare = pixelsOf(id, 0x1A1A1Au, r.left, r.top, r.width(), r.height());
    EXPECT_GT(r.width() * r.height() - bare, 40) << "the name's letters drawn over the row's background";
    keepScreenshot(id, "main_window_output_insert_picked.png");
    engine->setFormManager(nullptr);
}

// The delay in the first strip's first slot, its editor opened with a
// click on the slot's name (xdotool): the pointer on the bypass switch
// shows that switch's help text, and moved onto the time knob's dial (the
// knob's own sub-form, whose dial carries no hint) the knob's. Kept as
// build/artefacts/main_window_output_knob_help.png.
TEST_F(X11OutputSectionTest, ThePointerOnAKnobOfAnOutputInsertEditorShowsTheKnobsHelpText)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWithFirstSlot(BParFX::kDelay));
    ZantrelFormManager& manager = *manager_;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    OutputModule* panel = panel_;
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    ASSERT_NO_FATAL_FAILURE(openFirstSlotsEditor());
    auto* delay = dynamic_cast<DelayModule*>(panel->editor()->embeddedForm());
    ASSERT_NE(delay, nullptr);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    auto* info = dynamic_cast<InfoBar*>(manager.infoBar());
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->helpField(), nullptr);
    const auto help = [&] { return info->helpField()->text(); };

    QV::QGL::Control* bypass = delay->QV::QGL::Form::findControl(11);
    ASSERT_NE(bypass, nullptr);
    pointAt(delay->toWindow(bypass->rect()), false, [&] { return help() == "BYPASS_BUTTON"; });
    ASSERT_EQ(help(), "BYPASS_BUTTON");
    auto* time = dynamic_cast<ComboKnob*>(delay->QV::QGL::Form::findControl(DelayModule::kTimeKnob));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(time->subForm(), nullptr);
    ASSERT_NE(time->subForm()->knob(), nullptr);
    pointAt(time->subForm()->toWindow(time->subForm()->knob()->rect()), false,
            [&] { return help() == "FX_DELAY_TIME_KNOB"; });
    EXPECT_EQ(help(), "FX_DELAY_TIME_KNOB") << "the knob's help text";
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect field = info->toWindow(info->helpField()->rect());
    // The field's own colour, read at its bottom right corner, which the
    // short text leaves bare.
    const uint32_t plate = uint32_t(std::stoul(screenPixel(id, {field.right - 2, field.bottom - 2})));
    const int32_t bare = pixelsOf(id, plate, field.left, field.top, field.width(), field.height());
    EXPECT_GT(field.width() * field.height() - bare, 40) << "the help text's letters drawn in its field";
    keepScreenshot(id, "main_window_output_knob_help.png");
    engine->setFormManager(nullptr);
}

// A convolution without an impulse in the first strip's first slot, its
// editor opened with a click on the slot's name (xdotool): the editor
// hears the section's update ticks, on which it hides its channel-mismatch
// warning, since no impulse can mismatch the strip. Kept as
// build/artefacts/main_window_output_convolution.png.
TEST_F(X11OutputSectionTest, AnOutputInsertEditorFollowsTheEngineOnTheSectionsTicks)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWithFirstSlot(BParFX::kConvolution));
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    OutputModule* panel = panel_;
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    ASSERT_NO_FATAL_FAILURE(openFirstSlotsEditor());
    auto* convolution = dynamic_cast<IRCModule*>(panel->editor()->embeddedForm());
    ASSERT_NE(convolution, nullptr);
    QV::QGL::Control* mismatch = convolution->QV::QGL::Form::findControl(IRCModule::kMismatchLabel);
    ASSERT_NE(mismatch, nullptr);
    // Off the strip, so that no hover hint covers the editor.
    run("xdotool mousemove " + std::to_string(origin.x + 2) + " " + std::to_string(origin.y + 2));
    uia_test::pumpUntil(*session.application, backend, [&] { return !mismatch->isVisible(); });
    EXPECT_FALSE(mismatch->isVisible()) << "no impulse, no mismatch";
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect r = convolution->toWindow(mismatch->rect());
    EXPECT_EQ(pixelsOf(id, 0xB02020u, r.left, r.top, r.width(), r.height()), 0) << "the warning's red letters";
    keepScreenshot(id, "main_window_output_convolution.png");
    engine->setFormManager(nullptr);
}

// A one-band equaliser at 0 dB in the first strip's first slot, its editor
// opened with a click on the slot's name (xdotool): the response is flat,
// and its line lies on the display's middle row, not on the bottom one.
TEST_F(X11OutputSectionTest, AFlatEqualiserInAnOutputInsertDrawsItsResponseOnTheMiddleRow)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWindow(true));
    panel_ = showOutputs();
    ASSERT_NE(panel_, nullptr);
    first_ = panel_->row() ? panel_->row()->strip(0) : nullptr;
    ASSERT_NE(first_, nullptr);
    constexpr int32_t kOneBandEq = 86;
    first_->pickInsert(0, 0x40800 | kOneBandEq);
    ASSERT_EQ(engine->rack().outputs.strips[0].effects[0].type, BParFX::kFilter);
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    ASSERT_NO_FATAL_FAILURE(openFirstSlotsEditor());
    auto* equaliser = dynamic_cast<FilterBaseModule*>(panel_->editor()->embeddedForm());
    ASSERT_NE(equaliser, nullptr);
    auto* display = dynamic_cast<GraphDisplay*>(equaliser->Form::findControl(FilterBaseModule::kResponseDisplay));
    ASSERT_NE(display, nullptr);
    // Nothing has played through the channel: the response is the block's.
    std::vector<float> m(std::size_t(display->width()), 0.0f);
    ASSERT_EQ(engine->filterResponse(equaliser->instrumentAddress(), -1, -1, 0, display->width(), m.data()), 0);
    for (float v : m)
        ASSERT_TRUE(v > 0.999f && v < 1.001f) << "0 dB is flat: " << v;
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    run("xdotool mousemove " + std::to_string(origin.x + 2) + " " + std::to_string(origin.y + 2));
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    keepScreenshot(id, "main_window_output_equaliser.png");
    const QV::GP::Rect plot = equaliser->toWindow(display->plotRect());
    const int32_t h = plot.bottom - plot.top;
    const int32_t middle =
        plot.top + h - int32_t(float(h) * display->unipolarScale * 0.5f + 0.5f) + display->verticalOffset;
    const uint32_t line = display->lineColour & 0xFFFFFFu;
    for (int32_t x : {plot.left + 10, (plot.left + plot.right) / 2, plot.right - 10}) {
        EXPECT_GE(pixelsOf(id, line, x, middle - 1, 1, 3), 1) << "the line on the middle row at " << x;
        EXPECT_EQ(pixelsOf(id, line, x, middle + 3, 1, plot.bottom - middle - 3), 0) << "nothing below it at " << x;
    }
    engine->setFormManager(nullptr);
}

// A filter's editor in the output section, opened with a click on the
// slot's name (xdotool), is titled with the family's caption ("Ladder
// Filter") also after the section's update ticks refreshed it, where the
// panel put its short name ("LdrL1") over the caption; an equaliser, which
// has no caption, keeps its short name.
TEST_F(X11OutputSectionTest, AnOutputFiltersEditorKeepsTheSectionsCaptionAsItsTitle)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWindow(true));
    panel_ = showOutputs();
    ASSERT_NE(panel_, nullptr);
    first_ = panel_->row() ? panel_->row()->strip(0) : nullptr;
    ASSERT_NE(first_, nullptr);
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    const struct {
        int32_t subtype;
        const char* title;
    } cases[] = {{22, "Ladder Filter"}, {86, "EQ 1"}};
    for (const auto& c : cases) {
        first_->pickInsert(0, 0x40800 | c.subtype);
        ASSERT_EQ(engine->rack().outputs.strips[0].effects[0].filter.type, c.subtype);
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        if (!panel_->editor())
            ASSERT_NO_FATAL_FAILURE(openFirstSlotsEditor());
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
        auto* filter = dynamic_cast<FilterBaseModule*>(panel_->editor()->embeddedForm());
        ASSERT_NE(filter, nullptr) << c.subtype;
        filter->refresh();
        auto* title = dynamic_cast<QV::QGL::LabelControl*>(filter->Form::findControl(FilterBaseModule::kTitleLabel));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), c.title) << c.subtype;
    }
    keepScreenshot(std::to_string(backend.nativeWindow(frame.getHandle())), "main_window_output_filter_title.png");
    engine->setFormManager(nullptr);
}

// A compressor in the first strip's first slot: its name sits on a plate
// that tells the slot apart while it is filled, while its editor is open
// (a click on the name, xdotool) and once the editor's bypass switch is
// clicked. Kept as build/artefacts/main_window_output_insert_bypassed.png.
TEST_F(X11OutputSectionTest, AnOutputInsertSlotsNameShowsWhetherItsEditorIsOpenOrItIsBypassed)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWithFirstSlot(BParFX::kCompressor));
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    OutputModule* panel = panel_;
    OutputChannel* first = first_;
    const BParFX& fx = engine->rack().outputs.strips[0].effects[0];

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    // The name's plate, read below its letters at its left end, with the
    // pointer off the strip.
    const auto plate = [&] {
        run("xdotool mousemove " + std::to_string(origin.x + 2) + " " + std::to_string(origin.y + 2));
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        const QV::GP::Rect r = first->toWindow(first->slotName(0)->rect());
        return screenPixel(id, {r.left + 2, r.bottom - 2});
    };
    // The slot's menu button, beside its name, in the name's look: read
    // left of its arrow.
    const auto menuOf = [&](int32_t slot) {
        const QV::GP::Rect r = first->toWindow(first->slotMenu(slot)->rect());
        return screenPixel(id, {r.left + 2, r.top + 3});
    };
    const std::string background = outputRgb(0xFF1A1A1Au);
    const std::string filled = plate();
    EXPECT_NE(filled, background) << "a filled slot's name has a plate";
    EXPECT_EQ(menuOf(0), filled) << "the filled slot's menu button";
    EXPECT_NE(menuOf(1), background) << "an empty slot's menu button has a plate of its own";

    ASSERT_NO_FATAL_FAILURE(openFirstSlotsEditor());
    const std::string edited = plate();
    EXPECT_NE(edited, background);
    EXPECT_NE(edited, filled) << "the edited slot stands out";
    EXPECT_EQ(menuOf(0), edited) << "the edited slot's menu button";

    QV::QGL::Form* editor = panel->editor()->embeddedForm();
    ASSERT_NE(editor, nullptr);
    QV::QGL::Control* bypass = editor->findControl(EffectBaseModule::kBypassSwitch);
    ASSERT_NE(bypass, nullptr);
    pointAt(editor->toWindow(bypass->rect()), true, [&] { return fx.bypass; });
    ASSERT_TRUE(fx.bypass) << "the editor's bypass switch bypasses the slot";
    const std::string bypassed = plate();
    EXPECT_NE(bypassed, background);
    EXPECT_NE(bypassed, filled);
    EXPECT_NE(bypassed, edited) << "a bypassed slot shows it";
    EXPECT_EQ(menuOf(0), bypassed) << "the bypassed slot's menu button";
    keepScreenshot(id, "main_window_output_insert_bypassed.png");
    engine->setFormManager(nullptr);
}

// The faders of an output insert's editor (xdotool opens it) draw the
// skin's output-section strips: a handle plate with its grip (light for a
// dry fader, the rotator's and the cabinet's, blue for a wet one) on a dark
// groove, not the plain slider. Kept as build/artefacts/main_window_output_faders_*.png.
TEST_F(X11OutputSectionTest, AnOutputInsertEditorsFadersShowTheSkinsHandleOnItsGroove)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    openWindow(true);
    ASSERT_FALSE(HasFatalFailure());
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    OutputModule* panel = showOutputs();
    ASSERT_NE(panel, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    constexpr uint32_t kLightGrip = 0xD8D8D8u, kBlueGrip = 0x6FA0F0u;
    const struct {
        int32_t type;
        const char* name;
        bool (*isPanel)(const QV::QGL::Form*);
        std::vector<std::pair<int32_t, uint32_t>> faders; // control id, grip colour
    } cases[] = {{BParFX::kRotator, "rotator",
                  [](const QV::QGL::Form* f) { return dynamic_cast<const RotModuleBase*>(f) != nullptr; },
                  {{101, kLightGrip}, {102, kLightGrip}}},
                 {BParFX::kCabinet, "cabinet",
                  [](const QV::QGL::Form* f) { return dynamic_cast<const CabModuleBase*>(f) != nullptr; },
                  {{101, kLightGrip}, {102, kLightGrip}}},
                 {BParFX::kChorus, "chorus",
                  [](const QV::QGL::Form* f) { return dynamic_cast<const ChorusModule*>(f) != nullptr; },
                  {{100, kLightGrip}, {101, kBlueGrip}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool opened = panel->editor() != nullptr;
        OutputChannel* first = pickIntoFirstSlot(*panel, c.type);
        ASSERT_NE(first, nullptr);
        const auto shown = [&] { return panel->editor() && c.isPanel(panel->editor()->embeddedForm()); };
        // The first effect's editor opens with a click on the slot's name;
        // the open editor follows the slot's next effect.
        if (!opened)
            pointAt(first->toWindow(first->slotName(0)->rect()), true, shown);
        else
            uia_test::pumpUntil(*session.application, backend, shown);
        ASSERT_TRUE(shown()) << "the slot's effect shows in its editor";
        QV::QGL::Form* editor = panel->editor()->embeddedForm();
        // Off the strip, so that no hover hint covers the editor.
        run("xdotool mousemove " + std::to_string(origin.x + 2) + " " + std::to_string(origin.y + 2));
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        for (const auto& [faderId, grip] : c.faders) {
            SCOPED_TRACE(faderId);
            auto* fader = dynamic_cast<ComboFader*>(editor->findControl(faderId));
            ASSERT_NE(fader, nullptr);
            ComboFaderSubFormBase* inner = fader->subForm();
            ASSERT_TRUE(inner && inner->fader());
            EXPECT_TRUE(fader->isVisible());
            const QV::GP::Rect r = inner->toWindow(inner->fader()->rect());
            EXPECT_GE(pixelsOf(id, 0x5A6068u, r.left, r.top, r.width(), r.height()), 40) << "the handle's plate";
            EXPECT_GE(pixelsOf(id, grip, r.left, r.top, r.width(), r.height()), 10) << "the handle's grip";
            EXPECT_GE(pixelsOf(id, 0x111315u, r.left, r.top, r.width(), r.height()), 150) << "the dark groove";
        }
        keepScreenshot(id, std::string("main_window_output_faders_") + c.name + ".png");
    }
    engine->setFormManager(nullptr);
}

// The convolution's editor in the output section (xdotool opens it): the
// impulse wave's scroll bar draws the skin's thumb on the output section's
// darker groove between the skin's arrow buttons, not the plain grey bar.
// Kept as
// build/artefacts/main_window_output_impulse_scroll_bar.png.
TEST_F(X11OutputSectionTest, TheConvolutionsImpulseScrollBarInTheOutputSectionDrawsTheSkinsThumbAndGroove)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWithFirstSlot(BParFX::kConvolution));
    ASSERT_NO_FATAL_FAILURE(openFirstSlotsEditor());
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    auto* convolution = dynamic_cast<IRCModule*>(panel_->editor()->embeddedForm());
    ASSERT_NE(convolution, nullptr);
    IRWaveFormForm* wave = convolution->waveForm();
    ASSERT_NE(wave, nullptr);
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    run("xdotool mousemove " + std::to_string(origin.x + 2) + " " + std::to_string(origin.y + 2));
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    // The bar: the rows of the view below its client area.
    const QV::GP::Rect client = wave->clientRect();
    ASSERT_GT(wave->viewRect().bottom, client.bottom) << "the horizontal bar is always shown";
    const QV::GP::Rect bar =
        wave->toWindow(QV::GP::Rect{client.left, client.bottom, client.right, wave->viewRect().bottom});
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_GE(pixelsOf(id, 0x5A6068u, bar.left, bar.top, bar.width(), bar.height()), 100) << "the thumb's plate";
    EXPECT_GE(pixelsOf(id, 0x3A3F45u, bar.left, bar.top, bar.width(), bar.height()), 20) << "the groove's edge";
    EXPECT_EQ(pixelsOf(id, 0x808080u, bar.left, bar.top, bar.width(), bar.height()), 0) << "no plain grey bar";
    EXPECT_GE(pixelsOf(id, 0xA8B0BAu, bar.left, bar.top, bar.width(), bar.height()), 2 * 12) << "both arrows";
    keepScreenshot(id, "main_window_output_impulse_scroll_bar.png");
    engine->setFormManager(nullptr);
}

TEST_F(X11OutputSectionTest, TheOutputSectionsPresetMenuOpensOnAClickAndRunsThePickedBatchFunction)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BProgram* piano = engine->rack().createInstrument(0);
    ASSERT_NE(piano, nullptr);
    piano->name = "Grand Piano";
    engine->setSlotOutput(0, 0);
    openWindow(false);
    ASSERT_FALSE(HasFatalFailure());
    ZantrelFormManager& manager = *manager_;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    OutputModule* panel = showOutputs();
    ASSERT_NE(panel, nullptr);
    ButtonMenuControlWrapper* button = panel->presetMenu();
    ASSERT_NE(button, nullptr);
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    EasyPopupMenuControl& menu = button->menuControl();
    pointAt(panel->toWindow(button->rect()), true, [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen()) << "a click on the button opens the menu";
    const QV::QGL::DETAIL::StandardMenuControl& top = *menu.levels()[0];
    ASSERT_GE(top.rowCount(), 4);
    EXPECT_EQ(top.entry(0)->label, "Save output section preset as...   ");
    int32_t batchRow = -1;
    for (int32_t row = 0; row < top.rowCount(); ++row)
        if (top.entry(row) && top.entry(row)->label == "Batch functions   ")
            batchRow = row;
    ASSERT_GE(batchRow, 0);
    QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(0);
    ASSERT_NE(level, nullptr);
    level->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    // Every entry's text in the menu's text colour on its row, and none of
    // that colour below the last.
    const std::string id = std::to_string(backend.nativeWindow(level->getHandle()));
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    const uint32_t text = menu.textColour() & 0xFFFFFF;
    for (int32_t row = 0; row < top.rowCount(); ++row)
        EXPECT_GT(pixelsOf(id, text, 0, top.rowTop(row), top.width(), kRow), 10) << row;
    const int32_t below = top.rowTop(top.rowCount() - 1) + kRow;
    EXPECT_EQ(pixelsOf(id, text, 0, below, top.width(), top.height() - below), 0);

    // The batch functions' sub-menu, then its renaming entry.
    const QV::QGL::MenuPoint topAt = top.position();
    pointAtScreen({topAt.x + top.width() / 2, topAt.y + top.rowTop(batchRow) + kRow / 2}, false,
            [&] { return menu.levels().size() == 2 && menu.levelWindow(1) != nullptr; });
    ASSERT_EQ(menu.levels().size(), 2u);
    const QV::QGL::DETAIL::StandardMenuControl& batch = *menu.levels()[1];
    ASSERT_EQ(batch.rowCount(), 3);
    EXPECT_EQ(batch.entry(1)->label, "Rename output section channels according to assigned instruments ");
    // The sub-menu is wider than the room right of its parent on the
    // 1280-pixel screen: its entries still read whole, the level inside the
    // screen.
    const QV::GP::Rect screen = QV::UIA::findNearestMonitor(topAt.x, topAt.y).workArea;
    EXPECT_FALSE(batch.cutsLabels()) << "entries cut to " << batch.width() << " pixels";
    EXPECT_GT(batch.width(), screen.right - (topAt.x + top.width() + menu.subMenuOffset().x)) << "the case this checks";
    EXPECT_GE(batch.position().x, screen.left);
    EXPECT_LE(batch.position().x + batch.width(), screen.right);
    menu.levelWindow(1)->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    {
        const auto png = qgl_test::artefactFolder() / "main_window_output_presets_menu.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(manager.computedWidth() + 400) +
                      "x" + std::to_string(manager.computedHeight()) + "+" + std::to_string(origin.x) + "+" +
                      std::to_string(origin.y) + " +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
        EXPECT_TRUE(std::filesystem::exists(png));
    }
    const QV::QGL::MenuPoint batchAt = batch.position();
    pointAtScreen({batchAt.x + batch.width() / 2, batchAt.y + batch.rowTop(1) + kRow / 2}, true,
            [&] { return !menu.isOpen(); });
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(std::string(engine->rack().outputs.strips[0].name.text()), "Grand Piano");
    ASSERT_NE(panel->row()->strip(0), nullptr);
    EXPECT_EQ(panel->row()->strip(0)->nameEdit()->text(), "Grand Piano");
    engine->setFormManager(nullptr);
}

} // namespace
