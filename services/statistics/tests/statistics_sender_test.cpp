// The sender thread and the HTTP exchange, against a loopback server that
// records every request.

#include "services/statistics/statistics_names.h"
#include "services/statistics/tests/statistics_fake_clock.h"
#include "services/statistics/tests/statistics_test_support.h"
#include "services/statistics/tracker.h"

#include <set>

namespace {

using namespace qv::tovk;
using statistics_test::postedJson;
using statistics_test::RecordingServer;

// Fixture whose registry names the loopback server as the service URL, so that a Tracker built in
// a test posts there. Tests start the worker themselves instead of calling init(), so no
// configuration is fetched and the number of posts can be checked exactly.
class StatisticsSender : public statistics_test::FreshStatisticsRegistry {
protected:
    void SetUp() override
    {
        // The base must run first: it resets the statistics settings, which would undo the
        // application name set next.
        FreshStatisticsRegistry::SetUp();
        setStatisticsSettings("Zantrel 5");
        writeText("Zantrel 5", kConfigurationValue, "1 " + server_.url("/track"));
    }
    static Event numbered(int n)
    {
        Event event("Editor open", true);
        // The number travels as a property, so intJsonProperty() can read it back from a posted or
        // queued event and show the order.
        event.property("n") = Value(int64_t{n});
        return event;
    }
    // Callbacks that count their calls and wake a waiting test.
    struct Outcomes {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> falseCalls;
        int calls = 0;
        EventCallback callback(int n)
        {
            // The callback holds a bare pointer to this Outcomes, which must therefore outlive
            // every call still to come.
            return [this, n](bool delivered, const std::string&) {
                std::lock_guard<std::mutex> lock(mutex);
                ++calls;
                if (!delivered)
                    falseCalls.push_back(n);
                changed.notify_all();
            };
        }
        bool await(int count)
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate counts calls made before the wait began, so an early callback is not
            // missed. A missing one gives false after 10 seconds instead of hanging the test.
            return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= count; });
        }
    };

    RecordingServer server_;
};

// All but one of the 120 events are queued before the sender starts, so the split into 50, 50 and
// 20 does not depend on timing. flush() adds number 119 and returns true once that last event is
// delivered, so the list of posts is complete when it is read.
TEST_F(StatisticsSender, AliasFirstThenBatchesOfFiftyInOrder)
{
    server_.respond("/track", 200, "1");
    Tracker tracker;
    for (int n = 0; n < 119; ++n)
        ASSERT_TRUE(tracker.trackEvent(numbered(n), nullptr, {}));
    tracker.worker.start();
    EXPECT_TRUE(tracker.flush(numbered(119), nullptr, 10000));

    const auto posts = server_.posts();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].path, "/track");
    EXPECT_EQ(posts[0].contentType, "text/plain; charset=utf-8");
    const web::json::value alias = postedJson(posts[0].body);
    ASSERT_TRUE(alias.is_object());
    EXPECT_EQ(alias.at("event").as_string(), "$create_alias");
    const web::json::object& properties = alias.at("properties").as_object();
    EXPECT_EQ(properties.size(), 3u);
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(properties.at("distinct_id").as_string().rfind("ALIAS", 0), 0u);
    EXPECT_EQ(properties.at("alias").as_string(), deriveDistinctId().second);
    EXPECT_EQ(properties.at("token").as_string(), defaultProjectToken());

    int next = 0;
    const size_t sizes[] = {50, 50, 20};
    for (size_t b = 0; b < 3; ++b) {
        const web::json::value batch = postedJson(posts[b + 1].body);
        ASSERT_TRUE(batch.is_array());
        ASSERT_EQ(batch.size(), sizes[b]);
        for (const web::json::value& event : batch.as_array()) {
            // The counter runs on across the batches: the second must begin at 50 and the third at
            // 100, which proves the order between posts as well as within them.
            EXPECT_EQ(intJsonProperty(event, "n"), next++);
            EXPECT_EQ(event.at("properties").at("token").as_string(), defaultProjectToken());
        }
    }
}

TEST_F(StatisticsSender, FailedPostRequeuesBehindNewerEventsAndATrackEndsThePause)
{
    // The alias is delivered; the first batch is held, then refused.
    server_.respond("/track", 200, "1", {200, 500}, {2});
    statistics_test::FakeStatisticsClock clock(false);
    // Installed before the tracker is built, so that the tracker and its thread are gone before
    // the fake clock is taken away.
    statistics_test::ScopedStatisticsClock scoped(clock);
    Tracker tracker;
    Outcomes outcomes;
    for (int n = 0; n < 50; ++n)
        tracker.trackEvent(numbered(n), nullptr, outcomes.callback(n));
    tracker.worker.start();
    ASSERT_TRUE(server_.awaitPosts(2));
    // Tracked while the first 50 are inside the held post, so this event is alone in the queue
    // when they come back behind it.
    tracker.trackEvent(numbered(1000), nullptr, {});
    server_.release();
    ASSERT_TRUE(outcomes.await(50));
    // Once the sender waits out its 300-second pause, it no longer touches the queue, and the test
    // can inspect it.
    ASSERT_TRUE(clock.awaitWaitOf(int64_t{300} * kTicksPerSecond));
    EXPECT_EQ(outcomes.calls, 50);
    EXPECT_EQ(outcomes.falseCalls.size(), 50u);

    // The limit of 100 exceeds the 51 expected events, so this also empties the queue. The later
    // post then carries event 2000 alone.
    std::vector<QueuedEvent> queued = tracker.store.takeBatch(100);
    ASSERT_EQ(queued.size(), 51u);
    EXPECT_EQ(intJsonProperty(queued[0].json, "n"), 1000);
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(intJsonProperty(queued[size_t(n) + 1].json, "n"), n);
        // A requeued event has neither the token of the refused post nor its callback: the failure
        // was already reported, and a second attempt must not report again.
        EXPECT_FALSE(queued[size_t(n) + 1].json.at("properties").has_field("token"));
        EXPECT_FALSE(queued[size_t(n) + 1].callback);
    }

    // The clock stands still: only the new event can end the 300-second
    // pause.
    Outcomes late;
    tracker.trackEvent(numbered(2000), nullptr, late.callback(2000));
    ASSERT_TRUE(late.await(1));
    EXPECT_TRUE(late.falseCalls.empty());
    // The alias, the refused batch and the late event: the alias is not repeated after a failure.
    EXPECT_EQ(server_.posts().size(), 3u);
}

TEST_F(StatisticsSender, AfterSwitchingOffOnlyTheOptOutLeaves)
{
    server_.respond("/track", 200, "1");
    Tracker tracker;
    Outcomes outcomes;
    for (int n = 0; n < 3; ++n)
        tracker.trackEvent(numbered(n), nullptr, outcomes.callback(n));
    // The three callbacks run inside this call, before any sender exists, which is why the count
    // can be checked without waiting.
    tracker.switchTransfersOff();
    EXPECT_EQ(outcomes.calls, 3);
    // A refused event is reported by the return value alone; its callback is not called, so the
    // count stays at 3.
    EXPECT_FALSE(tracker.trackEvent(numbered(9), nullptr, outcomes.callback(9)));
    tracker.worker.start();
    // The stop drains the queue until its deadline.
    tracker.worker.stop(statisticsClock().now() + 10 * kTicksPerSecond);

    const auto posts = server_.posts();
    // A single post also means that no alias goes out ahead of the opt-out.
    ASSERT_EQ(posts.size(), 1u);
    const web::json::value batch = postedJson(posts[0].body);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch.at(0).at("event").as_string(), "Opt out");
    EXPECT_EQ(outcomes.calls, 3);
}

TEST_F(StatisticsSender, StopOfAThreadThatNeverStartedReturnsAtOnce)
{
    EventStore store;
    RequestContext context;
    WorkerThread worker(store, context);
    // The deadline lies 100 seconds ahead, so a stop that waited for a thread would visibly stall
    // the test.
    worker.stop(statisticsClock().now() + 100 * kTicksPerSecond);
    worker.start(); // the thread still starts once
    worker.stop(0);
}

TEST_F(StatisticsSender, UnusableUrlsSendNothing)
{
    for (const char* url : {"nothing", "ftp://127.0.0.1/x", "http://", "file:///tmp/x", ""})
        EXPECT_FALSE(isUsableHttpUrl(url)) << url;
    EXPECT_TRUE(isUsableHttpUrl(server_.url("/track")));
    RequestContext context;
    // The callback must stay silent for an unusable URL, both during post() and during the
    // cancelAll() that follows.
    context.post("nothing", "x", [](bool, const std::string&) { ADD_FAILURE() << "called"; });
    context.cancelAll(0);
    EXPECT_TRUE(server_.posts().empty());
}

} // namespace
