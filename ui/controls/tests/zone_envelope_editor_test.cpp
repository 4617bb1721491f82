// The zone envelope editor and its loop bar over a real engine's zone: no
// current zone or envelope, the fixed first point, levels from the heights
// they are drawn at, the mark, the commit at the end of a drag, the loop
// region's 32-frame minimum and its creation, and their pixels.
#include "graph_test_support.h"

#include "ui/controls/zone_envelope_editor.h"

#include "engine/model/zone.h"
#include "engine/model/zone_level_env.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using graphtest::kCtrl;
using graphtest::kRight;
using graphtest::kShift;

constexpr int32_t kEnvelopeFrames = 10000;
constexpr int32_t kEnvelopeSlotShown = 3;

class ZoneEnvelopeEditorTest : public graphtest::EngineGraphControlTest {
protected:
    // Instrument 0 with one zone of 10,000 frames whose envelope slot 3 is
    // shown; the editor at (0, 0, 200, 200) and the loop bar at (0, 200,
    // 200, 220) view it at 50 frames a pixel, so x = time / 50 and y(level)
    // = trunc(200 − 200 × (0.49 × level + 0.505)): level 0 at 99, 1 at 1.
    void SetUp() override
    {
        EngineGraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        program = &instrument(0);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        zone = program->zone(0);
        sample = BSamplePoolItem::create(BPath("/s/envelope.wav"));
        ASSERT_NE(sample, nullptr);
        zone->purgedShared = true;
        zone->attachSample(sample);
        ASSERT_EQ(sample->createAudio(1, 16, 44100.0, kEnvelopeFrames), 0);
        zone->envelopes[kEnvelopeSlotShown].extModIdx = 0;
        zone->envelopes[kEnvelopeSlotShown].target = 2;
        zone->editorState.zleIdxDisplayed = kEnvelopeSlotShown;
        setPoints({{0, 0.5f, 0.0f}, {5000, -0.5f, 0.0f}, {9000, 0.0f, 0.0f}});

        editor = &add(std::make_unique<ZLEnvEditor>(), {0, 0, 200, 200});
        bar = &add(std::make_unique<ZoneEnvTransport>(), {0, 200, 200, 220}, 2);
        view.samplesPerPixel = 50;
        editor->setEngine(engine.get(), 0);
        editor->setEditOps(&recorder);
        editor->setLoopBar(bar);
        editor->setView(view);
        bar->setEngine(engine.get(), 0);
        bar->setEditOps(&recorder);
        bar->setView(view);
    }
    void TearDown() override
    {
        // The zone lets its sample go before the pools do.
        form.reset();
        if (program)
            program->reset();
        if (sample)
            BSamplePoolItem::destroy(sample);
        EngineGraphControlTest::TearDown();
    }
    void setPoints(const std::vector<BZoneEnvPoint>& points)
    {
        ASSERT_TRUE(zone->envelopes[kEnvelopeSlotShown].setPoints(points.data(), int32_t(points.size())));
        engine->invalidateEnvelopeWorkingCopy();
    }
    std::vector<std::pair<int32_t, float>> points() const
    {
        std::vector<std::pair<int32_t, float>> out;
        const BZoneLevelEnv& e = zone->envelopes[kEnvelopeSlotShown];
        for (int32_t i = 0; i < e.pointCount(); ++i)
            out.emplace_back(e.pointData()[i].position, e.pointData()[i].level);
        return out;
    }

    BProgram* program = nullptr;
    BZone* zone = nullptr;
    BSamplePoolItem* sample = nullptr;
    ZLEnvEditor* editor = nullptr;
    ZoneEnvTransport* bar = nullptr;
    WaveViewGeometry view;
};

TEST_F(ZoneEnvelopeEditorTest, WithoutACurrentZoneOrEnvelopeBothDrawNothingAndIgnoreClicks)
{
    const uint32_t background = 0xFF101010u;
    engine->setZoneEnvelopeLoopActive(0, 0, kEnvelopeSlotShown, true);
    for (int32_t step = 0; step < 2; ++step) {
        if (step == 0)
            program->editor.masterZoneIdx = -1;
        else {
            program->editor.masterZoneIdx = 0;
            zone->editorState.zleIdxDisplayed = -1;
        }
        editor->requestRecompute();
        auto picture = render(background);
        for (int32_t y = 0; y < 220; ++y)
            for (int32_t x = 0; x < 200; ++x)
                ASSERT_EQ(picture->at(x, y), background) << step << " " << x << "," << y;
        EXPECT_FALSE(press(40, 99, kRight));
        EXPECT_FALSE(release(40, 99, kRight));
        EXPECT_FALSE(press(100, 148));
        EXPECT_FALSE(press(50, 210, kRight));
    }
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_EQ(points().size(), 3u);
}

TEST_F(ZoneEnvelopeEditorTest, TheFirstPointStaysAtFrameZeroAndADragCommitsOnceAtItsEnd)
{
    EXPECT_EQ(editor->yOfLevel(0.5f), 50);
    ASSERT_TRUE(press(1, 51));
    EXPECT_EQ(editor->dragMode(), ZLEnvEditor::kMovePoint);
    move(60, 71);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"setZoneEnvelopePointLevel 0"}));
    release(60, 71);
    EXPECT_EQ(recorder.log.back(), "commitZoneEnvelope 0");
    ASSERT_EQ(points().size(), 3u);
    EXPECT_EQ(points()[0].first, 0);
    EXPECT_NEAR(points()[0].second, 0.3f, 1e-6);

    // Point 1 at (100, 148) moves 20 pixels right; Ctrl takes the later
    // points along, Shift stops the snapping.
    recorder.log.clear();
    ASSERT_TRUE(press(101, 149));
    move(121, 149, kCtrl | kShift);
    EXPECT_EQ(recorder.log.front(), "setZoneEnvelopePointTime 1 6000 1 0");
    release(121, 149);
    EXPECT_EQ(points()[1].first, 6000);
    EXPECT_EQ(points()[2].first, 10000);
}

TEST_F(ZoneEnvelopeEditorTest, DragsWhoseMouseIsTakenEndAsTheirReleasesWould)
{
    // A menu or a dialog taking the mouse mid-drag: a point drag is
    // committed as its release commits it, the loop region keeps where its
    // edge was dragged, and later moves over either drag nothing.
    ASSERT_TRUE(press(1, 51));
    move(60, 71);
    form->releaseCapture();
    EXPECT_EQ(recorder.log.back(), "commitZoneEnvelope 0");
    EXPECT_EQ(editor->dragMode(), ZLEnvEditor::kNoDrag);
    recorder.log.clear();
    move(60, 20);
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_NEAR(points()[0].second, 0.3f, 1e-6);

    engine->setZoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, 1000, 2000, false);
    engine->setZoneEnvelopeLoopActive(0, 0, kEnvelopeSlotShown, true);
    ASSERT_TRUE(press(60, 210));
    move(80, 210);
    form->releaseCapture();
    EXPECT_EQ(bar->dragMode(), ZoneEnvTransport::kNoDrag);
    move(150, 210);
    int32_t start = 0;
    int32_t length = 0;
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(length, 3000);
}

TEST_F(ZoneEnvelopeEditorTest, PointsAddedAtTheHeightsOfLevelsZeroAndOneGetThoseLevels)
{
    EXPECT_EQ(editor->yOfLevel(0.0f), 99);
    EXPECT_EQ(editor->yOfLevel(1.0f), 1);
    click(40, 99, kRight);
    click(140, 1, kRight, kShift);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"addZoneEnvelopePoint 2000 1", "addZoneEnvelopePoint 7000 0"}));
    const auto p = points();
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[1].first, 2000);
    EXPECT_FLOAT_EQ(p[1].second, 0.0f);
    EXPECT_EQ(p[3].first, 7000);
    EXPECT_NEAR(p[3].second, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(editor->levelOfY(-50), 1.0f);
}

// What the editor claims before a control laid over it (the selection):
// its points and handles, and the right button inside it.
TEST_F(ZoneEnvelopeEditorTest, ItClaimsPressesOnItsPointsAndHandlesAndTheRightButton)
{
    using QV::UIA::kMousePress;
    using QV::UIA::kMouseRelease;
    const struct {
        bool drawMode;
        int32_t x, y, button, action;
        bool claimed;
    } cases[] = {
        {false, 101, 149, kLeft, kMousePress, true},    // point 1
        {false, 51, 100, kLeft, kMousePress, true},     // the first segment's handle
        {false, 150, 20, kLeft, kMousePress, false},    // the empty wave: the selection's
        {false, 101, 149, kLeft, kMouseRelease, false},
        {false, 150, 20, kRight, kMousePress, true},
        {false, 150, 20, kRight, kMouseRelease, true},  // adds a point
        {false, 150, 210, kRight, kMouseRelease, false}, // below it, on the loop bar
        {false, 150, 20, graphtest::kMiddle, kMousePress, false},
        {true, 150, 20, kLeft, kMousePress, true},      // the pen draws anywhere
        {true, 150, 20, kRight, kMouseRelease, false},
    };
    for (const auto& c : cases) {
        editor->setDrawMode(c.drawMode);
        EXPECT_EQ(editor->claimsButton(c.x, c.y, c.button, c.action), c.claimed)
            << c.x << "," << c.y << " button " << c.button << " action " << c.action << " pen " << c.drawMode;
    }
    editor->setDrawMode(false);
    editor->setEnabled(false);
    EXPECT_FALSE(editor->claimsButton(101, 149, kLeft, kMousePress)) << "disabled";
}

TEST_F(ZoneEnvelopeEditorTest, CtrlRightClickMarksAPointAndClearsTheMarkItHasAndAPlainOneRemoves)
{
    click(101, 149, kRight, kCtrl);
    EXPECT_EQ(engine->zoneEnvelopeMarkedPoint(0, 0, kEnvelopeSlotShown), 1);
    click(101, 149, kRight, kCtrl);
    EXPECT_EQ(engine->zoneEnvelopeMarkedPoint(0, 0, kEnvelopeSlotShown), -1);
    // The last point cannot be marked: the mark stays clear.
    click(181, 100, kRight, kCtrl);
    EXPECT_EQ(engine->zoneEnvelopeMarkedPoint(0, 0, kEnvelopeSlotShown), -1);
    click(101, 149, kRight);
    EXPECT_EQ(points(), (std::vector<std::pair<int32_t, float>>{{0, 0.5f}, {9000, 0.0f}}));
}

TEST_F(ZoneEnvelopeEditorTest, DrawsTheCurveWithoutFillThePointsAndTheMarkedOne)
{
    engine->setZoneEnvelopeMarkedPoint(0, 0, kEnvelopeSlotShown, 1);
    const uint32_t black = 0xFF000000u;
    auto picture = render(black);
    // Point 0 at (0, 50): the top row of its outline from (−2, 49); point 1
    // at (100, y1), its outline from (98, y1 − 1), in green.
    const auto y1 = int32_t(editor->yOfLevel(-0.5f));
    EXPECT_EQ(picture->at(1, 49), ZLEnvEditor::kLineColour);
    EXPECT_EQ(picture->at(98, y1 + 4), ZLEnvEditor::kMarkedColour);
    EXPECT_EQ(picture->at(103, y1 + 2), ZLEnvEditor::kMarkedColour);
    // No fill under the line, which crosses level 0 half way to point 1.
    EXPECT_EQ(picture->at(50, 190), black);
    bool line = false;
    for (int32_t y = 94; y < 104; ++y)
        line = line || picture->at(51, y) != black;
    EXPECT_TRUE(line);
    // Draw mode shows the line alone.
    editor->setDrawMode(true);
    auto plain = render(black);
    EXPECT_EQ(plain->at(98, y1 + 4), black);
    EXPECT_EQ(plain->at(50, 190), black);
}

TEST_F(ZoneEnvelopeEditorTest, TheLoopRegionKeepsThirtyTwoFramesWhicheverEdgeIsDragged)
{
    engine->setZoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, 1000, 2000, false);
    engine->setZoneEnvelopeLoopActive(0, 0, kEnvelopeSlotShown, true);
    int64_t x0 = 0;
    int64_t x1 = 0;
    ASSERT_TRUE(bar->regionColumns(x0, x1));
    EXPECT_EQ(x0, 20);
    EXPECT_EQ(x1, 60);
    int32_t start = 0;
    int32_t length = 0;
    // The end edge dragged far left.
    ASSERT_TRUE(press(60, 210));
    EXPECT_EQ(bar->dragMode(), ZoneEnvTransport::kMoveEnd);
    move(0, 210);
    release(0, 210);
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(length, 32);
    // The start edge dragged far right stops 32 frames before the end.
    engine->setZoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, 1000, 2000, false);
    ASSERT_TRUE(press(20, 210));
    EXPECT_EQ(bar->dragMode(), ZoneEnvTransport::kMoveStart);
    move(199, 210);
    release(199, 210);
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start + length, 3000);
    EXPECT_EQ(length, 32);
    // The end never passes the sample's end.
    engine->setZoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, 1000, 2000, false);
    press(60, 210);
    move(400, 210);
    release(400, 210);
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start + length, kEnvelopeFrames);
}

TEST_F(ZoneEnvelopeEditorTest, TheRegionIsDrawnWithItsBarAndMovesWithinTheSample)
{
    engine->setZoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, 1000, 2000, false);
    engine->setZoneEnvelopeLoopActive(0, 0, kEnvelopeSlotShown, true);
    auto picture = render(0xFF000000u);
    // Edges at 20 and 60 over the bar's height; the bar picture (10 rows,
    // its sides opaque) along the bottom between them.
    EXPECT_EQ(picture->at(20, 202), ZoneEnvTransport::kDefaultLineColour);
    EXPECT_EQ(picture->at(60, 202), ZoneEnvTransport::kDefaultLineColour);
    EXPECT_EQ(picture->at(40, 202), 0xFF000000u);
    EXPECT_NE(picture->at(40, 215), 0xFF000000u);
    EXPECT_EQ(bar->hitTest(40, 215), ZoneEnvTransport::kRegion);
    EXPECT_EQ(bar->hitTest(40, 202), ZoneEnvTransport::kNothing);

    ASSERT_TRUE(press(40, 215));
    move(60, 215);
    int32_t start = 0;
    int32_t length = 0;
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start, 2000);
    EXPECT_EQ(length, 2000);
    move(400, 215);
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start + length, kEnvelopeFrames);
    move(-400, 215);
    engine->zoneEnvelopeLoop(0, 0, kEnvelopeSlotShown, start, length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 2000);
    release(-400, 215);
}

TEST_F(ZoneEnvelopeEditorTest, ARightDragOnTheBarMakesARegionThatFollowsTheMouse)
{
    graphtest::Heard barHeard;
    bar->addListener(&barHeard);
    ASSERT_TRUE(press(100, 210, kRight));
    move(105, 210);
    EXPECT_TRUE(recorder.log.empty());
    move(111, 210);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"setZoneEnvelopeLoop 5000 500 1"}));
    EXPECT_EQ(barHeard.count(QV::QGL::kValueChangedEvent), 1);
    move(130, 210, kShift);
    release(130, 210, kRight);
    EXPECT_EQ(recorder.log.back(), "setZoneEnvelopeLoop 5000 1500 0");
    // While the bar resizes, a right click on the editor adds no point.
    engine->setZoneEnvelopeLoopActive(0, 0, kEnvelopeSlotShown, true);
    ASSERT_TRUE(press(130, 210));
    EXPECT_TRUE(bar->resizingOrMoving());
    QV::UIA::MouseButtonEventData rightUp{40, 99, 0, kRight, QV::UIA::kMouseRelease};
    EXPECT_TRUE(editor->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&rightUp)));
    EXPECT_EQ(points().size(), 3u);
    release(130, 210);
}

} // namespace
