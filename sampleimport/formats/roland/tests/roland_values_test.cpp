// The Roland value tables, 12-bit unpacking, the S-50 patch rewrite, the
// cluster totals of an object image and the run-by-run cluster reads.

#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/formats/roland/tests/roland_images.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/counting_drive_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

TEST(RolandValues, RatesAndLevels)
{
    struct Case {
        int32_t code, hz;
    };
    for (const Case& c : { Case { 0, 48000 }, Case { 1, 44100 }, Case { 2, 24000 }, Case { 3, 22050 },
             Case { 4, 30000 }, Case { 5, 15000 }, Case { 6, 32000 }, Case { 7, 16000 }, Case { 8, 44100 },
             Case { -1, 44100 }, Case { 255, 44100 } })
        EXPECT_EQ(GetRolandSampleRate(c.code), c.hz) << c.code;

    struct Level {
        int32_t level;
        float db;
    };
    for (const Level& c : { Level { 200, 0.0f }, Level { -5, -96.0f }, Level { 57, -10.75f }, Level { 56, -10.0f },
             Level { 1, -60.0f }, Level { 102, -2.8f }, Level { 103, -2.8f }, Level { 126, -0.1f } })
        EXPECT_FLOAT_EQ(GetRolandLevelDB(&c.level), c.db) << c.level;
}

TEST(RolandValues, TwelveBitSamplesUnpackToWords)
{
    const uint8_t group[] = { 0xAB, 0xCD, 0xEF };
    EXPECT_EQ(UnpackTwelveBitPair(group), 0xEFD0ABC0u);

    // Two whole groups of 7 bytes: 8 bytes of words, 4 zero bytes for the
    // seventh byte, then zeros to a cluster.
    ByteArray packed = make({ 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78 });
    Unpack12Bit(packed);
    ASSERT_EQ(packed.size(), 9216u);
    const Bytes all = contents(packed);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 12), (Bytes { 0xC0, 0xAB, 0xD0, 0xEF, 0x30, 0x12, 0x40, 0x56, 0, 0, 0, 0 }));
    EXPECT_EQ(std::count(all.begin() + 12, all.end(), 0), 9216 - 12);

    ByteArray empty;
    UnpackTwelveBitSamples(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(RolandValues, S50PatchBecomesTheS550Form)
{
    ByteArray record;
    record.Allocate(512);
    for (uint64_t k = 0; k < 512; ++k)
        record[k] = static_cast<uint8_t>(k % 40);
    ConvertS50Patch(record);
    ASSERT_EQ(record.size(), 256u);
    const Bytes out = contents(record);
    for (int k = 0; k <= 16; ++k)
        EXPECT_EQ(out[static_cast<size_t>(k)], k % 40) << k;
    for (int k = 17; k <= 25; ++k)
        EXPECT_EQ(out[static_cast<size_t>(k)], 0xDF) << k;
    // Bytes 26 .. 243 from 50 .. 267: below 31 as they are, else 0xDF; the
    // rule comes last, so 235 .. 243 are from it too.
    for (int k = 26; k <= 243; ++k) {
        const int source = (k + 24) % 40;
        EXPECT_EQ(out[static_cast<size_t>(k)], source < 31 ? source : 0xDF) << k;
    }
    for (int k = 244; k <= 255; ++k)
        EXPECT_EQ(out[static_cast<size_t>(k)], (k + 61) % 40) << k;
}

TEST(RolandValues, KeyBytesBecomeSlots)
{
    ByteArray record;
    record.Allocate(512);
    record[256 + 32] = 0xFE;
    record[256 + 33] = 5;
    record[300] = 9;
    const int32_t mode = 256;
    ByteArray kept = record;
    ConvertRolandKeyBytes(kept, 1, &mode);
    EXPECT_EQ(contents(kept), contents(record)) << "a set state flag leaves the record";

    ConvertRolandKeyBytes(record, 0, &mode);
    EXPECT_EQ(record[32], 0xFE);
    EXPECT_EQ(record[44], 9) << "bytes 256 .. 511 moved down";
    EXPECT_EQ(GetTwoIntel(record, 256), 0xFFFE);
    EXPECT_EQ(GetTwoIntel(record, 258), 5);
    EXPECT_EQ(GetTwoIntel(record, 256 + 2 * 12), 9);
    EXPECT_EQ(record[511], 0);
}

TEST(RolandValues, ClusterTotalsOfAnImage)
{
    // Blocks: 1 patch list, 2 partial list, 3 performance records, 4 patch
    // records, 5 performance list, 6 partial records, 7 sample list.
    ByteArray image;
    image.Allocate(8 * 512);
    for (const auto& [pointer, block] : { std::pair { 0x24, 5 }, { 0x28, 1 }, { 0x2C, 2 }, { 0x30, 7 }, { 0x38, 3 },
             { 0x3C, 4 }, { 0x40, 6 } })
        SetFourIntel(image, pointer, block);
    SetTwoIntel(image, 0x4E, 1);
    SetTwoIntel(image, 0x50, 1);
    SetTwoIntel(image, 0x52, 1);
    SetTwoIntel(image, 2 * 512 + 32 * 5 + 30, 7);
    SetTwoIntel(image, 7 * 512 + 32 * 2 + 30, 3);
    SetTwoIntel(image, 7 * 512 + 32 * 3 + 30, 4);
    // Partial 0 names samples 2, none, 2 and 3: repeats count.
    for (const auto& [slot, sample] : { std::pair { 0, 2 }, { 1, -1 }, { 2, 2 }, { 3, 3 } })
        SetTwoIntel(image, 6 * 512 + 16 + 16 * slot, sample);
    // Patch 0 names partial 5 in all 88 slots: counted once.
    for (int n = 0; n < 88; ++n)
        SetTwoIntel(image, 4 * 512 + 256 + 2 * n, 5);
    // Performance 0 names patch 0 in all 32 parts: counted 32 times.
    SumRolandClusterCounts(image);
    EXPECT_EQ(GetTwoIntel(image, 2 * 512 + 30), 10);
    EXPECT_EQ(GetTwoIntel(image, 1 * 512 + 30), 7);
    EXPECT_EQ(GetTwoIntel(image, 5 * 512 + 30), 32 * 7);
}

TEST(RolandValues, SegmentRunsAreReadOnceEach)
{
    const RolandImages images(R"([{"out": "disk.img", "samples": [
        {"n": 0, "name": "A", "clusters": [6, 7], "seed": 2},
        {"n": 1, "name": "B", "clusters": [11], "seed": 4}]}])");
    const zt::TempDir devices;
    std::filesystem::copy_file(images.path("disk.img"), devices / "sr3");
    SetCdDeviceFolders(u16(devices.path()), u16(devices.path()));
    CountingReader reader;

    // List entries 4, 5, 6 are clusters 6 to 8 (blocks 5,620 to 5,673), 9
    // is cluster 11 (from block 5,710).
    ByteArray out;
    EXPECT_EQ(ReadRolandSegments(u"3", { 4, 5, 6, 9 }, 4, out), 2);
    SetCdDeviceFolders(u"", u"");
    ASSERT_EQ(reader.reads.size(), 2u);
    EXPECT_LE(reader.reads[0].first, 5620 * 512);
    EXPECT_GE(reader.reads[0].first + static_cast<int64_t>(reader.reads[0].second), 5674 * 512);
    EXPECT_LT(reader.reads[0].first + static_cast<int64_t>(reader.reads[0].second), 5710 * 512);
    EXPECT_LE(reader.reads[1].first, 5710 * 512);
    EXPECT_GT(reader.reads[1].first, 5674 * 512);
    ASSERT_EQ(out.size(), 36864u);
    for (const auto& [word, value] : { std::pair { 0, rolandWord(2, 0) }, { 4608, rolandWord(2, 4608) },
             { 9215, rolandWord(2, 9215) }, { 9216, 0 }, { 3 * 4608, rolandWord(4, 0) },
             { 4 * 4608 - 1, rolandWord(4, 4607) } })
        EXPECT_EQ(GetTwoIntel(out, 2 * word), value) << word;

    // The count is cut to the list; a missing medium is a failed read.
    EXPECT_EQ(ReadS50SampleSegments(images.image("disk.img"), { 4 }, 3, out), 2);
    EXPECT_EQ(out.size(), 9216u);
    EXPECT_EQ(ReadS50SampleSegments(images.image("gone.img"), { 4 }, 1, out), 1);
}

} // namespace
} // namespace morvex::test
