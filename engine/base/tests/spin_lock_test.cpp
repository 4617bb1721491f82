/*
 * Checks a spin lock: how its waiting grows gentler with the number of failed tries, that a second
 * guard stays out while the first lives, and that the lock protects plain data shared by several
 * threads.
 */
#include "engine/base/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SpinLock, BackOffStepsChangeAtTheStatedTries)
{
    using B = BSpinLock::BackOff;
    // The cases sit on both sides of each change: 3 and 4, 15 and 16, 31 and 32. The large index
    // shows that sleep is the last step.
    const struct {
        std::uint32_t tryIndex;
        B expected;
    } cases[] = {{0, B::retry}, {3, B::retry}, {4, B::pause}, {15, B::pause},
                 {16, B::yield}, {31, B::yield}, {32, B::sleep}, {1000, B::sleep}};
    for (const auto& c : cases)
        EXPECT_EQ(BSpinLock::backOffFor(c.tryIndex), c.expected) << "try " << c.tryIndex;
}

TEST(SpinLock, SecondGuardWaitsUntilTheFirstIsGone)
{
    BSpinLock lock;
    std::atomic<bool> secondInside{false};
    std::thread other;
    {
        BSpinLock::ScopedLock first(lock);
        EXPECT_TRUE(lock.isLocked());
        EXPECT_FALSE(lock.tryLock());
        other = std::thread([&] {
            BSpinLock::ScopedLock second(lock);
            secondInside = true;
        });
        // The other thread reaches the sleeping back-off quickly; it must
        // still be outside while this guard lives.
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
        EXPECT_FALSE(secondInside.load());
    }
    other.join();
    EXPECT_TRUE(secondInside.load());
    EXPECT_FALSE(lock.isLocked());
    // The lock is already free here, so the old byte is 0 and releasing it again changes nothing.
    EXPECT_EQ(spinLockRelease(lock), 0u) << "the release answers the old byte";
}

TEST(SpinLock, GuardsACounterAcrossThreads)
{
    BSpinLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                // The counter is a plain long, so without the lock increments would be lost and
                // the total would miss 4 * 5000 = 20000.
                BSpinLock::ScopedLock guard(lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}
