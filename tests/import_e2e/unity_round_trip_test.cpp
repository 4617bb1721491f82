// A Unity bank of two programs (the third file version without "EWBR",
// sox-made samples) through the import round trip: each program arrives as
// an instrument whose zones hold the zone records' keys, velocities and
// roots over the samples the module extracted (one group per multisample);
// a single bank sample
// arrives as an instrument of one zone over the whole keyboard.
#include "import_round_trip.h"

#include "engine/model/loop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace import_e2e {
namespace {

constexpr const char* kUnityBuilder = "sampleimport/formats/unity/tests/data/make_unity.py";
constexpr uint32_t kUnityBankType = 275;
constexpr uint32_t kUnitySampleType = 370;

TEST_F(ImportRoundTrip, UnityProgramsArriveWithTheirZoneRecords)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    const fs::path source = buildSource(kUnityBuilder, { "two-programs", "Bank.uds" }, "Bank.uds");
    const std::vector<LoadedInstrument> instruments = convert(source, kUnityBankType);
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[0].file.filename(), "Grand Piano.zqi");
    expectZones(instruments[0], {
        { .lowKey = 0, .highKey = 59, .rootKey = 48, .loopMode = BLoop::kModeUntilEnd, .loopStart = 10, .loopEnd = 200,
          .sample = "Low C.wav", .frames = 300 },
        { .lowKey = 60, .highKey = 127, .rootKey = 72, .sample = "High C.wav", .frames = 200 },
    });
    EXPECT_EQ(instruments[1].file.filename(), "Warm Pad.zqi");
    expectZones(instruments[1], {
        { .lowKey = 36, .highKey = 84, .highVelocity = 63, .rootKey = 60, .sample = "Pad.wav", .frames = 250 },
        { .lowKey = 36, .highKey = 84, .lowVelocity = 66, .rootKey = 62, .sample = "Pad.wav", .frames = 250,
          .group = 1 },
    });
}

TEST_F(ImportRoundTrip, AUnitySampleBecomesOneZoneOverTheKeyboard)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    const fs::path source = buildSource(kUnityBuilder, { "two-programs", "Bank.uds" }, "Bank.uds");
    // The builder names where it put each sample record.
    const zt::CommandResult layout = zt::runCommand("cd '" + dir.path().string() + "' && python3 '"
                                                    + (zt::sourceDir() / kUnityBuilder).string()
                                                    + "' two-programs Bank.uds");
    ASSERT_EQ(layout.exitCode, 0) << layout.output;
    std::istringstream lines(layout.output);
    uint32_t record = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("samples ", 0) == 0)
            record = static_cast<uint32_t>(std::stoul(line.substr(8)));
    ASSERT_GT(record, 0u);

    MorvexWrapperData item;
    item.sourcePath = source.string();
    item.typeCode = kUnitySampleType;
    item.location = record;
    item.displayName = "Low C";
    const std::vector<LoadedInstrument> instruments = convert(item);
    ASSERT_EQ(instruments.size(), 1u);
    expectZones(instruments[0], { { .rootKey = 60, .loopMode = BLoop::kModeUntilEnd, .loopStart = 10, .loopEnd = 200,
                                    .sample = "Low C.wav", .frames = 300 } });
}

} // namespace
} // namespace import_e2e
