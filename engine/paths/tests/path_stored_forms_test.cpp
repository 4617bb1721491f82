/*
 * Checks the three forms in which a BPath is stored: ":::" text, "@" text and a binary stream.
 * Readers turn the data into elements that are compared through describe, and writers are checked
 * against exact output or by reading it back and comparing elements and hash. In the "@" form each
 * element has a code letter, followed where needed by a length and text or by an id; the binary
 * form is a count followed by the elements. Many cases feed cut-off or overlong input, because a
 * reader has to stop at the last byte and still leave a consistent path.
 */
#include "engine/paths/path.h"

#include "testsupport/path_test_support.h"

#include "varave/gp/memory_storage.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace element_kinds;

// Starts from an empty path, so input that setEncoded does not accept, such as text without the
// leading "@", shows up as an empty result. The flag says that the bytes are in the system code
// page.
BPath fromStored(const std::string& stored, bool codePage = false)
{
    BPath path;
    path.setEncoded(stored.c_str(), codePage);
    return path;
}

// ------------------------------------------------------------------ the ":::" form

TEST(PathStoredFormsTest, FirstStoredFormReadsContainerPaths)
{
    BPath path;
    // After "m" come three digits with the length of the container text: 010 covers
    // "C:\\a\\m.zqx". What follows is the path inside, and the container's last element gets kind
    // 8.
    path.parse(":::m010C:\\a\\m.zqxb.wav", BPath::kWindows);
    EXPECT_EQ(describe(path), "1:C|2:a|8:m.zqx|4:b.wav");

    // The container text is normalised; an inner text with a drive loses it.
    path.parse(":::m015C:\\x\\..\\a\\m.zqxD:\\in\\b.wav", BPath::kWindows);
    // Length 015 covers "C:\\x\\..\\a\\m.zqx". There x and ".." cancel out, and the inner "D:" is
    // dropped so that in and b.wav follow the container.
    EXPECT_EQ(describe(path), "1:C|2:a|8:m.zqx|2:in|4:b.wav");

    // The letter "s" gives one file element with a fixed text, whatever follows it.
    path.parse(":::sanything", BPath::kWindows);
    EXPECT_EQ(describe(path), "4:### unsupported path ###");

    // Unknown letters, an empty container and empty texts leave the path.
    const BPath before = windowsPath("C:\\keep.wav");
    for (const char* unchanged : {":::q010C:\\a\\m.zqx", ":::m000b.wav", "", ":::"}) {
        path = before;
        // parse uses up its argument: the string is null afterwards even when the path was left
        // alone.
        BString consumed(unchanged);
        path.parse(consumed, BPath::kWindows);
        EXPECT_TRUE(consumed.isNull());
        EXPECT_TRUE(path.equals(before, false)) << unchanged;
    }

    // Plain text is read in the style, from the system code page.
    path.parse("HD:caf\xe9:x", BPath::kMac);
    // In the Mac style colons separate the parts, and a last part without a colon after it is a
    // file.
    EXPECT_EQ(describe(path), "1:HD|2:caf\xc3\xa9|4:x");
}

TEST(PathStoredFormsTest, FirstStoredFormLengthsStopAtTheEnd)
{
    BPath path;
    // The length reaches past the text: the container takes the rest.
    path.parse(":::m999C:\\a\\m.zqx", BPath::kWindows);
    EXPECT_EQ(describe(path), "1:C|2:a|8:m.zqx");
    // Fewer than three length digits give no container. These checks rely on the path left by the
    // m999 call, so the order matters.
    path.parse(":::m0", BPath::kWindows);
    EXPECT_EQ(describe(path), "1:C|2:a|8:m.zqx"); // no container: unchanged
    path.parse(":::m00", BPath::kWindows);
    EXPECT_EQ(describe(path), "1:C|2:a|8:m.zqx");
}

// ------------------------------------------------------------------ the "@" form

TEST(PathStoredFormsTest, ElementCodesMatchTheStoredLayout)
{
    struct Case {
        BPathElement element;
        const char* code;
    };
    // A folder is "d", three digits of escaped length, then the text. A file has eight digits that
    // end in the length, then three more, written as 000. A "%" is doubled, and other escapes are
    // "%" plus four hex digits per UTF-16 unit, so "é" takes five characters. Library ids are
    // written in hex with at least three digits.
    const std::vector<Case> cases = {
        {{"100%", kFile, 0}, "F00000005000100%%"},
        {{"\xc3\xa9", kFolder, 0}, "d005%00e9"},
        {{"", kDrive, 0}, "v000"},
        {{"C", kDrive, 0}, "v001C"},
        {{"", BPathElement::kUp, 0}, "b"},
        {{"", BPathElement::kFactoryRoot, 0}, "k"},
        {{"", BPathElement::kReserved, 0}, ""},
        {{"m.zqx", BPathElement::kMonolith, 0}, "m005m.zqx"},
        {{"p.pak", BPathElement::kFileContainer, 0}, "M005p.pak"},
        {{"", BPathElement::kLibraryFromContext, 0}, "L"},
        {{"", BPathElement::kLibrary, 0x42}, "C042"},
        {{"", BPathElement::kLibrary, 0x4210}, "C4210"},
        {{"", BPathElement::kLibraryDecimal, 1234}, "C1234"},
        // Control characters, DEL, and a character beyond the BMP (two units).
        {{"a\tb\x7f", kFolder, 0}, "d008a%0009b\x7f"},
        {{"\xf0\x9f\x8e\xb9", kFile, 0}, "F00000010000%d83c%dfb9"},
    };
    for (const auto& c : cases) {
        std::string code;
        // The reserved kind also reports success, with an empty code.
        EXPECT_TRUE(BPath::encodePathElement(c.element, code)) << c.code;
        EXPECT_EQ(code, c.code);
        if (c.element.kind == kFolder || c.element.kind == kFile) {
            // Taking off the header, 1 + 8 + 3 characters for a file and 1 + 3 for a folder,
            // leaves the escaped text, whose size has to match escapedLength.
            EXPECT_EQ(code.size() - (c.element.kind == kFile ? 12 : 4), escapedLength(c.element.text));
        }
    }
    EXPECT_EQ(str(BPath().toStoredString()), "@");
}

TEST(PathStoredFormsTest, StoredFormRoundTripsEveryKind)
{
    const BPath path = pathOf({{"", kDrive, 0},
                               {"HD", kDrive, 0},
                               {"f\xc3\xa9 %x", kFolder, 0},
                               {"", BPathElement::kUp, 0},
                               {"", BPathElement::kFactoryRoot, 0},
                               {"m.zqx", BPathElement::kMonolith, 0},
                               {"p.pak", BPathElement::kFileContainer, 0},
                               {"", BPathElement::kLibrary, 0x4210},
                               {"", BPathElement::kLibrary, 0x0abc},
                               {"", BPathElement::kLibrary, 0x0099},
                               {"", BPathElement::kLibraryFromContext, 0},
                               {"100%.wav", kFile, 0}});
    const std::string stored = str(path.toStoredString());
    const BPath back = fromStored(stored);
    EXPECT_TRUE(back.equals(path, false)) << stored << " -> " << describe(back);
    EXPECT_EQ(back.hash(), path.hash());

    // Kind 7 is written as nothing; kind 5 comes back as kind 10 in BCD.
    const BPath older = pathOf({{"", BPathElement::kReserved, 0}, {"", BPathElement::kLibraryDecimal, 1234}, {"x", kFile, 0}});
    // Decimal 1234 is written as C1234, the same code as id 0x1234, so the reader cannot tell the
    // two kinds apart and returns kind 10.
    EXPECT_EQ(describe(fromStored(str(older.toStoredString()))), "10:#1234|4:x");
}

TEST(PathStoredFormsTest, ReaderTakesEveryCode)
{
    struct Case {
        const char* stored;
        const char* elements;
    };
    // The three digits after a file's length count characters to skip behind the text: 002 passes
    // over "XX". "C" takes three hex digits and a fourth only if it is 0 to 9, since letters may
    // begin the next code: C0aB ends before c042, but C4210 is one id. An escape may have fewer
    // than four hex digits, so "%41" is "A". An unknown code becomes an element of kind 0, while
    // "x" passes over five characters and adds nothing.
    const std::vector<Case> cases = {
        {"@v001Cd001ag002bcs001sa?003abcbF00000005002a.wavXXk", "1:C|2:a|2:bc|2:s|2:abc|3:|4:a.wav|6:"},
        {"@f005001a.wavYm003m.zM003p.kL", "4:a.wav|8:m.z|9:p.k|11:"},
        {"@c123C0aBc042", "10:#123|10:#ab|10:#42"},
        {"@x12345d001a", "2:a"},
        {"@C4210d001a", "10:#4210|2:a"},
        {"@d005%41%%", "2:A%"},
        {"@d005%00E9", "2:\xc3\xa9"},
        {"@?d001a", "0:|2:a"},
        {"plain text", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(fromStored(c.stored)), c.elements) << c.stored;
    // With the code-page flag the texts are system-code-page bytes.
    EXPECT_EQ(describe(fromStored("@d004caf\xe9", true)), "2:caf\xc3\xa9");
}

TEST(PathStoredFormsTest, ReaderStopsAtTheEndOfTheText)
{
    // Every count that reaches past the end is cut there; nothing is read
    // beyond the text and the decoder always moves on.
    const std::vector<std::string> damaged = {"@d999abc", "@F00000010050ab", "@f001999a", "@F00", "@v", "@x123",
                                              "@C4", "@c1", "@d003%4", "@d001%", "@d002%g", "@M0"};
    for (const auto& stored : damaged) {
        BPathElement element;
        // The decoder gets the text after the "@" and returns how many characters it used. A
        // result of 0 would keep a calling loop in place, and one above the remaining size would
        // carry it past the end.
        const std::size_t used = BPath::decodePathElement(element, stored.data() + 1, stored.size() - 1, false);
        EXPECT_GE(used, 1u) << stored;
        EXPECT_LE(used, stored.size() - 1) << stored;
        fromStored(stored); // under the address sanitizer: no read past the text
    }
    // These 200,000 codes add no element. A reader that called itself for each one could run out
    // of stack here.
    std::string prefixes = "@";
    for (int i = 0; i < 200000; ++i)
        prefixes += "x12345";
    EXPECT_EQ(describe(fromStored(prefixes + "d001a")), "2:a");
    EXPECT_EQ(describe(fromStored("@d999abc")), "2:abc");
    // A single hex digit is enough for an escape, so "%4" is character 4, but "%g" has none and
    // stays as written.
    EXPECT_EQ(describe(fromStored("@d003%4")), "2:\x04");
    EXPECT_EQ(describe(fromStored("@d002%g")), "2:%g");
    // The skip count 999 runs to the end and takes "d001b" with it, so only the file is left.
    EXPECT_EQ(describe(fromStored("@f001999ad001b")), "4:a");
}

TEST(PathStoredFormsTest, WriterRefusesWhatCannotReadBack)
{
    // A library id of four digits whose last is a-f would run into the next code.
    std::string code;
    EXPECT_FALSE(BPath::encodePathElement({"", BPathElement::kLibrary, 0x123a}, code));
    EXPECT_EQ(code, "");
    // One element that cannot be written makes the whole string null. Leaving it out would store a
    // different path.
    EXPECT_TRUE(pathOf({{"", BPathElement::kLibrary, 0x123a}, {"x", kFile, 0}}).toStoredString().isNull());

    // Texts of 1,000 or more escaped characters do not fit the length field.
    EXPECT_TRUE(BPath::encodePathElement({std::string(999, 'a'), kFolder, 0}, code));
    EXPECT_EQ(fromStored("@" + code).element(0).size(), 999u);
    EXPECT_FALSE(BPath::encodePathElement({std::string(1000, 'a'), kFile, 0}, code));
    // Each control character takes five characters when escaped, so 200 of them make 1,000, one
    // more than the largest length of 999.
    EXPECT_FALSE(BPath::encodePathElement({std::string(200, '\x01'), kFolder, 0}, code));
    EXPECT_TRUE(BPath(std::string(1000, 'a').c_str(), false).toStoredString().isNull());
    // A path that cannot be stored reads back as the empty path, never as a
    // wrong one.
    BPath path = windowsPath("C:\\a");
    path.setEncoded(BString(), false);
    EXPECT_TRUE(path.isEmpty());
}

// ------------------------------------------------------------------ binary form

class PathBinaryFormTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stream_.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f)); }

    // The length comes from the current stream position, so call this after writing and before
    // rewind, which would make it 0.
    std::string bytes() { return std::string(reinterpret_cast<const char*>(stream_.memoryStorage().data()), written()); }
    std::size_t written()
    {
        const auto end = stream_.memoryStorage().position();
        return static_cast<std::size_t>(end);
    }
    void rewind() { stream_.memoryStorage().seek(0, QV::GP::kSeekStart); }

    QV::GP::MemoryStream stream_;
};

TEST_F(PathBinaryFormTest, WritesTheStatedLayout)
{
    const BPath path = pathOf({{"C", kDrive, 0}, {"", BPathElement::kUp, 0}, {"", BPathElement::kLibrary, 0x4210}});
    ASSERT_TRUE(path.write(stream_));
    // The length is passed explicitly because the data contains zero bytes that would end a plain
    // C string. Numbers are stored low byte first, so id 0x4210 is 10 42. "C" stands in its own
    // literal, as the hex escape before it would otherwise take it in as a digit.
    const std::string expected("\x03\x00\x00\x00"      // count
                               "\x01"                  // drive
                               "\x01\x00\x00\x00" "C\x00" // one UTF-16 unit
                               "\x03"                  // up: nothing more
                               "\x0a" "\x10\x42",      // library root and its id
                               4 + 1 + 6 + 1 + 3);
    EXPECT_EQ(bytes(), expected);

    // The empty path is a count of 0.
    SetUp();
    // Opening the storage again starts at position 0, so bytes() sees only this second write.
    ASSERT_TRUE(BPath().write(stream_));
    EXPECT_EQ(bytes(), std::string(4, '\0'));
}

TEST_F(PathBinaryFormTest, RoundTripsAndTurnsTheOlderLibraryKindIntoBcd)
{
    const BPath path = pathOf({{"C", kDrive, 0},
                               {"caf\xc3\xa9", kFolder, 0},
                               {"m.zqx", BPathElement::kMonolith, 0},
                               {"", BPathElement::kFactoryRoot, 0},
                               {"", BPathElement::kLibraryDecimal, 1234},
                               {"", BPathElement::kLibrary, 0x4210},
                               {"\xf0\x9f\x8e\xb9.wav", kFile, 0}});
    ASSERT_TRUE(path.write(stream_));
    // Reading starts at the current position, which is the end of the data after write.
    rewind();
    BPath back;
    ASSERT_TRUE(back.read(stream_));
    EXPECT_EQ(describe(back), "1:C|2:caf\xc3\xa9|8:m.zqx|6:|10:#1234|10:#4210|4:\xf0\x9f\x8e\xb9.wav");
    // The hashes agree although kind 5 came back as kind 10, so the hash must not depend on which
    // of the two forms an element has.
    EXPECT_EQ(back.hash(), path.hash());
}

TEST_F(PathBinaryFormTest, ATruncatedStreamKeepsWhatWasReadWithItsHash)
{
    ASSERT_TRUE(windowsPath("C:\\a\\b\\c.wav").write(stream_));
    const std::string whole = bytes();
    // Each cut is shorter than the whole, so the fourth element is never complete and read has to
    // fail each time, even at cut 0.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        std::string part = whole.substr(0, cut);
        QV::GP::MemoryStream in;
        ASSERT_TRUE(in.memoryStorage().openExternal(QV::GP::kModeRead, part.data(), part.size()));
        // Starting from a path that is not empty shows up a hash left over from the old elements.
        BPath back = windowsPath("X:\\old");
        EXPECT_FALSE(back.read(in)) << cut;
        EXPECT_EQ(back.hash(), recomputedHash(back)) << cut;
        EXPECT_FALSE(back.elements().size() >= 4) << cut;
    }
    // A huge count over a short stream ends with the stream, not with memory.
    std::string hostile("\xff\xff\xff\x7f\x02\x01\x00\x00\x00" "a\x00", 11);
    QV::GP::MemoryStream in;
    ASSERT_TRUE(in.memoryStorage().openExternal(QV::GP::kModeRead, hostile.data(), hostile.size()));
    BPath back;
    EXPECT_FALSE(back.read(in));
    // The data claims 0x7fffffff elements but holds one: kind 2, length 1, "a". That element is
    // kept although read reports failure.
    EXPECT_EQ(describe(back), "2:a");
    EXPECT_NE(back.hash(), 0);
}

} // namespace
