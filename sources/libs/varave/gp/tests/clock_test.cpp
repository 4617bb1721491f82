#include "varave/gp/clock.h"

#include "varave/gp/critical_section.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

TEST(Clock, ManualClockMovesOnlyBySleepsAdvancesAndTimedOutWaits)
{
    BManualClock clock(1'000);
    ScopedClock installed(clock);
    EXPECT_EQ(&currentClock(), &clock);

    currentClock().sleepMicros(2'000'000);
    EXPECT_EQ(clock.nowMicros(), 2'001'000);
    clock.advance(5);
    EXPECT_EQ(clock.nowMicros(), 2'001'005);

    QV::GP::Event event;
    ASSERT_TRUE(event.create());
    // Not signalled: the whole time-out passes on the clock, none in reality.
    EXPECT_FALSE(clock.waitFor(event, 8'000'000));
    EXPECT_EQ(clock.nowMicros(), 10'001'005);

    // Signalled from another thread: the wait ends without moving the clock.
    std::thread t([&] { event.set(); });
    t.join();
    EXPECT_TRUE(clock.waitFor(event, 8'000'000));
    EXPECT_EQ(clock.nowMicros(), 10'001'005);
}

TEST(Clock, SystemClockIsBackAfterTheGuardAndWaitsForReal)
{
    {
        BManualClock clock;
        ScopedClock installed(clock);
    }
    EXPECT_EQ(&currentClock(), &systemClock());

    const int64_t before = systemClock().nowMicros();
    systemClock().sleepMicros(3'000);
    EXPECT_GE(systemClock().nowMicros() - before, 3'000);

    QV::GP::Event event;
    ASSERT_TRUE(event.create());
    EXPECT_FALSE(systemClock().waitFor(event, 1));
    event.set();
    EXPECT_TRUE(systemClock().waitFor(event, 0));
}

TEST(Clock, PollingOnTheManualClockMovesItOnlyWhenNothingIsReady)
{
    BManualClock clock(0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(clock.pollFor(&p, 1, 40'000), 0);
    EXPECT_EQ(clock.nowMicros(), 40'000);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(clock.pollFor(&p, 1, 40'000), 1);
    EXPECT_EQ(clock.nowMicros(), 40'000);
    EXPECT_EQ(systemClock().pollFor(&p, 1, 1'000'000), 1);
    close(fds[0]);
    close(fds[1]);
}
