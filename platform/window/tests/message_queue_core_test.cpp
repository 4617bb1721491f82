/*
 * Drives the message queue through its public calls and checks the order, count and timing of what
 * comes out. A manual clock starting at 0 stands in for real time, so timer tests run without real
 * waiting and compare exact microsecond readings. Windows made by the fixture share one recording
 * procedure, which writes to file-level vectors that SetUp empties before each test. Most tests
 * queue something, pull it with getMessage or runToQuit, then compare the ids, the records or the
 * clock.
 */
#include "platform/window/message_queue_core.h"

#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

namespace pw = platform::window;

// Every message a window got, in order: (window, id, wParam).
struct SeenMessage {
    pw::WindowHandle window;
    uint32_t id;
    uintptr_t wParam;
    // Lets whole vectors of records be compared with EXPECT_EQ, order included.
    bool operator==(const SeenMessage&) const = default;
};
// File-level because the procedures are plain function pointers and cannot carry a fixture
// pointer.
std::vector<SeenMessage> g_seenMessages;
std::vector<uintptr_t> g_timerIds;

// Answers 7, unlike defWindowProc's 0, so a test can tell that a result came from here. It handles
// nothing itself: a WM_CLOSE is only recorded and the window stays.
intptr_t recordingProc(pw::WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t)
{
    g_seenMessages.push_back({window, id, wParam});
    return 7;
}

void timerProc(pw::WindowHandle, uint32_t, uintptr_t id, uint32_t) { g_timerIds.push_back(id); }

class MessageQueueCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seenMessages.clear();
        g_timerIds.clear();
        // A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(queue.valid());
    }
    pw::WindowHandle window(pw::WindowHandle parent = pw::kNoWindow)
    {
        pw::WindowCreation creation;
        creation.proc = &recordingProc;
        creation.parent = parent;
        return queue.createWindow(creation);
    }
    // Hands out and dispatches messages until the quit; answers the ids.
    std::vector<uint32_t> runToQuit()
    {
        std::vector<uint32_t> ids;
        pw::Message message;
        // getMessage answers 0 for WM_QUIT, so the quit's id is not in the result. A quit has to
        // be posted, or the loop has no end.
        while (queue.getMessage(message) != 0) {
            ids.push_back(message.id);
            queue.dispatchMessage(message);
        }
        return ids;
    }

    // Members are built in this order and destroyed in reverse: the clock is installed before the
    // queue exists and outlives it.
    BManualClock clock{0};
    ScopedClock installed{clock};
    pw::MessageQueueCore queue;
};

TEST_F(MessageQueueCoreTest, PostedMessagesComeBeforeInputBeforeTheQuitBeforeTimers)
{
    const pw::WindowHandle w = window();
    const uintptr_t timer = queue.setTimer(40, &timerProc);
    ASSERT_NE(timer, 0u);
    clock.advance(100'000); // the timer is due, but waits behind everything else
    // Input and quit are queued ahead of the posted messages, so the order checked below cannot
    // come from arrival order.
    queue.pushInput({w, pw::WM_KEYDOWN, 1, 0});
    queue.postQuitMessage(3);
    ASSERT_TRUE(queue.postMessage(w, pw::WM_USER, 1, 0));
    ASSERT_TRUE(queue.postMessage(pw::kNoWindow, pw::WM_USER + 1, 2, 0));

    pw::Message m;
    ASSERT_EQ(queue.getMessage(m), 1);
    EXPECT_EQ(m.id, pw::WM_USER);
    ASSERT_EQ(queue.getMessage(m), 1);
    EXPECT_EQ(m.id, pw::WM_USER + 1);
    EXPECT_EQ(m.window, pw::kNoWindow);
    ASSERT_EQ(queue.getMessage(m), 1);
    EXPECT_EQ(m.id, pw::WM_KEYDOWN);
    // The 0 marks the quit, but the message is still filled in, with the exit code 3 in wParam.
    ASSERT_EQ(queue.getMessage(m), 0);
    EXPECT_EQ(m.id, pw::WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // The quit was used up by being handed out, so the queue goes on to serve the timer.
    ASSERT_EQ(queue.getMessage(m), 1);
    EXPECT_EQ(m.id, pw::WM_TIMER);
    EXPECT_EQ(m.wParam, timer);
    queue.dispatchMessage(m);
    EXPECT_EQ(g_timerIds, std::vector<uintptr_t>{timer});
    EXPECT_EQ(clock.nowMicros(), 100'000); // nothing waited
}

TEST_F(MessageQueueCoreTest, WaitingMovesTheManualClockToTheNextDeadlineAndALateTimerFiresOnce)
{
    const uintptr_t slow = queue.setTimer(100, &timerProc);
    const uintptr_t fast = queue.setTimer(40, &timerProc);
    pw::Message m;
    std::vector<std::pair<int64_t, uintptr_t>> fired;
    // With nothing queued, each call moves the clock to the nearest deadline: 40 and 80 for the
    // fast timer, 100 for the slow one, then 120 for the fast one again.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(queue.getMessage(m), 1);
        fired.push_back({clock.nowMicros() / 1000, m.wParam});
    }
    EXPECT_EQ(fired, (std::vector<std::pair<int64_t, uintptr_t>>{{40, fast}, {80, fast}, {100, slow}, {120, fast}}));

    // Held back for a long time: one message, then the interval again from now.
    clock.advance(1'000'000);
    // The clock stands at 120 ms + 1000 ms = 1120 ms, with both timers overdue. Removing the slow
    // one leaves the fast one alone: it fires at once at 1120, then at 1120 + 40 = 1160.
    ASSERT_TRUE(queue.killTimer(slow));
    EXPECT_FALSE(queue.killTimer(slow));
    ASSERT_EQ(queue.getMessage(m), 1);
    EXPECT_EQ(clock.nowMicros(), 1'120'000);
    ASSERT_EQ(queue.getMessage(m), 1);
    EXPECT_EQ(clock.nowMicros(), 1'160'000);
    // A zero interval or a null procedure is refused with id 0, which is therefore no timer's id.
    EXPECT_EQ(queue.setTimer(0, &timerProc), 0u);
    EXPECT_EQ(queue.setTimer(10, nullptr), 0u);
}

TEST_F(MessageQueueCoreTest, AQuitCanBeWithdrawnBeforeItIsHandedOut)
{
    const pw::WindowHandle w = window();
    queue.postQuitMessage(0);
    queue.postMessage(w, pw::WM_USER, 0, 0);
    pw::Message m;
    // Takes WM_USER, which goes ahead of the quit although it was posted later; the quit is still
    // pending.
    ASSERT_EQ(queue.getMessage(m), 1);
    queue.withdrawQuit();
    queue.postMessage(w, pw::WM_USER + 1, 0, 0);
    // runToQuit needs this second quit to end.
    queue.postQuitMessage(0);
    EXPECT_EQ(runToQuit(), std::vector<uint32_t>{pw::WM_USER + 1});
}

TEST_F(MessageQueueCoreTest, WakesCoalesceIntoOneMessageAndEndAWaitFromAnotherThread)
{
    const pw::WindowHandle w = window();
    queue.setWakeMessage({w, pw::WM_COMMAND, 0, 0});
    queue.wake();
    queue.wake();
    queue.postQuitMessage(0);
    EXPECT_EQ(runToQuit(), std::vector<uint32_t>{pw::WM_COMMAND});

    // Nothing queued and no timer: the wait lasts until the worker wakes it.
    std::thread worker([&] {
        // Holds the wake back until the main thread has gone to sleep; an earlier one could be
        // picked up without any wait.
        while (queue.sleepCount() == 0)
            std::this_thread::yield();
        queue.wake();
    });
    pw::Message m;
    ASSERT_EQ(queue.getMessage(m), 1);
    worker.join();
    EXPECT_EQ(m.id, pw::WM_COMMAND);
    // Without a timer there is no deadline to move the manual clock to.
    EXPECT_EQ(clock.nowMicros(), 0);

    // The post may land before or during the wait; getMessage must return it either way.
    std::thread poster([&] { queue.postMessage(w, pw::WM_USER + 2, 9, 0); });
    ASSERT_EQ(queue.getMessage(m), 1);
    poster.join();
    EXPECT_EQ(m.wParam, 9u);
}

TEST_F(MessageQueueCoreTest, DestroyingAWindowTellsItAndItsChildrenAndDropsItsMessages)
{
    const pw::WindowHandle parent = window();
    const pw::WindowHandle child = window(parent);
    ASSERT_NE(child, pw::kNoWindow);
    EXPECT_EQ(window(pw::WindowHandle{999}), pw::kNoWindow);
    queue.postMessage(child, pw::WM_USER, 0, 0);
    EXPECT_EQ(queue.sendMessage(parent, pw::WM_CLOSE, 0, 0), 7);
    g_seenMessages.clear();
    EXPECT_EQ(queue.defWindowProc(parent, pw::WM_CLOSE, 0, 0), 0);
    // WM_DESTROY goes down from parent to child, WM_NCDESTROY comes back up, so the parent's
    // procedure hears last.
    const std::vector<SeenMessage> expected{{parent, pw::WM_DESTROY, 0},
                                     {child, pw::WM_DESTROY, 0},
                                     {child, pw::WM_NCDESTROY, 0},
                                     {parent, pw::WM_NCDESTROY, 0}};
    EXPECT_EQ(g_seenMessages, expected);
    EXPECT_FALSE(queue.isWindow(parent));
    EXPECT_FALSE(queue.isWindow(child));
    EXPECT_FALSE(queue.destroyWindow(parent));
    EXPECT_FALSE(queue.postMessage(parent, pw::WM_USER, 0, 0));

    g_seenMessages.clear();
    queue.postQuitMessage(0);
    EXPECT_EQ(runToQuit(), std::vector<uint32_t>{pw::WM_USER}); // handed out, reaches nobody
    EXPECT_TRUE(g_seenMessages.empty());
    EXPECT_EQ(queue.windowCount(), 0u);
}

TEST_F(MessageQueueCoreTest, DisablingAWindowCancelsItsModeFirst)
{
    // A window disabled under a modal dialog is told to drop a press or a
    // held key it is in the middle of: their releases go to the dialog.
    const pw::WindowHandle owner = window();
    g_seenMessages.clear();
    // The answer is whether the window was disabled before the call: false, then true, then true.
    EXPECT_FALSE(queue.enableWindow(owner, false));
    EXPECT_TRUE(queue.enableWindow(owner, false)) << "already disabled: nothing more";
    EXPECT_TRUE(queue.enableWindow(owner, true));
    const std::vector<SeenMessage> expected{
        {owner, pw::WM_CANCELMODE, 0}, {owner, pw::WM_ENABLE, 0}, {owner, pw::WM_ENABLE, 1}};
    EXPECT_EQ(g_seenMessages, expected);
}

// A box that takes the keys as it shows and is answered at once.
pw::MessageQueueCore* g_boxQueue = nullptr;
// Reaches the queue through g_boxQueue, which must be set before the box opens. Ending the dialog
// inside WM_INITDIALOG means no further input is needed, and the 1 becomes dialogBox's answer.
intptr_t answeredBox(pw::WindowHandle box, uint32_t id, uintptr_t, intptr_t)
{
    if (id == pw::WM_INITDIALOG) {
        g_boxQueue->setFocus(box);
        g_boxQueue->endDialog(box, 1);
    }
    return 0;
}

TEST_F(MessageQueueCoreTest, AModalBoxGivesTheKeysBackToTheWindowThatHadThem)
{
    // A message box over a dialog (its owner none): once answered, the
    // dialog's field takes the typing again without a click.
    g_boxQueue = &queue;
    const pw::WindowHandle dialog = window();
    queue.setFocus(dialog);
    pw::DialogTemplate box;
    box.title = u"Box";
    EXPECT_EQ(queue.dialogBox(box, pw::kNoWindow, &answeredBox, 0), 1);
    EXPECT_EQ(queue.getFocus(), dialog);

    // Neither to a window disabled meanwhile, nor where nothing had them.
    queue.enableWindow(dialog, false);
    EXPECT_EQ(queue.dialogBox(box, pw::kNoWindow, &answeredBox, 0), 1);
    EXPECT_EQ(queue.getFocus(), pw::kNoWindow);
    queue.enableWindow(dialog, true);
    // Enabling the window again did not give it the focus, so this box opens with nothing to
    // restore.
    EXPECT_EQ(queue.dialogBox(box, pw::kNoWindow, &answeredBox, 0), 1);
    EXPECT_EQ(queue.getFocus(), pw::kNoWindow);
}

} // namespace
