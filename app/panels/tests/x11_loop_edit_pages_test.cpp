// The loop editor in the real main window on a private Xvfb server: the
// program's panels, classes and compiled forms, a real engine with a sox
// tone in slot 0 whose zone has the automatic grid at half the slider's
// range, the wave editor open in the edit view. xwd reads the grid
// section's sensitivity bar: its 74th pixel has the bar's colour, the 75th
// the track's; the "Sync / Slice" page shows its base key caption whole.
// The window is kept as build/artefacts/loop_edit_pages.png.
// The Sample Loop page's buttons tell the current loop from an active one
// and an inactive one by their plates' corners, found where the scrolled
// edit view shows them; that window is kept as loop_edit_loop_buttons.png.
// The current loop's mode picture and its transport's switches show their
// glyphs (loop_edit_loop_transport.png); the Sample Editor page's undo and
// redo lists show their caption (loop_edit_undo_lists.png).
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/inst_edit.h"
#include "app/panels/loop_edit_pages.h"
#include "app/panels/multi.h"
#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"

#include "ui/mainwindow/editor_popups.h"
#include "ui/browser/browser_container.h"
#include "ui/browser/browser_view_monitor.h"
#include "ui/controls/sample_loop_transport.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/sample_loops.h"
#include "ui/controls/sample_view.h"
#include "ui/controls/slice_grid.h"

#include "engine/model/engine.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"

#include "testsupport/path_test_support.h"
#include "x11_program_window_support.h"

namespace {

// The edit view's wave editor panel and the loop editor pages it holds; null
// members where the program did not build them.
struct LoopPages {
    SampleEditorModule* panel = nullptr;
    LoopEditSubForm* editor = nullptr;
};

LoopPages loopPagesOf(InstEdit& view)
{
    LoopPages found;
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(view.Form::findControl(InstEdit::kWaveEditor));
    found.panel = host ? dynamic_cast<SampleEditorModule*>(host->panel()) : nullptr;
    auto* pages = found.panel
                      ? dynamic_cast<LoopEditSubFormCtrl*>(found.panel->Form::findControl(SampleEditorModule::kLoopEditor))
                      : nullptr;
    found.editor = pages ? pages->loopEditor() : nullptr;
    return found;
}

// The "Sync / Slice" page's slice grid as the edit view shows it.
struct SliceGridView {
    InstEdit* view = nullptr;
    LoopPages pages;
    WaveFormForm* wave = nullptr;
    SliceGrid* grid = nullptr;
};

struct X11LoopEditPagesTest : panelstest::X11ProgramWindowTest {
    // A one-zone tone instrument in slot 0 whose zone plays loop 1 from
    // frame 100 for `length` frames, until its end, the Sample Loop page of
    // an open wave editor showing it; null where it could not be built.
    BZone* buildLoopedZone(BEngine& engine, const char* name, int32_t length)
    {
        std::string error;
        BProgram* program = zt::buildInstrument(engine, toneRecipe(name), 0, error);
        if (!program || !program->zone(0)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        program->editor.masterZoneIdx = 0;
        program->storedEditor.editorsOpen[1] = true;
        BZone* zone = program->zone(0);
        zone->loops[0].mode = BLoop::kModeUntilEnd;
        zone->loops[0].loopStart = zone->loops[0].workingStart = 100;
        zone->loops[0].loopLength = zone->loops[0].workingLength = length;
        zone->editorState.selectedLoopIdx = 0;
        zone->editorState.curEditorTab = SampleEditorModule::kSampleLoopPage;
        return zone;
    }

    // A one-zone instrument in slot 0 playing a sox tone ("sox -n ... <file>
    // `effect`"), its zone the one the "Sync / Slice" page of an open wave
    // editor shows, on the grid `gridMode`; null where it could not be built.
    BProgram* buildSyncSliceZone(BEngine& engine, const char* name, const std::string& effect, int32_t gridMode)
    {
        const std::filesystem::path wav = temp.path() / (std::string(name) + ".wav");
        if (zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' " + effect).exitCode != 0)
            return nullptr;
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        std::string error;
        BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
        if (!program)
            return nullptr;
        program->editor.masterZoneIdx = 0;
        program->storedEditor.editorsOpen[1] = true;
        engine.setGridMode(0, 0, gridMode);
        program->zone(0)->editorState.curEditorTab = 1; // "Sync / Slice"
        return program;
    }

    // Opens the edit view of slot 0's instrument in the window, its wave
    // editor refreshed, and finds the slice grid shown on the wave.
    void openSliceGrid(RackWindow& window, SliceGridView& shown)
    {
        Multi* multi = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, shown.view));
        shown.pages = loopPagesOf(*shown.view);
        ASSERT_NE(shown.pages.panel, nullptr);
        ASSERT_NE(shown.pages.editor, nullptr);
        shown.pages.panel->refresh();
        settle(window.manager, window.frame);
        shown.wave = shown.pages.panel->waveForm();
        ASSERT_NE(shown.wave, nullptr);
        shown.grid = shown.wave->sliceGrid();
        ASSERT_NE(shown.grid, nullptr);
        ASSERT_TRUE(shown.grid->isVisible());
    }
};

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
    program->zone(0)->editorState.curEditorTab = 1; // "Sync / Slice"

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    const LoopPages pages = loopPagesOf(*view);
    SampleEditorModule* panel = pages.panel;
    LoopEditSubForm* editor = pages.editor;
    ASSERT_NE(panel, nullptr) << "the program registers the wave editor";
    ASSERT_NE(editor, nullptr) << "the wave editor's form holds the loop editor";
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

    // The "Sync / Slice" page beside it: the base key's caption whole, its
    // last letter drawn left of the value edit.
    auto* pageHost = dynamic_cast<SESubFormBaseCtrl*>(editor->findControl(LoopEditSubForm::kPageHost));
    ASSERT_NE(pageHost, nullptr);
    SESubFormBase* page = pageHost->page();
    ASSERT_NE(page, nullptr);
    auto* caption = dynamic_cast<QV::QGL::LabelControl*>(page->findControl(912));
    ASSERT_NE(caption, nullptr);
    ASSERT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), "Map. Base Key");
    const QV::QGL::DETAIL::TextItem& item = caption->textItem();
    const int32_t inked = item.width(caption->font());
    EXPECT_LE(inked, caption->width() - item.insets[0] - item.insets[1]);
    const QV::GP::Rect at = shownInView(*page, *view, caption->rect());
    const uint32_t pageColour = page->backgroundColour() & 0xFFFFFFu;
    EXPECT_GT(at.height() * 4 - pixelsOf(id, pageColour, at.left + inked - 4, at.top, 4, at.height()), 2)
        << "the caption's last letter";
    manager.setEngine(nullptr);
}

TEST_F(X11LoopEditPagesTest, TheCurrentLoopsButtonIsFramedApartFromAnActiveOne)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Loop Buttons"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.masterZoneIdx = 0;
    program->storedEditor.editorsOpen[1] = true;
    BZone* zone = program->zone(0);
    ASSERT_NE(zone, nullptr);
    for (int32_t i : {0, 1}) {
        zone->loops[i].mode = BLoop::kModeUntilEnd;
        zone->loops[i].loopStart = 100 * i;
        zone->loops[i].loopLength = 1000;
    }
    zone->editorState.selectedLoopIdx = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    SampleEditorModule* panel = pages.panel;
    LoopEditSubForm* editor = pages.editor;
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(editor, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    auto* page = dynamic_cast<SESampleLoop*>(editor->page());
    ASSERT_NE(page, nullptr) << "the zone's tab is the Sample Loop page";
    // The edit view scrolled down a little: where a panel's control lies in
    // the window (what its menus and hints open at) follows the scrolling.
    ASSERT_TRUE(view->scrollBy(0, -40));
    ASSERT_EQ(view->scrollOffset().y, -40);
    settle(window.manager, window.frame);

    // A corner pixel inside each plate, clear of its caption: the current
    // loop's frame, an active loop's light plate, an inactive loop's dark one.
    const struct {
        int32_t loop;
        int32_t state;
        uint32_t corner;
        const char* what;
    } cases[] = {
        {0, SESampleLoop::kCurrent, 0xe6c005u, "the current loop is framed"},
        {1, SESampleLoop::kActive, 0x6b6f73u, "an active loop's plate is light"},
        {2, SESampleLoop::kInactive, 0x3a3f45u, "an inactive loop's plate is dark"},
    };
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    for (const auto& c : cases) {
        auto* button = dynamic_cast<QV::QGL::SwitchControl*>(
            page->findControl(SESampleLoop::kLoopButtons[size_t(c.loop)]));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->value(), c.state) << c.what;
        const QV::GP::Rect r = page->toWindow(button->rect());
        ASSERT_LT(r.bottom, 950) << "the loop buttons show in the window";
        EXPECT_EQ(pixelsOf(id, c.corner, r.left + 1, r.top + 1, 1, 1), 1) << c.what;
        EXPECT_EQ(pixelsOf(id, c.corner, r.right - 2, r.bottom - 2, 1, 1), 1) << c.what;
    }
    keepScreenshot(id, "loop_edit_loop_buttons.png");
    window.manager.setEngine(nullptr);
}

// A zone clicked in the "Expert" tab's Zones list shows its loop on the
// Sample Loop page, as a click on the map does: the page's loop start shows
// the loop's start and the loop's button is framed current. The window is
// kept as build/artefacts/loop_edit_zones_list_click.png.
TEST_F(X11LoopEditPagesTest, AZoneClickedInTheZonesListShowsItsLoopValues)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Xvfb Zones List");
    recipe.zones.push_back(recipe.zones.front());
    std::string error;
    BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_EQ(program->zoneCount(), 2);
    program->editor.masterZoneIdx = 0;
    program->storedEditor.editorsOpen[1] = true;
    for (int32_t z = 0; z < 2; ++z) {
        BLoop& loop = program->zone(z)->loops[0];
        loop.mode = BLoop::kModeUntilEnd;
        loop.loopStart = loop.workingStart = 100 + 100 * z;
        loop.loopLength = 500;
        program->zone(z)->editorState.selectedLoopIdx = -1;
    }
    engine.rack().setCurrentInstrument(0);
    gPreferences.lastBrowserView = BrowserContainerForm::kMonitor;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    ASSERT_NE(pages.panel, nullptr);
    ASSERT_NE(pages.editor, nullptr);
    auto* container = dynamic_cast<BrowserContainerForm*>(window.manager.browser());
    ASSERT_NE(container, nullptr);
    container->selectTab(BrowserContainerForm::kMonitor);
    auto* monitor = dynamic_cast<BrowserViewMonitor*>(container->view(BrowserContainerForm::kMonitor));
    ASSERT_NE(monitor, nullptr);
    monitor->setPage(BrowserViewMonitor::kZonesPage);
    settle(window.manager, window.frame);
    MonitorListBase* zones = monitor->list(BrowserViewMonitor::kZonesPage);
    ASSERT_NE(zones, nullptr);
    uia_test::pumpUntil(*session.application, backend, [&] { return zones->rowCount() == 2; }, 40);
    ASSERT_EQ(zones->rowCount(), 2);

    // The second zone's row clicked with the pointer.
    const QV::QGL::Rect cell = zones->cellRect(1, 0);
    const QV::QGL::PanePoint origin = zones->toContent(0, 0);
    int32_t x = (cell.left + cell.right) / 2 - origin.x;
    int32_t y = (cell.top + cell.bottom) / 2 - origin.y;
    zones->form()->toWindow(x, y);
    const QV::UIA::Point click = window.frame.clientToScreen({x, y});
    run("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return program->editor.masterZoneIdx == 1; }, 40);
    ASSERT_EQ(program->editor.masterZoneIdx, 1);
    run("xdotool mousemove 1279 799");
    pages.panel->refresh();
    settle(window.manager, window.frame);

    auto* page = dynamic_cast<SESampleLoop*>(pages.editor->page());
    ASSERT_NE(page, nullptr);
    ValueEditEx* start = page->valueEdit(SESampleLoop::kStartEdit);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->valueField(), nullptr);
    EXPECT_FALSE(start->valueField()->isUndefined()) << "not \"???\"";
    EXPECT_EQ(start->value(), 200.0);
    auto* button = dynamic_cast<QV::QGL::SwitchControl*>(page->findControl(SESampleLoop::kLoopButtons[0]));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->value(), SESampleLoop::kCurrent);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect r = page->toWindow(button->rect());
    EXPECT_EQ(pixelsOf(id, 0xe6c005u, r.left + 1, r.top + 1, 1, 1), 1) << "the current loop's frame";
    keepScreenshot(id, "loop_edit_zones_list_click.png");
    window.manager.setEngine(nullptr);
}

// A zone loaded from an instrument file carries the slice table it was
// saved with, empty while it had no grid. The Grid switch clicked with the
// pointer (xdotool) on the Sync / Slice page turns the fixed grid on and
// slices the zone at its unit, as it does on a zone made in the program.
TEST_F(X11LoopEditPagesTest, TheGridSwitchSlicesAZoneLoadedFromItsFile)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    const std::filesystem::path wav = temp.path() / "long tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 2 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.name = "Loaded grid";
    recipe.zones.push_back({wav});
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
    const std::filesystem::path file = temp.path() / "Loaded grid.zqi";
    ASSERT_EQ(engine.savePatchFile(0, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
    engine.rack().removeBank(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ASSERT_TRUE(multi->loadFilesIntoSlot({diskPath(file)}, -1));
    settle(window.manager, window.frame);
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->zoneCount(), 1);
    BZone* zone = program->zone(0);
    ASSERT_EQ(zone->gridMode, BZone::kGridModeNone);
    ASSERT_LT(engine.zoneSliceCount(0, 0), 2) << "saved without slices";
    program->editor.masterZoneIdx = 0;
    program->storedEditor.editorsOpen[1] = true;
    zone->editorState.curEditorTab = 1; // "Sync / Slice"
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(enterEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    SampleEditorModule* panel = pages.panel;
    LoopEditSubForm* editor = pages.editor;
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(editor, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    QV::QGL::Control* grid = editor->findControl(LoopEditSubForm::kGridSwitch);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->isVisible());
    const QV::GP::Rect r = editor->toWindow(grid->rect());
    ASSERT_LT(r.bottom, 640) << "the grid switch shows in the window";
    const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    settle(window.manager, window.frame);

    EXPECT_EQ(zone->gridMode, BZone::kGridModeFixed);
    // Two seconds at the zone's tempo, one bar per sample, in sixteenths:
    // sixteen slices and the end.
    EXPECT_EQ(engine.zoneSliceCount(0, 0), 17);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "loop_edit_loaded_grid.png");
    window.manager.setEngine(nullptr);
}

// The "Sync / Slice" page of a silent zone on a fixed grid: a click on the
// wave inside the second slice selects that slice (and the wave editor,
// as any click on the wave does), and the wave shows it:
// the region's columns take the selection's tint below the markers' strip,
// the next slice's columns keep the wave's ground, and the second slice's
// marker runs down over the wave (build/artefacts/loop_edit_slice_region.png).
TEST_F(X11LoopEditPagesTest, AClickOnTheWaveSelectsASliceAndTheWaveShowsItsRegion)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildSyncSliceZone(engine, "Slice regions", "trim 0 1", BZone::kGridModeFixed);
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    ASSERT_GE(engine.zoneSliceCount(0, 0), 4);

    RackWindow window(engine);
    SliceGridView shown;
    ASSERT_NO_FATAL_FAILURE(openSliceGrid(window, shown));
    const LoopPages& pages = shown.pages;
    WaveFormForm* wave = shown.wave;
    QV::QGL::Control* display = wave->findControl(WaveFormForm::kWaveDisplay);
    ASSERT_NE(display, nullptr);

    // The columns of slices 1 and 2 as the window shows them.
    const BSliceEntry* entries = zone->sliceList()->entries();
    const int32_t zoom = std::max(zone->editorState.zoomScaleX, 1);
    const QV::GP::Rect pane = wave->toWindow(display->rect());
    const auto column = [&](int32_t slice) { return pane.left + pixelOfFrame(entries[slice].position, zoom); };
    const int32_t second = column(1), third = column(2), fourth = column(3);
    ASSERT_GT(third - second, 12) << "the slices are wide enough to click";
    ASSERT_LT(fourth, pane.left + wave->viewWidth()) << "three slices show";
    const int32_t y = pane.top + pane.height() / 4;
    ASSERT_LT(y, 640) << "the wave shows in the window";
    const QV::UIA::Point at = window.frame.clientToScreen({(second + third) / 2, y});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    settle(window.manager, window.frame);
    EXPECT_TRUE(engine.zoneSliceFlag(0, 0, 1)) << "the click selected the second slice";
    EXPECT_FALSE(engine.zoneSliceFlag(0, 0, 2));
    EXPECT_TRUE(pages.panel->isSelected()) << "and gave the wave editor the keys, as a click on the wave does";

    run("xdotool mousemove 1279 799");
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "loop_edit_slice_region.png");
    const std::string ground = screenPixel(id, {(third + fourth) / 2, y});
    EXPECT_NE(screenPixel(id, {(second + third) / 2, y}), ground) << "the selected region's tint";
    EXPECT_NE(screenPixel(id, {second, y}), ground) << "the marker over the wave";
    EXPECT_EQ(screenPixel(id, {third + 3, y}), ground) << "the next slice unselected";
    window.manager.setEngine(nullptr);
}

// The "A" tool of the automatic grid: with the tool on, the pointer over the
// slice markers' strip draws the candidate marker and a click adds a slice
// there, as with the fixed grid; the sensitivity lines lie over the wave
// below the strip (build/artefacts/loop_edit_auto_add.png).
TEST_F(X11LoopEditPagesTest, TheAddToolAddsASliceOnTheAutomaticGrid)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    ASSERT_NE(buildSyncSliceZone(engine, "Auto grid", "synth 1 sine 440", BZone::kGridModeAuto), nullptr);

    RackWindow window(engine);
    SliceGridView shown;
    ASSERT_NO_FATAL_FAILURE(openSliceGrid(window, shown));
    InstEdit* view = shown.view;
    const LoopPages& pages = shown.pages;
    WaveFormForm* wave = shown.wave;
    SliceGrid* grid = shown.grid;
    const int32_t before = engine.zoneSliceCount(0, 0);
    ASSERT_GE(before, 1);

    QV::QGL::Control* add = pages.editor->findControl(LoopEditSubForm::kAddMarkers);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isVisible() && add->isEnabled());
    const QV::GP::Rect a = shownInView(*pages.editor, *view, add->rect());
    ASSERT_LT(a.bottom, 800) << "the tool shows in the window";
    const QV::UIA::Point onAdd = window.frame.clientToScreen({(a.left + a.right) / 2, (a.top + a.bottom) / 2});
    run("xdotool mousemove " + std::to_string(onAdd.x) + " " + std::to_string(onAdd.y) + " click 1");
    settle(window.manager, window.frame);
    ASSERT_EQ(wave->markerTool(), WaveFormForm::kAddTool);

    // A column of the strip well clear of the first slice's marker; the
    // grid's lines run on over the wave below the strip.
    QV::GP::Rect strip = wave->toWindow(grid->rect());
    strip.bottom = strip.top + WaveFormForm::kMarkerStrip;
    const int32_t x = strip.left + 200;
    const int32_t y = strip.top + 2;
    const QV::UIA::Point at = window.frame.clientToScreen({x, y});
    run("xdotool mousemove " + std::to_string(at.x - 3) + " " + std::to_string(at.y) + " mousemove " +
        std::to_string(at.x) + " " + std::to_string(at.y));
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto candidateShown = [&] { return screenPixel(id, {x + 1, strip.top + 1}) == rgb(SliceGrid::kHoverColour); };
    uia_test::pumpUntil(*session.application, backend, candidateShown, 2);
    EXPECT_TRUE(candidateShown()) << "the candidate marker under the pointer";
    run("xdotool click 1");
    settle(window.manager, window.frame);
    EXPECT_EQ(engine.zoneSliceCount(0, 0), before + 1) << "a slice added under the pointer";
    keepScreenshot(id, "loop_edit_auto_add.png");

    // The sensitivity overlay starts where the wave does, below the strip.
    QV::QGL::Control* overlay = pages.panel->Form::findControl(SampleEditorModule::kSensitivityOverlay);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_GE(pages.panel->toWindow(overlay->rect()).top, strip.bottom);
    window.manager.setEngine(nullptr);
}

// The current loop's mode picture beside the mode menu, and the loop bar's
// transport in the band under the current loop: its play switch and the
// switch beside it each show their glyph on the band's plate (all three
// used to draw as empty squares).
TEST_F(X11LoopEditPagesTest, TheLoopModePictureAndTheLoopTransportsSwitchesShowTheirGlyphs)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Loop Transport"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.masterZoneIdx = 0;
    program->storedEditor.editorsOpen[1] = true;
    BZone* zone = program->zone(0);
    ASSERT_NE(zone, nullptr);
    BLoop& loop = zone->loops[0];
    loop.mode = BLoop::kModeUntilEnd;
    loop.loopStart = loop.workingStart = 100;
    loop.loopLength = loop.workingLength = 800;
    zone->editorState.selectedLoopIdx = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    ASSERT_NE(pages.panel, nullptr);
    ASSERT_NE(pages.editor, nullptr);
    pages.panel->refresh();
    settle(window.manager, window.frame);
    auto* page = dynamic_cast<SESampleLoop*>(pages.editor->page());
    ASSERT_NE(page, nullptr) << "the zone's tab is the Sample Loop page";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));

    QV::QGL::Control* picture = page->findControl(SESampleLoop::kModePicture);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->isVisible());
    const QV::GP::Rect at = page->toWindow(picture->rect());
    ASSERT_LT(at.bottom, 950) << "the mode picture shows in the window";

    WaveFormForm* wave = pages.panel->waveForm();
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->loops(), nullptr);
    SampleLoops* band = wave->loops()->loopsForm();
    ASSERT_NE(band, nullptr);
    ASSERT_NE(band->transportHost(), nullptr);
    ASSERT_TRUE(band->transportHost()->isVisible()) << "the current loop's transport shows";
    SampleLoopTransport* transport = band->transportHost()->transport();
    ASSERT_NE(transport, nullptr);
    keepScreenshot(id, "loop_edit_loop_transport.png");

    EXPECT_GT(pixelsOf(id, 0xd8d4c8u, at.left, at.top, at.width(), at.height()), 10)
        << "the until-end loop's picture beside the mode menu";
    const struct {
        QV::QGL::SwitchControl* control;
        const char* what;
    } switches[] = {
        {transport->playSwitch(), "the play switch's triangle"},
        {transport->switchThree(), "the second switch's loop glyph"},
    };
    for (const auto& s : switches) {
        ASSERT_NE(s.control, nullptr) << s.what;
        ASSERT_TRUE(s.control->isVisible()) << s.what;
        const QV::GP::Rect r = transport->toWindow(s.control->rect());
        EXPECT_GT(pixelsOf(id, 0xe6e6e6u, r.left, r.top, r.width(), r.height()), 10) << s.what;
    }
    window.manager.setEngine(nullptr);
}

// The Sample Editor page's undo and redo lists beside their buttons carry
// the rack's list caption, so they read as the menus they open (they used
// to be empty squares).
TEST_F(X11LoopEditPagesTest, TheSampleEditorsUndoAndRedoListsShowTheirCaption)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Undo Lists"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.masterZoneIdx = 0;
    program->storedEditor.editorsOpen[1] = true;
    program->zone(0)->editorState.curEditorTab = SESubFormBase::kSampleEditPage;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    ASSERT_NE(pages.panel, nullptr);
    ASSERT_NE(pages.editor, nullptr);
    pages.panel->refresh();
    settle(window.manager, window.frame);
    auto* page = dynamic_cast<SEWaveEdit*>(pages.editor->page());
    ASSERT_NE(page, nullptr) << "the zone's tab is the Sample Editor page";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "loop_edit_undo_lists.png");
    for (int32_t list : {SEWaveEdit::kUndoMenu, SEWaveEdit::kRedoMenu}) {
        auto* menu = dynamic_cast<QV::QGL::SwitchControl*>(page->findControl(list));
        ASSERT_NE(menu, nullptr) << list;
        ASSERT_TRUE(menu->isVisible()) << list;
        const QV::GP::Rect r = page->toWindow(menu->rect());
        ASSERT_LT(r.bottom, 950) << "the lists show in the window";
        const uint32_t plate = menu->backgroundColour() & 0xFFFFFFu;
        EXPECT_GT(r.width() * r.height() - pixelsOf(id, plate, r.left, r.top, r.width(), r.height()), 5)
            << "list " << list << "'s caption on its plate";
    }
    window.manager.setEngine(nullptr);
}

// A cross-fade typed into the loop editor's own window and never ended with
// Return is the zone's once the user presses in the main window (where Save
// is): the press there left the entry running in the popup, so the save
// stored the old value and closing the instrument lost the new one.
TEST_F(X11LoopEditPagesTest, ACrossfadeTypedInTheLoopEditorWindowIsKeptByAPressInTheMainWindow)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BZone* zone = buildLoopedZone(engine, "Xvfb Popup Entry", 2000);
    ASSERT_NE(zone, nullptr);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    SamplePopup* popup = view->samplePopup();
    ASSERT_NE(popup, nullptr);
    popup->showPopup(true);
    settle(window.manager, window.frame);
    auto* detached = dynamic_cast<SampleEditorModule*>(popup->panel());
    ASSERT_NE(detached, nullptr);
    detached->refresh();
    settle(window.manager, window.frame);
    auto* host = dynamic_cast<LoopEditSubFormCtrl*>(detached->Form::findControl(SampleEditorModule::kLoopEditor));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->loopEditor(), nullptr);
    auto* page = dynamic_cast<SESampleLoop*>(host->loopEditor()->page());
    ASSERT_NE(page, nullptr);
    ValueEditEx* fade = page->valueEdit(SESampleLoop::kCrossfadeEdit);
    ASSERT_NE(fade, nullptr);
    ValueEditField* field = fade->valueField();
    ASSERT_NE(field, nullptr);

    // A double click on the field starts the entry in the popup's window.
    const QV::GP::Rect r = field->form()->toWindow(field->rect());
    const QV::UIA::Point at = popup->clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat 2 1");
    ASSERT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return field->isEditing(); }, 40));
    run("xdotool type 333");
    ASSERT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return field->editText() == "333"; }, 40));

    // A press on the main window's logo, away from every control there.
    const QV::UIA::Point logo = window.frame.clientToScreen({40, 40});
    run("xdotool mousemove " + std::to_string(logo.x) + " " + std::to_string(logo.y) + " click 1");
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !field->isEditing(); }, 40));
    EXPECT_EQ(zone->loops[0].xfadeLength, 333);
    run("xdotool mousemove 1279 799");
    popup->showPopup(false);
    window.manager.setEngine(nullptr);
}

// The Sample Loop page's count and crossfade show their largest values,
// 1,000,000, whole: a field narrower than the seven digits showed
// "100000", a tenth of the count the loop plays. Each field's room holds
// the text it shows; the window is kept as loop_edit_widest_values.png.
TEST_F(X11LoopEditPagesTest, TheLargestCountAndCrossfadeShowWhole)
{
    BEngine engine;
    BZone* zone = buildLoopedZone(engine, "Xvfb Widest Loop", 2000);
    ASSERT_NE(zone, nullptr);
    zone->loops[0].loopCount = 1000000;
    zone->loops[0].xfadeLength = zone->loops[0].workingXfade = 1000000;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    ASSERT_NE(pages.panel, nullptr);
    ASSERT_NE(pages.editor, nullptr);
    pages.panel->refresh();
    settle(window.manager, window.frame);
    auto* page = dynamic_cast<SESampleLoop*>(pages.editor->page());
    ASSERT_NE(page, nullptr);
    for (int32_t id : {SESampleLoop::kCountEdit, SESampleLoop::kCrossfadeEdit}) {
        ValueEditEx* edit = page->valueEdit(id);
        ASSERT_NE(edit, nullptr) << id;
        ValueEditField* field = edit->valueField();
        ASSERT_NE(field, nullptr) << id;
        ASSERT_NE(field->font(), nullptr) << id;
        EXPECT_EQ(field->displayedText(), "1000000") << id;
        const QV::GP::Rect shown = field->form()->toWindow(field->rect());
        EXPECT_GE(shown.width(), field->font()->textWidth(field->displayedText()) + 4)
            << "control " << id << " holds \"" << field->displayedText() << "\"";
    }
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "loop_edit_widest_values.png");
    window.manager.setEngine(nullptr);
}

// With no zone selected the loop editor's switches act on nothing: the
// loop page's Loop Edit and activate switches do not keep the lit state
// of the zone shown before, and a click on them, on the grid switch or on
// the Sample Loop tab's activate switch leaves each as it was and the
// zone untouched (build/artefacts/loop_edit_no_zone_switches.png).
TEST_F(X11LoopEditPagesTest, WithNoZoneTheLoopEditorsSwitchesStayAsTheyWere)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BZone* zone = buildLoopedZone(engine, "Xvfb No Zone", 400);
    ASSERT_NE(zone, nullptr);
    BProgram* program = engine.rack().program(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const LoopPages pages = loopPagesOf(*view);
    ASSERT_NE(pages.panel, nullptr);
    ASSERT_NE(pages.editor, nullptr);
    pages.panel->refresh();
    settle(window.manager, window.frame);
    auto* page = dynamic_cast<SESampleLoop*>(pages.editor->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->switchOn(SESampleLoop::kActivateSwitch)) << "the zone's current loop plays";

    program->editor.masterZoneIdx = -1;
    pages.panel->refresh();
    settle(window.manager, window.frame);
    ASSERT_EQ(pages.editor->page(), page);
    EXPECT_FALSE(page->switchOn(SESampleLoop::kActivateSwitch)) << "no zone, no current loop";
    EXPECT_FALSE(page->switchOn(SESampleLoop::kLoopEditSwitch));

    const struct {
        SESubFormBase* form;
        int32_t id;
        const char* what;
    } cases[] = {
        {page, SESampleLoop::kLoopEditSwitch, "Loop Edit"},
        {page, SESampleLoop::kActivateSwitch, "activate the current loop"},
        {pages.editor, LoopEditSubForm::kGridSwitch, "grid"},
        {pages.editor, LoopEditSubForm::kLoopActive, "activate the sample's loops"},
    };
    const int32_t gridMode = zone->gridMode;
    for (const auto& c : cases) {
        auto* control = dynamic_cast<QV::QGL::SwitchControl*>(c.form->findControl(c.id));
        ASSERT_NE(control, nullptr) << c.what;
        const int32_t before = control->value();
        const QV::GP::Rect r = c.form->toWindow(control->rect());
        ASSERT_TRUE(control->isVisible()) << c.what;
        ASSERT_LT(r.bottom, 640) << c.what << " shows in the window";
        const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
        settle(window.manager, window.frame);
        EXPECT_EQ(control->value(), before) << c.what;
    }
    EXPECT_EQ(zone->loops[0].mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(zone->gridMode, gridMode);
    EXPECT_FALSE(program->editor.loopSeamView);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "loop_edit_no_zone_switches.png");
    window.manager.setEngine(nullptr);
}

} // namespace
