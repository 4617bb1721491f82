// EXS24 instruments through the import round trip: the zones of two groups
// over sample files made by sox arrive in the loaded instrument with the
// keys, velocities, roots, tuning and loops of their zone records, and a
// zone on an output of its own leaves its group for a group named after
// that output.
#include "import_round_trip.h"

#include "engine/model/loop.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

constexpr uint32_t kExsType = 225;

TEST_F(ImportRoundTrip, ExsZonesArriveAsTheirRecordsAndAnOwnOutputSplitsItsGroup)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    for (const auto& [name, frames] : { std::pair { "low.wav", 1000 }, std::pair { "high.wav", 800 } }) {
        const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c 1 " + (dir / name).string() +
                                                      " synth " + std::to_string(frames) + "s sine 440 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    const std::string folder = dir.path().string();
    // Zone 2 plays on output code 1 (outputs 3-4), the Pads group on code 2
    // (5-6), the other zones on their group's output. Groups of equal
    // settings are one group in the instrument, so the two differ in
    // their outputs.
    zt::writeFile(dir / "jobs.json", R"([{"out": "Organ.exs",
        "zones": [
          {"low": 36, "high": 47, "root": 40, "group": 0, "sample": 0, "end": 1000, "loop": [100, 900]},
          {"low": 48, "high": 59, "root": 52, "fine": -20, "group": 0, "sample": 1, "end": 800},
          {"low": 60, "high": 71, "root": 64, "group": 0, "sample": 0, "end": 1000, "output": 1},
          {"low": 36, "high": 59, "root": 48, "group": 1, "sample": 1, "end": 800, "loop": [0, 400]},
          {"low": 60, "high": 127, "root": 72, "group": 1, "sample": 0, "end": 1000}],
        "groups": [{"name": "Keys"}, {"name": "Pads", "output": 2, "lowvel": 64, "highvel": 127}],
        "samples": [{"name": "low.wav", "folder": ")" + folder + R"("},
                    {"name": "high.wav", "folder": ")" + folder + R"("}]}])");
    const fs::path source =
        buildSource("sampleimport/formats/exs/tests/data/exs_builder.py", { "jobs.json" }, "Organ.exs");
    const std::vector<LoadedInstrument> instruments = convert(source, kExsType);
    ASSERT_EQ(instruments.size(), 1u);
    const LoadedInstrument& organ = instruments[0];
    ASSERT_EQ(organ.zones.size(), 5u);
    ASSERT_EQ(organ.groups.size(), 3u);
    EXPECT_EQ(organ.groups[0], "Keys Main");
    // The instrument's groups come in the order their first zones do.
    EXPECT_EQ(organ.groups[1], "Keys 3-4") << "the zone on its own output leaves its group";
    EXPECT_EQ(organ.groups[2], "Pads 5-6") << "named after its output once a group was split";
    expectZones(organ, {
        { .lowKey = 36, .highKey = 47, .lowVelocity = 1, .rootKey = 40, .loopMode = BLoop::kModeUntilEnd,
          .loopStart = 100, .loopEnd = 899, .sample = "low.wav", .frames = 1000, .group = 0 },
        { .lowKey = 48, .highKey = 59, .lowVelocity = 1, .rootKey = 52, .tuneCents = -20.0, .sample = "high.wav",
          .frames = 800, .group = 0 },
        { .lowKey = 60, .highKey = 71, .lowVelocity = 1, .rootKey = 64, .sample = "low.wav", .frames = 1000,
          .group = 1 },
        { .lowKey = 36, .highKey = 59, .lowVelocity = 64, .rootKey = 48, .loopMode = BLoop::kModeUntilEnd,
          .loopStart = 0, .loopEnd = 399, .sample = "high.wav", .frames = 800, .group = 2 },
        { .lowKey = 60, .highKey = 127, .lowVelocity = 64, .rootKey = 72, .sample = "low.wav", .frames = 1000,
          .group = 2 },
    });
    EXPECT_EQ(organ.zones[0].samplePath, dir / "low.wav") << "the samples are played where they lie";
}

} // namespace
} // namespace import_e2e
