// Software-sampler formats that name their samples by path, through the
// import round trip: a MachFive preset with a split left/right pair, an
// NN-XT patch with two round-robin zones and a VSampler bank of two
// programs, over sample files made by sox. The loaded instruments hold the
// keys, velocities and roots of the source records; the split pair plays
// as one combined file and the round-robin zones sit in groups "RR 1" and
// "RR 2".
#include "import_round_trip.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

// Fixture for formats whose sources are described by a json job: a test makes its samples with
// sox, hands the job's path to a builder script, converts the source that comes out and compares
// the zones with expectKeys.
class SamplerPathsRoundTrip : public ImportRoundTrip {
protected:
    // Writes a mono 16-bit sine of exactly `frames` frames, since sox reads the "s" after the
    // number as samples. The parent folder is made first because sox does not create folders.
    void sox(const fs::path& path, int frames)
    {
        fs::create_directories(path.parent_path());
        const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c 1 '" + path.string() + "' synth "
                                                      + std::to_string(frames) + "s sine 440 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    // The json job the builders read, written beside the sources.
    fs::path job(const std::string& text)
    {
        zt::writeFile(dir / "job.json", text);
        return dir / "job.json";
    }
    // Compares keys, root, velocities and sample name only; frames and groups are checked by the
    // tests that care about them. The EXPECT checks do not stop at the first mismatch, so one run
    // shows every field that differs.
    static void expectKeys(const LoadedZone& zone, int low, int high, int root, int lowVelocity, int highVelocity,
                           const std::string& sample)
    {
        EXPECT_EQ(zone.lowKey, low);
        EXPECT_EQ(zone.highKey, high);
        EXPECT_EQ(zone.rootKey, root);
        EXPECT_EQ(zone.lowVelocity, lowVelocity);
        EXPECT_EQ(zone.highVelocity, highVelocity);
        EXPECT_EQ(zone.sample, sample);
    }
};

TEST_F(SamplerPathsRoundTrip, MachFiveSplitPairPlaysAsOneStereoFile)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    // "Lib.m5b" is a folder here: the samples lie directly in it and the preset goes into its
    // "Presets" subfolder, while the job names the samples by bare file name.
    const fs::path bank = dir / "lib" / "Lib.m5b";
    sox(bank / "Pad-L.wav", 1000);
    sox(bank / "Pad-R.wav", 1000);
    sox(bank / "Solo.wav", 800);
    // The first keygroup lists two files, the left and right halves, and the second lists one. The
    // job gives no keys; the zones are expected on one key each, 36 and then 37.
    const fs::path source = buildSource("sampleimport/formats/machfive/tests/data/machfive_builder.py",
                                        { job("{\"root\": \"" + (dir / "lib").string() + "\", \"presets\": [{\"path\": "
                                              "\"Lib.m5b/Presets/Split.m5p\", \"keygroups\": [[\"Pad-L.wav\", "
                                              "\"Pad-R.wav\"], [\"Solo.wav\"]]}]}")
                                              .string() },
                                        "lib/Lib.m5b/Presets/Split.m5p");
    const std::vector<LoadedInstrument> instruments = convert(source, 292);
    ASSERT_EQ(instruments.size(), 1u);
    // Three sample files give two zones, because the halves count as one. The count must hold
    // before zones[0] and zones[1] are read.
    ASSERT_EQ(instruments[0].zones.size(), 2u);
    // The combined file has a name of its own, "Pad-S.wav", which is neither of the two source
    // files.
    expectKeys(instruments[0].zones[0], 36, 36, 36, 1, 127, "Pad-S.wav");
    EXPECT_EQ(instruments[0].zones[0].frames, 1000) << "two mono files of 1,000 frames are one of 1,000 stereo frames";
    expectKeys(instruments[0].zones[1], 37, 37, 37, 1, 127, "Solo.wav");
}

TEST_F(SamplerPathsRoundTrip, NNXTRoundRobinZonesArriveInTheirSteps)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    sox(dir / "patch" / "a.wav", 900);
    sox(dir / "patch" / "b.wav", 700);
    // A zone's "sample" is an index into "refs", so 0 is a.wav and 1 is b.wav. Both zones cover
    // keys 36 to 48 at all velocities and have the same "alt"; only the sample and the root, 40 or
    // 41, tell them apart.
    const fs::path source = buildSource("sampleimport/formats/nnxt/tests/data/nnxt_builder.py",
                                        { job("{\"out\": \"" + (dir / "patch" / "Alt.sxt").string()
                                              + "\", \"refs\": [{\"file\": \"a.wav\"}, {\"file\": \"b.wav\"}], "
                                                "\"name\": \"Alt\", \"zones\": [{\"keys\": [36, 48], \"vel\": [1, 127], "
                                                "\"root\": 40, \"alt\": 1, \"sample\": 0}, {\"keys\": [36, 48], "
                                                "\"vel\": [1, 127], \"root\": 41, \"alt\": 1, \"sample\": 1}]}")
                                              .string() },
                                        "patch/Alt.sxt");
    const std::vector<LoadedInstrument> instruments = convert(source, 278);
    ASSERT_EQ(instruments.size(), 1u);
    const LoadedInstrument& patch = instruments[0];
    ASSERT_EQ(patch.zones.size(), 2u);
    expectKeys(patch.zones[0], 36, 48, 40, 1, 127, "a.wav");
    expectKeys(patch.zones[1], 36, 48, 41, 1, 127, "b.wav");
    // The group number is used as an index into patch.groups below, so it has to be less than the
    // number of group names.
    ASSERT_LT(patch.zones[1].group, static_cast<int>(patch.groups.size()));
    // Only part of the group's name is required to match, so other text around "RR 1" is accepted;
    // the full name is printed on failure.
    EXPECT_NE(patch.groups[patch.zones[0].group].find("RR 1"), std::string::npos) << patch.groups[patch.zones[0].group];
    EXPECT_NE(patch.groups[patch.zones[1].group].find("RR 2"), std::string::npos) << patch.groups[patch.zones[1].group];
}

TEST_F(SamplerPathsRoundTrip, VSamplerBankGivesOneInstrumentPerProgram)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed (tools/deps installs it)";
    sox(dir / "vs" / "a.wav", 600);
    sox(dir / "vs" / "b.wav", 500);
    // Each program has one zone on a different sample and key range, so swapped programs or
    // samples would show. The first has velocities 10 to 100, which differ from the full range at
    // both ends and so cannot pass by default values.
    const fs::path source = buildSource(
        "sampleimport/formats/vsampler/tests/data/vsampler_builder.py",
        { job("{\"out\": \"" + (dir / "vs" / "Bank.vsb").string()
              + "\", \"refs\": [{\"name\": \"A\", \"path\": \"a.wav\"}, {\"name\": \"B\", \"path\": \"b.wav\"}], "
                "\"programs\": [{\"name\": \"Keys\", \"zones\": [{\"sample\": 0, \"keys\": [36, 40], \"root\": 38, "
                "\"vel\": [10, 100]}]}, {\"name\": \"Pads\", \"zones\": [{\"sample\": 1, \"keys\": [60, 72], "
                "\"root\": 60, \"vel\": [1, 127]}]}]}")
              .string() },
        "vs/Bank.vsb");
    const std::vector<LoadedInstrument> instruments = convert(source, 267);
    ASSERT_EQ(instruments.size(), 2u);
    // Both counts are checked before either zones[0] is read.
    ASSERT_EQ(instruments[0].zones.size(), 1u);
    ASSERT_EQ(instruments[1].zones.size(), 1u);
    // The expected names are those of the files in "path", a.wav and b.wav, and not the "A" and
    // "B" that the refs carry as names.
    expectKeys(instruments[0].zones[0], 36, 40, 38, 10, 100, "a.wav");
    expectKeys(instruments[1].zones[0], 60, 72, 60, 1, 127, "b.wav");
}

} // namespace
} // namespace import_e2e
