/*
 * Exercises the locking primitives: critical sections, auto-reset events, the semaphore, the
 * interlocked integer and the double-word lock. Critical sections take their blocks from the
 * global pool, so their tests read or restrict that pool under the global lock and compare block
 * counts before and after. Blocking is shown with a second thread, and with a short sleep where
 * something must not happen. The pool flags and the processor capability are shared by the whole
 * process, so the tests that change them also put them back.
 */
#include "varave/gp/critical_section.h"

#include "varave/gp/block_allocator.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace QV::GP;

// Adds up the used blocks of all pages, holding the global lock so that the page list stays still.
// Callers compare two results rather than expect a total, since others may hold blocks too.
uint64_t globalBlocksInUse()
{
    enterGlobalLock();
    uint64_t used = 0;
    for (auto* p = globalBlockPool().firstPage(); p; p = p->next)
        used += p->used;
    leaveGlobalLock();
    return used;
}

TEST(CriticalSection, CreateTwiceTakesOneBlockAndDestroyGivesItBack)
{
    enterGlobalLock();
    EXPECT_EQ(globalBlockPool().slotStride(), 56u);
    EXPECT_EQ(globalBlockPool().firstPage()->count, 40u);
    EXPECT_EQ(globalBlockPool().slotCap(), 365u);
    leaveGlobalLock();
    const uint64_t before = globalBlocksInUse();
    CriticalSection cs;
    cs.destroy(); // never created: nothing
    EXPECT_EQ(globalBlocksInUse(), before);
    ASSERT_TRUE(cs.create());
    // The second create keeps the block of the first, which is why the count rises by one and a
    // single destroy gives it back.
    ASSERT_TRUE(cs.create());
    EXPECT_EQ(globalBlocksInUse(), before + 1);
    cs.destroy();
    EXPECT_FALSE(cs.isCreated());
    EXPECT_EQ(globalBlocksInUse(), before);
}

TEST(CriticalSection, RecursiveForTheOwnerExclusiveForOthers)
{
    CriticalSection cs;
    ASSERT_TRUE(cs.create());
    cs.enter();
    EXPECT_TRUE(cs.tryEnter()); // recursive entry by the holder
    bool otherGotIn = true;
    // Must run on another thread, as the holder itself would get in again. The flag starts as
    // true, so only a real refusal passes, and the join makes reading it here well defined.
    std::thread([&] { otherGotIn = cs.tryEnter(); }).join();
    EXPECT_FALSE(otherGotIn);
    // Two entries, by `enter` and `tryEnter`, need two leaves before another thread can get in.
    cs.leave();
    cs.leave();
    std::thread([&] {
        otherGotIn = cs.tryEnter();
        if (otherGotIn)
            cs.leave();
    }).join();
    EXPECT_TRUE(otherGotIn);
}

TEST(CriticalSection, CreateAnswersFalseWhenTheGlobalPoolCannotGrow)
{
    enterGlobalLock();
    DA::RegularAllocator& pool = globalBlockPool();
    const uint32_t flags = pool.flags();
    pool.setFlags(flags | kPoolOnePageOnly); // no page may be added now
    leaveGlobalLock();

    std::vector<std::unique_ptr<CriticalSection>> sections;
    bool refused = false;
    // Existing pages still hand out their free blocks, so refusal comes only after those run out.
    // The vector keeps each section alive, since a destroyed one could return its block. The bound
    // ends the loop if refusal never comes.
    for (int i = 0; i < 10'000 && !refused; ++i) {
        auto cs = std::make_unique<CriticalSection>();
        if (cs->create()) {
            sections.push_back(std::move(cs));
        } else {
            refused = true;
            EXPECT_FALSE(cs->isCreated());
            cs->destroy(); // still a no-op
        }
    }
    enterGlobalLock();
    pool.setFlags(flags);
    leaveGlobalLock();
    EXPECT_TRUE(refused);
    // The sections above still hold their blocks, so this create needs a new page.
    CriticalSection again;
    EXPECT_TRUE(again.create()); // the pool grows again
}

TEST(Event, AutoResetAndPolling)
{
    Event e;
    EXPECT_FALSE(e.set()); // closed
    EXPECT_FALSE(e.waitFor(0));
    ASSERT_TRUE(e.create());
    EXPECT_FALSE(e.waitFor(0));
    EXPECT_TRUE(e.set());
    EXPECT_TRUE(e.waitFor(0));
    EXPECT_FALSE(e.waitFor(0)); // the signal was consumed
    // A wait with a nonzero limit must give up as well, not just the poll.
    EXPECT_FALSE(e.waitFor(5));
    e.close();
    EXPECT_FALSE(e.isCreated());
}

TEST(Event, OneSetReleasesOneWaiter)
{
    Event e;
    ASSERT_TRUE(e.create());
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            // The negative limit has to last until a set; a thread whose wait gave up would not be
            // counted.
            if (e.waitFor(-1))
                woken.fetch_add(1);
        });
    // May come before either thread waits. The signal is kept, so one of them still gets through.
    e.set();
    while (woken.load() < 1)
        std::this_thread::yield();
    // Gives a wrongly released second waiter time to count itself. Correct code cannot fail here,
    // however slow the machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 1);
    e.set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(Event, SetsBeforeAWaitReleaseOneWaitAndSettingAllocatesNothing)
{
    Event e;
    ASSERT_TRUE(e.create());
    int64_t allocations = 0;
    {
        // The inner scope limits the counting to the two sets.
        zt::CountAllocations count;
        EXPECT_TRUE(e.set());
        EXPECT_TRUE(e.set());
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(e.waitFor(0));
    EXPECT_FALSE(e.waitFor(0)); // two sets made one signal
    // A set from another thread ends a wait without limit.
    std::thread setter([&] { e.set(); });
    EXPECT_TRUE(e.wait());
    setter.join();
}

TEST(Semaphore, HoldsItsWaiterUntilRelease)
{
    Semaphore s(0);
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        s.wait();
        passed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed.load());
    EXPECT_TRUE(s.release());
    waiter.join();
    EXPECT_TRUE(passed.load());

    Semaphore full(Semaphore::kMaximumCount);
    EXPECT_FALSE(full.release());
}

TEST(AtomicInt32, InterlockedAnswers)
{
    AtomicInt32 w;
    EXPECT_EQ(w.load(), 0);
    EXPECT_EQ(w.increment(), 1);
    // `add` answers the old value, `increment` and `decrement` the new one: 1 plus 5 answers 1 and
    // stores 6, then the decrement answers 5.
    EXPECT_EQ(w.add(5), 1);
    EXPECT_EQ(w.decrement(), 5);
    // The new value comes first, the expected one second, and the answer is the value found.
    EXPECT_EQ(w.compareExchange(9, 4), 5); // no match: unchanged
    EXPECT_EQ(w.compareExchange(9, 5), 5);
    EXPECT_EQ(w.exchange(2), 9);
    EXPECT_EQ(w.load(), 2);
}

TEST(DoubleWordLock, FollowsTheProcessorCapability)
{
    // The machine's answer, checked against the kernel's view of the CPU.
    std::ifstream cpuinfo("/proc/cpuinfo");
    const std::string flags{std::istreambuf_iterator<char>(cpuinfo), {}};
    // The leading space makes the match start at the beginning of a flag name.
    const bool kernelSays = flags.find(" cx16") != std::string::npos;
    EXPECT_EQ(hasCas16(), kernelSays);

    // Pretends the instruction is missing, so the lock path is tested on any processor. Setting it
    // back to untested below makes the next lock follow the real processor again.
    DETAIL::setCas16Capability(kCas16Missing);
    {
        DoubleWordLock lock;
        EXPECT_TRUE(lock.usesLock());
        lock.lock();
        lock.unlock();
    }
    DETAIL::setCas16Capability(kCas16Untested);
    DoubleWordLock lock;
    EXPECT_EQ(lock.usesLock(), !kernelSays);

    DoubleWord w{1, 2};
    // The first halves agree and only the second differ, so this shows that both are compared.
    EXPECT_EQ(cas16(&w, {1, 3}, {5, 6}), (DoubleWord{1, 2})); // mismatch: unchanged
    EXPECT_EQ(cas16(&w, {1, 2}, {5, 6}), (DoubleWord{1, 2}));
    EXPECT_EQ(cas16Read(&w), (DoubleWord{5, 6}));
}

} // namespace
