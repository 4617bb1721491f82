#include "engine/files/patch_header.h"

#include "engine/files/file.h"
#include "engine/files/file_mem.h"

#include "testsupport/path_test_support.h"
#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> headerBytes(uint32_t magic, uint16_t version, bool bigEndian, std::size_t size = 36)
{
    std::vector<uint8_t> bytes(size, 0);
    for (int i = 0; i < 4; ++i)
        bytes[bigEndian ? 3 - i : i] = static_cast<uint8_t>(magic >> (8 * i));
    bytes[bigEndian ? 9 : 8] = static_cast<uint8_t>(version);
    bytes[bigEndian ? 8 : 9] = static_cast<uint8_t>(version >> 8);
    return bytes;
}

int generationOfMemory(const std::vector<uint8_t>& bytes)
{
    BFileMem file;
    file.setBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    return patchHeaderGeneration(file);
}

TEST(PatchHeaderTest, GenerationByVersionInBothByteOrders)
{
    struct Case {
        uint16_t version;
        int generation;
    };
    const Case cases[] = {{0x00, 1}, {0xFF, 1}, {0x100, 2}, {0x10F, 2}, {0x110, 3}, {0xFFFF, 3}};
    for (const uint32_t magic : {kPatchMagicInstrument, kPatchMagicMulti, kPatchMagicModulePreset,
                                 kPatchMagicInstrument2, kPatchMagicMulti2, kPatchMagicModulePreset2}) {
        for (const Case& c : cases) {
            for (const bool big : {false, true}) {
                const auto bytes = headerBytes(magic, c.version, big);
                EXPECT_EQ(generationOfMemory(bytes), c.generation) << std::hex << magic << " " << c.version << big;
                const bool firstMagic = magic == kPatchMagicInstrument || magic == kPatchMagicMulti
                    || magic == kPatchMagicModulePreset;
                // The second magics are never a byte-order signal.
                EXPECT_EQ(BPatchHeader::needsSwap(bytes.data()), big && firstMagic) << std::hex << magic << big;
            }
        }
    }
    EXPECT_EQ(generationOfMemory(headerBytes(0x12345678, 0x110, false)), 0);
    EXPECT_FALSE(BPatchHeader::needsSwap(headerBytes(0x12345678, 0x110, true).data()));
}

TEST(PatchHeaderTest, ShortReadAnswersZeroAndPositionIsRestored)
{
    auto bytes = headerBytes(kPatchMagicInstrument, 0x110, false);
    bytes.resize(35);
    EXPECT_EQ(generationOfMemory(bytes), 0);

    zt::TempDir dir;
    auto full = headerBytes(kPatchMagicInstrument, 0x105, false, 200);
    zt::writeFile(dir / "p.zqi", full);
    BFile file;
    ASSERT_EQ(file.open(diskPath(dir / "p.zqi"), false, false), BFile::kOk);
    ASSERT_EQ(file.seek(77, false), BFile::kOk);
    EXPECT_EQ(patchHeaderSize(file), 170u);
    EXPECT_EQ(file.tell(), 77u);
    file.close();

    EXPECT_EQ(patchFileGeneration(diskPath(dir / "p.zqi")), 2);
    EXPECT_EQ(patchFileGeneration(diskPath(dir / "missing.zqi")), 0);
    BPath folder;
    folder.setText((dir.path().string() + "/"), BPath::kPosix);
    EXPECT_EQ(patchFileGeneration(folder), 4);
}

TEST(PatchHeaderTest, InitWritesTheDefaultsByteExact)
{
    BPatchHeader header;
    header.bytes.fill(0xCC);
    header.init();
    const uint8_t* b = header.bytes.data();
    EXPECT_EQ(zt::toHex(std::vector<uint8_t>(b, b + 24)), "1290a87f" "00000000" "1001" "1a6337ea" "0000"
                                                           "ff060605" "356e615a");
    EXPECT_EQ(header.u32(158), 0x20u);
    EXPECT_EQ(header.u32(178), 16u);
    EXPECT_EQ(header.u16(14), 0u);
    EXPECT_NE(header.u32(24), 0u);
    for (std::size_t i = 28; i < 222; ++i) {
        const bool setField = (i >= 158 && i < 162) || (i >= 178 && i < 182);
        if (!setField) {
            EXPECT_EQ(b[i], 0) << i;
        }
    }
    EXPECT_TRUE(header.isCurrentFormat());
    header.setU16(8, 0x10F);
    EXPECT_FALSE(header.isCurrentFormat());

    BPatchHeader copy;
    copy.initForCopy(PatchKind::kSelectedGroups);
    EXPECT_EQ(copy.u16(14), 5u);
    EXPECT_TRUE(copy.isCurrentFormat());
}

TEST(PatchHeaderTest, InfoFieldsKeepTheirFixedWidths)
{
    BPatchHeader header;
    header.init();
    header.setAuthor("ABCDEFGHIJ");
    header.setInfoText(std::string(90, 'x'));
    header.setInfoChoice(2, 7);
    EXPECT_EQ(header.author(), "ABCDEFGH");
    EXPECT_EQ(header.bytes[66], 0) << "an 8-letter author is not terminated";
    EXPECT_EQ(header.infoText(), std::string(85, 'x'));
    EXPECT_EQ(header.bytes[154], 0);
    EXPECT_EQ(header.bytes[68], 7);
    header.setAuthor("Me");
    EXPECT_EQ(header.author(), "Me");
    EXPECT_EQ(header.bytes[60], 0);
}

TEST(PatchHeaderTest, SmallHelpers)
{
    EXPECT_EQ(packVersionWord(5, 6, 6, 255), 0x050606FFu);
    EXPECT_EQ(kPatchWriterVersion, packVersionWord(5, 6, 6, 255));
    struct Case {
        uint16_t word;
        uint32_t flags;
        uint16_t hex;
    };
    const Case cases[] = {{4210, 0, 0x4210}, {4210, 0x20, 4210}, {4210, 0x10, 0}, {0, 0, 0}, {12345, 0, 0xC345}};
    for (const Case& c : cases) {
        BPatchHeader header;
        header.setU16(156, c.word);
        header.setU32(158, c.flags);
        EXPECT_EQ(header.libraryIdHex(), c.hex) << c.word << " " << c.flags;
        EXPECT_EQ(header.appVersionHex(), c.hex);
    }
    BPatchHeader gen2;
    gen2.setU16(156, 4210);
    gen2.setU32(158, 0x20); // flag 0x20 means nothing before generation 3
    EXPECT_EQ(gen2.libraryIdHexGen2(), 0x4210);
}

TEST(PatchHeaderTest, DigestCoversEveryByteButItsOwnFieldAndMatchesPython)
{
    BPatchHeader header;
    header.init();
    header.setU32(24, 0x5F000000); // a fixed save time
    header.setU16(14, PatchKind::kBank);
    header.updateDigest();
    EXPECT_TRUE(header.verifyDigest());
    const auto digest = std::vector<uint8_t>(header.bytes.begin() + 162, header.bytes.begin() + 178);

    for (std::size_t i = 0; i < 222; ++i) {
        BPatchHeader edited = header;
        edited.bytes[i] ^= 0x5A;
        uint8_t d[16];
        edited.computeDigest(d);
        const bool same = std::memcmp(d, digest.data(), 16) == 0;
        if (i >= 162 && i < 178)
            EXPECT_TRUE(same) << i;
        else {
            EXPECT_FALSE(same) << i;
            EXPECT_FALSE(edited.verifyDigest()) << i;
        }
    }

    // Independent check: python's MD5 of constant + header with 162-177 zeroed.
    std::vector<uint8_t> zeroed(header.bytes.begin(), header.bytes.end());
    std::fill(zeroed.begin() + 162, zeroed.begin() + 178, 0);
    const std::string constant = zt::toHex(std::vector<uint8_t>(kPatchHeaderDigestConstant.begin(),
                                                                kPatchHeaderDigestConstant.end()));
    const auto result = zt::runCommand("python3 -c \"import hashlib,sys; print(hashlib.md5(bytes.fromhex('" + constant
                                       + zt::toHex(zeroed) + "')).hexdigest())\"");
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.substr(0, 32), zt::toHex(digest));
}

TEST(PatchHeaderTest, FinishFillsSizesCrcAndDigest)
{
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body.push_back(static_cast<char>(i * 7 + 3));
    BPatchHeader header;
    header.init();
    header.finish(body.data(), static_cast<uint32_t>(body.size()), 4096);
    EXPECT_EQ(header.u32(4), 1000u);
    EXPECT_EQ(header.u32(46), 0x05060500u);
    EXPECT_EQ(header.u32(186), 4096u);
    EXPECT_TRUE(header.verifyDigest());
    const auto result = zt::runCommand("python3 -c \"import zlib; print(zlib.crc32(bytes.fromhex('" + zt::toHex(body)
                                       + "')))\"");
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(std::to_string(header.u32(182)), result.output.substr(0, result.output.find('\n')));
}

TEST(PatchHeaderTest, ConvertersSwapByWidthAndRestoreWhenAppliedTwice)
{
    std::vector<uint8_t> original(222);
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i * 13 + 1);
    struct Converter {
        void (*swap)(uint8_t*);
        std::size_t size;
    };
    for (const Converter c : {Converter{swapPatchHeader36, 36}, Converter{swapPatchHeader170, 170},
                              Converter{swapGen3, 222}}) {
        auto bytes = original;
        c.swap(bytes.data());
        EXPECT_NE(bytes, original);
        c.swap(bytes.data());
        EXPECT_EQ(bytes, original);
    }

    // Generation 3 leaves the digest and the reserved tail alone and swaps
    // the build, CRC and unpacked size; generation 2 swaps 162 and 166.
    auto g3 = original;
    swapGen3(g3.data());
    EXPECT_TRUE(std::equal(g3.begin() + 162, g3.begin() + 178, original.begin() + 162));
    EXPECT_TRUE(std::equal(g3.begin() + 190, g3.end(), original.begin() + 190));
    EXPECT_TRUE(std::equal(g3.begin() + 58, g3.begin() + 154, original.begin() + 58));
    for (std::size_t offset : {178, 182, 186})
        EXPECT_EQ(g3[offset], original[offset + 3]) << offset;
    EXPECT_EQ(g3[8], original[9]);
    EXPECT_EQ(g3[10], original[13]);
    auto g2 = original;
    swapPatchHeader170(g2.data());
    EXPECT_EQ(g2[162], original[165]);
    EXPECT_EQ(g2[166], original[169]);
    auto g1 = original;
    swapPatchHeader36(g1.data());
    EXPECT_EQ(g1[10], original[11]);
    EXPECT_EQ(g1[12], original[15]);
    EXPECT_EQ(g1[20], original[21]);
}

TEST(PatchHeaderTest, ChecksumMatchesPythonOverTheReversedHeaderWithItsFieldZero)
{
    // Headers whose stored checksum word is not zero, one of all-ones bytes
    // so that the 32-bit sum wraps, and a header as the program writes it.
    std::vector<BPatchHeader> headers(3);
    for (std::size_t i = 0; i < 170; ++i)
        headers[0].bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    std::fill(headers[1].bytes.begin(), headers[1].bytes.begin() + 170, uint8_t{0xFF});
    headers[2].init();
    headers[2].setU16(8, 0x105);
    headers[2].setU32(10, 0x3E012A72);
    headers[2].setU32(162, 0xDEADBEEF);

    // Python reverses every field by the generation-2 widths with struct,
    // zeroes the checksum word and adds up the shifted bytes.
    const std::string body = "    h = bytearray(struct.pack('>IIHIHIIIHHHHHIIIII8sBBB85sHHIII',\n"
                             "        *struct.unpack('<IIHIHIIIHHHHHIIIII8sBBB85sHHIII', b)))\n"
                             "    h[162:166] = bytes(4)\n"
                             "    s = 0\n"
                             "    for i in range(1, 171):\n"
                             "        j = i - 1\n"
                             "        a = h[j]\n"
                             "        c1 = h[j + 1] if i < 170 else a\n"
                             "        c2 = h[j + 2] if i < 169 else c1\n"
                             "        c3 = h[j + 3] if i < 168 else c2\n"
                             "        k = (i + 8) % 7\n"
                             "        s += (a << ((i - 1) % 13)) + (c1 << k) + (c2 << (i % 18)) + (c3 << ((i + k - 1) % 17))\n"
                             "    return struct.pack('<I', s & 0xFFFFFFFF)";
    std::vector<std::string> inputs;
    for (const BPatchHeader& header : headers)
        inputs.emplace_back(header.bytes.begin(), header.bytes.begin() + 170);
    const auto expected = zt::pythonMap("    import struct\n" + body, inputs);
    ASSERT_EQ(expected.size(), headers.size());
    for (std::size_t n = 0; n < headers.size(); ++n) {
        const std::string& e = expected[n];
        ASSERT_EQ(e.size(), 4u);
        const uint32_t want = static_cast<uint8_t>(e[0]) | static_cast<uint8_t>(e[1]) << 8
            | static_cast<uint8_t>(e[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(e[3])) << 24;
        EXPECT_EQ(headers[n].checksumGen2(), want) << n;
        EXPECT_EQ(BPatchHeader::checksumGen2(headers[n].bytes.data()), want) << n;
    }
}

TEST(PatchHeaderTest, LibraryReferenceByGeneration)
{
    zt::TempDir dir;
    auto write = [&](const std::string& name, BPatchHeader header, std::size_t size, bool swap, int generation) {
        if (swap)
            swapPatchHeader(header.bytes.data(), generation);
        zt::writeFile(dir / name, std::vector<uint8_t>(header.bytes.begin(), header.bytes.begin() + size));
        return diskPath(dir / name);
    };
    BPatchHeader g3;
    g3.init();
    g3.setU32(158, 0);
    g3.setU16(156, 4210);
    uint16_t id = 0xFFFF;
    uint32_t sub = 0xFFFFFFFF;
    ASSERT_TRUE(libraryReference(write("a.zqi", g3, 222, true, 3), id, sub));
    EXPECT_EQ(id, 0x4210);
    EXPECT_EQ(sub, 0xFFFFFFFFu);

    g3.setU32(158, 0x10);
    g3.setU16(156, 7);
    id = 0xFFFF;
    ASSERT_TRUE(libraryReference(write("b.zqi", g3, 222, false, 3), id, sub));
    EXPECT_EQ(sub, 7u << 16);
    EXPECT_EQ(id, 0xFFFF);

    BPatchHeader g1;
    g1.setU32(0, kPatchMagicInstrument);
    g1.setU16(8, 0x50);
    g1.setU32(32, 0x12340000);
    ASSERT_TRUE(libraryReference(write("c.zqi", g1, 36, true, 1), id, sub));
    EXPECT_EQ(sub, 0x12340000u);

    id = 1;
    sub = 2;
    EXPECT_FALSE(libraryReference(diskPath(dir / "missing.zqi"), id, sub));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(sub, 2u);
}

} // namespace
