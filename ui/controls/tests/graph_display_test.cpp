// The graph display's plot by the pixels of the picture it draws: fill and
// anti-aliased line, jumps drawn as connected runs, bipolar values, the
// values that are not numbers, the clip of an update rectangle; its values
// and buffers; the frequency grids; the IR envelope's points and the
// cross-fade graph's flag.
#include "graph_test_support.h"

#include "ui/controls/graph_display.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/log_freq_grid.h"

#include "testsupport/allocation_counter.h"

#include <cmath>
#include <limits>

namespace {

using graphtest::filledPicture;
using QV::UIA::compositeOver;

// An opaque colour that pictures are filled with before a draw: a pixel still equal to it was not
// painted. Being opaque, it also gives the blended checks a known backdrop.
constexpr uint32_t kSentinel = 0xFF102030u;

// Pixels are 0xAARRGGBB, so the top byte is the alpha. Over a picture filled with 0 and with the
// fill turned off, it reads directly as the line's coverage.
uint32_t alphaOf(uint32_t pixel) { return pixel >> 24; }

// A display of `width` x `height` at (0, 0), every sub-sample at `value`.
std::unique_ptr<GraphDisplay> flatDisplay(int32_t width, int32_t height, float value)
{
    // The rectangle has to come first: the width decides valueCount() (five sub-samples to a pixel
    // column) and a resize zeroes the values. A caller that wants bipolar values must set the flag
    // and write them again, because the conversion happens when a value is written.
    auto display = std::make_unique<GraphDisplay>();
    display->setRect({0, 0, width, height});
    for (int32_t i = 0; i < display->valueCount(); ++i)
        display->setValue(i, value, false);
    return display;
}

TEST(GraphDisplay, ZerosDrawNoFillAndTheLineOnTheRowBelowThePlotWhichTheControlsClipCuts)
{
    auto display = flatDisplay(40, 20, 0.0f);
    // With room below the plot the line lands on the row under its bottom:
    // 20 of the 25 sub-pixels of the cell are covered there.
    auto tall = filledPicture(40, 22, kSentinel);
    // The result tells whether anything was drawn: true here, false below, where the picture ends
    // at row 19 and the line would fall on row 20.
    EXPECT_TRUE(display->drawPlot(*tall));
    // 20 of 25 sub-pixels is 0.8 × 255 = 204 = 0xCC, which takes the place of the line colour's
    // own alpha before blending.
    const uint32_t line = compositeOver(0xCC000000u | (GraphDisplay::kDefaultLineColour & 0xFFFFFFu), kSentinel);
    // Column 0 is left out because the line is drawn one column late, so its first sample column
    // lands on column 1.
    for (int32_t x = 1; x < 40; ++x) {
        EXPECT_EQ(tall->at(x, 20), line) << x;
        EXPECT_EQ(tall->at(x, 21), kSentinel) << x;
        for (int32_t y = 0; y < 20; ++y)
            ASSERT_EQ(tall->at(x, y), kSentinel) << x << "," << y;
    }
    // Cut to the control's own rows nothing is left.
    auto exact = filledPicture(40, 20, kSentinel);
    EXPECT_FALSE(display->drawPlot(*exact));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(exact->at(x, y), kSentinel);
}

TEST(GraphDisplay, AFlatLineAtAHalfIsFullyCoveredOnItsCentreRowAndFadesWithinARow)
{
    auto display = flatDisplay(40, 40, 0.5f);
    // A fill colour of 0 leaves the line alone on a transparent picture, so that the alphas below
    // are pure coverage.
    display->fillColour = 0;
    auto picture = filledPicture(40, 41, 0);
    display->drawPlot(*picture);
    // 0.5 × 0.98 × 40 × 5 = sub-row 98: rows 95 .. 101 covered, cell 19
    // whole, drawn at 40 − 19.
    EXPECT_EQ(alphaOf(picture->at(20, 21)), 255u);
    // Cell 20 holds sub-rows 100 to 104, of which only 100 and 101 are covered: 2 / 5 × 255 = 102.
    // It is drawn at 40 − 20 = 20, one row above the full one.
    EXPECT_EQ(alphaOf(picture->at(20, 20)), 102u);
    EXPECT_EQ(alphaOf(picture->at(20, 19)), 0u);
    // Row 23 is cell 17, sub-rows 85 to 89, well below the covered band that starts at 95.
    EXPECT_EQ(alphaOf(picture->at(20, 23)), 0u);
    EXPECT_EQ(picture->at(20, 21) & 0xFFFFFFu, GraphDisplay::kDefaultLineColour & 0xFFFFFFu);
}

TEST(GraphDisplay, TheFillFollowsTheFirstSubSampleAndAClearFillColourLeavesOnlyTheLine)
{
    // Index 50 is the first of the five sub-samples of column 10 (10 × 5). The other four stay at
    // 0.5, so a fill that used their average or maximum would come out taller than 10 rows.
    auto display = flatDisplay(40, 40, 0.5f);
    // Only the first sub-sample of column 10 decides its fill.
    display->setValue(50, 0.25f, false);
    auto filled = filledPicture(40, 41, kSentinel);
    display->drawPlot(*filled);
    // Only the alpha is 0 here, the colour bits are not: it is the alpha that turns the fill off.
    display->fillColour = 0x00494949u;
    auto lineOnly = filledPicture(40, 41, kSentinel);
    display->drawPlot(*lineOnly);
    // Column 5: trunc(40 × 0.49 + 0.5) = 20 rows from row 20; column 10:
    // trunc(40 × 0.245 + 0.5) = 10 rows from row 30.
    EXPECT_EQ(filled->at(5, 35), GraphDisplay::kDefaultFillColour);
    EXPECT_EQ(filled->at(5, 25), GraphDisplay::kDefaultFillColour);
    EXPECT_EQ(filled->at(10, 35), GraphDisplay::kDefaultFillColour);
    // The fill of column 10 starts at row 30, so row 25 may hold nothing but the line. Comparing
    // with the picture without a fill allows for line pixels that the dip leaves there.
    EXPECT_EQ(filled->at(10, 25), lineOnly->at(10, 25));
    // Without the fill only the line is there.
    EXPECT_EQ(lineOnly->at(5, 35), kSentinel);
    EXPECT_EQ(lineOnly->at(30, 30), kSentinel);
    EXPECT_NE(lineOnly->at(30, 21), kSentinel);
}

TEST(GraphDisplay, AJumpBetweenTwoSubSamplesIsDrawnAsOneConnectedRun)
{
    // Sub-sample 100 is the first of column 20 (20 × 5), so the step from 0 to 1 falls between
    // columns 19 and 20. The run may have no gap: the loop below wants some coverage on each row.
    // The top value gives sub-row 1 × 0.98 × 40 × 5 = 196, covered up to 199, which is cell 39 and
    // row 1; the zero end is on row 40.
    auto display = flatDisplay(40, 40, 0.0f);
    display->fillColour = 0;
    for (int32_t i = 100; i < display->valueCount(); ++i)
        display->setValue(i, 1.0f, false);
    auto picture = filledPicture(40, 41, 0);
    display->drawPlot(*picture);
    // Sample column 20 holds the jump; it is drawn one column late.
    for (int32_t y = 1; y <= 40; ++y)
        EXPECT_GT(alphaOf(picture->at(21, y)), 0u) << y;
    // Away from the jump the line stays at the bottom, so the middle of column 10 is empty.
    EXPECT_EQ(alphaOf(picture->at(10, 20)), 0u);
}

TEST(GraphDisplay, BipolarZeroFillsNothingOnTheMiddleLine)
{
    // flatDisplay() wrote its zeros while the display was still unipolar, and those are stored as
    // 0. Setting the flag does not convert them, so the loop writes them once more to get the
    // bipolar 0.52.
    auto display = flatDisplay(40, 40, 0.0f);
    display->bipolar = true;
    for (int32_t i = 0; i < display->valueCount(); ++i)
        display->setValue(i, 0.0f, false);
    EXPECT_FLOAT_EQ(display->storedValue(7), 0.52f);
    // 0.52 × 40 + 0.5 truncates to 21 rows, which puts the edge of the value at row 40 − 21 = 19,
    // one row above the middle line. That is why zero still fills row 19 but not row 20.
    auto filled = filledPicture(40, 41, kSentinel);
    display->drawPlot(*filled);
    display->fillColour = 0;
    auto lineOnly = filledPicture(40, 41, kSentinel);
    display->drawPlot(*lineOnly);
    // The middle line (top + 20) looks the same with and without the fill;
    // the row above it is filled.
    EXPECT_EQ(filled->at(10, 20), lineOnly->at(10, 20));
    EXPECT_NE(filled->at(10, 19), lineOnly->at(10, 19));
    // A negative value fills from the middle line down.
    display->fillColour = GraphDisplay::kDefaultFillColour;
    for (int32_t i = 0; i < display->valueCount(); ++i)
        display->setValue(i, -0.5f, false);
    auto below = filledPicture(40, 41, kSentinel);
    display->drawPlot(*below);
    // Row 22 is below the middle line and inside the fill; row 15, above the middle, must stay
    // untouched now that the value is negative.
    EXPECT_EQ(below->at(10, 22), GraphDisplay::kDefaultFillColour);
    EXPECT_EQ(below->at(10, 15), kSentinel);
}

TEST(GraphDisplay, ValuesThatAreNotNumbersDrawAsZeros)
{
    // The pictures are one row taller than the display so that the line of a zero value, which
    // falls on row 20, is in them. With 20 rows both pictures would be blank and the comparison
    // would prove nothing.
    auto zeros = flatDisplay(30, 20, 0.0f);
    auto expected = filledPicture(30, 21, kSentinel);
    zeros->drawPlot(*expected);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        // Each bad value goes in through setValue() on all sub-samples, so the test covers storing
        // and drawing together and does not say which of the two replaces it.
        auto display = flatDisplay(30, 20, bad);
        auto drawn = filledPicture(30, 21, kSentinel);
        display->drawPlot(*drawn);
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 30; ++x)
                ASSERT_EQ(drawn->at(x, y), expected->at(x, y)) << bad << " " << x << "," << y;
    }
}

TEST(GraphDisplay, AnUpdateRectangleDrawsInsideItAndGivesTheClipBack)
{
    // A ramp from 0 to just under 1 gives each half of the picture something to draw, so an
    // ignored clip would show in columns 0 to 19.
    auto display = flatDisplay(40, 40, 0.0f);
    for (int32_t i = 0; i < display->valueCount(); ++i)
        display->setValue(i, float(i) / float(display->valueCount()), false);
    auto picture = filledPicture(40, 41, kSentinel);
    picture->setClipRect({20, 0, 40, 41});
    display->drawPlot(*picture);
    // drawPlot() may narrow the clip to its own plot while it works, but the caller's rectangle
    // must be in force again afterwards, since other controls may be drawn under it.
    EXPECT_TRUE(picture->clipActive());
    EXPECT_EQ(picture->clipRect(), (QV::GP::Rect{20, 0, 40, 41}));
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(picture->at(x, y), kSentinel) << x << "," << y;
    // Column 30 has the value 150 / 200 = 0.75, so its bottom row lies in the fill. This shows
    // that the part inside the clip was really drawn.
    EXPECT_EQ(picture->at(30, 39), GraphDisplay::kDefaultFillColour);
}

TEST(GraphDisplay, ValuesOutsideTheRowAreIgnoredAResizeZeroesThemAndHidingDisables)
{
    GraphDisplay display;
    display.setRect({0, 0, 20, 10});
    // 20 columns × 5 sub-samples give indices 0 to 99, so -1 and 100 are the nearest ones outside.
    // Neither may write, wrap or be clamped onto an end value.
    ASSERT_EQ(display.valueCount(), 100);
    display.setValue(3, 0.5f, false);
    display.setValue(-1, 0.75f, false);
    display.setValue(100, 0.75f, false);
    // A unipolar value is stored times 0.98, so 0.5 is read back as 0.49 and the rest keep their
    // 0.
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(display.storedValue(i), i == 3 ? 0.49f : 0.0f) << i;
    display.bipolar = true;
    display.setPoint(4, -1.0f, false);
    // A bipolar -1 is stored as 0.06, not 0, as a bipolar 0 is stored as 0.52: the stored number
    // is a height in the plot, not the value given.
    EXPECT_NEAR(display.storedValue(4), 0.06f, 1e-6);
    display.setRect({0, 0, 30, 10});
    EXPECT_EQ(display.valueCount(), 150);
    // The resize writes a plain stored 0 even though the display is bipolar now, not the 0.52 that
    // setValue(i, 0) would store. The owner has to write its values again after a change of width.
    for (int32_t i = 0; i < 150; ++i)
        ASSERT_EQ(display.storedValue(i), 0.0f) << i;
    EXPECT_EQ(display.plotRect(), (QV::GP::Rect{0, 0, 30, 10}));
    display.setVisible(false);
    EXPECT_FALSE(display.isEnabled());
    display.setVisible(true);
    EXPECT_TRUE(display.isEnabled());
}

TEST(GraphDisplay, ADrawAllocatesNothing)
{
    // Each seventh value is raised to 0.9 over a base of 0.3, so the draw goes through many jumps
    // as well as flat runs. The picture is made before the counter, so only drawPlot() is counted.
    auto display = flatDisplay(300, 80, 0.3f);
    for (int32_t i = 0; i < display->valueCount(); i += 7)
        display->setValue(i, 0.9f, false);
    auto picture = filledPicture(300, 81, kSentinel);
    zt::CountAllocations allocations;
    EXPECT_TRUE(display->drawPlot(*picture));
    EXPECT_EQ(allocations.count(), 0);
}

// --- Frequency grids ---------------------------------------------------------------------------

TEST(LogFreqGrid, LinesSitOnTheLogarithmicAxisAndTheTwentyKilohertzLineLiesOutside)
{
    // A left edge away from 0 shows that positions are counted from the control. 1 kHz lies
    // log10(1000 / 20) / 3 = 0.566 of the way along the three decades from 20 Hz to 20 kHz, hence
    // column 56 of 100.
    constexpr int32_t kLeft = 10;
    EXPECT_EQ(LogFreqGrid::frequencyX(kLeft, 100, 20), kLeft + 1);
    EXPECT_EQ(LogFreqGrid::frequencyX(kLeft, 100, 1000), kLeft + 56);
    EXPECT_EQ(LogFreqGrid::frequencyX(kLeft, 100, 20000), kLeft + 100);

    LogFreqGrid grid;
    // The right edge, kLeft + 100, is exclusive, and the 20 kHz line falls exactly on it. The
    // height of 40 puts the level lines on rows 14, 24 and 34.
    grid.setRect({kLeft, 4, kLeft + 100, 44});
    auto picture = filledPicture(120, 50, kSentinel);
    grid.draw(*picture);
    // The grid paints its background before its lines, so the faint lines blend with that and not
    // with the sentinel.
    const uint32_t faint = compositeOver(0x80494949u, LogFreqGrid::kBackgroundColour);
    struct Case {
        int32_t x, y;
        uint32_t colour;
        const char* what;
    };
    for (const Case& c : {Case{kLeft + 1, 4, LogFreqGrid::kLineColour, "20 Hz, first dot"},
                          Case{kLeft + 1, 5, LogFreqGrid::kBackgroundColour, "20 Hz, between dots"},
                          Case{kLeft + 56, 30, LogFreqGrid::kLineColour, "1 kHz"},
                          Case{kLeft + 100, 10, kSentinel, "20 kHz, outside the control"},
                          Case{kLeft + 2, 24, LogFreqGrid::kLineColour, "level line at the middle"},
                          Case{kLeft + 3, 24, LogFreqGrid::kBackgroundColour, "between its dots"},
                          Case{kLeft + 4, 14, faint, "upper quarter at alpha 0x80"},
                          Case{kLeft + 4, 34, faint, "lower quarter"},
                          Case{kLeft - 1, 20, kSentinel, "left of the control"}})
        EXPECT_EQ(picture->at(c.x, c.y), c.colour) << c.what;

    // Outside the clip nothing is touched, background included.
    auto clipped = filledPicture(120, 50, kSentinel);
    // The clip ends at column 60: the 1 kHz line at 66 is outside it, and kLeft + 49 = 59 is the
    // last column that may be painted.
    clipped->setClipRect({0, 0, kLeft + 50, 50});
    grid.draw(*clipped);
    EXPECT_EQ(clipped->at(kLeft + 56, 30), kSentinel);
    EXPECT_EQ(clipped->at(kLeft + 49, 5), LogFreqGrid::kBackgroundColour);
}

TEST(LogFreqGrid, TheDenseGridHasNoLevelLinesAndBrighterDecades)
{
    // Row 0 is used for the lines because it holds their first dot. frequencyX() can give a
    // fraction, so it is truncated to reach the pixel column.
    LogFreqGridNoHorz grid;
    grid.setRect({0, 0, 200, 40});
    auto picture = filledPicture(200, 40, kSentinel);
    grid.draw(*picture);
    for (double hz : {100.0, 1000.0, 10000.0})
        EXPECT_EQ(picture->at(int32_t(LogFreqGrid::frequencyX(0, 200, hz)), 0), LogFreqGridNoHorz::kDecadeColour) << hz;
    for (double hz : {60.0, 700.0, 9000.0})
        EXPECT_EQ(picture->at(int32_t(LogFreqGrid::frequencyX(0, 200, hz)), 0), LogFreqGrid::kLineColour) << hz;
    // Row 20 is the middle of the height, where the plain grid would put a level dot at column 2.
    // Here it must be background.
    EXPECT_EQ(picture->at(2, 20), LogFreqGrid::kBackgroundColour);
}

// --- IR envelope and cross-fade graph -----------------------------------------------------------------

class IREnvelopeTest : public graphtest::GraphControlTest {
protected:
    // The envelope sits at the form's origin, so form and control coordinates are the same. At 100
    // pixels high, one pixel is 0.01 of level: row 50 is level 0.5 and row 60 is 0.4.
    IREnvelope& make() { return add(std::make_unique<IREnvelope>(), {0, 0, 160, 100}); }
};

TEST_F(IREnvelopeTest, StartsAsAHalvingDecayAndPointsStopAtTheirNeighbours)
{
    // The checked levels fit 1/6 + 5/6 × 2^-i: point 3 is 0.166667 + 0.104167 = 0.270833 and point
    // 7 is 0.166667 + 0.006510 = 0.173177. The decay therefore settles at a sixth, not at 0.
    IREnvelope& envelope = make();
    EXPECT_FLOAT_EQ(envelope.levels[0], 1.0f);
    EXPECT_NEAR(envelope.levels[3], 0.270833f, 1e-6);
    EXPECT_NEAR(envelope.levels[7], 0.173177f, 1e-6);
    EXPECT_FLOAT_EQ(envelope.times[5], 5.0f / 8.0f);
    // The first handle at full level is moved inside the control.
    EXPECT_EQ(envelope.handleRect(0), (QV::GP::Rect{0, 0, 6, 6}));

    const QV::GP::Rect third = envelope.handleRect(3);
    ASSERT_TRUE(press(third.left + 2, third.top + 2));
    EXPECT_EQ(envelope.draggedPoint(), 3);
    // Column 150 is far to the right of point 4, so the time stops at that neighbour while the
    // level still follows the pointer. The level is exactly 0.5 although the handle was caught
    // near its corner: the point goes to the pointer with no offset kept.
    move(150, 50);
    EXPECT_FLOAT_EQ(envelope.times[3], envelope.times[4]);
    EXPECT_NEAR(envelope.levels[3], 0.5f, 1e-6);
    // Nothing is reported while the drag goes on; the release sends the one event.
    EXPECT_TRUE(heard.codes.empty());
    release(150, 50);
    EXPECT_EQ(heard.codes, std::vector<int32_t>{QV::QGL::kValueChangedEvent});
    // The first point keeps time 0 however far it is dragged.
    const QV::GP::Rect first = envelope.handleRect(0);
    ASSERT_TRUE(press(first.left + 1, first.top + 1));
    move(80, 60);
    EXPECT_EQ(envelope.times[0], 0.0f);
    EXPECT_NEAR(envelope.levels[0], 0.4f, 1e-6);
    release(80, 60);
    // The last point stays at time 1, not at the 7/8 that the spacing of point 5 would suggest.
    EXPECT_EQ(envelope.times[7], 1.0f);
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 2);
}

TEST_F(IREnvelopeTest, APointDragWhoseMouseIsTakenIsReportedOnceAndMovesNothingMore)
{
    // A menu or a dialog taking the mouse mid-drag: the edit is reported as
    // its release reports it, and the pointer passing over the envelope
    // later moves no point.
    IREnvelope& envelope = make();
    const QV::GP::Rect third = envelope.handleRect(3);
    ASSERT_TRUE(press(third.left + 2, third.top + 2));
    move(third.left + 2, 50);
    // Taking the capture away ends the drag without a release event, so this call alone must send
    // the report and clear the dragged point.
    form->releaseCapture();
    EXPECT_EQ(heard.codes, std::vector<int32_t>{QV::QGL::kValueChangedEvent});
    EXPECT_EQ(envelope.draggedPoint(), -1);
    move(third.left + 2, 10);
    EXPECT_NEAR(envelope.levels[3], 0.5f, 1e-6);
    EXPECT_EQ(heard.codes.size(), 1u);
}

TEST_F(IREnvelopeTest, APressThatMissesEveryHandleStartsNothingAndItsReleaseReportsNothing)
{
    IREnvelope& envelope = make();
    // Column 100 is time 0.625, where point 5 has a level of about 0.19 and its handle lies near
    // row 81. Row 95 is clear of it.
    press(100, 95);
    EXPECT_EQ(envelope.draggedPoint(), -1);
    move(120, 20);
    release(120, 20);
    EXPECT_TRUE(heard.codes.empty());
    // The plot follows the points: the fill reaches down from the curve.
    auto picture = render(kSentinel);
    // At column 80 the curve is at about level 0.22, near row 78, so row 95 is inside the fill.
    EXPECT_NE(picture->at(80, 95), kSentinel);
}

TEST(XFadeGraph, TheFlagTellsOfANewRectangleAndStaysUntilTheOwnerClearsIt)
{
    XFadeGraph graph;
    EXPECT_STREQ(XFadeGraph::className(), "XFadeGraph");
    graph.setRect({0, 0, 50, 20});
    EXPECT_TRUE(graph.rectangleChanged);
    graph.rectangleChanged = false;
    // Setting the same rectangle again is no change, so it must not raise the flag. The last call
    // below shows the other side: it does not lower a raised flag either.
    graph.setRect({0, 0, 50, 20});
    EXPECT_FALSE(graph.rectangleChanged);
    graph.setRect({0, 0, 60, 20});
    EXPECT_TRUE(graph.rectangleChanged);
    EXPECT_EQ(graph.valueCount(), 300);
    graph.setRect({0, 0, 60, 20});
    EXPECT_TRUE(graph.rectangleChanged);
}

} // namespace
