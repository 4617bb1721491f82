// The offline cache: kept events written at the end, trimmed to the limit
// without cutting a session at the front, and loaded back as cached.

#include "services/statistics/event_store.h"
#include "services/statistics/statistics_json.h"
#include "testsupport/test_support.h"
#include "varave/gp/text_encoding.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qv::tovk;

// Fills a queue with numbered events, writes it to a cache file in a temporary folder and checks
// what the file holds or what a load brings back. The fixture sets the store up with a limit of
// 1500 and "Session ID" as the property that groups events, which the trimming relies on. Writing
// empties the queue, so one store can serve several rounds within a test. A separate Python
// process reads the written numbers, so the check does not lean on the client's own JSON code.
class StatisticsCache : public ::testing::Test {
protected:
    StatisticsCache() { store_.setOfflineCache(QV::GP::toWideString(file_.string()), 1500, "Session ID"); }

    void track(int index, std::optional<int64_t> session, bool keep = true)
    {
        // With keep false the event is queued like the others but left out when the cache is
        // written.
        Event event("Editor open", keep);
        event.property("n") = Value(int64_t{index});
        if (session)
            event.property("Session ID") = Value(*session);
        store_.enqueue(event, nullptr, {});
    }
    // The file as python's json module reads it: the "n" of each element.
    std::string numbersInFile() const
    {
        // The output is the element count, then the first and the last "n", so one string shows
        // both size and order; an empty array would give "0 -1 -1".
        const zt::CommandResult r = zt::runCommand(
            "python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); "
            "print(len(a), a[0][\"properties\"][\"n\"] if a else -1, a[-1][\"properties\"][\"n\"] if a else -1)' '" +
            file_.string() + "'");
        EXPECT_EQ(r.exitCode, 0);
        return r.output;
    }

    zt::TempDir dir_;
    std::filesystem::path file_ = dir_ / "offlineCache";
    // Declared last because the constructor body needs file_, which in turn needs dir_; members
    // are initialised in this order.
    EventStore store_;
};

TEST_F(StatisticsCache, NoFileLoadsNothingAndTheEndWritesTheKeptEvents)
{
    store_.loadOfflineCache();
    EXPECT_EQ(store_.queueLength(), 0u);
    store_.writeOfflineCache();
    EXPECT_EQ(zt::readTextFile(file_), "[]");

    track(1, std::nullopt);
    track(2, std::nullopt, false);
    track(3, std::nullopt);
    store_.writeOfflineCache();
    EXPECT_EQ(store_.queueLength(), 0u);
    // Event 2 was tracked with keep false, so two events remain, running from 1 to 3.
    EXPECT_EQ(numbersInFile(), "2 1 3\n");
}

TEST_F(StatisticsCache, TrimDropsTheWholeSessionCutAtTheFront)
{
    struct Case {
        std::optional<int64_t> sessionOfDropped; // of the 100th oldest (index 99)
        const char* expected;
    };
    // 1,600 events; 100 must go. The 100th and 101st oldest share a session,
    // the 102nd starts another.
    const Case cases[] = {{7, "1499 101 1599\n"}, {std::nullopt, "1500 100 1599\n"}, {0, "1500 100 1599\n"}};
    // With 7, index 99 is the last that must go and index 100 shares its session, so it goes too:
    // 1499 events are left, from 101. Without a session, or with session 0, the two are not
    // treated as a group, and exactly 100 go.
    for (const Case& c : cases) {
        for (int i = 0; i < 1600; ++i) {
            std::optional<int64_t> session = i < 99 ? std::optional<int64_t>(3) : std::optional<int64_t>(9);
            if (i == 99 || i == 100)
                session = c.sessionOfDropped;
            track(i, session);
        }
        store_.writeOfflineCache();
        EXPECT_EQ(numbersInFile(), c.expected);
    }
}

TEST_F(StatisticsCache, LoadedEventsAreMarkedCachedAndFollowTheFileOrder)
{
    // Only "a" and "c" are usable: an empty name or properties that are not an object drop that
    // element alone. "Was cached" is 0 in the file, so the 1 expected below must come from the
    // load.
    zt::writeFile(file_, std::string(R"([{"event":"a","properties":{"Was cached":0,"n":1}},)"
                                     R"({"event":"","properties":{}},{"event":"b","properties":[]},)"
                                     R"({"event":"c","properties":{"n":2}}])"));
    store_.loadOfflineCache();
    std::vector<QueuedEvent> loaded = store_.takeBatch(50);
    ASSERT_EQ(loaded.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(intJsonProperty(loaded[i].json, "n"), int32_t(i + 1));
        EXPECT_EQ(loaded[i].json.at("properties").at("Was cached").as_number().to_uint64(), 1u);
        EXPECT_TRUE(loaded[i].keepWhenUndelivered);
    }
}

TEST_F(StatisticsCache, FilesThatAreNotArraysOfEventsLoadNothingAndAreReplaced)
{
    // Two bytes over the size limit, because of the brackets.
    const std::string tooLarge = "[" + std::string(kMaxOfflineCacheBytes, ' ') + "]";
    for (const std::string& text : {std::string(R"({"event":"a","properties":{}})"),
                                    std::string(R"([{"event":"a","properties":{}}, 3])"),
                                    std::string(R"([{"event":"a","properties":{}})"), tooLarge}) {
        // One element that is no object rejects the whole array, its good first event included,
        // and so does a missing closing bracket.
        zt::writeFile(file_, text);
        store_.loadOfflineCache();
        EXPECT_EQ(store_.queueLength(), 0u) << text.substr(0, 40);
        store_.writeOfflineCache();
        EXPECT_EQ(zt::readTextFile(file_), "[]");
    }
}

TEST_F(StatisticsCache, NoCacheWithoutPathOrLimitAndNoFolderIsMade)
{
    EventStore store;
    store.setOfflineCache(QV::GP::toWideString((dir_ / "missing" / "offlineCache").string()), 1500, "Session ID");
    store.enqueue(Event("a", true), nullptr, {});
    store.writeOfflineCache();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));

    store.setOfflineCache(QV::GP::toWideString(file_.string()), 0, "Session ID");
    store.enqueue(Event("a", true), nullptr, {});
    store.writeOfflineCache();
    EXPECT_FALSE(std::filesystem::exists(file_));
}

} // namespace
