/*
 * Follows commands from a post, through the message queue of the asynchronous event window, to the
 * target that holds the key. A posted command reaches its target only once the loop runs, so the
 * tests post, call drain and then look at the log. The log belongs to the test and outlives the
 * targets, which lets a test destroy a target and still check that nothing was called.
 */
#include "window_test_support.h"

#include "ui/window/async_event_window.h"

#include "varave/gp/async_events.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace uia_test {
namespace {

uint32_t threadId()
{
    QV::GP::ThreadHandle self;
    self.setToCurrentThread();
    return self.id();
}

// Records what reaches it; quits the loop after `quitAfter` events.
class Receiver : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    explicit Receiver(std::vector<int32_t>& log) : log_(log) {}
    bool handleEvent(int32_t code, intptr_t) override
    {
        log_.push_back(code);
        // Kept so that a test can tell on which thread the command arrived, whichever thread
        // posted it.
        thread = threadId();
        if (onEvent)
            onEvent(code);
        return true;
    }
    std::function<void(int32_t)> onEvent;
    std::atomic<uint32_t> thread{0};

private:
    std::vector<int32_t>& log_;
};

class AsyncEventWindowTest : public WindowLayerTest {
protected:
    // Runs the loop until the queue has nothing left but its timers.
    void drain()
    {
        // Its message is queued behind everything posted so far, so the earlier posts are
        // delivered before the quit is even asked for.
        ScriptedWindow stopper(backend);
        stopper.on[pw::WM_USER] = [&](uintptr_t, intptr_t) -> intptr_t {
            backend.messages().postQuitMessage(0);
            return 0;
        };
        backend.messages().postMessage(stopper.handle(), pw::WM_USER, 0, 0);
        application->runLoop();
    }
};

TEST_F(AsyncEventWindowTest, TargetsGetConsecutiveKeysAndForgettingOneLeavesTheOtherReachable)
{
    std::vector<int32_t> log;
    auto first = std::make_unique<Receiver>(log);
    Receiver second(log);
    EXPECT_EQ(second.targetId(), first->targetId() + 1);
    const int32_t firstKey = first->targetId();
    first.reset();
    // The key of a destroyed target is refused at the post itself; the neighbouring key is not
    // affected.
    EXPECT_FALSE(QV::UIA::postCommand(firstKey, 0));
    EXPECT_TRUE(QV::UIA::postCommand(second.targetId(), 5));
    drain();
    EXPECT_EQ(log, std::vector<int32_t>{5});
}

TEST_F(AsyncEventWindowTest, APostToAKeyForgottenBeforeTheLoopRunsCallsNothing)
{
    std::vector<int32_t> log;
    auto target = std::make_unique<Receiver>(log);
    // Accepted, because the target still exists. The key has to be looked up again at delivery,
    // when the target is gone.
    ASSERT_TRUE(QV::UIA::postCommand(target->targetId(), 7));
    ASSERT_TRUE(QV::UIA::postCommand(target->targetId(), 0));
    target.reset();
    drain();
    EXPECT_TRUE(log.empty());
}

TEST_F(AsyncEventWindowTest, PostOrSendDeliversAtOnceOnTheGuiThreadAndLaterFromAWorker)
{
    std::vector<int32_t> log;
    Receiver target(log);
    // Mode 1 on the GUI thread calls the handler before returning, so the log is filled without a
    // drain.
    QV::UIA::postOrSendCommand(target.targetId(), 11, 1);
    EXPECT_EQ(log, std::vector<int32_t>{11});

    QV::UIA::postOrSendCommand(target.targetId(), 12, 0); // mode 0 posts even here
    EXPECT_EQ(log.size(), 1u);

    std::thread worker([&] { QV::UIA::postOrSendCommand(target.targetId(), 13, 1); });
    // After the join the worker's command is certainly posted, yet the log still holds only 11: a
    // worker can queue but not call the handler.
    worker.join();
    EXPECT_EQ(log.size(), 1u);
    drain();
    // 12 and 13 arrive in the order they were posted, after the 11 that was delivered directly.
    EXPECT_EQ(log, (std::vector<int32_t>{11, 12, 13}));
    EXPECT_EQ(target.thread.load(), threadId());
}

// What the handler of a target that another thread destroys meanwhile
// needs; it lives outside the target.
struct HandlerRace {
    QV::GP::Event inHandler;
    QV::GP::Event deleting;
    std::atomic<bool> deleted{false};
    // Starts as true, so the test fails unless the handler gets as far as measuring it.
    bool deletedWhileHandling = true;
    int handled = 0;
};

class RacedTarget : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    explicit RacedTarget(HandlerRace& race) : race_(&race) {}
    bool handleEvent(int32_t, intptr_t) override
    {
        // Nothing of the object is touched once the worker may destroy it.
        HandlerRace& race = *race_;
        ++race.handled;
        race.inHandler.set();
        // Bounded, so that a worker that never comes makes the test fail instead of hang.
        if (!race.deleting.waitFor(10'000))
            return true;
        // Give the worker every chance to finish the delete; it must not.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        bool finished = false;
        while (!finished && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
            finished = race.deleted.load();
        }
        // False after the full 50 ms means that the delete was still held up while the handler
        // ran.
        race.deletedWhileHandling = finished;
        return true;
    }

private:
    HandlerRace* race_;
};

TEST_F(AsyncEventWindowTest, AWorkerDestroyingATargetWaitsForItsRunningHandler)
{
    HandlerRace race;
    ASSERT_TRUE(race.inHandler.create());
    ASSERT_TRUE(race.deleting.create());
    auto* target = new RacedTarget(race);
    std::thread worker([&] {
        // The worker waits until the handler is running, so that its delete falls into the call.
        // The flag is set only after the delete has returned, which is how the handler sees
        // whether it was held up.
        race.inHandler.wait();
        race.deleting.set();
        delete target;
        race.deleted = true;
    });
    QV::UIA::postCommand(target->targetId(), 3);
    drain();
    // The plain fields of the race are read only after the join, when no other thread uses it.
    worker.join();
    EXPECT_EQ(race.handled, 1);
    EXPECT_FALSE(race.deletedWhileHandling);
    EXPECT_TRUE(race.deleted.load());
}

TEST_F(AsyncEventWindowTest, TheWindowDeliversCommandsAndLeavesOtherMessagesToTheDefault)
{
    std::vector<int32_t> log;
    Receiver target(log);
    const pw::WindowHandle window = QV::UIA::asyncEventWindow();
    ASSERT_NE(window, pw::kNoWindow);
    // The command travels in wParam and the target's key in lParam. A delivered command answers 1;
    // the WM_USER below gets the default answer 0 although it names the same target.
    EXPECT_EQ(backend.windows().sendMessage(window, pw::WM_COMMAND, 21, target.targetId()), 1);
    EXPECT_EQ(log, std::vector<int32_t>{21});
    EXPECT_EQ(backend.windows().sendMessage(window, pw::WM_USER, 22, target.targetId()), 0);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(AsyncEventWindowTest, ShutdownStopsThePostsAndAStartOpensThemAgain)
{
    std::vector<int32_t> log;
    Receiver target(log);
    QV::UIA::shutdown();
    EXPECT_EQ(QV::UIA::asyncEventWindow(), pw::kNoWindow);
    EXPECT_FALSE(QV::UIA::postCommand(target.targetId(), 4));
    // No window is left in the queue at all, so the event window was destroyed and not just
    // forgotten.
    EXPECT_EQ(backend.queue().windowCount(), 0u);
    ASSERT_TRUE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
    // The target was not rebuilt: its key stays valid across the shutdown and the new start.
    EXPECT_TRUE(QV::UIA::postCommand(target.targetId(), 4));
    drain();
    EXPECT_EQ(log, std::vector<int32_t>{4});
}

} // namespace
} // namespace uia_test
