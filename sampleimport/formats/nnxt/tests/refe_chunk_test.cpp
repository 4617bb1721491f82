#include "sampleimport/formats/nnxt/refe_chunk.h"

#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

#include <map>
#include <sstream>
#include <string>

namespace morvex {
namespace {

constexpr int32_t kAt = 24;
const std::u16string kDocument = u"/docs/patches/p.sxt";

// The documents python builds from the chunk's layout, by name. The data
// folder comes from this source's own definition: the test program joins
// folders with data folders of their own.
const std::map<std::string, ByteArray>& documents()
{
    static const std::map<std::string, ByteArray> built = [] {
        std::map<std::string, ByteArray> result;
        const zt::CommandResult python
            = zt::runCommand("python3 '" + (zt::sourceDir() / ZANTREL_TEST_DATA_SUBDIR / "refe_documents.py").string() + "'");
        std::istringstream lines(python.output);
        std::string name, hex;
        int32_t position = 0;
        while (lines >> name >> position >> hex) {
            test::Bytes bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            result[name] = test::make(bytes);
        }
        return result;
    }();
    return built;
}

uint32_t four(const ByteArray& bytes, uint64_t at)
{
    return uint32_t { bytes[at] } << 24 | uint32_t { bytes[at + 1] } << 16 | uint32_t { bytes[at + 2] } << 8
        | bytes[at + 3];
}

TEST(REFEChunk, ParsesEveryRecordVersion)
{
    ASSERT_EQ(documents().size(), 5u);
    struct Case {
        const char* name;
        std::u16string relative, absolute, database, file;
    };
    const Case cases[] = {
        { "relative4", u"..\\..\\folder\\file.wav", u"", u"", u"file.wav" },
        { "all8", u"..\\Drums\\kick.wav", u"D:\\Samples\\kick.wav", u"Drums\\Kick", u"kick.wav" },
        { "posix9", u"../sub/x.wav", u"/docs/sub/x.wav", u"", u"x.wav" },
        { "none", u"", u"/docs/patches", u"", u"lost.wav" },
        { "own9", u"..\\..\\folder\\file.wav", u"E:\\Kits\\file.wav", u"A\\B", u"file.wav" },
    };
    for (const Case& c : cases) {
        CREFEChunk chunk;
        ASSERT_TRUE(chunk.Parse(documents().at(c.name), kAt, kDocument)) << c.name;
        EXPECT_EQ(chunk.GetRelativePath(), c.relative) << c.name;
        EXPECT_EQ(chunk.GetAbsolutePath(), c.absolute) << c.name;
        EXPECT_EQ(chunk.GetDatabasePath(), c.database) << c.name;
        EXPECT_EQ(chunk.GetFileName(), c.file) << c.name;
    }
}

TEST(REFEChunk, KeptBytesSurviveParseAndBuild)
{
    // A chunk in this system's own form comes back byte for byte: record
    // headers, extra bytes, the skipped block, the volume text and kind and
    // the trailing texts.
    const ByteArray& original = documents().at("own9");
    CREFEChunk chunk;
    ASSERT_TRUE(chunk.Parse(original, kAt, kDocument));
    ByteArray rebuilt = original;
    ASSERT_TRUE(chunk.Build(rebuilt, kAt, true));
    EXPECT_EQ(test::contents(rebuilt), test::contents(original));

    // Changed paths keep the rest of a foreign chunk as well.
    const ByteArray& foreign = documents().at("all8");
    ASSERT_TRUE(chunk.Parse(foreign, kAt, kDocument));
    chunk.SetLocation(u"/lib/new/snare.wav");
    ByteArray edited = foreign;
    ASSERT_TRUE(chunk.Build(edited, kAt, true));
    CREFEChunk again;
    ASSERT_TRUE(again.Parse(edited, kAt, kDocument));
    EXPECT_EQ(again.GetAbsolutePath(), u"/lib/new/snare.wav");
    EXPECT_EQ(again.GetFileName(), u"snare.wav");
    EXPECT_EQ(again.GetDatabasePath(), u"Drums\\Kick");
    ByteArray twice = edited;
    ASSERT_TRUE(again.Build(twice, kAt, true));
    EXPECT_EQ(test::contents(twice), test::contents(edited));
}

TEST(REFEChunk, BuildMovesTheDocumentAround)
{
    for (const char* name : { "relative4", "all8", "posix9", "none" }) {
        const ByteArray& original = documents().at(name);
        const int64_t oldChunk = 8 + four(original, kAt + 4) + (four(original, kAt + 4) & 1);
        CREFEChunk chunk;
        ASSERT_TRUE(chunk.Parse(original, kAt, kDocument)) << name;
        chunk.SetLocation(u"/docs/patches/longer folder name/a new sample.wav");
        ByteArray document = original;
        ASSERT_TRUE(chunk.Build(document, kAt, true)) << name;

        const uint32_t length = four(document, kAt + 4);
        const int64_t newChunk = 8 + length + (length & 1);
        EXPECT_EQ(newChunk % 2, 0) << name;
        EXPECT_EQ(four(document, 4), document.size() - 8) << name;
        EXPECT_EQ(static_cast<int64_t>(four(document, 16)), 1000 + newChunk - oldChunk) << name;
        EXPECT_EQ(static_cast<int64_t>(document.size()), static_cast<int64_t>(original.size()) + newChunk - oldChunk);
        // What follows the chunk follows it still.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(document.data() + kAt + newChunk), 4), "TAIL") << name;

        CREFEChunk again;
        ASSERT_TRUE(again.Parse(document, kAt, kDocument)) << name;
        EXPECT_EQ(again.GetAbsolutePath(), u"/docs/patches/longer folder name/a new sample.wav") << name;
        EXPECT_EQ(again.GetFileName(), u"a new sample.wav") << name;
        // Stored as elements, read back in the chunk's own form.
        EXPECT_EQ(again.GetRelativePath(), u"longer folder name\\a new sample.wav") << name;
    }
}

TEST(REFEChunk, LocationsAndDrives)
{
    CREFEChunk chunk;
    chunk.SetRelativePath(u"..\\kit\\a.wav"); // no document yet: nothing follows
    EXPECT_EQ(chunk.GetAbsolutePath(), u"");
    ASSERT_TRUE(chunk.Parse(documents().at("none"), kAt, kDocument));
    chunk.SetRelativePath(u"..\\kit\\a.wav");
    EXPECT_EQ(chunk.GetAbsolutePath(), u"/docs/kit/a.wav");
    chunk.SetRelativePath(u"Samples\\b.wav");
    EXPECT_EQ(chunk.GetAbsolutePath(), u"/docs/patches/Samples/b.wav");

    // A drive path goes out under a display name that reads back as the
    // drive.
    chunk.SetLocation(u"C:\\Audio\\c.wav");
    ByteArray document = documents().at("none");
    ASSERT_TRUE(chunk.Build(document, kAt, true));
    CREFEChunk again;
    ASSERT_TRUE(again.Parse(document, kAt, u"C:\\Patches\\p.sxt"));
    EXPECT_EQ(again.GetAbsolutePath(), u"C:\\Audio\\c.wav");

    // Inserting without replacing leaves the old chunk behind the new one.
    ByteArray inserted = documents().at("none");
    ASSERT_TRUE(again.Build(inserted, kAt, false));
    const uint32_t length = four(inserted, kAt + 4);
    const uint64_t behind = kAt + 8 + length + (length & 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inserted.data() + behind), 4), "REFE");
}

TEST(REFEChunk, BadChunksAreBounded)
{
    test::AssertRecorder reports;
    const ByteArray& good = documents().at("all8");
    CREFEChunk chunk;
    EXPECT_FALSE(chunk.Parse(good, kAt + 1, kDocument)); // no "REFE" there
    EXPECT_FALSE(chunk.Parse(good, -4, kDocument));

    // An element count and a text length far beyond the document.
    ByteArray counts = good;
    for (uint64_t at : { uint64_t { kAt + 8 + 5 + 5 + 1 + 4 } }) { // the relative record's count
        counts[at] = 0x7F, counts[at + 1] = 0xFF, counts[at + 2] = 0xFF, counts[at + 3] = 0xFF;
    }
    EXPECT_TRUE(chunk.Parse(counts, kAt, kDocument));
    ByteArray levels = good;
    levels[kAt + 8 + 5 + 5 + 1] = 0x7F; // two billion parent levels
    EXPECT_TRUE(chunk.Parse(levels, kAt, kDocument));
    EXPECT_LE(chunk.GetRelativePath().size(), 3 * levels.size() + 100);

    // A chunk cut short: every field reads what is there.
    test::Bytes head(good.data(), good.data() + kAt + 40);
    EXPECT_TRUE(chunk.Parse(test::make(head), kAt, kDocument));
    EXPECT_GE(reports.count("CREFEChunk::Parse"), 1u);

    // Replacing an old chunk whose length runs past the document is refused.
    ByteArray longChunk = good;
    longChunk[kAt + 4] = 0x10;
    const test::Bytes before = test::contents(longChunk);
    reports.clear();
    EXPECT_FALSE(chunk.Build(longChunk, kAt, true));
    EXPECT_EQ(test::contents(longChunk), before);
    EXPECT_EQ(reports.count("CREFEChunk::Build"), 1u);
    EXPECT_FALSE(chunk.Build(longChunk, static_cast<int32_t>(longChunk.size()) + 1, false));
}

} // namespace
} // namespace morvex
