// The voice record pool's resize (growing inside an engine job, shrinking in
// place) and the block-buffer ring: claims, sharing when exhausted, and the
// move of the active voices' buffers into a resized ring.

#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/process_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

struct FakeHost : SyncJobHost {
    bool hostProcessingStopped() const noexcept override { return false; }
};

TEST(VoicePool, GrowsByAChunkInsideAJobAndShrinksBackInPlace)
{
    BPoolMemInstance<PMThreadSync::None> chunks;
    ChunkedRecordPool<BVoice> pool;
    ASSERT_TRUE(pool.create(64, &chunks));

    FakeHost host;
    SyncJobExecutor jobs(host);
    zt::ProcessThread audio{[&] {
        jobs.beginProcess();
        jobs.runQueued();
    }};
    audio.step(); // the audio thread runs: a job now waits for its next block

    std::atomic<bool> grown{false};
    std::thread control([&] { grown = pool.resize(96, &jobs); });
    while (jobs.queuedCount() < 1)
        std::this_thread::yield();
    EXPECT_EQ(pool.capacity(), 64) << "the new chunk is linked in only by the job";
    EXPECT_EQ(pool.chunkCount(), 1);
    audio.step();
    control.join();
    ASSERT_TRUE(grown.load());
    EXPECT_EQ(pool.capacity(), 96);
    ASSERT_EQ(pool.chunkCount(), 2);
    EXPECT_EQ(pool.firstChunk()->next->count, 32);
    for (int32_t i = 60; i < 96; ++i) {
        ASSERT_NE(pool.record(i), nullptr);
        EXPECT_EQ(pool.record(i)->tail.index, i);
        EXPECT_EQ(pool.record(i)->tail.free, 1);
    }

    EXPECT_TRUE(pool.resize(96, &jobs)) << "an equal count changes nothing";
    EXPECT_EQ(pool.chunkCount(), 2);

    // A record of the chunk to release still in use: refused, nothing freed.
    pool.record(80)->tail.free = 0;
    EXPECT_FALSE(pool.resize(64, &jobs));
    EXPECT_EQ(pool.capacity(), 96);
    EXPECT_EQ(pool.chunkCount(), 2);
    pool.record(80)->tail.free = 1;

    // Shrinking needs no job: it runs while the audio thread still waits.
    EXPECT_TRUE(pool.resize(64, &jobs));
    EXPECT_EQ(jobs.queuedCount(), 0);
    EXPECT_EQ(pool.capacity(), 64);
    EXPECT_EQ(pool.chunkCount(), 1);
    EXPECT_EQ(pool.record(64), nullptr);

    // Within the first chunk the records beyond the count stay where they are.
    EXPECT_TRUE(pool.resize(40, nullptr));
    EXPECT_EQ(pool.capacity(), 40);
    EXPECT_EQ(pool.chunkCount(), 1);
    EXPECT_FALSE(pool.resize(-1, nullptr));
}

class RingTest : public ::testing::Test {
protected:
    BPoolMemInstance<PMThreadSync::None> memory;
    BBlockBufferRing ring;
    BVoice* activeHead = nullptr;

    void SetUp() override
    {
        ring.setPool(&memory);
        ASSERT_TRUE(ring.resize(4, activeHead, nullptr));
        ASSERT_EQ(ring.size(), 8);
    }
    int32_t indexOf(const BBlockBuffer* b) const { return ring.recordOf(b); }
};

TEST_F(RingTest, ClaimsTakeTheNextFreeBufferAndShareWhenNoneIsFree)
{
    struct Case {
        std::vector<int> busy;
        int32_t cursor;
        int32_t record;
        int32_t cursorAfter;
        int64_t shared;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, 7, 0, 0, 1}, // exhausted: the record after the cursor
        {{0, 1, 2, 3, 4, 5, 6}, 2, 7, 3, 0},    // the cursor moves by one, not to the find
        {{}, 5, 5, 6, 0},
        {{6, 7}, 6, 0, 7, 0}, // wraps to the start
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < ring.size(); ++i)
            ring.setBusy(i, false);
        for (int i : c.busy)
            ring.setBusy(i, true);
        ring.setCursor(c.cursor);
        const int64_t sharedBefore = ring.sharedClaims();
        int64_t allocations;
        BBlockBuffer* b;
        {
            zt::CountAllocations count;
            b = ring.claim();
            allocations = count.count();
        }
        EXPECT_EQ(allocations, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(indexOf(b), c.record) << "cursor " << c.cursor;
        EXPECT_EQ(b->busy, 1);
        EXPECT_EQ(ring.cursor(), c.cursorAfter) << "cursor " << c.cursor;
        EXPECT_EQ(ring.sharedClaims() - sharedBefore, c.shared);
    }
}

TEST_F(RingTest, ClaimsWalkTheRecordsButReuseTheStorageLetGoLast)
{
    // One voice at a time over twice the ring: the cursor visits every
    // record, yet one buffer's storage serves them all.
    std::set<const BBlockBuffer*> storage;
    for (int32_t n = 0; n < 2 * ring.size(); ++n) {
        BBlockBuffer* b = ring.claim();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(indexOf(b), n % ring.size());
        EXPECT_TRUE(ring.busy(n % ring.size()));
        storage.insert(b);
        BBlockBufferRing::release(b);
        EXPECT_FALSE(ring.busy(n % ring.size()));
        EXPECT_EQ(indexOf(b), -1);
    }
    EXPECT_EQ(storage.size(), 1u);

    // Two held, the first let go: the next claim (record 2) takes its storage.
    ring.setCursor(0);
    BBlockBuffer* first = ring.claim();
    BBlockBuffer* second = ring.claim();
    ASSERT_NE(first, second);
    BBlockBufferRing::release(first);
    BBlockBuffer* third = ring.claim();
    EXPECT_EQ(third, first);
    EXPECT_EQ(indexOf(third), 2);
    EXPECT_EQ(indexOf(second), 1);
    // A second release of a buffer that has moved on leaves its new record busy.
    BBlockBufferRing::release(second);
    BBlockBufferRing::release(second);
    EXPECT_TRUE(ring.busy(2));
    BBlockBuffer* fourth = ring.claim();
    EXPECT_EQ(fourth, second) << "released once, handed out once";
    EXPECT_NE(fourth, third);
}

TEST_F(RingTest, MovingCopiesEachVoicesBuffersInOrderAndOverflowsToTheLast)
{
    // Three active voices with 1, 2 and 1 channels: 8 buffers.
    std::vector<BVoice> voices(3);
    const int32_t channels[] = {1, 2, 1};
    for (size_t v = 0; v < voices.size(); ++v) {
        voices[v].bufferChannels = channels[v];
        voices[v].tail.next = v + 1 < voices.size() ? &voices[v + 1] : nullptr;
    }
    activeHead = voices.data();
    float mark = 1.0f;
    for (BVoice& v : voices)
        for (int32_t c = 0; c < v.bufferChannels; ++c)
            for (BBlockBuffer*& b : v.blockBuffers[c]) {
                b = ring.claim();
                b->data[0] = mark;
                b->data[511] = -mark;
                mark += 1.0f;
            }

    FakeHost host;
    SyncJobExecutor jobs(host);
    ASSERT_TRUE(ring.resize(5, activeHead, &jobs)); // 10 records, 8 written
    EXPECT_EQ(ring.size(), 10);
    EXPECT_EQ(ring.cursor(), 8);
    mark = 1.0f;
    int32_t expectedIndex = 0;
    for (BVoice& v : voices)
        for (int32_t c = 0; c < v.bufferChannels; ++c)
            for (BBlockBuffer* b : v.blockBuffers[c]) {
                EXPECT_EQ(indexOf(b), expectedIndex++);
                EXPECT_EQ(b->data[0], mark);
                EXPECT_EQ(b->data[511], -mark);
                EXPECT_EQ(b->busy, 1);
                mark += 1.0f;
            }
    EXPECT_FALSE(ring.busy(8));
    EXPECT_FALSE(ring.busy(9));

    // Into 6 records: buffers 5, 6 and 7 all land on the last record (the
    // later copy wins), and the cursor wraps to the start.
    ASSERT_TRUE(ring.resize(3, activeHead, &jobs));
    EXPECT_EQ(ring.size(), 6);
    EXPECT_EQ(ring.cursor(), 0);
    EXPECT_EQ(indexOf(voices[2].blockBuffers[0][0]), 5);
    EXPECT_EQ(indexOf(voices[2].blockBuffers[0][1]), 5);
    EXPECT_EQ(indexOf(voices[1].blockBuffers[1][1]), 5);
    EXPECT_EQ(indexOf(voices[1].blockBuffers[1][0]), 4);
    EXPECT_EQ(ring.record(5)->data[0], 8.0f);
    EXPECT_EQ(ring.record(4)->data[0], 5.0f);
    EXPECT_EQ(ring.sharedClaims(), 0);
}

} // namespace
