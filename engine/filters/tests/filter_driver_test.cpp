// The block driver of the cutoff-and-resonance filters: where it cuts a
// block into runs, when it computes coefficients, the slew limit, the glide
// of a taken-over cutoff, the jump to the targets, the sounding test, and
// every class staying finite and out of the denormals at every rate, shape
// and block size without allocating.
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/filter_special.h"
#include "engine/render/render_context.h"

#include "engine/model/tests/sound_obj_test_support.h"
#include "engine/render/tests/float_buffer_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using FilterDriver = soundobjtest::GlobalPools;

constexpr float kThreshold = 9.5367431640625e-07f; // 2^-20

// The driver's view of a filter: it records the runs and the coefficient
// computations the driver asks for.
class RecordingFilter final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void reset() noexcept override { resetSmoothingAndCoefficients(); }
    void setCoefficients(float cutoff, float) noexcept override
    {
        ++computations;
        computedCutoff = cutoff;
    }
    void processRun(BRenderContext&, int32_t start, int32_t count, bool) noexcept override
    {
        if (runCount < 64)
            runs[runCount++] = {start, count};
    }

    std::pair<int32_t, int32_t> runs[64];
    int32_t runCount = 0;
    int32_t computations = 0;
    float computedCutoff = -1.0f;

    void clearRecord() noexcept
    {
        runCount = 0;
        computations = 0;
    }
};

template <class F>
void processBlock(F& filter, int32_t frames, float* const* buffers = nullptr, int32_t channels = 0)
{
    static BRenderContext context;
    for (int32_t c = 0; c < channels; ++c)
        filter.setInput(buffers[c], c);
    filter.routeInputsToOutputs();
    filter.setFrameCount(frames);
    filter.process(context, true);
}

} // namespace

TEST_F(FilterDriver, ASettledUnmodulatedFilterRunsEachBlockWhole)
{
    RecordingFilter f;
    f.setSampleRate(44100.0f);
    f.cutoffTarget = 0.4f;
    processBlock(f, 100);
    EXPECT_EQ(f.computations, 1) << "a fresh reset computes once";
    EXPECT_EQ(f.computedCutoff, 0.4f);
    f.clearRecord();
    processBlock(f, 100);
    processBlock(f, 7);
    EXPECT_EQ(f.computations, 0);
    ASSERT_EQ(f.runCount, 2);
    EXPECT_EQ(f.runs[0], std::make_pair(0, 100));
    EXPECT_EQ(f.runs[1], std::make_pair(0, 7));
    EXPECT_FALSE(f.holdsSignal);
    f.clearRecord();
    processBlock(f, 0);
    EXPECT_EQ(f.runCount, 0) << "an empty block";
}

TEST_F(FilterDriver, LiveModulationRunsOnAThirtyTwoFrameGridAcrossBlocks)
{
    RecordingFilter f;
    f.setSampleRate(44100.0f);
    float values[32];
    for (int i = 0; i < 32; ++i)
        values[i] = 0.1f + 0.01f * float(i);
    f.setModulationInput(BFilterBase_MF::kCutoffDestination, values, false);
    processBlock(f, 100);
    ASSERT_EQ(f.runCount, 4);
    EXPECT_EQ(f.runs[0], std::make_pair(0, 32));
    EXPECT_EQ(f.runs[1], std::make_pair(32, 32));
    EXPECT_EQ(f.runs[2], std::make_pair(64, 32));
    EXPECT_EQ(f.runs[3], std::make_pair(96, 4));
    EXPECT_FLOAT_EQ(f.computedCutoff, values[3]) << "entries 0 .. 3, one per grid point";
    f.clearRecord();
    processBlock(f, 100);
    ASSERT_GE(f.runCount, 2);
    EXPECT_EQ(f.runs[0], std::make_pair(0, 28)) << "the grid carries over the block boundary";
    EXPECT_EQ(f.runs[1], std::make_pair(28, 32));
    EXPECT_FLOAT_EQ(f.computedCutoff, values[2]) << "entry 0 again at frame 28, then 1 and 2";

    // A constant buffer is no live modulation: holding the value in effect,
    // one run per block.
    float still[32];
    std::fill_n(still, 32, f.cutoffCurrent);
    f.setModulationInput(BFilterBase_MF::kCutoffDestination, still, true);
    f.setModulationInput(BFilterBase_MF::kResonanceDestination, nullptr, true);
    f.cutoffTarget = f.cutoffCurrent;
    f.clearRecord();
    processBlock(f, 100);
    EXPECT_EQ(f.runCount, 1);

    // A value that is not a number reads as 0.
    f.reset();
    values[0] = std::numeric_limits<float>::quiet_NaN();
    f.setModulationInput(BFilterBase_MF::kCutoffDestination, values, false);
    processBlock(f, 10);
    EXPECT_EQ(f.cutoffCurrent, 0.0f);
    EXPECT_EQ(f.computedCutoff, 0.0f);
}

namespace {

// The grid's walk reached without a filter: the steps are scripted, and
// every test, run and update it makes is written down in order.
struct GridWalkProbe : BFilterBase {
    using BFilterBase::walkControlGrid;
};

struct WalkScript {
    int32_t frames;
    int32_t countdown;
    bool first;
    bool live;
    uint32_t movingAnswers; // bit i: the answer of the i-th moving test
    uint32_t updateAnswers; // bit i: the answer of the i-th update
};

struct WalkTrace {
    std::vector<std::vector<int32_t>> events; // {0}: moving test, {1, start, count}: run, {2, entry}: update
    int32_t countdown = 0;
    int32_t holds = 0;
};

// The walk as its contract reads, by positions in the block: at the block's
// start and after each grid point inside it the moving test (spared after
// an update that answered false) decides whether the runs are due; a due
// walk runs to the next grid point (the countdown from the start, then
// every 32 frames), updates there with entry 0, 1, ... (at most 31) unless
// the point is the block's end; a walk not due runs the rest and leaves the
// countdown where it was.
WalkTrace referenceWalk(const WalkScript& s)
{
    WalkTrace t;
    t.countdown = s.countdown;
    int32_t movingTests = 0, updates = 0, pos = 0, entry = 0;
    bool mayMove = true, first = s.first;
    while (pos < s.frames) {
        bool changing = false;
        if (mayMove) {
            t.events.push_back({0});
            changing = (s.movingAnswers >> std::min(movingTests++, 31)) & 1u;
        }
        if (changing)
            t.holds = 1;
        if (!first && !s.live && !changing) {
            t.events.push_back({1, pos, s.frames - pos});
            return t;
        }
        first = false;
        const int32_t point = pos + std::max(t.countdown, 0);
        if (point >= s.frames) {
            t.events.push_back({1, pos, s.frames - pos});
            t.countdown = point - s.frames;
            return t;
        }
        if (point > pos)
            t.events.push_back({1, pos, point - pos});
        pos = point;
        t.events.push_back({2, entry});
        mayMove = (s.updateAnswers >> std::min(updates++, 31)) & 1u;
        entry = std::min(entry + 1, 31);
        t.countdown = BFilterBase::kControlFrames;
    }
    return t;
}

template <bool kAnswers>
WalkTrace probeWalk(const WalkScript& s)
{
    WalkTrace t;
    int32_t countdown = s.countdown, movingTests = 0, updates = 0;
    uint8_t holds = 0;
    const auto moving = [&]() noexcept {
        t.events.push_back({0});
        return bool((s.movingAnswers >> std::min(movingTests++, 31)) & 1u);
    };
    const auto run = [&](int32_t start, int32_t count) noexcept { t.events.push_back({1, start, count}); };
    if constexpr (kAnswers) {
        const auto update = [&](int32_t entry) noexcept {
            t.events.push_back({2, entry});
            return bool((s.updateAnswers >> std::min(updates++, 31)) & 1u);
        };
        GridWalkProbe::walkControlGrid(s.frames, countdown, holds, s.first, s.live, moving, update, run);
    } else {
        const auto update = [&](int32_t entry) noexcept { t.events.push_back({2, entry}); };
        GridWalkProbe::walkControlGrid(s.frames, countdown, holds, s.first, s.live, moving, update, run);
    }
    t.countdown = countdown;
    t.holds = holds;
    return t;
}

} // namespace

TEST_F(FilterDriver, TheGridWalkRunsTestsAndUpdatesWhereItsContractPutsThem)
{
    // Blocks short and long (past 32 grid points, where the entry stops at
    // 31), countdowns before, on and past the block's end and below zero,
    // moving answers that start, stop or come late, updates that spare the
    // next test or not, and an update that answers nothing.
    for (int32_t frames : {0, 1, 5, 31, 32, 33, 64, 100, 512, 1100})
        for (int32_t countdown : {-3, 0, 1, 31, 32, 40, 2000})
            for (int32_t flags = 0; flags < 4; ++flags)
                for (uint32_t movingAnswers : {0u, 1u, 4u, 0xffffffffu, 0xfffffff0u})
                    for (uint32_t updateAnswers : {0u, 0xffffffffu, 0x55555555u, 0x6u}) {
                        const WalkScript s{frames, countdown, (flags & 1) != 0, (flags & 2) != 0, movingAnswers,
                                           updateAnswers};
                        const WalkTrace want = referenceWalk(s);
                        const WalkTrace got = probeWalk<true>(s);
                        const auto what = ::testing::Message()
                                          << "frames " << frames << " countdown " << countdown << " first "
                                          << s.first << " live " << s.live << " moving " << movingAnswers
                                          << " updates " << updateAnswers;
                        ASSERT_EQ(got.events, want.events) << what;
                        ASSERT_EQ(got.countdown, want.countdown) << what;
                        ASSERT_EQ(got.holds, want.holds) << what;
                        if (updateAnswers == 0xffffffffu) {
                            const WalkTrace silent = probeWalk<false>(s);
                            ASSERT_EQ(silent.events, want.events) << what << " (an update that answers nothing)";
                            ASSERT_EQ(silent.countdown, want.countdown) << what;
                        }
                    }
}

TEST_F(FilterDriver, AfterAResetAnUnchangedCutoffIsComputedAgain)
{
    BFilter2PoleLP f;
    f.setSampleRate(44100.0f);
    f.cutoffTarget = 0.5f;
    processBlock(f, 64);
    const BBiquadSection<float> good = f.section;
    f.section.b0 = 123.0f;
    f.setCoefficients(0.5f, 0.0f);
    EXPECT_EQ(f.section.b0, 123.0f) << "the same pair computes nothing";
    f.reset();
    EXPECT_EQ(f.lastCutoff, -1.0f);
    processBlock(f, 64);
    EXPECT_EQ(f.section.b0, good.b0);
}

TEST_F(FilterDriver, JumpingToTheTargetsTwiceIsJumpingOnceAndLeavesNothingToDo)
{
    RecordingFilter f;
    f.setSampleRate(44100.0f);
    f.cutoffTarget = 0.2f;
    processBlock(f, 64);
    f.cutoffTarget = 0.8f;
    f.resonanceTarget = 0.6f;
    f.lastCutoff = 0.8f;
    f.snapSmoothing();
    const RecordingFilter once = f;
    f.snapSmoothing();
    EXPECT_EQ(f.cutoffCurrent, once.cutoffCurrent);
    EXPECT_EQ(f.resonanceCurrent, once.resonanceCurrent);
    EXPECT_EQ(f.cutoffCurrent, 0.8f);
    EXPECT_EQ(f.resonanceCurrent, 0.6f);
    EXPECT_EQ(f.lastCutoff, 0.8f) << "the coefficient cache stays";
    f.clearRecord();
    processBlock(f, 64);
    EXPECT_EQ(f.computations, 0);
    ASSERT_EQ(f.runCount, 1);
    EXPECT_EQ(f.runs[0], std::make_pair(0, 64));
}

TEST_F(FilterDriver, TheSlewLimitTakesFourUpdatesWithoutResonanceAndThirtyFiveWithFull)
{
    // One filter slews up and down in turn, its resonance changed (and
    // snapped) before each slew: every slew takes the limit of its own
    // resonance, whatever resonance the slew before it had. The path holds
    // the steps (a slew after the first may begin with a block whose grid
    // point falls on its end).
    BFilter2PoleLP f;
    f.setSampleRate(44100.0f);
    processBlock(f, 32);
    float to = 1.0f;
    for (const auto& [resonance, updates] :
         {std::pair{0.0f, 4}, std::pair{1.0f, 35}, std::pair{0.0f, 4}, std::pair{1.0f, 35}}) {
        f.resonanceTarget = resonance;
        f.snapSmoothing();
        f.cutoffTarget = to;
        std::vector<float> path;
        for (int block = 0; block < 60 && std::fabs(f.cutoffTarget - f.cutoffCurrent) > 1e-4f; ++block) {
            const float before = f.cutoffCurrent;
            processBlock(f, 32);
            if (f.cutoffCurrent != before)
                path.push_back(f.cutoffCurrent);
        }
        EXPECT_EQ(int(path.size()), updates) << "resonance " << resonance << " towards " << to;
        if (resonance == 0.0f) {
            EXPECT_EQ(path, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
        }
        EXPECT_NEAR(f.lastCutoff, to, 1e-4f) << "the coefficients follow";
        to = 1.0f - to;
    }
}

TEST_F(FilterDriver, ATakenOverCutoffGlidesAUnitInThreeTenthsOfASecondAtAnyRate)
{
    for (float rate : {44100.0f, 96000.0f}) {
        BFilter6PoleLP f;
        f.setSampleRate(rate);
        processBlock(f, 32);
        BFilter6PoleLP twin;
        twin.setSampleRate(rate);
        twin.cutoffTarget = 1.0f;
        twin.resonanceTarget = 0.25f;
        f.copyParameters(twin);
        EXPECT_EQ(f.getCutoff(), 1.0f);
        EXPECT_EQ(f.getResonance(), 0.25f);
        EXPECT_EQ(f.cutoffGlideTarget, 1.0f);
        int32_t frames = 0, halfway = -1;
        while (std::fabs(f.cutoffCurrent - 1.0f) > 1e-4f && frames < int32_t(rate)) {
            processBlock(f, 100);
            frames += 100;
            if (halfway < 0 && f.cutoffCurrent >= 0.5f)
                halfway = frames;
        }
        EXPECT_NEAR(double(frames) / rate, 0.3, 200.0 / rate) << rate;
        EXPECT_NEAR(double(halfway) / rate, 0.15, 200.0 / rate) << rate;
    }
    // Written straight into the target, a cutoff moves under the slew limit
    // alone.
    BFilter2PoleLP f;
    f.setSampleRate(44100.0f);
    processBlock(f, 32);
    f.cutoffTarget = 0.5f;
    processBlock(f, 32);
    processBlock(f, 32);
    EXPECT_EQ(f.cutoffCurrent, 0.5f);
}

TEST_F(FilterDriver, SoundingEndsAtTwoToTheMinusTwenty)
{
    // Each class's states: at 2^-20 silent, just above it sounding; a
    // channel past the count is not asked.
    const auto check = [](auto& filter, float* state, const char* name) {
        filter.setSampleRate(44100.0f);
        filter.setChannelCount(2);
        EXPECT_FALSE(filter.isSounding()) << name << " fresh";
        *state = kThreshold;
        EXPECT_FALSE(filter.isSounding()) << name;
        *state = -std::nextafter(kThreshold, 1.0f);
        EXPECT_TRUE(filter.isSounding()) << name;
        filter.setChannelCount(1);
        EXPECT_FALSE(filter.isSounding()) << name << ": channel 1 is not in use";
        filter.setActive(true);
        EXPECT_TRUE(filter.isSounding()) << name << ": active input";
    };
    BFilter1PoleLP one;
    check(one, &one.channelState[1][1], "one-pole");
    BFilter2PoleBP band;
    check(band, &band.channelState[1][3], "band-pass");
    BFilter2PoleHP two;
    check(two, &two.channelState[1][3], "two-pole");
    BFilter6PoleLP six;
    check(six, &six.channelState[1][1][5], "six-pole");
    BEQ3Band eq;
    check(eq, &eq.bands[2].channelState[1][2], "equaliser");
    BFilter4PoleLP four;
    check(four, &four.channelHistory[1][7], "four-pole");
    BFilterVowelB vowel;
    check(vowel, &vowel.channelHistory[1][2], "vowel");
    BFilter4PoleBR reject;
    check(reject, &reject.channelHistory[1][5], "band-reject");
    BFilterPhaser phaser;
    check(phaser, &phaser.channelState[1][6], "phaser");

    // After one sample the filter sounds until its states decay, and a
    // silent input then settles at the bias, far below the threshold.
    BFilter2PoleLP f;
    f.setSampleRate(44100.0f);
    f.cutoffTarget = 0.3f;
    std::vector<float> x(64, 0.0f);
    float* channel = x.data();
    processBlock(f, 1, &channel, 1);
    EXPECT_FALSE(f.isSounding()) << "zeros in leave 1e-28 in the states";
    x[0] = 1.0f;
    processBlock(f, 64, &channel, 1);
    EXPECT_TRUE(f.isSounding());
    int32_t blocks = 0;
    while (f.isSounding() && blocks < 1000) {
        std::fill(x.begin(), x.end(), 0.0f);
        processBlock(f, 64, &channel, 1);
        ++blocks;
    }
    EXPECT_LT(blocks, 1000);
    EXPECT_LE(std::fabs(x[63]), kThreshold);
    for (int i = 0; i < 100; ++i) {
        std::fill(x.begin(), x.end(), 0.0f);
        processBlock(f, 64, &channel, 1);
    }
    EXPECT_LT(std::fabs(x[63]), 1e-25f) << "down to the bias";
    EXPECT_NE(std::fpclassify(f.channelState[0][2]), FP_SUBNORMAL);
}

TEST_F(FilterDriver, EveryClassStaysFiniteAndOutOfTheDenormals)
{
    // Every rate, cutoff and resonance 0, 1 and not a number, blocks of 1 to
    // 1,024 frames, 1 to 16 channels: noise of +-1,000 in stays finite, and
    // the silence after it never leaves a subnormal in an output or a state.
    // The widest case (16 channels in blocks of 1,024) runs at the two ends
    // of the rates only: the channel groups do not depend on the rate.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int32_t kFrames = 1024;
    static float buffers[16][kFrames];
    float* channels[16];
    for (int c = 0; c < 16; ++c)
        channels[c] = buffers[c];
    uint32_t seed = 1;
    const auto fill = [&](int32_t n, int32_t count, float amplitude) {
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < count; ++i) {
                seed = seed * 1664525u + 1013904223u;
                buffers[c][i] = amplitude * (float(seed >> 8) / 8388608.0f - 1.0f);
            }
    };
    const auto clean = [](const float* values, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(values[i]) || std::fpclassify(values[i]) == FP_SUBNORMAL)
                return false;
        return true;
    };
    const auto runClass = [&](auto& filter, auto configure, auto statesOf, const char* name) {
        for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
            for (float cutoff : {0.0f, 1.0f, nan})
                for (float resonance : {0.0f, 1.0f, nan})
                    for (const auto& [block, n] : {std::pair{1, 1}, std::pair{37, 5}, std::pair{1024, 16}}) {
                        if (n == 16 && rate != 22050.0f && rate != 192000.0f)
                            continue;
                        filter.setSampleRate(rate);
                        filter.setChannelCount(n);
                        configure(filter, cutoff, resonance);
                        bool ok = true;
                        for (int32_t at = 0; at < 4096 && ok; at += block) {
                            fill(n, block, at < 1024 ? 1000.0f : 0.0f);
                            processBlock(filter, block, channels, n);
                            for (int c = 0; c < n && ok; ++c)
                                ok = clean(buffers[c], size_t(block));
                        }
                        const std::vector<float> states = statesOf(filter);
                        ok = ok && clean(states.data(), states.size());
                        EXPECT_TRUE(ok) << name << " rate " << rate << " cutoff " << cutoff << " resonance "
                                        << resonance << " block " << block << " channels " << n;
                    }
    };
    const auto targets = [](auto& f, float cutoff, float resonance) {
        f.cutoffTarget = cutoff;
        f.resonanceTarget = resonance;
    };
    const auto flat = [](auto& f) {
        const auto* first = reinterpret_cast<const float*>(f.channelState);
        const size_t bytes = sizeof f.channelState;
        return std::vector<float>(first, first + bytes / sizeof(float));
    };
    BFilter1PoleLP a;
    runClass(a, targets, flat, "BFilter1PoleLP");
    BFilter1PoleHP b;
    runClass(b, targets, flat, "BFilter1PoleHP");
    BFilter2PoleBP c;
    runClass(c, targets, flat, "BFilter2PoleBP");
    BFilter2PoleLP d;
    runClass(d, targets, flat, "BFilter2PoleLP");
    BFilter2PoleHP e;
    runClass(e, targets, flat, "BFilter2PoleHP");
    BFilter6PoleLP f;
    runClass(f, targets, flat, "BFilter6PoleLP");
    // The equaliser: every band at the ends of its frequency and gain, or
    // not a number.
    const auto bands = [](auto& eq, float cutoff, float resonance) {
        for (int32_t i = 0; i < eq.kBandCount; ++i)
            eq.setBand(i, std::isnan(cutoff) ? cutoff : 20.0f + cutoff * 30000.0f, resonance * 3.0f,
                       std::isnan(resonance) ? resonance : (resonance - 0.5f) * 36.0f);
    };
    const auto bandStates = [](auto& eq) {
        const float* first = &eq.bands[eq.kBandCount - 1].channelState[0][0];
        return std::vector<float>(first, first + 16 * 4);
    };
    BEQ1Band g;
    runClass(g, bands, bandStates, "BEQ1Band");
    BEQ3Band h;
    runClass(h, bands, bandStates, "BEQ3Band");
    // The four-pole family and the vowels.
    const auto histories = [](auto& filter) {
        const float* first = &filter.channelHistory[0][0];
        return std::vector<float>(first, first + 16 * 8);
    };
    BFilter4PoleLP i;
    runClass(i, targets, histories, "BFilter4PoleLP");
    BFilter4PoleHP j;
    runClass(j, targets, histories, "BFilter4PoleHP");
    BFilter4PoleBP k;
    runClass(k, targets, histories, "BFilter4PoleBP");
    BFilter4PoleBR l;
    runClass(l, targets, histories, "BFilter4PoleBR");
    BFilterVowelA m;
    runClass(m, targets, histories, "BFilterVowelA");
    BFilterVowelB n;
    runClass(n, targets, histories, "BFilterVowelB");
    BFilterPhaser o;
    runClass(o, targets, flat, "BFilterPhaser");
    BFilterVelkor p;
    runClass(p, targets, flat, "BFilterVelkor");
    BFilterLadder_legacy q;
    runClass(q, targets, flat, "BFilterLadder_legacy");
    // The versatile filter with every section at full blend, its modes
    // spread over the morph, the resonances of sections 2 and 3 those of
    // section 1 and the level at +30 dB.
    const auto versatile = [](BFilterVersatile& v, float cutoff, float resonance) {
        for (int32_t s = 0; s < 3; ++s) {
            v.setVersatileAmount(s, 1.0f, true);
            v.setSectionMode(s, 0.5f * float(s), true);
        }
        v.setVersatileResonance(1, resonance, true);
        v.setVersatileResonance(2, resonance, true);
        v.setVersatileOffset2(1.0f);
        v.setVersatileOutputLevel(1.0f);
        v.cutoffTarget = cutoff;
        v.resonanceTarget = resonance;
        v.setCoefficients(cutoff, resonance);
    };
    const auto versatileStates = [](BFilterVersatile& v) {
        std::vector<float> states(&v.bandState[0][0], &v.bandState[0][0] + 3 * 16);
        states.insert(states.end(), &v.lowState[0][0], &v.lowState[0][0] + 3 * 16);
        states.insert(states.end(), v.channelGain, v.channelGain + 16);
        return states;
    };
    BFilterVersatile r;
    runClass(r, versatile, versatileStates, "BFilterVersatile");
}

TEST_F(FilterDriver, ProcessingAllocatesNothing)
{
    static float buffers[4][512];
    float* channels[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    float values[32];
    for (int i = 0; i < 32; ++i)
        values[i] = float(i) / 32.0f;
    BFilter1PoleLP a;
    BFilter2PoleBP b;
    BFilter2PoleHP c;
    BFilter6PoleLP d;
    BEQ2Band e;
    BFilter4PoleHP f;
    BFilter4PoleBR g;
    BFilterVowelA h;
    BFilterPhaser i;
    BFilterVelkor j;
    BFilterLadder_legacy k;
    BFilterVersatile l;
    BFilterBase* all[] = {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l};
    for (BFilterBase* filter : all) {
        filter->setSampleRate(48000.0f);
        filter->setChannelCount(4);
    }
    e.setBand(0, 1000.0f, 1.0f, 6.0f);
    l.setVersatileAmount(0, 1.0f, true);
    // One channel at a time and four at a time.
    floattest::VectorSwitch guard;
    zt::CountAllocations count;
    for (bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        for (BFilterBase* filter : all) {
            filter->reset();
            for (int32_t destination : {24, 25, 31, 33, 42, 43, 44})
                filter->setModulationInput(destination, nullptr, false);
            processBlock(*filter, 512, channels, 4); // fresh
            processBlock(*filter, 512, channels, 4); // settled
            for (int32_t destination : {24, 25, 31, 33, 42, 43, 44})
                filter->setModulationInput(destination, values, false);
            processBlock(*filter, 512, channels, 4); // modulated
            float curve[64];
            filter->frequencyResponse(64, curve);
            (void)filter->isSounding();
        }
    }
    EXPECT_EQ(count.count(), 0);
}

TEST_F(FilterDriver, OnlyABoundBufferIsModulation)
{
    // Each class against the destinations it binds: none bound, no
    // modulation (and the block runs whole); any one bound, modulation.
    const float values[32] = {};
    const auto check = [&](BEffectBase& f, std::initializer_list<int32_t> destinations, const char* name) {
        EXPECT_FALSE(f.hasModulation()) << name;
        for (int32_t d : destinations) {
            f.setModulationInput(d, values, true);
            EXPECT_TRUE(f.hasModulation()) << name << " " << d;
            f.setModulationInput(d, nullptr, true);
            EXPECT_FALSE(f.hasModulation()) << name << " " << d;
        }
        f.setModulationInput(60, values, false);
        EXPECT_FALSE(f.hasModulation()) << name << ": a destination the class does not take";
    };
    BFilter1PoleLP one;
    check(one, {24, 25}, "one-pole");
    BFilter6PoleLP six;
    check(six, {24, 25}, "six-pole");
    BEQ2Band eq;
    check(eq, {31, 32, 33, 34, 35, 36}, "two bands");
    eq.setModulationInput(37, values, false);
    EXPECT_FALSE(eq.hasModulation()) << "a third band the equaliser does not have";
    BFilterVersatile versatile;
    check(versatile, {24, 25, 42, 43, 44}, "versatile");
    EXPECT_TRUE(versatile.isVersatileKind());
    EXPECT_TRUE(eq.isEqualiserKind());
    EXPECT_FALSE(six.isEqualiserKind() || six.isVersatileKind());
}
