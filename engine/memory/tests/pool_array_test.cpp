// Per-class pool arrays (BPoolMem::allocateArray, deleteObject) and the
// heap-array paths for elements that cannot move bytewise: moves through the
// move constructor, and views that never free.
#include "engine/memory/pool_mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Checks how arrays are built in, moved within and returned to a memory pool. The fixture sets the
// page size before adding the page, so every test starts with one 64 KiB page. Two element types
// make the effects visible: Recorder logs each construction and destruction in statics shared by
// the tests, which is why tests clear them first, and Owner counts live objects and holds a
// pointer to itself. Most checks compare bytesInUse() before and after, so a block that is not
// given back shows up.
class PoolArray : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool.setPageSize(64 * 1024);
        ASSERT_TRUE(pool.addPage());
    }

    BPoolMemInstance<PMThreadSync::None> pool;
};

// Records construction and destruction; the constructor throws at a chosen
// serial number and holds its argument and a field it never sets.
struct Recorder {
    static std::vector<int> log;
    // Serial numbers count up from 1, so -1 matches no element and turns the throwing off.
    static int throwAt;
    static int serial;

    explicit Recorder(int tag = 7) : tag(tag), id(++serial)
    {
        // The throw comes before the log entry, and a destructor does not run for an object whose
        // constructor failed, so the refused element leaves no trace in the log.
        if (id == throwAt)
            throw std::runtime_error("refused");
        log.push_back(id);
    }
    ~Recorder() { log.push_back(-id); }

    int tag;
    int id;
    // The constructor leaves this alone, so a zero here can only come from the memory underneath.
    int untouched; // left to the block's zero fill
};
std::vector<int> Recorder::log;
int Recorder::throwAt = -1;
int Recorder::serial = 0;

} // namespace

TEST_F(PoolArray, ElementsAreZeroFilledAndConstructedInOrder)
{
    // A dirty block of the same size is what the pool hands out next.
    void* dirty = pool.alloc(3 * sizeof(Recorder));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, 3 * sizeof(Recorder));
    pool.free(dirty);

    Recorder::log.clear();
    Recorder::serial = 0;
    const std::uint64_t before = pool.bytesInUse();
    Recorder* first = BPoolMem::allocateArray<Recorder>(&pool, 3, 42);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Recorder::log, (std::vector<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first[i].tag, 42) << "every element gets the arguments";
        EXPECT_EQ(first[i].untouched, 0) << "element " << i;
    }
    EXPECT_EQ(BPoolMem::blockSize(first), 3 * sizeof(Recorder)) << "one block for the whole array";

    // deleteObject destroys just the one object it is given before the block goes back, so
    // elements 2 and 1 are destroyed by hand first. The log then ends in -3, -2, -1.
    for (int i = 2; i >= 1; --i)
        std::destroy_at(first + i);
    BPoolMem::deleteObject(&pool, first);
    EXPECT_EQ(Recorder::log.back(), -1);
    EXPECT_EQ(pool.bytesInUse(), before);
    // The type is spelled out because nullptr gives the template nothing to deduce it from.
    BPoolMem::deleteObject<Recorder>(&pool, nullptr);
}

TEST_F(PoolArray, RefusedRequestsConstructNothing)
{
    Recorder::log.clear();
    const std::uint64_t before = pool.bytesInUse();
    EXPECT_EQ(BPoolMem::allocateArray<Recorder>(&pool, 0), nullptr);
    EXPECT_EQ(BPoolMem::allocateArray<Recorder>(nullptr, 1), nullptr);
    // count × size overflows 64 bits; then one that fits 64 bits but not the pool.
    EXPECT_EQ(BPoolMem::allocateArray<Recorder>(&pool, UINT64_MAX / 4), nullptr);
    // With a 4-byte int a Recorder takes 12 bytes, so this asks for 2^33 × 12 bytes, or 96 GiB.
    EXPECT_EQ(BPoolMem::allocateArray<Recorder>(&pool, std::uint64_t(1) << 33), nullptr);
    // A fixed pool takes no further pages, so 64 × 1024 elements cannot fit in its single 64 KiB
    // page.
    pool.setFixed(true);
    EXPECT_EQ(BPoolMem::allocateArray<Recorder>(&pool, 64 * 1024), nullptr) << "exhausted";
    EXPECT_TRUE(Recorder::log.empty());
    EXPECT_EQ(pool.bytesInUse(), before);

    // A block table of a compressed sample: blocks + 1 words, all zero.
    void* dirty = pool.alloc(6 * sizeof(std::uint32_t));
    std::memset(dirty, 0xFF, 6 * sizeof(std::uint32_t));
    pool.free(dirty);
    auto* table = BPoolMem::allocateArray<std::uint32_t>(&pool, 5 + 1);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(table[i], 0u);
    pool.free(table);
}

TEST_F(PoolArray, AFailingElementUnwindsTheOnesBuilt)
{
    Recorder::log.clear();
    Recorder::serial = 0;
    // The third of four elements throws: 1 and 2 are destroyed in reverse, and the fourth is never
    // started.
    Recorder::throwAt = 3;
    const std::uint64_t before = pool.bytesInUse();
    EXPECT_THROW(BPoolMem::allocateArray<Recorder>(&pool, 4), std::runtime_error);
    // Reset at once, because the static outlives this test and would make a later third element
    // throw.
    Recorder::throwAt = -1;
    EXPECT_EQ(Recorder::log, (std::vector<int>{1, 2, -2, -1})) << "built in order, unwound in reverse";
    EXPECT_EQ(pool.bytesInUse(), before) << "the block went back";
}

// ---------------------------------------------------------------------------
// Heap arrays of elements that own memory and have a virtual table: moved by
// their move constructor, never by bytes.

namespace {

// A moved-from Owner still counts as live until its destructor runs, so a move that forgets to
// destroy its source leaves the count too high. Declaring the move constructor also removes
// copying and assignment, so elements can only be moved by constructing anew.
struct Owner {
    static int live;
    Owner() : payload(new int(-1)) { ++live; }
    Owner(Owner&& other) noexcept : payload(other.payload), self(this)
    {
        other.payload = nullptr;
        ++live;
    }
    virtual ~Owner()
    {
        delete payload;
        --live;
    }
    // Tells three states apart: -1 for a fresh element, -100 for one that was moved from, and
    // anything else for a value the test wrote.
    int value() const { return payload ? *payload : -100; }

    int* payload;
    Owner* self = this; // a pointer into itself: a byte copy would leave it behind
};
int Owner::live = 0;

static_assert(!BHeapArrayRelocatable<Owner>::value);

// Fails for any element whose bytes were copied, since its self would still hold the old address.
void expectSelfConsistent(const BHeapArray<Owner>& array)
{
    for (int i = 0; i < array.elementCount(); ++i)
        EXPECT_EQ(array.at(i)->self, array.at(i)) << "element " << i;
}

} // namespace

TEST_F(PoolArray, HeapArrayMovesOwningElementsByTheirMoveConstructor)
{
    const std::uint64_t before = pool.bytesInUse();
    {
        BHeapArray<Owner> exact;
        exact.setPool(&pool);
        ASSERT_EQ(exact.create(3), kHeapOk);
        for (int i = 0; i < 3; ++i)
            *exact.at(i)->payload = 10 + i;
        ASSERT_EQ(exact.setCount(5), kHeapOk) << "a new block: the three move";
        expectSelfConsistent(exact);
        EXPECT_EQ(exact.at(2)->value(), 12);
        EXPECT_EQ(exact.at(4)->value(), -1);
        // The values go from 10, 11, 12, -1, -1 to 11, 12, -1, -1, so each later element moves
        // down one place and four stay alive.
        ASSERT_EQ(exact.remove(0), kHeapOk);
        expectSelfConsistent(exact);
        EXPECT_EQ(exact.at(0)->value(), 11);
        EXPECT_EQ(exact.at(1)->value(), 12);
        EXPECT_EQ(Owner::live, 4);
        ASSERT_EQ(exact.setCount(2), kHeapOk);
        expectSelfConsistent(exact);
        EXPECT_EQ(exact.at(1)->value(), 12);
        EXPECT_EQ(Owner::live, 2);

        BHeapArray<Owner> growing;
        growing.setPool(&pool);
        growing.setCapacity(2);
        growing.setMinCapacity(2);
        ASSERT_EQ(growing.setCount(2), kHeapOk);
        *growing.at(1)->payload = 5;
        // A third element does not fit the capacity of 2, which doubles to 4.
        ASSERT_EQ(growing.setCount(3), kHeapOk);
        EXPECT_EQ(growing.capacity(), 4);
        expectSelfConsistent(growing);
        EXPECT_EQ(growing.at(1)->value(), 5);
        ASSERT_EQ(growing.remove(2), kHeapOk);
        // The removals take -1, 5, -1 to -1, 5 and then to 5 alone. At one element the capacity
        // drops from 4 to 2, the minimum set above.
        ASSERT_EQ(growing.remove(0), kHeapOk);
        EXPECT_EQ(growing.capacity(), 2) << "halved, and only the live element moved";
        expectSelfConsistent(growing);
        EXPECT_EQ(growing.at(0)->value(), 5);
        // Two elements remain in exact and one in growing.
        EXPECT_EQ(Owner::live, 3);
    }
    EXPECT_EQ(Owner::live, 0);
    EXPECT_EQ(pool.bytesInUse(), before);
}

TEST_F(PoolArray, ViewsShareTheBlockAndNeverFreeIt)
{
    const std::uint64_t before = pool.bytesInUse();
    {
        BHeapArray<Owner> array;
        array.setPool(&pool);
        ASSERT_EQ(array.create(2), kHeapOk);
        *array.at(1)->payload = 9;
        const std::uint64_t withArray = pool.bytesInUse();
        {
            // The inner scope ends both views while the array lives on. Had a view destroyed the
            // elements or freed the block, the counts checked after the scope would have dropped.
            BHeapArray<Owner> view(heapView, array);
            EXPECT_FALSE(view.ownsBlock());
            EXPECT_EQ(view.elementCount(), 2);
            EXPECT_EQ(view.at(1), array.at(1));
            EXPECT_EQ(view.pool(), &pool);

            BHeapMem blockView(heapView, array);
            EXPECT_EQ(blockView.data(), array.data());
            EXPECT_EQ(blockView.size(), array.size());
        }
        EXPECT_EQ(pool.bytesInUse(), withArray);
        EXPECT_EQ(Owner::live, 2);
        EXPECT_EQ(array.at(1)->value(), 9);
    }
    EXPECT_EQ(pool.bytesInUse(), before);
}
