// Sample analysis on samples made in memory: grain marks, a group's analysis
// and the installed analysis parts, the loop-end search and the crossing
// search, and the group speed turned into zone tempi.
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/samples/sample_readers.h"
#include "engine/samples/sample_services.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class SampleAnalysis : public enginetest::OneZoneEngineTest {
protected:
    int16_t* data() { return static_cast<int16_t*>(sample->audio.data()); }
    void sine(int32_t period, int32_t amplitude = 16000)
    {
        for (int32_t i = 0; i < sample->playback.frameCount; ++i)
            data()[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * i / period)));
    }
    std::vector<int32_t> marks() const
    {
        std::vector<int32_t> out;
        const BSliceList& list = sample->sliceTables[BSample::kToneTimeTable].list;
        for (int32_t i = 0; i < list.count(); ++i)
            out.push_back(list.entries()[i].position);
        return out;
    }
};

TEST_F(SampleAnalysis, GrainMarksStepBetweenSnippetAndWindow)
{
    setUpZone("/s/g.wav", 20000);
    sine(150);
    ASSERT_TRUE(sample->analyseGrainMarks());
    const std::vector<int32_t> m = marks();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m.front(), 0);
    EXPECT_EQ(m.back(), 20000);
    // At 44,100 Hz a step is the 221-frame snippet plus an offset below
    // 1,323 - 221.
    for (size_t i = 1; i + 1 < m.size(); ++i) {
        EXPECT_GE(m[i] - m[i - 1], 221) << i;
        EXPECT_LT(m[i] - m[i - 1], 1323) << i;
    }
    // On a 150-frame sine the correlation of the snippet at P with the
    // window from P + 221 peaks a whole period on: the next mark lies one
    // frame before it.
    EXPECT_EQ((m[1] + 1) % 150, 0) << m[1];
}

TEST_F(SampleAnalysis, ShortSamplesGetTheirEndsOnly)
{
    setUpZone("/s/short.wav", 1500); // under 0.035 s
    sine(100);
    ASSERT_TRUE(sample->analyseGrainMarks());
    EXPECT_EQ(marks(), (std::vector<int32_t>{0, 1500}));
}

// The analysis of a group runs for the tone and time machines only, inside
// the form manager's bracket, and leaves samples not in memory or analysed
// already as they are.
TEST_F(SampleAnalysis, GroupGrainsForToneAndTimeMachines)
{
    setUpZone("/s/grp.wav", 4000);
    sine(100);
    enginetest::CountingFormManager forms;
    engine->setFormManager(&forms);
    SliceTable& table = sample->sliceTables[BSample::kToneTimeTable];
    const struct {
        int32_t mode;
        bool analysed;
    } cases[] = {{BParSrcMode::kSampler, false},       {BParSrcMode::kToneMachine, true},
                 {BParSrcMode::kTimeMachine, true},    {BParSrcMode::kStreaming, false},
                 {BParSrcMode::kSliceMachine, false},  {BParSrcMode::kTimeMachine2, false},
                 {BParSrcMode::kTimeMachine3, false}};
    for (const auto& c : cases) {
        table.list.free();
        sample->flags &= ~BSample::kTransientPart;
        forms.busyOn = 0;
        forms.busyOff = 0;
        group->sourceMode.type = c.mode;
        program->analyseGroupGrains(0);
        EXPECT_EQ(table.isAllocated(), c.analysed) << c.mode;
        EXPECT_EQ((sample->flags & BSample::kTransientPart) != 0, c.analysed) << c.mode;
        EXPECT_EQ(forms.busyOn.load(), c.analysed ? 1 : 0) << c.mode;
        EXPECT_EQ(forms.busyOff.load(), c.analysed ? 1 : 0) << c.mode;
        if (c.analysed) {
            EXPECT_EQ(marks().back(), 4000) << c.mode;
        }
    }

    // Marks already there stay: a changed value survives another run.
    group->sourceMode.type = BParSrcMode::kToneMachine;
    program->analyseGroupGrains(0);
    const float marked = 123.0f;
    std::memcpy(&table.list.entries()[0].flags, &marked, sizeof marked);
    program->analyseGroupGrains(0);
    float kept = 0.0f;
    std::memcpy(&kept, &table.list.entries()[0].flags, sizeof kept);
    EXPECT_EQ(kept, marked);

    // A sample whose data is not in memory is left alone; the bracket
    // still opens and closes.
    table.list.free();
    sample->flags &= ~BSample::kAudioInMemory;
    program->analyseGroupGrains(0);
    sample->flags |= BSample::kAudioInMemory;
    EXPECT_FALSE(table.isAllocated());
    EXPECT_EQ(forms.busyOn.load(), forms.busyOff.load());

    program->analyseGroupGrains(7); // no such group
    engine->setFormManager(nullptr);
}

// Switching a group to the tone machine analyses its samples on the way; the
// engine's installed analysis computes the grain part when a load wants it.
TEST_F(SampleAnalysis, SourceModeChangeAndLoadedPartsMakeGrainMarks)
{
    setUpZone("/s/mode.wav", 4000);
    sine(100);
    const int32_t tone = BParSrcMode::kToneMachine;
    ASSERT_EQ(SetEngineParameter(*engine, 0, 403, 1, &tone, 0, 0, -1, true, false, true), 0);
    ASSERT_EQ(group->sourceMode.type, tone);
    EXPECT_TRUE(program->groupSamplesReadyForToneTime(0));
    ASSERT_FALSE(marks().empty());
    EXPECT_EQ(marks().front(), 0);
    EXPECT_EQ(marks().back(), 4000);

    installSampleServices();
    BSampleAnalysis* analysis = sampleAnalysis();
    ASSERT_NE(analysis, nullptr);
    EXPECT_TRUE(analysis->present(*sample, 0));
    sample->sliceTables[BSample::kToneTimeTable].list.free();
    EXPECT_FALSE(analysis->present(*sample, 0));
    sample->flags |= BSample::kTransientPart | (BSample::kFirstGrainPart << 2);
    sample->loadMissingParts();
    EXPECT_EQ(marks().back(), 4000) << "the grain part";
    // The pitch-mark parts are reported, not computed.
    EXPECT_FALSE(analysis->present(*sample, 3));
    EXPECT_FALSE(sample->sliceTables[BSample::kTimeMachine2Table + 2].isAllocated());
    installSampleServices(false);
    EXPECT_EQ(sampleAnalysis(), nullptr);
}

TEST_F(SampleAnalysis, LoopEndSearch)
{
    setUpZone("/s/l.wav", 20000);
    sine(100);
    BLoop& loop = zone->loops[0];
    loop.loopStart = 1000;
    loop.loopLength = 4050;
    EXPECT_EQ(zone->findLoopEnd(false, true, 0, 1000), -1);
    EXPECT_EQ(zone->findLoopEnd(true, true, 0, 255), 5050) << "a range below 256 keeps the end";
    // The best end lies a whole number of periods from the start.
    const int32_t end = zone->findLoopEnd(true, true, 0, 1000);
    EXPECT_EQ((end - 1000) % 100, 0) << end;
    EXPECT_GT(end, 5050);

    // Silence qualifies everywhere: the first candidate wins the tie.
    std::fill(data(), data() + 20000, int16_t(0));
    EXPECT_EQ(zone->findLoopEnd(true, true, 0, 1000), 5051);
}

TEST_F(SampleAnalysis, CrossingSearch)
{
    setUpZone("/s/c.wav", 1000);
    sine(100);
    EXPECT_EQ(findCrossing(*sample, 10, 0, false, -1), 10);
    EXPECT_EQ(findCrossing(*sample, 10, 1, false, -1), 50) << "the first frame at or below zero";
    EXPECT_EQ(findCrossing(*sample, 60, -1, false, -1), 50);
    EXPECT_EQ(findCrossing(*sample, 5000, 0, false, -1), 999) << "held inside the sample";
    // With a reference frame: its value, crossed with its slope.
    EXPECT_EQ(findCrossing(*sample, 60, 1, false, 110), 110);
    EXPECT_EQ(findCrossing(*sample, 990, 1, false, 110), -1) << "left the sample";
}

// --- Group speed to zone tempo ------------------------------------------------

class ZoneTempo : public enginetest::OneZoneEngineTest {
protected:
    void synced(int32_t type, int32_t noteIndex, float speed)
    {
        BParSrcMode& mode = group->sourceMode;
        mode.type = type;
        mode.noteValue_speed.setNoteIndex(noteIndex, &mode.speed);
        mode.speed = speed;
    }
};

TEST_F(ZoneTempo, BeatsChooseTheMeasure)
{
    setUpZone("/s/t.wav", 88200);
    // One beat a unit (index 9) times the speed value.
    const struct {
        float beats;
        int8_t num, denom;
    } cases[] = {{6.0f, 3, 4}, {4.5f, 3, 8}, {4.0f, 4, 4}};
    for (const auto& c : cases) {
        group->sourceMode.zoneLockedSpeed = false;
        synced(BParSrcMode::kTimeMachine, 9, c.beats);
        ASSERT_TRUE(group->sourceMode.noteValue_speed.synced);
        engine->convertGroupSpeedToZoneTempo(0, 0);
        EXPECT_EQ(zone->measureNum, c.num) << c.beats;
        EXPECT_EQ(zone->measureDenom, c.denom) << c.beats;
        EXPECT_TRUE(group->sourceMode.zoneLockedSpeed);
        EXPECT_FALSE(group->sourceMode.noteValue_speed.synced);
        EXPECT_EQ(group->sourceMode.speed, 1.0f);
    }
    // 4 beats over a 2 s zone: 120 BPM, the tempo of one 4/4 bar.
    EXPECT_FLOAT_EQ(zone->tempoScaling, 1.0f);
    EXPECT_DOUBLE_EQ(zone->tempoBpm(), 120.0);
}

TEST_F(ZoneTempo, SamplerStreamingAndLockedGroupsStay)
{
    setUpZone("/s/t.wav", 88200);
    for (const int32_t type : {int32_t(BParSrcMode::kSampler), int32_t(BParSrcMode::kStreaming)}) {
        synced(type, 9, 6.0f);
        engine->convertGroupSpeedToZoneTempo(0, 0);
        EXPECT_FALSE(group->sourceMode.zoneLockedSpeed) << type;
        EXPECT_EQ(group->sourceMode.speed, 6.0f) << type;
    }
    // Not synced: the speed is reset and the flag set, no zone changes.
    group->sourceMode.type = BParSrcMode::kTimeMachine;
    group->sourceMode.noteValue_speed.setNoteIndex(0, &group->sourceMode.speed);
    group->sourceMode.speed = 3.0f;
    zone->tempoScaling = 0.5f;
    engine->convertGroupSpeedToZoneTempo(0, 0);
    EXPECT_TRUE(group->sourceMode.zoneLockedSpeed);
    EXPECT_EQ(group->sourceMode.speed, 1.0f);
    EXPECT_EQ(zone->tempoScaling, 0.5f);

    // A zone without a sample is skipped.
    ASSERT_EQ(program->addZone(0, nullptr), 1);
    group->sourceMode.zoneLockedSpeed = false;
    synced(BParSrcMode::kTimeMachine, 9, 6.0f);
    engine->convertGroupSpeedToZoneTempo(0, 0);
    EXPECT_EQ(program->zone(1)->measureNum, 4);
    EXPECT_EQ(zone->measureNum, 3);
}

} // namespace
