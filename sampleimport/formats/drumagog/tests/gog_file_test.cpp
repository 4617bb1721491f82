// Drumagog sample sets of both versions built from their byte layout: the
// counts, the data offsets and lengths, the velocity ranges from levels
// and layer thresholds, and header values outside the tables.

#include "sampleimport/formats/drumagog/gog_file.h"
#include "sampleimport/formats/drumagog/tests/gog_builder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

using test::GogSample;

// The -1 defaults lie outside the expected results, so a test can tell a value the reader set from
// one it left alone.
struct GogResult {
    CWAVFileInfo info;
    int32_t position = -1;
    int32_t hand = -1;
};

// The empty path is never needed because `bytes` is already filled. dataOffset starts at -1 for
// the same reason as the position and the hand: 0 could pass for a result.
GogResult describe(ByteArray& bytes, int32_t index)
{
    GogResult r;
    r.info.dataOffset = -1;
    GetGOGSampleInfo(u"", bytes, index, r.info, r.position, r.hand);
    return r;
}

TEST(Drumagog, VersionOneLayoutAndLevels)
{
    // The fields are name, size, bits, channels, level and position. The positions 1, 4, 2, 3 are
    // out of order on purpose of the count below, which must still be 4.
    ByteArray bytes = test::make(test::gogVersion1({
        { "Kick  ", 1000, 16, 2, 0, 1 },
        { "Snare", 300, 24, 1, 5799, 4 },
        { "Hat", 64, 8, 1, 10310, 2 },
        { "Tom", 10, 16, 1, 32767, 3 },
    }));
    int32_t version = GetGogVersion(bytes);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(GetGognumSamples(bytes, version), 4);
    EXPECT_EQ(GetGognumPositions(bytes, version), 4);
    EXPECT_EQ(GetGognumHands(bytes, version), 1);

    const GogResult kick = describe(bytes, 0);
    // The two trailing spaces of the stored name are dropped.
    EXPECT_EQ(kick.info.name, u"Kick");
    EXPECT_EQ(kick.info.dataOffset, 5184);
    EXPECT_EQ(kick.info.dataBytes, 2000); // 500 frames of 16-bit stereo
    EXPECT_EQ(kick.info.sampleEnd, 499);
    EXPECT_EQ(kick.info.channels, 2);
    EXPECT_EQ(kick.info.sampleRate, 44100);
    EXPECT_EQ(kick.position, 1);
    EXPECT_EQ(kick.hand, 0);
    const GogResult hat = describe(bytes, 2);
    // Offsets add up the data of the samples before: Kick takes 2000 bytes, and Snare has 300 / 2
    // = 150 mono frames of 3 bytes, so Hat starts at 7634.
    EXPECT_EQ(hat.info.dataOffset, 5184 + 2000 + 150 * 3);
    EXPECT_EQ(hat.info.dataBytes, 32);
    EXPECT_EQ(hat.info.bitsPerSample, 8);

    // The level does not map to velocity in proportion: 5799 is about 18% of 32767 and still gives
    // 107.
    const int32_t levels[] = { 0, 107, 114, 127 };
    for (int32_t k = 0; k < 4; ++k) {
        const GogResult r = describe(bytes, k);
        EXPECT_EQ(r.info.lowVelocity, 0) << k;
        EXPECT_EQ(r.info.highVelocity, levels[k]) << k;
    }
}

TEST(Drumagog, VersionTwoLayersAndHands)
{
    std::vector<GogSample> samples {
        { "Soft", 200, 16, 2, 0, 1, 0 },
        { "Mid", 100, 16, 1, 0, 2, 2 },
        { "Hard", 100, 24, 1, 0, 3, 0 },
    };
    // Each threshold is the lower edge of its layer, so the second one sets the top of layer 1 and
    // the third the top of layer 2.
    ByteArray bytes = test::make(test::gogVersion2(samples, { 0.0f, 0.2857143f, 0.5714286f }));
    int32_t version = GetGogVersion(bytes);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(GetGognumSamples(bytes, version), 3);
    EXPECT_EQ(GetGognumPositions(bytes, version), 3);
    EXPECT_EQ(GetGognumHands(bytes, version), 2);

    struct Range {
        int32_t low, high;
    };
    // Neighbouring ranges must meet without a gap or an overlap: 62 and 63, 121 and 122.
    const Range ranges[] = { { 0, 62 }, { 63, 121 }, { 122, 127 } };
    for (int32_t k = 0; k < 3; ++k) {
        const GogResult r = describe(bytes, k);
        EXPECT_EQ(r.info.lowVelocity, ranges[k].low) << k;
        EXPECT_EQ(r.info.highVelocity, ranges[k].high) << k;
        EXPECT_EQ(r.position, k + 1);
    }
    const GogResult mid = describe(bytes, 1);
    // Version 2 sizes count frames × channels, so Soft's 200 values of 2 bytes take 400 bytes,
    // although it is stereo with only 100 frames.
    EXPECT_EQ(mid.info.dataOffset, 36579 + 400);
    EXPECT_EQ(mid.info.dataBytes, 200);
    EXPECT_EQ(mid.info.sampleEnd, 99);
    EXPECT_EQ(mid.info.loopEnd, 99);
    EXPECT_EQ(mid.hand, 2);

    // Thresholds of 0.42 and above 1.0 for the top of layer 1.
    for (const auto& [threshold, high] : { std::pair { 0.42f, 117 }, std::pair { 1.5f, 127 } }) {
        ByteArray two = test::make(test::gogVersion2({ samples[0], samples[1] }, { 0.0f, threshold }));
        EXPECT_EQ(describe(two, 0).info.highVelocity, high) << threshold;
    }
    // One layer: every sample covers 0 .. 127.
    ByteArray one = test::make(test::gogVersion2({ samples[1] }, { 0.5f }));
    // The sample still names layer 2 and the only threshold is 0.5; with a single layer neither
    // may narrow the range.
    const GogResult single = describe(one, 0);
    EXPECT_EQ(single.info.lowVelocity, 0);
    EXPECT_EQ(single.info.highVelocity, 127);
}

TEST(Drumagog, ValuesOutsideTheTablesAreRefusedOrClamped)
{
    // Layer bytes 0 and 9 of three layers, a hand of 7, no channels, a
    // negative level and a negative layer count.
    std::vector<GogSample> samples {
        { "Zero", 100, 16, 1, 0, 0, 7 },
        { "High", 100, 16, 0, 0, 9, 1 },
    };
    ByteArray bytes = test::make(test::gogVersion2(samples, { 0.0f, 0.2857143f, 0.5714286f }));
    // Layer 0 is raised to 1 and hand 7 lowered to 2, and the velocity range follows the clamped
    // layer.
    const GogResult zero = describe(bytes, 0);
    EXPECT_EQ(zero.position, 1);
    EXPECT_EQ(zero.info.highVelocity, 62);
    EXPECT_EQ(zero.hand, 2);
    // Layer 9 falls back to the last of the three layers. With no channels the sample has no data,
    // yet its offset still counts the 200 bytes of the sample before it.
    const GogResult high = describe(bytes, 1);
    EXPECT_EQ(high.position, 3);
    EXPECT_EQ(high.info.lowVelocity, 122);
    EXPECT_EQ(high.info.dataBytes, 0);
    EXPECT_EQ(high.info.dataOffset, 36579 + 200);
    EXPECT_EQ(GetGognumHands(bytes, 2), 1); // the hand of 7 is not counted

    // An index at or past the count, or below 0, sets only the offset.
    for (int32_t index : { 2, 500, -1 }) {
        // The position keeps the -1 from `describe`, which shows that the reader stopped before
        // the sample's fields.
        const GogResult r = describe(bytes, index);
        EXPECT_EQ(r.info.dataOffset, 36579) << index;
        EXPECT_EQ(r.position, -1) << index;
    }

    // Serves only to patch single fields: its bytes are replaced by a finished one-sample set, and
    // `put` then overwrites the counts.
    test::GogBytes negative(2);
    negative.bytes = test::gogVersion2({ samples[0] }, {});
    negative.put(366, 0xFFFF, 2); // -1 samples
    ByteArray none = test::make(negative.bytes);
    EXPECT_EQ(GetGognumSamples(none, 2), 0);
    EXPECT_EQ(GetGognumPositions(none, 2), 0);
    // The sample count must be valid again, or index 0 would be refused before the layer count
    // matters.
    negative.put(366, 1, 2);
    negative.put(368, 0xFFFE, 2); // -2 layers
    ByteArray layers = test::make(negative.bytes);
    EXPECT_EQ(describe(layers, 0).info.highVelocity, 127);

    // -500 is stored as the 16-bit pattern 0xFE0C. Read as unsigned it would be 65036, far above
    // the level that gives 127, so the expected 0 checks the sign.
    ByteArray quiet = test::make(test::gogVersion1({ { "Q", 100, 16, 1, -500, 0 } }));
    EXPECT_EQ(describe(quiet, 0).info.highVelocity, 0);

    // An unknown version differs from a bad index: not even the data offset is set.
    ByteArray other = test::make(std::vector<uint8_t>(100, 'x'));
    EXPECT_EQ(GetGogVersion(other), 0);
    EXPECT_EQ(GetGognumSamples(other, 0), 0);
    const GogResult untouched = describe(other, 0);
    EXPECT_EQ(untouched.info.dataOffset, -1);
}

TEST(Drumagog, EmptyArrayLoadsTheHeaderOnce)
{
    zt::TempDir folder;
    std::vector<uint8_t> file = test::gogVersion1({ { "Kick", 8, 16, 1, 0, 0 } });
    // The extra 5000 bytes stand for sample data; the size check below proves that just the header
    // is loaded.
    file.resize(file.size() + 5000, 0x55);
    zt::writeFile(folder / "kit.gog", file);
    ByteArray bytes;
    CWAVFileInfo info;
    int32_t position = 0, hand = 0;
    GetGOGSampleInfo(test::u16(folder / "kit.gog"), bytes, 0, info, position, hand);
    EXPECT_EQ(bytes.size(), 36579u);
    EXPECT_EQ(info.name, u"Kick");
    // A filled array is used as it is.
    bytes.data()[368] = 'Z';
    // Byte 367 holds the name's length, so 368 is its first letter. The changed letter and the
    // missing file together prove that the name comes from the array and not from the disk.
    GetGOGSampleInfo(test::u16(folder / "missing.gog"), bytes, 0, info, position, hand);
    EXPECT_EQ(info.name, u"Zick");
}

} // namespace
} // namespace morvex
