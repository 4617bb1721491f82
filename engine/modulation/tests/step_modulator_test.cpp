// The 32-step modulator: step timing at the default speed, blocks that end
// inside a tick, one shot, speed and step inputs, the settings a voice copy
// takes, and the speed mapping it shares with the LFOs.
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/lfo_math.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Step = BArp32StepWithTargets<2>;
constexpr float kStepModulatorRate44k = 44100.0f / 32.0f;
constexpr float kDefaults[8] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};

// A step modulator with the defaults of a new module: 16 steps at 1 Hz,
// looping, at 44.1 kHz.
void setDefaultsStepModulator(BArp32Step& step, float hz = 1.0f)
{
    step.setSampleRate(kStepModulatorRate44k);
    step.setStepCount(16);
    step.setOneShot(false);
    step.setSpeed(hz);
    for (int32_t i = 0; i < 32; ++i)
        step.setStepValue(i, kDefaults[i % 8]);
}

// Runs `frames` frames in blocks of the given sizes (cycled) and answers the
// value at every frame.
std::vector<float> runFrames(BArp32Step& step, int32_t frames, const std::vector<int32_t>& blocks)
{
    std::vector<float> perFrame;
    float out[32];
    for (size_t b = 0; static_cast<int32_t>(perFrame.size()) < frames; ++b) {
        const int32_t size = std::min(blocks[b % blocks.size()], frames - static_cast<int32_t>(perFrame.size()));
        const int32_t ticks = (size + 31) / 32;
        step.tickOvershoot = ticks * 32 - size;
        step.generate(out, ticks);
        for (int32_t f = 0; f < size; ++f)
            perFrame.push_back(out[f / 32]);
    }
    return perFrame;
}

std::vector<int32_t> changes(const std::vector<float>& values)
{
    std::vector<int32_t> at;
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] != values[i - 1])
            at.push_back(static_cast<int32_t>(i));
    return at;
}

} // namespace

TEST(StepModulator, DefaultStepsLastAboutASecondAndTheSequenceRepeatsEverySixteen)
{
    Step step;
    setDefaultsStepModulator(step);
    // 16 steps of 1,378.125 ticks: 22,050 ticks, one pass of the table.
    std::vector<float> values(22050 * 2);
    for (size_t i = 0; i < values.size(); i += 25)
        step.generate(values.data() + i, 25);
    const std::vector<int32_t> at = changes(values);
    ASSERT_EQ(at.size(), 31u);
    EXPECT_GE(at[0], 1378);
    EXPECT_LE(at[0], 1379);
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 1378) << "step " << i;
        EXPECT_LE(at[i] - at[i - 1], 1379) << "step " << i;
    }
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(values[size_t(at[i])], kDefaults[(i + 1) % 8]);
    EXPECT_NEAR(at[15], 22050, 1) << "the table starts over after 22,050 ticks";
    const double p = step.position > 8.0 ? step.position - 16.0 : step.position;
    EXPECT_NEAR(p, 0.0, 1e-3) << "two passes end where they began";
}

TEST(StepModulator, ABlockEndingInsideATickStepsThePositionBack)
{
    Step step;
    setDefaultsStepModulator(step);
    step.tickOvershoot = 4 * 32 - 100;
    float out[4];
    step.generate(out, 4);
    EXPECT_DOUBLE_EQ(step.position, 4 * step.increment - 28.0 / 32.0 * step.increment);

    // Mixed block lengths keep the timing of 32-frame blocks to within a
    // tick (32 frames) at every step change.
    Step mixed;
    Step plain;
    setDefaultsStepModulator(mixed, 40.0f);
    setDefaultsStepModulator(plain, 40.0f);
    const std::vector<float> a = runFrames(mixed, 300000, {100, 1024, 7, 333, 512, 65, 1, 999});
    const std::vector<float> b = runFrames(plain, 300000, {32});
    const std::vector<int32_t> ca = changes(a);
    const std::vector<int32_t> cb = changes(b);
    ASSERT_EQ(ca.size(), cb.size());
    ASSERT_GT(ca.size(), 100u);
    for (size_t i = 0; i < ca.size(); ++i)
        EXPECT_LE(std::abs(ca[i] - cb[i]), 32) << "change " << i;
}

TEST(StepModulator, OneShotHoldsTheLastStep)
{
    Step step;
    setDefaultsStepModulator(step);
    step.setStepCount(4);
    step.setOneShot(true);
    for (int32_t i = 0; i < 4; ++i)
        step.setStepValue(i, float(i + 1));
    step.increment = 0.5;
    float out[12];
    step.generate(out, 12);
    EXPECT_EQ(std::vector<float>(out, out + 12), (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(step.increment, 0.0);

    // A new speed does not restart it: each pass of the end clamps again.
    step.setSpeed(100.0f);
    step.generate(out, 12);
    for (float v : out)
        EXPECT_EQ(v, 4.0f);
}

TEST(StepModulator, SpeedInputsBeyondTheirRangeRunAtTheEndsOfTheScale)
{
    Step step;
    setDefaultsStepModulator(step);
    for (const auto& [input, hz] : {std::pair{2.0f, 212.6}, std::pair{-1.0f, 0.0104}, std::pair{0.5f, 1.4884}}) {
        const std::vector<float> speed(4, input);
        step.speedInput = speed.data();
        float out[4];
        step.generate(out, 4);
        EXPECT_NEAR(step.increment * kStepModulatorRate44k, hz, hz * 0.01) << "input " << input;
    }

    // The mapping both ways, and the fast exponential beside it.
    EXPECT_NEAR(mapFrequencyToNormalised(1.0f), 0.4598f, 1e-4f);
    EXPECT_EQ(mapFrequencyToNormalised(1000.0f), 1.0f);
    EXPECT_EQ(mapFrequencyToNormalised(0.001f), 0.0f);
    EXPECT_EQ(mapFrequencyToNormalised(0.0f), 0.0f);
    EXPECT_EQ(mapFrequencyToNormalised(-3.0f), 0.0f);
    EXPECT_NEAR(mapNormalisedToFrequency(mapFrequencyToNormalised(1.0f)), 1.0f, 0.01f);
    EXPECT_NEAR(mapNormalisedToFrequency(std::nanf("")), 0.0104f, 1e-4f);
    for (float y : {-8.0f, -1.0f, 0.0f, 0.5f, 1.0f, 8.0f, 16.0f})
        EXPECT_NEAR(fastExp(y), std::exp(y), std::exp(y) * 5e-3) << y;
    EXPECT_EQ(fastExp(200.0f), fastExp(100.0f)) << "past the float range: its end, never a wrapped pattern";
}

TEST(StepModulator, StepInputsOverwriteTheirStepsUntilTheSettingsComeBack)
{
    Step master;
    setDefaultsStepModulator(master);
    master.increment = 1.0; // a step per tick
    Step voice(master);
    const std::vector<float> modulated(4, 0.9f);
    voice.stepInputs[1] = modulated.data();
    voice.stepInputsPresent = true;
    float out[4];
    voice.generate(out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.25f, 0.9f, 0.5f, 0.0f}));

    // Unbound in the next block: the step keeps its modulated value.
    voice.stepInputs[1] = nullptr;
    voice.stepInputsPresent = false;
    voice.position = 1.0;
    voice.generate(out, 1);
    EXPECT_EQ(out[0], 0.9f);

    // The master's settings come back with copyParameters, but never its
    // step count; the position survives that and a start.
    master.setStepCount(8);
    master.setOneShot(true);
    master.increment = 0.25;
    voice.position = 5.5;
    voice.copyParameters(master);
    voice.start(0);
    EXPECT_EQ(voice.stepValues[1], -0.5f);
    EXPECT_EQ(voice.stepCount, 16);
    EXPECT_TRUE(voice.oneShot);
    EXPECT_EQ(voice.increment, 0.25);
    EXPECT_EQ(voice.position, 5.5);

    // A shared instance hands over its position, and only that.
    master.position = 3.25;
    voice.copyRunningState(master);
    EXPECT_EQ(voice.position, 3.25);
    BEnvelopePosition where;
    voice.getPosition(where);
    EXPECT_EQ(where.fraction, 3.25);
    voice.seek(BEnvelopePosition{7.5, 0});
    EXPECT_EQ(voice.position, 7.5);
}

TEST(StepModulator, StepCountsOutsideTheTableAreClamped)
{
    Step step;
    std::vector<float> out(8, 9.0f);
    step.generate(out.data(), 8);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f)) << "no step count yet: zeros";
    for (const auto& [set, kept] : {std::pair{0, 1}, std::pair{-4, 1}, std::pair{33, 32}, std::pair{1000, 32},
                                    std::pair{7, 7}}) {
        step.setStepCount(set);
        EXPECT_EQ(step.stepCount, kept) << set;
    }
    step.setStepValue(32, 5.0f);
    step.setStepValue(-1, 5.0f);
    for (float v : step.stepValues)
        EXPECT_EQ(v, 0.0f);

    // A count lowered under the position reads the old step once, then
    // wraps back into the table a count at a time.
    setDefaultsStepModulator(step);
    step.position = 13.5;
    step.increment = 0.0;
    step.setStepCount(4);
    step.generate(out.data(), 1);
    EXPECT_EQ(out[0], kDefaults[13 % 8]);
    EXPECT_EQ(step.position, 9.5);
}

TEST(StepModulator, GenerateAllocatesNothing)
{
    Step step;
    setDefaultsStepModulator(step);
    const std::vector<float> input(32, 0.3f);
    step.speedInput = input.data();
    for (auto& in : step.stepInputs)
        in = input.data();
    step.stepInputsPresent = true;
    step.tickOvershoot = 5;
    float out[32];
    zt::CountAllocations counter;
    step.generate(out, 32);
    EXPECT_EQ(counter.count(), 0);
}
