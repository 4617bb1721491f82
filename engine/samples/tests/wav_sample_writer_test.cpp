/*
 * Checks the bytes of WAV files made from samples in memory, and that other programs read them
 * back. A TableServices object installs itself as the sample pool's services, and the writer gets
 * its frames, and its loops when none are passed, through it; it therefore has to exist before a
 * sample is written and until the writing is done. Some tests encode to a memory file and walk its
 * chunks, others write to disk for sox or sndfile-info. The last ones cover failed writes and
 * frames that can't be read.
 */
#include "engine/samples/wav_sample_writer.h"

#include "engine/files/byte_order.h"
#include "engine/files/file_mem.h"
#include "engine/model/loop.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "sample_writer_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using namespace writertest;

using engine_bytes::load16;
using engine_bytes::load32;

// Nine loops, the given modes first; loop i starts at 10 i with length 5.
std::vector<BLoop> loopsOfModes(std::initializer_list<int32_t> modes)
{
    // Entries past the given modes keep their default mode. The list must not be longer than
    // kLoopsPerZone, since the index isn't checked. The third mode, for example, gets start 20 and
    // so covers frames 20 to 24.
    std::vector<BLoop> loops(kLoopsPerZone);
    int32_t i = 0;
    for (int32_t mode : modes) {
        loops[size_t(i)].mode = mode;
        loops[size_t(i)].loopStart = 10 * i;
        loops[size_t(i)].loopLength = 5;
        ++i;
    }
    return loops;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The bytes are
// copied out before the memory file goes away.
std::vector<uint8_t> encodeWavSampleWriter(const BSample& sample, int32_t bits, const BLoop* loops)
{
    BFileMem file;
    EXPECT_EQ(file.setBuffer(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(encodeWavSample(sample, file, bits, loops), WavSampleFormat::kOk);
    return {file.data(), file.data() + file.length()};
}

// Offset of a chunk's size field by walking the RIFF form (with pad bytes).
int64_t chunkAt(const std::vector<uint8_t>& b, const char* id)
{
    // Starts behind the 12 bytes of RIFF, size and WAVE. A size of 9 is rounded up to 10, so the
    // step is 18. The result is the offset of the id: callers add 4 for the size and 8 for the
    // contents, and -1 means there is no such chunk.
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((load32(&b[at + 4]) + 1) & ~1u)) {
        if (std::memcmp(&b[at], id, 4) == 0)
            return int64_t(at);
    }
    return -1;
}

// Hands back the output even when the command fails, so a failure is recorded and the caller's own
// checks still run.
std::string shell(const std::string& command)
{
    const zt::CommandResult r = zt::runCommand(command);
    EXPECT_EQ(r.exitCode, 0) << command;
    return r.output;
}

TEST(WavSampleWriterTest, OddDataChunkIsPaddedAndReadersFindTheLoop)
{
    TableServices services;
    zt::TempDir dir;
    // Three mono frames of 24 bits make 9 bytes, the odd size this test needs.
    auto sample = makeSample(BPath("a.wav"), 3, 44100, 1, 3);
    services.add(*sample, {0.5f, -0.5f, 0.25f});
    std::vector<BLoop> loops = loopsOfModes({BLoop::kModeUntilRelease});
    loops[0].loopStart = 0;
    loops[0].loopLength = 2;
    const auto path = dir / "odd.wav";
    // A depth of 0 asks for the sample's own, here 24 bits.
    ASSERT_EQ(writeWavSample(*sample, posixPath(path.string()), 0, loops.data()), WavSampleFormat::kOk);
    const std::vector<uint8_t> b = zt::readFile(path);
    const int64_t data = chunkAt(b, "data");
    ASSERT_GE(data, 0);
    EXPECT_EQ(load32(&b[size_t(data) + 4]), 9u);
    EXPECT_EQ(b[size_t(data) + 8 + 9], 0); // the pad byte
    // 8 bytes of chunk header, 9 of data and 1 of padding put the next chunk at 18.
    EXPECT_EQ(std::memcmp(&b[size_t(data) + 18], "smpl", 4), 0);
    EXPECT_EQ(load32(&b[4]), b.size() - 8);
    // The form header is 12 bytes, fmt 8 + 20, data 8 + 9 + 1, and smpl 8 + 36 + 24 for its one
    // loop.
    EXPECT_EQ(b.size(), 12u + 28u + 18u + 68u);

    // Comes after the byte checks, so those still count on a machine without the program.
    if (!zt::haveProgram("sndfile-info"))
        GTEST_SKIP() << "sndfile-info (sndfile-programs) is the independent reader";
    const std::string info = shell("sndfile-info '" + path.string() + "'");
    // libsndfile notes that the data chunk is odd; the pad byte behind it lets
    // it find the smpl chunk instead of an unknown marker.
    EXPECT_EQ(info.find("unknown marker"), std::string::npos) << info;
    // The loop of 2 frames from 0 has the inclusive end 1. The period is 1,000,000,000 / 44,100 =
    // 22,675.7 ns with the fraction dropped.
    EXPECT_NE(info.find("Loop Count   : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Start :     0  End :     1"), std::string::npos) << info;
    EXPECT_NE(info.find("Period       : 22675 nsec"), std::string::npos) << info;
}

TEST(WavSampleWriterTest, FmtChunkByChannelsAndDepth)
{
    TableServices services;
    struct Case {
        const char* name;
        int32_t formatCode, channels, bits;
        uint32_t fmtSize;
        uint16_t tag, subTag, storedBits;
    };
    // One or two channels give a plain 20-byte chunk. Six give the extensible one of 40 bytes,
    // where the real format moves into the sub tag. A depth of 0 keeps the sample's own, as in the
    // first row, where code 3 is stored with 24 bits.
    const Case cases[] = {
        {"stereo 24", 3, 2, 0, 20, 1, 0, 24},
        {"mono 16 from 24", 3, 1, 16, 20, 1, 0, 16},
        {"mono 8", 2, 1, 8, 20, 1, 0, 8},
        {"stereo float", 0, 2, 0, 20, 3, 0, 32},
        {"stereo 32 from integer", 4, 2, 32, 20, 1, 0, 32},
        {"six float", 0, 6, 32, 40, 0xFFFE, 3, 32},
        {"six 16", 2, 6, 0, 40, 0xFFFE, 1, 16},
    };
    for (const Case& c : cases) {
        auto sample = makeSample(BPath("f.wav"), c.formatCode, 48000, c.channels, 4);
        services.add(*sample, std::vector<float>(size_t(4 * c.channels), 0.125f));
        const std::vector<uint8_t> b = encodeWavSampleWriter(*sample, c.bits, nullptr);
        ASSERT_EQ(std::memcmp(&b[12], "fmt ", 4), 0) << c.name;
        EXPECT_EQ(load32(&b[16]), c.fmtSize) << c.name;
        EXPECT_EQ(load16(&b[20]), c.tag) << c.name;
        EXPECT_EQ(load16(&b[22]), c.channels) << c.name;
        EXPECT_EQ(load32(&b[24]), 48000u) << c.name;
        // For stereo at 24 bits this is 2 * 24 / 8 = 6, and 288,000 bytes per second.
        const uint32_t align = uint32_t(c.channels) * c.storedBits / 8;
        EXPECT_EQ(load32(&b[28]), 48000u * align) << c.name;
        EXPECT_EQ(load16(&b[32]), align) << c.name;
        EXPECT_EQ(load16(&b[34]), c.storedBits) << c.name;
        if (c.fmtSize == 20) {
            EXPECT_EQ(load32(&b[36]), 0u) << c.name; // extra size 0, two zero bytes
        } else {
            EXPECT_EQ(load16(&b[36]), 22) << c.name;
            EXPECT_EQ(load16(&b[38]), c.storedBits) << c.name;
            EXPECT_EQ(load32(&b[40]), 0u) << c.name;
            const uint8_t guid[16] = {uint8_t(c.subTag), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            EXPECT_EQ(std::memcmp(&b[44], guid, 16), 0) << c.name;
        }
        // No loops are passed and the services have none for this sample, so no smpl chunk may be
        // written.
        EXPECT_EQ(chunkAt(b, "smpl"), -1) << c.name;
    }
}

TEST(WavSampleWriterTest, SmplCarriesOnlyLoopsUntilEndOrRelease)
{
    TableServices services;
    auto sample = makeSample(BPath("l.wav"), 2, 44100, 1, 100);
    services.add(*sample, std::vector<float>(100, 0.0f));
    // The one-shot loop at 0 is left out, which moves the loops at 10 and 20 to the first two
    // records.
    std::vector<BLoop> loops = loopsOfModes({BLoop::kModeOneShot, BLoop::kModeUntilEnd, BLoop::kModeUntilRelease});
    // The ninth loop is never stored.
    loops[8].mode = BLoop::kModeUntilEnd;
    const std::vector<uint8_t> b = encodeWavSampleWriter(*sample, 0, loops.data());
    const int64_t smpl = chunkAt(b, "smpl");
    ASSERT_GE(smpl, 0);
    // The contents start with 36 bytes of fields, with the sample period at 8 and the loop count
    // at 28. Records of 24 bytes follow, start at 8 and inclusive end at 12 within each. Two loops
    // give 36 + 48 = 84, and the second record begins at 60.
    const uint8_t* s = &b[size_t(smpl) + 8];
    EXPECT_EQ(load32(&b[size_t(smpl) + 4]), 84u);
    EXPECT_EQ(load32(s + 8), 22675u);
    EXPECT_EQ(load32(s + 28), 2u);
    EXPECT_EQ(load32(s + 36 + 8), 10u);
    EXPECT_EQ(load32(s + 36 + 12), 14u);
    EXPECT_EQ(load32(s + 60 + 8), 20u);
    EXPECT_EQ(load32(s + 60 + 12), 24u);
    EXPECT_EQ(load32(&b[4]), b.size() - 8);

    // Without given loops the sample file's own loops are used.
    services.fileLoops[sample.get()] = loopsOfModes({BLoop::kModeOff, BLoop::kModeUntilEnd});
    const std::vector<uint8_t> own = encodeWavSampleWriter(*sample, 0, nullptr);
    const int64_t ownSmpl = chunkAt(own, "smpl");
    ASSERT_GE(ownSmpl, 0);
    EXPECT_EQ(load32(&own[size_t(ownSmpl) + 4]), 60u);
    EXPECT_EQ(load32(&own[size_t(ownSmpl) + 8 + 36 + 8]), 10u);
}

TEST(WavSampleWriterTest, SoxReadsTheValuesBack)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("soxi"))
        GTEST_SKIP() << "sox is the independent reader";
    TableServices services;
    zt::TempDir dir;
    struct Case {
        const char* name;
        int32_t formatCode, channels, bits;
        double step;
    };
    // The step is the size of one level at that depth; 0 marks float, where values need no
    // rounding.
    const Case cases[] = {
        {"16-bit stereo", 2, 2, 16, 1.0 / 32768},
        {"24-bit stereo", 3, 2, 24, 1.0 / 8388608},
        {"24-bit mono with a loop", 3, 1, 24, 1.0 / 8388608},
        {"32-bit float, 6 channels", 0, 6, 32, 0},
    };
    for (const Case& c : cases) {
        const int32_t frames = 30001; // more than one piece, odd
        auto sample = makeSample(BPath("s.wav"), c.formatCode, 44100, c.channels, frames);
        std::vector<float> values(size_t(frames) * size_t(c.channels));
        for (size_t i = 0; i < values.size(); ++i) {
            const double v = 0.9 * std::sin(double(i) * 0.001);
            // Rounding down to a whole level makes each value exactly storable, so the comparison
            // isn't blurred by the writer's rounding. The factor 0.9 keeps the values clear of
            // full scale.
            values[i] = float(c.step > 0 ? std::floor(v / c.step) * c.step : v);
        }
        services.add(*sample, values);
        std::vector<BLoop> loops = loopsOfModes({BLoop::kModeUntilEnd});
        // Code and channels together give each row a file of its own.
        const auto path = dir / (std::string("sox") + std::to_string(c.formatCode) + std::to_string(c.channels) + ".wav");
        ASSERT_EQ(writeWavSample(*sample, posixPath(path.string()), c.bits, loops.data()), WavSampleFormat::kOk);

        std::istringstream facts(shell("soxi -c '" + path.string() + "'; soxi -r '" + path.string() + "'; soxi -s '" +
                                       path.string() + "'; soxi -b '" + path.string() + "'"));
        int64_t channels = 0, rate = 0, count = 0, bits = 0;
        facts >> channels >> rate >> count >> bits;
        EXPECT_EQ(channels, c.channels) << c.name;
        EXPECT_EQ(rate, 44100) << c.name;
        EXPECT_EQ(count, frames) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;

        const auto raw = dir / "out.f32";
        shell("sox '" + path.string() + "' -t raw -e floating-point -b 32 -L '" + raw.string() + "'");
        const std::vector<uint8_t> back = zt::readFile(raw);
        ASSERT_EQ(back.size(), values.size() * 4) << c.name;
        // Counted rather than checked one by one, so that a broken file gives a single message
        // instead of thousands.
        size_t mismatches = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            float v;
            std::memcpy(&v, &back[4 * i], 4);
            // One 24-bit level is about 1.19e-7, so the tolerance still catches a value that is
            // off by a single level.
            if (std::fabs(v - values[i]) > 1e-7)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u) << c.name;
    }
}

TEST(WavSampleWriterTest, FailuresAnswerOneAndLeaveNoFile)
{
    TableServices services;
    zt::TempDir dir;
    auto sample = makeSample(BPath("a.wav"), 2, 44100, 1, 1001);
    services.add(*sample, std::vector<float>(1001, 0.5f));
    std::vector<BLoop> loops = loopsOfModes({BLoop::kModeUntilEnd});
    // The room runs out at different stages. Form header and fmt fill 40 bytes, so 40 stops before
    // the data chunk, and 100 stops inside the data. 40 + 8 + 2,002 = 2,050 leaves nothing for the
    // smpl chunk.
    for (uint32_t room : {0u, 40u, 100u, 2050u}) {
        ShortFile file(room);
        EXPECT_EQ(encodeWavSample(*sample, file, 0, loops.data()), WavSampleFormat::kFailed) << room;
    }
    BFileMem file;
    file.setBuffer(nullptr, 0, true);
    // 12 bits is not a depth the writer offers, and it must fail although this file has room.
    EXPECT_EQ(encodeWavSample(*sample, file, 12, nullptr), WavSampleFormat::kFailed);
    // The folder `no` doesn't exist, so the file can't be created. The check after it shows that
    // no folder or partial file was left behind.
    EXPECT_EQ(writeWavSample(*sample, posixPath((dir / "no" / "a.wav").string()), 0, nullptr),
              WavSampleFormat::kFailed);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WavSampleWriterTest, UnreadableFramesBecomeSilence)
{
    TableServices services;
    auto sample = makeSample(BPath("u.wav"), 2, 44100, 1, 4);
    services.add(*sample, {0.5f, 0.5f, 0.5f, 0.5f});
    // A read of all four frames is refused as a whole, because its end lies past 3. Frames 0 and 2
    // can only come out right if the writer gets at them with shorter reads, and the encoding
    // still has to report success.
    services.failFrom = 3;
    const std::vector<uint8_t> b = encodeWavSampleWriter(*sample, 0, nullptr);
    const int64_t data = chunkAt(b, "data");
    ASSERT_GE(data, 0);
    const uint8_t* d = &b[size_t(data) + 8];
    // 0.5 * 32,768 is 16,384. Frames take 2 bytes, so offsets 4 and 6 are frames 2 and 3, the last
    // readable one and the first silent one.
    EXPECT_EQ(int16_t(load16(d)), 16384);
    EXPECT_EQ(int16_t(load16(d + 4)), 16384);
    EXPECT_EQ(int16_t(load16(d + 6)), 0);
}

} // namespace
