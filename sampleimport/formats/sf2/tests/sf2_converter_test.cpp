/*
 * Runs whole SoundFont conversions on small made banks and on two real ones, and checks what comes
 * out. Results are observed in three places: a recording writer that keeps the zones and program
 * names handed to it, the progress texts, and the files and result entries left behind. Tests that
 * inspect zones call recorded() before convert(); the others run with the default writer and look
 * at the disk. A conversion answers 2 when it succeeded and 1 when it failed or was cancelled. The
 * damaged banks use a separate fixture, because they also need the session log.
 */
#include "sf2_test_support.h"

#include "sampleimport/formats/sf2/sf2_converter.h"
#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/tests/patch_document.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
using test::RecordingWriter;
using test::WriterRecord;

// The progress texts a conversion reports; a report whose text holds
// `cancelAt` asks to cancel (answered Yes: no presenter is installed).
struct Progress {
    // Static because the callback below captures nothing and can reach only static data. Two
    // Progress objects alive at once would therefore share these.
    static inline std::vector<std::string> texts;
    static inline std::string cancelAt;

    Progress()
    {
        // Clears what an earlier test left. A test has to set cancelAt after this constructor has
        // run, or the value is lost.
        texts.clear();
        cancelAt.clear();
        // 512 zeroed units, the same count as textCapacity below; the two must change together.
        // The destructor's std::free pairs with this calloc.
        slot.text = static_cast<char16_t*>(std::calloc(512, sizeof(char16_t)));
        slot.active = 1;
        // Points into this object, so a Progress has to stay where it was built.
        slots = &slot;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts.push_back(test::utf8(s[0].text));
            // Written on each report, so an earlier request does not linger. The empty check
            // matters: an empty string is found in any text, and each report would cancel.
            s[0].cancel = !cancelAt.empty() && texts.back().find(cancelAt) != std::string::npos ? 1 : 0;
            return 0;
        };
    }
    ~Progress() { std::free(slot.text); }

    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
};

class Sf2Converter : public ::testing::Test {
protected:
    // The factory outlives a test, so it is put back here; otherwise a later test that never
    // called recorded() would still get the recorder.
    void TearDown() override { SetWriterFactory(nullptr); }

    // Location 0 converts the whole bank, another value the one preset whose header lies there.
    // `out`, `progress` and `results` are shared by the calls within one test.
    int32_t convert(const std::filesystem::path& bank, int32_t location = 0)
    {
        std::u16string source = test::u16(bank);
        int32_t target = 271;
        uint8_t session = 1;
        abi::CImportOptions options {};
        // As a batch conversion calls it: the driver makes the bank's folder
        // (the session makes it otherwise, Sf2Session).
        options.noFolderForSource = 1;
        return SoundFontToEXS(nullptr, source, location, test::u16(out.path() / "instruments"),
                              test::u16(out.path() / "samples"), target, nullptr, progress.context, progress.slots,
                              &options, results, session);
    }
    // Call before convert(). The entry added here stays in the list, so one conversion leaves two
    // records; tests read the converter's own through recordings().back() afterwards, not through
    // the returned reference.
    WriterRecord& recorded()
    {
        SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        return RecordingWriter::recordings().emplace_back(); // replaced by the converter's own
    }
    // The location of the preset named `name`, as the listing gives it.
    static int32_t presetLocation(const std::filesystem::path& bank, const std::u16string& name)
    {
        SamplerObjectPtr request = NewListingEntry(u"", test::u16(bank));
        request->typeCode = kSoundFontBankType;
        for (const SamplerObjectPtr& entry : ListSoundFont({ *request, {}, kSoundFontBankType, true, false }))
            if (WCharToStr(entry->name) == name)
                return entry->offset;
        // The failure is recorded but the test goes on, and the 0 returned next would make
        // convert() take the whole bank.
        ADD_FAILURE() << "no preset " << test::utf8(name);
        return 0;
    }
    std::vector<std::string> resultPaths() const
    {
        std::vector<std::string> paths;
        for (const SamplerObjectPtr& item : results)
            paths.push_back(test::utf8(WCharToStr(item->path)));
        return paths;
    }

    zt::TempDir out;
    Progress progress;
    SamplerObjectList results;
};

// Both ends are inclusive: a split at velocity 64 gives 0..63 and 64..127, with no gap and no
// overlap.
struct Rect {
    int32_t lowKey, highKey, lowVelocity, highVelocity;
    bool operator==(const Rect&) const = default;
};
Rect rectOf(const CZantrelStruct& zone)
{
    return { zone.sample.lowKey, zone.sample.highKey, zone.sample.lowVelocity, zone.sample.highVelocity };
}

TEST_F(Sf2Converter, PresetZonesBecomeRectangles)
{
    recorded();
    ASSERT_EQ(convert(test::madeBank("convert.sf2")), 2);
    // The entry made by recorded() and one for the conversion: the three presets share a single
    // writer.
    ASSERT_EQ(RecordingWriter::recordings().size(), 2u);
    const WriterRecord& record = RecordingWriter::recordings().back();
    EXPECT_EQ(record.sourceType, 206);
    EXPECT_EQ(record.zoneIndexOption, 0);
    EXPECT_EQ(record.programNames, (std::vector<std::u16string> { u"One", u"Split", u"Wide_Pad" }));
    // A whole bank gets a subfolder named after its file; a single preset, tested below, goes
    // straight into the instruments folder.
    EXPECT_EQ(record.programFolders[0], test::u16(out.path() / "instruments" / "convert"));

    // One: a global preset zone and one instrument zone over everything.
    // Split: two zones split at velocity 64. Wide: the joined pad (its right
    // half has no file of its own) and the unpaired half with its pan.
    ASSERT_EQ(record.zones.size(), 5u);
    EXPECT_EQ(rectOf(record.zones[0]), (Rect { 0, 127, 0, 127 }));
    EXPECT_EQ(rectOf(record.zones[1]), (Rect { 0, 127, 0, 63 }));
    EXPECT_EQ(rectOf(record.zones[2]), (Rect { 0, 127, 64, 127 }));
    EXPECT_EQ(record.zones[3].sample.channels, 2);
    EXPECT_EQ(record.zones[3].pan, 0);
    EXPECT_EQ(rectOf(record.zones[4]), (Rect { 0, 20, 0, 127 }));
    EXPECT_EQ(record.zones[4].sample.channels, 1);
    EXPECT_EQ(record.zones[4].pan, -127);

    for (const char* count : { "; 1 of 3...", "; 2 of 3...", "; 3 of 3..." })
        EXPECT_NE(std::find_if(Progress::texts.begin(), Progress::texts.end(),
                               [&](const std::string& t) { return t.ends_with(count); }),
                  Progress::texts.end())
            << count;
    // The key range in the text is the zone's 0..127 as note names, counting key 0 as C-2: 127 is
    // 10 octaves and 7 semitones up, hence G8.
    EXPECT_NE(std::find(Progress::texts.begin(), Progress::texts.end(),
                        "Converting \"convert\"; parsing \"Split\"; C-2-G8..."),
              Progress::texts.end());
    // The instruments first, then the sample records.
    const std::vector<std::string> paths = resultPaths();
    ASSERT_EQ(paths.size(), 8u);
    EXPECT_EQ(paths[0], (out.path() / "instruments" / "convert" / "One.zqi").string());
    EXPECT_EQ(paths[2], (out.path() / "instruments" / "convert" / "Wide_Pad.zqi").string());
    // Three instruments fill indexes 0 to 2, so this is the first sample record.
    EXPECT_EQ(results[3]->typeCode, 247);
}

TEST_F(Sf2Converter, OneListedPresetWritesOneFileWithItsSamples)
{
    const std::filesystem::path bank = test::madeBank("convert.sf2");
    ASSERT_EQ(convert(bank, presetLocation(bank, u"Split")), 2);
    const std::filesystem::path zqi = out.path() / "instruments" / "Split.zqi";
    ASSERT_EQ(resultPaths().front(), zqi.string());
    // A set, because a directory is listed in no fixed order. A subfolder would turn up here as an
    // extra name, so the comparison also shows that the samples lie directly in the folder.
    std::set<std::string> samples;
    for (const auto& entry : std::filesystem::directory_iterator(out.path() / "samples"))
        samples.insert(entry.path().filename().string());
    EXPECT_EQ(samples, (std::set<std::string> { "Kick.wav", "Snare.wav" }));

    EXPECT_TRUE(test::ReadsAsProgramPatch(zqi));

    // A location that names no preset header converts nothing.
    EXPECT_EQ(convert(bank, presetLocation(bank, u"Split") + 2), 1);
}

TEST_F(Sf2Converter, CancelAtParsingKeepsWhatWasWritten)
{
    recorded();
    // Set after the fixture built its Progress. The text belongs to the second of three presets,
    // so One is finished by then and Split is not.
    Progress::cancelAt = "parsing \"Split\"; 2 of 3";
    EXPECT_EQ(convert(test::madeBank("convert.sf2")), 1);
    // The answer is 1 as for a failure, yet the finished instrument stays on disk and in the
    // results. A bank of which nothing converts leaves both empty.
    const std::vector<std::string> paths = resultPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), (out.path() / "instruments" / "convert" / "One.zqi").string());
    EXPECT_TRUE(std::filesystem::exists(paths.front()));
    EXPECT_EQ(RecordingWriter::recordings().back().programNames, std::vector<std::u16string> { u"One" });
}

TEST_F(Sf2Converter, EqualPresetNamesDoNotOverwriteEachOther)
{
    // Both presets want Twin.zqi; the second must move to a numbered name, or one instrument would
    // be lost while the answer was still 2.
    ASSERT_EQ(convert(test::madeBank("twins.sf2")), 2);
    const std::filesystem::path folder = out.path() / "instruments" / "twins";
    EXPECT_TRUE(std::filesystem::exists(folder / "Twin.zqi"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Twin 1.zqi"));
}

// A sample file carries the sample's loop only when every zone that plays it
// loops: the program takes a file's own loop for a zone without one, so a
// drum zone that does not loop must not find one in its file.
TEST_F(Sf2Converter, SampleFilesLoopOnlyWhereEveryZoneLoops)
{
    ASSERT_EQ(convert(test::madeBank("loops.sf2")), 2);
    const std::filesystem::path samples = out.path() / "samples" / "loops";
    const struct {
        const char* file;
        uint32_t loops;
    } cases[] = { { "Looped.wav", 1 }, { "Once.wav", 0 }, { "Mixed.wav", 0 }, { "Global.wav", 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const test::Bytes smpl = test::riffChunk(samples / c.file, "smpl");
        // Guards the fixed offsets read below. A "smpl" chunk starts with 36 bytes of fields,
        // among them the root key at 12 and the loop count at 28, and each loop adds 24 bytes: 60
        // bytes with one loop, 36 with none.
        ASSERT_GE(smpl.size(), 36u);
        EXPECT_EQ(test::le32(smpl, 28), c.loops) << "loop count";
        EXPECT_EQ(smpl.size(), 36u + 24u * c.loops);
        EXPECT_EQ(test::le32(smpl, 12), 60u) << "the root key stays";
    }
}

TEST_F(Sf2Converter, TimGM6mbWholeBank)
{
    ASSERT_EQ(convert(test::kTimGM6mb), 2);
    std::size_t instruments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.path() / "instruments" / "TimGM6mb")) {
        EXPECT_TRUE(test::ReadsAsProgramPatch(entry.path()));
        ++instruments;
    }
    // Files are counted apart from the results: two presets landing on one file name would lower
    // this number but not the reported one.
    EXPECT_EQ(instruments, 136u);
    std::size_t reported = 0;
    for (const SamplerObjectPtr& item : results)
        reported += item->typeCode == 271 ? 1 : 0;
    EXPECT_EQ(reported, 136u);
    // One entry per preset and one per sample, with nothing else in the list.
    EXPECT_EQ(results.size(), 136u + 520u);
}

// FluidR3_GM preset by preset. Its bank links every stereo half to sample 0
// ("Gun"), so no half is paired: the orchestra kit's crash halves stay mono
// with their pans. Every written file holds the sample's points as gigtools'
// sf2extract writes them; sf2extract refuses the halves typed left or right
// (linked to a mono sample), whose points a python3 struct reader gives.
TEST_F(Sf2Converter, FluidR3PresetsKeepPansAndMatchSf2extract)
{
    for (const std::u16string preset : { u"Orchestra Kit", u"Celesta" }) {
        // Both rounds use the same fixture, so recordings and results are emptied before each;
        // `back()` and the checks below then concern the current preset alone.
        recorded();
        results.clear();
        ASSERT_EQ(convert(test::kFluidR3, presetLocation(test::kFluidR3, preset)), 2) << test::utf8(preset);
        const WriterRecord& record = RecordingWriter::recordings().back();
        ASSERT_FALSE(record.zones.empty());
        int32_t crashes = 0;
        for (const CZantrelStruct& zone : record.zones) {
            if (zone.sample.name == u"Orchcrash(L)") {
                EXPECT_EQ(zone.pan, -127);
                ++crashes;
            } else if (zone.sample.name == u"Orchcrash(R)") {
                EXPECT_EQ(zone.pan, 127);
                ++crashes;
            }
            EXPECT_EQ(zone.sample.channels, 1);
        }
        // Proves that the pan checks in the loop really ran for the kit, and that the other preset
        // plays no crash half.
        EXPECT_EQ(crashes > 0, preset == u"Orchestra Kit");

        // `waves` is indexed by the bank's sample number, and an empty name means that no file was
        // written for that sample. The script takes these numbers from 0 and names its files after
        // them.
        std::string indexes;
        for (std::size_t i = 0; i < record.waves.size(); ++i)
            if (!record.waves[i].name.empty())
                indexes += " " + std::to_string(i);
        ASSERT_FALSE(indexes.empty());
        zt::TempDir python;
        ASSERT_EQ(zt::runCommand("python3 '" + (zt::testDataDir() / "sample_points.py").string() + "' '" +
                                 test::kFluidR3.string() + "' '" + python.path().string() + "'" + indexes)
                      .exitCode,
                  0);
        zt::TempDir oracle;
        // sf2extract counts samples from 1: wave 7 is requested as 8, comes back in a file whose
        // name starts with "8_", and is filed under 7 again below.
        std::string numbers;
        for (std::size_t i = 0; i < record.waves.size(); ++i)
            if (!record.waves[i].name.empty())
                numbers += " " + std::to_string(i + 1);
        // The exit code is not checked, since some halves are refused; the folder shows which
        // samples were extracted.
        zt::runCommand("sf2extract '" + test::kFluidR3.string() + "' '" + oracle.path().string() + "'" + numbers +
                       " > /dev/null 2>&1");
        std::map<std::size_t, std::filesystem::path> theirs;
        for (const auto& entry : std::filesystem::directory_iterator(oracle.path())) {
            const std::string name = entry.path().filename().string();
            theirs[std::stoul(name.substr(0, name.find('_'))) - 1] = entry.path();
        }
        // The kit's drums are mono samples that sf2extract writes.
        EXPECT_EQ(!theirs.empty(), preset == u"Orchestra Kit");
        for (std::size_t i = 0; i < record.waves.size(); ++i) {
            if (record.waves[i].name.empty())
                continue;
            // Only the "data" chunk is compared, so loops and other chunks of our file play no
            // part.
            const test::Bytes ours = test::riffChunk(test::utf8(record.waves[i].name), "data");
            // Comparing inside ASSERT_TRUE keeps a mismatch from printing both byte arrays.
            ASSERT_TRUE(ours == zt::readFile(python.path() / (std::to_string(i) + ".raw")))
                << test::utf8(record.waves[i].name);
            // Samples that sf2extract refused rest on the script's comparison alone.
            if (theirs.count(i) != 0) {
                ASSERT_TRUE(ours == test::riffChunk(theirs[i], "data")) << i;
            }
        }
    }
}

} // namespace
} // namespace morvex

namespace morvex {
namespace {

// Damaged banks: each preset and sample left out is named in the log with
// the reason; a bank of which nothing converts answers failure and leaves
// no file behind, not even the samples it had written for it.
class Sf2DamagedBanks : public test::SessionTest {};

TEST_F(Sf2DamagedBanks, WhatIsLeftOutIsLoggedAndNothingUsableFails)
{
    struct Case {
        const char* bank;
        int32_t answer;
        std::vector<std::string> logged;
        std::vector<std::string> files; // below the output folder
    };
    // The log names a bank by its full path in quotes, which is known only at run time, so the
    // expected lines are put together here.
    const auto bankPath = [](const char* bank) { return "\"" + test::madeBank(bank).string() + "\""; };
    // One written instrument is enough for answer 2, even when other presets were left out:
    // damaged_ends loses "Broken" and damaged_cut loses "Split". With none written the answer is 1
    // and the file list is empty.
    const Case cases[] = {
        { "damaged_ends.sf2", 2,
          { "\"Past\" states sample data from point 10 to 100000, past the bank's 192 points: not converted",
            "\"Broken\": none of its zones plays a sample that was converted: no instrument written" },
          { "instruments/damaged_ends/Fine.zqi", "samples/damaged_ends/Good.wav" } },
        { "damaged_bags.sf2", 1,
          { "\"Lost\": none of its zones plays a sample that was converted: no instrument written",
            "\"Gone\": none of its zones plays a sample that was converted: no instrument written",
            bankPath("damaged_bags.sf2") + ": none of its presets could be converted: nothing written." },
          {} },
        { "damaged_chunks.sf2", 1,
          { bankPath("damaged_chunks.sf2")
            + " is not a SoundFont bank that can be converted: its preset data lack igen." },
          {} },
        { "damaged_cut.sf2", 2,
          { "\"Split\": the file ends inside the records it needs: no instrument written" },
          { "instruments/damaged_cut/Whole.zqi", "samples/damaged_cut/Good.wav" } },
        { "damaged_data.sf2", 1,
          { bankPath("damaged_data.sf2") + " is not a SoundFont bank that can be converted: it holds no sample "
                                            "data list followed by a preset data list." },
          {} },
    };
    // Opened once for all the cases, so lines pile up from bank to bank. An expected line has to
    // name a preset or bank that no earlier case logged, or it could match the wrong one.
    OpenSessionLog(u"damaged banks", test::u16(dir_.path() / "appdata"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        // A fresh folder per case, so the file list below is the complete output of one bank.
        zt::TempDir out;
        std::u16string source = test::u16(test::madeBank(c.bank));
        int32_t location = 0;
        int32_t target = 271;
        uint8_t session = 1;
        options.noFolderForSource = 1;
        Progress progress;
        SamplerObjectList results;
        EXPECT_EQ(SoundFontToEXS(nullptr, source, location, test::u16(out.path() / "instruments"),
                                 test::u16(out.path() / "samples"), target, nullptr, progress.context,
                                 progress.slots, &options, results, session),
                  c.answer);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(logHas(line)) << line << "\n" << ::testing::PrintToString(logLines());
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out.path()))
            if (entry.is_regular_file())
                files.push_back(entry.path().lexically_relative(out.path()).string());
        // The walk has no fixed order, so the paths are sorted; a case must list its files in that
        // order too, instruments before samples.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        // A failed bank must not report entries for files that were removed again.
        if (c.answer != 2)
            EXPECT_TRUE(results.empty());
    }
}

} // namespace
} // namespace morvex
