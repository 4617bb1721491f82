// The statistics configuration: the file, the stored form, the newest
// version kept, and its download from a loopback server.

#include "services/statistics/statistics_configuration.h"
#include "services/statistics/tests/statistics_test_support.h"
#include "services/statistics/tracker.h"

#include <sstream>

namespace {

using namespace qv::tovk;
using statistics_test::RecordingServer;

// Checks how a statistics configuration is read, kept and put to use: the option text is parsed, a
// parsed one may replace the registry text, and the effective one joins that text with a project
// token. The stored form is the version, a space and the address, and the tests write it by hand
// to set up older and newer states. The last test runs the whole path with a tracker that
// downloads the text from a loopback server and then delivers an event.
class StatisticsConfiguration : public statistics_test::FreshStatisticsRegistry {
protected:
    void SetUp() override
    {
        // The base class prepares the fresh registry first; the settings are then pointed at the
        // application whose key the tests read.
        FreshStatisticsRegistry::SetUp();
        setStatisticsSettings(kApp);
    }
    static constexpr const char* kApp = "Zantrel 5";
    std::optional<std::string> stored() const { return readText(kApp, kConfigurationValue); }
};

TEST(StatisticsConfigurationFile, ParsesTheTwoOptionsAndRejectsAnyFault)
{
    struct Case {
        const char* text;
        bool accepted;
        const char* url;
        int32_t version;
    };
    // The version is read as an unsigned 32-bit number: 4294967295 is accepted and becomes -1 as
    // int32_t, while 4294967296 is refused. An address needs http or https and something after the
    // slashes, and an option may appear once only.
    const Case cases[] = {
        {"# comment\nTrackingServiceURL=https://stats.example/track\nVersion=3\n", true, "https://stats.example/track", 3},
        {"Version = 12\n", true, "keep", 12},
        {"", true, "keep", -1},
        {"Version=4294967295\n", true, "keep", -1},
        {"TrackingServiceURL=http://127.0.0.1:8/x\nVersion=3\nSomething=1\n", false, "keep", -1},
        {"Version=3\nVersion=4\n", false, "keep", -1},
        {"Version\n", false, "keep", -1},
        {"Version=-1\n", false, "keep", -1},
        {"Version=4294967296\n", false, "keep", -1},
        {"Version=3x\n", false, "keep", -1},
        {"TrackingServiceURL=file:///etc/passwd\n", false, "keep", -1},
        {"TrackingServiceURL=javascript:alert(1)\n", false, "keep", -1},
        {"TrackingServiceURL=https://\n", false, "keep", -1},
        {"TrackingServiceURL=nothing\n", false, "keep", -1},
    };
    for (const Case& c : cases) {
        // The preset values show that refused text changes nothing, even when valid lines precede
        // the faulty one, as with "Something=1" after a good address and version.
        Configuration configuration;
        configuration.serviceUrl = "keep";
        configuration.version = -1;
        std::istringstream in(c.text);
        EXPECT_EQ(parseStatisticsConfig(in, configuration), c.accepted) << c.text;
        EXPECT_EQ(configuration.serviceUrl, c.url) << c.text;
        EXPECT_EQ(configuration.version, c.version) << c.text;
    }
}

TEST_F(StatisticsConfiguration, NewerOrEqualVersionReplacesTheStoredOne)
{
    EXPECT_FALSE(stored());
    // The middle field, empty here, is the project token; it is not part of the stored text.
    const Configuration three{"https://three.example/t", "", 3};
    storeConfigurationIfNewer(three);
    EXPECT_EQ(stored(), "3 https://three.example/t");

    writeText(kApp, kConfigurationValue, "2 https://two.example/t");
    storeConfigurationIfNewer(three);
    EXPECT_EQ(stored(), "3 https://three.example/t");

    writeText(kApp, kConfigurationValue, "4 https://four.example/t");
    storeConfigurationIfNewer(three);
    EXPECT_EQ(stored(), "4 https://four.example/t");

    const Configuration effective = effectiveConfiguration();
    EXPECT_EQ(effective.serviceUrl, "https://four.example/t");
    EXPECT_EQ(effective.version, 4);
    // The token does not come from the registry, since the stored text has only a version and an
    // address.
    EXPECT_EQ(effective.projectToken, defaultProjectToken());
    EXPECT_EQ(effective.projectToken.size(), 32u);
}

TEST_F(StatisticsConfiguration, EffectiveConfigurationWithoutStoredOneAndWithTheSecondToken)
{
    Configuration effective = effectiveConfiguration();
    EXPECT_EQ(effective.serviceUrl, "nothing");
    EXPECT_EQ(effective.version, 0);
    // A version without an address is valid stored text: the version counts, and the address reads
    // as "nothing", as it does when nothing is stored.
    writeText(kApp, kConfigurationValue, "7");
    chooseSecondProjectToken(true);
    effective = effectiveConfiguration();
    // Switched back before the checks, so that the choice does not carry over into other tests.
    chooseSecondProjectToken(false);
    EXPECT_EQ(effective.serviceUrl, "nothing");
    EXPECT_EQ(effective.version, 7);
    EXPECT_EQ(effective.projectToken, secondProjectToken());
    EXPECT_NE(secondProjectToken(), defaultProjectToken());
}

// The download goes to the loopback server; whether the sender started is
// seen from an event it delivers there.
TEST_F(StatisticsConfiguration, DownloadStoresOnlyGoodNewerFilesAndAlwaysStartsTheSender)
{
    RecordingServer server;
    server.respond("/track", 200, "1");
    zt::ScopedEnv configServer("ZANTREL_STATISTICS_CONFIG_SERVER", server.base().c_str());
    struct Case {
        int status;
        std::string body;
        const char* stored;
    };
    const std::string track = server.url("/track");
    // The first two texts would replace the address if they were taken: one comes with status 404,
    // the other has an unknown option. Each expected prefix ends with the space that stands before
    // the address.
    const Case cases[] = {
        {404, "TrackingServiceURL=http://127.0.0.1:1/other\nVersion=9\n", "1 "},
        {200, "TrackingServiceURL=http://127.0.0.1:1/other\nVersion=1\nUnknown=2\n", "1 "},
        {200, "TrackingServiceURL=" + track + "\nVersion=3\n", "3 "},
    };
    for (const Case& c : cases) {
        // Version 1 with the reachable address is put back for each case, so the event can be
        // delivered even when the download brings nothing usable.
        writeText(kApp, kConfigurationValue, "1 " + track);
        server.respond(kConfigurationPath, c.status, c.body);
        Tracker local;
        local.init(qv::commons::VersionNumber(5, 6, 6, 0), 0, false);
        // The flush returns true only if the event was delivered within 10 s, which needs a
        // running sender. The sender waits for the download to finish, so the registry can be read
        // right after it.
        EXPECT_TRUE(local.flush(Event("Editor open", true), nullptr, 10000)) << c.body;
        EXPECT_EQ(stored(), c.stored + track) << c.body;
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The first request received is the download, ahead of any event.
    EXPECT_EQ(requests.front().method, "GET");
    EXPECT_EQ(requests.front().path, "/tracking.cfg");
}

} // namespace
