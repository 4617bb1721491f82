// The program's own main-window panels in a real window on a private Xvfb
// server: the header with its strip's meters and the status bar with its
// grip, read back with xwd where their form resources put them; the
// window is kept as build/artefacts/main_window_panels.png. The file menu
// opened with xdotool shows the quick-load instruments list in its "New
// instrument from list" sub-menu (build/artefacts/header_instrument_list.png),
// and Escape closes it again wherever the pointer rests.
#include "ui/mainwindow/header.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/mainwindow/keyboard_module.h"
#include "ui/mainwindow/master_module.h"
#include "ui/mainwindow/status_bar.h"

#include "ui/quickload/quick_load_hooks.h"
#include "ui/quickload/quick_load_views.h"
#include "ui/quickload/tests/quick_load_test_support.h"

#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"
#include "ui/mainwindow/tests/keyboard_test_support.h"

#include "database/patch_inspection.h"
#include "testsupport/path_test_support.h"

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/truetype_font.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using apptest::X11MainWindowTest;

// A point two pixels inside a control's top-left corner, in the window.
QV::UIA::Point insideCorner(const QV::QGL::Form& form, const QV::QGL::Control& control)
{
    const QV::GP::Rect r = form.toWindow(control.rect());
    return {r.left + 2, r.top + 2};
}

std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFF) + "\n"; }

// The program's main window with its own panels, opened and not yet shown:
// each test waits with waitUntilShown for the point it reads. A test that
// sets the manager up before the window opens makes it first, and one that
// needs an engine makes that before the manager.
class X11ProgramPanelsTest : public X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        apptest::installProgramUiClasses();
    }
    void TearDown() override
    {
        closeWindow();
        X11MainWindowTest::TearDown();
    }
    // The window and the manager go before the engine they show, and the
    // engine before the pools.
    void closeWindow()
    {
        frame.reset();
        manager.reset();
        engine.reset();
        if (pools) {
            destroyGlobalPools();
            pools = false;
        }
    }
    void makeEngine()
    {
        ASSERT_TRUE(enginetest::createTestPools());
        pools = true;
        engine = std::make_unique<BEngine>();
    }
    ZantrelFormManager& makeManager(const FormManagerHooks& hooks = {})
    {
        manager = std::make_unique<ZantrelFormManager>(hooks, makeProgramPanels);
        return *manager;
    }
    void openWindow()
    {
        if (!manager)
            makeManager();
        if (engine) {
            engine->setFormManager(manager.get());
            manager->setEngine(engine.get());
        }
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        ASSERT_NO_FATAL_FAILURE(openMainWindow(*manager, *frame));
    }

    std::unique_ptr<BEngine> engine;
    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;

private:
    bool pools = false;
};

TEST_F(X11ProgramPanelsTest, TheProgramsHeaderInfoBarAndStatusBarShowTheirControlsAtTheirResourceRectangles)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto* header = dynamic_cast<Header*>(manager->header());
    auto* bar = dynamic_cast<StatusBar*>(manager->statusBar());
    ASSERT_NE(header, nullptr);
    ASSERT_NE(bar, nullptr);
    HeaderControls* strip = header->controls();
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(bar->grip(), nullptr);
    const QV::QGL::Control* cpu = strip->QV::QGL::Form::findControl(HeaderControls::kCpu);
    const QV::QGL::Control* voices = strip->QV::QGL::Form::findControl(HeaderControls::kVoices);
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(voices, nullptr);
    constexpr uint32_t kMeterBackground = 0xFF181B1Eu;
    constexpr uint32_t kGripColour = 0xFF5A626Bu;
    constexpr uint32_t kHeaderBackground = 0xFF2A2E33u;
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*bar, *bar->grip()); }, kGripColour);

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    // The meters keep to the strip's right end, which the layout widens with
    // the window.
    const QV::GP::Rect cpuRect = strip->toWindow(cpu->rect());
    const QV::GP::Rect stripRect = header->toWindow(header->stripControl()->rect());
    EXPECT_EQ(stripRect.left, manager->browserWidth + 101);
    EXPECT_EQ(stripRect.right - stripRect.left, 475 + manager->rackWidth() - 664);
    EXPECT_EQ(cpuRect.right, stripRect.right - 52);
    EXPECT_EQ(screenPixel(id, insideCorner(*strip, *cpu)), rgb(kMeterBackground));
    EXPECT_EQ(screenPixel(id, insideCorner(*strip, *voices)), rgb(kMeterBackground));
    // Between the meters lies the strip's own background.
    EXPECT_EQ(screenPixel(id, {cpuRect.left - 2, cpuRect.top + 4}), rgb(kHeaderBackground));
    EXPECT_EQ(screenPixel(id, insideCorner(*bar, *bar->grip())), rgb(kGripColour));
    // The grip sits at the bar's right end.
    EXPECT_EQ(bar->toWindow(bar->grip()->rect()).right, manager->computedWidth() - 2);
    // The info bar's file-info box with a description, left of the help
    // text, which keeps the bar's colour.
    auto* info = dynamic_cast<InfoBar*>(manager->infoBar());
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->fileInfo(), nullptr);
    QV::DB::PatchInfo sample;
    sample.infoKind = 2;
    sample.title = "kick.wav";
    sample.channels = 2;
    manager->infoBar()->showFileDescription(sample);
    info->showHelpText("Shows the file the browser selected");
    frame->update();
    const InfoBarFileInfo& fileInfo = *info->fileInfo();
    const QV::GP::Rect boxRect = fileInfo.toWindow(QV::GP::Rect{0, 0, fileInfo.width(), fileInfo.height()});
    const QV::GP::Rect helpRect = info->toWindow(info->helpField()->rect());
    EXPECT_EQ(helpRect.right, manager->computedWidth());
    EXPECT_EQ(boxRect.left, 40);
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{boxRect.left + 2, boxRect.bottom - 2}; }, 0xFF1E2226u);
    EXPECT_EQ(screenPixel(id, {boxRect.left + 2, boxRect.bottom - 2}), rgb(0xFF1E2226u));
    EXPECT_EQ(screenPixel(id, {helpRect.right - 2, helpRect.bottom - 2}), rgb(0xFF24282Cu));
    // The title keeps what its letters reach below their line: the
    // underscore of a sample's name was cut off ("kick_1.wav" read as
    // "kick 1.wav"). No other letter of that name reaches there.
    sample.title = "kick_1.wav";
    manager->infoBar()->showFileDescription(sample);
    const QV::QGL::LabelControl& title = *fileInfo.title();
    ASSERT_EQ(title.text(), "kick_1.wav");
    const QV::QGL::DETAIL::TrueTypeFont& face = *title.font()->trueType();
    const QV::GP::Rect titleRect = fileInfo.toWindow(title.rect());
    const int32_t below = titleRect.top + face.lineHeight();
    const int32_t reach = face.ascender() + face.descender() - face.lineHeight();
    ASSERT_GT(reach, 0) << "the font's letters reach below its line";
    // Light pixels (the text's, not the box's dark background) in those rows.
    const auto lightBelow = [&] {
        int32_t n = 0;
        for (int32_t y = below; y < below + reach; ++y)
            for (int32_t x = titleRect.left; x < titleRect.right; ++x)
                n += (frame->backBuffer().at(x, y) & 0xFFu) > 0x80u ? 1 : 0;
        return n;
    };
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [&] { return lightBelow() > 2; }, 40);
    EXPECT_GT(lightBelow(), 2) << "the underscore";
    keepScreenshot(id, "main_window_panels.png");
}

// With the browser hidden (F1) the file-info box is narrow: one column
// shows, and the columns after it, which the markers scroll into view,
// stay hidden behind the box's background right of the markers instead of
// showing slivers of their text there
// (build/artefacts/main_window_info_bar_narrow.png).
TEST_F(X11ProgramPanelsTest, WithTheBrowserHiddenTheFileInfoShowsOneColumnAndNoSliverOfTheNext)
{
    ZantrelFormManager& made = makeManager();
    made.showBrowser = true;
    made.showInfoBar = true;
    // The manager keeps its layout for the next start when it goes: the
    // tests after this one find the browser shown, as at first.
    struct ShowBrowserAgain {
        ZantrelFormManager& manager;
        ~ShowBrowserAgain() { manager.showBrowser = true; }
    } showAgain{made};
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto* bar = dynamic_cast<StatusBar*>(manager->statusBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->grip(), nullptr);
    constexpr uint32_t kGripColour = 0xFF5A626Bu;
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*bar, *bar->grip()); }, kGripColour);
    constexpr int32_t kF1 = 65537;
    QV::UIA::KeyEventData f1{kF1, -1, true};
    ASSERT_TRUE(manager->header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f1)));
    ASSERT_FALSE(manager->showBrowser);

    auto* info = dynamic_cast<InfoBar*>(manager->infoBar());
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->fileInfo(), nullptr);
    QV::DB::PatchInfo sample;
    sample.infoKind = 2;
    sample.title = "Agogo Bell.wav";
    sample.channels = 1;
    sample.sampleRate = 44100;
    sample.bits = 16;
    sample.frames = 4939;
    sample.totalSampleSize = 9994;
    info->showFileDescription(sample);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return frame->backBuffer().width() == manager->computedWidth();
    })) << "the window takes the width its panels need";
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const InfoBarFileInfo& box = *info->fileInfo();
    ASSERT_LT(box.width(), 2 * 180) << "a box for one column";
    const QV::QGL::SwitchControl* on = box.marker(InfoBarFileInfo::kScrollOn);
    ASSERT_NE(on, nullptr);
    const QV::GP::Rect boxRect = box.toWindow(QV::GP::Rect{0, 0, box.width(), box.height()});
    const QV::GP::Rect marker = box.toWindow(on->rect());
    ASSERT_GT(boxRect.right, marker.right);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "main_window_info_bar_narrow.png");
    // Right of the markers, over the height of the lines, only the box's
    // background: the second column's "Bit Resolution" and "Length" lie
    // beyond the box's edge.
    const QV::QGL::TextEditControl* first = box.line(0);
    const QV::QGL::TextEditControl* second = box.line(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->text().empty());
    EXPECT_GE(box.toWindow(second->rect()).left, marker.left) << "the second column starts beyond the first";
    const int32_t top = box.toWindow(first->rect()).top;
    const int32_t height = boxRect.bottom - top;
    const int32_t width = boxRect.right - marker.right;
    EXPECT_EQ(pixelsOf(id, 0x1E2226u, marker.right, top, width, height), width * height);
    // Beside the description the type icon shows a sample: a wave, in the
    // skin's green, on the icon's plate.
    const QV::QGL::Control* icon = static_cast<QV::QGL::Form*>(info)->findControl(InfoBar::kTypeIcon);
    ASSERT_NE(icon, nullptr);
    const QV::GP::Rect r = info->toWindow(icon->rect());
    EXPECT_GT(pixelsOf(id, 0x3A3F45u, r.left, r.top, r.width(), r.height()), 400) << "the sample icon's plate";
    EXPECT_GT(pixelsOf(id, 0x7FE400u, r.left, r.top, r.width(), r.height()), 0) << "the sample icon's wave";
}

TEST_F(X11ProgramPanelsTest, InCompactModeTheHeaderShowsItsCompactStripInTheFullOnesPlace)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto* header = dynamic_cast<Header*>(manager->header());
    ASSERT_NE(header, nullptr);
    HeaderControlsMini* compact = header->compactControls();
    ASSERT_NE(compact, nullptr);
    manager->setMiniView(true);
    const QV::QGL::Control* cpu = compact->QV::QGL::Form::findControl(HeaderControlsMini::kCpu);
    const QV::QGL::Control* next = compact->QV::QGL::Form::findControl(HeaderControlsMini::kNext);
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(next, nullptr);
    constexpr uint32_t kMeterBackground = 0xFF181B1Eu;
    constexpr uint32_t kPlate = 0xFFD8D4C8u;
    constexpr uint32_t kHeaderBackground = 0xFF2A2E33u;
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*compact, *cpu); }, kMeterBackground);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_FALSE(header->stripControl()->isVisible());
    EXPECT_EQ(screenPixel(id, insideCorner(*compact, *cpu)), rgb(kMeterBackground));
    EXPECT_EQ(screenPixel(id, insideCorner(*compact, *next)), rgb(kPlate));
    // Between the previous and next buttons, where the full strip has its
    // restart button, the strip's background shows.
    const QV::GP::Rect nextRect = compact->toWindow(next->rect());
    EXPECT_EQ(screenPixel(id, {nextRect.left - 1, nextRect.top + 8}), rgb(kHeaderBackground));
    keepScreenshot(id, "main_window_compact_header.png");
}

// Two quick clicks on the compact strip's next button (the server makes the
// second a double click) step over two instruments, as two slow ones do
// (build/artefacts/main_window_compact_steps.png).
TEST_F(X11ProgramPanelsTest, TwoQuickClicksOnTheCompactStripsNextButtonStepTwoInstruments)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    for (int32_t slot = 0; slot < 4; ++slot)
        ASSERT_NE(engine->rack().createInstrument(slot * BProgramContainer::kPrograms), nullptr);
    engine->guiState.currentSlot = 0;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto* header = dynamic_cast<Header*>(manager->header());
    ASSERT_NE(header, nullptr);
    HeaderControlsMini* compact = header->compactControls();
    ASSERT_NE(compact, nullptr);
    manager->setMiniView(true);
    const QV::QGL::Control* next = compact->QV::QGL::Form::findControl(HeaderControlsMini::kNext);
    ASSERT_NE(next, nullptr);
    constexpr uint32_t kPlate = 0xFFD8D4C8u;
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*compact, *next); }, kPlate);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, insideCorner(*compact, *next)), rgb(kPlate));
    const QV::GP::Rect r = compact->toWindow(next->rect());
    const QV::UIA::Point at = frame->clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat 2 --delay 60 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return engine->currentRackSlot() == 2; });
    EXPECT_EQ(engine->currentRackSlot(), 2);
    keepScreenshot(id, "main_window_compact_steps.png");
    manager->setMiniView(false);
}

// The header's left end shows the skin's logos: the product's name in gold
// capitals and below it what the program is, in grey; in compact mode both
// take the clear picture and no logo shows there. Kept as
// build/artefacts/main_window_header_logos.png.
TEST_F(X11ProgramPanelsTest, TheHeadersLogosShowTheProductsNameAndNoneInCompactMode)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto* header = dynamic_cast<Header*>(manager->header());
    ASSERT_NE(header, nullptr);
    const QV::QGL::Form& form = *header;
    const QV::QGL::Control* product = form.findControl(Header::kProductLogo);
    const QV::QGL::Control* second = form.findControl(Header::kSecondLogo);
    ASSERT_TRUE(product && second);
    constexpr uint32_t kGold = 0xF0C060u, kGrey = 0xA0A8B0u;
    const QV::GP::Rect p = header->toWindow(product->rect());
    const QV::GP::Rect s = header->toWindow(second->rect());
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{p.left + 1, p.top + 1}; }, 0xFF2A2E33u);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_GE(pixelsOf(id, kGold, p.left, p.top, p.width(), p.height()), 300) << "the product's name";
    EXPECT_GE(pixelsOf(id, 0x6A5428u, p.left, p.top, p.width(), p.height()), 30) << "the name's drop";
    EXPECT_GE(pixelsOf(id, kGrey, s.left, s.top, s.width(), s.height()), 60) << "the second logo's letters";
    keepScreenshot(id, "main_window_header_logos.png");

    manager->setMiniView(true);
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    EXPECT_EQ(pixelsOf(id, kGold, p.left, p.top, p.width(), s.bottom - p.top), 0) << "no name in compact mode";
    EXPECT_EQ(pixelsOf(id, kGrey, p.left, p.top, p.width(), s.bottom - p.top), 0);
    manager->setMiniView(false);
}

// The grip dragged with the mouse through the server: a press that follows
// a click closely (the server's double click) drags as well as a first one,
// and the status bar with its grip draws at the window's new bottom
// (build/artefacts/main_window_grip_drag.png).
TEST_F(X11ProgramPanelsTest, TheGripDragsTheWindowTallerAlsoOnAPressRightAfterAClick)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto* bar = dynamic_cast<StatusBar*>(manager->statusBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->grip(), nullptr);
    constexpr uint32_t kGripColour = 0xFF5A626Bu;
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*bar, *bar->grip()); }, kGripColour);
    const int32_t height = manager->computedHeight();
    const QV::GP::Rect grip = bar->toWindow(bar->grip()->rect());
    const QV::UIA::Point at = frame->clientToScreen({(grip.left + grip.right) / 2, (grip.top + grip.bottom) / 2});
    const std::string x = std::to_string(at.x);
    run("xdotool mousemove " + x + " " + std::to_string(at.y) + " click 1 mousedown 1 mousemove " + x + " " +
        std::to_string(at.y + 30) + " mousemove " + x + " " + std::to_string(at.y + 60) + " mouseup 1");
    uia_test::pumpUntil(*session.application, backend, [&] {
        return manager->computedHeight() == height + 60 && frame->backBuffer().height() == height + 60;
    });
    EXPECT_EQ(manager->computedHeight(), height + 60);
    EXPECT_EQ(manager->totalGUIHeight, height + 60);
    EXPECT_EQ(manager->windowClientSize(), (QV::UIA::Size{manager->computedWidth(), height + 60}));
    EXPECT_FALSE(bar->grip()->hasCapture());
    ASSERT_EQ(bar->toWindow(bar->grip()->rect()).top, grip.top + 60);
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*bar, *bar->grip()); }, kGripColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, insideCorner(*bar, *bar->grip())), rgb(kGripColour));
    keepScreenshot(id, "main_window_grip_drag.png");
}

// The master panel as the rack container makes it, by its class name and
// from its form resource, over the rack's place in the window.
TEST_F(X11ProgramPanelsTest, TheMasterPanelShowsItsControlsAtTheirResourceRectangles)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(MasterModule::className());
    std::unique_ptr<MasterModule> master(dynamic_cast<MasterModule*>(made.release()));
    ASSERT_NE(master, nullptr);
    master->setResourceManager(manager->resourceManager());
    ASSERT_TRUE(master->loadResource(MasterModule::kFormId));
    {
        EditLock lock(manager->editContext());
        master->buildForm();
    }
    ASSERT_TRUE(manager->addForm(*master, -1, true));
    manager->setFormPosition(*master, manager->rack()->x(), manager->rack()->y());
    EXPECT_EQ(master->width(), 664);
    EXPECT_EQ(master->height(), 55);
    const QV::QGL::Control* tap = master->QV::QGL::Form::findControl(MasterModule::kTap);
    ASSERT_NE(tap, nullptr);
    ASSERT_NE(master->volumeText(), nullptr);
    ASSERT_NE(master->tuneText(), nullptr);
    constexpr uint32_t kPlate = 0xFFD8D4C8u;
    constexpr uint32_t kField = 0xFF181B1Eu;
    constexpr uint32_t kPanelBackground = 0xFF2A2E33u;
    waitUntilShown(*manager, *frame, [&] { return insideCorner(*master, *tap); }, kPlate);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, insideCorner(*master, *tap)), rgb(kPlate));
    EXPECT_EQ(screenPixel(id, insideCorner(*master, *master->volumeText())), rgb(kField));
    EXPECT_EQ(screenPixel(id, insideCorner(*master, *master->tuneText())), rgb(kField));
    EXPECT_EQ(master->tuneText()->text(), "440.00");
    // Left of the tap button, between it and the title, the panel's own
    // background; the knobs draw their value in the selector's colour.
    const QV::GP::Rect tapRect = master->toWindow(tap->rect());
    EXPECT_EQ(screenPixel(id, {tapRect.left - 3, tapRect.top + 4}), rgb(kPanelBackground));
    const QV::GP::Rect knob = master->toWindow(master->QV::QGL::Form::findControl(MasterModule::kVolumeKnob)->rect());
    EXPECT_GT(pixelsOf(id, 0x3874D8u, knob.left, knob.top, knob.right - knob.left, knob.bottom - knob.top), 10);
    keepScreenshot(id, "main_window_master_panel.png");

    // Following an external clock: the play switch gives its place to the
    // clock state, whose lamp stays dark while no clock arrives.
    const bool savedSync = gPreferences.syncToExtTempo;
    const QV::GP::Rect sync =
        master->toWindow(master->QV::QGL::Form::findControl(MasterModule::kExternalSync)->rect());
    qgl_test::click(*manager, (sync.left + sync.right) / 2, (sync.top + sync.bottom) / 2);
    EXPECT_TRUE(gPreferences.syncToExtTempo);
    master->handleEvent(QV::QGL::kTimerTickEvent, 0);
    const QV::GP::Rect state = master->toWindow(master->syncState()->rect());
    const QV::UIA::Point lamp{state.left + 7, state.top + 7};
    constexpr uint32_t kDarkLamp = 0xFF50565Cu;
    waitUntilShown(*manager, *frame, [&] { return lamp; }, kDarkLamp);
    EXPECT_EQ(screenPixel(id, lamp), rgb(kDarkLamp));
    EXPECT_FALSE(master->switchControl(MasterModule::kPlay)->isVisible());
    // The tap and rewind buttons and the tempo field the clock now leads
    // are dimmed toward the panel's dark grey, apart from the reference
    // tone's button beside them, which still takes clicks.
    const auto green = [&](const QV::QGL::Control& control) {
        return int32_t((std::stoul(screenPixel(id, insideCorner(*master, control))) >> 8) & 0xFFu);
    };
    const auto greyed = [&](int32_t enabledGreen, int32_t shown) {
        constexpr int32_t kDim = 0x2A;
        return shown != enabledGreen && std::abs(shown - kDim) * 2 <= std::abs(enabledGreen - kDim) + 2;
    };
    constexpr int32_t kPlateGreen = (kPlate >> 8) & 0xFF, kFieldGreen = (kField >> 8) & 0xFF;
    for (const int32_t disabled : {int32_t(MasterModule::kTap), int32_t(MasterModule::kRewind)}) {
        const QV::QGL::Control* control = master->QV::QGL::Form::findControl(disabled);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->isEnabled());
        EXPECT_TRUE(greyed(kPlateGreen, green(*control))) << "switch " << disabled << ": " << green(*control);
    }
    const QV::QGL::Control* tempo = master->QV::QGL::Form::findControl(MasterModule::kTempo);
    ASSERT_NE(tempo, nullptr);
    EXPECT_TRUE(greyed(kFieldGreen, green(*tempo))) << green(*tempo);
    const QV::QGL::Control* tone = master->QV::QGL::Form::findControl(MasterModule::kReferenceTone);
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(screenPixel(id, insideCorner(*master, *tone)), rgb(kPlate));
    keepScreenshot(id, "main_window_master_panel_sync.png");
    gPreferences.syncToExtTempo = savedSync;
    manager->removeForm(*master, false);
}

class X11HeaderListTest : public X11ProgramPanelsTest {
protected:
    void SetUp() override
    {
        X11ProgramPanelsTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (!zt::haveProgram("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        files.setUp();
        queue.start();
        installQuickLoadHooks(hooks);
        queueStarted = true;
        // The form manager starts the quick-load system on a tick with an
        // engine.
        ASSERT_NO_FATAL_FAILURE(makeEngine());
    }
    void TearDown() override
    {
        if (queueStarted) {
            closeWindow();
            queue.stop();
            files.tearDown();
        }
        X11ProgramPanelsTest::TearDown();
    }
    // Opens the window on the engine and shows it once the header's strip
    // draws around its file menu button.
    void showFileMenuButton()
    {
        makeManager(hooks);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        auto* header = dynamic_cast<Header*>(manager->header());
        ASSERT_NE(header, nullptr);
        strip = header->controls();
        ASSERT_NE(strip, nullptr);
        button = strip->fileMenu();
        ASSERT_NE(button, nullptr);
        constexpr uint32_t kHeaderBackground = 0xFF2A2E33u;
        buttonRect = strip->toWindow(button->rect());
        waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{buttonRect.left - 2, buttonRect.top + 2}; },
                       kHeaderBackground);
    }
    // Moves the pointer to a screen point (a click there with `click`) and
    // lets the window take what the server sent until `done`.
    void pointAt(QV::UIA::Point at, bool click, const std::function<bool()>& done)
    {
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + (click ? " click 1" : ""));
        uia_test::pumpUntil(*session.application, backend, done);
    }

    qltest::QuickLoadFiles files;
    qltest::TestGuiQueue queue;
    FormManagerHooks hooks;
    bool queueStarted = false;
    HeaderControls* strip = nullptr;
    ButtonMenuControl2* button = nullptr;
    QV::GP::Rect buttonRect{};
};

TEST_F(X11HeaderListTest, TheFileMenuOpenedWithTheMouseShowsTheInstrumentsListInItsSubMenu)
{
    files.touch(files.dir / "Grand Piano.zqi");
    files.link(files.dir / "Grand Piano.zqi", files.base() / "Instr/Grand Piano.zqi.lnk");
    files.touch(files.dir / "Upright.zqi");
    files.link(files.dir / "Upright.zqi", files.base() / "Instr/Upright.zqi.lnk");
    ASSERT_NO_FATAL_FAILURE(showFileMenuButton());
    // The form manager's ticks start the quick-load system, as the
    // program's timer does.
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded([&] { manager->tick(40); }));
    ASSERT_NE(quickLoadViews(*manager), nullptr);

    const QV::UIA::Point origin = frame->clientToScreen({0, 0});
    EasyPopupMenuControl& menu = button->menuControl();
    pointAt({origin.x + (buttonRect.left + buttonRect.right) / 2, origin.y + (buttonRect.top + buttonRect.bottom) / 2},
            true, [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::MenuPath& list = strip->instrumentListMenuPath();
    ASSERT_EQ(list.size(), 1u);
    const QV::QGL::DETAIL::StandardMenuControl& first = *menu.levels()[0];
    const QV::QGL::MenuPoint firstAt = first.position();
    pointAt({firstAt.x + first.width() / 2,
             firstAt.y + first.rowTop(list[0]) + QV::QGL::DETAIL::StandardMenuControl::kRowHeight / 2},
            false, [&] { return menu.levels().size() == 2 && menu.levelWindow(1) != nullptr; });
    ASSERT_EQ(menu.levels().size(), 2u);
    QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(1);
    ASSERT_NE(level, nullptr);
    const QV::QGL::DETAIL::StandardMenuControl& sub = *menu.levels()[1];
    ASSERT_EQ(sub.rowCount(), 2);
    EXPECT_EQ(sub.entry(0)->label, "Grand Piano.zqi");
    EXPECT_EQ(sub.entry(1)->label, "Upright.zqi");
    constexpr uint32_t kDarkList = 0xFF262626u;
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return level->backBuffer().at(2, 2) == kDarkList;
    })) << "the menu's window shows the list's dark ground";
    level->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    // Both entries' texts in the menu's text colour on their rows, and
    // nothing of that colour below them.
    const std::string id = std::to_string(backend.nativeWindow(level->getHandle()));
    EXPECT_EQ(screenPixel(id, {2, 2}), std::to_string(kDarkList & 0xFFFFFF) + "\n");
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    const uint32_t text = menu.textColour() & 0xFFFFFF;
    for (int32_t row = 0; row < 2; ++row)
        EXPECT_GT(pixelsOf(id, text, 0, sub.rowTop(row), sub.width(), kRow), 10) << row;
    const int32_t below = sub.rowTop(1) + kRow;
    EXPECT_EQ(pixelsOf(id, text, 0, below, sub.width(), sub.height() - below), 0);
    {
        const auto png = qgl_test::artefactFolder() / "header_instrument_list.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(manager->computedWidth() + 200) + "x" +
                      std::to_string(manager->computedHeight()) + "+" + std::to_string(origin.x) + "+" +
                      std::to_string(origin.y) + " +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
        EXPECT_TRUE(std::filesystem::exists(png));
    }
    menu.close();
}

// Escape closes the file menu opened with the mouse, whether the pointer
// rests on the main window or on an open sub-menu, and the keys reach the
// header again afterwards (F3 shows the keyboard).
TEST_F(X11HeaderListTest, EscapeClosesTheFileMenuWhereverThePointerIs)
{
    ASSERT_NO_FATAL_FAILURE(showFileMenuButton());
    const QV::UIA::Point origin = frame->clientToScreen({0, 0});
    const QV::UIA::Point onButton{origin.x + (buttonRect.left + buttonRect.right) / 2,
                                  origin.y + (buttonRect.top + buttonRect.bottom) / 2};
    EasyPopupMenuControl& menu = button->menuControl();
    const auto escape = [&] {
        run("xdotool key Escape");
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !menu.isOpen(); }))
            << "the menu closes";
        // The next click on the button must not make a double click of
        // the one that opened the menu (the server's 500 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    };

    pointAt(onButton, true, [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen());
    escape();
    EXPECT_FALSE(menu.isOpen()) << "the pointer on the main window";

    pointAt(onButton, true, [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::MenuPath& recent = strip->recentMenuPath();
    ASSERT_EQ(recent.size(), 1u);
    const QV::QGL::DETAIL::StandardMenuControl& first = *menu.levels()[0];
    const QV::QGL::MenuPoint firstAt = first.position();
    const QV::QGL::MenuPoint onRecent{
        firstAt.x + first.width() / 2,
        firstAt.y + first.rowTop(recent[0]) + QV::QGL::DETAIL::StandardMenuControl::kRowHeight / 2};
    pointAt({onRecent.x, onRecent.y}, false,
            [&] { return menu.levels().size() == 2 && menu.levelWindow(1) != nullptr; });
    ASSERT_EQ(menu.levels().size(), 2u);
    const QV::QGL::DETAIL::StandardMenuControl& sub = *menu.levels()[1];
    // "Load recent..." opens beside its entry: the sub-menu's first row
    // level with it, its text drawn there and the list's dark colour
    // above it rather than a row of the sub-menu.
    const int32_t entryTop = firstAt.y + first.rowTop(recent[0]);
    EXPECT_EQ(sub.position().y + sub.rowTop(0), entryTop);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    {
        const std::string subId = std::to_string(backend.nativeWindow(menu.levelWindow(1)->getHandle()));
        constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
        EXPECT_GT(pixelsOf(subId, menu.textColour() & 0xFFFFFF, 0, sub.rowTop(0), sub.width(), kRow), 10)
            << "the first entry's text beside \"Load recent...\"";
        EXPECT_EQ(screenPixel(subId, {2, 1}), std::to_string(0x363636) + "\n") << "the list's own lit top edge";
        const auto png = qgl_test::artefactFolder() / "header_load_recent_menu.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop 700x300+" + std::to_string(firstAt.x - 20) + "+" +
                      std::to_string(std::max(firstAt.y - 40, 0)) + " +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
    }
    run("xdotool mousemove " + std::to_string(sub.position().x + sub.width() / 2) + " " +
        std::to_string(sub.position().y + 4));
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 5);
    escape();
    EXPECT_FALSE(menu.isOpen()) << "the pointer on the sub-menu";
    EXPECT_EQ(menu.levelWindow(0), nullptr);

    const bool keyboardShown = manager->keyboardVisible;
    run("xdotool mousemove " + std::to_string(onButton.x) + " " + std::to_string(onButton.y) + " key F3");
    uia_test::pumpUntil(*session.application, backend, [&] { return manager->keyboardVisible != keyboardShown; });
    EXPECT_NE(manager->keyboardVisible, keyboardShown) << "F3 reaches the header once the menu is closed";
}

// A recent file whose name is wider than the room right of the file menu
// still opens "Load recent..." beside it: the sub-menu ends at the screen's
// edge with its entry cut short, and the file menu stays in sight, as its
// own back buffer has it, across the "Load recent..." row.
TEST_F(X11HeaderListTest, ALongRecentFileNameOpensItsSubMenuBesideTheFileMenu)
{
    std::string name;
    while (name.size() < 229)
        name += "A_very_long_instrument_name_";
    name = name.substr(0, 229) + ".zqi";
    gPreferences.recentFileNameNr[0] = diskPath(files.dir / name);
    gPreferences.recentFileCount = 1;
    ASSERT_NO_FATAL_FAILURE(showFileMenuButton());
    const QV::UIA::Point origin = frame->clientToScreen({0, 0});
    EasyPopupMenuControl& menu = button->menuControl();
    pointAt({origin.x + (buttonRect.left + buttonRect.right) / 2, origin.y + (buttonRect.top + buttonRect.bottom) / 2},
            true, [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::MenuPath& recent = strip->recentMenuPath();
    ASSERT_EQ(recent.size(), 1u);
    const QV::QGL::DETAIL::StandardMenuControl& first = *menu.levels()[0];
    const QV::QGL::MenuPoint firstAt = first.position();
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    const int32_t rowTop = first.rowTop(recent[0]);
    pointAt({firstAt.x + 30, firstAt.y + rowTop + kRow / 2}, false,
            [&] { return menu.levels().size() == 2 && menu.levelWindow(1) != nullptr; });
    ASSERT_EQ(menu.levels().size(), 2u);
    const QV::QGL::DETAIL::StandardMenuControl& sub = *menu.levels()[1];
    ASSERT_EQ(sub.rowCount(), 1);
    EXPECT_EQ(sub.entry(0)->label, name) << "the entry keeps the file's whole name";
    const QV::GP::Rect screen = QV::UIA::findNearestMonitor(firstAt.x, firstAt.y).workArea;
    EXPECT_EQ(sub.position().x, firstAt.x + first.width() + menu.subMenuOffset().x) << "beside the file menu";
    EXPECT_EQ(sub.position().x + sub.width(), screen.right) << "up to the screen's edge";
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);

    // Across the row, up to where a sub-menu beside it starts, the screen
    // shows the file menu as it drew itself.
    QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(0);
    ASSERT_NE(level, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(level->getHandle()));
    int32_t differing = 0;
    for (int32_t x = 4; x < first.width() + menu.subMenuOffset().x; x += 24) {
        const QV::UIA::Point at{x, rowTop + kRow / 2};
        differing += screenPixel(id, at) != rgb(level->backBuffer().at(at.x, at.y));
    }
    EXPECT_EQ(differing, 0) << "the sub-menu covers the file menu's \"Load recent...\" row";
    // The cut entry's text reaches the sub-menu's right part.
    const std::string subId = std::to_string(backend.nativeWindow(menu.levelWindow(1)->getHandle()));
    EXPECT_GT(pixelsOf(subId, menu.textColour() & 0xFFFFFF, sub.width() - 80, sub.rowTop(0), 60, kRow), 3);
    {
        const auto png = qgl_test::artefactFolder() / "header_load_recent_long_name.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop 1280x400+0+0 +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
        EXPECT_TRUE(std::filesystem::exists(png));
    }
    menu.close();
}

// The keyboard's key pictures where form resource 26 puts the keys: a
// white key below the black keys' reach, a black key inside its own
// rectangle, the white key beside it where no black key covers it, and
// three octaves up the same.
TEST_F(X11ProgramPanelsTest, TheKeyboardShowsItsWhiteAndBlackKeysAtTheirResourceRectangles)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    KeyboardModule* keyboard = kbdtest::hostKeyboardInRack(*manager);
    ASSERT_NE(keyboard, nullptr);
    const QV::QGL::SwitchControl* c = keyboard->key(0);
    const QV::QGL::SwitchControl* cSharp = keyboard->key(1);
    const QV::QGL::SwitchControl* upperC = keyboard->key(36);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(cSharp, nullptr);
    ASSERT_NE(upperC, nullptr);
    constexpr uint32_t kWhiteKey = 0xFFF0EEE8u;
    constexpr uint32_t kBlackKey = 0xFF202022u;
    const QV::GP::Rect white = keyboard->toWindow(c->rect());
    const QV::GP::Rect black = keyboard->toWindow(cSharp->rect());
    const QV::GP::Rect upper = keyboard->toWindow(upperC->rect());
    EXPECT_EQ(white.right - white.left, 12);
    EXPECT_EQ(black.bottom - black.top, 42);
    EXPECT_EQ(upper.left - white.left, 3 * 7 * 12) << "seven white keys an octave";
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{white.left + 4, white.bottom - 10}; }, kWhiteKey);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, {white.left + 4, white.bottom - 10}), rgb(kWhiteKey));
    EXPECT_EQ(screenPixel(id, {black.left + 4, black.top + 10}), rgb(kBlackKey));
    EXPECT_EQ(screenPixel(id, {white.left + 3, white.top + 10}), rgb(kWhiteKey)) << "left of the black key";
    EXPECT_EQ(screenPixel(id, {upper.left + 3, upper.top + 10}), rgb(kWhiteKey));
    EXPECT_EQ(screenPixel(id, {upper.right + 1, upper.top + 10}), rgb(kBlackKey)) << "C sharp above C and D";
    keepScreenshot(id, "main_window_keyboard.png");
}

// The compact view's window is as wide as the keyboard it shows: the top C
// (note 120 at the highest octave offset) is drawn whole inside it.
TEST_F(X11ProgramPanelsTest, InCompactModeTheKeyboardShowsItsTopKey)
{
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    KeyboardModule* keyboard = kbdtest::hostKeyboardInRack(*manager);
    ASSERT_NE(keyboard, nullptr);
    manager->setMiniView(true);
    const QV::QGL::SwitchControl* top = keyboard->key(KeyboardModule::kKeyCount - 1);
    ASSERT_NE(top, nullptr);
    constexpr uint32_t kWhiteKey = 0xFFF0EEE8u;
    const QV::GP::Rect r = keyboard->toWindow(top->rect());
    EXPECT_LE(r.right, manager->computedWidth());
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{r.right - 4, r.bottom - 10}; }, kWhiteKey);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, {r.right - 4, r.bottom - 10}), rgb(kWhiteKey));
    EXPECT_EQ(screenPixel(id, {r.left + 3, r.top + 10}), rgb(kWhiteKey));
    keepScreenshot(id, "main_window_compact_keyboard.png");
}

// The mapping an instrument gives its keys shows on the keyboard while the
// option is on; switched off, the key turns back to a plain white key
// (build/artefacts/main_window_keyboard_mapping_on.png and ..._off.png).
TEST_F(X11ProgramPanelsTest, TheKeyboardDropsTheMappingColoursWhenTheOptionIsSwitchedOff)
{
    gPreferences.showMappingOnMasterKB = true;
    gPreferences.kbOffsetOct = 2;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->keyboardUI.setKeyColour(60, 6);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    KeyboardModule* keyboard = kbdtest::hostKeyboardInRack(*manager);
    ASSERT_NE(keyboard, nullptr);
    const QV::QGL::SwitchControl* middleC = keyboard->key(36);
    ASSERT_NE(middleC, nullptr);
    constexpr uint32_t kWhiteKey = 0xFFF0EEE8u;
    const QV::GP::Rect key = keyboard->toWindow(middleC->rect());
    const QV::UIA::Point inside{key.left + 4, key.bottom - 10};
    frame->impl()->show(true);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return middleC->value() == 5 && frame->backBuffer().at(inside.x, inside.y) != kWhiteKey &&
               frame->backBuffer().at(inside.x, inside.y) != 0;
    })) << "the pressed key shows pressed";
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    ASSERT_EQ(middleC->value(), 5);
    EXPECT_NE(screenPixel(id, inside), rgb(kWhiteKey)) << "the instrument's colour on its key";
    keepScreenshot(id, "main_window_keyboard_mapping_on.png");

    gPreferences.showMappingOnMasterKB = false;
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return frame->backBuffer().at(inside.x, inside.y) == kWhiteKey;
    })) << "the let-go key shows white again";
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    EXPECT_EQ(screenPixel(id, inside), rgb(kWhiteKey));
    keepScreenshot(id, "main_window_keyboard_mapping_off.png");
}

} // namespace
