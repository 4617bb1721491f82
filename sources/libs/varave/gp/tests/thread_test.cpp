/*
 * Tests threads, their handles, the main-thread record, timing helpers and per-thread flags on
 * real kernel threads. Probe, a small Thread subclass, notes that it ran and can be held at a
 * gate, while name and nice level are read back from /proc. Plain members written by a worker are
 * read after join(), and whatever holds a thread back, suspension or gate, is released before the
 * join, which would otherwise never return.
 */
#include "varave/gp/thread.h"

#include "varave/gp/critical_section.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV::GP;

TEST(Thread, PriorityCodesMap)
{
    // Codes 3 and 4 share one result, as do 6 and 7. Code 0 and those outside 1 to 7 fall back to
    // 0.
    const std::vector<std::pair<int32_t, int32_t>> table = {
        {1, 2}, {2, -2}, {3, 15}, {4, 15}, {5, -15}, {6, -1}, {7, -1}, {0, 0}, {8, 0}, {9, 0}, {-1, 0},
    };
    for (auto [code, priority] : table)
        EXPECT_EQ(mapPriority(code), priority) << "code " << code;
}

std::string procField(uint32_t tid, const std::string& leaf)
{
    // A task that has ended has no such file, and the result is then an empty string.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/" + leaf);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The nice level of a task, field 19 of its stat line (after the name in
// parentheses, which may hold spaces).
int niceOf(uint32_t tid)
{
    const std::string stat = procField(tid, "stat");
    // Searching for the last ")" copes with parentheses inside the name. The + 2 skips it and the
    // blank, so the first word read is field 3 and 17 reads end at field 19. The task must still
    // exist, because substr throws on an empty text.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; ++i)
        rest >> field;
    return std::stoi(field);
}

class Probe : public Thread {
public:
    void run() override
    {
        ran.store(true);
        // Read by the thread itself, while its /proc entry is certain to exist.
        comm = procField(handle.id(), "comm");
        // The gate is optional: a test that wants the thread held creates it before the start, and
        // otherwise run() returns at once.
        if (gate.isCreated())
            gate.wait();
    }
    std::atomic<bool> ran{false};
    std::string comm;
    Event gate;
};

TEST(Thread, StartedSuspendedRunsNothingUntilResumed)
{
    Probe probe;
    probe.name = "suspended probe";
    ASSERT_TRUE(probe.handle.start(&probe, kPriorityLowest, 0, true));
    EXPECT_NE(probe.handle.id(), 0u);
    // Gives a thread that wrongly ran at once the time to show it.
    QV::GP::sleep(30);
    EXPECT_FALSE(probe.ran.load());
    // Its priority is already set while it waits.
    EXPECT_EQ(niceOf(probe.handle.id()), 10);
    probe.handle.resume();
    probe.handle.join();
    EXPECT_TRUE(probe.ran.load());
    EXPECT_TRUE(probe.handle.close());
    // The first close() gave the handle up, so a second one has nothing left to close and reports
    // false.
    EXPECT_FALSE(probe.handle.close());
}

TEST(Thread, NameIsCutOnlyForTheSystem)
{
    Probe probe;
    const std::string longName = "DyxAnalyzeAuxThread";
    ASSERT_TRUE(probe.startThread(longName, 0));
    probe.handle.join();
    EXPECT_EQ(probe.name, longName);
    // Linux keeps 15 bytes of a thread name, and the comm file adds the newline. The object's own
    // name stays whole.
    EXPECT_EQ(probe.comm, "DyxAnalyzeAuxTh\n");

    // A multi-byte character that would straddle the cut is left out whole.
    Probe wide;
    ASSERT_TRUE(wide.startThread("WASAPI: Lautspr\xC3\xA4" "cher", 0));
    wide.handle.join();
    EXPECT_EQ(wide.comm, "WASAPI: Lautspr\n");
}

TEST(Thread, StartThreadOnARunningThreadStartsNoSecond)
{
    Probe probe;
    // Must exist before the start. It keeps run() from returning, so the thread is still running
    // when startThread is called again.
    ASSERT_TRUE(probe.gate.create());
    ASSERT_TRUE(probe.startThread("Progress", 0));
    const uint32_t id = probe.handle.id();
    // The call reports success because a thread is running, but neither the id nor the name
    // changes.
    EXPECT_TRUE(probe.startThread("Other", 0));
    EXPECT_EQ(probe.handle.id(), id);
    EXPECT_EQ(probe.name, "Progress");
    probe.gate.set();
    probe.handle.join();
}

TEST(ThreadHandle, JoinCloseAndEquality)
{
    ThreadHandle never;
    never.join(); // returns at once
    EXPECT_FALSE(never.close());

    ThreadHandle a, b;
    // Two handles that refer to no thread are equal.
    EXPECT_TRUE(a == b);
    Probe probe;
    ASSERT_TRUE(probe.startThread("Search", 0));
    EXPECT_FALSE(a == probe.handle);
    probe.handle.join();
    probe.handle.join(); // a second join returns at once

    a.setToCurrentThread();
    b.setToCurrentThread();
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.id(), static_cast<uint32_t>(gettid()));
    a.join(); // the caller itself: returns at once
}

class SelfDeleting : public Thread {
public:
    // The counter belongs to the test because the object is gone by the time it is read. The flag
    // is set in the constructor, before any thread can look at it.
    explicit SelfDeleting(std::atomic<int>* destroyed) : destroyed_(destroyed) { deleteWhenDone = true; }
    ~SelfDeleting() override { destroyed_->fetch_add(1); }
    void run() override {}

private:
    std::atomic<int>* destroyed_;
};

TEST(Thread, DeleteWhenDoneDeletesItsObject)
{
    std::atomic<int> destroyed{0};
    auto* t = new SelfDeleting(&destroyed);
    // Started suspended so that the object outlives start(). A thread running at once could delete
    // it while the handle inside is still in use.
    ASSERT_TRUE(t->handle.start(t, kPriorityNormal, 256 * 1024, true));
    t->handle.resume(); // t may be gone from here on
    // Nobody can join through an object that deletes itself, so the test polls the counter, for
    // about a second at most (500 times 2 ms).
    for (int i = 0; i < 500 && destroyed.load() == 0; ++i)
        QV::GP::sleep(2);
    EXPECT_EQ(destroyed.load(), 1);
}

// The hook is a plain function pointer and cannot capture, hence a global counter.
std::atomic<int> g_hookCalls{0};
void countingHook(void (*body)(void*), void* context)
{
    g_hookCalls.fetch_add(1);
    // The hook has to call the body itself; without this line run() would never execute.
    body(context);
}

TEST(Thread, BodyRunsThroughTheCrashFilterHook)
{
    setCrashFilterHook(&countingHook);
    Probe probe;
    ASSERT_TRUE(probe.startThread("bg jobs", 0));
    probe.handle.join();
    // Removed after the join, so that the hook covers this thread and none of those started by
    // later tests.
    setCrashFilterHook(nullptr);
    EXPECT_EQ(g_hookCalls.load(), 1);
    EXPECT_TRUE(probe.ran.load());
}

TEST(MainThread, RecordsItselfWhileItLives)
{
    EXPECT_EQ(mainThread(), nullptr);
    {
        MainThread main;
        EXPECT_EQ(mainThread(), &main);
        EXPECT_EQ(main.handle.id(), static_cast<uint32_t>(gettid()));
        main.handle.join(); // never waits for itself
    }
    EXPECT_EQ(mainThread(), nullptr);
}

TEST(Timing, CounterAndConversions)
{
    // 10,000,000 ticks a second makes 10,000 ticks a millisecond, so 19,999 ticks are 1.9999 ms
    // and are cut to 1.
    EXPECT_EQ(getPerformanceFrequency(), 10'000'000u);
    EXPECT_EQ(elapsedMilliseconds(500, 500), 0);
    EXPECT_EQ(elapsedMilliseconds(10'000'000, 0), -1000);
    EXPECT_EQ(elapsedMilliseconds(0, 19'999), 1); // truncated
    EXPECT_EQ(elapsedMilliseconds(0, -19'999), -1); // toward zero
    EXPECT_EQ(ticksToMilliseconds(25'000'000), 2500);
    // Unsigned subtraction survives the wrap of a 32-bit counter: 0x10 - 0xFFFFFFF0 is 0x20 modulo
    // 2^32.
    EXPECT_EQ(tickDifference(0xFFFFFFF0u, 0x10u), 0x20u);

    StopWatch watch;
    const int64_t t0 = watch.start();
    QV::GP::sleep(20);
    const int64_t t1 = watch.stop();
    EXPECT_EQ(watch.startTicks, t0);
    // There is no upper limit, since a sleep may last longer than asked on a busy machine.
    EXPECT_GE(elapsedMilliseconds(t0, t1), 20);
}

TEST(ThreadFlags, SetAndClearBitOne)
{
    setThreadFlag(); // no slot yet: nothing
    EXPECT_EQ(threadFlags(), 0u);
    ASSERT_TRUE(allocThreadFlagSlot());
    setThreadFlag();
    EXPECT_EQ(threadFlags(), 2u);
    // Starts at 99 so that the 0 checked below must come from the other thread.
    uint32_t other = 99;
    std::thread([&] { other = threadFlags(); }).join();
    EXPECT_EQ(other, 0u); // per thread
    clearThreadFlag();
    EXPECT_EQ(threadFlags(), 0u);
    freeThreadFlagSlot();
}

} // namespace
