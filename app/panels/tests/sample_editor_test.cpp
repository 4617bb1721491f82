// The wave editor made from its program form (34, with the wave view form
// 56) by the edit view's host control, on a real engine instrument whose
// zone plays a sox tone: what the refresh shows with and without a zone,
// the edits by the panel's operations, each undone with the instrument's
// file back byte for byte, the refusals, the wave view's zoom steps, and
// the prelisten rendered offline.
#include "panels_test_support.h"

#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"
#include "app/panels/wave_zoom.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/sample_boundary.h"
#include "ui/controls/sample_loops.h"
#include "ui/controls/sample_time_scale.h"
#include "ui/controls/selection_ctrl.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/wave_form_display.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_platform.h"
#include "platform/window/message_queue.h"
#include "platform/window/window_system.h"

#include "engine/edit/engine_clipboard_access.h"
#include "engine/edit/zone_meter_edits.h"
#include "engine/instrument/instrument.h"
#include "engine/model/engine.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/patchio/patch_data_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

class SampleEditorTest : public panelstest::PanelsTest {
protected:
    static constexpr int32_t kAddress = 0;
    static constexpr int32_t kFrames = 22050;

    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        silenceMultiView();
        wav = temp.path() / "tone.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 1 sine 440").exitCode, 0);
    }
    void build(bool withZone = true)
    {
        zt::InstrumentRecipe recipe;
        recipe.name = "Wave";
        recipe.zones.push_back({wav});
        std::string error;
        program = zt::buildInstrument(*engine, recipe, kAddress, error);
        ASSERT_NE(program, nullptr) << error;
        engine->rack().setCurrentInstrument(kAddress);
        program->editor.masterZoneIdx = withZone ? 0 : -1;
        control = addToHost<InstEditSubFormCtrl>(InstEditSubFormCtrl::className(), SampleEditorModule::className(),
                                                 SampleEditorModule::kFormId, 1, {0, 0, 633, 364});
        ASSERT_NE(control, nullptr);
        control->setVisible(true);
        panel = dynamic_cast<SampleEditorModule*>(control->panel());
        ASSERT_NE(panel, nullptr);
        wave = panel->waveForm();
        ASSERT_NE(wave, nullptr);
        panel->refresh();
    }
    BZone& zone() { return *engine->rack().program(kAddress)->zone(0); }
    std::string menuTexts(int32_t id)
    {
        auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(panel->menuAt(id));
        EXPECT_NE(menu, nullptr);
        std::string out;
        for (int32_t i = 0; menu && i < menu->model().itemCount(); ++i)
            out += menu->model().item(i)->text + "(" + std::to_string(menu->model().item(i)->id) + ")|";
        return out;
    }
    std::string saved(const std::string& name)
    {
        // The instrument as its undo snapshot writes it, always under the
        // same name (the file holds its own path).
        (void)name;
        const std::filesystem::path file = temp.path() / "snapshot.zqi";
        EXPECT_EQ(SER::writeUndoSnapshot(*engine, kAddress, diskPath(file)), 0);
        std::ifstream in(file, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Every container item carries a fresh 16-byte id.
        const std::string tag("hsvq\x01\0\0\0\0\0\0\0", 12);
        for (size_t at = bytes.find(tag); at != std::string::npos && at + 28 <= bytes.size(); at = bytes.find(tag, at + 28))
            std::fill_n(bytes.begin() + std::ptrdiff_t(at + 12), 16, '\0');
        return bytes;
    }

    std::filesystem::path wav;
    BProgram* program = nullptr;
    InstEditSubFormCtrl* control = nullptr;
    SampleEditorModule* panel = nullptr;
    WaveFormForm* wave = nullptr;
};

// --- Refresh ------------------------------------------------------------------------------------------

TEST_F(SampleEditorTest, WithoutAZoneTheEditsAreUndefinedTheMenusSaySoAndTheOverlaysHide)
{
    ASSERT_NO_FATAL_FAILURE(build(false));
    for (int32_t id : {SampleEditorModule::kSampleStartEdit, SampleEditorModule::kSampleEndEdit,
                       SampleEditorModule::kStartModEdit}) {
        ValueEditEx* edit = panel->valueEdit(id);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->valueField(), nullptr);
        EXPECT_TRUE(edit->valueField()->isUndefined()) << id;
    }
    EXPECT_EQ(menuTexts(SampleEditorModule::kSnapMenu), "<no zone selected>(-1)|");
    EXPECT_EQ(menuTexts(SampleEditorModule::kCommandMenu), "<no zone selected>(-1)|");
    for (int32_t id : {SampleEditorModule::kSampleNameLabel, SampleEditorModule::kBitsLabel,
                       SampleEditorModule::kRateLabel, SampleEditorModule::kLengthLabel})
        EXPECT_EQ(panel->labelAt(id)->text(), "-") << id;
    EXPECT_FALSE(wave->loops()->isVisible());
    EXPECT_FALSE(wave->startHandle()->isVisible());
    EXPECT_FALSE(wave->endHandle()->isVisible());
    EXPECT_EQ(wave->shownZone(), -1);
}

TEST_F(SampleEditorTest, TheStartModulationEditShowsTheRangeTheVoicesUse)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ValueEditEx* edit = panel->valueEdit(SampleEditorModule::kStartModEdit);
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char* what;
        int32_t own;
        bool streamed;
        double shown;
    };
    for (const Case& c : {Case{"no range of its own, in memory: the whole sample", -1, false, double(kFrames)},
                          Case{"no range of its own, from disk: none", -1, true, 0.0},
                          Case{"its own range", 700, false, 700.0}}) {
        zone().sampleStartModRange = zone().sampleStartModRangeWork = c.own;
        zone().sample->playback.preloadSize = c.streamed ? 65536 : 0;
        panel->refresh();
        EXPECT_EQ(edit->value(), c.shown) << c.what;
    }
    zone().sample->playback.preloadSize = 0;
}

TEST_F(SampleEditorTest, AZoneShowsItsSampleRangeMenusAndFitsTheZoomOnlyWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE(build());
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kSampleNameLabel)->text(), "tone.wav");
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kBitsLabel)->text(), "16");
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kRateLabel)->text(), "22050");
    EXPECT_EQ(panel->labelAt(SampleEditorModule::kLengthLabel)->text(), "1.00s");
    EXPECT_EQ(zone().sampleEndWork, 0);
    EXPECT_EQ(panel->valueEdit(SampleEditorModule::kSampleEndEdit)->value(), double(kFrames))
        << "an end offset of 0 shows the frame count";
    EXPECT_EQ(panel->valueEdit(SampleEditorModule::kSampleStartEdit)->value(), 0.0);
    EXPECT_EQ(menuTexts(SampleEditorModule::kSnapMenu),
              "snap loop to zero crossing  (9)|snap loop to value crossing  (10)|");
    EXPECT_EQ(menuTexts(SampleEditorModule::kCommandMenu), "restore loops from sample  (13)|to all selected zones  (17)|");
    EXPECT_TRUE(wave->startHandle()->isVisible());

    // Fitted to the view: the frames over the width, rounded up.
    const int32_t width = wave->viewWidth();
    ASSERT_GT(width, 0);
    EXPECT_TRUE(zone().editorState.zoomFitted);
    EXPECT_EQ(zone().editorState.zoomScaleX, (kFrames + width - 1) / width);
    // Kept while the flag is on and the width the same; fitted again when
    // the flag is off.
    zone().editorState.zoomScaleX = 3;
    panel->refresh();
    EXPECT_EQ(zone().editorState.zoomScaleX, 3);
    zone().editorState.zoomFitted = false;
    panel->refresh();
    EXPECT_EQ(zone().editorState.zoomScaleX, (kFrames + width - 1) / width);

    // In the sample editor page the command menu stays empty and cannot
    // open.
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    panel->refresh();
    EXPECT_EQ(menuTexts(SampleEditorModule::kCommandMenu), "");
    EXPECT_TRUE(panel->onControlEvent(SampleEditorModule::kCommandMenu, SampleEditorModule::kMenuAboutToOpenEvent, 0));
    EXPECT_EQ(boxTexts().back(), "Not possible in edit mode!");
}

// --- Edits, each undone ---------------------------------------------------------------------------------

TEST_F(SampleEditorTest, EachEditIsUndoneWithTheInstrumentFileBackByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(build());
    panelstest::TestUndoStore undo(*engine, temp.path());
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> edit;
        std::function<void(const BZone&)> check;
    };
    const Case cases[] = {
        {"loop activation with none defined",
         [] {},
         [&] { panel->selectLoop(8); },
         [](const BZone& z) {
             EXPECT_EQ(z.editorState.selectedLoopIdx, 0);
             EXPECT_EQ(z.loops[0].mode, BLoop::kModeUntilEnd);
             EXPECT_EQ(z.loops[0].loopStart, 0);
             EXPECT_EQ(z.loops[0].loopLength, kFrames);
         }},
        {"loop start dragged: the end stays",
         [&] { panel->selectLoop(0); },
         [&] {
             panel->setLoopStart(1000, false, true);
             panel->setLoopStart(2000, false, false);
         },
         [](const BZone& z) {
             EXPECT_EQ(z.loops[0].loopStart, 2000);
             EXPECT_EQ(z.loops[0].loopStart + z.loops[0].loopLength, kFrames);
         }},
        {"loop end within 4 frames of the start",
         [&] {
             panel->selectLoop(0);
             panel->setLoopStart(5000, false, false);
         },
         [&] { panel->setLoopEnd(5002, false, false); },
         [](const BZone& z) { EXPECT_EQ(z.loops[0].loopStart + z.loops[0].loopLength, 5004); }},
        {"sample start from a pointer beyond the sample",
         [] {},
         [&] { panel->setSampleStart(10 * kFrames, false); },
         [](const BZone& z) { EXPECT_LE(z.sampleStartWork, kFrames - 4); }},
    };
    EXPECT_TRUE(saved("a") == saved("b")) << "the same instrument writes the same bytes";
    // Once through a restore, so that what a restore fills in (the builder
    // leaves it) is there on both sides.
    engine->startUndoHistory(kAddress);
    engine->instrumentChanged(kAddress, 0, 0, 0);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        // Being edited: the instrument's unsaved mark is on before and after.
        engine->setInstrumentChanged(kAddress, true, true);
        engine->startUndoHistory(kAddress);
        const std::string before = saved("before.zqi");
        c.edit();
        c.check(zone());
        ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
        const std::string after = saved("after.zqi");
        const auto differs = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
        EXPECT_TRUE(after == before) << "the bytes differ from " << (differs.first - before.begin()) << " of "
                                     << before.size() << " (after: " << after.size() << ")";
    }
}

TEST_F(SampleEditorTest, CuttingDeletingOrCroppingTheWholeSampleIsRefusedCopyingIsNot)
{
    ASSERT_NO_FATAL_FAILURE(build());
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    zone().editorState.selectionStart = 0;
    zone().editorState.selectionLength = kFrames;
    const std::string before = saved("before.zqi");
    for (int32_t command : {SampleEditorModule::kCutCommand, SampleEditorModule::kDeleteCommand}) {
        EXPECT_FALSE(panel->sampleEditCommand(command)) << command;
        EXPECT_EQ(boxTexts().back(), "This operation would leave a zero-length sample, which is not allowed");
        EXPECT_EQ(zone().sample->playback.frameCount, kFrames);
    }
    // A crop of the whole sample would keep all of it; a paste of a clipboard
    // that holds no audio (zones were copied last) has nothing to insert.
    EXPECT_FALSE(panel->sampleEditCommand(SampleEditorModule::kCropCommand));
    EXPECT_EQ(boxTexts().back(), "The selection is the whole sample: there is nothing to crop.");
    ASSERT_TRUE(engineClipboard().put(BEngineClipboard::kZonesEntry, {1, 2, 3}));
    EXPECT_FALSE(panel->sampleEditCommand(SampleEditorModule::kPasteCommand));
    EXPECT_EQ(boxTexts().back(), "Nothing to paste: copy or cut a part of a sample first.");
    EXPECT_EQ(zone().sample->playback.frameCount, kFrames);
    const size_t boxes = boxTexts().size();
    EXPECT_TRUE(panel->sampleEditCommand(SampleEditorModule::kCopyCommand));
    EXPECT_EQ(boxTexts().size(), boxes) << "copying the whole sample asks nothing";
    EXPECT_TRUE(saved("after.zqi") == before);
    // python3 reads the sample file: its frames are the sox tone's still.
    const auto result = zt::runCommand("python3 -c \"import wave; print(wave.open('" + wav.string() + "').getnframes())\"");
    EXPECT_EQ(result.output, std::to_string(kFrames) + "\n");
    // Nothing selected: a message, nothing else.
    zone().editorState.selectionLength = 0;
    EXPECT_FALSE(panel->sampleEditCommand(SampleEditorModule::kDeleteCommand));
    EXPECT_EQ(boxTexts().back(), "Nothing selected!");
}

// The S.Start and S.End edits above the wave show the sample as it is in
// the Sample Editor tab too: after a crop the end is the new frame count,
// not the old sample's.
TEST_F(SampleEditorTest, TheSampleRangeEditsFollowACropInTheSampleEditorTab)
{
    ASSERT_NO_FATAL_FAILURE(build());
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    zone().editorState.selectionStart = 1000;
    zone().editorState.selectionLength = 500;
    ASSERT_TRUE(panel->sampleEditCommand(SampleEditorModule::kCropCommand));
    ASSERT_EQ(zone().sample->playback.frameCount, 500);
    EXPECT_EQ(panel->valueEdit(SampleEditorModule::kSampleEndEdit)->value(), 500.0);
    EXPECT_EQ(panel->valueEdit(SampleEditorModule::kSampleStartEdit)->value(), 0.0);
}

TEST_F(SampleEditorTest, TheTempoDragStopsAtTwentyAndFourHundredAndATempoOfZeroIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_EQ(panel->setGridMode(BZone::kGridModeFixed), 0);
    EXPECT_EQ(panel->lastGridMode(), BZone::kGridModeFixed);
    float tempo = 0.0f;
    const auto current = [&] {
        EXPECT_EQ(engine->zoneTempo(kAddress, 0, tempo), 0);
        return tempo;
    };
    zone().editorState.zoomReference = zone().editorState.zoomScaleX;
    panel->dragTempo(-100000);
    EXPECT_NEAR(current(), 400.0f, 0.5f);
    panel->dragTempo(100000);
    EXPECT_NEAR(current(), 20.0f, 0.5f);
    panel->setZoneTempo(0.0f, false);
    EXPECT_NEAR(current(), 20.0f, 0.5f) << "ignored";
    panel->setZoneTempo(120.0f, false);
    EXPECT_NEAR(current(), 120.0f, 0.5f);
    ASSERT_EQ(panel->setGridMode(BZone::kGridModeAuto), 0);
    EXPECT_EQ(panel->lastGridMode(), BZone::kGridModeAuto);
    ASSERT_EQ(panel->setGridMode(BZone::kGridModeNone), 0);
    EXPECT_EQ(panel->lastGridMode(), BZone::kGridModeAuto) << "no grid is not remembered";
    panel->dragTempo(50);
    EXPECT_NEAR(current(), 120.0f, 0.5f) << "without a grid the drag changes nothing";
}

TEST_F(SampleEditorTest, ATempoDragOnTheRulerIsOneUndoStepThatMarksTheInstrumentChanged)
{
    ASSERT_NO_FATAL_FAILURE(build());
    panelstest::TestUndoStore undo(*engine, temp.path());
    ASSERT_EQ(panel->setGridMode(BZone::kGridModeFixed), 0);
    zone().editorState.zoomReference = zone().editorState.zoomScaleX;
    float before = 0.0f, tempo = 0.0f;
    ASSERT_EQ(engine->zoneTempo(kAddress, 0, before), 0);
    engine->setInstrumentChanged(kAddress, true, false);
    engine->startUndoHistory(kAddress);
    // The time scale's notices as a press at 100, two drag steps left and
    // the release where the last step was.
    const auto ruler = [&](int32_t kind, int32_t x) {
        WaveNotice notice{QV::UIA::kMouseButtonEvent, 0, kind, x, 5, 0};
        wave->onControlEvent(WaveFormForm::kTimeScale, QV::QGL::kValueChangedEvent,
                             reinterpret_cast<intptr_t>(&notice));
    };
    ruler(SampleTimeScale::kPressNotice, 100);
    ruler(SampleTimeScale::kDragNotice, 95);
    ruler(SampleTimeScale::kDragNotice, 90);
    EXPECT_FALSE(program->unsavedChanges) << "nothing is committed while the drag runs";
    ruler(SampleTimeScale::kReleaseNotice, 90);
    ASSERT_EQ(engine->zoneTempo(kAddress, 0, tempo), 0);
    EXPECT_NEAR(tempo, before + 10.0f, 0.5f) << "ten pixels left, ten beats a minute faster";
    EXPECT_TRUE(program->unsavedChanges);
    // One step takes the tempo back; there is no second.
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    ASSERT_EQ(engine->zoneTempo(kAddress, 0, tempo), 0);
    EXPECT_NEAR(tempo, before, 0.5f);
    EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1));
    // A click on the ruler without a drag changes nothing.
    engine->setInstrumentChanged(kAddress, true, false);
    ruler(SampleTimeScale::kPressNotice, 100);
    ruler(SampleTimeScale::kReleaseNotice, 100);
    EXPECT_FALSE(engine->rack().program(kAddress)->unsavedChanges);
}

// --- Zoom -------------------------------------------------------------------------------------------------

TEST(WaveZoom, StepsStopAtTheirLimits)
{
    struct Case {
        const char* name;
        int32_t zoom, maximum;
        bool in, answer;
        int32_t after;
    };
    const Case horizontal[] = {
        {"3 in: 3 / 2 truncated", 3, 100, true, true, 1},
        {"1 in: refused", 1, 100, true, false, 1},
        {"out at the maximum stays", 100, 100, false, true, 100},
        {"out one step below it stops there", 60, 100, false, true, 100},
        {"out: doubled", 10, 100, false, true, 20},
    };
    for (const Case& c : horizontal) {
        int32_t zoom = c.zoom;
        EXPECT_EQ(c.in ? WaveZoom::zoomIn(zoom, 0.0f) : WaveZoom::zoomOut(zoom, c.maximum, 0.0f), c.answer) << c.name;
        EXPECT_EQ(zoom, c.after) << c.name;
    }
    struct VerticalCase {
        float scale;
        bool in, answer;
        float after;
    };
    for (const VerticalCase& c : {VerticalCase{40.0f, true, true, 70.0f}, VerticalCase{70.0f, true, false, 70.0f},
                                  VerticalCase{1.5f, false, true, 1.0f}, VerticalCase{1.0f, false, false, 1.0f}}) {
        float scale = c.scale;
        EXPECT_EQ(c.in ? WaveZoom::verticalIn(scale, 0.0f) : WaveZoom::verticalOut(scale, 0.0f), c.answer) << c.scale;
        EXPECT_FLOAT_EQ(scale, c.after) << c.scale;
    }
    EXPECT_FALSE(WaveZoom::fit(0, 500, 1, 1, false).fitted) << "a sample of 0 frames";
    EXPECT_FALSE(WaveZoom::fit(1000, 0, 1, 1, false).fitted) << "a view of 0 pixels";
    EXPECT_EQ(WaveZoom::fit(1001, 10, 1, 1, false).framesPerPixel, 101);
    EXPECT_EQ(WaveZoom::fit(2000, 10, 50, 100, true).framesPerPixel, 100) << "kept in proportion";
    EXPECT_EQ(WaveZoom::centredScroll(10, 1, 600), 0) << "left of the half width: position 0";
    EXPECT_EQ(WaveZoom::centredScroll(1000, 1, 600), -700);
}

TEST_F(SampleEditorTest, TheWaveViewsZoomIsRefusedWithoutAZoneAndInTheLoopSeamView)
{
    ASSERT_NO_FATAL_FAILURE(build());
    zone().editorState.zoomScaleX = 3;
    EXPECT_TRUE(wave->zoomInHorizontally());
    EXPECT_EQ(zone().editorState.zoomScaleX, 1);
    EXPECT_FALSE(wave->zoomInHorizontally());
    zone().editorState.zoomScaleY = 40.0f;
    EXPECT_TRUE(wave->zoomInVertically());
    EXPECT_FLOAT_EQ(zone().editorState.zoomScaleY, 70.0f);
    EXPECT_FALSE(wave->zoomInVertically());
    EXPECT_EQ(wave->contentSize().x, kFrames) << "one pixel per frame";
    program->editor.loopSeamView = true;
    EXPECT_FALSE(wave->zoomOutHorizontally());
    EXPECT_FALSE(wave->zoomOutVertically());
    program->editor.loopSeamView = false;
    program->editor.masterZoneIdx = -1;
    EXPECT_FALSE(wave->zoomOutHorizontally());
    EXPECT_FALSE(wave->zoomInVertically());
}

} // namespace

// --- Prelisten, rendered offline -------------------------------------------------------------------------

class SampleEditorPrelistenTest : public panelstest::PanelsTest {
protected:
    static constexpr uint32_t kBlock = 480;

    // A one-zone instrument of `wav` in slot 0 of `played`, current and its
    // zone the one the sample editor panel shows, hosted as the edit view
    // hosts it.
    void openEditorOver(BEngine& played, const std::filesystem::path& wav, BProgram*& program,
                        SampleEditorModule*& panel)
    {
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({wav});
        std::string error;
        program = zt::buildInstrument(played, recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        played.rack().setCurrentInstrument(0);
        program->editor.masterZoneIdx = 0;
        auto* control = addToHost<InstEditSubFormCtrl>(InstEditSubFormCtrl::className(),
                                                       SampleEditorModule::className(), SampleEditorModule::kFormId,
                                                       1, {0, 0, 633, 364});
        ASSERT_NE(control, nullptr);
        control->setVisible(true);
        panel = dynamic_cast<SampleEditorModule*>(control->panel());
        ASSERT_NE(panel, nullptr);
    }

    // Renders blocks until `blocks` have passed or the preview is silent for
    // a tenth of a second; the rendered left channel goes to `file`, and
    // python3 answers the frames up to the last one that sounds.
    int64_t renderedLength(zt::OfflineInstrument& offline, const std::filesystem::path& file, int32_t blocks)
    {
        std::vector<float> out;
        int32_t quiet = 0;
        for (int32_t b = 0; b < blocks && quiet < 10; ++b) {
            offline.process(kBlock);
            const float* left = offline.output(0);
            bool sounded = false;
            for (uint32_t i = 0; i < kBlock; ++i) {
                out.push_back(left[i]);
                sounded = sounded || std::fabs(left[i]) > 1e-4f;
            }
            quiet = sounded || out.size() <= kBlock * 4 ? 0 : quiet + 1;
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
        const auto result = zt::runCommand(
            "python3 -c \"import array,sys; a=array.array('f'); a.frombytes(open(sys.argv[1],'rb').read()); "
            "s=[i for i,v in enumerate(a) if abs(v)>1e-4]; print(s[-1]-s[0]+1 if s else 0)\" '" +
            file.string() + "'");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return std::atoll(result.output.c_str());
    }
};

// While the browser previews a file, the Play switch and a loop's play
// switch are not lit, and a click on either plays the zone (or the loop)
// once the file's preview has stopped, where the audition was refused and
// the click did nothing until the file had ended.
TEST_F(SampleEditorPrelistenTest, PlayDuringABrowserPreviewStopsItAndPlaysTheZone)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox writes the samples";
    silenceMultiView();
    zt::OfflineInstrument offline(48000, kBlock);
    BEngine& played = offline.instrument();
    played.setFormManager(manager.get());
    manager->setEngine(&played);
    const std::filesystem::path wav = temp.path() / "tone.wav";
    const std::filesystem::path file = temp.path() / "browsed.wav";
    for (const auto& [path, seconds] : {std::pair{wav, "0.25"}, std::pair{file, "4"}})
        ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + path.string() + "' synth " + seconds +
                                 " sine 440 vol 0.5")
                      .exitCode,
                  0);
    BProgram* program = nullptr;
    SampleEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorOver(played, wav, program, panel));
    BZone& zone = *program->zone(0);
    zone.editorState.curEditorTab = SampleEditorModule::kSampleLoopPage;
    panel->switchAt(SampleEditorModule::kLoopSwitch)->setValue(0);
    const auto blocks = [&](int32_t n) {
        for (int32_t b = 0; b < n; ++b) {
            offline.process(kBlock);
            QV::UIA::TimerTick tick{nullptr, 10};
            panel->handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
        }
    };
    struct Case {
        const char* what;
        std::function<void()> click;
        const BLoop* loops;
        int32_t loopIndex;
    };
    const Case cases[] = {
        {"the Play switch",
         [&] { panel->onControlEvent(SampleEditorModule::kPlaySwitch, QV::QGL::kValueChangedEvent, 0); }, nullptr,
         BPreviewRequest::kNoLoop},
        {"loop 1's play switch", [&] { panel->toggleLoopPreview(0); }, zone.loops, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(played.previewFile(diskPath(file)), BSamplePool::kLoaded);
        blocks(4);
        ASSERT_EQ(played.previewRunState.load(), BPreviewRequest::kPlaying) << "the file plays";
        ASSERT_EQ(played.previewRequest.auditionedZone, nullptr);
        c.click();
        blocks(12); // the file fades out, the zone starts: within its quarter second
        EXPECT_EQ(played.previewRunState.load(), BPreviewRequest::kPlaying);
        EXPECT_EQ(played.previewRequest.auditionedZone, &zone) << "the zone plays in place of the file";
        EXPECT_EQ(played.previewRequest.loops, c.loops);
        EXPECT_EQ(played.previewRequest.loopIndex, c.loopIndex);
        panel->onControlEvent(SampleEditorModule::kStopSwitch, QV::QGL::kValueChangedEvent, 0);
        blocks(20);
        played.stopSamplePreview();
    }
    manager->setEngine(engine.get());
}

TEST_F(SampleEditorPrelistenTest, PlayPlaysTheZoneItsLoopOrTheHighlightedSlice)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("python3"))
        GTEST_SKIP() << "sox writes the sample, python3 measures the rendering";
    silenceMultiView();
    zt::OfflineInstrument offline(48000, kBlock);
    BEngine& played = offline.instrument();
    played.setFormManager(manager.get());
    manager->setEngine(&played);
    const std::filesystem::path wav = temp.path() / "tone.wav";
    // A quarter of a second: 12,000 frames.
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + wav.string() + "' synth 0.25 sine 440 vol 0.5").exitCode,
              0);
    BProgram* program = nullptr;
    SampleEditorModule* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorOver(played, wav, program, panel));
    ASSERT_EQ(panel->engine(), &played);
    BZone& zone = *program->zone(0);
    const auto play = [&](bool looped) {
        panel->switchAt(SampleEditorModule::kLoopSwitch)->setValue(looped ? 1 : 0);
        panel->onControlEvent(SampleEditorModule::kPlaySwitch, QV::QGL::kValueChangedEvent, 0);
    };
    const auto stop = [&] {
        panel->onControlEvent(SampleEditorModule::kStopSwitch, QV::QGL::kValueChangedEvent, 0);
        for (int32_t b = 0; b < 20; ++b)
            offline.process(kBlock);
        played.stopSamplePreview();
    };

    // The sample loop page, Loop off: the whole zone once.
    zone.editorState.curEditorTab = SampleEditorModule::kSampleLoopPage;
    play(false);
    EXPECT_NEAR(double(renderedLength(offline, temp.path() / "whole.f32", 200)), 12000.0, 600.0);
    stop();

    // Loop on, with loop 0 over the second half: it goes on past the end.
    panel->selectLoop(0);
    panel->setLoopStart(6000, false, false);
    ASSERT_EQ(zone.loops[0].mode, BLoop::kModeUntilEnd);
    play(true);
    EXPECT_GT(renderedLength(offline, temp.path() / "looped.f32", 100), 40000) << "the loop repeats";
    stop();

    // The sync / slice page with a grid and a highlighted slice: only it.
    ASSERT_EQ(panel->setGridMode(BZone::kGridModeFixed), 0);
    ASSERT_EQ(zone.resizeSliceList(3, 12000), 0);
    zone.sliceList()->entries()[0].position = 0;
    zone.sliceList()->entries()[1].position = 3000;
    zone.sliceList()->entries()[2].position = 12000;
    zone.rebuildSlices();
    zone.editorState.curEditorTab = SampleEditorModule::kSyncSlicePage;
    panel->waveForm()->setHighlightedSlice(0);
    play(false);
    EXPECT_NEAR(double(renderedLength(offline, temp.path() / "slice.f32", 200)), 3000.0, 300.0);
    stop();
    manager->setEngine(engine.get());
}

// --- The external editor -----------------------------------------------------------------------------------

namespace {

// What the program's own timer saw while the external editor ran: the mark
// file it writes is what the editor script waits for.
std::string g_editorMark;
int g_windowsWhileEditing = 0;
int g_enabledWhileEditing = 0;

void markWhileEditing(platform::window::WindowHandle, uint32_t, uintptr_t, uint32_t)
{
    if (std::filesystem::exists(g_editorMark))
        return;
    platform::window::WindowSystem* windows = QV::UIA::windowSystem();
    for (const platform::window::WindowHandle window : windows->topLevelWindows()) {
        ++g_windowsWhileEditing;
        g_enabledWhileEditing += windows->isWindowEnabled(window) ? 1 : 0;
    }
    std::ofstream(g_editorMark) << "drawn";
}

} // namespace

TEST_F(SampleEditorTest, TheExternalEditorsFileIsReadAgainOrTheZoneKeepsItsFile)
{
    ASSERT_NO_FATAL_FAILURE(build());
    setWaveEditorPath(BPath());
    panel->editExternally();
    EXPECT_EQ(boxTexts().back(), "you did not yet configure an external wave editor.\nyou can set an external wave "
                                 "editor in the options dialog");
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    panel->editExternally();
    EXPECT_EQ(boxTexts().back(), "Not possible in edit mode!");
    zone().editorState.curEditorTab = SampleEditorModule::kSampleLoopPage;

    // An editor that halves the file (sox writes it anew): it comes back
    // with its new length and the message line says so. It first waits
    // (at most ten seconds) for a file that only a timer of the program
    // writes: the program's messages keep running while the editor is open,
    // with its windows taking no input.
    g_editorMark = (temp.path() / "mark").string();
    const std::filesystem::path halve = temp.path() / "halve.sh";
    std::ofstream(halve) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << g_editorMark
                         << "' ]; do i=$((i+1)); [ $i -gt 200 ] && exit 1; sleep 0.05; done\n"
                            "sox \"$1\" \"$1.tmp.wav\" trim 0 0.5 && mv \"$1.tmp.wav\" \"$1\"\n";
    std::filesystem::permissions(halve, std::filesystem::perms::owner_all);
    setWaveEditorPath(diskPath(halve));
    const BPath original = zone().sample->path;
    // The beat the user gave the zone: 3/4 at 150 beats a minute. The
    // edited file keeps it, and half a second of it is 1.25 beats.
    ASSERT_EQ(setZoneMeasure(*engine, kAddress, 0, 3, 4), 0);
    ASSERT_EQ(engine->setZoneTempo(kAddress, 0, 150.0f), 0);
    platform::window::Backend* backend = QV::UIA::windowPlatform();
    ASSERT_NE(backend, nullptr);
    std::vector<std::pair<platform::window::WindowHandle, bool>> before;
    for (const platform::window::WindowHandle window : backend->windows().topLevelWindows())
        before.emplace_back(window, backend->windows().isWindowEnabled(window));
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& w) { return w.second; }));
    const uintptr_t timer = backend->messages().setTimer(20, markWhileEditing);
    panel->editExternally();
    backend->messages().killTimer(timer);
    EXPECT_TRUE(std::filesystem::exists(g_editorMark)) << "the program's timers ran while the editor was open";
    EXPECT_EQ(g_windowsWhileEditing, int(before.size()));
    EXPECT_EQ(g_enabledWhileEditing, 0) << "no window takes input while the editor has the file";
    for (const auto& [window, enabled] : before)
        EXPECT_EQ(backend->windows().isWindowEnabled(window), enabled) << "input returns after the editor";
    ASSERT_NE(zone().sample, nullptr);
    EXPECT_TRUE(zone().sample->path == original);
    EXPECT_EQ(zone().sample->playback.frameCount, kFrames / 2) << "read again from the edited file";
    int32_t numerator = 0, denominator = 0;
    ASSERT_EQ(engine->zoneMeasure(kAddress, 0, numerator, denominator), 0);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(denominator, 4);
    float bpm = 0.0f;
    ASSERT_EQ(engine->zoneTempo(kAddress, 0, bpm), 0);
    EXPECT_NEAR(bpm, 150.0f, 0.01f);
    int32_t bars = -1, beats = -1, thousandths = -1;
    zone().lengthAsBarsBeats(bars, beats, thousandths, false);
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(beats, 1);
    EXPECT_EQ(thousandths, 250);
    const int32_t width = wave->viewWidth();
    ASSERT_GT(width, 0);
    EXPECT_EQ(zone().editorState.zoomScaleX, (kFrames / 2 + width - 1) / width)
        << "the whole sample was in view, and the shorter one is too";
    EXPECT_TRUE(wave->messageLabel()->isVisible());
    EXPECT_EQ(wave->messageLabel()->text(), "Sample Updated");

    // An editor that leaves no loadable file: the message, and the zone
    // keeps its file; nothing is deleted.
    const std::filesystem::path spoil = temp.path() / "spoil.sh";
    std::ofstream(spoil) << "#!/bin/sh\nprintf 'not a sample' > \"$1\"\n";
    std::filesystem::permissions(spoil, std::filesystem::perms::owner_all);
    setWaveEditorPath(diskPath(spoil));
    panel->editExternally();
    EXPECT_EQ(boxTexts().back(), "The sample file was not loadable after running the external editor");
    ASSERT_NE(zone().sample, nullptr);
    EXPECT_TRUE(zone().sample->path == original) << "the zone keeps its recorded file";
    EXPECT_TRUE(std::filesystem::exists(wav));
    setWaveEditorPath(BPath());
}

// A notice on the wave ("Slices have been mapped to keys") goes with the
// next click on the wave, where the selection and the zone envelopes lie
// over it, and that click selects nothing; before, only a click on the
// notice itself or on the loop bar took it away.
TEST_F(SampleEditorTest, AClickOnTheWaveClearsItsNoticeAndDoesNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(build());
    auto* selection =
        dynamic_cast<SelectionCtrl*>(static_cast<QV::QGL::Form*>(panel)->findControl(SampleEditorModule::kSelection));
    ASSERT_NE(selection, nullptr);
    ASSERT_NE(wave->messageLabel(), nullptr);
    // The Sample Editor page: the selection lies over the wave.
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    panel->refresh();
    ASSERT_TRUE(selection->isVisible());
    const QV::GP::Rect r = selection->rect();
    const auto mouse = [&](int32_t action, int32_t x) {
        QV::UIA::MouseButtonEventData m{x, (r.top + r.bottom) / 2, 0, QV::UIA::MouseButton::Left, action};
        panel->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    };
    zone().editorState.selectionStart = 0;
    zone().editorState.selectionLength = 0;
    wave->showMessage("Slices have been mapped to keys");
    ASSERT_TRUE(wave->messageLabel()->isVisible());
    const int32_t x = r.left + r.width() / 4;
    mouse(QV::UIA::kMousePress, x);
    mouse(QV::UIA::kMouseRelease, x);
    EXPECT_FALSE(wave->messageLabel()->isVisible()) << "the click took the notice away";
    EXPECT_EQ(zone().editorState.selectionStart, 0) << "and selected nothing";
    EXPECT_EQ(zone().editorState.selectionLength, 0);
    EXPECT_FALSE(panel->capturingControl());
}

// --- Menus, jumps and selection edits ------------------------------------------------------------------------

TEST_F(SampleEditorTest, TheSnapMenuTogglesTheZonesModeAndACurrentLoopAddsTheLoopEndSearch)
{
    ASSERT_NO_FATAL_FAILURE(build());
    struct Case {
        int16_t before;
        int32_t entry;
        int16_t after;
    };
    for (const Case& c : {Case{0, 9, 1}, Case{1, 9, 0}, Case{1, 10, 2}, Case{2, 10, 0}, Case{0, 10, 2}}) {
        zone().editorState.loopSnapMode = c.before;
        panel->toggleSnapMode(c.entry);
        EXPECT_EQ(zone().editorState.loopSnapMode, c.after) << c.before << " " << c.entry;
    }
    zone().editorState.loopSnapMode = 2;
    panel->refresh();
    auto* snap = dynamic_cast<ButtonMenuControlWrapper*>(panel->menuAt(SampleEditorModule::kSnapMenu));
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->model().itemState(0), QV::QGL::PopupMenuItem::kUnchecked);
    EXPECT_EQ(snap->model().itemState(1), QV::QGL::PopupMenuItem::kChecked);
    panel->selectLoop(0);
    EXPECT_EQ(menuTexts(SampleEditorModule::kCommandMenu).rfind("find loop end (short)  (11)|find loop end (long)  (12)|", 0), 0u);
}

TEST_F(SampleEditorTest, JumpsCentreTheirFrameAndSelectionEditsStayInsideTheSample)
{
    ASSERT_NO_FATAL_FAILURE(build());
    zone().editorState.zoomScaleX = 1;
    zone().editorState.zoomFitted = true;
    wave->layoutView(true);
    // View width ÷ 2 − frame ÷ zoom, truncated.
    const int32_t centred = int32_t(wave->viewWidth() / 2.0 - 10000.0);
    zone().sampleStartWork = 10;
    panel->jumpTo(SampleEditorModule::kJumpSampleStart);
    EXPECT_EQ(wave->scrollOffset().x, 0) << "left of the half width: position 0";
    zone().sampleStartWork = 10000;
    panel->jumpTo(SampleEditorModule::kJumpSampleStart);
    EXPECT_EQ(wave->scrollOffset().x, centred);
    panel->jumpTo(SampleEditorModule::kJumpLoopStart);
    EXPECT_EQ(wave->scrollOffset().x, centred) << "no current loop: no jump";
    // The selection over the wave follows its scroll.
    auto* selection = dynamic_cast<SelectionCtrl*>(static_cast<QV::QGL::Form*>(panel)->findControl(SampleEditorModule::kSelection));
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->contentLeft, centred);

    // The end of the played range, then in the Sample Editor tab the whole
    // sample: its start is frame 0 and its end the last frame, whatever the
    // played range.
    zone().sampleEndWork = 0;
    panel->jumpTo(SampleEditorModule::kJumpSampleEnd);
    const int32_t atEnd = wave->scrollOffset().x;
    EXPECT_LT(atEnd, centred);
    zone().sampleEndWork = -12000;
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    panel->jumpTo(SampleEditorModule::kJumpSampleStart);
    EXPECT_EQ(wave->scrollOffset().x, 0);
    panel->jumpTo(SampleEditorModule::kJumpSampleEnd);
    EXPECT_EQ(wave->scrollOffset().x, atEnd) << "the sample end, not its start";
    zone().sampleEndWork = 0;

    // The selection edits, in tenths of milliseconds: 22,050 frames a second.
    zone().editorState.curEditorTab = SampleEditorModule::kSampleEditPage;
    zone().editorState.selectionUnit = 1;
    zone().editorState.selectionStart = 1000;
    zone().editorState.selectionLength = 100;
    panel->setSelectionStart(5000.0); // half a second
    EXPECT_EQ(zone().editorState.selectionStart, 11025);
    panel->setSelectionLength(1.0e9);
    EXPECT_EQ(zone().editorState.selectionStart + zone().editorState.selectionLength, kFrames) << "up to the end";
    panel->setSelectionEnd(0.0);
    EXPECT_EQ(zone().editorState.selectionLength, 1) << "an end before the start leaves one frame";
    zone().editorState.selectionLength = 0;
    panel->setSelectionStart(0.0);
    EXPECT_EQ(zone().editorState.selectionStart, 11025) << "nothing selected: nothing happens";
}
