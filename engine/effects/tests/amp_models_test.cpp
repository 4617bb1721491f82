// The amplifier frame (glide, mono sum, decimator, tail) through the ACBox,
// the ACBox's controls and network, and what every amplifier model must do
// with silence, a sine and loud noise: spectra checked by numpy and scipy.
#include "circuit_test_support.h"
#include "effect_test_rig.h"

#include "engine/effects/amps/effect_acbox.h"
#include "engine/effects/effect_distortion.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using circuittest::peakOf;
using circuittest::sineWave;
using AmpModels = Effects;

// Sets the rate before handing the box out, because the glide length, the oversampled rate and the
// load weight the tests read all go with it. The default of 44100 is the rate behind the fixed
// numbers below, such as the 28 glide steps.
std::unique_ptr<BEffectACBox> makeACBox(float rate = 44100.0f)
{
    auto box = std::make_unique<BEffectACBox>();
    box->setSampleRate(rate);
    return box;
}

TEST_F(AmpModels, AChangeGlidesLinearlyOver32bFramesAndLandsOnTheTarget)
{
    auto box = makeACBox();
    // 28 steps of 32 frames are 896 frames, about 20 ms at 44100 Hz.
    EXPECT_EQ(box->glide.length, 28);
    Rig rig;
    Signal s = constant(2, 32, 0.0f);
    // This first run has to come before `from` is read: it uses up the start left pending by the
    // reset, so the glide measured below begins from a settled value.
    runInPlace(*box, rig, s, 32); // the reset's pending start
    const float from = box->glide.current[BEffectACBox::kToneCut].lane[0];
    box->setToneCut(1.0f);
    const float to = box->glide.target[BEffectACBox::kToneCut].lane[0];
    ASSERT_EQ(box->glide.state, 1);
    std::vector<float> seen;
    // One run of 32 frames per step, so each entry of `seen` is the value after one more glide
    // step. There are 29 runs for 28 steps: the exact landing is asserted on the last one,
    // seen[28], and seen[27] is left unchecked.
    for (int32_t k = 0; k < 29; ++k) {
        Signal block = constant(2, 32, 0.0f);
        runInPlace(*box, rig, block, 32);
        seen.push_back(box->glide.current[BEffectACBox::kToneCut].lane[0]);
    }
    // After k sub-blocks the value has moved k/28 of the way.
    for (int32_t k = 1; k < 28; ++k)
        EXPECT_NEAR(seen[size_t(k - 1)], from + (to - from) * float(k) / 28.0f, 2e-5f) << k;
    // Exact equality, where the steps before it had a tolerance of 2e-5: the end of a glide must
    // store the target itself and not the sum of 28 rounded increments, or the value would keep a
    // small error for good.
    EXPECT_EQ(seen[28], to) << "lands exactly";
    EXPECT_EQ(box->glide.state, 4);

    // A change too small to glide applies at the next boundary.
    box->glide.target[BEffectACBox::kToneCut].lane[0] = to + 1e-9f;
    box->glide.start();
    Signal block = constant(2, 32, 0.0f);
    runInPlace(*box, rig, block, 32);
    EXPECT_EQ(box->glide.state, 4);
    EXPECT_EQ(box->glide.countdown, 0);
    EXPECT_EQ(box->glide.current[BEffectACBox::kToneCut].lane[0], to + 1e-9f);
}

TEST_F(AmpModels, MonoSumSharesOneStateAndOffKeepsEachChannelsOwn)
{
    Rig rig;
    auto mono = makeACBox();
    // The last argument is the mono switch. With it on, both outputs come from one summed signal
    // and one circuit state, so the channels are compared sample for sample and not within a
    // tolerance.
    mono->setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true);
    Signal s = noise(2, 4096, 0.5f, 7);
    runInPlace(*mono, rig, s, 256);
    EXPECT_EQ(s[0], s[1]);
    // Keeps the comparison above from passing on two silent channels.
    EXPECT_GT(peakOf(s[0]), 0.0f);

    auto stereo = makeACBox();
    stereo->setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    Signal t = sineWave(2, 4096, 44100.0f, 1000.0f, 0.5f);
    // The sine is generated in both channels and then wiped from the second. An exact 0 there
    // after rendering shows that neither signal nor circuit state crosses over when the mono sum
    // is off.
    std::fill(t[1].begin(), t[1].end(), 0.0f);
    runInPlace(*stereo, rig, t, 256);
    EXPECT_GT(peakOf(t[0]), 0.0f);
    EXPECT_EQ(peakOf(t[1]), 0.0f) << "the silent channel keeps its own resting state";
}

TEST_F(AmpModels, DecimatorHasFifteenTapsOfUnitSumAndNotchesTheAliases)
{
    QV::DSP::AmpOversampler o;
    o.build(1.0f);
    float sum = 0.0f;
    // The array has 16 entries for 15 taps; the last is padding and must be 0. Symmetry pairs
    // entry m with 14 - m, so 0 goes with 14, 6 with 8, and 7 with itself.
    for (int32_t m = 0; m < 16; ++m) {
        sum += o.down[m];
        if (m < 15) {
            EXPECT_FLOAT_EQ(o.down[m], o.down[14 - m]) << "symmetric about 7: " << m;
        }
    }
    EXPECT_FLOAT_EQ(sum, 1.0f);
    EXPECT_EQ(o.down[7], 0.25f);
    EXPECT_EQ(o.down[15], 0.0f);
    // The upsampler's last phase repeats the input one frame back.
    EXPECT_EQ(o.up[3][1], 1.0f);
    EXPECT_EQ(o.up[3][0] + o.up[3][2] + o.up[3][3], 0.0f);
    // to_string keeps six decimals, so each tap is off by at most 5e-7. Over 15 taps that is
    // 7.5e-6, which lifts a perfect notch to no more than about -102.5 dB, still under the -100 dB
    // limit below.
    std::string taps;
    for (float h : o.down)
        taps += std::to_string(double(h)) + ",";
    // scipy's response at the base rate's multiples (where the oversampled
    // images fold onto low frequencies) and at the base Nyquist.
    const std::vector<double> db = voicestest::pythonNumbers("import numpy as np\nfrom scipy import signal\n"
                                                             "h = np.array(["
        + taps
        + "])\n"
          "w, r = signal.freqz(h, worN=[2*np.pi*f/4 for f in (1.0, 2.0, 3.0, 0.5, 0.9, 1.1)])\n"
          "print(*(20*np.log10(np.abs(r) + 1e-30)))\n");
    ASSERT_EQ(db.size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(db[size_t(i)], -100.0) << "multiple " << i + 1;
    EXPECT_NEAR(db[3], -6.1, 0.2) << "a cubic kernel is half down at the base Nyquist";
    EXPECT_LT(db[4], -45.0);
    EXPECT_LT(db[5], -45.0);
}

TEST_F(AmpModels, TheTailLastsExactly2048FramesAfterTheInputGoesQuiet)
{
    Rig rig;
    auto box = makeACBox();
    Signal s = constant(2, 64, 0.0f);
    // The samples are zeros; it is the final argument that tells the box its input is sounding.
    // The tail therefore counts from the flag, not from the signal level.
    runInPlace(*box, rig, s, 64, true);
    Signal quiet = constant(2, 2047, 0.0f);
    // 2047 frames in uneven blocks, then a single frame: the flag must hold through the first run
    // and drop with frame 2048. Blocks of 7, 100 and 33 show that frames are counted, not blocks
    // or 32-frame steps. The temporary vector lives until the call returns, so the span over it
    // stays valid.
    runInPlace(*box, rig, quiet, std::span<const int32_t>(std::vector<int32_t>{7, 100, 33}), false);
    EXPECT_TRUE(box->isSounding());
    Signal last = constant(2, 1, 0.0f);
    runInPlace(*box, rig, last, 1, false);
    EXPECT_FALSE(box->isSounding());
}

TEST_F(AmpModels, ACBoxControlsSetTheirWeights)
{
    auto box = makeACBox();
    // A reference to the glide's targets, which the setters change at once. Nothing has to be
    // rendered between a setter and its check.
    const auto& t = box->glide.target;
    box->setNormalVolume(0.0f);
    EXPECT_NEAR(t[BEffectACBox::kWeightB].lane[2], 0.0f, 1e-6f);
    box->setNormalVolume(1.0f);
    EXPECT_NEAR(t[BEffectACBox::kWeightB].lane[2], 1.0f, 1e-5f);
    // The weight is 0 at both ends of the control and about 0.53 in the middle, so it does not
    // rise steadily. Checks at 0 and 1 alone could not tell it from a control that does nothing.
    for (float v : {0.0f, 1.0f}) {
        box->setBrilliantVolume(v);
        EXPECT_NEAR(t[BEffectACBox::kWeightC].lane[0], 0.0f, 1e-6f) << v;
    }
    box->setBrilliantVolume(0.5f);
    EXPECT_FLOAT_EQ(t[BEffectACBox::kWeightC].lane[0], 0.53095526f);
    // Bass and treble act on this weight together, so the order matters: treble stays at 1 while
    // bass goes from 0 to 1, and the second check relies on the box remembering the treble
    // setting.
    box->setBass(0.0f);
    box->setTreble(1.0f);
    EXPECT_EQ(t[BEffectACBox::kWeightC].lane[2], 0.0f) << "no bass keeps the treble out";
    box->setBass(1.0f);
    EXPECT_GT(t[BEffectACBox::kWeightC].lane[2], 0.0f);
    // The four lanes are two pairs that share 0.631 between them: cut 0 gives 0.631, 0.631, 0, 0
    // and cut 1 the reverse.
    for (float c : {0.0f, 1.0f}) {
        box->setToneCut(c);
        const auto& a = t[BEffectACBox::kToneCut].lane;
        EXPECT_FLOAT_EQ(a[0], (1.0f - c) * 0.631f);
        EXPECT_FLOAT_EQ(a[1], (1.0f - c) * 0.631f);
        EXPECT_FLOAT_EQ(a[2], c * 0.631f);
        EXPECT_FLOAT_EQ(a[3], c * 0.631f);
    }
    // Reset values: the supply at 0.32 and the glide weights at 0.5.
    EXPECT_FLOAT_EQ(box->supplySetting, -8.64f);
    // The weight is inversely proportional to the oversampled rate, so it is multiplied by that
    // rate before it is compared with a constant.
    EXPECT_NEAR(box->loadWeight * box->oversampledRate, -414.9f * 0.012133f, 0.01f);
    EXPECT_FLOAT_EQ(box->tremoloSpeed, 4.5f);
    // Channel 3 lies beyond the two channels the tests play: the tremolo amplitude is stored per
    // channel and has to be set in the others as well.
    EXPECT_EQ(box->channels[3].nodes.tremoloAmplitude, 5.0f);
}

TEST_F(AmpModels, ACBoxToneCutChoosesTheSplitterPlatesOrTheirSmoothedForms)
{
    // With tone cut 0 the power stage sees the plates, with 1 only their
    // 587 Hz smoothed forms: the cut darkens a 5 kHz tone's output.
    Rig rig;
    // Builds a new box for each setting, so no circuit state carries over from one to the other.
    // The peak is taken from frame 4096 on, about 93 ms in, which leaves the start-up and the
    // 896-frame glide out.
    auto level = [&](float cut) {
        auto box = makeACBox();
        box->setControls(0.5f, 0.5f, 0.5f, 0.5f, cut, 0.5f, 0.0f, true);
        box->reset();
        Signal s = sineWave(1, 8192, 44100.0f, 5000.0f, 0.1f);
        runInPlace(*box, rig, s, 512);
        return peakOf(s[0], 4096);
    };
    // A first-order smoothing at 587 Hz would weaken 5 kHz by about 8.6 times, so a factor of 3
    // leaves room for what the stages after it do to the level.
    EXPECT_GT(level(0.0f), 3.0f * level(1.0f));
}

TEST_F(AmpModels, ACBoxTremoloDepthZeroStopsTheModulationAtOnce)
{
    Rig rig;
    auto box = makeACBox();
    Signal s = constant(2, 256, 0.0f);
    runInPlace(*box, rig, s, 256);
    // Proves that the modulation was running, without which the frozen phase below would mean
    // nothing.
    EXPECT_NE(box->channels[0].nodes.tremoloPhase, 0.0f);
    box->setTremoloDepth(0.0f);
    const float phase = box->channels[0].nodes.tremoloPhase;
    runInPlace(*box, rig, s, 256);
    // At depth 0 the phase stands still at its last value and is not cleared; the return to 0
    // happens when the depth leaves 0 again.
    EXPECT_EQ(box->channels[0].nodes.tremoloPhase, phase);
    box->setTremoloDepth(0.4f);
    EXPECT_EQ(box->channels[0].nodes.tremoloPhase, 0.0f) << "switching on restarts the phase";
    EXPECT_EQ(box->channels[5].nodes.tremoloAmplitude, 4.0f);
}

TEST_F(AmpModels, ACBoxMainsMovesTheRippleFrom50To60Hertz)
{
    Rig rig;
    for (bool sixty : {false, true}) {
        auto box = makeACBox();
        box->setMains(sixty);
        box->setChannelCount(1);
        Signal s = sineWave(1, 44100, 44100.0f, 220.0f, 0.3f);
        std::vector<float> supply;
        std::vector<float> in(64), out(64);
        // The box is driven by hand because the supply has to be read between blocks. 44100 frames
        // make 690 blocks, the last of 4 frames, which is why the frame count is set each time.
        for (int32_t done = 0; done < 44100; done += 64) {
            box->setInput(s[0].data() + done, 0);
            box->setFrameCount(std::min(64, 44100 - done));
            box->routeInputsToOutputs();
            box->setActive(true);
            box->process(rig.context, true);
            supply.push_back(box->channels[0].nodes.reservoir);
        }
        // One supply sample per 64 frames: 689 Hz, with the ripple's
        // fundamental at the mains frequency.
        const std::vector<double> hz = voicestest::pythonNumbers("import numpy as np\n"
                                                                 "w = np.array(["
            + pythonList(supply)
            + "])[100:]\n"
              "w = w - w.mean()\n"
              "spec = np.abs(np.fft.rfft(w * np.hanning(len(w))))\n"
              "f = np.fft.rfftfreq(len(w), 64/44100)\n"
              "band = (f > 30) & (f < 80)\n"
              "print(f[band][np.argmax(spec[band])])\n");
        ASSERT_EQ(hz.size(), 1u);
        EXPECT_NEAR(hz[0], sixty ? 60.0 : 50.0, 2.0) << sixty;
    }
}

TEST_F(AmpModels, ACBoxRemovesADCStepAtItsInput)
{
    Rig rig;
    auto box = makeACBox();
    box->setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, true);
    Signal s = constant(1, 44100 * 2, 0.2f);
    runInPlace(*box, rig, s, 512);
    const float early = peakOf(s[0], 0);
    EXPECT_GT(early, 0.0f);
    // The last 4410 frames, a tenth of a second, must lie 60 dB below the highest peak of the two
    // seconds. The peak is measured over the whole signal and checked to be above 0, so a box that
    // puts out nothing fails.
    EXPECT_LT(peakOf(s[0], s[0].size() - 4410), early * 1e-3f);
}

// --- What every model must do --------------------------------------------

TEST_F(AmpModels, ACBoxSilenceGivesExactSilenceAtEveryRateAndSetting)
{
    Rig rig;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float v : {0.0f, 0.5f, 1.0f}) {
            BEffectACBox box;
            box.setSampleRate(rate);
            box.setControls(v, v, v, v, v, v, v, false);
            box.setSupply(v);
            Signal s = constant(2, 4096, 0.0f);
            // The circuit must rest at exactly 0, so the comparison has no tolerance. Blocks of
            // 300 are no multiple of 32, so block ends fall inside the glide's steps.
            runInPlace(box, rig, s, 300);
            EXPECT_EQ(peakOf(s[0]), 0.0f) << rate << " " << v;
            EXPECT_EQ(peakOf(s[1]), 0.0f) << rate << " " << v;
        }
}

TEST_F(AmpModels, ACBoxSineKeepsItsHarmonicSeries)
{
    Rig rig;
    auto box = makeACBox();
    box->setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, true);
    Signal s = sineWave(1, 44100 + 8192, 44100.0f, 1000.0f, 0.5f);
    runInPlace(*box, rig, s, 512);
    // One NaN would spread to the whole spectrum and make the figures below meaningless, so the
    // test ends at the first sample that is not finite.
    for (float v : s[0])
        ASSERT_TRUE(std::isfinite(v));
    const circuittest::Harmonics h = circuittest::harmonicsOf(s[0]);
    EXPECT_GT(h.fundamentalDb, -60.0) << "the tone comes through";
    EXPECT_LT(h.aliasDb, -40.0) << "aliasing";
}

TEST_F(AmpModels, ACBoxLoudNoiseAtTheExtremesStaysNormal)
{
    // With flush-to-zero on, the processor would turn subnormal results into 0 and the count below
    // could not see them.
    DenormalsOn denormals;
    Rig rig;
    for (float v : {0.0f, 1.0f}) {
        auto box = makeACBox();
        // The pass at 0 runs with separate channels and the pass at 1 with the mono sum. In the
        // second, the NaN in the left input reaches the signal both outputs share, unless it is
        // dropped first.
        box->setControls(v, v, v, v, v, v, v, v > 0.5f);
        box->setSupply(v);
        Signal s = noise(2, 22050, 8.0f, 3);
        s[0][100] = std::numeric_limits<float>::quiet_NaN();
        runInPlace(*box, rig, s, 512);
        // The one bad sample is dropped at the input rather than kept in
        // the node states.
        EXPECT_EQ(countAbnormal(s), 0) << v;
        EXPECT_GT(peakOf(s[1]), 0.0f) << v;
    }
}

TEST_F(AmpModels, ACBoxRendersWithoutAllocating)
{
    Rig rig;
    auto box = makeACBox();
    for (bool mono : {false, true}) {
        box->setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mono);
        Signal s = noise(2, 2048, 0.5f);
        // Created after the noise buffer, so its count covers the rendering alone. The box is kept
        // between the passes, so the second also covers the switch from separate channels to the
        // mono sum.
        zt::CountAllocations counter;
        runInPlace(*box, rig, s, 256);
        EXPECT_EQ(counter.count(), 0) << mono;
    }
}

TEST_F(AmpModels, TheEngineBuildsTheCircuitsByClassIdAndAppliesTheirBlocks)
{
    BEffectServices services;
    BSoundObjSlot acSlot, odSlot, twSlot;
    // The shift binds tighter than the OR, so the class id is 0x40000 with the block type from bit
    // 8 up. The casts below check that each id gave the expected class.
    ASSERT_TRUE(services.createEffect(acSlot, 0x40000 | BParFX::kACBox << 8, BEffectOwner::group, 2));
    ASSERT_TRUE(services.createEffect(odSlot, 0x40000 | BParFX::kZeduzuvi << 8, BEffectOwner::group, 2));
    ASSERT_TRUE(services.createEffect(twSlot, 0x40000 | BParFX::kTwang << 8, BEffectOwner::group, 2));
    auto* ac = dynamic_cast<BEffectACBox*>(acSlot.object);
    auto* od = dynamic_cast<BEffectZeduzuvi*>(odSlot.object);
    auto* tw = dynamic_cast<BEffectTwang*>(twSlot.object);
    ASSERT_TRUE(ac && od && tw);
    // The braces need one element type, hence the casts to the shared base.
    for (BEffectBase* e : {static_cast<BEffectBase*>(ac), static_cast<BEffectBase*>(od), static_cast<BEffectBase*>(tw)})
        e->setSampleRate(44100.0f);

    // One block serves all three effects in turn: its type is changed and the matching member
    // filled before each applyBlock. Only the fields that are checked get values, the rest keep
    // their defaults.
    BParFX block;
    block.type = BParFX::kACBox;
    block.acBox.normalVolume = 0.0f;
    block.acBox.toneCut = 1.0f;
    block.acBox.mono = false;
    services.applyBlock(*ac, block);
    EXPECT_NEAR(ac->glide.target[BEffectACBox::kWeightB].lane[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ac->glide.target[BEffectACBox::kToneCut].lane[2], 0.631f);
    EXPECT_EQ(ac->monoSum, 0);

    block.type = BParFX::kZeduzuvi;
    block.zeduzuvi.drive = 0.0f;
    block.zeduzuvi.mix = 0.0f;
    services.applyBlock(*od, block);
    EXPECT_NEAR(od->glide.target[0].lane[BEffectZeduzuvi::kDriveGain], 230.1f, 0.1f);
    EXPECT_NEAR(od->glide.target[0].lane[BEffectZeduzuvi::kCleanGain], 0.112f, 0.001f);

    block.type = BParFX::kTwang;
    block.twang.volume = 1.0f;
    block.twang.bass = 0.0f;
    block.twang.monophonic = true;
    services.applyBlock(*tw, block);
    EXPECT_EQ(tw->tone[1], 1.0f);
    EXPECT_EQ(tw->monoSum, 1);
}

} // namespace
