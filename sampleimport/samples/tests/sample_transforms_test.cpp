/*
 * Feeds small hand-made byte arrays to the sample transforms and compares the results byte by
 * byte. The source values are mostly running numbers, so a failure shows directly which byte went
 * where. Most transforms rewrite the array they are given, which is why the tests build fresh data
 * before nearly each call. The last tests go through ExtractSampleData, which picks swapping,
 * interleaving or splitting from the file types and a CWAVFileInfo filled in by dataInfo. Short,
 * oversized or unknown input is expected to give silence, a cut or no change.
 */
#include "sampleimport/samples/sample_transforms.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace morvex {
namespace {

using test::make;
using test::contents;
using Bytes = std::vector<uint8_t>;

struct InterleaveCase {
    int32_t bits;
    // The cases fit a set of bits: 1 swaps the bytes of the left samples, 2 those of the right,
    // and 4 puts the right data after the left instead of interleaving. Thus 7 swaps both and
    // appends.
    int32_t mode;
    Bytes left;
    Bytes right;
    // Twice the length of the left data in each case, even where the right data is shorter.
    Bytes expected;
};

TEST(SampleTransforms, InterleaveModes)
{
    const InterleaveCase cases[] = {
        {16, 0, {1, 2, 3, 4}, {0xA, 0xB, 0xC, 0xD}, {1, 2, 0xA, 0xB, 3, 4, 0xC, 0xD}},
        {16, 3, {1, 2, 3, 4}, {0xA, 0xB, 0xC, 0xD}, {2, 1, 0xB, 0xA, 4, 3, 0xD, 0xC}},
        {16, 4, {1, 2, 3, 4}, {0xA, 0xB, 0xC, 0xD}, {1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD}},
        {16, 7, {1, 2, 3, 4}, {0xA, 0xB, 0xC, 0xD}, {2, 1, 4, 3, 0xB, 0xA, 0xD, 0xC}},
        {8, 3, {1, 2}, {0xA, 0xB}, {1, 0xA, 2, 0xB}},
        {24, 2, {1, 2, 3}, {4, 5, 6}, {1, 2, 3, 6, 5, 4}},
        // A swap mode on a width it cannot handle leaves the left data and zeros.
        {12, 3, {1, 2}, {3, 4}, {1, 2, 0, 0}},
        // A shorter right array reads as silence, never past its end.
        {16, 0, {1, 2, 3, 4}, {0xA, 0xB}, {1, 2, 0xA, 0xB, 3, 4, 0, 0}},
    };
    for (const InterleaveCase& c : cases) {
        // Interleave writes its result into the left array, so each case works on its own copy.
        ByteArray left = make(c.left);
        Interleave(left, make(c.right), c.bits, c.mode);
        EXPECT_EQ(contents(left), c.expected) << "bits " << c.bits << " mode " << c.mode;
    }
}

TEST(SampleTransforms, SplitStereoBothForms)
{
    // Two 24-bit frames: L0 R0 L1 R1, and a partial frame that is ignored.
    const Bytes interleaved = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ByteArray data = make(interleaved);
    ByteArray right;
    // The left channel stays in data, which shrinks to it, and the right goes to its own array. A
    // stereo frame is 6 bytes here, so 13 bytes hold two frames and byte 13 is dropped.
    SplitStereo(data, right, 24, 0);
    EXPECT_EQ(contents(data), (Bytes{1, 2, 3, 7, 8, 9}));
    EXPECT_EQ(contents(right), (Bytes{4, 5, 6, 10, 11, 12}));

    data = make({1, 2, 3, 4, 5, 6, 7, 8});
    // Mode 2 swaps only the right channel. The array still holds six bytes from the call before,
    // so this also checks that old content is replaced.
    SplitStereo(data, right, 16, 2);
    EXPECT_EQ(contents(data), (Bytes{1, 2, 5, 6}));
    EXPECT_EQ(contents(right), (Bytes{4, 3, 8, 7}));

    data = make({1, 2, 3, 4, 5, 6, 7, 8});
    // In place, the array keeps its size: the left samples fill the first half and the right ones
    // the second.
    SplitStereoInPlace(data, 16, 0);
    EXPECT_EQ(contents(data), (Bytes{1, 2, 5, 6, 3, 4, 7, 8}));
    data = make({1, 2, 3, 4, 5, 6, 7, 8});
    SplitStereoInPlace(data, 16, 1);
    EXPECT_EQ(contents(data), (Bytes{2, 1, 6, 5, 3, 4, 7, 8}));
    data = make({1, 2, 3, 4, 5, 6, 7, 8});
    SplitStereoInPlace(data, 16, 2);
    EXPECT_EQ(contents(data), (Bytes{1, 2, 5, 6, 4, 3, 8, 7}));
}

TEST(SampleTransforms, WidthConversions)
{
    ByteArray data = make({0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x02});
    // Order 0 is little-endian, so the new low byte goes in front: FF FF 7F becomes 00 FF FF 7F.
    // Eight bytes hold two whole samples, and the last two bytes are dropped.
    Convert24To32(data, 0, 0);
    EXPECT_EQ(contents(data), (Bytes{0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80}));
    data = make({0x7F, 0xFF, 0xFF});
    // Big-endian on both sides puts the zero byte last instead.
    Convert24To32(data, 1, 1);
    EXPECT_EQ(contents(data), (Bytes{0x7F, 0xFF, 0xFF, 0}));
    data = make({0x7F, 0xFF, 0xFF});
    // An unknown source order still widens the array, but to silence.
    Convert24To32(data, 2, 0);
    EXPECT_EQ(contents(data), (Bytes{0, 0, 0, 0}));

    // Copies the floats in the machine's own byte order, which agrees with order 0 below on a
    // little-endian host.
    auto floats = [](std::initializer_list<float> values) {
        Bytes bytes;
        for (float f : values) {
            uint8_t raw[4];
            std::memcpy(raw, &f, 4);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
        return bytes;
    };
    data = make(floats({1.0f, -1.0f, 0.5f}));
    // 1.0 is clipped to 0x7FFFFF, -1.0 is exactly 0x800000, and 0.5 is 0x400000, each stored low
    // byte first.
    ConvertFloatTo24(data, 0, 0);
    EXPECT_EQ(contents(data), (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40}));
    data = make(floats({0.5f}));
    ConvertFloatTo24(data, 0, 1);
    EXPECT_EQ(contents(data), (Bytes{0x40, 0x00, 0x00}));
    data = make(floats({0.5f, 0.25f}));
    ConvertFloatTo24(data, 5, 0);
    EXPECT_EQ(data.size(), 6u) << "unknown orders still cut the array";

    data = make({0x80, 0x00, 0xFF});
    // Unsigned input is centred on 0x80: subtracting 128 gives the high byte, so 0x80 becomes 0,
    // 0x00 becomes 0x8000 and 0xFF becomes 0x7F00.
    Convert8To16(data, 0, false);
    EXPECT_EQ(contents(data), (Bytes{0x00, 0x00, 0x00, 0x80, 0x00, 0x7F}));
    data = make({0x80, 0x7F});
    // Here the byte is kept as it is and stored first, with a zero after it.
    Convert8To16(data, 1, true);
    EXPECT_EQ(contents(data), (Bytes{0x80, 0x00, 0x7F, 0x00}));
}

TEST(SampleTransforms, UnrollAlternatingLoopMirrorsWithoutRepeatedTurns)
{
    // 25 mono frames whose value is their index; everything after 19 is dropped.
    Bytes frames;
    for (int i = 0; i < 25; ++i) {
        frames.push_back(static_cast<uint8_t>(i));
        frames.push_back(0);
    }
    ByteArray data = make(frames);
    int32_t loopEnd = 19;
    // The loop end is inclusive, and frames 18 down to 11 are added after 19. Frame 19 is not
    // doubled at the turn, and 10 is left out because the jump back to the loop start plays it.
    // That makes 19 + 8 = 27 the new end.
    UnrollAlternatingLoop(data, 10, loopEnd, 1);
    EXPECT_EQ(loopEnd, 27);
    ASSERT_EQ(data.size(), 28u * 2);
    for (int i = 0; i <= 19; ++i)
        EXPECT_EQ(data[2 * i], i);
    // The mirror rule in numbers: frame 20 holds 38 - 20 = 18 and frame 27 holds 11.
    for (int i = 20; i <= 27; ++i)
        EXPECT_EQ(data[2 * i], 38 - i) << "frame " << i;

    // A loop reaching past the data reads silence; a reversed loop changes nothing.
    data = make({1, 0, 2, 0});
    loopEnd = 3;
    // Frames 2 and 3 are missing and read as 0, so the loop 1, 2, 0, 0 is followed by its inner
    // frames backwards, 0 and 2. Six frames result, with the end at 5.
    UnrollAlternatingLoop(data, 0, loopEnd, 1);
    EXPECT_EQ(contents(data), (Bytes{1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(loopEnd, 5);
    loopEnd = 1;
    UnrollAlternatingLoop(data, 4, loopEnd, 1);
    EXPECT_EQ(loopEnd, 1);
    EXPECT_EQ(data.size(), 12u);
}

// A Roland tone record (48 bytes) at 0 and 16-bit words 0..count-1 (value =
// index) at 48.
ByteArray rolandSource(int32_t s, int32_t l, int32_t e, int32_t mode, int32_t words)
{
    Bytes bytes(48, 0);
    // The record's positions are 24-bit little-endian numbers.
    auto put24 = [&](size_t at, int32_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        bytes[at + 2] = static_cast<uint8_t>(v >> 16);
    };
    put24(17, s);
    put24(21, l);
    put24(25, e);
    put24(33, e);
    // A marker right behind the 3-byte end field; it would be lost if the renderer wrote four
    // bytes there.
    bytes[28] = 0x5A;
    bytes[36] = static_cast<uint8_t>(mode);
    for (int32_t i = 0; i < words; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
        bytes.push_back(0);
    }
    return make(bytes);
}

std::vector<int> wordsOf(const ByteArray& out)
{
    std::vector<int> words;
    // Comparing i + 1 with the size, rather than i with the size minus one, keeps an empty array
    // from wrapping the unsigned value.
    for (uint64_t i = 0; i + 1 < out.size(); i += 2)
        words.push_back(out[i] | (out[i + 1] << 8));
    return words;
}

TEST(SampleTransforms, RenderRolandLoopModes)
{
    int32_t start = 0, length = 0, loopLength = 0, end = 0;
    ByteArray source = rolandSource(0, 4, 8, 4, 12);
    ByteArray out;
    // The record is read at 0 and the words at 48. Mode 4 plays to the end word and back to the
    // loop point, 0..8 and then 7..4. The length counts bytes, 26 here, while the end and loop
    // length count words.
    RenderRolandLoop(source, out, 0, 48, start, length, loopLength, end, 0);
    EXPECT_EQ(wordsOf(out), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4}));
    EXPECT_EQ(end, 2 * 8 - 4 - 3);
    EXPECT_EQ(loopLength, end - 4);
    EXPECT_EQ(length, static_cast<int32_t>(out.size()));
    // The new end is also written back into the source record, so each case below builds a new
    // source.
    EXPECT_EQ(source[25], end);
    EXPECT_EQ(source[28], 0x5A) << "the byte after the 3-byte end keeps its value";

    // Start after the loop point: S..E, E-1..L, L..E; the record is rebased.
    source = rolandSource(6, 4, 8, 4, 12);
    RenderRolandLoop(source, out, 0, 48, start, length, loopLength, end, 0);
    EXPECT_EQ(wordsOf(out), (std::vector<int>{6, 7, 8, 7, 6, 5, 4, 4, 5, 6, 7, 8}));
    EXPECT_EQ(start, 0);
    // 11 is the index of the last of the 12 rendered words. The loop point moves to index 3, the
    // first word after the turn, and the loop covers 3 to 11, nine words.
    EXPECT_EQ(end, 8 - 6 - 1 + 2 * 5);
    EXPECT_EQ(source[21], 3);
    EXPECT_EQ(loopLength, end - 3 + 1);

    // Reverse mode reverses the source words in place; nothing is rendered.
    source = rolandSource(0, 1, 3, 6, 4);
    RenderRolandLoop(source, out, 0, 48, start, length, loopLength, end, 0);
    // With nothing rendered out is not empty, so its size alone does not tell whether a loop was
    // written.
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(loopLength, 1);
    EXPECT_EQ(test::slice(source, 48, 8), (Bytes{3, 0, 2, 0, 1, 0, 0, 0}));

    // A flag or another mode renders nothing.
    source = rolandSource(0, 4, 8, 4, 12);
    RenderRolandLoop(source, out, 0, 48, start, length, loopLength, end, 1);
    EXPECT_EQ(out.size(), 12u);
    // With the flag set, the end is 8 - 1 = 7 and the loop length 7 - 4 = 3.
    EXPECT_EQ(end, 7);
    EXPECT_EQ(loopLength, 3);

    // A short source: the missing words are silence, nothing is read past it.
    source = rolandSource(0, 4, 8, 4, 6);
    RenderRolandLoop(source, out, 0, 48, start, length, loopLength, end, 0);
    // Words 6, 7 and 8 are missing, so the turn is silent in both directions: five zeros, then 5
    // and 4 on the way back.
    EXPECT_EQ(wordsOf(out), (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 5, 4}));
}

CWAVFileInfo dataInfo(int32_t channels, int32_t bits, int32_t offset, int32_t bytes, int32_t order)
{
    CWAVFileInfo info;
    info.channels = channels;
    info.bitsPerSample = bits;
    info.dataOffset = offset;
    info.dataBytes = bytes;
    // spare2 carries the byte order of the data, 1 for little-endian and 2 for big-endian.
    info.spare2 = order;
    return info;
}

TEST(SampleTransforms, ExtractSampleDataByType)
{
    // The leading 0xEE lies before the data offset of 1 and would appear in a result that ignored
    // the offset.
    const ByteArray source = make({0xEE, 1, 2, 3, 4, 5, 6, 7, 8});
    ByteArray out, right;

    // Big-endian data into WAV are swapped; little-endian into AIFF too.
    ExtractSampleData(199, 198, source, out, right, dataInfo(1, 16, 1, 4, 2), false);
    EXPECT_EQ(contents(out), (Bytes{2, 1, 4, 3}));
    ExtractSampleData(198, 199, source, out, right, dataInfo(1, 16, 1, 4, 1), false);
    EXPECT_EQ(contents(out), (Bytes{2, 1, 4, 3}));
    ExtractSampleData(198, 198, source, out, right, dataInfo(1, 16, 1, 4, 1), false);
    EXPECT_EQ(contents(out), (Bytes{1, 2, 3, 4}));

    // Planar ".snd" stereo is interleaved unless split.
    ExtractSampleData(240, 198, source, out, right, dataInfo(2, 16, 1, 8, 1), false);
    // The first four bytes are the left channel and the last four the right, so the frames pair 1,
    // 2 with 5, 6.
    EXPECT_EQ(contents(out), (Bytes{1, 2, 5, 6, 3, 4, 7, 8}));
    EXPECT_TRUE(right.empty());
    ExtractSampleData(240, 198, source, out, right, dataInfo(2, 16, 1, 8, 2), true);
    EXPECT_EQ(contents(out), (Bytes{2, 1, 4, 3}));
    EXPECT_EQ(contents(right), (Bytes{6, 5, 8, 7}));

    // Interleaved stereo split.
    ExtractSampleData(198, 198, source, out, right, dataInfo(2, 16, 1, 8, 1), true);
    EXPECT_EQ(contents(out), (Bytes{1, 2, 5, 6}));
    EXPECT_EQ(contents(right), (Bytes{3, 4, 7, 8}));

    // Stereo of an unlisted source type is silence.
    ExtractSampleData(500, 198, source, out, right, dataInfo(2, 16, 1, 8, 1), false);
    EXPECT_EQ(contents(out), Bytes(8, 0));

    // A data size past the source is cut to the bytes present.
    ExtractSampleData(198, 198, source, out, right, dataInfo(1, 16, 5, 1000, 1), false);
    // Nine source bytes less the offset of 5 leave four.
    EXPECT_EQ(contents(out), (Bytes{5, 6, 7, 8}));
}

TEST(SampleTransforms, ExtractSampleDataFromNamedFile)
{
    zt::TempDir dir;
    const auto path = dir / "data.raw";
    zt::writeFile(path, Bytes{9, 9, 0x10, 0x20, 0x30, 0x40});
    CWAVFileInfo info = dataInfo(1, 16, 2, 4, 2);
    const std::string narrow = path.string();
    // Widening char by char is correct only for plain ASCII paths.
    info.name = std::u16string(narrow.begin(), narrow.end());
    ByteArray out, right;
    // The source bytes are not read for file-backed types.
    ExtractSampleData(258, 198, make({1, 2, 3, 4, 5, 6}), out, right, info, false);
    EXPECT_EQ(contents(out), (Bytes{0x20, 0x10, 0x40, 0x30}));
}

} // namespace
} // namespace morvex
