// The render glue of the sampler-hardware machines: loop passes and seams,
// the end of the voice, the frames a machine leaves, and renders that do
// not allocate.

#include "engine/voices/modes/tests/mode_rig.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests here hand a machine built on the stack to the rig's voice through attach, call
// playSourceModeVoice, and then read the voice's fade state, its stream and the channel buffers.
class VintageGlueTest : public voicestest::ModeRig {
protected:
    void SetUp() override
    {
        ModeRig::SetUp();
        // At 20,000 frames this sample outlasts the 6,144 output frames of the loop test, so the
        // voice there can leave its loop without also reaching the sample's end.
        makeMonoSample(20000, [](int32_t i) { return 0.3 * std::sin(i * 0.05); });
    }
};

TEST_F(VintageGlueTest, LoopWithTwoPassesLeftWrapsTwiceThenTheVoiceLeavesIt)
{
    for (int32_t subtype : {BMachineBase::kSP1200, BMachineBase::kMPC60}) {
        SCOPED_TRACE(subtype);
        makeVoice();
        // Start 1,000 and length 700 put the loop end at 1,700, with two passes to use up.
        setLoop(0, BLoop::kModeUntilEnd, 1000, 700, 2);
        voice->selectLoop(0, false);
        ASSERT_EQ(voice->stream.loopPasses, 2);
        BMPC60 mp;
        BSP1200 sp;
        BVintageMachine& machine = subtype == BMachineBase::kMPC60 ? static_cast<BVintageMachine&>(mp) : sp;
        attach(machine);
        int32_t wraps = 0;
        double last = 0.0;
        // 12 x 16 steps of 32 frames make 6,144 output frames. At a ratio of 1, reaching 1,700 and
        // wrapping twice takes about 1,700 + 2 x 700 = 3,100 of them, which leaves enough to run
        // well past the loop.
        for (int32_t block = 0; block < 12; ++block) {
            for (int32_t step = 0; step < 16; ++step) {
                playSourceModeVoice(*engine, context, *voice, subtype, nullptr, nullptr, 32);
                // Only a jump back lowers the position, so a drop against the step before counts
                // as one wrap.
                if (machine.position() < last)
                    ++wraps;
                last = machine.position();
                // No step reads past the loop end while the loop holds.
                if (voice->stream.currentLoop == 0) {
                    ASSERT_LE(machine.readFrame, 1700);
                }
            }
        }
        EXPECT_EQ(wraps, 2);
        EXPECT_EQ(voice->stream.loopPasses, -1);
        EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
        EXPECT_GT(machine.position(), 1700.0 + 512.0);
        EXPECT_NE(voice->fadeState, BVoice::kFadeFinished);
    }
}

TEST_F(VintageGlueTest, SampleEndLeavesSilenceAndEndsTheVoice)
{
    makeMonoSample(300, [](int32_t) { return 0.5; });
    BMPC60 machine;
    attach(machine);
    // With 7.0 everywhere beforehand, a zero found later must have been written by the render.
    fillChannelBuffers(7.0f);
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kMPC60, nullptr, nullptr, 512);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    EXPECT_TRUE(machine.finished());
    // The source runs out after about 300 frames at a ratio of 1; two frames of slack are left
    // before silence is demanded.
    for (int32_t i = 302; i < 512; ++i)
        ASSERT_EQ(out(0, i), 0.0f) << i;
    EXPECT_NE(out(0, 100), 0.0f);
}

TEST_F(VintageGlueTest, StoppedMachineEndsTheVoiceInThatBlock)
{
    BSP1200 machine;
    attach(machine);
    // Set after attach, so that the glue meets a machine already stopped on its first call.
    machine.finishedFlag = 1;
    fillChannelBuffers(7.0f);
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kSP1200, nullptr, nullptr, 256);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(out(0, i), 0.0f) << i;
}

TEST_F(VintageGlueTest, PitchRatioComposesTheNoteAndTheTunings)
{
    BMPC60 machine;
    attach(machine);
    voice->notePitchFactor = 1.5f;
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kMPC60, nullptr, nullptr, 1024);
    EXPECT_FLOAT_EQ(voice->pitchRatio, 1.5f);
    // 1,024 output frames at 1.5 source frames each, less the chunk read
    // ahead of the chain.
    EXPECT_NEAR(machine.position(), 1536.0, 300.0);
    EXPECT_EQ(voice->stream.position.frame, machine.readFrame);
}

TEST_F(VintageGlueTest, RendersWithoutAllocating)
{
    std::vector<float> pitch(1024, 0.9f);
    for (int32_t subtype : {BMachineBase::kSP1200, BMachineBase::kMPC60}) {
        struct Path {
            const char* name;
            float note;
            bool perFrame;
            int32_t channels;
        };
        for (const Path p : {Path{"unity", 1.0f, false, 1}, Path{"pitched", 0.75f, false, 2},
                             Path{"modulated", 1.0f, true, 2}}) {
            SCOPED_TRACE(testing::Message() << subtype << " " << p.name);
            makeSample(p.channels, 32, 200000);
            fillFloat([](int32_t c, int32_t i) { return 0.2 * std::sin(i * (0.01 + 0.01 * c)); });
            setLoop(0, BLoop::kModeUntilEnd, 5000, 3000, 0);
            voice->selectLoop(0, false);
            voice->notePitchFactor = p.note;
            // The buffer is declared outside both loops, so the pointer stays valid for all 20
            // blocks; paths without modulation get null.
            context.pitchPerFrame = p.perFrame ? pitch.data() : nullptr;
            context.pitchPerFrameValid = p.perFrame ? 1 : 0;
            BMPC60 mp;
            BSP1200 sp;
            sp.outputFilter = 3;
            BVintageMachine& machine = subtype == BMachineBase::kMPC60 ? static_cast<BVintageMachine&>(mp) : sp;
            attach(machine);
            int64_t allocations = 0;
            for (int32_t block = 0; block < 20; ++block) {
                // One counter per block keeps the allocations of the test's own checks out of the
                // sum.
                zt::CountAllocations counter;
                playSourceModeVoice(*engine, context, *voice, subtype, nullptr, nullptr, 1024);
                allocations += counter.count();
            }
            EXPECT_EQ(allocations, 0);
            EXPECT_NE(voice->fadeState, BVoice::kFadeFinished);
            // 1 % channels picks the last channel: 0 for a mono sample, 1 for stereo.
            EXPECT_GT(voicestest::rms(std::vector<float>(channel(1 % p.channels), channel(1 % p.channels) + 1024), 0,
                                      1024),
                      0.01);
        }
    }
}

} // namespace
