// The EXS24 converter over files written by data/exs_builder.py: what it
// refuses, the samples stored inside a file, the zones it hands the writer
// (groups, outputs, round robins) and the progress it reports.

#include "sampleimport/formats/exs/exs_converter.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/tests/patch_document.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using test::RecordingWriter;
using test::WriterRecord;

// Runs the EXS24 converter on files that a Python script builds from JSON jobs, and checks what
// comes out at each end: return codes, records of the writer, result entries, files on disk and
// progress texts. A test calls build for the source, then convert, which puts its output below the
// fixture's temporary folder. Calling recorded() first swaps in a recording writer, and made()
// reads its latest record afterwards; the last test leaves that call out and checks real output
// files. The recordings and the progress texts are shared static state, so recorded() and the
// ExsTestProgress constructor empty them.
std::u16string exsTestPath(const fs::path& path) { return Utf8ToWide(path.string()); }

// The texts of every progress report.
struct ExsTestProgress {
    // Static because the progress callback captures nothing and ignores its last argument, so it
    // has no object to store the texts in.
    static inline std::vector<std::string> texts;

    // Offers the converter one active slot with room for 512 characters. The texts are cleared
    // here because they outlive the fixture and would otherwise carry over into the next test.
    ExsTestProgress()
    {
        texts.clear();
        // Zeroed, so the text reads as an empty string until something is reported. The length has
        // to agree with textCapacity below, and the destructor has to release it with free.
        slot.text = static_cast<char16_t*>(std::calloc(512, sizeof(char16_t)));
        slot.active = 1;
        // Points into this same object, which therefore has to stay where it was built for as long
        // as the slots are in use.
        slots = &slot;
        context.slotCount = 1;
        context.textCapacity = 512;
        // Each text is copied into a string of its own at the moment of the call, so reusing the
        // slot's buffer does not change the reports already kept.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts.push_back(WideToUtf8(s[0].text));
            return 0;
        };
    }
    ~ExsTestProgress() { std::free(slot.text); }

    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
};

// GoogleTest makes a fresh fixture for each test, so the folder, the slot and the results start
// out empty every time.
class ExsConverter : public ::testing::Test {
protected:
    // The factory is set globally, not per fixture. Without this reset the recording writer would
    // stay in place for a test that expects an instrument file on disk.
    void TearDown() override { SetWriterFactory(nullptr); }

    // Writes the file the job describes (exs_builder.py) as `name`.
    fs::path build(const std::string& name, std::string job)
    {
        // Inserted just after the opening brace: {"zones": ...} becomes {"out": "kept.exs",
        // "zones": ...}. The added text ends in a comma, so a job needs at least one member of its
        // own.
        job.insert(1, "\"out\": \"" + name + "\", ");
        zt::writeFile(dir.path() / "jobs.json", "[" + job + "]");
        // Error output is merged into the captured text, so a failing script shows its message in
        // the test log.
        const zt::CommandResult run = zt::runCommand(
            "python3 '" + (zt::testDataDir() / "exs_builder.py").string() + "' '" + (dir / "jobs.json").string() + "' 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return dir / name;
    }
    // Converts into the out and samples folders, which may already exist, so a test can convert
    // more than once. The results are handed over as they are and not emptied first. In these
    // tests 1 comes back for a refusal and 2 for a conversion that ran.
    int32_t convert(const fs::path& file, int32_t target = 271)
    {
        std::u16string source = exsTestPath(file);
        int32_t location = 0;
        uint8_t session = 1;
        ScratchList scratch;
        abi::CImportOptions options {};
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "samples");
        return EXSToEXS(nullptr, source, location, exsTestPath(dir / "out"), exsTestPath(dir / "samples"), target,
            scratch, nullptr, progress.context, progress.slots, &options, results, session);
    }
    // Leaves one blank record in the list. A size that is still 1 after convert therefore means
    // that no writer was made, and made() has an element to return even then.
    WriterRecord& recorded()
    {
        SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        return RecordingWriter::recordings().emplace_back();
    }
    // The writer the converter made.
    static const WriterRecord& made() { return RecordingWriter::recordings().back(); }
    // Matches a part anywhere in the text and keeps the order of the reports, so a test can check
    // both their number and their sequence.
    std::vector<std::string> reportsWith(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& text : progress.texts)
            if (text.find(part) != std::string::npos)
                found.push_back(text);
        return found;
    }

    zt::TempDir dir;
    ExsTestProgress progress;
    SamplerObjectList results;
};

// Target 272 is refused while the default 271 is accepted, so the first and last parts fail on the
// target and the middle part on the source. The two 272 cases differ in the temp mark, which
// decides whether the source file is deleted.
TEST_F(ExsConverter, RefusedSourcesAndTargets)
{
    recorded();
    // A temporary source goes even when the target is refused.
    const fs::path temp = build("temp.exs", R"({"temp": true, "zones": [{}], "samples": [{"name": "a.wav"}]})");
    EXPECT_EQ(convert(temp, 272), 1);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(RecordingWriter::recordings().size(), 1u); // no writer made
    EXPECT_TRUE(results.empty());
    // The check needs the folder to exist, which convert sees to before it calls the converter;
    // is_empty throws on a missing path.
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // Empty or missing: refused before anything is read.
    zt::writeFile(dir / "empty.exs", std::string());
    EXPECT_EQ(convert(dir / "empty.exs"), 1);
    EXPECT_EQ(convert(dir / "missing.exs"), 1);
    EXPECT_EQ(RecordingWriter::recordings().size(), 1u);

    // A kept source stays.
    const fs::path kept = build("kept.exs", R"({"zones": [{}], "samples": [{"name": "a.wav"}]})");
    EXPECT_EQ(convert(kept, 272), 1);
    EXPECT_TRUE(fs::exists(kept));
}

// Negative sample numbers, -1 as well as -5, mean no sample, with or without a group. The
// conversion still returns 2, but there is no zone, program name, result entry or zone report.
TEST_F(ExsConverter, NoZoneWithASampleWritesNothing)
{
    recorded();
    const fs::path file = build("none.exs",
        R"({"zones": [{"sample": -1}, {"sample": -5, "group": 0}], "groups": [{"name": "G"}],
            "samples": [{"name": "a.wav"}]})");
    EXPECT_EQ(convert(file), 2);
    EXPECT_TRUE(made().zones.empty());
    EXPECT_TRUE(made().programNames.empty());
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(reportsWith("parsing EXS24 Zone").empty());
}

TEST_F(ExsConverter, ZonesGroupsOutputsAndReports)
{
    recorded();
    // Only the references are checked here; the test puts no audio into this folder.
    const std::string folder = (dir / "wavs").string();
    const fs::path file = build("Kit.exs",
        R"({"zones": [{"low": 36, "high": 36, "root": 36, "group": 0, "sample": 0},
                      {"low": 38, "high": 38, "group": 0, "sample": 1, "output": 1, "loop": [10, 90]},
                      {"sample": -1, "group": 0},
                      {"low": 40, "high": 40, "group": -1, "sample": 0},
                      {"low": 41, "high": 41, "group": 9, "sample": 1}],
            "groups": [{"name": "Drums"}],
            "samples": [{"name": "kick.wav", "folder": ")"
            + folder + R"("}, {"name": "snare.wav", "folder": ")" + folder + R"("}]})");
    EXPECT_EQ(convert(file), 2);
    const WriterRecord& w = made();
    EXPECT_EQ(w.sourceType, 225);
    ASSERT_EQ(w.waves.size(), 2u);
    EXPECT_EQ(WideToUtf8(w.waves[1].name), folder + "/snare.wav");
    EXPECT_EQ(WideToUtf8(w.waves[1].name2), "snare.wav");
    // The third of the five zones has no sample and is dropped, so positions 2 and 3 in the record
    // are the zones on keys 40 and 41.
    ASSERT_EQ(w.zones.size(), 4u);
    EXPECT_EQ(w.zones[0].sample.lowKey, 36);
    EXPECT_EQ(w.zones[0].sample.rootKey, 36);
    EXPECT_EQ(WideToUtf8(w.zones[0].sampleFile), folder + "/kick.wav");
    // Output 0 adds "Main" to the group's name, output 1 adds "3-4".
    EXPECT_EQ(WideToUtf8(w.zones[0].groupName), "Drums Main");
    // The zone on its own output went into a group on that output.
    EXPECT_EQ(WideToUtf8(w.zones[1].groupName), "Drums 3-4");
    // The zone's stored output 1 reaches the writer as 2.
    EXPECT_EQ(w.zones[1].groupOutput, 2);
    EXPECT_EQ(w.zones[1].sample.loopStart, 10);
    EXPECT_EQ(WideToUtf8(w.zones[1].sampleFile), folder + "/snare.wav");
    // Without a group, and with an index past the groups: no group record.
    for (const int z : { 2, 3 }) {
        EXPECT_TRUE(w.zones[z].groupName.empty()) << z;
        EXPECT_EQ(w.zones[z].groupIndex, -1) << z;
    }
    EXPECT_EQ(WideToUtf8(w.programNames.at(0)), "Kit");

    // Counted from 1 over every zone; the zone without a sample reports nothing.
    const std::vector<std::string> zones = reportsWith("parsing EXS24 Zone");
    const std::vector<std::string> expected { "Converting \"Kit\"; parsing EXS24 Zone 1 of 5...",
        "Converting \"Kit\"; parsing EXS24 Zone 2 of 5...", "Converting \"Kit\"; parsing EXS24 Zone 4 of 5...",
        "Converting \"Kit\"; parsing EXS24 Zone 5 of 5..." };
    EXPECT_EQ(zones, expected);
    // One report for each of the two samples, not for each zone: kick.wav and snare.wav both serve
    // two zones.
    EXPECT_EQ(reportsWith("referencing").size(), 2u);
    EXPECT_EQ(reportsWith("reading Bank").size(), 1u);
    EXPECT_EQ(reportsWith("creating and writing Zantrel file").size(), 1u);
}

// Key 40 has a zone in each of the three round robin groups, key 41 only in the first. The missing
// positions 2 and 3 on key 41 are filled up, so four source zones become six.
TEST_F(ExsConverter, RoundRobinGroupsAreNumberedAndFilledUp)
{
    recorded();
    const fs::path file = build("rr.exs",
        R"({"zones": [{"low": 40, "high": 40, "group": 0}, {"low": 40, "high": 40, "group": 1},
                      {"low": 40, "high": 40, "group": 2}, {"low": 41, "high": 41, "group": 0}],
            "groups": [{"name": "A", "rr": 1}, {"name": "B", "rr": 2}, {"name": "C", "rr": 3}],
            "samples": [{"name": "s.wav"}]})");
    EXPECT_EQ(convert(file), 2);
    const WriterRecord& w = made();
    ASSERT_EQ(w.zones.size(), 6u);
    std::vector<std::pair<int, int>> keysAndPositions;
    for (const CZantrelStruct& zone : w.zones)
        keysAndPositions.emplace_back(zone.sample.lowKey, zone.cycleClass);
    const std::vector<std::pair<int, int>> expected { { 40, 1 }, { 40, 2 }, { 40, 3 }, { 41, 1 }, { 41, 2 },
        { 41, 3 } };
    // Also fixes the order: by key first, then by round robin position.
    EXPECT_EQ(keysAndPositions, expected);
    // The last zone has position 3 but was made from the zone in group A, whose name it keeps
    // instead of C's.
    EXPECT_EQ(WideToUtf8(w.zones[5].groupName), "A");
}

TEST_F(ExsConverter, StoredAudioIsWrittenIntoTheSampleFolder)
{
    // A small WAV image stored in each sample chunk.
    std::vector<uint8_t> wav { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1,
        0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a' };
    // 300 mono frames of 16 bits make 600 bytes of audio, so the whole image is 644 bytes with its
    // 44-byte header.
    const uint32_t frames = 300;
    for (const uint32_t v : { frames * 2 })
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
    // Multiplying by 7 and keeping the low byte gives a pattern that repeats only after 256 bytes,
    // so shifted or missing data shows in the comparison.
    for (uint32_t i = 0; i < frames * 2; ++i)
        wav.push_back(static_cast<uint8_t>(i * 7));
    // The RIFF size leaves out its own first 8 bytes and can be filled in only once the data is
    // complete: 644 - 8 = 636.
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i)
        wav[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    zt::writeFile(dir / "stored.wav", wav);
    // An older file of the same name is replaced.
    fs::create_directories(dir / "samples");
    zt::writeFile(dir / "samples" / "Tom.wav", std::string("old"));

    for (const int groupPayload : { 120, 92 }) {
        SCOPED_TRACE(groupPayload == 120 ? "extended layout" : "old layout");
        // Called in each pass, so made() shows the record of this layout and not that of the one
        // before.
        recorded();
        const fs::path file = build("stored.exs",
            R"({"group_payload": )" + std::to_string(groupPayload) + R"(,
                "zones": [{"low": 40, "high": 40, "group": 0, "sample": 0}, {"low": 41, "high": 41, "group": 0, "sample": 1}],
                "groups": [{"name": "G"}],
                "samples": [{"name": "Tom.wav", "embed": "stored.wav"}, {"name": "..", "embed": "stored.wav"}]})");
        EXPECT_EQ(convert(file), 2);
        EXPECT_EQ(zt::readFile(dir / "samples" / "Tom.wav"), wav);
        // A name that would address a folder stays a file in the sample folder.
        EXPECT_EQ(zt::readFile(dir / "samples" / "__"), wav);
        const WriterRecord& w = made();
        ASSERT_EQ(w.zones.size(), 2u);
        // Compared as paths, element by element, so a doubled separator in the text makes no
        // difference.
        EXPECT_EQ(fs::path(WideToUtf8(w.zones[0].sampleFile)), dir / "samples" / "Tom.wav");
        EXPECT_EQ(fs::path(WideToUtf8(w.zones[1].sampleFile)), dir / "samples" / "__");
        // The written file was read as the zone's sample.
        EXPECT_EQ(w.zones[0].sample.sampleRate, 8000);
        // 600 bytes, the size stated in the image's data header.
        EXPECT_EQ(w.zones[1].sample.dataBytes, static_cast<int32_t>(2 * frames));
    }
}

// Without recorded() the default writer runs and leaves a compressed instrument file, which is
// inflated to look at its document.
TEST_F(ExsConverter, TheInstrumentIsWrittenAndEnteredInTheResults)
{
    const std::string folder = (dir / "wavs").string();
    const fs::path file = build("Piano.exs",
        R"({"zones": [{"low": 48, "high": 60, "root": 60, "group": 0},
                      {"low": 61, "high": 72, "root": 66, "group": 0, "output": 1}],
            "groups": [{"name": "Piano"}],
            "samples": [{"name": "c4.wav", "folder": ")"
            + folder + R"("}]})");
    EXPECT_EQ(convert(file), 2);
    ASSERT_EQ(results.size(), 1u);
    const fs::path written = WideToUtf8(WCharToStr(results[0]->path));
    EXPECT_EQ(written, dir / "out" / "Piano.zqi");
    const std::string document = test::InflatedPatchDocument(written, dir / "Piano.xml");
    ASSERT_FALSE(document.empty());
    // xmllint is optional: where it is not installed, the check for well-formed XML is left out
    // and the rest still runs.
    if (zt::haveProgram("xmllint")) {
        EXPECT_EQ(zt::runCommand("xmllint --noout '" + (dir / "Piano.xml").string() + "'").exitCode, 0);
    }
    EXPECT_EQ(test::CountElements(document, "<Z2_Zone "), 2u);
    EXPECT_NE(document.find("\"Piano Main\""), std::string::npos);
    EXPECT_NE(document.find("\"Piano 3-4\""), std::string::npos);

    // Converted again into a folder that holds an instrument of its name
    // (the user's own), that one is kept and the new one numbered beside it.
    zt::writeFile(written, std::string("the user's own Piano"));
    // Emptied so that the size checked below counts the second conversion alone.
    results.clear();
    EXPECT_EQ(convert(file), 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(fs::path(WideToUtf8(WCharToStr(results[0]->path))), dir / "out" / "Piano 1.zqi");
    EXPECT_EQ(zt::readTextFile(written), "the user's own Piano") << "replaced";
    EXPECT_EQ(test::CountElements(test::InflatedPatchDocument(dir / "out" / "Piano 1.zqi", dir / "Piano 1.xml"),
                  "<Z2_Zone "),
        2u);
}

} // namespace
} // namespace morvex
