// Region claims: a voice's 16-entry claim table and the shared claim count
// of each stream region; the first claim queues the region's read, the last
// release queues its freeing, and nothing here allocates or locks.
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/streaming/stream_region.h"
#include "engine/voices/voice.h"
#include "stream_queue_support.h"
#include "testsupport/allocation_counter.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RegionClaims, ReleaseLowersTheFirstEntryWithAPositiveCount)
{
    RegionClaim table[kRegionClaims] = {};
    table[3] = {7, 0};
    table[9] = {7, 2};
    table[12] = {7, 1};
    EXPECT_TRUE(ReleaseRegionClaim(table, 7));
    EXPECT_EQ(table[3].count, 0);
    EXPECT_EQ(table[9].count, 1);
    EXPECT_EQ(table[12].count, 1);
    // Only the low 16 bits name the region.
    EXPECT_TRUE(ReleaseRegionClaim(table, 0x10007));
    EXPECT_EQ(table[9].count, 0);
    EXPECT_TRUE(ReleaseRegionClaim(table, 7));
    EXPECT_EQ(table[12].count, 0);

    // No entry holds the region with a positive count: false, unchanged.
    table[5] = {8, -1};
    RegionClaim before[kRegionClaims];
    std::memcpy(before, table, sizeof table);
    EXPECT_FALSE(ReleaseRegionClaim(table, 7));
    EXPECT_FALSE(ReleaseRegionClaim(table, 8));
    EXPECT_EQ(0, std::memcmp(before, table, sizeof table));
}

// An engine at 44.1 kHz, a manual clock, the recording executor, and a disk
// sample of 16 stereo 16-bit blocks in regions of 4 blocks (region 0 the
// resident preload).
class StreamClaims : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        enginetest::OneEngineTest::SetUp();
        setCurrentClock(&clock);
        ASSERT_TRUE(createStreamRequestLock());
        setStreamRequestExecutor(&executor);
        engine->sampleRate = 44100.0f;
        sample.playback.formatCode = 2;
        sample.playback.channelCount = 2;
        sample.playback.frameCount = 16 * 512;
        sample.playback.preloadSize = 8192;
        sample.preloadFirstBlock = 0;
        sample.preloadBlockCount = 4;
        ASSERT_TRUE(sample.buildRegionTable(8192));
        ASSERT_EQ(sample.regionCount, 4);
        // Loaded, as voices find their samples: claims are made only then.
        sample.flags |= BSample::kAudioInMemory;
        for (BVoice* v : {&a, &b})
            v->sample = &sample;
    }
    void TearDown() override
    {
        setStreamRequestExecutor(nullptr);
        runPendingStreamRequests(nullptr);
        sample.freeStreamTables();
        setCurrentClock(nullptr);
        enginetest::OneEngineTest::TearDown();
    }
    // Carries out what is queued; the regions the executor saw.
    std::vector<StreamRegion*> serve()
    {
        executor.calls.clear();
        runPendingStreamRequests(nullptr);
        return executor.order();
    }
    StreamRegion& region(int32_t i) { return sample.regions[i]; }

    BManualClock clock{5'000'000};
    voicestest::RecordingExecutor executor;
    BSample sample{BPath("/none.wav"), BSample::kKindWav};
    BVoice a, b;
};

TEST_F(StreamClaims, FirstClaimStampsAndQueuesLastReleaseQueuesAgain)
{
    claimStreamRegion(*engine, a, 2, 1);
    EXPECT_EQ(region(2).claimCount.load(), 1);
    EXPECT_EQ(region(2).queuedCount.load(), 1);
    EXPECT_DOUBLE_EQ(region(2).timeStamp, 5000.0);
    EXPECT_DOUBLE_EQ(region(2).allowance, 999.99994 / 44100.0 * 4 * 512);
    EXPECT_EQ(a.regionClaims[0].region, 2);
    EXPECT_EQ(a.regionClaims[0].count, 1);

    // Further claims count but neither stamp nor queue again; the same voice
    // counts in the entry it has.
    clock.advance(30'000);
    claimStreamRegion(*engine, b, 2, -1);
    claimStreamRegion(*engine, a, 2, 1);
    EXPECT_EQ(region(2).claimCount.load(), 3);
    EXPECT_DOUBLE_EQ(region(2).timeStamp, 5000.0);
    EXPECT_EQ(a.regionClaims[0].count, 2);
    EXPECT_EQ(a.regionClaims[1].count, 0);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(2)});
    EXPECT_EQ(executor.calls[0].claims, 3);

    // A first claim without a previous region has no allowance.
    claimStreamRegion(*engine, b, 3, -1);
    EXPECT_DOUBLE_EQ(region(3).timeStamp, 5030.0);
    EXPECT_DOUBLE_EQ(region(3).allowance, 0.0);
    EXPECT_EQ(b.regionClaims[1].region, 3);

    // Leaving: the shared count drops with the voice's own.
    releaseRegionOnLeave(*engine, a, 2);
    EXPECT_EQ(region(2).claimCount.load(), 2);
    EXPECT_EQ(a.regionClaims[0].count, 1);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(3)});

    // The voice ends: each of its claims goes back; the region is queued
    // once its count reaches 0.
    releaseAllRegionClaims(*engine, a);
    EXPECT_EQ(region(2).claimCount.load(), 1);
    EXPECT_TRUE(serve().empty());
    releaseAllRegionClaims(*engine, b);
    EXPECT_EQ(region(2).claimCount.load(), 0);
    EXPECT_EQ(region(3).claimCount.load(), 0);
    for (const BVoice* v : {&a, &b})
        for (const RegionClaim& e : v->regionClaims)
            EXPECT_LE(e.count, 0);
    const std::vector<StreamRegion*> freed = serve();
    EXPECT_EQ(freed.size(), 2u);
    for (const auto& call : executor.calls)
        EXPECT_EQ(call.claims, 0);
    EXPECT_FALSE(engine->regionClaimUnderflow.load());
}

// Once the release has hidden the sample (its claims given back with its
// streaming), a voice still holding claims touches the table no more: it
// only clears its own entries.
TEST_F(StreamClaims, AVoiceOfAReleasedSampleLeavesItsRegionsAlone)
{
    claimStreamRegion(*engine, a, 2, 1);
    ASSERT_EQ(serve().size(), 1u);
    sample.hideAudio();
    region(2).claimCount.store(0); // as the release's stop of the streaming leaves it
    claimStreamRegion(*engine, b, 3, 2);
    releaseRegionOnLeave(*engine, a, 2);
    releaseAllRegionClaims(*engine, a);
    for (int32_t r = 0; r < sample.regionCount; ++r) {
        EXPECT_EQ(region(r).claimCount.load(), 0) << r;
        EXPECT_EQ(region(r).queuedCount.load(), 0) << r;
    }
    for (const BVoice* v : {&a, &b})
        for (const RegionClaim& e : v->regionClaims)
            EXPECT_LE(e.count, 0);
    EXPECT_FALSE(engine->regionClaimUnderflow.load());
}

TEST_F(StreamClaims, ResidentRegionsAndUnknownRegionsAreNeverCounted)
{
    claimStreamRegion(*engine, a, 0, -1);
    claimStreamRegion(*engine, a, 4, -1);
    claimStreamRegion(*engine, a, -1, -1);
    releaseRegionOnLeave(*engine, a, 0);
    EXPECT_EQ(region(0).claimCount.load(), 0);
    EXPECT_EQ(region(0).queuedCount.load(), 0);
    for (const RegionClaim& e : a.regionClaims)
        EXPECT_EQ(e.count, 0);
    EXPECT_TRUE(serve().empty());

    // A release without a claim drives the shared count below 0: flagged.
    releaseRegionOnLeave(*engine, a, 1);
    EXPECT_EQ(region(1).claimCount.load(), -1);
    EXPECT_TRUE(engine->regionClaimUnderflow.load());
    region(1).claimCount.store(0);
}

TEST_F(StreamClaims, AFreedVoiceOfADiskSampleGivesBackItsClaims)
{
    BVoice& voice = *engine->voicePool.record(0);
    engine->voicePool.linkInUse(&voice);
    voice.sample = &sample;
    claimStreamRegion(*engine, voice, 1, 0);
    claimStreamRegion(*engine, voice, 3, 2);
    claimStreamRegion(*engine, voice, 2, 1);
    claimStreamRegion(*engine, b, 2, 1);
    serve();
    // Region 1 was read; region 3's read has not been carried out yet (the
    // recording executor reads nothing); region 2 another voice still needs.
    int32_t bytes = 0;
    region(1).data = &bytes;
    engine->freeVoice(voice);
    EXPECT_EQ(region(1).claimCount.load(), 0);
    EXPECT_EQ(region(2).claimCount.load(), 1);
    EXPECT_EQ(region(3).claimCount.load(), 0);
    // The free cancels its requests: the read nobody needs is dropped, the
    // held data is still freed.
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(1)});
    EXPECT_EQ(pendingStreamRequestCount(), 0);
    region(1).data = nullptr;
    releaseAllRegionClaims(*engine, b);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(2)}) << "an end of claims without the switch is carried out";
}

// While the render switch is on, a region whose last claim goes is dropped
// from the pending list unread; a claim that comes back before the drain,
// or data to free, keeps the request.
TEST_F(StreamClaims, TheRenderSwitchCancelsRequestsAsTheirClaimsAreReleased)
{
    engine->setRenderSwitch(true);
    engine->injectPendingEvents(); // the block start copies the switch
    ASSERT_EQ(engine->renderSwitchActive, 1);

    // Claimed and left before "Disk" came to it: never carried out.
    claimStreamRegion(*engine, a, 1, 0);
    claimStreamRegion(*engine, a, 2, 1);
    releaseRegionOnLeave(*engine, a, 1);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(2)});
    EXPECT_EQ(region(1).cancelled.load(), 0) << "the drain that dropped it clears the mark";

    // Released, then claimed again by another voice before the drain: read.
    claimStreamRegion(*engine, a, 3, 2);
    releaseRegionOnLeave(*engine, a, 3);
    claimStreamRegion(*engine, b, 3, 2);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(3)});
    EXPECT_EQ(executor.calls[0].claims, 1);

    // Region 2 holds data: its release under the switch still frees it.
    int32_t bytes = 0;
    region(2).data = &bytes;
    releaseAllRegionClaims(*engine, a);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(2)});
    region(2).data = nullptr;

    // Only the last claim cancels: a region another voice holds stays.
    claimStreamRegion(*engine, a, 3, 2);
    releaseRegionOnLeave(*engine, a, 3);
    EXPECT_TRUE(serve().empty());
    EXPECT_EQ(region(3).cancelled.load(), 0);

    // Switched off: a released read is carried out (as a free of nothing).
    engine->setRenderSwitch(false);
    engine->injectPendingEvents();
    releaseAllRegionClaims(*engine, b);
    EXPECT_EQ(serve(), std::vector<StreamRegion*>{&region(3)});
    EXPECT_EQ(executor.calls[0].claims, 0);
    EXPECT_FALSE(engine->regionClaimUnderflow.load());
}

TEST_F(StreamClaims, ClaimsAndReleasesNeverAllocate)
{
    int64_t allocations = -1;
    {
        zt::CountAllocations counting;
        claimStreamRegion(*engine, a, 1, 0);
        claimStreamRegion(*engine, b, 1, 0);
        claimStreamRegion(*engine, a, 2, 1);
        releaseRegionOnLeave(*engine, a, 1);
        releaseAllRegionClaims(*engine, a);
        engine->renderSwitchActive = 1;
        cancelVoiceStreamRequests(*engine, b);
        engine->renderSwitchActive = 0;
        allocations = counting.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(region(1).claimCount.load(), 0);
    EXPECT_EQ(region(2).claimCount.load(), 0);
}

} // namespace
