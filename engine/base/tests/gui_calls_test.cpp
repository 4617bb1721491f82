/*
 * Drives the closure queue, its process-wide instance, the command loop beneath it and the pool
 * warnings that travel through it, with the test's own thread in the GUI thread's role. A post
 * stores a closure and sends the loop a code 0 command; nothing runs until the test pumps the
 * loop, which hands the command to the queue's handler, and that drains what waits. The loop and
 * the process queue are shared by the whole process, so the fixtures start the loop, discard
 * leftovers and stop the queue around each test that could leave them changed.
 */
#include "engine/base/gui_calls.h"

#include "allocation_counter.h"
#include "engine/memory/pool_mem.h"
#include "platform/presenter/message_box_presenter.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class GuiCallsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QV::UIA::startAsyncEvents();
        QV::UIA::pumpAsyncEvents(); // nothing left over from an earlier test
    }
    // Starts the loop again because a test may have stopped it; the next SetUp pumps away what was
    // still waiting.
    void TearDown() override { QV::UIA::startAsyncEvents(); }
};

TEST_F(GuiCallsTest, ClosuresPostedBeforeAPumpAllRunOnceInOrder)
{
    InvokeInGuiThread gui;
    EXPECT_EQ(gui.queue().input().nodeCount(), 2048);
    EXPECT_EQ(gui.queue().output().nodeCount(), 2048);

    std::vector<int> ran;
    ran.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(gui.post([&ran, i] { ran.push_back(i); }));
    EXPECT_TRUE(ran.empty());
    // The 3000 posts outrun the 2048 nodes made at construction, so the input side must have
    // grown, here by one doubling to 4096, without losing or reordering a closure.
    EXPECT_EQ(gui.queue().input().nodeCount(), 4096);

    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 1); // the code-0 posts came as one
    ASSERT_EQ(ran.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(ran[i], i);
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);
    EXPECT_EQ(ran.size(), 3000u);
}

TEST_F(GuiCallsTest, DeletingTheQueueDestroysPendingClosuresUnrun)
{
    auto token = std::make_shared<int>(0);
    int runs = 0;
    {
        InvokeInGuiThread gui;
        for (int i = 0; i < 10; ++i)
            gui.post([token, &runs] { ++runs; });
        // One reference is the local token and ten sit in the waiting closures. Falling back to 1
        // after the scope shows that the queue's destructor destroyed the captures as well as
        // dropping the calls.
        EXPECT_EQ(token.use_count(), 11);
    }
    EXPECT_EQ(token.use_count(), 1);
    QV::UIA::pumpAsyncEvents(); // the posted command finds no target
    EXPECT_EQ(runs, 0);
}

TEST_F(GuiCallsTest, PostingFromEightThreadsLosesNothing)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    InvokeInGuiThread gui;
    // Plain ints suffice for next and total: the closures touch them on the pumping thread alone,
    // and the posters merely capture references. Closures of different posters may interleave, but
    // those of one poster must arrive as 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    std::atomic<bool> outOfOrder{false};
    int total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                gui.post([&, t, i] {
                    if (next[t] != i)
                        outOfOrder = true;
                    next[t] = i + 1;
                    ++total;
                });
            }
        });
    }
    // The GUI thread keeps pumping while the posters run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The goal is 8 * 2000 = 16000 closures. The deadline turns a lost closure into a failed count
    // instead of an endless loop.
    while (total < kThreads * kPerThread && std::chrono::steady_clock::now() < deadline) {
        if (QV::UIA::pumpAsyncEvents() == 0)
            std::this_thread::yield();
    }
    for (auto& t : posters)
        t.join();
    // Picks up what is left if the deadline ended the loop early; a closure run twice would push
    // total past 16000.
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(total, kThreads * kPerThread);
    EXPECT_FALSE(outOfOrder.load());
}

TEST_F(GuiCallsTest, TheDrainRunsClosuresPostedMeanwhileAndSkipsEmptyOnes)
{
    InvokeInGuiThread gui;
    std::vector<std::string> ran;
    gui.post([&] {
        ran.push_back("poster");
        gui.post([&] { ran.push_back("posted inside"); });
    });
    gui.post(std::function<void()>()); // empty: skipped, the drain goes on
    gui.post([&] {
        ran.push_back("re-entrant");
        // A closure that pumps: the nested run returns at once and leaves
        // the remaining closures to the run already in progress.
        EXPECT_EQ(gui.queue().runAll(), 0);
        QV::UIA::pumpAsyncEvents();
    });
    gui.post([&] { ran.push_back("last"); });

    QV::UIA::pumpAsyncEvents();
    // The inner closure was posted while the drain ran its first entry, so it lands behind the
    // three already waiting, yet the same pump still reaches it.
    EXPECT_EQ(ran, (std::vector<std::string>{"poster", "re-entrant", "last", "posted inside"}));
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(ran.size(), 4u);
}

// The throwing closure is used up by the run it ends: the second run reports 1, the closure behind
// it, and does not throw again. The running mark must also be cleared on the way out, or that
// second run would return 0 as a nested one does.
TEST_F(GuiCallsTest, AThrowingClosureLeavesTheRestQueuedForTheNextRun)
{
    InvokeInGuiThread gui;
    int after = 0;
    gui.post([] { throw std::runtime_error("closure failed"); });
    gui.post([&] { ++after; });
    EXPECT_THROW(gui.queue().runAll(), std::runtime_error);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(gui.queue().runAll(), 1);
    EXPECT_EQ(after, 1);
}

TEST_F(GuiCallsTest, OnlyCodeZeroRunsTheQueue)
{
    InvokeInGuiThread gui;
    int runs = 0;
    // Pushing straight onto the queue sends no command, so the direct handleEvent calls are the
    // sole trigger. Code 1200 is still answered with true although it runs nothing.
    gui.queue().push([&] { ++runs; });
    EXPECT_TRUE(gui.handleEvent(1200, 0));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(gui.handleEvent(InvokeInGuiThread::kRunClosures, 0));
    EXPECT_EQ(runs, 1);
}

TEST_F(GuiCallsTest, PostingAllocatesNothingWhileFreeNodesRemain)
{
    InvokeInGuiThread gui;
    int runs = 0;
    // What a real-time caller posts: a closure small enough for
    // std::function's own storage, built before the hot path.
    const std::function<void()> closure = [&runs] { ++runs; };
    {
        // The count covers the posts alone: the queue and the closure are built before it starts,
        // and the pump comes after it ends. Posting exactly kPresetNodes closures uses up the free
        // nodes without asking for one more.
        zt::CountAllocations counter;
        for (int i = 0; i < InvokeInGuiThread::kPresetNodes; ++i)
            ASSERT_TRUE(gui.post(closure));
        EXPECT_EQ(counter.count(), 0);
    }
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(runs, InvokeInGuiThread::kPresetNodes);
}

TEST_F(GuiCallsTest, TheProcessQueueIsReachableUntilItStops)
{
    EXPECT_FALSE(invokeInGuiThread([] {}));
    ASSERT_TRUE(startGuiThreadQueue());
    int runs = 0;
    EXPECT_TRUE(invokeInGuiThread([&] { ++runs; }));
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(runs, 1);
    // This closure is still waiting when the queue stops, so it is dropped: the later pump leaves
    // runs at 1.
    EXPECT_TRUE(invokeInGuiThread([&] { ++runs; }));
    stopGuiThreadQueue();
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(guiThreadQueue(), nullptr);
    EXPECT_FALSE(invokeInGuiThread([] {}));
}

TEST_F(GuiCallsTest, StartsAndStopsRaceSafelyWithPostingWorkers)
{
    // Workers keep posting while the queue is started and stopped under them:
    // a post must land in a live queue or fail, never touch a deleted one
    // (AddressSanitizer reports the latter), and racing starts share one queue.
    std::atomic<bool> done{false};
    std::atomic<long> posted{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            while (!done.load())
                if (invokeInGuiThread([] {}))
                    posted.fetch_add(1);
        });
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> starters;
        std::atomic<int> started{0};
        for (int i = 0; i < 4; ++i)
            starters.emplace_back([&] {
                // Whichever thread creates the queue, the other three must also be answered true,
                // hence four successes a round.
                if (startGuiThreadQueue())
                    started.fetch_add(1);
            });
        for (auto& t : starters)
            t.join();
        EXPECT_EQ(started.load(), 4);
        const long before = posted.load();
        // Demands 50 successful posts beyond the count read after the starts, for example 170 when
        // it was 120, so the queue is known to be in use when it is stopped under the workers.
        while (posted.load() < before + 50)
            std::this_thread::yield();
        stopGuiThreadQueue();
        QV::UIA::pumpAsyncEvents();
    }
    // The workers hold references to done and posted, so they must be told to end and joined
    // before those locals go away.
    done = true;
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(guiThreadQueue(), nullptr);
}

TEST_F(GuiCallsTest, CommandsReachOnlyRegisteredTargetsWhileTheLoopRuns)
{
    struct Recorder : QV::UIA::AsyncEventTarget<> {
        std::vector<int32_t> codes;
        bool handleEvent(int32_t code, intptr_t) override
        {
            codes.push_back(code);
            return true;
        }
    };
    auto target = std::make_unique<Recorder>();
    const int32_t id = target->targetId();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(QV::UIA::postCommand(id, 7));
    EXPECT_TRUE(QV::UIA::postCommand(id, 0));
    EXPECT_TRUE(QV::UIA::postCommand(id, 0));
    EXPECT_TRUE(QV::UIA::postCommand(id, 9));
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 3);
    // Four posts give three deliveries: the two code 0 commands merge into one, which arrives
    // after 9 although the first of them was posted before it. Other codes keep their order.
    EXPECT_EQ(target->codes, (std::vector<int32_t>{7, 9, 0}));

    // A stopped loop refuses posts and drops what waited.
    EXPECT_TRUE(QV::UIA::postCommand(id, 5));
    QV::UIA::stopAsyncEvents();
    EXPECT_FALSE(QV::UIA::asyncEventsRunning());
    EXPECT_FALSE(QV::UIA::postCommand(id, 6));
    QV::UIA::startAsyncEvents();
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);

    // After unregistering, the id is dead: waiting commands are dropped.
    EXPECT_TRUE(QV::UIA::postCommand(id, 8));
    target.reset();
    EXPECT_FALSE(QV::UIA::postCommand(id, 0));
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);
    auto next = std::make_unique<Recorder>();
    // Ids are not handed out again at once: the new target gets a higher one, so a command meant
    // for the deleted target cannot reach it.
    EXPECT_GT(next->targetId(), id);
}

// The pools' warnings while the process's queue runs.
class PoolWarningTest : public GuiCallsTest {
protected:
    // The armed state of the warnings outlives a single pool, so it is reset here; otherwise a
    // warning posted by an earlier test could silence this one. The headless presenter is in place
    // before the queue starts, so no real box can open.
    void SetUp() override
    {
        GuiCallsTest::SetUp();
        rearmPoolWarnings();
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        ASSERT_TRUE(startGuiThreadQueue());
        // A page size no system can give stands for memory running out.
        pool.setPageSize(std::uint64_t(1) << 40);
    }
    void TearDown() override
    {
        stopGuiThreadQueue();
        scopedPresenter.reset();
        rearmPoolWarnings();
        GuiCallsTest::TearDown();
    }

    std::vector<std::string> shownTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }

    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
};

TEST_F(PoolWarningTest, AnExhaustedPoolPostsOneBoxThatTheGuiThreadShows)
{
    const std::string outOfMemory = poolWarningText(PoolWarning::outOfMemory);
    // The allocating thread stands for the audio thread: it only queues.
    int64_t allocations = -1;
    // The counter is made and read on the allocating thread. The join below orders the plain write
    // to allocations before the check, and the starting value of -1 would betray a thread that
    // never got there.
    std::thread audio([&] {
        zt::CountAllocations counter;
        EXPECT_EQ(pool.alloc(100), nullptr);
        EXPECT_EQ(pool.alloc(100), nullptr); // not rearmed yet: posts nothing
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(presenter->shown().empty()) << "shown before the GUI thread ran its queue";

    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    QV::UIA::pumpAsyncEvents();
    ASSERT_EQ(presenter->shown().size(), 1u);
    const auto box = presenter->shown()[0];
    EXPECT_EQ(box.text, outOfMemory);
    EXPECT_EQ(box.icon, qv::platform::BoxIcon::error);
    EXPECT_EQ(box.buttons, std::vector<qv::platform::BoxButton>{qv::platform::BoxButton::ok});
    EXPECT_EQ(box.title, QV::GP::defaultMessageBoxTitle());
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(presenter->shown().size(), 1u);

    // The shown box rearmed both kinds.
    int notABlock = 0;
    // The address of a local was never given out by the pool, so freeing it raises the corruption
    // warning. With the failed allocation after it two boxes wait, each needing its own scripted
    // Enter.
    pool.free(&notABlock);
    EXPECT_EQ(pool.alloc(100), nullptr);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{outOfMemory, poolWarningText(PoolWarning::memoryCorruption),
                                                       outOfMemory}));
}

// Without the queue the warning goes to stderr on the calling thread and no box follows. TearDown
// stops the queue a second time, so stopGuiThreadQueue has to accept a call when none is running.
TEST_F(PoolWarningTest, StoppingTheQueuePutsThePoolsOwnPosterBack)
{
    stopGuiThreadQueue();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.alloc(100), nullptr);
    const std::string traced = testing::internal::GetCapturedStderr();
    EXPECT_NE(traced.find("Looks like there is no memory left."), std::string::npos) << traced;
    QV::UIA::pumpAsyncEvents();
    EXPECT_TRUE(presenter->shown().empty());
}

} // namespace
