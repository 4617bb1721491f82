// Taking records from a pooled list: the round-robin cursor, a full list,
// inserting in front of a record, a list grown to a second chunk, and
// records initialised only as the lookups reach them.
#include "engine/model/record_pool.h"

#include "sanitizers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rec {
    int32_t payload = 7;
    BRecordTail<Rec> tail;
};

// The in-use list's indices from head to tail, checking the back links.
std::vector<int32_t> order(const ChunkedRecordPool<Rec>& pool)
{
    std::vector<int32_t> out;
    const Rec* prev = nullptr;
    for (const Rec* r = pool.inUseHead(); r; prev = r, r = r->tail.next) {
        EXPECT_EQ(r->tail.prev, prev);
        EXPECT_EQ(r->tail.free, 0);
        out.push_back(r->tail.index);
    }
    EXPECT_EQ(pool.inUseTail(), prev);
    EXPECT_EQ(int32_t(out.size()), pool.inUseCount());
    return out;
}

} // namespace

TEST(ActiveList, CursorWalksRoundRobinAndAFullListAnswersNull)
{
    ChunkedRecordPool<Rec> pool;
    ASSERT_TRUE(pool.create(4, nullptr));
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(pool.allocate()->tail.index, i);
    EXPECT_EQ(pool.cursor(), 3);
    EXPECT_TRUE(pool.changed());

    Rec* last = pool.allocate();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->tail.index, 3);
    EXPECT_EQ(pool.cursor(), 0) << "wraps past the capacity";
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(order(pool), (std::vector<int32_t>{0, 1, 2, 3}));

    // A freed record is not reused while later ones are free: give back 1
    // and 2, the search starts at the cursor (0), finds 1.
    pool.unlinkInUse(pool.record(1));
    pool.unlinkInUse(pool.record(2));
    EXPECT_EQ(pool.allocate()->tail.index, 1);
    EXPECT_EQ(pool.cursor(), 2);
    EXPECT_EQ(order(pool), (std::vector<int32_t>{0, 3, 1}));

    // Emptied, the list starts over at record 0 whatever the cursor was.
    for (int32_t i = 0; i < 4; ++i)
        pool.unlinkInUse(pool.record(i));
    pool.clearChanged();
    Rec* first = pool.allocate();
    EXPECT_EQ(first->tail.index, 0);
    EXPECT_EQ(pool.cursor(), 1);
    EXPECT_TRUE(pool.changed());
}

TEST(ActiveList, AFullListOf256ChangesNothing)
{
    ChunkedRecordPool<Rec> pool;
    ASSERT_TRUE(pool.create(256, nullptr));
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_NE(pool.allocate(), nullptr);
    pool.clearChanged();
    Rec* head = pool.inUseHead();
    Rec* tail = pool.inUseTail();
    const int32_t cursor = pool.cursor();
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(pool.inUseHead(), head);
    EXPECT_EQ(pool.inUseTail(), tail);
    EXPECT_EQ(pool.inUseCount(), 256);
    EXPECT_EQ(pool.cursor(), cursor);
    EXPECT_FALSE(pool.changed());

    ChunkedRecordPool<Rec> none;
    EXPECT_EQ(none.allocate(), nullptr) << "a pool never built has nothing to give";
}

TEST(ActiveList, InsertingInFrontOfTheHeadOrAnInnerRecord)
{
    ChunkedRecordPool<Rec> pool;
    ASSERT_TRUE(pool.create(8, nullptr));
    Rec* a = pool.allocate();
    Rec* b = pool.allocate();
    Rec* c = pool.allocate(a); // record 2 becomes the head
    EXPECT_EQ(pool.inUseHead(), c);
    EXPECT_EQ(order(pool), (std::vector<int32_t>{2, 0, 1}));
    pool.allocate(b); // record 3 between 0 and 1
    EXPECT_EQ(order(pool), (std::vector<int32_t>{2, 0, 3, 1}));
    EXPECT_EQ(pool.inUseTail(), b);
    EXPECT_EQ(c->payload, 7) << "the payload keeps its defaults";
}

TEST(ActiveList, TheSecondChunkOfAGrownListIsSearchedLikeTheFirst)
{
    ChunkedRecordPool<Rec> pool;
    ASSERT_TRUE(pool.create(2, nullptr));
    ASSERT_TRUE(pool.resize(5, nullptr));
    ASSERT_EQ(pool.chunkCount(), 2);
    const Rec* secondChunk = static_cast<const Rec*>(pool.firstChunk()->next->block.data());
    pool.allocate();
    pool.allocate();
    Rec* third = pool.allocate();
    EXPECT_EQ(third, secondChunk) << "index 2 is the second chunk's first record";
    pool.allocate();
    pool.allocate();
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(order(pool), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Shrunk back to its first chunk while the cursor sat past it: the
    // search starts over at 0 and never reaches past the capacity.
    for (int32_t i = 0; i < 5; ++i)
        pool.unlinkInUse(pool.record(i));
    pool.allocate();
    pool.allocate();
    pool.allocate();
    pool.allocate(); // cursor 4
    for (int32_t i = 2; i < 4; ++i)
        pool.unlinkInUse(pool.record(i));
    ASSERT_TRUE(pool.resize(2, nullptr));
    EXPECT_EQ(pool.allocate(), nullptr) << "records 0 and 1 are in use, 2.. are gone";
    pool.unlinkInUse(pool.record(1));
    EXPECT_EQ(pool.allocate(), pool.record(1));
}

// Records no lookup has reached yet read as fresh ones wherever they are
// looked at, and a record that was used keeps what its user left when the
// cursor comes round to it again (a pool never initialises a record twice).
TEST(ActiveList, ARecordIsFreshUntilFirstReachedAndKeepsWhatItsUseLeft)
{
    ChunkedRecordPool<Rec> pool;
    ASSERT_TRUE(pool.create(6, nullptr));
    ASSERT_TRUE(pool.resize(9, nullptr));
    // Far ahead of every allocation, in both chunks.
    for (int32_t i : {4, 8, 5}) {
        const Rec* r = pool.record(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->payload, 7) << i;
        EXPECT_EQ(r->tail.free, 1) << i;
        EXPECT_EQ(r->tail.index, i) << i;
        EXPECT_EQ(r->tail.next, nullptr) << i;
    }
    Rec* first = pool.allocate();
    first->payload = 99;
    for (int32_t i = 1; i < 9; ++i)
        EXPECT_EQ(pool.allocate()->tail.index, i) << "records reached by a lookup before are still free";
    EXPECT_EQ(pool.allocate(), nullptr);
    for (int32_t i = 1; i < 9; ++i)
        pool.unlinkInUse(pool.record(i));
    pool.unlinkInUse(first);
    // Empty again: the list starts over at record 0, as it was left.
    Rec* again = pool.allocate();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->payload, 99) << "a record is initialised once, when first reached";

    // A shrink whose released chunk holds records no lookup reached counts
    // them free.
    ChunkedRecordPool<Rec> grown;
    ASSERT_TRUE(grown.create(2, nullptr));
    ASSERT_TRUE(grown.resize(4, nullptr));
    grown.allocate();
    EXPECT_TRUE(grown.resize(2, nullptr));
    EXPECT_EQ(grown.capacity(), 2);
}

#if !defined(ZT_THREAD_SANITIZER)
namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct Page {
    char bytes[4000] = {};
    BRecordTail<Page> tail;
};

} // namespace

// A pool takes memory as its records are reached, not its whole size when
// made (the thread sanitizer's allocator keeps books of its own: not
// measured there).
TEST(ActiveList, APoolTakesMemoryAsItsRecordsAreReached)
{
    constexpr int32_t kRecords = 16384; // 64 MiB of records
    const long before = residentKilobytes();
    ChunkedRecordPool<Page> pool;
    ASSERT_TRUE(pool.create(kRecords, nullptr));
    const long made = residentKilobytes();
    EXPECT_LT(made - before, 4 * 1024) << "kB resident after making the pool";
    for (int32_t i = 0; i < 1024; ++i)
        ASSERT_NE(pool.allocate(), nullptr);
    const long used = residentKilobytes();
    EXPECT_GE(used - made, 3 * 1024) << "1,024 records of 4 kB were reached";
    EXPECT_LT(used - made, 8 * 1024);
}
#endif
