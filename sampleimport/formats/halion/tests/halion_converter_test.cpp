// The HALion preset converter over presets written by
// data/make_halion_preset.py: the source check, the chunk walk and the
// parameter chunk in force, one locate per sample file, one zone per
// sample chunk, the progress it reports and where it writes.

#include "sampleimport/formats/halion/halion_converter.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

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

// Goes through UTF-8, so names the tests give as std::filesystem paths reach the converter as the
// UTF-16 text it takes.
std::u16string halionTestPath(const fs::path& path) { return Utf8ToWide(path.string()); }

// What the installed locator was asked, and what it answers.
struct LocatorCalls {
    // The hook is a static function that ignores its first argument, so its records have to be
    // static too. They outlive a test, which is why SetUp clears them and puts the answer back to
    // 2.
    static inline std::vector<std::u16string> references;
    static inline std::vector<std::u16string> folders;
    static inline int32_t answer = 2;

    // Notes the reference and the sample folder, then makes a result from the part after the last
    // slash: "/lib/pad.wav" gives "/found/pad.wav". Without a slash, rfind returns npos, npos + 1
    // wraps to 0, and the whole reference is kept. No file is touched, so the sample paths in the
    // presets need not exist.
    static int32_t locate(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t,
        const std::u16string& sampleFolder, const std::u16string&, const std::u16string&, int32_t, int32_t,
        const CImportOptions*, StringVector&, int32_t)
    {
        references.push_back(reference);
        folders.push_back(sampleFolder);
        result = u"/found/" + reference.substr(reference.rfind(u'/') + 1);
        return answer;
    }
};

// Surrounds HALionToEXS with a fake locator and a single progress slot whose texts are kept. A
// test builds a preset with build(), runs it with convert(), and then looks at the LocatorCalls
// records, texts(), results and, after recorded(), the writer's record in made(). The locator and
// the writer factory are global hooks, so TearDown resets both to null before the next test.
class HALionConverter : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocatorCalls::references.clear();
        LocatorCalls::folders.clear();
        LocatorCalls::answer = 2;
        SetSampleLocator(&LocatorCalls::locate);
        // The fixture owns this zeroed buffer and TearDown frees it. Its 512 characters must match
        // context.textCapacity below, which tells the converter how much room it has.
        slot.text = static_cast<char16_t*>(std::calloc(512, sizeof(char16_t)));
        slot.active = 1;
        slots = &slot;
        context.slotCount = 1;
        context.textCapacity = 512;
        texts().clear();
        // The lambda captures nothing, so it can serve as a plain function pointer; for that
        // reason the texts go to a static list and not to a member of the fixture.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts().push_back(WideToUtf8(s[0].text));
            return 0;
        };
    }
    void TearDown() override
    {
        SetSampleLocator(nullptr);
        SetWriterFactory(nullptr);
        std::free(slot.text);
    }
    // The list is created on first use and then shared by the tests of this fixture, so SetUp has
    // to empty it.
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> all;
        return all;
    }

    // Passes the file name, the size and the chunk descriptions to the script through a shell. The
    // single quotes keep paths and chunk texts whole, so a chunk text must not contain a single
    // quote itself. The script's error output is joined to its normal output to appear in the
    // failure message.
    fs::path build(const std::string& leaf, const std::vector<std::string>& chunks, int size = 0)
    {
        std::string command = "python3 '" + (zt::testDataDir() / "make_halion_preset.py").string() + "' '"
            + (dir / leaf).string() + "' " + std::to_string(size);
        for (const std::string& c : chunks)
            command += " '" + c + "'";
        const zt::CommandResult run = zt::runCommand(command + " 2>&1");
        // EXPECT is used because ASSERT macros need a function returning void; after a failed run
        // the path is still returned and the test goes on.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return dir / leaf;
    }
    // Runs one conversion to target 271 with both output folders in place. The result code is
    // handed back as it is: the tests here see 2 for a finished conversion, 1 for a refused one,
    // and the locator's own answer when a sample fails. Objects go to the fixture's results, so a
    // test that converts repeatedly clears that list itself.
    int32_t convert(const fs::path& file)
    {
        std::u16string source = halionTestPath(file);
        int32_t location = 0;
        int32_t target = 271;
        uint8_t session = 1;
        ScratchList scratch;
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "samples");
        return HALionToEXS(nullptr, source, location, halionTestPath(dir / "out"), halionTestPath(dir / "samples"),
            target, scratch, nullptr, context, slots, &options, results, session);
    }
    // Call this before convert(): it installs the recording writer and leaves one fresh record, so
    // that made() has an element to refer to.
    WriterRecord& recorded()
    {
        SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        return RecordingWriter::recordings().emplace_back();
    }
    static const WriterRecord& made() { return RecordingWriter::recordings().back(); }
    static ByteArray load(const fs::path& file)
    {
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(halionTestPath(file), bytes));
        return bytes;
    }

    zt::TempDir dir;
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
    abi::CImportOptions options {};
    SamplerObjectList results;
};

// A chunk text reads "sm:path:name:low key:high key:root key", so the "Mid" chunk must arrive as a
// zone over keys 41 to 80. The three chunks share one path, hence a single locate and a single
// wave.
TEST_F(HALionConverter, OneSampleFileThreeChunksIsOneLocateAndThreeZones)
{
    recorded();
    const fs::path preset = build("Pad.fxp", { "pa", "sm:/lib/pad.wav:Low:0:40:36", "sm:/lib/pad.wav:Mid:41:80:60",
                                                  "sm:/lib/pad.wav:High:81:127:96" });
    ASSERT_EQ(convert(preset), 2);
    EXPECT_EQ(LocatorCalls::references, std::vector<std::u16string> { u"/lib/pad.wav" });
    ASSERT_EQ(made().waves.size(), 1u);
    EXPECT_EQ(made().waves[0].name, u"/found/pad.wav");
    // The shared wave takes its second name from the first chunk that refers to it.
    EXPECT_EQ(made().waves[0].name2, u"Low");
    EXPECT_EQ(made().waves[0].path, u"/lib/pad.wav");
    ASSERT_EQ(made().zones.size(), 3u);
    EXPECT_EQ(made().zones[1].sample.lowKey, 41);
    EXPECT_EQ(made().zones[1].sample.highKey, 80);
    EXPECT_EQ(made().zones[2].sample.rootKey, 96);
    EXPECT_EQ(made().zones[0].sampleFile, u"/found/pad.wav");
    EXPECT_EQ(made().sourceType, 251);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(WideToUtf8(results[0]->path), (dir / "out" / "Pad.zqi").string());
}

// Sample A has no parameter chunk before it and falls back to offset 60. B takes the first "pa"; C
// takes the same one, because "junk" between them does not replace it; D takes the second "pa".
TEST_F(HALionConverter, EachSampleChunkTakesTheParameterChunkBeforeIt)
{
    const fs::path preset = build("p.fxp", { "sm:/a.wav:A:0:10:5", "pa", "sm:/b.wav:B:11:20:15", "junk",
                                                "sm:/c.wav:C:21:30:25", "pa", "sm:/d.wav:D:31:40:35" });
    const ByteArray bytes = load(preset);
    const std::vector<HALionSampleChunk> chunks = ListHALionSampleChunks(bytes);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].params, 60);
    EXPECT_GT(chunks[1].params, chunks[0].sample);
    EXPECT_EQ(chunks[2].params, chunks[1].params);
    EXPECT_GT(chunks[3].params, chunks[2].sample);
    EXPECT_LT(chunks[3].params, chunks[3].sample);

    // The progress of the zones counts 1 of 4 to 4 of 4.
    recorded();
    ASSERT_EQ(convert(preset), 2);
    for (int k = 1; k <= 4; ++k) {
        const std::string text = "Converting \"p\"; Reference " + std::to_string(k) + " of 4...";
        EXPECT_NE(std::find(texts().begin(), texts().end(), text), texts().end()) << text;
    }
    EXPECT_EQ(made().zones.size(), 4u);
}

// Offset 4 of a chunk is the highest byte of its big-endian length. 0x7F there makes a length of
// over two billion bytes, and 0xFF makes one that is negative when read as signed. In both cases
// the walk keeps the first chunk and drops the second.
TEST_F(HALionConverter, WalksEndAtALengthPastTheFile)
{
    ByteArray bytes = load(build("w.fxp", { "sm:/a.wav:A:0:10:5", "sm:/b.wav:B:11:20:15" }));
    ASSERT_EQ(ListHALionSampleChunks(bytes).size(), 2u);
    const int64_t second = ListHALionSampleChunks(bytes)[1].sample;
    // The second chunk claims more bytes than the file holds.
    bytes[static_cast<uint64_t>(second + 4)] = 0x7F;
    EXPECT_EQ(ListHALionSampleChunks(bytes).size(), 1u);
    bytes[static_cast<uint64_t>(second + 4)] = 0xFF;
    EXPECT_EQ(ListHALionSampleChunks(bytes).size(), 1u);

    // Parts stay within their count.
    std::vector<int32_t> parts;
    // Starts at -1 so that the 0 expected below proves the call wrote the count.
    int32_t count = -1;
    AssignHALionParts(bytes, 0, parts, count, 2, false, 271);
    EXPECT_EQ(parts, (std::vector<int32_t> { 0, 0 }));
    EXPECT_EQ(count, 0);
    AssignHALionParts(bytes, 0, parts, count, 2, true, 271);
    ASSERT_EQ(parts.size(), 2u);
    for (const int32_t part : parts) {
        EXPECT_GE(part, 0);
        // Part 0 is valid even when the count is 0, so the upper limit is at least 1.
        EXPECT_LT(part, std::max(count, 1));
    }
}

TEST_F(HALionConverter, RefusedPresetsWriteNothing)
{
    recorded();
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        int size;
        int32_t result;
    };
    const Case cases[] = {
        { "no sample chunk", { "pa", "junk" }, 0, 1 },
        { "1,999 bytes", { "sm:/a.wav:A:0:127:60" }, 1999, 1 },
        { "2,000 bytes", { "sm:/a.wav:A:0:127:60" }, 2000, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a file left by an earlier case could hide a missing or an unwanted one;
        // convert() creates the folder again.
        fs::remove_all(dir / "out");
        results.clear();
        EXPECT_EQ(convert(build("t.fxp", c.chunks, c.size)), c.result);
        EXPECT_EQ(fs::exists(dir / "out" / "t.zqi"), c.result == 2);
        EXPECT_EQ(results.size(), c.result == 2 ? 1u : 0u);
    }
    // The sample chunk of the 2,000-byte preset needs 1,400 bytes.
    EXPECT_GT(fs::file_size(dir / "t.fxp"), 1999u);

    // A sample the locator cannot deliver ends the call with its answer.
    LocatorCalls::answer = 3;
    fs::remove_all(dir / "out");
    EXPECT_EQ(convert(build("m.fxp", { "sm:/a.wav:A:0:127:60" }, 2400)), 3);
    EXPECT_FALSE(fs::exists(dir / "out" / "m.zqi"));
    // Another target has no writer.
    LocatorCalls::answer = 2;
    // Calls the converter directly because convert() fixes the target at 271. The preset m.fxp is
    // still on disk and the locator answers 2 again, so the result 1 comes from the target 272.
    std::u16string source = halionTestPath(dir / "m.fxp");
    int32_t location = 0;
    int32_t target = 272;
    uint8_t session = 1;
    ScratchList scratch;
    EXPECT_EQ(HALionToEXS(nullptr, source, location, halionTestPath(dir / "out"), halionTestPath(dir / "samples"),
                  target, scratch, nullptr, context, slots, &options, results, session),
        1);
}

TEST_F(HALionConverter, AFolderPerInstrumentHoldsItsFileAndItsSamples)
{
    // Options belong to the fixture object, which GoogleTest builds anew for each test, so this
    // setting does not reach the others.
    options.folderPerInstrument = 1;
    ASSERT_EQ(convert(build("Choir.fxp", { "sm:/lib/ah.wav:Ah:0:127:60" }, 2400)), 2);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "Choir" / "Choir.zqi"));
    ASSERT_EQ(LocatorCalls::folders.size(), 1u);
    // The locator must get the instrument's own subfolder, not the common sample folder passed to
    // the converter.
    EXPECT_EQ(LocatorCalls::folders[0], halionTestPath(dir / "samples" / "Choir"));
}

} // namespace
} // namespace morvex
