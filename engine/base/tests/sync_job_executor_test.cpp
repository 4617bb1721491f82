/*
 * Checks an executor that runs a job for a waiting caller, either on the audio thread after it has
 * rendered or on the caller itself. The fixture plays the audio device: each step makes one
 * process call, which begins the block, counts it as rendered and then drains the queue. Tests
 * choose the path by whether a step has happened, whether the executor is locked and whether the
 * host has stopped. Replaced clocks let time-outs happen on demand, and the rule behind the
 * time-out tests is that a job runs exactly once, whoever ends up running it.
 */
#include "engine/base/sync_job_executor.h"

#include "varave/gp/clock.h"

#include "allocation_counter.h"
#include "process_thread.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

uint32_t thisThread() { return static_cast<uint32_t>(gettid()); }

struct FakeHost : SyncJobHost {
    // The flag is atomic because tests write it while the executor may ask for it from another
    // thread.
    bool hostProcessingStopped() const noexcept override { return stopped.load(); }
    std::atomic<bool> stopped{false};
};

// A clock whose waits time out only when the test expires them for the
// waiting thread; it reports each time-out it gives.
class ExpiringClock final : public BClock {
public:
    int64_t nowMicros() const noexcept override { return systemClock().nowMicros(); }
    void sleepMicros(int64_t micros) noexcept override { systemClock().sleepMicros(micros); }
    bool waitFor(QV::GP::Event& event, int64_t micros) noexcept override
    {
        // A negative time means no limit, so expire has no effect on such a wait.
        if (micros < 0)
            return event.wait();
        const uint32_t me = thisThread();
        for (;;) {
            // The event is looked at before the expiry in each round, so a wait whose event is
            // already signalled succeeds even if it has been expired. The short slices let the
            // loop notice an expiry soon.
            if (event.waitFor(1))
                return true;
            std::lock_guard lock(mutex_);
            // Erasing the entry uses it up: one expire gives one time-out. An expire that comes
            // before the thread starts to wait stays pending until it does.
            if (expired_.erase(me)) {
                timedOut_.insert(me);
                return false;
            }
        }
    }
    void expire(uint32_t thread)
    {
        std::lock_guard lock(mutex_);
        expired_.insert(thread);
    }
    // The record is never removed, so this stays true once the thread has had a time-out.
    bool hasTimedOut(uint32_t thread)
    {
        std::lock_guard lock(mutex_);
        return timedOut_.count(thread) != 0;
    }

private:
    std::mutex mutex_;
    std::set<uint32_t> expired_;
    std::set<uint32_t> timedOut_;
};

class SyncJobExecutorTest : public ::testing::Test {
protected:
    // One process call of the stand-in audio device: rendering, then the
    // queued jobs.
    void processCall()
    {
        // The scope object lives until the function returns and so spans both the rendering and
        // the queued jobs.
        SyncJobExecutor::ProcessCall call(executor);
        blockMayRender = executor.beginProcess();
        // The count goes up before the queue is drained, so a job can tell from it whether its
        // block has been rendered.
        renderedBlocks.fetch_add(1);
        executor.runQueued();
    }

    // Posters block inside runSync and cannot report that they have queued a job, so tests watch
    // the count instead. The wait accepts more than n jobs.
    void waitUntilQueued(int32_t n)
    {
        while (executor.queuedCount() < n)
            std::this_thread::yield();
    }

    FakeHost host;
    SyncJobExecutor executor{host};
    std::atomic<bool> blockMayRender{true};
    std::atomic<int64_t> renderedBlocks{0};
    // Declared last and so destroyed first: the thread's callback uses the executor and the
    // counters above, which must outlive it.
    zt::ProcessThread audio{[this] { processCall(); }};
};

TEST_F(SyncJobExecutorTest, BeforeTheFirstBlockAJobRunsOnItsPosterAndABlockStartingMeanwhileIsSilent)
{
    uint32_t ranOn = 0;
    bool directWhileRunning = false;
    ASSERT_TRUE(executor.runSync([&]() noexcept {
        ranOn = thisThread();
        directWhileRunning = executor.hasDirectRuns();
        // The block begins while the job is running on its poster, so beginProcess must answer
        // false and the block stays silent. The next step, after the job has ended, gets true
        // again.
        audio.step(); // the device starts while the job runs
    }));
    EXPECT_EQ(ranOn, thisThread());
    EXPECT_TRUE(directWhileRunning);
    EXPECT_FALSE(blockMayRender.load());
    EXPECT_FALSE(executor.hasDirectRuns());
    audio.step();
    EXPECT_TRUE(blockMayRender.load());
}

TEST_F(SyncJobExecutorTest, OnTheAudioThreadAJobRunsInsideTheCaller)
{
    // With one process call made, a poster no longer runs its job itself merely because no audio
    // has started.
    audio.step();
    std::atomic<uint32_t> ranOn{0};
    std::atomic<uint32_t> poster{0};
    zt::ProcessThread caller{[&] {
        executor.beginProcess();
        poster = thisThread();
        // The post comes between beginProcess and runQueued on the same thread. Queueing it would
        // leave the thread waiting for a drain that it has to do itself, so the job must run in
        // place.
        executor.runSync([&]() noexcept { ranOn = thisThread(); });
        executor.runQueued();
    }};
    caller.step();
    EXPECT_EQ(ranOn.load(), poster.load());
    EXPECT_EQ(executor.queuedCount(), 0);
}

TEST_F(SyncJobExecutorTest, WhileLockedJobsRunOnTheirPostersOneAtATime)
{
    audio.step();
    // No step follows, so a job that was queued in spite of the lock would not be run by the audio
    // thread.
    executor.setLocked(true);
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> foreign{0};
    auto poster = [&] {
        const uint32_t me = thisThread();
        for (int i = 0; i < 200; ++i)
            executor.runSync([&, me]() noexcept {
                const int now = inside.fetch_add(1) + 1;
                int seen = mostInside.load();
                // Raises the maximum to now; a failed exchange reloads seen, and the loop ends
                // once another thread has stored a value at least as large.
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
                }
                if (thisThread() != me)
                    foreign.fetch_add(1);
                // Yielding while still counted as inside gives the other poster a chance to enter,
                // which makes a missing exclusion likely to show.
                std::this_thread::yield();
                inside.fetch_sub(1);
            });
    };
    std::thread a(poster), b(poster);
    a.join();
    b.join();
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(executor.queuedCount(), 0);
}

TEST_F(SyncJobExecutorTest, WithTheHostStoppedAJobRunsAtOnceWithoutWaiting)
{
    audio.step();
    host.stopped = true;
    // The manual clock starts at 0 and no test code moves it, so a reading of 0 afterwards shows
    // that the poster did not wait on it.
    BManualClock clock;
    ScopedClock useClock(clock);
    uint32_t ranOn = 0;
    executor.runSync([&]() noexcept { ranOn = thisThread(); });
    EXPECT_EQ(ranOn, thisThread());
    EXPECT_EQ(clock.nowMicros(), 0);
}

TEST_F(SyncJobExecutorTest, QueuedJobsRunAfterTheNextRenderNewestFirst)
{
    audio.step();
    std::mutex orderMutex;
    std::vector<char> order;
    std::atomic<int64_t> renderedBeforeA{-1}, renderedBeforeB{-1};
    std::atomic<uint32_t> ranA{0}, ranB{0};
    std::thread a([&] {
        executor.runSync([&]() noexcept {
            ranA = thisThread();
            renderedBeforeA = renderedBlocks.load();
            std::lock_guard lock(orderMutex);
            order.push_back('A');
        });
    });
    // A must be in the queue before B is posted, otherwise the expected order of B before A would
    // depend on thread timing.
    waitUntilQueued(1);
    std::thread b([&] {
        executor.runSync([&]() noexcept {
            ranB = thisThread();
            renderedBeforeB = renderedBlocks.load();
            std::lock_guard lock(orderMutex);
            order.push_back('B');
        });
    });
    waitUntilQueued(2);
    // Read before the step, so both jobs must see exactly one more block than this: the one
    // rendered by the process call that runs them.
    const int64_t before = renderedBlocks.load();
    audio.step();
    a.join();
    b.join();
    EXPECT_EQ(order, (std::vector<char>{'B', 'A'}));
    EXPECT_EQ(ranA.load(), audio.threadId());
    EXPECT_EQ(ranB.load(), audio.threadId());
    // Run by that process call, after it rendered.
    EXPECT_EQ(renderedBeforeA.load(), before + 1);
    EXPECT_EQ(renderedBeforeB.load(), before + 1);
}

TEST_F(SyncJobExecutorTest, AStalledAudioThreadLetsThePosterRunItsJobOnceAfterEightSeconds)
{
    audio.step(); // running, then no more process calls
    // Waiting is measured in manual time, so the full audio wait passes without the test taking
    // that long.
    BManualClock clock;
    ScopedClock useClock(clock);
    std::atomic<int> runs{0};
    uint32_t ranOn = 0;
    executor.runSync([&]() noexcept {
        runs.fetch_add(1);
        ranOn = thisThread();
    });
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranOn, thisThread());
    // The poster must have used up the whole wait before taking the job back.
    EXPECT_GE(clock.nowMicros(), SyncJobExecutor::kAudioWaitMicros);
    // The device comes back: the job that was taken back does not run again.
    audio.step();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(executor.queuedCount(), 0);
}

TEST_F(SyncJobExecutorTest, ATimedOutJobIsTakenBackThoughAnotherWasPushedAfterIt)
{
    audio.step();
    ExpiringClock clock;
    ScopedClock useClock(clock);
    std::atomic<int> firstRuns{0}, secondRuns{0};
    std::atomic<uint32_t> firstPoster{0}, firstRanOn{0}, secondRanOn{0};
    std::thread first([&] {
        // Stored before the post, so the id is known by the time the job shows up in the queue and
        // can be expired.
        firstPoster = thisThread();
        executor.runSync([&]() noexcept {
            firstRuns.fetch_add(1);
            firstRanOn = thisThread();
        });
    });
    waitUntilQueued(1);
    std::thread second([&] {
        executor.runSync([&]() noexcept {
            secondRuns.fetch_add(1);
            secondRanOn = thisThread();
        });
    });
    waitUntilQueued(2);
    // Only the first poster times out. Its job lies beneath the newer one, so taking it back means
    // removing an entry that is not at the head of the queue.
    clock.expire(firstPoster.load());
    first.join();
    EXPECT_EQ(firstRuns.load(), 1);
    EXPECT_EQ(firstRanOn.load(), firstPoster.load());
    // Taking back the first job must neither run nor drop the second, whose poster goes on waiting
    // until the next step.
    EXPECT_EQ(secondRuns.load(), 0); // still waiting for the audio thread

    audio.step();
    second.join();
    EXPECT_EQ(firstRuns.load(), 1);
    EXPECT_EQ(secondRuns.load(), 1);
    EXPECT_EQ(secondRanOn.load(), audio.threadId());
    EXPECT_EQ(executor.queuedCount(), 0);
}

TEST_F(SyncJobExecutorTest, AJobTakenAtTheInstantOfItsTimeOutRunsOnceAndItsRecordIsLeftAlone)
{
    audio.step();
    ExpiringClock clock;
    ScopedClock useClock(clock);
    std::atomic<int> runs{0};
    std::atomic<bool> bodyStarted{false}, releaseBody{false};
    std::atomic<uint32_t> poster{0}, ranOn{0};
    std::thread posting([&] {
        poster = thisThread();
        // On the heap, so that any touch after run returns is a use after free.
        auto job = std::make_unique<SyncJob>([&]() noexcept {
            bodyStarted = true;
            // Holding the body here keeps the job taken but unfinished while the poster's wait
            // runs out.
            while (!releaseBody.load())
                std::this_thread::yield();
            runs.fetch_add(1);
            ranOn = thisThread();
        });
        executor.run(*job);
        job.reset();
    });
    waitUntilQueued(1);
    // The step runs on its own thread because the job it executes blocks until this test lets it
    // go.
    std::thread device([&] { audio.step(); });
    while (!bodyStarted.load())
        std::this_thread::yield();
    clock.expire(poster.load());
    // The body may finish only after the time-out has been given. The poster then finds its job
    // already taken, so it must neither run it again nor return, because the record is destroyed
    // right after run.
    while (!clock.hasTimedOut(poster.load()))
        std::this_thread::yield();
    releaseBody = true;
    posting.join();
    device.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranOn.load(), audio.threadId());
    EXPECT_EQ(executor.queuedCount(), 0);
}

TEST_F(SyncJobExecutorTest, AnEmptyJobIsRefused)
{
    SyncJob empty;
    EXPECT_FALSE(executor.run(empty));
    // A null function pointer must count as empty just like a default job, so that nothing tries
    // to call it.
    void (*none)() noexcept = nullptr;
    SyncJob fromNull(none);
    EXPECT_FALSE(executor.run(fromNull));
    audio.step(); // nothing queued reaches the audio thread
    EXPECT_EQ(executor.queuedCount(), 0);
}

TEST_F(SyncJobExecutorTest, PostingAndRunningAllocateNothing)
{
    std::atomic<int64_t> audioAllocations{0};
    zt::ProcessThread counted{[&] {
        // Counts from before beginProcess until after runQueued, so the jobs executed in between
        // are covered as well.
        zt::CountAllocations count;
        executor.beginProcess();
        executor.runQueued();
        audioAllocations.fetch_add(count.count());
    }};
    counted.step();
    // The process calls now repeat without being stepped, so each post below finds an audio thread
    // that will drain the queue.
    counted.runFreely(20);
    int64_t posterAllocations = 0;
    int ran = 0;
    for (int i = 0; i < 20; ++i) {
        zt::CountAllocations count;
        // Both pointers are equal, so the job adds one to ran every time. They are there to
        // enlarge the capture to a reference and two pointers, which must still fit without an
        // allocation.
        void* a = &ran;
        void* b = &ran;
        executor.runSync([&ran, a, b]() noexcept {
            if (a == b)
                ++ran;
        });
        posterAllocations += count.count();
    }
    // Stops the process calls before the totals are compared.
    counted.hold();
    EXPECT_EQ(ran, 20);
    EXPECT_EQ(posterAllocations, 0);
    EXPECT_EQ(audioAllocations.load(), 0);
}

} // namespace
