// Roland S-7x disks built by data/roland_builder.py: the layout table of
// both disk kinds, cluster chains, and ReadRoland's object images (the
// renumbering, the cluster cut of each sample's data, the request kinds and
// a failed read).

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/formats/roland/tests/roland_images.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Samples (words): STRAIGHT two clusters in a row, FRAG the same data in
// clusters 5 and 9, CONTIG in 6 and 7; the loop cases one cluster each.
// Partial 5 shares its block with partial 4 (not on the disk).
const char* const kRolandJobs = R"([
 {"out": "disk.img", "name": "TESTDISK",
  "volumes": [{"n": 1, "name": "VOL", "slots": [2, 7, 2]}],
  "performances": [
    {"n": 2, "name": "PERF X", "parts": [3, 4, 3], "on": [0, 1],
     "values": {"96": 11, "128": 12, "48": 171, "64": 5, "160": 13, "192": 14}},
    {"n": 7, "name": "PERF Y", "parts": [4]}],
  "patches": [{"n": 3, "name": "PATCH A", "keys": [0, 1, 0, 5]}, {"n": 4, "name": "PATCH B", "keys": [6, 1]}],
  "partials": [{"n": 0, "name": "P0", "samples": [0, 1]}, {"n": 1, "name": "P1", "samples": [2, 3]},
    {"n": 5, "name": "P5", "samples": [4, 5]}, {"n": 6, "name": "P6", "samples": [6]}],
  "samples": [
    {"n": 0, "name": "STRAIGHT", "start": 0, "loop": 100, "end": 9000, "clusters": [2, 3], "seed": 1},
    {"n": 1, "name": "FRAG", "start": 0, "loop": 100, "end": 9000, "clusters": [5, 9], "seed": 2},
    {"n": 2, "name": "CONTIG", "start": 0, "loop": 100, "end": 9000, "clusters": [6, 7], "seed": 2},
    {"n": 3, "name": "LOOPFAR", "start": 10, "loop": 5000, "end": 4000, "clusters": [10], "seed": 3},
    {"n": 4, "name": "LOOP2FAR", "mode": 1, "start": 10, "loop": 20, "end": 100, "loop2": 5000, "end2": 4000,
     "clusters": [11], "seed": 4},
    {"n": 5, "name": "MODE0SL", "start": 300, "loop": 100, "end": 1000, "clusters": [12], "seed": 5},
    {"n": 6, "name": "MODE2SL", "mode": 2, "start": 300, "loop": 100, "end": 1000, "clusters": [13], "seed": 6}]},
 {"out": "huge.img", "partials": [{"n": 0, "name": "HUGE", "samples": [0, 1, 2]}],
  "samples": [{"n": 0, "name": "H0", "end": 16777215, "clusters": [2], "count": 65535, "seed": 1},
    {"n": 1, "name": "H1", "end": 16777215, "clusters": [3], "count": 65535, "seed": 2},
    {"n": 2, "name": "H2", "end": 16777215, "clusters": [4], "count": 65535, "seed": 3}]},
 {"out": "high.img", "layout": "head", "byte256": 128, "counts": [3, 4, 5, 6], "block23": [68, 0]},
 {"out": "control.img", "layout": "head", "byte256": 5, "block23": [68, 1]},
 {"out": "space.img", "layout": "head", "byte256": 32}
])";

const RolandImages& images()
{
    static const std::unique_ptr<RolandImages> made = std::make_unique<RolandImages>(kRolandJobs);
    return *made;
}

constexpr int32_t kVolumeParams = 0x10D800;
constexpr int32_t kPerformanceParams = 0x115800;
constexpr int32_t kPartialParams = 0x1D5800;
constexpr int32_t kSampleParams = 0x255800;

int64_t section(const ByteArray& image, int64_t pointer)
{
    return 512 * int64_t { static_cast<uint32_t>(GetFourIntel(image, pointer)) };
}

std::u16string nameAt(const ByteArray& image, int64_t at) { return GetRolandName(image, at); }

// The words of sample r of an image, as its list entry places them.
std::vector<int32_t> sampleWords(const ByteArray& image, int64_t r, int64_t count)
{
    const int64_t entry = section(image, 48) + 32 * r;
    const int64_t from = 9216 * int64_t { GetTwoIntel(image, entry + 28) };
    std::vector<int32_t> words;
    for (int64_t w = 0; w < count; ++w)
        words.push_back(GetTwoIntel(image, from + 2 * w));
    return words;
}

std::vector<int32_t> pattern(int32_t seed, int64_t first, int64_t count)
{
    std::vector<int32_t> words;
    for (int64_t w = first; w < first + count; ++w)
        words.push_back(rolandWord(seed, w));
    return words;
}

TEST(RolandDisk, LocationsOfBothLayouts)
{
    CRolandDiskLocations large;
    ASSERT_EQ(GetRolandDiskLocations(large, images().image("disk.img")), 2);
    EXPECT_EQ(large.IsLargeDisk, 1);
    EXPECT_TRUE(large.DiskName == u"TESTDISK    ");
    EXPECT_EQ(large.VolumeCount, 1);
    EXPECT_EQ(large.SampleCount, 7);
    EXPECT_EQ(large.EntrySize, 32);
    EXPECT_EQ(large.WaveStart, 0x2B5800);
    EXPECT_EQ(large.SampleListLength, 0x10D800 - 0xCD800);
    CRolandDiskLocations spaced;
    ASSERT_EQ(GetRolandDiskLocations(spaced, images().image("space.img")), 2);
    EXPECT_EQ(spaced.IsLargeDisk, 1) << "32 is the least byte of the large layout";

    // 0x80 and above are negative as signed bytes: a sound disk, as a control
    // character gives. "D" at 16 needs 0 at 17 for 32-byte entries.
    struct Case {
        const char* image;
        int32_t entrySize;
    };
    for (const Case& c : { Case { "high.img", 32 }, Case { "control.img", 16 } }) {
        SCOPED_TRACE(c.image);
        CRolandDiskLocations sound;
        ASSERT_EQ(GetRolandDiskLocations(sound, images().image(c.image)), 2);
        EXPECT_EQ(sound.IsLargeDisk, 0);
        EXPECT_TRUE(sound.DiskName == u"Sound Disk");
        EXPECT_EQ(sound.EntrySize, c.entrySize);
        EXPECT_EQ(sound.VolumeCount, 1);
        EXPECT_EQ(sound.MaxSamples, 256);
        EXPECT_EQ(sound.PerformanceListLength, 0x400);
        EXPECT_EQ(sound.SampleListLength, 0x4E00 - 0x2E00);
    }
    CRolandDiskLocations high;
    GetRolandDiskLocations(high, images().image("high.img"));
    EXPECT_EQ(high.PerformanceCount, 3);
    EXPECT_EQ(high.SampleCount, 6);

    CRolandDiskLocations missing;
    EXPECT_EQ(GetRolandDiskLocations(missing, images().image("missing.img")), 1);
}

TEST(RolandDisk, NamesAndSegmentChains)
{
    const ByteArray name = make({ 'A', 0x01, 'B', 126, 'C', ' ', 0x7D, ' ', ' ' });
    EXPECT_TRUE(GetRolandName(name, 0) == u"A B C }");
    EXPECT_TRUE(GetRolandRecordName(name, 0).empty());

    // Cluster c's successor at byte 2c: 2 → 3 → 0xFFF8 (the end), 4 → 7.
    ByteArray table;
    table.Allocate(64);
    SetTwoIntel(table, 4, 3);
    SetTwoIntel(table, 6, 0xFFF8);
    SetTwoIntel(table, 8, 7);
    std::vector<int32_t> chain;
    EXPECT_TRUE(GetRolandSegmentChain(table, chain, 1, 5548 + 18 * 2));
    EXPECT_THAT(chain, ElementsAre(2));
    // From cluster 2 (list entry 0): 1, then the end mark 0xFFF6 stays true.
    EXPECT_TRUE(GetRolandSegmentChain(table, chain, 3, 5548));
    EXPECT_THAT(chain, ElementsAre(0, 1, 0xFFF6));
    EXPECT_FALSE(GetRolandSegmentChain(table, chain, 2, 5548 + 18 * 2));
    EXPECT_THAT(chain, ElementsAre(2, 5));
}

TEST(RolandDisk, AVolumeBringsEverythingRenumbered)
{
    ByteArray image;
    ASSERT_EQ(ReadRoland(images().image("disk.img"), image, kVolumeParams + 256, kRolandVolumeKind), 2);
    EXPECT_TRUE(nameAt(image, 0) == u"VOL");
    EXPECT_EQ(GetTwoIntel(image, 76), 1);
    // Performance 2 twice (copied twice), 7 once; patches 3 and 4; partials
    // 0, 1, 5 and 6; samples 0 to 6.
    EXPECT_EQ(GetTwoIntel(image, 78), 3);
    EXPECT_EQ(GetTwoIntel(image, 80), 2);
    EXPECT_EQ(GetTwoIntel(image, 82), 4);
    EXPECT_EQ(GetTwoIntel(image, 84), 7);

    const int64_t volume = section(image, 52);
    EXPECT_THAT((std::vector { GetTwoIntel(image, volume + 32), GetTwoIntel(image, volume + 34),
                    GetTwoIntel(image, volume + 36), GetTwoIntel(image, volume + 38) }),
        ElementsAre(0, 1, 2, 0xFFFF));
    const int64_t performances = section(image, 36);
    EXPECT_TRUE(nameAt(image, performances) == u"PERF X");
    EXPECT_TRUE(nameAt(image, performances + 32) == u"PERF Y");
    EXPECT_TRUE(nameAt(image, performances + 64) == u"PERF X");
    // Patch 3, named by parts 0 and 2, is copied once: both parts say 0.
    const int64_t perf = section(image, 56);
    EXPECT_THAT((std::vector { GetTwoIntel(image, perf + 256), GetTwoIntel(image, perf + 258),
                    GetTwoIntel(image, perf + 260), GetTwoIntel(image, perf + 262) }),
        ElementsAre(0, 1, 0, 0xFFFF));
    EXPECT_EQ(GetTwoIntel(image, perf + 512 + 256), 1);
    const int64_t patches = section(image, 40);
    EXPECT_TRUE(nameAt(image, patches) == u"PATCH A");
    EXPECT_TRUE(nameAt(image, patches + 32) == u"PATCH B");
    const int64_t patch = section(image, 60);
    EXPECT_THAT((std::vector { GetTwoIntel(image, patch + 256), GetTwoIntel(image, patch + 258),
                    GetTwoIntel(image, patch + 260), GetTwoIntel(image, patch + 262) }),
        ElementsAre(0, 1, 0, 2));
    EXPECT_THAT((std::vector { GetTwoIntel(image, patch + 512 + 256), GetTwoIntel(image, patch + 512 + 258) }),
        ElementsAre(3, 1));
    const int64_t partials = section(image, 64);
    EXPECT_THAT((std::vector { GetTwoIntel(image, partials + 128 * 2 + 16), GetTwoIntel(image, partials + 128 * 2 + 32),
                    GetTwoIntel(image, partials + 128 * 3 + 16) }),
        ElementsAre(4, 5, 6));

    // Every sample's data lies on its own clusters behind the records; the
    // fragmented one reads as its contiguous twin.
    EXPECT_EQ(section(image, 72) % 9216, 0);
    EXPECT_EQ(sampleWords(image, 0, 9002), pattern(1, 0, 9002));
    EXPECT_EQ(sampleWords(image, 1, 9002), pattern(2, 0, 9002));
    EXPECT_EQ(sampleWords(image, 2, 9002), sampleWords(image, 1, 9002));
    EXPECT_EQ(GetTwoIntel(image, section(image, 48) + 32 + 30), 2);
    EXPECT_EQ(GetTwoIntel(image, section(image, 48) + 64 + 28) - GetTwoIntel(image, section(image, 48) + 32 + 28), 2);

    // Every volume in use: the slots keep their old numbers, no volume flag.
    ByteArray all;
    ASSERT_EQ(ReadRoland(images().image("disk.img"), all, 0, 0), 2);
    EXPECT_TRUE(nameAt(all, 0) == u"VOL");
    EXPECT_EQ(GetTwoIntel(all, 76), 0);
    EXPECT_EQ(GetTwoIntel(all, section(all, 52) + 32), 2);
    EXPECT_EQ(GetTwoIntel(all, 78), 3);
    EXPECT_EQ(GetTwoIntel(all, 84), 7);
    EXPECT_TRUE(nameAt(all, section(all, 36)) == u"PERF X") << "the performances have list entries";

    // Volume 0 is not in use: the walk takes the next volume in use.
    ByteArray fromZero;
    ASSERT_EQ(ReadRoland(images().image("disk.img"), fromZero, kVolumeParams, kRolandVolumeKind), 2);
    EXPECT_EQ(contents(fromZero), contents(image));
}

TEST(RolandDisk, LoopCasesOfSingleSamples)
{
    struct Case {
        int32_t sample;
        int32_t seed;
        int32_t start, loop, end, loop2, end2;
        int32_t firstWord, words;
    };
    // A loop start past the data becomes 444,444 (and 44,444 for the second
    // one), relative to S. S > L copies from L in mode 0 and from S in mode 2.
    for (const Case& c : {
             Case { 3, 3, 0, 444444 - 10, 4001 - 10, 0, 0, 10, 3992 },
             Case { 4, 4, 0, 10, 4001 - 10, 44444 - 10, 4000 - 10, 10, 3992 },
             Case { 5, 5, 200, 0, 900, 0, 0, 100, 902 },
             Case { 6, 6, 0, -200, 701, 0, 0, 300, 702 },
         }) {
        SCOPED_TRACE(c.sample);
        ByteArray image;
        ASSERT_EQ(ReadRoland(images().image("disk.img"), image, kSampleParams + 48 * c.sample, kRolandSampleKind), 2);
        const int64_t record = section(image, 68);
        EXPECT_EQ(rolandAddress(image, record + 17), c.start);
        EXPECT_EQ(rolandAddress(image, record + 21), c.loop);
        EXPECT_EQ(rolandAddress(image, record + 25), c.end);
        if (c.loop2 != 0) {
            EXPECT_EQ(rolandAddress(image, record + 29), c.loop2);
            EXPECT_EQ(rolandAddress(image, record + 33), c.end2);
        }
        EXPECT_EQ(sampleWords(image, 0, c.words), pattern(c.seed, c.firstWord, c.words));
    }
}

TEST(RolandDisk, ASingleSampleKeepsItsEntryInTheHeader)
{
    ByteArray image;
    ASSERT_EQ(ReadRoland(images().image("disk.img"), image, kSampleParams + 48 * 3, kRolandSampleKind), 2);
    // As read: cluster 10, one cluster. In the list: cluster 1 of the image
    // (the header and two one-block sections take the first cluster).
    EXPECT_TRUE(nameAt(image, 0) == u"LOOPFAR");
    EXPECT_EQ(GetTwoIntel(image, 28), 10);
    EXPECT_EQ(GetTwoIntel(image, 30), 1);
    const int64_t list = section(image, 48);
    EXPECT_EQ(contents(image).at(static_cast<size_t>(list) + 16), 'D');
    EXPECT_EQ(GetTwoIntel(image, list + 28), 1);
    EXPECT_EQ(GetTwoIntel(image, list + 30), 1);
    EXPECT_EQ(GetTwoIntel(image, 84), 1);
    EXPECT_EQ(section(image, 72), 9216);
    EXPECT_EQ(image.size(), 9216u + 9216u);
}

TEST(RolandDisk, PartialsPatchesAndPerformancesAskedDirectly)
{
    // Partial 5 shares its block with partial 4: its own record comes.
    ByteArray partial;
    ASSERT_EQ(ReadRoland(images().image("disk.img"), partial, kPartialParams + 128 * 5, kRolandPartialKind), 2);
    EXPECT_TRUE(nameAt(partial, 0) == u"P5");
    EXPECT_EQ(GetFourIntel(partial, 44), 0) << "the top partial's list stays empty";
    const int64_t record = section(partial, 64);
    EXPECT_TRUE(nameAt(partial, record) == u"P5");
    EXPECT_EQ(GetTwoIntel(partial, record + 16), 0);
    EXPECT_EQ(GetTwoIntel(partial, record + 32), 1);
    EXPECT_EQ(GetTwoIntel(partial, 84), 2);
    EXPECT_EQ(sampleWords(partial, 1, 902), pattern(5, 100, 902)) << "MODE0SL, copied from its loop start";

    ByteArray performance;
    ASSERT_EQ(ReadRoland(images().image("disk.img"), performance, kPerformanceParams + 512 * 2, kRolandPerformanceKind),
        2);
    EXPECT_TRUE(nameAt(performance, 0) == u"PERF X");
    EXPECT_EQ(GetFourIntel(performance, 36), 0);
    EXPECT_EQ(GetTwoIntel(performance, 78), 1);
    EXPECT_EQ(GetTwoIntel(performance, 80), 2);

    // Its parts: 0 and 1 on, 2 off (values 1 to 7 left as they were).
    std::vector<int32_t> table(48 * 2, 7);
    std::vector<int32_t> values(32 * 8, 99);
    std::vector<int32_t> list = { 42 };
    int32_t count = -1;
    EXPECT_EQ(GetRolandPerformanceParts(performance, table.data(), 2, values.data(), list, count, 0), 0);
    EXPECT_EQ(table[0], -1);
    EXPECT_EQ(table[1], 7);
    EXPECT_EQ(table[94], -1);
    EXPECT_EQ(count, 2);
    EXPECT_THAT(list, ElementsAre(0, 1));
    EXPECT_THAT(std::vector<int32_t>(values.begin(), values.begin() + 8), ElementsAre(0, 11, 12, 10, 1, 5, 13, 14));
    EXPECT_EQ(values[8], 1);
    EXPECT_EQ(values[8 + 3], 11) << "part 1 takes the low nibble";
    EXPECT_THAT(std::vector<int32_t>(values.begin() + 16, values.begin() + 24), ElementsAre(0, 99, 99, 99, 99, 99, 99, 99));
    EXPECT_EQ(values[24], -1);

    // Not a performance at the top: only the table and the list.
    std::vector<int32_t> untouched(32 * 8, 99);
    GetRolandPerformanceParts(partial, table.data(), 2, untouched.data(), list, count, 0);
    EXPECT_EQ(untouched, std::vector<int32_t>(32 * 8, 99));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(list.empty());
}

TEST(RolandDisk, AFailedReadIsNotAnImage)
{
    ByteArray image = make({ 1, 2, 3 });
    EXPECT_EQ(ReadRoland(images().image("missing.img"), image, kVolumeParams, kRolandVolumeKind), 1);
    EXPECT_TRUE(image.empty());
    // Three samples of 16,777,216 words pass the 36,000,000 words gathered.
    EXPECT_EQ(ReadRoland(images().image("huge.img"), image, kPartialParams, kRolandPartialKind), 1);
    EXPECT_TRUE(image.empty());
    // Object numbers the disk cannot hold name nothing.
    EXPECT_EQ(ReadRoland(images().image("disk.img"), image, kPartialParams + 128 * 4096, kRolandPartialKind), 1);
    EXPECT_EQ(ReadRoland(images().image("disk.img"), image, kSampleParams - 48, kRolandSampleKind), 1);
}

} // namespace
} // namespace morvex::test
