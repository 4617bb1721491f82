// The effects that run a DSP core: the wrapper's effect form (control grid,
// modulation, side chain), the feedback compressor, bus compressor, console
// equaliser and transient designer cores with their effects, checked where
// possible against python3 (numpy, scipy) evaluating the published formulas.
#include "effect_test_rig.h"

#include "engine/effects/cores/core_support.h"
#include "engine/effects/effect_core_effects.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using CoreEffects = Effects;

// --- The wrapper's effect form, with a core that logs its calls ---------------

class CallLogCore final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 4;

    bool initialize() override { return true; }
    void release() override {}
    bool setup(float, int32_t) override { return true; }
    void activate() override {}
    void deactivate() override {}
    void resetState() override {}
    // Passes the first two channels through unchanged and logs the length of each call. The log
    // then shows how the wrapper cut the block, while the audio stays predictable. A null output
    // pointer is skipped.
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override
    {
        calls.push_back("process " + std::to_string(frames));
        for (int32_t c = 0; c < inputChannels; ++c)
            lastInputs[c] = in[c];
        for (int32_t c = 0; c < 2; ++c)
            if (out[c])
                for (int32_t f = 0; f < frames; ++f)
                    out[c][f] = in[c][f];
    }
    void advanceControlBlock() override { calls.push_back("update"); }
    // The %g format writes 0 and 1 without decimals, so a clamped value can be compared as plain
    // text such as "set 1 0".
    int32_t setParameter(int32_t index, float value) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "set %d %g", index, double(value));
        calls.push_back(text);
        return 0;
    }
    // Answers -1, which no test here stores, so a wrapper that asked the core for a parameter
    // instead of its own stored value would be noticed.
    float getParameter(int32_t) const override { return -1.0f; }
    bool isActive() const override { return false; }
    void copyParametersFrom(const IDSPCore4Zantrel&) override {}
    int32_t getLatency() const override { return 0; }

    std::vector<std::string> calls;
    float* lastInputs[16] = {};
};

// Puts the logging core under the real wrapper on BEffectBase, so that the logged order is the one
// the wrapper itself produces.
class CallLogEffect final : public QV::IDSPCoreWrapper<CallLogCore, BEffectBase> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

// Processes one block in place, starting at the first sample of s. A second call with the same
// signal reads the same frames again, already processed. Each channel must hold at least `frames`
// samples; activation is left to the caller.
void runBlock(BEffectBase& e, Rig& rig, Signal& s, int32_t frames)
{
    for (int32_t c = 0; c < int32_t(s.size()); ++c)
        e.setInput(s[size_t(c)].data(), c);
    e.setFrameCount(frames);
    e.routeInputsToOutputs();
    e.process(rig.context, true);
}

TEST_F(CoreEffects, WrapperCutsBlocksOnTheControlGridAndClampsModulation)
{
    Rig rig;
    CallLogEffect e;
    e.setSampleRate(44100.0f);
    e.setChannelCount(2);
    Signal s = constant(2, 64, 0.25f);

    runBlock(e, rig, s, 0);
    EXPECT_TRUE(e.core.calls.empty()) << "0 frames call nothing on the core";
    EXPECT_EQ(e.freshReset, 0) << "and the block still ends through the output stage";

    // One entry serves one control sub-block of 32 frames. Both values lie outside 0..1 on
    // purpose: -0.5 has to reach the core as 0 and 1.7 as 1.
    const float stream[2] = {-0.5f, 1.7f};
    e.streamConnected[1] = true;
    e.controlStream[1] = stream;
    e.setParameter(1, 0.3f);
    // Calls logged during the setup are dropped here, so the expected list starts with the first
    // rendered block.
    e.core.calls.clear();
    runBlock(e, rig, s, 20);
    runBlock(e, rig, s, 20);
    EXPECT_EQ(e.core.calls, (std::vector<std::string>{"set 1 0", "update", "process 20", "process 12", "set 1 0",
                                                      "update", "process 8"}))
        << "the second block continues the sub-block and starts one after 12 frames; each block reads its "
           "stream from entry 0";
    EXPECT_EQ(e.getParameter(1), 0.3f) << "modulation leaves the stored value";

    e.core.calls.clear();
    // The two calls above took 40 frames, which leaves the grid 8 frames into a sub-block. Without
    // the reset the next block would start with the 24 frames still open instead of a fresh 32.
    e.reset();
    runBlock(e, rig, s, 64);
    EXPECT_EQ(e.core.calls, (std::vector<std::string>{"set 1 0", "update", "process 32", "set 1 1", "update",
                                                      "process 32"}))
        << "after reset the next frame starts a sub-block; 1.7 reaches the core as 1";
    EXPECT_EQ(s[0][0], 0.25f) << "the scratch, not the input, feeds the output stage";
}

// --- Side chains -------------------------------------------------------------------

TEST_F(CoreEffects, SideChainSwitchesGiveTheCoreTwoMoreInputsWhileThereIsRoom)
{
    // Parameter 7 is this compressor's side-chain switch. The two key channels are added to the
    // core's inputs alone, so the output count stays at 2 while the input count becomes 4.
    BEffectFBCompSC fb;
    fb.setSampleRate(44100.0f);
    fb.setChannelCount(2);
    EXPECT_TRUE(fb.hasSideChain());
    EXPECT_FALSE(fb.isSideChainEnabled());
    fb.setParameter(7, 1.0f);
    EXPECT_TRUE(fb.isSideChainEnabled());
    EXPECT_TRUE(fb.acceptsSideInput());
    EXPECT_EQ(fb.core.getInputChannelCount(), 4);
    EXPECT_EQ(fb.core.getOutputChannelCount(), 2);
    fb.setChannelCount(1);
    EXPECT_EQ(fb.core.getInputChannelCount(), 4) << "at least 4";
    // 15 + 2 would be 17 inputs, one more than the 16 channel slots. The wrapper then gives up the
    // side chain and passes 0 to the core as the switch value.
    fb.setChannelCount(15);
    EXPECT_EQ(fb.sideChainChannels, 0) << "no room for two more beside 15";
    EXPECT_EQ(fb.core.getInputChannelCount(), 15);
    EXPECT_EQ(fb.core.getParameter(7), 0.0f) << "the core keys from its own channels then";
    // Going back to two channels brings the core's switch back to 1 without another setParameter,
    // so the wrapper has to keep the stored setting while it withholds it from the core.
    fb.setChannelCount(2);
    EXPECT_EQ(fb.core.getParameter(7), 1.0f);
    fb.setParameter(7, 0.0f);
    EXPECT_EQ(fb.core.getInputChannelCount(), 2);

    BEffectSSLGBusCompSC bus;
    bus.setSampleRate(44100.0f);
    bus.setChannelCount(2);
    // The bus compressor has its side-chain switch on parameter 6 and treats it as a threshold
    // between 0.4 and 0.6, not as a test for exactly 1.
    bus.setParameter(6, 0.6f);
    EXPECT_EQ(bus.core.getInputChannelCount(), 4);
    bus.setParameter(6, 0.4f);
    EXPECT_EQ(bus.core.getInputChannelCount(), 2);

    // The form without a side chain still stores and returns the value, so settings survive a
    // round trip, but its core must not see the switch.
    BEffectFBComp plain;
    plain.setSampleRate(44100.0f);
    plain.setParameter(7, 1.0f);
    EXPECT_FALSE(plain.hasSideChain());
    EXPECT_EQ(plain.getParameter(7), 1.0f);
    EXPECT_EQ(plain.core.getParameter(7), 0.0f) << "no side-chain input: the plain form keys from its signal";
}

// A stereo side-chain feedback compressor over a quiet signal, with the
// side chain's bus buffer holding `key` and `gathered` frames written.
Signal sideChained(float key, int32_t gathered)
{
    Rig rig;
    BEffectFBCompSC fb;
    fb.setSampleRate(44100.0f);
    // The side-chain bus buffer fetched in the loop below comes from this preparation, so it has
    // to run before the first block.
    fb.prepareThreadBuffers(2, 1024);
    fb.setChannelCount(2);
    fb.setParameter(0, 0.5f);
    fb.setParameter(7, 1.0f);
    fb.setActive(true);
    Signal out = noise(2, 4096, 0.05f);
    for (int32_t done = 0; done < 4096; done += 256) {
        // The key is a square wave with 20 frames up and 20 down. Its samples are written even
        // when `gathered` is 0; that way the buffer holds old data which framesWritten alone
        // declares unusable.
        BMultiChannelProcessBuffer& side = *fb.busBuffers.element(0);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t f = 0; f < 256; ++f)
                side.channel(c)[f] = (f % 40 < 20 ? key : -key);
        side.framesWritten = gathered;
        // Each stretch of 256 frames is copied out, processed in place and copied back. The buffer
        // must be refilled every time because the effect sets framesWritten to 0 after using it.
        Signal block(2);
        for (int32_t c = 0; c < 2; ++c)
            block[size_t(c)].assign(out[size_t(c)].begin() + done, out[size_t(c)].begin() + done + 256);
        runBlock(fb, rig, block, 256);
        EXPECT_EQ(side.framesWritten, 0) << "the gathered frames are used up";
        for (int32_t c = 0; c < 2; ++c)
            std::copy(block[size_t(c)].begin(), block[size_t(c)].end(), out[size_t(c)].begin() + done);
    }
    return out;
}

// Measures the first channel over its second half, which leaves the attack and the parameter
// glides at the start out of the level.
double tailRms(const Signal& s)
{
    double sum = 0.0;
    for (size_t f = s[0].size() / 2; f < s[0].size(); ++f)
        sum += double(s[0][f]) * s[0][f];
    return std::sqrt(sum / double(s[0].size() / 2));
}

TEST_F(CoreEffects, ASideChainWithoutGatheredFramesReadsAsSilence)
{
    // The three runs differ in the key alone, since noise() gives the same signal for the same
    // arguments. The first is the reference with a silent key that was really gathered.
    const double none = tailRms(sideChained(0.0f, 256));
    const double stale = tailRms(sideChained(0.9f, 0));
    const double keyed = tailRms(sideChained(0.9f, 256));
    EXPECT_NEAR(stale, none, none * 1e-6) << "stale samples in the bus buffer are not heard";
    EXPECT_LT(keyed, none * 0.5) << "a gathered key compresses the signal";
}

// --- The feedback compressor ------------------------------------------------------

QV::DSP::FBComp preparedComp(float rate = 44100.0f)
{
    // Sets up a stereo compressor with control blocks of 32 frames, the step that runCore uses. It
    // is not activated here; a caller that needs the active state sets it.
    QV::DSP::FBComp comp;
    comp.initialize();
    comp.setup(rate, 32);
    comp.resetState();
    comp.setInputChannelCount(2);
    comp.setOutputChannelCount(2);
    return comp;
}

// Drives a bare core the way the wrapper would: one advanceControlBlock before every 32 frames,
// with a shorter last block if the length is no multiple of 32. Both signals need the same length,
// and `out` at least as many channels as `in`; 16 is the limit.
void runCore(QV::FXPLUGIN::IDSPCore& core, Signal& in, Signal& out)
{
    const int32_t frames = int32_t(in[0].size());
    float* ins[16] = {};
    float* outs[16] = {};
    for (int32_t done = 0; done < frames; done += 32) {
        for (size_t c = 0; c < in.size(); ++c) {
            ins[c] = in[c].data() + done;
            outs[c] = out[c].data() + done;
        }
        core.advanceControlBlock();
        core.process(ins, outs, std::min(32, frames - done), nullptr, 0);
    }
}

TEST_F(CoreEffects, FBCompRampDetectorsMixAndLink)
{
    QV::DSP::FBComp comp = preparedComp();
    // The length counts control blocks: 28 × 32 = 896 frames, about 20 ms at 44.1 kHz.
    EXPECT_EQ(comp.glide().length, 28);

    comp.setParameter(4, 0.0f);
    Signal in = noise(2, 2048, 0.8f), out = constant(2, 2048, 0.0f);
    runCore(comp, in, out);
    for (int32_t d = 0; d < 2; ++d) {
        EXPECT_EQ(comp.detector(d).gain, 1.0) << "ratio 1:1 keeps the gain at 1";
        EXPECT_EQ(comp.detector(d).average, comp.detector(d).peak) << "and the detector at rest";
    }

    QV::DSP::FBComp dry = preparedComp();
    // With glides running, the mix would still move towards 0 during the first blocks and some
    // compressed signal would get through. The full input drive set below makes such a leak large
    // enough to break the exact comparison.
    dry.deactivate(); // values apply at once
    dry.setParameter(5, 0.0f);
    dry.setParameter(0, 1.0f);
    runCore(dry, in, out);
    EXPECT_EQ(out, in) << "mix 0 is the input unchanged";

    QV::DSP::FBComp linked = preparedComp();
    linked.setParameter(0, 0.9f);
    runCore(linked, in, out);
    // The signal ran on two channels, yet all 16 detectors have to agree afterwards. Setting
    // parameter 8 to 0 copies the state of detector 0 to the others, so a channel that joins later
    // starts with the same gain reduction.
    linked.setParameter(8, 0.0f);
    for (int32_t d = 1; d < 16; ++d) {
        EXPECT_EQ(linked.detector(d).average, linked.detector(0).average);
        EXPECT_EQ(linked.detector(d).gain, linked.detector(0).gain);
    }
    EXPECT_LT(linked.detector(0).gain, 0.5) << "the copy carried a working reduction";

    QV::DSP::FBComp steps = preparedComp();
    // The core is active here, so an ordinary change would leave current behind target for the
    // length of the glide. A change of the stepped parameter 6 has to bring them together at once.
    steps.activate();
    steps.setParameter(6, 0.0f);
    EXPECT_EQ(steps.detectorSteps(), 2);
    EXPECT_EQ(steps.glide().current[0].lane[2], steps.glide().target[0].lane[2]) << "steps snap the ramp";
}

// Runs 27 cases, three ratios at nine levels, each on a new compressor so that no detector state
// carries over. The curve is checked at the detector level the core reports, which keeps the
// detector's own ballistics out of the comparison.
TEST_F(CoreEffects, FBCompSettledGainFollowsTheCurveOfItsRatio)
{
    // For each ratio, the settled detector level m and gain g of a 1 kHz
    // sine from -60 to +20 dB; python computes the curve from the ratio.
    std::string cases;
    for (float ratio : {1.0f, 4.0f, 20.0f}) {
        for (int32_t db = -60; db <= 20; db += 10) {
            QV::DSP::FBComp comp = preparedComp();
            // The parameter runs from 1:1 at 0 to 20:1 at 1, so 4:1 is 3/19, about 0.158.
            comp.setParameter(4, (ratio - 1.0f) / 19.0f);
            comp.setParameter(0, 0.2f); // 0 dB input gain
            comp.setParameter(3, 0.0f);
            // Half a second of signal gives the detector time to settle before its level and gain
            // are read.
            Signal in = constant(2, 22050, 0.0f), out = in;
            const float amplitude = std::pow(10.0f, float(db) / 20.0f);
            for (int32_t f = 0; f < 22050; ++f)
                in[0][size_t(f)] = in[1][size_t(f)] = amplitude * std::sin(2.0f * 3.14159265f * 1000.0f * f / 44100.0f);
            runCore(comp, in, out);
            // Seventeen significant digits carry a double to python without loss, and nine do the
            // same for a float.
            char line[96];
            std::snprintf(line, sizeof line, "(%.9g,%.17g,%.17g),", double(ratio), comp.detector(0).average,
                          comp.detector(0).gain);
            cases += line;
        }
    }
    // R is where the knee starts and R × W where it ends. Below R the gain is 1, inside the knee
    // its logarithm grows with the fourth power of log(m / R), and above it follows a straight
    // slope of 1 - b in logarithms. At the knee's end H × L^4 equals (1 - b) × L / 4, the
    // logarithm of U, so the pieces join without a step. For ratio 1, b is 1 and the gain stays 1
    // at every level.
    const std::vector<double> worst = voicestest::pythonNumbers(
        "import math\n"
        "def gain(r, m):\n"
        "    b = 1 + 2.3974712 * (r - 1) + 6.456394e-5 * (r - 1) ** 4\n"
        "    R = max(r, 2) ** 0.2 * 0.7039429 - 0.67250735\n"
        "    W = 3.6018054 / r + 0.8402841 - 1.4405524 / r ** 1.5 + 0.05\n"
        "    L = math.log(W)\n"
        "    U = math.exp((1 - b) * L * 0.25)\n"
        "    H = 0.25 / L ** 3 * (1 - b)\n"
        "    if m <= R: return 1.0\n"
        "    if m > R * W: return U * math.exp((1 - b) * math.log(m / (R * W)))\n"
        "    return math.exp(H * math.log(m / R) ** 4)\n"
        "cases = [" + cases + "]\n"
        "db = lambda g: 20 * math.log10(max(g, 1e-30))\n"
        "print(max(abs(db(g) - db(gain(r, m))) for r, m, g in cases if gain(r, m) > 1e-5))\n"
        "print(min(db(g) for r, m, g in cases))\n");
    ASSERT_EQ(worst.size(), 2u);
    EXPECT_LT(worst[0], 0.2) << "dB off the curve";
    EXPECT_LT(worst[1], -3.0) << "loud inputs are compressed";
}

TEST_F(CoreEffects, FBCompReadsItsGainReductionLive)
{
    // Parameter 9 is a readout scaled to 20 dB: a reduction of 0.1 dB reads as 0.005, which
    // explains the bound of 0.0051 for the idle detector, and anything from 20 dB up reads as 1.
    Rig rig;
    BEffectFBComp fb;
    fb.setSampleRate(44100.0f);
    fb.setActive(true);
    EXPECT_EQ(fb.getParameter(9), 0.0f) << "no reduction after a reset";
    Signal quiet = constant(2, 1024, 0.0f);
    runInPlace(fb, rig, quiet, 256);
    EXPECT_LE(fb.getParameter(9), 0.0051f) << "an idle detector rests where the knee gives -0.1 dB";
    fb.setParameter(0, 1.0f);
    Signal loud = noise(2, 8192, 0.9f);
    runInPlace(fb, rig, loud, 256);
    EXPECT_EQ(fb.getParameter(9), 1.0f) << "20 dB or more";
    EXPECT_EQ(fb.effectMeterValue(9), 1.0f);
    EXPECT_EQ(fb.meterSource(), &fb);
}

TEST_F(CoreEffects, FBCompMacroCurvesDriveInputAndMakeup)
{
    // 0.00390625 is 1/256. Over the macro's travel the input gain rises from about 0.41 to 0.875
    // while the makeup falls from about 0.59 to 0.36, so the extra drive is partly balanced.
    EXPECT_FLOAT_EQ(BEffectFBComp::macroInputGain(0.00390625f), 0.408507f);
    EXPECT_FLOAT_EQ(BEffectFBComp::macroMakeup(0.00390625f), 0.592773f);
    EXPECT_FLOAT_EQ(BEffectFBComp::macroInputGain(1.0f), 0.875f);
    EXPECT_FLOAT_EQ(BEffectFBComp::macroMakeup(1.0f), 0.364583f);
    EXPECT_FLOAT_EQ(BEffectFBComp::macroInputGain(0.00390625f + 64.0f / 128.0f), 0.626391f);
    // Each step must not lower the input gain. The last comparison asks for a macro value slightly
    // above 1, so the curve has to hold there as well.
    for (float m = 0.0f; m < 1.0f; m += 0.01f)
        EXPECT_LE(BEffectFBComp::macroInputGain(m), BEffectFBComp::macroInputGain(m + 0.01f));

    BEffectFBComp fb;
    fb.setSampleRate(44100.0f);
    // The macro position is ignored while macroMode is 0. Once the flag is set, applying a block
    // sends its amount through the two curves, and parameters 0 and 1 end at the curve values for
    // 1.
    fb.setMacro(1.0f);
    EXPECT_EQ(fb.getParameter(0), 0.0f) << "without the macro flag nothing changes";
    fb.macroMode = 1;
    BParFX block;
    block.type = BParFX::kFBComp;
    block.fbComp.amount = 1.0f;
    defaultEffectServices().applyBlock(fb, block);
    EXPECT_FLOAT_EQ(fb.getParameter(0), 0.875f);
    EXPECT_FLOAT_EQ(fb.getParameter(1), 0.364583f);
}

// --- The bus compressor -------------------------------------------------------------

TEST_F(CoreEffects, BusCompStepsLinkAndMeter)
{
    QV::DSP::CSL::G_BusComp comp;
    comp.initialize();
    comp.setup(44100.0f, 32);
    // Stepped parameters take 0..1 and round to one of six steps: 0.5 × 5 = 2.5 becomes step 3.
    // The offset is read on channel 15 to show that a setting reaches channels that carry no
    // signal.
    comp.setParameter(4, 0.5f);
    EXPECT_EQ(comp.channel(0).inverseRatio, 0.25) << "step 3: 4:1";
    EXPECT_EQ(comp.channel(15).thresholdOffsetDb, -4.0);
    // Of the six release positions, the last alone selects the automatic release. The loop leaves
    // the parameter at 1, which then reads back as step 5 and not as the value that was passed in.
    for (int32_t step = 0; step <= 5; ++step) {
        comp.setParameter(3, float(step) / 5.0f);
        EXPECT_EQ(comp.channel(3).autoRelease, step == 5) << step;
    }
    EXPECT_EQ(comp.getParameter(3), 5.0f) << "stepped values answer on 0..5";

    comp.setParameter(0, 0.0f); // threshold low: both channels compress
    comp.setParameter(2, 0.0f);
    comp.setInputChannelCount(2);
    comp.setOutputChannelCount(2);
    Signal in = noise(2, 4096, 0.05f), out = constant(2, 4096, 0.0f);
    // Channel 0 becomes 16 times louder, 0.8 against 0.05, so the two channels ask for clearly
    // different gains.
    for (float& v : in[0])
        v *= 16.0f;
    // The separate meter link is switched off, so equal meters have to come from parameter 5,
    // which links the channels themselves.
    comp.setMeterLink(false);
    comp.setParameter(5, 1.0f);
    runCore(comp, in, out);
    EXPECT_LT(comp.channel(0).gain, comp.channel(1).gain) << "the loud channel wants more reduction";
    EXPECT_EQ(comp.linkedGain(), comp.channel(0).gain);
    EXPECT_EQ(comp.meter(0).currentValue(), comp.meter(1).currentValue()) << "link: every meter shows it";
    // linkedGain() holds the state after the run, so it can be compared with the last frame alone;
    // earlier frames were multiplied by earlier gains.
    EXPECT_FLOAT_EQ(out[1][4095], float(in[1][4095] * comp.linkedGain())) << "and every channel gets it";

    // A gain of 0.05 lies below the 0.1 that already gives a full reading. After one second of
    // updates the meter must have come close to 1, and it must not pass it.
    QV::DSP::CSL::GRMeter meter;
    meter.init(44100.0);
    for (int32_t i = 0; i < 44100; ++i)
        meter.update(0.05);
    EXPECT_NEAR(meter.currentValue(), 1.0, 1e-3) << "0.1 or below shows 1 bel";
    EXPECT_LE(meter.currentValue(), 1.0);
}

TEST_F(CoreEffects, BusCompReadsTheMeterNeverTheStoredValue)
{
    // Parameter 10 is a meter position. Writing it changes the stored value, but reading it asks
    // the live meter, which shows 0 before any audio has run. Ordinary parameters such as 4 read
    // back what is stored.
    BEffectSSLGBusComp bus;
    bus.setSampleRate(44100.0f);
    bus.setParameter(10, 0.7f);
    EXPECT_EQ(bus.getParameter(10), 0.0f);
    EXPECT_EQ(bus.parameterValue[10], 0.7f);
    EXPECT_EQ(bus.getParameter(4), bus.parameterValue[4]);
}

// --- The console equaliser ------------------------------------------------------------

QV::DSP::CSL::G_EQ preparedEq(float rate)
{
    QV::DSP::CSL::G_EQ eq(true);
    eq.initialize();
    eq.setup(rate, 32);
    // The indices 2, 11, 14 and 15 are switches and start off; every other parameter goes to its
    // centre, where the gains are 0 dB. The equaliser is therefore neutral until a caller changes
    // something.
    for (int32_t k = 0; k < 16; ++k)
        eq.setParameter(k, (k == 2 || k == 11 || k >= 14) ? 0.0f : 0.5f);
    eq.resetState();
    eq.setInputChannelCount(2);
    eq.setOutputChannelCount(2);
    return eq;
}

TEST_F(CoreEffects, GEqAtTheCentreIsTransparent)
{
    // Both rates are covered because the peak sections use another design below 60 kHz, and each
    // design has to collapse to an exact pass-through at 0 dB.
    for (float rate : {44100.0f, 96000.0f}) {
        QV::DSP::CSL::G_EQ eq = preparedEq(rate);
        Signal in = noise(2, 2048, 0.7f), out = constant(2, 2048, 0.0f);
        runCore(eq, in, out);
        double worst = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t f = 0; f < 2048; ++f)
                worst = std::max(worst, double(std::fabs(out[c][f] - in[c][f])));
        EXPECT_LT(worst, 1e-6) << rate;
    }
}

TEST_F(CoreEffects, GEqSectionsMatchTheirPublishedDesigns)
{
    using Design = QV::DSP::CSL::G_EQ::Design;
    std::string sections;
    for (float rate : {44100.0f, 96000.0f}) {
        for (bool bells : {false, true}) {
            QV::DSP::CSL::G_EQ eq = preparedEq(rate);
            // The gains and frequencies are spread off centre so that hardly any section is
            // neutral. Entries 2 and 11 switch the outer bands between shelf and bell, and entries
            // 14 and 15 are on.
            const float values[16] = {0.8f, 0.6f, bells ? 1.0f : 0.0f, 0.2f, 0.7f, 0.3f, 0.9f, 0.4f, 0.6f,
                                      0.15f, 0.35f, bells ? 1.0f : 0.0f, 0.5f, 0.6f, 1.0f, 1.0f};
            for (int32_t k = 0; k < 16; ++k)
                eq.setParameter(k, values[k]);
            // The designs are read below without any processing in between, so this reset has to
            // bring them to the new values at once instead of letting them glide there.
            eq.resetState();
            EXPECT_EQ(eq.design(3).kind, rate < 60000.0f ? Design::warpedPeak : Design::peak);
            for (int32_t s = 0; s < QV::DSP::CSL::G_EQ::kSections; ++s) {
                const auto& d = eq.design(s);
                // The coefficients are taken from channel 7, which never gets a signal here, so a
                // design that was written to the used channels alone would fail.
                const auto& c = eq.section(s, 7);
                // An identity section has no reference formula to compare with.
                if (d.kind == Design::identity)
                    continue;
                char line[400];
                std::snprintf(line, sizeof line, "(%d,%.17g,%.17g,%.17g,%.17g,[%.17g,%.17g,%.17g],[1,%.17g,%.17g]),",
                              int(d.kind), double(rate), d.frequency, d.gain, d.width, c.b0, c.b1, c.b2, c.a1, c.a2);
                sections += line;
            }
        }
    }
    // Python rebuilds each filter from its reported frequency, gain and width. Kinds 1 and 2 are
    // the high and low shelf, 3 and 4 the high and low pass, 5 is a first-order high pass whose
    // unused third coefficients are cut off, and the rest are peaks, kind 7 with warped bandwidth.
    // Magnitudes are compared at 400 points from 20 Hz to 20 kHz, which stays below half of either
    // rate; phase is not compared.
    const std::vector<double> result = voicestest::pythonNumbers(
        "import math\nimport numpy as np\nfrom scipy import signal\n"
        "def shelf(fs, f, g, S, high):\n"
        "    A = 10 ** (g / 40); w = 2 * math.pi * f / fs; c = math.cos(w)\n"
        "    al = math.sin(w) / 2 * math.sqrt((A + 1 / A) * (1 / S - 1) + 2); q = 2 * math.sqrt(A) * al\n"
        "    if high:\n"
        "        b = [A * ((A + 1) + (A - 1) * c + q), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - q)]\n"
        "        a = [(A + 1) - (A - 1) * c + q, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - q]\n"
        "    else:\n"
        "        b = [A * ((A + 1) - (A - 1) * c + q), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - q)]\n"
        "        a = [(A + 1) + (A - 1) * c + q, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - q]\n"
        "    return b, a\n"
        "def passes(fs, f, bw, high):\n"
        "    w = 2 * math.pi * f / fs; c = math.cos(w); al = math.sin(w) * math.sinh(math.log(2) / 2 * bw * w / math.sin(w))\n"
        "    b = [(1 + c) / 2, -(1 + c), (1 + c) / 2] if high else [(1 - c) / 2, 1 - c, (1 - c) / 2]\n"
        "    return b, [1 + al, -2 * c, 1 - al]\n"
        "def first(fs, f):\n"
        "    k = math.tan(math.pi * f / fs); return [1 / (1 + k), -1 / (1 + k)], [1, (k - 1) / (k + 1)]\n"
        "def orfanidis(fs, f, g, Q, warped):\n"
        "    w0 = 2 * math.pi * f / fs; G = 10 ** (g / 20); GB = math.sqrt(G); G0 = 1.0\n"
        "    if warped:\n"
        "        t = math.asinh(1 / (2 * Q)); T = math.tan(w0 / 2); v = 2 ** (2 * t); A = 2 ** (t * w0 / math.sin(w0))\n"
        "        for i in range(6): A = T / math.tan(math.atan(A * T) / v)\n"
        "        Dw = 2 * math.atan(math.sinh(math.log(A)) * math.sin(w0))\n"
        "    else:\n"
        "        Dw = 2 * w0 * math.sinh(math.asinh(1 / (2 * Q)) * math.sin(w0) / w0)\n"
        "    F = abs(G * G - GB * GB); G00 = abs(G * G - G0 * G0); F00 = abs(GB * GB - G0 * G0)\n"
        "    G1 = math.sqrt(((w0 ** 2 - math.pi ** 2) ** 2 * G0 ** 2 + G ** 2 * F00 * math.pi ** 2 * Dw ** 2 / F)\n"
        "                   / ((w0 ** 2 - math.pi ** 2) ** 2 + F00 * math.pi ** 2 * Dw ** 2 / F))\n"
        "    G01 = abs(G * G - G0 * G1); G11 = abs(G * G - G1 * G1); F01 = abs(GB * GB - G0 * G1); F11 = abs(GB * GB - G1 * G1)\n"
        "    W2 = math.sqrt(G11 / G00) * math.tan(w0 / 2) ** 2\n"
        "    DW = (1 + math.sqrt(F00 / F11) * W2) * math.tan(Dw / 2)\n"
        "    C = F11 * DW ** 2 - 2 * W2 * (F01 - math.sqrt(F00 * F11))\n"
        "    D = 2 * W2 * (G01 - math.sqrt(G00 * G11))\n"
        "    A = math.sqrt((C + D) / F); B = math.sqrt((G * G * C + GB * GB * D) / F)\n"
        "    b = [G1 + G0 * W2 + B, -2 * (G1 - G0 * W2), G1 - B + G0 * W2]\n"
        "    a = [1 + W2 + A, -2 * (1 - W2), 1 + W2 - A]\n"
        "    return b, a\n"
        "worst = 0.0\n"
        "for kind, fs, f, g, width, b, a in [" + sections + "]:\n"
        "    if kind == 1 or kind == 2: rb, ra = shelf(fs, f, g, width, kind == 1)\n"
        "    elif kind == 3 or kind == 4: rb, ra = passes(fs, f, width, kind == 3)\n"
        "    elif kind == 5: rb, ra = first(fs, f); b = b[:2]; a = a[:2]\n"
        "    else: rb, ra = orfanidis(fs, f, g, width, kind == 7)\n"
        "    freqs = np.geomspace(20, 20000, 400)\n"
        "    _, ours = signal.freqz(b, a, worN=freqs, fs=fs)\n"
        "    _, ref = signal.freqz(rb, ra, worN=freqs, fs=fs)\n"
        "    worst = max(worst, np.max(np.abs(20 * np.log10(np.abs(ours)) - 20 * np.log10(np.abs(ref)))))\n"
        "print(worst)\n");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_LT(result[0], 0.05) << "dB";
}

TEST_F(CoreEffects, GEqBellSwitchClearsItsSectionsOnlyOnAChange)
{
    QV::DSP::CSL::G_EQ eq = preparedEq(44100.0f);
    // The high gain leaves its centre so that section 1 really filters, and the run then fills the
    // histories that the switch has to clear or keep.
    eq.setParameter(0, 0.9f);
    eq.resetState();
    Signal in = noise(2, 256, 0.5f), out = constant(2, 256, 0.0f);
    runCore(eq, in, out);
    EXPECT_NE(eq.section(1).y1, 0.0);
    eq.setParameter(2, 0.0f);
    EXPECT_NE(eq.section(1).y1, 0.0) << "the flag did not change";
    // Changing between shelf and bell gives sections 1 and 2 other coefficients, and history from
    // the old filter could click. Writing the same switch value again must leave them alone, or a
    // repeated block of settings would interrupt the sound.
    eq.setParameter(2, 1.0f);
    EXPECT_EQ(eq.section(1).y1, 0.0);
    EXPECT_EQ(eq.section(2).x1, 0.0);
    EXPECT_NE(eq.section(3).x1, 0.0) << "other bands keep their history";

    // Five coefficients are packed per active section, so the array has room for all sections.
    // Entry 5 × 5 + 4 = 29 is the last coefficient of the sixth active section, which is section 8
    // because inactive ones are left out.
    double coefficients[QV::DSP::CSL::G_EQ::kSections * 5];
    int32_t count = 0;
    eq.activeSections(1, coefficients, count);
    EXPECT_EQ(count, 6) << "the high bell, both mids, the model A low shelf and its two companions";
    EXPECT_EQ(coefficients[0], eq.section(0, 1).b0);
    EXPECT_EQ(coefficients[5 * 5 + 4], eq.section(8, 1).a2);
}

TEST_F(CoreEffects, GEqSetAllLeavesTheStoredFilterValues)
{
    BEffectSSLGEQ eq;
    eq.setSampleRate(44100.0f);
    // Parameters 12 to 15 are not carried by the block, so applying it must not reset them.
    // Parameters 2 and 9 show that the other values did arrive.
    for (uint32_t k = 12; k < 16; ++k)
        eq.setParameter(k, 0.25f);
    BParFX block;
    block.type = BParFX::kSSLGEQ;
    block.sslGEQ.highBandSwitch = true;
    defaultEffectServices().applyBlock(eq, block);
    for (uint32_t k = 12; k < 16; ++k)
        EXPECT_EQ(eq.getParameter(k), 0.25f);
    EXPECT_EQ(eq.getParameter(2), 1.0f);
    EXPECT_EQ(eq.getParameter(9), 0.5f);

    // The high gain's modulation destination drives core parameter 0.
    const float full[32] = {1.0f};
    eq.setModulationInput(71, full, true);
    EXPECT_TRUE(eq.hasModulation());
    eq.reset();
    Rig rig;
    // Each rendered block is exactly one sub-block of 32 frames, so every one reads entry 0 of the
    // stream, the single entry that holds 1. With longer blocks the zeros behind it would pull the
    // target back down.
    Signal s = constant(2, 32 * 29, 0.0f);
    runInPlace(eq, rig, s, 32);
    // Each control block sets the target anew and restarts the glide, so
    // the band approaches the top of its range (+20 dB) from 0 dB.
    EXPECT_GT(eq.core.getParameter(0), 10.0f);
    EXPECT_LT(eq.core.getParameter(0), 20.0f);
    EXPECT_EQ(eq.getParameter(0), 0.5f) << "the stored value stays";
    // A null stream disconnects the destination, and hasModulation() has to notice that none is
    // left.
    eq.setModulationInput(71, nullptr, true);
    EXPECT_FALSE(eq.hasModulation());
}

// --- The transient designer -----------------------------------------------------------

TEST_F(CoreEffects, TranDesGainAndTheNeutralSettingThroughItsHighPass)
{
    // The range is uneven, 24 dB down but 6 dB up, so the neutral 0.5 is not the middle in
    // decibels.
    for (auto [v, db] : {std::pair{0.0f, -24.0f}, std::pair{0.5f, 0.0f}, std::pair{1.0f, 6.0f}}) {
        QV::DSP::TranDes t;
        t.initialize();
        t.setup(44100.0f, 32);
        t.setParameter(2, v);
        EXPECT_FLOAT_EQ(t.gainDb(), db);
    }

    QV::DSP::TranDes t;
    t.initialize();
    t.setup(44100.0f, 32);
    t.resetState();
    t.setInputChannelCount(1);
    t.setOutputChannelCount(1);
    for (int32_t k : {0, 1, 2})
        t.setParameter(k, 0.5f);
    t.activate();
    Signal in = noise(1, 2048, 0.8f), out = constant(1, 2048, 0.0f);
    runCore(t, in, out);
    // With all three controls neutral, one high pass is all that remains in the path. Its
    // coefficients are read from the core, so the comparison covers the signal path and not the
    // filter's tuning.
    const auto& hp = t.highPass10();
    char coefficients[128];
    std::snprintf(coefficients, sizeof coefficients, "b = [%.9g, %.9g]\na = [1.0, %.9g]\n", double(hp.b0),
                  double(hp.b1), double(hp.a1));
    const std::vector<double> worst = voicestest::pythonNumbers(
        std::string("import numpy as np\nfrom scipy import signal\n") + coefficients + "x = np.array([" + pythonList(in[0])
        + "])\nours = np.array([" + pythonList(out[0]) + "])\nprint(np.max(np.abs(signal.lfilter(b, a, x) - ours)))\n");
    ASSERT_EQ(worst.size(), 1u);
    EXPECT_LT(worst[0], 1e-5);
}

TEST_F(CoreEffects, TranDesSwitchesOffFadedOrAtOnce)
{
    for (bool faded : {true, false}) {
        QV::DSP::TranDes t;
        t.initialize();
        t.setup(44100.0f, 32);
        t.resetState();
        t.setInputChannelCount(1);
        t.setOutputChannelCount(1);
        for (int32_t k : {0, 1, 2})
            t.setParameter(k, 0.5f);
        // Parameter 7 decides how deactivate() acts: at 1 the output fades over the ramp, at 0 it
        // stops at the next block.
        t.setParameter(7, faded ? 1.0f : 0.0f);
        t.activate();
        Signal in = constant(1, 32 * 40, 0.0f), out = in;
        for (size_t f = 0; f < in[0].size(); ++f)
            in[0][f] = 0.5f * std::sin(0.05f * float(f));
        runCore(t, in, out);
        // The same input runs again after the switch-off, so `out` holds nothing but the response
        // to deactivate().
        t.deactivate();
        runCore(t, in, out);
        // Two frames are added because a single one could sit near a zero crossing; 20 frames are
        // one radian of this sine. The later pair starts at frame 960, past the 896 frames of the
        // ramp.
        const float first = std::fabs(out[0][40]) + std::fabs(out[0][60]);
        const float late = std::fabs(out[0][32 * 30]) + std::fabs(out[0][32 * 30 + 20]);
        if (faded) {
            EXPECT_GT(first, 0.1f) << "still sounding while it fades";
            EXPECT_EQ(late, 0.0f) << "silent after the ramp time (28 blocks)";
        } else {
            EXPECT_EQ(first, 0.0f) << "immediate switching drops at once";
        }
    }
}

// --- The fast exponential -------------------------------------------------------------

TEST_F(CoreEffects, FastExpFollowsExpInsideItsRangeAndStaysSmallBelow)
{
    std::vector<float> xs, ys;
    // The step of 0.0173 does not divide the exponent evenly, so the samples fall on many
    // different places of the approximation. The error is relative, since exp(x) spans about
    // twelve decades here.
    for (float x = -13.8f; x <= 13.8f; x += 0.0173f) {
        xs.push_back(x);
        ys.push_back(QV::DSP::fastExp(x));
    }
    const std::vector<double> worst = voicestest::pythonNumbers(
        "import math\nxs = [" + pythonList(xs) + "]\nys = [" + pythonList(ys)
        + "]\nprint(max(abs(y / math.exp(x) - 1) for x, y in zip(xs, ys)))\n");
    ASSERT_EQ(worst.size(), 1u);
    EXPECT_LT(worst[0], 5e-5);
    // The range ends near 20 × ln 2 = 13.863. Below it, and for NaN, the result must lie between 0
    // and about 2^-20, so a wild detector value cannot become a large gain.
    for (float x : {-13.87f, -20.0f, -1.0e6f, -INFINITY, NAN}) {
        EXPECT_GE(QV::DSP::fastExp(x), 0.0f) << x;
        EXPECT_LE(QV::DSP::fastExp(x), std::exp(-13.86f)) << x;
    }
    // The true exp(14) is about 1,202,604; the function holds at 2^20 instead.
    EXPECT_NEAR(QV::DSP::fastExp(14.0f), 1048576.0f, 10.0f) << "above the range: 2^20";
}

// --- All four kinds ---------------------------------------------------------------------

std::unique_ptr<BSoundObjSlot> built(int32_t type, BEffectOwner owner)
{
    // The effect type sits in the identifier above its low eight bits, so 0x17 gives 0x41700.
    // EXPECT is used because ASSERT_TRUE needs a function that returns void; after a failure the
    // slot may be empty. Callers keep the slot for as long as they use its object.
    auto slot = std::make_unique<BSoundObjSlot>();
    EXPECT_TRUE(defaultEffectServices().createEffect(*slot, 0x40000 | (type << 8), owner, 2)) << type;
    return slot;
}

TEST_F(CoreEffects, EveryKindIsBuiltForItsPositions)
{
    EXPECT_NE(dynamic_cast<BEffectTrans*>(built(BParFX::kTrans, BEffectOwner::group)->object), nullptr);
    // The position decides the class: on a bus the two compressors come in their side-chain forms,
    // on a strip or in a group in the plain form.
    EXPECT_NE(dynamic_cast<BEffectFBCompSC*>(built(BParFX::kFBComp, BEffectOwner::bus)->object), nullptr);
    EXPECT_NE(dynamic_cast<BEffectFBComp*>(built(BParFX::kFBComp, BEffectOwner::strip)->object), nullptr);
    EXPECT_NE(dynamic_cast<BEffectSSLGEQ*>(built(BParFX::kSSLGEQ, BEffectOwner::bus)->object), nullptr);
    EXPECT_NE(dynamic_cast<BEffectSSLGBusCompSC*>(built(BParFX::kSSLGBusComp, BEffectOwner::bus)->object), nullptr);
    EXPECT_NE(dynamic_cast<BEffectSSLGBusComp*>(built(BParFX::kSSLGBusComp, BEffectOwner::group)->object), nullptr);
    BSoundObjSlot none;
    // 0x41700 is the feedback compressor, which is refused as a send effect; the refusal is
    // reported through the return value.
    EXPECT_FALSE(defaultEffectServices().createEffect(none, 0x41700, BEffectOwner::send, 2));

    // Drum mode belongs to the services object it is set on. The compressor made here starts with
    // its macro flag on, while one from the default services, built in the same process, keeps it
    // off.
    BEffectServices drums;
    drums.setDrumProductMode(true);
    BSoundObjSlot slot;
    ASSERT_TRUE(drums.createEffect(slot, 0x41700, BEffectOwner::strip, 2));
    EXPECT_EQ(dynamic_cast<BEffectFBComp*>(slot.object)->macroMode, 1);
    EXPECT_EQ(dynamic_cast<BEffectFBComp*>(built(BParFX::kFBComp, BEffectOwner::strip)->object)->macroMode, 0);
}

TEST_F(CoreEffects, ATwinTakesTheCoreSettingsOverAndSoundsTheSame)
{
    Rig rig;
    for (int32_t type : {int32_t(BParFX::kTrans), int32_t(BParFX::kFBComp), int32_t(BParFX::kSSLGEQ),
                         int32_t(BParFX::kSSLGBusComp)}) {
        // One block carries settings for all four kinds, and its type selects which of them are
        // applied.
        BParFX block;
        block.type = type;
        block.trans.attack = 0.9f;
        block.fbComp.input = 0.8f;
        block.fbComp.ratio = 0.6f;
        block.sslGEQ.highGain = 0.1f;
        block.sslGEQ.lowMidFreq = 0.8f;
        block.sslGBusComp.threshold = 0.1f;
        block.sslGBusComp.ratio = 1.0f;
        auto primarySlot = built(type, BEffectOwner::bus);
        auto twinSlot = built(type, BEffectOwner::bus);
        auto& primary = *static_cast<BEffectBase*>(primarySlot->object);
        auto& twin = *static_cast<BEffectBase*>(twinSlot->object);
        Signal heard[2];
        // Both effects get the rate and channel count, but the block goes to the primary alone, so
        // whatever the twin plays differently from its defaults came through copyParameters.
        for (BEffectBase* e : {&primary, &twin}) {
            e->setSampleRate(44100.0f);
            e->setChannelCount(2);
        }
        defaultEffectServices().applyBlock(primary, block);
        twin.copyParameters(primary);
        for (int32_t i = 0; i < 2; ++i) {
            BEffectBase& e = i == 0 ? primary : twin;
            // The reset gives both the same starting state, and each gets its own copy of the same
            // noise, so exact equality is a fair demand for the kinds without a lasting glide.
            e.reset();
            heard[i] = noise(2, 32768, 0.7f);
            runInPlace(e, rig, heard[i], 512);
        }
        if (type == BParFX::kFBComp) {
            // The twin glides from its own values to the copied targets (the
            // primary's switches snapped it there): they meet once settled.
            EXPECT_NEAR(tailRms(heard[1]), tailRms(heard[0]), 0.01 * tailRms(heard[0]));
        } else {
            EXPECT_EQ(heard[0], heard[1]) << type;
        }
        // Two effects that did nothing would also agree, so the output must differ from its input
        // as well.
        EXPECT_NE(heard[0], noise(2, 32768, 0.7f)) << type << " changes the signal";
    }
}

// Extreme settings of each kind (every parameter 0, then every 1).
void setAll(BEffectBase& e, float v)
{
    // Each cast finds the kind the effect belongs to and writes that kind's full parameter count.
    // Meter positions such as 9 on the feedback compressor and 10 on the bus compressor are
    // included, so writing to them must do no harm.
    if (auto* t = dynamic_cast<BEffectTrans*>(&e))
        for (uint32_t k = 0; k < 8; ++k)
            t->setParameter(k, v);
    if (auto* f = dynamic_cast<BEffectFBComp*>(&e))
        for (uint32_t k = 0; k < 10; ++k)
            f->setParameter(k, v);
    if (auto* q = dynamic_cast<BEffectSSLGEQ*>(&e))
        for (uint32_t k = 0; k < 16; ++k)
            q->setParameter(k, v);
    if (auto* b = dynamic_cast<BEffectSSLGBusComp*>(&e))
        for (uint32_t k = 0; k < 11; ++k)
            b->setParameter(k, v);
}

TEST_F(CoreEffects, SilenceStaysSilentAndExtremesStayFiniteWithoutAllocating)
{
    // Subnormal numbers stay enabled, so a core has to keep its own states out of that range;
    // values that slip through can then be seen by countAbnormal.
    DenormalsOn denormals;
    Rig rig;
    for (int32_t type : {int32_t(BParFX::kTrans), int32_t(BParFX::kFBComp), int32_t(BParFX::kSSLGEQ),
                         int32_t(BParFX::kSSLGBusComp)}) {
        auto slot = built(type, BEffectOwner::strip);
        // Stays at its default settings and serves below as the source for copyParameters.
        auto twin = built(type, BEffectOwner::strip);
        auto& e = *static_cast<BEffectBase*>(slot->object);
        for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
            e.setSampleRate(rate);
            Signal silence = constant(2, 2048, 0.0f);
            runInPlace(e, rig, silence, 256);
            float loudest = 0.0f;
            for (const auto& channel : silence)
                for (float v : channel)
                    loudest = std::max(loudest, std::fabs(v));
            // The recursive states carry offsets of 1e-18 against denormals.
            EXPECT_LT(loudest, 1e-15f) << type << " at " << rate;
            for (float v : {0.0f, 1.0f}) {
                e.setSampleRate(rate);
                setAll(e, v);
                // Both signals are created before the counter starts, so their own memory is not
                // charged to the effect.
                Signal loud = noise(2, 4096, 1.0f);
                Signal tail = constant(2, 8192, 0.0f);
                int64_t allocations = 0;
                {
                    zt::CountAllocations count;
                    // Blocks of 256, 17 and 64 frames do not line up with the 32-frame control
                    // grid, so sub-blocks are left open and continued across calls.
                    runInPlace(e, rig, loud, std::span<const int32_t>(std::array<int32_t, 3>{256, 17, 64}));
                    // Every setting jumps to the opposite end and is then replaced by the twin's
                    // defaults, all inside the counted scope. Neither changing nor copying
                    // parameters may allocate, and the silence that follows has to carry the
                    // remaining states down without abnormal values.
                    setAll(e, 1.0f - v);
                    e.copyParameters(*static_cast<BEffectBase*>(twin->object));
                    runInPlace(e, rig, tail, 256);
                    // The count is taken before the scope closes, which also keeps the
                    // expectations below out of it.
                    allocations = count.count();
                }
                EXPECT_EQ(allocations, 0) << type;
                EXPECT_EQ(countAbnormal(loud) + countAbnormal(tail), 0) << type << " at " << rate << " with " << v;
            }
        }
    }
}

} // namespace
