/*
 * Checks a reader-writer lock through its scoped guards and through the state word that packs
 * readers inside, readers waiting and a writer bit. Most steps follow one pattern: start a thread
 * that must block, use waitForState until the word shows it has registered, then release something
 * and see who gets in. The word must be back at 0 once every hold is gone, which shows that no
 * count has leaked.
 */
#include "engine/base/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Waits (boundedly) until the lock's state satisfies `ready`; a lock that
// never gets there fails the test instead of hanging it.
template <class Predicate>
bool waitForState(const BRWLock& lock, Predicate ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready(lock.state())) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

uint32_t readersInside(uint32_t state) { return state & BRWLock::kReaderMask; }
// The waiting count sits above the reader count in the word, so it is masked and then shifted down
// to give a plain number.
uint32_t readersWaiting(uint32_t state) { return (state & BRWLock::kWaitingMask) >> BRWLock::kWaitingShift; }

TEST(BRWLock, ReadersBlockedByAWriterAreAllReleasedWhenItLeaves)
{
    BRWLock lock;
    lock.lockExclusive();
    std::atomic<int> inside{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            BRWLock::ScopedLock guard(lock, BRWLock::ScopedLock::kShared);
            inside.fetch_add(1);
            // A lock that let the readers in one after another would leave the first one spinning
            // here, since none leaves before the count reaches 3.
            while (inside.load() < 3) // all three must be inside together
                std::this_thread::yield();
        });
    }
    // Unlocking before all three have registered would let late ones walk in without ever having
    // been blocked, and the release of waiting readers would go untested.
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return readersWaiting(s) == 3; }));
    EXPECT_EQ(inside.load(), 0);
    EXPECT_EQ(readersInside(lock.state()), 0u);

    lock.unlockExclusive();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(inside.load(), 3);
    EXPECT_EQ(lock.state(), 0u);
}

TEST(BRWLock, WriterWaitsForTheLastReaderAndBlocksNewOnes)
{
    BRWLock lock;
    auto first = std::make_unique<BRWLock::ScopedLock>(lock, BRWLock::ScopedLock::kShared);
    auto second = std::make_unique<BRWLock::ScopedLock>(lock, 0); // mode 0 is shared too
    EXPECT_EQ(readersInside(lock.state()), 2u);

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        BRWLock::ScopedLock guard(lock, BRWLock::ScopedLock::kExclusive);
        writerIn = true;
    });
    // The writer bit is set as soon as the writer has announced itself, while the two readers are
    // still inside; it does not mean that the writer holds the lock.
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return (s & BRWLock::kWriterBit) != 0; }));

    // A reader arriving now waits behind the writer.
    std::atomic<bool> lateReaderIn{false};
    std::thread lateReader([&] {
        BRWLock::ScopedLock guard(lock, BRWLock::ScopedLock::kShared);
        // The late reader queued up after the writer, so by the time it gets in the writer must
        // have been in and set its flag.
        EXPECT_TRUE(writerIn.load());
        lateReaderIn = true;
    });
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return readersWaiting(s) == 1; }));

    // One of the two readers leaves, taking the count from 2 to 1, which must not be enough to
    // admit the writer.
    first.reset();
    // The pause gives a writer that was woken too early time to set its flag before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(writerIn.load()) << "the writer got in while a reader was inside";
    second.reset();
    writer.join();
    lateReader.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_TRUE(lateReaderIn.load());
    EXPECT_EQ(lock.state(), 0u);
}

TEST(BRWLock, TrySharedFailsAtOnceWhileAWriterWaitsOrIsInside)
{
    BRWLock lock;
    {
        BRWLock::ScopedLock reader(lock, BRWLock::ScopedLock::kTryShared);
        EXPECT_TRUE(reader.held());
        EXPECT_EQ(readersInside(lock.state()), 1u);
    }
    EXPECT_EQ(lock.state(), 0u);
    EXPECT_EQ(lock.writerWakeups(), 0u) << "no writer waited, so nothing may be signalled";

    // A reader inside and a writer waiting for it: try-shared is refused.
    auto inside = std::make_unique<BRWLock::ScopedLock>(lock, BRWLock::ScopedLock::kTryShared);
    std::thread writer([&] { BRWLock::ScopedLock guard(lock, BRWLock::ScopedLock::kExclusive); });
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return (s & BRWLock::kWriterBit) != 0; }));
    {
        BRWLock::ScopedLock refused(lock, BRWLock::ScopedLock::kTryShared);
        // The guard reports the refusal through held, and its destructor must then leave the count
        // alone; the reader count of 1 checked after this block covers both refused attempts.
        EXPECT_FALSE(refused.held());
        EXPECT_FALSE(lock.tryLockShared());
    }
    EXPECT_EQ(readersInside(lock.state()), 1u) << "a refused try must leave no count behind";
    inside.reset(); // the last reader leaves and wakes the writer
    writer.join();
    // This one wake-up belongs to the last reader leaving while a writer waited. The uncontended
    // locks and unlocks that follow must not add to it, so the count is still 1 at the end.
    EXPECT_EQ(lock.writerWakeups(), 1u);
    EXPECT_EQ(lock.state(), 0u);

    lock.lockExclusive();
    // Here the writer is inside rather than waiting, the other state in which a try must fail.
    EXPECT_FALSE(lock.tryLockShared());
    lock.unlockExclusive();
    EXPECT_TRUE(lock.tryLockShared());
    lock.unlockShared();
    EXPECT_EQ(lock.writerWakeups(), 1u);
}

TEST(BRWLock, AGuardThatHoldsNothingReleasesNothing)
{
    BRWLock lock;
    {
        BRWLock::ScopedLock empty;
        BRWLock::ScopedLock none(lock, BRWLock::ScopedLock::kNone);
        EXPECT_FALSE(empty.held());
        EXPECT_FALSE(none.held());
        // Guards are destroyed in reverse order, so the shared hold goes first and the two empty
        // guards then meet a word of 0, where a wrong decrement would show.
        BRWLock::ScopedLock shared(lock, BRWLock::ScopedLock::kShared);
        EXPECT_EQ(lock.state(), 1u);
    }
    // Only the one shared hold was given back: the word is not driven below 0.
    EXPECT_EQ(lock.state(), 0u);

    BRWLock::ScopedLock guard(lock, BRWLock::ScopedLock::kShared);
    guard.release();
    // The second release finds the guard already empty and must do nothing, as must its destructor
    // at the end of the test.
    guard.release();
    EXPECT_EQ(lock.state(), 0u);
    lock.lockExclusive(); // would wait for ever if a reader count were left
    lock.unlockExclusive();
}

TEST(BRWLock, DowngradeLetsWaitingReadersInAndKeepsWritersOut)
{
    BRWLock lock;
    BRWLock::ScopedLock guard(lock, BRWLock::ScopedLock::kExclusive);

    std::atomic<int> readersIn{0};
    std::atomic<bool> leave{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            BRWLock::ScopedLock shared(lock, BRWLock::ScopedLock::kShared);
            readersIn.fetch_add(1);
            while (!leave.load())
                std::this_thread::yield();
        });
    }
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return readersWaiting(s) == 2; }));

    // The exclusive hold becomes a shared one without a gap in which the lock is free, and the
    // readers queued behind it are let in.
    guard.downgrade();
    EXPECT_EQ(guard.mode(), BRWLock::ScopedLock::kShared);
    // The three readers are the two threads and the downgraded guard itself.
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return readersInside(s) == 3; }));
    EXPECT_EQ(lock.state() & BRWLock::kWriterBit, 0u);

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        BRWLock::ScopedLock exclusive(lock, BRWLock::ScopedLock::kExclusive);
        writerIn = true;
    });
    // The writer has to be registered before the readers leave, otherwise the later check that it
    // is still outside would prove nothing.
    ASSERT_TRUE(waitForState(lock, [](uint32_t s) { return (s & BRWLock::kWriterBit) != 0; }));
    // Both reader threads leave but the downgraded guard stays, so the count drops from 3 to 1 and
    // the writer must go on waiting.
    leave = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(writerIn.load()) << "the writer got in while the downgraded holder was inside";
    guard.release();
    writer.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_EQ(lock.state(), 0u);
}

TEST(BRWLock, ReadersAndWritersTogetherNeverOverlap)
{
    BRWLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread takes the lock exclusively in 500 of its 2000 rounds. The offset t
                // shifts the pattern, so threads at the same i mix one writer with three readers.
                if ((i + t) % 4 == 0) {
                    BRWLock::ScopedLock g(lock, BRWLock::ScopedLock::kExclusive);
                    // fetch_add returns the old value, so anything but 0 means a second writer is
                    // inside. The counters change only under the lock, which makes any overlap
                    // visible to one side or the other.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        overlap = true;
                    writers.fetch_sub(1);
                } else {
                    BRWLock::ScopedLock g(lock, BRWLock::ScopedLock::kShared);
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        overlap = true;
                    readers.fetch_sub(1);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(lock.state(), 0u);
}

} // namespace
