// The SFZ text reader: comments, defines, headers, opcode values, scopes,
// text encodings and includes.

#include "sampleimport/formats/sfz/sfz_opcodes.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/writer/zantrel_struct.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::u16;

// Writes small instrument texts into a temporary folder, runs them through the SFZ reader and
// checks the blocks, opcodes and log lines that result. Most tests go through read(), which
// returns a flat list of header blocks, and regionValues(), which reduces that list to one value
// per region. Scopes are checked one step later, by merging a region with the blocks before it in
// the same list. The include tests build on the same helpers with further files placed beside the
// top file.
class SfzTokenizer : public test::SfzTest {
protected:
    // The blocks of `text`, read as the file "inst/top.sfz".
    SFZHeaderList read(const std::string& text, const std::string& name = "inst/top.sfz")
    {
        SFZHeaderList blocks;
        // A refused read fails the test here but still returns the blocks, so the caller's own
        // checks run too. Texts that must be refused call ReadSFZFile directly instead.
        EXPECT_TRUE(ReadSFZFile(u16(write(name, text)), blocks));
        return blocks;
    }

    static std::vector<std::u16string> regionValues(const SFZHeaderList& blocks, const std::u16string& name)
    {
        std::vector<std::u16string> values;
        for (const SFZHeaderBlock& block : blocks) {
            if (block.kind != SFZHeaderKind::region)
                continue;
            bool found = false;
            const std::u16string value = GetSFZOpcodeText(block, name, found);
            values.push_back(found ? value : u"<none>");
        }
        return values;
    }
};

TEST_F(SfzTokenizer, TokensAsUsersWriteThem)
{
    // A value runs over spaces until the next word that is followed by "=", so "Piano Samples/C
    // 4.wav lokey=60" gives the whole path and then a new opcode. "//" ends a value after a space
    // but not inside "dir//a.wav". Defines apply from their line onward, the longer name $KICK
    // wins over $K, and a replacement is not expanded again, so $A stays "$B".
    const struct {
        const char* text;
        const char16_t* name;
        std::vector<std::u16string> values; // per region
    } kCases[] = {
        { "<region>sample=a.wav<region>sample=b.wav", u"sample", { u"a.wav", u"b.wav" } },
        { "<Region>sample=a.wav", u"sample", {} },
        { "// <region> sample=a.wav\n/* <region>\nsample=b.wav */", u"sample", {} },
        { "<region>lokey=36 hikey=48", u"lokey", { u"36" } },
        { "<region>lokey=36 hikey=48", u"hikey", { u"48" } },
        { "<region>lokey=36 hikey=48", u"key", { u"<none>" } },
        { "<region>sw_lokey=60 lokey=62", u"lokey", { u"62" } },
        { "<region>sample=Piano Samples/C 4.wav lokey=60", u"sample", { u"Piano Samples/C 4.wav" } },
        { "<region>sample=a.ogg region_label=x.wav", u"sample", { u"a.ogg" } },
        { "<region>sample=a.wav // x", u"sample", { u"a.wav" } },
        { "<region>sample=a.wav /* x */ lokey=1", u"lokey", { u"1" } },
        { "<region>sample=dir//a.wav", u"sample", { u"dir//a.wav" } },
        { "<region>sample=D #.wav\r\nlokey=2", u"sample", { u"D #.wav" } },
        { "<region>sample=a.wav<group>", u"sample", { u"a.wav" } },
        { "<region>  sample  =a.wav", u"sample", { u"<none>" } },
        { "<region>lokey=1 lokey=2", u"lokey", { u"2" } },
        { "<region>text a.b <unknown x=1 lokey=3", u"lokey", { u"3" } },
        { "sample=before.wav <region>sample=after.wav", u"sample", { u"after.wav" } },
        { "#define $KICK 36\n<region>key=$KICK", u"key", { u"36" } },
        { "#define $K 1\n#define $KICK 36\n<region>key=$KICK", u"key", { u"36" } },
        { "#define $KICK 36 // bass drum\n<region>key=$KICK", u"key", { u"36" } },
        { "#define $A $B\n#define $B 2\n<region>key=$A", u"key", { u"$B" } },
        { "<region>key=$SNARE", u"key", { u"$SNARE" } },
        { "<region>key=$KICK\n#define $KICK 36\n<region>key=$KICK", u"key", { u"$KICK", u"36" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(regionValues(read(c.text), c.name), c.values);
    }
    // The messages come from cases inside the loop, so they are looked up once it has finished.
    // Header names are case-sensitive: <Region> opens no region.
    EXPECT_TRUE(logged("unknown header <Region>"));
    EXPECT_TRUE(logged("undefined $SNARE"));
}

TEST_F(SfzTokenizer, BlocksKeepTheirIndexFileAndLine)
{
    const SFZHeaderList blocks = read("// heading\n<control>\n<group> lovel=1\n\n<region> sample=a.wav\n"
                                      "<effect> <curve> <region>\nsample=b.wav <unknown> <region>");
    // This has to stop the test on failure, because the loop indexes the two eight-entry arrays by
    // block number.
    ASSERT_EQ(blocks.size(), 8u);
    const SFZHeaderKind kinds[] = { SFZHeaderKind::control, SFZHeaderKind::group,   SFZHeaderKind::region,
                                    SFZHeaderKind::effect,  SFZHeaderKind::curve,   SFZHeaderKind::region,
                                    SFZHeaderKind::ignored, SFZHeaderKind::region };
    const int32_t lines[] = { 2, 3, 5, 6, 6, 6, 7, 7 };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].kind, kinds[i]) << i;
        // The index is the position in the whole list, and ignored headers count too.
        EXPECT_EQ(blocks[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(blocks[i].line, lines[i]) << i;
        EXPECT_EQ(blocks[i].file, u16(dir_ / "inst/top.sfz"));
    }
    ASSERT_EQ(blocks[5].opcodes.size(), 1u);
    EXPECT_EQ(blocks[5].opcodes[0].line, 7);
    // An unknown header still makes a block. Without it, opcodes that follow the header would fall
    // into the region before it.
    EXPECT_EQ(blocks[6].tag, u"unknown");
    EXPECT_TRUE(blocks[7].opcodes.empty());
    EXPECT_TRUE(logged("unknown header <unknown> ignored (" + (dir_ / "inst/top.sfz").string() + ", line 7)"));
}

TEST_F(SfzTokenizer, ScopesAndControlSettings)
{
    // Each later line ends one scope: an empty <group>, then a new <master>, then a new <global>.
    // The four regions show which inherited values survive each step.
    const SFZHeaderList blocks = read("<control> default_path=A/ note_offset=2\n"
                                      "<global> lokey=10 <master> pan=5 <group> hikey=20 <region> sample=a.wav\n"
                                      "<group> <region> sample=b.wav\n"
                                      "<master> <region> sample=c.wav\n"
                                      "<control> DefaultSamplePath=B/ octave_offset=1 <global> <region> sample=d.wav");
    // The pointers refer into `blocks`, which is const and outlives them, so they stay valid for
    // the whole test.
    std::vector<const SFZHeaderBlock*> regions;
    for (const SFZHeaderBlock& block : blocks)
        if (block.kind == SFZHeaderKind::region)
            regions.push_back(&block);
    ASSERT_EQ(regions.size(), 4u);
    CZantrelStruct zone;
    const auto value = [&](int region, const char16_t* name) {
        // The region is merged anew for each lookup. An opcode that no open scope sets comes back
        // as its default text, such as "127" for hikey.
        return GetSFZOpcodeValue(MergeSFZRegion(blocks, *regions[static_cast<std::size_t>(region)]), name, zone);
    };
    // note_offset=2 moves the keys written.
    EXPECT_EQ(value(0, u"hikey"), u"22");
    // The <global> lokey 10 plus the offset 2 gives 12. Defaults are not moved: hikey reads 127
    // below, and lokey reads 0 under an offset of 14.
    EXPECT_EQ(value(0, u"lokey"), u"12");
    EXPECT_EQ(value(0, u"pan"), u"5");
    EXPECT_EQ(value(1, u"hikey"), u"127") << "an empty <group> ends the one before";
    EXPECT_EQ(value(1, u"lokey"), u"12");
    EXPECT_EQ(value(2, u"pan"), u"0") << "a new <master>";
    EXPECT_EQ(value(2, u"lokey"), u"12");
    EXPECT_EQ(value(3, u"lokey"), u"0") << "a new <global>";
    EXPECT_EQ(regions[0]->defaultPath, u"A/");
    // The path is stored with each block as it is read, so the later <control> does not reach back
    // to this region.
    EXPECT_EQ(regions[2]->defaultPath, u"A/");
    EXPECT_EQ(regions[3]->defaultPath, u"B/");
    EXPECT_EQ(MergeSFZRegion(blocks, *regions[0]).keyOffset, 2);
    // The second <control> adds to the first: one octave is 12 keys, plus the earlier note_offset
    // of 2, makes 14.
    EXPECT_EQ(MergeSFZRegion(blocks, *regions[3]).keyOffset, 14);
}

TEST_F(SfzTokenizer, TextIsUtf8WhenValidElseWindows1252)
{
    // The byte-order mark is a literal of its own because the F that follows is a hex digit and
    // would join the escape. The last case gives its length explicitly, since construction from a
    // plain C string would stop at the zero byte.
    const struct {
        std::string bytes;
        std::u16string text;
    } kCases[] = {
        { "Fl\xc3\xbbte.wav", u"Fl\u00fbte.wav" },
        { "\xef\xbb\xbf" "Fl\xc3\xbbte.wav", u"Fl\u00fbte.wav" },
        { "Fl\xfbte.wav", u"Fl\u00fbte.wav" },
        { "\x80 \xc3\xbb", u"\u20ac \u00c3\u00bb" },     // one invalid byte: all Windows-1252
        { "\xed\xa0\x80", u"\u00ed\u00a0\u20ac" },        // an encoded surrogate is no UTF-8
        { "\xf0\x9f\x8e\xb9", u"\U0001F3B9" },
        { "\xef\xbf\xbd", u"\uFFFD" },                  // a replacement character is valid UTF-8
        { "\xc0\xaf", u"\u00c0\u00af" },                // an overlong form is not
        { std::string("a\0b", 3), u"a" },
    };
    for (const auto& c : kCases) {
        // The trace shows hex because several cases hold bytes that do not print as text.
        SCOPED_TRACE(zt::toHex(c.bytes));
        // The size is passed along, so the decoder does see the embedded zero byte; it ends the
        // text there and returns "a".
        EXPECT_EQ(DecodeSFZText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text);
    }
}

TEST_F(SfzTokenizer, UnreadableOrEmptyFiles)
{
    // The list starts with one block so that the check below proves a failed read empties it.
    SFZHeaderList blocks(1);
    EXPECT_FALSE(ReadSFZFile(u16(dir_ / "missing.sfz"), blocks));
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(logged("missing.sfz could not be read!"));
    // An empty file is a successful read with no blocks, since read() also expects true. Text
    // before the first header is dropped in the same way.
    EXPECT_TRUE(read("").empty());
    EXPECT_TRUE(read("no headers here, lokey=1").empty());
    // Growing the file sets its size without writing the content out. It ends one byte past the
    // limit, and the valid <region> at its start does not save it.
    std::filesystem::resize_file(write("inst/huge.sfz", "<region>"), kSFZTextLimit + 1);
    EXPECT_FALSE(ReadSFZFile(u16(dir_ / "inst/huge.sfz"), blocks));
}

TEST_F(SfzTokenizer, RandomTextNeverReadsOutOfBounds)
{
    // Texts made of the characters that steer the reader, cut anywhere.
    const std::string alphabet = "<>=/*#$\\\n\r\t abz_09\"";
    // The fixed seed makes each run produce the same texts, so a failure can be repeated. Unsigned
    // overflow wraps by definition, and the low bits are shifted out because they repeat quickly
    // in this kind of generator.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::string words[] = { "<region>", "<group>", "sample=", "#define $A ", "#include \"", "//", "/*", "*/",
                                  "$A", "lokey=" };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const uint32_t length = next() % 200;
        for (uint32_t i = 0; i < length; ++i) {
            // About one pick in four is a whole word, as single characters would seldom form a
            // header or a directive. The length therefore counts picks, not characters.
            if (next() % 4 == 0)
                text += words[next() % std::size(words)];
            else
                text += alphabet[next() % alphabet.size()];
        }
        const std::u16string decoded = DecodeSFZText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        SFZHeaderList blocks;
        // With an empty file name includes are refused, so random text cannot open files. A bad
        // read would show as a crash or in a memory checker; the loop below checks only that
        // opcodes have names.
        SplitSFZHeaders(decoded, u"", blocks);
        for (const SFZHeaderBlock& block : blocks)
            for (const SFZOpcode& opcode : block.opcodes)
                EXPECT_FALSE(opcode.name.empty());
    }
}

// Adds a shortcut for comparing sample names. Included files are spliced in at their directive, so
// the list gives the order in which they were read.
class SfzIncludes : public SfzTokenizer {
protected:
    // The "sample" values of every region of the top file.
    std::vector<std::u16string> samples(const std::string& top)
    {
        return regionValues(read(top), u"sample");
    }
};

TEST_F(SfzIncludes, NestedIncludesResolveFromTheTopFilesFolder)
{
    // b.sfz lies in parts/ yet names "parts/c.sfz", which works only because paths start at the
    // top file's folder. "shared\D.SFZ" must find shared/d.sfz despite its backslash and case, and
    // $X defined there is still set back in the top file.
    write("inst/parts/b.sfz", "<region>sample=b.wav\n#include \"parts/c.sfz\"");
    write("inst/parts/c.sfz", "<region>sample=c.wav\n#include \"shared\\D.SFZ\"");
    write("inst/shared/d.sfz", "#define $X x\n<region>sample=d.wav");
    EXPECT_EQ(samples("<region>sample=a.wav\n#include \"parts/b.sfz\" // parts\n<region>sample=$X.wav"),
              (std::vector<std::u16string> { u"a.wav", u"b.wav", u"c.wav", u"d.wav", u"x.wav" }));
    const SFZHeaderList blocks = read("#include \"parts/c.sfz\"");
    ASSERT_EQ(blocks.size(), 2u);
    // An included block carries the resolved path, so the expected one is made canonical too; the
    // temporary folder may itself be reached through a link.
    EXPECT_EQ(blocks[1].file, u16(std::filesystem::canonical(dir_ / "inst/shared/d.sfz")));
    EXPECT_EQ(blocks[1].index, 1);
}

TEST_F(SfzIncludes, DepthIsBoundedAndCyclesAreRefused)
{
    // Level n includes level n + 1; level 32 is the deepest read.
    for (int level = 1; level <= 33; ++level)
        write("inst/l" + std::to_string(level) + ".sfz",
              "<region>sample=" + std::to_string(level) + ".wav\n#include \"l" + std::to_string(level + 1) +
                  ".sfz\"");
    // The top file is level 0, so l1 to l32 are read and the directive inside l32 is the one
    // refused.
    const std::vector<std::u16string> found = samples("#include \"l1.sfz\"");
    ASSERT_EQ(found.size(), 32u);
    EXPECT_EQ(found.back(), u"32.wav");
    EXPECT_TRUE(logged("#include \"l33.sfz\" refused: nested too deeply"));

    write("inst/a.sfz", "<region>sample=a.wav\n#include \"b.sfz\"");
    write("inst/b.sfz", "<region>sample=b.wav\n#include \"a.sfz\"");
    // Only files still open count as a cycle. The first a.sfz is finished when the second
    // directive is met, so it may be read again.
    EXPECT_EQ(samples("#include \"a.sfz\"\n#include \"a.sfz\""),
              (std::vector<std::u16string> { u"a.wav", u"b.wav", u"a.wav", u"b.wav" }))
        << "the same file twice, but not inside itself";
    EXPECT_TRUE(logged("#include \"a.sfz\" refused: it includes itself"));
    EXPECT_TRUE(samples("#include \"top.sfz\"").empty());
}

TEST_F(SfzIncludes, PathsThatLeaveTheFolderAreRefused)
{
    write("outside.sfz", "<region>sample=outside.wav");
    write("inst/sub/inner.sfz", "<region>sample=inner.wav");
    std::filesystem::create_directories(dir_ / "inst");
    // The link's own path lies inside the folder and only its target lies outside, so the check
    // has to follow links. inward.sfz below is the counterpart whose target stays inside and is
    // accepted.
    std::filesystem::create_symlink(dir_ / "outside.sfz", dir_ / "inst/link.sfz");
    std::filesystem::create_directory_symlink(dir_.path(), dir_ / "inst/up");
    std::filesystem::create_symlink(dir_ / "inst/sub/inner.sfz", dir_ / "inst/inward.sfz");
    const struct {
        const char* include;
        const char* why;
    } kRefused[] = {
        { "../outside.sfz", "outside the instrument folder" },
        { "..\\outside.sfz", "outside the instrument folder" },
        { "sub/../../outside.sfz", "outside the instrument folder" },
        { "/etc/passwd", "outside the instrument folder" },
        { "C:\\Windows\\x.sfz", "outside the instrument folder" },
        { "link.sfz", "outside the instrument folder" },
        { "up/outside.sfz", "outside the instrument folder" },
        { "missing.sfz", "not found" },
        { "sub", "not found" },
        { "", "no path" },
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.include);
        const std::string line = std::string("#include \"") + c.include + "\"";
        // A refused include costs only its own line: the region after it is still read.
        EXPECT_EQ(samples(line + "\n<region>sample=after.wav"), std::vector<std::u16string> { u"after.wav" });
        EXPECT_TRUE(logged(line + " refused: " + c.why));
    }
    EXPECT_EQ(samples("#include \"sub/../inward.sfz\""), std::vector<std::u16string> { u"inner.wav" });
    EXPECT_EQ(samples("#include \"SUB/Inner.sfz\""), std::vector<std::u16string> { u"inner.wav" });

    EXPECT_EQ(samples("#include parts.sfz\n<region>sample=after.wav"), std::vector<std::u16string> { u"after.wav" });
    EXPECT_TRUE(logged("#include parts.sfz refused: no quoted path"));

    // A text read without a file includes nothing.
    SFZHeaderList blocks;
    // sub/inner.sfz does exist here, so the empty result comes from the missing file name and not
    // from a failed lookup.
    SplitSFZHeaders(u"#include \"sub/inner.sfz\"", u"", blocks);
    EXPECT_TRUE(blocks.empty());
}

TEST_F(SfzIncludes, AnIncludeBombStopsAtTheCharacterLimit)
{
    // Each level includes the next twice: 2^24 copies of a 100,000-character
    // leaf were it not for the limit.
    write("inst/leaf.sfz", "<region>sample=leaf.wav\n" + std::string(100'000 - 24, ' '));
    std::string previous = "leaf.sfz";
    // Built from the deepest file up: b24 includes the leaf twice, b23 includes b24 twice, and so
    // on to b1. That is 25 levels, below the depth bound of 32, so only the character limit can
    // stop it.
    for (int level = 24; level >= 1; --level) {
        const std::string name = "b" + std::to_string(level) + ".sfz";
        write("inst/" + name, "#include \"" + previous + "\"\n#include \"" + previous + "\"\n");
        previous = name;
    }
    const std::vector<std::u16string> found = samples("#include \"" + previous + "\"");
    EXPECT_GT(found.size(), 300u);
    // The leaf is 24 characters of text plus padding, exactly 100,000. Each copy counts in full
    // against the limit, which bounds the number of regions.
    EXPECT_LE(found.size(), static_cast<std::size_t>(kSFZTextLimit / 100'000));
    EXPECT_TRUE(logged("refused: the instrument would be too long"));
}

} // namespace
} // namespace morvex
