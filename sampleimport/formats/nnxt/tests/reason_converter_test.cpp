// NN-XT patches converted over files written by data/nnxt_builder.py: which
// path of a sample reference is taken, the record widths, the "AUTH" chunk,
// the zone-sample table, round robins, and patches that do not fit.

#include "sampleimport/formats/nnxt/reason_converter.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/code_page.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using test::RecordingWriter;
using test::WriterRecord;

// Goes through path.string(), so the narrow form has to be UTF-8 for names outside ASCII to
// survive.
std::u16string sxtPath(const fs::path& path) { return Utf8ToWide(path.string()); }

// Log shared by the locator stub and the tests, as pairs of reference path and file name in call
// order. It outlives a test, so the fixture constructor empties it; convert() does not, and
// entries from several conversions in one test pile up.
std::vector<std::pair<std::string, std::string>>& sxtLocated()
{
    static std::vector<std::pair<std::string, std::string>> all;
    return all;
}

// Stub locator that hands the reference back as the result without looking at the disk. The path a
// test sees in the log or in a zone's sampleFile is therefore the one the converter chose, and the
// sample files need not exist.
int32_t sxtLocate(void*, std::u16string& reference, std::u16string& result, const std::u16string& name, int32_t,
                  const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t,
                  const CImportOptions*, StringVector&, int32_t)
{
    sxtLocated().emplace_back(WideToUtf8(reference), WideToUtf8(name));
    result = reference;
    return 2;
}

// The writer factory and the sample locator are process-wide hooks. The constructor swaps in the
// recording versions and keeps the old ones, which the destructor puts back so that later tests
// don't run against the stubs.
class ReasonConverter : public ::testing::Test {
protected:
    ReasonConverter()
    {
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        previousLocator_ = SetSampleLocator(sxtLocate);
        RecordingWriter::recordings().clear();
        sxtLocated().clear();
        fs::create_directories(patches());
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "samples");
    }
    ~ReasonConverter() override
    {
        SetWriterFactory(previousFactory_);
        SetSampleLocator(previousLocator_);
    }

    fs::path patches() const { return dir.path() / "patches"; }
    // Writes the patch the job describes as patches()/<name>.
    fs::path build(const std::string& name, const std::string& job)
    {
        const fs::path out = patches() / name;
        // The job text is spliced in after "out", so it must be bare JSON members without outer
        // braces. Each call overwrites the same job.json, which is fine because the script has
        // finished before the next build.
        zt::writeFile(dir.path() / "job.json", "{\"out\": \"" + out.string() + "\", " + job + "}");
        // Standard error is folded into the output so that a Python traceback shows up in the
        // failure message.
        const zt::CommandResult run
            = zt::runCommand("python3 '" + (zt::sourceDir() / "sampleimport/formats/nnxt/tests/data/nnxt_builder.py").string()
                             + "' '" + (dir.path() / "job.json").string() + "' 2>&1");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a path.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return out;
    }
    int32_t convert(const fs::path& file, int32_t target = 271)
    {
        abi::CProgressInfo slot {};
        // Backs slot.text for the whole conversion; its 512 elements must match
        // context.textCapacity below.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = [](abi::CProgressInfo*, int32_t, int32_t, void*) -> int32_t { return 0; };
        std::u16string source = sxtPath(file);
        int32_t location = 0;
        uint8_t session = 1;
        ScratchList scratch;
        abi::CImportOptions options {};
        // Emptied for each conversion, so made() can't return a record left by an earlier one.
        RecordingWriter::recordings().clear();
        return ReasonToEXS(nullptr, source, location, sxtPath(dir.path() / "out"), sxtPath(dir.path() / "samples"),
                           target, scratch, nullptr, context, slots, &options, results, session);
    }
    // Needs a conversion that created a writer, since back() on an empty list is undefined. The
    // reference is good only until the next convert(), which clears the list.
    static const WriterRecord& made() { return RecordingWriter::recordings().back(); }

    zt::TempDir dir;
    // A member rather than a local of convert(), so a test can look at it after the call.
    SamplerObjectList results;

private:
    WriterFactory previousFactory_ = nullptr;
    SampleLocator previousLocator_ = nullptr;
};

TEST_F(ReasonConverter, EachReferenceTakesTheFirstPathThatExists)
{
    const fs::path docs = dir.path() / "docs";
    fs::create_directories(docs);
    fs::create_directories(dir.path() / "kit");
    zt::writeFile(docs / "full.wav", std::string("x"));
    zt::writeFile(patches() / "full.wav", std::string("x")); // same name beside the patch: not taken
    zt::writeFile(dir.path() / "kit" / "rel.wav", std::string("x"));
    // The leading slash is dropped because the "Root (/)" element already stands for it. A folder
    // /tmp/ab becomes the text , "tmp", "ab", ready to follow that element in the array.
    const std::string root = dir.path().relative_path().string();
    std::string parts;
    for (const auto& part : fs::path(root))
        parts += ", \"" + part.string() + "\"";
    const fs::path patch = build("refs.sxt", R"J("refs": [
        {"absolute": ["Workstation", "Root (/)")J" + parts + R"J(, "docs", "full.wav"], "file": "full.wav"},
        {"absolute": ["Workstation", "Root (/)", "nowhere", "rel.wav"], "levels": 1, "relative": ["kit", "rel.wav"],
         "file": "rel.wav"},
        {"absolute": ["Workstation", "Root (/)", "nowhere", "lost.wav"], "levels": 1, "relative": ["gone", "lost.wav"],
         "file": "lost.wav"}],
        "name": "Odd", "zones": [{"keys": [36, 40], "vel": [1, 127], "sample": 0}])J");
    ASSERT_EQ(convert(patch), 2);
    // Three lookups although the only zone uses reference 0: references are located whether or not
    // a zone needs them.
    ASSERT_EQ(sxtLocated().size(), 3u);
    EXPECT_EQ(sxtLocated()[0].first, (docs / "full.wav").string());
    EXPECT_EQ(sxtLocated()[1].first, (dir.path() / "kit" / "rel.wav").string());
    // No lost.wav exists anywhere, so this last path is taken without the file being there.
    EXPECT_EQ(sxtLocated()[2].first, (patches() / "lost.wav").string()) << "the file name in the patch's folder";
    EXPECT_EQ(sxtLocated()[2].second, "lost.wav");
    ASSERT_EQ(made().zones.size(), 1u);
    EXPECT_EQ(made().sourceType, 278);
    EXPECT_EQ(made().zones[0].sample.lowKey, 36);
    EXPECT_EQ(made().zones[0].sample.highKey, 40);
}

TEST_F(ReasonConverter, RecordWidthsAuthChunksAndTheZoneSampleTable)
{
    // All four combinations must yield the same single zone, so neither the format nor the extra
    // chunk may shift what is read after it.
    for (const int format : { 2, 3 })
        for (const bool auth : { false, true }) {
            const std::string job = R"J("refs": [{"file": "a.wav"}, {"file": "b.wav"}], "name": "P", "groups": 3,
                "format": )J" + std::to_string(format) + R"J(, "auth": )J" + (auth ? "true" : "false") + R"J(,
                "zones": [{"keys": [10, 20], "vel": [1, 127]}, {"keys": [30, 40], "vel": [5, 90], "root": 33, "sample": 1},
                          {"keys": [50, 60], "vel": [1, 127]}])J";
            const std::string label = "format " + std::to_string(format) + (auth ? " with AUTH" : "");
            ASSERT_EQ(convert(build("t.sxt", job)), 2) << label;
            ASSERT_EQ(made().zones.size(), 1u) << label << ": zones 0 and 2 have no sample";
            const CZantrelStruct& zone = made().zones[0];
            EXPECT_EQ(zone.sample.lowKey, 30) << label;
            EXPECT_EQ(zone.sample.highVelocity, 90) << label;
            EXPECT_EQ(zone.sample.rootKey, 33) << label;
            EXPECT_EQ(WideToUtf8(zone.sampleFile), (patches() / "b.wav").string()) << label;
            sxtLocated().clear();
        }

    // Table entries 1, 11, 1 bytes long.
    ByteArray table;
    // Entry 0 is the byte 0 at offset 0. Entry 1 starts with the 1 at offset 1, skips six filler
    // bytes and holds a big-endian 7 at offsets 8 to 11. Entry 2 is the 0 at offset 12, and entry
    // 3 would start at 13, the table's size. The nines make a misplaced read give something other
    // than 7.
    const unsigned char bytes[] = { 0, 1, 9, 9, 9, 9, 9, 9, 0, 0, 0, 7, 0 };
    table.Allocate(sizeof bytes);
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        table[i] = bytes[i];
    EXPECT_EQ(GetNNXTZoneSample(table, 0, 0), -1);
    EXPECT_EQ(GetNNXTZoneSample(table, 0, 1), 7);
    EXPECT_EQ(GetNNXTZoneSample(table, 0, 2), -1);
    EXPECT_EQ(GetNNXTZoneSample(table, 0, 3), -1) << "past the table";
}

TEST_F(ReasonConverter, EqualCellsBecomeRoundRobinSteps)
{
    const fs::path patch = build("rr.sxt", R"J("refs": [{"file": "a.wav"}, {"file": "b.wav"}], "name": "RR",
        "zones": [{"keys": [36, 36], "vel": [1, 127], "alt": 1, "sample": 0},
                  {"keys": [36, 36], "vel": [1, 127], "alt": 1, "sample": 1},
                  {"keys": [40, 40], "vel": [1, 127], "sample": 0}])J");
    ASSERT_EQ(convert(patch), 2);
    const WriterRecord& record = made();
    ASSERT_GE(record.zones.size(), 3u);
    std::vector<int32_t> steps;
    // Picks out the two zones that share key and velocity range; the zone on key 40 has no "alt"
    // and stays out of the list.
    for (const CZantrelStruct& zone : record.zones)
        if (zone.sample.lowKey == 36)
            steps.push_back(zone.cycleClass);
    EXPECT_EQ(steps, (std::vector<int32_t> { 1, 2 }));
}

TEST_F(ReasonConverter, PatchesWithoutSamplesOrThatDoNotFit)
{
    // Neither zone can resolve a sample: the first names none, and the second asks for number 5
    // when only reference 0 exists. The conversion still returns 2 and still creates a writer,
    // which is why made() is usable below.
    const std::string job = R"J("refs": [{"file": "a.wav"}], "name": "N",
        "zones": [{"keys": [36, 36], "vel": [1, 127]}, {"keys": [37, 37], "vel": [1, 127], "sample": 5}])J";
    ASSERT_EQ(convert(build("none.sxt", job)), 2);
    EXPECT_TRUE(made().zones.empty()) << "a number beyond the references gives no zone";
    EXPECT_TRUE(made().programNames.empty()) << "nothing written";
    EXPECT_TRUE(results.empty());

    const fs::path whole = build("whole.sxt", job);
    const auto size = static_cast<int>(fs::file_size(whole));
    // The last two cuts count back from the file's size, so they stay near the end if the job
    // changes.
    for (const int cut : { 10, 30, size - 300, size - 3 }) {
        build("cut.sxt", job + ", \"cut\": " + std::to_string(cut));
        EXPECT_EQ(convert(patches() / "cut.sxt"), 1) << cut;
    }
    // The same job converts with the default target, so the 1 here comes from target 272 and not
    // from the patch.
    EXPECT_EQ(convert(whole, 272), 1);
}

} // namespace
} // namespace morvex
