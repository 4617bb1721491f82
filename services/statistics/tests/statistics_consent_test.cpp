// The transfer choice, the anonymous identifiers and the session marker.

#include "services/statistics/tests/statistics_test_support.h"
#include "services/statistics/tracker.h"

#include <filesystem>
#include <set>

namespace {

using namespace qv::tovk;
using StatisticsConsent = statistics_test::FreshStatisticsRegistry;

// Checks the registry values behind the user's choice and identity: whether transfers are allowed,
// which identifier stands for the user, and whether the last session ended. Most tests write
// values under the application's key or a tool's key, call the client and compare what it returns
// or stores. The switching test goes through the shared tracker instead, whose queue outlives a
// single test. The fixture gives each test a fresh registry, and code that moves or deletes the
// registry's folder must close the store around that step.
constexpr const char* kApp = "Zantrel 5";

TEST_F(StatisticsConsent, StoredChoiceUnderTheApplicationWinsOverShared)
{
    struct Case {
        std::optional<int32_t> shared, application;
        int32_t state;
    };
    // The application's value wins in both directions, and a value other than 0 or 1, here 7,
    // counts as on. No stored choice is a state of its own, yet it allows transfers.
    const Case cases[] = {{std::nullopt, std::nullopt, kTransferNoChoice},
                          {0, std::nullopt, kTransferOff},
                          {0, 1, kTransferOn},
                          {1, 0, kTransferOff},
                          {std::nullopt, 7, kTransferOn}};
    for (const Case& c : cases) {
        // Closed before its folder is deleted, so that the next access starts from an empty
        // registry and not from the preceding case's values.
        platform::registry::closeStore();
        std::filesystem::remove_all(dir_.path() / "config");
        if (c.shared)
            writeInt(kSharedSubKey, kAllowTransferValue, *c.shared);
        if (c.application)
            writeInt(kApp, kAllowTransferValue, *c.application);
        setStatisticsSettings(kApp);
        EXPECT_EQ(readTransferState(), c.state);
        EXPECT_EQ(isStatisticsTransferAllowed(), c.state != kTransferOff);
    }
}

TEST_F(StatisticsConsent, SwitchingOffQueuesOneOptOutAndDropsTheRest)
{
    setStatisticsSettings(kApp);
    EventStore& store = tracker().store;
    // The tracker is shared by the whole process, so events queued earlier are taken out before
    // counting.
    store.takeBatch(SIZE_MAX);
    int calls = 0;
    // Starts as true so that the false expected below can only come from the callback.
    bool delivered = true;
    ASSERT_TRUE(tracker().trackEvent(Event("Editor open", true), nullptr, [&](bool ok, const std::string&) {
        ++calls;
        delivered = ok;
    }));

    setStatisticsTransferAllowed(false);
    EXPECT_EQ(readInt(kApp, kAllowTransferValue), 0);
    // The queued event is dropped, and its callback is told so once, with false.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(delivered);
    // Switching off again is no change, so it must not queue a second "Opt out".
    setStatisticsTransferAllowed(false);
    std::vector<QueuedEvent> queued = store.takeBatch(SIZE_MAX);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].json.at("event").as_string(), "Opt out");

    // Off, tracking is refused and the callback never called.
    EXPECT_FALSE(tracker().trackEvent(Event("Editor close", true), nullptr, [&](bool, const std::string&) { ++calls; }));
    setStatisticsTransferAllowed(true);
    EXPECT_EQ(readInt(kApp, kAllowTransferValue), 1);
    // Neither the refused event nor switching on left anything in the queue.
    EXPECT_EQ(store.queueLength(), 0u);
    EXPECT_EQ(calls, 1);
}

TEST_F(StatisticsConsent, UserNamesDifferingInCaseGiveOneIdentifier)
{
    setStatisticsSettings(kApp);
    writeText(kInstallerToolSubKey, "LastLoggedInUsername", "Ann.Example");
    const auto [source, id] = deriveDistinctId();
    EXPECT_EQ(source, "user");
    // "UID" + SHA-256 of the salt and the lower-cased name, as openssl
    // computes it.
    const zt::CommandResult digest =
        zt::runCommand(std::string("printf '%s' '") + kDistinctIdSalt + "ann.example' | openssl dgst -sha256 -r");
    ASSERT_EQ(digest.exitCode, 0);
    // With -r openssl prints the digest first, so its 64 hexadecimal digits are the start of the
    // output.
    EXPECT_EQ(id, "UID" + digest.output.substr(0, 64));

    // The second tool's name is used when the first has none.
    writeText(kInstallerToolSubKey, "LastLoggedInUsername", "");
    // An empty first name counts as none, and the different case must still give the same
    // identifier.
    writeText(kAccountToolSubKey, "Username", "ANN.EXAMPLE");
    EXPECT_EQ(deriveDistinctId(), std::make_pair(std::string("user"), id));
}

TEST_F(StatisticsConsent, WithoutUserNameTheStoredIdentifierServes)
{
    setStatisticsSettings(kApp);
    const auto first = deriveDistinctId();
    EXPECT_EQ(first.first, "machine");
    const std::optional<std::string> stored = readText(kApp, kDistinctIdValue);
    ASSERT_TRUE(stored);
    // 36 characters is the length of a UUID in text form with its hyphens.
    EXPECT_EQ(stored->size(), 36u);
    EXPECT_EQ(deriveDistinctId(), first);
    const std::string machine = machineId();
    EXPECT_EQ(machine.size(), 36u);
    EXPECT_NE(machine, *stored);
    EXPECT_EQ(machineId(), machine);
}

TEST_F(StatisticsConsent, RegistryRefusingWritesGivesANewRandomIdentifierEachTime)
{
    // A file where the user hive's folder should be: nothing can be read or
    // written.
    zt::writeFile(dir_.path() / "blocked", std::string("x"));
    zt::ScopedEnv blocked("XDG_CONFIG_HOME", (dir_.path() / "blocked").c_str());
    // Closed after the variable has changed, so that the registry is opened anew at the blocked
    // path.
    platform::registry::closeStore();
    setStatisticsSettings(kApp);
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        const auto [source, id] = deriveDistinctId();
        EXPECT_EQ(source, "random");
        ids.insert(id);
    }
    // A set drops duplicates, so three entries mean that no identifier was repeated.
    EXPECT_EQ(ids.size(), 3u);
    // The machine identifier has no random fallback: when it cannot be stored, it is empty.
    EXPECT_EQ(machineId(), "");
    // Closed again so that the blocked store is not still open when a later test begins.
    platform::registry::closeStore();
}

TEST_F(StatisticsConsent, SessionMarkerTellsAnAbortedSession)
{
    {
        SessionMarker first(kApp);
        EXPECT_FALSE(first.previousSessionAborted());
        EXPECT_EQ(readInt(kApp, kSessionValue), 1);
        // A session that began while the marker still stands (the first
        // never ended) finds it aborted and leaves the value.
        SessionMarker second(kApp);
        EXPECT_TRUE(second.previousSessionAborted());
        EXPECT_EQ(readInt(kApp, kSessionValue), 1);
    }
    // Both markers have been destroyed, which sets the value to 0; the next one therefore finds a
    // finished session.
    EXPECT_EQ(readInt(kApp, kSessionValue), 0);
    SessionMarker clean(kApp);
    EXPECT_FALSE(clean.previousSessionAborted());
}

TEST(StatisticsIdentifiers, AliasIsAFreshUuidText)
{
    const std::string a = makeAliasId();
    // Five letters of "ALIAS" plus the 36 characters of a UUID.
    EXPECT_EQ(a.size(), 41u);
    EXPECT_EQ(a.rfind("ALIAS", 0), 0u);
    EXPECT_NE(a, makeAliasId());
}

} // namespace
