// The wave editor's loop and played-range setters on a zone whose sample is
// in memory, and on one that streams from disk (its reload recorded).
#include "engine/settings/preferences.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Changes the loop and played range of a single 1,000-frame zone through the engine's setters,
// then compares the edited fields with their working copies. The fixture installs the recorder as
// the sample edit services, so a reload requested by a setter is counted, and slot 0's lock is
// sampled at that moment, without a file being read. With the sample in memory both sets of fields
// change at once; with a streamed sample one set waits for the final call. The loop and range
// setters answer 0 on success, and the loop setters answer -1 for an index that does not exist.
class ReloadRecorder final : public BSampleEditServices {
public:
    void reloadSamples(BEngine& engine, const BPath&) override
    {
        ++reloads;
        lockedDuringReload = engine.rack().slot(0)->lock.count.load() > 0;
    }
    int reloads = 0;
    bool lockedDuringReload = false;
};

class ZoneLoopEdits : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneZoneEngineTest::SetUp();
        setUpZone("/nowhere/loop.wav", 1000);
        setSampleEditServices(&recorder);
    }
    void TearDown() override
    {
        // The services are registered by address and the recorder is a member of this fixture, so
        // it is unregistered before the fixture goes away.
        setSampleEditServices(nullptr);
        OneZoneEngineTest::TearDown();
    }
    // The preload size is the one thing that makes the setters treat this zone as streamed; no
    // stream is opened. Call it before the edits whose deferral is being tested.
    void streamIt() { sample->playback.preloadSize = 6144 * 2; }
    void slicesAt(std::initializer_list<int32_t> positions)
    {
        zone->gridMode = BZone::kGridModeFixed;
        // The list must have its size before the positions are written through entries(). A failed
        // assertion here leaves this helper but not the calling test.
        ASSERT_EQ(zone->resizeSliceList(int32_t(positions.size()), 1000), 0);
        int32_t i = 0;
        for (int32_t p : positions)
            zone->sliceList()->entries()[i++].position = p;
    }
    BLoop& loop() { return zone->loops[0]; }

    ReloadRecorder recorder;
};

TEST_F(ZoneLoopEdits, LoopPointsStayInsideTheSample)
{
    struct Case {
        const char* name;
        int32_t start, length; // the loop before
        bool setEnd;
        int32_t value;
        int32_t expectedStart, expectedLength;
    };
    // The value given to setLoopEnd is a length counted from the loop start, not a frame position.
    // With a start of 900, a length of 500 would end at 1400, so it is cut to 1000 - 900 = 100. A
    // start inside the sample wins over the length (900 leaves 100 of 200), whereas a start of
    // 1500 keeps the length and becomes 1000 - 200 = 800.
    const Case cases[] = {
        {"a length of 2 becomes 4", 100, 50, true, 2, 100, 4},
        {"an end past the sample is cut to it", 900, 50, true, 500, 900, 100},
        {"a start inside the sample shortens the loop", 100, 200, false, 900, 900, 100},
        {"a start beyond the sample moves the loop back", 100, 200, false, 1500, 800, 200},
        {"a negative start becomes 0", 100, 200, false, -20, 0, 200},
    };
    for (const Case& c : cases) {
        // Both copies are set again for each case, because the setters clamp against the other
        // loop point and would otherwise see the previous case's result.
        loop().loopStart = loop().workingStart = c.start;
        loop().loopLength = loop().workingLength = c.length;
        const int32_t r = c.setEnd ? engine->setLoopEnd(0, 0, 0, c.value, true, false, false)
                                   : engine->setLoopStart(0, 0, 0, c.value, true, false, false);
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_EQ(loop().loopStart, c.expectedStart) << c.name;
        EXPECT_EQ(loop().loopLength, c.expectedLength) << c.name;
        // In memory the voices' copy follows even a preview.
        EXPECT_EQ(loop().workingStart, c.expectedStart) << c.name;
        EXPECT_EQ(loop().workingLength, c.expectedLength) << c.name;
    }
    // Loop index 8 and zone index 1 do not exist on this one-zone program; both are refused with
    // -1.
    EXPECT_EQ(engine->setLoopEnd(0, 0, 8, 10, true, false, false), -1);
    EXPECT_EQ(engine->setLoopStart(0, 1, 0, 10, true, false, false), -1);
}

TEST_F(ZoneLoopEdits, SnappingHalfwayPicksTheFirstSlice)
{
    slicesAt({200, 400});
    // Frame 300 is exactly 100 from both slices, so this pins the tie: the earlier slice wins. The
    // last argument asks for snapping to slices.
    ASSERT_EQ(engine->setSampleStart(0, 0, 300, false, true), 0);
    EXPECT_EQ(zone->sampleStart, 200);
    loop().loopStart = 0;
    loop().loopLength = 100;
    // Here the sixth argument asks for the slice snap. The loop starts at 0, so a length of 300
    // puts the end halfway again, and the snapped end of 200 is also the length.
    ASSERT_EQ(engine->setLoopEnd(0, 0, 0, 300, true, true, false), 0);
    EXPECT_EQ(loop().loopLength, 200);
}

TEST_F(ZoneLoopEdits, ThePlayedRangeKeepsFourFrames)
{
    struct Case {
        const char* name;
        bool start;
        int32_t value;
        int32_t end;                 // the end offset before
        int32_t expectedStart, expectedEnd;
    };
    // The end is an offset of 0 or less from the sample's last frame boundary. An offset of -100
    // ends the range at 900, so a start of 997 is held at 900 - 4 = 896. An offset of -999 would
    // end it at frame 1; with the start at 0 the end must be at least 4, hence 4 - 1000 = -996.
    const Case cases[] = {
        {"a start near the end keeps 4 frames", true, 997, -100, 896, -100},
        {"a start past the sample is held inside", true, 5000, 0, 996, 0},
        {"a positive end offset is stored as 0", false, 25, 0, 0, 0},
        {"an end too near the sample's start keeps 4 frames", false, -999, 0, 0, -996},
    };
    for (const Case& c : cases) {
        zone->sampleStart = zone->sampleStartWork = 0;
        zone->sampleEnd = zone->sampleEndWork = c.end;
        ASSERT_EQ(c.start ? engine->setSampleStart(0, 0, c.value, false, false)
                          : engine->setSampleEnd(0, 0, c.value, false, false),
                  0)
            << c.name;
        EXPECT_EQ(zone->sampleStart, c.expectedStart) << c.name;
        EXPECT_EQ(zone->sampleEnd, c.expectedEnd) << c.name;
        EXPECT_EQ(zone->sampleStartWork, zone->sampleStart) << c.name;
        EXPECT_EQ(zone->sampleEndWork, zone->sampleEnd) << c.name;
    }
    EXPECT_EQ(recorder.reloads, 0) << "a sample in memory is never reloaded";
}

TEST_F(ZoneLoopEdits, AStreamedSampleChangesOnlyOnTheFinalCall)
{
    streamIt();
    loop().loopStart = loop().workingStart = 100;
    loop().loopLength = loop().workingLength = 50;
    // A last argument of true marks a preview. The loop's own fields take the new value at once,
    // while the working fields keep the old one.
    ASSERT_EQ(engine->setLoopEnd(0, 0, 0, 80, true, false, true), 0);
    ASSERT_EQ(engine->setSampleStart(0, 0, 300, true, false), 0);
    ASSERT_EQ(engine->setLoopCrossfade(0, 0, 0, 30, true), 0);
    ASSERT_EQ(engine->setSampleStartModRange(0, 0, 500, true, false), 0);
    EXPECT_EQ(loop().loopLength, 80);
    EXPECT_EQ(loop().workingLength, 50);
    EXPECT_EQ(loop().xfadeLength, 30);
    EXPECT_EQ(loop().workingXfade, 0);
    // The sample range defers the other way round from the loop: a preview goes into the Work
    // field and the plain field keeps its old value until the final call.
    EXPECT_EQ(zone->sampleStartWork, 300);
    EXPECT_EQ(zone->sampleStart, 0);
    EXPECT_EQ(zone->sampleStartModRangeWork, 500);
    EXPECT_EQ(zone->sampleStartModRange, -1);
    EXPECT_EQ(recorder.reloads, 0);

    // The final call repeats the length the preview already stored. It must still update the
    // working copy, so a setter may not return early because loopLength is unchanged.
    ASSERT_EQ(engine->setLoopEnd(0, 0, 0, 80, true, false, false), 0);
    EXPECT_EQ(loop().workingLength, 80);
    ASSERT_EQ(engine->setSampleStart(0, 0, 300, false, false), 0);
    EXPECT_EQ(zone->sampleStart, 300);
    // The count covers both final calls above: together they cause a single reload.
    EXPECT_EQ(recorder.reloads, 1);
    // The recorder saw slot 0's lock count above 0 during the reload; the check at the end of the
    // test shows that every lock taken has been released.
    EXPECT_TRUE(recorder.lockedDuringReload);
    ASSERT_EQ(engine->setLoopCrossfade(0, 0, 0, 30, false), 0);
    EXPECT_EQ(loop().workingXfade, 30);
    EXPECT_EQ(engine->rack().slot(0)->lock.count.load(), 0);
}

TEST_F(ZoneLoopEdits, CountTuningModeAndReset)
{
    struct Case {
        int32_t sourceMode;
        bool alternateKept;
    };
    for (const Case& c : {Case{BParSrcMode::kSampler, true}, Case{BParSrcMode::kStreaming, true},
                          Case{BParSrcMode::kTimeMachine2, false}, Case{BParSrcMode::kSliceMachine, false}}) {
        // Each call asks for an alternating loop. The first two modes leave the flag true, so the
        // later two prove that it is actively cleared; the count of 3 is stored in every mode.
        group->sourceMode.type = c.sourceMode;
        ASSERT_EQ(engine->setLoopCount(0, 0, 0, 3, true), 0);
        EXPECT_EQ(loop().alternatingLoop, c.alternateKept) << c.sourceMode;
        EXPECT_EQ(loop().loopCount, 3);
    }
    // Tuning goes in as an exponent and is stored as a factor: 2^-1 = 0.5. A reset loop therefore
    // holds 1.0, not 0.
    ASSERT_EQ(engine->setLoopTuning(0, 0, 0, -1.0f), 0);
    EXPECT_FLOAT_EQ(loop().loopTuning, 0.5f);
    ASSERT_EQ(engine->setLoopMode(0, 0, 0, BLoop::kModeUntilEnd), 0);
    EXPECT_EQ(loop().mode, BLoop::kModeUntilEnd);
    ASSERT_EQ(engine->resetLoop(0, 0, 0), 0);
    EXPECT_EQ(loop().mode, BLoop::kModeOff);
    EXPECT_EQ(loop().loopCount, 0);
    EXPECT_FLOAT_EQ(loop().loopTuning, 1.0f);
    EXPECT_EQ(engine->resetLoop(0, 0, 9), -1);
}

TEST_F(ZoneLoopEdits, PreviewVolumeIsKeptInHundredthsOfADecibel)
{
    // The preferences are global and outlast the test. The checks below are EXPECTs, so a failing
    // one still reaches the line that puts the value back.
    const int32_t saved = gPreferences.previewVolume;
    struct Case {
        float gain;
        int32_t stored;
    };
    // The stored number is an attenuation, so gains above 1 are negative. Halving the gain counts
    // as exactly 600, not 602: the value is -600 * log2(gain) with the fraction dropped. For 0.7
    // that is 308.7, stored as 308, where 20 * log10 would give 309.
    for (const Case& c : {Case{0.5f, 600}, Case{1.0f, 0}, Case{0.25f, 1200}, Case{2.0f, -600}, Case{0.7f, 308}}) {
        EXPECT_EQ(engine->setPreviewVolume(c.gain), c.stored) << c.gain;
        EXPECT_EQ(gPreferences.previewVolume, c.stored) << c.gain;
        EXPECT_FLOAT_EQ(engine->previewGain, c.gain);
    }
    gPreferences.previewVolume = saved;
}

} // namespace
