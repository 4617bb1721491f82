/*
 * Checks the writer of compressed sample files stage by stage: prepareCompressedSampleSource turns
 * a sample's float values into padded integer channels, blockWidth picks the bits per delta,
 * encodeCompressedSample writes header, row table and blocks, and writeCompressedSample puts the
 * result into a file on disk. Where values matter, they are registered with TableServices before
 * the sample is prepared. Small inputs are compared with fixed bytes; longer random ones go
 * through a Python decoder and are compared bit for bit. Refused formats, short writes and paths
 * that cannot be opened must give error codes.
 */
#include "engine/samples/compressed_sample_writer.h"

#include "engine/files/byte_order.h"
#include "engine/files/file_mem.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/samples/playback_state.h"

#include "sample_writer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace {

using namespace writertest;
using QcwFormat = CompressedSampleFormat;

using engine_bytes::load16;
using engine_bytes::load32;

// The bytes a sample encodes to, through a memory file.
std::vector<uint8_t> encode(const BSample& sample)
{
    CompressedSampleSource source;
    // EXPECT does not stop the helper, so a failed step also shows up in the caller as wrong
    // bytes.
    EXPECT_EQ(prepareCompressedSampleSource(source, sample), QcwFormat::kOk);
    BFileMem file;
    EXPECT_EQ(file.setBuffer(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(encodeCompressedSample(source, file), QcwFormat::kOk);
    return {file.data(), file.data() + file.length()};
}

TEST(CompressedSampleWriterTest, OneFrameFileHasTheStatedLayout)
{
    TableServices services;
    auto sample = makeSample(BPath("one.wav"), 2, 44100, 1, 1);
    // One step of a 16-bit sample: the value becomes the integer 1.
    services.add(*sample, {1.0f / 32768.0f});
    const std::vector<uint8_t> bytes = encode(*sample);
    ASSERT_EQ(bytes.size(), 272u);
    const uint8_t* b = bytes.data();
    EXPECT_EQ(load32(b), 0xD69EA801u);
    EXPECT_EQ(load32(b + 4), 305u);
    EXPECT_EQ(load16(b + 8), 1);
    EXPECT_EQ(load16(b + 10), 16);
    EXPECT_EQ(load32(b + 12), 44100u);
    EXPECT_EQ(load32(b + 16), 1u); // the true frame count
    // The table lies at 120, the blocks at 120 + 2 x 4 = 128, and the block data is 144 bytes
    // long: a block header of 16 and 512 deltas of 2 bits.
    EXPECT_EQ(load32(b + 20), 120u);
    EXPECT_EQ(load32(b + 24), 128u);
    EXPECT_EQ(load32(b + 28), 144u);
    EXPECT_EQ(load32(b + 32), 0u);
    for (int i = 36; i < 120; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(load32(b + 120), 0u);
    EXPECT_EQ(load32(b + 124), 144u);
    EXPECT_EQ(load32(b + 128), 0x3E9A0C16u);
    // The block header keeps the first sample itself, and the deltas run on from it.
    EXPECT_EQ(int32_t(load32(b + 132)), 1);
    // A positive width means packed deltas. At width 2 a delta of -1 is binary 11, which gives the
    // 3 in the first data word.
    EXPECT_EQ(int16_t(load16(b + 136)), 2);
    EXPECT_EQ(load16(b + 138), 0);
    EXPECT_EQ(load32(b + 140), 0u);
    // The first delta, 0 - 1, in two bits; the rest are 0.
    EXPECT_EQ(load32(b + 144), 3u);
    for (size_t i = 148; i < bytes.size(); ++i)
        EXPECT_EQ(b[i], 0) << i;
}

TEST(CompressedSampleWriterTest, BlockWidthFollowsTheRangeRule)
{
    struct Case {
        const char* name;
        int32_t lo, hi, width;
    };
    // Width n covers -2^(n-1) to 2^(n-1) - 1, so the negative side reaches one further: -2 fits in
    // 2 bits, while 2 needs 3. Even a block of zeros gets width 2. 16383 is the largest value for
    // 15 bits, and -16385 is just below their smallest, -16384.
    const Case cases[] = {
        {"all zero", 0, 0, 2},           {"one", 0, 1, 2},
        {"minus two", -2, 0, 2},         {"two", 0, 2, 3},
        {"minus three", -3, 0, 3},       {"16383", 0, 16383, 15},
        {"16384", 0, 16384, 16},         {"-16385", -16385, 0, 16},
        {"int32 max", 0, INT32_MAX, 32}, {"int32 min", INT32_MIN, 0, 32},
    };
    for (const Case& c : cases) {
        // One block of 512 deltas. The two extremes lie far apart, so the width is right only if
        // the whole block is looked at.
        std::vector<int32_t> d(512, 0);
        d[10] = c.lo;
        d[300] = c.hi;
        EXPECT_EQ(blockWidth(d.data()), c.width) << c.name;
    }
}

TEST(CompressedSampleWriterTest, BlockKindsAndRowTable)
{
    TableServices services;
    // Row 0: 512 equal samples; row 1: a 16-bit jump of 16,384 (raw).
    auto sample = makeSample(BPath("rows.wav"), 2, 48000, 1, 1000);
    // 0.25 is 8,192 at 16 bits. From frame 512 on, even frames are 0 and odd ones 16,384.
    std::vector<float> frames(1000, 0.25f);
    for (int i = 512; i < 1000; ++i)
        frames[size_t(i)] = (i % 2 ? 16384.0f : 0.0f) / 32768.0f;
    services.add(*sample, frames);
    const std::vector<uint8_t> bytes = encode(*sample);
    const uint8_t* b = bytes.data();
    EXPECT_EQ(load32(b + 24), 132u); // three table entries
    // The entries at 120, 124 and 128 are row 0, row 1 and the end.
    const uint32_t row1 = load32(b + 124);
    const uint32_t total = load32(b + 128);
    // Equal samples have deltas of 0, so row 0 takes a 16-byte block header and 512 x 2 / 8 = 128
    // bytes.
    EXPECT_EQ(row1, 16u + 128u);
    // A delta of 16,384 needs 16 bits, as many as the sample itself. Packing would save nothing,
    // so the row holds 512 samples of 2 bytes.
    EXPECT_EQ(total, row1 + 16u + 1024u);
    EXPECT_EQ(load32(b + 28), total);
    EXPECT_EQ(bytes.size(), 132u + total);
    // The fall from 8,192 at frame 511 to 0 at frame 512 would need 14 bits. Width 2 shows that no
    // delta of row 0 leads into row 1.
    EXPECT_EQ(int16_t(load16(b + 132 + 8)), 2);
    // A negative width marks raw samples, and its amount is the bit depth.
    EXPECT_EQ(int16_t(load16(b + 132 + row1 + 8)), -16);
    // Raw samples in their low two bytes: 0, 16384, 0, ...
    EXPECT_EQ(load16(b + 132 + row1 + 16 + 2), 16384);
}

TEST(CompressedSampleWriterTest, FullScaleThirtyTwoBitIntegerIsTheLargestInt32)
{
    TableServices services;
    auto sample = makeSample(BPath("full.wav"), 4, 44100, 1, 2);
    // 1.0 scales to 2,147,483,648, one more than an int32_t can hold, so it has to be held at the
    // maximum; -1.0 fits exactly.
    services.add(*sample, {1.0f, -1.0f});
    CompressedSampleSource source;
    ASSERT_EQ(prepareCompressedSampleSource(source, *sample), QcwFormat::kOk);
    EXPECT_EQ(source.channels[0][0], INT32_MAX);
    EXPECT_EQ(source.channels[0][1], INT32_MIN);
    // Even two frames are padded to a full block.
    EXPECT_EQ(source.paddedFrameCount, 512);
    EXPECT_FALSE(source.isFloat);
}

TEST(CompressedSampleWriterTest, RefusesOtherDepths)
{
    TableServices services;
    for (int32_t code : {1, 21, 9}) {
        auto sample = makeSample(BPath("x.wav"), code, 44100, 1, 10);
        CompressedSampleSource source;
        EXPECT_EQ(prepareCompressedSampleSource(source, *sample), QcwFormat::kCannotEncode) << code;
    }
}

TEST(CompressedSampleWriterTest, WholeSampleArraysArePaddedAndARefusalKeepsTheOldOnes)
{
    TableServices services;
    auto sample = makeSample(BPath("whole.wav"), 2, 44100, 2, 1000);
    std::vector<float> frames;
    // Values are interleaved by frame: 0.5 goes to channel 0 and -0.25 to channel 1.
    for (int32_t i = 0; i < 1000; ++i) {
        frames.push_back(0.5f);
        frames.push_back(-0.25f);
    }
    services.add(*sample, frames);
    CompressedSampleSource source;
    ASSERT_EQ(loadWholeSampleChannels(source, *sample), 0);
    ASSERT_EQ(source.channels.size(), 2u);
    for (const auto& channel : source.channels) {
        ASSERT_EQ(channel.size(), 1024u);
        EXPECT_TRUE(std::all_of(channel.begin() + 1000, channel.end(), [](int32_t v) { return v == 0; }));
    }
    // Frame 999 is the last true one, right before the padding. 0.5 x 32,768 is 16,384, and -0.25
    // gives -8,192.
    EXPECT_EQ(source.channels[0][999], 16384);
    EXPECT_EQ(source.channels[1][0], -8192);

    // An 8-bit sample is refused and the arrays loaded before stay.
    auto eightBit = makeSample(BPath("eight.wav"), 1, 44100, 1, 10);
    // The same source is passed again, so the refusal has to come before anything in it is
    // replaced.
    EXPECT_EQ(loadWholeSampleChannels(source, *eightBit), 1);
    ASSERT_EQ(source.channels.size(), 2u);
    EXPECT_EQ(source.channels[0][999], 16384);
    EXPECT_EQ(source.frameCount, 1000);
}

TEST(CompressedSampleWriterTest, AShortWriteIsAFailure)
{
    TableServices services;
    auto sample = makeSample(BPath("s.wav"), 2, 44100, 2, 2000);
    services.add(*sample, std::vector<float>(4000, 0.5f));
    CompressedSampleSource source;
    ASSERT_EQ(prepareCompressedSampleSource(source, *sample), QcwFormat::kOk);
    // 2,000 frames make four rows, so header and table take 120 + 5 x 4 = 140 bytes, and eight
    // blocks of at least 144 bytes follow. Every limit is therefore too small: 0 and 100 end
    // within the header, 200 in the first block and 1,000 among the later ones.
    for (uint32_t room : {0u, 100u, 200u, 1000u}) {
        ShortFile file(room);
        EXPECT_EQ(encodeCompressedSample(source, file), QcwFormat::kCannotEncode) << room;
    }
}

struct DecodeCase {
    const char* name;
    int32_t formatCode;
    int32_t channels;
    int32_t frames;
};

// Random signals with smooth stretches, jumps and sign changes, decoded by an
// independent decoder; every bit must come back.
TEST(CompressedSampleWriterTest, IndependentDecoderRestoresEveryBit)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is needed as the independent decoder";
    TableServices services;
    zt::TempDir dir;
    // The fixed seed gives the same signals on each run.
    std::mt19937 random(39);
    // The lengths are not multiples of 512, so each file ends in a padded block. 1,537 is 3 x 512
    // + 1: its fourth block has a single true frame.
    const DecodeCase cases[] = {
        {"16-bit stereo", 2, 2, 3000},
        {"24-bit mono", 3, 1, 1537},
        {"float stereo", 0, 2, 2100},
        {"compressed float", 8, 1, 700},
    };
    std::vector<std::vector<int32_t>> expected;
    std::vector<std::unique_ptr<BSample>> samples;
    std::string arguments;
    for (const DecodeCase& c : cases) {
        const int32_t bits = sampleFormatBits(c.formatCode);
        const bool isFloat = c.formatCode == 0 || c.formatCode == 8;
        const std::string name = std::string("case") + std::to_string(c.formatCode) + ".qcw";
        samples.push_back(makeSample(BPath("in.wav"), c.formatCode, 44100, c.channels, c.frames));
        std::vector<float> frames(static_cast<size_t>(c.frames) * size_t(c.channels));
        // This reference holds only until the next emplace_back, which may move the vectors; it is
        // not used beyond this pass of the loop.
        std::vector<int32_t>& want = expected.emplace_back(frames.size());
        const int32_t range = 1 << (bits - 1);
        int32_t level = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint32_t r = random();
            if (isFloat) {
                // Magnitudes over many exponents, signs flipping at random.
                float v = std::ldexp(float(r % 1000 + 1) / 1000.0f, int(r >> 10) % 40 - 20);
                // The top bit of the random number gives the sign. The expected value is then the
                // float's bit pattern, not a rounded integer.
                if (r & 0x80000000u)
                    v = -v;
                frames[i] = v;
                std::memcpy(&want[i], &v, 4);
                continue;
            }
            // About one sample in seven jumps. At 16 bits the remainder runs from 0 to 65,535, and
            // taking off 32,768 gives the full range. The other steps lie between -32 and 31 and
            // are clamped to that range.
            if (r % 7 == 0)
                level = int32_t(r % uint32_t(2 * range)) - range;                     // a jump anywhere
            else
                level = std::clamp(level + int32_t(r % 64) - 32, -range, range - 1); // a smooth step
            want[i] = level;
            // The division is by a power of two and the level has at most 24 bits, so the float is
            // exact and the encoder can get the same integer back.
            frames[i] = float(double(level) / range);
        }
        services.add(*samples.back(), frames);
        ASSERT_EQ(writeCompressedSample(*samples.back(), posixPath((dir / name).string())), QcwFormat::kOk) << c.name;
        const std::vector<uint8_t> file = zt::readFile(dir / name);
        EXPECT_EQ(load32(file.data() + 32), isFloat ? 1u : 0u) << c.name;
        EXPECT_EQ(load16(file.data() + 10), bits) << c.name;
        // Each case adds a pair of paths, the file to decode and the output; one run of the
        // decoder then handles all pairs.
        arguments += " '" + (dir / name).string() + "' '" + (dir / (name + ".pcm")).string() + "'";
    }
    const zt::CommandResult run =
        zt::runCommand("python3 '" + (zt::testDataDir() / "qcw_decode.py").string() + "'" + arguments);
    ASSERT_EQ(run.exitCode, 0);
    // Both block kinds were met.
    std::istringstream counts(run.output);
    // The output begins with the two counts. If it cannot be parsed, the values stay 0 and the
    // checks fail.
    int packed = 0, raw = 0;
    counts >> packed >> raw;
    EXPECT_GT(packed, 0);
    EXPECT_GT(raw, 0);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string name = std::string("case") + std::to_string(cases[k].formatCode) + ".qcw";
        const std::vector<uint8_t> pcm = zt::readFile(dir / (name + ".pcm"));
        // The decoder writes 4 bytes per value for the true frames only, without padding: 3,000
        // stereo frames give 24,000 bytes. The size is asserted first so that memcmp stays within
        // both buffers.
        ASSERT_EQ(pcm.size(), expected[k].size() * 4) << cases[k].name;
        EXPECT_EQ(std::memcmp(pcm.data(), expected[k].data(), pcm.size()), 0) << cases[k].name;
    }
}

TEST(CompressedSampleWriterTest, FileWriteFailuresLeaveNoFile)
{
    TableServices services;
    zt::TempDir dir;
    auto sample = makeSample(BPath("a.wav"), 2, 44100, 1, 10);
    services.add(*sample, std::vector<float>(10, 0.1f));
    // The folder "missing" does not exist, so opening fails.
    EXPECT_EQ(writeCompressedSample(*sample, posixPath((dir / "missing" / "a.qcw").string())), QcwFormat::kCannotOpen);
    auto eight = makeSample(BPath("b.wav"), 1, 44100, 1, 10);
    // Here the folder exists, and it is the 8-bit format that is refused.
    EXPECT_EQ(writeCompressedSample(*eight, posixPath((dir / "b.qcw").string())), QcwFormat::kCannotEncode);
    // Neither call may leave an output or a temporary file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
