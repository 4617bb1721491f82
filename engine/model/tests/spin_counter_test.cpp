// The engine's spin counters: ownership, the audio thread's single try and
// mutual exclusion under contention.

#include "engine/model/spin_counter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(SpinCounter, OneHolderAndTriesThatNeverWait)
{
    std::atomic<int32_t> counter{0};
    acquireSpinCounter(counter);
    EXPECT_EQ(counter.load(), 1);
    EXPECT_FALSE(tryAcquireSpinCounter(counter)) << "held: the try fails";
    EXPECT_EQ(counter.load(), 1) << "a failed try undoes its increment";
    releaseSpinCounter(counter);
    EXPECT_TRUE(tryAcquireSpinCounter(counter));
    releaseSpinCounter(counter);
    EXPECT_EQ(counter.load(), 0);

    {
        // The second argument decides whether the guard takes the counter at all; with false the
        // count stays 0 and holds() lets the caller find out.
        BSpinCounterGuard none(counter, false);
        EXPECT_FALSE(none.holds());
        EXPECT_EQ(counter.load(), 0);
    }
    // The throw unwinds the guard before the handler runs, so the counter is back at 0 by the
    // check below.
    try {
        BSpinCounterGuard guard(counter, true);
        EXPECT_EQ(counter.load(), 1);
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(counter.load(), 0) << "released when an exception passes";
}

TEST(SpinCounter, HoldersExcludeEachOtherAndTheTryingThread)
{
    std::atomic<int32_t> counter{0};
    // Deliberately not atomic: only the counter orders these writes, so an overlap can lose an
    // increment and leave the total short.
    int64_t guarded = 0; // written only while the counter is owned
    constexpr int kRounds = 20000;
    std::atomic<bool> stop{false};

    std::vector<std::thread> holders;
    for (int t = 0; t < 2; ++t)
        holders.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                BSpinCounterGuard guard(counter, true);
                ++guarded;
            }
        });
    // The audio thread's side: one try per "block", never waiting.
    std::thread audio([&] {
        while (!stop.load()) {
            if (tryAcquireSpinCounter(counter)) {
                // Up and down again, so the expected total does not depend on how many tries
                // succeed.
                ++guarded;
                --guarded;
                releaseSpinCounter(counter);
            }
        }
    });
    // Holders finish first, so the trying thread runs until stop is set; joining it before that
    // would wait forever.
    for (auto& h : holders)
        h.join();
    stop = true;
    audio.join();
    // Two holders times 20000 rounds gives 40000.
    EXPECT_EQ(guarded, 2 * kRounds);
    EXPECT_EQ(counter.load(), 0);
}

} // namespace
