// Akai sources through the import round trip: an S3000 volume image of two
// programs with a stereo pair, an S5000 multi of two programs over sample
// files made by sox, and an MPC1000 program over sox-made samples. The
// loaded instruments hold the keygroups' key and velocity ranges, the
// samples' roots and loops.
#include "import_round_trip.h"

#include "engine/import/sample_import_session.h"
#include "engine/model/bank.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

// Each test writes a jobs.json into its temporary directory, lets the python builder turn it into
// an Akai source, runs the import and compares the zones the engine loaded with literal
// expectations. Volumes and single programs go through the inherited convert, while a multi goes
// through convertMulti, which collects the reported files and walks the engine's rack itself.
// Where a job refers to samples by name only, the sox helper has to write them before the import
// runs. A field left out of an expected zone keeps LoadedZone's default.
const std::string kAkaiBuilder = "sampleimport/formats/akai_convert/tests/data/akai_convert_builder.py";

class AkaiRoundTrip : public ImportRoundTrip {
protected:
    // The programs of every multi file (".zqm") the conversion reports, as
    // the engine loads them, with the keys, velocities, root and sample of
    // each zone.
    std::vector<LoadedInstrument> convertMulti(const fs::path& source, uint32_t typeCode)
    {
        MorvexWrapperData item;
        item.sourcePath = source.string();
        item.typeCode = typeCode;
        item.translate = 1;
        item.destProgramPath = converted().string();
        // Programs and samples share one destination folder.
        item.destSamplePath = converted().string();
        SampleImportFlags flags;
        flags.convert = true;
        std::vector<fs::path> files;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result. After a failed import the code below still runs over whatever files were
        // collected.
        EXPECT_TRUE(RunSampleImport(item, flags, nullptr, nullptr,
            [](const MorvexWrapperData* items, int count, void* user) {
                // The lambda captures nothing, so the file list reaches it through the user
                // pointer. Reported items of other type codes are passed over.
                for (int i = 0; items != nullptr && i < count; ++i)
                    if (items[i].typeCode == 272)
                        static_cast<std::vector<fs::path>*>(user)->push_back(items[i].sourcePath);
                return 1;
            },
            &files));
        std::vector<LoadedInstrument> programs;
        for (const fs::path& file : files) {
            // The engine lives for one pass of the loop, and the program and zone pointers come
            // from it, so everything the tests need is copied into LoadedInstrument before the
            // pass ends.
            const std::unique_ptr<zt::OfflineInstrument> engine = e2e::loadInstrument(file, 48000, 512);
            // Walks all 8192 addresses and skips the empty ones. Programs are therefore listed by
            // ascending address within a file, which is what lets a test index them by part.
            for (int32_t address = 0; address < 64 * 128; ++address) {
                const BProgram* program = engine->instrument().rack().program(address);
                if (program == nullptr)
                    continue;
                LoadedInstrument loaded;
                loaded.file = file;
                // Loop, tuning and sample path are not copied here, so in a multi's zones those
                // fields keep their defaults.
                for (int32_t z = 0; z < program->zoneCount(); ++z) {
                    const BZone& zone = *program->zone(z);
                    LoadedZone out;
                    out.lowKey = zone.lowKey;
                    out.highKey = zone.highKey;
                    out.lowVelocity = zone.lowVelocity;
                    out.highVelocity = zone.highVelocity;
                    out.rootKey = zone.rootKey;
                    out.group = zone.groupIndex;
                    // A zone without a sample is still listed, with default name and frame count,
                    // so the number of zones matches the program's.
                    if (zone.sample != nullptr) {
                        std::string path;
                        zone.sample->path.toStdString(path, BPath::kPosix);
                        // Only the file name is kept, so expectations do not depend on the
                        // temporary directory.
                        out.sample = fs::path(path).filename().string();
                        out.frames = zone.sample->playback.frameCount;
                    }
                    loaded.zones.push_back(out);
                }
                programs.push_back(std::move(loaded));
            }
        }
        return programs;
    }
    void sox(const std::string& name, int frames, int channels = 1)
    {
        // The "s" after the number makes sox count samples instead of seconds, so 1200 gives
        // exactly 1200 frames. Error output is folded into the captured text to show up in the
        // failure message.
        const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c " + std::to_string(channels) + " '"
            + (dir / name).string() + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
};

TEST_F(AkaiRoundTrip, S3000VolumeProgramsArriveAsTheirKeygroups)
{
    // PIANO's loop value 1600 is one past the last looped frame: the zones below expect a loop
    // from 800 to 1599.
    zt::writeFile(dir / "jobs.json", R"([{"kind": "volume", "out": "Strings.ak1", "entries": [
        {"name": "PIANO", "type": 243, "sample": {"frames": 2000, "seed": 1, "key": 48, "loop": [1600, 800]}},
        {"name": "STRINGSPAD-L", "type": 243, "sample": {"frames": 1500, "seed": 2, "key": 72}},
        {"name": "STRINGSPAD-R", "type": 243, "sample": {"frames": 1500, "seed": 3, "key": 72}},
        {"name": "KEYS", "type": 240, "program": {"name": "KEYS", "midi": [1, 1], "keygroups": [
            [36, 59, ["PIANO"]], [60, 96, ["STRINGSPAD-L", "STRINGSPAD-R"]]]}},
        {"name": "SPLIT", "type": 240, "program": {"name": "SPLIT", "midi": [1, 2], "keygroups": [
            [0, 127, [["PIANO", 0, 64], ["STRINGSPAD-L", 65, 127], ["STRINGSPAD-R", 65, 127]]]]}}]}])");
    const fs::path source = buildSource(kAkaiBuilder, { "jobs.json" }, "Strings.ak1");
    const std::vector<LoadedInstrument> instruments = convert(source, 208);
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[0].file.filename(), "KEYS.zqi");
    // The -L and -R samples become one zone over a joined STRINGSPAD.wav, still 1500 frames long
    // because frames count per channel.
    expectZones(instruments[0], {
        { .lowKey = 36, .highKey = 59, .rootKey = 48, .loopMode = BLoop::kModeUntilEnd, .loopStart = 800,
          .loopEnd = 1599, .sample = "PIANO.wav", .frames = 2000 },
        { .lowKey = 60, .highKey = 96, .rootKey = 72, .sample = "STRINGSPAD.wav", .frames = 1500 },
    });
    EXPECT_EQ(instruments[1].file.filename(), "SPLIT.zqi");
    // Three velocity entries give two zones, since the stereo pair counts once. The upper window,
    // 65 to 127, is expected in a group of its own.
    expectZones(instruments[1], {
        { .lowKey = 0, .highKey = 127, .highVelocity = 64, .rootKey = 48, .loopMode = BLoop::kModeUntilEnd,
          .loopStart = 800, .loopEnd = 1599, .sample = "PIANO.wav", .frames = 2000 },
        { .lowKey = 0, .highKey = 127, .lowVelocity = 65, .rootKey = 72, .sample = "STRINGSPAD.wav",
          .frames = 1500, .group = 1 },
    });
}

TEST_F(AkaiRoundTrip, S5000MultiPartsArriveAsOneProgramEach)
{
    // The skip leaves the test before the helper's assertion could turn a missing tool into a
    // failure.
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    // The lengths differ, so a zone playing the wrong sample also shows in its frame count.
    sox("Lead.wav", 1200);
    sox("Pad.wav", 900);
    zt::writeFile(dir / "jobs.json", R"([
        {"kind": "akp", "out": "LEAD.akp", "keygroups": [{"low": 48, "high": 72, "zones": ["Lead"]}]},
        {"kind": "akp", "out": "PAD.akp", "keygroups": [{"low": 0, "high": 59, "zones": [["Pad", 0, 100]]},
                                                         {"low": 60, "high": 127, "zones": ["Lead"]}]},
        {"kind": "akm", "out": "Set.akm", "parts": [{"name": "LEAD", "channel": 0}, {"name": "PAD", "channel": 1}]}])");
    const fs::path source = buildSource(kAkaiBuilder, { "jobs.json" }, "Set.akm");
    const std::vector<LoadedInstrument> programs = convertMulti(source, 233);
    // Counts programs, not files: both parts come out of the one Set.zqm.
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].file.filename(), "Set.zqm");
    // One program per part, each zone with its keygroup's keys and its
    // zone's velocities.
    expectZones(programs[0], { { .lowKey = 48, .highKey = 72, .sample = "Lead.wav", .frames = 1200 } });
    expectZones(programs[1], {
        { .lowKey = 0, .highKey = 59, .highVelocity = 100, .sample = "Pad.wav", .frames = 900 },
        { .lowKey = 60, .highKey = 127, .sample = "Lead.wav", .frames = 1200, .group = 1 },
    });
}

TEST_F(AkaiRoundTrip, Mpc1000PadsArriveAsTheirNoteRuns)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    sox("KICK.wav", 700);
    sox("SNARE.wav", 500);
    // Pad 0 is reached from two adjacent notes but yields one zone over 36 to 37, so three zones
    // are expected, not four.
    zt::writeFile(dir / "jobs.json", R"([{"kind": "mpc1000", "out": "Kit.pgm",
        "pads": {"0": [["KICK", 0, 127]], "1": [["SNARE", 0, 90], ["KICK", 91, 127]]},
        "notes": {"36": 0, "37": 0, "38": 1}}])");
    const fs::path source = buildSource(kAkaiBuilder, { "jobs.json" }, "Kit.pgm");
    const std::vector<LoadedInstrument> instruments = convert(source, 239);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.filename(), "Kit.zqi");
    // Notes 36 and 37 share pad 0; note 38 plays pad 1's two layers.
    expectZones(instruments[0], {
        { .lowKey = 36, .highKey = 37, .sample = "KICK.wav", .frames = 700 },
        { .lowKey = 38, .highKey = 38, .highVelocity = 90, .sample = "SNARE.wav", .frames = 500, .group = 1 },
        { .lowKey = 38, .highKey = 38, .lowVelocity = 91, .sample = "KICK.wav", .frames = 700, .group = 2 },
    });
}

} // namespace
} // namespace import_e2e
