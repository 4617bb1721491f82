/*
 * Checks the 170-byte patch header and the instrument file made of that header and a compressed
 * document. InitPatchHeader has to fill a header first, because the setters and WritePatchFile
 * refuse one whose marker is wrong. Results are read back in separate ways, so that an error
 * shared by writer and reader would show: byte by byte through at32, by python3's struct and zlib,
 * and by the engine's own file classes. Tests that need python3 are skipped where it is not
 * installed.
 */
#include "sampleimport/writer/patch_file.h"

#include "sampleimport/abi/patch_header_rules.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "testsupport/test_support.h"

#include "engine/files/file.h"
#include "engine/files/file_compressed.h"
#include "engine/files/patch_header.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::u16;

using Header = std::array<uint8_t, kPatchHeaderSize>;

uint32_t at32(const uint8_t* h, std::size_t o)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 | uint32_t(h[o + 3]) << 24;
}

// python3 reads the fields of each 170-byte header in the file with
// struct, so the layout is checked by something other than our own loads.
std::string pythonFields(const std::filesystem::path& file)
{
    // The "<" in the format turns off padding, which puts the fields at 0, 4, 8, 10, 14 and 16.
    // The copy in rest has bytes 0 to 27 and 46 to 49 blanked, so its sum is 0 only if every other
    // byte of the header is zero. The time stamp at 24 is blanked without being printed, as it
    // changes from run to run.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "for o in range(0,len(d),170):\n"
        "  b=d[o:o+170]\n"
        "  m,sz,ver,mk,kind,app=struct.unpack_from('<IIHIHI',b,0)\n"
        "  rest=bytearray(b);rest[0:28]=bytes(28);rest[46:50]=bytes(4)\n"
        "  print(hex(m),sz,hex(ver),hex(mk),kind,hex(app),b[20:24].hex(),"
        "hex(struct.unpack_from('<I',b,46)[0]),sum(rest))\n";
    zt::writeFile(file.parent_path() / "fields.py", script);
    // The exit code is not looked at: a script that fails prints other text, and the caller's
    // comparison fails on that.
    return zt::runCommand("python3 '" + (file.parent_path() / "fields.py").string() + "' '" + file.string() + "'")
        .output;
}

TEST(PatchFile, InitPatchHeaderKindsAndDefaults)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    zt::TempDir dir;
    std::vector<uint8_t> all;
    std::string expected;
    // Indexed by the kind argument less one, this is the number expected at offset 14: argument 1
    // is stored as 1, 2 as 0, 3 as 2, 4 as 3 and 5 as 4.
    const int kinds[] = {1, 0, 2, 3, 4};
    for (int32_t kind = 1; kind <= 5; ++kind) {
        Header h;
        // Prefilled with a non-zero byte so that anything InitPatchHeader leaves unwritten shows
        // up; each such byte in the blank areas would add 238 to the sum python prints.
        h.fill(0xEE);
        const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        ASSERT_EQ(InitPatchHeader(h.data(), kind), PatchResult::kOk);
        const uint32_t stamp = at32(h.data(), 24);
        EXPECT_GE(stamp, before);
        // The clock may tick between the two readings, so a few seconds of delay are allowed.
        EXPECT_LE(stamp, before + 5);
        all.insert(all.end(), h.begin(), h.end());
        // Python's hex drops leading zeros, which is why the version stored as 0x02000909 appears
        // with seven digits.
        expected += "0x7fa89012 0 0x100 0x3e012a72 " + std::to_string(kinds[kind - 1])
                    + " 0x2000909 4c50335a 0x2000000 0\n";
    }
    zt::writeFile(dir.path() / "h.bin", all);
    EXPECT_EQ(pythonFields(dir.path() / "h.bin"), expected);

    Header h{};
    // 6 and 0 lie just outside the accepted range of 1 to 5.
    EXPECT_EQ(InitPatchHeader(h.data(), 6), PatchResult::kBadArgument);
    EXPECT_EQ(InitPatchHeader(h.data(), 0), PatchResult::kBadArgument);
    EXPECT_EQ(InitPatchHeader(nullptr, 1), PatchResult::kBadArgument);
}

TEST(PatchFile, SetPatchHeaderValueAndText)
{
    Header h;
    ASSERT_EQ(InitPatchHeader(h.data(), 1), PatchResult::kOk);
    // 11 and 12 are a gap in the field numbers, not their end: 13 is accepted further down.
    EXPECT_EQ(SetPatchHeaderValue(h.data(), 11, 5), PatchResult::kBadArgument);
    EXPECT_EQ(SetPatchHeaderValue(h.data(), 12, 5), PatchResult::kBadArgument);

    // A version below the checksummed ones leaves 162 alone.
    EXPECT_EQ(SetPatchHeaderValue(h.data(), 7, 9), PatchResult::kOk);
    EXPECT_EQ(h[36], 9);
    EXPECT_EQ(at32(h.data(), 162), 0u);

    // Made non-zero on purpose, to show that raising the version also clears the word at 166 while
    // the checksum at 162 is filled in.
    h[166] = 0x55;
    EXPECT_EQ(SetPatchHeaderValue(h.data(), 1, 0x0201090C), PatchResult::kOk);
    EXPECT_EQ(at32(h.data(), 16), 0x0201090Cu);
    EXPECT_EQ(at32(h.data(), 166), 0u);
    EXPECT_EQ(at32(h.data(), 162), patch_header_rules::checksumGen2(h.data()));

    // The field at 58 takes eight characters. Nine are cut to "ninechar" and still stored, with
    // kTextCut as the notice; the zeros at 57 and 66 show that neither neighbour was touched.
    EXPECT_EQ(SetPatchHeaderText(h.data(), 1, "ninechars"), PatchResult::kTextCut);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 58), 8), "ninechar");
    EXPECT_EQ(h[57], 0);
    EXPECT_EQ(h[66], 0);
    EXPECT_EQ(SetPatchHeaderText(h.data(), 3, "x"), PatchResult::kBadArgument);

    // A header in the other byte order is changed in that order.
    Header other = h;
    // The setter is not told the byte order and has to find it from the header. Swapping back
    // afterwards lets at32 and the checksum rule, which work in the normal order, judge the
    // result.
    patch_header_rules::swapHeader170(other.data());
    EXPECT_EQ(SetPatchHeaderValue(other.data(), 13, 6), PatchResult::kOk);
    patch_header_rules::swapHeader170(other.data());
    EXPECT_EQ(at32(other.data(), 54), 6u);
    EXPECT_EQ(at32(other.data(), 162), patch_header_rules::checksumGen2(other.data()));

    h[10] ^= 0xFF;
    EXPECT_EQ(SetPatchHeaderValue(h.data(), 4, 7), PatchResult::kWrongMarker);
    EXPECT_EQ(SetPatchHeaderText(h.data(), 2, "x"), PatchResult::kWrongMarker);
}

TEST(PatchFile, WritePatchFileStoresCompressedDocument)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    zt::TempDir dir;
    std::string document = "<?xml version=\"1.0\"?>\r\n";
    for (int i = 0; i < 200; ++i)
        document += "<Z2_Program index=\"0\" name=\"x\" version=\"0.80\">\r\n";
    const auto file = dir.path() / "x.zqi";
    // An older, shorter file already stands at the target, so the write has to replace it
    // completely.
    zt::writeFile(file, std::string("older"));

    Header h;
    ASSERT_EQ(InitPatchHeader(h.data(), 2), PatchResult::kOk);
    ASSERT_EQ(WritePatchFile(u16(file), h.data(), reinterpret_cast<const uint8_t*>(document.data()),
                             document.size()),
              PatchResult::kOk);
    const std::vector<uint8_t> bytes = zt::readFile(file);
    ASSERT_GT(bytes.size(), kPatchHeaderSize + 2);
    EXPECT_EQ(at32(bytes.data(), 4), bytes.size() - kPatchHeaderSize);
    EXPECT_EQ(bytes[kPatchHeaderSize], 0x78);
    // 0x78 0x01 is the zlib stream header of the lowest compression levels; a higher level would
    // change the second byte.
    EXPECT_EQ(bytes[kPatchHeaderSize + 1], 0x01);
    EXPECT_EQ(at32(bytes.data(), 162), patch_header_rules::checksumGen2(bytes.data()));
    // The header was made with kind argument 2, which is stored as 0.
    EXPECT_EQ(bytes[14], 0);

    const auto out = dir.path() / "plain.xml";
    const auto result = zt::runCommand("python3 -c \"import zlib,sys;b=open(sys.argv[1],'rb').read();"
                                       "open(sys.argv[2],'wb').write(zlib.decompress(b[170:]))\" '"
                                       + file.string() + "' '" + out.string() + "'");
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<uint8_t> inflated = zt::readFile(out);
    EXPECT_EQ(std::string(inflated.begin(), inflated.end()), document);

    // The program's own readers agree: generation 2, the kind, the checksum,
    // and its compressed-memory file inflates the payload to the document.
    BPath programPath;
    programPath.setText(file.string(), BPath::kPosix);
    BFile onDisk;
    ASSERT_EQ(onDisk.open(programPath, false, false), BFile::kOk);
    ASSERT_EQ(patchHeaderGeneration(onDisk), 2);
    BPatchHeader read;
    ASSERT_TRUE(readPatchHeader(onDisk, 2, read));
    EXPECT_EQ(read.u16(14), 0u);
    EXPECT_EQ(read.u32(162), BPatchHeader::checksumGen2(bytes.data()));
    BFileCompressedMem memory;
    ASSERT_EQ(memory.setBuffer(bytes.data() + kPatchHeaderSize, static_cast<uint32_t>(bytes.size() - kPatchHeaderSize),
                               false),
              BFile::kOk);
    // The buffer is 16 bytes longer than the document, so a payload that inflates to too much text
    // is noticed and not cut to a matching length.
    std::string unpacked(document.size() + 16, '\0');
    unpacked.resize(memory.read(unpacked.data(), static_cast<uint32_t>(unpacked.size())));
    EXPECT_EQ(unpacked, document);

    // A folder that does not exist: nothing is written, the caller hears it.
    EXPECT_EQ(WritePatchFile(u16(dir.path() / "none" / "y.zqi"), h.data(),
                             reinterpret_cast<const uint8_t*>(document.data()), document.size()),
              PatchResult::kNotWritten);
    h[10] ^= 0xFF;
    // The marker decides the answer even though the document is null and empty.
    EXPECT_EQ(WritePatchFile(u16(file), h.data(), nullptr, 0), PatchResult::kWrongMarker);
}

} // namespace
} // namespace morvex
