// The selection overlay and the zoom band over a real engine's zone
// (48,000 frames at 100 a pixel, a selection from 10,000 over 5,000 frames
// drawn from pixel 100 to 150): the five cases of the selection's drags, and
// the band's clamping, full height, notice and history.
#include "sample_view_test_support.h"

#include "ui/controls/sample_boundary.h"
#include "ui/controls/selection_ctrl.h"

#include <memory>
#include <vector>

namespace {

using sampleviewtest::kBackground;
using sampleviewtest::SampleViewTest;

constexpr int32_t kAlt = QV::UIA::KeyCode::ModAlt;

class SelectionCtrlTest : public SampleViewTest {
protected:
    void SetUp() override
    {
        SampleViewTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        build(48000);
        form->setSize(500, 120);
        auto made = std::make_unique<SelectionCtrl>();
        made->setEditOps(&ops);
        bind(made->binding);
        selection = &add(std::move(made), {0, 0, 480, 100});
        state().selectionStart = 10000;
        state().selectionLength = 5000;
        heard.onEvent = [this](int32_t, intptr_t data) {
            if (data)
                phases.push_back(reinterpret_cast<const SelectionNotice*>(data)->phase);
        };
    }
    BZoneEditorState& state() { return zone->editorState; }

    SelectionCtrl* selection = nullptr;
    std::vector<int32_t> phases;
};

TEST_F(SelectionCtrlTest, APressOutsideAndAReleaseInPlaceLeaveACursorAndNoSelection)
{
    EXPECT_TRUE(press(300, 50));
    EXPECT_TRUE(release(300, 50));
    EXPECT_EQ(state().editCursor, 30000);
    EXPECT_EQ(state().selectionLength, 0);
    EXPECT_EQ(phases, (std::vector<int32_t>{SelectionCtrl::kChanging, SelectionCtrl::kDragEnded}));
    const auto picture = render(kBackground);
    EXPECT_EQ(picture->at(300, 50), SelectionCtrl::kCursorColour);
    EXPECT_EQ(picture->at(120, 50), kBackground);
}

// A drag outside the selection makes a new one from the pressed frame, to
// the right or to the left of it.
TEST_F(SelectionCtrlTest, ANewSelectionGrowsFromThePressedFrame)
{
    struct Case {
        int32_t to, start, length;
    };
    for (const Case& c : {Case{350, 30000, 5000}, Case{250, 25000, 5000}}) {
        state().selectionStart = 10000;
        state().selectionLength = 5000;
        EXPECT_TRUE(press(300, 50));
        EXPECT_TRUE(move(c.to, 50));
        EXPECT_TRUE(release(c.to, 50));
        EXPECT_EQ(state().selectionStart, c.start) << "to " << c.to;
        EXPECT_EQ(state().selectionLength, c.length) << "to " << c.to;
    }
}

TEST_F(SelectionCtrlTest, ADragWhoseMouseIsTakenEndsAsItsReleaseWould)
{
    // A menu or a dialog taking the mouse mid-drag: the selection keeps what
    // the drag made, the owner hears the end, and the pointer passing over
    // the wave later selects nothing.
    EXPECT_TRUE(press(300, 50));
    EXPECT_TRUE(move(350, 50));
    phases.clear();
    form->releaseCapture();
    EXPECT_EQ(phases, (std::vector<int32_t>{SelectionCtrl::kDragEnded}));
    move(400, 50);
    EXPECT_EQ(state().selectionStart, 30000);
    EXPECT_EQ(state().selectionLength, 5000);
}

TEST_F(SelectionCtrlTest, EdgeDragsSwapPastTheOtherEdgeAndKeepThirtyTwoFrames)
{
    EXPECT_EQ(selection->hitTest(100, 50), SelectionCtrl::kStartEdge);
    EXPECT_EQ(selection->hitTest(150, 50), SelectionCtrl::kEndEdge);
    EXPECT_EQ(selection->hitTest(125, 50), SelectionCtrl::kMove);
    EXPECT_EQ(selection->hitTest(200, 50), SelectionCtrl::kNone);
    // The start dragged past the end: now the end is dragged, from the old
    // end, and the selection keeps a frame at least.
    EXPECT_TRUE(press(100, 50));
    move(200, 50);
    EXPECT_EQ(selection->dragMode(), SelectionCtrl::kEndEdge);
    EXPECT_EQ(state().selectionStart, 15000);
    EXPECT_GE(state().selectionLength, 1);
    EXPECT_EQ(state().selectionLength, 5000);
    // The end follows the mouse: frame 21,000.
    move(210, 50);
    EXPECT_EQ(state().selectionStart, 15000);
    EXPECT_EQ(state().selectionLength, 6000);
    release(210, 50);
    // The end dragged onto the start: 32 frames stay.
    state().selectionStart = 10000;
    state().selectionLength = 5000;
    EXPECT_TRUE(press(150, 50));
    move(100, 50);
    EXPECT_EQ(state().selectionStart, 10000);
    EXPECT_EQ(state().selectionLength, SelectionCtrl::kMinimumLength);
    release(100, 50);
    EXPECT_EQ(phases.back(), SelectionCtrl::kDragEnded);
}

TEST_F(SelectionCtrlTest, AMovedSelectionStopsWithItsEndOnTheLastFrame)
{
    EXPECT_TRUE(press(120, 50));
    move(470, 50);
    EXPECT_EQ(state().selectionStart, 43000);
    EXPECT_EQ(state().selectionLength, 5000);
    EXPECT_EQ(state().editCursor, 43000);
    release(470, 50);
    const auto picture = render(kBackground);
    EXPECT_NE(picture->at(440, 50), kBackground) << "the fill from pixel 430";
    EXPECT_EQ(picture->at(420, 50), kBackground);
}

// At 200 frames a pixel the sample ends at pixel 240: a press past it puts
// the cursor on the end, and a drag to the right has no frames to select.
TEST_F(SelectionCtrlTest, ADragPastTheSampleEndSelectsOnlyFramesTheSampleHas)
{
    state().zoomScaleX = 200;
    struct Case {
        const char* name;
        int32_t from, to, start, length;
    };
    const Case cases[] = {
        {"right from past the end", 300, 400, 48000, 0},
        {"left from past the end", 300, 220, 44000, 4000},
        {"right from just before the end", 239, 300, 47800, 200},
    };
    for (const Case& c : cases) {
        state().selectionStart = 10000;
        state().selectionLength = 5000;
        EXPECT_TRUE(press(c.from, 50));
        move(c.to, 50);
        release(c.to, 50);
        EXPECT_EQ(state().selectionStart, c.start) << c.name;
        EXPECT_EQ(state().selectionLength, c.length) << c.name;
    }
    // A selection ending on the last frame whose start edge is dragged past
    // the end keeps no frame beyond it either.
    state().selectionStart = 40000;
    state().selectionLength = 8000;
    EXPECT_TRUE(press(200, 50));
    move(300, 50);
    release(300, 50);
    EXPECT_LE(int64_t(state().selectionStart) + state().selectionLength, 48000);
}

TEST_F(SelectionCtrlTest, WithoutACurrentZoneItDrawsNothingAndPassesEventsOn)
{
    program->editor.masterZoneIdx = -1;
    EXPECT_FALSE(press(120, 50));
    EXPECT_FALSE(release(120, 50));
    EXPECT_TRUE(phases.empty());
    const auto picture = render(kBackground);
    EXPECT_EQ(picture->at(120, 50), kBackground);
    EXPECT_EQ(state().selectionStart, 10000);
}

class RubberBandZoomTest : public graphtest::GraphControlTest {
protected:
    void SetUp() override
    {
        GraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        band = &add(std::make_unique<RubberBandZoom>(), {20, 10, 300, 110});
    }
    RubberBandZoom* band = nullptr;
};

TEST_F(RubberBandZoomTest, TheBandIsClampedToTheControlAndNoticedOnRelease)
{
    EXPECT_FALSE(press(100, 50)) << "without Alt or zoom mode";
    EXPECT_TRUE(press(100, 50, graphtest::kLeft, kAlt));
    EXPECT_TRUE(move(400, 200));
    EXPECT_EQ(band->band(), (QV::GP::Rect{100, 50, 300, 110}));
    EXPECT_TRUE(move(0, 0));
    EXPECT_EQ(band->band(), (QV::GP::Rect{20, 10, 100, 50}));
    EXPECT_TRUE(release(60, 30));
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 1);
    EXPECT_EQ(band->band(), (QV::GP::Rect{60, 30, 100, 50})) << "readable after the release";
    EXPECT_FALSE(band->bandOpen());
    EXPECT_FALSE(move(80, 80)) << "no band, no zoom mode";
    band->setZoomMode(true);
    EXPECT_TRUE(press(100, 50)) << "zoom mode takes a plain press";
    release(100, 50);
}

TEST_F(RubberBandZoomTest, FullHeightFillsTheControlsHeight)
{
    band->setFullHeight(true);
    EXPECT_TRUE(press(100, 50, graphtest::kLeft, kAlt));
    move(150, 55);
    const auto picture = render(kBackground);
    for (int32_t y : {10, 60, 109})
        EXPECT_NE(picture->at(120, y), kBackground) << y;
    EXPECT_EQ(picture->at(120, 9), kBackground);
    EXPECT_EQ(picture->at(120, 110), kBackground);
    EXPECT_EQ(picture->at(160, 60), kBackground);
    release(150, 55);
}

TEST_F(RubberBandZoomTest, TheHistoryPopsLastFirstAndAnEmptyOneGivesMinusOne)
{
    QV::GP::Rect out{1, 2, 3, 4};
    EXPECT_EQ(band->popZoom(out), -1);
    EXPECT_EQ(out, (QV::GP::Rect{1, 2, 3, 4}));
    EXPECT_EQ(band->pushZoom({0, 0, 10, 10}), 0);
    EXPECT_EQ(band->pushZoom({5, 5, 20, 20}), 0);
    EXPECT_EQ(band->popZoom(out), 0);
    EXPECT_EQ(out, (QV::GP::Rect{5, 5, 20, 20}));
    EXPECT_EQ(band->popZoom(out), 0);
    EXPECT_EQ(out, (QV::GP::Rect{0, 0, 10, 10}));
    EXPECT_EQ(band->popZoom(out), -1);
}

} // namespace
