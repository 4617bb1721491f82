// Sample items and kits through the import round trip: a sample inside a
// Kurzweil object file and an Ensoniq instrument file becomes an instrument
// of one zone over the whole keyboard, rooted and looped as the item's
// header says; an LM-4 kit, a Zorazid kit and a Drovane map over sox-made
// samples arrive with the keys, velocities and roots their sources give.
#include "import_round_trip.h"

#include "engine/model/loop.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

// The script's first argument picks the format it writes and the second is the folder it writes
// into; the rest describe the item or kit.
constexpr const char* kItemsBuilder = "sampleimport/formats/items/tests/data/items_builder.py";

TEST_F(ImportRoundTrip, SampleItemsBecomeOneZoneRootedAndLoopedAsTheirHeaders)
{
    const std::string folder = dir.path().string();
    runBuilder(kItemsBuilder, { "kurzweil", folder, "200", "50", "22675", "0", "48" });
    // The 64 comes back as the root and 20 to 60 as the loop of the "wave.efe" case, within a
    // sample of 100 frames.
    runBuilder(kItemsBuilder, { "ensoniq", folder, "100", "2", "1", "64", "20", "60" });
    struct Case {
        const char* file;
        uint32_t type;
        uint32_t offset;
        const char* name;
        LoadedZone zone;
    };
    // The loop of "sample.krz" ends at 199, the last of its 200 frames counted from zero. Key and
    // velocity ranges are left at LoadedZone's defaults.
    const Case cases[] = {
        { "sample.krz", 245, 32, "Piano",
          { .rootKey = 48, .loopMode = BLoop::kModeUntilEnd, .loopStart = 49, .loopEnd = 199, .sample = "Piano.wav",
            .frames = 200 } },
        { "wave.efe", 81, 512, "Bell",
          { .rootKey = 64, .loopMode = BLoop::kModeUntilEnd, .loopStart = 20, .loopEnd = 60, .sample = "Bell.wav",
            .frames = 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The path alone does not say which sample is meant, so location gives the item's offset
        // in the file. The display name also names the sample file: "Piano" is expected as
        // "Piano.wav".
        MorvexWrapperData item;
        item.sourcePath = (dir / c.file).string();
        item.typeCode = c.type;
        item.location = c.offset;
        item.displayName = c.name;
        const std::vector<LoadedInstrument> instruments = convert(item);
        // A wrong count ends the test here, so instruments[0] is not read from an empty vector.
        ASSERT_EQ(instruments.size(), 1u);
        expectZones(instruments[0], { c.zone });
    }
}

class KitRoundTrip : public ImportRoundTrip {
protected:
    // Mono sox samples of `frames` frames at 44.1 kHz.
    void samples(const fs::path& folder, const std::vector<std::pair<std::string, int>>& files)
    {
        // An existing folder is no error, so the test's own folder can be passed as well.
        fs::create_directories(folder);
        for (const auto& [name, frames] : files) {
            // The "s" after the number makes sox count samples instead of seconds: "500s" gives
            // 500 frames. The single quotes keep a folder such as "kit samples" one shell
            // argument, and 2>&1 brings sox's error text into made.output.
            const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c 1 '" + (folder / name).string() +
                                                          "' synth " + std::to_string(frames) + "s sine 220 2>&1");
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
    }
};

TEST_F(KitRoundTrip, KitsAndMapsArriveWithTheirKeysVelocitiesAndRoots)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    const std::string folder = dir.path().string();

    samples(dir / "Samples", { { "kick.wav", 500 }, { "snare.wav", 300 } });
    // The snare record's 1,100 and 38,40 arrive as velocities 1 to 100 and keys 38 to 40.
    runBuilder(kItemsBuilder, { "lm4", folder,
                                "LM4 Kit|v1|Samples\\|0,0,0,36,0,kick.wav,1,127,36,36,1,1,0,1,0|"
                                "0,0,0,38,0,snare.wav,1,100,38,40,1,1,0,1,0" });
    std::vector<LoadedInstrument> kit = convert(dir / "kit.txt", 281);
    ASSERT_EQ(kit.size(), 1u);
    expectZones(kit[0], {
        { .lowKey = 36, .highKey = 36, .rootKey = 36, .sample = "kick.wav", .frames = 500 },
        { .lowKey = 38, .highKey = 40, .highVelocity = 100, .rootKey = 38, .sample = "snare.wav", .frames = 300,
          .group = 1 },
    });

    samples(dir / "kit samples", { { "kick.wav", 500 }, { "snare.wav", 300 } });
    // A key range is followed by its layers, each written as sample, low velocity, high velocity
    // and root. Keys 38 to 39 have two layers, the snare up to 90 and the kick from 91, so two
    // ranges give three zones, and both layers share group 1.
    runBuilder(kItemsBuilder, { "zorazid", folder, "36-36/kick.wav:1:127:36|38-39/snare.wav:1:90:38/kick.wav:91:127:38" });
    kit = convert(dir / "kit.tqk1", 263);
    ASSERT_EQ(kit.size(), 1u);
    expectZones(kit[0], {
        { .lowKey = 36, .highKey = 36, .rootKey = 36, .sample = "kick.wav", .frames = 500, .group = 0 },
        { .lowKey = 38, .highKey = 39, .highVelocity = 90, .rootKey = 38, .sample = "snare.wav", .frames = 300,
          .group = 1 },
        { .lowKey = 38, .highKey = 39, .lowVelocity = 91, .rootKey = 38, .sample = "kick.wav", .frames = 500,
          .group = 1 },
    });

    samples(dir.path(), { { "low.wav", 400 }, { "high.wav", 200 } });
    // An entry gives a file and its key range but no root; the zones are expected to be rooted at
    // their lowest keys, 36 and 60.
    runBuilder(kItemsBuilder, { "drovane", folder, "new", "little", "400", "ext:low.wav:36:59,ext:high.wav:60:127" });
    kit = convert(dir / "map.map", 221);
    ASSERT_EQ(kit.size(), 1u);
    expectZones(kit[0], {
        { .lowKey = 36, .highKey = 59, .rootKey = 36, .sample = "low.wav", .frames = 400 },
        { .lowKey = 60, .highKey = 127, .rootKey = 60, .sample = "high.wav", .frames = 200 },
    });
}

} // namespace
} // namespace import_e2e
