// What every effect built on the effect base alone must do (limiter,
// compressor in each mode, gainer, inverter) and the resampler: silence in
// gives exactly 0 out; loud noise and then silence at extreme settings,
// with flush-to-zero off, leaves no NaN, infinity or subnormal number in
// the outputs or in the running state; processing allocates nothing. And
// the user's path: parameter blocks in an instrument bus's chain, built by
// the effect synchronisation, rendered by the chain.
#include "effect_test_rig.h"

#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/effects/effect_basic.h"
#include "engine/render/tests/rack_pass_harness.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace fxtest;

// Gathers the numbers an effect carries from one block to the next, so that a subnormal or NaN is
// found even when the output hides it. The base's two gains come first, then the fields of the
// concrete class; an effect with none of the three classes, such as the inverter, adds nothing. A
// new running state in one of these classes has to be added here, or the tests will not watch it.
std::vector<float> states(const BEffectBase& e)
{
    std::vector<float> v = { e.outputGainNow, e.dryLevelNow };
    // Generic, since the states are held in containers of different types and sizes.
    auto add = [&v](const auto& array) {
        for (float x : array)
            v.push_back(x);
    };
    if (const auto* l = dynamic_cast<const BEffectLimiter*>(&e)) {
        v.insert(v.end(), { l->envelope, l->peak, l->smoothing.w1, l->smoothing.w2, l->gainDb });
        for (const auto& ring : l->ring)
            add(ring);
        add(l->envelopeRing);
    } else if (const auto* c = dynamic_cast<const BEffectCompressor*>(&e)) {
        add(c->classic.peak);
        add(c->classic.envelope);
        add(c->enhanced.rise);
        add(c->enhanced.level);
        add(c->enhanced.hold);
        for (const auto& line : c->pro.delay)
            add(line);
        add(c->pro.history);
        v.insert(v.end(),
            { c->pro.released, c->pro.filter.x1, c->pro.filter.x2, c->pro.filter.y1, c->pro.filter.y2,
                c->meterLevel });
        add(c->compressorGain);
    } else if (const auto* g = dynamic_cast<const BEffectGainer*>(&e)) {
        v.push_back(g->gainCurrent);
    }
    return v;
}

// Holds a way to make the effect and not the effect, so each test starts from a fresh one.
// std::function needs a copyable callable, which a lambda owning a unique_ptr would not be; the
// object is therefore created inside the call.
struct Subject {
    std::string name;
    std::function<std::unique_ptr<BEffectBase>()> make;
};

std::vector<Subject> subjects()
{
    // Each helper returns a second lambda that builds the effect later. The settings are captured
    // by value, because the helper's parameters are gone by the time it is called.
    auto limiter = [](float db, float ms) {
        return [db, ms] {
            auto l = std::make_unique<BEffectLimiter>();
            l->setSampleRate(44100.0f);
            l->setLimiterParameters(db, ms);
            return std::unique_ptr<BEffectBase>(std::move(l));
        };
    };
    // The mode comes first here but fifth in setCompressorParameters.
    auto compressor = [](int32_t mode, float threshold, float ratio, float attack, float release, bool link) {
        return [=] {
            auto c = std::make_unique<BEffectCompressor>();
            c->setSampleRate(44100.0f);
            c->setCompressorParameters(threshold, ratio, attack, release, mode, link);
            return std::unique_ptr<BEffectBase>(std::move(c));
        };
    };
    auto gainer = [](float gain, float target) {
        return [=] {
            auto g = std::make_unique<BEffectGainer>();
            g->setSampleRate(44100.0f);
            g->setGain(gain);
            // Written after setGain, so that the gain has a way to travel from its start to this
            // target while the noise plays. With a wet level of 0 and a dry level of 1, the base's
            // own two levels are at their ends too.
            g->gainTarget = target;
            g->outputGain = 0.0f;
            g->dryLevel = 1.0f;
            // Sized before processing, which may not allocate. 1024 frames cover the longest block
            // used on these effects, 1000.
            g->busBuffers.at(0)->setSize(1024, 2);
            return std::unique_ptr<BEffectBase>(std::move(g));
        };
    };
    std::vector<Subject> s = {
        { "limiter +24 dB, 1000 ms", limiter(24.0f, 1000.0f) },
        { "limiter +24 dB, 0 ms", limiter(24.0f, 0.0f) },
        { "limiter -24 dB, 10 ms", limiter(-24.0f, 10.0f) },
        { "gainer 16 to 0, dry 1", gainer(16.0f, 0.0f) },
        { "gainer 0 to 16", gainer(0.0f, 16.0f) },
    };
    // Three settings for each of the three modes: the lowest threshold with fast times and linked
    // channels, ratio 1 with the longest times, and times of 0. With the five before and the
    // inverter after, that makes 15 subjects.
    for (int32_t mode = 0; mode < 3; ++mode) {
        const std::string m = "compressor mode " + std::to_string(mode);
        s.push_back({ m + ", -68 dB, 0.04, 1 ms, 50 ms, linked",
            compressor(mode, -68.0f, 0.04f, 1.0f, 50.0f, true) });
        s.push_back(
            { m + ", -3 dB, 1, 1000 ms, 2500 ms", compressor(mode, -3.0f, 1.0f, 1000.0f, 2500.0f, false) });
        s.push_back({ m + ", attack and release 0", compressor(mode, -40.0f, 0.1f, 0.0f, 0.0f, false) });
    }
    s.push_back({ "inverter, both switches", [] {
                     auto i = std::make_unique<BEffectInverter>();
                     i->switches.invert = 1;
                     i->switches.swap = 1;
                     return std::unique_ptr<BEffectBase>(std::move(i));
                 } });
    return s;
}

using BasicEffects = Effects;

// Silence comes first, while the state is still that of a new effect; after the noise, a tail
// could still be sounding. The noise then fills the state with large values, and the second of
// silence that follows has to bring it down to 0 without leaving subnormals behind.
TEST_F(BasicEffects, SilenceGivesExactlyZeroAndLoudNoiseLeavesNoAbnormalNumbers)
{
    DenormalsOn denormals;
    // One round is 1024 frames, so the 4096 and 8192 frames below are whole rounds. It includes a
    // block of a single frame and an odd length.
    const int32_t blocks[] = { 512, 333, 1, 178 };
    for (const Subject& subject : subjects()) {
        SCOPED_TRACE(subject.name);
        Rig rig;
        std::unique_ptr<BEffectBase> e = subject.make();
        Signal silence = constant(2, 4096, 0.0f);
        runInPlace(*e, rig, silence, blocks);
        for (const auto& channel : silence)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);

        Signal loud = noise(2, 8192, 100.0f, 3);
        {
            // The inner braces end the counting before the checks and the state vectors below,
            // which do allocate.
            zt::CountAllocations allocations;
            runInPlace(*e, rig, loud, blocks);
            EXPECT_EQ(allocations.count(), 0) << "processing allocates nothing";
        }
        EXPECT_EQ(countAbnormal(loud), 0);
        // A second of silence, the state checked after every block of 16
        // frames at first, where a short decay passes through subnormal
        // numbers on its way to 0, then after longer ones.
        int32_t abnormal = 0;
        Signal after;
        // 256 blocks of 16 frames and 40 of 1000 make 44096 frames, one second at 44100 Hz. The
        // last argument tells the effect that its input is silent.
        for (int32_t block = 0; block < 296; ++block) {
            const int32_t n = block < 256 ? 16 : 1000;
            after = constant(2, n, 0.0f);
            runInPlace(*e, rig, after, n, false);
            const std::vector<float> s = states(*e);
            abnormal += countAbnormal(after) + countAbnormal(s.data(), s.size());
        }
        EXPECT_EQ(abnormal, 0);
        // Just the last sample of the second has to be exactly 0; before it an effect may still be
        // fading or emptying its delay.
        for (const auto& channel : after)
            EXPECT_EQ(channel.back(), 0.0f);
    }
}

TEST_F(BasicEffects, TheResamplerTurnsSilenceIntoZerosAndForgetsLoudNoise)
{
    DenormalsOn denormals;
    for (int32_t factor : { 2, 4 }) {
        for (bool upward : { true, false }) {
            SCOPED_TRACE(testing::Message() << factor << (upward ? " up" : " down"));
            QV::DSP::PolyphaseResampler r;
            ASSERT_TRUE(r.configure(44100.0f, upward ? factor : 1, upward ? 1 : factor, 1));
            // The shorter side is 512 frames either way: a factor of 4 turns 512 into 2048 going
            // up and 2048 into 512 going down.
            const int32_t in = upward ? 512 : 512 * factor, out = upward ? 512 * factor : 512;
            Signal loud = noise(1, in, 100.0f, 9);
            std::vector<float> result(size_t(out), 0.0f);
            const float* i = loud[0].data();
            float* o = result.data();
            {
                zt::CountAllocations allocations;
                r.run(&i, in, &o, out, 1, 0);
                EXPECT_EQ(allocations.count(), 0);
            }
            EXPECT_EQ(countAbnormal(result.data(), result.size()), 0);
            std::vector<float> zeros(size_t(in), 0.0f);
            i = zeros.data();
            r.run(&i, in, &o, out, 1, 0);
            // The first half may still hold what the filter remembers of the noise. From the
            // middle on, its history contains zeros alone, so the output has to be exactly 0.
            for (size_t k = size_t(out / 2); k < result.size(); ++k)
                ASSERT_EQ(result[k], 0.0f) << k;
        }
    }
}

// The blocks are written first, then syncEffectObjects builds the objects from them, and only
// after that can the objects be inspected and the chain rendered. The four slots run in order, so
// each effect works on the output of the one before.
TEST_F(BasicEffects, ABusChainBuiltFromItsBlocksLimitsScalesAndInverts)
{
    racktest::RackHarness h(1);
    BProgram& program = h.addInstrument(0);
    BInsertBus& bus = program.buses[0];
    BParFX* limiter = bus.effectBlocks.resetSlot(0);
    limiter->type = BParFX::kLimiter;
    limiter->limiter.inGain = 12.0f;
    limiter->limiter.rlsTime = 50.0f;
    BParFX* gainer = bus.effectBlocks.resetSlot(1);
    gainer->type = BParFX::kGainer;
    gainer->gainer.gain = 0.5f;
    // In a chain it adds its dry signal at this level to the wet one: none.
    gainer->outLevelDry = 0.0f;
    BParFX* inverter = bus.effectBlocks.resetSlot(2);
    inverter->type = BParFX::kInverter;
    inverter->inverter.phase = true;
    BParFX* compressor = bus.effectBlocks.resetSlot(3);
    compressor->type = BParFX::kCompressor;
    compressor->compressor.model = BParFXCompressor::kPro;
    compressor->compressor.threshold = -3.0f;
    // Ratio 1 leaves the level alone. The signal arrives at 0.5, about -6 dB, which is below the
    // -3 dB threshold as well.
    compressor->compressor.ratio = 1.0f;
    bus.syncEffectObjects(false, false, true, -1, false);

    auto* rendered = dynamic_cast<BEffectLimiter*>(bus.effectObject(0));
    ASSERT_NE(rendered, nullptr);
    // 12 dB gives a factor of exactly 4 here, where 10^(12/20) would give 3.98; the limit
    // arithmetic at the end of the test depends on it little, since either factor drives 0.5 well
    // past 1.
    EXPECT_EQ(rendered->inputFactor, 4.0f) << "the rendered object took its twin's settings";
    // The harness runs at 48000 Hz, so 50 ms are 2400 frames. Taking off ln 2 / 2400 of a value
    // per frame halves it in about that time.
    EXPECT_FLOAT_EQ(rendered->releaseCoefficient, 0.693147f / (0.05f * 48000.0f));
    ASSERT_NE(dynamic_cast<BEffectCompressor*>(bus.effectObject(3)), nullptr);
    EXPECT_EQ(static_cast<BEffectCompressor*>(bus.effectObject(3))->compressorMode, 2);

    h.renderer->beginBlock(h.facts);
    float last = 0.0f;
    // The input is fed again before each block. Twenty blocks let the levels settle and the
    // compressor's delay fill, and the very last sample is the one judged.
    for (int32_t block = 0; block < 20; ++block) {
        racktest::RackHarness::feedConstant(bus, 0, 0.5f);
        bus.runBlock(h.renderer->run(0), racktest::kFrames, nullptr);
        last = bus.buffers.element(0)->channel(1)[racktest::kFrames - 1];
    }
    // 0.5 × 4 limited to 1, halved, inverted; the compressor at ratio 1 adds
    // only its makeup of 0 dB and its delay.
    EXPECT_NEAR(last, -0.5f, 1e-3f);
}

} // namespace
