// The SampleCell converter over instruments and banks written from the byte
// layout (sc_convert_builder.h), as files and on HFS volumes made by
// hfsutils: the zones cut from each instrument's key and velocity map, the
// programs by channel and list order in one file, the progress it reports
// and the sources it refuses.

#include "sampleimport/formats/akai_convert/tests/akai_convert_support.h"
#include "sampleimport/formats/hfs/tests/hfs_images.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell_convert/samplecell_converter.h"
#include "sampleimport/formats/samplecell_convert/tests/sc_convert_builder.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/tests/scripted_presenter.h"

#include <tuple>

namespace morvex::test {
namespace {

// Keys, velocities, the sample file's name and the root of one zone.
using ScZone = std::tuple<int, int, int, int, std::string, int>;

class SampleCellConverter : public AkaiConvertTest {
protected:
    void SetUp() override
    {
        AkaiConvertTest::SetUp();
        // Bank instruments are searched on the bank's volume: the test's
        // folder stands for it.
        SetSCVolumeRootForTests(akaiWide(dir.path()));
        fs::create_directories(dir / "bank");
    }
    void TearDown() override
    {
        SetSCVolumeRootForTests(u"");
        AkaiConvertTest::TearDown();
    }
    fs::path save(const std::vector<uint8_t>& bytes, const std::string& name)
    {
        zt::writeFile(dir / "bank" / name, std::string(bytes.begin(), bytes.end()));
        return dir / "bank" / name;
    }
    int32_t convert(std::u16string source, int32_t location = 0, int32_t target = 271)
    {
        int32_t type = kSampleCellSourceType;
        return SampleCellToEXS(nullptr, source, type, location, akaiWide(dir / "out"), akaiWide(dir / "samples"),
            target, nullptr, progress.context, progress.slots, &options, results);
    }
    int32_t convert(const fs::path& source) { return convert(akaiWide(source)); }
    static std::vector<ScZone> zonesOf(const ClosedInstrument& instrument)
    {
        std::vector<ScZone> zones;
        for (const CZantrelStruct& zone : instrument.zones)
            zones.emplace_back(zone.sample.lowKey, zone.sample.highKey, zone.sample.lowVelocity,
                zone.sample.highVelocity, fs::path(akaiNarrow(zone.sampleFile)).filename().string(),
                zone.sample.rootKey);
        return zones;
    }
    static std::vector<std::string> programNames()
    {
        std::vector<std::string> names;
        for (const ClosedInstrument& instrument : made().closed)
            names.push_back(instrument.name);
        return names;
    }
};

// An instrument of samples "A.wav" and "B.wav" whose map touches every rule
// of the key walk; an octave up the notes are stored 12 lower.
ScInstrumentSpec scMapInstrument()
{
    ScInstrumentSpec shape;
    shape.samples = { { "A.wav", 7 }, { "B.wav", 7 } };
    shape.slots = { 0, 1, 0 }; // slot 2 names A's file again
    shape.octave = 1;
    shape.keys = {
        // Keys from the list's low key 21 to 59: three velocity ranges;
        // the second carries two different samples, the third a second
        // slot over slot 0's file.
        { 47, { { 0, 0, -1, 60 }, { 4, 1, 0, 61 }, { 10, 0, 2, 62 } } },
        // Top 50 lies below the low key 60 now: skipped, the low key stays.
        { 38, { { 0, 1, -1, 63 } } },
        // Keys 60 to 72: two velocity halves.
        { 60, { { 0, 0, -1, 64 }, { 8, 1, -1, 65 } } },
    };
    return shape;
}

TEST_F(SampleCellConverter, ZonesFromTheKeyAndVelocityMap)
{
    soxWav("bank/A.wav", 100);
    soxWav("bank/B.wav", 100);
    const fs::path source = save(scConvertInstrument(scMapInstrument()), "Keys.ins");
    ASSERT_EQ(convert(source), 2);
    const ConvertRecord& record = made();
    EXPECT_EQ(record.sourceType, kSampleCellSourceType);
    ASSERT_EQ(record.closed.size(), 1u);
    EXPECT_EQ(record.closed[0].name, "Keys");
    EXPECT_EQ(record.closed[0].writeNow, 0) << "programs are collected into one file";
    EXPECT_EQ(record.writeFileCalls, 1);
    // Layer 0 key by key, velocity first; then the second slot's layer 1.
    EXPECT_EQ(zonesOf(record.closed[0]),
        (std::vector<ScZone> { { 21, 59, 0, 31, "A.wav", 60 }, { 21, 59, 32, 79, "B.wav", 61 },
            { 21, 59, 80, 127, "A.wav", 62 }, { 60, 72, 0, 63, "A.wav", 64 }, { 60, 72, 64, 127, "B.wav", 65 },
            { 21, 59, 32, 79, "A.wav", 61 } }));
    // The wrapped instrument plays on channel 1.
    EXPECT_EQ(record.closed[0].zones[0].midiChannel, 0);
    // The bank image is kept in the library's temporary folder.
    bool kept = false;
    for (const auto& file : fs::recursive_directory_iterator(dir / "install"))
        kept = kept || file.path().filename() == "Keys.ins";
    EXPECT_TRUE(kept);
}

TEST_F(SampleCellConverter, ProgramsByChannelThenListOrderInOneFile)
{
    ScInstrumentSpec one;
    one.samples = { { "A.wav", 3 } };
    one.slots = { 0 };
    one.keys = { { 127, { { 0, 0, -1, 60 } } } };
    save(scConvertInstrument(one), "Lead.ins");
    save(scConvertInstrument(one), "Pad.in");
    one.stereo = true;
    save(scConvertInstrument(one), "Bass.ins");
    // A key entry that ends below the list's low key gives no zone.
    ScInstrumentSpec low = one;
    low.keys = { { 30, { { 0, 0, -1, 60 } } } };
    save(scConvertInstrument(low), "Low.ins");
    const fs::path bank = save(scConvertBank({ { "Lead.ins", 2, 5, 0, 127 }, { "Pad.in", 2, 0, 0, 127 },
                                                { "Bass.ins", 2, 2, 36, 59, "SCsi" }, { "Pad.in", 2, 3, 0, 127 },
                                                { "Low.ins", 2, 4, 40, 127 } }),
        "Mix.ins");
    ASSERT_EQ(convert(bank), 2);
    // Channel 0 converts in the pass of channel 1; the second entry over
    // Pad's data gives no second program; Low gives none.
    EXPECT_EQ(programNames(), (std::vector<std::string> { "Pad", "Bass", "Lead" }));
    EXPECT_EQ(made().writeFileCalls, 1);
    EXPECT_EQ(zonesOf(made().closed[1]), (std::vector<ScZone> { { 36, 127, 0, 127, "A.wav", 60 } }));
    EXPECT_EQ(made().closed[0].zones.at(0).midiChannel, -1) << "any channel";
    EXPECT_EQ(made().closed[2].zones.at(0).midiChannel, 4);
}

TEST_F(SampleCellConverter, EmptyRangesAndCountsBeyondTheBytes)
{
    ScInstrumentSpec shape;
    shape.samples = { { "A.wav", 1 }, { "B.wav", 1 } };
    shape.slots = { 0, 1 };
    // Two entries that start together: the first covers no velocity.
    shape.keys = { { 80, { { 0, 0, -1, 60 }, { 0, 1, -1, 61 }, { 8, 0, -1, 62 } } } };
    std::vector<uint8_t> bytes = scConvertInstrument(shape);
    ASSERT_EQ(convert(save(bytes, "Split.ins")), 2);
    EXPECT_EQ(zonesOf(made().closed.at(0)),
        (std::vector<ScZone> { { 21, 80, 0, 63, "B.wav", 61 }, { 21, 80, 64, 127, "A.wav", 62 } }));

    // Key and velocity counts far beyond the bytes, and a slot naming a
    // sample entry past the list: the walk stays inside the instrument and
    // keeps what it can read.
    const std::string text(bytes.begin(), bytes.end());
    const size_t keyP = text.find("KeyP");
    const size_t keyS = text.find("KeyS");
    ASSERT_NE(keyP, std::string::npos);
    bytes[keyP + 8] = 0x7F;
    bytes[keyP + 18] = 0x7F;
    bytes[keyS + 20] = 0x40;
    ASSERT_EQ(convert(save(bytes, "Wild.ins")), 2);
    EXPECT_EQ(zonesOf(made().closed.at(0)), (std::vector<ScZone> { { 21, 80, 0, 63, "B.wav", 61 } }));
}

TEST_F(SampleCellConverter, AFileNameLongerThanAnHfsName)
{
    // The wrapped bank's entry holds 31 characters of the name: the
    // instrument behind it is still found.
    const std::string name = "Grand Piano With Soft Pedal Down Long";
    ASSERT_GT(name.size(), 31u);
    ASSERT_EQ(convert(save(scConvertInstrument(scMapInstrument()), name + ".ins")), 2);
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(made().closed[0].name, name.substr(0, 31));
    EXPECT_EQ(made().closed[0].zones.size(), 6u);
}

TEST_F(SampleCellConverter, ProgressTextsAndCancel)
{
    const fs::path source = save(scConvertInstrument(scMapInstrument()), "Keys.in");
    ASSERT_EQ(convert(source), 2) << "an \".in\" file loads like an \".ins\"";
    const std::vector<std::string>& texts = AkaiProgress::texts;
    ASSERT_EQ(texts.size(), 2u + 2 * 16);
    EXPECT_EQ(texts.front(), "Reading SampleCell Object \"Keys\"...");
    EXPECT_EQ(texts[1], "Converting Keys; checking Instrument 1...");
    EXPECT_EQ(texts[2], "Converting Keys; writing Instrument \"Keys\"...");
    EXPECT_EQ(texts.back(), "Converting \"Keys\"; Cleaning up...");
    EXPECT_FLOAT_EQ(AkaiProgress::percents[1], 0.45f);

    // A confirmed cancel while checking the second pass: nothing written.
    static int reports = 0;
    reports = 0;
    progress.context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
        if (++reports == 4)
            s[0].cancel = 1;
        return 0;
    };
    ScriptedPresenter presenter;
    presenter.answers = { MessageAnswer::yes };
    EXPECT_EQ(convert(source), 1);
    EXPECT_EQ(made().writeFileCalls, 0);
    EXPECT_EQ(made().closed.size(), 1u) << "the program was collected, never written";
}

TEST_F(SampleCellConverter, SourcesItRefuses)
{
    const fs::path source = save(scConvertInstrument(scMapInstrument()), "Keys.ins");
    EXPECT_EQ(convert(akaiWide(source), 0, 272), 1);
    EXPECT_TRUE(KeepingWriter::records.empty()) << "another target makes nothing";
    EXPECT_EQ(convert(dir / "bank" / "Missing.ins"), 1);
    EXPECT_EQ(convert(save(scConvertInstrument(scMapInstrument()), "Keys.txt")), 1) << "not an instrument";
    // A bank without an instrument list.
    std::vector<uint8_t> bank = scConvertBank({ { "Keys.ins", 2, 1, 0, 127 } });
    const std::string text(bank.begin(), bank.end());
    bank.resize(text.find("InsP"));
    EXPECT_EQ(convert(save(bank, "NoList.ins")), 1);
    // An instrument without key entries hands nothing over.
    ScInstrumentSpec bare = scMapInstrument();
    bare.keys.clear();
    EXPECT_EQ(convert(save(scConvertInstrument(bare), "Bare.ins")), 1);
    EXPECT_EQ(made().writeFileCalls, 0);
    // Nor one cut before its parameter chunk.
    std::vector<uint8_t> cut = scConvertInstrument(scMapInstrument());
    cut.resize(std::string(cut.begin(), cut.end()).find("GenP"));
    EXPECT_EQ(convert(save(cut, "Cut.ins")), 1);
    EXPECT_EQ(BuiltInConverters().sampleCellToEXS, &SampleCellToEXS);
}

TEST_F(SampleCellConverter, ObjectsOnAnHfsVolume)
{
    std::vector<uint8_t> aiff(1200, 0);
    {
        samplecell::ByteBuilder b;
        b.ascii("FORM");
        b.u32(4 + 8 + 18 + 8 + 8 + 1000);
        b.ascii("AIFF");
        b.ascii("COMM");
        b.u32(18);
        b.u16(1);
        b.u32(500);
        b.u16(16);
        const uint8_t rate[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
        b.bytes.insert(b.bytes.end(), rate, rate + 10);
        b.ascii("SSND");
        b.u32(8 + 1000);
        b.zeros(8);
        for (int i = 0; i < 1000; ++i)
            b.u8(static_cast<uint32_t>(i * 7));
        aiff = b.bytes;
    }
    ScInstrumentSpec shape;
    // The sample step names its files without ".aif": the zone still finds
    // its wave.
    shape.samples = { { "Tone.aif", 16 } };
    shape.slots = { 0 };
    shape.keys = { { 72, { { 0, 0, -1, 66 } } } };
    std::vector<HfsStep> steps = { hfsFolder(":Inst") };
    for (std::vector<HfsStep> more :
        { hfsFile(":Inst:Bell", scConvertInstrument(shape), "SCin"), hfsFile(":Tone.aif", aiff, "AIFF") })
        steps.insert(steps.end(), more.begin(), more.end());
    ASSERT_EQ(makeHfsImage(dir / "vol.img", 1600, "Library", steps), "");

    InstallBuiltInListings();
    const std::u16string device = u"{" + akaiWide(dir / "vol.img") + u"}";
    SamplerObjectPtr root = NewSamplerObject();
    root->path = DupWStr(device);
    const uint8_t everything = 1;
    const SamplerObjectList top = SubDirs(*root, &everything, nullptr, &options);
    ASSERT_FALSE(top.empty());
    const SamplerObjectPtr& folder = top[0];
    ASSERT_EQ(folder->typeCode, 29);
    const SamplerObjectList inside = SubDirs(*folder, &everything, nullptr, &options);
    ASSERT_EQ(inside.size(), 1u);
    ASSERT_EQ(inside[0]->typeCode, 227);

    std::u16string path = WCharToStr(inside[0]->path);
    int32_t type = 227, location = inside[0]->offset, target = 271;
    ASSERT_EQ(SampleCellToEXS(nullptr, path, type, location, akaiWide(dir / "out"), akaiWide(dir / "samples"),
                  target, nullptr, progress.context, progress.slots, &options, results),
        2);
    EXPECT_EQ(path, device) << "only the root part stays";
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(made().closed[0].name, "Bell");
    // The sample comes out of the volume into the sample folder.
    EXPECT_EQ(zonesOf(made().closed[0]), (std::vector<ScZone> { { 21, 72, 0, 127, "Tone.wav", 66 } }));
    EXPECT_TRUE(fs::exists(dir / "samples" / "Tone.wav"));
}

} // namespace
} // namespace morvex::test
