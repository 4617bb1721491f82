// The LFO shapes: the waveform tables against numpy's Fourier sums, the
// interpolated lookup, start phase, pulse width, the multi's mix, the random
// steps, the fade-in, the phase at block ends, seek, and that generating
// allocates nothing.
#include "engine/modulation/gen/lfo_tables.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/lfo_math.h"

#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <memory>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

constexpr float kLfoRate44k = 44100.0f / 32.0f;

template <class Lfo> void prepareLfo(Lfo& lfo, float hz, float startPhase = 0.0f)
{
    lfo.setSampleRate(kLfoRate44k);
    lfo.setSpeed(hz);
    lfo.setStartPhase(startPhase);
    lfo.start(0);
}

std::vector<float> runLfo(BContMod& lfo, int32_t ticks)
{
    std::vector<float> out(size_t(ticks), -9.0f);
    for (int32_t i = 0; i < ticks; i += 32)
        lfo.generate(out.data() + i, std::min(32, ticks - i));
    return out;
}

} // namespace

TEST(LfoTables, EqualNumpysFourierSumsToSixDigits)
{
    // Debian's interpreter, the one its numpy serves, comes first.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string script = "import numpy as np\n"
                               "k = np.arange(4096.0)\n"
                               "n = np.arange(1.0, 2048.0)\n"
                               "o = n[::2]\n"
                               "S = lambda m: np.sin(2 * np.pi * np.outer(m, k) / 4096)\n"
                               "tables = [np.sin(2 * np.pi * k / 4096),\n"
                               "          2 / np.pi * (S(n) / n[:, None]).sum(0),\n"
                               "          8 / np.pi**2 * (S(o) * (np.where(((o - 1) / 2) % 2 == 1, -1.0, 1.0)"
                               " / o**2)[:, None]).sum(0),\n"
                               "          4 / np.pi * (S(o) / o[:, None]).sum(0)]\n"
                               "for t in tables: print(' '.join(repr(float(x)) for x in t))\n";
    const zt::TempDir dir;
    const std::string path = dir / "tables.py";
    {
        std::ofstream file(path);
        file << script;
    }
    const zt::CommandResult result = zt::runCommand(python + " " + path);
    ASSERT_EQ(result.exitCode, 0) << "python3 with numpy must run: " << result.output;
    std::istringstream lines(result.output);
    const float* ours[4] = {kLfoSineTable, kLfoSawtoothTable, kLfoTriangleTable, kLfoSquareTable};
    const char* names[4] = {"sine", "sawtooth", "triangle", "square"};
    for (int t = 0; t < 4; ++t) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << names[t];
        std::istringstream in(line);
        int32_t k = 0;
        for (double want; in >> want; ++k) {
            ASSERT_LT(k, kLfoTableSize);
            // Six significant digits: within half a unit of the sixth digit
            // (the float holding it adds its own rounding); a sum that is 0
            // but for the rounding noise of the terms may differ in that noise.
            const double digit = std::abs(want) < 1e-9 ? 1e-9 : std::pow(10.0, std::floor(std::log10(std::abs(want))) - 5);
            ASSERT_NEAR(ours[t][k], want, 0.5 * digit * 1.0001 + std::abs(want) * 6e-8) << names[t] << " entry " << k;
        }
        EXPECT_EQ(k, kLfoTableSize) << names[t];
    }
    EXPECT_EQ(*std::max_element(kLfoSawtoothTable, kLfoSawtoothTable + kLfoTableSize), 1.17849f);
    EXPECT_EQ(*std::min_element(kLfoSawtoothTable, kLfoSawtoothTable + kLfoTableSize), -1.17849f);
    EXPECT_EQ(*std::max_element(kLfoSquareTable, kLfoSquareTable + kLfoTableSize), 1.17898f);
    EXPECT_EQ(kLfoTriangleTable[1024], 0.999802f);
    EXPECT_EQ(kLfoTriangleTable[3072], -0.999802f);
    EXPECT_EQ(kLfoSawtoothTable[0], 0.0f);
}

TEST(Lfo, ShapesAtTheirPhases)
{
    // Start phase 0.25 puts the sine on its crest at the first tick.
    BLfoSineWithTargets<1> sine;
    prepareLfo(sine, 1.0f, 0.25f);
    EXPECT_NEAR(runLfo(sine, 1)[0], 1.0f, 1e-5f);

    EXPECT_EQ(lfoTableLookup(kLfoSawtoothTable, 0.0), 0.0f);
    EXPECT_NEAR(lfoTableLookup(kLfoSawtoothTable, 1.0 / 4096), 1.18f, 0.01f);
    EXPECT_NEAR(lfoTableLookup(kLfoSawtoothTable, 0.25), 0.5f, 1e-3f);
    // Between entries the cubic through four neighbours; whole cycles wrap.
    EXPECT_NEAR(lfoTableLookup(kLfoSineTable, 0.1 + 0.3 / 4096), std::sin(2 * M_PI * (0.1 + 0.3 / 4096)), 2e-6);
    EXPECT_EQ(lfoTableLookup(kLfoSineTable, 3.1), lfoTableLookup(kLfoSineTable, 0.1));
    EXPECT_EQ(lfoTableLookup(kLfoSineTable, std::nan("")), 0.0f);

    // The pulse: within 0.01 of 0.5 the square table, beyond it two ramps.
    for (double phase : {0.01, 0.25, 0.49, 0.6, 0.9}) {
        EXPECT_EQ(lfoPulse(phase, 0.5f), lfoTableLookup(kLfoSquareTable, phase));
        EXPECT_EQ(lfoPulse(phase, 0.505f), lfoTableLookup(kLfoSquareTable, phase));
        const float ramps = lfoTableLookup(kLfoSawtoothTable, phase) - lfoTableLookup(kLfoSawtoothTable, phase + 1.0 - double(0.52f));
        EXPECT_EQ(lfoPulse(phase, 0.52f), float(double(ramps) - (1.0 - 2.0 * double(0.52f))));
    }
    EXPECT_NEAR(lfoPulse(0.25, 0.52f), 1.0f, 0.01f);
    EXPECT_NEAR(lfoPulse(0.75, 0.52f), -1.0f, 0.01f);
    EXPECT_NEAR(lfoPulse(0.5, 0.6f), 1.0f, 0.01f) << "+1 for the first 60 % of the cycle";

    // Pulse-width inputs: -1 and +1 reach the ends of the width's range.
    BLfoRectangleWithTargets<1> rect;
    prepareLfo(rect, 1.0f);
    for (const auto& [input, width] : {std::pair{-1.0f, 0.05f}, std::pair{1.0f, 0.95f}, std::pair{-7.0f, 0.05f},
                                       std::pair{0.0f, 0.5f}}) {
        const std::vector<float> in(2, input);
        rect.pulseWidthInput = in.data();
        runLfo(rect, 2);
        EXPECT_NEAR(rect.pulseWidth, width, 1e-6f) << input;
    }
    rect.setPulseWidth(0.05f);
    EXPECT_EQ(rect.pulseWidthNormalised, -1.0f);
    rect.setPulseWidth(0.95f);
    EXPECT_NEAR(rect.pulseWidthNormalised, 1.0f, 1e-6f);
}

TEST(Lfo, MultiMixesItsShapesAndNormalises)
{
    BLfoMultiWithTargets<1> multi;
    prepareLfo(multi, 3.0f);
    multi.sineLevel = multi.sawLevel = multi.triangleLevel = multi.rectangleLevel = multi.randomLevel = 0.0f;
    for (float v : runLfo(multi, 64))
        EXPECT_EQ(v, 0.0f);

    // Levels 0.5: the sum, and with normalise the same values / 2.5.
    BLfoMultiWithTargets<1> plain;
    BLfoMultiWithTargets<1> normalised;
    prepareLfo(plain, 3.0f);
    prepareLfo(normalised, 3.0f);
    normalised.normalise = true;
    normalised.randomValue = plain.randomValue;
    normalised.randomState = plain.randomState;
    const std::vector<float> a = runLfo(plain, 64);
    const std::vector<float> b = runLfo(normalised, 64);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_FLOAT_EQ(b[i], a[i] * (1.0f / 2.5f)) << i;
    // Its first value: the sawtooth read at twice the phase, the triangle a
    // quarter cycle back, each term narrowed as it is added.
    const double phase = 0.0;
    float sum = float(-double(lfoTableLookup(kLfoSineTable, phase) * 0.5f));
    sum = float(double(sum) - double(lfoTableLookup(kLfoSawtoothTable, 2 * phase) * 0.5f));
    sum = float(double(sum) + double(lfoTableLookup(kLfoTriangleTable, phase + 0.75) * 0.5f));
    sum = float(double(sum) - double(lfoPulse(phase, 0.5f) * 0.5f));
    sum = float(double(sum) + double(plain.randomValue * 0.5f));
    EXPECT_EQ(a[0], sum);
}

TEST(Lfo, RandomStepsTwicePerCycleFromTheMillisecondSeed)
{
    BManualClock clock(12'345'000);
    ScopedClock scoped(clock);
    BLfoChaoticWithTargets<1> a;
    BLfoChaoticWithTargets<3> b;
    a.setSampleRate(kLfoRate44k);
    b.setSampleRate(kLfoRate44k);
    EXPECT_EQ(a.heldValue, b.heldValue);
    EXPECT_EQ(a.heldValue, randomValueOf(12345u * 196314165u + 907633515u));

    prepareLfo(a, 1.0f);
    const std::vector<float> values = runLfo(a, 10 * 1378 + 100);
    int changes = 0;
    for (size_t i = 1; i < values.size(); ++i)
        changes += values[i] != values[i - 1] ? 1 : 0;
    EXPECT_EQ(changes, 20) << "two new values a second at 1 Hz, for ten seconds";
    for (float v : values) {
        EXPECT_GE(v, -1.0f);
        EXPECT_LT(v, 1.0f);
    }
}

TEST(Lfo, FadeInOverItsLength)
{
    // Speed 0 at the sine's crest: the values are the fade's factors.
    BLfoSineWithTargets<1> sine;
    sine.setSampleRate(kLfoRate44k);
    sine.setFadeTime(10.0f);
    EXPECT_EQ(sine.fadeLength, 13);
    sine.setStartPhase(0.25f);
    sine.start(0);
    const std::vector<float> values = runLfo(sine, 40);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_NEAR(values[12], 0.3 * std::pow(4.333333, 12.0 / 13.0) - 0.3, 1e-4);
    EXPECT_NEAR(values[12], 0.86f, 0.01f);
    for (size_t i = 13; i < values.size(); ++i)
        EXPECT_EQ(values[i], values[39]) << "no fade from the 14th value on";
    EXPECT_EQ(sine.fadeTicksLeft, 0);

    sine.setFadeTime(0.0f);
    sine.start(0);
    EXPECT_EQ(runLfo(sine, 1)[0], values[39]) << "no fade length: nothing faded";
}

TEST(Lfo, PhaseAtBlockEndsWrapsAndSeeks)
{
    BLfoSawToothWithTargets<1> saw;
    prepareLfo(saw, 10.0f);
    saw.tickOvershoot = 28;
    float out[4];
    saw.generate(out, 4);
    EXPECT_DOUBLE_EQ(saw.position, 4 * saw.increment - 28.0 / 32.0 * saw.increment);

    // A phase of exactly 1 stays; the next advance wraps it.
    saw.tickOvershoot = 0;
    saw.position = 0.5;
    saw.increment = 0.5;
    saw.generate(out, 1);
    EXPECT_EQ(saw.position, 1.0);
    saw.generate(out, 1);
    EXPECT_EQ(saw.position, 0.5);

    saw.seek(BEnvelopePosition{2.7, 0});
    EXPECT_NEAR(saw.position, 0.7, 1e-12);
    saw.position = 3.0;
    BEnvelopePosition where;
    saw.getPosition(where);
    EXPECT_EQ(where.fraction, 1.0);
    EXPECT_EQ(saw.position, 1.0);
    saw.seek(BEnvelopePosition{1e300, 0});
    EXPECT_GE(saw.position, 0.0) << "a far position is reduced without looping";
    EXPECT_LE(saw.position, 1.0);

    // A modulated start phase replaces the start phase at the first tick.
    const std::vector<float> phase(4, 0.25f);
    BLfoSineWithTargets<1> sine;
    prepareLfo(sine, 1.0f, 0.0f);
    sine.phaseInput = phase.data();
    EXPECT_NEAR(runLfo(sine, 1)[0], 1.0f, 1e-5f);
    EXPECT_FALSE(sine.restartPending);

    // A shared instance's catch-up and its hand-over to a voice copy.
    sine.position = 0.9;
    sine.increment = 0.3;
    sine.advance(3);
    EXPECT_NEAR(sine.position, 0.8, 1e-12);
    BLfoSineWithTargets<1> copy;
    copy.copyRunningState(sine);
    EXPECT_EQ(copy.position, sine.position);
    EXPECT_EQ(copy.fadeGain, sine.fadeGain);
}

TEST(Lfo, VoiceCopiesTakeSpeedFadeAndPulseWidthButNotTheStartPhase)
{
    BLfoRectangleWithTargets<2> master;
    prepareLfo(master, 4.0f, 0.3f);
    master.setFadeTime(50.0f);
    master.setPulseWidth(0.7f);
    BLfoRectangleWithTargets<2> voice;
    voice.setSampleRate(kLfoRate44k);
    voice.copyParameters(master);
    EXPECT_EQ(voice.increment, master.increment);
    EXPECT_EQ(voice.fadeLength, master.fadeLength);
    EXPECT_EQ(voice.fadeFactor, master.fadeFactor);
    EXPECT_EQ(voice.pulseWidth, 0.7f);
    EXPECT_EQ(voice.startPhaseValue, 0.0);
    EXPECT_EQ(voice.refresh, 1);
}

TEST(Lfo, GenerateAllocatesNothing)
{
    BLfoSineWithTargets<1> sine;
    BLfoTriangleWithTargets<2> triangle;
    BLfoSawToothWithTargets<3> saw;
    BLfoRectangleWithTargets<4> rect;
    BLfoChaoticWithTargets<5> chaotic;
    BLfoMultiWithTargets<16> multi;
    BLfoBase* lfos[] = {&sine, &triangle, &saw, &rect, &chaotic, &multi};
    const std::vector<float> input(32, 0.6f);
    for (BLfoBase* lfo : lfos) {
        lfo->setSampleRate(kLfoRate44k);
        lfo->setFadeTime(20.0f);
        lfo->start(0);
        lfo->speedInput = input.data();
        lfo->phaseInput = input.data();
        lfo->tickOvershoot = 3;
    }
    rect.pulseWidthInput = input.data();
    multi.pulseWidthInput = input.data();
    multi.normalise = true;
    float out[32];
    zt::CountAllocations counter;
    for (BLfoBase* lfo : lfos)
        lfo->generate(out, 32);
    EXPECT_EQ(counter.count(), 0);
}

// The deferred block of the one-table shapes: the same last value and the
// same running state as generate, through fades, wraps, a modulated start
// phase and a block that ends inside its last tick; the full values asked
// for afterwards are generate's. The other shapes and a speed input decline.
TEST(Lfo, ACallOfManyTicksGivesTheBitsOfOneTickAtATime)
{
    // The table shapes read several ticks' values at a time; one tick a call
    // reads them one by one. Start phases at the table's two ends and inside,
    // a fade, a speed input that moves every tick, and call lengths on both
    // sides of the group sizes and past a block's 32 ticks.
    const int32_t lengths[] = {2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33, 40};
    constexpr int32_t kTicks = 240;
    std::vector<float> speeds(kTicks + 40);
    for (size_t k = 0; k < speeds.size(); ++k)
        speeds[k] = 0.55f + 0.4f * float(std::sin(0.37 * double(k)));
    const float* const speedRows[] = {nullptr, speeds.data()};
    for (float startPhase : {0.0f, 4094.5f / 4096.0f, 0.9999f, 0.37f}) {
        for (const float* speed : speedRows) {
            for (int32_t shape = 0; shape < 3; ++shape) {
                const auto make = [shape]() -> std::unique_ptr<BLfoBase> {
                    if (shape == 0)
                        return std::make_unique<BLfoSineWithTargets<1>>();
                    if (shape == 1)
                        return std::make_unique<BLfoTriangleWithTargets<1>>();
                    return std::make_unique<BLfoSawToothWithTargets<1>>();
                };
                const auto prepare = [&](BLfoBase& lfo) {
                    lfo.setSampleRate(kLfoRate44k);
                    lfo.setSpeed(37.0f);
                    lfo.setFadeTime(40.0f);
                    lfo.setStartPhase(startPhase);
                    lfo.start(0);
                };
                const std::unique_ptr<BLfoBase> single = make();
                prepare(*single);
                std::vector<uint32_t> want;
                for (int32_t t = 0; t < kTicks; ++t) {
                    single->speedInput = speed ? speed + t : nullptr;
                    float v = -9.0f;
                    single->generate(&v, 1);
                    want.push_back(std::bit_cast<uint32_t>(v));
                }
                for (int32_t length : lengths) {
                    SCOPED_TRACE(testing::Message() << "shape " << shape << ", start phase " << startPhase
                                                    << (speed ? ", speed input, " : ", ") << length
                                                    << " ticks a call");
                    const std::unique_ptr<BLfoBase> lfo = make();
                    prepare(*lfo);
                    std::vector<float> got(kTicks, -9.0f);
                    for (int32_t t = 0; t < kTicks; t += length) {
                        lfo->speedInput = speed ? speed + t : nullptr;
                        lfo->generate(got.data() + t, std::min(length, kTicks - t));
                    }
                    for (int32_t k = 0; k < kTicks; ++k)
                        ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), want[k]) << "tick " << k;
                }
            }
        }
    }
}

// A block's phases, generated or deferred, are the ones the ticks' rounded
// adds reach, bit for bit, at phases and increments where a shortcut could go
// wrong: sums that cross a power of two (one half, one quarter, both, several
// from a phase far below the increment or from zero) in the block or at its
// first tick, a wrap, increments a few spacings of the phase's range wide
// that round alike at every tick and ones that lie exactly half a spacing
// off (which round by the last bit of each sum: both parities, and after a
// crossing), increments too small to move the phase, none, a negative one;
// and phases the table read refuses, in some of a group of ticks or all.
TEST(Lfo, ABlocksPhasesAreTheTicksRoundedAdds)
{
    constexpr double kSpacing = 0x1p-53; // between phases in [0.5, 1)
    struct Case {
        double phase;
        double increment;
    };
    const Case cases[] = {
        {0.3, 0.004},          {0.49, 0.004},           {0.5 - 0x1p-54, 0.004},   {0.5, 0.004},
        {0.25, 0.0031},        {1e-5, 0.004},           {0.999, 0.004},           {1.0, 0.004},
        {0.75, 3 * kSpacing},  {0.75, 1.5 * kSpacing},  {0.75 + kSpacing, 1.5 * kSpacing},
        {0.75, 2.5 * kSpacing}, {0.75 + kSpacing, 2.5 * kSpacing}, {0.75 + kSpacing, 0.5 * kSpacing},
        {0.75, 0.5 * kSpacing}, {0.75 + kSpacing, 0.4 * kSpacing}, {0.75 + kSpacing, 0.6 * kSpacing},
        {1.0, 0.4 * kSpacing}, {0.6, 0.0},              {0.6, -0.004},            {0.3, 0.45},
        {0.0, 0.004},          {-0.0, 0.004},           {0.2, 0.02},              {0.99, 0.000625},
        {0.5 - 0x1p-54, 1.5 * kSpacing}, {0.5 - 0x1p-54, 3 * kSpacing}, {0x1p-970, 0.004}, {0.0, 0.7},
        // Crossings into [0.5, 1) whose exact sum rounds away from the tie
        // that the step alone would land on.
        {0.5 - kSpacing, 1.625 * kSpacing}, {0.5 - 7 * kSpacing, 1.625 * kSpacing},
        // Phases past the table read's bounds (each tick then takes 1 off):
        // the first four, then all of them.
        {2.0e9 / 4096.0 + 3.5, 0.004}, {6.0e5, 0.004},
    };
    for (const Case& c : cases)
        for (const int32_t n : {1, 2, 16, 32}) {
            SCOPED_TRACE(testing::Message() << std::hexfloat << c.phase << " + " << c.increment << ", " << n
                                            << " ticks");
            float want[32];
            double phase = c.phase;
            for (int32_t k = 0; k < n; ++k) {
                want[k] = lfoTableLookup(kLfoSineTable, phase);
                phase += c.increment;
                if (phase > 1.0)
                    phase -= 1.0;
            }
            BLfoSineWithTargets<1> generated, deferred;
            for (BLfoSine* l : {static_cast<BLfoSine*>(&generated), static_cast<BLfoSine*>(&deferred)}) {
                prepareLfo(*l, 3.0f);
                l->position = c.phase;
                l->increment = c.increment;
            }
            float got[32];
            generated.generate(got, n);
            EXPECT_EQ(std::bit_cast<uint64_t>(generated.position), std::bit_cast<uint64_t>(phase));
            for (int32_t k = 0; k < n; ++k)
                ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(want[k])) << "tick " << k;
            ASSERT_TRUE(deferred.generateDeferred(got, n));
            EXPECT_EQ(std::bit_cast<uint64_t>(deferred.position), std::bit_cast<uint64_t>(phase));
            EXPECT_EQ(std::bit_cast<uint32_t>(got[n - 1]), std::bit_cast<uint32_t>(want[n - 1]));
        }
}

TEST(Lfo, ADeferredBlockMovesOnAsGenerateDoes)
{
    BLfoSineWithTargets<1> sine, sineRef, sineLast;
    BLfoTriangleWithTargets<1> triangle, triangleRef, triangleLast;
    BLfoSawToothWithTargets<1> saw, sawRef, sawLast;
    std::pair<BLfoBase*, BLfoBase*> pairs[] = {{&sine, &sineRef}, {&triangle, &triangleRef}, {&saw, &sawRef}};
    // The voice walk's form, which writes the last value alone.
    BLfoBase* const lastOnly[] = {&sineLast, &triangleLast, &sawLast};
    const std::vector<float> phase(32, 0.8f);
    const int32_t counts[] = {32, 1, 7, 32, 32, 13, 32, 2};
    // A wrap every 37 ticks or so, and two in a block of 32 (a wrap left
    // out then leaves the phase above 1).
    for (const float speed : {37.0f, 97.0f})
    for (size_t shape = 0; shape < std::size(pairs); ++shape) {
        auto [lfo, reference] = pairs[shape];
        BLfoBase* const last = lastOnly[shape];
        SCOPED_TRACE(speed);
        for (BLfoBase* l : {lfo, reference, last}) {
            l->setSampleRate(kLfoRate44k);
            l->setSpeed(speed);
            l->setFadeTime(60.0f);
            l->setStartPhase(0.1f);
            l->start(0);
            l->phaseInput = phase.data();
        }
        for (size_t b = 0; b < std::size(counts); ++b) {
            SCOPED_TRACE(b);
            const int32_t n = counts[b];
            lfo->tickOvershoot = reference->tickOvershoot = last->tickOvershoot = n < 32 ? 32 - n : 0;
            float want[32];
            float got[32];
            float lastGot[32];
            std::fill(std::begin(lastGot), std::end(lastGot), -7.0f);
            reference->generate(want, n);
            {
                zt::CountAllocations counter;
                ASSERT_TRUE(lfo->generateDeferred(got, n));
                ASSERT_TRUE(last->generateDeferredLast(lastGot, n));
                EXPECT_EQ(counter.count(), 0);
            }
            EXPECT_EQ(lastGot[n - 1], want[n - 1]);
            for (int32_t k = 0; k < 32; ++k)
                if (k != n - 1)
                    ASSERT_EQ(lastGot[k], -7.0f) << "tick " << k;
            EXPECT_EQ(last->position, reference->position);
            EXPECT_EQ(last->fadeGain, reference->fadeGain);
            EXPECT_EQ(last->fadeTicksLeft, reference->fadeTicksLeft);
            for (int32_t k = 0; k < n; ++k)
                ASSERT_EQ(got[k], want[n - 1]) << "tick " << k;
            EXPECT_EQ(lfo->position, reference->position);
            EXPECT_EQ(lfo->fadeGain, reference->fadeGain);
            EXPECT_EQ(lfo->fadeTicksLeft, reference->fadeTicksLeft);
            EXPECT_EQ(lfo->restartPending, reference->restartPending);
            if (b % 3 == 1) {
                last->generateDeferredValues(lastGot, n);
                for (int32_t k = 0; k < n; ++k)
                    ASSERT_EQ(lastGot[k], want[k]) << "tick " << k;
                lfo->generateDeferredValues(got, n);
                for (int32_t k = 0; k < n; ++k)
                    ASSERT_EQ(got[k], want[k]) << "tick " << k;
                EXPECT_EQ(lfo->position, reference->position);
                EXPECT_EQ(lfo->fadeGain, reference->fadeGain);
                EXPECT_EQ(lfo->fadeTicksLeft, reference->fadeTicksLeft);
                // Asked twice, the values are not generated again.
                lfo->generateDeferredValues(got, n);
                EXPECT_EQ(lfo->position, reference->position);
            }
        }
    }

    BLfoRectangleWithTargets<1> rect;
    BLfoChaoticWithTargets<1> chaotic;
    BLfoMultiWithTargets<1> multi;
    float out[32];
    for (BLfoBase* other : std::initializer_list<BLfoBase*>{&rect, &chaotic, &multi}) {
        prepareLfo(*other, 3.0f);
        EXPECT_FALSE(other->generateDeferred(out, 32));
    }
    const std::vector<float> speed(32, 0.4f);
    prepareLfo(sine, 3.0f);
    sine.speedInput = speed.data();
    const double before = sine.position;
    EXPECT_FALSE(sine.generateDeferred(out, 32));
    EXPECT_EQ(sine.position, before);
}
