// The reverb: its line lengths at 44.1 kHz and the line size at high rates
// (every comb keeps its length), the pre-delay's clamp, hand-over and rate
// change, the stereo width, the first arrival of its impulse response, the
// end of its tail and its output gain.
#include "effect_test_rig.h"

#include "engine/effects/effect_reverb.h"
#include "engine/model/object_services.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using Reverb = Effects;

// Checks the reverb mostly through its indices: the delay lines are rings whose length is a power
// of two, so a delay is the distance between two indices, masked to wrap. The helper below sets
// the rate before the parameters, because the pre-delay in ms becomes samples at the current rate.
// Tests then read the indices and coefficients, or run impulses and noise through the rig and look
// at when sound arrives, how channels mix and when the tail ends.
int32_t preDelayOf(const BEffectReverb& r)
{
    return (r.preDelayLine.writeIndex - r.networkIndex) & r.mask;
}

void prepareReverb(BEffectReverb& r, float rate, float preDelayMs, float size = 0.75f, float stereo = 0.8f)
{
    r.setSampleRate(rate);
    r.setReverbParameters(preDelayMs, size, 0.5f, stereo, 0.5f);
}

TEST_F(Reverb, LengthsAt44100AndTheLinesAtEveryRate)
{
    const int32_t combs[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    const int32_t allPasses[] = { 556, 441, 341, 225 };
    for (int32_t k = 0; k < BEffectReverb::kCombs; ++k) {
        EXPECT_EQ(BEffectReverb::tapLength(BEffectReverb::kCombMs[k], 0, 44100.0f), combs[k]);
        // Each further channel lengthens its combs by 23 samples at 44.1 kHz, so channel 3 gets 69
        // more.
        EXPECT_EQ(BEffectReverb::tapLength(BEffectReverb::kCombMs[k], 3, 44100.0f), combs[k] + 69);
    }
    for (int32_t k = 0; k < BEffectReverb::kAllPasses; ++k)
        EXPECT_EQ(BEffectReverb::tapLength(BEffectReverb::kAllPassMs[k], 0, 44100.0f), allPasses[k]);

    // The longest comb of channel 15 is 1617 + 15 * 23 = 1962 samples at 44.1 kHz. At 176.4 kHz
    // that is 7848 and still fits in 8192; at 192 kHz it does not.
    struct Case {
        float rate;
        int32_t length;
    } cases[] = { { 44100.0f, 8192 }, { 96000.0f, 8192 }, { 176400.0f, 8192 }, { 192000.0f, 16384 } };
    for (const Case& k : cases)
        EXPECT_EQ(BEffectReverb::lineLengthFor(k.rate), k.length) << k.rate;

    // Channel 15's longest comb at 192 kHz is 8,542 samples: the lines grow
    // to 16,384 and it keeps its length.
    BEffectReverb r;
    r.setSampleRate(192000.0f);
    r.setChannelCount(16);
    EXPECT_EQ(r.mask, 16383);
    EXPECT_EQ(r.combLines[7].length, 16384);
    EXPECT_TRUE(r.preDelayLine.hasMemory());
    // The distance from the network's index, masked because the tap may have wrapped: 1962 *
    // 192000 / 44100 is 8542.
    EXPECT_EQ((r.combTaps[7][15] - r.networkIndex) & r.mask, 8542);
    r.updateSampleRate(44100.0f);
    EXPECT_EQ(r.mask, 8191) << "the lines follow the rate";
    EXPECT_EQ(r.combLines[7].length, 8192);
    r.setSampleRate(48000.0f);
    EXPECT_EQ(r.mask, 8191);
    EXPECT_EQ((r.combTaps[0][0] - r.networkIndex) & r.mask, 1214);
}

TEST_F(Reverb, PreDelayIsClampedToTheLineAndTravelsAsADistance)
{
    BEffectReverb r, twin;
    prepareReverb(r, 48000.0f, 180.0f);
    // Wrapping would have left 8640 - 8192 = 448 samples, a pre-delay of 9 ms in place of 180.
    EXPECT_EQ(preDelayOf(r), 8191) << "8,640 samples, clamped instead of wrapped";
    prepareReverb(r, 48000.0f, 25.0f);
    EXPECT_EQ(preDelayOf(r), 1200);

    prepareReverb(twin, 48000.0f, 10.0f);
    twin.networkIndex = 8000;
    // 10 ms are 480 samples, so the twin's write index wraps to 288. Copying that index as it
    // stands would be wrong for a network at 77; the distance (288 - 8000) & 8191 = 480 is what
    // has to travel.
    twin.setReverbParameters(10.0f, 1.0f, 0.0f, 0.0f, 1.0f); // wraps: 8,480 & 8,191
    r.networkIndex = 77;
    r.copyParameters(twin);
    EXPECT_EQ(preDelayOf(r), 480);
    EXPECT_EQ(r.networkIndex, 77);
    EXPECT_EQ(r.combFeedback, 0.95f);
    EXPECT_EQ(r.combDamping, 1.0f - 0.35f);
    EXPECT_EQ(r.width, 0.5f);
    EXPECT_EQ(r.lowPass.cutoffTarget, 0.25f) << "the low-pass takes the twin's cutoff";
    twin.setReverbParameters(0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    r.copyParameters(twin);
    EXPECT_EQ(r.preDelayLine.writeIndex, r.networkIndex) << "distance 0";

    prepareReverb(r, 44100.0f, 50.0f);
    // 50 ms are 2205 samples at the old rate and 4410 at the new one.
    r.updateSampleRate(88200.0f);
    EXPECT_EQ(preDelayOf(r), 4410) << "the time in ms stays";
    r.reset();
    EXPECT_EQ(preDelayOf(r), 4410) << "a reset keeps the pre-delay";
}

// The first frame at which a channel's response rises above the bias the
// comb states carry (1e-28 per step), by numpy.
std::vector<double> firstArrivals(const Signal& s)
{
    std::string script = "import numpy as np\n";
    for (const auto& channel : s) {
        // argmax gives the first frame above the threshold, but 0 if there is none, so a silent
        // channel would read as an arrival at frame 0.
        script += "y = np.array([" + pythonList(channel) + "])\nprint(np.argmax(np.abs(y) > 1e-20))\n";
    }
    return voicestest::pythonNumbers(script);
}

TEST_F(Reverb, TheFirstArrivalIsThePreDelayPlusTheShortestComb)
{
    Rig rig;
    BEffectReverb mono;
    prepareReverb(mono, 44100.0f, 10.0f);
    Signal one = constant(1, 3000, 0.0f);
    one[0][0] = 1.0f;
    runInPlace(mono, rig, one, 256);
    // Mono runs channel 0's lengths.
    EXPECT_EQ(firstArrivals(one), (std::vector<double>{ 441 + 1116 }));

    BEffectReverb stereo;
    prepareReverb(stereo, 44100.0f, 10.0f, 0.75f, 1.0f);
    Signal two = constant(2, 3000, 0.0f);
    two[0][0] = 1.0f;
    two[1][0] = 1.0f;
    runInPlace(stereo, rig, two, 256);
    // Channel 1's shortest comb is 23 samples longer, so its sound arrives at frame 1580.
    EXPECT_EQ(firstArrivals(two), (std::vector<double>{ 441 + 1116, 441 + 1116 + 23 }));
}

TEST_F(Reverb, StereoZeroFeedsBothNetworksTheMean)
{
    Rig rig;
    BEffectReverb a, b;
    prepareReverb(a, 48000.0f, 5.0f, 0.8f, 0.0f);
    prepareReverb(b, 48000.0f, 5.0f, 0.8f, 0.0f);
    Signal split = noise(2, 4096, 0.7f, 5);
    // Copied for its shape; both channels are then overwritten with the mean. Averaging two equal
    // values changes nothing, so the outputs can be compared exactly.
    Signal mean = split;
    for (size_t i = 0; i < 4096; ++i)
        mean[0][i] = mean[1][i] = (split[0][i] + split[1][i]) * 0.5f;
    runInPlace(a, rig, split, 512);
    runInPlace(b, rig, mean, 512);
    EXPECT_EQ(split, mean);
    EXPECT_NE(split[0], split[1]) << "each channel's network has its own lengths";

    // Stereo 1 leaves the channels apart.
    BEffectReverb c;
    prepareReverb(c, 48000.0f, 5.0f, 0.8f, 1.0f);
    // The same noise and seed as the split input above, so stereo is the one setting that differs.
    Signal apart = noise(2, 4096, 0.7f, 5);
    runInPlace(c, rig, apart, 512);
    EXPECT_NE(apart, mean);
}

TEST_F(Reverb, TheTailLastsALineAfterTheNetworkLastSounded)
{
    Rig rig;
    BEffectReverb r;
    prepareReverb(r, 44100.0f, 0.0f, 0.0f);
    r.setChannelCount(1);
    std::vector<float> frame(1, 0.0f);
    int64_t lastAudible = -1, ended = -1;
    int32_t marker = -1;
    // Runs one frame at a time to date both events to the frame. The limit of 400000 frames, about
    // 9 seconds, ends the loop if the tail never does; ended then stays -1 and the last check
    // fails.
    for (int64_t f = 0; f < 400000 && ended < 0; ++f) {
        frame[0] = f == 0 ? 1.0f : 0.0f;
        r.setInput(frame.data(), 0);
        r.setFrameCount(1);
        r.routeInputsToOutputs();
        r.setActive(f == 0);
        r.process(rig.context, true);
        // The marker moves when the network is audible again, so the last change seen before the
        // end dates the last audible frame.
        if (r.tail.markers[0] != marker && r.tail.markers[0] >= 0)
            lastAudible = f;
        marker = r.tail.markers[0];
        if (!r.isSounding())
            ended = f;
    }
    ASSERT_GT(lastAudible, 8192) << "the network rang for more than a line";
    // 8192 is the line length at 44.1 kHz: after that many quiet frames the lines hold nothing
    // left to hear.
    EXPECT_EQ(ended, lastAudible + 8192);
}

TEST_F(Reverb, TheOutputGainIsThreeTimesTheBlocksLevel)
{
    BEffectReverb r;
    r.setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kReverb;
    block.outLevel = 0.5f;
    block.reverb.preDelay = 30.0f;
    block.reverb.roomsize = 0.5f;
    // Goes through the service that turns a stored block into parameters, so the mapping is tested
    // along with the gain: 3 * 0.5 = 1.5, and a room size of 0.5 gives a feedback of 0.8.
    defaultEffectServices().applyBlock(r, block);
    EXPECT_EQ(r.outputGain, 1.5f);
    EXPECT_EQ(r.preDelayMs, 30.0f);
    EXPECT_EQ(r.combFeedback, 0.3f * 0.5f + 0.65f);
    EXPECT_TRUE(r.isSendCapable());
}

} // namespace
