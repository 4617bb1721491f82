// The sample pool's ordered set, its load list and its teardown, and the
// stack through which voice starts hand samples to the loader.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using SampleLoadStackTest = enginetest::PoolsTest;

// Four producers push 100,000 times each, recycling a few samples of their
// own, while one consumer pops: every push comes out exactly once, and the
// samples' first words (their vtable) are never written.
TEST_F(SampleLoadStackTest, FourProducersLoseNothingAndLeaveTheFirstWordsAlone)
{
    constexpr int32_t kProducers = 4;
    constexpr int32_t kPushes = 100'000;
    // 100,000 pushes over 8 samples divide evenly, so each sample goes through the stack exactly
    // 12,500 times. The per-sample check at the end divides the same way and needs a kPushes that
    // is a multiple of kItemsEach.
    constexpr int32_t kItemsEach = 8;
    constexpr int32_t kItems = kProducers * kItemsEach;

    std::vector<BSamplePoolItem*> items;
    std::vector<uint64_t> firstWords;
    std::unordered_map<const BSamplePoolItem*, int32_t> indexOf;
    for (int32_t n = 0; n < kItems; ++n) {
        BSamplePoolItem* item = BSamplePoolItem::create(BPath(("/tmp/load" + std::to_string(n) + ".wav").c_str()));
        ASSERT_NE(item, nullptr);
        uint64_t word = 0;
        // The first word is no member with a name, so it is copied out as raw bytes here and
        // compared with a second copy after the run.
        std::memcpy(&word, static_cast<const void*>(item), sizeof word);
        firstWords.push_back(word);
        indexOf[item] = n;
        items.push_back(item);
    }
    // free[n] tells whether sample n is outside the stack. The producer that owns n clears it and
    // the consumer sets it again, which keeps a sample from being pushed while it is still linked.
    std::vector<std::atomic<bool>> free(kItems);
    for (auto& f : free)
        f.store(true);
    std::vector<std::atomic<int32_t>> pops(kItems);

    SampleLoadStack stack;
    std::atomic<int32_t> producersDone{0};
    std::vector<std::thread> producers;
    for (int32_t p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int32_t i = 0; i < kPushes; ++i) {
                // Each producer keeps to its own eight samples: for p = 2 and i = 11 this gives 16
                // + 3 = 19. No two producers wait on the same flag.
                const int32_t n = p * kItemsEach + i % kItemsEach;
                // The acquire pairs with the consumer's release store below, so whatever the pop
                // wrote to the sample is visible here before the sample is pushed again.
                while (!free[size_t(n)].load(std::memory_order_acquire))
                    std::this_thread::yield();
                // The flag has to be cleared before the push. Once pushed, the sample may be
                // popped and its flag set at once; a clear that came after that would wipe the
                // mark out and leave this producer waiting forever.
                free[size_t(n)].store(false, std::memory_order_relaxed);
                stack.push(items[size_t(n)]);
            }
            producersDone.fetch_add(1);
        });
    int64_t popped = 0;
    for (;;) {
        BSamplePoolItem* item = stack.pop();
        if (!item) {
            // An empty pop proves nothing until all producers are done, because a push may land
            // between the pop and the reading of the counter. Once the counter is 4 no push can
            // follow, so a second empty pop ends the loop, while a sample found by it falls
            // through and is counted.
            if (producersDone.load() == kProducers && !(item = stack.pop()))
                break;
            if (!item) {
                std::this_thread::yield();
                continue;
            }
        }
        const int32_t n = indexOf.at(item);
        pops[size_t(n)].fetch_add(1);
        ++popped;
        free[size_t(n)].store(true, std::memory_order_release);
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(popped, int64_t(kProducers) * kPushes);
    EXPECT_EQ(stack.pop(), nullptr);
    for (int32_t n = 0; n < kItems; ++n) {
        EXPECT_EQ(pops[size_t(n)].load(), kPushes / kItemsEach) << n;
        uint64_t word = 0;
        std::memcpy(&word, static_cast<const void*>(items[size_t(n)]), sizeof word);
        EXPECT_EQ(word, firstWords[size_t(n)]) << n;
        EXPECT_EQ(items[size_t(n)]->path, BPath(("/tmp/load" + std::to_string(n) + ".wav").c_str()));
    }

    // The voice start's push and the loader's pop allocate nothing.
    {
        // The counter covers this block alone. With a single thread the order is fixed too: last
        // in, first out, so items[1] comes back before items[0].
        zt::CountAllocations count;
        stack.push(items[0]);
        stack.push(items[1]);
        EXPECT_EQ(stack.pop(), items[1]);
        EXPECT_EQ(stack.pop(), items[0]);
        EXPECT_EQ(count.count(), 0);
    }
    // These samples were never put in a pool's set, so the test frees them itself, and only when
    // the stack no longer holds any.
    for (BSamplePoolItem* item : items)
        BSamplePoolItem::destroy(item);
}

// Each test gets a pool of its own, next to the engine whose instruments supply the zones. Samples
// inserted into the pool belong to it and are freed in TearDown.
class SamplePoolTest : public enginetest::OneEngineTest {
protected:
    // The pool is emptied while the engine's zones still exist, because releaseAll unlinks the
    // zones that use its samples. After the last test this is a second call, on a pool that is
    // already empty.
    void TearDown() override
    {
        pool.releaseAll();
        OneEngineTest::TearDown();
    }
    // The new sample is in no pool yet; a test must insert it or destroy it. The check is EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    BSamplePoolItem* make(const char* path)
    {
        BSamplePoolItem* item = BSamplePoolItem::create(BPath(path));
        EXPECT_NE(item, nullptr);
        return item;
    }
    // Follows the loadNext links from the head, so it tests the links themselves. The pool's own
    // count is checked separately.
    std::vector<BSamplePoolItem*> loadList() const
    {
        std::vector<BSamplePoolItem*> out;
        for (BSamplePoolItem* s = pool.loadListHead(); s; s = s->loadNext)
            out.push_back(s);
        return out;
    }

    BSamplePool pool;
};

TEST_F(SamplePoolTest, InsertOrdersByPathHashAndPutsASampleAfterItsEquals)
{
    BSamplePoolItem* a1 = make("/tmp/pool/a.wav");
    BSamplePoolItem* b = make("/tmp/pool/b.wav");
    BSamplePoolItem* a2 = make("/tmp/pool/a.wav");
    BSamplePoolItem* a3 = make("/tmp/pool/a.wav");
    for (BSamplePoolItem* s : {a1, b, a2, a3})
        pool.insert(*s);
    // The count stays at 4 after this fifth call. Equal paths are no reason to refuse a sample, as
    // a1, a2 and a3 show; only the same object is.
    pool.insert(*a2); // already in: nothing
    EXPECT_EQ(pool.count(), 4);

    std::vector<BSamplePoolItem*> order;
    pool.forEachInSet([&](BSamplePoolItem& s) { order.push_back(&s); });
    ASSERT_EQ(order.size(), 4u);
    // The hashes are compared as unsigned, as the set orders them; a signed comparison would put a
    // hash with its top bit set first. Working the order out here keeps the test free of fixed
    // hash values.
    const bool aFirst = uint32_t(a1->path.hash()) < uint32_t(b->path.hash());
    const std::vector<BSamplePoolItem*> expected =
        aFirst ? std::vector<BSamplePoolItem*>{a1, a2, a3, b} : std::vector<BSamplePoolItem*>{b, a1, a2, a3};
    EXPECT_EQ(order, expected);
    for (BSamplePoolItem* s : order)
        EXPECT_TRUE(s->inPoolSet);

    // Removing a sample takes it out of the set but does not free it. It belongs to the test
    // again, and releaseAll in TearDown no longer reaches it.
    pool.remove(*a2);
    EXPECT_FALSE(a2->inPoolSet);
    EXPECT_EQ(pool.count(), 3);
    BSamplePoolItem::destroy(a2);
}

TEST_F(SamplePoolTest, RefreshLoadOrderSortsTheLoadListByLastUseLatestFirst)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    BSamplePoolItem* early = make("/tmp/pool/early.wav");
    BSamplePoolItem* late = make("/tmp/pool/late.wav");
    BSamplePoolItem* shared = make("/tmp/pool/shared.wav");
    BSamplePoolItem* unused = make("/tmp/pool/unused.wav");
    // 250 lies between the times of late (300) and early (100), so the place of this sample in the
    // sorted list shows that its own time was used.
    unused->lastUseTime = 250;
    struct ZoneUse {
        BSamplePoolItem* sample;
        int64_t lastPlayed;
    };
    // The shared sample takes the latest of its two zones' times.
    for (const ZoneUse& use : {ZoneUse{early, 100}, ZoneUse{late, 300}, ZoneUse{shared, 50}, ZoneUse{shared, 400}}) {
        const int32_t z = program->addZone(0, nullptr);
        ASSERT_GE(z, 0);
        BZone* zone = program->zone(z);
        zone->purgedShared.store(true); // nothing to load
        zone->attachSample(use.sample);
        zone->lastPlayed = use.lastPlayed;
    }
    for (BSamplePoolItem* s : {early, late, shared, unused}) {
        pool.insert(*s);
        pool.addToLoadList(*s);
    }
    // addToLoadList puts a sample in front, so the list starts as the reverse of the order of
    // adding, which is not yet the order by time.
    ASSERT_EQ(loadList(), (std::vector<BSamplePoolItem*>{unused, shared, late, early}));

    pool.refreshLoadOrder(*program);
    EXPECT_EQ(shared->lastUseTime, 400);
    EXPECT_EQ(late->lastUseTime, 300);
    EXPECT_EQ(early->lastUseTime, 100);
    EXPECT_EQ(unused->lastUseTime, 250) << "a sample no zone uses keeps its time";
    // By last use this is 400, 300, 250, 100.
    EXPECT_EQ(loadList(), (std::vector<BSamplePoolItem*>{shared, late, unused, early}));
    EXPECT_EQ(pool.loadListCount(), 4);
    // The back links follow the new order.
    EXPECT_EQ(early->loadPrev, unused);
    EXPECT_EQ(shared->loadPrev, nullptr);
    EXPECT_EQ(pool.lock.state(), 0u) << "the lock is released";

    // Moving a sample that is listed already puts it in front once.
    pool.addToLoadList(*early);
    EXPECT_EQ(loadList(), (std::vector<BSamplePoolItem*>{early, shared, late, unused}));
    EXPECT_EQ(pool.loadListCount(), 4);
}

// Freeing the pool frees every sample (the sanitizer sees a leak or a double
// free), empties the load list and unlinks the zones still using a sample.
TEST_F(SamplePoolTest, ReleaseAllFreesEverySampleAndUnlinksTheirZones)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    const int32_t z = program->addZone(0, nullptr);
    ASSERT_GE(z, 0);
    BZone* zone = program->zone(z);
    zone->purgedShared.store(true);

    std::vector<BSamplePoolItem*> samples;
    // 2.wav is there twice on purpose: two separate samples with equal paths must both be freed.
    for (const char* path : {"/tmp/pool/1.wav", "/tmp/pool/2.wav", "/tmp/pool/2.wav", "/tmp/pool/3.wav"}) {
        samples.push_back(make(path));
        pool.insert(*samples.back());
    }
    pool.addToLoadList(*samples[1]);
    pool.addToLoadList(*samples[3]);
    // The zone uses the second of the two equal samples, which is not on the load list, so the
    // unlinking cannot depend on that list.
    zone->attachSample(samples[2]);
    ASSERT_EQ(zone->sample, samples[2]);

    const uint32_t changes = pool.changeCounter.load();
    pool.releaseAll();
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(pool.loadListCount(), 0);
    EXPECT_EQ(pool.loadListHead(), nullptr);
    EXPECT_EQ(zone->sample, nullptr);
    EXPECT_GT(pool.changeCounter.load(), changes);
    int32_t left = 0;
    // The set is walked as well as counted, since a count of 0 alone would not show that the
    // samples are unlinked.
    pool.forEachInSet([&](BSamplePoolItem&) { ++left; });
    EXPECT_EQ(left, 0);
}

} // namespace
