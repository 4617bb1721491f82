// Sample analysis on samples made in memory: grain marks, pitch marks (the
// detector against sox-made tones of known periods, the analysis' block
// sizes through a recording detector), a group's analysis and the installed
// analysis parts, the loop-end search and the crossing search, and the group
// speed turned into zone tempi.
#include "engine/edit/pitch_marks.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/samples/sample_readers.h"
#include "engine/samples/sample_services.h"

#include "engine/model/tests/engine_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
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
    // And the pitch-mark part of analysis type 2.
    EXPECT_TRUE(analysis->present(*sample, 3));
    EXPECT_TRUE(sample->sliceTables[BSample::kTimeMachine2Table + 2].isAllocated());
    installSampleServices(false);
    EXPECT_EQ(sampleAnalysis(), nullptr);
}

// --- Pitch marks -------------------------------------------------------------

// `frames` frames of a sox sine of `period` frames at 44.1 kHz, 16-bit,
// undithered, at half scale.
std::vector<int16_t> soxTone(int32_t period, int32_t frames)
{
    const std::string command = "sox -D -r 44100 -n -b 16 -e signed-integer -c 1 -t raw - synth " +
                                std::to_string(frames) + "s sine " + std::to_string(44100.0 / period) + " gain -6";
    const zt::CommandResult r = zt::runCommand(command);
    EXPECT_EQ(r.exitCode, 0) << command;
    std::vector<int16_t> out(size_t(frames), 0);
    EXPECT_EQ(r.output.size(), out.size() * 2) << command;
    std::memcpy(out.data(), r.output.data(), std::min(r.output.size(), out.size() * 2));
    return out;
}

std::vector<float> asFloats(const std::vector<int16_t>& values)
{
    std::vector<float> out;
    for (int16_t v : values)
        out.push_back(float(v) / 32768.0f);
    return out;
}

// The engine's detector on sox tones: the pre-analysis finds the period, and
// the marks lie one period apart on the tone's peaks, whatever block size
// the analysis type gives.
TEST(PitchMarkDetector, SoxTonesGiveTheirPeriodAndMarksAPeriodApart)
{
    const struct {
        int32_t period, blockSize;
    } cases[] = {{100, 512}, {300, 512}, {300, 2048}, {900, 900}, {1200, 1200}};
    for (const auto& c : cases) {
        const std::vector<float> tone = asFloats(soxTone(c.period, 44100));
        const auto detector = makeAutocorrelationPitchMarkDetector();
        detector->beginPeriodEstimate(44100);
        for (size_t at = 0; at < tone.size(); at += 4096) {
            std::vector<float> block(4096, 0.0f);
            std::copy(tone.begin() + long(at), tone.begin() + long(std::min(at + 4096, tone.size())), block.begin());
            detector->feedPeriodEstimate(block.data(), 4096);
        }
        // Within 0.5 %: the zero-padded last block weighs the longer lags a
        // little down.
        EXPECT_NEAR(detector->periodEstimate(), c.period, 1 + c.period / 200) << c.period;

        ASSERT_TRUE(detector->beginMarks(44100, c.blockSize, 8192));
        for (size_t at = 0; at < tone.size(); at += 2048)
            detector->feedMarks(tone.data() + at, int32_t(std::min<size_t>(2048, tone.size() - at)));
        detector->finishMarks();
        const std::vector<BPitchMark>& marks = detector->marks();
        ASSERT_GE(marks.size(), size_t(44100 / c.period - 1)) << c.period;
        // A sine from phase 0 peaks a quarter period in.
        EXPECT_NEAR(double(marks[0].position), c.period / 4.0, 1.0) << c.period;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_NEAR(marks[i].value, 0.5, 0.01) << c.period << " mark " << i;
            if (i > 0) {
                EXPECT_NEAR(double(marks[i].position - marks[i - 1].position), c.period, 1.0)
                    << c.period << " mark " << i;
            }
        }
        EXPECT_GT(marks.back().position + c.period, 44100 - c.period) << "to the end";
    }

    // The store grows past its room: a 25-frame tone over 250,000 frames
    // keeps all its 10,000 marks, the last ones still a period apart.
    {
        const std::vector<float> tone = asFloats(soxTone(25, 250000));
        const auto detector = makeAutocorrelationPitchMarkDetector();
        ASSERT_TRUE(detector->beginMarks(44100, 512, 8192));
        detector->feedMarks(tone.data(), int32_t(tone.size()));
        detector->finishMarks();
        const std::vector<BPitchMark>& marks = detector->marks();
        ASSERT_GE(marks.size(), 9999u);
        EXPECT_NEAR(double(marks.back().position - marks[marks.size() - 2].position), 25.0, 1.0);
    }

    // Silence has no period.
    const auto detector = makeAutocorrelationPitchMarkDetector();
    detector->beginPeriodEstimate(44100);
    const std::vector<float> silence(4096, 0.0f);
    detector->feedPeriodEstimate(silence.data(), 4096);
    EXPECT_EQ(detector->periodEstimate(), 0);
}

// A detector that reports a set period and set marks and records what the
// analysis feeds it.
struct RecordingDetector final : BPitchMarkDetector {
    static inline int32_t period = 0;
    static inline std::vector<BPitchMark> given;
    static inline std::vector<int32_t> estimateBlocks, markBlocks;
    static inline int32_t blockSize = 0, room = 0;
    static inline float lastBlockTail = -1.0f;

    static std::unique_ptr<BPitchMarkDetector> make() { return std::make_unique<RecordingDetector>(); }
    static void clear()
    {
        estimateBlocks.clear();
        markBlocks.clear();
        blockSize = room = 0;
    }
    void beginPeriodEstimate(int32_t) override {}
    void feedPeriodEstimate(const float*, int32_t count) override { estimateBlocks.push_back(count); }
    int32_t periodEstimate() override { return period; }
    bool beginMarks(int32_t, int32_t size, int32_t marks) override
    {
        blockSize = size;
        room = marks;
        return true;
    }
    void feedMarks(const float* frames, int32_t count) override
    {
        markBlocks.push_back(count);
        lastBlockTail = frames[count - 1];
    }
    void finishMarks() override {}
    const std::vector<BPitchMark>& marks() const override { return given; }
};

class PitchMarks : public SampleAnalysis {
protected:
    void TearDown() override
    {
        setPitchMarkDetectorFactory(nullptr);
        SampleAnalysis::TearDown();
    }
    const BSliceList& table(int32_t type) const { return sample->sliceTables[BSample::kTimeMachine2Table + type].list; }
    static float valueOf(const BSliceEntry& e)
    {
        float v = 0.0f;
        std::memcpy(&v, &e.flags, sizeof v);
        return v;
    }
};

// The block size B by analysis type (type 0 from the period estimate, at
// least 512) and the feed of 4 B frames (4,096 from 4 B = 4,093 on), the
// last block zero-padded; the pre-analysis runs for type 0 only.
TEST_F(PitchMarks, AnalysisTypesChooseBlockSizeAndFeed)
{
    setUpZone("/s/pm.wav", 10000);
    sine(100, 30000);
    setPitchMarkDetectorFactory(&RecordingDetector::make);
    RecordingDetector::given = {{100, 0.5f}};
    const struct {
        int32_t type, period, blockSize, feed;
    } cases[] = {{0, 300, 512, 2048},  {0, 0, 512, 2048},   {0, 900, 900, 3600}, {0, 1023, 1023, 4092},
                 {0, 1024, 1024, 4096}, {0, 1500, 1500, 4096}, {1, 0, 512, 2048},  {2, 900, 512, 2048},
                 {3, 0, 1024, 4096},   {4, 0, 2048, 4096}};
    for (const auto& c : cases) {
        RecordingDetector::clear();
        RecordingDetector::period = c.period;
        ASSERT_TRUE(sample->analysePitchMarks(c.type)) << c.type;
        EXPECT_EQ(RecordingDetector::blockSize, c.blockSize) << c.type << " " << c.period;
        EXPECT_EQ(RecordingDetector::room, 8192);
        const std::vector<int32_t> feeds((10000 + c.feed - 1) / c.feed, c.feed);
        EXPECT_EQ(RecordingDetector::markBlocks, feeds) << c.type << " " << c.period;
        EXPECT_EQ(RecordingDetector::lastBlockTail, 0.0f) << "zero-padded";
        const std::vector<int32_t> estimated = c.type == 0 ? std::vector<int32_t>(3, 4096) : std::vector<int32_t>();
        EXPECT_EQ(RecordingDetector::estimateBlocks, estimated) << c.type;
        EXPECT_EQ(table(c.type).count(), 2) << c.type;
        EXPECT_EQ(sample->sliceTables[BSample::kTimeMachine2Table + c.type].sampleRate, 44100.0f);
    }
    EXPECT_FALSE(sample->analysePitchMarks(5));
    EXPECT_FALSE(sample->analysePitchMarks(-1));
}

// Marks outside the sample are dropped, {0, 0, 0} leads unless a mark lies
// at frame 0, and each mark keeps its position twice and its value.
TEST_F(PitchMarks, TableKeepsTheMarksInsideTheSample)
{
    setUpZone("/s/pm.wav", 5000);
    setPitchMarkDetectorFactory(&RecordingDetector::make);
    RecordingDetector::given = {{-5, 9.0f}, {10, 0.25f}, {4999, -0.5f}, {5000, 1.0f}, {5003, 1.0f}};
    ASSERT_TRUE(sample->analysePitchMarks(1));
    const BSliceList& list = table(1);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.endPosition(), 5000);
    const BSliceEntry* e = list.entries();
    EXPECT_EQ(e[0].position, 0);
    EXPECT_EQ(e[0].value, 0.0f);
    EXPECT_EQ(valueOf(e[0]), 0.0f);
    EXPECT_EQ(e[1].position, 10);
    EXPECT_EQ(e[1].value, 10.0f);
    EXPECT_EQ(valueOf(e[1]), 0.25f);
    EXPECT_EQ(e[2].position, 4999);
    EXPECT_EQ(valueOf(e[2]), -0.5f);

    RecordingDetector::given = {{0, 0.75f}, {200, 0.5f}};
    ASSERT_TRUE(sample->analysePitchMarks(1));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(valueOf(list.entries()[0]), 0.75f) << "no second entry at 0";

    // Without audio the table is emptied.
    sample->playback.frameCount = 0;
    EXPECT_FALSE(sample->analysePitchMarks(1));
    EXPECT_FALSE(list.isAllocated());
    sample->playback.frameCount = 5000;
}

// A sox tone through the engine's own detector, reached by the user's path:
// the group turned to the time machine 2 analyses its sample for the
// analysis type, in the form manager's bracket; the load's part request
// computes the others.
TEST_F(PitchMarks, TimeMachine2GroupsGetPitchMarksOfTheirType)
{
    setUpZone("/s/tm2.wav", 44100);
    const std::vector<int16_t> tone = soxTone(300, 44100);
    std::copy(tone.begin(), tone.end(), data());
    enginetest::CountingFormManager forms;
    engine->setFormManager(&forms);
    group->sourceMode.analysisGrainSize = 0;
    const int32_t mode = BParSrcMode::kTimeMachine2;
    ASSERT_EQ(SetEngineParameter(*engine, 0, 403, 1, &mode, 0, 0, -1, true, false, true), 0);
    EXPECT_GE(forms.busyOn.load(), 1);
    EXPECT_EQ(forms.busyOff.load(), forms.busyOn.load());
    EXPECT_TRUE(program->groupSamplesReadyForTimeMachine2(0));
    EXPECT_NE(sample->flags & BSample::kFirstGrainPart, 0u);
    const BSliceList& marks = table(0);
    ASSERT_GT(marks.count(), 140);
    EXPECT_EQ(marks.entries()[0].position, 0) << "the leading entry";
    EXPECT_EQ(valueOf(marks.entries()[0]), 0.0f);
    for (int32_t i = 1; i < marks.count(); ++i) {
        const BSliceEntry& e = marks.entries()[i];
        EXPECT_LT(e.position, 44100);
        EXPECT_EQ(e.value, float(e.position));
        EXPECT_NEAR(valueOf(e), 0.5f, 0.01f) << i;
        if (i > 1) {
            EXPECT_NEAR(e.position - marks.entries()[i - 1].position, 300, 1) << i;
        }
    }

    // A second run leaves the marks; another type analyses its own table.
    const int opened = forms.busyOn.load();
    program->analyseGroupPitchMarks(0);
    EXPECT_EQ(forms.busyOn.load(), opened + 1);
    group->sourceMode.analysisGrainSize = 3;
    program->analyseGroupPitchMarks(0);
    EXPECT_TRUE(table(3).isAllocated());
    EXPECT_NE(sample->flags & (BSample::kFirstGrainPart << 3), 0u);
    // A type outside 0 .. 4 does nothing, not even the bracket.
    group->sourceMode.analysisGrainSize = 5;
    program->analyseGroupPitchMarks(0);
    EXPECT_EQ(forms.busyOn.load(), opened + 2);

    // The engine's installed analysis computes a pitch-mark part a load asks
    // for.
    installSampleServices();
    BSampleAnalysis* analysis = sampleAnalysis();
    ASSERT_NE(analysis, nullptr);
    EXPECT_FALSE(analysis->present(*sample, 3));
    sample->flags |= BSample::kFirstGrainPart << 2;
    sample->loadMissingParts();
    EXPECT_TRUE(analysis->present(*sample, 3));
    EXPECT_TRUE(table(2).isAllocated());
    installSampleServices(false);
    engine->setFormManager(nullptr);
}

// A zone that joins a group gets the analysis the group's mode plays by,
// once.
TEST_F(PitchMarks, ZoneJoiningAGroupGetsItsAnalysis)
{
    setUpZone("/s/move.wav", 20000);
    sine(150);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    BGroup* target = program->group(1);
    zone->groupIndex = 1;
    const struct {
        int32_t mode, grain, table;
    } cases[] = {{BParSrcMode::kToneMachine, 0, BSample::kToneTimeTable},
                 {BParSrcMode::kTimeMachine, 0, BSample::kToneTimeTable},
                 {BParSrcMode::kTimeMachine2, 4, BSample::kTimeMachine2Table + 4}};
    for (const auto& c : cases) {
        for (SliceTable& t : sample->sliceTables)
            t.list.free();
        target->sourceMode.type = c.mode;
        target->sourceMode.analysisGrainSize = c.grain;
        EXPECT_TRUE(program->analyseZoneForGroup(0)) << c.mode;
        EXPECT_TRUE(sample->sliceTables[c.table].isAllocated()) << c.mode;
        EXPECT_FALSE(program->analyseZoneForGroup(0)) << "once: " << c.mode;
    }
    for (const int32_t mode : {int32_t(BParSrcMode::kSampler), int32_t(BParSrcMode::kSliceMachine)}) {
        target->sourceMode.type = mode;
        EXPECT_FALSE(program->analyseZoneForGroup(0)) << mode;
    }
    target->sourceMode.type = BParSrcMode::kTimeMachine2;
    target->sourceMode.analysisGrainSize = 7;
    EXPECT_FALSE(program->analyseZoneForGroup(0));
    EXPECT_FALSE(program->analyseZoneForGroup(9)) << "no such zone";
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
