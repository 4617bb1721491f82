// The client's start and stop: in processes of their own (the program
// session of tests/driver) where the whole process is the subject, and on a
// tracker of the test's own otherwise.

#include "services/statistics/application_statistics.h"
#include "services/statistics/statistics_names.h"
#include "services/statistics/tests/statistics_test_support.h"
#include "services/statistics/tracker.h"
#include "varave/gp/text_encoding.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>

namespace {

using namespace qv::tovk;
using statistics_test::postedJson;
using statistics_test::RecordingServer;

// A loopback address where nothing listens.
std::string closedLoopbackUrl()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 from the zero initialisation lets the system choose a free port; getsockname below
    // fills in the number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // The socket never listened and is closed by now, so a connection to this port is refused at
    // once instead of timing out.
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Gives the tests two ways to run a session: session() starts the driver program as a child
// process, and a test can also build its own Tracker. Both use the same registry and the same
// cache file, which the helpers then read back by event name.
class StatisticsLifecycle : public statistics_test::FreshStatisticsRegistry {
protected:
    zt::CommandResult session(const std::string& arguments)
    {
        // The child process works on the same registry files. Closing before it runs lets it find
        // what the test wrote, and closing after it makes the test read what the child stored.
        platform::registry::closeStore();
        // The driver is expected in the same folder as the test program, wherever the tests are
        // started from.
        const auto driver = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "statistics_session";
        zt::CommandResult r = zt::runCommand("'" + driver.string() + "' '" + appData_.string() + "' " + arguments);
        platform::registry::closeStore();
        return r;
    }
    // The event names in the cache file, in order.
    std::vector<std::string> cachedEvents() const
    {
        std::vector<std::string> names;
        // Parsing throws when the file is missing or empty, so a caller that expects no events
        // still needs a written "[]".
        const web::json::value cache = web::json::value::parse(zt::readTextFile(cacheFile_));
        for (const web::json::value& event : cache.as_array())
            names.push_back(event.at("event").as_string());
        return names;
    }
    std::vector<web::json::value> postedEvents(const RecordingServer& server) const
    {
        std::vector<web::json::value> events;
        for (const auto& post : server.posts()) {
            const web::json::value body = postedJson(post.body);
            // Event batches are posted as arrays; a post with any other JSON adds no events to the
            // list.
            if (body.is_array())
                for (const web::json::value& event : body.as_array())
                    events.push_back(event);
        }
        return events;
    }

    // Uses dir_ of the base class, which is constructed before this member.
    std::filesystem::path appData_ = dir_ / "appdata";
    // The driver gets only appData_; the client puts its cache below it, so this path must match
    // the client's own folder and file name.
    std::filesystem::path cacheFile_ = appData_ / "UsageData" / "offlineCache";
};

TEST_F(StatisticsLifecycle, UnreachableServiceCostsTheFlushLimitAndKeepsTheEventsInTheCache)
{
    zt::ScopedEnv server("ZANTREL_STATISTICS_CONFIG_SERVER", closedLoopbackUrl().c_str());
    // The fake clock lets the 10 s limit pass at once and makes the driver print its main thread's
    // waits.
    const zt::CommandResult r = session("session 3 fake-clock");
    ASSERT_EQ(r.exitCode, 0);
    // The stop waited on the program's thread only for "Application end":
    // 10 s, which passed.
    EXPECT_EQ(r.output, "wait 10000 1\n");
    // The start event is first and the end event last, so the cache keeps the order of tracking.
    const std::vector<std::string> expected = {"Application start", "Editor open", "Editor open", "Editor open",
                                               "Application end"};
    EXPECT_EQ(cachedEvents(), expected);

    // The next session, with the service back, sends them first, marked as
    // cached, and then its own.
    RecordingServer reachable;
    // The child learns the service address only through this download; the variable below names
    // just the configuration server.
    reachable.respond("/tracking.cfg", 200, "TrackingServiceURL=" + reachable.url("/track") + "\nVersion=1\n");
    reachable.respond("/track", 200, "1");
    zt::ScopedEnv back("ZANTREL_STATISTICS_CONFIG_SERVER", reachable.base().c_str());
    ASSERT_EQ(session("session 0").exitCode, 0);
    const std::vector<web::json::value> posted = postedEvents(reachable);
    // Five events from the cache, plus the start and the end of a session that tracks none of its
    // own.
    ASSERT_EQ(posted.size(), 7u);
    for (size_t i = 0; i < posted.size(); ++i) {
        const std::string name = posted[i].at("event").as_string();
        // Indexes 0 to 4 are the cached events in their old order, 5 and 6 the new session's.
        EXPECT_EQ(name, i < 5 ? expected[i] : i == 5 ? "Application start" : "Application end");
        EXPECT_EQ(intJsonProperty(posted[i], "Was cached"), i < 5 ? 1 : 0) << i;
    }
}

TEST_F(StatisticsLifecycle, WithoutAConfigurationServerNothingLeavesAndTheEventsAreKept)
{
    zt::ScopedEnv noServer("ZANTREL_STATISTICS_CONFIG_SERVER", nullptr);
    // With a server built in, clearing the variable does not leave the client without one, so the
    // case cannot be set up.
    if (!configurationServer().empty())
        GTEST_SKIP() << "this build names a configuration server: " << configurationServer();
    // A service address stored by an earlier session that had a server.
    RecordingServer stored;
    // This server would answer, so an empty request list shows that the client did not try it, not
    // that it failed to reach it.
    stored.respond("/track", 200, "1");
    writeText("Zantrel 5", kConfigurationValue, "1 " + stored.url("/track"));

    const zt::CommandResult r = session("session 2 fake-clock");
    ASSERT_EQ(r.exitCode, 0);
    // No wait line at all: without a configuration server the stop does not spend the 10 s on the
    // end event.
    EXPECT_EQ(r.output, "") << "the stop waits for nothing";
    EXPECT_EQ(cachedEvents(), (std::vector<std::string>{"Application start", "Editor open", "Editor open",
                                                        "Application end"}));
    EXPECT_TRUE(stored.requests().empty());
}

TEST_F(StatisticsLifecycle, CrashLeavesTheMarkerAndTheNextStartTellsOfIt)
{
    RecordingServer server;
    server.respond("/tracking.cfg", 200, "TrackingServiceURL=" + server.url("/track") + "\nVersion=1\n");
    server.respond("/track", 200, "1");
    zt::ScopedEnv configServer("ZANTREL_STATISTICS_CONFIG_SERVER", server.base().c_str());

    // The driver leaves through std::_Exit(3), which runs no destructors, so the marker keeps its
    // 1.
    EXPECT_EQ(session("crash").exitCode, 3);
    EXPECT_EQ(readInt("Zantrel 5", kSessionValue), 1);
    EXPECT_FALSE(std::filesystem::exists(cacheFile_)); // the crash wrote no cache: nothing was loaded
    // This session finds the marker at 1 and reports it, then ends normally and sets it to 0; the
    // one after it must report nothing.
    ASSERT_EQ(session("session 0").exitCode, 0);
    EXPECT_EQ(readInt("Zantrel 5", kSessionValue), 0);
    ASSERT_EQ(session("session 0").exitCode, 0);

    std::vector<int32_t> abnormal;
    std::vector<std::string> names;
    for (const web::json::value& event : postedEvents(server)) {
        names.push_back(event.at("event").as_string());
        if (names.back() == "Application start") {
            abnormal.push_back(intJsonProperty(event, "Abnormal termination"));
            EXPECT_EQ(event.at("properties").at("PlugIn Type").as_string(), "Standalone");
            EXPECT_EQ(event.at("properties").at("App name").as_string(), "Quorvane");
        }
    }
    // One entry for each delivered "Application start": 1 from the session after the crash, 0 from
    // the last.
    EXPECT_EQ(abnormal, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(names, (std::vector<std::string>{"Application start", "Application end", "Application start",
                                               "Application end"}));
    // Everything was delivered, so the last stop wrote an empty array.
    EXPECT_EQ(cachedEvents(), std::vector<std::string>{});
}

TEST_F(StatisticsLifecycle, EndEventUndeliveredWithinTheGraceLandsInTheCache)
{
    setStatisticsSettings("Zantrel 5");
    // An address that refuses connections, so neither event can be delivered.
    writeText("Zantrel 5", kConfigurationValue, "1 " + closedLoopbackUrl() + "/track");
    // Writing the cache makes no folder; without this one the events would be lost and there would
    // be no file to read.
    std::filesystem::create_directories(cacheFile_.parent_path());
    Tracker tracker;
    tracker.store.setOfflineCache(QV::GP::toWideString(cacheFile_.string()), kOfflineCacheLimit, "Session ID");
    tracker.trackEvent(Event("Editor open", true), nullptr, {});
    // The sender is started directly and not through init(), so there is no download and no
    // "Application start" in the queue.
    tracker.worker.start();
    tracker.shutdown();
    // The end event was not tracked here: shutdown() adds it, and it lands behind the event that
    // was already waiting.
    EXPECT_EQ(cachedEvents(), (std::vector<std::string>{"Editor open", "Application end"}));
}

TEST_F(StatisticsLifecycle, WithTransfersOffNothingIsFetchedSentOrKept)
{
    RecordingServer server;
    server.respond("/tracking.cfg", 200, "TrackingServiceURL=" + server.url("/track") + "\nVersion=1\n");
    server.respond("/track", 200, "1");
    zt::ScopedEnv configServer("ZANTREL_STATISTICS_CONFIG_SERVER", server.base().c_str());
    setStatisticsSettings("Zantrel 5");
    writeInt("Zantrel 5", kAllowTransferValue, 0);
    std::filesystem::create_directories(cacheFile_.parent_path());
    // Stands for events kept by an earlier session in which transfers were still allowed.
    zt::writeFile(cacheFile_, std::string(R"([{"event":"Editor open","properties":{}}])"));

    Tracker tracker;
    tracker.store.setOfflineCache(QV::GP::toWideString(cacheFile_.string()), kOfflineCacheLimit, "Session ID");
    tracker.init(qv::commons::VersionNumber(5, 6, 6, 0), 0, true);
    // Starting with transfers off deletes the old cache instead of loading it.
    EXPECT_FALSE(std::filesystem::exists(cacheFile_));
    // Tracking is refused, so the flush fails and leaves nothing in the queue.
    EXPECT_FALSE(tracker.flush(makeApplicationEndEvent(), nullptr, 10000));
    EXPECT_EQ(tracker.store.queueLength(), 0u);
    tracker.shutdown();
    // The stop writes no file either, not even the empty array that a session with transfers on
    // leaves.
    EXPECT_FALSE(std::filesystem::exists(cacheFile_));
    EXPECT_TRUE(server.requests().empty());
}

// The program's whole session with transfers switched off: nothing is
// fetched or sent, and nothing of the session is stored (no identifiers, no
// session marker, no cache), not even by a session that ends in a crash.
TEST_F(StatisticsLifecycle, WithTransfersOffAProgramSessionStoresAndSendsNothing)
{
    RecordingServer server;
    server.respond("/tracking.cfg", 200, "TrackingServiceURL=" + server.url("/track") + "\nVersion=1\n");
    server.respond("/track", 200, "1");
    zt::ScopedEnv configServer("ZANTREL_STATISTICS_CONFIG_SERVER", server.base().c_str());
    // Set before the child starts, because the choice has to be in force from its first step.
    writeInt("Zantrel 5", kAllowTransferValue, 0);
    for (const char* mode : {"session 2", "crash"}) {
        SCOPED_TRACE(mode);
        session(mode);
        for (const char* name : {"tovk-machine-id", "tovk-distinct-id"})
            EXPECT_FALSE(readText("Zantrel 5", name).has_value()) << name;
        // The value must be absent, not 0: a 0 would mean that a marker had been written and then
        // ended.
        EXPECT_FALSE(readInt("Zantrel 5", "tovk-init").has_value());
        EXPECT_FALSE(std::filesystem::exists(cacheFile_));
    }
    EXPECT_TRUE(server.requests().empty());
    // Allowed, the same session stores its identifiers and ends its marker.
    writeInt("Zantrel 5", kAllowTransferValue, 1);
    ASSERT_EQ(session("session 1").exitCode, 0);
    EXPECT_TRUE(readText("Zantrel 5", "tovk-machine-id").has_value());
    // Here 0 is right: the marker was set at the start and ended at the stop.
    EXPECT_EQ(readInt("Zantrel 5", "tovk-init"), 0);
    EXPECT_FALSE(server.requests().empty());
}

} // namespace

namespace {

TEST_F(StatisticsLifecycle, ShutdownCancelsTheConfigurationDownloadAndTheSenderNeverStarts)
{
    RecordingServer server;
    server.respond("/track", 200, "1");
    // The status list is empty and request 1 is held, so the download stays unanswered until
    // release().
    server.respond("/tracking.cfg", 200, "TrackingServiceURL=" + server.url("/track") + "\nVersion=1\n", {}, {1});
    zt::ScopedEnv configServer("ZANTREL_STATISTICS_CONFIG_SERVER", server.base().c_str());
    setStatisticsSettings("Zantrel 5");
    std::filesystem::create_directories(cacheFile_.parent_path());
    {
        Tracker tracker;
        tracker.store.setOfflineCache(QV::GP::toWideString(cacheFile_.string()), kOfflineCacheLimit, "Session ID");
        tracker.init(qv::commons::VersionNumber(5, 6, 6, 0), 0, false);
        // Without this wait the shutdown could come before the download had begun, and there would
        // be nothing to cancel.
        ASSERT_TRUE(server.awaitRequests(1));
        // Should the cancel fail, the held answer comes after 5 s and the
        // sender would start.
        std::promise<void> stopped;
        // The thread owns the future and uses the server by reference, so it has to be joined
        // before the server goes out of scope.
        std::thread release([&, done = stopped.get_future()] {
            done.wait_for(std::chrono::seconds(5));
            server.release();
        });
        tracker.shutdown();
        // Ends the thread's wait early, so a cancel that works does not cost the full 5 s.
        stopped.set_value();
        release.join();
    }
    // Checked after the tracker is gone, when it can no longer send anything.
    EXPECT_TRUE(server.posts().empty());
    // The held answer was never taken in, so no configuration was stored.
    EXPECT_FALSE(readText("Zantrel 5", kConfigurationValue));
    // init() queued the start and shutdown() the end; with no sender running, both went into the
    // cache.
    EXPECT_EQ(cachedEvents(), (std::vector<std::string>{"Application start", "Application end"}));
}

} // namespace
