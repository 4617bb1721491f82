// Akai disks and disk images: partitions, the FAT, the volume walk into a
// volume image, drives read through a counting reader, and akaiextract
// (Debian's gigtools) reading the same image.

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/tests/counting_drive_reader.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Partition A: a volume of S3000 objects, one of them in two runs of
// blocks, and the entries the walk must pass over; a second volume holds
// two samples of one name. Partition B: an S1000 volume.
constexpr const char* kDisk = R"([{"kind": "disk", "out": "disk.img", "sizes": [256, 128], "partitions": {
  "0": {"volumes": [
    {"name": "VOLUME 1", "kind": 3, "dir": 3, "entries": [
      {"name": "PIANO", "type": 243, "blocks": [7, 8, 12, 13], "sample": {"frames": 14000, "seed": 1}},
      {"name": "BASS", "type": 243, "blocks": [20], "sample": {"frames": 1000, "seed": 2}},
      {"name": "PROG", "type": 240, "blocks": [21], "program": {"keygroups": [[36, 52, ["PIANO", "BASS"]]]}},
      {"name": "TINY", "type": 243, "blocks": [22], "size": 140, "sample": {"frames": 10}},
      {"name": "EDGE", "type": 243, "blocks": [23], "size": 141, "sample": {"frames": 10, "seed": 3}},
      {"name": "ZERO", "type": 243, "blocks": [24], "first": 0, "sample": {"frames": 10}},
      {"name": "OTHER", "dirname": "OLD", "type": 243, "blocks": [25], "sig": 2321, "sample": {"frames": 10}},
      {"name": "NEWSIG", "type": 243, "blocks": [26], "sig": 2321, "sample": {"frames": 10, "seed": 4}},
      {"name": "MULTI", "type": 237, "blocks": [27], "hex": "0100"}]},
    {"name": "DUPES", "kind": 3, "dir": 30, "entries": [
      {"name": "BASS", "type": 243, "blocks": [40], "sample": {"frames": 500, "seed": 5}},
      {"name": "BASS", "type": 243, "blocks": [41], "sample": {"frames": 500, "seed": 6}}]}]},
  "1": {"volumes": [
    {"name": "VOLUME 2", "kind": 1, "dir": 3, "entries": [
      {"name": "CHOIR", "type": 115, "blocks": [10], "sample": {"frames": 3000, "seed": 7, "s1000": true}}]}]}}}])";

// Keeps the percentages in the order they are reported, so a test can compare the whole sequence
// and not just the last value.
class RecordingProgress : public AkaiReadProgress {
public:
    void setPercent(int32_t percent) override { percents.push_back(percent); }
    std::vector<int32_t> percents;
};

// Tests that use fixtures() or read() work on the disk described by kDisk; a test that needs
// another layout builds its own AkaiFixtures. A listing that a test installs stays set after the
// test body, so TearDown removes it, even when a failed ASSERT has left the body early.
class AkaiDisk : public ::testing::Test {
protected:
    static const AkaiFixtures& fixtures() { return sharedFixtures(kDisk); }
    void TearDown() override { SetListing(ListingRoute::akai, nullptr); }

    // `directoryLocation` counts 512-byte sectors from the start of the partition, while the disk
    // descriptions count 8,192-byte blocks. One block is 16 sectors, so a volume with "dir": 3 is
    // read at 3 x 16 = 48. The tests take a return value of 2 as success and 1 as failure.
    static int32_t read(const std::u16string& levels, int32_t directoryLocation, int32_t mode,
        ByteArray& image, SamplerObjectList& results, AkaiReadProgress* progress = nullptr)
    {
        const std::u16string path = fixtures().imagePath("disk.img", levels);
        return ReadAkaiAll(path, image, path, directoryLocation, mode, results, progress, nullptr);
    }
};

std::vector<std::string> names(const SamplerObjectList& list)
{
    std::vector<std::string> out;
    for (const SamplerObjectPtr& item : list)
        out.push_back(utf8(item->name));
    return out;
}

TEST_F(AkaiDisk, VolumeBecomesAnImageOfItsPlausibleObjects)
{
    FreshSessionLog log;
    const zt::TempDir logs;
    OpenSessionLog(u"Akai", u16(logs.path()));
    ByteArray image;
    SamplerObjectList results;
    // The step is 50 / 8 percent with the fraction dropped: 6.25 gives 6, 12.5 gives 12, 18.75
    // gives 18, then 25 and 31. The multi is not among the eight, and the three entries passed
    // over do not move the value, so the sequence ends at 31 and not at 50.
    RecordingProgress progress;
    ASSERT_EQ(read(u"\\Partition A\\VOLUME 1", 48, 0, image, results, &progress), 2);

    // Size 140, first block 0, a name that the object's own header does not
    // bear (another system version) and a multi are passed over.
    EXPECT_THAT(imageNames(image), ElementsAre("PIANO", "BASS", "PROG", "EDGE", "NEWSIG"));
    const ImageEntry piano = imageEntry(image, 0);
    EXPECT_EQ(piano.type, 0xF3);
    // A 192-byte header and 14,000 frames of two bytes each, 28,192 bytes. The entry holds this
    // exact size, although the data takes up whole blocks in the image.
    EXPECT_EQ(piano.size, 192 + 28000);
    // Blocks 0 and 1 of a volume image hold its directory, so the first object starts at block 2,
    // byte 16,384.
    EXPECT_EQ(piano.firstBlock, 2);
    EXPECT_EQ(imageEntry(image, 1).firstBlock, 6); // PIANO's four blocks, padded
    EXPECT_EQ(imageEntry(image, 2).firstBlock, 7);
    // NEWSIG and OTHER carry the same signature, yet only OTHER is missing from the image: what
    // rules an entry out is that its directory name and the name in its header differ, not the
    // signature.
    EXPECT_EQ(imageEntry(image, 4).signature, 2321);
    // Two directory blocks, four for PIANO and one for each of the other four objects make 10.
    EXPECT_EQ(image.size(), 10u * 8192);
    // The two runs of PIANO's chain land in order.
    EXPECT_EQ(bytesAt(image, 2 * 8192 + 192, 28000), builderWords(14000, 1));
    EXPECT_EQ(bytesAt(image, 6 * 8192 + 192, 2000), builderWords(1000, 2));
    EXPECT_EQ(WideToUtf8(GetAkaiName(image, 7 * 8192 + 3)), "PROG");

    // PROG is copied into the image but gets no result: the list holds samples only.
    EXPECT_THAT(names(results), ElementsAre("PIANO", "BASS", "EDGE", "NEWSIG"));
    ASSERT_EQ(results.size(), 4u);
    const CSamplerObject& bass = *results[1];
    EXPECT_EQ(bass.typeCode, 36);
    EXPECT_EQ(bass.part, 0);
    // Positions in a result are sectors as well: the volume is its directory's location, and BASS
    // in block 20 has the offset 20 x 16 = 320. Both count from the start of the partition, which
    // `part` gives.
    EXPECT_EQ(bass.volume, 48);
    EXPECT_EQ(bass.offset, 20 * 16);
    EXPECT_EQ(utf8(bass.path), utf8(fixtures().imagePath("disk.img", u"\\Partition A\\VOLUME 1\\BASS")));

    // Five of the eight programs and samples, as the first half.
    EXPECT_THAT(progress.percents, ElementsAre(6, 12, 18, 25, 31));

    // These searches show that each line was written, not in which order. Both kinds of read
    // message must be there, because PIANO lies in two runs of blocks and the other objects in
    // one.
    const std::string text = readText(utf8(SessionLogPath()));
    for (const char* line :
        { "Read Master Partition Table\r\n", "Partition at block 0\r\n", "DirLoc at block 48\r\n",
            "Reading Akai non-contigious...\r\n", "Reading Akai contigious...\r\n", "AkaiObjName: PIANO\r\n",
            "AkaiFileType: 243\r\n", "Sig is 2321\r\n", "Finished reading \"PROG\"\r\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(AkaiDisk, LaterPartitionsStartAfterTheMaskedSizes)
{
    AkaiFixtures disk;
    // 385 and 197 blocks count as 384 and 128: partition C starts at block
    // 512, sector 8,192.
    disk.build(R"([{"kind": "disk", "out": "c.img", "sizes": [385, 197, 64], "partitions": {"2": {"volumes": [
      {"name": "VOLUME C", "kind": 3, "dir": 3, "entries": [
        {"name": "VIOLA", "type": 243, "blocks": [5], "sample": {"frames": 100, "seed": 9}}]}]}}}])");
    ByteArray image;
    SamplerObjectList results;
    const std::u16string path = disk.imagePath("c.img", u"\\Partition C\\VOLUME C");
    // The location is again 48, although the volume lies in the third partition: it counts from
    // the partition's start, which the reader takes from the path's "Partition C" and the
    // partition table.
    ASSERT_EQ(ReadAkaiAll(path, image, path, 48, 0, results, nullptr, nullptr), 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->part, 8192);
    EXPECT_EQ(bytesAt(image, 2 * 8192 + 192, 200), builderWords(100, 9));

    // A table built by hand, with one two-byte little-endian size per partition from byte 258 on.
    // It checks the sums without a disk around them.
    ByteArray table;
    table.Allocate(512);
    SetTwoIntel(table, 258, 385);
    SetTwoIntel(table, 260, 197);
    SetTwoIntel(table, 262, 64);
    int64_t bound = 0;
    EXPECT_EQ(AkaiPartitionStart(table, 0, bound), 0); // A needs no sums
    // The bound is the partition's own size in sectors, and it is not masked: 385 x 16 = 6,160,
    // although the same 385 counts as 384 when the start of the next partition is worked out.
    EXPECT_EQ(bound, 385 * 16);
    EXPECT_EQ(AkaiPartitionStart(table, 1, bound), 384 * 16);
    // 384 + 128 = 512 blocks, or 8,192 sectors, the same value that results[0]->part had above.
    EXPECT_EQ(AkaiPartitionStart(table, 2, bound), 512 * 16);
    EXPECT_EQ(bound, 64 * 16);
}

TEST_F(AkaiDisk, AnS1000VolumeIsWalkedOverItsFirst125EntriesOnly)
{
    // Slots count from 0, so "slot": 125 is the 126th directory entry, the first one beyond an
    // S1000 volume's 125. Both volumes have the same two names in the same slots and differ in
    // kind, so only the kind can decide whether LATE is found.
    AkaiFixtures disk;
    disk.build(R"([{"kind": "disk", "out": "d.img", "sizes": [256], "partitions": {"0": {"volumes": [
      {"name": "OLD", "kind": 1, "dir": 3, "entries": [
        {"name": "FIRST", "type": 115, "blocks": [10], "sample": {"frames": 10, "s1000": true}},
        {"name": "LATE", "type": 115, "blocks": [11], "slot": 125, "sample": {"frames": 10, "s1000": true}}]},
      {"name": "NEW", "kind": 3, "dir": 5, "entries": [
        {"name": "FIRST", "type": 243, "blocks": [12], "sample": {"frames": 10}},
        {"name": "LATE", "type": 243, "blocks": [13], "slot": 125, "sample": {"frames": 10}}]}]}}}])");
    for (const auto& [volume, location, expected] :
        { std::tuple { u"OLD", 48, std::vector<std::string> { "FIRST" } },
            std::tuple { u"NEW", 80, std::vector<std::string> { "FIRST", "LATE" } } }) {
        ByteArray image;
        SamplerObjectList results;
        const std::u16string path = disk.imagePath("d.img", u"\\Partition A\\" + std::u16string(volume));
        ASSERT_EQ(ReadAkaiAll(path, image, path, location, 0, results, nullptr, nullptr), 2);
        EXPECT_EQ(imageNames(image), expected) << utf8(volume);
    }
}

TEST_F(AkaiDisk, ASampleRequestStopsAtTheFirstSampleOfItsName)
{
    ByteArray image;
    SamplerObjectList results;
    // The directory of DUPES is in block 30, hence 30 x 16 = 480. The path goes one level deeper
    // than the volume and names the sample itself.
    ASSERT_EQ(read(u"\\Partition A\\DUPES\\BASS", 480, kAkaiSampleMode, image, results), 2);
    EXPECT_TRUE(results.empty());
    EXPECT_THAT(imageNames(image), ElementsAre("BASS"));
    EXPECT_EQ(image.size(), 3u * 8192);
    // The two samples differ only in their seed. Seed 5 belongs to the entry in block 40, the
    // first in the directory; the image's three blocks leave no room for the second.
    EXPECT_EQ(bytesAt(image, 2 * 8192 + 192, 1000), builderWords(500, 5));
}

// The Akai listing of a program, as the source listing hands it out: the
// samples of the program the request names.
std::vector<CSamplerObject> listedRequests;
SamplerObjectList listProgramSamples(const ListingCall& call)
{
    // The request is copied into an object of the test's own, initialised first, so that its
    // fields can still be compared after ReadAkaiAll has returned.
    CSamplerObject copy {};
    InitSamplerObject(copy);
    CopySamplerObject(copy, call.request);
    listedRequests.push_back(copy);
    SamplerObjectList list;
    list.push_back(NewListingEntry(u"BASS", u""));
    // No entry of the volume has this name. The read must still succeed and simply leave the
    // sample out.
    list.push_back(NewListingEntry(u"ABSENT", u""));
    return list;
}

TEST_F(AkaiDisk, AProgramRequestReadsTheProgramAndTheSamplesItsListingNames)
{
    listedRequests.clear();
    SetListing(ListingRoute::akai, listProgramSamples);
    ByteArray image;
    SamplerObjectList results;
    ASSERT_EQ(read(u"\\Partition A\\VOLUME 1\\PROG", 48, 0, image, results), 2);

    ASSERT_EQ(listedRequests.size(), 1u);
    // The request describes the program by its place on the disk: PROG lies in block 21, so its
    // offset is 21 x 16 = 336. Its type code is 34, where a sample in the results has 36.
    const CSamplerObject& request = listedRequests[0];
    EXPECT_EQ(request.typeCode, 34);
    EXPECT_EQ(request.part, 0);
    EXPECT_EQ(request.volume, 48);
    EXPECT_EQ(request.offset, 21 * 16);
    EXPECT_EQ(utf8(request.name), "PROG");
    ClearSamplerObject(listedRequests[0]);

    // The order is that of the directory, where BASS comes before PROG. PIANO is left out although
    // the keygroup of PROG names it: the listing decides which samples are read, not the zones of
    // the program.
    EXPECT_THAT(imageNames(image), ElementsAre("BASS", "PROG"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(
        utf8(results[0]->path), utf8(fixtures().imagePath("disk.img", u"\\Partition A\\VOLUME 1\\BASS")));
}

TEST_F(AkaiDisk, AnImageEndingInsideAnObjectFailsAndKeepsOnlyTheDirectory)
{
    AkaiFixtures disk;
    disk.build(
        R"([{"kind": "disk", "out": "cut.img", "sizes": [64], "length": 90300, "partitions": {"0": {"volumes": [
      {"name": "VOLUME 1", "kind": 3, "dir": 3, "entries": [
        {"name": "KEPT", "type": 243, "blocks": [5], "sample": {"frames": 100}},
        {"name": "CUT", "type": 243, "blocks": [11], "sample": {"frames": 100}}]}]}}}])");
    // The file ends at byte 90,300. Block 11 starts at 11 x 8,192 = 90,112, so only 188 of the 392
    // bytes of CUT exist (192 of header and 200 of data). KEPT in block 5 is complete and is read
    // before the failure.
    ByteArray image;
    SamplerObjectList results;
    const std::u16string path = disk.imagePath("cut.img", u"\\Partition A\\VOLUME 1");
    EXPECT_EQ(ReadAkaiAll(path, image, path, 48, 0, results, nullptr, nullptr), 1);
    // The image is cut back to the two directory blocks, so the data of KEPT is gone although its
    // entry remains. After a failure the entries must not be followed to their blocks.
    EXPECT_EQ(image.size(), 16384u);
    EXPECT_THAT(imageNames(image), ElementsAre("KEPT"));
    EXPECT_EQ(imageEntry(image, 1).type, 0);
}

TEST_F(AkaiDisk, ADriveReadsEachRunOfBlocksOnce)
{
    const zt::TempDir devices;
    // The copy stands in for the drive's device file. The device folders set next are shared by
    // the whole test program, which is why the last line of the test empties them again.
    std::filesystem::copy_file(fixtures().path("disk.img"), devices / "sr4");
    SetCdDeviceFolders(u16(devices.path()), u16(devices.path()));
    CountingReader reader;
    const std::u16string drive = u"644";

    ByteArray fat;
    // The FAT is loaded straight from the image file and not through the drive, so it adds nothing
    // to the reads counted below.
    ASSERT_TRUE(LoadFile(fixtures().wide("disk.img"), fat, 1802, kAkaiFatBytes));
    ByteArray object;
    ASSERT_EQ(ReadAkaiObject(drive, fat, 0, 7, 192 + 28000, object), 2);
    // Each pair is a byte position and a length. The chain 7, 8, 12, 13 has two runs of two
    // blocks, so two reads of 16,384 bytes are enough where a block-by-block reader would need
    // four.
    EXPECT_THAT(reader.reads,
        ElementsAre(std::pair<int64_t, uint64_t> { 7 * 8192, 16384 },
            std::pair<int64_t, uint64_t> { 12 * 8192, 16384 }));
    ASSERT_EQ(object.size(), 32768u);
    EXPECT_EQ(bytesAt(object, 192, 28000), builderWords(14000, 1));

    reader.reads.clear();
    ASSERT_EQ(ReadAkaiObject(drive, fat, 0, 20, 2192, object), 2);
    // The object needs 2,192 bytes, so the drive is asked for 4,096 and not for the whole block.
    // The array is still filled up to a full block, because later objects in an image start at
    // block boundaries.
    EXPECT_THAT(reader.reads, ElementsAre(std::pair<int64_t, uint64_t> { 20 * 8192, 4096 }));
    EXPECT_EQ(object.size(), 8192u);

    // The whole volume through the drive: the same image as from the file.
    reader.reads.clear();
    ByteArray fromDrive;
    ByteArray fromFile;
    SamplerObjectList results;
    const std::u16string path = drive + u"\\Partition A\\VOLUME 1";
    ASSERT_EQ(ReadAkaiAll(path, fromDrive, path, 48, 0, results, nullptr, nullptr), 2);
    ASSERT_EQ(read(u"\\Partition A\\VOLUME 1", 48, 0, fromFile, results), 2);
    EXPECT_EQ(contents(fromDrive), contents(fromFile));
    SetCdDeviceFolders(u"", u"");
}

TEST_F(AkaiDisk, BlocksOfAChainThatEndedEarlyStayZero)
{
    ByteArray out;
    const std::u16string image = fixtures().imagePath("disk.img", u"");
    // An entry of -1 stands for a block that is not known. It keeps its place in the output as
    // 8,192 zero bytes, so the blocks after it stay at their right offsets. Block 12 comes before
    // block 7 here to show that the output follows the list and not the positions on the disk.
    ASSERT_EQ(ReadAkaiBlockRuns(image, 0, { 12, -1, 7 }, out), 2);
    ASSERT_EQ(out.size(), 3u * 8192);
    ByteArray whole;
    ASSERT_EQ(ReadAkaiBlockRuns(image, 0, { 7, 8, 12 }, whole), 2);
    EXPECT_EQ(bytesAt(out, 0, 8192), bytesAt(whole, 2 * 8192, 8192));
    EXPECT_EQ(bytesAt(out, 8192, 8192), std::vector<uint8_t>(8192, 0));
    EXPECT_EQ(bytesAt(out, 2 * 8192, 8192), bytesAt(whole, 0, 8192));
    // A run beyond the end of the image fails the read.
    EXPECT_EQ(ReadAkaiBlockRuns(image, 0, { 7, 400 }, out), 1);
    // The disk has 256 + 128 = 384 blocks, so block 400 does not exist. The array loses the three
    // blocks it held from the first call, and block 7, which could be read, is not kept either.
    EXPECT_TRUE(out.empty());
}

TEST(AkaiFileChain, FollowsTheFatAndFallsBackToOneRunWhenItBreaks)
{
    ByteArray fat;
    fat.Allocate(kAkaiFatBytes);
    // An entry is two bytes, little-endian, and holds the number of the next block; 0xC000 marks
    // the last block of a file.
    auto link = [&](int from, int to) { SetTwoIntel(fat, 2 * from, to); };
    link(7, 8), link(8, 12), link(12, 13), link(13, 0xC000); // two runs
    link(20, 0xC000); // one block
    link(30, 31), link(31, 32), link(32, 0xC000); // consecutive
    link(40, 41), link(41, 40); // a loop
    link(50, 7600); // leaves the FAT
    link(60, 65), link(65, 0xC000); // ends early
    // `blocks` is how many blocks the object's size asks for, and `consecutive` is the expected
    // return value: true means that the object is read as one run from `first`.
    struct Case {
        int first;
        std::size_t blocks;
        bool consecutive;
        std::vector<int32_t> chain;
    };
    // The loop at 40 ends because no more than five blocks are asked for, and true sends the
    // reader to one run from block 40. Block 7600 lies outside the FAT: it is still stored, but
    // nothing can follow it, so the rest is -1 and the answer is again one run. The chain from 60
    // ends properly but too soon: it keeps false, so its last two blocks become zeros in
    // ReadAkaiBlockRuns.
    for (const Case& c : std::vector<Case> {
             { 7, 4, false, { 7, 8, 12, 13 } },
             { 20, 1, true, { 20 } },
             { 30, 3, true, { 30, 31, 32 } },
             { 40, 5, true, { 40, 41, 40, 41, 40 } },
             { 50, 3, true, { 50, 7600, -1 } },
             { 7600, 2, true, { 7600, -1 } },
             { 60, 4, false, { 60, 65, -1, -1 } },
         }) {
        // The length of the vector tells GetFileChain how many blocks to follow.
        std::vector<int32_t> chain(c.blocks);
        EXPECT_EQ(GetFileChain(fat, chain, c.first), c.consecutive) << c.first;
        EXPECT_EQ(chain, c.chain) << c.first;
    }
}

TEST(AkaiFileChain, ObjectsBeyondTheLargestSizeAreNotRead)
{
    ByteArray fat;
    fat.Allocate(kAkaiFatBytes);
    ByteArray out;
    EXPECT_EQ(ReadAkaiObject(u"/nonexistent.img", fat, 0, 1, 32'000'000, out), 1);
    // The file does not exist, so success shows that an object of size 0 is answered without
    // reading anything.
    EXPECT_EQ(ReadAkaiObject(u"/nonexistent.img", fat, 0, 1, 0, out), 2);
    EXPECT_TRUE(out.empty());
}

// akaiextract reads only the S1000 object types, and every sample as one run
// of blocks from its first (the FAT walk is checked against the builder's
// bytes above): the oracle's disk holds an S1000 volume in each of two
// partitions, their samples in consecutive blocks.
TEST(AkaiExtract, ListsTheSamplesOurImagesHoldWithTheSameData)
{
    // Without the tool the test fails; it is not skipped.
    ASSERT_TRUE(zt::haveProgram("akaiextract")) << "gigtools is in tools/deps/import-samples.list";
    AkaiFixtures disk;
    disk.build(R"([{"kind": "disk", "out": "s1000.img", "sizes": [256, 128], "partitions": {
      "0": {"volumes": [{"name": "VOLUME 1", "kind": 1, "dir": 3, "entries": [
        {"name": "PIANO", "type": 115, "blocks": [7, 8, 9, 10], "sample": {"frames": 14000, "seed": 1, "s1000": true}},
        {"name": "BASS", "type": 115, "blocks": [20], "sample": {"frames": 1000, "seed": 2, "s1000": true}},
        {"name": "PROG", "type": 112, "blocks": [21], "program": {"s1000": true, "keygroups": [[36, 52, ["PIANO"]]]}},
        {"name": "STRINGS 2", "type": 115, "blocks": [30, 31], "sample": {"frames": 5000, "seed": 3, "s1000": true}}]}]},
      "1": {"volumes": [{"name": "VOLUME 2", "kind": 1, "dir": 3, "entries": [
        {"name": "CHOIR", "type": 115, "blocks": [10], "sample": {"frames": 3000, "seed": 4, "s1000": true}}]}]}}}])");

    // Our side: the samples of both volumes in the result lists, with their
    // bytes in our images.
    std::map<std::string, std::string> ours;
    // Both directories are in block 3 of their own partition, so the same location 48 serves for A
    // and for B.
    for (const auto& [levels, location] :
        { std::pair { u"\\Partition A\\VOLUME 1", 48 }, std::pair { u"\\Partition B\\VOLUME 2", 48 } }) {
        ByteArray image;
        SamplerObjectList results;
        const std::u16string path = disk.imagePath("s1000.img", levels);
        ASSERT_EQ(ReadAkaiAll(path, image, path, location, 0, results, nullptr, nullptr), 2);
        for (const std::string& name : names(results)) {
            // A directory slot has 24 bytes with the type at byte 16; type 0 marks the end of the
            // entries.
            for (int slot = 0; image[24 * slot + 16] != 0; ++slot) {
                const ImageEntry entry = imageEntry(image, slot);
                // S1000 samples have a header of 150 bytes, not 192. Only the sample data after it
                // is compared, since a WAV file does not contain the Akai header.
                if (entry.name == name)
                    ours[name] = zt::toHex(
                        bytesAt(image, uint64_t(entry.firstBlock) * 8192 + 150, uint64_t(entry.size) - 150));
            }
        }
    }
    EXPECT_EQ(ours.size(), 4u);

    // Theirs: the WAV files akaiextract writes, read with Python's wave.
    const std::filesystem::path out = disk.path("extracted");
    // The "y" is there for a question on standard input, and the timeout keeps a waiting tool from
    // blocking the test. The tool's own messages are thrown away, so the output holds only the
    // script's lines, one "name|hex digits" per WAV file. The && makes a failure of the tool show
    // up in the exit code.
    const zt::CommandResult run = zt::runCommand("echo y | timeout 60 akaiextract '"
        + disk.path("s1000.img").string() + "' '" + out.string()
        + "' >/dev/null 2>&1 && python3 -c '"
          "import glob, os, sys, wave\n"
          "for p in sorted(glob.glob(sys.argv[1] + \"/*.wav\")):\n"
          "    w = wave.open(p)\n"
          "    print(os.path.basename(p)[:-4] + \"|\" + w.readframes(w.getnframes()).hex())\n"
          "' '"
        + out.string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> theirs;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        theirs[line.substr(0, line.find('|'))] = line.substr(line.find('|') + 1);
    for (const auto& [name, data] : ours) {
        ASSERT_TRUE(theirs.count(name))
            << name << " is not among akaiextract's " << theirs.size() << " samples";
        // The strings are compared inside EXPECT_TRUE so that a mismatch prints only the two
        // lengths: PIANO alone has 28,000 bytes, which is 56,000 hex digits. Two digits make one
        // byte, hence the division by 2.
        EXPECT_TRUE(theirs[name] == data)
            << name << ": " << theirs[name].size() / 2 << " bytes, ours " << data.size() / 2;
    }
    // The loop above finds samples that akaiextract lacks; equal counts also rule out samples that
    // only akaiextract has.
    EXPECT_EQ(theirs.size(), ours.size());
}

} // namespace
} // namespace morvex::test
