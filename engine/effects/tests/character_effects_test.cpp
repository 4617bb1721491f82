// The distortion, lo-fi, shaper, stereo modeller and send levels effects,
// built and configured the way the engine does (createEffect, the rate,
// applyBlock): their curves, holds, glides and pass-through, the low cut
// against scipy and the send glide against numpy.
#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/effect_spatial.h"
#include "engine/effects/tests/effect_test_rig.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/render/render_kernels.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <map>
#include <vector>

namespace {

using namespace fxtest;

// Most tests fill a BParFX block, get a configured effect from make, run a Signal through it in
// place and compare the result with a formula, a table or a Python model. The rest call the curve
// functions, the tables, the filter or the mixing kernel directly. Blocks are reused between the
// cases of a test, so a field that is not set again keeps its last value. Glide tests apply a
// block a second time without a reset, because a reset effect starts at its settings. Equality is
// exact where samples must pass untouched, and has a tolerance where arithmetic rounds.
class CharacterEffects : public Effects {
protected:
    // The effects go back to the pools before the pools go.
    void TearDown() override
    {
        // Members are destroyed only after TearDown has returned, so without this clear the slots
        // would still hold their effects while the base class tears down.
        slots.clear();
        Effects::TearDown();
    }

    // An effect of `type` as the engine builds it for a group at `rate`,
    // with `block` applied and then reset, as a chain starts it.
    template <class T>
    T* make(int32_t type, BParFX& block, float rate = 44100.0f, int32_t channels = 2)
    {
        // A list keeps its elements in place as it grows, so slots handed out by earlier calls
        // stay valid when a test makes several effects.
        slots.emplace_back();
        BSoundObjSlot& slot = slots.back();
        // The shift binds tighter than the or, so type 3 gives 0x40300. EXPECT records a failure
        // but does not return, so the cast below still runs.
        EXPECT_TRUE(services.createEffect(slot, 0x40000 | type << 8, BEffectOwner::group, channels));
        auto* effect = dynamic_cast<T*>(slot.object);
        // The cast gives null when the slot is empty or holds an effect of another class.
        if (!effect)
            return nullptr;
        effect->setSampleRate(rate);
        effect->setChannelCount(channels);
        // The block is taken by reference, so the type written here stays in the caller's block.
        // Tests that later call applyBlock themselves rely on that.
        block.type = type;
        services.applyBlock(*effect, block);
        // The reset must follow the block: tests that compare sample 0 with the final curve need
        // an effect that is already at its settings, with no glide towards them.
        effect->reset();
        return effect;
    }

    BEffectServices services;
    std::list<BSoundObjSlot> slots;
    Rig rig;
};

// Both ends are included, so the step is (to - from) / (frames - 1) and frames must be at least 2.
// With 2001 frames from -1 to 1, index 1000 is exactly 0.
std::vector<float> rampSignal(int32_t frames, float from, float to)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        v[size_t(i)] = from + (to - from) * float(i) / float(frames - 1);
    return v;
}

// --- Distortion ---------------------------------------------------------------

TEST_F(CharacterEffects, DistortionCurves)
{
    const std::vector<float> xs = {-0.9f, -0.3f, -0.2f, -1e-5f, 0.0f, 1e-5f, 0.1f, 0.2499f, 0.3f, 0.9f};
    for (float x : xs) {
        EXPECT_EQ(BEffectDist::tube(x, 0.0f), x) << "drive 0 tube is the identity: " << x;
        EXPECT_FLOAT_EQ(BEffectDist::transistor(x, 0.0f), x) << "drive 0 transistor is the identity: " << x;
    }
    // 0.25 itself is in the list, so the pass-through range includes its edge.
    for (float x : {0.25f, 0.5f, 1.5f, -0.26f, -0.9f})
        EXPECT_EQ(BEffectDist::transistor(x, 1.0f), x) << "beyond 0.25 the transistor passes " << x;
    // The transistor's quiet end: 2^-12 maps to the threshold h = 2^-4 at
    // full drive, and h back to 2^-12 on the negative half.
    EXPECT_NEAR(BEffectDist::transistor(0.000244140625f, 1.0f), 0.0625f, 1e-6f);
    EXPECT_NEAR(BEffectDist::transistor(-0.0625f, 1.0f), -0.000244140625f, 1e-8f);
    // Drive 1 tube shapes both halves fully (h = l = 1): s(0.5) = 0.75.
    EXPECT_NEAR(BEffectDist::tube(0.5f, 1.0f), 1.0f - 0.25f * 0.25f * 0.25f, 1e-6f);
    // The halves are shaped differently: +0.5 gives 1 - 0.015625 = 0.984375, while -0.5 gives
    // -0.421875.
    EXPECT_NEAR(BEffectDist::tube(-0.5f, 1.0f), -0.75f * 0.75f * 0.75f, 1e-6f);

    // Through the effect: drive 0 with the tone filter open differs from
    // the input only by the low cut, the same for both curves.
    BParFX block;
    block.distortion.drive = 0.0f;
    block.distortion.damping = 0.0f;
    // The copy is taken before either run, because runInPlace overwrites its signal. Both curves
    // therefore get the same noise.
    Signal tube = noise(2, 4096, 0.5f), transistor = tube;
    block.distortion.type = BParFXDistortion::kTube;
    runInPlace(*make<BEffectDist>(BParFX::kDistortion, block), rig, tube);
    block.distortion.type = BParFXDistortion::kTransistor;
    auto* dist = make<BEffectDist>(BParFX::kDistortion, block);
    runInPlace(*dist, rig, transistor);
    EXPECT_EQ(tube, transistor);
    dist->setSampleRate(48000.0f);
    EXPECT_EQ(dist->distortionMode, BEffectDist::kModeTransistor) << "the curve survives a new rate";
}

TEST_F(CharacterEffects, DistortionLowCutIsTheTwoPoleHighPassAt7_5Hz)
{
    BParFX block;
    auto* dist = make<BEffectDist>(BParFX::kDistortion, block);
    // 65536 samples at 44.1 kHz space the FFT bins about 0.67 Hz apart, fine enough to follow a
    // curve with a 7.5 Hz corner.
    constexpr int32_t kFrames = 1 << 16;
    std::vector<float> impulse(kFrames, 0.0f);
    impulse[0] = 1.0f;
    // This is the effect's own filter, already tuned by make for 44.1 kHz. Driving it alone keeps
    // the other stages out of the measurement, and it is cut to one channel because only channel 0
    // gets buffers.
    BFilter2PoleHP& hp = dist->highPass;
    hp.setChannelCount(1);
    // Input and output are the same buffer, so the impulse is replaced by the filter's impulse
    // response.
    hp.setInput(impulse.data(), 0);
    hp.setOutput(impulse.data(), 0);
    hp.processRun(rig.context, 0, kFrames, true);
    // The script takes the spectrum of the response and prints the largest gap in dB to a
    // second-order Butterworth high-pass. The mask drops the bins up to 20 Hz, among them DC,
    // where the reference gain is zero and its logarithm is not finite.
    const std::vector<double> worst = voicestest::pythonNumbers(
        "import numpy as np\nfrom scipy import signal\n"
        "h = np.array([" + pythonList(impulse) + "])\n"
        "H = np.fft.rfft(h)\nf = np.fft.rfftfreq(len(h), 1 / 44100.0)\n"
        "b, a = signal.butter(2, 7.5, 'highpass', fs=44100.0)\n"
        "w, R = signal.freqz(b, a, worN=f, fs=44100.0)\n"
        "m = f > 20\n"
        "d = np.abs(20 * np.log10(np.abs(H[m])) - 20 * np.log10(np.abs(R[m])))\n"
        "print(d.max())\n");
    ASSERT_EQ(worst.size(), 1u);
    EXPECT_LT(worst[0], 0.1);
}

// --- Lo-fi ------------------------------------------------------------------------

// The lengths of the runs of equal values.
std::vector<int32_t> holdRunLengths(const std::vector<float>& v)
{
    // The last run is never stored, since the end of the signal may have cut it short: {1, 1, 2,
    // 2, 2, 3} gives {2, 3}. A signal without a change gives an empty list.
    std::vector<int32_t> runs;
    int32_t length = 1;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i] == v[i - 1]) {
            ++length;
        } else {
            runs.push_back(length);
            length = 1;
        }
    }
    return runs;
}

TEST_F(CharacterEffects, LoFiQuantisesAndHolds)
{
    BParFX block;
    block.lofi.bits = 0.5f;
    block.lofi.downSample = 1.0f;
    block.lofi.noiseLevel = 0.0f;
    auto* lofi = make<BEffectLoFi>(BParFX::kLoFi, block);
    EXPECT_EQ(lofi->quantiseSteps, 256.0f);
    Signal s = {rampSignal(4096, -1.0f, 1.0f), rampSignal(4096, 0.3f, -0.3f)};
    const Signal in = s;
    runInPlace(*lofi, rig, s);
    // Truncation goes towards zero on both sides: 0.3 * 256 = 76.8 becomes 76 / 256 = 0.296875,
    // and -0.3 becomes -0.296875.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[c].size(); i += 7)
            EXPECT_EQ(s[c][i], std::trunc(in[c][i] * 256.0f) / 256.0f) << c << " " << i;

    struct Case {
        float rate;
        bool integer;
        int32_t shortest, longest;
        double mean;
    };
    // A hold lasts 1 / rate samples. A rate of 1 / 9.8 mixes nines and tens, four tens to each
    // nine on average, and the integer switch cuts it to a steady 9. A rate of 0.0001 would hold
    // for 10000 samples but stops at 882, which is 20 ms at 44.1 kHz.
    for (const Case& k : {Case{0.1f, false, 10, 10, 10.0}, Case{1.0f / 9.8f, false, 9, 10, 9.8},
                          Case{1.0f / 9.8f, true, 9, 9, 9.0}, Case{0.0001f, false, 882, 882, 882.0}}) {
        block.lofi.bits = 1.0f;
        block.lofi.downSample = k.rate;
        block.lofi.shIsInteger = k.integer;
        auto* held = make<BEffectLoFi>(BParFX::kLoFi, block);
        // The long hold needs 882 * 30 = 26460 frames to yield about 30 runs, enough for the
        // minimum of 20 below.
        const int32_t frames = k.mean > 100 ? 882 * 30 : 10000;
        // Neighbouring samples of a ramp differ, so equal neighbours in the output can come only
        // from holding.
        Signal r = {rampSignal(frames, 0.0f, 1.0f), rampSignal(frames, 0.0f, 1.0f)};
        runInPlace(*held, rig, r, 300);
        std::vector<int32_t> runs = holdRunLengths(r[0]);
        runs.erase(runs.begin()); // the first hold starts before the first sample
        ASSERT_GE(runs.size(), 20u) << k.rate;
        if (runs.size() > 1000)
            runs.resize(1000);
        double sum = 0.0;
        for (int32_t n : runs) {
            EXPECT_GE(n, k.shortest) << k.rate;
            EXPECT_LE(n, k.longest) << k.rate;
            sum += n;
        }
        EXPECT_NEAR(sum / double(runs.size()), k.mean, 0.01) << k.rate << " " << k.integer;
        EXPECT_EQ(r[0], r[1]) << "all channels hold in step";
    }
}

TEST_F(CharacterEffects, LoFiWithEveryStageOffIsTheInputAndItsNoiseRepeatsFromASeed)
{
    BParFX block;
    block.lofi.bits = 1.0f;
    block.lofi.downSample = 1.0f;
    block.lofi.noiseLevel = 0.0f;
    auto* lofi = make<BEffectLoFi>(BParFX::kLoFi, block);
    Signal s = noise(2, 3000, 0.7f);
    const Signal in = s;
    runInPlace(*lofi, rig, s);
    EXPECT_EQ(s, in);

    // Bits and downSample are still 1 from above, so the noise is the only stage at work.
    block.lofi.noiseLevel = 1.0f;
    block.lofi.noiseColor = 1.0f;
    std::vector<Signal> runs;
    for (int32_t pass = 0; pass < 2; ++pass) {
        auto* noisy = make<BEffectLoFi>(BParFX::kLoFi, block);
        // The seed is set after make, so both passes start their noise from the same state
        // whatever happened during the setup.
        noisy->noiseSeed = 1234;
        Signal quiet = constant(2, 2000, 0.0f);
        runInPlace(*noisy, rig, quiet);
        runs.push_back(quiet);
    }
    EXPECT_EQ(runs[0], runs[1]);
    float peak = 0.0f;
    for (float v : runs[0][0])
        peak = std::max(peak, std::fabs(v));
    // The input was silent, so the peak is that of the noise alone. The lower bound also shows
    // that the two equal runs were not just two silent ones.
    EXPECT_GT(peak, 0.005f);
    EXPECT_LE(peak, 0.075f);
}

// --- Shaper -----------------------------------------------------------------------

TEST_F(CharacterEffects, ShaperTypeZeroCurves)
{
    BParFX block;
    Signal s = {rampSignal(2001, -1.0f, 1.0f), rampSignal(2001, 0.77f, -0.77f)};
    const Signal in = s;
    block.shaper.type = 0;
    block.shaper.shape = 0.0f;
    runInPlace(*make<BEffectShaper>(BParFX::kShaper, block), rig, s);
    EXPECT_EQ(s, in) << "Satur 0 is transparent";

    block.shaper.shape = 1.0f;
    s = in;
    runInPlace(*make<BEffectShaper>(BParFX::kShaper, block), rig, s);
    for (size_t i = 0; i < in[0].size(); ++i) {
        const float x = in[0][i];
        // At full Satur the curve reaches its limit at 0.25: from there on the output is exactly 1
        // with the sign of the input, and below it stays under 1.
        if (std::fabs(x) >= 0.25f) {
            EXPECT_EQ(s[0][i], std::copysign(1.0f, x)) << x;
        } else {
            EXPECT_LT(std::fabs(s[0][i]), 1.0f) << x;
        }
    }

    block.shaper.shape = -1.0f;
    s = in;
    runInPlace(*make<BEffectShaper>(BParFX::kShaper, block), rig, s);
    // The other end is a cubic scaled to keep 1 at 1: 0.5 gives (0.125 + 0.05) / 1.1, about 0.159.
    for (size_t i = 0; i < in[0].size(); ++i) {
        const double x = in[0][i];
        EXPECT_NEAR(s[0][i], (x * x * x + 0.1 * x) / 1.1, 1e-6) << x;
    }

    // The neutral setting depends on the type: types 1 and 2 pass the input at -1, where type 0
    // applies its cubic and is neutral at 0.
    for (int32_t type : {1, 2}) {
        block.shaper.type = type;
        block.shaper.shape = -1.0f;
        s = in;
        runInPlace(*make<BEffectShaper>(BParFX::kShaper, block), rig, s);
        EXPECT_EQ(s, in) << "Satur -1 bypasses type " << type;
    }
}

TEST_F(CharacterEffects, ShaperTables)
{
    const BEffectShaper::Tables& t = BEffectShaper::tables();
    struct Row {
        int32_t row;
        float values[5];
    };
    // A column c stands for an input level of c / 127, as row 0, the straight line, shows below.
    // Column 64 is about 0.504 there and has risen to 0.891 in row 25.
    const int32_t columns[5] = {1, 4, 16, 64, 127};
    for (const Row& r : {Row{25, {0.0334f, 0.1269f, 0.4126f, 0.8910f, 1.0f}}, Row{50, {0.1534f, 0.4801f, 0.9270f, 1.0f, 1.0f}}})
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_NEAR(t.curves[r.row][columns[k]], r.values[k], 1e-4f) << r.row << " " << columns[k];
    for (int32_t c = 0; c < 128; ++c) {
        EXPECT_FLOAT_EQ(t.curves[0][c], float(c) / 127.0f);
        for (int32_t r = 1; r < 51; ++r) {
            // The small slack allows for rounding where neighbouring rows nearly meet, as they do
            // at the top end, where rows 25 and 50 both reach 1.
            EXPECT_GE(t.curves[r][c], t.curves[r - 1][c] - 1e-6f) << "higher rows bend upward " << r << " " << c;
            if (c > 0) {
                EXPECT_GE(t.curves[r][c], t.curves[r][c - 1]) << "each curve rises " << r << " " << c;
            }
        }
    }
    EXPECT_NEAR(t.makeup[0], 0.99569f, 1e-5f);
    EXPECT_NEAR(t.makeup[5], 0.9582f, 1e-5f);
    EXPECT_NEAR(t.makeup[25], 0.8330f, 1e-5f);
    EXPECT_NEAR(t.makeup[50], 0.6773f, 1e-5f);
    EXPECT_NEAR(t.preGain[127], 99.93f, 0.01f);
    const std::map<int32_t, float> outputGains = {{0, 1.0f}, {8, 0.7755f}, {32, 0.3884f}, {64, 0.2242f}, {120, 0.1453f}, {127, 0.1453f}};
    for (const auto& [k, g] : outputGains)
        EXPECT_NEAR(t.outputGain[k], g, 1e-5f) << k;
    EXPECT_NEAR(t.mix[2], 0.630f, 1e-6f);
    EXPECT_EQ(t.mix[4], 1.0f);
}

TEST_F(CharacterEffects, ShaperGlidesToItsRowAndATypeSwitchResets)
{
    BParFX block;
    block.shaper.type = 1;
    block.shaper.shape = 0.0f;
    auto* shaper = make<BEffectShaper>(BParFX::kShaper, block);
    // A new rate starts the position at 0; the parameters applied again
    // glide it to row 25 in about 50 ms.
    shaper->setSampleRate(44100.0f);
    services.applyBlock(*shaper, block);
    // Applying the block sets only the target here; the position moves once samples are processed.
    EXPECT_EQ(shaper->currentModeValue, 0.0f);
    // 1102 and 1103 samples add up to 2205, which is 50 ms. If each sample closes a fixed share of
    // the gap and 1 % is left at the end, 10 % is left half way, a position near 22.5 and so below
    // 24.
    Signal s = noise(2, 1102, 0.3f);
    runInPlace(*shaper, rig, s, 64);
    EXPECT_LT(shaper->currentModeValue, 24.0f) << "half way through the glide";
    s = noise(2, 1103, 0.3f);
    runInPlace(*shaper, rig, s, 64);
    EXPECT_GT(shaper->currentModeValue, 24.6f) << "99 % of the way after 50 ms";
    EXPECT_LE(shaper->currentModeValue, 25.0f);
    s = noise(2, 4410, 0.3f);
    runInPlace(*shaper, rig, s, 64);
    // Equality is exact because the glide must land on its target, not just come close.
    EXPECT_EQ(shaper->currentModeValue, 25.0f);
    EXPECT_EQ(shaper->recomputeFlag, 0) << "the glide stops at its target";
    // The gains have to move away from 1 here, or the check after the type switch could not tell a
    // reset from gains that never changed.
    EXPECT_NE(shaper->runningGains[0], 1.0f);

    block.shaper.type = 2;
    block.shaper.shape = 0.5f;
    services.applyBlock(*shaper, block);
    EXPECT_EQ(shaper->runningGains[0], 1.0f);
    EXPECT_EQ(shaper->runningGains[1], 1.0f);
    // No samples run between the switch and this check, so applyBlock itself moves the position,
    // to 31.75 + 63.5 = 95.25, without a glide.
    EXPECT_EQ(shaper->currentModeValue, 0.25f * 127.0f + 63.5f) << "the position takes its new target";
}

// --- Stereo modeller --------------------------------------------------------------

TEST_F(CharacterEffects, StereoWidthsAndPan)
{
    const Signal in = noise(2, 2048, 0.5f, 7);
    BParFX block;
    struct Case {
        float spread, pan;
        float (*left)(float l, float r);
        float (*right)(float l, float r);
    };
    // Spread -1 folds both sides to their average, and 1 pushes them apart: 0.5 and 0.1 become 0.9
    // and -0.3. Pan only turns down the side it moves away from, so 1 silences the left and -0.5
    // halves the right.
    const Case cases[] = {
        {0.0f, 0.0f, [](float l, float) { return l; }, [](float, float r) { return r; }},
        {-1.0f, 0.0f, [](float l, float r) { return (l + r) * 0.5f; }, [](float l, float r) { return (l + r) * 0.5f; }},
        {1.0f, 0.0f, [](float l, float r) { return 2 * l - r; }, [](float l, float r) { return 2 * r - l; }},
        {0.0f, 1.0f, [](float, float) { return 0.0f; }, [](float, float r) { return r; }},
        {0.0f, -0.5f, [](float l, float) { return l; }, [](float, float r) { return 0.5f * r; }},
    };
    for (const Case& k : cases) {
        block.stereoSpread.spread = k.spread;
        block.stereoSpread.pan = k.pan;
        block.stereoSpread.pseudo = false;
        Signal s = in;
        runInPlace(*make<BEffectStereo>(BParFX::kStereoSpread, block), rig, s);
        for (size_t i = 0; i < in[0].size(); ++i) {
            EXPECT_NEAR(s[0][i], k.left(in[0][i], in[1][i]), 1e-6f) << k.spread << " " << k.pan << " " << i;
            EXPECT_NEAR(s[1][i], k.right(in[0][i], in[1][i]), 1e-6f) << k.spread << " " << k.pan << " " << i;
        }
        if (k.spread == 0.0f && k.pan == 0.0f) {
            EXPECT_EQ(s, in) << "neutral settings are bit for bit transparent";
        }
    }
}

TEST_F(CharacterEffects, StereoPseudoStereoDelayAndWidthGlide)
{
    BParFX block;
    block.stereoSpread.spread = 1.0f;
    block.stereoSpread.pseudo = true;
    // The delay is 10 ms, 441 samples at 44.1 kHz. At 192 kHz that would be 1920, but it stops at
    // 1023.
    for (const auto& [rate, delay] : {std::pair{44100.0f, 441}, std::pair{192000.0f, 1023}}) {
        Signal s = constant(2, 2048, 0.0f);
        // The impulses differ in place and height, so a leak between the channels would show. At
        // 44.1 kHz the right one must appear at 5 + 441 = 446 and nowhere else.
        s[1][5] = 1.0f;
        s[0][9] = 0.5f;
        runInPlace(*make<BEffectStereo>(BParFX::kStereoSpread, block, rate), rig, s, 100);
        EXPECT_EQ(s[0][9], 0.5f) << "the left passes unchanged";
        for (int32_t i = 0; i < 2048; ++i)
            EXPECT_EQ(s[1][size_t(i)], i == 5 + delay ? 1.0f : 0.0f) << rate << " " << i;
    }

    // A width step from 0.5 to 1 settles as (1 - 1/180)^n: with L = 1 and
    // R = 0 the left output is 2 - (1 - 1/180)^n.
    block.stereoSpread.spread = 0.0f;
    block.stereoSpread.pseudo = false;
    auto* stereo = make<BEffectStereo>(BParFX::kStereoSpread, block);
    block.stereoSpread.spread = 1.0f;
    // No reset follows, so the width starts at the old setting and glides.
    services.applyBlock(*stereo, block);
    Signal s = {std::vector<float>(1500, 1.0f), std::vector<float>(1500, 0.0f)};
    runInPlace(*stereo, rig, s, 256);
    // Sample 0 still has the old width and gives 1; sample 180 gives about 1.633.
    for (int32_t n : {0, 1, 10, 180, 500, 1499})
        EXPECT_NEAR(s[0][size_t(n)], 2.0 - std::pow(1.0 - 1.0 / 180.0, n), 1e-4) << n;
}

// --- Send levels ------------------------------------------------------------------

TEST_F(CharacterEffects, SendLevelsApplyAtOnceAndACopyGlidesTheFeed)
{
    BParFX block;
    for (int32_t i = 0; i < BParFXSendLevels::kLevels; ++i)
        block.sendLevels.levels[i] = 0.1f * float(i);
    block.sendLevels.sideChainLevels[16] = 0.5f;
    auto* twin = make<BEffectSends>(BParFX::kSendLevels, block);
    for (int32_t i = 0; i < BParFXSendLevels::kLevels; ++i) {
        // The expected value repeats the float expression that filled the block, so an exact
        // comparison holds.
        EXPECT_EQ(twin->sends[i].target, 0.1f * float(i));
        EXPECT_EQ(twin->sends[i].running, 0.1f * float(i)) << "a block takes effect at once";
    }
    EXPECT_EQ(twin->sideChains[16].running, 0.5f);

    block.sendLevels.levels[0] = 1.0f;
    auto* audio = make<BEffectSends>(BParFX::kSendLevels, block);
    // The new level goes to the twin only; the effect called audio learns of it through
    // copyParameters, with its running gain still at 1.
    block.sendLevels.levels[0] = 0.25f;
    services.applyBlock(*twin, block);
    audio->copyParameters(*twin);
    EXPECT_EQ(audio->sends[0].target, 0.25f);
    EXPECT_EQ(audio->sends[0].running, 1.0f) << "a copy changes only the targets";

    // The feed of a block: the gain glides 1/1800 of the way per sample.
    std::vector<float> ones(1000, 1.0f), fed(1000, 0.0f);
    // With an input of ones and a zeroed destination, each fed sample is the gain that was used
    // for it.
    MixWithSmoothedGain(fed.data(), ones.data(), &audio->sends[0].running, audio->sends[0].target, nullptr, 1000,
                        true);
    const std::vector<double> model = voicestest::pythonNumbers(
        "import numpy as np\n"
        "n = np.arange(1000)\nprint(' '.join(repr(v) for v in 0.25 + 0.75 * (1 - 1 / 1800.0) ** n))\n");
    ASSERT_EQ(model.size(), fed.size());
    for (size_t i = 0; i < fed.size(); ++i)
        EXPECT_NEAR(fed[i], model[i], 2e-5) << i;
    // The kernel writes the gain back through the pointer, so a following block can carry on from
    // it. After 1000 samples it is about 0.680, still well short of 0.25.
    EXPECT_NEAR(audio->sends[0].running, 0.25 + 0.75 * std::pow(1 - 1 / 1800.0, 1000), 2e-5);
}

} // namespace
