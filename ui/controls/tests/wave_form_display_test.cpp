// The wave display and the time scale over a real engine's zone whose
// sample is a 1 kHz sine python3 wrote: the lanes and colours at known
// pixels, the frames a paint asks for, the loop-seam halves, the play
// cursor's columns, the double-click notices, what draws nothing, and the
// time scale's label steps and texts.
#include "sample_view_test_support.h"

#include "ui/controls/sample_time_scale.h"
#include "ui/controls/wave_form_display.h"

#include "engine/model/loop.h"

#include "varave/gp/region.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using sampleviewtest::SampleViewTest;

using sampleviewtest::kBackground;

class WaveFormDisplayTest : public SampleViewTest {
protected:
    // The display at (0, 0, 200, height) with a wave area of `area` rows.
    WaveFormDisplay& makeDisplay(int32_t height = 120, int32_t area = 100)
    {
        auto made = std::make_unique<WaveFormDisplay>();
        made->setEditOps(&ops);
        made->setDataWidth(200);
        made->waveAreaHeight = area;
        bind(made->binding);
        WaveFormDisplay& display = add(std::move(made), {0, 0, 200, height});
        return display;
    }
    std::vector<WaveNotice> notices;
    void listen()
    {
        heard.onEvent = [this](int32_t, intptr_t data) {
            if (data)
                notices.push_back(*reinterpret_cast<const WaveNotice*>(data));
        };
    }
};

TEST_F(WaveFormDisplayTest, AStereoSineDrawsTwoLanesWithOneSeparatorAndTheirCentreLines)
{
    build(48000);
    makeDisplay();
    const auto picture = render(kBackground);
    // Lanes of (100 + 2) ÷ 2 − 2 = 49 rows: the first from row 0, the
    // second from row 51. Amplitude ((120 + 2) ÷ 2 − 2) × 0.5 = 29.5 about
    // rows 29 and 80; the sine's ±0.5 reaches 14.75 rows either way.
    for (int32_t x : {10, 100, 190}) {
        EXPECT_EQ(picture->at(x, 49), WaveFormDisplay::kSeparatorColour) << x;
        EXPECT_NE(picture->at(x, 100), WaveFormDisplay::kSeparatorColour) << x << ": no separator after the last lane";
        EXPECT_EQ(picture->at(x, 29), WaveFormDisplay::kCentreLineColour) << x;
        EXPECT_EQ(picture->at(x, 80), WaveFormDisplay::kCentreLineColour) << x;
        EXPECT_EQ(picture->at(x, 20), WaveFormDisplay::kWaveColour) << x;
        EXPECT_EQ(picture->at(x, 70), WaveFormDisplay::kWaveColour) << x;
        EXPECT_EQ(picture->at(x, 10), kBackground) << x;
        EXPECT_EQ(picture->at(x, 60), kBackground) << x;
    }
    // One request for exactly the 200 columns, at the zone's zoom.
    EXPECT_EQ(ops.calls("peaks"), std::vector<std::string>{"peaks 0 200 100 16"});
}

TEST_F(WaveFormDisplayTest, EqualMinimumAndMaximumStillMarkOnePixel)
{
    // One frame a column: frame 12 is the sine's crest (16383 / 32768).
    build(100, 1, 1);
    WaveFormDisplay& display = makeDisplay(100, 100);
    auto picture = graphtest::filledPicture(200, 100, kBackground);
    picture->setClipRect({12, 0, 13, 100});
    display.draw(*picture);
    // Centre row 50, amplitude 50: the crest at row trunc(50 − 25.0) = 25.
    EXPECT_EQ(picture->at(12, 25), WaveFormDisplay::kWaveColour);
    EXPECT_EQ(picture->at(12, 24), kBackground);
    EXPECT_EQ(picture->at(12, 26), kBackground);
}

TEST_F(WaveFormDisplayTest, EveryPaintReadsAtTheZonesZoom)
{
    // 4,610 frames at the fitted 24 a column fill 193 of the 200 columns;
    // read at 23 they would just fit the width, and the wave would run 8
    // columns past the frames the ruler, the handles and the selection
    // show there.
    build(4610, 2, 24);
    makeDisplay();
    render();
    EXPECT_EQ(ops.calls("peaks"), std::vector<std::string>{"peaks 0 200 24 16"});
}

TEST_F(WaveFormDisplayTest, TheSeamViewShowsOnlyTheFramesThatExist)
{
    build(48000);
    program->editor.loopSeamView = true;
    zone->editorState.selectedLoopIdx = 0;
    makeDisplay();
    // A loop at frame 10: the left half (100 columns wide) would start 50
    // frames before 0, so it starts 50 columns further right.
    setLoop(0, 10, 40);
    auto picture = render(kBackground);
    EXPECT_EQ(ops.calls("peaks"), (std::vector<std::string>{"peaks 0 50 1 16", "peaks 10 100 1 16",
                                                            "peaks 50 100 1 16"}));
    for (int32_t y = 0; y < 120; ++y)
        ASSERT_NE(picture->at(20, y), WaveFormDisplay::kSeamColour) << y << ": nothing before frame 0";
    EXPECT_NE(picture->at(100, 5), kBackground) << "the line at the middle";
    // A loop ending 10 frames before the end: what would follow it is cut
    // at the sample's length.
    ops.log.clear();
    setLoop(0, 47900, 90);
    render(kBackground);
    EXPECT_EQ(ops.calls("peaks"), (std::vector<std::string>{"peaks 47890 100 1 16", "peaks 47900 100 1 16",
                                                            "peaks 47990 10 1 16"}));
    // An inactive loop shows the normal view.
    ops.log.clear();
    setLoop(0, 47900, 90, 1);
    render(kBackground);
    EXPECT_EQ(ops.calls("peaks"), std::vector<std::string>{"peaks 0 200 100 16"});
}

TEST_F(WaveFormDisplayTest, APlayPositionOfMinusOneClearsTheCursorAndRepaintsItsOldColumn)
{
    build(48000);
    WaveFormDisplay& display = makeDisplay();
    form->validate();
    display.setPlayPosition(5000);
    QV::GP::Region region;
    display.collectUpdateRegion(region);
    EXPECT_EQ(region.bounds(), (QV::GP::Rect{50, 0, 51, 120}));
    EXPECT_EQ(display.cursorColumn(), 50);
    auto picture = render(kBackground);
    EXPECT_EQ(picture->at(50, 5), WaveFormDisplay::kCursorColour);
    form->validate();

    display.setPlayPosition(-1);
    QV::GP::Region cleared;
    display.collectUpdateRegion(cleared);
    EXPECT_EQ(cleared.bounds(), (QV::GP::Rect{50, 0, 51, 120})) << "the old column is repainted";
    EXPECT_EQ(display.cursorColumn(), -1);
    picture = render(kBackground);
    EXPECT_EQ(picture->at(50, 5), kBackground);
}

TEST_F(WaveFormDisplayTest, ALeftDoubleClickIsNoticedAtOnceAndTwoTicksLater)
{
    build(48000);
    WaveFormDisplay& display = makeDisplay();
    listen();
    const auto tick = [&] { display.handleEvent(QV::QGL::kTimerTickEvent, 0); };
    EXPECT_TRUE(button(30, 40, QV::UIA::kMouseDoubleClick));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, WaveFormDisplay::kPressNotice);
    EXPECT_EQ(notices[0].code, QV::UIA::kMouseButtonEvent);
    EXPECT_EQ(notices[0].x, 30);
    tick();
    EXPECT_EQ(notices.size(), 1u);
    tick();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].kind, WaveFormDisplay::kDoubleClickNotice);
    EXPECT_EQ(notices[1].code, QV::QGL::kTimerTickEvent);
    tick();
    EXPECT_EQ(notices.size(), 2u);

    // A right double-click: only the press.
    notices.clear();
    EXPECT_TRUE(button(30, 40, QV::UIA::kMouseDoubleClick, graphtest::kRight));
    tick();
    tick();
    tick();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, WaveFormDisplay::kPressNotice);
    EXPECT_FALSE(release(30, 40)) << "releases are not consumed";
}

TEST_F(WaveFormDisplayTest, NoInstrumentZoneOrSampleDrawsNothing)
{
    build(48000);
    const int32_t bare = program->addZone(0, nullptr);
    ASSERT_GT(bare, 0);
    ASSERT_EQ(program->zone(bare)->sample, nullptr);
    makeDisplay();
    const std::vector<std::function<void()>> cases = {
        [&] { address = 5; },
        [&] { address = 8192; },
        [&] { program->editor.masterZoneIdx = -1; },
        [&] { program->editor.masterZoneIdx = bare; },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        address = 0;
        program->editor.masterZoneIdx = 0;
        cases[i]();
        const auto picture = render(kBackground);
        for (int32_t y = 0; y < 120; y += 3)
            for (int32_t x = 0; x < 200; x += 3)
                ASSERT_EQ(picture->at(x, y), kBackground) << i << " " << x << "," << y;
    }
    EXPECT_TRUE(ops.calls("peaks").empty());
}

TEST_F(WaveFormDisplayTest, ChannelsBeyondSixteenAreNeitherAskedForNorWritten)
{
    // The engine answers every channel it has; the display's buffer holds
    // 16. The operations stop at the room they were given.
    build(4800, 1);
    zone->sample->playback.channelCount = 20;
    float pairs[16 * 4 * 2 + 8];
    std::fill(std::begin(pairs), std::end(pairs), 7.0f);
    BWaveformOverviewRequest request;
    request.address = 0;
    request.zone = 0;
    request.columns = 4;
    request.framesPerColumn = 100;
    request.pairs = pairs;
    engineSampleEditOps().computeDisplayPeaks(*engine, request, 16);
    zone->sample->playback.channelCount = 1;
    EXPECT_LE(request.channelsDone, 16);
    for (std::size_t i = 16 * 4 * 2; i < std::size(pairs); ++i)
        EXPECT_EQ(pairs[i], 7.0f) << i;
}

// --- The time scale ---------------------------------------------------------------------

TEST(SampleTimeScaleSteps, TheLabelIntervalStepsOneTwoFiveAndTheTextsFollowIt)
{
    // Spans that fit 8 labels: 8 ms at 1 ms; each longer span the next step.
    struct Step {
        double span;
        int64_t micros;
    };
    for (const Step& s : {Step{0.008, 1000}, Step{0.009, 2000}, Step{0.017, 5000}, Step{0.05, 10'000},
                          Step{0.1, 20'000}, Step{0.3, 50'000}, Step{0.6, 100'000}, Step{1.2, 200'000},
                          Step{3.0, 500'000}, Step{6.0, 1'000'000}, Step{12.0, 2'000'000}, Step{30.0, 5'000'000},
                          Step{70.0, 10'000'000}})
        EXPECT_EQ(SampleTimeScale::labelIntervalMicros(s.span, 8), s.micros) << s.span;
    EXPECT_EQ(SampleTimeScale::labelIntervalMicros(0.004, 4), 1000);
    EXPECT_EQ(SampleTimeScale::labelIntervalMicros(0.0041, 4), 2000);

    struct Text {
        int64_t at;
        int64_t interval;
        const char* text;
    };
    for (const Text& t : {Text{2000, 1000, "2.0ms"}, Text{750'000, 5000, "0.750s"}, Text{750'000, 50'000, "0.75s"},
                          Text{1'500'000, 500'000, "1.5s"}, Text{60'000'000, 50'000, "1m0.00s"},
                          Text{60'000'000, 500'000, "1m0.0s"}, Text{60'000'000, 1'000'000, "1m0s"},
                          Text{125'500'000, 5'000'000, "2m5s"}})
        EXPECT_EQ(SampleTimeScale::timeLabelText(t.at, t.interval), t.text) << t.at << " " << t.interval;

    // Past a minute, labels a few milliseconds apart keep their milliseconds
    // as they do below it: each tick of a long sample zoomed in to single
    // frames has its own label, and the last before 11 minutes does not
    // round up to "10m60.00s".
    for (const Text& t : {Text{659'998'000, 2000, "10m59.998s"}, Text{660'000'000, 2000, "11m0.000s"},
                          Text{659'995'000, 5000, "10m59.995s"}, Text{61'001'000, 1000, "1m1.001s"},
                          Text{659'990'000, 10'000, "10m59.99s"}})
        EXPECT_EQ(SampleTimeScale::timeLabelText(t.at, t.interval), t.text) << t.at << " " << t.interval;

    // Beats narrower than the "00.00" text: every 2nd, 4th, 8th beat.
    for (const auto& [width, step] : {std::pair{30.0, 1}, std::pair{20.0, 2}, std::pair{10.0, 4}, std::pair{5.0, 8}})
        EXPECT_EQ(SampleTimeScale::beatLabelStep(width, 28), step) << width;
}

class SampleTimeScaleTest : public SampleViewTest {};

TEST_F(SampleTimeScaleTest, TheStripShowsTheStartModulationRangeTheVoicesUse)
{
    // 20,000 frames at 100 a pixel: 200 columns, the strip's last row 18.
    build(20000);
    auto made = std::make_unique<SampleTimeScale>();
    bind(made->binding);
    made->visibleWidth = 200;
    add(std::move(made), {0, 0, 200, 19});
    zone->sampleStartWork = zone->sampleStart = 5000;
    struct Case {
        const char* what;
        int32_t own;
        bool streamed;
        bool suppressed;
        int32_t from, to; // the columns in the range colour, [from, to)
    };
    for (const Case& c : {Case{"its own range", 1000, false, false, 40, 60},
                          Case{"no range of its own, in memory: the whole sample", -1, false, false, 0, 200},
                          Case{"no range of its own, from disk: none", -1, true, false, 0, 0},
                          Case{"no range of its own and the derived one suppressed: none", -1, false, true, 0, 0},
                          Case{"its own range from disk", 1000, true, false, 40, 60}}) {
        zone->sampleStartModRange = zone->sampleStartModRangeWork = c.own;
        zone->sample->playback.preloadSize = c.streamed ? 65536 : 0;
        zone->suppressDerivedStartModRange = c.suppressed;
        const auto picture = render(kBackground);
        for (int32_t x : {0, 39, 40, 59, 60, 199}) {
            const bool inRange = x >= c.from && x < c.to;
            EXPECT_EQ(picture->at(x, 18), inRange ? SampleTimeScale::kRangeColour : SampleTimeScale::kStripLineColour)
                << c.what << ", column " << x;
        }
    }
    zone->sample->playback.preloadSize = 0;
}

TEST_F(SampleTimeScaleTest, ADragWhoseMouseIsTakenIsHeardAsItsReleaseWhereItLastMoved)
{
    // A menu or a dialog taking the mouse mid-drag: the owner hears the
    // release at the last point, which commits a tempo drag, and later
    // moves are no drag.
    build(20000);
    auto made = std::make_unique<SampleTimeScale>();
    bind(made->binding);
    made->visibleWidth = 200;
    SampleTimeScale& scale = add(std::move(made), {0, 0, 200, 19});
    std::vector<WaveNotice> notices;
    heard.onEvent = [&](int32_t, intptr_t data) {
        if (data)
            notices.push_back(*reinterpret_cast<const WaveNotice*>(data));
    };
    ASSERT_TRUE(press(100, 5));
    move(90, 5);
    notices.clear();
    form->releaseCapture();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, SampleTimeScale::kReleaseNotice);
    EXPECT_EQ(notices[0].x, 90);
    EXPECT_TRUE(scale.released());
    move(60, 5);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SampleTimeScaleTest, ALabelWhoseTextWouldRunPastTheRulersEndIsLeftOut)
{
    // 200 columns at 100 frames over 48 kHz: labels every 100 ms, the one
    // of 400 ms 6 pixels before the end, too close for its text.
    build(48000);
    auto made = std::make_unique<SampleTimeScale>();
    bind(made->binding);
    made->visibleWidth = 200;
    SampleTimeScale& scale = add(std::move(made), {0, 0, 200, 19});
    scale.setFontId(1);
    render();
    std::vector<std::string> texts;
    for (const auto& label : scale.labels()) {
        texts.push_back(label.text);
        EXPECT_LE(label.right, 200) << label.text << " is cut at the end";
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0.0ms", "100.0ms", "200.0ms", "300.0ms"}));
}

TEST_F(SampleTimeScaleTest, TheSeamViewLabelsCountFromTheLoopEndLessHalfAndFromTheLoopStart)
{
    build(48000);
    auto made = std::make_unique<SampleTimeScale>();
    bind(made->binding);
    made->visibleWidth = 200;
    SampleTimeScale& scale = add(std::move(made), {0, 0, 200, 19});
    scale.setFontId(1);
    // The normal view: 200 columns at 100 frames over 48 kHz span 0.417 s,
    // labelled every 100 ms from 0.
    render();
    ASSERT_FALSE(scale.labels().empty());
    EXPECT_EQ(scale.labels()[0].text, "0.0ms");
    EXPECT_EQ(scale.labels()[1].text, "100.0ms");
    EXPECT_EQ(scale.labels()[1].x, 48 + 2) << "4,800 frames at 100 a pixel, 2 pixels in";

    // The seam view of a loop from 24,000 over 4,800 frames: the left half
    // (100 pixels, one frame each) from frame 28,800 − 100, the right from
    // 24,000; four labels at most, so 1 ms apart.
    program->editor.loopSeamView = true;
    zone->editorState.selectedLoopIdx = 0;
    setLoop(0, 24000, 4800);
    render();
    std::vector<std::string> texts;
    for (const auto& label : scale.labels())
        texts.push_back(label.text);
    const auto first = [&](const char* text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(first("0.597s")) << "28,700 frames are 597.9 ms: the first whole millisecond label";
    EXPECT_TRUE(first("0.500s")) << "the loop start, 24,000 frames";
    EXPECT_FALSE(first("0.0ms"));
    // Each half keeps its labels' texts: none crosses the seam at 100. A
    // loop of 4,820 frames puts the left half's 600 ms label 18 pixels
    // before the seam, too close for its text: it is left out.
    setLoop(0, 24000, 4820);
    render();
    bool leftHalf = false;
    for (const auto& label : scale.labels()) {
        EXPECT_GT(label.right, label.x) << label.text;
        if (label.x < 100) {
            leftHalf = true;
            EXPECT_LE(label.right, 100) << label.text << " runs into the right half";
        }
    }
    EXPECT_TRUE(leftHalf) << "the left half keeps the labels that fit";
}

} // namespace
