// A voice's pitch and key-fade factors, its played range, its output with
// the latency that adds, and the fast release.

#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_control.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks how a voice's key, sample range, output choice and release request turn into numbers,
// first through free functions and then through the engine's own methods. Simple inputs and
// expected values sit in case tables, while the output and release tests read the result off the
// fields of a BVoice. The start delay links those two: setVoiceOutput adds latency to it, and
// requestVoiceRelease measures the release frame from it.
TEST(VoiceControl, PitchAndKeyFadeFactors)
{
    EXPECT_FLOAT_EQ(keyPitchFactor(67, 60, true), float(std::pow(2.0, 7.0 / 12.0)));
    EXPECT_FLOAT_EQ(keyPitchFactor(48, 60, true), 0.5f);
    EXPECT_EQ(keyPitchFactor(67, 60, false), 1.0f);

    struct Case {
        int32_t key, low, length;
        float gain;
    };
    // The gain climbs in steps of 1 / (length + 1) and begins one step above zero: key 37 with low
    // 36 and length 4 is on the second step, 2 / 5 = 0.4. Key 40 lies past the last faded key, 39,
    // and a length of 0 fades nothing.
    for (const Case& c : {Case{37, 36, 4, 0.4f}, Case{36, 36, 4, 0.2f}, Case{39, 36, 4, 0.8f},
                          Case{40, 36, 4, 1.0f}, Case{50, 36, 0, 1.0f}})
        EXPECT_FLOAT_EQ(keyFadeGain(c.key, c.low, c.length), c.gain) << c.key << " " << c.low << " " << c.length;
}

TEST(VoiceControl, PlayRangeStaysInsideTheSample)
{
    struct Case {
        int32_t sampleStart, sampleEnd, length;
        bool ok;
        int32_t start, end;
    };
    // The start may go no further than length - 4 and the end no further back than its negative,
    // so 500 and -500 with length 100 become 96 and -96. Values of the wrong sign become 0. A
    // length below 4 fails and leaves both outputs at the 77 they came in with.
    const Case cases[] = {
        {10, -10, 100, true, 10, -10}, {-5, 3, 100, true, 0, 0},     {500, -500, 100, true, 96, -96},
        {0, 0, 4, true, 0, 0},         {0, 0, 3, false, 77, 77},     {0, 0, 0, false, 77, 77},
    };
    for (const Case& c : cases) {
        int32_t start = 77, end = 77;
        EXPECT_EQ(clampPlayRange(c.sampleStart, c.sampleEnd, c.length, start, end), c.ok) << c.length;
        EXPECT_EQ(start, c.start) << c.sampleStart << " of " << c.length;
        EXPECT_EQ(end, c.end) << c.sampleEnd << " of " << c.length;
    }
}

class CountingRelease final : public BVoiceReleaseModulation {
public:
    void releaseModulators(BVoice&, int32_t frame) noexcept override
    {
        ++calls;
        lastFrame = frame;
    }
    int calls = 0;
    int32_t lastFrame = -1;
};

TEST(VoiceControl, FastReleaseIgnoredBeforeTheStartAndDeferredWhileLoading)
{
    CountingRelease modulation;
    BVoice voice;
    voice.startDelay = 50;
    requestVoiceRelease(voice, 3, 49, modulation);
    EXPECT_EQ(modulation.calls, 0);
    EXPECT_EQ(voice.releaseState, 0);

    voice.sampleLoading = 1;
    requestVoiceRelease(voice, 3, 60, modulation);
    EXPECT_EQ(modulation.calls, 0);
    EXPECT_EQ(voice.releaseState, 0);
    EXPECT_EQ(voice.deferredRelease, 1);
    EXPECT_EQ(voice.deferredReleaseFrame, 60);
    EXPECT_EQ(voice.deferredReleaseArgument, 3);

    voice.sampleLoading = 0;
    // Replays the request from what the voice stored. The release start counts from the voice's
    // own start: 60 - 50 = 10.
    requestVoiceRelease(voice, voice.deferredReleaseArgument, voice.deferredReleaseFrame, modulation);
    EXPECT_EQ(modulation.calls, 1);
    EXPECT_EQ(modulation.lastFrame, 60);
    EXPECT_EQ(voice.releaseState, 1);
    EXPECT_EQ(voice.releaseStart, 10);
    EXPECT_EQ(voice.releaseTime, 10.0f);
    EXPECT_EQ(voice.releaseTarget, -1);
    EXPECT_EQ(voice.releaseFlag, 1);

    BVoice freeing;
    freeing.releaseState = 3;
    requestVoiceRelease(freeing, 0, 5, modulation);
    EXPECT_EQ(modulation.calls, 2) << "the modulators are still released";
    EXPECT_EQ(freeing.releaseState, 3);
}

using VoiceOutputTest = enginetest::OneEngineTest;

TEST_F(VoiceOutputTest, OutputsAndTheLatencyTheyAdd)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    BOutputConfiguration outputs;
    outputs.applyDefaultLayout(); // seven strips in use, strip 7 the first unused
    // Only the larger of the two bus latencies counts: 100, plus 7 for the sends and 5 for the
    // insert bus, makes the 112 in the table.
    program->buses[3].latency = 64;
    program->buses[9].latency = 100;
    program->sendLatency = 7;
    program->insertBus.latency = 5;

    struct Case {
        int32_t output, index, delay;
    };
    // An output whose strip is unused (7) or out of reach (127, 200) falls back to strip 0 and
    // still gets the full 112. Output 1024 + 3 keeps its number and adds no latency.
    const Case cases[] = {
        {2, 2, 10 + 112},   {6, 6, 10 + 112}, // rack outputs: the instrument's output latency
        {7, 0, 10 + 112},   {127, 0, 10 + 112}, {200, 0, 10 + 112},
        {-1, -1, 10 + 100}, // the instrument bus: its largest bus latency
        {1024 + 3, 1027, 10},
    };
    for (const Case& c : cases) {
        BVoice voice;
        voice.startDelay = 10;
        setVoiceOutput(voice, c.output, program, outputs);
        EXPECT_EQ(voice.outputIndex, c.index) << "output " << c.output;
        EXPECT_EQ(voice.startDelay, c.delay) << "output " << c.output;
    }

    // The engine's own: the voice's instrument and the rack's strips.
    engine->rack().outputs.applyDefaultLayout();
    BVoice voice;
    voice.address = 0;
    voice.startDelay = 10;
    engine->setVoiceOutput(voice, 200);
    EXPECT_EQ(voice.outputIndex, 0);
    EXPECT_EQ(voice.startDelay, 10 + 112);
}

TEST_F(VoiceOutputTest, EngineReleaseGoesThroughItsModulation)
{
    struct Counting final : BVoiceReleaseModulation {
        void releaseModulators(BVoice&, int32_t frame) noexcept override { last = frame; }
        int32_t last = -1;
    } modulation;
    BVoice voice;
    voice.startDelay = 4;
    engine->requestVoiceRelease(voice, 0, 20);
    EXPECT_EQ(voice.releaseState, 1) << "without a modulation layer the fade still starts";
    voice.releaseState = 0;
    engine->setVoiceReleaseModulation(&modulation);
    engine->requestVoiceRelease(voice, 0, 20);
    EXPECT_EQ(modulation.last, 20);
    EXPECT_EQ(voice.releaseStart, 16);
    // The engine belongs to the fixture and outlives this local object, so it must drop the
    // pointer before the test returns.
    engine->setVoiceReleaseModulation(nullptr);
}

} // namespace
