// The disk-stream request queue and the "Disk" thread: deadline order (the
// merge sort against std::stable_sort), queueing once, claims given back
// before a wake, nearer deadlines arriving mid-drain, synchronous mode, the
// urgency decay, stopping, the engine lock's drain, and no allocation on
// the render threads' side.

#include "engine/streaming/streaming_engine.h"
#include "stream_queue_support.h"

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using voicestest::StreamQueueTest;

TEST(StreamRequestOrder, EarlierDeadlineIsStrictAndFalseForNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double stampA, allowA, stampB, allowB;
        bool aFirst, bFirst;
    } cases[] = {
        {1000, 50, 1020, 20, false, true},  // 1,050 against 1,040
        {1000, 40, 1020, 20, false, false}, // equal deadlines: neither
        {0, 1, 0, 2, true, false},
        {nan, 1, 0, 2, false, false},
        {0, 1, 0, nan, false, false},
        {-std::numeric_limits<double>::infinity(), 0, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        StreamRegion a, b;
        a.timeStamp = c.stampA;
        a.allowance = c.allowA;
        b.timeStamp = c.stampB;
        b.allowance = c.allowB;
        EXPECT_EQ(StreamRequestEarlierDeadline(a, b), c.aFirst) << c.stampA << "+" << c.allowA;
        EXPECT_EQ(StreamRequestEarlierDeadline(b, a), c.bFirst) << c.stampB << "+" << c.allowB;
    }
}

TEST_F(StreamQueueTest, ServesEarliestDeadlineFirstAsAStableSortWould)
{
    // 1,000 requests with few distinct deadlines (many ties), queued in a
    // shuffled order: the order served is std::stable_sort's of the order
    // queued.
    std::vector<StreamRegion> regions(1000);
    std::mt19937 random(42);
    for (size_t i = 0; i < regions.size(); ++i)
        deadline(regions[i], double(random() % 40), double(random() % 3) * 0.5);
    std::vector<StreamRegion*> queued;
    for (StreamRegion& r : regions)
        queued.push_back(&r);
    std::shuffle(queued.begin(), queued.end(), random);
    for (StreamRegion* r : queued)
        queueStreamRegion(*r, false);

    std::vector<StreamRegion*> expected = queued;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const StreamRegion* a, const StreamRegion* b) { return StreamRequestEarlierDeadline(*a, *b); });
    serveStreamRequests();
    EXPECT_EQ(executor.order(), expected);
    for (const StreamRegion& r : regions)
        EXPECT_EQ(r.queuedCount.load(), 0);
    EXPECT_EQ(pendingStreamRequestCount(), 0);
}

TEST_F(StreamQueueTest, TheDeadlineCaseOfTwoAndANaNLeaveNothingBehind)
{
    StreamRegion first, second, broken;
    deadline(first, 1000, 50);
    deadline(second, 1020, 20);
    deadline(broken, std::numeric_limits<double>::quiet_NaN(), 1);
    for (StreamRegion* r : {&first, &broken, &second})
        queueStreamRegion(*r, false);
    serveStreamRequests();
    const std::vector<StreamRegion*> order = executor.order();
    ASSERT_EQ(order.size(), 3u) << "each request once, the NaN one included";
    EXPECT_LT(std::find(order.begin(), order.end(), &second), std::find(order.begin(), order.end(), &first));
}

TEST_F(StreamQueueTest, QueuesARegionOnceAndAClaimGivenBackBeforeTheWakeLeavesClaimZero)
{
    StreamRegion region;
    region.claimCount = 1; // a voice claims it ...
    queueStreamRegion(region, false);
    EXPECT_EQ(region.queuedCount.load(), 1);
    region.claimCount = 0; // ... and gives it back before "Disk" ran
    queueStreamRegion(region, false);
    queueStreamRegion(region, false);
    EXPECT_EQ(region.queuedCount.load(), 1) << "pushed once";

    serveStreamRequests();
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].claims, 0) << "the request frees (or does nothing)";
    EXPECT_EQ(region.queuedCount.load(), 0);

    // Drained, it can be queued anew.
    queueStreamRegion(region, false);
    serveStreamRequests();
    EXPECT_EQ(executor.calls.size(), 2u);
}

TEST_F(StreamQueueTest, ANearerDeadlineArrivingMidDrainIsServedNext)
{
    StreamRegion early, late, later, urgent;
    deadline(early, 0, 10);
    deadline(late, 0, 20);
    deadline(later, 0, 30);
    deadline(urgent, 0, 15);
    executor.onExecute = [&](StreamRegion& r) {
        if (&r == &early)
            queueStreamRegion(urgent, false); // a render thread, meanwhile
    };
    for (StreamRegion* r : {&later, &early, &late})
        queueStreamRegion(*r, false);
    serveStreamRequests();
    EXPECT_EQ(executor.order(), (std::vector<StreamRegion*>{&early, &urgent, &late, &later}));
}

TEST_F(StreamQueueTest, ARegionQueuedAgainWhileItWaitsKeepsOneEntryAtItsNewDeadline)
{
    StreamRegion a, b;
    deadline(a, 0, 10);
    deadline(b, 0, 20);
    queueStreamRegion(a, false);
    queueStreamRegion(b, false);
    {
        QV::GP::ScopedCriticalSection inside(streamRequestLock());
        drainStreamRequests(); // both wait in the pending list now
        EXPECT_EQ(pendingStreamRequestCount(), 2);
    }
    deadline(a, 0, 30); // claimed anew, later
    queueStreamRegion(a, false);
    serveStreamRequests();
    EXPECT_EQ(executor.order(), (std::vector<StreamRegion*>{&b, &a}));
}

TEST_F(StreamQueueTest, SynchronousModeRunsTheSamplesRequestsOnTheCaller)
{
    auto* mine = reinterpret_cast<BSample*>(uintptr_t(0x1000)); // compared, never touched
    auto* other = reinterpret_cast<BSample*>(uintptr_t(0x2000));
    StreamRegion a, b, foreign;
    a.sample = b.sample = mine;
    foreign.sample = other;
    deadline(a, 0, 5);
    deadline(b, 0, 1);
    queueStreamRegion(foreign, false);
    queueStreamRegion(a, false);
    queueStreamRegion(b, true);
    EXPECT_EQ(executor.order(), (std::vector<StreamRegion*>{&b, &a}));
    for (const auto& call : executor.calls)
        EXPECT_EQ(call.thread, gettid());
    EXPECT_EQ(pendingStreamRequestCount(), 1) << "another sample's request stays pending";

    runPendingStreamRequests(nullptr);
    EXPECT_EQ(executor.order().back(), &foreign);
    EXPECT_EQ(pendingStreamRequestCount(), 0);
}

TEST_F(StreamQueueTest, UrgencyOneDecaysBelowTheThousandthIn342WakesWhileTheWaitIsOneMillisecond)
{
    BStreamingEngine& disk = BStreamingEngine::instance();
    ASSERT_FALSE(disk.running());
    // A thread stopped by an earlier test of the program leaves its stop
    // count raised until the next start.
    disk.stopCount = 0;
    setDiskUrgency(1.0);
    int32_t wakes = 0;
    while (diskUrgency() > BStreamingEngine::kPollUrgency) {
        EXPECT_EQ(BStreamingEngine::nextWaitMilliseconds(), 1);
        ASSERT_TRUE(disk.serviceWake());
        ASSERT_LT(++wakes, 1000);
    }
    EXPECT_EQ(wakes, 342);
    EXPECT_EQ(BStreamingEngine::nextWaitMilliseconds(), -1) << "then it waits without limit";

    raiseDiskUrgency(0.5);
    raiseDiskUrgency(0.25); // a raise never lowers it
    EXPECT_DOUBLE_EQ(diskUrgency(), 0.5);
}

TEST_F(StreamQueueTest, AWakeWithTheStopCountRaisedEndsWithoutServing)
{
    BStreamingEngine& disk = BStreamingEngine::instance();
    StreamRegion region;
    queueStreamRegion(region, false);
    disk.stopCount = 1;
    EXPECT_FALSE(disk.serviceWake());
    disk.stopCount = 0;
    EXPECT_TRUE(executor.calls.empty());
    EXPECT_EQ(pendingStreamRequestCount(), 0) << "still on the stack";
    EXPECT_TRUE(disk.serviceWake());
    EXPECT_EQ(executor.calls.size(), 1u);
}

// The name of each thread of the process, from /proc.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// Whether a thread of that name runs, once the thread has named itself (it
// does so as it begins): polled for a bounded time.
bool threadRuns(const std::string& name)
{
    for (int i = 0; i < 3000; ++i) {
        const std::vector<std::string> names = threadNames();
        if (std::find(names.begin(), names.end(), name) != names.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether no thread of that name is left: polled for a bounded time, since
// a joined thread's entry can linger in /proc for a moment after the join
// returns (the kernel wakes the joiner before it reaps the task).
bool threadGone(const std::string& name)
{
    for (int i = 0; i < 3000; ++i) {
        const std::vector<std::string> names = threadNames();
        if (std::find(names.begin(), names.end(), name) == names.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(StreamQueueTest, TheDiskThreadServesQueuedRequestsAndEndsAtStop)
{
    BStreamingEngine& disk = BStreamingEngine::instance();
    std::mutex mutex;
    std::condition_variable served;
    executor.onExecute = [&](StreamRegion&) {
        std::lock_guard hold(mutex);
        served.notify_all();
    };
    ASSERT_TRUE(disk.startStreamingThread());
    EXPECT_FALSE(disk.startStreamingThread()) << "its event exists already";
    EXPECT_TRUE(threadRuns("Disk"));

    StreamRegion region;
    region.claimCount = 1;
    queueStreamRegion(region, false);
    {
        std::unique_lock hold(mutex);
        ASSERT_TRUE(
            served.wait_for(hold, std::chrono::seconds(30), [&] { return !executor.recorded().empty(); }));
    }
    EXPECT_NE(executor.recorded()[0].thread, gettid());
    disk.stopStreamingThread();
    EXPECT_FALSE(disk.running());
    EXPECT_TRUE(threadGone("Disk")) << "joined";
}

// The render threads' side: queueing (and its wake) allocates nothing.
TEST_F(StreamQueueTest, QueueingAllocatesNothing)
{
    StreamRegion regions[8];
    zt::CountAllocations count;
    for (StreamRegion& r : regions) {
        queueStreamRegion(r, false);
        queueStreamRegion(r, false);
    }
    EXPECT_EQ(count.count(), 0);
    runPendingStreamRequests(nullptr);
    EXPECT_EQ(executor.calls.size(), 8u);
}

// lockEngine with its drain option carries out every pending request, in
// deadline order, on the locking thread; the engine's services start and
// stop "Disk" and "BGLoading".
class StreamingEngineServicesTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        registerStreamingServices();
        setStreamRequestExecutor(&executor);
    }
    void TearDown() override
    {
        setStreamRequestExecutor(nullptr);
        registerStreamingServices(false);
        PoolsTest::TearDown();
    }
    voicestest::RecordingExecutor executor;
};

TEST_F(StreamingEngineServicesTest, TheFirstEngineStartsBothThreadsAndTheLockDrainServesRequests)
{
    EXPECT_EQ(engineService(BEngineServiceKind::disk), &BStreamingEngine::instance());
    {
        BEngine engine;
        EXPECT_TRUE(BStreamingEngine::instance().running());
        EXPECT_TRUE(threadRuns("Disk"));
        EXPECT_TRUE(threadRuns("BGLoading"));

        // Held by the test, the lock keeps "Disk" out; the drain runs inside.
        StreamRegion slow, fast;
        slow.allowance = 20;
        fast.allowance = 10;
        {
            QV::GP::ScopedCriticalSection inside(streamRequestLock());
            queueStreamRegion(slow, false);
            queueStreamRegion(fast, false);
            engine.lockEngine(true);
            EXPECT_EQ(executor.order(), (std::vector<StreamRegion*>{&fast, &slow}));
            for (const auto& call : executor.calls)
                EXPECT_EQ(call.thread, gettid());
            engine.unlockEngine();
        }
    }
    EXPECT_FALSE(BStreamingEngine::instance().running()) << "the last engine stopped it";
    EXPECT_TRUE(threadGone("Disk"));
    EXPECT_TRUE(threadGone("BGLoading"));
}

} // namespace
