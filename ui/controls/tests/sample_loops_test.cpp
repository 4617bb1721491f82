// The loop bar over a real engine's zone (48,000 frames at 100 a pixel)
// with its form from the resources (the transport host and the crossfade
// graph): new loops from right drags, the limits of edge and move drags,
// Shift's fine unsnapped steps, the seam view's reversed travel, and the
// transport and graph only for the "Sample Loop" page.
#include "sample_view_test_support.h"

#include "ui/controls/control_classes.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/sample_loop_transport.h"
#include "ui/controls/sample_slice_transport.h"
#include "ui/controls/sample_loops.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include "engine/model/loop.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using sampleviewtest::SampleViewTest;

constexpr int32_t kLoopsForm = 30201;

class SampleLoopsTest : public SampleViewTest {
protected:
    void SetUp() override
    {
        SampleViewTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The program's start: the classes' rows, then the start step.
        registerProgramControls();
        RegisterUiClasses();
        build(48000);
        form->setSize(500, 100);
        auto made = std::make_unique<SampleLoopsControl>();
        made->setEditOps(&ops);
        made->setFormClassName(SampleLoops::className());
        made->setFormId(kLoopsForm);
        bind(made->binding);
        bar = &add(std::move(made), {0, 0, 480, 30});
        heard.onEvent = [this](int32_t, intptr_t data) {
            if (data)
                actions.push_back(reinterpret_cast<const LoopBarNotice*>(data)->action);
        };
    }
    const BLoop& loop(int32_t i) const { return zone->loops[i]; }
    // A left drag from x0 to x1 on row y.
    void drag(int32_t x0, int32_t x1, int32_t modifiers = 0, int32_t y = 5)
    {
        EXPECT_TRUE(press(x0, y, graphtest::kLeft, modifiers));
        move(x1, y, modifiers);
        release(x1, y, graphtest::kLeft, modifiers);
    }

    SampleLoopsControl* bar = nullptr;
    std::vector<int32_t> actions;
};

TEST_F(SampleLoopsTest, ARightDragBeyondThreePixelsMakesALoopFromThePress)
{
    // 3 pixels: nothing.
    EXPECT_TRUE(press(100, 5, graphtest::kRight));
    move(103, 5);
    EXPECT_EQ(loop(0).mode, BLoop::kModeOff);
    release(103, 5, graphtest::kRight);
    EXPECT_TRUE(ops.calls("resetLoop").empty());

    // 4 to the right: a loop from the press (frame 10,000), whose end then
    // follows the mouse.
    EXPECT_TRUE(press(100, 5, graphtest::kRight));
    move(104, 5);
    EXPECT_EQ(loop(0).mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(loop(0).workingStart, 10000);
    EXPECT_EQ(loop(0).workingLength, 400);
    EXPECT_EQ(zone->editorState.selectedLoopIdx, 0);
    move(110, 5);
    release(110, 5, graphtest::kRight);
    EXPECT_EQ(loop(0).workingLength, 1000);
    EXPECT_EQ(loop(0).loopLength, 1000) << "committed on release";
    EXPECT_EQ(ops.calls("instrumentChanged").back(), "instrumentChanged 12 0 0") << "a new loop";
    EXPECT_EQ(ops.calls("lockSlot"), std::vector<std::string>{"lockSlot 0"});

    // 4 to the left: the next free slot, a loop ending at the press.
    EXPECT_TRUE(press(300, 5, graphtest::kRight));
    move(296, 5);
    release(296, 5, graphtest::kRight);
    EXPECT_EQ(loop(1).mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(loop(1).workingStart, 29600);
    EXPECT_EQ(loop(1).workingStart + loop(1).workingLength, 30000);
}

TEST_F(SampleLoopsTest, EdgesStopFourFramesApartAndAMovedLoopAtTheSampleEnd)
{
    setLoop(0, 10000, 2000);
    zone->editorState.selectedLoopIdx = 0;
    bar->refresh();
    int32_t index = -1;
    EXPECT_EQ(bar->hitTest(120, 5, index), SampleLoopsControl::kEndHit);
    EXPECT_EQ(bar->hitTest(100, 5, index), SampleLoopsControl::kStartHit);
    EXPECT_EQ(bar->hitTest(110, 5, index), SampleLoopsControl::kMoveHit);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(bar->hitTest(200, 5, index), SampleLoopsControl::kNoHit);

    // The end dragged far left: 4 frames long.
    drag(120, 20);
    EXPECT_EQ(loop(0).loopStart, 10000);
    EXPECT_EQ(loop(0).loopLength, 4);
    // The start dragged far right: 4 frames before the end.
    setLoop(0, 10000, 2000);
    drag(100, 300);
    EXPECT_EQ(loop(0).loopStart, 11996);
    EXPECT_EQ(loop(0).loopStart + loop(0).loopLength, 12000);
    // The whole loop moved past the sample's end: its end on the end.
    setLoop(0, 10000, 2000);
    drag(110, 470);
    EXPECT_EQ(loop(0).loopStart, 46000);
    EXPECT_EQ(loop(0).loopLength, 2000);
    // Selection, drags and the release were noticed in that order.
    EXPECT_EQ(std::vector<int32_t>(actions.end() - 3, actions.end()), (std::vector<int32_t>{1, 3, 4}));
}

TEST_F(SampleLoopsTest, ShiftDragsAtAQuarterOfTheSpeedWithoutSnapping)
{
    setLoop(0, 10000, 2000);
    zone->editorState.selectedLoopIdx = 0;
    ops.log.clear();
    drag(120, 160, graphtest::kShift);
    // 40 pixels × 100 frames × 0.25.
    EXPECT_EQ(loop(0).loopLength, 3000);
    for (const std::string& call : ops.calls("setLoopLength"))
        EXPECT_EQ(call, "setLoopLength 0 3000 1 0 " + std::string(call.back() == '1' ? "1" : "0")) << call;
    ops.log.clear();
    setLoop(0, 10000, 2000);
    drag(120, 160);
    EXPECT_EQ(loop(0).loopLength, 6000);
    EXPECT_EQ(ops.calls("setLoopLength").back(), "setLoopLength 0 6000 1 1 0") << "snapping, final";
}

TEST_F(SampleLoopsTest, ADragWhoseMouseIsTakenEndsWhereItWasAndMovesNothingMore)
{
    // A menu or a dialog taking the mouse mid-drag: the loop keeps the
    // length dragged so far, stored as a release stores it, and the
    // pointer passing over the bar later drags nothing.
    setLoop(0, 10000, 2000);
    zone->editorState.selectedLoopIdx = 0;
    ops.log.clear();
    EXPECT_TRUE(press(120, 5, graphtest::kLeft, graphtest::kShift));
    move(160, 5, graphtest::kShift);
    actions.clear();
    form->releaseCapture();
    EXPECT_EQ(loop(0).loopLength, 3000);
    ASSERT_FALSE(ops.calls("setLoopLength").empty());
    EXPECT_EQ(ops.calls("setLoopLength").back(), "setLoopLength 0 3000 1 0 0") << "fine, final";
    EXPECT_EQ(actions, std::vector<int32_t>{4}) << "heard as the release";
    EXPECT_EQ(bar->dragKind(), SampleLoopsControl::kNoHit);
    move(250, 5);
    EXPECT_EQ(loop(0).loopLength, 3000);
}

TEST_F(SampleLoopsTest, InTheSeamViewALeftHalfDragRightShortensTheLoop)
{
    setLoop(0, 10000, 2000);
    zone->editorState.selectedLoopIdx = 0;
    program->editor.loopSeamView = true;
    // 0.02 × 50: one frame a pixel.
    zone->editorState.seamDragScale = 50.0f;
    EXPECT_TRUE(press(100, 5));
    move(110, 5);
    release(110, 5);
    EXPECT_EQ(loop(0).loopStart, 10000);
    EXPECT_EQ(loop(0).loopLength, 1990);
    EXPECT_NE(std::find(actions.begin(), actions.end(), SampleLoopsControl::kSeamDrag), actions.end());
    // The right half moves the start, again reversed: right is earlier.
    EXPECT_TRUE(press(300, 5));
    move(310, 5);
    release(310, 5);
    EXPECT_EQ(loop(0).loopStart, 9990);
    EXPECT_EQ(loop(0).loopStart + loop(0).loopLength, 11990);
}

TEST_F(SampleLoopsTest, OnlyTheSampleLoopPageShowsTheTransportAndTheCrossfadeGraph)
{
    SampleLoops* loops = bar->loopsForm();
    ASSERT_NE(loops, nullptr);
    ASSERT_NE(loops->transportHost(), nullptr) << "the resource's host was not built by its class name ";
    ASSERT_NE(loops->crossfadeGraph(), nullptr);
    setLoop(0, 10000, 2000);
    zone->loops[0].xfadeLength = 500;
    zone->editorState.selectedLoopIdx = 0;
    bar->refresh();
    SampleLoopTransportSFC& host = *loops->transportHost();
    XFadeGraph& graph = *loops->crossfadeGraph();
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.rect(), (QV::QGL::Rect{100, 16, 120, 30}));
    ASSERT_NE(host.transport(), nullptr);
    ASSERT_NE(host.transport()->label(), nullptr);
    EXPECT_EQ(host.transport()->label()->text(), "Loop 1");
    EXPECT_TRUE(graph.isVisible());
    EXPECT_EQ(graph.rect(), (QV::QGL::Rect{95, 0, 100, 16})) << "500 frames left of the start";
    // A crossfade typed longer than the voices can play shows what they play:
    // the loop's length less a frame, or the frames before its start.
    zone->loops[0].xfadeLength = 50000;
    bar->refresh();
    EXPECT_EQ(graph.rect(), (QV::QGL::Rect{81, 0, 100, 16})) << "1,999 frames, the loop less one";
    setLoop(0, 500, 2000);
    zone->loops[0].xfadeLength = 50000;
    bar->refresh();
    EXPECT_EQ(graph.rect(), (QV::QGL::Rect{0, 0, 5, 16})) << "the 500 frames before the start";
    setLoop(0, 10000, 2000);
    zone->loops[0].xfadeLength = 500;
    bar->refresh();
    for (const int8_t page : {1, 2, 3}) {
        zone->editorState.curEditorTab = page;
        bar->refresh();
        EXPECT_FALSE(host.isVisible()) << int32_t(page);
        EXPECT_FALSE(graph.isVisible()) << int32_t(page);
    }
}

} // namespace

namespace {

// The two transports from their resources, laid out by their width.
class SampleTransportsTest : public graphtest::GraphControlTest {};

TEST_F(SampleTransportsTest, TheTransportsDropTheirPartsAsTheyNarrow)
{
    SampleSliceTransport slices;
    slices.setResourceManager(&resources);
    ASSERT_TRUE(slices.loadResource(30203));
    slices.open();
    const auto shown = [](QV::QGL::Control* c) { return c && c->isVisible() && c->isEnabled(); };
    struct Slices {
        int32_t width;
        bool play, three, four;
    };
    for (const Slices& c : {Slices{30, true, true, true}, Slices{29, true, true, false}, Slices{13, true, true, false},
                            Slices{12, false, true, false}, Slices{1, false, true, false}, Slices{0, false, false, false}}) {
        slices.setSize(c.width, 14);
        EXPECT_EQ(shown(slices.switchControl(SampleSliceTransport::kPlaySwitch)), c.play) << c.width;
        EXPECT_EQ(shown(slices.switchControl(SampleSliceTransport::kSwitchThree)), c.three) << c.width;
        EXPECT_EQ(shown(slices.switchControl(SampleSliceTransport::kSwitchFour)), c.four) << c.width;
    }

    // The loop transport: label from 2 (50 wide), play switch 14, switch 3
    // 14 after a gap of 2.
    SampleLoopTransport loops;
    loops.setResourceManager(&resources);
    ASSERT_TRUE(loops.loadResource(30202));
    loops.open();
    loops.setLoop(2);
    EXPECT_EQ(loops.label()->text(), "Loop 3");
    struct Loops {
        int32_t width;
        bool three, label;
        int32_t labelWidth;
    };
    for (const Loops& c : {Loops{100, true, true, 50}, Loops{70, false, true, 50}, Loops{40, false, true, 22},
                           Loops{34, false, true, 16}, Loops{25, false, false, 0}}) {
        loops.setSize(c.width, 14);
        EXPECT_EQ(shown(loops.switchThree()), c.three) << c.width;
        EXPECT_EQ(shown(loops.label()), c.label) << c.width;
        EXPECT_TRUE(shown(loops.playSwitch())) << c.width;
        if (c.label) {
            EXPECT_EQ(loops.label()->width(), c.labelWidth) << c.width;
            EXPECT_EQ(loops.playSwitch()->rect().left, 2 + c.labelWidth + 2) << c.width;
        }
    }
}

} // namespace
