#include "engine/voices/key_table_slot.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Table {
    int32_t id = 0;
    std::atomic<bool> freed{false};
};

TEST(KeyTableSlotTest, PublishingWithoutAReaderSwitchesAtOnceAndHandsBackThePreviousTable)
{
    KeyTableSlot<Table> slot;
    Table a{1}, b{2};
    EXPECT_EQ(slot.publishKeyTable(&a), nullptr);
    EXPECT_EQ(slot.current(), &a);
    EXPECT_EQ(slot.flags(), 1);
    EXPECT_EQ(slot.publishKeyTable(&b), &a);
    EXPECT_EQ(slot.current(), &b);
    EXPECT_EQ(slot.flags(), 0);
    // A null table empties the slot.
    EXPECT_EQ(slot.publishKeyTable(nullptr), &b);
    EXPECT_EQ(slot.current(), nullptr);
    Table* seen = slot.enter();
    slot.leave();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(slot.flags() & 0x300, 0);
}

TEST(KeyTableSlotTest, APublisherWaitsForTheReaderWhoseLeaveSwitchesTheTable)
{
    KeyTableSlot<Table> slot;
    Table a{1}, b{2};
    slot.publishKeyTable(&a);
    ASSERT_EQ(slot.enter(), &a);
    EXPECT_EQ(slot.flags(), 0x101);

    std::atomic<bool> returned{false};
    Table* previous = nullptr;
    std::thread writer([&] {
        previous = slot.publishKeyTable(&b);
        returned.store(true);
    });
    // The writer announces itself with bit 9 and then sleeps.
    while ((slot.flags() & 0x200) == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(slot.current(), &a) << "the reader's table stays current while it is inside";

    {
        // The reader's side, the writer's wake-up included, allocates nothing.
        zt::CountAllocations count;
        slot.leave();
        EXPECT_EQ(count.count(), 0);
    }
    writer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(previous, &a);
    EXPECT_EQ(slot.flags(), 0) << "the leave flips bit 0 and clears bits 8 and 9";
    zt::CountAllocations count;
    EXPECT_EQ(slot.enter(), &b);
    slot.leave();
    EXPECT_EQ(count.count(), 0);
}

// A reader entering and leaving without pause against a writer publishing
// and freeing what it gets back: the reader never holds a freed table, and
// every table but the last comes back exactly once.
TEST(KeyTableSlotTest, UnderContentionTheReaderNeverSeesATableThatWasHandedBack)
{
    constexpr int32_t kTables = 2000;
    std::vector<Table> tables(kTables);
    for (int32_t n = 0; n < kTables; ++n)
        tables[size_t(n)].id = n;
    KeyTableSlot<Table> slot;
    slot.publishKeyTable(&tables[0]);

    std::atomic<bool> stop{false};
    std::atomic<int32_t> freedSeen{0};
    std::atomic<int64_t> reads{0};
    std::thread reader([&] {
        int32_t lastId = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            Table* t = slot.enter();
            if (t == nullptr || t->freed.load() || t->id < lastId)
                freedSeen.fetch_add(1);
            else
                lastId = t->id;
            slot.leave();
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::vector<int32_t> handedBack(kTables, 0);
    for (int32_t n = 1; n < kTables; ++n) {
        // Publish only while the reader is busy, so that the two meet.
        const int64_t seen = reads.load();
        while (reads.load() == seen)
            std::this_thread::yield();
        Table* old = slot.publishKeyTable(&tables[size_t(n)]);
        ASSERT_NE(old, nullptr);
        ++handedBack[size_t(old->id)];
        old->freed.store(true);
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(freedSeen.load(), 0);
    EXPECT_GE(reads.load(), kTables - 1);
    for (int32_t n = 0; n + 1 < kTables; ++n)
        ASSERT_EQ(handedBack[size_t(n)], 1) << n;
    EXPECT_EQ(handedBack[size_t(kTables - 1)], 0);
    EXPECT_EQ(slot.current(), &tables[size_t(kTables - 1)]);
    EXPECT_EQ(slot.flags() & 0x300, 0);
}

} // namespace
