// The engine's voice start and free: every counter a voice enters, the
// active list and the two no-voices events, over a one-instrument rack.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/voice_dsp_memory.h"
#include "engine/voices/voice_planning.h"
#include "engine/voices/voice_window_fill.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <atomic>
#include <thread>
#include <future>
#include <cstdlib>
#include <cstdio>
#include <chrono>

namespace {

// The group side of a voice's start: the engine's own (binding the voice
// and linking it into the group's voice list) unless told to refuse.
class FakeLifecycle final : public BEngineVoiceLifecycle {
public:
    using BEngineVoiceLifecycle::BEngineVoiceLifecycle;
    // Short-circuits while `refuse` is set, so the base class neither binds the voice nor links it
    // into the group's list.
    bool groupAccepts(BGroup& group, BVoice& voice) noexcept override
    {
        return !refuse && BEngineVoiceLifecycle::groupAccepts(group, voice);
    }
    // This hook and the three below replace the base class's steps with counters. A test sees how
    // often the engine calls each one, and the base class's own work for them does not run.
    void groupFirstVoiceStarts(BGroup&, BVoice&) noexcept override { ++firstVoiceStarts; }
    void releaseRenderResources(BVoice&) noexcept override { ++renderReleases; }
    void removeFromNote(BVoice&) noexcept override { ++noteRemovals; }
    void releaseModulationAndEffects(BVoice&) noexcept override { ++modulationReleases; }

    bool refuse = false;
    int firstVoiceStarts = 0, renderReleases = 0, noteRemovals = 0, modulationReleases = 0;
};

// Supplies one instrument with one group, a pool of eight voices, a sample item and the counting
// lifecycle. A test takes voices with takeVoice and then hands them to activateVoice and
// freeVoice.
class VoiceActivationTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        // The base fixture must run first, because the lines below already use `engine`.
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
        // Integer division gives the slot: 261 / 128 = 2, with program 5 left over.
        slot = engine->rack().slot(kAddress / 128);
        ASSERT_TRUE(engine->voicePool.create(8, nullptr));
        life = std::make_unique<FakeLifecycle>(*engine);
        // The engine receives a raw pointer while the fixture keeps ownership, so TearDown has to
        // take the pointer back before `life` is destroyed.
        engine->setVoiceLifecycle(life.get());
        sample = BSamplePoolItem::create(BPath("/tmp/voice.wav"));
        ASSERT_NE(sample, nullptr);
    }
    void TearDown() override
    {
        // Detach first: the engine must not keep pointing at the lifecycle or use the sample once
        // they go away.
        engine->setVoiceLifecycle(nullptr);
        BSamplePoolItem::destroy(sample);
        OneEngineTest::TearDown();
    }

    // A voice taken from the pool (linked at the tail of the active list)
    // and bound to the group.
    BVoice& takeVoice(int32_t output, int32_t muteGroup = 3)
    {
        // Records are handed out in order from 0 and freeing a voice does not lower `taken`, so a
        // test gets at most eight voices unless it resets the counter.
        BVoice* voice = engine->voicePool.record(taken++);
        engine->voicePool.linkInUse(voice);
        // Linking straight through the pool does not go through the engine, so its active count is
        // raised by hand. freeVoice later takes it down again.
        ++engine->activeVoiceCount;
        voice->address = kAddress;
        voice->groupIndex = 0;
        voice->muteGroup = muteGroup;
        // Output -1 means the instrument bus, and 1024 + n means group bus n, so 1026 is bus 2.
        voice->outputIndex = output;
        voice->sample = sample;
        return *voice;
    }

    static constexpr int32_t kAddress = 2 * 128 + 5; // slot 2, program 5
    std::unique_ptr<FakeLifecycle> life;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BProgramContainer* slot = nullptr;
    BSamplePoolItem* sample = nullptr;
    int32_t taken = 0;
};

TEST_F(VoiceActivationTest, FirstVoiceClearsTheEventsAndLastFreedSetsThem)
{
    BVoice& a = takeVoice(-1);
    BVoice& b = takeVoice(-1);
    ASSERT_TRUE(engine->activateVoice(a));
    ASSERT_TRUE(engine->activateVoice(b));
    // Both events were set while nothing played; the first voice took them.
    EXPECT_FALSE(engine->noVoicesEvent.waitFor(0));
    EXPECT_FALSE(slot->noVoicesEvent.waitFor(0));
    EXPECT_EQ(slot->voiceCount.load(), 2);
    EXPECT_EQ(engine->startedNoteCount, 2);
    EXPECT_EQ(engine->slotNoteCounts[2], 2);
    EXPECT_EQ(engine->addressNoteCounts[kAddress], 2);
    EXPECT_EQ(group->activeVoices, 2);
    EXPECT_EQ(group->voiceCount, 2);
    // Two voices but one call: only `a` found the group without voices.
    EXPECT_EQ(life->firstVoiceStarts, 1);
    EXPECT_EQ(program->voiceCount, 2);
    EXPECT_EQ(program->muteGroupVoices[3], 2);
    EXPECT_EQ(program->instrumentBusVoices, 2);
    // A flag and not a count: it stays 1 while instrumentBusVoices beside it reaches 2.
    EXPECT_EQ(program->instrumentBusInUse, 1);
    EXPECT_EQ(sample->userCount.load(), 2);
    EXPECT_EQ(a.active, 1);
    EXPECT_EQ(a.startedFlag, 1);

    // Frees the head of both lists first, so `b` has to move up in the pool's active list and in
    // the group's list.
    engine->freeVoice(a);
    EXPECT_FALSE(engine->noVoicesEvent.waitFor(0));
    EXPECT_FALSE(slot->noVoicesEvent.waitFor(0));
    EXPECT_EQ(engine->voicePool.inUseHead(), &b);
    EXPECT_EQ(group->voiceList, &b);
    EXPECT_EQ(b.groupNext, nullptr);
    EXPECT_EQ(a.tail.free, 1);
    EXPECT_EQ(a.active, 0);
    // Freeing clears `active` but leaves startedFlag, so startedFlag alone does not tell that a
    // voice is still playing.
    EXPECT_EQ(a.startedFlag, 1);

    engine->freeVoice(b);
    EXPECT_TRUE(engine->noVoicesEvent.waitFor(0));
    EXPECT_TRUE(slot->noVoicesEvent.waitFor(0));
    EXPECT_EQ(engine->voicePool.inUseHead(), nullptr);
    EXPECT_EQ(engine->voicePool.inUseTail(), nullptr);
    EXPECT_EQ(engine->voicePool.inUseCount(), 0);
    EXPECT_EQ(group->voiceList, nullptr);
    // The values are copied into the list after both frees, so each counter raised above must be
    // back at exactly zero. A failure shows the wrong value but not which counter held it.
    for (int32_t count : {slot->voiceCount.load(), engine->startedNoteCount, engine->slotNoteCounts[2],
                          engine->addressNoteCounts[kAddress], engine->activeVoiceCount, group->activeVoices,
                          group->voiceCount, program->voiceCount, program->muteGroupVoices[3],
                          program->instrumentBusVoices, sample->userCount.load()})
        EXPECT_EQ(count, 0);
    EXPECT_EQ(life->noteRemovals, 2);
    EXPECT_EQ(life->modulationReleases, 2);
}

// The engine's own voice control, which the engine and slot locks use: a
// slot's fast release and free reach that slot's voices alone, the engine's
// every voice. Without it a lock taken while a note sounds never saw its
// voices end.
TEST_F(VoiceActivationTest, TheLocksReleaseAndFreeTheVoicesOfTheirSlotThroughTheEnginesOwnControl)
{
    // 384 / 128 = 3, the slot next to the fixture's. It gets a group of its own so that group
    // index 0 also exists there.
    constexpr int32_t kOther = 3 * 128;
    BProgram* other = engine->rack().createInstrument(kOther);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->addGroup(-1, nullptr, true), 0);
    BVoice& a = takeVoice(-1);
    BVoice& b = takeVoice(-1);
    // The address must change before activateVoice, because the start counts the voice in the slot
    // its address names.
    b.address = kOther;
    ASSERT_TRUE(engine->activateVoice(a));
    ASSERT_TRUE(engine->activateVoice(b));
    ASSERT_NE(engine->voiceControl(), nullptr) << "the engine installs its own";

    engine->voiceControl()->startFastRelease(kAddress / 128);
    EXPECT_EQ(a.releaseState, 1);
    EXPECT_EQ(a.releaseStart, 0);
    EXPECT_FLOAT_EQ(a.releaseTime, 10.0f);
    EXPECT_EQ(a.releaseTarget, -1);
    EXPECT_EQ(a.releaseFlag, 1);
    EXPECT_EQ(b.releaseState, 0) << "another slot's voice plays on";
    // The render plays the release as a 10 ms fade that ends the voice.
    a.playedFrames = 4096;
    float gain[1024] = {};
    // 10 ms at 48000 Hz is 480 frames. Frame 240 is halfway, so about 0.5, and frame 600 lies past
    // the end, so exactly 0. The block of 1024 holds the whole fade.
    EXPECT_TRUE(a.renderFade(48000.0f, 1024, gain));
    EXPECT_FLOAT_EQ(gain[0], 1.0f);
    EXPECT_NEAR(gain[240], 0.5f, 0.01f);
    EXPECT_EQ(gain[600], 0.0f);
    EXPECT_EQ(a.fadeState, BVoice::kFadeFinished) << "the voice ends with its release";
    EXPECT_EQ(b.fadeState, BVoice::kFadeNone);

    // No audio runs: the locks free at once.
    engine->lockInstrumentSlot(kAddress / 128);
    EXPECT_EQ(a.active, 0);
    EXPECT_EQ(b.active, 1);
    EXPECT_TRUE(slot->noVoicesEvent.waitFor(0));
    engine->unlockInstrumentSlot(kAddress / 128);

    // The slot lock left `b` playing in slot 3. The engine lock covers every slot, so it ends that
    // voice too.
    engine->lockEngine(false);
    EXPECT_EQ(b.active, 0);
    EXPECT_EQ(engine->voicePool.inUseHead(), nullptr);
    engine->unlockEngine();

    // A control set in its place serves until it is taken away again.
    engine->setVoiceControl(nullptr);
    EXPECT_NE(engine->voiceControl(), nullptr);
}

// With audio running the slot lock hands over to the audio thread, which
// renders no locked slot: a release alone would never end, and the lock
// waited for ever (the mapping editor's range learn froze the program).
TEST_F(VoiceActivationTest, ASlotLockWithAudioRunningEndsTheSlotsVoicesItself)
{
    BVoice& a = takeVoice(-1);
    ASSERT_TRUE(engine->activateVoice(a));
    enginetest::AudioDevice audio(*engine);
    audio.thread().runFreely();
    // Two finished calls prove that audio is really running before the lock is tried. Otherwise
    // the lock could take the path without audio, which the test above covers.
    audio.thread().waitForCalls(2);
    std::promise<void> done;
    std::future<void> locked = done.get_future();
    // The lock runs on its own thread so that the test can limit the wait instead of hanging with
    // it.
    std::thread locker([&] {
        engine->lockInstrumentSlot(kAddress / 128);
        done.set_value();
    });
    if (locked.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the slot lock still waits for a voice nobody ends";
        // std::_Exit flushes no streams, so the failure text could be lost without this. Returning
        // normally is no way out either: destroying a thread that is still joinable terminates the
        // program.
        std::fflush(nullptr);
        std::_Exit(1); // the locking thread can never be joined
    }
    // Joining makes the locking thread's writes visible here before a.active is read.
    locker.join();
    EXPECT_EQ(a.active, 0);
    EXPECT_TRUE(slot->noVoicesEvent.waitFor(0));
    engine->unlockInstrumentSlot(kAddress / 128);
}

TEST_F(VoiceActivationTest, RefusedVoiceLeavesTheSlotCountAndSetsItsEvent)
{
    // Set after SetUp, since groupAccepts reads the flag at each start.
    life->refuse = true;
    BVoice& voice = takeVoice(-1);
    EXPECT_FALSE(engine->activateVoice(voice));
    EXPECT_EQ(slot->voiceCount.load(), 0);
    EXPECT_TRUE(slot->noVoicesEvent.waitFor(0));
    // A refused start still gives back its render resources, once. The counters checked below must
    // stay at zero, because the voice was never accepted.
    EXPECT_EQ(life->renderReleases, 1);
    EXPECT_EQ(engine->startedNoteCount, 0);
    EXPECT_EQ(program->voiceCount, 0);
    EXPECT_EQ(sample->userCount.load(), 0);
    EXPECT_EQ(voice.active, 0);
}

TEST_F(VoiceActivationTest, GroupBusesAndCountersThatNeverGoBelowZero)
{
    program->buses[2].output = -1; // into the instrument bus
    program->buses[4].output = 7;  // straight to a rack output
    // Counts twice: on bus 2, and on the instrument bus that bus 2 feeds.
    BVoice& toInsert = takeVoice(1024 + 2);
    // Bus 4 goes straight to a rack output and mute group -1 means none, so this voice adds to
    // neither instrumentBusVoices nor muteGroupVoices[3]. Both stay at 1 below.
    BVoice& toOutput = takeVoice(1024 + 4, -1);
    ASSERT_TRUE(engine->activateVoice(toInsert));
    ASSERT_TRUE(engine->activateVoice(toOutput));
    EXPECT_EQ(program->buses[2].voiceCount, 1);
    EXPECT_EQ(program->buses[4].voiceCount, 1);
    EXPECT_EQ(program->buses[4].inUse, 1);
    EXPECT_EQ(program->instrumentBusVoices, 1);
    EXPECT_EQ(program->muteGroupVoices[3], 1);
    engine->freeVoice(toInsert);
    engine->freeVoice(toOutput);
    EXPECT_EQ(program->buses[2].voiceCount, 0);
    EXPECT_EQ(program->buses[4].voiceCount, 0);
    EXPECT_EQ(program->instrumentBusVoices, 0);

    // A voice freed without ever being counted takes nothing below zero.
    BVoice& stray = takeVoice(1024 + 2);
    // Takes back the increment from takeVoice, so that freeVoice finds this counter at zero as
    // well.
    engine->activeVoiceCount = 0;
    engine->freeVoice(stray);
    for (int32_t count : {slot->voiceCount.load(), engine->startedNoteCount, engine->slotNoteCounts[2],
                          engine->addressNoteCounts[kAddress], engine->activeVoiceCount, group->activeVoices,
                          program->voiceCount, program->muteGroupVoices[3], program->buses[2].voiceCount,
                          program->instrumentBusVoices, sample->userCount.load()})
        EXPECT_EQ(count, 0);
}

TEST_F(VoiceActivationTest, AuditionVoiceSkipsTheCountersAndReportsItsFree)
{
    BPoolMemInstance<PMThreadSync::None> dspPool;
    // The engine only borrows this local pool, so the pointer must be cleared before the test
    // returns.
    engine->voiceMemoryPool = &dspPool;
    engine->previewZone.sample = sample;
    engine->auditionPending = 1;
    BVoice& voice = takeVoice(-1);
    voice.isAudition = 1;
    // Read before the block is allocated, so that equality after the free proves the block went
    // back to the pool.
    const uint64_t inUseBefore = dspPool.bytesInUse();
    voice.dspBlock = dspPool.alloc(256);
    ASSERT_NE(voice.dspBlock, nullptr);
    ASSERT_TRUE(engine->activateVoice(voice));
    EXPECT_EQ(engine->auditionPending, 0);
    EXPECT_EQ(slot->voiceCount.load(), 0);
    EXPECT_EQ(program->voiceCount, 0);
    // An audition skips the slot and program counters but still counts as a user of the sample
    // while it plays.
    EXPECT_EQ(sample->userCount.load(), 1);
    engine->freeVoice(voice);
    EXPECT_EQ(engine->auditionVoiceFreed, 1);
    EXPECT_EQ(voice.dspBlock, nullptr);
    EXPECT_EQ(dspPool.bytesInUse(), inUseBefore);
    EXPECT_EQ(sample->userCount.load(), 0);
    // TearDown destroys the sample, so the preview zone must let go of it first.
    engine->previewZone.sample = nullptr;
    engine->voiceMemoryPool = nullptr;
}

TEST_F(VoiceActivationTest, StartAndFreeAllocateNothing)
{
    BVoice& a = takeVoice(-1);
    BVoice& b = takeVoice(1024 + 1);
    // Counting starts after takeVoice, so only the starts and frees are measured.
    zt::CountAllocations allocations;
    ASSERT_TRUE(engine->activateVoice(a));
    ASSERT_TRUE(engine->activateVoice(b));
    engine->freeVoice(b);
    engine->freeVoice(a);
    EXPECT_EQ(allocations.count(), 0);
}

TEST_F(VoiceActivationTest, EnginePoolsFollowTheVoiceCountAndShrinkOnlyUnderTheLock)
{
    // Replaces the fixture's pool of eight, so that the growth starts from the engine's own
    // initial size.
    ASSERT_TRUE(engine->voicePool.create(BEngine::kInitialVoiceCapacity, nullptr));
    ASSERT_TRUE(engine->resizeVoicePool(64));
    ASSERT_TRUE(engine->resizeVoicePool(96));
    EXPECT_EQ(engine->voicePool.capacity(), 96);
    // 96 voices in 3 chunks, and 64 in 2 further down: a chunk holds 32 records.
    EXPECT_EQ(engine->voicePool.chunkCount(), 3);
    // Record 64 is the first of the third chunk, so indices run on across chunks.
    EXPECT_EQ(engine->voicePool.record(64)->tail.index, 64);
    EXPECT_EQ(engine->voiceCapacity, 96u);
    for (auto& kind : engine->threadPools)
        EXPECT_EQ(kind[0].capacity(), 96);

    EXPECT_FALSE(engine->resizeVoicePool(64)) << "a shrink frees in place: only under the engine lock";
    EXPECT_EQ(engine->voicePool.capacity(), 96);

    engine->lockEngine(false);
    // Record 80 lies in the third chunk, 64 to 95, which a shrink to 64 has to drop. While it is
    // linked, the shrink must fail and leave all three chunks, even under the lock.
    BVoice* late = engine->voicePool.record(80);
    engine->voicePool.linkInUse(late);
    EXPECT_FALSE(engine->resizeVoicePool(64)) << "record 80 is in use";
    EXPECT_EQ(engine->voicePool.chunkCount(), 3);
    engine->voicePool.unlinkInUse(late);
    EXPECT_TRUE(engine->resizeVoicePool(64));
    engine->unlockEngine();
    EXPECT_EQ(engine->voicePool.chunkCount(), 2);
    EXPECT_EQ(engine->voicePool.capacity(), 64);
    for (auto& kind : engine->threadPools)
        EXPECT_EQ(kind[0].capacity(), 64);
}

TEST_F(VoiceActivationTest, RingResizeMovesThePlayingVoicesBuffers)
{
    ASSERT_TRUE(engine->resizeBlockBufferRing(4));
    // The ring holds two records for each unit asked for: 4 gives 8, and 8 gives 16.
    ASSERT_EQ(engine->blockBuffers.size(), 8);
    BVoice& voice = takeVoice(-1);
    voice.bufferChannels = 1;
    // Iterates by reference so that the claimed buffers are stored in the voice itself.
    for (BBlockBuffer*& buffer : voice.blockBuffers[0]) {
        buffer = engine->blockBuffers.claim();
        ASSERT_NE(buffer, nullptr);
    }
    // Different values at different positions show a swap of the two buffers as well as a lost
    // copy.
    voice.blockBuffers[0][0]->data[5] = 0.25f;
    voice.blockBuffers[0][1]->data[7] = -0.5f;

    ASSERT_TRUE(engine->resizeBlockBufferRing(8));
    EXPECT_EQ(engine->blockBuffers.size(), 16);
    // The resize must rewrite the pointers held by a linked voice, since they named records of the
    // old ring. Contents, busy mark and cursor move along with them.
    EXPECT_EQ(voice.blockBuffers[0][0], engine->blockBuffers.record(0));
    EXPECT_EQ(voice.blockBuffers[0][1], engine->blockBuffers.record(1));
    EXPECT_EQ(voice.blockBuffers[0][0]->data[5], 0.25f);
    EXPECT_EQ(voice.blockBuffers[0][1]->data[7], -0.5f);
    EXPECT_EQ(voice.blockBuffers[0][1]->busy, 1);
    EXPECT_EQ(engine->blockBuffers.cursor(), 2);
    // The voice was never activated, so it is only unlinked here and does not go through
    // freeVoice.
    engine->voicePool.unlinkInUse(&voice);
}

TEST_F(VoiceActivationTest, StereoVoicesOneAfterAnotherTurnTheRingButReuseItsStorage)
{
    ASSERT_TRUE(engine->resizeBlockBufferRing(4)); // 8 records
    // Two channels with two buffers each make four claims per voice. Six voices claim 24 times,
    // which is three turns round the eight records.
    sample->playback.channelCount = 2;
    std::set<const BBlockBuffer*> storage;
    std::set<int32_t> records;
    for (int32_t n = 0; n < 6; ++n) {
        taken = 0; // the voice freed last is free again
        BVoice& voice = takeVoice(-1);
        ASSERT_TRUE(claimVoiceWindows(*engine, voice));
        ASSERT_EQ(voice.bufferChannels, 2);
        for (int32_t c = 0; c < voice.bufferChannels; ++c)
            for (const BBlockBuffer* b : voice.blockBuffers[c]) {
                ASSERT_NE(b, nullptr);
                storage.insert(b);
                // recordOf gives the ring position, which is separate from the memory behind it.
                // Positions 0 to 3 and then 4 to 7 can therefore share the same four buffers.
                records.insert(engine->blockBuffers.recordOf(b));
            }
        engine->freeVoice(voice);
        // freeVoice alone must release every window, or the next voice could not reuse the
        // storage.
        for (int32_t i = 0; i < engine->blockBuffers.size(); ++i)
            EXPECT_FALSE(engine->blockBuffers.busy(i)) << "voice " << n << ", record " << i;
    }
    EXPECT_EQ(records.size(), 8u) << "the cursor visits every record";
    EXPECT_EQ(storage.size(), 4u) << "one voice's four buffers, used again";
}

TEST_F(VoiceActivationTest, PlannedVoicesSizeThePoolsTheRingAndTheDspMemory)
{
    // Slot 2 holds one instrument (its own limit counts); slot 3 is a bank
    // (the slot's limit counts).
    BProgram* banked = engine->rack().createInstrument(3 * 128 + 1);
    ASSERT_NE(banked, nullptr);
    ASSERT_EQ(banked->addGroup(-1, nullptr, true), 0);
    BProgramContainer& bank = *engine->rack().slot(3);
    bank.setKind(BProgramContainer::kBank);

    struct Case {
        int32_t instrumentLimit, instrumentChannels, bankLimit, bankChannels, voices, voiceChannels;
    };
    // In the first case the 16 spare voices are planned at the widest channel count, 6: 80 + 180 +
    // 96 = 356 channels. With both limits at 0 the last case still gives 32 voices, and 32
    // channels plus 16 spare ones of one channel.
    const Case cases[] = {
        {40, 2, 30, 6, 40 + 30 + 16, 40 * 2 + 30 * 6 + 16 * 6},
        {1, 0, 0, 0, 16 + 16, 32}, // the floors
        {0, 1, 0, 1, 32, 32 + 16},
    };
    for (const Case& c : cases) {
        program->voiceLimits[0].maxNumVoices = c.instrumentLimit;
        group->channelCount = c.instrumentChannels;
        bank.voiceLimit.maxNumVoices = c.bankLimit;
        banked->group(0)->channelCount = c.bankChannels;
        const BVoicePlan plan = planVoices(engine->rack());
        EXPECT_EQ(plan.voices, c.voices) << c.instrumentLimit;
        EXPECT_EQ(plan.voiceChannels, c.voiceChannels) << c.instrumentLimit;
    }

    // The loop ended on limits of zero, so the first case is set again before the real resize.
    program->voiceLimits[0].maxNumVoices = 40;
    group->channelCount = 2;
    bank.voiceLimit.maxNumVoices = 30;
    banked->group(0)->channelCount = 6;
    engine->lockEngine(false);
    EXPECT_TRUE(engine->resizeVoiceStructures());
    engine->unlockEngine();
    // Exactly the planned 86, not rounded up to whole chunks of 32.
    EXPECT_EQ(engine->voicePool.capacity(), 86);
    EXPECT_EQ(engine->voiceCapacity, 86u);
    for (auto& kind : engine->threadPools)
        EXPECT_EQ(kind[0].capacity(), 86);
    // Two records for each planned channel: 2 * 356 = 712.
    EXPECT_EQ(engine->blockBuffers.size(), 2 * (80 + 180 + 96));
    ASSERT_NE(engine->voiceMemoryPool, nullptr);
    EXPECT_GE(engine->voiceMemoryPool->pageSize(), kMinVoiceDspPoolBytes);
}

} // namespace

namespace {

class RenderThreadPoolsTest : public enginetest::PoolsTest {};

TEST_F(RenderThreadPoolsTest, GrowingEveryRenderThreadsPoolsWaitsForOneBlock)
{
    // Each load of an instrument raises the voice count: the pools of all
    // render threads grow in one engine job, not one job (and one audio
    // block of waiting) per pool.
    gPreferences.numCPUsInUse = 8;
    auto engine = std::make_unique<BEngine>();
    ASSERT_EQ(engine->processingThreads(), 8);
    SyncJobExecutor& jobs = engine->jobQueue();
    // One step stands for one audio block: it opens the block and then runs the jobs that are
    // waiting.
    zt::ProcessThread audio{[&] {
        jobs.beginProcess();
        jobs.runQueued();
    }};
    audio.step(); // the audio thread runs: a job now waits for its next block

    for (const int32_t grown : {64, 96}) {
        engine->voiceCapacity = uint32_t(grown);
        std::atomic<bool> done{false};
        std::atomic<bool> ok{false};
        // The resize blocks until the audio side runs its job, so it needs its own thread while
        // this one plays the audio blocks.
        std::thread control([&] {
            // The qualified name picks BDsp's version, which takes its size from the voiceCapacity
            // set above and not from a plan of the rack.
            ok = engine->BDsp::resizeVoiceStructures();
            done = true;
        });
        int32_t blocks = 0;
        while (!done) {
            // Steps only when a job is waiting, so `blocks` counts exactly the blocks the resize
            // needed.
            if (jobs.queuedCount() > 0) {
                EXPECT_LT(engine->threadPools[0][0].capacity(), grown) << "linked in only by the job";
                audio.step();
                ++blocks;
            } else {
                std::this_thread::yield();
            }
        }
        control.join();
        EXPECT_TRUE(ok.load());
        EXPECT_EQ(blocks, 1) << grown;
        for (auto& kind : engine->threadPools)
            for (int32_t t = 0; t < 8; ++t) {
                ASSERT_EQ(kind[t].capacity(), grown) << t;
                ASSERT_NE(kind[t].record(grown - 1), nullptr);
                // The last record's index shows that the new chunks continue the numbering of the
                // old ones.
                EXPECT_EQ(kind[t].record(grown - 1)->tail.index, grown - 1);
            }
    }

    // Shrinking back needs no job at all.
    engine->voiceCapacity = 64;
    // Called on this thread, where nobody would step the audio: if the shrink waited for a job, it
    // would never return.
    EXPECT_TRUE(engine->BDsp::resizeVoiceStructures());
    EXPECT_EQ(jobs.queuedCount(), 0);
    EXPECT_EQ(engine->threadPools[3][7].capacity(), 64);
    jobs.endProcessing();
}

} // namespace
