// The envelope follower: the two detector stages, the history that joins
// audio frames to ticks for every block length, the gain before the clip,
// a note's fresh start and what a voice copy takes.
#include "engine/modulation/mod_sources.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Follower = BEnvFollowAWithTargets<1>;
constexpr float kRate44k = 44100.0f / 32.0f;

void setDefaults(BEnvFollowA& follower, float gainDb = 0.0f)
{
    follower.setSampleRate(kRate44k);
    follower.setParameters(25.0f, 750.0f, gainDb, -12.0f);
    follower.start(0);
}

// The block index at which generate first shows a non-zero value, for a
// full-scale input from the first block on.
int firstBlockShowingTheRise(int32_t frames)
{
    Follower follower;
    setDefaults(follower);
    const std::vector<float> in(size_t(frames), 1.0f);
    float out[32];
    const int32_t ticks = (frames + 31) / 32;
    for (int block = 0; block < 8; ++block) {
        follower.generate(out, ticks);
        for (int32_t i = 0; i < ticks; ++i)
            if (out[i] > 0.0f)
                return block;
        follower.feedAudio(in.data(), frames);
    }
    return -1;
}

} // namespace

TEST(EnvelopeFollower, SilenceStaysAtZero)
{
    Follower follower;
    setDefaults(follower);
    const std::vector<float> silence(512, 0.0f);
    float out[16];
    for (int block = 0; block < 4; ++block) {
        follower.feedAudio(silence.data(), 512);
        follower.generate(out, 16);
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(follower.peak, 0.0f);
    EXPECT_EQ(follower.level, 0.0f);
}

TEST(EnvelopeFollower, AFullScaleStepRisesOverTheAttackAndShowsBlocksLater)
{
    Follower follower;
    setDefaults(follower);
    // Na = trunc(32 × 1378.125 × 25 / 1000) = 1102 frames.
    EXPECT_EQ(follower.attackFactor, float(std::pow(double(0.25f), 1.0 / 1102)));
    EXPECT_EQ(follower.decayFactor, float(std::pow(double(0.25f), 1.0 / 33075)));
    const std::vector<float> in(1024, 1.0f);
    follower.feedAudio(in.data(), 1024);
    EXPECT_EQ(follower.peak, 1.0f) << "the peak follows at once";
    EXPECT_LT(follower.level, 0.75f);
    follower.feedAudio(in.data(), 1102 - 1024);
    EXPECT_NEAR(follower.level, 0.75f, 1e-4f) << "three quarters of the way within 25 ms";

    EXPECT_EQ(firstBlockShowingTheRise(1024), 1);
    for (int32_t frames : {512, 256, 100, 32})
        EXPECT_EQ(firstBlockShowingTheRise(frames), 2) << frames << "-frame blocks";

    // Silence after: the level falls with the peak (1), to a quarter in 750 ms.
    const std::vector<float> silence(1024, 0.0f);
    int32_t frames = 0;
    for (; frames + 1024 <= 33075; frames += 1024)
        follower.feedAudio(silence.data(), 1024);
    follower.feedAudio(silence.data(), 33075 - frames);
    EXPECT_NEAR(follower.level, 0.25f, 1e-3f);
    EXPECT_EQ(follower.level, follower.peak);
}

TEST(EnvelopeFollower, GainScalesBeforeTheClip)
{
    Follower follower;
    setDefaults(follower, 24.0f);
    EXPECT_EQ(follower.inputGain, 16.0f);
    const float quiet[] = {0.03125f, -0.03125f};
    follower.feedAudio(quiet, 2);
    EXPECT_EQ(follower.peak, 0.5f);
    const float loud[] = {-0.5f};
    follower.feedAudio(loud, 1);
    EXPECT_EQ(follower.peak, 1.0f) << "16 × 0.5 clipped to 1";
}

TEST(EnvelopeFollower, HistoryShiftsByTheBlockLength)
{
    Follower follower;
    setDefaults(follower);
    for (int32_t i = 0; i < 32; ++i)
        follower.history[i] = float(i);
    const std::vector<float> silence(100, 0.0f);
    follower.feedAudio(silence.data(), 100);
    // s = (1024 - 100) / 32 = 28: entries 28 .. 31 moved down, the block's
    // four values written at 28 .. 31.
    float out[4];
    follower.generate(out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{28, 29, 30, 31}));
    for (int32_t i = 28; i < 32; ++i)
        EXPECT_EQ(follower.history[i], 0.0f);

    // A block longer than the history's 1,024 frames: only its last 1,024
    // count (here silence after a loud start).
    std::vector<float> longBlock(3000, 0.0f);
    std::fill(longBlock.begin(), longBlock.begin() + 1976, 1.0f);
    follower.feedAudio(longBlock.data(), 3000);
    EXPECT_EQ(follower.peak, 0.0f);
}

TEST(EnvelopeFollower, ANewNoteStartsFromSilenceAndCopiesTakeTheirSettings)
{
    Follower master;
    setDefaults(master);
    const std::vector<float> in(256, 0.8f);
    master.feedAudio(in.data(), 256);
    master.start(0);
    float out[8];
    master.generate(out, 8);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(master.peak, 0.0f);
    EXPECT_EQ(master.level, 0.0f);

    master.setParameters(5.0f, 40.0f, 6.0f, -6.0f);
    Follower voice;
    voice.setSampleRate(kRate44k);
    voice.copyParameters(master);
    EXPECT_EQ(voice.attackFactor, master.attackFactor);
    EXPECT_EQ(voice.decayFactor, master.decayFactor);
    EXPECT_EQ(voice.inputGain, 2.0f);
    EXPECT_EQ(voice.adaptFactor, 0.0f) << "the adapt factor stays with the master";

    master.peak = 0.6f;
    master.level = 0.4f;
    voice.copyRunningState(master);
    EXPECT_EQ(voice.peak, 0.6f);
    EXPECT_EQ(voice.level, 0.4f);
}

TEST(EnvelopeFollower, FeedAndGenerateAllocateNothing)
{
    Follower follower;
    setDefaults(follower);
    const std::vector<float> in(1024, 0.5f);
    float out[32];
    zt::CountAllocations counter;
    follower.feedAudio(in.data(), 1024);
    follower.feedAudio(in.data(), 100);
    follower.generate(out, 32);
    EXPECT_EQ(counter.count(), 0);
}
