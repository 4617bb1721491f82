// The Yamaha sampler module over folder trees that make_yamaha.py builds
// (python3 struct, wave data from sox): catalogues, the listing, the zone
// translation and the conversion with a recording writer, whose sample
// files sox reads back.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/yamaha/yamaha_catalogs.h"
#include "sampleimport/formats/yamaha/yamaha_conversion.h"
#include "sampleimport/formats/yamaha/yamaha_zone.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

// Opened in binary mode, so no line-end translation alters sample data. A file that cannot be
// opened gives an empty vector, which then shows as a mismatch where it is compared with expected
// words.
std::vector<char> yamahaFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The 16-bit words of a SMPL file's data, as numbers.
std::vector<int16_t> smplWords(const fs::path& path)
{
    const std::vector<char> b = yamahaFileBytes(path);
    std::vector<int16_t> words;
    // The data follows a 512-byte header. The bound i + 1 < size drops an odd last byte and gives
    // no words for a file of 512 bytes or fewer. The high byte comes first, so 0x01 0x02 gives
    // 258. The casts to uint8_t keep a negative char from spreading its sign bits over the high
    // byte.
    for (std::size_t i = 512; i + 1 < b.size(); i += 2)
        words.push_back(static_cast<int16_t>((static_cast<uint8_t>(b[i]) << 8) | static_cast<uint8_t>(b[i + 1])));
    return words;
}

// Fixture with one temporary folder: the builder writes the source under tree, and conversions
// write to samples and out. list() calls the listing directly, while convert() runs the whole
// conversion with a RecordingWriter in the writer's place. sox() and decoded() then judge the
// sample files independently of the importer's own reader.
class YamahaModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The conversion lists its program through SubDirs, so the driver's listing has to be
        // installed before convert() runs. list() does not need it, as it calls SubDirs_Yamaha
        // itself.
        InstallImportDriverListing();
        // The factory is shared state outside the fixture. The earlier one is kept here and put
        // back in TearDown; otherwise tests that run later would still get recording writers.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        // The recordings, texts_ and cancelAt_ are static and outlive a test, so whatever an
        // earlier test left is emptied before this one starts.
        RecordingWriter::recordings().clear();
        fs::create_directories(samples());
        fs::create_directories(out());
        texts_.clear();
        cancelAt_.clear();
    }
    void TearDown() override { SetWriterFactory(previousFactory_); }

    fs::path root() const { return dir_.path() / "tree"; }
    fs::path samples() const { return dir_.path() / "samples"; }
    fs::path out() const { return dir_.path() / "out"; }
    fs::path program(const char* file = "P1") const { return root() / "PROG" / file; }

    // Runs the builder over a job whose root is the tree.
    void build(const std::string& objects)
    {
        const fs::path job = dir_.path() / "job.json";
        // The stream is a temporary, so the job file is flushed and closed at the end of this
        // statement, before python3 opens it. The objects text is the inside of a JSON object,
        // without the outer braces.
        std::ofstream(job) << "{\"root\": \"" << root().string() << "\", " << objects << "}";
        const zt::CommandResult made = zt::runCommand("python3 '" + (zt::testDataDir() / "make_yamaha.py").string()
                                                      + "' '" + job.string() + "' 2>&1");
        // ASSERT_EQ can only stand in a function that returns void, which is why this helper gives
        // nothing back. The builder's stderr is folded into its output, so a Python error appears
        // in the failure message.
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    SamplerObjectList list(const fs::path& path, uint8_t stop = 0)
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"P", u16(path));
        request.typeCode = kYamahaProgramType;
        SamplerObjectList entries = SubDirs_Yamaha(request, &stop);
        // Cleared only after the listing has read the request's path. The returned entries carry
        // their own duplicate of that path in reference.
        ClearSamplerObject(request);
        return entries;
    }
    std::vector<std::string> names(const fs::path& path, uint8_t stop = 0)
    {
        std::vector<std::string> got;
        for (const SamplerObjectPtr& e : list(path, stop))
            got.push_back(utf8(e->name));
        return got;
    }

    // Runs one conversion for target 271 and returns its status: 2 when an instrument was written,
    // 1 when nothing was converted or the run was cancelled. The written files are listed in
    // results_.
    int32_t convert(const fs::path& path, uint8_t aiff = 0)
    {
        abi::CProgressInfo slot {};
        // The buffer and textCapacity have to agree on 512 characters, and the buffer must outlive
        // the call, since the slot holds a bare pointer into it.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        // The lambda captures nothing and reaches texts_ and cancelAt_ because they are static. It
        // keeps the text of each report and raises cancel in the slot when the text contains
        // cancelAt_. The empty() test matters: find() matches an empty string at position 0, so
        // without it the first report would cancel.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts_.push_back(utf8(s[0].text));
            if (!cancelAt_.empty() && texts_.back().find(cancelAt_) != std::string::npos)
                s[0].cancel = 1;
            return 0;
        };
        abi::CImportOptions options {};
        options.writeAiff = aiff;
        // These arguments are named variables because YamahaToEXS takes them by non-const
        // reference.
        std::u16string source = u16(path);
        int32_t type = kYamahaProgramType;
        int32_t location = 0;
        int32_t target = 271;
        uint8_t session = 1;
        // Emptied so that a second convert() in the same test does not show the files of the
        // first.
        results_.clear();
        return YamahaToEXS(nullptr, source, type, location, u16(out()), u16(samples()), target, nullptr, context,
                           slots, &options, results_, session);
    }

    std::string sox(const fs::path& file, const char* what)
    {
        // The output keeps the line end that sox prints, so expected values are written with it.
        // Error text is folded in as well, and a missing file therefore fails the comparison with
        // sox's own message.
        return zt::runCommand("sox --i " + std::string(what) + " '" + file.string() + "' 2>&1").output;
    }
    // The file's samples as sox decodes them (interleaved).
    std::vector<int16_t> decoded(const fs::path& file)
    {
        const fs::path raw = dir_.path() / "decoded.raw";
        // The option -L asks for little-endian words whatever the byte order of the file, so WAV
        // and AIFF results can be compared with the same expected values.
        const zt::CommandResult r = zt::runCommand("sox '" + file.string() + "' -t raw -e signed -b 16 -L '"
                                                   + raw.string() + "' 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::vector<char> b = yamahaFileBytes(raw);
        std::vector<int16_t> words;
        // The low byte comes first here, the reverse of smplWords(): 0x02 0x01 gives 258.
        for (std::size_t i = 0; i + 1 < b.size(); i += 2)
            words.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
        return words;
    }

    static inline std::vector<std::string> texts_;
    static inline std::string cancelAt_;
    zt::TempDir dir_;
    SamplerObjectList results_;

private:
    WriterFactory previousFactory_ = nullptr;
};

TEST_F(YamahaModule, ListsTheRecordsEachBankNames)
{
    // B2 names R2 again and a record no catalogue holds; "Gone" is a bank
    // the SBAC catalogue lacks.
    build(R"("programs": [{"file": "P1", "name": "Prog", "banks": ["B1", "Gone", "B2"]}],
             "banks": [{"name": "B1", "file": "B1F", "records": ["R1", "R2"]},
                       {"name": "B2", "file": "B2F", "records": ["R2", "Nowhere"]}],
             "records": [{"name": "R1", "file": "R1F"}, {"name": "R2", "file": "R2F"}])");
    const SamplerObjectList entries = list(program());
    using Entry = std::tuple<std::string, std::string, int32_t, int32_t>;
    std::vector<Entry> got;
    for (const SamplerObjectPtr& e : entries) {
        got.emplace_back(utf8(e->name), utf8(e->path), e->typeCode, e->offset);
        // reference names the program through which the record was reached, while path names the
        // record's own file.
        EXPECT_EQ(utf8(e->reference), program().string());
        EXPECT_EQ(e->hasContent, 0);
        EXPECT_EQ(e->isContainer, 0);
    }
    const std::string sbnk = (root() / "SBNK").string() + "/";
    // The order is bank by bank, then record by record. R2 stays in the list twice, as duplicates
    // are not merged. The unknown bank "Gone" is passed over without ending the loop, since the R2
    // of B2 comes after it.
    EXPECT_EQ(got, (std::vector<Entry> { { "R1", sbnk + "R1F", 363, 0 }, { "R2", sbnk + "R2F", 363, 0 },
                                         { "R2", sbnk + "R2F", 363, 0 } }));
    // A stop byte that is set beforehand still lets the first entry through and then ends the
    // listing.
    EXPECT_EQ(names(program(), 1), (std::vector<std::string> { "R1" }));
}

TEST_F(YamahaModule, CountsAndShortFilesListOnlyWhatTheyHold)
{
    // Counts of 0 and -2 do not enter the loops. "Short" ends at byte 100, before its bank count
    // at 150, and the bank of "ShortBank" ends at 300, before its record count at 324; both counts
    // then read as 0. "Fine" reaches the same record through the same catalogues, which shows that
    // the counts and lengths alone make the others empty.
    build(R"("programs": [{"file": "Zero", "name": "Z", "banks": ["B1"], "count": 0},
                          {"file": "Minus", "name": "M", "banks": ["B1"], "count": -2},
                          {"file": "Empty", "name": "E", "banks": ["B0"]},
                          {"file": "Short", "name": "S", "banks": ["B1"], "length": 100},
                          {"file": "ShortBank", "name": "T", "banks": ["BS"]},
                          {"file": "Fine", "name": "F", "banks": ["B1"]}],
             "banks": [{"name": "B1", "file": "B1F", "records": ["R1"]},
                       {"name": "B0", "file": "B0F", "records": ["R1"], "count": 0},
                       {"name": "BS", "file": "BSF", "records": ["R1"], "length": 300}],
             "records": [{"name": "R1", "file": "R1F"}])");
    for (const char* file : { "Zero", "Minus", "Empty", "Short", "ShortBank" })
        EXPECT_TRUE(list(program(file)).empty()) << file;
    EXPECT_EQ(names(program("Fine")), (std::vector<std::string> { "R1" }));
    // A missing program reads as 152 zero bytes, so its bank count is 0 and the loop is not
    // entered.
    EXPECT_TRUE(list(root() / "PROG" / "missing").empty());
}

TEST_F(YamahaModule, CataloguesReadToTheFileEndAndStayInTheirFolder)
{
    // A 40-byte catalogue: the second entry holds 7 characters of its name
    // and no file name. "../R1F" would leave the folder and is not taken.
    build(R"("records": [{"name": "R1", "file": "R1F"}, {"name": "ABCDEFGHIJ", "file": "R2F"}],
             "catalogues": {"SBNK": {"length": 40}, "SMPL": {"extra": [["Up", "../R1F"], ["W", "WF"]]}})");
    YamahaCatalogs maps;
    ReadYamahaCatalogs(u16(root()), maps, kYamahaRecords | kYamahaWaves);
    // The bank catalogue was not selected, so its map stays null instead of becoming an empty map.
    EXPECT_FALSE(maps.banks);
    ASSERT_TRUE(maps.records);
    // The 40 bytes hold the entry at 0 and the start of the one at 32. The second name begins at
    // 33, so bytes 33 to 39 give "ABCDEFG". Its file name would begin at 50, past the end, and
    // comes back empty.
    EXPECT_EQ(maps.records->Count(), 2);
    EXPECT_EQ(utf8(GetCollectionValue(u"R1", maps.records.get())), (root() / "SBNK" / "R1F").string());
    // An empty file name passes the folder check, so the value is the folder path with nothing
    // after it.
    EXPECT_EQ(utf8(GetCollectionValue(u"ABCDEFG", maps.records.get())), (root() / "SBNK").string() + "/");
    ASSERT_TRUE(maps.waves);
    // The entry "Up" is left out completely, and reading goes on to "W" behind it.
    EXPECT_EQ(maps.waves->Count(), 1);
    EXPECT_EQ(GetCollectionValue(u"Up", maps.waves.get()), u"");
    EXPECT_EQ(utf8(GetCollectionValue(u"W", maps.waves.get())), (root() / "SMPL" / "WF").string());
}

TEST_F(YamahaModule, ZonesTranslateTheRecordBytes)
{
    struct Case {
        const char* name;
        const char* bytes;
    };
    // The keys are byte offsets in the record file. Some bytes are read as signed numbers: 193 at
    // 279 means -63, and 254 at 213 means -2.
    const std::vector<Case> cases = {
        { "L127", R"({"278": 127})" }, { "L0", R"({"278": 0})" }, { "L37", R"({"278": 37})" },
        { "L46", R"({"278": 46})" },   { "L200", R"({"278": 200})" }, { "P63", R"({"279": 63})" },
        { "PM63", R"({"279": 193})" }, { "P1", R"({"279": 1})" }, { "Fixed", R"({"209": 16})" },
        { "Off", R"({"265": 0, "266": 50, "267": 90})" }, { "Open", R"({"265": 4, "266": 127})" },
        { "HP", R"({"265": 4, "266": 64, "267": 30, "298": 127})" }, { "Flat", R"({"320": 127})" },
        { "Points", R"({"316": 100, "317": 90, "318": 80, "319": 10, "320": 100, "321": 60, "214": 48, "213": 254,
                       "220": 7, "226": 72, "227": 36, "282": 100, "283": 20, "212": 12, "288": 127})" },
    };
    std::string records;
    for (const Case& c : cases)
        records += std::string(records.empty() ? "" : ", ") + "{\"name\": \"" + c.name + "\", \"file\": \"" + c.name
            + "\", \"bytes\": " + c.bytes + "}";
    // A record cut short of its level byte reads it as 0.
    records += R"(, {"name": "Cut", "file": "Cut", "bytes": {"278": 127}, "length": 250})";
    build("\"records\": [" + records + "]");
    CWaveMap waves;
    // The wave map is empty, so no case finds a sample. The status is still 2 and state stays 0,
    // which shows that the parameters are translated whether or not a wave is there.
    const auto zone = [&](const char* name) {
        CZantrelStruct z;
        int32_t state = 0;
        EXPECT_EQ(GetYamahaParams(z, u16(root() / "SBNK" / name), waves, state), 2);
        EXPECT_EQ(state, 0);
        return z;
    };
    // The level byte at 278 gives 0 at 127 and the floor of -96 at 0. The value 200, above 127,
    // gives the same 0 as 127 and does not boost the zone.
    EXPECT_FLOAT_EQ(zone("L127").zoneVolume, 0.0f);
    EXPECT_FLOAT_EQ(zone("L0").zoneVolume, -96.0f);
    EXPECT_FLOAT_EQ(zone("L37").zoneVolume, -19.25f);
    EXPECT_FLOAT_EQ(zone("L46").zoneVolume, -16.0f);
    EXPECT_FLOAT_EQ(zone("L200").zoneVolume, 0.0f);
    // The file ends at byte 250, before the level byte at 278, so the 127 asked for is cut off and
    // the result equals that of L0.
    EXPECT_FLOAT_EQ(zone("Cut").zoneVolume, -96.0f);
    // The 63 steps to either side are spread over 127: 63 reaches the full 127, -63 reaches -127,
    // and 1 becomes 2.
    EXPECT_EQ(zone("P63").pan, 127);
    EXPECT_EQ(zone("PM63").pan, -127);
    EXPECT_EQ(zone("P1").pan, 2);
    // The value 16 in byte 209 switches key tracking off. L0 leaves that byte as the builder
    // writes it and tracks the keys at 100 percent.
    EXPECT_EQ(std::make_pair(zone("Fixed").keyTracking, zone("Fixed").keyTrackingPercent), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(zone("L0").keyTracking, zone("L0").keyTrackingPercent), std::make_pair(1, 100));

    const CZantrelStruct off = zone("Off");
    const CZantrelStruct fresh;
    // With byte 265 at 0 the filter fields are left alone: cutoff and resonance equal those of a
    // fresh struct, although bytes 266 and 267 carry values.
    EXPECT_EQ(off.filterOn, 0);
    EXPECT_EQ(off.filterCutoff, fresh.filterCutoff);
    EXPECT_EQ(off.filterResonance, fresh.filterResonance);
    // Byte 265 selects a filter here, but a cutoff of 127 counts as fully open, so the filter
    // stays off.
    EXPECT_EQ(zone("Open").filterOn, 0);
    const CZantrelStruct hp = zone("HP");
    // The same 4 in byte 265 with a cutoff below 127 turns the filter on. Byte 298 at 127 does not
    // by itself set filterFlex.
    EXPECT_EQ(std::make_tuple(hp.filterOn, hp.filterType, hp.filterPoles, hp.filterCutoff, hp.filterResonance),
              std::make_tuple(1, 1, 2, GetCutoffFreq(64, 127), 30));
    EXPECT_EQ(hp.filterFlex, 0);

    // A level of 127 in byte 320 with the other envelope bytes left alone needs no flexible
    // envelope.
    EXPECT_EQ(zone("Flat").ampFlex, 0);
    const CZantrelStruct p = zone("Points");
    EXPECT_EQ(p.ampFlex, 1);
    EXPECT_EQ(p.ampStartLevel, 10);
    EXPECT_EQ(p.ampSustain, 60);
    const CEnv& env = p.flexEnv[CZantrelStruct::kVolumeEnv];
    // The levels in bytes 319 to 321 become the first three points, and a closing 0 ends the
    // envelope. The loop stands at index 2, the level 60 that is also ampSustain, and the end at
    // index 3.
    EXPECT_EQ(std::vector<int32_t>(env.levels.begin(), env.levels.begin() + 4), (std::vector<int32_t> { 10, 100, 60, 0 }));
    EXPECT_EQ(env.loopIndex, 2);
    EXPECT_EQ(env.endIndex, 3);
    // Where the values come from: root key 48 from byte 214, coarse tune -2 from 213, fine tune 7
    // from 220, keys 36 to 72 from 227 and 226, velocities 20 to 100 from 283 and 282.
    EXPECT_EQ(std::make_tuple(p.sample.rootKey, p.sample.coarseTune, p.sample.fineTune, p.sample.lowKey,
                              p.sample.highKey, p.sample.lowVelocity, p.sample.highVelocity),
              std::make_tuple(48, -2, 7, 36, 72, 20, 100));
    EXPECT_FLOAT_EQ(p.bendUp, 12.0f);
    // Byte 288 holds 127, and half of it in whole numbers is 63.
    EXPECT_EQ(p.velToVolume, 63);
}

TEST_F(YamahaModule, ZonesFindTheirSampleByNameFirstEntryFirst)
{
    build(R"("records": [{"name": "S", "file": "SF"}, {"name": "D", "file": "DF"}, {"name": "N", "file": "NF"}])");
    CWaveMap waves;
    // The map is filled by hand, and no files stand behind these paths. The two "S" entries share
    // one number raised by kYamahaSplitNumber, which marks them as halves of a pair. The two "D"
    // entries carry the plain numbers 0 and 2 and are separate samples under one name.
    waves.Set(0, u"/x/d1.wav", u"D", 0, u"");
    waves.Set(1, u"/x/left.wav", u"S", 1 + kYamahaSplitNumber, u"");
    waves.Set(2, u"/x/right.wav", u"S", 1 + kYamahaSplitNumber, u"");
    waves.Set(3, u"/x/d2.wav", u"D", 2, u"");
    // state carries the progress through a pair from one call to the next: 0 becomes 1 with the
    // left half, 1 becomes 2 with the right. The same record and the same variable therefore have
    // to be passed twice in a row.
    int32_t state = 0;
    CZantrelStruct first;
    GetYamahaParams(first, u16(root() / "SBNK" / "SF"), waves, state);
    EXPECT_EQ(std::make_tuple(utf8(first.sampleFile), first.pan, state, first.sample.csoIndex),
              std::make_tuple(std::string("/x/left.wav"), -127, 1, 1));
    CZantrelStruct second;
    GetYamahaParams(second, u16(root() / "SBNK" / "SF"), waves, state);
    EXPECT_EQ(std::make_tuple(utf8(second.sampleFile), second.pan, state, second.sample.csoIndex),
              std::make_tuple(std::string("/x/right.wav"), 127, 2, 2));

    // Set back to 0, as for any new record; the 2 left by the pair belongs to the earlier lookup.
    state = 0;
    CZantrelStruct twice;
    GetYamahaParams(twice, u16(root() / "SBNK" / "DF"), waves, state);
    // Of two entries with the same name, the one added first wins, so d2.wav is not reached.
    EXPECT_EQ(utf8(twice.sampleFile), "/x/d1.wav");
    EXPECT_EQ(utf8(twice.sample.name), "D");
    CZantrelStruct none;
    GetYamahaParams(none, u16(root() / "SBNK" / "NF"), waves, state);
    // No map entry is called "N", so the zone keeps an empty sample file.
    EXPECT_TRUE(none.sampleFile.empty());
}

// One program reaching every kind of sample: mono, a joined pair whose
// right wave is longer, a split pair (looped left, other loop on the
// right), a pair with equal loops, a record named by two banks, and a
// record whose left wave is missing.
class YamahaConversion : public YamahaModule {
protected:
    // The loops steer the conversion. WJL has none, so its pair is joined although WJR loops. WSL
    // and WSR start their loops at 10 and 12 and are split, while WEL and WER agree and are
    // joined. WSH states 100 frames, but its 572 bytes are 512 of header and 60 of data, which
    // makes 30 frames.
    void buildProgram()
    {
        build(R"("programs": [{"file": "P1", "name": "Prog", "banks": ["B1", "B2"]},
                              {"file": "None", "name": "None", "banks": ["B1"], "count": 0},
                              {"file": "P2", "name": "Short", "banks": ["B3"]}],
                 "banks": [{"name": "B1", "file": "B1F", "records": ["Mono", "Joined", "Split", "Equal", "Lost"]},
                           {"name": "B2", "file": "B2F", "records": ["Mono"]},
                           {"name": "B3", "file": "B3F", "records": ["Short"]}],
                 "records": [{"name": "Mono", "file": "MonoF", "left": "WM", "bytes": {"214": 60, "226": 64, "227": 50}},
                             {"name": "Joined", "file": "JoinedF", "left": "WJL", "right": "WJR"},
                             {"name": "Split", "file": "SplitF", "left": "WSL", "right": "WSR"},
                             {"name": "Equal", "file": "EqualF", "left": "WEL", "right": "WER"},
                             {"name": "Lost", "file": "LostF", "left": "Nothing", "right": "WM"},
                             {"name": "Short", "file": "ShortF", "left": "WSH"}],
                 "waves": [{"name": "WM", "file": "WMF", "frames": 90, "freq": 300},
                           {"name": "WJL", "file": "WJLF", "frames": 100, "freq": 500},
                           {"name": "WJR", "file": "WJRF", "frames": 120, "freq": 700, "loop": 1, "loopLength": 9},
                           {"name": "WSL", "file": "WSLF", "frames": 80, "loop": 1, "loopStart": 10, "loopLength": 20},
                           {"name": "WSR", "file": "WSRF", "frames": 80, "loop": 1, "loopStart": 12, "loopLength": 20,
                            "freq": 900},
                           {"name": "WEL", "file": "WELF", "frames": 60, "loop": 1, "loopStart": 5, "loopLength": 30},
                           {"name": "WER", "file": "WERF", "frames": 60, "loop": 1, "loopStart": 5, "loopLength": 30},
                           {"name": "WSH", "file": "WSHF", "frames": 100, "length": 572}])");
    }
    std::vector<int16_t> wave(const char* file) { return smplWords(root() / "SMPL" / file); }
    // The vectors are taken by value because both are padded here. The shorter channel is filled
    // with zeros at its end, as ConvertYamahaSamples does before it joins two waves.
    static std::vector<int16_t> interleaved(std::vector<int16_t> left, std::vector<int16_t> right)
    {
        const std::size_t n = std::max(left.size(), right.size());
        left.resize(n);
        right.resize(n);
        std::vector<int16_t> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
        return out;
    }
};

TEST_F(YamahaConversion, WritesEverySampleAndOneZonePerFile)
{
    buildProgram();
    // The planned path of the first "Mono" exists: it becomes "Mono 1",
    // the second "Mono" "Mono 2".
    std::ofstream(samples() / "Mono.wav") << "kept";
    // Opened before the conversion, so that the note about the record "Lost" goes to a file the
    // test can read back.
    OpenSessionLog(u"Yamaha", u16(dir_.path() / "logs"));
    ASSERT_EQ(convert(program()), 2);
    ASSERT_EQ(results_.size(), 1u);
    // The instrument takes its name from the name stored in the program, not from the program's
    // file P1.
    EXPECT_EQ(utf8(results_[0]->path), (out() / "Prog.zqi").string());

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(samples()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    // Single and joined samples are named after their record, the halves of the split pair after
    // their waves. "Lost" leaves no file.
    EXPECT_EQ(files, (std::vector<std::string> { "Equal.wav", "Joined.wav", "Mono 1.wav", "Mono 2.wav", "Mono.wav",
                                                 "WSL.wav", "WSR.wav" }));
    // Still the four bytes of "kept", so the file that was there before has not been overwritten.
    EXPECT_EQ(yamahaFileBytes(samples() / "Mono.wav").size(), 4u);

    // What sox reads: channels, frames and the very samples.
    using Info = std::tuple<std::string, std::string>;
    EXPECT_EQ(Info(sox(samples() / "Mono 1.wav", "-c"), sox(samples() / "Mono 1.wav", "-s")), Info("1\n", "90\n"));
    // 120 frames, because the 100 frames of WJL are filled up to the length of WJR.
    EXPECT_EQ(Info(sox(samples() / "Joined.wav", "-c"), sox(samples() / "Joined.wav", "-s")), Info("2\n", "120\n"));
    EXPECT_EQ(Info(sox(samples() / "WSL.wav", "-c"), sox(samples() / "WSL.wav", "-s")), Info("1\n", "80\n"));
    EXPECT_EQ(Info(sox(samples() / "Equal.wav", "-c"), sox(samples() / "Equal.wav", "-s")), Info("2\n", "60\n"));
    EXPECT_EQ(decoded(samples() / "Mono 1.wav"), wave("WMF"));
    EXPECT_EQ(decoded(samples() / "Mono 2.wav"), wave("WMF"));
    EXPECT_EQ(decoded(samples() / "Joined.wav"), interleaved(wave("WJLF"), wave("WJRF")));
    EXPECT_EQ(decoded(samples() / "Equal.wav"), interleaved(wave("WELF"), wave("WERF")));
    EXPECT_EQ(decoded(samples() / "WSL.wav"), wave("WSLF"));
    EXPECT_EQ(decoded(samples() / "WSR.wav"), wave("WSRF"));

    const WriterRecord& w = RecordingWriter::recordings().back();
    EXPECT_EQ(w.sourceType, kYamahaProgramType);
    EXPECT_EQ(w.programNames, (std::vector<std::u16string> { u"Prog" }));
    using Wave = std::tuple<std::string, std::string, int32_t>;
    std::vector<Wave> waves;
    for (const WaveMapEntry& e : w.waves)
        waves.emplace_back(fs::path(utf8(e.name)).filename().string(), utf8(e.name2), e.number);
    // The numbers count converted records, not files: both halves of "Split" carry 2 with the
    // split mark on top. "Lost" uses up no number, so "Equal" and the second "Mono" follow with 3
    // and 4.
    EXPECT_EQ(waves, (std::vector<Wave> { { "Mono 1.wav", "Mono", 0 }, { "Joined.wav", "Joined", 1 },
                                          { "WSL.wav", "Split", 2 + 0x10000 }, { "WSR.wav", "Split", 2 + 0x10000 },
                                          { "Equal.wav", "Equal", 3 }, { "Mono 2.wav", "Mono", 4 } }));

    // The zones: the split pair panned hard left and right, both "Mono"
    // zones on the first "Mono" file; the lost record keeps no sample.
    using Zone = std::tuple<std::string, int32_t>;
    std::vector<Zone> zones;
    for (const CZantrelStruct& z : w.zones)
        zones.emplace_back(fs::path(utf8(z.sampleFile)).filename().string(), z.pan);
    // Seven zones come from six listed records, as "Split" gives two. The second "Mono" zone is
    // looked up by name and so finds the first map entry again, not "Mono 2.wav".
    EXPECT_EQ(zones, (std::vector<Zone> { { "Mono 1.wav", 0 }, { "Joined.wav", 0 }, { "WSL.wav", -127 },
                                          { "WSR.wav", 127 }, { "Equal.wav", 0 }, { "", 0 }, { "Mono 1.wav", 0 } }));
    EXPECT_EQ(std::make_tuple(w.zones[0].sample.rootKey, w.zones[0].sample.lowKey, w.zones[0].sample.highKey,
                              w.zones[0].sample.channels),
              std::make_tuple(60, 50, 64, 1));
    EXPECT_EQ(w.zones[1].sample.channels, 2);
    EXPECT_NE(readText(utf8(SessionLogPath())).find("Yamaha sample record \"Lost\" has no wave data; skipped"),
              std::string::npos);
    EXPECT_TRUE(std::any_of(texts_.begin(), texts_.end(), [](const std::string& t) {
        return t == "Translating Yamaha Program \"Prog\"; Converting Sample \"Joined\"...";
    }));
}

TEST_F(YamahaConversion, AiffKeepsTheBigEndianWords)
{
    buildProgram();
    ASSERT_EQ(convert(program(), 1), 2);
    EXPECT_EQ(sox(samples() / "Joined.aif", "-t"), "aiff\n");
    EXPECT_EQ(decoded(samples() / "Joined.aif"), interleaved(wave("WJLF"), wave("WJRF")));
    EXPECT_EQ(decoded(samples() / "WSR.aif"), wave("WSRF"));
    // The data bytes are the source's bytes as they stand.
    const std::vector<char> aif = yamahaFileBytes(samples() / "Mono.aif");
    const std::vector<char> smpl = yamahaFileBytes(root() / "SMPL" / "WMF");
    const std::vector<char> data(smpl.begin() + 512, smpl.end());
    // The wave data has to appear as one unbroken run, which would fail if the words had been
    // swapped on the way. The file is called "Mono.aif" without a number because the sample folder
    // starts out empty in this test.
    EXPECT_NE(std::search(aif.begin(), aif.end(), data.begin(), data.end()), aif.end());
}

TEST_F(YamahaConversion, AWaveFileCutShortWritesWhatItHolds)
{
    // 100 frames stated, 30 present.
    buildProgram();
    ASSERT_EQ(convert(program("P2")), 2);
    // The header has to state the 30 frames that were read, since loadYamahaWave sets the byte
    // count to the 60 bytes it got.
    EXPECT_EQ(sox(samples() / "Short.wav", "-s"), "30\n");
    EXPECT_EQ(decoded(samples() / "Short.wav"), wave("WSHF"));
}

TEST_F(YamahaConversion, NothingToConvertOrACancelWritesNoInstrument)
{
    buildProgram();
    // This case runs first because the sample folder must still be empty for its checks. A bank
    // count of 0 lists no entries, so the sample pass reports failure and the writer is not asked
    // for an instrument.
    EXPECT_EQ(convert(program("None")), 1);
    EXPECT_TRUE(results_.empty());
    EXPECT_TRUE(fs::is_empty(samples()));
    EXPECT_TRUE(fs::is_empty(out()));

    // The zones follow after the samples have been written, so this cancel arrives with sample
    // files already in place. That is why only the instrument folder is checked afterwards.
    cancelAt_ = "Converting Zone 2";
    EXPECT_EQ(convert(program()), 1);
    EXPECT_TRUE(results_.empty());
    EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(YamahaModule, SitsInTheDriverTable)
{
    // The addresses are compared, so a table entry that points to another function of the same
    // signature fails as well.
    const ImportModules modules = BuiltInImportModules();
    EXPECT_EQ(modules.subDirsYamaha, &SubDirs_Yamaha);
    EXPECT_EQ(modules.yamahaToEXS, &YamahaToEXS);
}

} // namespace
} // namespace morvex::test
