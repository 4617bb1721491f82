/*
 * Checks the timer manager's rounding, order of firing, node lifetime and use of the platform
 * timer. TickRecorder targets note when they are ticked. Some tests let the loop run on a manual
 * clock, others call runRound() for one pass at a time, so no real time is waited for. The last
 * test keeps the message queue busy to see that timers still get their passes.
 */
#include "window_test_support.h"

#include "ui/window/timer_manager.h"

#include <string>

namespace uia_test {
namespace {

using QV::UIA::TimerManager;
using QV::UIA::TimerNode;
using QV::UIA::TimerTick;

class TimerTest : public WindowLayerTest {};

TEST_F(TimerTest, IntervalsRoundToTheBaseTickAndFireOnTheLoopsManualClock)
{
    struct Case {
        int32_t asked;
        int32_t rounded;
    };
    // Requests go to the nearest multiple of 40, ties go down and the least is 40: 60 is halfway
    // and gives 40, 61 gives 80, 100 is halfway again and gives 80, 101 gives 120.
    const Case cases[] = {{1, 40}, {40, 40}, {60, 40}, {61, 80}, {100, 80}, {101, 120}, {119, 120}, {160, 160}};
    // Sized once before any timer starts, because the timers are given the addresses of its
    // elements. Growing the vector later would move them.
    std::vector<TickRecorder> recorders(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_NE(QV::UIA::startTimer(&recorders[i], cases[i].asked), nullptr);

    runUntil(320);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int32_t r = cases[i].rounded;
        std::vector<int64_t> expected;
        // The end is included: 80 is due at 80, 160, 240 and 320, while 120 is due at 120 and 240.
        for (int64_t t = r; t <= 320; t += r)
            expected.push_back(t);
        EXPECT_EQ(recorders[i].times, expected) << "asked " << cases[i].asked;
        EXPECT_EQ(recorders[i].intervals, std::vector<int32_t>(expected.size(), r)) << "asked " << cases[i].asked;
        EXPECT_EQ(TimerManager::roundInterval(cases[i].asked, 40), r);
    }
    EXPECT_EQ(TimerManager::roundInterval(0, 40), 40);
}

TEST_F(TimerTest, EqualPrioritiesFireInOrderOfAddingAndAHigherOneFirst)
{
    std::string order;
    TickRecorder a, b, c;
    a.onTick = [&](const TimerTick&) { order += 'a'; };
    b.onTick = [&](const TimerTick&) { order += 'b'; };
    c.onTick = [&](const TimerTick&) { order += 'c'; };
    QV::UIA::startTimer(&a, 40, 0);
    QV::UIA::startTimer(&b, 40, 0);
    QV::UIA::startTimer(&c, 40, 5);

    application->timerManager().runRound();
    EXPECT_EQ(order, "cab");
}

TEST_F(TimerTest, ANodeCancelledInItsOwnTickLivesUntilTheTickReturns)
{
    TickRecorder self, other;
    bool markedInside = false;
    self.onTick = [&](const TimerTick& tick) {
        QV::UIA::cancelTimer(&self, tick.node);
        // Still readable here: it is freed only after this tick returns.
        markedInside = tick.node->removed && tick.node->busy == 1;
    };
    QV::UIA::startTimer(&self, 40);
    TimerNode* kept = QV::UIA::startTimer(&other, 40);

    TimerManager& manager = application->timerManager();
    manager.runRound();
    EXPECT_TRUE(markedInside);
    EXPECT_EQ(manager.firstNode(), kept);
    // With the cancelled node unlinked, the other one is the whole list.
    EXPECT_EQ(kept->next, nullptr);
    manager.runRound();
    EXPECT_EQ(self.times.size(), 1u);
    EXPECT_EQ(other.times.size(), 2u);
}

TEST_F(TimerTest, TheFirstNodeStartsThePlatformTimerAndCancellingTheLastStopsIt)
{
    TickRecorder a, b;
    EXPECT_EQ(backend.queue().timerCount(), 0u);
    TimerNode* first = QV::UIA::startTimer(&a, 40);
    EXPECT_EQ(backend.queue().timerCount(), 1u);
    TimerNode* second = QV::UIA::startTimer(&b, 80);
    EXPECT_EQ(backend.queue().timerCount(), 1u);

    // A cancel needs the target and the node to match. Neither this call nor the one with a null
    // node may disturb the list.
    QV::UIA::cancelTimer(&b, first); // another target's node: ignored
    QV::UIA::cancelTimer(&a, nullptr);
    EXPECT_EQ(application->timerManager().firstNode(), first);

    QV::UIA::cancelTimer(&a, first);
    // One node is left, so the platform timer has to go on running.
    EXPECT_EQ(backend.queue().timerCount(), 1u);
    QV::UIA::cancelTimer(&b, second);
    EXPECT_EQ(backend.queue().timerCount(), 0u);
    EXPECT_EQ(application->timerManager().firstNode(), nullptr);

    QV::UIA::startTimer(&a, 40);
    EXPECT_EQ(backend.queue().timerCount(), 1u);
}

TEST_F(TimerTest, AnUnroundedNodeSkipsPassesItWouldOvershootAndKeepsItsPhase)
{
    TimerManager& manager = application->timerManager();
    std::vector<int> firedOn;
    int pass = 0;
    TickRecorder target;
    target.onTick = [&](const TimerTick&) { firedOn.push_back(pass); };
    // addJob takes the interval as it is. Through startTimer, 50 would be rounded to 40 and the
    // target would fire on each pass.
    manager.addJob(&target, 50, 0);
    for (pass = 1; pass <= 9; ++pass)
        manager.runRound();
    EXPECT_EQ(firedOn, (std::vector<int>{3, 6, 9}));
}

TEST_F(TimerTest, PostedApplicationMessagesRunAPassOnceTheyHoldTheTimerBackTooLong)
{
    struct Case {
        uint32_t message;
        std::vector<int64_t> passes;
    };
    const Case cases[] = {
        {pw::WM_USER, {90, 180}},
        {0x7FFF, {90, 180}},
        {0x8000, {}},       // not an application message: no check
        {pw::WM_USER - 1, {}},
    };
    for (const Case& c : cases) {
        TickRecorder passes;
        TimerNode* node = QV::UIA::startTimer(&passes, 40);
        const int64_t start = clock.nowMicros() / 1000;
        // Each message moves the clock 10 ms and posts the next, so the
        // queue never runs empty and the platform timer never fires.
        ScriptedWindow busy(backend);
        int sent = 0;
        // The 20 messages cover 200 ms. A pass runs at 90, the first step more than 80 ms after
        // the last pass, and again at 180; the next would be due at 270, after the end.
        busy.on[c.message] = [&](uintptr_t, intptr_t) -> intptr_t {
            clock.advance(10'000);
            if (++sent < 20)
                backend.messages().postMessage(busy.handle(), c.message, 0, 0);
            else
                backend.messages().postQuitMessage(0);
            return 0;
        };
        // The last pass was at `start` (the manager's birth or the previous case).
        application->timerManager().runRound();
        // The pass just made may have ticked the recorder. Its entry is dropped so that the list
        // holds just what happens inside the loop.
        passes.times.clear();
        backend.messages().postMessage(busy.handle(), c.message, 0, 0);
        application->runLoop();

        std::vector<int64_t> relative;
        for (int64_t t : passes.times)
            relative.push_back(t - start);
        EXPECT_EQ(relative, c.passes) << "message 0x" << std::hex << c.message;
        EXPECT_EQ(sent, 20);
        QV::UIA::cancelTimer(&passes, node);
    }
}

} // namespace
} // namespace uia_test
