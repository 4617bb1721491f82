// SoundFont 2 banks through the import round trip: every zone of a preset
// arrives in the loaded instrument with the keys, velocities, root, tuning
// and loop its bank gives it.
#include "import_round_trip.h"

#include "database/patch_inspection.h"
#include "engine/model/loop.h"

#include <gtest/gtest.h>

namespace import_e2e {
namespace {

constexpr uint32_t kSoundFontType = 206;

TEST_F(ImportRoundTrip, SoundFontZonesArriveWithTheirKeysRootsTuningAndLoops)
{
    const fs::path bank = buildSource("tests/import_e2e/data/round_trip_soundfont.py", { "Map.sf2" }, "Map.sf2");
    const std::vector<LoadedInstrument> instruments = convert(bank, kSoundFontType);
    ASSERT_EQ(instruments.size(), 1u);
    const LoadedInstrument& map = instruments[0];
    EXPECT_EQ(map.file.stem(), "Map");
    expectZones(map, {
        { .lowKey = 0, .highKey = 59, .lowVelocity = 1, .highVelocity = 100, .rootKey = 48, .tuneCents = 25.0,
          .loopMode = BLoop::kModeUntilEnd, .loopStart = 8, .loopEnd = 291, .sample = "Low.wav", .frames = 300 },
        { .lowKey = 0, .highKey = 59, .lowVelocity = 101, .highVelocity = 127, .rootKey = 50, .tuneCents = 0.0,
          .loopMode = BLoop::kModeOff, .sample = "Low.wav", .frames = 300, .group = 1 },
        // Both looping sample modes play their loop to the end of the note.
        { .lowKey = 60, .highKey = 127, .lowVelocity = 1, .highVelocity = 127, .rootKey = 72, .tuneCents = -90.0,
          .loopMode = BLoop::kModeUntilEnd, .loopStart = 8, .loopEnd = 191, .sample = "High.wav",
          .frames = 200, .group = 2 },
    });
    // Groups named by their velocity ranges while those differ.
    EXPECT_EQ(map.groups, (std::vector<std::string> { "VEL: 0-100", "VEL: 101-127", "Group 3" }));
    EXPECT_EQ(map.file.parent_path(), converted() / "Map") << "one folder named after the bank";
    EXPECT_EQ(map.zones[0].samplePath, map.zones[1].samplePath) << "one sample file for both zones";
    EXPECT_TRUE(fs::is_regular_file(map.zones[0].samplePath)) << map.zones[0].samplePath;

    // The browser's info bar reads the counts from the file's header: they
    // are those the loaded instrument holds.
    QV::DB::PatchInfo info;
    uint8_t header[222];
    ASSERT_TRUE(QV::DB::inspectPatchFile(e2e::enginePath(map.file), info, header));
    EXPECT_EQ(info.groupCount, map.groups.size());
    EXPECT_EQ(info.zoneCount, map.zones.size());
    // And the total sample size: the two files' data once each, as the
    // program's own save of this instrument would give.
    ASSERT_GT(map.zones[0].dataBytes, 0);
    EXPECT_EQ(info.totalSampleSize, double(map.zones[0].dataBytes + map.zones[2].dataBytes));
}

} // namespace
} // namespace import_e2e
