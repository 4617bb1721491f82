// The MPC program converter over MPC1000 and MPC2000-family programs written
// by data/akai_convert_builder.py beside sox-made samples: the key ranges of
// pad runs and of equal note records, the velocity switch, the notes a
// record may name, the bundle copy, and the files it refuses.

#include "akai_convert_support.h"

#include "sampleimport/formats/akai_convert/mpc_converter.h"
#include "sampleimport/session/builtin_listings.h"

#include <tuple>

namespace morvex::test {
namespace {

// keys, velocities and the sample's file name of one zone.
using MpcZone = std::tuple<int, int, int, int, std::string>;

class MpcConverter : public AkaiConvertTest {
protected:
    void SetUp() override
    {
        AkaiConvertTest::SetUp();
        InstallBuiltInListings();
    }
    int32_t convert(const fs::path& source, int32_t target = 271)
    {
        std::u16string path = akaiWide(source);
        int32_t part = 0, volume = 0, location = 0;
        ScratchList scratch;
        uint8_t session = 1;
        return MPCToEXS(nullptr, path, part, volume, location, akaiWide(dir / "out"), akaiWide(dir / "samples"),
            target, scratch, nullptr, progress.context, progress.slots, &options, results, session);
    }
    static std::vector<MpcZone> zonesOf(const ClosedInstrument& instrument)
    {
        std::vector<MpcZone> zones;
        for (const CZantrelStruct& zone : instrument.zones)
            zones.emplace_back(zone.sample.lowKey, zone.sample.highKey, zone.sample.lowVelocity,
                zone.sample.highVelocity, fs::path(akaiNarrow(zone.sampleFile)).filename().string());
        return zones;
    }
};

TEST_F(MpcConverter, Mpc1000NotesOfOnePadShareItsLayers)
{
    soxWav("KICK.wav", 400);
    soxWav("KICK SOFT.wav", 300);
    soxWav("SNARE.wav", 300);
    soxWav("OUT.wav", 300);
    fs::create_directories(dir / "kit");
    build(R"([{"kind": "mpc1000", "out": "kit/Kit.pgm",
        "pads": {"0": [["../KICK", 0, 127], ["../KICK SOFT", 0, 60]], "1": [["../SNARE", 0, 127]], "2": [["../OUT", 0, 127]]},
        "notes": {"36": 0, "37": 0, "38": 0, "39": 0, "40": 1, "42": 0}}])");
    for (const char* name : { "KICK.wav", "KICK SOFT.wav", "SNARE.wav" })
        fs::copy_file(dir / name, dir / "kit" / name);
    // The layers name their samples with "../": such names address no file
    // beside the program and count as missing.
    ASSERT_EQ(convert(dir / "kit" / "Kit.pgm"), 2);
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_TRUE(made().closed[0].zones.empty());
    EXPECT_TRUE(made().waves.empty());

    build(R"([{"kind": "mpc1000", "out": "kit/Kit.pgm",
        "pads": {"0": [["KICK", 0, 127], ["KICK SOFT", 0, 60]], "1": [["SNARE", 0, 127]]},
        "notes": {"36": 0, "37": 0, "38": 0, "39": 0, "40": 1, "42": 0}}])");
    results.clear();
    ASSERT_EQ(convert(dir / "kit" / "Kit.pgm"), 2);
    const ConvertRecord& w = made();
    EXPECT_EQ(w.sourceType, 239);
    ASSERT_EQ(w.closed.size(), 1u);
    EXPECT_EQ(w.closed[0].name, "Kit");
    EXPECT_EQ(w.closed[0].writeNow, 1);
    EXPECT_EQ(zonesOf(w.closed[0]),
        (std::vector<MpcZone> { { 36, 39, 0, 127, "KICK.wav" }, { 36, 39, 0, 60, "KICK SOFT.wav" },
            { 40, 40, 0, 127, "SNARE.wav" }, { 42, 42, 0, 127, "KICK.wav" }, { 42, 42, 0, 60, "KICK SOFT.wav" } }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->typeCode, 271);
    EXPECT_EQ(progress.texts.back(), "Reading MPC Program...");
}

TEST_F(MpcConverter, Mpc2000RunsOfEqualRecordsAndTheVelocitySwitch)
{
    for (const char* name : { "KICK.wav", "SNARE.wav", "HAT.wav" })
        soxWav(name, 300);
    // 36 and 37 equal; 38 differs in a byte the conversion does not read;
    // 40 switches by velocity to the samples of 41 and 42; 44 sounds with
    // notes beyond the table, which are not looked up.
    build(R"([{"kind": "mpc2000", "out": "DRUMS.PGM", "names": ["KICK", "SNARE", "HAT"], "records": {
        "36": [0, 1, 0], "37": [0, 1, 0], "38": [0, 1, 0, 0, 0, 0, 0, 9],
        "40": [0, 1, 2, 40, 41, 90, 42], "41": [0, 2, 0], "42": [0, 3, 0],
        "44": [0, 2, 1, 0, 120, 0, 99], "45": [0, 0, 0], "46": [0, 1, 7]}}])");
    ASSERT_EQ(convert(dir / "DRUMS.PGM"), 2);
    const ConvertRecord& w = made();
    ASSERT_EQ(w.waves.size(), 4u) << "entry 0 stays empty";
    EXPECT_EQ(akaiNarrow(w.waves[1].name2), "KICK");
    ASSERT_EQ(w.closed.size(), 1u);
    EXPECT_EQ(w.closed[0].name, "DRUMS");
    EXPECT_EQ(zonesOf(w.closed[0]),
        (std::vector<MpcZone> { { 36, 37, 0, 127, "KICK.wav" }, { 38, 38, 0, 127, "KICK.wav" },
            { 40, 40, 0, 40, "KICK.wav" }, { 40, 40, 41, 90, "SNARE.wav" }, { 40, 40, 91, 127, "HAT.wav" },
            { 41, 41, 0, 127, "SNARE.wav" }, { 42, 42, 0, 127, "HAT.wav" }, { 44, 44, 0, 127, "SNARE.wav" } }));
    // The samples went to the sample folder, before the instrument in the
    // result list.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0]->typeCode, 271);
    EXPECT_TRUE(fs::exists(dir / "samples" / "KICK.wav"));

    // The bundle copy is replaced by a second conversion, not appended to.
    const fs::path copy = dir / "install" / "Morvex Temp" / "DRUMS.mpc";
    ASSERT_TRUE(fs::exists(copy));
    const auto size = fs::file_size(copy);
    results.clear();
    fs::remove_all(dir / "samples");
    ASSERT_EQ(convert(dir / "DRUMS.PGM"), 2);
    EXPECT_EQ(fs::file_size(copy), size);
    ByteArray bundle;
    ASSERT_TRUE(LoadFile(akaiWide(copy), bundle));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bundle.data()), 4), "MPCP");
}

TEST_F(MpcConverter, FilesOfNeitherFamilyAndOtherTargetsAreRefused)
{
    zt::writeFile(dir / "Other.pgm", std::string("\x05\x04not a program at all", 22));
    EXPECT_EQ(convert(dir / "Other.pgm"), 1);
    ASSERT_EQ(KeepingWriter::records.size(), 1u);
    EXPECT_TRUE(made().closed.empty());
    EXPECT_EQ(convert(dir / "Missing.pgm"), 1);
    build(R"([{"kind": "mpc2000", "out": "DRUMS.PGM", "names": ["KICK"], "records": {"36": [0, 1, 0]}}])");
    EXPECT_EQ(convert(dir / "DRUMS.PGM", 272), 1);
    EXPECT_EQ(KeepingWriter::records.size(), 2u) << "no writer for another target";
    EXPECT_FALSE(fs::exists(dir / "install" / "Morvex Temp" / "DRUMS.mpc"));
}

} // namespace
} // namespace morvex::test
