// The GigaStudio converter over .gig files laid out by data/make_giga.py
// (its "job" kind) from sox WAVs: where the samples go and what they hold
// (against gigextract), the checking and reference modes, a single
// instrument's samples, and the zones the regions and dimension regions
// become (against gigdump's listing of the same files).

#include "sampleimport/formats/giga/giga_converter.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/giga_regions.h"
#include "sampleimport/formats/giga/tests/giga_test_support.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/tests/session_fixture.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using gigatest::GigaFolder;
using gigatest::u16;
using test::RecordingWriter;
using test::WriterRecord;

// Three slots, as the dispatcher makes them for a .gig; every text a slot
// shows is kept.
struct GigaConverterProgress {
    // Static because the progress callback is a lambda without captures and can reach no instance.
    // The lists are therefore shared by every GigaConverterProgress in the process, and
    // constructing a second one wipes what the first has collected.
    static inline std::vector<std::string> texts;
    // A report whose text holds this asks for a cancel (and, without a
    // presenter, the question is answered Yes).
    static inline std::string cancelAt;

    GigaConverterProgress()
    {
        // The static members outlive a test, so texts or a cancel request left by the previous one
        // are dropped here.
        texts.clear();
        cancelAt.clear();
        for (abi::CProgressInfo& slot : slot3) {
            // Zeroed memory makes each slot start as an empty string, which the callback can read
            // before the converter has reported anything. The 512 characters must match the
            // textCapacity given below.
            slot.text = static_cast<char16_t*>(std::calloc(512, sizeof(char16_t)));
            slot.active = 1;
        }
        slots = slot3;
        context.slotCount = 3;
        context.textCapacity = 512;
        // Runs on each report and scans all three slots, not just the one that changed, so a
        // slot's standing text is seen again on later calls.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            for (int i = 0; i < 3; ++i) {
                const std::string text = WideToUtf8(s[i].text);
                // Only adjacent repeats are dropped. While two slots show "A" and "B", each report
                // adds both again, so the list shows whether a text appeared but is no count of
                // reports.
                if (!text.empty() && (texts.empty() || texts.back() != text))
                    texts.push_back(text);
                // The test for an empty cancelAt is needed because find("") succeeds at position 0
                // and would cancel at the first report. The flag goes up on the slot whose text
                // matched.
                if (!cancelAt.empty() && text.find(cancelAt) != std::string::npos)
                    s[i].cancel = 1;
            }
            return 0;
        };
    }
    ~GigaConverterProgress()
    {
        for (abi::CProgressInfo& slot : slot3)
            std::free(slot.text);
    }
    // Searches everything collected since the texts were last cleared. A test that looks at one
    // conversion among several has to clear them before it.
    bool shown(const std::string& part) const
    {
        for (const std::string& text : texts)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }

    abi::CProgressInfo slot3[3] {};
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
};

// GoogleTest makes a new fixture object for each test, so folder, options and results start fresh.
// Conversions within one test share the folder, and several tests rely on the files an earlier
// conversion left there.
class GigaConverter : public ::testing::Test {
protected:
    void SetUp() override { GIGA_REQUIRE_TOOLS(); }
    // The writer factory, the application path and the settings are not members of the fixture and
    // would carry over into the next test. TearDown also runs when an ASSERT has ended the test
    // body early.
    void TearDown() override
    {
        SetWriterFactory(nullptr);
        SetAppPathOverride(u"");
        ResetSettingsForTests();
    }

    // Writes the .gig the job describes (without its "out") as `gig`.
    void build(const std::string& gig, const std::string& job)
    {
        // Drops the job's opening brace and puts the output name in front: {"version": 3} for
        // one.gig becomes {"out": "one.gig", "version": 3}. The comma is written unconditionally,
        // so a job needs at least one key of its own.
        zt::writeFile(folder / "job.json", "{\"out\": \"" + gig + "\", " + job.substr(job.find('{') + 1));
        folder.make("job", "job.json");
    }
    // Converts a .gig of the test folder into "out" and "samples" and returns the converter's
    // answer. A nonzero location is the position in the file of the one instrument to convert.
    int32_t convert(const std::string& gig, int32_t location = 0)
    {
        std::u16string source = u16(folder / gig);
        // These are new on each call, so a second conversion gets nothing from the first except
        // the files on disk.
        ByteArray instruments;
        int32_t noSubfolder = 0;
        int32_t target = 271;
        // No error if the folder exists, so convert can be repeated; it also brings back "out"
        // after a test has removed it.
        fs::create_directories(folder / "out");
        fs::create_directories(folder / "samples");
        results.clear();
        return GigaToEXS(nullptr, source, u16(folder / "out"), u16(folder / "samples"), instruments, noSubfolder,
            location, target, &options, nullptr, progress.context, progress.slots, results);
    }
    // Replaces the real writer with the recording one and starts an empty record. Call it before
    // each conversion to be examined, or the zones and waves of the previous one are still in the
    // record that made() returns.
    WriterRecord& recorded()
    {
        SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        return RecordingWriter::recordings().emplace_back();
    }
    // Needs a recorded() call earlier in the test: back() of an empty list is undefined.
    static const WriterRecord& made() { return RecordingWriter::recordings().back(); }
    // The velocity ranges of the recorded zones, in order.
    static std::vector<std::pair<int, int>> velocities()
    {
        // Kept in the order the writer received the zones, so comparing with an expected list
        // checks the order and the number of zones as well as their limits.
        std::vector<std::pair<int, int>> ranges;
        for (const CZantrelStruct& zone : made().zones)
            ranges.emplace_back(zone.sample.lowVelocity, zone.sample.highVelocity);
        return ranges;
    }

    GigaFolder folder;
    GigaConverterProgress progress;
    abi::CImportOptions options {};
    SamplerObjectList results;
};

// One sample of a job per WAV of the folder: mono.wav, stereo.wav.
const char* const kTwoSamples = R"("samples": [{"name": "Soft:Piano", "wav": "mono.wav"},
                                               {"name": "b", "wav": "stereo.wav"}])";

// Converts the same file twice into the same folders. The first run must write the samples; the
// second must find them and leave them alone.
TEST_F(GigaConverter, OneGroupWritesGigextractsFramesAndASecondRunOnlyChecks)
{
    build("one.gig", std::string("{\"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "Keys", "regions": [{"pool": [0]}, {"keys": [61, 127], "pool": [1]}]}]})");
    ASSERT_EQ(convert("one.gig"), 2);
    // One instrument, one group: no subfolders, sanitised names.
    const fs::path soft = folder / "samples" / "Soft_Piano.wav";
    const fs::path b = folder / "samples" / "b.wav";
    ASSERT_TRUE(fs::is_regular_file(soft));
    ASSERT_TRUE(fs::is_regular_file(b));
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "Keys.zqi"));
    folder.run("mkdir -p x && gigextract one.gig x");
    // gigextract numbers its files from 1 and keeps the colon in the name, hence the different
    // spellings. Comparing the audio data instead of whole files lets the WAV headers differ.
    for (const auto& [written, extracted] : { std::pair { soft, "x/1_Soft:Piano.wav" }, std::pair { b, "x/2_b.wav" } }) {
        EXPECT_EQ(gigatest::wavData(zt::readFile(written)), gigatest::wavData(zt::readFile(folder / extracted)));
        EXPECT_EQ(folder.run("sox --i -c -r -s '" + written.string() + "'"),
            folder.run(std::string("sox --i -c -r -s '") + (folder / extracted).string() + "'"));
    }
    // The instrument first, then one item per sample.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(WideToUtf8(results[0]->path), (folder / "out" / "Keys.zqi").string());
    EXPECT_EQ(results[1]->typeCode, kGigaSampleItem);
    // The item keeps the sample's name as stored, colon included; only the file on disk is called
    // Soft_Piano.
    EXPECT_EQ(WideToUtf8(results[1]->name), "Soft:Piano");
    EXPECT_EQ(WideToUtf8(results[2]->path), b.string());
    EXPECT_GT(results[1]->size, 0);
    EXPECT_TRUE(progress.shown("Writing Sample 1 of 2 - \"Soft:Piano\""));

    // The modification time is the evidence that the second run does not rewrite the file, since
    // rewriting it with equal contents would not show otherwise.
    const auto before = fs::last_write_time(soft);
    // Without this the "Writing Sample" texts of the first run would still be in the list and the
    // EXPECT_FALSE below would fail.
    progress.texts.clear();
    ASSERT_EQ(convert("one.gig"), 2);
    EXPECT_TRUE(progress.shown("Checking Sample #1; \"Soft:Piano\""));
    EXPECT_TRUE(progress.shown("Checking Sample #2; \"b\""));
    EXPECT_FALSE(progress.shown("Writing Sample"));
    EXPECT_EQ(fs::last_write_time(soft), before);
    // Still two files: the second run has not put numbered copies beside the first run's samples.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "samples"), fs::directory_iterator()), 2);
}

// An instrument already in the folder under the converted one's name is the
// user's: the conversion is numbered beside it, as a SoundFont's preset is.
TEST_F(GigaConverter, AnInstrumentOfTheSameNameInTheFolderIsKept)
{
    build("one.gig", std::string("{\"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "Keys", "regions": [{"pool": [0]}]}]})");
    fs::create_directories(folder / "out");
    zt::writeFile(folder / "out" / "Keys.zqi", "the user's own Keys");
    ASSERT_EQ(convert("one.gig"), 2);
    EXPECT_TRUE(zt::readTextFile(folder / "out" / "Keys.zqi") == "the user's own Keys") << "replaced";
    ASSERT_FALSE(results.empty());
    // The reported path must be the numbered file, not the one that was kept. An instrument gets
    // its number after a space here, unlike samples of equal names (d1.wav) and the files of a
    // keyboard split (Split1.zqi).
    EXPECT_EQ(WideToUtf8(results[0]->path), (folder / "out" / "Keys 1.zqi").string());
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "Keys 1.zqi"));
}

TEST_F(GigaConverter, TwoGroupsGoIntoTheirFoldersAndAnUnusedGroupLeavesNone)
{
    build("grp.gig", R"({"version": 2, "groups": ["Strings", "Brass", "Unused"],
        "samples": [{"name": "s0", "wav": "mono.wav", "group": 0}, {"name": "s1", "wav": "stereo.wav", "group": 1}],
        "instruments": [{"name": "Band", "regions": [{"pool": [0]}, {"keys": [70, 90], "pool": [1]}]}]})");
    // A folder that was there before stays, used or not.
    fs::create_directories(folder / "samples" / "grp" / "Keep");
    // Switches the sample files from .wav to .aif, which the expected names below depend on.
    options.writeAiff = 1;
    ASSERT_EQ(convert("grp.gig"), 2);
    const fs::path root = folder / "samples" / "grp";
    EXPECT_TRUE(fs::is_regular_file(root / "Strings" / "s0.aif"));
    EXPECT_TRUE(fs::is_regular_file(root / "Brass" / "s1.aif"));
    EXPECT_FALSE(fs::exists(root / "Unused"));
    // Removing the folder of an unused group must not extend to empty folders that were there
    // before the conversion.
    EXPECT_TRUE(fs::exists(root / "Keep"));
    EXPECT_EQ(folder.run("sox --i -c '" + (root / "Brass" / "s1.aif").string() + "'"), "2\n");
    // Several groups: the instrument goes into a folder named after the file.
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "grp" / "Band.zqi"));
}

TEST_F(GigaConverter, ReferenceModeNamesTheSourceAndWritesNothing)
{
    build("ref.gig", std::string("{\"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "R", "regions": [{"pool": [0]}]}]})");
    fs::create_directories(folder / "program");
    zt::writeFile(folder / "program" / "morvex.ini", "GigaSFRef=1\r\n");
    // The override names a program file, and morvex.ini is looked for in that file's folder. The
    // reset comes after the ini is written and the path is set, so that settings read earlier do
    // not hide the new value.
    SetAppPathOverride(u16(folder / "program" / "zantrel"));
    ResetSettingsForTests();
    recorded();
    ASSERT_EQ(convert("ref.gig"), 2);
    // Both samples are referenced although the instrument plays only the first.
    ASSERT_EQ(made().waves.size(), 2u);
    // The number in the name is the pool index counted from 0, while the progress text counts from
    // 1: "/0.varnell" belongs to "Referencing Sample #1".
    EXPECT_EQ(made().waves[0].name, u16(folder / "ref.gig") + u"/0.varnell");
    EXPECT_EQ(made().waves[1].name, u16(folder / "ref.gig") + u"/1.varnell");
    EXPECT_TRUE(progress.shown("Referencing Sample #1"));
    EXPECT_FALSE(progress.shown("Referencing Sample #0"));
    EXPECT_TRUE(fs::is_empty(folder / "samples"));
    EXPECT_TRUE(made().zones.empty());
}

TEST_F(GigaConverter, OneInstrumentLeavesTheOthersSamplesUnread)
{
    build("two.gig", std::string("{\"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "A", "regions": [{"pool": [0]}]}, {"name": "B", "regions": [{"pool": [1]}]}]})");
    ByteArray instruments;
    int32_t count = 0;
    int64_t position = 0;
    // Yields the instrument list's bytes and its position in the file. The starts found next are
    // relative to that list, so the location passed to convert is position + starts[1].
    ASSERT_TRUE(LoadFileGiga(u16(folder / "two.gig"), instruments, count, position));
    const std::vector<int64_t> starts = ListGigaInstruments(instruments, count);
    ASSERT_EQ(starts.size(), 2u);
    recorded();
    ASSERT_EQ(convert("two.gig", static_cast<int32_t>(position + starts[1])), 2);
    // The skipped sample keeps its slot with an empty name. Without it "b" would move from index 1
    // to 0 and no longer match the pool index in the regions.
    ASSERT_EQ(made().waves.size(), 2u);
    EXPECT_TRUE(made().waves[0].name.empty());
    // The file holds two instruments, so the samples go into a subfolder named after it even
    // though just one instrument is converted.
    EXPECT_EQ(made().waves[1].name, u16(folder / "samples" / "two" / "b.wav"));
    EXPECT_FALSE(fs::exists(folder / "samples" / "two" / "Soft_Piano.wav"));
    ASSERT_EQ(made().programNames.size(), 1u);
    EXPECT_EQ(made().programNames[0], u"B");
    ASSERT_EQ(made().zones.size(), 1u);
}

TEST_F(GigaConverter, RegionsAndDimensionRegionsBecomeTheseZones)
{
    struct Case {
        const char* what;
        int version;
        const char* regions;
        std::vector<std::pair<int, int>> velocities;
        // Left empty where a case does not check keys.
        std::vector<std::pair<int, int>> keys;
    };
    // Without stored limits, 128 velocities over 4 zones give steps of 32: 0-31, 32-63 and so on.
    // A stored 0 falls back to that step, so 20, 0, 90, 0 gives upper limits 20, 63, 90, 127, and
    // each zone starts one above the previous limit. The first dimension takes the lowest bits of
    // the dimension region's index: with velocity before release trigger, 0 and 1 are the velocity
    // zones of one trigger state, 2 and 3 those of the other. In the last case key 60 is taken, so
    // 50-90 becomes 61-90.
    const Case cases[] = {
        { "velocity, 2 bits, no stored limits", 2, R"([{"dims": [[130, 2]], "pool": [0, 0, 0, 0]}])",
          { { 0, 31 }, { 32, 63 }, { 64, 95 }, { 96, 127 } }, {} },
        { "velocity, stored limits where given", 2,
          R"([{"dims": [[130, 2]], "pool": [0, 0, 0, 0], "velocities": [20, 0, 90, 0]}])",
          { { 0, 20 }, { 21, 63 }, { 64, 90 }, { 91, 127 } }, {} },
        { "stereo pairs: the even dimension regions", 3,
          R"([{"dims": [[128, 1], [130, 1]], "pool": [1, 1, 1, 1], "limits": [[127, 63], [127, 63], [127, 127], [127, 127]]}])",
          { { 0, 63 }, { 64, 127 } }, {} },
        { "three of four zones in use", 3,
          R"([{"dims": [[130, 2, 3]], "pool": [0, 0, 0, 0], "limits": [[40], [80], [127], [127]]}])",
          { { 0, 40 }, { 41, 80 }, { 81, 127 } }, {} },
        { "velocity below release trigger", 3,
          R"([{"dims": [[130, 1], [132, 1]], "pool": [0, 0, 1, 1], "limits": [[50, 63], [127, 63], [50, 127], [127, 127]]}])",
          { { 0, 50 }, { 51, 127 }, { 0, 50 }, { 51, 127 } }, {} },
        { "overlapping key ranges are pushed up", 3,
          R"([{"keys": [0, 60], "pool": [0]}, {"keys": [50, 90], "pool": [1]}])",
          { { 0, 127 }, { 0, 127 } }, { { 0, 60 }, { 61, 90 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build("r.gig", "{\"version\": " + std::to_string(c.version) + ", " + kTwoSamples
                + ", \"instruments\": [{\"name\": \"R\", \"regions\": " + c.regions + "}]}");
        recorded();
        ASSERT_EQ(convert("r.gig"), 2);
        EXPECT_EQ(velocities(), c.velocities);
        // The velocity check above does not stop the test, so there may be fewer zones than
        // expected; the second condition keeps the index in range.
        for (size_t z = 0; z < c.keys.size() && z < made().zones.size(); ++z) {
            EXPECT_EQ(made().zones[z].sample.lowKey, c.keys[z].first);
            EXPECT_EQ(made().zones[z].sample.highKey, c.keys[z].second);
        }
    }
    // The limits the cases lay out are those gigdump reads.
    build("d.gig", std::string("{\"version\": 2, ") + kTwoSamples
            + R"(, "instruments": [{"name": "R", "regions": [{"dims": [[130, 2]], "pool": [0, 0, 0, 0], "velocities": [20, 0, 90, 0]}]}]})");
    const std::vector<std::string> limits = gigatest::dumpLines(folder, "d.gig", "VelocityUpperLimit=");
    ASSERT_EQ(limits.size(), 4u);
    // The space after the number keeps 20 from also matching a longer number such as 200.
    EXPECT_NE(limits[0].find("VelocityUpperLimit=20 "), std::string::npos);
    EXPECT_NE(limits[2].find("VelocityUpperLimit=90 "), std::string::npos);
}

TEST_F(GigaConverter, KeyboardSplitWritesOneNamedFilePerZone)
{
    build("ks.gig", std::string("{\"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "Split", "regions": [{"keys": [0, 99], "dims": [[133, 2]], "pool": [0, 1, 0, 1]},
                                                                 {"keys": [100, 127], "pool": [1]}]}]})");
    // With this option the four zones of the two-bit keyboard split become four instrument files.
    options.foreignTargetSwitch = 1;
    ASSERT_EQ(convert("ks.gig"), 2);
    for (const char* leaf : { "Split.zqi", "Split1.zqi", "Split2.zqi", "Split3.zqi" })
        EXPECT_TRUE(fs::is_regular_file(folder / "out" / leaf)) << leaf;
    EXPECT_EQ(results.size(), 4u + 2u) << "every file is reported, then the samples";
    // Each file: its key-switch zone and the region without the dimension
    // (into an empty folder again, so that no name is taken).
    fs::remove_all(folder / "out");
    recorded();
    ASSERT_EQ(convert("ks.gig"), 2);
    EXPECT_EQ(made().programNames, (std::vector<std::u16string> { u"Split", u"Split1", u"Split2", u"Split3" }));
    // Four files with two zones each: the file's own split zone and the region on keys 100-127.
    EXPECT_EQ(made().zones.size(), 8u);
}

TEST_F(GigaConverter, FaultsOfTheFileAreContained)
{
    // Sample 1's pointer names a pool file the set does not have; two
    // samples share a name; the release zone starts at frame 300.
    build("f.gig", R"({"version": 3, "samples": [{"name": "d", "wav": "mono.wav"},
            {"name": "gone", "wav": "stereo.wav", "file": 9}, {"name": "d", "wav": "stereo.wav"}],
        "instruments": [{"name": "F", "regions": [{"dims": [[132, 1]], "pool": [0, 2], "starts": [0, 300],
                                                   "limits": [[63], [127]]}, {"keys": [50, 60], "pool": [1]}]}]})");
    recorded();
    ASSERT_EQ(convert("f.gig"), 2);
    ASSERT_EQ(made().waves.size(), 3u);
    // The first "d" keeps its name and the second becomes d1. The unreadable sample between them
    // has an empty name but still occupies index 1.
    EXPECT_EQ(made().waves[0].name, u16(folder / "samples" / "d.wav"));
    EXPECT_TRUE(made().waves[1].name.empty());
    EXPECT_EQ(made().waves[2].name, u16(folder / "samples" / "d1.wav"));
    // The release trigger region gives two zones. The region on keys 50-60 plays the sample that
    // has no file and gives none, yet the conversion still succeeds.
    ASSERT_EQ(made().zones.size(), 2u);
    // The zone refers to pool index 2 and must get the third sample's file, which shows that the
    // hole at index 1 has not shifted the mapping.
    EXPECT_EQ(made().zones[1].sampleFile, u16(folder / "samples" / "d1.wav"));
    // The written file keeps every frame: the start is not moved.
    EXPECT_EQ(made().zones[1].sample.sampleStart, 300);
    EXPECT_EQ(made().zones[1].releaseTrigger, 1);
    EXPECT_EQ(results.size(), 3u) << "the instrument and two samples: none for a sample without a place in the pool";

    // The real writer takes the map with its hole.
    SetWriterFactory(nullptr);
    ASSERT_EQ(convert("f.gig"), 2);
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / "F.zqi"));

    // A file that is not a .gig at all.
    zt::writeFile(folder / "junk.gig", std::string(300, 'x'));
    EXPECT_EQ(convert("junk.gig"), 1);
}

// A pointer table whose size fits neither entry layout would map samples
// to the wrong waves: the file is refused, and the log says why.
class GigaPointerTables : public test::SessionTest {};

TEST_F(GigaPointerTables, ATableOfNoLayoutIsRefusedWithALogLine)
{
    GIGA_REQUIRE_TOOLS();
    GigaFolder folder;
    zt::writeFile(folder / "job.json", std::string("{\"out\": \"t.gig\", \"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "T", "regions": [{"pool": [0]}]}]})");
    folder.make("job", "job.json");
    // Two 8-byte entries; the count says three.
    std::vector<uint8_t> bytes = zt::readFile(folder / "t.gig");
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t ptbl = text.find("ptbl");
    ASSERT_NE(ptbl, std::string::npos);
    // The chunk's name, its size and the table's header size take 4 bytes each, so offset 12 is
    // the low byte of the entry count. The entries occupy 2 × 8 = 16 bytes, while three entries
    // would need 12 or 24, so neither layout fits.
    bytes[ptbl + 12] = 3;
    zt::writeFile(folder / "t.gig", std::string(bytes.begin(), bytes.end()));

    // Opened before the conversion so that the refusal's message lands in the log that logHas
    // searches.
    OpenSessionLog(u"tables", u16(dir_.path() / "appdata"));
    std::u16string source = u16(folder / "t.gig");
    ByteArray instruments;
    int32_t noSubfolder = 0;
    int32_t location = 0;
    int32_t target = 271;
    GigaConverterProgress progress;
    SamplerObjectList results;
    EXPECT_EQ(GigaToEXS(nullptr, source, u16(folder / "out"), u16(folder / "samples"), instruments, noSubfolder,
                  location, target, &options, nullptr, progress.context, progress.slots, results),
        1);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(logHas("\"" + (folder / "t.gig").string()
        + "\": its sample pointer table holds entries of neither 4 nor 8 bytes; not converted."));
}

TEST_F(GigaConverter, ACancelAnswersOneOutsideTheSampleFilesAndThreeWhileThey)
{
    build("c.gig", std::string("{\"version\": 3, ") + kTwoSamples
            + R"(, "instruments": [{"name": "C", "regions": [{"pool": [0]}]}]})");
    struct Case {
        const char* at;
        int32_t result;
    };
    // The order matters because the cases share one folder. The first stops before a sample is
    // written, the second leaves Soft_Piano.wav behind, the third needs that file to reach
    // "Checking Sample #1", and the last gets through the samples to the regions.
    for (const Case& c : { Case { "Converting samples...", 1 }, Case { "Writing Sample 2 of 2", 3 },
             Case { "Checking Sample #1", 3 }, Case { "Converting Region", 1 } }) {
        SCOPED_TRACE(c.at);
        progress.cancelAt = c.at;
        EXPECT_EQ(convert("c.gig"), c.result);
        // Whatever the stage of the cancel, no instrument file may be left.
        EXPECT_FALSE(fs::exists(folder / "out" / "C.zqi"));
    }
    // The first sample was written before the cancel.
    EXPECT_TRUE(fs::is_regular_file(folder / "samples" / "Soft_Piano.wav"));

    fs::create_directories(folder / "program");
    // Here the setting is switched on with "yes", where the reference test uses "1".
    zt::writeFile(folder / "program" / "morvex.ini", "GigaSFRef=yes\r\n");
    SetAppPathOverride(u16(folder / "program" / "zantrel"));
    ResetSettingsForTests();
    progress.cancelAt = "Referencing Sample #2";
    // In reference mode a cancel among the samples answers 1, not the 3 given while sample files
    // are written or checked.
    EXPECT_EQ(convert("c.gig"), 1);
    ASSERT_EQ(results.size(), 1u) << "the samples handled before the cancel";
}

TEST_F(GigaConverter, ASplitSetReadsEachWaveFromThePoolFileThatHoldsIt)
{
    // Creates set.gig and the pool files that go with it; three samples are expected from the set.
    folder.make("split", "mono.wav");
    ASSERT_EQ(convert("set.gig"), 2);
    // The common source of all three samples. Sample 0 holds its first 64 bytes, sample 1 the
    // first 128 and sample 2 the first 192, so a wave taken from the wrong place shows up by its
    // length.
    const std::vector<uint8_t> mono = gigatest::wavData(zt::readFile(folder / "mono.wav"));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const fs::path written = folder / "samples" / ("s" + std::to_string(k) + ".wav");
        ASSERT_TRUE(fs::is_regular_file(written));
        // Sample k holds the first 64 (k + 1) bytes of the WAV's data.
        EXPECT_EQ(gigatest::wavData(zt::readFile(written)),
            std::vector<uint8_t>(mono.begin(), mono.begin() + 64 * (k + 1)));
    }
}

} // namespace
} // namespace morvex
