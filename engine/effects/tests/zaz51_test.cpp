// The Zaz51 amplifier: its control routines, its three analog networks
// against scipy's bilinear transform, the crossfaded redesigns at 32-frame
// boundaries, and what every amplifier model must do with silence, a tone
// and loud noise.
#include "circuit_test_support.h"
#include "effect_test_rig.h"

#include "engine/effects/amps/effect_zaz51.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace fxtest;
using circuittest::peakOf;
using Zaz51Amp = Effects;

std::unique_ptr<BEffectZaz51> makeZaz(float rate = 44100.0f)
{
    auto zaz = std::make_unique<BEffectZaz51>();
    zaz->setSampleRate(rate);
    return zaz;
}

void setAllControls(BEffectZaz51& z, float v, bool switches, bool mono = false)
{
    // The order is four switches, eight controls, then mono. Of the switches the first selects
    // lead and the second is bright; the controls begin with the rhythm and lead pre-gains, and
    // the sixth is the post gain.
    z.setControls(switches, switches, switches, switches, v, v, v, v, v, v, v, v, mono);
}

std::string exact(double v)
{
    char text[40];
    // Seventeen significant digits are enough for Python to read back the same double, so the
    // script works on exactly the numbers held here. The longest such text, with sign and
    // exponent, is 24 characters.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

TEST_F(Zaz51Amp, ControlsSetTheirTargets)
{
    auto zaz = makeZaz();
    // A reference to the live targets, so each check below sees the latest setControls call. A
    // copy would keep the state from before the first one.
    const auto& t = zaz->glide.target;
    EXPECT_EQ(t[0].lane[1], BEffectZaz51::kBrightOff) << "bright off after reset";
    EXPECT_FLOAT_EQ(zaz->leadTaper, 0.0543478f);

    zaz->setControls(false, true, false, false, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    EXPECT_EQ(t[0].lane[1], 1.0f);
    EXPECT_EQ(t[6].lane[0], 0.0f) << "no rhythm pre-gain passes nothing";
    zaz->setControls(false, true, false, false, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    EXPECT_GT(t[6].lane[0], 0.0f);

    // The telling points of the first curve set, read at 10 × pre-gain.
    const float omega = zaz->omega;
    // Turns a pitch into a filter coefficient: its frequency times omega, limited to 1.
    auto note = [omega](float n) { return std::min(1.0f, QV::DSP::exp2PitchHz(n) * omega); };
    // The curves are read at 10 times the pre-gain, so these four settings hit positions 0, 1, 2
    // and 3. The level is stored as gain minus 1: -9 dB is a gain of 0.355 and a target of -0.645.
    for (const auto& [r, n1, n2, db1] : {std::tuple{0.0f, 67.5f, 96.5f, -9.0f}, std::tuple{0.1f, 67.5f, 96.5f, -8.0f},
             std::tuple{0.2f, 66.0f, 95.0f, -7.3f}, std::tuple{0.3f, 66.0f, 95.0f, -7.3f}}) {
        zaz->setControls(false, true, false, false, r, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
        EXPECT_NEAR(t[0].lane[3], note(n1), 1e-6f) << r;
        EXPECT_NEAR(t[1].lane[2], note(n2), 1e-6f) << r;
        EXPECT_NEAR(t[2].lane[2], QV::DSP::exp2LevelGain(db1) - 1.0f, 1e-6f) << r;
    }

    // Post gain 0: no tone-stack numerator; a lead pre-gain of 0 or 1
    // drops the lead network's order.
    zaz->setControls(false, true, false, false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, false);
    EXPECT_EQ(zaz->postTaper, 0.0f);
    double n[5], d[5];
    zaz->toneStackNetwork(n, d);
    for (double b : n)
        EXPECT_EQ(b, 0.0);
    for (float leadValue : {0.0f, 1.0f}) {
        zaz->setControls(false, true, false, false, 0.5f, leadValue, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
        // The arrays are indexed by the power of s, so a zero d[4] means the denominator has
        // fallen from fourth to third order. A design that divided by this coefficient would break
        // at both ends of the control.
        zaz->leadNetwork(n, d);
        EXPECT_EQ(n[3], 0.0) << leadValue;
        EXPECT_EQ(d[4], 0.0) << leadValue;
    }
    // Setting the controls only marks the lead network for redesign. The flag is still up here
    // because nothing has been rendered or reset since.
    EXPECT_TRUE(zaz->leadFlag);
}

// The stored designs, read back from their layout, against scipy's
// bilinear transform of the same analog networks at 4 × 44.1 kHz; and the
// magnitude responses by freqz.
TEST_F(Zaz51Amp, TheNetworksAreTheBilinearTransformsOfTheirAnalogForms)
{
    auto zaz = makeZaz();
    const double rate = zaz->oversampledRate;
    std::string script = "import numpy as np\nfrom scipy import signal\n"
                         "f = np.geomspace(20, 20000, 40)\n";
    std::vector<std::vector<double>> ours;
    const std::vector<std::array<float, 6>> pots = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
        {1.0f, 0.0f, 1.0f, 0.2f, 0.9f, 0.1f}, {0.3f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}};
    for (const auto& p : pots) {
        // The fifth value of a set is used twice, for the lead pre-gain and for the seventh
        // control. The rhythm pre-gain stays at 0.5.
        zaz->setControls(true, true, false, false, 0.5f, p[4], p[0], p[1], p[2], p[3], p[4], p[5], false);
        // Brings the pending redesigns into effect at once, without rendering or waiting for
        // crossfades, so the designs read below belong to this set.
        zaz->reset();
        for (int32_t bank : {BEffectZaz51::kBankB, BEffectZaz51::kBankA, BEffectZaz51::kBankC}) {
            double n[5], d[5];
            int32_t order = 4;
            if (bank == BEffectZaz51::kBankB) {
                zaz->toneStackNetwork(n, d);
            } else if (bank == BEffectZaz51::kBankA) {
                zaz->leadNetwork(n, d);
            } else {
                zaz->resonanceNetwork(n, d);
                order = 3;
            }
            const double* c = zaz->designs[bank][0];
            // The stored order is interleaved: the numerator's b0 to b4 lie at 0, 2, 4, 3 and 5,
            // and the feedback terms a1 to a4 at 6, 8, 7 and 9. The feedback terms are stored
            // negated and a0 is implied, so signs are turned back and the 1 is added.
            const std::vector<double> b = {c[0], c[2], c[4], c[3], c[5]};
            const std::vector<double> a = {1.0, -c[6], -c[8], -c[7], -c[9]};
            ours.push_back(b);
            ours.back().insert(ours.back().end(), a.begin(), a.end());
            std::string num = "[", den = "[";
            // Scipy expects the highest power first, while the arrays start with the constant
            // term, so this runs downwards.
            for (int32_t k = order; k >= 0; --k) {
                num += exact(n[k]) + ",";
                den += exact(d[k]) + ",";
            }
            // The third-order network yields four coefficients on each side. Padding with zeros to
            // five makes every case print ten numbers in the same places as the stored design.
            script += "b, a = signal.bilinear(" + num + "], " + den + "], fs=" + exact(rate) + ")\n"
                + "b = np.concatenate([b, np.zeros(5 - len(b))]); a = np.concatenate([a, np.zeros(5 - len(a))])\n"
                + "print(*b, *a)\n";
            std::string ob = "[", oa = "[";
            for (int32_t k = 0; k < 5; ++k) {
                ob += exact(b[size_t(k)]) + ",";
                oa += exact(a[size_t(k)]) + ",";
            }
            // Adds an eleventh number per case: the largest difference in dB between the two
            // responses over 40 frequencies from 20 Hz to 20 kHz. The added 1e-300 keeps the
            // logarithm finite where a response is 0.
            script += "w, h1 = signal.freqz(b, a, worN=f, fs=" + exact(rate) + ")\n" + "w, h2 = signal.freqz(" + ob
                + "], " + oa + "], worN=f, fs=" + exact(rate) + ")\n"
                + "print(np.max(np.abs(20*np.log10(np.abs(h1)+1e-300) - 20*np.log10(np.abs(h2)+1e-300))))\n";
        }
    }
    const std::vector<double> expected = voicestest::pythonNumbers(script);
    // Must hold before any indexing: a script that failed or printed too little would otherwise
    // send the loops past the end.
    ASSERT_EQ(expected.size(), ours.size() * 11);
    for (size_t k = 0; k < ours.size(); ++k) {
        // The tolerance follows the largest coefficient of the case. Measured against itself, a
        // coefficient that is almost 0 would demand more precision than rounding leaves.
        double scale = 0.0;
        for (size_t i = 0; i < 10; ++i)
            scale = std::max(scale, std::fabs(expected[k * 11 + i]));
        for (size_t i = 0; i < 10; ++i)
            EXPECT_NEAR(ours[k][i], expected[k * 11 + i], 1e-9 * std::max(scale, 1e-300)) << "set " << k << " " << i;
        EXPECT_LT(expected[k * 11 + 10], 0.01) << "set " << k << ": dB";
    }
}

// A change of the resonance network while its crossfade still runs waits
// for the first 32-frame boundary after the crossfade has ended.
TEST_F(Zaz51Amp, ARedesignDuringACrossfadeWaitsForTheNextBoundaryAfterIt)
{
    Rig rig;
    auto zaz = makeZaz();
    Signal s = constant(1, 64, 0.0f);
    runInPlace(*zaz, rig, s, 32);
    zaz->setControls(false, false, false, false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f, false);
    Signal one = constant(1, 32, 0.0f);
    runInPlace(*zaz, rig, one, 32);
    // Lanes are numbered through all glide vectors, four to each, so 5 * 4 is the first lane of
    // vector 5. It holds the position of this crossfade, which ends at 1.
    ASSERT_TRUE(zaz->glide.laneGliding(5 * 4)) << "the first redesign crossfades";
    EXPECT_EQ(zaz->glide.current[5].lane[0] < 1.0f, true);
    // One coefficient of the current design serves as its fingerprint. It has to stay the same
    // until the waiting change is applied.
    const double before = zaz->designs[BEffectZaz51::kBankC][0][2];
    zaz->setControls(false, false, false, false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.9f, false);
    ASSERT_TRUE(zaz->resonanceFlag);
    int32_t blocks = 0;
    // Blocks of 32 frames put one boundary in each pass, so the design can be checked between
    // boundaries. The limit of 200 keeps a glide that never ends from hanging the test.
    while (zaz->glide.laneGliding(5 * 4) && blocks < 200) {
        EXPECT_EQ(zaz->designs[BEffectZaz51::kBankC][0][2], before) << blocks;
        runInPlace(*zaz, rig, one, 32);
        ++blocks;
    }
    ASSERT_LT(blocks, 200);
    // The boundary that ended the glide came before the redesign check of
    // the next one, which now applies it.
    EXPECT_TRUE(zaz->resonanceFlag);
    runInPlace(*zaz, rig, one, 32);
    EXPECT_FALSE(zaz->resonanceFlag);
    EXPECT_NE(zaz->designs[BEffectZaz51::kBankC][0][2], before);
    // Slot 0 holds the current design and slot 1 the one it replaced. Overwriting them during a
    // running crossfade would change a filter that is still heard, which is why the change has to
    // wait.
    EXPECT_EQ(zaz->designs[BEffectZaz51::kBankC][1][2], before) << "the replaced design fades out";
}

TEST_F(Zaz51Amp, SilenceGivesExactSilenceAtEveryRateAndCorner)
{
    Rig rig;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float v : {0.0f, 0.5f, 1.0f})
            for (bool switches : {false, true}) {
                BEffectZaz51 zaz;
                zaz.setSampleRate(rate);
                setAllControls(zaz, v, switches);
                zaz.setSupply(v);
                Signal s = constant(2, 2048, 0.0f);
                // Blocks of 300 frames are no multiple of 32, so the boundaries for redesigns fall
                // inside blocks as well as at their edges.
                runInPlace(zaz, rig, s, 300);
                // Peaks can't be negative, so the sum is 0 only if both channels are.
                EXPECT_EQ(peakOf(s[0]) + peakOf(s[1]), 0.0f) << rate << " " << v << " " << switches;
            }
}

TEST_F(Zaz51Amp, ATonePassesAndLoudNoiseAtTheExtremesStaysNormal)
{
    Rig rig;
    for (bool leadOn : {false, true}) {
        auto zaz = makeZaz();
        zaz->setControls(leadOn, true, false, false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true);
        Signal s = circuittest::sineWave(1, 44100 + 8192, 44100.0f, 1000.0f, 0.2f);
        runInPlace(*zaz, rig, s, 512);
        EXPECT_EQ(countAbnormal(s), 0) << leadOn;
        const circuittest::Harmonics h = circuittest::harmonicsOf(s[0]);
        EXPECT_GT(h.fundamentalDb, -60.0) << leadOn << " peak " << peakOf(s[0], 22050);
    }
    // Declared after the tone loop, so it covers the noise from here to the end of the test and
    // not the tones above.
    DenormalsOn denormals;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (float v : {0.0f, 1.0f}) {
            auto zaz = makeZaz(rate);
            setAllControls(*zaz, v, v > 0.5f, v > 0.5f);
            zaz->setSupply(v);
            Signal s = noise(2, 8192, 8.0f, 3);
            runInPlace(*zaz, rig, s, 512);
            EXPECT_EQ(countAbnormal(s), 0) << rate << " " << v;
            EXPECT_GT(peakOf(s[1]), 0.0f) << rate << " " << v;
        }
}

TEST_F(Zaz51Amp, RendersAndRedesignsWithoutAllocatingAndTheEngineBuildsIt)
{
    BEffectServices services;
    BSoundObjSlot slot, twinSlot;
    // The shift binds tighter than the bitwise or, so the effect type moves up by 8 bits before it
    // is combined with the constant.
    ASSERT_TRUE(services.createEffect(slot, 0x40000 | BParFX::kZaz51 << 8, BEffectOwner::group, 2));
    ASSERT_TRUE(services.createEffect(twinSlot, 0x40000 | BParFX::kZaz51 << 8, BEffectOwner::group, 2));
    auto* zaz = dynamic_cast<BEffectZaz51*>(slot.object);
    auto* twin = dynamic_cast<BEffectZaz51*>(twinSlot.object);
    ASSERT_TRUE(zaz && twin);
    zaz->setSampleRate(44100.0f);
    twin->setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kZaz51;
    block.zaz51.rhythm = 0.0f;
    block.zaz51.bright = false;
    block.zaz51.postGain = 0.8f;
    // The block goes to the twin alone. The running object gets its values through copyParameters
    // below, which is the step that has to work without allocating.
    services.applyBlock(*twin, block);
    EXPECT_EQ(twin->glide.target[6].lane[0], 0.0f);
    EXPECT_EQ(twin->glide.target[0].lane[1], BEffectZaz51::kBrightOff);
    EXPECT_TRUE(twin->toneFlag);

    Rig rig;
    Signal s = noise(2, 4096, 0.5f);
    zt::CountAllocations counter;
    zaz->copyParameters(*twin);
    // The flag is handed over, not duplicated. If the twin kept it, the next copy would ask for
    // the same redesign again.
    EXPECT_FALSE(twin->toneFlag) << "the pending redesign moved to the running object";
    // The first render carries out the redesign itself, so the count covers the new design as well
    // as the processing. The flag checked afterwards shows that it really happened.
    runInPlace(*zaz, rig, s, 256);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_FALSE(zaz->toneFlag);
    EXPECT_EQ(zaz->postGain, 0.8f);
}

} // namespace
