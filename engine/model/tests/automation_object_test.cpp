// A new automation assignment, alone and as the element of a growing heap
// array.
#include "engine/model/automation_object.h"

#include "engine/memory/heap_mem.h"
#include "varave/gp/thread.h"

#include <gtest/gtest.h>

namespace {

// The construction moment can't be known exactly, so before and after are counter readings taken
// around it, and creationTime must fall between them once both are moved back by 10'000'000 ticks.
void expectFresh(const BAutomationObject& a, int64_t before, int64_t after)
{
    EXPECT_EQ(a.runtimeFlags[0], 0);
    EXPECT_EQ(a.runtimeFlags[1], 0);
    EXPECT_EQ(a.valueKind, 0);
    EXPECT_GE(a.creationTime, before - 10'000'000) << "one second before the construction";
    EXPECT_LE(a.creationTime, after - 10'000'000);
    EXPECT_EQ(a.adressMode, BAutomationObject::kModeUnknown);
    EXPECT_FALSE(a.softTakeOver);
    EXPECT_EQ(a.adress, 0);
    EXPECT_EQ(a.parTag, 0);
    EXPECT_EQ(a.ownerAddress, -1);
    EXPECT_EQ(a.ownerGroup, -1);
    EXPECT_EQ(a.objIdx, -1);
    EXPECT_EQ(a.chain, -1);
    EXPECT_EQ(a.lastHostWrite, 0);
    EXPECT_EQ(a.rangeFrom, 0.0f);
    EXPECT_EQ(a.rangeTo, 1.0f);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.previous, nullptr);
}

} // namespace

TEST(AutomationObject, ConstructedValuesAloneAndInAGrowingArray)
{
    const int64_t before = QV::GP::getPerformanceCounter();
    BAutomationObject single;
    BHeapArray<BAutomationObject> array;
    // Sixteen elements fit without growth, so the first setCount(3) constructs in place and the
    // later setCount(17) has to grow the array to 32.
    array.setCapacity(16);
    array.setMinCapacity(16);
    ASSERT_EQ(array.setCount(3), kHeapOk);
    // A marker that only survives if growing carries existing elements over instead of
    // constructing them again.
    array.at(2)->parTag = 17;
    ASSERT_EQ(array.setCount(17), kHeapOk) << "grows past the minimum: elements move";
    const int64_t after = QV::GP::getPerformanceCounter();

    expectFresh(single, before, after);
    EXPECT_EQ(array.capacity(), 32);
    EXPECT_EQ(array.at(2)->parTag, 17);
    // Starts at 3 because elements 0 to 2 date from before the growth, and element 2 holds the
    // marker that expectFresh would reject.
    for (int i = 3; i < 17; ++i) {
        SCOPED_TRACE(i);
        expectFresh(*array.at(i), before, after);
    }
}
