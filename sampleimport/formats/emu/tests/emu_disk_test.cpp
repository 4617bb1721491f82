// E-mu disk images written by data/emu_builder.py: whole banks read
// contiguously and run by run, EOS banks with and without a table of
// contents, single EOS and Emulator 3X presets, the chain walks and the
// EOS chunk lookups.

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_disk.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/formats/emu/tests/emu_test_support.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/counting_drive_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

constexpr int32_t kDataStart = 6;
constexpr int32_t kBlock = 64; // sectors, e = 0

// Blocks are numbered from 1, so block 1 starts at sector 6, block 4 at 6 + 3 * 64 = 198 and block
// 8 at 454. ReadEmu takes such a sector as the place of a bank.
int32_t sectorOf(int32_t block)
{
    return kDataStart + (block - 1) * kBlock;
}

// LEAD and LAYER link to each other, so a merge that did not remember its visits would never end.
// LEAD links to LAYER twice, no preset plays sample 3, and presets and samples share the numbers 1
// and 2; the preset and lookup tests rely on each of these.
const char* const kEOSLinks = R"({"toc": true, "chunks": [
    {"tag": "E4P1", "number": 0, "name": "LEAD", "voices": [{"zones": [1]}, {"link": 1}, {"link": 1}]},
    {"tag": "E4P1", "number": 1, "name": "LAYER", "voices": [{"zones": [2]}, {"link": 0}]},
    {"tag": "E4P1", "number": 2, "name": "SILENT", "voices": [{"zones": []}]},
    {"tag": "E3S1", "number": 1, "name": "ONE", "frames": 40},
    {"tag": "E3S1", "number": 2, "name": "TWO", "frames": 300},
    {"tag": "E3S1", "number": 3, "name": "THREE", "frames": 20}]})";

// There is no table of contents here, and the first chunk is a sample and not a preset, so a built
// table has to list a sample ahead of the presets.
const char* const kEOSPlain = R"({"chunks": [
    {"tag": "E3S1", "number": 5, "name": "FIRST", "frames": 30},
    {"tag": "E4P1", "number": 0, "name": "PAD", "voices": [{"zones": [5]}]},
    {"tag": "E4P1", "number": 1, "name": "PAD2", "voices": [{"zones": [5]}]},
    {"tag": "E3S1", "number": 6, "name": "SECOND", "frames": 30}]})";

// The first two voices share sample 2 and the last plays sample 1, so the order of use differs
// from the order in the bank. With 40,000 data bytes per sample the bank is longer than two blocks
// of 32,768 bytes and needs the three it gets on the disk.
const char* const kE3 = R"({"type": "3X", "presets": [
        {"name": "KEYS", "zones": [[0, 1], [2, 255]], "voices": [2, 2, 1]}],
    "samples": [{"name": "S1", "frames": 20000}, {"name": "S2", "frames": 20000, "mode": 96}]})";

// Each bank text goes both into the disk image and into a plain bank file. The plain file is the
// reference for what ReadEmu should bring back from the disk, so the two must keep using the same
// constant.
std::string jobs()
{
    std::ostringstream s;
    s << R"([{"kind": "disk", "out": "emu.img", "e": 0, "blocks": 16, "objects": [)"
      << R"({"name": "TOCBANK", "blocks": [1], "eos": )" << kEOSLinks << "},"
      << R"({"name": "PLAIN", "blocks": [2], "eos": )" << kEOSPlain << "},"
      << R"({"name": "FRAG", "blocks": [4, 6, 7], "e3": )" << kE3 << "},"
      << R"({"name": "CONTIG", "blocks": [8, 9, 10], "e3": )" << kE3 << "},"
      << R"({"name": "HIDDEN", "blocks": [11], "flags": 64, "fill": 600},)"
      << R"({"name": "DECOY", "blocks": [12], "first": 2, "flags": 64, "fill": 100}]},)"
      << R"({"kind": "bank", "out": "links.eos", "eos": )" << kEOSLinks << "},"
      << R"({"kind": "bank", "out": "plain.eos", "eos": )" << kEOSPlain << "},"
      << R"({"kind": "bank", "out": "keys.e3", "e3": )" << kE3 << "},";
    // A chain of 1,002 blocks (1, 3, 5, ...) and a link beyond the FAT.
    s << R"({"kind": "disk", "out": "long.img", "e": 0, "blocks": 2, "fatLen": 8, "links": {)";
    // The loop writes the links 1 to 3 up to 2001 to 2003, 1,001 entries; the entry for 2003 makes
    // it 1,002 blocks, two more than the walk takes. Every pair here ends in a comma, so the
    // closing line must supply a last pair without one.
    for (int b = 1; b < 2003; b += 2)
        s << '"' << b << "\": " << b + 2 << ',';
    s << R"("2003": 32767, "2004": 2006, "2006": 9000}}])";
    return s.str();
}

// The images are built on the first call and shared by every test that asks for them. A test must
// therefore not change these files; one that needs other bytes writes them under a new name or
// builds its own EmuFixtures. A build that fails is not tried again, because the pointer is
// already set.
const EmuFixtures& fixtures()
{
    static std::unique_ptr<EmuFixtures> built;
    if (!built) {
        built = std::make_unique<EmuFixtures>();
        built->build(jobs());
    }
    return *built;
}

std::u16string disk()
{
    return fixtures().image("emu.img");
}

std::vector<std::string> logLines()
{
    // Opened in binary mode, so a carriage return stays on the line on any platform and is removed
    // by hand below. A log that cannot be opened gives an empty list.
    std::ifstream in(WideToUtf8(SessionLogPath()), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Every test opens its own session log in its own temporary folder, so the checks on log lines do
// not see the reads of another test.
class EmuDisk : public ::testing::Test {
protected:
    void SetUp() override { OpenSessionLog(u"Emu", u16(logs_.path())); }
    FreshSessionLog log_;
    zt::TempDir logs_;
};

TEST_F(EmuDisk, DiskInfoAndChains)
{
    EmuDiskData data;
    ByteArray fat;
    ByteArray folders;
    ASSERT_EQ(ReadEmuDiskInfo(disk(), data, fat, folders), 2);
    EXPECT_EQ(data.BlockSize, 64);
    EXPECT_EQ(data.DataStart, kDataStart);
    EXPECT_EQ(data.BankStart, 2);
    EXPECT_EQ(data.BankLen, 2);
    EXPECT_EQ(data.FolderLen, 1);
    EXPECT_EQ(data.Header4, 0x1234);
    EXPECT_EQ(fat.size(), 1024u);
    EXPECT_EQ(folders.size(), 512u);

    std::vector<int32_t> sectors;
    // The result tells whether the blocks follow each other: false for 4, 6, 7 and true for 8, 9,
    // 10. The sectors are listed in both cases.
    EXPECT_FALSE(GetEmuChainSectors(fat, data, 4, sectors));
    ASSERT_EQ(sectors.size(), 3u * kBlock);
    // Index 64 is the first sector of the chain's second block, so the list follows the link to
    // block 6 and does not run on into the free block 5.
    EXPECT_EQ(sectors[kBlock], sectorOf(6));
    sectors.clear();
    EXPECT_TRUE(GetEmuChainSectors(fat, data, 8, sectors));
    // Three blocks from block 8 end just before block 11, at sector 645.
    EXPECT_EQ(sectors.back(), sectorOf(11) - 1);

    // The test looks at the FAT entries of consecutive block numbers: block
    // 4 links to 6 and 5 is free, so the bank at block 4 counts as
    // fragmented; 8, 9, 10 count up to the chain's end.
    EXPECT_TRUE(IsEmuChainFragmented(sectorOf(4), data, fat));
    EXPECT_FALSE(IsEmuChainFragmented(sectorOf(8), data, fat));
    // A chain of a single block counts as contiguous.
    EXPECT_FALSE(IsEmuChainFragmented(sectorOf(1), data, fat));

    int32_t code = 0;
    int32_t sector = sectorOf(1);
    EXPECT_TRUE(IdentifyEmuObject(disk(), sector, code));
    EXPECT_EQ(code, kEmuEOSBank);
    sector = sectorOf(8);
    EXPECT_TRUE(IdentifyEmuObject(disk(), sector, code));
    EXPECT_EQ(code, kEmuE3Bank);
    sector = sectorOf(11);
    EXPECT_FALSE(IdentifyEmuObject(disk(), sector, code));
    EXPECT_EQ(code, kEmuE3Bank);
}

TEST_F(EmuDisk, LongChainsStopAtAThousandBlocksAndAtTheFatsEnd)
{
    const std::u16string path = fixtures().image("long.img");
    EmuDiskData data;
    ByteArray fat;
    ByteArray folders;
    ASSERT_EQ(ReadEmuDiskInfo(path, data, fat, folders), 2);
    std::vector<int32_t> sectors;
    // The links go up in steps of two, so the chain is not contiguous, and the walk stops after
    // 1,000 of its 1,002 blocks. The limit also ends a chain that loops back on itself.
    EXPECT_FALSE(GetEmuChainSectors(fat, data, 1, sectors));
    EXPECT_EQ(sectors.size(), 1000u * kBlock);
    sectors.clear();
    GetEmuChainSectors(fat, data, 2004, sectors); // 2004 -> 2006 -> 9000, beyond the FAT
    // Blocks 2004 and 2006 are both kept: a link that leaves the FAT ends the walk but does not
    // drop the block that holds it.
    EXPECT_EQ(sectors.size(), 2u * kBlock);

    ByteArray image;
    ASSERT_EQ(ReadEmu(path, image, data.DataStart, 0, kEmuEOSBank), 2);
    // Of the chain's blocks (1, 3, 5, ...) only the first lies in the
    // image: the bank read ends there instead of asking for the memory of
    // 1,000 blocks the image does not hold.
    EXPECT_EQ(image.size(), 512u + 1u * kBlock * 512);
}

TEST_F(EmuDisk, ADirectoryLengthBeyondTheChainDoesNotGrowTheBank)
{
    // The entry claims 60,000,000 bytes; its chain holds one block.
    EmuFixtures own;
    own.build(std::string(R"([{"kind": "disk", "out": "claims.img", "e": 0, "blocks": 2, "objects": [
        {"name": "BIG", "blocks": [1], "length": 60000000, "e3": )") + kE3 + "}]}]");
    ByteArray image;
    ASSERT_EQ(ReadEmu(own.image("claims.img"), image, sectorOf(1), 0, kEmuE3Bank), 2);
    // An upper bound and not an exact size: the header's 512 bytes and one block of 32,768, so the
    // read may still trim the bank.
    EXPECT_LE(image.size(), 512u + kBlock * 512u);
}

TEST_F(EmuDisk, ContiguousEOSBankWithTOCIsOnlyTrimmed)
{
    const ByteArray bank = fixtures().load("links.eos");
    ByteArray image;
    ASSERT_EQ(ReadEmu(disk(), image, sectorOf(1), 77, kEmuEOSBank), 2);
    // The block read brings in 32,768 bytes; the bank's own length decides how many of them stay
    // behind the 512-byte header.
    ASSERT_EQ(image.size(), bank.size() + 512);
    EXPECT_EQ(emuBytes(image, 512, static_cast<int64_t>(bank.size())), emuBytes(bank, 0, static_cast<int64_t>(bank.size())));
    EXPECT_EQ(WideToUtf8(AnsiToWide(std::string(reinterpret_cast<const char*>(image.data()), 16))),
        "TOCBANK         ");
    EXPECT_EQ(image[27], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 28, 4), "E4B0");

    const std::string length = std::to_string(bank.size());
    // The whole log of one read is compared word for word, so any change to a message in ReadEmu,
    // spelling included, has to be made here too. 32768 is one block of 64 sectors, and 33280 is
    // the same with the 512-byte header.
    const std::vector<std::string> expected = { "Entering ReadEmu", "  DeviceCode: " + WideToUtf8(disk()),
        "  ObjLoc: " + std::to_string(sectorOf(1)), "  ParentLoc: 77", "EMU: Contigious...",
        "EFE Size right after: 32768", "Writing EMU header, for StartBlock: 1", "ParentLoc: 77",
        "Writing more EMU headers: Size Received: 33280", "Got Emu EOS FORM header", "DirBuff: 1024",
        "eData.BlockSize: 64", "TOCOffset: 0", "Got Emu length for Bank: " + length,
        "EFE size: " + std::to_string(bank.size() + 512), "EFE[27]: 0",
        "GetFourIntelEmu: " + std::to_string(GetFourIntelEmu(image, 20)), "Out of Emu Read..." };
    std::vector<std::string> lines = logLines();
    // The log may hold lines from before the read, so the comparison starts at its first message.
    // It runs to the end of the log, so an extra line after the last message fails as well.
    const auto first = std::find(lines.begin(), lines.end(), "Entering ReadEmu");
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(std::vector<std::string>(first, lines.end()), expected);
}

TEST_F(EmuDisk, EOSBankWithoutTOCGetsOne)
{
    const ByteArray bank = fixtures().load("plain.eos");
    ByteArray image;
    ASSERT_EQ(ReadEmu(disk(), image, sectorOf(2), 0, kEmuEOSBank), 2);
    // Entries: the multimap, the first chunk (a sample) and the three after it.
    const int64_t growth = 8 + 32 * 5 + 266;
    ASSERT_EQ(static_cast<int64_t>(image.size()), static_cast<int64_t>(bank.size()) + growth + 512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 524, 4), "TOC1");
    EXPECT_EQ(emuBig32(image, 528), 160u);
    // The FORM length has to grow by the same 434 bytes, or it would end before the last chunks.
    EXPECT_EQ(emuBig32(image, 516), emuBig32(bank, 4) + growth);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 532, 4), "E4Ma");
    // Offsets in entries count from the FORM and leave out the 512-byte header: 12 + 8 + 160 =
    // 180.
    EXPECT_EQ(emuBig32(image, 540), 180u); // right behind the TOC chunk
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 564, 4), "E3S1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 692 - 32, 4), "E3S1");
    // The chunks moved behind the TOC and the multimap, and the entries
    // (from entry 1) name them where they now lie.
    EXPECT_EQ(emuBytes(image, 512 + 12 + growth, static_cast<int64_t>(bank.size()) - 12),
        emuBytes(bank, 12, static_cast<int64_t>(bank.size()) - 12));
    // Entry 0 is the multimap, checked above. For the others, finding the entry's own tag at the
    // offset shows that it was moved along with the chunks: the first sample goes from 12 to 446.
    for (int k = 1; k < 5; ++k) {
        const int64_t chunk = 512 + emuBig32(image, 532 + 32 * k + 8);
        EXPECT_EQ(emuBytes(image, chunk, 4), emuBytes(image, 532 + 32 * k, 4)) << k;
    }
    // PAD2 is the third chunk, so its place is found by stepping over the sample and PAD, each 8
    // header bytes plus its big-endian length, and then adding the growth and the 512-byte header.
    EXPECT_EQ(GetEOSPtr(image, 1, u"E4P1"), 512 + 12 + growth + static_cast<int32_t>(emuBig32(bank, 16)) + 8
            + static_cast<int32_t>(emuBig32(bank, 12 + 8 + emuBig32(bank, 16) + 4)) + 8);
    // The length group of the EFE header grew with the bank.
    ByteArray plainHeader;
    plainHeader.Allocate(32);
    ByteArray directory;
    ASSERT_EQ(ReadDeviceData(disk(), 2, 2, directory), 2);
    // PLAIN is the second directory entry, so it starts at byte 32, and its second half goes to
    // the same place as in the image's header. Byte 27 is cleared because ReadEmu clears it too;
    // otherwise the two length groups could not be compared.
    plainHeader.CopyMem(16, directory, 32 + 16, 16);
    plainHeader[27] = 0;
    EXPECT_EQ(GetFourIntelEmu(image, 20), GetFourIntelEmu(plainHeader, 20) + growth);
}

TEST_F(EmuDisk, FragmentedBankReadsAsTheContiguousCopy)
{
    CountingReader reads;
    ByteArray fragmented;
    ByteArray contiguous;
    ASSERT_EQ(ReadEmu(disk(), fragmented, sectorOf(4), 0, kEmuE3Bank), 2);
    ASSERT_EQ(ReadEmu(disk(), contiguous, sectorOf(8), 0, kEmuE3Bank), 2);
    const ByteArray bank = fixtures().load("keys.e3");
    ASSERT_EQ(fragmented.size(), bank.size() + 512);
    EXPECT_EQ(emuBytes(fragmented, 512, static_cast<int64_t>(bank.size())),
        emuBytes(bank, 0, static_cast<int64_t>(bank.size())));
    // Both banks were written from the same text, so apart from the header with its name the reads
    // must agree byte for byte, whichever way the blocks were fetched.
    EXPECT_EQ(emuBytes(fragmented, 512, static_cast<int64_t>(bank.size())),
        emuBytes(contiguous, 512, static_cast<int64_t>(bank.size())));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fragmented.data()), 16), "FRAG            ");
    EXPECT_EQ(GetEmuBankType(fragmented), kEmuBankEmulator3X);
}

TEST_F(EmuDisk, UnknownCodesAndUnusedEntries)
{
    ByteArray image;
    // Three bytes with a known value are put in first, to show that an unknown code leaves the
    // image alone and still answers 2.
    image.Allocate(3);
    image[0] = 9;
    ASSERT_EQ(ReadEmu(disk(), image, sectorOf(1), 0, 'Z'), 2);
    EXPECT_EQ(image.size(), 3u);
    EXPECT_EQ(image[0], 9);
    EXPECT_EQ(logLines().back(), "Out of Emu Read...");

    // HIDDEN's entry is not in use (byte 26 below 0x80): no header, and the
    // image keeps the whole block.
    ASSERT_EQ(ReadEmu(disk(), image, sectorOf(11), 0, kEmuE3Bank), 2);
    EXPECT_EQ(image.size(), 512u + kBlock * 512);
    EXPECT_EQ(emuBytes(image, 0, 32), std::vector<uint8_t>(32, 0));
    // DECOY names block 2 but is not in use: PLAIN's own entry is found.
    ASSERT_EQ(ReadEmu(disk(), image, sectorOf(2), 0, kEmuEOSBank), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 5), "PLAIN");

    // An image that is not there.
    EXPECT_EQ(ReadEmu(fixtures().image("missing.img"), image, 0, 0, kEmuE3Bank), 1);
}

// ---- Single presets ----

TEST_F(EmuDisk, EOSPresetMergesLinkedPresetsOnce)
{
    const ByteArray bank = fixtures().load("links.eos");
    // The position comes from the plain bank file and so counts from the start of the bank;
    // ReadEmu gets the bank's sector separately. 0 means not found, hence the check before it is
    // used.
    const int32_t lead = GetEOSPtr(bank, 0, u"E4P1");
    ASSERT_GT(lead, 0);
    ByteArray image;
    ASSERT_EQ(ReadEmu(disk(), image, lead, sectorOf(1), kEmuEOSPreset), 2);
    EXPECT_EQ(logLines().back(), "Out of Emu Read...");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 4), "LEAD");
    EXPECT_EQ(emuBig32(image, 516), image.size() + 9346);

    // The TOC: multimap, the preset, samples 1 and 2 (3 is not played).
    const uint32_t tocLength = emuBig32(image, 528);
    // The sample list is made from the merged voices: sample 2 is played only by LAYER and still
    // gets an entry.
    ASSERT_EQ(tocLength, 4u * 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 564, 4), "E4P1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 596, 4), "E3S1");
    EXPECT_EQ(GetTwoMotorola(image, 596 + 12), 1);
    EXPECT_EQ(GetTwoMotorola(image, 628 + 12), 2);
    const int32_t preset = GetEOSPtr(image, 0, u"E4P1");
    ASSERT_GT(preset, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + GetEOSPtr(image, 2, u"E3S1"), 4), "E3S1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + GetEOSPtr(image, 0, u"E4Ma"), 4), "E4Ma");

    // Voices: LEAD's three, then per link voice LAYER's plain voice and,
    // through LAYER's link back, LEAD's plain voice: 3 + 2 + 2.
    ASSERT_EQ(image[static_cast<uint64_t>(preset + 29)], 7);
    std::vector<int> links;
    std::vector<int> samples;
    int64_t voice = preset + 92;
    // Voices have no fixed size: 284 bytes plus 22 per zone, with the zone count in byte 2. The
    // first zone's sample number lies at 292, so it is read only if there is a zone; a voice
    // without one is noted as -1.
    for (int v = 0; v < 7; ++v) {
        links.push_back(image[static_cast<uint64_t>(voice + 24)] * 0x10000 + GetTwoMotorola(image, voice + 28));
        samples.push_back(image[static_cast<uint64_t>(voice + 2)] > 0 ? GetTwoMotorola(image, voice + 292) : -1);
        voice += 284 + 22 * image[static_cast<uint64_t>(voice + 2)];
    }
    // The two link voices stay in the preset but no longer name LAYER: their link reads 0xFFFF.
    // The merged voices carry no link.
    EXPECT_THAT(links, ElementsAre(0, 0xFFFF, 0xFFFF, 0, 0, 0, 0));
    EXPECT_THAT(samples, ElementsAre(1, -1, -1, 2, 1, 2, 1));
    // The walk must end exactly at the chunk's end: 92 bytes, seven voices of 284 and five zones
    // of 22 make 2,190, which is the length field of 2,182 plus 8.
    EXPECT_EQ(voice, static_cast<int64_t>(preset + 8 + emuBig32(image, preset + 4)));
}

TEST_F(EmuDisk, EOSPresetWithoutSamplesAndThroughTheE3Mode)
{
    const ByteArray bank = fixtures().load("links.eos");
    const int32_t silent = GetEOSPtr(bank, 2, u"E4P1");
    ByteArray image;
    ASSERT_EQ(ReadEmu(disk(), image, silent, sectorOf(1), kEmuEOSPreset), 2);
    // Two entries, the multimap and the preset itself: a voice without zones asks for no sample.
    EXPECT_EQ(emuBig32(image, 528), 64u);
    EXPECT_EQ(emuBig32(image, 516), image.size() + 9346);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 6), "SILENT");

    // A ')' object whose bank is an EOS bank is extracted the EOS way.
    ByteArray same;
    ASSERT_EQ(ReadEmu(disk(), same, silent, sectorOf(1), kEmuE3Preset), 2);
    EXPECT_EQ(emuBytes(same, 0, static_cast<int64_t>(same.size())), emuBytes(image, 0, static_cast<int64_t>(image.size())));

    // A bank without a TOC has one built from the disk.
    const ByteArray plain = fixtures().load("plain.eos");
    // The first chunk is the sample at 12, so PAD starts behind its 8 header bytes and its data.
    const int32_t pad = 12 + 8 + static_cast<int32_t>(emuBig32(plain, 16));
    ASSERT_EQ(ReadEmu(disk(), image, pad, sectorOf(2), kEmuEOSPreset), 2);
    EXPECT_EQ(emuBig32(image, 528), 3u * 32);
    // EOS samples keep their number, here 5; the E3 extraction below numbers its samples anew.
    EXPECT_EQ(GetTwoMotorola(image, 596 + 12), 5);
}

TEST_F(EmuDisk, E3PresetCopiesSharedSamplesOnce)
{
    ByteArray image;
    // 11122 is where the preset lies in the bank, without the 512-byte header; the second number
    // is the sector of the bank.
    ASSERT_EQ(ReadEmu(disk(), image, 11122, sectorOf(8), kEmuE3Preset), 2);
    EXPECT_EQ(GetEmuBankType(image), kEmuBankEmulator3X);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 4), "KEYS");
    EXPECT_EQ(image[28], 0x81);
    const ByteArray bank = fixtures().load("keys.e3");
    E3BankLayout layout;
    GetE3BankLayout(image, layout);
    // Voices 0 and 1 play sample 2, voice 2 sample 1: sample 2 becomes 1,
    // sample 1 becomes 2, each copied once.
    const int64_t voices = layout.presetArea + 142 + 4 * 2;
    // New numbers are given in the order in which the voices first use a sample, and the voices
    // are rewritten to match. A voice left with its old number would play the wrong sample.
    EXPECT_EQ(GetESiSampleNum(image, voices, kEmuBankEmulator3X), 1);
    EXPECT_EQ(GetESiSampleNum(image, voices + 48, kEmuBankEmulator3X), 1);
    EXPECT_EQ(GetESiSampleNum(image, voices + 96, kEmuBankEmulator3X), 2);
    const int64_t sampleBytes = 92 + 40000;
    EXPECT_EQ(static_cast<int64_t>(image.size()), voices + 3 * 48 + 2 * sampleBytes);
    const int32_t first = GetE3ObjectPos(image, 1, 1, layout);
    const int32_t second = GetE3ObjectPos(image, 2, 1, layout);
    EXPECT_EQ(first, voices + 3 * 48);
    EXPECT_EQ(second, first + sampleBytes);
    // Sample 1 lies first in the source bank, so the source position skips the preset's 294 bytes
    // and one whole sample; in the new bank the same data comes first.
    const int64_t sourceSample2 = 11122 + 142 + 8 + 3 * 48 + sampleBytes;
    EXPECT_EQ(emuBytes(image, first, sampleBytes), emuBytes(bank, sourceSample2, sampleBytes));
    EXPECT_EQ(emuLittle32(image, 512 + 11118), 2 * sampleBytes + 0x400000);
    // The size of the one preset: 142 bytes, two key groups of 4 and three voices of 48, 294 in
    // all.
    EXPECT_EQ(emuLittle32(image, 512 + 6094), static_cast<uint32_t>(3 * 48 + 150));
    EXPECT_EQ(GetE3ObjectPos(image, 0, 0, layout), layout.presetArea);

    // A bank in blocks that do not follow each other cannot be addressed.
    EXPECT_EQ(ReadEmu(disk(), image, 11122, sectorOf(4), kEmuE3Preset), 1);
}

// Lengths from the disk that run past its end: the object is left out (a
// sample) or refused (the preset), never padded with zeros up to the length.
TEST_F(EmuDisk, ObjectsRunningPastTheDisksEndAreNotPadded)
{
    const ByteArray original = fixtures().load("emu.img");
    const ByteArray links = fixtures().load("links.eos");
    const int64_t eosBank = int64_t { sectorOf(1) } * 512;
    // An absolute byte position in the disk image: sector 454 times 512, then the preset and
    // sample 1, which gives 283,956.
    const int64_t e3Sample2 = int64_t { sectorOf(8) } * 512 + 11122 + 142 + 8 + 3 * 48 + 92 + 40000;
    constexpr int32_t tooLong = 16 << 20; // the disk holds 0.5 MB
    // Each call patches a fresh copy and saves it under its own name, so the patches do not add up
    // and the shared image stays as it was. The path is returned in braces, the form handed to
    // ReadEmu here.
    const auto patched = [&](const std::string& name, auto patch) {
        ByteArray bytes = original;
        patch(bytes);
        const std::u16string path = fixtures().wide(name);
        EXPECT_EQ(SaveFileReplace(path, bytes), kWritten);
        return u"{" + path + u"}";
    };
    const int32_t lead = GetEOSPtr(links, 0, u"E4P1");
    const int32_t sample1 = GetEOSPtr(links, 1, u"E3S1");
    ASSERT_GT(lead, 0);
    ASSERT_GT(sample1, 0);

    // EOS sample 1 claims 16 MB: LEAD keeps sample 2 alone.
    ByteArray image;
    // The chunk's length follows its four-byte tag, so it is patched at + 4, big-endian.
    ASSERT_EQ(ReadEmu(patched("eos_sample.img", [&](ByteArray& b) { SetFourMotorola(b, eosBank + sample1 + 4, tooLong); }),
                  image, lead, sectorOf(1), kEmuEOSPreset),
        2);
    ASSERT_EQ(emuBig32(image, 528), 3u * 32);
    EXPECT_EQ(GetTwoMotorola(image, 596 + 12), 2);
    EXPECT_LT(image.size(), static_cast<uint64_t>(tooLong));
    EXPECT_EQ(emuBig32(image, 516), image.size() + 9346);

    // The preset chunk itself claims 16 MB: nothing to extract.
    image.Allocate(10);
    EXPECT_EQ(ReadEmu(patched("eos_preset.img", [&](ByteArray& b) { SetFourMotorola(b, eosBank + lead + 4, tooLong); }),
                  image, lead, sectorOf(1), kEmuEOSPreset),
        1);
    EXPECT_TRUE(image.empty());

    // E3 sample 2 ends 16 MB on: only sample 1 is copied, as number 1.
    const std::u16string e3 = patched("e3_sample.img", [&](ByteArray& b) {
        SetFourIntel(b, e3Sample2 + 29, tooLong);
        SetFourIntel(b, e3Sample2 + 33, tooLong);
    });
    ASSERT_EQ(ReadEmu(e3, image, 11122, sectorOf(8), kEmuE3Preset), 2);
    E3BankLayout layout;
    GetE3BankLayout(image, layout);
    const int64_t voices = layout.presetArea + 142 + 4 * 2;
    // This voice's sample was number 2 in the test above. Numbers go only to samples that are
    // really copied, so with sample 2 left out it becomes 1.
    EXPECT_EQ(GetESiSampleNum(image, voices + 96, kEmuBankEmulator3X), 1);
    EXPECT_EQ(static_cast<int64_t>(image.size()), voices + 3 * 48 + 92 + 40000);
    EXPECT_EQ(emuLittle32(image, 512 + 11118), 92 + 40000 + 0x400000u);
}

// ---- EOS chunk lookups on bank files ----

TEST(EOSBank, ChunkPointersAndTheTOCBuilder)
{
    EmuFixtures files;
    files.build(std::string(R"([{"kind": "bank", "out": "b.eos", "eos": )") + kEOSLinks + R"(},
        {"kind": "bank", "out": "e.eos", "efe": true, "eos": )" + kEOSLinks + R"(},
        {"kind": "bank", "out": "p.eos", "eos": )" + kEOSPlain + "}]");
    const ByteArray bank = files.load("b.eos");
    const ByteArray efe = files.load("e.eos");
    for (int16_t n : { 0, 1, 2 })
        EXPECT_EQ(GetEOSPtr(efe, n, u"E4P1"), GetEOSPtr(bank, n, u"E4P1") + 512) << n;
    // Presets and samples share numbers: the tag tells them apart.
    EXPECT_EQ(GetEOSPtr(bank, 0, u"E4P1"), 12 + 8 + 7 * 32 + 266);
    EXPECT_NE(GetEOSPtr(bank, 1, u"E3S1"), GetEOSPtr(bank, 1, u"E4P1"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bank.data()) + GetEOSPtr(bank, 1, u"E3S1"), 4), "E3S1");
    EXPECT_EQ(GetEOSPtr(bank, 0, u"E3S1"), 0);
    EXPECT_EQ(GetEOSPtr(bank, 7, u"E4P1"), 0);
    {
        // The recorder lives in its own block, so it counts only the assert of this one call on
        // bytes that hold no bank.
        AssertRecorder asserts;
        ByteArray junk;
        junk.Allocate(40);
        EXPECT_EQ(GetEOSPtr(junk, 0, u"E4P1"), 0);
        EXPECT_EQ(asserts.count("GetEOSPtr"), 1u);
    }

    // A bank whose first chunk is a sample: it is entry 1.
    const ByteArray plain = files.load("p.eos");
    ByteArray w;
    // BuildEOSTOC starts from the bank's first bytes in w and leaves just the 12-byte FORM header
    // and the table there, 180 bytes; the chunks are read from the separate bank.
    w.Allocate(512);
    w.CopyMem(0, plain, 0, 512);
    int32_t start = 0;
    BuildEOSTOC(u"FILE", start, w, plain);
    ASSERT_EQ(w.size(), 20u + 5 * 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 12, 4), "TOC1");
    EXPECT_EQ(emuBig32(w, 16), 160u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 20, 4), "E4Ma");
    EXPECT_EQ(emuBytes(w, 20 + 4, 4), (std::vector<uint8_t> { 0, 0, 1, 0 }));
    EXPECT_EQ(emuBig32(w, 28), 180u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 34, 8), "Multimap");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 52, 4), "E3S1");
    // The sample is listed where it lies in the bank passed in, at 12. Moving the entries behind
    // the new table is a separate step, seen in the ReadEmu result, where the same sample is at
    // 446.
    EXPECT_EQ(emuBig32(w, 60), 12u);
    EXPECT_EQ(GetTwoMotorola(w, 64), 5);
    EXPECT_EQ(w[82], 0);
    EXPECT_EQ(w[83], 0x55);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 84, 4), "E4P1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 148, 4), "E3S1");

    // A bank cut inside its last chunk's header lists the chunks before it.
    ByteArray cut;
    // The last chunk's position is taken from the table in w, so it has to be read before w is
    // filled again below.
    const int64_t last = emuBig32(w, 148 + 8);
    cut.Allocate(static_cast<uint64_t>(last + 10));
    cut.CopyMem(0, plain, 0, cut.size());
    w.Allocate(512);
    w.CopyMem(0, plain, 0, 512);
    BuildEOSTOC(u"FILE", start, w, cut);
    EXPECT_EQ(w.size(), 20u + 4 * 32);

    ByteArray multimap;
    MakeE4MaChunk(multimap);
    ASSERT_EQ(multimap.size(), 266u);
    EXPECT_EQ(emuBig32(multimap, 4), 788u);
    // 32 groups of 8 bytes start at byte 10 and fill the chunk to 266; this is the last group, at
    // 258, so a loop that stops one short fails here.
    EXPECT_EQ(multimap[12 + 8 * 31], 127);
    EXPECT_EQ(multimap[14 + 8 * 31], 255);
    EXPECT_EQ(multimap[13], 0);
}

TEST(EOSBank, MergeOfAPresetWithoutEntryMergesNothing)
{
    EmuFixtures files;
    files.build(std::string(R"([{"kind": "bank", "out": "b.eos", "eos": )") + kEOSLinks + "}]");
    const ByteArray bank = files.load("b.eos");
    ByteArray target;
    target.Allocate(92);
    // The visited list is passed in and added to, which is what ends a ring of links. It starts
    // with -1, which matches no preset number.
    std::vector<int32_t> visited { -1 };
    int32_t sector = 0;
    int32_t number = 9;
    MergeLinkedPresets(files.image("b.eos"), sector, target, bank, number, visited);
    EXPECT_EQ(target.size(), 92u);
    // A number without an entry is still noted as visited, though nothing is added to the preset.
    EXPECT_THAT(visited, ElementsAre(-1, 9));
    number = 1; // LAYER's plain voice, then LEAD's through the link back
    MergeLinkedPresets(files.image("b.eos"), sector, target, bank, number, visited);
    EXPECT_EQ(target[29], 2);
    // LAYER (1) leads to LEAD (0), whose own links point to 1 again and are skipped because 1 is
    // in the list.
    EXPECT_THAT(visited, ElementsAre(-1, 9, 1, 0));
    // The length field started at 0 and grows by each merged voice with its one zone: 2 * 306 =
    // 612.
    EXPECT_EQ(emuBig32(target, 4), 2u * (284 + 22));
}

} // namespace
} // namespace morvex::test
