// Disk-family instruments through the import round trip: a SampleCell
// instrument over two WAV samples, a Kurzweil object file with its sample
// words and an Ensoniq instrument file with its waves, written by python3 struct from the byte layouts
// (data/disk_converters.py). Each loaded zone holds the key and velocity
// rectangle of the source's map, the root its map or sample gives and the
// sample's frames.
#include "import_round_trip.h"

#include "engine/model/loop.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace import_e2e {
namespace {

constexpr uint32_t kSampleCellType = 227;
constexpr uint32_t kKurzweilType = 212;
constexpr uint32_t kEnsoniqType = 192;
const std::string kDiskBuilder = "tests/import_e2e/data/disk_converters.py";

class DiskConvertersRoundTrip : public ImportRoundTrip {
protected:
    fs::path source(const std::string& jobs, const std::string& out)
    {
        zt::writeFile(dir / "jobs.json", jobs);
        return buildSource(kDiskBuilder, { "jobs.json" }, out);
    }
};

TEST_F(DiskConvertersRoundTrip, SampleCellMapArrivesAsItsRectangles)
{
    // Keys up to 59: velocities 0-63 play Low (root 48), 64-127 High (root
    // 50); keys 60-84 play High (root 72). A lone instrument plays from key
    // 21 on.
    const fs::path ins = source(R"([{"kind": "samplecell", "out": "Keys.ins",
        "samples": [{"name": "Low.wav", "frames": 400}, {"name": "High.wav", "frames": 300}], "slots": [0, 1],
        "keys": [{"note": 59, "vel": [{"start": 0, "slot0": 0, "root": 48}, {"start": 8, "slot0": 1, "root": 50}]},
                 {"note": 84, "vel": [{"start": 0, "slot0": 1, "root": 72}]}]}])",
        "Keys.ins");
    const std::vector<LoadedInstrument> instruments = convert(ins, kSampleCellType);
    ASSERT_EQ(instruments.size(), 1u);
    // The engine plays velocities from 1: the map's 0 arrives as 1. Each
    // velocity record keeps a group of its own.
    expectZones(instruments[0],
        { { .lowKey = 21, .highKey = 59, .lowVelocity = 1, .highVelocity = 63, .rootKey = 48, .sample = "Low.wav",
              .frames = 400 },
            { .lowKey = 21, .highKey = 59, .lowVelocity = 64, .highVelocity = 127, .rootKey = 50,
                .sample = "High.wav", .frames = 300, .group = 1 },
            { .lowKey = 60, .highKey = 84, .lowVelocity = 1, .highVelocity = 127, .rootKey = 72,
                .sample = "High.wav", .frames = 300, .group = 2 } });
}

TEST_F(DiskConvertersRoundTrip, KurzweilProgramArrivesOverItsLayerKeys)
{
    // One program, one layer on keys 36-59 whose keymap plays sample 200
    // (root 60, 60 words, looped from word 21) at every velocity.
    const fs::path krz = source(R"([{"kind": "kurzweil", "out": "Grand.krz",
        "programs": [{"id": 1, "name": "GRAND", "layers": [{"low": 36, "high": 59, "keymap": 1}]}],
        "keymaps": [{"id": 1, "sample": 200}],
        "samples": [{"id": 200, "name": "ONE", "root": 60, "frames": 60, "loop": 21}]}])",
        "Grand.krz");
    const std::vector<LoadedInstrument> instruments = convert(krz, kKurzweilType);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.filename(), "GRAND.zqi");
    expectZones(instruments[0],
        { { .lowKey = 36, .highKey = 59, .lowVelocity = 1, .highVelocity = 127, .rootKey = 60,
            .loopMode = BLoop::kModeUntilEnd, .loopStart = 21, .loopEnd = 59, .sample = "ONE.wav", .frames = 60 } });
}

TEST_F(DiskConvertersRoundTrip, EnsoniqLayerArrivesOverItsKeyRanges)
{
    // One layer in every patch select, played at velocities 20-110: wave 1
    // (root 48, 200 words) on keys 21-59, wave 2 (root 72, 150 words) on
    // keys 60-84.
    const fs::path efe = source(R"([{"kind": "ensoniq", "out": "Strings.efe",
        "layers": [{"number": 0, "velocities": [20, 110], "keys": [[1, 21, 59], [2, 60, 84]]}],
        "waves": [{"number": 1, "name": "VIOLA", "root": 48, "words": 200},
                  {"number": 2, "name": "CELLO", "root": 72, "words": 150}]}])",
        "Strings.efe");
    const std::vector<LoadedInstrument> instruments = convert(efe, kEnsoniqType);
    ASSERT_EQ(instruments.size(), 1u);
    expectZones(instruments[0],
        { { .lowKey = 21, .highKey = 59, .lowVelocity = 20, .highVelocity = 110, .rootKey = 48,
              .sample = "VIOLA.wav", .frames = 200 },
            { .lowKey = 60, .highKey = 84, .lowVelocity = 20, .highVelocity = 110, .rootKey = 72,
                .sample = "CELLO.wav", .frames = 150 } });
}

} // namespace
} // namespace import_e2e
