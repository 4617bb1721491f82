// The rack's multi view in the real main window on a private Xvfb server:
// the program's panels and classes, a real engine with a large instrument
// header in slot 0 and a minimised one in slot 1. The page list shows one
// row per instrument, each row's background inside its rectangle (read
// back with xwd); opening the instrument for editing swaps the header bar
// for the edit bar. The windows are kept as build/artefacts/rack_rows.png
// and rack_edit_bar.png; two instruments dropped with their samples gone
// ask once and show the first (rack_drop_missing_samples.png).
#include "x11_program_window_support.h"

#include "app/panels/inst_header.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "ui/controls/combo_fader.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"
#include "ui/mainwindow/header.h"

#include "app/about_dialog.h"
#include "app/option_dialogs.h"
#include "app/tests/dialog_script.h"

#include "app/engine_dialogs.h"
#include "ui/browser/browser_container.h"
#include "ui/browser/browser_engine.h"
#include "ui/browser/browser_view_files.h"
#include "ui/browser/browser_view_monitor.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/truetype_font.h"
#include "engine/text/bstring.h"
#include "engine/serialisation/file_check.h"
#include "testsupport/path_test_support.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/model/sample.h"
#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/window/menu.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "engine/files/file_kinds.h"
#include "platform/x11/x11_test_client.h"
#include "varave/gp/file_type.h"
#include "ui/window/screens.h"
#include "ui/window/timer_manager.h"

#include <atomic>
#include <thread>

namespace {

// The fill of a fader's value bar.
constexpr uint32_t kBarColour = 0x3874D8u;

class X11RackViewTest : public panelstest::X11ProgramWindowTest {
protected:
    // Waits until the window shows the row whose header form is `header`:
    // its background at a point clear of its controls.
    void waitForRow(RackWindow& window, const QV::QGL::Form* header)
    {
        waitUntilShown(
            window.manager, window.frame,
            [&] {
                const QV::GP::Rect row = header->toWindow(QV::GP::Rect{0, 0, 633, 34});
                return QV::UIA::Point{row.left + 60, row.top + 2};
            },
            InstHeaderBase::kDefaultColour);
    }
    // The user's click on control `id` of `form`, the notices it sends
    // delivered and the window painted again.
    void clickControl(RackWindow& window, const QV::QGL::Form& form, int32_t id)
    {
        const QV::QGL::Control* c = form.findControl(id);
        ASSERT_NE(c, nullptr) << id;
        const QV::GP::Rect r = form.toWindow(c->rect());
        const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        settle(window.manager, window.frame);
    }
    // The rack opened with the browser's Expert tab chosen (the window made
    // after gPreferences.lastBrowserView was set to it).
    void openExpertTab(RackWindow& window, Multi*& multi, BrowserViewMonitor*& monitor)
    {
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        auto* container = dynamic_cast<BrowserContainerForm*>(window.manager.browser());
        ASSERT_NE(container, nullptr);
        container->selectTab(BrowserContainerForm::kMonitor);
        monitor = dynamic_cast<BrowserViewMonitor*>(container->view(BrowserContainerForm::kMonitor));
        ASSERT_NE(monitor, nullptr);
    }
    // The Expert tab opened on one of its list pages, the window shown.
    void openExpertList(RackWindow& window, int32_t page, MonitorListBase*& list)
    {
        Multi* multi = nullptr;
        BrowserViewMonitor* monitor = nullptr;
        ASSERT_NO_FATAL_FAILURE(openExpertTab(window, multi, monitor));
        monitor->setPage(page);
        list = monitor->list(page);
        ASSERT_NE(list, nullptr);
        window.frame.impl()->show(true);
    }
    // The header cell of `list`'s column `column` in window coordinates,
    // read from its first row (so taken while the list has one).
    static QV::QGL::Rect headerCell(MonitorListBase& list, int32_t column)
    {
        const QV::QGL::Rect cell = list.cellRect(0, column);
        const QV::QGL::PanePoint origin = list.toContent(0, 0);
        int32_t left = cell.left - origin.x, top = cell.top - origin.y - list.headerHeight();
        list.form()->toWindow(left, top);
        return {left, top, left + cell.width(), top + list.headerHeight()};
    }
    // The pixels of `cell` (window coordinates) that are not its ground,
    // the colour just inside its top-left corner, once the window is drawn.
    int32_t headerInk(RackWindow& window, const std::string& id, const QV::QGL::Rect& cell)
    {
        window.frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
        const uint32_t ground = window.frame.backBuffer().at(cell.left + 1, cell.top + 1) & 0xFFFFFFu;
        return cell.width() * cell.height() - pixelsOf(id, ground, cell.left, cell.top, cell.width(), cell.height());
    }
    // Two instruments of a tone in slots 0 and 1, nothing selected, and the
    // window showing their rows.
    void openTwoRows(BEngine& engine, RackWindow& window, Multi*& multi)
    {
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine, toneRecipe("First row"), 0, error), nullptr) << error;
        ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Second row"), BProgramContainer::kPrograms, error),
                  nullptr)
            << error;
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        ASSERT_EQ(multi->list(0)->rowCount(), 2);
        ASSERT_NO_FATAL_FAILURE(waitForRow(window, multi->list(0)->header(1)->embeddedForm()));
        ASSERT_EQ(engine.guiState.selectedSlot, -1);
    }
};

TEST_F(X11RackViewTest, TheRackShowsARowPerInstrumentAndTheEditBarWhileOneIsEdited)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Xvfb row");
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, BProgramContainer::kPrograms, error), nullptr) << error;
    engine.rack().slot(1)->smallRackUnit = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = window.frame;
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 2);
    ASSERT_NE(list->header(0), nullptr);
    ASSERT_NE(list->header(1), nullptr);
    EXPECT_EQ(list->header(0)->formId(), InstHeaderForm::kFormId);
    EXPECT_EQ(list->header(1)->formId(), InstHeaderSmall::kFormId);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, frame,
        [&] {
            const QV::GP::Rect r = list->header(1)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
            return QV::UIA::Point{r.left + 60, r.top + 2};
        },
        InstHeaderBase::kDefaultColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    // Each row's background just inside its rectangle, where no control of
    // the header lies; the second row directly below the first.
    const QV::GP::Rect large = list->toWindow(list->rowRect(0));
    const QV::GP::Rect small = list->toWindow(list->rowRect(1));
    EXPECT_EQ(small.top, large.bottom + InstList::kRowSpacing);
    const std::string rowColour = rgb(InstHeaderBase::kDefaultColour);
    EXPECT_EQ(screenPixel(id, {large.left + 60, large.top + 2}), rowColour) << "the large row";
    EXPECT_EQ(screenPixel(id, {small.left + 60, small.top + 2}), rowColour) << "the small row";
    // Below the rows, the list's dark background.
    EXPECT_EQ(screenPixel(id, {small.left + 60, small.bottom + 20}), rgb(InstList::kBackgroundColour));
    keepScreenshot(id, "rack_rows.png");

    // Editing slot 0: the edit bar takes the header bar's place.
    engine.setCurrentInstrument(0);
    const ChangeRecord whole{-1, 0};
    manager.editContext().queueChange(whole, nullptr);
    settle(manager, frame);
    ASSERT_TRUE(multi->editMode());
    ASSERT_TRUE(multi->editBarHost()->isVisible());
    const QV::GP::Rect bar = multi->toWindow(multi->editBarHost()->rect());
    // The bar's background label (1) below the group menu.
    EXPECT_EQ(screenPixel(id, {bar.left + 54, bar.top + 25}), rgb(0xFF23272Bu)) << "the edit bar";
    EXPECT_FALSE(multi->listHost(0)->isVisible());
    keepScreenshot(id, "rack_edit_bar.png");
}

// The pointer resting on a row's Edit switch shades it; once the pointer
// leaves the window the switch is drawn plain again (the rows scroll, and
// the window reports the leave at a point outside their view). Kept as
// build/artefacts/rack_edit_hover_left.png.
TEST_F(X11RackViewTest, ARowsEditSwitchDropsItsHoverShadeWhenThePointerLeavesTheWindow)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Hover row"), 0, error), nullptr) << error;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->header(0), nullptr);
    auto* form = dynamic_cast<InstHeaderForm*>(list->header(0)->embeddedForm());
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->header(), nullptr);
    const QV::QGL::Form* header = form->header();
    QV::QGL::Control* edit = header->findControl(InstHeaderBase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const QV::GP::Rect r = header->toWindow(edit->rect());
    const QV::UIA::Point sample{r.left + 2, r.top + 2};
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, header));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::string plain = screenPixel(id, sample);
    const auto pointerTo = [&](QV::UIA::Point at) {
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        window.frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 1);
    };
    pointerTo(window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    EXPECT_NE(screenPixel(id, sample), plain) << "the hover shade";
    pointerTo({1270, 790}); // beyond the window
    EXPECT_EQ(screenPixel(id, sample), plain) << "drawn plain once the pointer left";
    keepScreenshot(id, "rack_edit_hover_left.png");
}

// A click (xdotool) on a row's Edit switch opens the edit view under the
// pointer; the pointer moves on there, editing ends, and the switch is
// drawn plain again, without the shade of the hover the click began
// (build/artefacts/rack_edit_hover_after_edit.png).
TEST_F(X11RackViewTest, ARowsEditSwitchClickedIntoTheEditViewIsDrawnPlainAfterwards)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Hover row"), 0, error), nullptr) << error;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    InstList* list = multi->list(0);
    ASSERT_TRUE(list && list->header(0));
    auto* form = dynamic_cast<InstHeaderForm*>(list->header(0)->embeddedForm());
    ASSERT_TRUE(form && form->header());
    const QV::QGL::Form* header = form->header();
    auto* edit = dynamic_cast<QV::QGL::SwitchControl*>(header->findControl(InstHeaderBase::kEditSwitch));
    ASSERT_NE(edit, nullptr);
    const QV::GP::Rect r = header->toWindow(edit->rect());
    const QV::UIA::Point sample{r.left + 2, r.top + 2};
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, header));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::string plain = screenPixel(id, sample);
    const auto pointerTo = [&](QV::UIA::Point at, const char* click) {
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + click);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        settle(window.manager, window.frame);
    };
    pointerTo(window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2}), " click 1");
    ASSERT_TRUE(multi->editMode()) << "the click opened the edit view";
    ASSERT_FALSE(multi->listHost(0)->isVisible());
    // On across the edit view, inside the window.
    const QV::GP::Rect view = multi->toWindow(QV::GP::Rect{0, 0, multi->width(), multi->height()});
    pointerTo(window.frame.clientToScreen({(view.left + view.right) / 2, view.bottom - 40}), "");
    engine.setCurrentInstrument(-1);
    window.manager.editContext().queueChange({-1, 0}, nullptr);
    settle(window.manager, window.frame);
    ASSERT_FALSE(multi->editMode());
    ASSERT_TRUE(multi->listHost(0)->isVisible());
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    EXPECT_EQ(edit->hoverCount(), 0);
    EXPECT_EQ(screenPixel(id, sample), plain) << "drawn without the hover shade";
    keepScreenshot(id, "rack_edit_hover_after_edit.png");
}

// The selected slot's row carries the orange frame; when the selection
// ends (the navigator's press that ends editing clears it) the frame is
// gone from the window (build/artefacts/rack_frame_after_selection.png).
TEST_F(X11RackViewTest, TheSelectionFrameLeavesTheRowWhenTheSelectionEnds)
{
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    auto* form = dynamic_cast<InstHeaderForm*>(multi->list(0)->header(1)->embeddedForm());
    ASSERT_TRUE(form && form->header() && form->header()->hasFrame());
    InstHeaderBig& header = *form->header();
    const QV::GP::Rect top = header.toWindow(header.frameEdge(1)->rect());
    const QV::UIA::Point at{(top.left + top.right) / 2, top.top};
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::string plain = screenPixel(id, at);
    const auto select = [&](int32_t slot) {
        engine.guiState.selectedSlot = slot;
        window.manager.editContext().queueChange({0, 0}, nullptr);
        window.manager.editContext().queueChange({BProgramContainer::kPrograms, 0}, nullptr);
        settle(window.manager, window.frame);
    };
    select(1);
    EXPECT_EQ(screenPixel(id, at), rgb(Module::kFrameColour)) << "the selected row's frame";
    select(-1);
    EXPECT_FALSE(header.frameVisible());
    EXPECT_EQ(screenPixel(id, at), plain) << "no selection, no frame";
    keepScreenshot(id, "rack_frame_after_selection.png");
}

// A volume dragged in a minimised row's small header is the value its large
// header shows once the row is expanded again: the large header the rack
// kept hidden meanwhile is refreshed when it comes back, its fader and its
// drawn bar included. Kept as build/artefacts/rack_expanded_header.png.
TEST_F(X11RackViewTest, AVolumeDraggedInTheSmallHeaderShowsInTheLargeOneAfterExpanding)
{
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    InstList& list = *multi->list(0);
    const auto volume = [&] {
        return GetEngineParameter(engine, 0, 294, BParValueRequest::kNormalised, -1, -1, -1).asFloat();
    };
    const float before = volume();
    auto* form = dynamic_cast<InstHeaderForm*>(list.header(0)->embeddedForm());
    ASSERT_TRUE(form && form->header());
    InstHeaderBig& big = *form->header();
    ASSERT_NO_FATAL_FAILURE(clickControl(window, big, InstHeaderBase::kMinimiseSwitch));
    ASSERT_EQ(list.header(0)->formId(), InstHeaderSmall::kFormId);
    auto* small = dynamic_cast<InstHeaderSmall*>(list.header(0)->panel());
    ASSERT_NE(small, nullptr);
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, small));

    // The user's drag to the left on the small header's volume fader.
    const QV::QGL::Control* fader = small->QV::QGL::Form::findControl(InstHeaderBase::kVolumeFader);
    ASSERT_NE(fader, nullptr);
    const QV::GP::Rect r = small->toWindow(fader->rect());
    const QV::UIA::Point from = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    std::string drag = "xdotool mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) + " mousedown 1";
    for (int32_t step = 10; step <= 50; step += 10)
        drag += " mousemove " + std::to_string(from.x - step) + " " + std::to_string(from.y);
    run(drag + " mouseup 1");
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    settle(window.manager, window.frame);
    const float dragged = volume();
    ASSERT_LT(dragged, before - 0.05f) << "the drag reached the engine";

    ASSERT_NO_FATAL_FAILURE(clickControl(window, *small, InstHeaderBase::kMinimiseSwitch));
    ASSERT_EQ(list.header(0)->embeddedForm(), form) << "the rack shows the large header it kept";
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, form));
    auto* shownFader = dynamic_cast<ComboFader*>(big.QV::QGL::Form::findControl(InstHeaderBase::kVolumeFader));
    ASSERT_NE(shownFader, nullptr);
    EXPECT_NEAR(shownFader->value(), dragged, 1e-4);
    // On the screen: the fader's bar ends at the new value, so its old end
    // (the middle of the fader, where the bar reached before) is background.
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect bar = big.toWindow(shownFader->rect());
    const int32_t blue = pixelsOf(id, kBarColour, bar.left, bar.top, bar.width(), bar.height());
    const int32_t right = pixelsOf(id, kBarColour, (bar.left + bar.right) / 2 - 12, bar.top, 12, bar.height());
    keepScreenshot(id, "rack_expanded_header.png");
    EXPECT_GT(blue, 0) << "the bar is drawn";
    EXPECT_EQ(right, 0) << "no bar left of the middle up to the old value";
}

// A monolith saved and loaded again by the user's load into the rack: the
// load asks for no missing content (nothing of the file is gone) and the
// rack shows the instrument's row. Kept as
// build/artefacts/rack_loaded_monolith.png.
TEST_F(X11RackViewTest, ALoadedMonolithAsksForNoContentAndShowsItsRow)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Packed tone"), 0, error), nullptr) << error;
    std::vector<std::string> asked;
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    dialogs->setContentMissingDialog(
        [&](QV::UIA::WindowBase*, const BPath&, SER::UnresolvedFileSet& unresolved, const char*) {
            for (const auto& [path, entry] : unresolved)
                if (entry.state == SER::kFileMissing)
                    asked.push_back(path.toText(false, BPath::kPosix));
            return int32_t(BEngineDialogs::kContinue);
        });
    engine.setEngineDialogs(std::move(dialogs));
    const std::filesystem::path packed = temp.path() / "Packed tone.zqi";
    ASSERT_EQ(engine.savePatchFile(0, diskPath(packed), BPath(), 2, false, -1, false, false, nullptr), 0);
    engine.rack().removeBank(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ASSERT_TRUE(multi->loadFilesIntoSlot({diskPath(packed)}, -1));
    settle(window.manager, window.frame);
    EXPECT_EQ(asked, std::vector<std::string>{});
    ASSERT_TRUE(engine.hasInstrument(0));
    EXPECT_EQ(std::string(engine.rack().program(0)->name.text()), "Packed tone");
    const BProgram& loaded = *engine.rack().program(0);
    ASSERT_EQ(loaded.zoneCount(), 1);
    ASSERT_NE(loaded.zone(0)->sample, nullptr);
    EXPECT_EQ(nativeText(loaded.zone(0)->sample->path), (temp.path() / "<<<Packed tone.zqi>>>" / "tone.wav").string())
        << "the zone plays the sample inside the file";
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 1);
    ASSERT_NE(list->header(0), nullptr);
    const QV::QGL::Form* header = list->header(0)->embeddedForm();
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, header));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect row = list->toWindow(list->rowRect(0));
    EXPECT_EQ(screenPixel(id, {row.left + 60, row.top + 2}), rgb(InstHeaderBase::kDefaultColour)) << "the row";
    keepScreenshot(id, "rack_loaded_monolith.png");
    engine.setEngineDialogs(nullptr);
}

// The "Expert" tab's engine page beside the rack in the main window: its
// "Sample Memory Used:" figure is the memory of the loaded instrument's
// sample, drawn as a byte count (not the single "0" of an empty pool).
// Kept as build/artefacts/browser_engine_sample_memory.png.
TEST_F(X11RackViewTest, TheEnginePageShowsTheMemoryOfTheLoadedSamples)
{
    BEngine engine;
    std::string error;
    const BProgram* program = zt::buildInstrument(engine, toneRecipe("Measured tone"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_EQ(program->zoneCount(), 1);
    ASSERT_TRUE(program->zone(0)->sample && program->zone(0)->sample->audioInMemory());
    const uint64_t bytes = program->zone(0)->sample->audio.size();
    ASSERT_GT(bytes, 1024u);
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    Multi* multi = nullptr;
    BrowserViewMonitor* monitor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertTab(window, multi, monitor));
    monitor->setPage(BrowserViewMonitor::kEnginePage);
    BrowserEngine* page = monitor->enginePage();
    ASSERT_NE(page, nullptr);
    QV::QGL::LabelControl* figure = page->valueLabel(BrowserEngine::kSampleData);
    ASSERT_NE(figure, nullptr);
    window.frame.impl()->show(true);
    uia_test::pumpUntil(*session.application, backend, [&] { return !figure->text().empty(); });
    EXPECT_EQ(figure->text(), formatByteCount(bytes, false));
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect r = page->toWindow(figure->rect());
    const uint32_t background = window.frame.backBuffer().at(r.right - 1, r.top + r.height() / 2) & 0xFFFFFFu;
    // Beyond the width of one digit: a byte count with its unit is drawn
    // there, a "0" leaves it empty.
    const int32_t width = std::min(40, r.width() - 10);
    EXPECT_GT(width * r.height() - pixelsOf(id, background, r.left + 10, r.top, width, r.height()), 10)
        << "the figure drawn past its first digit";
    // The stream buffers and the time-stretch voices hold nothing here: each
    // row shows its "0", where an unset figure leaves the row empty.
    for (const int32_t row : {BrowserEngine::kStreamMemory, BrowserEngine::kTimeStretchMemory}) {
        QV::QGL::LabelControl* value = page->valueLabel(row);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), "0") << row;
        const QV::GP::Rect v = page->toWindow(value->rect());
        EXPECT_GT(8 * v.height() - pixelsOf(id, background, v.left, v.top, 8, v.height()), 4) << "row " << row;
    }
    keepScreenshot(id, "browser_engine_sample_memory.png");
}

// The instance report (an Alt-click on "Engine") in front of the engine
// page: it stands on the page's ground, so neither the commands nor the
// figures below its lines show through it. Kept as
// build/artefacts/browser_engine_report.png.
TEST_F(X11RackViewTest, TheInstanceReportHidesTheFiguresBehindIt)
{
    BEngine engine;
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    Multi* multi = nullptr;
    BrowserViewMonitor* monitor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertTab(window, multi, monitor));
    monitor->setPage(BrowserViewMonitor::kEnginePage);
    BrowserEngine* page = monitor->enginePage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->reportText(), nullptr);
    QV::QGL::LabelControl* ground = page->label(BrowserEngine::kBackground);
    ASSERT_NE(ground, nullptr);
    const uint32_t colour = ground->backgroundColour() & 0xFFFFFFu;
    window.frame.impl()->show(true);
    QV::QGL::LabelControl* figure = page->valueLabel(BrowserEngine::kProcessBuffer);
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !figure->text().empty(); }))
        << "the figure shows the engine's count";
    setEngineReportCounter(1);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return !page->reportText()->text().empty();
    })) << "the page shows the engine's report";
    setEngineReportCounter(0);
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The report's lines are drawn.
    const QV::GP::Rect top = page->toWindow(QV::GP::Rect{4, 4, 160, 20});
    EXPECT_GT(top.width() * top.height() - pixelsOf(id, colour, top.left, top.top, top.width(), top.height()), 10)
        << "the report's first line";
    // The commands lie below the report's last line: only its ground there.
    for (const int32_t command : {BrowserEngine::kRestartButton, BrowserEngine::kProfilingButton}) {
        const QV::QGL::SwitchControl* c = page->button(command);
        ASSERT_NE(c, nullptr) << command;
        const QV::GP::Rect r = page->toWindow(c->rect());
        EXPECT_EQ(pixelsOf(id, colour, r.left, r.top, r.width(), r.height()), r.width() * r.height())
            << "command " << command << " shows through the report";
    }
    keepScreenshot(id, "browser_engine_report.png");
}

// A zone's details in the info bar, as the "Expert" tab's zones page shows
// them: the box has room for both lines of its "Volume:" text, the level
// and below it the panning, and draws the panning there. Kept as
// build/artefacts/info_bar_zone_volume.png.
TEST_F(X11RackViewTest, TheZoneInfoShowsBothLinesOfItsVolume)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Zone info"), 0, error), nullptr) << error;
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    Multi* multi = nullptr;
    BrowserViewMonitor* monitor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertTab(window, multi, monitor));
    auto* bar = dynamic_cast<InfoBar*>(window.manager.infoBar());
    ASSERT_NE(bar, nullptr);
    InfoBarFileInfo* box = bar->fileInfo();
    ASSERT_NE(box, nullptr);
    monitor->showZoneInfo(0, 0);
    constexpr int32_t kVolumeLine = InfoBarFileInfo::kFirstLowerLine + 1 - InfoBarFileInfo::kFirstUpperLine;
    const QV::QGL::TextEditControl* volume = box->line(kVolumeLine);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->text().find(" dB\nPanning: CENTERED"), std::string::npos) << volume->text();
    ASSERT_TRUE(volume->font() && volume->font()->trueType());
    const int32_t pitch = volume->font()->trueType()->lineHeight();
    const QV::GP::Rect r = volume->rect();
    const auto& insets = volume->panel().item().insets; // left, right, top, bottom
    const int32_t firstTop = r.top + insets[2];
    EXPECT_LE(firstTop + 2 * pitch, r.bottom - insets[3]) << "room for two lines";
    EXPECT_LE(r.bottom, box->height()) << "inside the box";
    window.frame.impl()->show(true);
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const uint32_t ground = 0x1E2226u;
    const QV::GP::Rect second = box->toWindow(QV::GP::Rect{r.left, firstTop + pitch, r.right, firstTop + 2 * pitch});
    EXPECT_GT(second.width() * second.height() - pixelsOf(id, ground, second.left, second.top, second.width(),
                                                          second.height()),
              30)
        << "the panning drawn below the level";
    keepScreenshot(id, "info_bar_zone_volume.png");
}

// The "Expert" tab's search bar in the main window: opened, it keeps the
// groups listed under its "Search" prompt (the group's name drawn), and
// the letters typed replace the prompt. Kept as
// build/artefacts/monitor_search_prompt.png.
TEST_F(X11RackViewTest, TheExpertTabsSearchOpensOnItsPromptWithTheGroupsListed)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Searched"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    const std::string group = program->group(0)->name;
    ASSERT_GE(group.size(), 2u);
    engine.rack().setCurrentInstrument(0);
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    Multi* multi = nullptr;
    BrowserViewMonitor* monitor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertTab(window, multi, monitor));
    monitor->setPage(BrowserViewMonitor::kGroupsPage);
    ASSERT_NE(monitor->host(BrowserViewMonitor::kGroupsPage), nullptr);
    MonitorListForm* page = monitor->host(BrowserViewMonitor::kGroupsPage)->page();
    ASSERT_NE(page, nullptr);
    MonitorListBase* list = page->list();
    ASSERT_NE(list, nullptr);
    window.frame.impl()->show(true);
    uia_test::pumpUntil(*session.application, backend, [&] { return list->rowCount() == 1; });
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *page, MonitorListForm::kShowSearch));
    ASSERT_TRUE(page->searchShown());
    ASSERT_NE(page->searchEdit(), nullptr);
    EXPECT_EQ(page->searchEdit()->displayedText(), "Search");
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    EXPECT_EQ(list->rowCount(), 1) << "the prompt filters nothing";
    const std::string typed = group.substr(0, 2);
    run("xdotool type '" + typed + "'");
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    EXPECT_EQ(page->searchEdit()->displayedText(), typed) << "the prompt replaced";
    EXPECT_EQ(list->rowCount(), 1);
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The group's name is drawn in its row.
    const QV::QGL::Rect cell = list->cellRect(0, 1);
    const QV::QGL::PanePoint origin = list->toContent(0, 0);
    int32_t left = cell.left - origin.x, top = cell.top - origin.y;
    list->form()->toWindow(left, top);
    const uint32_t ground = window.frame.backBuffer().at(left + 1, top + 1) & 0xFFFFFFu;
    EXPECT_GT(cell.width() * cell.height() - pixelsOf(id, ground, left, top, cell.width(), cell.height()), 10)
        << "the group's name in the list";
    keepScreenshot(id, "monitor_search_prompt.png");
}

// The "Expert" tab's groups page in the main window while the edited
// instrument takes another name (as one loaded in its place does): the
// header draws the new, longer name. Kept as
// build/artefacts/monitor_renamed_header.png.
TEST_F(X11RackViewTest, TheExpertTabsGroupsHeaderDrawsTheNameOfTheInstrumentNowInTheSlot)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Short"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    engine.rack().setCurrentInstrument(0);
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    MonitorListBase* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertList(window, BrowserViewMonitor::kGroupsPage, list));
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return list->rowCount() == 1; }))
        << "the list shows its one row";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The pixels of the name column's header cell that are not its ground.
    auto headerInk = [&] { return this->headerInk(window, id, headerCell(*list, MonitorListGroups::kNameColumn)); };
    ASSERT_EQ(list->headerText(MonitorListGroups::kNameColumn), "Short Groups");
    const int32_t before = headerInk();
    EXPECT_GT(before, 10) << "the header's text drawn";

    program->name.setText("Short Piano Long Name");
    uia_test::pumpUntil(*session.application, backend, [&] {
        return list->headerText(MonitorListGroups::kNameColumn) != "Short Groups";
    });
    EXPECT_EQ(list->headerText(MonitorListGroups::kNameColumn), "Short Piano Long Name Groups");
    EXPECT_GT(headerInk(), before + 20) << "the longer name drawn in the header";
    keepScreenshot(id, "monitor_renamed_header.png");
}

// The "Expert" tab's parameter page in the main window when the instrument
// whose group volume was touched last leaves the rack: the header no
// longer names it but says that nothing is touched. Kept as
// build/artefacts/monitor_parameter_removed.png.
TEST_F(X11RackViewTest, TheExpertTabsParameterHeaderForgetsTheInstrumentRemoved)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Gone"), 0, error), nullptr) << error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Kept"), BProgramContainer::kPrograms, error), nullptr) << error;
    engine.rack().setCurrentInstrument(0);
    constexpr int32_t kGroupVolume = 294;
    const float half = 0.5f;
    ASSERT_EQ(SetEngineParameter(engine, 0, BParTag(kGroupVolume), BParValueRequest::kNormalised, &half, -1, 0, -1,
                                 true, false, true),
              0);
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    MonitorListBase* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertList(window, BrowserViewMonitor::kParametersPage, list));
    uia_test::pumpUntil(*session.application, backend, [&] { return list->rowCount() == 1; });
    ASSERT_EQ(list->headerText(0), "Gone Volume");
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The first column's header cell, taken while the list has a row; the
    // pixels in it that are not its ground.
    const QV::QGL::Rect cell = headerCell(*list, 0);
    auto headerInk = [&] { return this->headerInk(window, id, cell); };
    const int32_t before = headerInk();
    EXPECT_GT(before, 10) << "the header's text drawn";

    engine.removeInstrument(0);
    uia_test::pumpUntil(*session.application, backend, [&] { return list->rowCount() == 0; });
    EXPECT_EQ(list->headerText(0), MonitorListParameters::kNothingTouched);
    EXPECT_GT(headerInk(), before + 20) << "the longer \"No Parameter Touched\" drawn in its place";
    keepScreenshot(id, "monitor_parameter_removed.png");
}

// The "Expert" tab's zones page in the main window while the editor shows
// the selected groups only: a zone of a group that is neither current nor
// selected keeps its row with its name dimmed, where the current group's
// zone of the same name is drawn bright. Kept as
// build/artefacts/monitor_dimmed_zone.png.
TEST_F(X11RackViewTest, TheExpertTabsZonesPageDimsTheZonesOfGroupsNotShown)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Two groups");
    recipe.zones.push_back(recipe.zones.front());
    std::string error;
    BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_EQ(program->zoneCount(), 2);
    ASSERT_GE(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->groupCount(), 2);
    program->zone(1)->groupIndex = 1;
    program->group(1)->selectedInGroupEditor = false;
    program->editor.activeGroupIdx = 0;
    program->storedEditor.mapOwnGroupsOnly = true;
    engine.rack().setCurrentInstrument(0);
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;
    RackWindow window(engine);
    MonitorListBase* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExpertList(window, BrowserViewMonitor::kZonesPage, list));
    uia_test::pumpUntil(*session.application, backend, [&] { return list->rowCount() == 2; });
    ASSERT_EQ(list->cellText(0, 0), list->cellText(1, 0));
    EXPECT_TRUE(list->isRowEnabled(0));
    EXPECT_FALSE(list->isRowEnabled(1));
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    // The pixels of a name cell brighter than any dimmed text.
    auto brightPixels = [&](int32_t row) {
        const QV::QGL::Rect cell = list->cellRect(row, 0);
        const QV::QGL::PanePoint origin = list->toContent(0, 0);
        int32_t left = cell.left - origin.x, top = cell.top - origin.y;
        list->form()->toWindow(left, top);
        int32_t n = 0;
        for (int32_t y = top; y < top + cell.height(); ++y)
            for (int32_t x = left; x < left + cell.width(); ++x)
                n += ((window.frame.backBuffer().at(x, y) >> 8) & 0xFFu) > 0xA0u;
        return n;
    };
    const int32_t shown = brightPixels(0);
    EXPECT_GT(shown, 10) << "the current group's zone drawn bright";
    EXPECT_LT(brightPixels(1), shown / 4) << "the other group's zone dimmed";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "monitor_dimmed_zone.png");
}

// A page whose instruments all show small headers, as a loaded multi may
// have them: the header bar's "m" is drawn on, unlike "A" beside it, whose
// aux sends are hidden. Kept as build/artefacts/rack_small_headers.png.
TEST_F(X11RackViewTest, TheSmallHeadersSwitchIsDrawnOnWhenThePagesHeadersAreSmall)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Small row");
    std::string error;
    for (int32_t slot = 0; slot < 2; ++slot) {
        ASSERT_NE(zt::buildInstrument(engine, recipe, slot * BProgramContainer::kPrograms, error), nullptr) << error;
        engine.rack().slot(slot)->smallRackUnit = true;
        engine.rack().slot(slot)->auxSendsVisible = false;
    }
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    MultiControlsNonEditForm* bar = multi->headerBar();
    ASSERT_NE(bar, nullptr);
    const auto pointOf = [&](int32_t id) {
        const QV::GP::Rect r = bar->toWindow(bar->findControl(id)->rect());
        return QV::UIA::Point{r.left + 3, r.top + 3};
    };
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        window.manager, window.frame,
        [&] {
            const QV::GP::Rect r = multi->list(0)->header(1)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
            return QV::UIA::Point{r.left + 60, r.top + 2};
        },
        InstHeaderBase::kDefaultColour));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::string small = screenPixel(id, pointOf(MultiControlsNonEditForm::kSmallHeaders));
    const std::string aux = screenPixel(id, pointOf(MultiControlsNonEditForm::kAuxSends));
    keepScreenshot(id, "rack_small_headers.png");
    EXPECT_NE(small, aux) << "m is on, A is off";
    EXPECT_EQ(small, rgb(0xFF777B81u)) << "the bar switches' on fill";
}

// The edit bar's group menu of an instrument with 129 groups, clicked
// open in the real main window: the menu is cut to the screen and scrolls,
// the wheel over it brings its last group into view, where a click picks
// it; the level stands on the skin's menu pictures. The same bar follows
// the undo option at once: the notice the options send swaps its wide undo
// buttons for the small ones. Kept as
// build/artefacts/edit_bar_long_group_menu.png (and _hot_row.png).
TEST_F(X11RackViewTest, TheLongGroupMenuScrollsOnTheScreenAndTheBarFollowsTheUndoOption)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Many groups"), 0, error), nullptr) << error;
    for (int32_t g = 1; g < 129; ++g)
        engine.addGroup(0, -1, false);
    ASSERT_EQ(engine.rack().program(0)->groupCount(), 129);
    for (int32_t g = 0; g < 129; ++g)
        engine.rack().program(0)->group(g)->name = "Group " + std::to_string(g + 1);
    gPreferences.disableUndo = true;
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = window.frame;
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    ButtonMenuControlWrapper* groups = bar->groupMenu();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->model().itemCount(), 129);
    const QV::GP::Rect barRect = multi->toWindow(multi->editBarHost()->rect());
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, frame, [&] { return QV::UIA::Point{barRect.left + 54, barRect.top + 25}; }, 0xFF23272Bu));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect button = bar->toWindow(groups->rect());
    const QV::UIA::Point onButton = frame.clientToScreen({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(onButton.x) + " " + std::to_string(onButton.y) + " click 1")
                  .exitCode,
              0);
    EasyPopupMenuControl& menu = groups->menuControl();
    uia_test::pumpUntil(*session.application, backend, [&] { return menu.isOpen() && menu.levelWindow(0); });
    ASSERT_TRUE(menu.isOpen()) << "the click opens the menu, its release picks nothing";
    const QV::QGL::DETAIL::StandardMenuControl& level = *menu.levels()[0];
    const QV::GP::Rect screen = QV::UIA::findNearestMonitor(level.position().x, level.position().y).workArea;
    ASSERT_FALSE(screen.isEmpty());
    EXPECT_TRUE(level.scrolls());
    EXPECT_GE(level.position().y, screen.top);
    EXPECT_LE(level.position().y + level.height(), screen.bottom) << "the menu ends on the screen";
    // The wheel over the menu, until its last group shows.
    const int32_t last = level.rowCount() - 1;
    const QV::UIA::Point inMenu{level.position().x + level.width() / 2, level.position().y + level.height() / 2};
    for (int32_t i = 0; i < 60 && level.firstRowShown() + 1 < last &&
                        level.rowTop(last) + QV::QGL::DETAIL::StandardMenuControl::kRowHeight > level.height();
         ++i) {
        run("xdotool mousemove " + std::to_string(inMenu.x) + " " + std::to_string(inMenu.y) + " click 5");
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 1);
    }
    const int32_t lastTop = level.rowTop(last);
    ASSERT_LE(lastTop + QV::QGL::DETAIL::StandardMenuControl::kRowHeight,
              level.height() - QV::QGL::DETAIL::StandardMenuControl::kRowHeight)
        << "the last group in view above the bottom strip";
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string menuId = std::to_string(backend.nativeWindow(menu.levelWindow(0)->getHandle()));
    constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
    EXPECT_GT(level.width() * kRow - pixelsOf(menuId, 0x262626, 0, lastTop, level.width(), kRow), 40)
        << "the last group's name drawn on the list";
    {
        const auto png = qgl_test::artefactFolder() / "edit_bar_long_group_menu.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    }
    // The skin's menu pictures: the level's grey rim, the scroll strips
    // with a dark line towards the rows, and the blue plate under the row
    // the pointer is on.
    const int32_t bottomStrip = level.height() - kRow;
    const struct {
        const char* what;
        QV::UIA::Point at;
        uint32_t colour;
    } plates[] = {
        {"the level's rim", {0, level.height() / 2}, 0x6A6A6A},
        {"the top strip's line above the rows", {4, kRow - 1}, 0x141414},
        {"the top strip's lit top", {4, 1}, 0x444444},
        {"the bottom strip's line below the rows", {4, bottomStrip}, 0x141414},
    };
    for (const auto& p : plates)
        EXPECT_EQ(screenPixel(menuId, p.at), std::to_string(p.colour) + "\n") << p.what;
    const QV::UIA::Point onLast{level.position().x + 30, level.position().y + lastTop + 9};
    run("xdotool mousemove " + std::to_string(onLast.x) + " " + std::to_string(onLast.y));
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return level.hotRow() == last; }))
        << "the last row is the menu's hot row";
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    EXPECT_EQ(screenPixel(menuId, {level.width() - 6, lastTop + 1}), std::to_string(0x4A88E6) + "\n")
        << "the hot row's plate";
    {
        const auto png = qgl_test::artefactFolder() / "edit_bar_long_group_menu_hot_row.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    }
    run("xdotool click 1");
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !menu.isOpen(); }))
        << "the menu closes";
    settle(manager, frame);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(engine.rack().program(0)->editor.activeGroupIdx, last) << "the last group picked";

    // Undo switched on in the options: their notice for everything hides
    // the wide undo button, where the small undo and undo-list buttons
    // now draw.
    QV::QGL::Control* wide = bar->findControl(MultiControlsEditForm::kWideUndo);
    ASSERT_NE(wide, nullptr);
    ASSERT_TRUE(wide->isVisible());
    const QV::GP::Rect wideRect = bar->toWindow(wide->rect());
    const auto strip = [&] {
        std::string row;
        for (int32_t x = wideRect.left + 2; x < wideRect.right - 2; x += 3)
            row += screenPixel(id, {x, (wideRect.top + wideRect.bottom) / 2});
        return row;
    };
    const std::string before = strip();
    gPreferences.disableUndo = false;
    manager.editContext().queueChange({-1, 0}, nullptr);
    settle(manager, frame);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    EXPECT_FALSE(wide->isVisible());
    EXPECT_TRUE(bar->findControl(MultiControlsEditForm::kUndo)->isEnabled());
    EXPECT_NE(strip(), before) << "the small buttons drawn where the wide one was";
    keepScreenshot(id, "edit_bar_undo_on.png");
    gPreferences.disableUndo = true;
}

// The edit bar's ">" (a click, xdotool) from an instrument with a group
// named "Keys" to one without groups: the group menu's button names no
// group, its face plain where "Keys" was (build/artefacts/edit_bar_no_groups.png).
TEST_F(X11RackViewTest, TheEditBarsNextToAnInstrumentWithoutGroupsNamesNoGroup)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* keys = zt::buildInstrument(engine, toneRecipe("Keys"), 0, error);
    ASSERT_NE(keys, nullptr) << error;
    keys->group(0)->name = "Keys";
    BProgram* bare = engine.rack().createInstrument(BProgramContainer::kPrograms);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->groupCount(), 0);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    ButtonMenuControlWrapper* groups = bar->groupMenu();
    ASSERT_NE(groups, nullptr);
    const QV::GP::Rect barRect = multi->toWindow(multi->editBarHost()->rect());
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        window.manager, window.frame, [&] { return QV::UIA::Point{barRect.left + 54, barRect.top + 25}; },
        0xFF23272Bu));
    ASSERT_EQ(groups->text(), "Keys");
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The button's face where its text is drawn, against a pixel of its
    // face clear of any text.
    const QV::GP::Rect button = bar->toWindow(groups->rect());
    const int32_t middle = (button.top + button.bottom) / 2;
    const auto plainFace = [&] {
        const uint32_t face = uint32_t(std::stoul(screenPixel(id, {button.right - 6, middle})));
        return pixelsOf(id, face, button.left + 2, middle - 4, 58, 9) == 58 * 9;
    };
    ASSERT_FALSE(plainFace()) << "\"Keys\" is drawn on the button";

    ASSERT_NO_FATAL_FAILURE(clickControl(window, *bar, MultiControlsEditForm::kNextInstrument));
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    settle(window.manager, window.frame);
    ASSERT_EQ(engine.rack().currentInstrument(), BProgramContainer::kPrograms);
    EXPECT_EQ(groups->text(), "");
    EXPECT_TRUE(plainFace()) << "the button names no group";
    keepScreenshot(id, "edit_bar_no_groups.png");
}

// Four quick clicks (xdotool, 100 ms apart) on the edit bar's ">": the
// server makes the second and the fourth double-clicks, and each of the
// four steps to the next instrument (build/artefacts/edit_bar_quick_steps.png).
TEST_F(X11RackViewTest, QuickClicksOnTheEditBarsNextEachStepToTheNextInstrument)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Step"), 0, error), nullptr) << error;
    for (int32_t slot = 1; slot <= 5; ++slot)
        ASSERT_NE(engine.rack().createInstrument(slot * BProgramContainer::kPrograms), nullptr) << slot;
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    const QV::QGL::Control* next = bar->findControl(MultiControlsEditForm::kNextInstrument);
    ASSERT_NE(next, nullptr);
    const QV::GP::Rect r = bar->toWindow(next->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                  " click --repeat 4 --delay 100 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    settle(window.manager, window.frame);
    EXPECT_EQ(engine.rack().currentInstrument(), 4 * BProgramContainer::kPrograms);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "edit_bar_quick_steps.png");
}

// Two instruments dropped on the rack together, their samples gone: the
// user answers the one "Content Missing" question with Skip Missing, the
// first instrument shows its row and the drop stops there (nothing below
// it but the list's background). Kept as
// build/artefacts/rack_drop_missing_samples.png.
TEST_F(X11RackViewTest, ADropOfInstrumentsWithMissingSamplesAsksOnceAndShowsTheFirstRow)
{
    // The file groups by which drops are sorted, as the program's start
    // registers them.
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    BEngine engine;
    std::string error;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"Dropped first", "Dropped second"}) {
        ASSERT_NE(zt::buildInstrument(engine, toneRecipe(name), 0, error), nullptr) << error;
        files.push_back(temp.path() / (std::string(name) + ".zqi"));
        ASSERT_EQ(engine.savePatchFile(0, diskPath(files.back()), BPath(), 0, false, -1, false, false, nullptr), 0);
        engine.rack().removeBank(0);
    }
    std::filesystem::remove(temp.path() / "tone.wav");
    int32_t asked = 0;
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    dialogs->setContentMissingDialog([&](QV::UIA::WindowBase*, const BPath&, SER::UnresolvedFileSet&, const char*) {
        ++asked;
        return int32_t(BEngineDialogs::kContinue);
    });
    engine.setEngineDialogs(std::move(dialogs));

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    QV::UIA::FileListClipBoardFormat format;
    for (const std::filesystem::path& file : files)
        format.files().push_back(QV::GP::FileName(file.string()));
    auto* object = new QV::UIA::DETAIL::DirectDataObject(format);
    object->addRef();
    const QV::GP::Rect host = multi->toWindow(multi->listHost(0)->rect());
    QV::UIA::DragDropData drag;
    drag.x = host.left + 50;
    drag.y = host.top + 20;
    drag.dataObject = object;
    drag.offeredEffects = platform::window::DROPEFFECT_COPY;
    const bool over = multi->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
    const bool dropped = over && multi->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag));
    object->release();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(asked, 1) << "one question for the drop";
    ASSERT_TRUE(engine.hasInstrument(0));
    EXPECT_FALSE(engine.hasInstrument(BProgramContainer::kPrograms)) << "the drop stopped after it";
    settle(window.manager, window.frame);
    InstList* list = multi->list(0);
    ASSERT_EQ(list->rowCount(), 1);
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, list->header(0)->embeddedForm()));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect row = list->toWindow(list->rowRect(0));
    EXPECT_EQ(screenPixel(id, {row.left + 60, row.top + 2}), rgb(InstHeaderBase::kDefaultColour));
    EXPECT_EQ(screenPixel(id, {row.left + 60, row.bottom + 20}), rgb(InstList::kBackgroundColour))
        << "no second row";
    keepScreenshot(id, "rack_drop_missing_samples.png");
}

// An instrument dragged in from a file manager, which proposes a move as it
// does within one file system, loads into the rack and the file manager
// hears of a copy: the program only reads the file, and a source told of a
// move would delete it. Kept as build/artefacts/rack_outside_drop.png.
TEST_F(X11RackViewTest, AnInstrumentDroppedFromAFileManagerLoadsAndIsReportedAsACopy)
{
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Dragged in"), 0, error), nullptr) << error;
    const std::filesystem::path file = temp.path() / "Dragged_in.zqi";
    ASSERT_EQ(engine.savePatchFile(0, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
    engine.rack().removeBank(0);
    platform::x11::X11TestClient fileManager;
    ASSERT_TRUE(fileManager.open(server.display()));

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    const QV::GP::Rect host = multi->toWindow(multi->listHost(0)->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({host.left + 50, host.top + 20});
    const uint32_t native = uint32_t(backend.nativeWindow(window.frame.getHandle()));
    std::atomic<bool> done{false};
    bool copied = false;
    std::thread source([&] {
        copied = fileManager.dropUriList(native, at.x, at.y, "file://" + file.string() + "\r\n", "XdndActionMove");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 400))
        << "the drag's source program ends";
    source.join();
    EXPECT_TRUE(copied) << "the file manager heard of a copy, not of a move";
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_TRUE(engine.hasInstrument(0)) << "the drop loaded the instrument";
    settle(window.manager, window.frame);
    InstList* list = multi->list(0);
    ASSERT_EQ(list->rowCount(), 1);
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, list->header(0)->embeddedForm()));
    const std::string id = std::to_string(native);
    const QV::GP::Rect row = list->toWindow(list->rowRect(0));
    EXPECT_EQ(screenPixel(id, {row.left + 60, row.top + 2}), rgb(InstHeaderBase::kDefaultColour));
    keepScreenshot(id, "rack_outside_drop.png");
}

} // namespace

// Two instruments in slots 0 and 1 and no row selected, as after loading
// them: the header's "Mini" switch shrinks the window to the header and the
// row of slot 0, the first loaded one; the compact strip's ">" steps to
// slot 1's row and "<" back; "Mini" again brings the whole window back at
// its former size. Kept as build/artefacts/mini_view_first_row.png and
// mini_view_next_row.png.
TEST_F(X11RackViewTest, TheMiniViewShowsAnInstrumentAndItsArrowsStepThroughTheRack)
{
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    ZantrelFormManager& manager = window.manager;
    InstList* list = multi->list(0);
    const auto rowTop = [&](int32_t slot) {
        const QV::GP::Rect r = list->header(slot)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
        return QV::UIA::Point{r.left + 60, r.top + 2};
    };
    const QV::UIA::Size normal = manager.windowClientSize();
    auto* header = dynamic_cast<Header*>(manager.header());
    ASSERT_NE(header, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // What the mini view shows: the row of `slot` alone, drawn just below the
    // header, and the window as high as the header and that row.
    const auto expectShown = [&](int32_t slot, const char* what) {
        EXPECT_EQ(engine.guiState.selectedSlot, slot) << what;
        ASSERT_TRUE(list->header(slot)->isVisible()) << what;
        EXPECT_FALSE(list->header(1 - slot)->isVisible()) << what;
        const QV::UIA::Point at = rowTop(slot);
        EXPECT_LT(at.y, header->height() + 20) << what;
        EXPECT_EQ(screenPixel(id, at), rgb(InstHeaderBase::kDefaultColour)) << what;
        EXPECT_GT(manager.windowClientSize().y, header->height() + 40) << what;
    };

    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    ASSERT_TRUE(manager.miniView());
    ASSERT_NO_FATAL_FAILURE(expectShown(0, "Mini with no row selected"));
    keepScreenshot(id, "mini_view_first_row.png");
    HeaderControlsMini* strip = header->compactControls();
    ASSERT_NE(strip, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *strip, HeaderControlsMini::kNext));
    ASSERT_NO_FATAL_FAILURE(expectShown(1, "after >"));
    keepScreenshot(id, "mini_view_next_row.png");
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *strip, HeaderControlsMini::kPrevious));
    ASSERT_NO_FATAL_FAILURE(expectShown(0, "after <"));
    // Clicks on the shown row toggle its selection frame; the row stays.
    for (const char* what : {"after a click on the row", "after a second click"}) {
        const QV::UIA::Point at = window.frame.clientToScreen(rowTop(0));
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        settle(manager, window.frame);
        ASSERT_NO_FATAL_FAILURE(expectShown(0, what));
    }

    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    EXPECT_FALSE(manager.miniView());
    EXPECT_EQ(manager.windowClientSize(), normal);
    EXPECT_TRUE(list->header(0)->isVisible());
    EXPECT_TRUE(list->header(1)->isVisible());
}

// The mini view's row removed with its "x": the rack's selection steps on to
// the next loaded instrument, here in slot 18 on the second page, and the
// window shows that one's row under the header instead of the header alone.
// Kept as build/artefacts/mini_view_after_removal.png.
TEST_F(X11RackViewTest, RemovingTheMiniViewsInstrumentShowsTheNextLoadedOne)
{
    BEngine engine;
    std::string error;
    constexpr int32_t kNext = 18;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Removed row"), 0, error), nullptr) << error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Next row"), kNext * BProgramContainer::kPrograms, error),
              nullptr)
        << error;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ASSERT_NE(multi->list(0)->header(0), nullptr);
    ASSERT_NO_FATAL_FAILURE(waitForRow(window, multi->list(0)->header(0)->embeddedForm()));
    ZantrelFormManager& manager = window.manager;
    auto* header = dynamic_cast<Header*>(manager.header());
    ASSERT_NE(header, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    ASSERT_TRUE(manager.miniView());
    ASSERT_EQ(engine.guiState.selectedSlot, 0);
    ASSERT_NE(multi->list(0)->header(0), nullptr);
    auto* form = dynamic_cast<InstHeaderForm*>(multi->list(0)->header(0)->embeddedForm());
    ASSERT_TRUE(form && form->header());
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *form->header(), InstHeaderBase::kDeleteSwitch));
    ASSERT_EQ(engine.rack().slot(0)->kind(), BProgramContainer::kEmpty);

    EXPECT_EQ(engine.guiState.selectedSlot, kNext);
    EXPECT_EQ(engine.currentRackSlot(), kNext) << "the strip's file menu and the keyboard serve the shown slot";
    EXPECT_EQ(multi->currentPage(), 1);
    InstList* list = multi->list(1);
    ASSERT_NE(list->header(kNext - 16), nullptr);
    EXPECT_TRUE(list->header(kNext - 16)->isVisible());
    const int32_t headerHeight = header->height();
    EXPECT_GT(manager.windowClientSize().y, headerHeight + 40) << "the window holds a row";
    const QV::GP::Rect r = list->header(kNext - 16)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
    const QV::UIA::Point at{r.left + 60, r.top + 2};
    EXPECT_LT(at.y, headerHeight + 20);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    EXPECT_EQ(screenPixel(id, at), rgb(InstHeaderBase::kDefaultColour));
    keepScreenshot(id, "mini_view_after_removal.png");
}

// The compact strip's "Options" in the mini view: the options dialog, wider
// and higher than the small window it is centred over, opens on the screen
// with its whole top left (caption and tabs) there, not above or left of
// it. Kept as build/artefacts/mini_view_options.png.
TEST_F(X11RackViewTest, TheOptionsOfTheMiniViewOpenOnTheScreen)
{
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    ZantrelFormManager& manager = window.manager;
    auto* header = dynamic_cast<Header*>(manager.header());
    ASSERT_NE(header, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    ASSERT_TRUE(manager.miniView());
    const QV::UIA::Point mainAt = window.frame.clientToScreen({0, 0});
    const QV::UIA::Size mini = manager.windowClientSize();
    QV::UIA::Point dialogAt{-1000, -1000};
    QV::UIA::Size dialogSize{0, 0};
    apptest::DialogScript<OptionDialog> script;
    script.then([](OptionDialog&) {}); // the first paint
    script.then([&](OptionDialog& dialog) {
        dialogAt = dialog.content()->clientToScreen({0, 0});
        dialogSize = {dialog.form().width(), dialog.form().height()};
        keepScreenshot(std::to_string(backend.nativeWindow(dialog.getHandle())), "mini_view_options.png");
        dialog.form().finish(0);
    });
    HeaderControlsMini* strip = header->compactControls();
    ASSERT_NE(strip, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *strip, HeaderControlsMini::kOptions));
    EXPECT_TRUE(script.done());
    // Centred over the mini window it would start left of and above it.
    ASSERT_GT(dialogSize.x, mini.x);
    ASSERT_GT(dialogSize.y, mini.y);
    EXPECT_LT(mainAt.x + (mini.x - dialogSize.x) / 2, 0);
    EXPECT_GE(dialogAt.x, 0);
    EXPECT_GE(dialogAt.y, 0);
    EXPECT_LE(dialogAt.x + dialogSize.x, 1280);
}

// The mini view moved to the screen's bottom right corner and left again
// with its Mini button: the whole window grows from there, and it moves
// back onto the 1280 x 800 screen instead of running past its edges with
// the Mini button and the rack out of reach. Kept as
// build/artefacts/mini_view_left_at_the_corner.png.
TEST_F(X11RackViewTest, LeavingTheMiniViewAtTheScreensCornerKeepsTheWindowOnTheScreen)
{
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    ZantrelFormManager& manager = window.manager;
    auto* header = dynamic_cast<Header*>(manager.header());
    ASSERT_NE(header, nullptr);
    const QV::UIA::Size full = manager.windowClientSize();
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    ASSERT_TRUE(manager.miniView());
    const QV::UIA::Size mini = window.frame.getSize(false);
    window.frame.setPosition({1280 - mini.x, 800 - mini.y}, false);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    ASSERT_EQ(window.frame.getPosition(false), (QV::UIA::Point{1280 - mini.x, 800 - mini.y}));
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    ASSERT_FALSE(manager.miniView());
    ASSERT_EQ(manager.windowClientSize(), full);
    const QV::UIA::Point at = window.frame.getPosition(false);
    const QV::UIA::Size size = window.frame.getSize(false);
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + size.x, 1280) << "the window runs off the screen's right edge";
    EXPECT_LE(at.y + size.y, 800) << "the window runs off the screen's bottom edge";
    // The Mini button shows on the screen where the window lies.
    const QV::QGL::Control* button = static_cast<const QV::QGL::Form&>(*header).findControl(Header::kCompactSwitch);
    ASSERT_NE(button, nullptr);
    const QV::GP::Rect r = header->toWindow(button->rect());
    const QV::UIA::Point corner = window.frame.clientToScreen({r.right - 1, r.bottom - 1});
    EXPECT_LT(corner.x, 1280);
    EXPECT_LT(corner.y, 800);
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    run("xwd -silent -root | convert xwd:- png:'" +
        (qgl_test::artefactFolder() / "mini_view_left_at_the_corner.png").string() + "'");
}

// Every section shown (master, outputs with their inserts, keyboard, info
// bar) asks for more height than the 1280 x 800 screen holds under the
// window's menu bar: the window keeps to the screen, with its status bar in
// view, and the rack gives up the height. Kept as
// build/artefacts/every_section_shown.png.
TEST_F(X11RackViewTest, EverySectionShownKeepsTheWindowOnTheScreen)
{
    QV::UIA::HMenuBar bar;
    ASSERT_TRUE(bar.create());
    QV::UIA::HPopupMenu file;
    ASSERT_TRUE(file.create());
    file.insertItem(-1, "Exit", 30001, 0, 0);
    bar.insertSubMenu(-1, "File", file);
    session.application->setMenuBar(bar);
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    ZantrelFormManager& manager = window.manager;
    manager.masterVisible = true;
    manager.outputsVisible = true;
    manager.insertsVisible = true;
    manager.keyboardVisible = true;
    manager.setInfoBarShown(true);
    manager.requestRelayout(true);
    settle(manager, window.frame);
    const QV::UIA::Point at = window.frame.getPosition(false);
    const QV::UIA::Size size = window.frame.getSize(false);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.y + size.y, 800) << "the window runs off the screen's bottom edge";
    const QV::QGL::Form& status = *manager.statusBar();
    ASSERT_TRUE(status.isVisible());
    const QV::GP::Rect r = status.toWindow(QV::GP::Rect{0, 0, status.width(), status.height()});
    EXPECT_LE(window.frame.clientToScreen({r.left, r.bottom - 1}).y, 799) << "the status bar lies below the screen";
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    run("xwd -silent -root | convert xwd:- png:'" + (qgl_test::artefactFolder() / "every_section_shown.png").string()
        + "'");
}

// The help menu's about box from the mini view of a window with its menu
// bar: lower than the box, the window has it centred across and starting
// below its menu bar, which stays in view. Kept as
// build/artefacts/mini_view_about.png.
TEST_F(X11RackViewTest, TheAboutBoxOfTheMiniViewLeavesTheMenuBarInView)
{
    QV::UIA::HMenuBar bar;
    ASSERT_TRUE(bar.create());
    QV::UIA::HPopupMenu help;
    ASSERT_TRUE(help.create());
    help.insertItem(-1, "About Zantrel", 30003, 0, 0);
    bar.insertSubMenu(-1, "Help", help);
    session.application->setMenuBar(bar);
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTwoRows(engine, window, multi));
    ZantrelFormManager& manager = window.manager;
    auto* header = dynamic_cast<Header*>(manager.header());
    ASSERT_NE(header, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickControl(window, *header, Header::kCompactSwitch));
    ASSERT_TRUE(manager.miniView());
    QV::UIA::Rect outer;
    window.frame.impl()->getRect(outer, false);
    const QV::UIA::Point client = window.frame.clientToScreen({0, 0});
    ASSERT_GT(client.y, outer.top) << "the window has its menu bar";
    struct Step : QV::UIA::EventTarget {
        std::function<void(ZantrelAboutDialog&)> run;
        int32_t ticks = 0;
        bool handleEvent(int32_t code, intptr_t) override
        {
            ZantrelAboutDialog* dialog = ZantrelAboutDialog::running();
            if (code == QV::UIA::kTimerTickEvent && dialog && dialog->content() && run && ++ticks > 2)
                std::exchange(run, nullptr)(*dialog);
            return code == QV::UIA::kTimerTickEvent;
        }
    } step;
    QV::UIA::Rect placed;
    int32_t menuBarShown = -1;
    // Read from the screen: what lies over the window shows.
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle())) + " -screen";
    step.run = [&](ZantrelAboutDialog& dialog) {
        dialog.impl()->getRect(placed, false);
        // The menu bar's strip across the box's width, as the screen shows it.
        menuBarShown = pixelsOf(id, 0xF0F0F0, placed.left - outer.left, client.y - outer.top - 6,
                                placed.right - placed.left, 4);
        run("xwd -silent -root | convert xwd:- -crop " + std::to_string(outer.right + 40) + "x" +
            std::to_string(placed.bottom + 40) + "+0+0 png:'" +
            (qgl_test::artefactFolder() / "mini_view_about.png").string() + "'");
        dialog.close();
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&step, 100);
    manager.showAbout();
    QV::UIA::cancelTimer(&step, node);
    session.application->setMenuBar(QV::UIA::HMenuBar());
    ASSERT_FALSE(step.run) << "the about box did not open";
    ASSERT_GT(placed.bottom - placed.top, manager.windowClientSize().y) << "the box is higher than the mini view";
    EXPECT_EQ(placed.top, client.y);
    EXPECT_NEAR(placed.left - outer.left, outer.right - placed.right, 1) << "centred across";
    EXPECT_EQ(menuBarShown, (placed.right - placed.left) * 4) << "the box covers the menu bar";
}

// A start with the mini view kept from the last run ("z2PMiniView") and an
// instrument loaded, no row selected: the window shows that instrument's
// row under the header, not the header alone. Kept as
// build/artefacts/mini_view_at_start.png.
TEST_F(X11RackViewTest, AStartInTheMiniViewShowsTheLoadedInstrument)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Kept mini"), 3 * BProgramContainer::kPrograms, error),
              nullptr)
        << error;
    gPreferences.z2PMiniView = true;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    ASSERT_TRUE(manager.miniView());
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->header(3), nullptr);
    const auto rowTop = [&] {
        const QV::GP::Rect r = list->header(3)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
        return QV::UIA::Point{r.left + 60, r.top + 2};
    };
    window.frame.impl()->show(true);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    settle(manager, window.frame);
    EXPECT_EQ(engine.guiState.selectedSlot, 3);
    EXPECT_TRUE(list->header(3)->isVisible());
    const int32_t headerHeight = manager.header()->height();
    EXPECT_GT(manager.windowClientSize().y, headerHeight + 40);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    EXPECT_LT(rowTop().y, headerHeight + 20);
    EXPECT_EQ(screenPixel(id, rowTop()), rgb(InstHeaderBase::kDefaultColour));
    keepScreenshot(id, "mini_view_at_start.png");
}

// The main window on an 800 x 600 screen, too narrow for the browser and
// the rack side by side.
class X11SmallScreenTest : public panelstest::X11ProgramWindowTest {
protected:
    X11SmallScreenTest() : X11ProgramWindowTest("800x600x24") {}
};

// An instrument whose script asks for a performance view 1000 pixels wide,
// wider than the screen: the view is cut at the screen's edge, and the
// window keeps to the screen in the normal and the mini view, with the
// header's mini view switch and quick view logo on it, where they lay beyond
// its edge, out of reach.
TEST_F(X11SmallScreenTest, APerformanceViewWiderThanTheScreenKeepsTheWindowOnIt)
{
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Wide view"), nullptr);
    engine.setScriptSource(0, 0, "on init\nmake_perfview\nset_ui_width_px(1000)\nend on\n", true);
    ASSERT_EQ(ZantrelFormManager::instrumentViewWidth(engine, 0), 1000);
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    for (const bool mini : {false, true, false}) {
        SCOPED_TRACE(mini ? "the mini view" : "the normal view");
        manager.setMiniView(mini);
        manager.requestRelayout(true);
        settle(manager, window.frame);
        window.frame.impl()->show(true);
        settle(manager, window.frame);
        const QV::UIA::Point at = window.frame.getPosition(false);
        const QV::UIA::Size size = window.frame.getSize(false);
        EXPECT_GE(at.x, 0);
        EXPECT_LE(at.x + size.x, 800) << "the window runs off the screen's right edge";
        const auto* header = dynamic_cast<const Header*>(manager.header());
        ASSERT_NE(header, nullptr);
        for (int32_t id : {Header::kCompactSwitch, Header::kMakerLogo}) {
            const QV::QGL::Control* c = static_cast<const QV::QGL::Form&>(*header).findControl(id);
            ASSERT_NE(c, nullptr) << id;
            const QV::GP::Rect r = header->toWindow(c->rect());
            EXPECT_LE(window.frame.clientToScreen({r.right - 1, r.top}).x, 799) << "switch " << id;
        }
    }
}

// The browser gives up width so that the window keeps to the screen: the
// rack, its page buttons and the header's controls at the right (meters,
// memory, the mini and quick view switches) all lie on it, within reach.
// The header's strip starts beside the narrowed browser, not over the rack.
// Kept as build/artefacts/small_screen_main_window.png.
TEST_F(X11SmallScreenTest, TheMainWindowKeepsEveryControlOnAnEightHundredPixelScreen)
{
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Small screen"), nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    ASSERT_TRUE(manager.showBrowser);
    manager.requestRelayout(true);
    settle(manager, window.frame);
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    const QV::UIA::Point at = window.frame.getPosition(false);
    const QV::UIA::Size size = window.frame.getSize(false);
    EXPECT_GE(at.x, 0);
    EXPECT_LE(at.x + size.x, 800) << "the window runs off the screen's right edge";
    EXPECT_EQ(manager.browserWidth, ZantrelFormManager::kMinimumBrowserWidth) << "the stored width stays";
    ASSERT_TRUE(manager.browser()->isVisible());
    EXPECT_LT(manager.browser()->width(), ZantrelFormManager::kMinimumBrowserWidth);
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    ASSERT_NE(rack, nullptr);
    const struct {
        const QV::QGL::Form* form;
        const char* name;
    } forms[] = {{manager.header(), "header"}, {rack, "rack"}, {rack->multi(), "rack's page"}};
    int32_t checked = 0;
    for (const auto& f : forms) {
        ASSERT_NE(f.form, nullptr) << f.name;
        for (const std::unique_ptr<QV::QGL::Control>& c : f.form->controls()) {
            if (!c || !c->isVisible() || c->rect().isEmpty())
                continue;
            const QV::GP::Rect r = f.form->toWindow(c->rect());
            const QV::UIA::Point right = window.frame.clientToScreen({r.right - 1, r.top});
            EXPECT_LE(right.x, 799) << "control " << c->id() << " of the " << f.name << " lies off the screen";
            ++checked;
        }
    }
    EXPECT_GT(checked, 6);
    // The header's strip (meters, voices, memory) and the switches beside
    // it each keep their own place.
    const auto& head = manager.header()->controls();
    for (std::size_t i = 0; i < head.size(); ++i)
        for (std::size_t j = i + 1; j < head.size(); ++j) {
            if (!head[i] || !head[j] || !head[i]->isVisible() || !head[j]->isVisible())
                continue;
            QV::GP::Rect overlap = head[i]->rect();
            overlap.intersect(head[j]->rect());
            EXPECT_TRUE(overlap.isEmpty()) << "header controls " << head[i]->id() << " and " << head[j]->id();
        }
    const QV::GP::Rect shownRack = rack->toWindow(QV::GP::Rect{0, 0, rack->width(), rack->height()});
    EXPECT_LE(window.frame.clientToScreen({shownRack.right - 1, shownRack.top}).x, 799);
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    run("xwd -silent -root | convert xwd:- png:'" +
        (qgl_test::artefactFolder() / "small_screen_main_window.png").string() + "'");
}

// In the browser narrowed to fit the screen, the Files tab's header keeps
// all its buttons (View, Refresh, Eject, Batch Import and the navigator
// toggle) side by side on the browser, each drawn where the user presses
// it; Eject had run half and Batch Import wholly past the browser's edge,
// under the rack. Kept as build/artefacts/small_screen_files_tab.png.
TEST_F(X11SmallScreenTest, TheFilesTabKeepsItsHeaderButtonsOnTheNarrowedBrowser)
{
    BEngine engine;
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    ASSERT_TRUE(manager.showBrowser);
    manager.requestRelayout(true);
    settle(manager, window.frame);
    auto* browser = dynamic_cast<BrowserContainerForm*>(manager.browser());
    ASSERT_NE(browser, nullptr);
    browser->selectTab(BrowserContainerForm::kFiles);
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    ASSERT_TRUE(browser->isVisible());
    ASSERT_LT(browser->width(), ZantrelFormManager::kMinimumBrowserWidth) << "the browser was narrowed";
    auto* files = dynamic_cast<BrowserViewFiles*>(browser->view(BrowserContainerForm::kFiles));
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(files->hostControl() && files->hostControl()->isVisible());
    window.frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect shown = browser->toWindow(QV::GP::Rect{0, 0, browser->width(), browser->height()});
    // The buttons share one fill, unlike the view behind them (here dimmed,
    // as the tree's first reading, which this window has no volumes for,
    // holds them).
    const int32_t refresh = BrowserViewFiles::kRefresh;
    const QV::GP::Rect refreshAt = files->toWindow(files->QV::QGL::Form::findControl(refresh)->rect());
    const std::string fill = screenPixel(id, {refreshAt.left + 1, refreshAt.top + 2});
    EXPECT_NE(fill, rgb(0xFF1E2226u)) << "the Refresh button is drawn";
    int32_t lastRight = shown.left;
    for (const int32_t button : {BrowserViewFiles::kViewMenu, refresh, BrowserViewFiles::kEject,
                                 BrowserViewFiles::kImport, BrowserViewFiles::kNavigatorToggle}) {
        SCOPED_TRACE(button);
        const QV::QGL::Control* c = files->QV::QGL::Form::findControl(button);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isVisible());
        const QV::GP::Rect r = files->toWindow(c->rect());
        EXPECT_GT(r.left, lastRight) << "it lies on the button before it";
        EXPECT_GE(r.width(), 6) << "too narrow to press";
        EXPECT_LE(r.right, shown.right) << "it runs past the browser's edge, under the rack";
        lastRight = r.right;
        if (button == BrowserViewFiles::kEject || button == BrowserViewFiles::kImport)
            EXPECT_EQ(screenPixel(id, {r.left + 1, r.top + 2}), fill) << "drawn where the user presses it";
    }
    keepScreenshot(id, "small_screen_files_tab.png");
}
