// Kurzweil FAT disks made by mkfs.fat and filled by mtools: where the file
// system lies, which entries a listing shows, and files read back as mcopy
// put them, whole or fragmented, with the chain faults that end a read.

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/counting_drive_reader.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The size is no whole number of 512-byte blocks: 3000 bytes round up to 6 blocks when read, and
// the tests cut the padding off again through fileBytes. The 5000 bytes of kPiano likewise take 10
// blocks.
const std::vector<uint8_t> kBank = fatPattern(3000, 1);
const std::vector<uint8_t> kPiano = fatPattern(5000, 2);
const std::vector<uint8_t> kFragmented = fatPattern(2560, 3);

// The disks of these tests, made once for the test program.
class KurzweilDisks {
public:
    // The tests share these images, so one that needs a damaged disk copies it first. The order of
    // the steps matters: in plain.img the label takes directory entry 0, MYBANK.KRZ 1 and BANKS 2,
    // and tests read the folder's entry at 2 * 32.
    KurzweilDisks()
    {
        const std::vector<FatStep> bank = { fatCopy("MYBANK.KRZ", kBank) };
        make("plain.img", { 10200, 2, 0, "KURZDISK" },
            { fatCopy("MYBANK.KRZ", kBank), fatFolder("BANKS"), fatCopy("BANKS/PIANO.K26", kPiano),
                fatCopy("README.TXT", fatPattern(100, 4)), fatCopy("EMPTY.KRZ", {}),
                fatCopy("GONE.KRZ", fatPattern(600, 5)), fatRemove("GONE.KRZ") });
        make("mbr.img", { 10200, 2, 32, "" }, bank);
        patch("mbr.img", 0, { 0xFA, 0x33, 0xC0, 0x8E });
        make("insignia.img", { 10200, 2, 63, "" }, bank);
        patch("insignia.img", 2, { 'I', 'I', 'N', 'S', 'I', 'G', 'N', 'I', 'A' });
        // The volume's start as four little-endian bytes; it has to equal the offset given to
        // mkfs.fat, 63.
        patch("insignia.img", 454, { 63, 0, 0, 0 });
        // With one block per cluster, B and D leave holes that E fills: its
        // clusters are 5, 6, 9, 10 and 11.
        make("small.img", { 2100, 1, 0, "" },
            { fatCopy("A.KRZ", fatPattern(1536, 6)), fatCopy("B.KRZ", fatPattern(1024, 7)),
                fatCopy("C.KRZ", fatPattern(1024, 8)), fatCopy("D.KRZ", fatPattern(1536, 9)), fatRemove("B.KRZ"),
                fatRemove("D.KRZ"), fatCopy("E.KRZ", kFragmented) });
        // A 512-byte directory block holds 16 entries of 32 bytes, so F17.KRZ is the first entry
        // of the second block. The disk has no label, since a label would take one of the 16 slots
        // and push F16.KRZ out too.
        std::vector<FatStep> seventeen;
        for (int i = 1; i <= 17; ++i)
            seventeen.push_back(fatCopy("F" + std::to_string(i) + ".KRZ", fatPattern(10, i)));
        make("seventeen.img", { 2100, 1, 0, "" }, seventeen);
        make("wide.img", { 9000, 4, 0, "" }, { fatCopy("ONE.KRZ", { 0x5A }) });
    }

    std::filesystem::path path(const std::string& name) const { return folder_ / name; }
    std::u16string image(const std::string& name, const std::u16string& levels = u"") const
    {
        return u"{" + u16(path(name)) + u"}" + levels;
    }

private:
    void make(const std::string& name, const FatDisk& disk, const std::vector<FatStep>& steps)
    {
        const std::string failed = makeFatImage(path(name), disk, steps);
        EXPECT_EQ(failed, "");
    }
    void patch(const std::string& name, std::size_t at, const std::vector<uint8_t>& bytes)
    {
        patchFatImage(path(name), at, bytes);
    }

    zt::TempDir folder_;
};

// Built on the first call, inside a running test, so a failed build is reported against whichever
// test asks first.
const KurzweilDisks& disks()
{
    static const std::unique_ptr<KurzweilDisks> made = std::make_unique<KurzweilDisks>();
    return *made;
}

// The file's own bytes: the header in front is skipped and the padding of the last block left off.
// The image must hold at least the header and `size` bytes, so callers assert the read's result
// first.
std::vector<uint8_t> fileBytes(const ByteArray& image, std::size_t size)
{
    const Bytes all = contents(image);
    return { all.begin() + kKurzweilHeaderBytes, all.begin() + kKurzweilHeaderBytes + static_cast<std::ptrdiff_t>(size) };
}

TEST(KurzweilDisk, TheBootBlockIsFoundByTheFirstBlock)
{
    struct Case {
        const char* image;
        int32_t boot;
    };
    for (const Case& c : { Case { "plain.img", 0 }, Case { "mbr.img", 32 }, Case { "insignia.img", 63 } }) {
        SCOPED_TRACE(c.image);
        int32_t start = 0;
        int32_t blocksPerCluster = 0;
        int32_t firstFat = 0;
        // The expected numbers follow from the mkfs.fat options: 1 reserved block and 2 FATs of 40
        // blocks give 81, and the root directory's 32 blocks hold 512 entries. For insignia.img
        // that is 63 + 81 = 144 for the root directory and 176 for the data.
        ASSERT_EQ(GetFATVolumeParams(disks().image(c.image), start, blocksPerCluster, firstFat), 2);
        // 2 blocks per cluster and 40 per FAT: root directory 81 blocks in,
        // data 32 blocks later.
        EXPECT_EQ(start, c.boot + 81);
        EXPECT_EQ(blocksPerCluster, 2);
        EXPECT_EQ(firstFat, c.boot + 1);
        FatVolume volume;
        ASSERT_EQ(ReadFatVolume(disks().image(c.image), 0, volume), 2);
        EXPECT_EQ(volume.dataBlock(), c.boot + 113);
        EXPECT_EQ(volume.fatBlocks, 40);

        ByteArray image;
        ASSERT_EQ(ReadKurzweil(disks().image(c.image), image, disks().image(c.image, u"\\MYBANK.KRZ"), 0), 2);
        EXPECT_EQ(fileBytes(image, kBank.size()), kBank);
    }

    // Marker values that show what a failed call does to them: start keeps its 5, while
    // blocksPerCluster comes back as 0.
    int32_t start = 5;
    int32_t blocksPerCluster = 9;
    int32_t firstFat = 9;
    const zt::TempDir empty;
    zt::writeFile(empty / "empty.img", std::vector<uint8_t>(512, 0));
    EXPECT_EQ(GetFATVolumeParams(u16(empty / "empty.img"), start, blocksPerCluster, firstFat), 1);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(blocksPerCluster, 0);
}

TEST(KurzweilDisk, AFileReadsBackAsMcopyPutItBehindItsHeader)
{
    FreshSessionLog log;
    const zt::TempDir logs;
    OpenSessionLog(u"Kurzweil", u16(logs.path()));
    // The 8.3 entry "MYBANK  KRZ" matches MYBANK.KRZ in any case.
    for (const std::u16string wanted : { u"\\MYBANK.KRZ", u"\\Some\\Folder\\mybank.krz" }) {
        ByteArray image;
        // Directory block 3 still stands for the root directory, and of the wanted path just the
        // last part counts: \Some\Folder does not exist on the disk.
        ASSERT_EQ(ReadKurzweil(disks().image("plain.img"), image, disks().image("plain.img", wanted), 3), 2);
        ASSERT_EQ(image.size(), 512u + 6 * 512);
        EXPECT_EQ(fileBytes(image, kBank.size()), kBank);
        // The header: the directory entry's first 31 bytes, then zeros.
        EXPECT_EQ(GetStringFromByteArray(image, 0, 11), u"MYBANK  KRZ");
        EXPECT_EQ(image[11], 0x20);
        // The size field is four bytes long, but the copy stops after byte 30, so its top byte is
        // missing and three are put together: 0xB8 | 0x0B << 8 | 0 = 3000.
        EXPECT_EQ(image[28] | image[29] << 8 | image[30] << 16, 3000);
        EXPECT_EQ(std::count(image.data() + 31, image.data() + 512, 0), 512 - 31);
    }
    const std::string text = readText(utf8(SessionLogPath()));
    for (const char* line : { "Entering ReadKurzweil\r\n", "  DirLoc: 3\r\n", "Reading Kurzweil contig\r\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(KurzweilDisk, ADirectoryBlockOfFourOrMoreSearchesThatFolder)
{
    FatVolume volume;
    ASSERT_EQ(ReadFatVolume(disks().image("plain.img"), 0, volume), 2);
    ByteArray root;
    ASSERT_EQ(ReadDeviceData(disks().image("plain.img"), volume.rootDirectory, 1, root), 2);
    ASSERT_EQ(GetKurzweilEntryName(root, 2 * 32), u"BANKS");
    // Bytes 26 and 27 of a directory entry hold its first cluster; ReadKurzweil takes the folder
    // as a block number, so the cluster is converted.
    const auto folder = static_cast<int32_t>(volume.clusterBlock(GetTwoIntel(root, 2 * 32 + 26)));

    AssertRecorder asserts;
    ByteArray image;
    const std::u16string piano = disks().image("plain.img", u"\\BANKS\\PIANO.K26");
    // The folder named in the path is not followed: the directory block alone decides where the
    // search runs, so 0 looks for PIANO.K26 in the root and fails with one assertion.
    EXPECT_EQ(ReadKurzweil(disks().image("plain.img"), image, piano, 0), 1); // not in the root
    EXPECT_EQ(asserts.count("ReadKurzweil"), 1u);
    ASSERT_EQ(ReadKurzweil(disks().image("plain.img"), image, piano, folder), 2);
    EXPECT_EQ(fileBytes(image, kPiano.size()), kPiano);
    EXPECT_EQ(image.size(), 512u + 10 * 512);
}

TEST(KurzweilDisk, OnlyTheDirectorysFirstClusterIsSearched)
{
    AssertRecorder asserts;
    ByteArray image;
    const std::u16string disk = disks().image("seventeen.img");
    ASSERT_EQ(ReadKurzweil(disk, image, u"F16.KRZ", 0), 2);
    EXPECT_EQ(fileBytes(image, 10), fatPattern(10, 16));
    // The 17th entry lies in the directory's second block.
    image.Clear();
    EXPECT_EQ(ReadKurzweil(disk, image, u"F17.KRZ", 0), 1);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(asserts.count("ReadKurzweil"), 1u);
}

TEST(KurzweilDisk, AOneByteFileIsOneBlock)
{
    ByteArray image;
    ASSERT_EQ(ReadKurzweil(disks().image("wide.img"), image, u"ONE.KRZ", 0), 2);
    // 512 header bytes and 1 block, not the 4 blocks of the cluster that holds the byte.
    ASSERT_EQ(image.size(), 1024u);
    EXPECT_EQ(image[512], 0x5A);
}

TEST(KurzweilDisk, AFragmentedFileIsReadRunByRun)
{
    FatVolume volume;
    const std::u16string disk = disks().image("small.img");
    ASSERT_EQ(ReadFatVolume(disk, 0, volume), 2);
    std::vector<int32_t> clusters;
    // The result tells whether the clusters follow one another, not whether the chain is sound:
    // E's complete chain gives false because 9 comes after 6. What marks it as complete is the
    // count, 5 found for 5 asked, against 2 in a broken chain.
    EXPECT_FALSE(GetKurzweilClusterChain(disk, 5, 5, volume.firstFatBlock, clusters, volume.clusterLimit()));
    EXPECT_THAT(clusters, ElementsAre(5, 6, 9, 10, 11));
    EXPECT_TRUE(GetKurzweilClusterChain(disk, 2, 3, volume.firstFatBlock, clusters, volume.clusterLimit()));
    EXPECT_THAT(clusters, ElementsAre(2, 3, 4));

    ByteArray image;
    ASSERT_EQ(ReadKurzweil(disk, image, u"E.KRZ", 0), 2);
    EXPECT_EQ(image.size(), 512u + 5 * 512);
    EXPECT_EQ(fileBytes(image, kFragmented.size()), kFragmented);

    // Through a drive: clusters 5, 6 and 9, 10, 11 in two reads.
    const zt::TempDir devices;
    std::filesystem::copy_file(disks().path("small.img"), devices / "sr1");
    SetCdDeviceFolders(u16(devices.path()), u16(devices.path()));
    {
        // Has to exist before the read it counts. Five clusters in two runs cost two reads, not
        // five.
        CountingReader reader;
        ByteArray drive;
        ASSERT_EQ(ReadKurzweilClusters(u"1", { 5, 6, 9, 10, 11 }, 5, volume.clusterBlock(0), 512, drive), 2);
        EXPECT_EQ(reader.reads.size(), 2u);
        EXPECT_EQ(contents(drive), Bytes(image.data() + 512, image.data() + image.size()));
    }
    SetCdDeviceFolders(u"", u"");
}

TEST(KurzweilDisk, ABrokenChainReadsNothing)
{
    const zt::TempDir folder;
    const std::filesystem::path broken = folder / "broken.img";
    // E's chain is 5, 6, 9, 10, 11: the entry of cluster 6 is replaced.
    struct Case {
        const char* what;
        uint16_t next;
    };
    for (const Case& c : { Case { "free", 0 }, Case { "reserved", 0xFFF3 }, Case { "bad", 0xFFF7 },
             Case { "end", 0xFFFF }, Case { "back to 5", 5 }, Case { "beyond the FAT", 0x7000 } }) {
        SCOPED_TRACE(c.what);
        // A fresh copy each round, so that one case's patch is not left for the next and the
        // shared image stays whole.
        std::filesystem::copy_file(disks().path("small.img"), broken, std::filesystem::copy_options::overwrite_existing);
        // The FAT starts at block 1 and has two bytes per cluster, so the entry of cluster 6 is at
        // 512 + 2 * 6. Just the first of the two FATs is changed, and that is enough to stop the
        // read.
        patchFatImage(broken, 512 + 12, { static_cast<uint8_t>(c.next), static_cast<uint8_t>(c.next >> 8) });
        const std::u16string disk = u16(broken);
        std::vector<int32_t> clusters;
        // 0x7000 is 28672, past the limit of 4352. An end mark is a fault here too, since the file
        // needs 5 clusters and the chain gives 2.
        EXPECT_FALSE(GetKurzweilClusterChain(disk, 5, 5, 1, clusters, 4352));
        EXPECT_THAT(clusters, ElementsAre(5, 6));
        ByteArray image = make({ 1, 2, 3 });
        EXPECT_EQ(ReadKurzweil(disk, image, u"E.KRZ", 0), 1);
        EXPECT_EQ(contents(image), Bytes({ 1, 2, 3 }));
    }

    // An image that ends inside the file.
    FatVolume volume;
    ASSERT_EQ(ReadFatVolume(disks().image("small.img"), 0, volume), 2);
    std::filesystem::copy_file(disks().path("small.img"), folder / "cut.img");
    // Cut where cluster 10 begins: E.KRZ loses its clusters 10 and 11 although its chain in the
    // FAT is whole, while A.KRZ in clusters 2 to 4 is untouched.
    std::filesystem::resize_file(folder / "cut.img", static_cast<uintmax_t>(volume.clusterBlock(10) * 512));
    ByteArray image;
    EXPECT_EQ(ReadKurzweil(u16(folder / "cut.img"), image, u"E.KRZ", 0), 1);
    EXPECT_EQ(ReadKurzweil(u16(folder / "cut.img"), image, u"A.KRZ", 0), 2); // lies before the cut
    EXPECT_EQ(image.size(), 512u + 3 * 512);
}

TEST(KurzweilDisk, EmptyAndMissingFilesAreNotRead)
{
    AssertRecorder asserts;
    // Three ways to the same answer: an entry of size 0, no entry at all, and an entry marked
    // deleted. Each reports one assertion and leaves the caller's image as it was.
    for (const std::u16string name : { u"EMPTY.KRZ", u"NOSUCH.KRZ", u"GONE.KRZ" }) {
        ByteArray image = make({ 9 });
        EXPECT_EQ(ReadKurzweil(disks().image("plain.img"), image, name, 0), 1) << utf8(name);
        EXPECT_EQ(contents(image), Bytes({ 9 }));
    }
    EXPECT_EQ(asserts.count("ReadKurzweil"), 3u);
}

TEST(KurzweilDisk, AListingShowsFoldersAndKurzweilFiles)
{
    FatVolume volume;
    const std::u16string disk = disks().image("plain.img");
    ASSERT_EQ(ReadFatVolume(disk, 0, volume), 2);
    const auto listed = [&](int64_t block) {
        ByteArray directory;
        EXPECT_EQ(ReadDeviceData(disk, static_cast<int32_t>(block), volume.blocksPerCluster, directory), 2);
        std::vector<std::pair<std::string, bool>> entries;
        // A first byte of 0 ends a directory; the bound of 8 entries keeps the walk within one
        // 512-byte block.
        for (int64_t at = 0; at < 8 * 32 && directory[static_cast<uint64_t>(at)] != 0; at += 32)
            entries.emplace_back(directory[static_cast<uint64_t>(at)] == 0xE5 ? "(deleted)"
                                                                               : utf8(GetKurzweilEntryName(directory, at)),
                IsKurzweilListEntry(directory, at));
        return entries;
    };
    // The label (attribute 0x08), README.TXT and the deleted entry are not
    // shown; a folder, and an empty file as one, are.
    const auto root = listed(volume.rootDirectory);
    // A file's name is trimmed and its extension set in lower case after a dot; the empty file
    // keeps its 11 raw characters instead.
    EXPECT_THAT(root,
        ElementsAre(Pair("KURZDISK", false), Pair("MYBANK.krz", true), Pair("BANKS", true), Pair("README.txt", false),
            Pair("EMPTY   KRZ", true), Pair("(deleted)", false)));
    ByteArray entries;
    ASSERT_EQ(ReadDeviceData(disk, volume.rootDirectory, 1, entries), 2);
    EXPECT_THAT(listed(volume.clusterBlock(GetTwoIntel(entries, 2 * 32 + 26))),
        ElementsAre(Pair(".", false), Pair("..", false), Pair("PIANO.k26", true)));
}

TEST(KurzweilDisk, TheHeaderGoesOnAndComesOff)
{
    ByteArray image = make({ 7, 8, 9 });
    AddKurzweilHeader(image, u"LONGNAMES");
    ASSERT_EQ(image.size(), 515u);
    EXPECT_EQ(GetStringFromByteArray(image, 0, 9), u"LONGNAME");
    // The name is cut to 8 characters, so zeros run from byte 8 to 511: 504 of them.
    EXPECT_EQ(std::count(image.data() + 8, image.data() + 512, 0), 504);
    StripKurzweilHeader(image);
    EXPECT_EQ(contents(image), Bytes({ 7, 8, 9 }));
    // 100 bytes are fewer than the 512 to strip, which leaves an empty array.
    ByteArray shorter = make(Bytes(100, 1));
    StripKurzweilHeader(shorter);
    EXPECT_TRUE(shorter.empty());
}

} // namespace
} // namespace morvex::test
