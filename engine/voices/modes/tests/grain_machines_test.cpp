// The grain machines and their render glue: grain lengths, the crossfade
// curves, the first grain, a standing playhead, transients, the tone
// machine's period, formant and high-pass, loops, and renders that do not
// allocate.

#include "engine/samples/slice_table.h"
#include "engine/voices/modes/tests/mode_rig.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <vector>

namespace {

class GrainMachineTest : public voicestest::ModeRig {
protected:
    // A ramp source: every frame holds its own index, so a read position
    // shows in the output.
    void makeRamp(int32_t frames) { makeMonoSample(frames, [](int32_t i) { return double(i); }); }
    // A noise source (a fixed hash of the frame index, -0.5 .. 0.5): no
    // stretch of it resembles another.
    static double noise(int32_t i)
    {
        uint32_t x = uint32_t(i) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return double(x & 0xFFFF) / 65535.0 - 0.5;
    }
    void makeNoise(int32_t frames) { makeMonoSample(frames, noise); }

    // The sample's grain markers: one every `spacing` frames from 0, each
    // with strength(marker index), and the end marker.
    SliceTable& setMarkers(int32_t spacing, const std::function<float(int32_t)>& strength)
    {
        SliceTable& table = sample->sliceTables[BSample::kToneTimeTable];
        const int32_t total = sample->playback.frameCount;
        const int32_t count = (total - 1) / spacing + 2;
        EXPECT_EQ(table.list.resizeList(count, total), 0);
        BSliceEntry* e = table.list.entries();
        for (int32_t i = 0; i < count; ++i) {
            e[i].position = std::min(i * spacing, total);
            e[i].value = float(e[i].position);
            setSliceEntryStrength(e[i], strength(i));
        }
        return table;
    }
    void attachGrains(BGrainMachine& machine, const SliceTable& table, double position = 0.0)
    {
        machine.setSampleRate(44100.0f);
        machine.sourceData = &table;
        attach(machine, position);
    }
    // Renders through the machine itself at `ratio` (unity at 1).
    std::vector<float> renderMachine(BGrainMachine& machine, int32_t total, double ratio = 1.0,
                                     int32_t block = 512)
    {
        std::vector<float> all;
        BMachineScratch s = scratch();
        for (int32_t done = 0; done < total; done += block) {
            const int32_t n = std::min(block, total - done);
            int32_t left = n;
            machine.renderGrains(s, *voice, engine->voiceBuffersA[0], ratio, nullptr, ratio == 1.0, left);
            EXPECT_EQ(left, 0);
            all.insert(all.end(), channel(0), channel(0) + n);
        }
        return all;
    }
};

// The smallest p within 1 .. `longest` for which v repeats with period p
// over [from, from + 2 × longest); 0 when none does.
int32_t repeatPeriod(const std::vector<float>& v, std::size_t from, int32_t longest)
{
    for (int32_t p = 1; p <= longest; ++p) {
        bool repeats = true;
        for (std::size_t i = from; repeats && i + std::size_t(p) < from + 2 * std::size_t(longest); ++i)
            repeats = std::fabs(v[i] - v[i + std::size_t(p)]) <= 1e-4f * std::max(1.0f, std::fabs(v[i]));
        if (repeats)
            return p;
    }
    return 0;
}

// The lag within [shortest, longest] at which v best matches itself.
int32_t autocorrelationPeak(const std::vector<float>& v, std::size_t from, int32_t shortest, int32_t longest)
{
    int32_t best = 0;
    double bestValue = -1e300;
    for (int32_t lag = shortest; lag <= longest; ++lag) {
        double sum = 0.0;
        for (std::size_t i = from; i + std::size_t(lag) < v.size(); ++i)
            sum += double(v[i]) * double(v[i + std::size_t(lag)]);
        sum /= double(v.size() - from - std::size_t(lag));
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

TEST(GrainCrossfade, TheSCurveAtItsQuarterPoints)
{
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},  {0.25f, 0.0625f}, {0.5f, 0.5f},
                                             {0.75f, 0.9375f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.5f, 0.0f}};
    for (const auto& [c, weight] : cases)
        EXPECT_FLOAT_EQ(BGrainMachine::sCurve(c), weight) << c;
}

TEST_F(GrainMachineTest, TimeMachineGrainLengthsFromTheSetSizeAndItsModulation)
{
    struct Case {
        float ms;
        float modulation;
        int32_t frames;
    };
    // +1 of grain-size modulation gives 100 ms whatever the set size.
    const Case cases[] = {{10.0f, 0.0f, 441}, {0.2f, 0.0f, 16}, {10.0f, 1.0f, 4410}, {0.3f, 1.0f, 4410}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, modulation " << c.modulation);
        makeRamp(20000);
        const SliceTable& table = setMarkers(1000, [](int32_t) { return 0.5f; });
        BTimeMachine machine;
        attachGrains(machine, table);
        machine.setGrainSizeMs(c.ms, 44100.0f);
        machine.smoothness = 0.0f;
        machine.setSpeed(0.0);
        const std::vector<float> modulation(64, c.modulation);
        machine.grainModBuffer = c.modulation != 0.0f ? modulation.data() : nullptr;
        const std::vector<float> out = renderMachine(machine, 5 * c.frames + 1024);
        // The first grain plays the source itself; then the grain repeats.
        for (int32_t i = 0; i < c.frames; ++i)
            ASSERT_EQ(out[std::size_t(i)], float(i)) << i;
        EXPECT_EQ(repeatPeriod(out, std::size_t(c.frames), c.frames + 8), c.frames);
        EXPECT_EQ(machine.playhead, 0.0);
    }
}

TEST_F(GrainMachineTest, AtSpeedZeroEachMachineRepeatsItsFirstGrainWhichHasNoCrossfade)
{
    BTimeMachine time;
    time.setGrainSizeMs(5.0f, 44100.0f); // 221 frames
    BTimeMachine2 time2;
    BToneMachine tone;
    tone.periodLength = 401;
    struct Case {
        const char* name;
        BGrainMachine* machine;
        int32_t period;
        int32_t first;
    };
    // The time machine's grains lie on its grid (884 = 4 × 221). The time
    // machine 2 keeps a hundredth of the speed: its playhead stays far from
    // the next marker's reach within the render.
    for (const Case& c : {Case{"time", &time, 221, 884}, Case{"time 2", &time2, 500, 1000},
                          Case{"tone", &tone, 401, 1000}}) {
        SCOPED_TRACE(c.name);
        makeNoise(20000);
        const SliceTable& table = setMarkers(500, [](int32_t) { return 0.2f; });
        attachGrains(*c.machine, table, 1000.0);
        c.machine->setSpeed(0.0);
        const std::vector<float> out = renderMachine(*c.machine, 4000);
        for (int32_t i = 0; i < c.period; ++i)
            ASSERT_EQ(out[std::size_t(i)], float(noise(c.first + i))) << i;
        EXPECT_EQ(repeatPeriod(out, std::size_t(c.period), c.period + 8), c.period);
        EXPECT_LT(c.machine->playhead, 1000.0 + 40.0);
        EXPECT_EQ(c.machine->finished, 0);
    }
}

TEST_F(GrainMachineTest, TimeMachine2GrainOnAHitCutsTheOldGrainInASixteenthOfItsSegment)
{
    makeRamp(5000);
    // A drum-like list: a hit (strength 1) at 2,000, weak markers between.
    const SliceTable& table = setMarkers(1000, [](int32_t i) { return i == 2 ? 1.0f : 0.2f; });
    BTimeMachine2 machine;
    attachGrains(machine, table);
    const std::vector<float> out = renderMachine(machine, 2900);
    // The first grain is the source itself.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out[std::size_t(i)], float(i)) << i;
    // The grain on the hit starts at output frame 2,000 over the old grain
    // (which went on at source frame 3,000), linearly over 1,000 / 16
    // frames, then is the source alone.
    for (int32_t j = 0; j < 900; ++j) {
        const float c = std::min(1.0f, float(j) / 62.5f);
        const float expected = c * float(2000 + j) + (1.0f - c) * (j < 63 ? float(3000 + j) : 0.0f);
        ASSERT_NEAR(out[std::size_t(2000 + j)], expected, 0.05f) << j;
    }
    EXPECT_EQ(machine.transientGrain, 1);
}

// Time machine 2, and the time machine aligned to its markers with grains
// shorter than a marker period, on a sine whose period is the marker
// spacing: each grain reads one period at the read rate, 33⅓ output frames
// at rate 3, and the grains follow at that length, not at the 34 whole
// frames a grain takes, whether the rate is constant or given per frame and
// whether the time machine's crossfade counts source or output frames.
TEST_F(GrainMachineTest, GrainsAtMarkersFollowAtTheirExactLengthBetweenWholeFrames)
{
    constexpr int32_t kPeriod = 100;
    constexpr int32_t kBlock = 512;
    const std::vector<float> perFrame(kBlock, 1.5f);
    struct Case {
        const char* name;
        bool time2;
        bool factors;
        float smoothness; // the time machine's; 1 counts the crossfade in source frames
    };
    const Case cases[] = {{"time machine 2, constant", true, false, 1.0f},
                          {"time machine 2, per frame", true, true, 1.0f},
                          {"time machine, constant", false, false, 1.0f},
                          {"time machine, per frame, half smooth", false, true, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeMonoSample(40000, [](int32_t i) { return std::sin(2.0 * std::numbers::pi * i / kPeriod); });
        const SliceTable& table = setMarkers(kPeriod, [](int32_t) { return 0.2f; });
        BTimeMachine2 time2;
        BTimeMachine time;
        time.setGrainSizeMs(1.0f, 44100.0f); // 44 frames: grains of one marker period
        time.markerAligned = 1;
        time.smoothness = c.smoothness;
        time.fullSmoothness = c.smoothness >= 1.0f ? 1 : 0;
        BGrainMachine& machine = c.time2 ? static_cast<BGrainMachine&>(time2) : time;
        attachGrains(machine, table);
        machine.setSpeed(1.0);
        std::vector<float> out;
        BMachineScratch s = scratch();
        for (int32_t block = 0; block < 40; ++block) {
            int32_t left = kBlock;
            machine.renderGrains(s, *voice, engine->voiceBuffersA[0], c.factors ? 2.0 : 3.0,
                                 c.factors ? perFrame.data() : nullptr, false, left);
            ASSERT_EQ(left, 0);
            out.insert(out.end(), channel(0), channel(0) + kBlock);
        }
        // The mean period between the first and the last rising zero
        // crossing (interpolated) after the first grain.
        double first = -1.0;
        double last = -1.0;
        int32_t cycles = -1;
        for (std::size_t i = 200; i + 1 < out.size(); ++i)
            if (out[i] < 0.0f && out[i + 1] >= 0.0f) {
                last = double(i) + double(out[i]) / double(out[i] - out[i + 1]);
                first = first < 0.0 ? last : first;
                ++cycles;
            }
        ASSERT_GT(cycles, 500);
        EXPECT_NEAR((last - first) / cycles, kPeriod / 3.0, 0.001);
        EXPECT_GT(voicestest::rms(out, 200, out.size()), 0.6) << "the grains join in phase";
    }
}

TEST_F(GrainMachineTest, ToneMachinePeriodFollowsTheKeyAndTheFormantRatioTheReadRate)
{
    // A 110 Hz note at 44.1 kHz: grains of 401 frames.
    EXPECT_FLOAT_EQ(BToneMachine::baseFrequencyFor(45, true), 110.0f);
    EXPECT_FLOAT_EQ(BToneMachine::baseFrequencyFor(45, false), 440.0f);
    for (float formant : {1.0f, 2.0f}) {
        SCOPED_TRACE(formant);
        makeNoise(40000);
        const SliceTable& table = setMarkers(600, [](int32_t) { return 0.5f; });
        BToneMachine tone;
        attachGrains(tone, table);
        tone.baseFrequency = BToneMachine::baseFrequencyFor(45, true);
        tone.formantRatio = formant;
        // With the playhead standing, the grain at the first marker repeats
        // every period, its source read at the formant ratio.
        tone.setSpeed(0.0);
        std::vector<float> out;
        renderGlue(BMachineBase::kToneMachine, 2048, out);
        EXPECT_EQ(tone.periodLength, 401);
        for (int32_t j = 0; j < 401; ++j)
            ASSERT_NEAR(out[std::size_t(j)], noise(int32_t(formant) * j), 1e-4) << j;
        EXPECT_EQ(repeatPeriod(out, 401, 420), 401);
        // Moving along the sample, the output still repeats at the period.
        attach(tone);
        tone.setSpeed(0.5);
        out.clear();
        renderGlue(BMachineBase::kToneMachine, 8192, out);
        EXPECT_EQ(autocorrelationPeak(out, 401, 300, 500), 401);
        EXPECT_GT(tone.playhead, 3000.0);
    }
}

TEST_F(GrainMachineTest, ToneMachineGrainsStayAtLeastSixteenFramesAtAVeryHighRatio)
{
    makeRamp(20000);
    const SliceTable& table = setMarkers(500, [](int32_t) { return 0.5f; });
    BToneMachine tone;
    attachGrains(tone, table, 500.0);
    tone.smoothness = 0.0f;
    tone.setSpeed(0.0);
    voice->notePitchFactor = 1000.0f;
    std::vector<float> out;
    renderGlue(BMachineBase::kToneMachine, 1024, out);
    EXPECT_EQ(tone.periodLength, 16);
    EXPECT_FLOAT_EQ(voice->pitchRatio, 1000.0f);
    EXPECT_EQ(repeatPeriod(out, 16, 24), 16);
}

TEST_F(GrainMachineTest, ToneMachineHighPassRemovesADcOffsetAndPassesAHundredHertz)
{
    makeMonoSample(40000, [](int32_t) { return 0.5; });
    const SliceTable& table = setMarkers(600, [](int32_t) { return 0.5f; });
    for (bool filter : {false, true}) {
        SCOPED_TRACE(filter);
        BToneMachine tone;
        tone.filterSwitch = filter ? 1 : 0;
        attachGrains(tone, table);
        std::vector<float> out;
        renderGlue(BMachineBase::kToneMachine, 22050 + 512, out);
        const float after = std::fabs(out[22050]);
        if (filter)
            EXPECT_LT(after, 0.005f);
        else
            EXPECT_NEAR(after, 0.5f, 1e-4f);
    }
    // The same filter on a 100 Hz sine: within 1 dB.
    BToneMachine tone;
    tone.setSampleRate(44100.0f);
    tone.filterSwitch = 1;
    std::vector<float> sine(44100);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2.0 * std::numbers::pi * 100.0 * double(i) / 44100.0));
    std::vector<float> filtered = sine;
    for (std::size_t at = 0; at < filtered.size(); at += 1000) {
        float* ch[1] = {filtered.data() + at};
        tone.postProcess(ch, 1, int32_t(std::min<std::size_t>(1000, filtered.size() - at)));
    }
    const double gainDb = 20.0 * std::log10(voicestest::rms(filtered, 22050, 44100) / voicestest::rms(sine, 22050, 44100));
    EXPECT_LT(std::fabs(gainDb), 1.0);
}

TEST_F(GrainMachineTest, GlueGivesLoopBoundsAndCountsPassesFromTheLoopJumps)
{
    makeRamp(20000);
    const SliceTable& table = setMarkers(500, [](int32_t) { return 0.5f; });
    BTimeMachine machine;
    machine.setGrainSizeMs(5.0f, 44100.0f);
    attachGrains(machine, table);
    std::vector<float> out;
    renderGlue(BMachineBase::kTimeMachine, 512, out);
    EXPECT_EQ(machine.loopStart, -1);
    EXPECT_EQ(machine.loopEnd, -1);
    EXPECT_EQ(machine.endOfSource, 20000);

    makeVoice();
    voice->endOffset = -4000;
    setLoop(0, BLoop::kModeUntilEnd, 1000, 1000, 2);
    voice->selectLoop(0, false);
    ASSERT_EQ(voice->stream.loopPasses, 2);
    attachGrains(machine, table);
    int32_t jumps = 0;
    double last = 0.0;
    for (int32_t block = 0; block < 16; ++block) {
        playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachine, nullptr, nullptr, 512);
        if (voice->stream.currentLoop == 0) {
            EXPECT_EQ(machine.loopStart, 1000);
            EXPECT_EQ(machine.loopEnd, 2000);
        }
        if (machine.playhead < last)
            ++jumps;
        last = machine.playhead;
    }
    EXPECT_EQ(machine.endOfSource, 16000);
    EXPECT_EQ(jumps, 2);
    EXPECT_EQ(voice->stream.loopPasses, -1);
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
    EXPECT_GT(machine.playhead, 2000.0);
}

// A sample looped to its end whose last marker segment runs to the loop's
// end, as converted instruments often are: each grain laid out there fades
// in over the old grain, which plays on through the loop as the voice's own
// read does, not into the silence past the sample's end, and the held note
// keeps its level.
TEST_F(GrainMachineTest, TheOldGrainPlaysOnThroughTheLoopSoAHeldNoteKeepsItsLevel)
{
    for (const int32_t subtype : {BMachineBase::kTimeMachine, BMachineBase::kTimeMachine2}) {
        SCOPED_TRACE(subtype);
        // Twenty periods of a sine, the last ten looped; markers at 0, 900
        // and the end.
        makeMonoSample(2000, [](int32_t i) { return std::sin(2.0 * std::numbers::pi * i / 100.0); });
        SliceTable& table = sample->sliceTables[BSample::kToneTimeTable];
        ASSERT_EQ(table.list.resizeList(3, 2000), 0);
        for (int32_t i = 0; i < 3; ++i) {
            BSliceEntry& e = table.list.entries()[i];
            e.position = i == 0 ? 0 : (i == 1 ? 900 : 2000);
            e.value = float(e.position);
            setSliceEntryStrength(e, 0.2f);
        }
        makeVoice();
        setLoop(0, BLoop::kModeUntilRelease, 1000, 1000);
        voice->selectLoop(0, false);
        voice->notePitchFactor = 1.5f;
        BTimeMachine time;
        time.setGrainSizeMs(6.0f, 44100.0f);
        time.markerAligned = 1;
        time.fullSmoothness = 1;
        BTimeMachine2 time2;
        BGrainMachine& machine = subtype == BMachineBase::kTimeMachine ? static_cast<BGrainMachine&>(time) : time2;
        attachGrains(machine, table);
        std::vector<float> out;
        renderGlue(subtype, 44100, out);
        ASSERT_EQ(voice->stream.currentLoop, 0) << "the loop plays on";
        // The sine's level (0.707) over every 10 ms once the first grain
        // has played.
        double lowest = 1.0;
        for (std::size_t at = 4410; at + 441 <= out.size(); at += 441)
            lowest = std::min(lowest, voicestest::rms(out, at, at + 441));
        EXPECT_GT(lowest, 0.6);
    }
}

TEST_F(GrainMachineTest, TheEndOfSourceFinishesTheVoiceWithSilenceAfterTheLastGrain)
{
    makeRamp(3000);
    const SliceTable& table = setMarkers(500, [](int32_t) { return 0.5f; });
    BTimeMachine2 machine;
    attachGrains(machine, table);
    fillChannelBuffers(7.0f);
    std::vector<float> out;
    renderGlue(BMachineBase::kTimeMachine2, 4096, out, 1024);
    EXPECT_EQ(machine.finished, 1);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    for (std::size_t i = 3100; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(GrainMachineTest, GrainRendersDoNotAllocate)
{
    std::vector<float> pitch(1024, 1.1f);
    for (int32_t subtype : {BMachineBase::kToneMachine, BMachineBase::kTimeMachine, BMachineBase::kTimeMachine2}) {
        for (bool perFrame : {false, true}) {
            SCOPED_TRACE(testing::Message() << subtype << (perFrame ? " per frame" : " constant"));
            makeSample(2, 32, 200000);
            fillFloat([](int32_t c, int32_t i) { return 0.2 * std::sin(i * (0.01 + 0.01 * c)); });
            const SliceTable& table = setMarkers(700, [](int32_t i) { return i % 4 == 0 ? 1.0f : 0.3f; });
            voice->notePitchFactor = 0.8f;
            context.pitchPerFrame = perFrame ? pitch.data() : nullptr;
            context.pitchPerFrameValid = perFrame ? 1 : 0;
            BToneMachine tone;
            tone.filterSwitch = 1;
            BTimeMachine time;
            time.markerAligned = perFrame ? 1 : 0;
            BTimeMachine2 time2;
            BGrainMachine& machine = subtype == BMachineBase::kToneMachine ? static_cast<BGrainMachine&>(tone)
                                     : subtype == BMachineBase::kTimeMachine ? static_cast<BGrainMachine&>(time)
                                                                              : time2;
            attachGrains(machine, table);
            machine.setSpeed(0.7);
            int64_t allocations = 0;
            for (int32_t block = 0; block < 20; ++block) {
                zt::CountAllocations counter;
                playSourceModeVoice(*engine, context, *voice, subtype, nullptr, nullptr, 1024);
                allocations += counter.count();
            }
            EXPECT_EQ(allocations, 0);
            EXPECT_NE(voice->fadeState, BVoice::kFadeFinished);
            EXPECT_GT(voicestest::rms(std::vector<float>(channel(1), channel(1) + 1024), 0, 1024), 0.01);
        }
    }
    context.pitchPerFrame = nullptr;
    context.pitchPerFrameValid = 0;
}

} // namespace
