// The flexible-envelope editor with the settings its panel gives it, driven
// by synthetic mouse events through its form: deleting and adding points,
// the virtual start point, point, slope, loop, scroll and zoom drags, the
// refresh guard, the tempo grid, its pixels, and the edited points written
// into the engine's flexible envelope.
#include "graph_test_support.h"

#include "ui/controls/ostrel_envelope_control.h"

#include "engine/modulation/envelope_flex.h"
#include "engine/modulation/modulator_parameters.h"
#include "engine/serialisation/blocks/par_env.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "testsupport/allocation_counter.h"

#include <cmath>
#include <vector>

namespace {

using Point = OstrelEnvelopeControl::Point;
using graphtest::kLeft;
using graphtest::kRight;

class OstrelEnvelopeTest : public graphtest::GraphControlTest {
protected:
    // The control at (0, 0, 300, 120) as the panel sets it up: the curve
    // area is (4, 4, 296, 105), so at zoom 4 x(t) = 4 + t / 4 and y(level) =
    // 104 − 100 × level.
    void SetUp() override
    {
        GraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        envelope = &add(std::make_unique<OstrelEnvelopeControl>(), {0, 0, 300, 120});
        graphtest::configureAsEnvelopePanel(*envelope);
        // Absolute times 100, 300, 600, 1000: x 29, 79, 154, 254; levels at
        // y 79, 29, 54, 66.
        load({{100, 0.25f, 0.5f, 0}, {200, 0.75f, 0.5f, 0}, {300, 0.5f, 0.5f, 0}, {400, 0.375f, 0.5f, 0}});
    }
    void load(const std::vector<Point>& points)
    {
        while (envelope->pointCount() > 0)
            envelope->removePoint(0, false);
        for (const Point& p : points)
            envelope->insertPoint(envelope->pointCount(), p);
        heard.codes.clear();
    }
    std::vector<float> deltas() const
    {
        std::vector<float> out;
        for (const Point& p : envelope->points())
            out.push_back(p.deltaTime);
        return out;
    }

    OstrelEnvelopeControl* envelope = nullptr;
};

TEST_F(OstrelEnvelopeTest, TheMappingOfTheCurveAreaIsThePanelsLayout)
{
    EXPECT_EQ(envelope->curveArea(), (QV::GP::Rect{4, 4, 296, 105}));
    EXPECT_EQ(envelope->rulerArea(), (QV::GP::Rect{6, 109, 296, 126}));
    EXPECT_EQ(envelope->plotRect(), (QV::GP::Rect{4, 2, 296, 105}));
    EXPECT_EQ(envelope->xOfTime(envelope->pointTime(2)), 154);
    EXPECT_EQ(envelope->yOfLevel(0.5f), 54);
    EXPECT_FLOAT_EQ(envelope->levelOfY(54), 0.5f);
    EXPECT_EQ(envelope->levelOfY(300), 0.0f);
    EXPECT_FLOAT_EQ(envelope->pointTime(-1), 0.0f);
    EXPECT_FLOAT_EQ(envelope->pointTime(9), 1000.0f);
}

TEST_F(OstrelEnvelopeTest, DeletingMergesTheDeltaAndAtTheMinimumChangesNothingButStillReports)
{
    ASSERT_TRUE(press(79, 29, kRight));
    EXPECT_EQ(deltas(), (std::vector<float>{100, 500, 400}));
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{12, 11, QV::QGL::kValueChangedEvent, 10}));
    release(79, 29, kRight);
    heard.codes.clear();
    // Three points are the panel's minimum.
    ASSERT_TRUE(press(29, 79, kRight));
    EXPECT_EQ(envelope->pointCount(), 3);
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{QV::QGL::kValueChangedEvent, 10}));
}

TEST_F(OstrelEnvelopeTest, TheVirtualStartPointIsNeverDeletedAndItsDragMovesOnlyTheLastLevel)
{
    // Time 0 at the last point's level.
    press(4, 66, kRight);
    EXPECT_EQ(envelope->pointCount(), 4);
    EXPECT_EQ(heard.count(12), 0);
    release(4, 66, kRight);
    heard.codes.clear();

    ASSERT_TRUE(press(4, 66, kLeft));
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kPointDrag);
    EXPECT_EQ(envelope->selected(), 3);
    move(60, 34);
    release(60, 34);
    EXPECT_EQ(deltas(), (std::vector<float>{100, 200, 300, 400}));
    EXPECT_NEAR(envelope->points()[3].level, 0.7f, 1e-6);
    EXPECT_FLOAT_EQ(envelope->points()[0].level, 0.25f);
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 1);
}

TEST_F(OstrelEnvelopeTest, APointAddedAfterTheLastTakesTheTimeBeyondTheTotalAndOneBetweenSplitsTheDelta)
{
    envelope->setLoopStart(1);
    envelope->setLoopEnd(2);
    // t = (279 − 4) × 4 = 1100, level (105 − 54 − 1) / 100.
    ASSERT_TRUE(press(279, 54, kRight));
    ASSERT_EQ(envelope->pointCount(), 5);
    EXPECT_FLOAT_EQ(envelope->points()[4].deltaTime, 100.0f);
    EXPECT_FLOAT_EQ(envelope->points()[4].level, 0.5f);
    EXPECT_FLOAT_EQ(envelope->points()[4].slope, 0.5f);
    EXPECT_EQ(envelope->selected(), 4);
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{12, 11, QV::QGL::kValueChangedEvent, 10}));
    release(279, 54, kRight);
    // t = 400 goes before the point at 600; the loop end after it moves up.
    press(104, 54, kRight);
    EXPECT_EQ(deltas(), (std::vector<float>{100, 200, 100, 200, 400, 100}));
    EXPECT_EQ(envelope->selected(), 2);
    EXPECT_EQ(envelope->loopStart(), 1);
    EXPECT_EQ(envelope->loopEnd(), 3);
    release(104, 54, kRight);
    // With the tempo grid on the time snaps to it: 62.5 units at zoom 4.
    envelope->setSnap(true);
    EXPECT_FLOAT_EQ(envelope->gridSpacing(), 62.5f);
    press(92, 90, kRight); // t = 352 → 375
    EXPECT_FLOAT_EQ(envelope->pointTime(envelope->selected()), 375.0f);
}

TEST_F(OstrelEnvelopeTest, APointDraggedLeftOfItsPredecessorKeepsADeltaOfOne)
{
    struct Case {
        bool independent;
        std::vector<float> expected;
    };
    for (const Case& c : {Case{true, {100, 200, 1, 400}}, Case{false, {100, 200, 1, 699}}}) {
        load({{100, 0.25f, 0.5f, 0}, {200, 0.75f, 0.5f, 0}, {300, 0.5f, 0.5f, 0}, {400, 0.375f, 0.5f, 0}});
        envelope->setIndependentTimes(c.independent);
        ASSERT_TRUE(press(154, 54));
        EXPECT_EQ(envelope->selected(), 2);
        move(20, 54);
        release(20, 54);
        EXPECT_EQ(deltas(), c.expected) << c.independent;
    }
}

TEST_F(OstrelEnvelopeTest, APointDragWhoseMouseIsTakenEndsWhereItWas)
{
    // A menu or a dialog taking the mouse mid-drag: the point keeps the time
    // it was dragged to, and the pointer passing over the curve later moves
    // nothing.
    ASSERT_TRUE(press(154, 54));
    move(129, 54);
    const std::vector<float> dragged = deltas();
    ASSERT_NE(dragged, (std::vector<float>{100, 200, 300, 400}));
    form->releaseCapture();
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kNoDrag);
    heard.codes.clear();
    move(60, 54);
    EXPECT_EQ(deltas(), dragged);
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 0);
}

TEST_F(OstrelEnvelopeTest, ASlopeDragBendsTheSegmentTowardsItsEndPointsSide)
{
    // The handle of the segment from point 0 to point 1 lies at x 54.
    ASSERT_TRUE(press(54, 100));
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kSlopeDrag);
    EXPECT_EQ(envelope->selected(), 1);
    move(54, 90); // up 10: a rising segment gets steeper
    EXPECT_NEAR(envelope->points()[1].slope, 0.6f, 1e-6);
    move(54, 200);
    EXPECT_FLOAT_EQ(envelope->points()[1].slope, 0.05f);
    release(54, 200);
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 2);
}

TEST_F(OstrelEnvelopeTest, ZoomStaysInItsRangeAndScrollNeverGoesBelowZero)
{
    envelope->setZoom(0.01f);
    EXPECT_FLOAT_EQ(envelope->zoom(), 0.1f);
    envelope->setZoom(5e6f);
    EXPECT_FLOAT_EQ(envelope->zoom(), 999999.0f);
    envelope->setZoom(4.0f);
    envelope->setScroll(-5.0f);
    EXPECT_EQ(envelope->scroll(), 0.0f);
    // A left drag on the ruler scrolls; dragged right it would go before 0.
    ASSERT_TRUE(press(150, 112));
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kScrollDrag);
    move(200, 112);
    EXPECT_EQ(envelope->scroll(), 0.0f);
    move(100, 112);
    EXPECT_FLOAT_EQ(envelope->scroll(), 400.0f);
    release(100, 112);
    EXPECT_GE(heard.count(13), 2);
    // Any other button zooms about the time under the press.
    ASSERT_TRUE(press(150, 112, kRight));
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kZoomDrag);
    for (int32_t i = 0; i < 40; ++i) {
        move(150 + (i % 2 ? 0 : 300), 112);
        ASSERT_GE(envelope->zoom(), 0.1f);
        ASSERT_GE(envelope->scroll(), 0.0f);
    }
    for (int32_t i = 0; i < 80; ++i) {
        move(i % 2 ? 150 : 60, 112);
        ASSERT_LE(envelope->zoom(), 999999.0f);
        ASSERT_GE(envelope->scroll(), 0.0f);
    }
    release(150, 112, kRight);
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kNoDrag);
}

TEST_F(OstrelEnvelopeTest, ALoopStartEqualToItsEndAfterADragBecomesEndIsStartPlusOne)
{
    // A loop end on the last point is not allowed: the drag normalises it.
    envelope->setLoopStart(2);
    envelope->setLoopEnd(3);
    ASSERT_TRUE(press(154, 100));
    EXPECT_EQ(envelope->dragMode(), OstrelEnvelopeControl::kLoopMarkerDrag);
    move(155, 100);
    EXPECT_EQ(envelope->loopStart(), 1);
    EXPECT_EQ(envelope->loopEnd(), 2);
    EXPECT_EQ(heard.count(12), 1);
    release(155, 100);
    // The end marker never passes the start.
    press(154, 100);
    move(20, 100);
    release(20, 100);
    EXPECT_EQ(envelope->loopStart(), 1);
    EXPECT_EQ(envelope->loopEnd(), 2);
    EXPECT_EQ(heard.count(12), 1);
    // Both on the first point.
    envelope->setLoopStart(0);
    envelope->setLoopEnd(3);
    press(254, 100);
    move(30, 100);
    EXPECT_EQ(envelope->loopStart(), 0);
    EXPECT_EQ(envelope->loopEnd(), 1);
}

TEST_F(OstrelEnvelopeTest, ARightClickDuringAPanelRefreshChangesNothing)
{
    ASSERT_TRUE(envelope->beginRefresh());
    EXPECT_FALSE(envelope->beginRefresh());
    press(200, 90, kRight);
    release(200, 90, kRight);
    EXPECT_EQ(envelope->pointCount(), 4);
    EXPECT_TRUE(heard.codes.empty());
    envelope->endRefresh();
    press(200, 90, kRight);
    EXPECT_EQ(envelope->pointCount(), 5);
    // The panel's refresh inside the report is refused: the edit holds the
    // guard while it reports.
    bool refusedInside = false;
    heard.onEvent = [&](int32_t code, intptr_t) {
        if (code == QV::QGL::kValueChangedEvent)
            refusedInside = !envelope->beginRefresh();
    };
    release(200, 90, kRight);
    press(250, 30, kRight);
    EXPECT_TRUE(refusedInside);
    EXPECT_FALSE(envelope->editGuardHeld());
}

TEST_F(OstrelEnvelopeTest, TheTempoGridFollowsTheZoomAndAppendFitsTheEnd)
{
    // 500 units at zoom 4 are 125 pixels: halved to 15.6 pixels, 32 per whole.
    EXPECT_FLOAT_EQ(envelope->gridSubdivision(), 32.0f);
    envelope->setZoom(100.0f);
    EXPECT_FLOAT_EQ(envelope->gridSubdivision(), 2.0f);
    EXPECT_FLOAT_EQ(envelope->gridSpacing(), 1000.0f);
    // The time ruler: 29.2 s across the area, labelled steps of whole
    // seconds.
    EXPECT_GT(envelope->ruler().tickCount, 1);
    EXPECT_GT(envelope->ruler().tickStep, 0.0);
    envelope->setZoom(4.0f);
    // An appended point stretches the last delta to the right edge:
    // (292 − 1) × 4 = 1164.
    envelope->appendPoint({10, 0.5f, 0.5f, 0});
    EXPECT_FLOAT_EQ(envelope->totalTime(), 1164.0f);
    envelope->zoomToFit();
    EXPECT_FLOAT_EQ(envelope->zoom(), 4.0f);
    EXPECT_EQ(heard.codes.back(), 13);
    // Zoomed out this far the grid's subdivision falls below one step per
    // whole: the musical ruler still labels it.
    envelope->setSnap(true);
    envelope->setZoom(999999.0f);
    EXPECT_LT(envelope->gridSubdivision(), 1.0f);
    auto picture = render();
    EXPECT_EQ(picture->at(1, 116), OstrelEnvelopeControl::kFrameColour);
    envelope->setSnap(false);
    envelope->setZoom(4.0f);
    // More points than the panel's maximum are not taken.
    for (int32_t i = 0; i < 40; ++i)
        envelope->appendPoint({10, 0.5f, 0.5f, 0});
    EXPECT_EQ(envelope->pointCount(), 32);
    envelope->insertPoint(0, {10, 0.5f, 0.5f, 0});
    EXPECT_EQ(envelope->pointCount(), 32);
}

TEST_F(OstrelEnvelopeTest, DrawsTheFrameHandlesLoopAndFillUnderTheCurve)
{
    envelope->setLoopStart(1);
    envelope->setLoopEnd(2);
    auto picture = render(0xFF000000u);
    // The selected point 0 at (29, 79) is filled, point 2 at (154, 54)
    // outlined.
    EXPECT_EQ(picture->at(26, 76), OstrelEnvelopeControl::kHandleColour);
    EXPECT_EQ(picture->at(29, 79), OstrelEnvelopeControl::kHandleColour);
    EXPECT_EQ(picture->at(151, 51), OstrelEnvelopeControl::kHandleColour);
    // Loop start marker over the curve area, away from the handles.
    EXPECT_EQ(picture->at(79, 95), OstrelEnvelopeControl::kLoopColour);
    // Between points 2 and 3 the fill lies under the straight segment.
    EXPECT_EQ(picture->at(200, 100), GraphDisplay::kDefaultFillColour);
    EXPECT_EQ(picture->at(200, 40), 0xFF000000u);
    // The ruler's band.
    EXPECT_EQ(picture->at(1, 116), OstrelEnvelopeControl::kFrameColour);
    EXPECT_EQ(picture->at(150, 4), OstrelEnvelopeControl::kFrameColour);
    // Drawn again, its curve, handles and ruler (the font's glyphs loaded
    // by the first draw) allocate nothing.
    zt::CountAllocations allocations;
    envelope->draw(*picture);
    EXPECT_EQ(allocations.count(), 0);
}

// The dotted return of a loop keeps inside what the picture lets it draw:
// with the editor scrolled half out of its view, no dot lands beyond the
// view's edge (on whatever lies there).
TEST_F(OstrelEnvelopeTest, TheLoopsDottedReturnStaysInsideThePicturesClip)
{
    // Loop 0 .. 2: the dots run from (29, 54) up to point 1 at (79, 29).
    envelope->setLoopStart(0);
    envelope->setLoopEnd(2);
    const auto handlePixelsAbove = [](const QV::UIA::Picture& picture, int32_t rows) {
        int32_t n = 0;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 35; x < 74; ++x)
                n += picture.at(x, y) == OstrelEnvelopeControl::kHandleColour;
        return n;
    };
    auto whole = graphtest::filledPicture(form->width(), form->height(), 0xFF000000u);
    envelope->draw(*whole);
    ASSERT_GT(handlePixelsAbove(*whole, 45), 0) << "the dots drawn where nothing cuts them";
    auto cut = graphtest::filledPicture(form->width(), form->height(), 0xFF000000u);
    cut->setClipRect({0, 45, 400, 300});
    envelope->draw(*cut);
    EXPECT_EQ(handlePixelsAbove(*cut, 45), 0);
}

// The slope parameter x of a stored curve base b: b = (1/y − 1)² with y =
// 2x² below 0.5, (4 − 2x)x − 1 above.
double slopeOfCurve(double base)
{
    const double y = 1.0 / (std::sqrt(base) + 1.0);
    return y <= 0.5 ? std::sqrt(y / 2.0) : 1.0 - std::sqrt(2.0 * (1.0 - y)) / 2.0;
}

TEST_F(OstrelEnvelopeTest, EditedPointsWrittenIntoTheEnginesFlexibleEnvelopeReadBackEqual)
{
    press(154, 54);
    move(170, 30);
    release(170, 30);
    press(54, 100);
    move(54, 80);
    release(54, 80);
    press(250, 90, kRight);
    release(250, 90, kRight);
    ASSERT_EQ(envelope->pointCount(), 5);

    // As the panel stores them: the block's times, levels and slopes, then
    // the engine applies the block to its envelope.
    BParInternalMod block;
    block.type = BParInternalMod::kEnvelope;
    block.envelope.type = BParEnv::kFlexible;
    BParEnv_Ostrel& flexible = block.envelope.flexible;
    flexible.releaseEnd = envelope->pointCount() - 1;
    for (int32_t j = 0; j < envelope->pointCount(); ++j) {
        flexible.times[j] = envelope->points()[std::size_t(j)].deltaTime;
        flexible.levels[j] = envelope->points()[std::size_t(j)].level;
        flexible.slopes[j] = envelope->points()[std::size_t(j)].slope;
    }
    BEnvelopeOstrelWithTargets<1> running;
    applyModulatorParameters(running, block, 120.0f);
    EXPECT_EQ(running.lastStageIndex(), 4);
    for (int32_t j = 0; j < envelope->pointCount(); ++j) {
        const Point& p = envelope->points()[std::size_t(j)];
        EXPECT_NEAR(running.stages[j].time * 1000.0f, p.deltaTime, 1e-3) << j;
        EXPECT_NEAR(running.stages[j].level, p.level, 1e-6) << j;
        EXPECT_NEAR(slopeOfCurve(running.stages[j].curve), p.slope, 1e-4) << j;
    }
}

} // namespace
