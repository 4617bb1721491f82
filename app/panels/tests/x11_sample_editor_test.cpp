// The wave editor in the real main window on a private Xvfb server: the
// program's panels and classes, a real engine with an instrument of one
// zone playing a full-scale 1 kHz sine that sox wrote, in slot 0, opened
// for editing with the wave editor shown. The edit view makes the panel
// from its compiled form 34 and the wave view from form 56. At one frame
// per pixel the sine's positive peak lies at column 12 (a quarter of its
// 48-frame period) on the lane's top row and the centre line at the lane's
// middle; in the sample edit mode the wave takes the edit colour
// 0xFFE4E2DA, and 0xFF787878 again after leaving it; the bars' arrow
// buttons show the skin's arrows and scroll. The window is kept as
// build/artefacts/sample_editor.png and sample_editor_edit_mode.png; the
// loop editor popup's own wave editor as sample_editor_popup.png, where
// the panel lies on the popup's background picture and the window's
// caption clears the panel's first row.
#include "app/option_pages.h"
#include "app/panels/inst_edit.h"
#include "app/panels/loop_edit_pages.h"
#include "app/panels/multi.h"
#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"

#include "ui/mainwindow/editor_popups.h"

#include "x11_program_window_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/sample_boundary.h"
#include "ui/controls/sample_loops.h"

#include "ui/controls/graph_edit_ops.h"
#include "ui/controls/sample_time_scale.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/wave_form_display.h"
#include "ui/controls/zone_envelope_editor.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_controls.h"

#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_library.h"
#include "engine/model/engine.h"
#include "engine/model/process_state.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/foreign_import.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/patchio/patch_loading.h"
#include "platform/presenter/message_box_presenter.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class X11SampleEditorTest : public panelstest::X11ProgramWindowTest {
protected:
    // A sample sox writes at 48 kHz, mono, 16 bit: its file in the test's
    // folder and the effects sox makes it with.
    struct SoxSample {
        const char* file;
        const char* effects;
    };
    // Instrument `name` in slot 0 of `engine` with a zone for each of
    // `samples`, in order; null, and a failure, when sox or the build fails.
    BProgram* buildSoxInstrument(BEngine& engine, const std::string& name, std::initializer_list<SoxSample> samples)
    {
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        for (const SoxSample& sample : samples) {
            const std::filesystem::path wav = temp.path() / sample.file;
            const int exitCode =
                zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + wav.string() + "' " + sample.effects).exitCode;
            EXPECT_EQ(exitCode, 0) << sample.file;
            if (exitCode != 0)
                return nullptr;
            recipe.zones.push_back({wav});
        }
        std::string error;
        BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
        EXPECT_NE(program, nullptr) << error;
        return program;
    }
    // The window opened on the edit view of instrument 0 with its first
    // zone's wave editor shown, and that editor; null (and a failure) when
    // there is none.
    // The wave editor opened in the edit view, with its wave form and the
    // wave form's time scale.
    void openWaveRuler(RackWindow& window, InstEdit*& view, SampleEditorModule*& panel, WaveFormForm*& wave,
                       SampleTimeScale*& scale)
    {
        panel = openWaveEditor(window, view);
        ASSERT_NE(panel, nullptr);
        wave = panel->waveForm();
        ASSERT_NE(wave, nullptr);
        scale = wave->timeScale();
        ASSERT_NE(scale, nullptr);
    }
    SampleEditorModule* openWaveEditor(RackWindow& window, InstEdit*& view)
    {
        BProgram* program = window.engine.rack().program(0);
        EXPECT_NE(program, nullptr);
        if (!program)
            return nullptr;
        program->editor.masterZoneIdx = 0;
        program->storedEditor.editorsOpen[1] = true;
        Multi* multi = nullptr;
        openEditView(window, multi, view);
        if (HasFatalFailure())
            return nullptr;
        auto* host =
            dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kWaveEditor));
        auto* panel = host ? dynamic_cast<SampleEditorModule*>(host->panel()) : nullptr;
        EXPECT_NE(panel, nullptr) << "the edit view's wave editor";
        return panel;
    }
    // Opens the menu of `button`, a control of `form`, with a click and picks
    // row `row` of it with another, as the user does; the pointer then rests
    // on the screen's corner, away from the window's controls.
    void pickRow(RackWindow& window, const QV::QGL::Form& form, ButtonMenuControl2& button, int32_t row)
    {
        const QV::GP::Rect at = form.toWindow(button.rect());
        const QV::UIA::Point click = window.frame.clientToScreen({(at.left + at.right) / 2, (at.top + at.bottom) / 2});
        EasyPopupMenuControl& menu = button.menuControl();
        run("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 1");
        uia_test::pumpUntil(*session.application, backend, [&] { return menu.isOpen() && menu.levelWindow(0); });
        ASSERT_TRUE(menu.isOpen());
        const QV::QGL::DETAIL::StandardMenuControl& top = *menu.levels()[0];
        ASSERT_GT(top.rowCount(), row);
        const QV::QGL::MenuPoint topAt = top.position();
        constexpr int32_t kRow = QV::QGL::DETAIL::StandardMenuControl::kRowHeight;
        run("xdotool mousemove " + std::to_string(topAt.x + top.width() / 2) + " " +
            std::to_string(topAt.y + top.rowTop(row) + kRow / 2) + " click 1");
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !menu.isOpen(); }))
            << "the menu closes";
        run("xdotool mousemove 1279 799");
        settle(window.manager, window.frame);
    }
    // The pixels of the plate colour (read at the rectangle's left edge,
    // under any caption) inside the rectangle of window `id`.
    int32_t platePixels(const std::string& id, const QV::GP::Rect& r)
    {
        const uint32_t plate = uint32_t(std::stoul(screenPixel(id, {r.left + 1, r.top + r.height() / 2})));
        return pixelsOf(id, plate, r.left, r.top, r.width(), r.height());
    }
};

TEST_F(X11SampleEditorTest, TheEditViewShowsTheZonesSampleAndTheEditModeColour)
{
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Wave", {{"sine1k.wav", "synth 0.5 sine 1000"}});
    ASSERT_NE(program, nullptr);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr) << "the edit view made the wave editor from form 34";
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kWaveEditor));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr) << "the wave view from form 56";
    WaveFormDisplay* display = wave->display();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(panel->currentZoneIndex(), 0);
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "sine1k.wav");
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kRateLabel)->text(), "48000");
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kLengthLabel)->text(), "0.50s");

    // One frame per pixel from the sample's start.
    BZone* zone = program->zone(0);
    zone->editorState.zoomScaleX = 1;
    zone->editorState.zoomFitted = true;
    wave->layoutView(true);
    wave->scrollTo({0, 0});
    panel->refresh();
    settle(manager, frame);

    const QV::GP::Rect shown = panelstest::X11ProgramWindowTest::shownInView(
        *wave, *view, display->rect());
    const int32_t half = (display->height() + 2 - 2) / 2;
    const int32_t centreRow = shown.top + half;
    const int32_t peakRow = int32_t(std::trunc(float(shown.top) + float(half) - float(half) * (32767.0f / 32768.0f)));
    const QV::UIA::Point peak{shown.left + 12, peakRow};
    const QV::UIA::Point abovePeak{shown.left + 12, peakRow - 1};
    const QV::UIA::Point centre{shown.left + 24, centreRow};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return peak; }, WaveFormDisplay::kWaveColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, peak), rgb(WaveFormDisplay::kWaveColour)) << "the sine's positive peak";
    EXPECT_NE(screenPixel(id, abovePeak), rgb(WaveFormDisplay::kWaveColour)) << "nothing above the peak";
    EXPECT_NE(screenPixel(id, {shown.left + 36, peakRow}), rgb(WaveFormDisplay::kWaveColour))
        << "the trough's column is empty at the peak's row";
    EXPECT_EQ(screenPixel(id, centre), rgb(WaveFormDisplay::kCentreLineColour)) << "the centre line at mid-height";
    // The sample start's handle at the foot of its line, in the line's
    // green.
    ASSERT_NE(wave->startHandle(), nullptr);
    const QV::GP::Rect start = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, wave->startHandle()->rect());
    EXPECT_EQ(screenPixel(id, {start.left + 2, start.bottom - 2}), rgb(0xFF7FE400u)) << "the start handle";
    // The bars end in the skin's arrow buttons, a light arrow on a plate;
    // a click on the right one moves the wave a step on.
    const QV::GP::Rect up = wave->toWindow(wave->upButton());
    const QV::GP::Rect right = wave->toWindow(wave->rightButton());
    ASSERT_FALSE(up.isEmpty());
    ASSERT_FALSE(right.isEmpty());
    constexpr uint32_t kArrow = 0xFFA8B0BAu;
    EXPECT_EQ(screenPixel(id, {up.left + 5, up.top + 4}), rgb(kArrow)) << "the up arrow's tip";
    EXPECT_EQ(screenPixel(id, {right.left + 7, right.top + 5}), rgb(kArrow)) << "the right arrow's tip";
    EXPECT_EQ(screenPixel(id, {right.left + 2, right.top + 5}), rgb(0xFF3A3F45u)) << "the plate beside it";
    keepScreenshot(id, "sample_editor.png");
    const QV::UIA::Point onRight = frame.clientToScreen({(right.left + right.right) / 2, (right.top + right.bottom) / 2});
    run("xdotool mousemove " + std::to_string(onRight.x) + " " + std::to_string(onRight.y) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [&] { return wave->scrollOffset().x != 0; });
    EXPECT_EQ(wave->scrollOffset().x, -QV::QGL::DETAIL::ScrollablePane::kArrowStep);
    wave->scrollTo({0, 0});
    settle(manager, frame);

    // While the preview auditions the zone (as BEngine::auditionZone
    // records it), the engine's play position draws the play cursor over
    // the lane on the panel's timer tick: frame 324 is column 324, a
    // trough's, whose upper half holds no wave; it goes when none plays.
    const QV::UIA::Point cursor{shown.left + 324, peakRow + 2};
    ASSERT_LT(325, display->width());
    ASSERT_NE(screenPixel(id, cursor), rgb(WaveFormDisplay::kCursorColour));
    QV::QGL::SwitchControl* play = panel->switchAt(SampleEditorModule::kPlaySwitch);
    ASSERT_NE(play, nullptr);
    engine.previewRequest.auditionedZone = zone;
    engine.previewRunState.store(2);
    engine.previewPosition.store(324);
    panel->handleEvent(QV::UIA::kTimerTickEvent, 0);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return cursor; }, WaveFormDisplay::kCursorColour));
    EXPECT_EQ(screenPixel(id, cursor), rgb(WaveFormDisplay::kCursorColour)) << "the play cursor";
    EXPECT_NE(screenPixel(id, {cursor.x + 1, cursor.y}), rgb(WaveFormDisplay::kCursorColour)) << "one pixel wide";
    EXPECT_EQ(play->value(), 1) << "the play switch shows the zone playing";
    keepScreenshot(id, "sample_editor_play_cursor.png");
    engine.previewPosition.store(-1);
    panel->handleEvent(QV::UIA::kTimerTickEvent, 0);
    settle(manager, frame);
    EXPECT_NE(screenPixel(id, cursor), rgb(WaveFormDisplay::kCursorColour)) << "no preview, no cursor";
    // A file the browser previews plays through the same voice (previewFile
    // records no zone): its position is no frame of this zone.
    engine.previewRequest.auditionedZone = nullptr;
    engine.previewPosition.store(324);
    panel->handleEvent(QV::UIA::kTimerTickEvent, 0);
    settle(manager, frame);
    EXPECT_NE(screenPixel(id, cursor), rgb(WaveFormDisplay::kCursorColour)) << "no cursor for a file preview";
    EXPECT_EQ(play->value(), 0) << "the zone's play switch stays off during a file preview";
    engine.previewPosition.store(-1);
    engine.previewRunState.store(0);
    panel->handleEvent(QV::UIA::kTimerTickEvent, 0);

    // The sample edit mode: the fitted wave fills its columns from top to
    // bottom, so a pixel near the lane's top-left corner shows its colour.
    zone->editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    zone->editorState.zoomFitted = false;
    ASSERT_EQ(panel->enterEditMode(), 0);
    panel->refresh();
    settle(manager, frame);
    EXPECT_GT(zone->editorState.zoomScaleX, 1) << "fitted again";
    const QV::GP::Rect fitted = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, display->rect());
    const QV::UIA::Point corner{fitted.left + 20, peakRow + 1};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return corner; }, SampleEditorModule::kEditModeBackground));
    EXPECT_EQ(screenPixel(id, corner), rgb(SampleEditorModule::kEditModeBackground));
    keepScreenshot(id, "sample_editor_edit_mode.png");
    zone->editorState.curEditorTab = SampleEditorModule::kSampleLoopPage;
    panel->leaveEditMode();
    settle(manager, frame);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return corner; }, SampleEditorModule::kNormalBackground));
    EXPECT_EQ(screenPixel(id, corner), rgb(SampleEditorModule::kNormalBackground));

    // Detached: the loop editor popup holds a wave editor of its own,
    // prepared for it, showing the same zone.
    SamplePopup* popup = view->samplePopup();
    ASSERT_NE(popup, nullptr);
    popup->showPopup(true);
    settle(manager, frame);
    auto* detached = dynamic_cast<SampleEditorModule*>(popup->panel());
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(detached->inPopup());
    detached->refresh();
    settle(manager, frame);
    ASSERT_NE(detached->waveForm(), nullptr);
    EXPECT_EQ(detached->waveForm()->shownZone(), 0);
    EXPECT_EQ(detached->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "sine1k.wav");
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 5);
    const std::string popupId = std::to_string(backend.nativeWindow(popup->getHandle()));
    keepScreenshot(popupId, "sample_editor_popup.png");

    // "Follow" ends at 437 once the panel moved left; the size menu starts
    // at 531 in the popup's narrowest size.
    expectPopupLook(*popup, *detached, {470, 12}, 22); // "S.Start:"
    popup->showPopup(false);
}

// A preset of a SoundFont bank loaded straight from the bank, as a double
// click on it in the Files tab does: the import library converts it with
// its samples into a folder of its own, and the loaded instrument goes on
// playing and showing them there. The bank is the import round trip's
// (its zone 0 plays "Low", 300 points at 22050 Hz). The window is kept as
// build/artefacts/sample_editor_converted_preset.png.
TEST_F(X11SampleEditorTest, APresetLoadedFromItsBankShowsItsConvertedSample)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    const std::filesystem::path bank = temp.path() / "map.sf2";
    const zt::CommandResult made = zt::runCommand(
        "python3 '" + (zt::sourceDir() / "tests/import_e2e/data/round_trip_soundfont.py").string() + "' '" +
        bank.string() + "' 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    BEngine engine;
    BPath file;
    file.setText(bank.string(), BPath::kNativeStyle);
    MorvexWrapperData details;
    ASSERT_TRUE(file.isForeignSamplerFile(details));
    BPath source;
    source.setForeignPath(details);
    ForeignListEntry items[8];
    const int32_t listed = std::min(listForeignFolderContents(engine, source, items, 8), 8);
    const ForeignListEntry* preset = std::find_if(items, items + listed, [](const ForeignListEntry& item) {
        return std::string(item.name) == "Map";
    });
    ASSERT_NE(preset, items + listed) << "the bank lists its preset";
    ASSERT_EQ(importForeignFile(engine, preset->path, 0), PatchLoadResult::kLoaded);
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "Low.wav");
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kRateLabel)->text(), "22050");

    const QV::GP::Rect shown = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, wave->display()->rect());
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The sample's points lie above zero: its wave is drawn above the centre
    // line (a missing file shows the flat line alone).
    const int32_t centreRow = shown.top + wave->display()->height() / 2;
    EXPECT_GT(pixelsOf(id, WaveFormDisplay::kWaveColour & 0xFFFFFFu, shown.left, shown.top, shown.width(),
                       centreRow - shown.top),
              100)
        << "the converted sample's wave";
    EXPECT_TRUE(presenter->shown().empty()) << presenter->shown().front().text;
    keepScreenshot(id, "sample_editor_converted_preset.png");
    engine.rack().removeBank(0);
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
}

// The "Zone Envelopes" page with a volume envelope: the selection lies
// over the envelope editor, yet a right click on the wave adds a point
// there and a left drag between the points still selects. Kept as
// build/artefacts/sample_editor_zone_envelope.png.
TEST_F(X11SampleEditorTest, ARightClickOnTheZoneEnvelopeAddsAPointAndALeftDragStillSelects)
{
    BEngine engine;
    BProgram* program = buildTone(engine, "Envelope");
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    zone->editorState.curEditorTab = SampleEditorModule::kZoneEnvelopePage;
    ASSERT_EQ(engine.addZoneEnvelope(0, 0, 0), 0);
    zone->editorState.zleIdxDisplayed = 0;
    GraphEditOps& edits = engineGraphEditOps();
    ZoneEnvelopeRef envelope;
    ASSERT_TRUE(edits.currentZoneEnvelope(engine, 0, envelope));
    const int32_t points = edits.zoneEnvelopePointCount(engine, envelope);
    panelstest::TestUndoStore undo(engine, temp.path() / "envelope undo");
    engine.startUndoHistory(0);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    auto* editor = dynamic_cast<ZLEnvEditor*>(static_cast<QV::QGL::Form*>(panel)->findControl(SampleEditorModule::kZoneEnvelopeEditor));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible() && editor->isEnabled());
    const QV::GP::Rect pane = shownInView(*panel, *view, editor->rect());
    ASSERT_LT(pane.bottom, 660) << "the wave shows in the window";
    const auto screen = [&](int32_t x, int32_t y) {
        const QV::UIA::Point at = window.frame.clientToScreen({x, y});
        return std::to_string(at.x) + " " + std::to_string(at.y);
    };
    const auto pump = [&] {
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        settle(window.manager, window.frame);
    };
    const int32_t y = pane.top + pane.height() / 4;
    run("xdotool mousemove " + screen(pane.left + pane.width() / 2, y) + " click 3");
    pump();
    EXPECT_EQ(edits.zoneEnvelopePointCount(engine, envelope), points + 1) << "the right click's point";
    EXPECT_EQ(UndoRedoPage(&engine, 0, false).rows(), std::vector<std::string>{"zone(s) modified"})
        << "the point is an undo step of its own";

    zone->editorState.selectionLength = 0;
    const int32_t x0 = pane.left + pane.width() / 8, x1 = pane.left + pane.width() / 4;
    run("xdotool mousemove " + screen(x0, y) + " mousedown 1 mousemove " + screen(x0 + 20, y) +
        " mousemove " + screen(x1, y) + " mouseup 1");
    pump();
    EXPECT_GT(zone->editorState.selectionLength, 0) << "the drag selected";
    EXPECT_EQ(edits.zoneEnvelopePointCount(engine, envelope), points + 1) << "and moved no point";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "sample_editor_zone_envelope.png");
    window.manager.setEngine(nullptr);
}

// The "Zone Envelopes" page with a volume envelope whose loop runs over
// the sample's second quarter: the bar under the ruler draws the loop's
// edges in its line colour at the loop's columns of the wave, and nothing
// beside them. Kept as
// build/artefacts/sample_editor_zone_envelope_loop.png.
TEST_F(X11SampleEditorTest, TheZoneEnvelopesLoopShowsItsEdgesOverTheWave)
{
    BEngine engine;
    BProgram* program = buildTone(engine, "Envelope Loop");
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    zone->editorState.curEditorTab = SampleEditorModule::kZoneEnvelopePage;
    ASSERT_EQ(engine.addZoneEnvelope(0, 0, 0), 0);
    zone->editorState.zleIdxDisplayed = 0;
    const int32_t frames = zone->sample->playback.frameCount;
    engine.setZoneEnvelopeLoop(0, 0, 0, frames / 4, frames / 4, false);
    engine.setZoneEnvelopeLoopActive(0, 0, 0, true);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    auto& form = *static_cast<QV::QGL::Form*>(panel);
    auto* bar = dynamic_cast<ZoneEnvTransport*>(form.findControl(SampleEditorModule::kEnvelopeTransport));
    auto* editor = dynamic_cast<ZLEnvEditor*>(form.findControl(SampleEditorModule::kZoneEnvelopeEditor));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(bar->isVisible()) << "the loop bar shows with the editor";
    int64_t x0 = 0, x1 = 0;
    ASSERT_TRUE(bar->regionColumns(x0, x1));
    const QV::GP::Rect shown = shownInView(form, *view, bar->rect());
    ASSERT_LT(shown.bottom, 660) << "the wave shows in the window";
    const int32_t left = shown.left + int32_t(x0 - bar->rect().left);
    const int32_t right = shown.left + int32_t(x1 - bar->rect().left);
    ASSERT_GT(right - left, 20) << "a quarter of the sample spans the wave";

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "sample_editor_zone_envelope_loop.png");
    const uint32_t edge = ZoneEnvTransport::kDefaultLineColour & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, edge, left, shown.top, 1, 2), 2) << "the loop's start";
    EXPECT_EQ(pixelsOf(id, edge, right, shown.top, 1, 2), 2) << "the loop's end";
    EXPECT_EQ(pixelsOf(id, edge, left - 12, shown.top, 8, shown.height()), 0) << "nothing before the loop";
    EXPECT_EQ(pixelsOf(id, edge, right + 4, shown.top, 8, shown.height()), 0) << "nor after it";
    window.manager.setEngine(nullptr);
}

// The pen of the "Zone Envelopes" page on a zone with a fixed grid: a left
// drag across the wave's upper half draws the volume envelope's level over
// the slices it crosses, so that the envelope there lies above 0.
TEST_F(X11SampleEditorTest, ThePenDrawsTheZoneEnvelopesLevelOverTheSlices)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildTone(engine, "Envelope Pen");
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    engine.setGridMode(0, 0, BZone::kGridModeFixed);
    ASSERT_GE(engine.zoneSliceCount(0, 0), 4);
    zone->editorState.curEditorTab = SampleEditorModule::kZoneEnvelopePage;
    ASSERT_EQ(engine.addZoneEnvelope(0, 0, 0), 0);
    zone->editorState.zleIdxDisplayed = 0;
    zone->editorState.penToolMask = 1u;
    GraphEditOps& edits = engineGraphEditOps();
    ZoneEnvelopeRef envelope;
    ASSERT_TRUE(edits.currentZoneEnvelope(engine, 0, envelope));

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    auto* editor =
        dynamic_cast<ZLEnvEditor*>(static_cast<QV::QGL::Form*>(panel)->findControl(SampleEditorModule::kZoneEnvelopeEditor));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->drawMode()) << "the pen is on";
    const QV::GP::Rect pane = shownInView(*panel, *view, editor->rect());
    ASSERT_LT(pane.bottom, 660) << "the wave shows in the window";
    const auto screen = [&](int32_t x, int32_t y) {
        const QV::UIA::Point at = window.frame.clientToScreen({x, y});
        return std::to_string(at.x) + " " + std::to_string(at.y);
    };
    const int32_t y = pane.top + pane.height() / 4;
    const int32_t x0 = pane.left + pane.width() / 8, x1 = pane.left + pane.width() / 2;
    std::string drag = "xdotool mousemove " + screen(x0, y) + " mousedown 1";
    for (int32_t x = x0 + 4; x <= x1; x += 4)
        drag += " mousemove " + screen(x, y);
    run(drag + " mouseup 1");
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    settle(window.manager, window.frame);
    const int64_t middle = editor->timeOfX((x0 + x1) / 2 - pane.left + editor->rect().left);
    EXPECT_GT(edits.evaluateZoneEnvelope(engine, envelope, double(middle), nullptr), 0.2f)
        << "the level drawn in the slices crossed";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "sample_editor_envelope_pen.png");
    window.manager.setEngine(nullptr);
}

// The loop seam view's ruler in the main window: a loop whose length puts
// a label of the left half 10 pixels before the seam. That label's text
// would run over the seam onto the right half's first label; it is left
// out, so the last columns before the seam show only the ruler and its
// ticks, while the halves keep their other labels. Kept as
// build/artefacts/loop_seam_ruler.png.
// A zone without a start-modulation range of its own: a sample in memory
// has its start modulated over the whole sample, one played from disk not
// at all; the S. Mod edit and the ruler's strip say the same. Kept as
// build/artefacts/sample_editor_start_mod_range.png.
TEST_F(X11SampleEditorTest, TheStartModulationEditAndTheRulersStripShowTheRangeTheVoicesUse)
{
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Mod", {{"sine1k.wav", "synth 1 sine 1000"}});
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = nullptr;
    WaveFormForm* wave = nullptr;
    SampleTimeScale* scale = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWaveRuler(window, view, panel, wave, scale));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    BZone* zone = program->zone(0);
    ASSERT_LT(zone->sampleStartModRange, 0) << "no range of its own";
    panel->refresh();
    settle(manager, frame);

    const QV::GP::Rect ruler = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, scale->rect());
    const QV::UIA::Point strip{ruler.left + std::min(ruler.width(), wave->viewWidth()) / 2, ruler.bottom - 1};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return strip; }, SampleTimeScale::kRangeColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, strip), rgb(SampleTimeScale::kRangeColour)) << "in memory: over the whole sample";
    EXPECT_EQ(panel->valueEdit(SampleEditorModule::kStartModEdit)->value(), 48000.0);
    keepScreenshot(id, "sample_editor_start_mod_range.png");

    // From disk: no range.
    zone->sample->playback.preloadSize = 65536;
    panel->refresh();
    settle(manager, frame);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return strip; }, SampleTimeScale::kStripLineColour));
    EXPECT_EQ(screenPixel(id, strip), rgb(SampleTimeScale::kStripLineColour)) << "from disk: none";
    EXPECT_EQ(panel->valueEdit(SampleEditorModule::kStartModEdit)->value(), 0.0);
    zone->sample->playback.preloadSize = 0;
}

// The ruler zoomed so that it labels every 100 ms: "100.0ms" is wider than
// half the labels' spacing, so the longer tick half-way between two labels
// falls under the text. It starts below the letters there, as the short
// ticks do: no tick colour in the rows and columns of any label's text.
// Kept as build/artefacts/sample_editor_ruler_ms_labels.png.
TEST_F(X11SampleEditorTest, TheRulersTicksStayBelowTheTextOfItsMillisecondLabels)
{
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Ruler", {{"sine1k.wav", "synth 1 sine 1000"}});
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = nullptr;
    WaveFormForm* wave = nullptr;
    SampleTimeScale* scale = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWaveRuler(window, view, panel, wave, scale));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    // 0.8 s across the view: eight labels, 100 ms apart.
    wave->zoomOnto(0, 38400);
    panel->refresh();
    settle(manager, frame);
    const QV::GP::Rect ruler = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, scale->rect());
    const auto corner = [&] { return QV::UIA::Point{ruler.left + 1, ruler.top + 1}; };
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, corner, SampleTimeScale::kBackgroundColour));
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    const std::vector<SampleTimeScale::Label>& labels = scale->labels();
    ASSERT_GE(labels.size(), 3u);
    const int32_t textRows = ruler.height() - scale->stripHeight - 4;
    int32_t crowded = 0;
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        const SampleTimeScale::Label& label = labels[i];
        // The half-way tick (labels sit 2 pixels right of their first tick).
        const int32_t halfWay = label.x - 2 + (labels[i + 1].x - label.x) / 2;
        if (halfWay < label.right)
            ++crowded;
        const int32_t x = ruler.left + (label.x - scale->rect().left);
        if (x < ruler.left || x + (label.right - label.x) > ruler.right)
            continue;
        EXPECT_EQ(pixelsOf(id, SampleTimeScale::kTickColour & 0xFFFFFF, x, ruler.top, label.right - label.x, textRows),
                  0)
            << "a tick through \"" << label.text << "\"";
    }
    EXPECT_GT(crowded, 0) << "labels wider than half their spacing: " << labels[1].text;
    keepScreenshot(id, "sample_editor_ruler_ms_labels.png");
}

TEST_F(X11SampleEditorTest, TheSeamViewsRulerKeepsEachHalfsLabelsOnItsSide)
{
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Seam", {{"sine1k.wav", "synth 1 sine 1000"}});
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = nullptr;
    WaveFormForm* wave = nullptr;
    SampleTimeScale* scale = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWaveRuler(window, view, panel, wave, scale));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    // The label interval of a half, in frames at 48 kHz, and a loop whose
    // end lies 10 frames (pixels, in the seam view) after a label's time.
    const int32_t half = scale->width() / 2;
    const int64_t interval = SampleTimeScale::labelIntervalMicros(double(half) / 48000.0, 4) * 48 / 1000;
    ASSERT_GT(interval, 0);
    const int64_t labelled = (28800 + interval - 1) / interval * interval;
    BZone* zone = program->zone(0);
    BLoop& loop = zone->loops[0];
    loop.mode = 3;
    loop.loopStart = loop.workingStart = 24000;
    loop.loopLength = loop.workingLength = int32_t(labelled - 24000 + 10);
    zone->editorState.selectedLoopIdx = 0;
    program->editor.loopSeamView = true;
    wave->layoutView(true);
    panel->refresh();
    settle(manager, frame);
    const QV::GP::Rect ruler = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, scale->rect());
    const int32_t seam = ruler.left + half;
    const auto corner = [&] { return QV::UIA::Point{ruler.left + 1, ruler.top + 1}; };
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, corner, SampleTimeScale::kBackgroundColour));
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    bool left = false;
    bool right = false;
    for (const SampleTimeScale::Label& label : scale->labels()) {
        const int32_t x = label.x - scale->rect().left;
        (x < half ? left : right) = true;
        if (x < half)
            EXPECT_LE(label.right - scale->rect().left, half) << label.text << " crosses the seam";
    }
    EXPECT_TRUE(left) << "the left half keeps the labels that fit";
    EXPECT_TRUE(right);
    // The 8 columns before the seam, down to the strip: the ruler's colour
    // and ticks only, no letters.
    const int32_t textRows = ruler.height() - scale->stripHeight - 4;
    const int32_t ground = pixelsOf(id, SampleTimeScale::kBackgroundColour & 0xFFFFFF, seam - 8, ruler.top, 8, textRows);
    const int32_t ticks = pixelsOf(id, SampleTimeScale::kTickColour & 0xFFFFFF, seam - 8, ruler.top, 8, textRows);
    EXPECT_EQ(ground + ticks, 8 * textRows) << "letters before the seam";
    // Letters there are, further left: the first label of the left half.
    const int32_t leftGround = pixelsOf(id, SampleTimeScale::kBackgroundColour & 0xFFFFFF, ruler.left, ruler.top,
                                        half - 12, textRows);
    const int32_t leftTicks = pixelsOf(id, SampleTimeScale::kTickColour & 0xFFFFFF, ruler.left, ruler.top,
                                       half - 12, textRows);
    EXPECT_LT(leftGround + leftTicks, (half - 12) * textRows - 20) << "the left half's labels drawn";
    {
        const auto png = qgl_test::artefactFolder() / "loop_seam_ruler.png";
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -id " + id + " | convert xwd:- -crop " + std::to_string(ruler.width() + 20) + "x" +
                      std::to_string(ruler.height() + 120) + "+" + std::to_string(std::max(ruler.left - 10, 0)) + "+" +
                      std::to_string(std::max(ruler.top - 10, 0)) + " +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
    }
}

// A sample of three and a half minutes, ten million frames at 48 kHz: the
// S.Start, S.End and S. Mod edits each have room for its eight digits, and
// the ruler zoomed onto the last frames gives each tick a label of its own,
// none rounded up to 60 seconds; so do the Sample Editor tab's selection
// start, end and length. Kept as build/artefacts/sample_editor_long_sample.png
// and sample_editor_long_selection.png.
TEST_F(X11SampleEditorTest, ALongSamplesFrameCountsAndLastMillisecondsReadWhole)
{
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Long", {{"long.wav", "synth 210 sine 1000"}});
    ASSERT_NE(program, nullptr);
    constexpr int32_t kFrames = 210 * 48000;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = nullptr;
    WaveFormForm* wave = nullptr;
    SampleTimeScale* scale = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWaveRuler(window, view, panel, wave, scale));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    program->zone(0)->sampleStartModRange = kFrames;
    // The last 30 ms across the view: labels 5 ms apart.
    wave->zoomOnto(kFrames - 1440, 1440);
    panel->refresh();
    settle(manager, frame);
    const QV::GP::Rect ruler = panelstest::X11ProgramWindowTest::shownInView(*wave, *view, scale->rect());
    const auto corner = [&] { return QV::UIA::Point{ruler.left + 1, ruler.top + 1}; };
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, corner, SampleTimeScale::kBackgroundColour));
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    for (int32_t editId : {SampleEditorModule::kSampleStartEdit, SampleEditorModule::kSampleEndEdit,
                           SampleEditorModule::kStartModEdit}) {
        ValueEditEx* edit = panel->valueEdit(editId);
        ASSERT_NE(edit, nullptr) << editId;
        ValueEditField* field = edit->valueField();
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->font(), nullptr);
        const std::string widest = std::to_string(kFrames);
        const auto& insets = field->panel().item().insets;
        EXPECT_LE(field->font()->textWidth(widest), field->rect().width() - insets[0] - insets[1])
            << editId << ": room for " << widest;
        if (editId == SampleEditorModule::kSampleEndEdit) {
            ASSERT_EQ(edit->value(), double(kFrames));
            // The digits in the field's own columns, the last one at its
            // right inset.
            const QV::GP::Rect shown = edit->editForm()->toWindow(field->rect());
            EXPECT_GT(pixelsOf(id, 0xE6E6E6u, shown.left, shown.top, shown.width(), shown.height()), 20)
                << "the frame count's digits";
        }
    }

    const std::vector<SampleTimeScale::Label>& labels = scale->labels();
    ASSERT_GE(labels.size(), 3u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].text.find("m60."), std::string::npos) << labels[i].text;
        if (i > 0)
            EXPECT_NE(labels[i].text, labels[i - 1].text) << "two ticks, one label";
    }
    // The first label's letters on the ruler: not all of its box is the
    // ruler's grey.
    const int32_t x = ruler.left + (labels[0].x - scale->rect().left);
    const int32_t w = labels[0].right - labels[0].x;
    const int32_t rows = ruler.height() - scale->stripHeight - 4;
    ASSERT_GT(w, 0);
    EXPECT_GT(w * rows - pixelsOf(id, SampleTimeScale::kBackgroundColour & 0xFFFFFF, x, ruler.top, w, rows), 10)
        << labels[0].text;
    keepScreenshot(id, "sample_editor_long_sample.png");

    // The Sample Editor tab's selection of all but the first frame: start,
    // end and length each show all eight of their digits.
    auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(panel->Form::findControl(SampleEditorModule::kLoopEditor));
    LoopEditSubForm* editor = pages ? pages->loopEditor() : nullptr;
    ASSERT_NE(editor, nullptr);
    editor->showPage(SampleEditorModule::kSampleEditPage);
    engine.setSampleSelectionStart(0, 0, 1, false);
    engine.setSampleSelectionLength(0, 0, kFrames - 1, false);
    auto* page = dynamic_cast<SEWaveEdit*>(editor->page());
    ASSERT_NE(page, nullptr);
    page->refreshTab();
    settle(manager, frame);
    const std::pair<int32_t, int32_t> shownValues[] = {
        {SEWaveEdit::kStartEdit, 1}, {SEWaveEdit::kEndEdit, kFrames}, {SEWaveEdit::kLengthEdit, kFrames - 1}};
    for (const auto& [editId, value] : shownValues) {
        auto* edit = dynamic_cast<ValueEditEx*>(page->findControl(editId));
        ASSERT_NE(edit, nullptr) << editId;
        ASSERT_EQ(edit->value(), double(value)) << editId;
        ValueEditField* field = edit->valueField();
        ASSERT_TRUE(field && field->font()) << editId;
        const auto& insets = field->panel().item().insets;
        const std::string widest = std::to_string(kFrames);
        EXPECT_LE(field->font()->textWidth(widest), field->rect().width() - insets[0] - insets[1])
            << editId << ": room for " << widest;
        // Beside its label, inside the page.
        const QV::QGL::Control* label = page->findControl(editId == SEWaveEdit::kStartEdit ? 927
                                                          : editId == SEWaveEdit::kEndEdit ? 926
                                                                                            : 925);
        ASSERT_NE(label, nullptr) << editId;
        EXPECT_LE(label->rect().right, edit->rect().left) << editId;
        EXPECT_LE(edit->rect().right, page->width()) << editId;
    }
    keepScreenshot(id, "sample_editor_long_selection.png");
    manager.setEngine(nullptr);
}

} // namespace

// The Sample Editor tab at one frame per pixel, on a sample whose first
// half is silent and whose second half is a tone, with a played range that
// ends in the silence: the jump to the sample end shows the tone, the
// sample's last frames, in the wave's upper half. Kept as
// build/artefacts/sample_editor_jump_to_end.png.
TEST_F(X11SampleEditorTest, TheSampleEditorTabsJumpToTheEndShowsTheSamplesLastFrames)
{
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Late", {{"late_tone.wav", "synth 0.25 sine 1000 pad 0.25 0"}});
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    zone->editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    zone->sampleEndWork = -20000;

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    zone->editorState.zoomScaleX = 1;
    zone->editorState.zoomFitted = true;
    wave->layoutView(true);
    wave->scrollTo({0, 0});
    panel->refresh();
    settle(window.manager, window.frame);
    WaveFormDisplay* display = wave->display();
    ASSERT_NE(display, nullptr);
    // The pane's columns while it shows the sample's start; the upper half of
    // the lane, clear of the mark silence leaves at the centre line.
    const QV::GP::Rect pane = shownInView(*wave, *view, display->rect());
    const int32_t width = std::min(wave->viewWidth(), 1280 - pane.left) - 8;
    const int32_t upper = display->height() / 2 - 4;
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const uint32_t colour = display->waveColour & 0xFFFFFFu;
    ASSERT_EQ(pixelsOf(id, colour, pane.left, pane.top, width, upper), 0) << "the silent start";

    auto* button = panel->switchAt(SampleEditorModule::kJumpToEndSwitch);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    const QV::GP::Rect at = shownInView(*panel, *view, button->rect());
    const QV::UIA::Point click = window.frame.clientToScreen({(at.left + at.right) / 2, (at.top + at.bottom) / 2});
    run("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 1");
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    settle(window.manager, window.frame);
    EXPECT_LT(wave->scrollOffset().x, 0) << "scrolled to the end";
    EXPECT_GT(pixelsOf(id, colour, pane.left, pane.top, width, upper), 100) << "the tone at the sample's end";
    keepScreenshot(id, "sample_editor_jump_to_end.png");
    window.manager.setEngine(nullptr);
}

// Menus of commands keep their own captions after a pick: the command menu
// still reads "Edit" once "restore loops from sample" ran from it, and the
// Sample Editor tab's undo list keeps its "v" once a fade is undone from it
// (no step's name); each plate is drawn as before the pick
// (build/artefacts/sample_editor_command_menus.png).
TEST_F(X11SampleEditorTest, CommandMenusKeepTheirCaptionsAfterAPick)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildTone(engine, "Commands");
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    run("xdotool mousemove 1279 799");
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));

    auto* commands = dynamic_cast<ButtonMenuControlWrapper*>(panel->Form::findControl(SampleEditorModule::kCommandMenu));
    ASSERT_NE(commands, nullptr);
    ASSERT_EQ(commands->text(), "Edit");
    const QV::GP::Rect commandsAt = shownInView(*panel, *view, commands->rect());
    const int32_t commandsPlate = platePixels(id, commandsAt);
    ASSERT_NO_FATAL_FAILURE(pickRow(window, *panel, *commands, 0)); // "restore loops from sample  "
    EXPECT_EQ(commands->text(), "Edit");
    EXPECT_EQ(platePixels(id, commandsAt), commandsPlate) << "the caption is drawn as before";

    // The Sample Editor tab: a fade in over frames 100 to 300, undone from
    // the undo list.
    auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(panel->Form::findControl(SampleEditorModule::kLoopEditor));
    LoopEditSubForm* editor = pages ? pages->loopEditor() : nullptr;
    ASSERT_NE(editor, nullptr);
    editor->showPage(SampleEditorModule::kSampleEditPage);
    settle(window.manager, window.frame);
    auto* page = dynamic_cast<SEWaveEdit*>(editor->page());
    ASSERT_NE(page, nullptr);
    engine.setSampleSelectionStart(0, 0, 100, false);
    engine.setSampleSelectionLength(0, 0, 200, false);
    ASSERT_TRUE(panel->transformSelection(0));
    page->refreshTab();
    settle(window.manager, window.frame);
    std::vector<std::string> steps;
    ASSERT_EQ(engine.listZoneEditHistory(0, 0, steps), 1);
    auto* undo = dynamic_cast<ButtonMenuControlWrapper*>(page->findControl(SEWaveEdit::kUndoMenu));
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), "v");
    const QV::GP::Rect undoAt = page->toWindow(undo->rect());
    const int32_t undoPlate = platePixels(id, undoAt);
    ASSERT_NO_FATAL_FAILURE(pickRow(window, *page, *undo, 0));
    EXPECT_EQ(engine.listZoneEditHistory(0, 0, steps), 0) << "the fade is undone";
    EXPECT_EQ(undo->text(), "v");
    EXPECT_EQ(platePixels(id, undoAt), undoPlate) << "no step's name on the button";
    keepScreenshot(id, "sample_editor_command_menus.png");
    window.manager.setEngine(nullptr);
}

// An instrument of two zones, a silent sample and a tone: the wave editor's
// ">" shows the next zone, whose tone then fills the wave's upper half, and
// "<" the previous one again; each zone keeps its own sample, and "<" on
// the first zone stays there. The window is kept as
// build/artefacts/sample_editor_next_zone.png.
TEST_F(X11SampleEditorTest, TheZoneStepsShowTheNeighbouringZoneAndLeaveTheSamples)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildSoxInstrument(
        engine, "Steps", {{"quiet.wav", "trim 0 0.25"}, {"tone1k.wav", "synth 0.25 sine 1000"}});
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->zoneCount(), 2);
    engine.selectOnlyZone(0, 0);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    WaveFormDisplay* display = wave->display();
    ASSERT_NE(display, nullptr);
    settle(window.manager, window.frame);
    const QV::GP::Rect pane = shownInView(*wave, *view, display->rect());
    const int32_t width = std::min(wave->viewWidth(), 1280 - pane.left) - 8;
    const int32_t upper = display->height() / 2 - 4;
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const uint32_t colour = display->waveColour & 0xFFFFFFu;
    ASSERT_EQ(pixelsOf(id, colour, pane.left, pane.top, width, upper), 0) << "the silent zone";

    const auto press = [&](int32_t control) {
        auto* button = panel->switchAt(control);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        const QV::GP::Rect at = shownInView(*panel, *view, button->rect());
        const QV::UIA::Point click = window.frame.clientToScreen({(at.left + at.right) / 2, (at.top + at.bottom) / 2});
        run("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 1");
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        settle(window.manager, window.frame);
    };
    const auto sampleOf = [&](int32_t zone) {
        const BZone* z = program->zone(zone);
        return z && z->sample ? z->sample->path.leaf().toText(false, BPath::kNativeStyle) : std::string();
    };

    ASSERT_NO_FATAL_FAILURE(press(SampleEditorModule::kNextSampleSwitch));
    EXPECT_EQ(panel->currentZoneIndex(), 1);
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "tone1k.wav");
    EXPECT_GT(pixelsOf(id, colour, pane.left, pane.top, width, upper), 100) << "the tone of the next zone";
    keepScreenshot(id, "sample_editor_next_zone.png");
    EXPECT_EQ(sampleOf(0), "quiet.wav");
    EXPECT_EQ(sampleOf(1), "tone1k.wav");

    ASSERT_NO_FATAL_FAILURE(press(SampleEditorModule::kPreviousSampleSwitch));
    EXPECT_EQ(panel->currentZoneIndex(), 0);
    EXPECT_EQ(pixelsOf(id, colour, pane.left, pane.top, width, upper), 0) << "the silent zone again";
    ASSERT_NO_FATAL_FAILURE(press(SampleEditorModule::kPreviousSampleSwitch));
    EXPECT_EQ(panel->currentZoneIndex(), 0) << "the first zone has no previous one";
    EXPECT_EQ(sampleOf(0), "quiet.wav");
    EXPECT_EQ(sampleOf(1), "tone1k.wav");
    window.manager.setEngine(nullptr);
}

// The "Sync / Slice" page of a zone alone in its sampler group: a click on
// "Use Beatmachine" puts the group into the beat machine with the sync
// flag, the switch lit and the loop editor's sync switch with it; a second
// click gives the sampler back, both switches off again. The window is kept
// as build/artefacts/sample_editor_beat_machine.png.
TEST_F(X11SampleEditorTest, UseBeatmachineSyncsTheZonesGroupAndASecondClickUndoesIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildTone(engine, "Beats");
    ASSERT_NE(program, nullptr);
    program->zone(0)->editorState.curEditorTab = 1; // "Sync / Slice"
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(panel->Form::findControl(SampleEditorModule::kLoopEditor));
    LoopEditSubForm* editor = pages ? pages->loopEditor() : nullptr;
    ASSERT_NE(editor, nullptr);
    auto* page = dynamic_cast<SETempoSync*>(editor->page());
    ASSERT_NE(page, nullptr) << "the zone's Sync / Slice page";
    QV::QGL::SwitchControl* beats = page->switchAt(SETempoSync::kBeatMachine);
    QV::QGL::SwitchControl* synced = editor->switchAt(LoopEditSubForm::kSyncActive);
    ASSERT_NE(beats, nullptr);
    ASSERT_NE(synced, nullptr);
    run("xdotool mousemove 1279 799");
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect at = page->toWindow(beats->rect());
    const QV::UIA::Point plate{at.left + 2, at.top + 2};
    const std::string offLook = screenPixel(id, plate);
    const BGroup& group = *program->group(program->zone(0)->groupIndex);
    ASSERT_EQ(group.sourceMode.type, BParSrcMode::kSampler);

    const auto click = [&] {
        const QV::UIA::Point p = window.frame.clientToScreen({(at.left + at.right) / 2, (at.top + at.bottom) / 2});
        run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        run("xdotool mousemove 1279 799");
        settle(window.manager, window.frame);
    };
    click();
    const BGroup& now = *program->group(program->zone(0)->groupIndex);
    EXPECT_EQ(program->groupCount(), 1) << "a lone zone keeps its group";
    EXPECT_EQ(now.sourceMode.type, BParSrcMode::kSliceMachine);
    EXPECT_TRUE(now.sourceMode.syncedToZoneTempo()) << "the sync flag";
    EXPECT_GT(beats->value(), 0);
    EXPECT_GT(synced->value(), 0);
    EXPECT_NE(screenPixel(id, plate), offLook) << "the switch is drawn lit";
    keepScreenshot(id, "sample_editor_beat_machine.png");

    run("sleep 1"); // a second click, not a double click
    click();
    EXPECT_EQ(now.sourceMode.type, BParSrcMode::kSampler);
    EXPECT_FALSE(now.sourceMode.syncedToZoneTempo());
    EXPECT_EQ(beats->value(), 0);
    EXPECT_EQ(synced->value(), 0);
    EXPECT_EQ(screenPixel(id, plate), offLook);
    window.manager.setEngine(nullptr);
}

// The wave view's zoom band lies over the loops bar, the handles and the
// wave: outside zoom mode it leaves the mouse to them. A zone with a loop
// from frame 6000 in the Sample Loop tab: dragging the loop's start edge
// 40 pixels left moves the loop's start 40 pixels' worth of frames, the
// sample start handle dragged right moves the sample start, and an Alt
// drag over the wave still zooms onto the band. The window is kept as
// build/artefacts/sample_editor_loop_drag.png.
TEST_F(X11SampleEditorTest, TheLoopsBarAndHandlesUnderTheZoomBandTakeTheMouse)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Loops", {{"tone1k.wav", "synth 0.25 sine 1000"}});
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    engine.setLoopMode(0, 0, 0, BLoop::kModeUntilEnd);
    engine.setLoopStart(0, 0, 0, 6000, false, false, false);
    engine.setLoopEnd(0, 0, 0, 4000, false, false, false);
    zone->editorState.selectedLoopIdx = 0;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    settle(window.manager, window.frame);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    SampleLoopsControl* loops = wave->loops();
    ASSERT_NE(loops, nullptr);
    ASSERT_TRUE(loops->isVisible());
    const int32_t zoom = zone->editorState.zoomScaleX;
    ASSERT_GT(zoom, 1);
    const auto drag = [&](QV::UIA::Point from, int32_t dx, const char* keys) {
        const QV::UIA::Point a = window.frame.clientToScreen(from);
        const std::string down = std::string(*keys ? "keydown " : "") + keys;
        const std::string up = std::string(*keys ? " keyup " : "") + keys;
        run("xdotool mousemove " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + down + " mousedown 1");
        for (int32_t step = 1; step <= 4; ++step)
            run("xdotool mousemove " + std::to_string(a.x + dx * step / 4) + " " + std::to_string(a.y));
        run("xdotool mouseup 1" + up);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
        settle(window.manager, window.frame);
    };

    // The start edge, in the bar's upper rows above its label band.
    const QV::GP::Rect bar = wave->toWindow(loops->rect());
    const QV::GP::Rect shownWave = wave->toWindow(wave->display()->rect());
    ASSERT_NO_FATAL_FAILURE(drag({shownWave.left + 6000 / zoom, bar.top + 3}, -40, ""));
    EXPECT_LT(zone->loops[0].loopStart, 6000 - 30 * zoom) << "the loop's start followed the edge";
    EXPECT_GT(zone->loops[0].loopStart, 6000 - 50 * zoom);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const int32_t edge = shownWave.left + zone->loops[0].loopStart / zoom;
    EXPECT_NE(screenPixel(id, {edge + 3, bar.top + 3}), screenPixel(id, {edge - 6, bar.top + 3}))
        << "the loop is drawn from its new start";
    keepScreenshot(id, "sample_editor_loop_drag.png");

    // The sample start handle at the foot of the wave.
    ASSERT_NO_FATAL_FAILURE(drag({shownWave.left + 2, shownWave.bottom - 4}, 30, ""));
    EXPECT_GT(zone->sampleStartWork, 20 * zoom) << "the sample start followed its handle";

    // Alt and a drag over the wave: the view zooms onto the band.
    ASSERT_NO_FATAL_FAILURE(drag({shownWave.left + 100, shownWave.top + 20}, 100, "alt"));
    EXPECT_LT(zone->editorState.zoomScaleX, zoom) << "zoomed in";
    window.manager.setEngine(nullptr);
}

// On the Sync / Slice tab the automatic grid's sensitivity lines lie over
// the wave: at the least sensitivity at its edges, they leave the rows at
// its foot to the sample start and end handles, which take their drags
// there; dragging the top line halfway to the middle sets half the
// sensitivity, and the line stays where it was dropped. The window is kept
// as build/artefacts/sample_editor_auto_grid_lines.png.
TEST_F(X11SampleEditorTest, TheAutomaticGridsSensitivityLinesDragAndLeaveTheHandlesTheirRows)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildSoxInstrument(
        engine, "Slices", {{"beeps.wav", "synth 0.1 sine 1000 pad 0 0.1 : synth 0.1 sine 1500 pad 0 0.1"}});
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    zone->editorState.curEditorTab = SampleEditorModule::kSyncSlicePage;
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->setGridMode(BZone::kGridModeAuto), 0);
    panel->setSliceSensitivity(0.0f, false);
    panel->refresh();
    settle(window.manager, window.frame);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->endHandle()->isEnabled());
    auto* overlay = dynamic_cast<SliceSensOverlay*>(
        static_cast<QV::QGL::Form*>(panel)->findControl(SampleEditorModule::kSensitivityOverlay));
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isVisible());
    const int32_t zoom = zone->editorState.zoomScaleX;
    ASSERT_GT(zoom, 1);
    const int32_t frames = zone->sample->playback.frameCount;
    // Shift: the handles move at a quarter of the pointer's speed and do
    // not snap to the slices.
    const auto drag = [&](QV::UIA::Point from, int32_t dx, int32_t dy, bool shift) {
        const QV::UIA::Point a = window.frame.clientToScreen(from);
        run("xdotool mousemove " + std::to_string(a.x) + " " + std::to_string(a.y) + (shift ? " keydown shift" : "") +
            " mousedown 1");
        for (int32_t step = 1; step <= 4; ++step)
            run("xdotool mousemove " + std::to_string(a.x + dx * step / 4) + " " + std::to_string(a.y + dy * step / 4));
        run(std::string("xdotool mouseup 1") + (shift ? " keyup shift" : ""));
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
        settle(window.manager, window.frame);
    };
    const QV::GP::Rect shownWave = wave->toWindow(wave->display()->rect());
    const QV::GP::Rect shownView = wave->toWindow(wave->clientRect());
    const int32_t foot = std::min(shownWave.bottom, shownView.bottom) - 3;
    // The end handle's foot, a few pixels left of the sample's last frame,
    // dragged 40 pixels left; the start handle's 40 pixels right.
    ASSERT_NO_FATAL_FAILURE(drag({shownWave.left + frames / zoom - 4, foot}, -40, 0, true));
    EXPECT_LT(zone->sampleEndWork, -5 * zoom) << "the sample end followed its handle";
    ASSERT_NO_FATAL_FAILURE(drag({shownWave.left + 3, foot}, 40, 0, true));
    EXPECT_GT(zone->sampleStartWork, 5 * zoom) << "the sample start followed its handle";
    EXPECT_EQ(zone->slicerSens, 0.0f) << "the sensitivity lines were left alone";

    // The top line, on the overlay's top row, dragged halfway to the middle.
    const QV::GP::Rect lines = panel->toWindow(overlay->rect());
    const int32_t half = lines.height() / 2;
    ASSERT_GT(half, 8);
    ASSERT_NO_FATAL_FAILURE(drag({lines.left + 200, lines.top + 1}, 0, half / 2, false));
    EXPECT_NEAR(zone->slicerSens, 0.5f, 0.1f) << "half the way, half the sensitivity";
    EXPECT_NEAR(overlay->distance(), half / 2, 2) << "the line stays where it was dropped";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "sample_editor_auto_grid_lines.png");
    window.manager.setEngine(nullptr);
}

// A click into the wave gives the wave editor the keys: the main keyboard's
// '+' (Shift and '=' on a US layout) then zooms the view in, so the tone of
// the sample's first half reaches columns that showed its silent second
// half, and '-' zooms out again; a click on the Sample Editor tab's
// selection over the wave gives it the keys too
// (build/artefacts/sample_editor_plus_zoom.png).
TEST_F(X11SampleEditorTest, PlusAndMinusZoomTheWaveOnceAClickGaveItTheKeys)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = buildSoxInstrument(engine, "Keys", {{"half_tone.wav", "synth 0.25 sine 1000 pad 0 0.25"}});
    ASSERT_NE(program, nullptr);
    BZone* zone = program->zone(0);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    WaveFormDisplay* display = wave->display();
    ASSERT_NE(display, nullptr);
    // 40 frames a column: the tone ends at column 300.
    zone->editorState.zoomScaleX = 40;
    zone->editorState.zoomFitted = true;
    wave->layoutView(true);
    wave->scrollTo({0, 0});
    panel->refresh();
    settle(window.manager, window.frame);
    const QV::GP::Rect shown = shownInView(*wave, *view, display->rect());
    ASSERT_GT(std::min(wave->viewWidth(), 1280 - shown.left), 420);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const uint32_t colour = display->waveColour & 0xFFFFFFu;
    const int32_t upper = display->height() / 2 - 4;
    // Columns 340 to 400: silence at this zoom, the tone at twice it.
    const auto toneThere = [&] { return pixelsOf(id, colour, shown.left + 340, shown.top, 60, upper); };
    ASSERT_EQ(toneThere(), 0) << "the silent half";

    const QV::UIA::Point click = window.frame.clientToScreen({shown.left + 100, shown.top + display->height() / 2});
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 1").exitCode,
              0);
    settle(window.manager, window.frame);
    ASSERT_TRUE(panel->isSelected()) << "the click gave the wave editor the keys";

    ASSERT_EQ(run("xdotool key plus").exitCode, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(zone->editorState.zoomScaleX, 20) << "'+' zooms in";
    wave->scrollTo({0, 0});
    settle(window.manager, window.frame);
    uia_test::pumpUntil(*session.application, backend, [&] { return toneThere() > 0; }, 3);
    EXPECT_GT(toneThere(), 100) << "the tone drawn over twice the columns";
    keepScreenshot(id, "sample_editor_plus_zoom.png");

    ASSERT_EQ(run("xdotool key minus").exitCode, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(zone->editorState.zoomScaleX, 40) << "'-' zooms out";

    // In the Sample Editor tab the selection lies over the wave and takes
    // the click: the click still gives the wave editor the keys.
    auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(panel->Form::findControl(SampleEditorModule::kLoopEditor));
    LoopEditSubForm* editor = pages ? pages->loopEditor() : nullptr;
    ASSERT_NE(editor, nullptr);
    editor->showPage(SampleEditorModule::kSampleEditPage);
    panel->setSelected(false);
    settle(window.manager, window.frame);
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 1").exitCode,
              0);
    settle(window.manager, window.frame);
    EXPECT_EQ(zone->editorState.editCursor, 100 * 40) << "the click placed the edit cursor";
    ASSERT_TRUE(panel->isSelected()) << "the click on the selection gave the wave editor the keys";
    ASSERT_EQ(run("xdotool key plus").exitCode, 0);
    settle(window.manager, window.frame);
    EXPECT_EQ(zone->editorState.zoomScaleX, 20) << "'+' zooms in in the Sample Editor tab too";
    window.manager.setEngine(nullptr);
}

// An instrument saved with two samples, one of which is deleted before it
// is loaded again: the loader keeps the missing file's zone (with its
// length but no audio). Its wave would be a flat line, the look of a
// silent sample, so the wave view says over it which file is missing; the
// zone beside it, whose file is there, shows its wave and no message
// (build/artefacts/sample_editor_missing_file.png).
TEST_F(X11SampleEditorTest, AZoneWhoseSampleFileIsMissingSaysSoOverItsFlatWave)
{
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    BEngine engine;
    ASSERT_NE(buildSoxInstrument(engine, "Gone",
                                 {{"gone.wav", "synth 0.5 sine 1000"}, {"kept.wav", "synth 0.5 sine 1000"}}),
              nullptr);
    const std::filesystem::path file = temp.path() / "gone.zqi";
    ASSERT_EQ(engine.savePatchFile(0, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
    engine.rack().removeBank(0);
    std::filesystem::remove(temp.path() / "gone.wav");
    ASSERT_EQ(LoadPatchFile(engine, 0, -1, diskPath(file), true, false, false, false, false, nullptr), 0);
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->zoneCount(), 2);
    ASSERT_NE(program->zone(0)->sample, nullptr) << "the zone keeps its missing sample";
    ASSERT_FALSE(program->zone(0)->sample->audioInMemory());

    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    WaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr);
    QV::QGL::LabelControl* message = wave->messageLabel();
    ASSERT_NE(message, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "gone.wav");
    EXPECT_TRUE(message->isVisible()) << "the missing file is named over the wave";
    EXPECT_EQ(message->text(), std::string(WaveFormForm::kMissingFileText) + "gone.wav");
    const QV::GP::Rect label = shownInView(*wave, *view, message->rect());
    const QV::GP::Rect area = shownInView(*wave, *view, wave->display()->rect());
    EXPECT_GE(label.left, area.left);
    EXPECT_LE(label.right, area.left + wave->viewWidth()) << "the whole message lies in the view";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "sample_editor_missing_file.png");

    // A click on the wave, as after a passing notice, leaves it: the file
    // is still missing.
    if (zt::haveProgram("xdotool")) {
        const QV::UIA::Point onWave = window.frame.clientToScreen({area.left + 20, (area.top + area.bottom) / 2});
        run("xdotool mousemove " + std::to_string(onWave.x) + " " + std::to_string(onWave.y) + " click 1");
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 1);
        run("xdotool mousemove 1279 799");
        settle(window.manager, window.frame);
        EXPECT_TRUE(message->isVisible()) << "a click took the missing file's message away";
    }

    // The next zone's file is there: its wave, and the message goes.
    program->editor.masterZoneIdx = 1;
    panel->refresh();
    settle(window.manager, window.frame);
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "kept.wav");
    EXPECT_FALSE(message->isVisible()) << message->text();
    // The missing file's reads raised the program's notice of a vanished
    // sample; later tests start without it.
    takeSampleMissing();
    window.manager.setEngine(nullptr);
}

// Resting on the sample's name shows its path as a hint; the pointer going
// straight from the name out of the panel (to the browser beside it) takes
// the hint with it instead of leaving it over the other panels.
TEST_F(X11SampleEditorTest, TheSamplePathsHintLeavesWithThePointer)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    ASSERT_NE(buildSoxInstrument(engine, "Hint", {{"named.wav", "synth 0.5 sine 1000"}}), nullptr);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    SampleEditorModule* panel = openWaveEditor(window, view);
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(window.manager, window.frame);
    QV::QGL::LabelControl* name = panel->labelAt(SampleEditorModule::kSampleNameLabel);
    ASSERT_NE(name, nullptr);
    const QV::GP::Rect r = static_cast<QV::QGL::Form*>(panel)->toWindow(name->rect());
    const QV::UIA::Point over = window.frame.clientToScreen({r.left + 5, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(over.x - 2) + " " + std::to_string(over.y) + " mousemove " +
        std::to_string(over.x) + " " + std::to_string(over.y));
    uia_test::pumpUntil(*session.application, backend, [&] { return window.manager.hintControl() != nullptr; }, 100);
    auto* hint = dynamic_cast<QV::QGL::LabelControl*>(window.manager.hintControl());
    ASSERT_NE(hint, nullptr) << "no hint showed";
    EXPECT_NE(hint->text().find("named.wav"), std::string::npos) << hint->text();
    const QV::GP::Rect panelRect = static_cast<QV::QGL::Form*>(panel)->toWindow(
        {0, 0, static_cast<QV::QGL::Form*>(panel)->width(), static_cast<QV::QGL::Form*>(panel)->height()});
    ASSERT_GT(panelRect.left, 40) << "room beside the panel";
    const QV::UIA::Point outside = window.frame.clientToScreen({20, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(outside.x) + " " + std::to_string(outside.y));
    uia_test::pumpUntil(*session.application, backend, [&] { return window.manager.hintControl() == nullptr; }, 20);
    EXPECT_EQ(window.manager.hintControl(), nullptr) << "the hint stays after the pointer left the panel";
    window.manager.hideHint();
    window.manager.setEngine(nullptr);
}
