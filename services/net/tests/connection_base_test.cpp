// The connection base: guarded states, the error state, error stacks, the
// abort and pause hand-shakes, the pending count, the error texts and the
// shared instance numbers.

#include "services/net/connection_base.h"
#include "services/net/http_client2.h"
#include "services/net/socket2.h"

#include "net_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace QV::Pelvar;
using net_test::Recorder;

namespace {

// A connection whose busy phases the test sets by hand.
class PlainConnection : public ConnectionBase {
public:
    PlainConnection() { setState(kStateIdle, true); }
};

class ConnectionBaseTest : public ::testing::Test {
protected:
    struct NetworkStarted {
        NetworkStarted() { net_test::startNetwork(); }
    };
    void SetUp() override { recorder.attach(connection); }
    NetworkStarted started;
    PlainConnection connection;
    Recorder recorder;
};

TEST_F(ConnectionBaseTest, SettingTheSameStateAgainSucceedsSilently)
{
    ASSERT_TRUE(connection.setState(5, true));
    recorder.clear();
    EXPECT_TRUE(connection.setState(5, true));
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_FALSE(connection.checkAndSetState(4, 6, true));
    EXPECT_TRUE(connection.checkAndSetState(5, 6, true));
    EXPECT_EQ(recorder.trace(), "0:6 ");
}

TEST_F(ConnectionBaseTest, TheErrorStateIsFinalUntilResetState)
{
    connection.setState(5, true);
    recorder.clear();
    EXPECT_EQ(connection.setError(104, "Receive error: reset", true), 104u);
    EXPECT_EQ(recorder.trace(), "7:104 0:14 ");
    ASSERT_EQ(recorder.errorStack().size(), 1u);
    EXPECT_EQ(recorder.errorStack()[0].text, "Receive error: reset");
    recorder.clear();

    EXPECT_FALSE(connection.setState(1, true));
    EXPECT_EQ(connection.setError(108, "later", true), 108u);
    EXPECT_EQ(connection.lastError(), 104u);
    EXPECT_EQ(connection.state(), 14);
    EXPECT_TRUE(recorder.messages().empty());

    connection.resetState();
    EXPECT_EQ(connection.state(), 1);
    EXPECT_EQ(connection.lastError(), 0u);
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(ConnectionBaseTest, AnErrorWithoutNotificationEntersTheErrorStateSilently)
{
    connection.setState(5, true);
    recorder.clear();
    connection.setError(102, "", false);
    EXPECT_EQ(connection.state(), 14);
    EXPECT_EQ(connection.lastError(), 102u);
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(ConnectionBaseTest, ALowerStackIsContinuedWithoutRepeatingItsLastEntry)
{
    connection.setState(5, true);
    auto stack = std::make_shared<QV::PA::ErrorStack>(102, "VIZ error: bad certificate");
    connection.setError(102, "", stack, true);
    ASSERT_EQ(stack->entries().size(), 1u) << "the same code with an empty text adds nothing";
    ASSERT_EQ(recorder.count(ConnectionBase::kMessageError, 102), 1);

    PlainConnection upper;
    Recorder upperRecorder;
    upperRecorder.attach(upper);
    upper.setState(3, true);
    upper.setError(121, "Not all parts", stack, true);
    ASSERT_EQ(stack->entries().size(), 2u);
    EXPECT_EQ(stack->last().code, 121);
    EXPECT_EQ(upperRecorder.errorStack().size(), 2u) << "the listener sees the one shared stack";

    std::shared_ptr<QV::PA::ErrorStack> none;
    PlainConnection third;
    third.setState(3, true);
    third.setError(101, "no such host", none, true);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->last().text, "no such host");
}

TEST_F(ConnectionBaseTest, AbortHandshake)
{
    // Silent: back to 1 without 6 and without a state message.
    connection.setState(9, true);
    recorder.clear();
    ASSERT_TRUE(connection.requestAbort(true));
    EXPECT_FALSE(connection.requestAbort(true)) << "already requested";
    EXPECT_FALSE(connection.requestPause()) << "no pause while an abort is requested";
    connection.completeAbort();
    EXPECT_EQ(connection.state(), 1);
    EXPECT_TRUE(recorder.messages().empty());

    // Announced: 6, then state 1; meanwhile only errors get out.
    connection.setState(9, true);
    recorder.clear();
    ASSERT_TRUE(connection.requestAbort(false));
    connection.setState(5, true);
    EXPECT_TRUE(recorder.messages().empty()) << "a state change during an abort is not announced";
    connection.completeAbort();
    EXPECT_EQ(recorder.trace(), "6:0 0:1 ");

    connection.setState(9, true);
    ASSERT_TRUE(connection.requestAbort(false));
    recorder.clear();
    connection.setError(104, "", true);
    EXPECT_EQ(recorder.trace(), "7:104 0:14 ") << "an error is announced during an abort";
    EXPECT_EQ(connection.interruptMode(), 0) << "entering the error state clears the request";
    EXPECT_FALSE(connection.requestAbort(false)) << "nothing to abort in 14";
    connection.resetState();
    EXPECT_FALSE(connection.requestAbort(false)) << "nothing to abort in 1";
}

// A request that ends (idle) while another thread asks for its abort must
// not keep the abort: a caller waiting for it (a download's reset as it is
// destroyed) would otherwise wait for ever. Many rounds, the two threads
// released together each time, so that the end lands inside an ask.
TEST_F(ConnectionBaseTest, AnAbortAskedForAsTheRequestEndsIsNotLeftPending)
{
    constexpr int kRounds = 20000;
    std::atomic<int> go { 0 };
    std::atomic<int> done { 0 };
    std::thread asker([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (go.load() != round)
                std::this_thread::yield();
            // Asks again and again until the request has ended, so that one
            // of the asks meets the end between its check and its flag.
            while (connection.state() != 1)
                connection.requestAbort(true);
            done.store(round);
        }
    });
    int left = 0;
    for (int round = 1; round <= kRounds; ++round) {
        connection.setState(9, false);
        go.store(round);
        connection.setState(1, false);
        while (done.load() != round)
            std::this_thread::yield();
        if (connection.interruptMode() != 0) {
            ++left;
            connection.completeAbort();
        }
    }
    asker.join();
    EXPECT_EQ(left, 0) << "rounds that ended idle with an abort still requested";
}

TEST_F(ConnectionBaseTest, PauseHandshakeAndPendingCount)
{
    EXPECT_FALSE(connection.requestPause()) << "idle";
    connection.setState(3, true);
    ASSERT_TRUE(connection.requestPause());
    EXPECT_FALSE(connection.beginOperation()) << "no new work while an interrupt is pending";
    recorder.clear();
    connection.completePause();
    EXPECT_EQ(recorder.trace(), "5:0 0:15 ");

    EXPECT_EQ(connection.endOperation(), 0u);
    EXPECT_EQ(connection.pendingOperations(), 0u) << "never below zero";
    ASSERT_TRUE(connection.beginOperation());
    ASSERT_TRUE(connection.beginOperation());
    EXPECT_EQ(connection.endOperation(), 2u);
    EXPECT_EQ(connection.pendingOperations(), 1u);
    connection.endOperation();
}

TEST_F(ConnectionBaseTest, PostedWorkNeverRunsInline)
{
    connection.setState(3, true);
    std::atomic<bool> ran {false};
    std::atomic<bool> onStrand {false};
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id runner;
    ASSERT_TRUE(connection.postToStrand([&] {
        connection.endOperation();
        runner = std::this_thread::get_id();
        onStrand = connection.onOwnStrand();
        ran = true;
    }));
    const auto until = std::chrono::steady_clock::now() + net_test::kWaitBound;
    while (!ran && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ran);
    EXPECT_NE(runner, caller);
    EXPECT_TRUE(onStrand);
    EXPECT_EQ(connection.pendingOperations(), 0u);
}

TEST_F(ConnectionBaseTest, ErrorTexts)
{
    EXPECT_EQ(ConnectionBase::errorText(999), "Internal connection error!");
    EXPECT_EQ(ConnectionBase::errorText(122), "Internal connection error!");
    EXPECT_EQ(ConnectionBase::errorText(117), "File verification failed");
    EXPECT_EQ(ConnectionBase::errorText(1), "network not avail");
    EXPECT_EQ(ConnectionBase::errorText(0), "no error");
}

// The instance counter is process-wide, so this runs in a fresh process.
TEST(ConnectionIdsDeathTest, StartAtOneAcrossAllKinds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Network::instance().start(2);
            bool ok = false;
            {
                Socket2 first;
                HTTPClient2 client;
                Socket2 last;
                ok = first.id() == 1 && client.id() == 2 && last.id() == 4;
            }
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
