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

using test::make;
using Bytes = std::vector<uint8_t>;

using test::u16;

// Writes a sample of `frames` frames through the header writer and the file
// writer; the data are a ramp so that every byte differs. The converters of
// the Akai S5000 and MachFive variants build the trailer themselves
// (`callerTrailer`); the header writer keeps it.
void writeSample(const std::filesystem::path& path, CWAVFileInfo& info, int32_t frames, int32_t fileType,
                 int32_t variant = 0, bool callerTrailer = false)
{
    const int32_t bytes = frames * info.channels * info.bitsPerSample / 8;
    Bytes ramp(static_cast<size_t>(bytes));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i * 7);
    info.dataBytes = bytes;
    ByteArray header, trailer;
    if (callerTrailer)
        BuildSampleTrailer(trailer, 2, info, variant);
    ASSERT_GT(WriteSampleHeader(header, trailer, 2, info, fileType, variant), 0);
    ASSERT_EQ(WriteSampleFile(u16(path), header, make(ramp), trailer, fileType), 2);
}

std::string run(const std::string& command)
{
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.output;
}

// One word each: runs of spaces in a tool's report become one space.
std::string squeezed(const std::string& text)
{
    std::string words;
    for (char c : text) {
        if (c != ' ' || (!words.empty() && words.back() != ' '))
            words.push_back(c);
    }
    return words;
}

// python3's wave module on every file, in one interpreter (its start-up is
// the slow part): one line "rate channels width frames" per file.
std::string pythonWaveFormats(const std::vector<std::filesystem::path>& paths)
{
    std::string command = "python3 -c \"import wave,sys\nfor p in sys.argv[1:]:\n w=wave.open(p); "
                          "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\"";
    for (const auto& path : paths)
        command += " '" + path.string() + "'";
    return run(command);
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
    std::vector<std::filesystem::path> paths;
    std::string expectedFormats;
    for (const Case& c : cases) {
        const auto path = dir / ("s" + std::to_string(c.bits) + "_" + std::to_string(c.frames) + ".wav");
        CWAVFileInfo info;
        info.channels = c.channels;
        info.sampleRate = c.rate;
        info.bitsPerSample = c.bits;
        writeSample(path, info, c.frames, kSampleTypeWav);
        const std::string expected = std::to_string(c.rate) + " " + std::to_string(c.channels) + " " +
                                     std::to_string(c.bits / 8) + " " + std::to_string(c.frames) + "\n";
        paths.push_back(path);
        expectedFormats += expected;
        EXPECT_EQ(run("sox --i -r '" + path.string() + "'"), std::to_string(c.rate) + "\n");
        EXPECT_EQ(run("sox --i -c '" + path.string() + "'"), std::to_string(c.channels) + "\n");
        EXPECT_EQ(run("sox --i -b '" + path.string() + "'"), std::to_string(c.bits) + "\n");
        EXPECT_EQ(run("sox --i -s '" + path.string() + "'"), std::to_string(c.frames) + "\n");
    }
    EXPECT_EQ(pythonWaveFormats(paths), expectedFormats);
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
    // 1001 16-bit frames are even data; 101 8-bit frames are odd, padded.
    const auto odd = dir / "odd.aif";
    CWAVFileInfo oddInfo;
    oddInfo.bitsPerSample = 8;
    writeSample(odd, oddInfo, 101, kSampleTypeAiff);
    EXPECT_EQ(run("python3 -W ignore -c \"import aifc,sys\nfor p in sys.argv[1:]:\n a=aifc.open(p); "
                  "print(a.getframerate(), a.getnframes(), len(a.readframes(2000)), a.getmarkers())\" '" +
                  path.string() + "' '" + odd.string() + "'"),
              "96000 1001 2002 [(0, 100, b'beg_loop'), (1, 900, b'end_loop'), (2, 12, b'smpstart')]\n"
              "44100 101 101 None\n");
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
    const std::string words = squeezed(sndfile);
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

TEST(SampleFileOracle, AkaiAndMachFiveTrailersReadByOutsideTools)
{
    if (!zt::haveProgram("python3") || !zt::haveProgram("sox") || !zt::haveProgram("sndfile-info") ||
        !zt::haveProgram("rifftree"))
        GTEST_SKIP() << "python3, sox, sndfile-programs and gigtools are installed by tools/install-deps";
    zt::TempDir dir;
    struct Case {
        int32_t variant;
        int32_t loopCount;
        int32_t smplSize; // the chunk's size field
        const char* smplLines; // sndfile-info's report of the chunk, spaces squeezed
    };
    const Case cases[] = {
        {232, 1, 78,
         "smpl : 78\n Manufacturer : 1000047\n Product : 94\n Period : 20833 nsec\n Midi Note : 62\n"
         " Pitch Fract. : 3.333334\n SMPTE Format : 0\n SMPTE Offset : 00:00:00 00\n Loop Count : 1\n"
         " Cue ID : 1886351212 Type : 0 Start : 20 End : 90 Fraction : 0 Count : 0\n Sampler Data : 18\n"
         " 01 00 3E FE 0F 02 00 00 00 00 05 00 00 00 65 00 00 00 \n"},
        {292, 1, 80,
         "smpl : 80\n Manufacturer : 20495655\n Product : 896033613\n Period : 20833 nsec\n"
         " Midi Note : 62\n Pitch Fract. : 3.333334\n SMPTE Format : 0\n SMPTE Offset : 00:00:00 00\n"
         " Loop Count : 1\n Cue ID : 0 Type : 33 Start : 20 End : 90 Fraction : 0 Count : 0\n"
         " Sampler Data : 20\n 00 00 00 00 00 00 00 00 4C A6 2A 3F 00 00 00 3F 05 00 00 00 \nEnd\n"},
        // Without a loop the MachFive record still spans the sample, 0 .. sampleEnd − 1.
        {292, 0, 80, " Loop Count : 0\n Sampler Data : 20 (should have been 44)\n"
                     " 00 00 00 00 20 00 00 00 00 00 00 00 64 00 00 00 00 00 00 00 \n"},
    };
    // 101 frames of 24-bit mono: odd data, so the caller's trailer follows a pad byte.
    const int32_t frames = 101;
    const int32_t bytes = frames * 3;
    std::vector<std::filesystem::path> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto path = dir / ("v" + std::to_string(c.variant) + "_" + std::to_string(c.loopCount) + ".wav");
        CWAVFileInfo info;
        info.sampleRate = 48000;
        info.bitsPerSample = 24;
        info.rootKey = 62;
        info.coarseTune = -2;
        info.fineTune = 15;
        info.loopCount = c.loopCount;
        info.loopMode = c.loopCount > 0 ? 2 : 0;
        info.loopStart = 20;
        info.loopEnd = 90;
        info.sampleStart = 5;
        info.sampleEnd = frames;
        writeSample(path, info, frames, kSampleTypeWav, c.variant, true);
        paths.push_back(path);
        const std::string quoted = "'" + path.string() + "'";

        EXPECT_EQ(run("sox --i -s " + quoted), "101\n");
        // rifftree reports a list's size less its four-byte form type.
        const int32_t riffSize = 36 + bytes + 1 + 8 + c.smplSize;
        EXPECT_EQ(run("rifftree -s " + quoted), "RIFF(WAVE)-> (" + std::to_string(riffSize - 4) +
                                                    " Bytes)\n            fmt ; (16 Bytes)\n            data; (303 "
                                                    "Bytes)\n            smpl; (" +
                                                    std::to_string(c.smplSize) + " Bytes)\n");
        const std::string sndfile = squeezed(run("sndfile-info " + quoted));
        EXPECT_NE(sndfile.find("RIFF : " + std::to_string(riffSize) + "\n"), std::string::npos) << sndfile;
        EXPECT_NE(sndfile.find(c.smplLines), std::string::npos) << sndfile;

        // Our reader takes the sampler-specific data back.
        CWAVFileInfo back;
        int32_t type = 198;
        ReadWAVFileInfo(u16(path), back, type);
        EXPECT_EQ(back.dataBytes, bytes);
        EXPECT_EQ(back.sampleStart, 5);
        if (c.variant == 232) {
            EXPECT_EQ(back.rootKey, 62);
            EXPECT_EQ(back.coarseTune, -2);
            EXPECT_EQ(back.fineTune, 15);
            EXPECT_EQ(back.sampleEnd, frames);
        } else {
            EXPECT_EQ(back.loopMode, c.loopCount > 0 ? 2 : 0) << "MachFive loop type 33 or 32";
            EXPECT_EQ(back.loopCount, c.loopCount);
            EXPECT_EQ(back.loopEnd, c.loopCount > 0 ? 90 : frames - 1);
        }
    }
    EXPECT_EQ(pythonWaveFormats(paths), "48000 1 3 101\n48000 1 3 101\n48000 1 3 101\n");
}

TEST(SampleFileOracle, GigaStudioWaveListInsideARiffFile)
{
    if (!zt::haveProgram("rifftree"))
        GTEST_SKIP() << "gigtools is installed by tools/install-deps";
    // Variant 202 writes a "LIST" chunk of form "WAVE", the shape of a wave in
    // a GigaStudio wave pool; rifftree reads it inside a RIFF file.
    zt::TempDir dir;
    const auto path = dir / "wave.lst";
    CWAVFileInfo info;
    info.loopCount = 1;
    info.loopStart = 3;
    info.loopEnd = 40;
    writeSample(path, info, 51, kSampleTypeWav, 202);
    const Bytes list = zt::readFile(path);
    ASSERT_EQ(list.size(), 44u + 102u + 80u);
    Bytes pool = {'D', 'L', 'S', ' '};
    test::append(pool, list);
    const auto wrapped = dir / "pool.dls";
    zt::writeFile(wrapped, test::chunk("RIFF", pool, false));
    // rifftree reports a list's size less its four-byte form type: the RIFF
    // size is 230, the "LIST" size 218 = 36 + data + trailer.
    EXPECT_EQ(run("rifftree -s '" + wrapped.string() + "'"),
              "RIFF(DLS )-> (226 Bytes)\n"
              "            LIST(WAVE)-> (214 Bytes)\n"
              "                        fmt ; (16 Bytes)\n"
              "                        data; (102 Bytes)\n"
              "                        smpl; (60 Bytes)\n"
              "                        3gix; (4 Bytes)\n");

    // Read as a chunk walk from behind its head, the block gives the loop back.
    CWAVFileInfo back;
    int32_t type = 198;
    ReadSampleInfo(make(list), back, type);
    EXPECT_EQ(back.dataBytes, 102);
    EXPECT_EQ(back.loopStart, 3);
    EXPECT_EQ(back.loopEnd, 40);
    EXPECT_EQ(back.loopCount, 1);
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
            file.Append(make(Bytes(4, 0)));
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
