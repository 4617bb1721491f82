// The system properties every event carries once the client started with
// system information.

#include "services/statistics/event_store.h"
#include "services/statistics/statistics_json.h"
#include "services/statistics/system_info.h"
#include "services/statistics/tests/statistics_fake_clock.h"
#include "services/statistics/tests/statistics_test_support.h"
#include "varave/gp/volumes.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

using namespace qv::tovk;
using StatisticsSystemInfo = statistics_test::FreshStatisticsRegistry;

// Properties are merged into an event when it is queued, so one event is passed through the store
// to see them. The queue must be empty beforehand, or takeBatch(1) would return an older event.
web::json::value trackedProperties(EventStore& store)
{
    store.enqueue(Event("Editor open", true), nullptr, {});
    std::vector<QueuedEvent> batch = store.takeBatch(1);
    return batch.at(0).json.at("properties");
}

// Made-up facts with odd remainders and mixed volumes, so that each conversion to MiB or GiB and
// the choice of volumes shows in the result.
TEST_F(StatisticsSystemInfo, PropertiesFromTheFacts)
{
    SystemInfoFacts facts;
    facts.osName = "linux";
    facts.osVersion[0] = 6;
    facts.osVersion[1] = 1;
    facts.osVersion[2] = 12;
    facts.architecture = 2;
    facts.deviceKind = 2;
    facts.cpuName = "Test CPU";
    facts.cpuLogical = 8;
    // The 12345 bytes above 16 GiB are less than one MiB and must vanish: 16384 is expected.
    facts.memoryBytes = (uint64_t{16} << 30) + 12345;
    facts.gpuNames = {"Card A", "Card B"};
    // One byte short of a MiB gives 0, so sizes are cut off and not rounded. The list keeps the
    // order of the names.
    facts.gpuMemoryBytes = {uint64_t{3} << 20, (uint64_t{1} << 20) - 1};
    // Each entry holds the kind, the free and the total size, in KiB. Only the two fixed volumes
    // count: free is 1048576 + 524288 = 1572864 KiB, or 1.5 GiB, and total is 4194304 + 1048576 =
    // 5242880 KiB, or 5 GiB.
    facts.volumes = {{QV::GP::kVolumeFixed, 1048576, 4194304},
                     {QV::GP::kVolumeNetwork, 1u << 30, 1u << 30},
                     {QV::GP::kVolumeFixed, 524288, 1048576}};
    EventStore store;
    setSystemInfoProperties(store, qv::commons::VersionNumber(5, 6, 6, 9), 1, facts);
    const web::json::value p = trackedProperties(store);
    EXPECT_EQ(p.at("App flavour").as_string(), "Beta");
    // The build is the fourth part of the version number passed in.
    EXPECT_EQ(p.at("App version build").as_number().to_int64(), 9);
    EXPECT_EQ(p.at("TOVK version").as_string(), "1.3.2");
    EXPECT_EQ(p.at("OS name").as_string(), "linux");
    EXPECT_EQ(p.at("OS version micro").as_number().to_int64(), 12);
    EXPECT_EQ(p.at("OS architecture").as_string(), "x64");
    EXPECT_EQ(p.at("Device type").as_string(), "Laptop");
    EXPECT_EQ(p.at("RAM size (MiB)").as_number().to_int64(), 16384);
    EXPECT_EQ(p.at("GPU count").as_number().to_int64(), 2);
    EXPECT_EQ(jsonText(p.at("GPU names")), R"(["Card A","Card B"])");
    EXPECT_EQ(jsonText(p.at("GPU memory sizes (MiB)")), "[3,0]");
    EXPECT_EQ(p.at("Disk count").as_number().to_int64(), 2);
    EXPECT_DOUBLE_EQ(p.at("Disk free (GiB)").as_double(), 1.5);
    EXPECT_DOUBLE_EQ(p.at("Disk total (GiB)").as_double(), 5.0);
    EXPECT_EQ(p.at("Hashing").as_string(), "machine");
    // The same identifier that the sender's first post gives as the alias.
    EXPECT_EQ(p.at("distinct_id").as_string(), deriveDistinctId().second);
    EXPECT_EQ(p.at("TOVK machine id").as_string(), machineId());
    EXPECT_TRUE(p.at("Session ID").as_number().is_int64());
}

// The empty cases: each property is still present, with an empty text, an empty list or a zero, so
// a reader of the events need not handle a missing one.
TEST_F(StatisticsSystemInfo, UnknownFlavourHeadlessMachineAndNoFixedDisks)
{
    SystemInfoFacts facts;
    // Neither network nor removable volumes count as disks, which leaves the count and both sums
    // at zero.
    facts.volumes = {{QV::GP::kVolumeNetwork, 100, 200}, {QV::GP::kVolumeRemovable, 100, 200}};
    EventStore store;
    setSystemInfoProperties(store, qv::commons::VersionNumber(5, 6, 6, 0), 7, facts);
    const web::json::value p = trackedProperties(store);
    EXPECT_EQ(p.at("App flavour").as_string(), "");
    EXPECT_EQ(p.at("GPU count").as_number().to_int64(), 0);
    EXPECT_EQ(jsonText(p.at("GPU names")), "[]");
    EXPECT_EQ(jsonText(p.at("GPU memory sizes (MiB)")), "[]");
    EXPECT_EQ(p.at("Disk count").as_number().to_int64(), 0);
    // The sum stays a floating-point number even at zero, so the property does not change its JSON
    // type between machines.
    EXPECT_TRUE(p.at("Disk free (GiB)").is_double());
    EXPECT_EQ(p.at("Disk free (GiB)").as_double(), 0.0);
    EXPECT_EQ(p.at("Disk total (GiB)").as_double(), 0.0);
    EXPECT_EQ(p.at("Device type").as_string(), "unknown");
}

TEST_F(StatisticsSystemInfo, TimeIsTheMomentOfTracking)
{
    // The extra 9999999 ticks are part of a second and must be dropped: the expected time is still
    // 1700000000.
    statistics_test::FakeStatisticsClock clock(false, int64_t{1700000000} * kTicksPerSecond + 9999999);
    statistics_test::ScopedStatisticsClock scoped(clock);
    EventStore store;
    setSystemInfoProperties(store, qv::commons::VersionNumber(5, 6, 6, 0), 0, SystemInfoFacts{});
    store.enqueue(Event("Editor open", true), nullptr, {});
    // Moves the clock between queueing and taking. A time read only when the batch is taken would
    // be 1700000100.
    clock.advance(100 * kTicksPerSecond);
    const std::vector<QueuedEvent> batch = store.takeBatch(1);
    EXPECT_EQ(batch.at(0).json.at("properties").at("time").as_number().to_int64(), 1700000000);
}

// Compares the gathered facts with what the uname command prints, an independent source for the
// same values.
TEST(StatisticsSystemFacts, GatheredFromThePlatformFacts)
{
    const SystemInfoFacts facts = gatherSystemInfoFacts();
    // The system as uname(1) names it, and its kernel release: the first
    // three numbers of "6.1.0-18-amd64", the fourth 0.
    const zt::CommandResult name = zt::runCommand("uname -s");
    const zt::CommandResult release = zt::runCommand("uname -r");
    ASSERT_EQ(name.exitCode, 0);
    ASSERT_EQ(release.exitCode, 0);
    std::string lower;
    // Stops at the newline that ends the output. The cast is needed because std::tolower is
    // undefined for negative char values.
    for (char c : name.output.substr(0, name.output.find('\n')))
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(facts.osName, lower);
    EXPECT_EQ(facts.osName, "linux");
    uint32_t parts[3] = {0, 0, 0};
    // Numbers that sscanf cannot match keep their initial 0, so a release with only two numbers
    // compares as x.y.0.0.
    std::sscanf(release.output.c_str(), "%u.%u.%u", &parts[0], &parts[1], &parts[2]);
    EXPECT_EQ(std::vector<uint32_t>(facts.osVersion, facts.osVersion + 4),
              (std::vector<uint32_t>{parts[0], parts[1], parts[2], 0}))
        << release.output;
    // The code that the properties show as "x64", so this test expects to run on such a machine.
    EXPECT_EQ(facts.architecture, 2);
    // The two lists belong together by index. Both may be empty on a machine without a graphics
    // card.
    EXPECT_EQ(facts.gpuMemoryBytes.size(), facts.gpuNames.size());
    EXPECT_GT(facts.cpuLogical, 0u);
    EXPECT_GT(facts.memoryBytes, 0u);
}

} // namespace
