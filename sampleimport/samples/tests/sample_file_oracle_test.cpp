// Files written by the sample writer, read back by tools we did not write:
// python3's wave and aifc modules, sox, libsndfile's sndfile-info and
// gigtools' rifftree.

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::bytesOf;
using Bytes = std::vector<uint8_t>;

using test::u16;

// Writes a sample of `frames` frames through the header writer and the file
// writer; the data are a ramp so that every byte differs.
void writeSample(const std::filesystem::path& path, CWAVFileInfo& info, int32_t frames, int32_t fileType,
                 int32_t variant = 0)
{
    const int32_t bytes = frames * info.channels * info.bitsPerSample / 8;
    Bytes ramp(static_cast<size_t>(bytes));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i * 7);
    info.dataBytes = bytes;
    ByteArray header, trailer;
    ASSERT_GT(WriteSampleHeader(header, trailer, 2, info, fileType, variant), 0);
    ASSERT_EQ(WriteSampleFile(u16(path), header, bytesOf(ramp), trailer, fileType), 2);
}

std::string run(const std::string& command)
{
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.output;
}

TEST(SampleFileOracle, PythonAndSoxReadWav)
{
    if (!zt::haveProgram("python3") || !zt::haveProgram("sox"))
        GTEST_SKIP() << "python3 and sox are installed by tools/install-deps";
    zt::TempDir dir;
    struct Case {
        int32_t channels;
        int32_t rate;
        int32_t bits;
        int32_t frames;
    };
    const Case cases[] = {{1, 44100, 16, 1000}, {2, 48000, 24, 333}, {2, 96000, 16, 10}, {1, 22050, 8, 77}};
    for (const Case& c : cases) {
        const auto path = dir / ("s" + std::to_string(c.bits) + "_" + std::to_string(c.frames) + ".wav");
        CWAVFileInfo info;
        info.channels = c.channels;
        info.sampleRate = c.rate;
        info.bitsPerSample = c.bits;
        writeSample(path, info, c.frames, kSampleTypeWav);
        const std::string expected = std::to_string(c.rate) + " " + std::to_string(c.channels) + " " +
                                     std::to_string(c.bits / 8) + " " + std::to_string(c.frames) + "\n";
        EXPECT_EQ(run("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); print(w.getframerate(), "
                      "w.getnchannels(), w.getsampwidth(), w.getnframes())\" '" + path.string() + "'"),
                  expected);
        EXPECT_EQ(run("sox --i -r '" + path.string() + "'"), std::to_string(c.rate) + "\n");
        EXPECT_EQ(run("sox --i -c '" + path.string() + "'"), std::to_string(c.channels) + "\n");
        EXPECT_EQ(run("sox --i -b '" + path.string() + "'"), std::to_string(c.bits) + "\n");
        EXPECT_EQ(run("sox --i -s '" + path.string() + "'"), std::to_string(c.frames) + "\n");
    }
}

TEST(SampleFileOracle, AifcReadsRateFramesAndMarkers)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is installed by tools/install-deps";
    zt::TempDir dir;
    const auto path = dir / "loop.aif";
    CWAVFileInfo info;
    info.sampleRate = 96000;
    info.loopCount = 1;
    info.loopStart = 100;
    info.loopEnd = 900;
    info.sampleStart = 12;
    writeSample(path, info, 1001, kSampleTypeAiff);
    // 1001 16-bit frames: even data; an odd count is checked with 8 bits below.
    EXPECT_EQ(run("python3 -W ignore -c \"import aifc,sys; a=aifc.open(sys.argv[1]); print(a.getframerate(), "
                  "a.getnframes(), a.getmarkers())\" '" + path.string() + "'"),
              "96000 1001 [(0, 100, b'beg_loop'), (1, 900, b'end_loop'), (2, 12, b'smpstart')]\n");

    const auto odd = dir / "odd.aif";
    CWAVFileInfo oddInfo;
    oddInfo.bitsPerSample = 8;
    writeSample(odd, oddInfo, 101, kSampleTypeAiff);
    EXPECT_EQ(run("python3 -W ignore -c \"import aifc,sys; a=aifc.open(sys.argv[1]); print(a.getframerate(), "
                  "a.getnframes(), len(a.readframes(1000)))\" '" + odd.string() + "'"),
              "44100 101 101\n");
    EXPECT_EQ(run("sox --i -s '" + odd.string() + "'"), "101\n");
}

TEST(SampleFileOracle, SndfileInfoShowsTheLoopAndRifftreeTheChunks)
{
    if (!zt::haveProgram("sndfile-info") || !zt::haveProgram("rifftree"))
        GTEST_SKIP() << "sndfile-programs and gigtools are installed by tools/install-deps";
    zt::TempDir dir;
    const auto path = dir / "odd24.wav";
    CWAVFileInfo info;
    info.bitsPerSample = 24;
    info.loopCount = 1;
    info.loopStart = 17;
    info.loopEnd = 88;
    writeSample(path, info, 101, kSampleTypeWav);
    EXPECT_EQ(zt::readFile(path).size() % 2, 0u) << "odd 24-bit data are padded";

    const std::string sndfile = run("sndfile-info '" + path.string() + "'");
    EXPECT_NE(sndfile.find("smpl"), std::string::npos) << sndfile;
    std::string words;
    for (char c : sndfile) {
        if (c != ' ' || (!words.empty() && words.back() != ' '))
            words.push_back(c);
    }
    EXPECT_NE(words.find("Loop Count : 1"), std::string::npos) << sndfile;
    EXPECT_NE(words.find("Start : 17 End : 88"), std::string::npos) << sndfile;

    const std::string tree = run("rifftree '" + path.string() + "'");
    const size_t fmt = tree.find("fmt");
    const size_t data = tree.find("data");
    const size_t smpl = tree.find("smpl");
    ASSERT_NE(fmt, std::string::npos) << tree;
    ASSERT_NE(data, std::string::npos) << tree;
    ASSERT_NE(smpl, std::string::npos) << tree;
    EXPECT_LT(fmt, data);
    EXPECT_LT(data, smpl);

    // The reader finds the same loop after the padded data.
    CWAVFileInfo back;
    int32_t type = 198;
    ReadWAVFileInfo(u16(path), back, type);
    EXPECT_EQ(back.loopStart, 17);
    EXPECT_EQ(back.loopEnd, 88);
    EXPECT_EQ(back.loopCount, 1);
    EXPECT_EQ(back.dataBytes, 303);
}

TEST(SampleFileOracle, TuneRoundTripsThroughTheSmplChunk)
{
    // Every root key, and the fine tunes around each boundary of the tuning rule.
    const int32_t centsList[] = {-99, -98, -51, -50, -49, -26, -1, 0, 1, 25, 49, 50, 51, 98, 99};
    for (int32_t root = 1; root <= 126; ++root) {
        for (int32_t cents : centsList) {
            CWAVFileInfo info;
            info.rootKey = root;
            info.fineTune = cents;
            info.dataBytes = 4;
            ByteArray header, trailer;
            WriteSampleHeader(header, trailer, 2, info, kSampleTypeWav, 0);
            ByteArray file = header;
            file.Append(bytesOf(Bytes(4, 0)));
            file.Append(trailer);
            CWAVFileInfo back;
            int32_t type = 198;
            ReadSampleInfo(file, back, type);
            EXPECT_EQ(back.rootKey * 100 + back.fineTune, root * 100 + cents) << root << " " << cents;
        }
    }
}

} // namespace
} // namespace morvex
