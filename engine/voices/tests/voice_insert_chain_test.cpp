// The voice insert chain through the headless voice render: which slots each
// part runs, the channel counts a panner or stereo modeller sets, the owner's
// bypass, the modulation buffers bound per effect kind (and never those of
// another voice), the signal flags and tails, the taps, the send slot and the
// CPU-load display.
#include "engine/voices/voice_insert_chain.h"

#include "engine/filters/filter_poles.h"
#include "engine/model/group.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "insert_chain_harness.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace chaintest;
using enginetest::PoolsTest;

// Runs the voice insert chain with recording effects and checks which slots were processed, what
// they were told and what came out. The fixture ties a voice at address 5 to one group, and
// place() fills the voice's slots with copies whose prototypes stay reachable through
// prototypeOf(). Tests then either render the voice through the harness or call
// ProcessVoiceInsertChain themselves for the part before or after the amplifier; the group's
// fxIdxAmpSplitPoint divides the slots between the two. Process counts add up over calls until
// clearRecord(), so an expected count depends on the calls before it.
class VoiceInsertChain : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 2;
        harness = std::make_unique<ChainHarness>(2);
        group = std::make_unique<BGroup>();
        voice.address = 5;
        voice.groupIndex = 3;
        voice.group = group.get();
    }
    void TearDown() override
    {
        // The copies go before the group and the harness, and the base class is torn down last,
        // the reverse of SetUp. The voice still holds pointers to the copies, so it must not be
        // rendered after this.
        pairs.clear();
        group.reset();
        harness.reset();
        PoolsTest::TearDown();
    }

    // Puts a voice copy of a new effect of `effectClassId` into `slot`.
    TestEffect& place(int32_t slot, int32_t effectClassId)
    {
        // The fixture owns the pair through a pointer, so the returned reference stays good until
        // TearDown even when the vector grows. Filling an occupied slot only replaces the voice's
        // pointer; the earlier copy lives on in `pairs`.
        pairs.push_back(std::make_unique<EffectPair>(effectClassId));
        TestEffect* copy = pairs.back()->makeCopy();
        voice.effectCopies[slot] = copy;
        return *copy;
    }
    // Follows the copy's link back to the effect it was made from, which is where the chain reads
    // the bypass flag. The cast needs a copy whose link is a TestEffect, as those from place()
    // are.
    TestEffect& prototypeOf(const TestEffect& copy)
    {
        return *static_cast<TestEffect*>(copy.link);
    }

    std::unique_ptr<ChainHarness> harness;
    std::unique_ptr<BGroup> group;
    std::vector<std::unique_ptr<EffectPair>> pairs;
    BVoice voice;
};

TEST_F(VoiceInsertChain, TheAmplifierPositionSplitsTheSlotsBetweenTheParts)
{
    std::vector<TestEffect*> slots;
    for (int32_t s = 0; s < 8; ++s)
        slots.push_back(&place(s, kGainClass));
    struct Row {
        int32_t split;
        bool withGroup;
        int32_t preSlots; // slots 0 .. preSlots - 1 run before the amplifier
        bool postRuns;
    };
    // A split of 6 gives slots 0 to 5 to the first part and slots 6 and 7 to the second; 8 leaves
    // the second nothing. Without a group the split of 0 has no say, and all eight slots run
    // before the amplifier.
    for (const Row& row : {Row{0, true, 0, true}, Row{6, true, 6, true}, Row{8, true, 8, false},
                           Row{0, false, 8, false}}) {
        SCOPED_TRACE(testing::Message() << "split " << row.split << (row.withGroup ? "" : ", no group"));
        group->fxIdxAmpSplitPoint = row.split;
        voice.group = row.withGroup ? group.get() : nullptr;
        for (TestEffect* e : slots)
            e->clearRecord();
        BRenderContext& context = harness->contexts[0];
        ProcessVoiceInsertChain(harness->dsp, &harness->services, context, voice, 256, 2, true, nullptr);
        for (int32_t s = 0; s < 8; ++s)
            EXPECT_EQ(slots[s]->processed, s < row.preSlots ? 1 : 0) << "pre part, slot " << s;
        ProcessVoiceInsertChain(harness->dsp, &harness->services, context, voice, 256, 2, false, nullptr);
        // The counts are not cleared between the two calls, so a 1 here also proves that no slot
        // ran in both parts.
        for (int32_t s = 0; s < 8; ++s)
            EXPECT_EQ(slots[s]->processed, s < row.preSlots || row.postRuns ? 1 : 0) << "after post, slot " << s;
    }
}

TEST_F(VoiceInsertChain, TheFirstPannerOrModellerDecidesTheChannelsThatLeave)
{
    group->fxIdxAmpSplitPoint = 8;
    TestEffect& before = place(0, kGainClass);
    TestEffect& modeller = place(2, kModellerClass);
    TestEffect& after = place(3, kGainClass);
    TestEffect& panner = place(5, kPannerClass);
    // Six outputs are configured, but the modeller in slot 2 decides first, so the first render
    // expects 2 here; the 6 shows up only once that slot is empty.
    panner.pannerOutputs = 6;

    // A mono voice through a stereo modeller leaves with two channels, the
    // later panner is told that same count, and channel 1 is channel 0.
    EXPECT_EQ(harness->renderVoice(voice, 0, 128, 1), 2);
    EXPECT_EQ(before.seenInputs, 1);
    EXPECT_EQ(before.seenOutputs, 1);
    EXPECT_EQ(modeller.seenInputs, 2);
    EXPECT_EQ(modeller.seenOutputs, 2);
    EXPECT_EQ(after.seenInputs, 2);
    EXPECT_EQ(panner.seenOutputs, 2) << "a second deciding slot gets the first one's count";
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_EQ(harness->channel(0, 1)[i], harness->channel(0, 0)[i] * 2.0f) << "the panner's output 1 is 2 × channel 0";
    EXPECT_EQ(harness->output[1][10], 2.0f * harness->output[0][10]);

    // A stereo voice keeps its count through the modeller.
    EXPECT_EQ(harness->renderVoice(voice, 0, 128, 2), 2);

    // A panner first: its configured count leaves, the modeller is told it.
    voice.effectCopies[2] = nullptr;
    // With slot 2 empty, the panner in slot 5 is the first to decide: it still gets the mono
    // input, and the modeller in slot 6 follows with six in and six out.
    TestEffect& late = place(6, kModellerClass);
    EXPECT_EQ(harness->renderVoice(voice, 0, 128, 1), 6);
    EXPECT_EQ(panner.seenInputs, 1);
    EXPECT_EQ(panner.seenOutputs, 6);
    EXPECT_EQ(late.seenInputs, 6);
    EXPECT_EQ(late.seenOutputs, 6);
    // The test panner makes output k equal to k + 1 times channel 0, so output 5 is six times
    // channel 0. The distinct factors would show swapped or missing channels.
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_EQ(harness->channel(0, k)[7], harness->channel(0, 0)[7] * float(k + 1)) << "output " << k;
}

TEST_F(VoiceInsertChain, OnlyThePartsLastLiveEffectIsOfferedTheHeldJob)
{
    // The voice can hold its recursion back only when nothing runs after
    // it: of the live slots 1 and 4 only 4 is offered the job, not slot 6
    // (its owner bypassed) nor a slot after the amplifier.
    group->fxIdxAmpSplitPoint = 7;
    TestEffect& first = place(1, kGainClass);
    TestEffect& last = place(4, kGainClass);
    TestEffect& bypassed = place(6, kGainClass);
    prototypeOf(bypassed).bypassed = true;
    TestEffect& post = place(7, kGainClass);
    BSectionJob job;
    BRenderContext& context = harness->contexts[0];
    for (bool pre : {true, false}) {
        // Has to be set for each part, because a call clears it; with one offer before the loop
        // the post part would get none.
        context.sectionJobOffer = &job;
        ProcessVoiceInsertChain(harness->dsp, &harness->services, context, voice, 64, 1, pre, nullptr);
        EXPECT_EQ(context.sectionJobOffer, nullptr) << "the offer lasts one call";
    }
    EXPECT_EQ(first.processed, 1);
    EXPECT_FALSE(first.seenJobOffer);
    EXPECT_EQ(last.processed, 1);
    EXPECT_TRUE(last.seenJobOffer);
    EXPECT_EQ(bypassed.processed, 0);
    EXPECT_EQ(post.processed, 1);
    EXPECT_TRUE(post.seenJobOffer) << "the post part's own last live effect";
}

TEST_F(VoiceInsertChain, TheGroupLevelBypassGovernsEveryVoiceCopy)
{
    group->fxIdxAmpSplitPoint = 8;
    TestEffect& copy = place(1, kGainClass);
    prototypeOf(copy).bypassed = 1;
    harness->renderVoice(voice, 0, 64, 2);
    EXPECT_EQ(copy.processed, 0);

    prototypeOf(copy).bypassed = 0;
    copy.bypassed = 1; // the copy's own flag is not what counts
    harness->renderVoice(voice, 0, 64, 2);
    // The count covers both renders, so 1 means that the bypassed render added nothing and that
    // the copy's own flag stopped nothing.
    EXPECT_EQ(copy.processed, 1);
}

TEST_F(VoiceInsertChain, EachKindIsGivenItsDestinationsForItsSlotInOrder)
{
    group->fxIdxAmpSplitPoint = 8;
    struct Row {
        int32_t classId;
        std::vector<int32_t> destinations;
    };
    // The lists give the order of binding, which is not always ascending: effectClass(6) takes 93
    // and 94 before 91 and 92. The last two rows expect no bindings at all.
    const std::vector<Row> rows = {
        {effectClass(5), {55, 56}},
        {effectClass(6), {93, 94, 91, 92}},
        {effectClass(7), {83}},
        {effectClass(8, 19), {24, 25, 42, 43, 44}},
        {effectClass(8, 82), {47, 48}},
        {effectClass(8, 86), {31, 32, 33}},
        {effectClass(8, 87), {31, 32, 33, 34, 35, 36}},
        {effectClass(8, 88), {31, 32, 33, 34, 35, 36, 37, 38, 39}},
        {effectClass(8, 21), {24, 25}},
        {effectClass(8, 58), {24, 25, 26}},
        {effectClass(8, 66), {27, 29, 28}},
        {effectClass(8, 67), {27, 29, 28}},
        {effectClass(8, 3), {24, 25}},
        {effectClass(9), {86, 87, 88}},
        {effectClass(10), {80}},
        {effectClass(11), {52}},
        {effectClass(13), {59, 60}},
        {effectClass(21), {75, 76, 77}},
        {effectClass(24), {63, 64, 65, 66, 67, 68, 69, 70, 71, 72}},
        {effectClass(2), {}},
        {effectClass(34), {}},
    };
    const int32_t slot = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "class id 0x" << std::hex << row.classId);
        TestEffect& effect = place(slot, row.classId);
        // Every destination written for this slot with its own id as value;
        // the same destinations of another slot hold something else.
        for (int32_t d : row.destinations) {
            // Value and flag both follow from the id: 55 is written as 55.0 and not constant, 56
            // as 56.0 and constant. A binding to the wrong destination therefore shows in its
            // value, and a lost flag in the parity check.
            ASSERT_NE(harness->writeModulation(0, d, slot, float(d), d % 2 == 0), nullptr);
            ASSERT_NE(harness->writeModulation(0, d, slot + 1, -1.0f, false), nullptr);
        }
        harness->renderVoice(voice, 0, 64, 2);
        ASSERT_EQ(effect.bindingCount, int32_t(row.destinations.size()));
        for (size_t i = 0; i < row.destinations.size(); ++i) {
            const auto& b = effect.bindings[i];
            EXPECT_EQ(b.destination, row.destinations[i]);
            ASSERT_NE(b.buffer, nullptr) << b.destination;
            EXPECT_EQ(b.buffer[0], float(b.destination));
            EXPECT_EQ(b.constant, b.destination % 2 == 0);
        }
    }
}

TEST_F(VoiceInsertChain, EntriesOfEarlierVoicesOrBlocksCountAsUnmodulated)
{
    group->fxIdxAmpSplitPoint = 8;
    TestEffect& filter = place(0, effectClass(8, 3));
    harness->writeModulation(0, 24, 0, 0.25f, false);
    harness->renderVoice(voice, 0, 64, 2);
    ASSERT_EQ(filter.bindingCount, 2);
    ASSERT_NE(filter.bindings[0].buffer, nullptr);
    EXPECT_EQ(filter.bindings[0].buffer[5], 0.25f);
    EXPECT_FALSE(filter.bindings[0].constant);
    EXPECT_EQ(filter.bindings[1].buffer, nullptr) << "resonance was not written";
    EXPECT_TRUE(filter.bindings[1].constant);

    // A second voice on the same thread, in the same block: the first
    // voice's entry is not its own.
    BVoice second;
    // Address and group are the same as the first voice's, so neither can be what tells the two
    // voices' entries apart.
    second.address = voice.address;
    second.groupIndex = voice.groupIndex;
    second.group = group.get();
    pairs.push_back(std::make_unique<EffectPair>(effectClass(8, 3)));
    TestEffect& secondFilter = *pairs.back()->makeCopy();
    second.effectCopies[0] = &secondFilter;
    // Read before the render so that the check after it can rule out a new block as the reason why
    // the entry is ignored.
    const uint32_t block = harness->dsp.threadClocks[0].frameClock;
    harness->renderVoice(second, 0, 64, 2);
    EXPECT_EQ(harness->dsp.threadClocks[0].frameClock, block) << "still the same block";
    ASSERT_EQ(secondFilter.bindingCount, 2);
    EXPECT_EQ(secondFilter.bindings[0].buffer, nullptr);
    EXPECT_TRUE(secondFilter.bindings[0].constant);

    // The first voice in its next block: nothing written, nothing bound.
    filter.clearRecord();
    harness->renderVoice(voice, 0, 64, 2);
    EXPECT_EQ(filter.bindings[0].buffer, nullptr);
    EXPECT_TRUE(filter.bindings[0].constant);

    // A real filter keeps cutoff and resonance with their flags.
    BFilter2PoleLP prototype;
    prototype.classId = effectClass(8, 3);
    // The clone is built inside this buffer, so nothing frees it: its destructor is called by hand
    // below, after the voice has let go of the pointer.
    alignas(16) unsigned char storage[sizeof(BFilter2PoleLP)];
    auto* copy = static_cast<BFilter2PoleLP*>(prototype.cloneInto(storage));
    voice.effectCopies[0] = copy;
    const float* cutoff = harness->writeModulation(0, 24, 0, 0.5f, true);
    harness->renderVoice(voice, 0, 64, 2);
    // The filter must hold the very buffer that writeModulation returned, not a copy of its
    // values. For the unwritten resonance it holds null together with a set static flag.
    EXPECT_EQ(copy->cutoffModBuffer, cutoff);
    EXPECT_TRUE(copy->cutoffModStatic);
    EXPECT_EQ(copy->resonanceModBuffer, nullptr);
    EXPECT_TRUE(copy->resonanceModStatic);
    voice.effectCopies[0] = nullptr;
    copy->~BFilter2PoleLP();
}

TEST_F(VoiceInsertChain, SignalFlagsRunThroughTheSlotsAndTailsKeepTheVoiceSounding)
{
    group->fxIdxAmpSplitPoint = 1;
    TestEffect& preTail = place(0, kGainClass);
    preTail.tailBlocks = 1;
    TestEffect& firstPost = place(2, kGainClass);
    TestEffect& tail = place(4, kGainClass);
    tail.tailBlocks = 2;
    TestEffect& last = place(6, kGainClass);

    harness->renderVoice(voice, 0, 64, 2);
    EXPECT_TRUE(preTail.seenInputActive);
    EXPECT_TRUE(firstPost.seenInputActive) << "the post part starts from the pre part's flag";
    EXPECT_TRUE(last.seenInputActive);
    EXPECT_TRUE(voice.postChainSignal);

    // The source has ended: the first live slot hears silence even where
    // the flag it would get says otherwise; the tails fade out one by one.
    voice.sourceEnded = 1;
    const bool expectedPost[] = {true, true, false};
    for (int32_t block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        harness->renderVoice(voice, 0, 64, 2);
        EXPECT_FALSE(preTail.seenInputActive);
        EXPECT_EQ(voice.postChainSignal != 0, expectedPost[block]);
        EXPECT_EQ(VoiceInsertChainSounds(voice), expectedPost[block]) << "the voice lives on while it rings";
    }

    // Every slot before the amplifier: the empty post part leaves its flag
    // clear, and a tail before the amplifier alone does not keep the voice.
    group->fxIdxAmpSplitPoint = 8;
    // One block with the source sounding sets the tail in slot 4 ringing again, now on the other
    // side of the split, before the source ends once more.
    voice.sourceEnded = 0;
    harness->renderVoice(voice, 0, 64, 2);
    voice.sourceEnded = 1;
    harness->renderVoice(voice, 0, 64, 2);
    EXPECT_FALSE(voice.postChainSignal);
    EXPECT_TRUE(voice.preChainSignal) << "the tail in slot 4";
    EXPECT_FALSE(VoiceInsertChainSounds(voice)) << "is before the amplifier";
    voice.postChainSignal = 1;
    voice.isAudition = 1;
    EXPECT_FALSE(VoiceInsertChainSounds(voice)) << "an audition voice runs no chain";
    voice.isAudition = 0;
    EXPECT_TRUE(VoiceInsertChainSounds(voice));
    voice.postChainSignal = 0;
    group->fxIdxAmpSplitPoint = 1;

    // With the pre part empty the post part's first slot is the call's first.
    group->fxIdxAmpSplitPoint = 0;
    voice.effectCopies[0] = nullptr;
    // Clears what is left of the tail, which could otherwise raise the post flag by itself.
    tail.tailLeft = 0;
    // Both flags start raised, so the two false results must come from this call: with the source
    // still marked as ended, the first live slot hears silence in spite of the pre flag, and the
    // post flag is written anew.
    voice.preChainSignal = 1;
    voice.postChainSignal = 1;
    ProcessVoiceInsertChain(harness->dsp, &harness->services, harness->contexts[0], voice, 64, 2, false, nullptr);
    EXPECT_FALSE(firstPost.seenInputActive);
    EXPECT_FALSE(voice.postChainSignal);
}

// A collector that records what the chain gives it.
class RecordingTap final : public BFXDataCollector {
public:
    explicit RecordingTap(bool channels) : channels_(channels) {}
    // Decides which of the two methods below the chain calls: the tests expect true to bring
    // collectChannels and false to bring collectValue.
    bool isMultiChannel() const noexcept override { return channels_; }
    void collectChannels(int32_t, int32_t count, int32_t frames, float gain, const float* const* buffers) noexcept override
    {
        ++calls;
        lastCount = count;
        lastFrames = frames;
        lastGain = gain;
        firstBuffer = buffers[0];
    }
    void collectValue(const BFXMeterSource& effect) noexcept override
    {
        ++calls;
        value = effect.effectMeterValue(9);
    }

    int32_t calls = 0;
    int32_t lastCount = 0;
    int32_t lastFrames = 0;
    float lastGain = 0.0f;
    const float* firstBuffer = nullptr;
    float value = 0.0f;

private:
    bool channels_;
};

TEST_F(VoiceInsertChain, TapsWithTheSlotsKeyAreServedAndTheSendSlotGoesToTheSendProcessor)
{
    group->fxIdxAmpSplitPoint = 8;
    TestEffect& compressor = place(1, effectClass(23));
    compressor.meterValue = 0.75f;
    TestEffect& panner = place(2, kPannerClass);
    // Four outputs against one input keep the chain's incoming count and its current one apart at
    // the send slot: the send processor must get 1, while the panner's tap gets 4.
    panner.pannerOutputs = 4;
    TestEffect& sends = place(4, kSendLevelsClass);

    BFXMeterChain taps;
    // Fills in the fields a tap is matched by, then links it. The list refers to the tap itself,
    // so later changes to a linked tap, as made to `inactive` and `otherGroup`, still take effect.
    auto key = [&](BFXDataCollector& tap, int32_t slot, int32_t kind) {
        tap.useCount = 1;
        tap.address = voice.address;
        tap.location1 = voice.groupIndex;
        tap.location2 = -1;
        tap.location3 = slot;
        tap.effectType = kind;
        taps.link(tap);
    };
    RecordingTap value(false), meters(true), inactive(true), otherGroup(false), sendA(true), sendB(true);
    key(value, 1, 23);
    key(meters, 2, 6);
    key(inactive, 2, 6);
    inactive.useCount = 0;
    key(otherGroup, 1, 23);
    otherGroup.location1 = voice.groupIndex + 1;
    // The chain links in at the front: sendB comes before sendA in the list.
    key(sendA, 4, 12);
    key(sendB, 4, 12);

    EXPECT_EQ(harness->renderVoice(voice, 0, 100, 1, 0.5f, 0.0f, &taps), 4);
    EXPECT_EQ(value.calls, 1);
    EXPECT_EQ(value.value, 0.75f);
    EXPECT_EQ(meters.calls, 1);
    EXPECT_EQ(meters.lastCount, 4);
    EXPECT_EQ(meters.lastFrames, 100);
    EXPECT_EQ(meters.lastGain, 1.0f);
    EXPECT_EQ(meters.firstBuffer, harness->channel(0, 0));
    EXPECT_EQ(inactive.calls, 0);
    EXPECT_EQ(otherGroup.calls, 0);

    EXPECT_EQ(sends.processed, 0) << "a send slot is not processed";
    EXPECT_EQ(harness->services.sends, 1);
    EXPECT_EQ(harness->services.sendChannels, 1) << "the chain's incoming count, not the current one";
    EXPECT_EQ(harness->services.sendFrames, 100);
    EXPECT_EQ(harness->services.sendSlot, 4);
    EXPECT_EQ(harness->services.sendEffect, &sends);
    EXPECT_EQ(harness->services.sendTap, &sendA) << "the last matching tap in list order";
    EXPECT_EQ(harness->services.sendStamp + 1, harness->dsp.threadClocks[0].renderSerial)
        << "the voice's stamp, advanced after the voice";
    EXPECT_EQ(sendA.calls + sendB.calls, 0);
}

TEST_F(VoiceInsertChain, SlotLoadsReplaceTheUnmeasuredMarkAndAddUpOverVoices)
{
    BManualClock clock(1'000'000);
    ScopedClock useClock(clock);
    harness->services.profiling = true;
    harness->services.blockMs = 10.0;
    ASSERT_TRUE(harness->dsp.threadPools[BDsp::kVoiceInsertLoads][0].create(8, globalObjectPool()));

    group->fxIdxAmpSplitPoint = 8;
    BParFX* measured = group->insertEffects.resetSlot(2);
    ASSERT_NE(measured, nullptr);
    // The type is what sets this block apart from the one in slot 3, which stays empty and so
    // keeps its -1 although its effect runs just as long.
    measured->type = BParFX::kGainer;
    BParFX* emptyBlock = group->insertEffects.resetSlot(3);
    ASSERT_NE(emptyBlock, nullptr);
    ASSERT_EQ(emptyBlock->runtimeValues[0], -1.0f);
    for (int32_t slot : {2, 3}) {
        TestEffect& e = place(slot, kGainClass);
        e.clock = &clock;
        e.processMicros = 1000; // 1 ms of a 10 ms block
    }

    harness->renderVoice(voice, 0, 64, 2);
    // 1 ms over a block of 10 ms is 0.1; added to the initial -1 it would have been -0.9.
    EXPECT_FLOAT_EQ(measured->runtimeValues[0], 0.1f) << "replaces -1, not added to it";
    EXPECT_EQ(emptyBlock->runtimeValues[0], -1.0f) << "an empty slot's block is left alone";

    // The copy shares the effect pointers and the group, so the same slot costs another 1 ms and
    // the sum is 0.1 + 0.1.
    BVoice second = voice;
    harness->renderVoice(second, 0, 64, 2);
    EXPECT_FLOAT_EQ(measured->runtimeValues[0], 0.2f) << "two voices of the group add";

    const auto& list = harness->dsp.threadPools[BDsp::kVoiceInsertLoads][0];
    EXPECT_EQ(list.inUseCount(), 1) << "the group is listed once";
    ASSERT_NE(list.inUseHead(), nullptr);
    EXPECT_EQ(list.inUseHead()->group, group.get());

    harness->services.profiling = false;
    harness->renderVoice(voice, 0, 64, 2);
    EXPECT_FLOAT_EQ(measured->runtimeValues[0], 0.2f);
}

TEST_F(VoiceInsertChain, RenderingVoicesOnEveryPathAllocatesNothing)
{
    ASSERT_TRUE(harness->dsp.threadPools[BDsp::kVoiceInsertLoads][1].create(8, globalObjectPool()));
    BParFX* block = group->insertEffects.resetSlot(0);
    ASSERT_NE(block, nullptr);
    block->type = BParFX::kGainer;
    // Splits the placed effects so that both parts have work: slots 0 to 2 run before the
    // amplifier, the send slot and the panner after it.
    group->fxIdxAmpSplitPoint = 3;
    place(0, kGainClass).tailBlocks = 1;
    place(1, kModellerClass);
    place(2, effectClass(8, 19));
    place(4, kSendLevelsClass);
    place(5, kPannerClass).pannerOutputs = 3;
    BFXMeterChain taps;
    RecordingTap tap(true);
    tap.useCount = 1;
    tap.address = voice.address;
    tap.location1 = voice.groupIndex;
    tap.location3 = 5;
    tap.effectType = 6;
    taps.link(tap);
    harness->services.profiling = true;

    // Counting starts only now, as the setup above allocates.
    zt::CountAllocations count;
    for (int32_t block = 0; block < 3; ++block) {
        harness->writeModulation(1, 24, 2, 0.5f, true);
        harness->renderVoice(voice, 1, 1024, 1, 0.5f, 0.25f, &taps);
        // Takes effect in the following block: blocks 0 and 1 render with the source sounding and
        // block 2 with it ended, so that the tail path is covered too.
        voice.sourceEnded = block == 1 ? 1 : 0;
    }
    EXPECT_EQ(count.count(), 0);
    // One call per block also shows that the chain really ran, without which a count of zero
    // allocations would prove nothing.
    EXPECT_EQ(tap.calls, 3);
}

} // namespace
