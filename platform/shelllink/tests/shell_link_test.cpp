/*
 * Checks readShellLink and writeShellLink against each other and against a link laid out by hand.
 * foreignLink() builds a form that the writer does not make and keeps the offsets of its parts.
 * The tests read both kinds whole, cut them at successive lengths, or overwrite fields and expect
 * a refusal. The numbers in the damage table hold for that one layout, so a change to
 * foreignLink() has to be carried over to them.
 */
#include "platform/shelllink/shell_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace platform::shelllink;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Low half first, so 0xA0000003 becomes 03 00 00 A0.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Overwrites four bytes in place and does not grow the buffer, so at + 3 must already lie inside
// it.
void set32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A link as another writer lays it out: an item id list, link information
// with the short header (code-page strings only), a code-page name and
// relative path, and an extra data block before the terminal block.
struct ForeignLink {
    Bytes bytes;
    std::size_t infoAt = 0;
    std::size_t nameAt = 0;
};

ForeignLink foreignLink()
{
    ForeignLink link;
    Bytes& b = link.bytes;
    put32(b, 0x4C);
    for (std::uint8_t c : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x46})
        b.push_back(c);
    // kIsUnicode is left out, so the counted strings below are code-page text and their counts are
    // byte counts.
    put32(b, kHasLinkTargetIdList | kHasLinkInfo | kHasName | kHasRelativePath);
    put32(b, kAttributeArchive);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    put32(b, 4711); // size
    put32(b, 0);
    put32(b, 1);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    put32(b, 0);
    // Item id list: one item of 4 bytes, then the terminal id.
    put16(b, 8);
    put16(b, 4);
    put16(b, 0xABCD);
    put16(b, 0);
    put16(b, 0); // padding the list to its size
    link.infoAt = b.size();
    const std::string base = "C:\\Samples\\Pian\xF6.zqi";
    // Built apart from the link because its offsets count from its own first byte. The size goes
    // in last: 28 header + 17 volume + 20 path + 2 zero bytes = 67.
    Bytes info;
    put32(info, 0); // size, set below
    put32(info, 0x1C);
    put32(info, kVolumeIdAndLocalBasePath);
    put32(info, 0x1C);
    put32(info, 0x1C + 0x11);
    put32(info, 0);
    put32(info, std::uint32_t(0x1C + 0x11 + base.size() + 1));
    // The volume: 16 bytes of fields and the zero byte of an empty label make 17, with the label
    // offset 0x10 counted from the volume's start.
    put32(info, 0x11);
    put32(info, 3);
    put32(info, 0xCAFE);
    put32(info, 0x10);
    info.push_back(0);
    putText(info, base);
    info.push_back(0);
    info.push_back(0); // empty suffix
    set32(info, 0, std::uint32_t(info.size()));
    b.insert(b.end(), info.begin(), info.end());
    link.nameAt = b.size();
    put16(b, 9);
    putText(b, "Pian\xF6.zqi");
    put16(b, 4);
    putText(b, "..\\x");
    // The block's 12 bytes are its size, its signature and one zero number; the last zero is the
    // terminal block. EveryTruncationIsRefused subtracts these 16 bytes.
    put32(b, 12); // an extra data block
    put32(b, 0xA0000003);
    put32(b, 0);
    put32(b, 0);
    return link;
}

// The two path forms differ in their bytes, so the result shows which one the reader took: the
// UTF-16 one, given back as UTF-8 with unicode set.
TEST(ShellLinkTest, WrittenLinksReadBackWithBothPathForms)
{
    LinkTarget target;
    target.path = "/home/u/Quorvane/Klav\xC3\xAEr \xE2\x82\xAC.zqi";
    target.ansiPath = "/home/u/Quorvane/Klav\xEEr \x80.zqi";
    target.description = "Klav\xC3\xAEr \xE2\x82\xAC.zqi";
    target.fileSize = 1234;
    target.writeTime = 133000000000000000ull;
    const Bytes bytes = writeShellLink(target);
    ASSERT_FALSE(bytes.empty());

    ShellLink link;
    ASSERT_TRUE(readShellLink(bytes, link));
    EXPECT_EQ(link.linkFlags, kHasLinkInfo | kHasName | kIsUnicode);
    EXPECT_TRUE(link.hasLocalPath);
    EXPECT_EQ(link.localBasePath, (LinkText{target.path, true}));
    EXPECT_EQ(link.commonPathSuffix, (LinkText{"", true}));
    EXPECT_EQ(link.name, (LinkText{target.description, true}));
    EXPECT_EQ(link.fileAttributes, kAttributeArchive);
    EXPECT_EQ(link.fileSize, 1234u);
    EXPECT_EQ(link.writeTime, target.writeTime);
}

TEST(ShellLinkTest, AForeignLinkGivesItsCodePageTexts)
{
    const ForeignLink foreign = foreignLink();
    ShellLink link;
    ASSERT_TRUE(readShellLink(foreign.bytes, link));
    EXPECT_TRUE(link.hasLocalPath);
    EXPECT_EQ(link.localBasePath, (LinkText{"C:\\Samples\\Pian\xF6.zqi", false}));
    EXPECT_EQ(link.commonPathSuffix, (LinkText{"", false}));
    EXPECT_EQ(link.name, (LinkText{"Pian\xF6.zqi", false}));
    EXPECT_EQ(link.fileSize, 4711u);

    // Told to ignore its link information, it names no path.
    Bytes ignored = foreign.bytes;
    // The flags sit at offset 20, after the 4-byte size and the 16-byte class id. The link
    // information stays in the bytes, so the reader must still step over it to find the name.
    set32(ignored, 20, kHasLinkTargetIdList | kHasLinkInfo | kHasName | kHasRelativePath | kForceNoLinkInfo);
    ASSERT_TRUE(readShellLink(ignored, link));
    EXPECT_FALSE(link.hasLocalPath);
    EXPECT_EQ(link.name.text, "Pian\xF6.zqi");
}

// Every cut of a link before its last counted string ends is refused,
// whatever structure the cut falls into.
TEST(ShellLinkTest, EveryTruncationIsRefused)
{
    const ForeignLink foreign = foreignLink();
    const std::size_t stringsEnd = foreign.bytes.size() - 16; // before the extra data
    for (std::size_t length = 0; length < stringsEnd; ++length) {
        SCOPED_TRACE(length);
        ShellLink link;
        EXPECT_FALSE(readShellLink(std::span(foreign.bytes.data(), length), link));
    }
    LinkTarget target;
    target.path = "/a/b.zqi";
    target.ansiPath = "/a/b.zqi";
    target.description = "b.zqi";
    const Bytes ours = writeShellLink(target);
    // The last length tried is five bytes short, so a link that lacks just its 4-byte terminal
    // block is not among the cuts.
    for (std::size_t length = 0; length + 4 < ours.size(); ++length) {
        ShellLink link;
        EXPECT_FALSE(readShellLink(std::span(ours.data(), length), link)) << length;
    }
}

TEST(ShellLinkTest, DamagedStructuresAreRefused)
{
    const ForeignLink foreign = foreignLink();
    const std::size_t info = foreign.infoAt;
    const std::size_t basePath = info + 0x1C + 0x11;
    struct Write {
        std::size_t at;
        std::uint32_t value;
        int width; // bytes: 1, 2 or 4
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
    };
    // Offsets from info: 0 size, 4 header size, 8 flags, 12 volume, 16 base path, 20 network link,
    // 24 suffix; the volume itself starts at 0x1C. The last network case points at the volume, so
    // the volume's size, 0x11, is read as the network link's. The base path has 20 characters, so
    // basePath + 20 is its zero byte and basePath + 21 the empty suffix.
    const Case cases[] = {
        {"header size", {{0, 0x4D, 4}}},
        {"class id", {{4, 0x01140201, 4}}},
        {"item id list past the end", {{76, 0xFFFF, 2}}},
        {"link information past the end", {{info, 0x7FFFFFFF, 4}}},
        {"link information shorter than its header", {{info, 0x10, 4}}},
        {"info header longer than the information", {{info + 4, 0x400, 4}}},
        {"info header between the two sizes", {{info + 4, 0x20, 4}}},
        {"volume outside the information", {{info + 12, 0x1000, 4}}},
        {"volume size past the information", {{info + 0x1C, 0x400, 4}}},
        {"volume size too small", {{info + 0x1C, 4, 4}}},
        {"base path outside the information", {{info + 16, 0x1000, 4}}},
        // The base path's end and the suffix overwritten, the suffix
        // offset dropped: the base path runs to the information's end.
        {"base path without its end", {{info + 24, 0, 4}, {basePath + 20, 'x', 1}, {basePath + 21, 'x', 1}}},
        {"suffix outside the information", {{info + 24, 0xFFFFFFF0u, 4}}},
        {"network link outside the information",
         {{info + 8, kVolumeIdAndLocalBasePath | kCommonNetworkRelativeLink, 4}, {info + 20, 0x1000, 4}}},
        {"network link too small", {{info + 8, kCommonNetworkRelativeLink, 4}, {info + 20, 0x1C, 4}}},
        {"name count past the end", {{foreign.nameAt, 0x8000, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = foreign.bytes;
        for (const Write& w : c.writes)
            for (int i = 0; i < w.width; ++i)
                damaged[w.at + std::size_t(i)] = std::uint8_t(w.value >> (8 * i));
        ShellLink link;
        EXPECT_FALSE(readShellLink(damaged, link));
    }
    // A UTF-16 path without its terminating unit.
    LinkTarget target;
    target.path = "/a/b.zqi";
    target.ansiPath = "/a/b.zqi";
    Bytes ours = writeShellLink(target);
    const std::size_t infoAt = kHeaderSize;
    const std::uint32_t infoSize = std::uint32_t(ours[infoAt]) | std::uint32_t(ours[infoAt + 1]) << 8;
    // Offset 32 holds the UTF-16 suffix offset of the longer header. The empty suffix is the
    // structure's last two bytes, so infoSize - 1 leaves one byte, too few for a zero unit.
    set32(ours, infoAt + 32, infoSize - 2 + 1); // the suffix's unit cut in half
    ShellLink link;
    EXPECT_FALSE(readShellLink(ours, link));
}

TEST(ShellLinkTest, TextsTheFormatCannotHoldWriteNothing)
{
    LinkTarget target;
    // The length is passed because the literal holds a zero byte, where a plain conversion would
    // stop. Paths in a link end at a zero, so this one has no form there.
    target.path = std::string("/a/b\0c.zqi", 10);
    EXPECT_TRUE(writeShellLink(target).empty());
    target.path = "/a/b.zqi";
    target.description = std::string(70000, 'x');
    EXPECT_TRUE(writeShellLink(target).empty());
    // The largest value a 16-bit count holds; ASCII gives one UTF-16 unit per byte.
    target.description = std::string(65535, 'x');
    EXPECT_FALSE(writeShellLink(target).empty());
}

} // namespace
