// The sample editor's wave form as the program builds it: the start step
// registers the classes, a form resource of resource set 1 (FRM 30200)
// names them, and a panel shown by the main window's form manager in a
// headless window binds them to a real instrument made from a stereo sine
// that python3 wrote. Its picture is kept as
// build/artefacts/sample_editor_wave_form.png. The boundary handles'
// drags reach the zone's played range.
#include "app/tests/app_test_support.h"
#include "sample_view_test_support.h"

#include "ui/controls/control_classes.h"
#include "ui/controls/sample_boundary.h"
#include "ui/controls/sample_editor_actions.h"
#include "ui/controls/sample_loop_transport.h"
#include "ui/controls/sample_loops.h"
#include "ui/controls/sample_slice_transport.h"
#include "ui/controls/sample_time_scale.h"
#include "ui/controls/selection_ctrl.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/smooth_wf_display.h"
#include "ui/controls/wave_form_display.h"

#include "app/ui_class_registry.h"

#include "engine/model/loop.h"
#include "engine/samples/slice_table.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/frame.h"
#include "ui/window/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr int32_t kWaveForm = 30200;
constexpr int32_t kWavePanelX = 20;
constexpr int32_t kWavePanelY = 80;
// 48,000 frames over the form's 600 pixels.
constexpr int32_t kZoom = 80;
constexpr int32_t kFrames = 48000;

// The sample editor's wave form panel, bound as the editor binds it: every
// wave-view control reads the panel's engine and instrument 0, the handles
// sit at the zone's played range.
class WaveFormPanel : public Module, public SampleEditorActions {
public:
    int32_t instrumentAddress() const override { return 0; }

    void buildForm() override
    {
        if (isOpen())
            return;
        Module::buildForm();
        scale = dynamic_cast<SampleTimeScale*>(Form::findControl(1));
        loops = dynamic_cast<SampleLoopsControl*>(Form::findControl(2));
        grid = dynamic_cast<SliceGrid*>(Form::findControl(3));
        wave = dynamic_cast<WaveFormDisplay*>(Form::findControl(4));
        selection = dynamic_cast<SelectionCtrl*>(Form::findControl(5));
        start = dynamic_cast<SampleBoundary*>(Form::findControl(8));
        end = dynamic_cast<SampleBoundary*>(Form::findControl(9));
        if (!scale || !loops || !grid || !wave || !selection || !start || !end)
            return;
        for (SampleViewBinding* binding : {&scale->binding, &loops->binding, &grid->binding, &wave->binding,
                                           &selection->binding}) {
            binding->context = this;
            binding->engine = [](void* c) { return static_cast<WaveFormPanel*>(c)->engine(); };
            binding->address = [](void* c) { return static_cast<WaveFormPanel*>(c)->instrumentAddress(); };
        }
        scale->setFontId(1);
        scale->visibleWidth = width();
        wave->setDataWidth(width());
        wave->waveAreaHeight = wave->height();
        grid->showSelection = true;
        if (SampleLoops* form = loops->loopsForm())
            form->setOwner(this);
        start->setOwner(this);
        end->setOwner(this);
        start->which = SampleBoundary::kStart;
        end->which = SampleBoundary::kEnd;
    }
    void refresh() override
    {
        if (loops)
            loops->refresh();
        for (QV::QGL::Control* control : std::initializer_list<QV::QGL::Control*>{scale, grid, wave, selection})
            if (control)
                control->invalidate();
    }

    BEngine* sampleEditorEngine() override { return engine(); }
    const BZone* sampleEditorZone() override
    {
        const BProgram* program = engine() ? engine()->rack().program(0) : nullptr;
        return program ? program->zone(program->editor.masterZoneIdx) : nullptr;
    }
    void sliceAction(int32_t, int32_t, intptr_t) override {}
    void loopAction(int32_t loop, intptr_t) override { loopActions.push_back(loop); }
    void toggleLoopPreview(int32_t loop) override { previews.push_back(loop); }

    SampleTimeScale* scale = nullptr;
    SampleLoopsControl* loops = nullptr;
    SliceGrid* grid = nullptr;
    WaveFormDisplay* wave = nullptr;
    SelectionCtrl* selection = nullptr;
    SampleBoundary* start = nullptr;
    SampleBoundary* end = nullptr;
    std::vector<int32_t> loopActions;
    std::vector<int32_t> previews;
};

class SampleEditorProgramTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!zt::haveProgram("python3"))
            GTEST_SKIP() << "python3 writes the sample";
        zt::startProgramServices();
        // The program's start: the classes' rows, then the start step.
        registerProgramControls();
        RegisterUiClasses();
        make();
        gPreferences.disableUndo = true;
        const auto wav = temp / "sine.wav";
        ASSERT_TRUE(sampleviewtest::writeSine(wav, kFrames, 2));
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({wav});
        std::string error;
        program = zt::buildInstrument(*engine, recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        zone = program->zone(0);
        program->editor.masterZoneIdx = 0;
        zone->editorState.zoomScaleX = kZoom;
        // Loop 1 from 12,000 over 12,000 frames (pixels 150 to 300), selected.
        BLoop& loop = zone->loops[0];
        loop.mode = BLoop::kModeUntilEnd;
        loop.loopStart = loop.workingStart = 12000;
        loop.loopLength = loop.workingLength = 12000;
        zone->editorState.selectedLoopIdx = 0;
        // Loop 2 from 36,000 over 6,000 frames (pixels 450 to 525).
        BLoop& other = zone->loops[1];
        other.mode = BLoop::kModeUntilRelease;
        other.loopStart = other.workingStart = 36000;
        other.loopLength = other.workingLength = 6000;
        // Slices every 6,000 frames.
        zone->gridMode = BZone::kGridModeAuto;
        ASSERT_EQ(zone->resizeSliceList(9, kFrames), 0);
        for (int32_t i = 0; i < 9; ++i)
            zone->sliceList()->entries()[i].position = i * 6000;
        zone->sliceList()->entries()[2].flags = SliceGrid::kSelectedFlag;

        panel = std::make_unique<WaveFormPanel>();
        EditLock lock(manager->editContext());
        ASSERT_TRUE(manager->addForm(*panel, kWaveForm, true));
        panel->open();
        manager->setFormPosition(*panel, kWavePanelX, kWavePanelY);
        panel->refresh();
    }
    void TearDown() override
    {
        if (panel && manager)
            manager->removeForm(*panel, true);
        panel.reset();
        if (program)
            program->reset();
        FormManagerTest::TearDown();
    }
    void mouse(int32_t action, int32_t x, int32_t y, int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData m{kWavePanelX + x, kWavePanelY + y, modifiers, 1, action};
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    }
    void moveTo(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        QV::UIA::MouseEventData m{kWavePanelX + x, kWavePanelY + y, modifiers};
        manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&m));
    }
    // A drag of the start handle's strip (its bottom 10 rows) from x0 to x1.
    void dragStart(int32_t x0, int32_t x1, int32_t modifiers = 0)
    {
        mouse(QV::UIA::kMousePress, x0, 185, modifiers);
        if (x1 != x0)
            moveTo(x1, 185, modifiers);
        mouse(QV::UIA::kMouseRelease, x1, 185, modifiers);
    }
    uint32_t pixel(const QV::QGL::Window<QV::UIA::StandaloneWindow>& frame, int32_t x, int32_t y) const
    {
        return frame.backBuffer().at(kWavePanelX + x, kWavePanelY + y);
    }
    void repaint(QV::QGL::Window<QV::UIA::StandaloneWindow>& frame)
    {
        clock.advance(40'000);
        QV::UIA::TimerTick tick{nullptr, 40};
        frame.handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
        frame.update();
    }

    zt::TempDir temp;
    BProgram* program = nullptr;
    BZone* zone = nullptr;
    std::unique_ptr<WaveFormPanel> panel;
};

TEST_F(SampleEditorProgramTest, EachWaveViewClassIsBuiltByItsNameAfterTheStartStep)
{
    struct Case {
        const char* name;
        const std::type_info& type;
    };
    for (const Case& c :
         {Case{"WaveFormDisplay", typeid(WaveFormDisplay)}, Case{"SampleTimeScale", typeid(SampleTimeScale)},
          Case{"SliceGrid", typeid(SliceGrid)}, Case{"SampleLoopsControl", typeid(SampleLoopsControl)},
          Case{"SampleLoopTransportSFC", typeid(SampleLoopTransportSFC)},
          Case{"SampleSliceTransportSFC", typeid(SampleSliceTransportSFC)}, Case{"SampleBoundary", typeid(SampleBoundary)},
          Case{"RubberBandZoom", typeid(RubberBandZoom)}, Case{"SelectionCtrl", typeid(SelectionCtrl)},
          Case{"SmoothWFDisplay", typeid(SmoothWFDisplay)},
          Case{"SimpleWaveFormDisplay", typeid(SimpleWaveFormDisplay)},
          Case{"SliceSensOverlay", typeid(SliceSensOverlay)}}) {
        const std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(c.name);
        ASSERT_NE(made, nullptr) << c.name;
        const QV::QGL::Control& control = *made;
        EXPECT_EQ(typeid(control), c.type) << c.name;
    }
    for (const char* name : {"SampleLoops", "SampleLoopTransport", "SampleSliceTransport"})
        EXPECT_NE(QV::QGL::createForm(name), nullptr) << name;
    EXPECT_EQ(installedSampleEditOps(), &engineSampleEditOps());
}

TEST_F(SampleEditorProgramTest, TheFormShowsTheInstrumentsWaveLoopAndSlices)
{
    ASSERT_NE(panel->wave, nullptr) << "the form's classes were not all built by name";
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, manager.get());
    QV::UIA::WindowDescription description;
    description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven |
                        QV::UIA::WindowDescription::kClientSize;
    description.right = 959;
    description.bottom = 640;
    description.setTitle("Zantrel");
    ASSERT_TRUE(frame.open(description));
    ASSERT_GE(frame.backBuffer().width(), kWavePanelX + 600);
    repaint(frame);

    // The wave (rows 69 to 188): two lanes of 59 rows, the first centred on
    // row 98 with the sine's ±0.5 from row 83 to 113, its separator on row
    // 128.
    EXPECT_EQ(pixel(frame, 450, 90), WaveFormDisplay::kWaveColour);
    EXPECT_EQ(pixel(frame, 450, 98), WaveFormDisplay::kCentreLineColour);
    EXPECT_EQ(pixel(frame, 450, 128), WaveFormDisplay::kSeparatorColour);
    EXPECT_EQ(pixel(frame, 450, 75), 0xFF202326u) << "the form's background above the wave";
    EXPECT_EQ(pixel(frame, 450, 69), pixel(frame, 450, 70)) << "the sensitivity overlay waits hidden";
    // The loop bar (rows 19 to 48): loop 2's edges at pixels 450 and 524
    // and the line along its top; loop 1, selected, filled over its edges.
    EXPECT_EQ(pixel(frame, 450, 25), SampleLoops::kLoopColour);
    EXPECT_EQ(pixel(frame, 524, 25), SampleLoops::kLoopColour);
    EXPECT_EQ(pixel(frame, 480, 19), SampleLoops::kLoopColour);
    EXPECT_EQ(pixel(frame, 480, 25), 0xFF202326u) << "an unselected loop is not filled";
    EXPECT_NE(pixel(frame, 150, 25), 0xFF202326u);
    EXPECT_NE(pixel(frame, 220, 25), 0xFF202326u) << "the selected loop's fill";
    EXPECT_EQ(pixel(frame, 100, 25), 0xFF202326u);
    // The transport below the loop says which loop it is.
    SampleLoops* loops = panel->loops->loopsForm();
    ASSERT_NE(loops, nullptr);
    ASSERT_NE(loops->transportHost(), nullptr);
    ASSERT_NE(loops->transportHost()->transport(), nullptr);
    EXPECT_TRUE(loops->transportHost()->isVisible());
    EXPECT_EQ(loops->transportHost()->transport()->label()->text(), "Loop 1");
    // The slice markers (every 75 pixels) and the selected region of slice 2.
    EXPECT_EQ(pixel(frame, 75, 55), pixel(frame, 225, 55));
    EXPECT_NE(pixel(frame, 75, 55), 0xFF202326u);
    EXPECT_NE(pixel(frame, 180, 56), 0xFF202326u) << "slice 2's region is filled";
    EXPECT_EQ(pixel(frame, 100, 56), 0xFF202326u);
    // The time scale's labels: a second over 600 pixels, every 200 ms.
    ASSERT_GE(panel->scale->labels().size(), 2u);
    EXPECT_EQ(panel->scale->labels()[1].text, "200.0ms");

    const QV::UIA::Picture& buffer = frame.backBuffer();
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "sample_editor_wave_form.png", buffer.pixels(),
                                   buffer.width(), buffer.height()));
    manager->setHostingFrame(nullptr);
}

TEST_F(SampleEditorProgramTest, DraggingTheStartHandleSetsTheZonesSampleStartAlsoWhenTheMouseIsTaken)
{
    ASSERT_NE(panel->start, nullptr);
    // 50 pixels at 80 frames: frame 4,000, snapped to the slice at 6,000,
    // and played at once.
    dragStart(3, 53);
    EXPECT_EQ(zone->sampleStart, 6000);
    EXPECT_EQ(zone->sampleStartWork, 6000);
    EXPECT_FALSE(panel->start->isDragging());

    // The recorded cases, through the engine's operations, on a zone
    // without slices.
    zone->gridMode = BZone::kGridModeNone;
    sampleviewtest::RecordingSampleEditOps ops;
    panel->start->setEditOps(&ops);
    // Left past frame 0: it stops there.
    zone->sampleStart = 1000;
    dragStart(3, -40);
    EXPECT_EQ(zone->sampleStart, 0);
    EXPECT_EQ(ops.calls("setSampleStart").front(), "setSampleStart 0 1 1");
    // Shift: a quarter of the mouse's speed and no snapping.
    ops.log.clear();
    dragStart(3, 43, graphtest::kShift);
    EXPECT_EQ(zone->sampleStart, 800);
    EXPECT_EQ(ops.calls("setSampleStart"), (std::vector<std::string>{"setSampleStart 800 1 0", "setSampleStart 800 0 0"}));
    // A release without a move sends the start as it was, final, and marks
    // the instrument changed.
    ops.log.clear();
    dragStart(3, 3);
    EXPECT_EQ(ops.log, (std::vector<std::string>{"setSampleStart 800 0 1", "instrumentChanged 8 0 0"}));
    EXPECT_EQ(zone->sampleStart, 800);
    // A menu or a dialog taking the mouse mid-drag: the start dragged so far
    // is stored final, as the release would have stored it.
    ops.log.clear();
    mouse(QV::UIA::kMousePress, 3, 185, graphtest::kShift);
    moveTo(43, 185, graphtest::kShift);
    manager->handleEvent(QV::UIA::kCaptureLostEvent, 0);
    EXPECT_EQ(ops.log, (std::vector<std::string>{"setSampleStart 1600 1 0", "setSampleStart 1600 0 0",
                                                 "instrumentChanged 8 0 0"}));
    EXPECT_FALSE(panel->start->isDragging());
    // Above the strip a press is not the handle's.
    ops.log.clear();
    mouse(QV::UIA::kMousePress, 3, 120);
    mouse(QV::UIA::kMouseRelease, 3, 120);
    EXPECT_TRUE(ops.calls("setSampleStart").empty());
}

// The loop transport's switches take every click: the loop bar holds the
// mouse on their behalf while one is pressed and hands the release on, so
// the play switch asks for the loop's preview and switch 3 for its action
// at each click, where every other click was lost (the bar kept the
// release, and the next press only ended the first).
TEST_F(SampleEditorProgramTest, EveryClickOnTheLoopTransportsSwitchesReachesThePanel)
{
    ASSERT_NE(panel->loops, nullptr);
    SampleLoops* loops = panel->loops->loopsForm();
    ASSERT_NE(loops, nullptr);
    ASSERT_NE(loops->transportHost(), nullptr);
    SampleLoopTransport* transport = loops->transportHost()->transport();
    ASSERT_NE(transport, nullptr);
    ASSERT_TRUE(loops->transportHost()->isVisible());
    const auto click = [&](QV::QGL::Control* control) {
        const QV::GP::Rect r = transport->toWindow(control->rect());
        for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
            QV::UIA::MouseButtonEventData m{(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 1, action};
            manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
        }
    };
    ASSERT_NE(transport->playSwitch(), nullptr);
    ASSERT_NE(transport->switchThree(), nullptr);
    for (int32_t i = 0; i < 3; ++i)
        click(transport->playSwitch());
    EXPECT_EQ(panel->previews, (std::vector<int32_t>{0, 0, 0}));
    for (int32_t i = 0; i < 2; ++i)
        click(transport->switchThree());
    EXPECT_EQ(panel->loopActions, (std::vector<int32_t>{0, 0}));
    EXPECT_FALSE(panel->loops->hasCapture()) << "the bar lets the mouse go with the release";
}

// The loop transport's play switch is lit while its own loop plays, not
// while the browser previews a file or the zone plays whole or from its
// other loop: these play through the same preview voice.
TEST_F(SampleEditorProgramTest, TheLoopTransportsPlaySwitchIsLitOnlyForItsOwnLoop)
{
    ASSERT_NE(panel->loops, nullptr);
    SampleLoops* loops = panel->loops->loopsForm();
    ASSERT_NE(loops, nullptr);
    ASSERT_NE(loops->transportHost(), nullptr);
    SampleLoopTransport* transport = loops->transportHost()->transport();
    ASSERT_NE(transport, nullptr);
    ASSERT_NE(transport->playSwitch(), nullptr);
    ASSERT_EQ(transport->loop(), 0);
    BPreviewRequest& request = engine->previewRequest;
    const BPreviewRequest before = request;
    struct Case {
        const char* what;
        const BZone* auditioned;
        const BLoop* loops;
        int32_t loopIndex;
        int32_t lit;
    };
    const Case cases[] = {
        {"a file of the browser", nullptr, nullptr, BPreviewRequest::kNoLoop, 0},
        {"the zone whole", zone, nullptr, BPreviewRequest::kNoLoop, 0},
        {"the zone's loop 2", zone, zone->loops, 1, 0},
        {"the zone's loop 1", zone, zone->loops, 0, 1},
    };
    engine->previewRunState.store(SampleLoopTransport::kPreviewPlaying);
    for (const Case& c : cases) {
        request.auditionedZone = c.auditioned;
        request.loops = c.loops;
        request.loopIndex = c.loopIndex;
        transport->tick();
        EXPECT_EQ(transport->playSwitch()->value(), c.lit) << c.what;
    }
    engine->previewRunState.store(BPreviewRequest::kIdle);
    transport->tick();
    EXPECT_EQ(transport->playSwitch()->value(), 0) << "the loop's preview ended";
    request.auditionedZone = before.auditionedZone;
    request.loops = before.loops;
    request.loopIndex = before.loopIndex;
}

} // namespace
