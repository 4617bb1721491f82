// ASRXToEXS over the python-made instrument: zones by layer and run, the
// samples it rewrites (equal to their sources, as python reads them), names
// that lead outside the root folder, cancels, damaged files, and the listing;
// then through the import driver with the real writer.

#include "sampleimport/formats/asrx/asrx_conversion.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/tests/scripted_presenter.h"
#include "sampleimport/writer/tests/patch_document.h"

#include "asrx_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

// The progress the host sees; it asks to cancel at a text that holds
// `cancelAt`.
struct AsrxHost {
    // One instance for the whole process, because the progress callback is a static function
    // without captured state. The fixture assigns a fresh AsrxHost before each test, so steps and
    // cancelAt do not carry over.
    static AsrxHost& get()
    {
        static AsrxHost host;
        return host;
    }
    std::vector<std::pair<float, std::u16string>> steps;
    std::u16string cancelAt;

    // Reads slot 0 alone, the one slot that convert sets up. The step is recorded before the
    // cancel test, so a cancelled step is in the list too. The request to cancel travels in the
    // slot, and the return value stays 0 either way.
    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        AsrxHost& host = get();
        // The text is copied, since the slot points into a buffer that belongs to convert and is
        // gone when it returns.
        host.steps.emplace_back(slots[0].percent, std::u16string(slots[0].text));
        // The empty check is needed: find with an empty search text matches at position 0, which
        // would cancel at the first step.
        if (!host.cancelAt.empty() && host.steps.back().second.find(host.cancelAt) != std::u16string::npos)
            slots[0].cancel = 1;
        return 0;
    }
};

// Swaps in the recording writer for each test and keeps the output and sample folders inside the
// fixture's temporary directory. The tests then compare what the writer was handed with what
// really lies on disk.
class AsrxConversion : public AsrxFixture {
protected:
    AsrxConversion()
    {
        previous_ = SetWriterFactory(&RecordingWriter::make);
        // The recordings are shared between tests. Cleared here, size() and back() speak of the
        // current test only.
        RecordingWriter::recordings().clear();
        AsrxHost::get() = AsrxHost();
        SetAppPathOverride(u16(dir_.path() / "bin" / "zantrel"));
        fs::create_directories(out());
        fs::create_directories(samples());
    }
    // Puts the earlier factory back even where a test has set another one itself, as the
    // real-writer test does with nullptr.
    ~AsrxConversion() override
    {
        SetWriterFactory(previous_);
        SetAppPathOverride(u"");
    }

    fs::path out() const { return dir_.path() / "out"; }
    fs::path samples() const { return dir_.path() / "samples"; }

    // Runs the module directly, without the driver, with one active progress slot. The tests
    // expect 2 for a finished conversion and 1 for one that was refused or cancelled. results_ is
    // emptied first, so it holds the last call's items only.
    int32_t convert(const fs::path& sou, int32_t target = 271)
    {
        abi::CProgressInfo slot {};
        std::vector<char16_t> text(256, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        // Must equal the size of the text buffer above, which is all the room the slot's text has.
        context.textCapacity = 256;
        context.progressCallback = &AsrxHost::progress;
        abi::CImportOptions options {};
        std::u16string source = u16(sou);
        int32_t type = 220;
        int32_t location = 0;
        uint8_t session = 1;
        results_.clear();
        return ASRXToEXS(nullptr, source, type, location, u16(out()), u16(samples()), target, nullptr, context, slots,
            &options, results_, session);
    }
    // Leaves the comparison to the python script, a reader independent of the code under test;
    // exit code 0 means equal. The quotes keep a path with a space, such as "A 2.AIF", one
    // argument.
    bool sameAiff(const fs::path& a, const fs::path& b)
    {
        return zt::runCommand("python3 '" + (zt::testDataDir() / "make_sou.py").string() + "' --compare '"
                   + a.string() + "' '" + b.string() + "'")
                   .exitCode
            == 0;
    }

    SamplerObjectList results_;

private:
    WriterFactory previous_;
};

TEST_F(AsrxConversion, ZonesByLayerAndRun)
{
    ASSERT_EQ(convert(instrument()), 2);
    ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
    const WriterRecord& w = RecordingWriter::recordings().back();
    EXPECT_EQ(w.sourceType, 220);
    EXPECT_EQ(w.programNames, (std::vector<std::u16string> { u"Test" }));
    EXPECT_EQ(w.programFolders, (std::vector<std::u16string> { AddPathSeparator(u16(out())) }));
    EXPECT_EQ(results_.size(), 1u);

    // Layer 0: record 0's runs (the missing sample and the one outside the
    // root make none; the last run ends at key 108) and record 1's; layer 2:
    // record 1 again.
    using Zone = std::tuple<int32_t, int32_t, int32_t, std::string>;
    std::vector<Zone> zones;
    // The tuple holds low key, high key, low controller value and bare file name; the loop further
    // down checks the folder.
    for (const CZantrelStruct& z : w.zones)
        zones.emplace_back(z.sample.lowKey, z.sample.highKey, z.ctlLow,
            fs::path(utf8(z.sampleFile)).filename().string());
    // The order counts as well as the content. The last zone's 64 is 32 * 2 for layer 2, so its
    // controller range is 64..95.
    EXPECT_EQ(zones,
        (std::vector<Zone> { { 21, 30, 0, "B.AIF" }, { 41, 60, 0, "A.AIF" }, { 76, 108, 0, "B.AIF" },
            { 21, 64, 0, "B.AIF" }, { 21, 64, 64, "B.AIF" } }));
    for (const CZantrelStruct& z : w.zones) {
        EXPECT_EQ(z.ctlNumber, 70);
        EXPECT_EQ(z.ctlHigh, z.ctlLow + 31);
        EXPECT_EQ(fs::path(utf8(z.sampleFile)).parent_path(), samples());
    }

    // The wave map: written samples, empty texts for the one that does not
    // exist and for the one outside the root folder, which is not copied.
    ASSERT_EQ(w.waves.size(), 4u);
    // In an entry, name is the written file, name2 the sample's name without extension, and path
    // the source it was read from.
    EXPECT_EQ(w.waves[0].name, u16(samples() / "A.AIF"));
    EXPECT_EQ(w.waves[0].name2, u"A");
    EXPECT_EQ(w.waves[0].path, u16(sampleSource("A.AIF")));
    EXPECT_EQ(w.waves[1].number, 1);
    // The two failed samples keep their places in the map, which is why its size is still 4.
    for (const std::size_t i : { 2u, 3u }) {
        EXPECT_TRUE(w.waves[i].name.empty()) << i;
        EXPECT_TRUE(w.waves[i].path.empty()) << i;
    }
    EXPECT_FALSE(fs::exists(samples() / "SECRET.AIF"));
    EXPECT_NE(log().find("lies outside"), std::string::npos);
    for (const char* name : { "A.AIF", "B.AIF" })
        EXPECT_TRUE(sameAiff(sampleSource(name), samples() / name)) << name;

    // Progress: the samples at i / 4, then the zones at record / 2, their
    // count running on across the layers.
    const std::u16string head = u"Translating ASR-X Instrument \"Test\"; ";
    // Zones are counted as they are tried, not as they succeed: record 0 announces five runs
    // though two yield no zone, then record 1 announces one for each of its two layers. That makes
    // seven steps for five zones.
    const std::vector<std::pair<float, std::u16string>> expected = {
        { 0.0f, head + u"Locating Sample \"A\"..." }, { 0.25f, head + u"Locating Sample \"B\"..." },
        { 0.5f, head + u"Locating Sample \"GONE\"..." }, { 0.75f, head + u"Locating Sample \"SECRET\"..." },
        { 0.0f, head + u"Converting Zone 1..." }, { 0.0f, head + u"Converting Zone 2..." },
        { 0.0f, head + u"Converting Zone 3..." }, { 0.0f, head + u"Converting Zone 4..." },
        { 0.0f, head + u"Converting Zone 5..." }, { 0.5f, head + u"Converting Zone 6..." },
        { 0.5f, head + u"Converting Zone 7..." },
    };
    // Stops the test on a different count, since the loop indexes both lists by the expected size.
    ASSERT_EQ(AsrxHost::get().steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(AsrxHost::get().steps[i].first, expected[i].first) << i;
        EXPECT_EQ(AsrxHost::get().steps[i].second, expected[i].second) << i;
    }
}

TEST_F(AsrxConversion, CancelKeepsTheSamplesAndWritesNoInstrument)
{
    ScriptedPresenter presenter;
    // A cancel request brings up one question, and this answer confirms it. Both the answer and
    // cancelAt must be in place before convert runs.
    presenter.answers = { MessageAnswer::yes };
    AsrxHost::get().cancelAt = u"Converting Zone 2...";
    EXPECT_EQ(convert(instrument()), 1);
    EXPECT_EQ(presenter.messages.size(), 1u);
    EXPECT_TRUE(results_.empty());
    const WriterRecord& w = RecordingWriter::recordings().back();
    EXPECT_TRUE(w.programNames.empty());
    // The cancel comes as zone 2 is announced, so zone 1 has already reached the writer. The
    // samples were written before any zone, hence the files checked below.
    EXPECT_EQ(w.zones.size(), 1u);
    EXPECT_TRUE(fs::exists(samples() / "A.AIF"));
    EXPECT_TRUE(fs::exists(samples() / "B.AIF"));
}

TEST_F(AsrxConversion, DamagedFilesAndOtherTargetsWriteNothing)
{
    // A sound number beyond the sound table: refused before any sample is
    // written.
    ByteArray damaged = bytes_;
    // The sound number is the 16-bit word at +18 of a key record.
    SetTwoMotorola(damaged, ASRXKeyRecord(header_, 0) + 18, 999);
    const fs::path bad = root() / "INSTR" / "Bad.sou";
    ASSERT_EQ(SaveFileReplace(u16(bad), damaged), 2);
    EXPECT_EQ(convert(bad), 1);
    EXPECT_NE(log().find("beyond the sound table"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(samples()));
    EXPECT_TRUE(RecordingWriter::recordings().back().programNames.empty());

    EXPECT_EQ(convert(root() / "INSTR" / "Missing.sou"), 1);
    EXPECT_EQ(convert(instrument(), 272), 1);
    EXPECT_TRUE(results_.empty());
    // The folder is shared by all three calls, so this shows that none of them wrote a sample,
    // whereas results_ reflects just the last.
    EXPECT_TRUE(fs::is_empty(samples()));
}

// Two samples of one name in different folders are both kept.
TEST_F(AsrxConversion, SamplesOfOneNameInTwoFoldersAreBothWritten)
{
    fs::create_directories(root() / "SOUNDS" / "DRUMS");
    // B's audio under A's name: the two files differ in content, so the comparisons below would
    // reveal a mix-up.
    fs::copy_file(sampleSource("B.AIF"), root() / "SOUNDS" / "DRUMS" / "A.AIF");
    ByteArray renamed = bytes_;
    // Renames sample 1, formerly B.AIF. The text starts 4 bytes into the name entry; its path is
    // relative to the INSTR folder and uses backslashes.
    renamed.CopyString(static_cast<uint64_t>(ASRXSampleName(header_, 1) + 4), "..\\SOUNDS\\DRUMS\\A.AIF");
    const fs::path sou = root() / "INSTR" / "Two.sou";
    ASSERT_EQ(SaveFileReplace(u16(sou), renamed), 2);
    ASSERT_EQ(convert(sou), 2);
    const WriterRecord& w = RecordingWriter::recordings().back();
    ASSERT_GE(w.waves.size(), 2u);
    EXPECT_EQ(w.waves[0].name, u16(samples() / "A.AIF"));
    // The second file gets a number because A.AIF is taken, while name2 stays the plain "A".
    EXPECT_EQ(w.waves[1].name, u16(samples() / "A 2.AIF"));
    EXPECT_EQ(w.waves[1].name2, u"A");
    EXPECT_TRUE(sameAiff(sampleSource("A.AIF"), samples() / "A.AIF"));
    EXPECT_TRUE(sameAiff(root() / "SOUNDS" / "DRUMS" / "A.AIF", samples() / "A 2.AIF"));
    ASSERT_FALSE(w.zones.empty());
    // This zone played B.AIF before the rename. It must follow its sample by source path, as the
    // bare name would fit both entries.
    EXPECT_EQ(w.zones[0].sampleFile, u16(samples() / "A 2.AIF")) << "keys 21-30 play the second sample";
}

TEST_F(AsrxConversion, TheListingIsOneItemConvertedWhole)
{
    CSamplerObject request;
    InitSamplerObject(request);
    const uint8_t stop = 0;
    const SamplerObjectList listed = SubDirs_ASRX(request, &stop);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->hasContent, 0);
    EXPECT_EQ(listed[0]->isContainer, 1);
    EXPECT_EQ(listed[0]->path, nullptr);
    EXPECT_EQ(listed[0]->typeCode, 0);
}

// The driver's module table calls the module with the real writer: the
// ".zqi" holds the five zones.
TEST_F(AsrxConversion, ThroughTheDriverWithTheRealWriter)
{
    // With no factory set, the driver uses the real writer, so the checks read files instead of
    // recordings.
    SetWriterFactory(nullptr);
    CSamplerObject request;
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"Test.sou", u16(instrument()));
    request.typeCode = 220;
    // No progress slots here: the conversion also has to run without a host to report to.
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
    abi::CImportOptions options {};
    CImportOptions* optionsPointer = &options;
    std::u16string source = u16(instrument());
    int32_t type = 220;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    ASSERT_EQ(SendToImportDriver(nullptr, &request, source, type, location, u16(out()), u16(samples()), target,
                  nullptr, context, slots, &optionsPointer, results_, session),
        2);
    ClearSamplerObject(request);
    ASSERT_EQ(results_.size(), 1u);
    const fs::path zqi = out() / "Test.zqi";
    EXPECT_EQ(utf8(results_[0]->path), zqi.string());
    const std::string document = InflatedPatchDocument(zqi, dir_.path() / "Test.xml");
    // The space after the tag name keeps longer element names that begin alike out of the count.
    EXPECT_EQ(CountElements(document, "<Z2_Zone "), 5u);

    // Into a folder that holds an instrument of its name (the user's own):
    // that one is kept and the new one numbered beside it.
    zt::writeFile(zqi, std::string("the user's own Test"));
    // Done by hand because this test bypasses convert, which otherwise empties the list.
    results_.clear();
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"Test.sou", u16(instrument()));
    request.typeCode = 220;
    ASSERT_EQ(SendToImportDriver(nullptr, &request, source, type, location, u16(out()), u16(samples()), target,
                  nullptr, context, slots, &optionsPointer, results_, session),
        2);
    ClearSamplerObject(request);
    ASSERT_EQ(results_.size(), 1u);
    // Numbering of instruments starts at 1, unlike that of samples, where the second file is "A
    // 2.AIF".
    EXPECT_EQ(utf8(results_[0]->path), (out() / "Test 1.zqi").string());
    EXPECT_EQ(zt::readTextFile(zqi), "the user's own Test") << "replaced";
    EXPECT_EQ(CountElements(InflatedPatchDocument(out() / "Test 1.zqi", dir_.path() / "Test 1.xml"), "<Z2_Zone "),
        5u);
}

} // namespace
} // namespace morvex::test
