/*
 * Checks how host details are cleaned up, how usage statistics are started and ended, and how the
 * paths of the REX library are built. A recording client stands in for the statistics service and
 * logs the calls in order, so start and end can be compared as whole sequences. The statistics
 * start and the search for the maker's folder each happen once per process. For that reason one
 * test alone starts the statistics, and the last test runs this program again as a child process
 * from another folder.
 */
#include "engine/settings/startup_services.h"

#include "engine/paths/program_folders.h"

#include "services/statistics/application_statistics.h"
#include "varave/gp/text_encoding.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A host name that is blank after trimming also drops the version, as the "2.5" row shows, while a
// missing version does not drop the name.
TEST(HostInfo, BlanksAreTrimmedAndTypeZeroKeepsNoTexts)
{
    const struct {
        int32_t type;
        const char* name;
        const char* version;
        const char* keptName;
        const char* keptVersion;
    } cases[] = {
        {0, "Some Host", "1.0", "", ""},
        {3, "  \t ", "2.5", "", ""},
        {3, "  Stage Host \t", "\t 10.2 ", "Stage Host", "10.2"},
        {2, "Tracker", "", "Tracker", ""},
        {7, "Other", "x", "Other", "x"},
    };
    for (const auto& c : cases) {
        const BHostInfo info(c.type, c.name, c.version);
        EXPECT_EQ(info.plugInType(), c.type);
        EXPECT_EQ(info.hostName(), c.keptName) << c.name;
        EXPECT_EQ(info.hostVersion(), c.keptVersion) << c.name;
    }
    // Type 7 has no text here although BHostInfo keeps its name and version: the number is not
    // checked when the host is recorded.
    const std::map<int32_t, std::string> names = {{0, "Standalone"}, {1, "AAX"}, {2, "AU"}, {3, "VST"},
                                                  {4, ""},           {-1, ""},   {7, ""}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(pluginTypeText(type), name) << type;
}

// Records what the statistics start and stop hand to the client.
class RecordingStatisticsClient : public qv::tovk::StatisticsClientCalls {
public:
    void setSendStartEventOnInit(bool send) override { log.push_back("start event on init " + std::to_string(send)); }
    void setSendEndEventOnShutdown(bool send) override
    {
        log.push_back("end event on shutdown " + std::to_string(send));
    }
    void setOfflineCache(const std::u16string& path, uint64_t limit) override
    {
        cachePath = QV::GP::toUTF8String(path);
        log.push_back("offline cache " + std::to_string(limit));
    }
    void start(const std::string& name, const qv::commons::VersionNumber& version, int32_t flavour,
               bool withSystemInformation) override
    {
        log.push_back("start " + name + " " + qv::commons::VersionNumber::toString(version, 4) + " " + std::to_string(flavour) + " " +
                      std::to_string(withSystemInformation));
    }
    void registerProvider(const std::string& name, qv::tovk::PropertyProvider provider) override
    {
        providers[name] = std::move(provider);
    }
    void track(const qv::tovk::Event& event) override { log.push_back("track " + describe(event)); }
    bool flush(const qv::tovk::Event& event, uint32_t timeoutMs) override
    {
        log.push_back("flush " + describe(event) + " " + std::to_string(timeoutMs));
        // Reports a flush that did not succeed, so the test also shows that the shutdown follows
        // all the same.
        return false;
    }
    void shutdown() override { log.push_back("shutdown"); }
    bool transferAllowed() override { return allowed; }
    void setTransferAllowed(bool value) override { allowed = value; }

    // Writes only the keys of the properties, so the expected log does not depend on their values.
    static std::string describe(const qv::tovk::Event& event)
    {
        std::string text = event.name();
        for (const auto& [key, value] : event.properties())
            text += " [" + key + "]";
        return text;
    }
    // Calls the provider at the time of the check, as a client would. An unregistered name makes
    // at() throw, which fails the test.
    std::string provided(const std::string& name) { return providers.at(name)(nullptr).asText(); }

    std::vector<std::string> log;
    // Kept out of the log because it depends on the folders of the machine, while the log is
    // compared word for word.
    std::string cachePath;
    std::map<std::string, qv::tovk::PropertyProvider> providers;
    // Starts as true, so a false answer later can only come from allowStatisticsTransfer()
    // reaching the client.
    bool allowed = true;
};

// The start runs once per process: this suite is the only one that starts it.
TEST(StartupServices, StatisticsStartOnceAndEndEvenWithTransfersOff)
{
    RecordingStatisticsClient client;
    qv::tovk::setStatisticsClientCalls(&client);
    allowStatisticsTransfer(false);
    EXPECT_FALSE(statisticsTransferAllowed());

    initUsageStatistics("Zantrel 5", HostDescription(3, " Stage Host ", " 10.2 "));
    // The second start must leave no trace: the log holds a single start, and the host stays the
    // first one, with its blanks trimmed.
    initUsageStatistics("Other", HostDescription(1, "Another", "9"));
    EXPECT_EQ(client.log, (std::vector<std::string>{"start event on init 0", "end event on shutdown 0",
                                                    "offline cache 1500", "start Zantrel 5 5.6.6.0 0 1",
                                                    "track Application start [Abnormal termination]"}));
    EXPECT_EQ(hostPlugInTypeName(), "VST");
    EXPECT_EQ(hostName(), "Stage Host");
    EXPECT_EQ(hostVersion(), "10.2");
    EXPECT_EQ(client.provided("PlugIn Type"), "VST");
    EXPECT_EQ(client.provided("Host name"), "Stage Host");
    EXPECT_EQ(client.provided("Host version"), "10.2");

    const fs::path usageData = fs::path(nativeText(localAppDataFolder())) / "UsageData";
    EXPECT_EQ(client.cachePath, (usageData / "offlineCache").string());
    // Searching backwards from position 0 can match only at the very beginning, so this is a test
    // for a prefix. XDG_DATA_HOME has to be set for this test.
    EXPECT_EQ(client.cachePath.rfind(std::getenv("XDG_DATA_HOME"), 0), 0u) << "below the private local data";
    EXPECT_TRUE(fs::is_directory(usageData));

    // Emptied so that the next comparison covers only the calls made at the end.
    client.log.clear();
    finishUsageStatistics();
    EXPECT_EQ(client.log, (std::vector<std::string>{"flush Application end 10000", "shutdown"}));
    // The client is a local object, so its pointer is withdrawn before it goes out of scope.
    qv::tovk::setStatisticsClientCalls(nullptr);
}

// The texts below the folder this program is installed in, each cut to the
// 1,023 characters its buffer holds.
TEST(StartupServices, RexLibraryPathsAreBuffersOfTheirOwn)
{
    const char* release = rexLibraryPath();
    const char* beta = rexLibraryPathBeta();
    const char* debug = rexLibraryPathDebug();
    // Both sides are char pointers, so these checks compare addresses and not texts.
    EXPECT_NE(release, beta);
    EXPECT_NE(beta, debug);
    EXPECT_EQ(rexLibraryPath(), release) << "the same buffer on each call";
    // A program at /x/bin/prog has its maker's folder at /x/share/Quorvane.
    const std::string maker =
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "Quorvane").string();
    EXPECT_EQ(std::string(release), (maker + "/REX Shared Library 64.dll").substr(0, 1023));
    EXPECT_EQ(std::string(beta), (maker + "/REX Shared Library 64 Beta.dll").substr(0, 1023));
    EXPECT_EQ(std::string(debug), (maker + "/REX Shared Library 64 Debug.dll").substr(0, 1023));
    ::testing::Test::RecordProperty("releaseLength", int(std::strlen(release)));
}

// The maker's folder is found once per process from where the program is
// installed: this test program, linked below a folder deep enough, runs the
// test above with texts longer than the buffers.
TEST(StartupServices, RexLibraryPathsPastTheirBuffersAreCut)
{
    zt::TempDir dir;
    fs::path prefix = dir.path();
    // Each round adds a slash and 200 characters, which keeps single names below the usual limit
    // of 255 bytes. The result has 1000 to 1200 characters, and the 41 added by the shortest
    // library path take it past 1023.
    while (prefix.string().size() < 1000)
        prefix /= std::string(200, 'q');
    fs::create_directories(prefix / "bin");
    ASSERT_GT((prefix / "share" / "Quorvane" / "REX Shared Library 64.dll").string().size(), 1023u);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path linked = prefix / "bin" / self.filename();
    std::error_code otherDevice;
    // A symbolic link would not do, because /proc/self/exe names the file it points to and the old
    // folder would be found again. A hard link cannot cross file systems, so the copy is the
    // fallback.
    fs::create_hard_link(self, linked, otherDevice);
    if (otherDevice)
        fs::copy_file(self, linked);
    const fs::path report = dir.path() / "report.json";
    const zt::CommandResult r = zt::runCommand("'" + linked.string() +
                                               "' --gtest_filter=StartupServices.RexLibraryPathsAreBuffersOfTheirOwn"
                                               " --gtest_output=json:'" + report.string() + "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code alone is not enough, since a filter that matches no test also ends with 0.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
    // The child's comparison would pass for short paths too. The recorded length of 1023 shows
    // that the text was really cut.
    const std::string json = zt::readTextFile(report);
    EXPECT_NE(json.find("\"releaseLength\": \"1023\""), std::string::npos) << json;
}

} // namespace
