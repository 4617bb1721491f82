// The AHDSR envelope at 1,378.125 ticks per second (44.1 kHz / 32): its
// stage curves against numpy evaluations of the closed forms, its edge
// cases, and the stage-time positions.
#include "engine/modulation/envelopes.h"

#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 1378.125f;

using Ahdsr = BEnvelopeAHDSRWithTargets<1>;

// A reset envelope with the parameters (times in ms), started.
void prepare(Ahdsr& env, float curve, float attack, float hold, float decay, float sustain, float release)
{
    env.setSampleRate(kRate);
    env.setParameters(curve, attack, hold, decay, sustain, release);
    env.start(0);
}

std::vector<float> run(Ahdsr& env, int32_t ticks)
{
    std::vector<float> out(ticks, -9.0f);
    env.generate(out.data(), ticks);
    return out;
}

// numpy's values of each expression (numpy as np, k the tick indices 0 ..
// n-1), from one interpreter run. Debian's interpreter, the one its numpy
// serves, comes first when PATH puts another python3 before it.
std::vector<std::vector<double>> numpyValues(const std::vector<std::pair<std::string, int32_t>>& expressions)
{
    std::string script = "import numpy as np\n";
    for (const auto& [expression, n] : expressions)
        script += "k = np.arange(" + std::to_string(n) + ", dtype=np.float64)\n" +
                  "print(' '.join(repr(float(x)) for x in (" + expression + ")))\n";
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const zt::CommandResult result = zt::runCommand(python + " -c \"" + script + "\"");
    EXPECT_EQ(result.exitCode, 0) << "python3 with numpy must run";
    std::vector<std::vector<double>> values;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        values.emplace_back();
        for (double v; in >> v;)
            values.back().push_back(v);
    }
    EXPECT_EQ(values.size(), expressions.size());
    values.resize(expressions.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].size(), static_cast<size_t>(expressions[i].second)) << expressions[i].first;
    return values;
}

void expectNear(const std::vector<float>& got, size_t from, const std::vector<double>& want, const char* what,
                double tolerance = 1e-5)
{
    ASSERT_LE(from + want.size(), got.size()) << what;
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[from + k], want[k], tolerance) << what << " tick " << k;
}

TEST(EnvelopeAhdsr, StagesMatchTheClosedForms)
{
    // Attack 50 ms = 68 ticks, hold 10 ms = 13, decay 100 ms = 137,
    // release 80 ms = 110.
    const float curves[] = {0.0f, -0.5f, 0.5f, -1.0f, 1.0f, 0.25f};
    std::vector<std::pair<std::string, int32_t>> expressions;
    for (float curve : curves) {
        const std::string a = "np.exp((1 " + std::string(curve > 0 ? "-" : "+") + " (" + std::to_string(curve) +
                              ")) * 13.122363377404328 - 9.903487552536127)";
        const std::string attack = curve > 0 ? "(A + 1) * (1 - (A / (A + 1)) ** (k / 68))"
                                             : "A * (((A + 1) / A) ** (k / 68) - 1)";
        expressions.emplace_back("(lambda A: " + attack + ")(" + a + ")", 68);
    }
    expressions.emplace_back("0.3 + 0.7 * (1.075 * (3 / 43) ** (k / 137) - 0.075)", 137);
    expressions.emplace_back("0.3 * (1.075 * (3 / 43) ** (k / 110) - 0.075)", 110);
    const std::vector<std::vector<double>> want = numpyValues(expressions);

    for (size_t c = 0; c < std::size(curves); ++c) {
        SCOPED_TRACE(curves[c]);
        Ahdsr env;
        prepare(env, curves[c], 50.0f, 10.0f, 100.0f, 0.3f, 80.0f);
        ASSERT_EQ(env.stageLength[0], 68);
        ASSERT_EQ(env.stageLength[1], 13);
        ASSERT_EQ(env.stageLength[2], 137);
        ASSERT_EQ(env.stageLength[4], 110);
        const std::vector<float> out = run(env, 68 + 13 + 137 + 5);
        // The attack's value is its single-precision level minus a (plus 1):
        // 1e-5 of that level, which for curve 0 (a = 25) is 2.6e-4.
        expectNear(out, 0, want[c], "attack", 1e-5 * std::max(1.0f, env.stageStartLevel[0] + 1.0f));
        for (int k = 68; k < 81; ++k)
            EXPECT_EQ(out[k], 1.0f) << "hold";
        expectNear(out, 81, want[6], "decay");
        for (int k = 218; k < 223; ++k)
            EXPECT_NEAR(out[k], 0.3f, 1e-6) << "sustain";
        EXPECT_TRUE(env.isConstant());

        env.release(3);
        const std::vector<float> tail = run(env, 3 + 110 + 2);
        EXPECT_NEAR(tail[2], 0.3f, 1e-6);
        expectNear(tail, 3, want[7], "release");
        EXPECT_EQ(tail[113], 0.0f);
        EXPECT_TRUE(env.hasEnded());
        EXPECT_TRUE(env.isConstant()) << "the end stage stands still";
        EXPECT_EQ(env.constantValue(), 0.0f);
    }
}

TEST(EnvelopeAhdsr, ACallOfManyTicksGivesTheBitsOfOneTickAtATime)
{
    // A call's ticks run several at a time; one tick a call takes them one by
    // one. Every stage (attack of each curve, hold, decay, sustain, release,
    // the end) and call lengths on both sides of the group sizes.
    const float curves[] = {0.0f, 0.5f, -0.5f};
    const int32_t lengths[] = {2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33};
    constexpr int32_t kTicks = 430;
    constexpr int32_t kReleaseTick = 240;
    for (float curve : curves) {
        Ahdsr single;
        prepare(single, curve, 50.0f, 10.0f, 100.0f, 0.3f, 80.0f);
        std::vector<uint32_t> want;
        for (int32_t t = 0; t < kTicks; ++t) {
            if (t == kReleaseTick)
                single.release(0);
            want.push_back(std::bit_cast<uint32_t>(run(single, 1)[0]));
        }
        ASSERT_TRUE(single.hasEnded());
        for (int32_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "curve " << curve << ", " << length << " ticks a call");
            Ahdsr env;
            prepare(env, curve, 50.0f, 10.0f, 100.0f, 0.3f, 80.0f);
            std::vector<uint32_t> got;
            for (int32_t t = 0; t < kTicks;) {
                // The release falls inside a call, at its offset.
                if (t <= kReleaseTick && kReleaseTick < t + length)
                    env.release(kReleaseTick - t);
                const int32_t n = std::min(length, kTicks - t);
                for (float v : run(env, n))
                    got.push_back(std::bit_cast<uint32_t>(v));
                t += n;
            }
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ(got[k], want[k]) << "tick " << k;
        }
    }
}

TEST(EnvelopeAhdsr, AttackCurveStart)
{
    struct Case {
        float curve, startLevel;
    } cases[] = {{0.0f, 25.0f}, {0.5f, 1.0354f}, {-0.5f, 0.0354f}, {1.0f, 1.00005f}, {-1.0f, 0.00005f}};
    for (const Case& c : cases) {
        Ahdsr env;
        env.setSampleRate(kRate);
        env.setParameters(c.curve, 10.0f, 0.0f, 10.0f, 0.5f, 10.0f);
        EXPECT_NEAR(env.stageStartLevel[0], c.startLevel, c.startLevel * 2e-3) << c.curve;
    }
}

TEST(EnvelopeAhdsr, ShortAndMissingStages)
{
    {
        // Attack, hold and decay 0: sustain from the start, constant.
        Ahdsr env;
        prepare(env, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 10.0f);
        EXPECT_EQ(env.stage, BEnvelopeAHDSR::kSustain);
        EXPECT_TRUE(env.isConstant());
        EXPECT_FLOAT_EQ(env.constantValue(), 0.6f);
    }
    {
        // Attack and hold 0: the first tick writes 1, then the decay falls.
        Ahdsr env;
        prepare(env, 0.0f, 0.0f, 0.0f, 20.0f, 0.2f, 10.0f);
        const std::vector<float> out = run(env, 3);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_LT(out[1], 1.0f);
    }
    {
        // 0.5 ms is less than a tick: skipped.
        Ahdsr env;
        prepare(env, 0.0f, 0.5f, 0.5f, 100.0f, 0.2f, 10.0f);
        EXPECT_EQ(env.stageLength[0], 0);
        EXPECT_EQ(env.stageLength[1], 0);
        EXPECT_EQ(env.stage, BEnvelopeAHDSR::kDecay);
    }
    {
        // Hardening: negative and not-a-number times give no ticks, huge ones
        // stay below "forever"; the sustain is a level.
        Ahdsr env;
        prepare(env, 0.0f, -5.0f, NAN, 1e30f, 7.0f, 10.0f);
        EXPECT_EQ(env.stageLength[0], 0);
        EXPECT_EQ(env.stageLength[1], 0);
        EXPECT_EQ(env.stageLength[2], BEnvelopeAHDSR::kForever - 1);
        EXPECT_FLOAT_EQ(env.constantValue(), 1.0f);
    }
    {
        // Never started: it rests in its end stage and gives silence (it
        // used to spin in place, its end stage having no ticks left).
        Ahdsr env;
        env.setSampleRate(kRate);
        env.setParameters(0.0f, 10.0f, 0.0f, 20.0f, 0.5f, 10.0f);
        const std::vector<float> out = run(env, 8);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        EXPECT_EQ(env.stage, BEnvelopeAHDSR::kEnd);
    }
}

TEST(EnvelopeAhdsr, Releases)
{
    {
        // Release 0 ms: the value drops to 0 at the release tick and the
        // envelope ends in the same call.
        Ahdsr env;
        prepare(env, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f);
        env.release(2);
        const std::vector<float> out = run(env, 4);
        EXPECT_EQ(out[1], 0.5f);
        EXPECT_EQ(out[2], 0.0f);
        EXPECT_TRUE(env.hasEnded());
    }
    {
        // During the attack: the release starts from the partial value.
        Ahdsr env;
        prepare(env, 0.0f, 100.0f, 0.0f, 100.0f, 0.5f, 50.0f);
        Ahdsr reference;
        prepare(reference, 0.0f, 100.0f, 0.0f, 100.0f, 0.5f, 50.0f);
        const std::vector<float> attack = run(reference, 10);
        env.release(9);
        const std::vector<float> out = run(env, 11);
        EXPECT_EQ(out[8], attack[8]);
        EXPECT_NEAR(out[9], attack[9], 1e-6) << "the release begins at the attack's value";
        EXPECT_LT(out[9], 0.2f);
        EXPECT_LT(out[10], out[9]);
    }
    {
        // An offset beyond the call carries into later calls.
        Ahdsr env;
        prepare(env, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 10.0f);
        env.release(10);
        std::vector<float> all;
        for (int call = 0; call < 4; ++call)
            for (float v : run(env, 4))
                all.push_back(v);
        EXPECT_EQ(all[9], 0.5f);
        EXPECT_LT(all[10], 0.5f + 1e-6f);
        EXPECT_LT(all[11], all[10]);
    }
    {
        // Note-off-less: the decay falls to 0, the envelope ends after it and
        // a release changes nothing.
        Ahdsr env;
        env.setSampleRate(kRate);
        env.setParameters(0.0f, 0.0f, 0.0f, 10.0f, 0.5f, 10.0f);
        env.setEnvelopeFlag(true);
        env.start(0);
        env.release(0);
        const std::vector<float> out = run(env, 16); // decay of 13 ticks
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_LT(out[12], 0.1f);
        EXPECT_EQ(out[13], 0.0f);
        EXPECT_TRUE(env.hasEnded());
    }
    {
        // skipSustain: after the decay the release starts from the sustain.
        Ahdsr env;
        prepare(env, 0.0f, 0.0f, 0.0f, 10.0f, 0.4f, 100.0f);
        env.skipSustain = true;
        const std::vector<float> out = run(env, 16);
        EXPECT_EQ(env.stage, BEnvelopeAHDSR::kRelease);
        EXPECT_NEAR(out[13], 0.4f, 1e-5);
        EXPECT_LT(out[14], out[13]);
    }
    {
        // Retrigger during the release: back to 0 and a new attack.
        Ahdsr env;
        prepare(env, 0.0f, 20.0f, 0.0f, 0.0f, 0.8f, 100.0f);
        run(env, 40);
        env.release(0);
        run(env, 5);
        env.start(0);
        const std::vector<float> out = run(env, 3);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_GT(out[1], 0.0f);
        EXPECT_EQ(env.stage, BEnvelopeAHDSR::kAttack);
    }
}

// The render skips generate where isConstant() holds and gives the targets
// constantValue() instead: an envelope run that way must write the bits and
// keep the state of one that generates every block.
TEST(EnvelopeAhdsr, ABlockTakenAsConstantGivesWhatGenerateWouldWrite)
{
    constexpr int32_t kBlock = 16;
    using Step = std::function<void(Ahdsr&)>;
    struct Case {
        const char* name;
        bool noteOffLess;
        // Called on both envelopes before the block of that index.
        std::vector<std::pair<int32_t, Step>> events;
        int32_t blocks;
        // How many blocks the skipping envelope must take as constant.
        int32_t constantBlocks;
    };
    const BEnvelopePosition decayMiddle{0.5, BEnvelopeAHDSR::kDecay};
    const std::vector<Case> cases = {
        // The attack and decay take 143 ticks: sustain in block 9; the
        // release at tick 163 ends in block 17.
        {"release runs out", false, {{10, [](Ahdsr& e) { e.release(3); }}}, 30, 1 + 12},
        // A second release and a start while ended: each is taken by a
        // generate of its own before the envelope stands still again.
        {"release and start while ended", false,
         {{10, [](Ahdsr& e) { e.release(0); }}, {20, [](Ahdsr& e) { e.release(5); }},
          {24, [](Ahdsr& e) { e.start(0); }}},
         40, 1 + 3 + 3 + 7},
        // Placed in the end stage from the decay: the decay's output mapping
        // stays, so the end writes the sustain level, not 0.
        {"seek into the end", false,
         {{1, [=](Ahdsr& e) { e.seek(decayMiddle); }},
          {3, [](Ahdsr& e) { e.seek({0.0, BEnvelopeAHDSR::kEnd}); }}},
         10, 6},
        // A position part-way through the end stage counts its ticks down.
        {"seek part-way into the end", false, {{3, [](Ahdsr& e) { e.seek({0.5, BEnvelopeAHDSR::kEnd}); }}}, 10, 0},
        // Note-off-less: the decay ends the envelope; a release leaves it
        // released for good, so every block after it generates.
        {"note-off-less", true, {{12, [](Ahdsr& e) { e.release(0); }}}, 20, 3},
    };
    for (const Case& c : cases) {
        Ahdsr every, skipping;
        for (Ahdsr* e : {&every, &skipping}) {
            e->setSampleRate(kRate);
            e->setParameters(0.0f, 5.0f, 0.0f, 100.0f, 0.4f, 80.0f);
            e->setEnvelopeFlag(c.noteOffLess);
            e->start(0);
        }
        int32_t constantBlocks = 0;
        for (int32_t block = 0; block < c.blocks; ++block) {
            for (const auto& [at, step] : c.events)
                if (at == block) {
                    step(every);
                    step(skipping);
                }
            const std::vector<float> want = run(every, kBlock);
            std::vector<float> got;
            if (skipping.isConstant()) {
                ++constantBlocks;
                got.assign(kBlock, skipping.constantValue());
            } else {
                got = run(skipping, kBlock);
            }
            for (int32_t k = 0; k < kBlock; ++k)
                ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(want[k]))
                    << c.name << " block " << block << " tick " << k;
            BEnvelopePosition a, b;
            every.getPosition(a);
            skipping.getPosition(b);
            ASSERT_TRUE(skipping.stage == every.stage && skipping.ticksLeft == every.ticksLeft
                        && skipping.releaseCountdown == every.releaseCountdown && skipping.level == every.level
                        && skipping.hasEnded() == every.hasEnded() && skipping.state == every.state
                        && a.fraction == b.fraction)
                << c.name << " block " << block;
        }
        EXPECT_EQ(constantBlocks, c.constantBlocks) << c.name;
    }
}

TEST(EnvelopeAhdsr, ModulationInputsPassStageTimesThroughMilliseconds)
{
    Ahdsr env;
    env.setSampleRate(kRate);
    env.setParameters(0.0f, 0.0f, 2.2f, 100.0f, 0.5f, 10.0f);
    ASSERT_EQ(env.stageLength[1], 3);
    const float attackInput = 0.0f;
    env.modulationInput[0] = &attackInput;
    env.start(0);
    EXPECT_TRUE(env.needsModulationInputs());
    run(env, 1);
    EXPECT_EQ(env.stageLength[1], 2) << "3 ticks become 2 through milliseconds and back";
    EXPECT_FALSE(env.needsModulationInputs());

    // A release input sets the release time when the release begins.
    const float releaseInput = 1.0f;
    env.modulationInput[4] = &releaseInput;
    env.release(0);
    run(env, 1);
    EXPECT_EQ(env.stageLength[4], static_cast<int32_t>(25000.0f * 0.001f * kRate) - 0) << "v = 1 is 25 s";
}

TEST(EnvelopeAhdsr, SeekPositionAndNoAllocation)
{
    Ahdsr env;
    prepare(env, 0.0f, 0.0f, 0.0f, 100.0f, 0.5f, 10.0f); // decay of 137 ticks
    std::vector<float> out(40);
    {
        zt::CountAllocations counter;
        env.generate(out.data(), 40);
        EXPECT_EQ(counter.count(), 0);
    }
    BEnvelopePosition position;
    env.getPosition(position);
    EXPECT_EQ(position.stage, BEnvelopeAHDSR::kDecay);
    EXPECT_NEAR(position.fraction, 40.0 / 137.0, 1e-7);
    const float levelThere = env.level;
    Ahdsr other;
    prepare(other, 0.0f, 0.0f, 0.0f, 100.0f, 0.5f, 10.0f);
    other.generate(out.data(), 1);
    other.seek(position);
    EXPECT_EQ(other.ticksLeft, env.ticksLeft);
    EXPECT_NEAR(other.level, levelThere, 1e-5);
    EXPECT_EQ(other.seek({0.5, 9}), 1.0f) << "no such stage";
    EXPECT_EQ(other.stage, BEnvelopeAHDSR::kDecay);
}

TEST(EnvelopePositions, StageTimesAsPositions)
{
    // Positions on the 15 s (attack, hold) and 25 s (decay, release, the DBD
    // decays) scales.
    struct Case {
        int32_t length;
        float rate, at15, at25;
    } cases[] = {
        {0, 48000.0f, 0.0f, 0.0f},
        {720000, 48000.0f, 1.0f, 0.945856f}, // 15 s
        {2000000, 48000.0f, 1.0f, 1.0f},
        {96, 48000.0f, 0.077683f, 0.073477f}, // 2 ms
        {5, 0.0f, 1.0f, 1.0f},               // rate 0: infinite time
        {0, 0.0f, 0.0f, 0.0f},               // rate 0: not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " @ " << c.rate);
        Ahdsr env;
        env.setSampleRate(c.rate);
        for (int32_t s : {0, 1, 2, 4})
            env.stageLength[s] = c.length;
        BEnvelopeDBDWithTargets<1> dbd;
        dbd.setSampleRate(c.rate);
        dbd.stageLength[0] = c.length;
        dbd.stageLength[1] = c.length;
        EXPECT_NEAR(env.normalisedAttack(), c.at15, 1e-5);
        EXPECT_NEAR(env.normalisedHold(), c.at15, 1e-5);
        EXPECT_NEAR(env.normalisedDecay(), c.at25, 1e-5);
        EXPECT_NEAR(env.normalisedRelease(), c.at25, 1e-5);
        EXPECT_NEAR(dbd.normalisedDecay1(), c.at25, 1e-5);
        EXPECT_NEAR(dbd.normalisedDecay2(), c.at25, 1e-5);
    }
}

} // namespace
