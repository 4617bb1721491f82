// The Send Levels feeds: the first feeder of a block overwrites (cleared up
// to the voice's start offset) and later ones add; silent levels skip the
// target; level modulation; the side-chain rule of the compressors and its
// latency sums; the send latency of voice and chain feeds; the engine's
// default chain services and chain send processor; no allocation.

#include "engine/effects/effect_basic.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/object_services.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/render/render_context.h"
#include "engine/render/send_levels.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_render.h"
#include "rack_pass_harness.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using racktest::effectClass;
using racktest::kGain;
// The effect kinds the side-chain cases hand to putTarget. A Target placed with either kind is the
// one whose switch decides for its chain; one placed with the default kGain can only take a feed
// behind it.
constexpr int32_t kFBComp = 23;
constexpr int32_t kBusComp = 25;
// The slot that Send Levels is taken to sit in. feedVoice passes it on and gets it back, and the
// modulation keys below are built from it, so a claim under another slot number must not affect
// the feed.
constexpr int32_t kSlot = 3;
// The feeds below cannot produce this value: source() stays under 4 within a block and the levels
// do not exceed 1. A sample still equal to it was therefore not written.
constexpr float kGarbage = 7.0f;

// A feed target that records what a feed told it.
class Target final : public BEffectBase {
public:
    // A Target built directly, like notSends below, carries the gain class, which is why the chain
    // services do not treat it as Send Levels.
    Target() { classId = effectClass(kGain); }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // These queries return plain fields, so a test places the Target first and then sets the
    // behaviour it wants on the returned reference.
    bool acceptsSideInput() const noexcept override { return sideInput; }
    bool keepsSideBuffer() const noexcept override { return ownBuffer; }
    bool isSideChainEnabled() const noexcept override { return switchOn; }
    int32_t latency() const noexcept override { return latencyFrames; }
    // Keeps only the latest feed, and of its audio only channel 0; sideFeeds alone accumulates.
    // The copy needs frames to be at most kBlockFrames, the size of side.
    void takeSideInput(int32_t, const float* const* channels, int32_t count, int32_t latency,
                       int32_t frames) noexcept override
    {
        ++sideFeeds;
        sideLatency = latency;
        sideFrames = frames;
        sideCount = count;
        std::copy(channels[0], channels[0] + frames, side);
    }
    // Recorded apart from takeSideInput because one feed may report two different latencies: the
    // send latency here and the latency of the side audio there.
    void setSendLatency(int32_t, int32_t latency, int32_t frames) noexcept override
    {
        sendLatency = latency;
        sendFrames = frames;
    }

    bool sideInput = false;
    // When set, the feed arrives through takeSideInput; when clear, it is written to the bus input
    // buffer, which must then have been prepared.
    bool ownBuffer = false;
    bool switchOn = false;
    int32_t latencyFrames = 0;
    int32_t sideFeeds = 0;
    // Starting at -1 tells a call that never came from one that passed 0, which is a valid
    // latency.
    int32_t sideLatency = -1, sideFrames = -1, sideCount = -1;
    int32_t sendLatency = -1, sendFrames = -1;
    float side[kBlockFrames] = {};
};

// N is deduced from the rows, so the same helper fills the program's sends, a bus chain and the
// insert chain.
template <int32_t N>
Target& putTarget(BEffectObjectRows<N>& rows, int32_t position, int32_t kind = kGain)
{
    return racktest::putEffect<Target>(rows, position, kind);
}

class SendLevelsTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        program->channelCount = 2;
        // The reset comes before the assignments, since it would otherwise undo the program, group
        // and address set here.
        voice.reset();
        voice.program = program;
        voice.group = program->group(0);
        voice.address = 0;
        context.threadIndex = 0;
        // Scratch comes from the B buffers because the A buffers hold the voice's audio; sharing
        // them would let a feed overwrite its own source.
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            context.scratch[c] = engine->voiceBuffersB[0][c];
        // The voice's audio: channel c, frame i = c + 1 + i / 1000.
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlockFrames; ++i)
                engine->voiceBuffersA[0][c][i] = source(c, i);
        sends = std::make_unique<BEffectSends>();
    }
    // Undoes SetUp in reverse: the sends and the program's contents go while the base fixture
    // still holds the engine.
    void TearDown() override
    {
        sends.reset();
        program->reset();
        OneEngineTest::TearDown();
    }
    // Differs by channel and by frame, so swapped channels or a shifted start show up: source(0,
    // 0) is 1.0, source(0, 16) is 1.016 and source(1, 0) is 2.0.
    static float source(int32_t c, int32_t i) { return float(c + 1) + float(i) / 1000.0f; }
    // A send target with a 2 × 1,024 input set filled with garbage.
    Target& sendTarget(int32_t s)
    {
        // Puts a new Target in the slot, so a loop can call this once per case. Setting
        // framesWritten to 0 makes the next feed the block's first feeder, and inputActive at 0
        // lets a test see the feed set it.
        Target& t = putTarget(program->sends, s);
        t.prepareThreadBuffers(2, kBlockFrames);
        BMultiChannelProcessBuffer& in = inputOf(t);
        std::fill(in.data, in.data + 2 * kBlockFrames, kGarbage);
        in.framesWritten = 0;
        t.inputActive = 0;
        return t;
    }
    static BMultiChannelProcessBuffer& inputOf(Target& t) { return *t.busBuffers.element(0); }
    int32_t feedVoice(int32_t frames, int32_t startOffset)
    {
        // Set on every call, so an offset from an earlier feed does not carry over into the next
        // one.
        voice.stream.startOffset = startOffset;
        return FeedVoiceSends(*engine, context, stamp, voice, frames, 2, *sends, kSlot, nullptr);
    }

    BProgram* program = nullptr;
    BVoice voice;
    BRenderContext context;
    std::unique_ptr<BEffectSends> sends;
    // Modulation buffers must be claimed under the same stamp that the feed is given, so a test
    // that advances it does so before claiming.
    uint32_t stamp = 5;
};

TEST_F(SendLevelsTest, TheFirstFeederOverwritesFromItsStartOffsetAndLaterOnesAdd)
{
    Target& t = sendTarget(2);
    sends->sends[2] = {0.5f, 0.5f};
    EXPECT_EQ(feedVoice(64, 16), kSlot);
    BMultiChannelProcessBuffer& in = inputOf(t);
    EXPECT_EQ(in.framesWritten, 80) << "frames plus the start offset";
    EXPECT_EQ(voice.renderActive, 1);
    EXPECT_EQ(t.inputActive, 1) << "the send is marked active";
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < 16; ++i)
            ASSERT_EQ(in.channel(c)[i], 0.0f) << "cleared before the start offset, channel " << c;
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(in.channel(c)[16 + i], 0.5f * source(c, i)) << "channel " << c << " frame " << i;
        EXPECT_EQ(in.channel(c)[80], kGarbage) << "beyond the covered frames nothing is written";
    }

    // A second voice in the same block adds.
    voice.renderActive = 0;
    // framesWritten is still 80, so this feed adds. Frame 16 becomes 0.5 * 1.000 from the first
    // voice plus 0.5 * 1.016 from this one, 1.008 in all.
    feedVoice(80, 0);
    EXPECT_EQ(in.framesWritten, 80);
    for (int32_t i = 0; i < 80; ++i) {
        const float first = i < 16 ? 0.0f : 0.5f * source(0, i - 16);
        ASSERT_FLOAT_EQ(in.channel(0)[i], first + 0.5f * source(0, i)) << i;
    }
    EXPECT_EQ(sends->sends[2].running, 0.5f);

    // The level moves from running towards target and the reached level stays.
    in.framesWritten = 0;
    // The order is target, then running: the level starts at 0 and heads for 1. With framesWritten
    // back at 0 the feed overwrites, so the samples show this ramp alone.
    sends->sends[2] = {1.0f, 0.0f};
    feedVoice(256, 0);
    EXPECT_GT(sends->sends[2].running, 0.0f);
    EXPECT_LT(sends->sends[2].running, 1.0f) << "1/1800 per frame does not get there in 256 frames";
    // Dividing frame 255 by its source gives the level reached there; times source(0, 0) it is
    // what frame 0 would hold at that level. Frame 0 must be lower, which proves that the level
    // rises within the block.
    EXPECT_LT(in.channel(0)[0], in.channel(0)[255] / source(0, 255) * source(0, 0));
}

TEST_F(SendLevelsTest, SilentLevelsSkipTheTargetUnlessModulated)
{
    // 2^-17 and 2^-16, one on each side of the threshold. The limit itself counts as audible, and
    // one of target and running reaching it is enough to feed.
    const float tiny = 1.0f / 131072.0f;
    const float edge = 1.0f / 65536.0f;
    struct Case {
        const char* name;
        float target, running;
        bool modulated;
        bool fed;
    };
    const Case cases[] = {
        {"both 0", 0.0f, 0.0f, false, false},
        {"both below 2^-16", tiny, tiny, false, false},
        {"target at 2^-16", edge, 0.0f, false, true},
        {"running at 2^-16", 0.0f, edge, false, true},
        {"both 0 but modulated", 0.0f, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        Target& t = sendTarget(1);
        sends->sends[1] = {c.target, c.running};
        voice.renderActive = 0;
        // A new stamp per case, taken before the claim below so that the claim and the feed agree
        // on it.
        stamp = nextModStamp(stamp);
        if (c.modulated) {
            BModBufferManager& pool = *engine->modBuffers.element(0);
            pool.nextBuffer = 0;
            // Key 98 belongs to send 1, as 97 belongs to send 0 in the next test. The last
            // argument marks the buffer as constant, so only its first value needs setting.
            BModOutputSlot* slot = claimModBuffer(pool, modDestinationKey(98, kSlot), stamp, true);
            ASSERT_NE(slot, nullptr);
            slot->buffer[0] = 0.25f;
        }
        feedVoice(32, 0);
        BMultiChannelProcessBuffer& in = inputOf(t);
        EXPECT_EQ(in.framesWritten > 0, c.fed) << c.name;
        EXPECT_EQ(voice.renderActive != 0, c.fed) << c.name;
        EXPECT_EQ(t.inputActive != 0, c.fed) << c.name;
        // In the modulated case the level is still 0, yet the first feeder overwrites, so the
        // garbage turns into 0 and the target counts as fed.
        EXPECT_EQ(in.channel(0)[0] == kGarbage, !c.fed) << c.name << ": untouched when skipped";
    }
}

TEST_F(SendLevelsTest, LevelModulationScalesTheFeed)
{
    Target& t = sendTarget(0);
    sends->sends[0] = {1.0f, 1.0f};
    BModBufferManager& pool = *engine->modBuffers.element(0);
    pool.nextBuffer = 0;
    BModOutputSlot* constant = claimModBuffer(pool, modDestinationKey(97, kSlot), stamp, true);
    ASSERT_NE(constant, nullptr);
    constant->buffer[0] = 0.25f;
    // Another slot's modulation is not this one's.
    BModOutputSlot* elsewhere = claimModBuffer(pool, modDestinationKey(97, kSlot + 1), stamp, true);
    // Were this slot's 0 picked up, the feed would be silent instead of a quarter of the source.
    elsewhere->buffer[0] = 0.0f;
    feedVoice(64, 0);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(inputOf(t).channel(1)[i], 0.25f * source(1, i)) << i;
    // The modulation level reached is kept in the voice, so the next block can carry on from it
    // without a jump.
    EXPECT_EQ(voice.sendRamps[0].end, 0.25f);

    // A varying buffer: negative steps count as 0.
    inputOf(t).framesWritten = 0;
    stamp = nextModStamp(stamp);
    pool.nextBuffer = 0;
    BModOutputSlot* varying = claimModBuffer(pool, modDestinationKey(97, kSlot), stamp, false);
    std::fill(varying->buffer, varying->buffer + kControlBufferFrames, -1.0f);
    // Drops the 0.25 kept from the feed above. A ramp starting there would leave the first frames
    // above 0 and fail the exact comparison.
    voice.sendRamps[0] = {};
    feedVoice(64, 0);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(inputOf(t).channel(0)[i], 0.0f) << i;
}

TEST_F(SendLevelsTest, OnlyAnActiveSideChainCompressorTakesSideChainFeedsWithTheirLatencies)
{
    // Bus 4 is 100 - 30 = 70 frames ahead of the slowest bus, the base of the side latencies
    // expected below.
    program->buses[0].latency = 100; // the largest bus latency
    program->buses[4].latency = 30;
    // Bus 3: a compressor with its switch off, then an effect taking side input.
    Target& off = putTarget(program->buses[3].effects, 0, kFBComp);
    off.sideInput = true;
    off.ownBuffer = true;
    Target& behindOff = putTarget(program->buses[3].effects, 1);
    behindOff.sideInput = true;
    behindOff.ownBuffer = true;
    // Bus 4: a bus compressor with its switch on, a plain effect, a second taker.
    Target& on = putTarget(program->buses[4].effects, 0, kBusComp);
    on.switchOn = on.sideInput = on.ownBuffer = true;
    on.latencyFrames = 5;
    putTarget(program->buses[4].effects, 2).latencyFrames = 7;
    Target& second = putTarget(program->buses[4].effects, 5);
    second.sideInput = second.ownBuffer = true;
    // Bus 5: the first compressor found decides (off), a later one is on.
    putTarget(program->buses[5].effects, 1, kFBComp);
    Target& laterOn = putTarget(program->buses[5].effects, 4, kBusComp);
    laterOn.switchOn = laterOn.sideInput = laterOn.ownBuffer = true;
    // The insert chain: a feedback compressor with its switch on.
    Target& insert = putTarget(program->insertBus.effects, 6, kFBComp);
    insert.switchOn = insert.sideInput = insert.ownBuffer = true;

    // All levels are full, so a target that gets no feed was left out by the compressor rule and
    // not by silence.
    for (BEffectSends::Level& l : sends->sideChains)
        l = {1.0f, 1.0f};
    feedVoice(128, 8);
    EXPECT_EQ(off.sideFeeds + behindOff.sideFeeds, 0) << "switch off: no feed at any level";
    EXPECT_EQ(laterOn.sideFeeds, 0) << "the first compressor in slot order decides";
    ASSERT_EQ(on.sideFeeds, 1);
    EXPECT_EQ(on.sideLatency, 70) << "the bus's latency position: largest less its own";
    EXPECT_EQ(on.sideFrames, 136) << "frames plus the start offset";
    ASSERT_EQ(second.sideFeeds, 1);
    // 70 for the bus, plus 5 for the compressor in slot 0 and 7 for the plain effect in slot 2,
    // gives 82. Empty slots add nothing.
    EXPECT_EQ(second.sideLatency, 82) << "plus every earlier slot's latency";
    EXPECT_EQ(second.side[0], 0.0f) << "before the start offset";
    EXPECT_FLOAT_EQ(second.side[8], source(0, 0));
    ASSERT_EQ(insert.sideFeeds, 1);
    EXPECT_EQ(insert.sideLatency, 100) << "the insert chain starts at the largest bus latency";

    // A bus chain's Send Levels feeds the insert chain's side chain, at its
    // own "sc insertfx" level; the insert chain itself does not.
    float* channels[2] = {engine->voiceBuffersA[0][0], engine->voiceBuffersA[0][1]};
    // The chain's latency so far, 9, does not enter the insert side chain's latency, which stays
    // at 100.
    FeedChainSends(program->buses[4], context, *sends, channels, 2, 64, 9, nullptr);
    EXPECT_EQ(insert.sideFeeds, 2);
    EXPECT_EQ(insert.sideLatency, 100);
    EXPECT_EQ(on.sideFeeds, 1) << "a chain feeds only the insert chain's side chain";
    FeedChainSends(program->insertBus, context, *sends, channels, 2, 64, 9, nullptr);
    EXPECT_EQ(insert.sideFeeds, 2);
    // Index 16 of sideChains is the insert chain's level; the lower indices used here belong to
    // buses.
    sends->sideChains[16] = {0.0f, 0.0f};
    FeedChainSends(program->buses[4], context, *sends, channels, 2, 64, 9, nullptr);
    EXPECT_EQ(insert.sideFeeds, 2) << "silent sc insertfx level";
}

TEST_F(SendLevelsTest, SendLatenciesOfVoiceAndChainFeeds)
{
    program->buses[0].latency = 100;
    program->buses[4].latency = 30;
    program->sendLatency = 20;
    // The largest bus latency 100, the send latency 20 and the insert chain's 10 add up to 130.
    program->insertBus.latency = 10; // the program's latency: 130
    Target& t = putTarget(program->sends, 6);
    // No thread buffers are prepared for this target: with its own side buffer, the audio goes to
    // takeSideInput.
    t.ownBuffer = true;
    t.latencyFrames = 12;
    sends->sends[6] = {1.0f, 1.0f};
    feedVoice(100, 4);
    // 130 - 12 = 118. The voice feed itself has no latency yet, hence the 0 expected for the side
    // audio.
    EXPECT_EQ(t.sendLatency, 118) << "program latency less the effect's own";
    EXPECT_EQ(t.sendFrames, 104);
    EXPECT_EQ(t.sideFeeds, 1) << "its own side buffer takes the feed";
    EXPECT_EQ(t.sideLatency, 0);

    float* channels[2] = {engine->voiceBuffersA[0][0], engine->voiceBuffersA[0][1]};
    struct Case {
        BInsertBus* chain;
        int32_t latencySoFar;
        int32_t expected;
    };
    // Bus 4 gives 130 - 9 + 70 = 191, the 70 being its lead over the slowest bus. The insert chain
    // has no such lead, so 130 - 9 = 121, and 130 - 200 is held at 0.
    const Case cases[] = {
        {&program->buses[4], 9, 130 - 9 + 70},
        {&program->insertBus, 9, 121},
        {&program->insertBus, 200, 0},
    };
    for (const Case& c : cases) {
        FeedChainSends(*c.chain, context, *sends, channels, 2, 64, c.latencySoFar, nullptr);
        EXPECT_EQ(t.sendLatency, c.expected) << "chain " << c.chain->index << ", latency " << c.latencySoFar;
        EXPECT_EQ(t.sideLatency, c.latencySoFar) << "the feed carries the latency so far";
    }
}

TEST_F(SendLevelsTest, ABypassedSendIsOnlyCleared)
{
    Target& t = sendTarget(4);
    t.bypassed = 1;
    // A full level, so the zeros below can only come from the bypass. The buffer is still cleared,
    // which keeps an earlier block's samples from being read as this one's.
    sends->sends[4] = {1.0f, 1.0f};
    feedVoice(64, 0);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(inputOf(t).channel(c)[i], 0.0f);
}

TEST_F(SendLevelsTest, TheEnginesServicesFeedSendLevelsAndNothingElse)
{
    BVoiceRenderServices services;
    ASSERT_EQ(services.chainServices(), &DefaultVoiceChainServices());
    EXPECT_FALSE(DefaultVoiceChainServices().isProfiling(true));

    // The parameter block sets the targets; a copy takes them, not the running levels.
    BParFX block;
    block.type = BParFX::kSendLevels;
    block.sendLevels.levels[3] = 0.75f;
    block.sendLevels.sideChainLevels[16] = 0.5f;
    defaultEffectServices().applyBlock(*sends, block);
    EXPECT_EQ(sends->sends[3].target, 0.75f);
    EXPECT_EQ(sends->sideChains[16].target, 0.5f);
    BEffectSends copy;
    // A value unlike the source's running level of 0, so the check can tell a kept level from a
    // copied one.
    copy.sends[3].running = 0.125f;
    copy.copyParameters(*sends);
    EXPECT_EQ(copy.sends[3].target, 0.75f);
    EXPECT_EQ(copy.sends[3].running, 0.125f);

    Target& t = sendTarget(3);
    Target notSends;
    DefaultVoiceChainServices().sendVoice(*engine, context, stamp, voice, 32, 2, notSends, kSlot, nullptr);
    EXPECT_EQ(inputOf(t).framesWritten, 0) << "another effect class is no Send Levels";
    DefaultVoiceChainServices().sendVoice(*engine, context, stamp, voice, 32, 2, *sends, kSlot, nullptr);
    EXPECT_EQ(inputOf(t).framesWritten, 32);

    inputOf(t).framesWritten = 0;
    // Running is set equal to the target, so there is no ramp and frame 10 is exactly 0.75 * 1.01.
    // The counter reset just above makes the chain the first feeder.
    sends->sends[3].running = 0.75f;
    float* channels[2] = {engine->voiceBuffersA[0][0], engine->voiceBuffersA[0][1]};
    ChainSendLevels().sendFromChain(context, program->buses[1], *sends, channels, 2, 48, 0, nullptr);
    EXPECT_EQ(inputOf(t).framesWritten, 48);
    EXPECT_FLOAT_EQ(inputOf(t).channel(0)[10], 0.75f * source(0, 10));
}

TEST_F(SendLevelsTest, FeedingAllocatesNothing)
{
    program->buses[2].latency = 40;
    Target& comp = putTarget(program->buses[2].effects, 0, kBusComp);
    comp.switchOn = comp.sideInput = true;
    // This compressor has no side buffer of its own, so its feed lands in the bus input. That must
    // be prepared here, before allocations are counted.
    comp.prepareThreadBuffers(2, kBlockFrames);
    Target& insert = putTarget(program->insertBus.effects, 0, kFBComp);
    insert.switchOn = insert.sideInput = insert.ownBuffer = true;
    Target& plain = sendTarget(0);
    Target& own = putTarget(program->sends, 1);
    own.ownBuffer = true;
    // Target and running differ, so the counted feeds go through the ramping code and not just the
    // constant-level one.
    for (BEffectSends::Level& l : sends->sends)
        l = {0.5f, 0.25f};
    for (BEffectSends::Level& l : sends->sideChains)
        l = {0.5f, 0.25f};
    BModBufferManager& pool = *engine->modBuffers.element(0);
    pool.nextBuffer = 0;
    // Key 107 modulates the side-chain level of bus 2, with a varying buffer so that the per-step
    // path is counted too.
    BModOutputSlot* varying = claimModBuffer(pool, modDestinationKey(107, kSlot), stamp, false);
    std::fill(varying->buffer, varying->buffer + kControlBufferFrames, 0.5f);
    float* channels[2] = {engine->voiceBuffersA[0][0], engine->voiceBuffersA[0][1]};

    int64_t allocations = 0;
    {
        // The count is read inside this scope and checked after it, which keeps the test
        // framework's own work out of the figure.
        zt::CountAllocations counter;
        voice.stream.startOffset = 10;
        FeedVoiceSends(*engine, context, stamp, voice, 500, 2, *sends, kSlot, nullptr);
        FeedChainSends(program->buses[2], context, *sends, channels, 2, 500, 3, nullptr);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    // 500 frames plus the start offset of 10. Only the voice feeds this one, as a chain feeds no
    // bus side chain.
    EXPECT_EQ(inputOf(comp).framesWritten, 510) << "the modulated side chain was fed";
    EXPECT_EQ(insert.sideFeeds, 2);
    // The chain's 500 frames are added after the voice's 510 and do not shorten the range already
    // covered.
    EXPECT_EQ(inputOf(plain).framesWritten, 510);
    EXPECT_EQ(own.sideFeeds, 2);
}

} // namespace
