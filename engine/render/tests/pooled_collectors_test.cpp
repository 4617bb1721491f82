// The meter data collectors as the per-class pool allocator builds them, on
// dirty blocks of the global object pool.
#include "engine/render/fx_data_collector.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using PooledCollectors = soundobjtest::GlobalPools;

// Builds each collector class on memory that was filled with junk and checks that its constructor
// sets every tested field itself. The helper fills a block with 0x5A and frees it, so the
// allocation that follows can land on those bytes. An untouched 32-bit field would then read
// 1,515,870,810 instead of its default. The test deletes each collector again and compares the
// pool's byte count at the end.
template <class T>
T* dirtyThenAllocate()
{
    BPoolMem* pool = globalObjectPool();
    void* dirty = pool->alloc(sizeof(T));
    std::memset(dirty, 0x5A, sizeof(T));
    pool->free(dirty);
    return BPoolMem::allocateArray<T>(pool, 1);
}

// Unbound means -1 in every key field, because 0 is a valid group, bus or slot, together with no
// users and no link.
void expectUnbound(const BFXDataCollector& c)
{
    EXPECT_EQ(c.next, nullptr);
    EXPECT_FALSE(c.isLinked());
    EXPECT_EQ(c.useCount, 0);
    EXPECT_EQ(c.address, -1);
    EXPECT_EQ(c.location1, -1);
    EXPECT_EQ(c.location2, -1);
    EXPECT_EQ(c.location3, -1);
    EXPECT_EQ(c.effectType, -1);
}

} // namespace

TEST_F(PooledCollectors, BuiltUnboundWithResetMeters)
{
    const std::uint64_t start = objectPoolBytes();
    // These classes hold a pair of single values, and the index starts at the first.
    soundobjtest::sweep<BFXDataCollLimiter, BFXDataCollBusComp, BFXDataCollFBComp>([]<class T>() {
        SCOPED_TRACE(typeid(T).name());
        T* collector = dirtyThenAllocate<T>();
        ASSERT_NE(collector, nullptr);
        expectUnbound(*collector);
        EXPECT_EQ(collector->index, 0);
        EXPECT_EQ(collector->values[0], 0.0f);
        EXPECT_EQ(collector->values[1], 0.0f);
        BPoolMem::deleteObject(globalObjectPool(), collector);
    });
    soundobjtest::sweep<BFXDataCollSendLevels, BFXDataCollSurroundPanner>([]<class T>() {
        SCOPED_TRACE(typeid(T).name());
        T* collector = dirtyThenAllocate<T>();
        ASSERT_NE(collector, nullptr);
        expectUnbound(*collector);
        for (const BPeakMeter& meter : collector->meters) {
            EXPECT_EQ(meter.writeIndex, 0u);
            EXPECT_EQ(meter.levels[31], 0.0f);
            EXPECT_EQ(meter.heldPeak, 0.0f);
            EXPECT_EQ(meter.displayLevel, 0.0f);
            EXPECT_EQ(meter.peakTaken, 0);
            // This flag starts at 1, so merely zeroing the memory would not pass.
            EXPECT_EQ(meter.ringCleared, 1);
        }
        BPoolMem::deleteObject(globalObjectPool(), collector);
    });
    static_assert(BFXDataCollSendLevels::kMeterCount == 25 && BFXDataCollSurroundPanner::kMeterCount == 16);
    EXPECT_EQ(objectPoolBytes(), start);
}
