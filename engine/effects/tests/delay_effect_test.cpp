// The multichannel delay line and the delay effect: the line's sizing, its
// external and refused forms; the echoes against a numpy model of the
// loop, silence without feedback, the ping-pong of full cross-feed, the
// clamp of long times, delays handed over as distances, a rate change and
// the exact end of the tail.
#include "effect_test_rig.h"

#include "engine/effects/effect_modulation.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using DelayLine = Effects;
using Delay = Effects;

// Follows one line through shrinking, growing back and outgrowing its block. Every length used is
// a power of two, so mask = length - 1 can wrap an index with a single AND.
TEST_F(DelayLine, ResizeKeepsTheBlockWhileItHoldsTheChannelsAndExternalLinesNeverAllocate)
{
    BMultiChannelDelayLine line;
    ASSERT_EQ(line.resize(2, 4096), kHeapOk);
    ASSERT_TRUE(line.hasMemory());
    EXPECT_EQ(line.mask, 4095);
    EXPECT_EQ(line.channels[1], line.channels[0] + 4096);
    EXPECT_EQ(line.channels[2], nullptr);
    EXPECT_EQ(line.channels[0][4095], 0.0f) << "new memory is silent";
    line.channels[0][7] = 0.5f;
    line.channels[1][9] = 0.25f;
    const void* block = line.data();

    // The block address was saved before this shrink, so comparing it afterwards shows whether the
    // storage moved. Sample 9 of channel 1 still held 0.25 here; it has to read 0 once the channel
    // is exposed again, so resize must clear it somewhere on the way down or up.
    ASSERT_EQ(line.resize(1, 4096), kHeapOk);
    EXPECT_EQ(line.data(), block);
    EXPECT_EQ(line.channels[1], nullptr);
    EXPECT_EQ(line.channels[0][7], 0.5f) << "the remaining channel keeps its signal";
    ASSERT_EQ(line.resize(2, 4096), kHeapOk);
    EXPECT_EQ(line.data(), block) << "growing back within the block allocates nothing";
    EXPECT_EQ(line.channels[1][9], 0.0f) << "a channel exposed again does not replay old signal";

    // 5000 & 4095 is 904, so the line outgrows its block while its write index stands away from 0.
    line.writeIndex = 5000 & line.mask;
    ASSERT_EQ(line.resize(3, 8192), kHeapOk);
    EXPECT_NE(line.channels[2], nullptr);
    EXPECT_EQ(line.mask, 8191);
    line.clear();
    EXPECT_EQ(line.channels[0][7], 0.0f);

    // The external flag has to be set before resize, which then reports success and sets the mask
    // without taking memory. The closing clear() therefore runs on a line that has no channel
    // storage.
    BMultiChannelDelayLine external;
    external.external = 1;
    ASSERT_EQ(external.resize(16, 262144), kHeapOk);
    EXPECT_FALSE(external.hasMemory());
    EXPECT_EQ(external.channelsWithMemory(), 0);
    EXPECT_EQ(external.mask, 262143) << "an external line still carries its geometry";
    external.clear();
}

TEST_F(DelayLine, ARefusedAllocationLeavesTheDelaySilentAndNotSounding)
{
    std::vector<std::string> log;
    soundobjtest::ProbePool refusing(log, "refusing");
    // The pool is fixed and attached before the first setSampleRate, so that a request by the line
    // for storage during the setup meets the refusal.
    refusing.setFixed(true);
    Rig rig;
    BEffectDelay d;
    d.line.setPool(&refusing);
    d.setSampleRate(48000.0f);
    EXPECT_FALSE(d.line.hasMemory());
    // 1 ms at 48 kHz is 48 frames and the feedback is full, so a working line would echo many
    // times within these 2048 frames. All-zero output therefore cannot come from a run that is too
    // short.
    d.setDelayParameters(1.0f, 0.0f, 1.0f, 0.0f);
    Signal s = noise(2, 2048, 1.0f);
    runInPlace(d, rig, s, 256);
    for (const auto& channel : s)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(d.isSounding());
}

// The delay for `rate`, one channel unless said otherwise.
void prepareDelay(BEffectDelay& d, float rate, float timeMs, float feedback, float pan = 0.0f, float damping = 0.0f)
{
    // The rate goes first because the time in milliseconds is turned into frames with the rate in
    // force. Mind the argument order: this helper takes feedback before damping, while
    // setDelayParameters wants damping before feedback.
    d.setSampleRate(rate);
    d.setDelayParameters(timeMs, damping, feedback, pan);
}

TEST_F(Delay, EchoesFollowTheLoopOfTheModelSampleForSample)
{
    Rig rig;
    BEffectDelay d;
    prepareDelay(d, 48000.0f, 10.0f, 0.5f);
    // The delay is the distance from read to write index. The mask keeps it right when the write
    // index has wrapped below the read index. Here 10 ms × 48 frames gives 480.
    EXPECT_EQ((d.line.writeIndex - d.line.readIndex) & BEffectDelay::kLineMask, 480);
    EXPECT_EQ(d.feedbackGain, 0.98f * 0.5f);
    Signal s = constant(1, 3000, 0.0f);
    s[0][0] = 1.0f;
    runInPlace(d, rig, s, 256);

    // Each pass adds the frame by which the loop state lags its read: the
    // first echo at 481 frames with 0.49, every next one 481 later × 0.49.
    for (int32_t k = 1; k * 481 < 3000; ++k)
        EXPECT_FLOAT_EQ(s[0][size_t(k * 481)], std::pow(0.49f, float(k))) << k;

    // The model rounds to float32 at each step and keeps the order of the loop: write the input,
    // output the state, add the feedback, then move the state towards the read sample. Changing
    // that order or the rounding in the effect breaks the exact match. The 1e-20 threshold counts
    // echoes without counting the 1e-28 bias; the sixth echo falls at frame 2886, a seventh would
    // need frame 3367.
    const std::vector<double> r = voicestest::pythonNumbers(
        "import numpy as np\n"
        "f32 = np.float32\n"
        "N = 3000; L = 262144\n"
        "F = f32(0.98) * f32(0.5); D = f32(1.0) - f32(0.7) * f32(0.0); bias = f32(1e-28)\n"
        "line = np.zeros(L, np.float32); s = f32(0.0); w = 480; r = 0\n"
        "x = np.zeros(N, np.float32); x[0] = 1.0; out = np.zeros(N, np.float32)\n"
        "for i in range(N):\n"
        "    line[w] = F * x[i]\n"
        "    out[i] = s\n"
        "    line[w] = f32(line[w] + F * s)\n"
        "    s = f32(f32(s + f32(D * f32(line[r] - s))) + bias)\n"
        "    w = (w + 1) % L; r = (r + 1) % L\n"
        "ours = np.array(["
        + pythonList(s[0])
        + "], np.float32)\n"
          "print(np.max(np.abs(out - ours)), np.count_nonzero(np.abs(out) > 1e-20))\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], 0.0) << "equal sample for sample";
    EXPECT_EQ(r[1], 6.0) << "six echoes within 3,000 frames, nothing else";
}

// The feedback gain also scales what enters the line, so feedback 0 removes even the first echo.
// The bound is 1e-20 instead of 0 because the loop state carries a tiny bias.
TEST_F(Delay, NoFeedbackIsSilence)
{
    Rig rig;
    BEffectDelay d;
    prepareDelay(d, 44100.0f, 5.0f, 0.0f);
    Signal s = noise(1, 4096, 1.0f);
    runInPlace(d, rig, s, 512);
    for (float v : s[0])
        ASSERT_LT(std::fabs(v), 1e-20f);
}

TEST_F(Delay, FullCrossFeedBouncesEchoesLeftRightLeftAndDropsTheRightInput)
{
    Rig rig;
    BEffectDelay d;
    // The last argument sets full cross-feed. The left impulse returns left at 481 with 0.49,
    // right at 962 with 0.2401 and left at 1443 with about 0.1176. The right impulse at frame 100
    // would show up near frame 581 if it were fed in.
    prepareDelay(d, 48000.0f, 10.0f, 0.5f, 1.0f);
    Signal s = constant(2, 1600, 0.0f);
    s[0][0] = 1.0f;
    s[1][100] = 1.0f;
    runInPlace(d, rig, s, 128);
    const float f = 0.98f * 0.5f;
    EXPECT_FLOAT_EQ(s[0][481], f);
    EXPECT_FLOAT_EQ(s[1][962], f * f);
    EXPECT_FLOAT_EQ(s[0][1443], f * f * f);
    for (int32_t i = 0; i < 1600; ++i) {
        if (i != 481 && i != 1443) {
            ASSERT_LT(std::fabs(s[0][size_t(i)]), 1e-20f) << i;
        }
        if (i != 962) {
            ASSERT_LT(std::fabs(s[1][size_t(i)]), 1e-20f) << i << ": the right input is not heard";
        }
    }
}

// At 96 kHz, 2900 ms is longer than the line; masking 278,400 would leave a delay of 16,256
// frames, so the time has to be clamped before the index is formed. Negative and NaN times end as
// a delay of 0.
TEST_F(Delay, TimesAreHeldBelowTheLineLength)
{
    BEffectDelay d;
    struct Case {
        float rate, ms;
        int32_t samples;
    } cases[] = {
        { 96000.0f, 2900.0f, 262143 }, // 278,400 samples, not wrapped
        { 44100.0f, 5800.0f, 255780 },
        { 44100.0f, 500.0f, 22050 },
        { 44100.0f, -3.0f, 0 },
        { 44100.0f, NAN, 0 },
    };
    for (const Case& k : cases) {
        d.setSampleRate(k.rate);
        d.setDelayParameters(k.ms, 0.2f, 0.4f, 0.2f);
        EXPECT_EQ((d.line.writeIndex - d.line.readIndex) & BEffectDelay::kLineMask, k.samples) << k.ms;
    }
}

TEST_F(Delay, TheTwinsDelayArrivesAsADistanceFromTheOwnReadIndex)
{
    BEffectDelay twin, running;
    twin.setSampleRate(44100.0f);
    running.setSampleRate(44100.0f);
    struct Case {
        int32_t twinRead, runningRead, write;
    } cases[] = {
        { 0, 262000, 21906 },   // (262,000 + 22,050) & 262,143
        { 250000, 1000, 23050 }, // the twin's write index wrapped below its read index
    };
    for (const Case& k : cases) {
        // The read index is placed before the time is set, because the write index is derived from
        // it. In the second case the twin's write index becomes (250,000 + 22,050) & 262,143 =
        // 9906; the masked distance is still 22,050, and the running delay adds that to its own
        // read index.
        twin.line.readIndex = k.twinRead;
        twin.setDelayParameters(500.0f, 0.5f, 0.25f, 0.75f);
        running.line.readIndex = k.runningRead;
        running.copyParameters(twin);
        EXPECT_EQ(running.line.writeIndex, k.write);
        EXPECT_EQ(running.line.readIndex, k.runningRead);
    }
    EXPECT_EQ(running.dampingCoefficient, 1.0f - 0.7f * 0.5f);
    EXPECT_EQ(running.feedbackGain, 0.98f * 0.25f);
    EXPECT_EQ(running.crossFeed, 0.75f);
}

TEST_F(Delay, ARateChangeKeepsTheTimeInMillisecondsAndSilencesTheLine)
{
    Rig rig;
    BEffectDelay d;
    prepareDelay(d, 44100.0f, 500.0f, 0.9f);
    Signal s = noise(2, 4096, 0.8f);
    runInPlace(d, rig, s, 512);
    // 500 ms grows from 22,050 to 44,100 frames. The samples already stored were spaced for the
    // old rate, so the line has to be emptied along with the change.
    d.updateSampleRate(88200.0f);
    EXPECT_EQ((d.line.writeIndex - d.line.readIndex) & BEffectDelay::kLineMask, 44100);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < BEffectDelay::kLineLength; ++i)
            ASSERT_EQ(d.line.channels[c][i], 0.0f);

    // The longest synced time doubled would wrap: it is held instead.
    prepareDelay(d, 44100.0f, 5800.0f, 0.5f);
    // 5800 ms at 88.2 kHz is 511,560 frames, which the mask alone would turn into 249,416.
    d.updateSampleRate(88200.0f);
    EXPECT_EQ((d.line.writeIndex - d.line.readIndex) & BEffectDelay::kLineMask, BEffectDelay::kLineMask);
}

TEST_F(Delay, TheTailEndsExactlyOneLineAfterTheLastAudibleRead)
{
    Rig rig;
    BEffectDelay d;
    prepareDelay(d, 48000.0f, 10.0f, 0.5f);
    d.setChannelCount(1);
    EXPECT_FALSE(d.isSounding()) << "a reset leaves nothing to sound";

    std::vector<float> in(1024, 0.0f), out;
    in[0] = 1.0f;
    // Renders in place: the output replaces the input, is appended to out, and the buffer is
    // zeroed for the next call. The impulse is thus heard by the first call alone. At most 1024
    // frames fit into one call.
    auto run = [&](int32_t frames, bool active) {
        d.setInput(in.data(), 0);
        d.setFrameCount(frames);
        d.routeInputsToOutputs();
        d.setActive(active);
        d.process(rig.context, true);
        out.insert(out.end(), in.begin(), in.begin() + frames);
        std::fill(in.begin(), in.end(), 0.0f);
    };
    run(1024, true);
    while (out.size() < 16384)
        run(1024, false);
    // With no damping the read of frame j is the output of frame j + 1.
    int32_t lastAudible = -1;
    // Finds the last output above 2^-16, then steps back one frame to the read that produced it.
    // Echo 15 stands at frame 15 × 481 = 7215, so its read is frame 7214; echo 16 has a level of
    // about 1.1e-5 and falls under the threshold.
    for (size_t i = 1; i < out.size(); ++i)
        if (std::fabs(out[i]) > 1.0f / 65536.0f)
            lastAudible = int32_t(i) - 1;
    ASSERT_EQ(lastAudible, 480 + 14 * 481) << "0.49^15 is the last echo above 2^-16";

    // The tail lasts a full line past that read: 7214 + 262,144 + 1 = 269,359 frames. The loop
    // stops after 269,312 frames, and the next call adds 46 to land one frame short of the end.
    const size_t end = size_t(lastAudible) + BEffectDelay::kLineLength + 1;
    while (out.size() + 1024 < end)
        run(1024, false);
    run(int32_t(end - 1 - out.size()), false);
    EXPECT_TRUE(d.isSounding()) << "one frame before a whole line of silent reads";
    run(1, false);
    EXPECT_FALSE(d.isSounding());
    run(512, false);
    for (size_t i = out.size() - 512; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "after the tail the output is exactly 0";
}

TEST_F(Delay, AnEchoCrossingToTheOtherChannelKeepsTheTailAlive)
{
    // Full cross-feed, 5 s: the right channel's armed tail runs out before
    // its first echo arrives, the left one's a line after its echo; the
    // echo that crossed to the right must keep the effect sounding.
    Rig rig;
    BEffectDelay d;
    // 5 s is 240,000 frames, and the lag of the loop state makes each pass 240,001. The right
    // channel's first echo, at 480,002, lies beyond one line length of 262,144 frames, so a tail
    // armed at the start cannot cover it.
    prepareDelay(d, 48000.0f, 5000.0f, 1.0f, 1.0f);
    Signal s = constant(2, 1024, 0.0f);
    s[0][0] = 1.0f;
    runInPlace(d, rig, s, 1024);
    std::vector<int64_t> echoes;
    for (int64_t start = 1024; start < 1'000'000; start += 1024) {
        Signal q = constant(2, 1024, 0.0f);
        runInPlace(d, rig, q, 1024, false);
        // Frame and channel are packed into one number, so a single list comparison checks the
        // time and the side of every echo. A fifth echo would fall at 1,200,005, after the loop
        // ends.
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 1024; ++i)
                if (std::fabs(q[size_t(c)][size_t(i)]) > 1.0f / 65536.0f)
                    echoes.push_back((start + i) * 2 + c);
        ASSERT_TRUE(d.isSounding()) << start;
    }
    // Frame × 2 + channel: left, right, left, right, each 240,001 later.
    EXPECT_EQ(echoes, (std::vector<int64_t>{ 240001 * 2, 480002 * 2 + 1, 720003 * 2, 960004 * 2 + 1 }));
}

} // namespace
