// The rewrapped files are read back by tools we did not write: sox,
// libsndfile's sndfile-info and python3's wave and aifc modules.

#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sound_designer.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace morvex {
namespace {

using test::make;
using test::putBe;
using test::putLe;
using test::u16;
using Bytes = std::vector<uint8_t>;

bool haveRewrapTools()
{
    return zt::haveProgram("python3") && zt::haveProgram("sox") && zt::haveProgram("sndfile-info");
}

// Runs one shell command and hands back its output for comparison. A nonzero exit is reported with
// EXPECT, since gtest's fatal ASSERT macros cannot be used in a function that returns a value, so
// the caller still goes on to compare whatever was printed.
std::string runRewrapTool(const std::string& command)
{
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

// python3's reading of a WAV or AIFF file: "rate channels width frames |
// samples..." with the samples as signed integers.
std::string pythonSamples(const std::filesystem::path& path)
{
    // The extension alone picks the python module and must be exactly ".aif"; a file with another
    // ending is opened as WAV.
    const bool aiff = path.extension() == ".aif";
    const std::string module = aiff ? "aifc" : "wave";
    const std::string order = aiff ? "big" : "little";
    // The samples are decoded by hand from the raw frame bytes, n bytes at a time. 8-bit WAV
    // samples are unsigned while 8-bit AIFF samples are signed, hence the n>1 test beside the aiff
    // flag. The -W ignore option silences the deprecation warning for aifc, and print ends the
    // result with a newline that the expected strings must allow for.
    return runRewrapTool(
        "python3 -W ignore -c \"import " + module + ",sys\nw=" + module + ".open(sys.argv[1],'rb')\n"
        "n=w.getsampwidth(); d=w.readframes(w.getnframes())\n"
        "s=[int.from_bytes(d[i:i+n],'" + order + "',signed=(n>1 or " + (aiff ? "True" : "False") + ")) "
        "for i in range(0,len(d),n)]\n"
        "print(w.getframerate(), w.getnchannels(), n, w.getnframes(), '|', *s)\" '" + path.string() + "'");
}

// Computes the expected 24-bit values independently of the C++ code: scale by 2^23, cut toward
// zero, clamp to the signed range. So 1.0 gives 8388608 and is clamped to 8388607. 0.3 is
// 2516582.4 as a python double and 2516582.5 as a C++ float, and both cut to 2516582. The result
// ends in a newline.
std::string pythonTruncated(const std::string& floats)
{
    return runRewrapTool("python3 -c \"import math\nprint(*[max(-8388608,min(8388607,math.trunc(x*8388608))) for x "
                         "in [" + floats + "]])\"");
}

// The memcpy reads the float's bit pattern without breaking the aliasing rules; putLe then fixes
// the byte order.
void putFloatLe(Bytes& out, float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    putLe(out, bits, 4);
}
void putFloatBe(Bytes& out, float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    putBe(out, bits, 4);
}

// Builds a big-endian Sound Designer file: a 1336-byte header that is zero except for the fields
// set here, then mono 16-bit samples. The loop fields are twice the frame numbers seen in the
// converted file, and 0xFFFFFFFF as the start gives a file without a loop.
Bytes soundDesignerFile(int32_t frames, uint32_t loopStart, uint32_t loopEnd, int32_t rate)
{
    Bytes out(1336, 0);
    // The size field counts bytes, two for each frame.
    test::setBe32(out, 184, static_cast<uint32_t>(frames * 2));
    test::setBe32(out, 752, loopStart);
    test::setBe32(out, 756, loopEnd);
    // Only the low 16 bits of the rate are stored, high byte first: 22050 is 0x5622 and becomes
    // 0x56, 0x22.
    out[1022] = static_cast<uint8_t>(rate >> 8);
    out[1023] = static_cast<uint8_t>(rate);
    // The ramp starts at -20000 and climbs by 300. In long files it passes 32767 and wraps through
    // the uint16_t cast, so only the first frames are easy to predict.
    for (int32_t i = 0; i < frames; ++i)
        putBe(out, static_cast<uint64_t>(static_cast<uint16_t>(i * 300 - 20000)), 2);
    return out;
}

TEST(SampleRewrap, SoundDesignerFiles)
{
    if (!haveRewrapTools())
        GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
    zt::TempDir dir;
    ByteArray image;
    // With no bytes given the source is read from the path, and a path that cannot be read must
    // answer 1 and leave the image empty.
    EXPECT_EQ(ConvertSoundDesignerSample(u16(dir / "missing"), ByteArray(), image, kSampleTypeAiff), 1);
    EXPECT_TRUE(image.empty());
    // A rate of 0 once gave the bare data as a converted image.
    for (const int32_t type : { kSampleTypeWav, kSampleTypeAiff }) {
        EXPECT_EQ(ConvertSoundDesignerSample(u"", make(soundDesignerFile(7, 0xFFFFFFFF, 0, 0)), image, type), 1);
        EXPECT_TRUE(image.empty());
    }

    const Bytes looped = soundDesignerFile(5000, 2000, 4000, 22050);
    zt::writeFile(dir / "looped.sd", looped);
    // The two calls cover both ways to pass the source: here a path with an empty array, below an
    // empty path with the bytes in memory. A successful conversion answers 2.
    ASSERT_EQ(ConvertSoundDesignerSample(u16(dir / "looped.sd"), ByteArray(), image, kSampleTypeAiff), 2);
    zt::writeFile(dir / "looped.aif", test::contents(image));
    ASSERT_EQ(ConvertSoundDesignerSample(u"", make(soundDesignerFile(7, 0xFFFFFFFF, 0, 8000)), image,
                                         kSampleTypeWav),
              2);
    zt::writeFile(dir / "plain.wav", test::contents(image));

    // The header's 2000 and 4000 come out as marker positions 1000 and 2000, because AIFF markers
    // count sample frames and each frame here is two bytes.
    EXPECT_EQ(runRewrapTool("python3 -W ignore -c \"import aifc,sys\nprint(aifc.open(sys.argv[1]).getmarkers())\" '" +
                            (dir / "looped.aif").string() + "'"),
              "[(0, 1000, b'beg_loop'), (1, 2000, b'end_loop')]\n");
    CWAVFileInfo info;
    int32_t type = -1;
    ReadWAVFileInfo(u16(dir / "plain.wav"), info, type);
    EXPECT_EQ(info.loopCount, 0);
    const std::string plain = pythonSamples(dir / "plain.wav");
    EXPECT_EQ(plain, "8000 1 2 7 | -20000 -19700 -19400 -19100 -18800 -18500 -18200\n");
    const std::string aiff = pythonSamples(dir / "looped.aif");
    // The 15 characters from the bar on cover exactly "| -20000 -19700", which avoids listing all
    // 5000 samples.
    EXPECT_EQ(aiff.substr(0, aiff.find('|') + 15), "22050 1 2 5000 | -20000 -19700");
    EXPECT_NE(runRewrapTool("sndfile-info '" + (dir / "looped.aif").string() + "'").find("Frames      : 5000"),
              std::string::npos);
}

// The SampleCell readers reach the conversions through the hooks the
// session start installs; a converter already in place (a test double)
// stays.
TEST(SampleRewrap, SessionStartInstallsTheSoundDesignerConverters)
{
    // Clearing the hooks first makes the install below start from an empty set whatever ran
    // earlier. The old set is kept so that the last line can put it back for the tests that
    // follow.
    const SoundDesignerConverters previous = SetSoundDesignerConverters({});
    InstallSoundDesignerConverters();
    ByteArray image;
    EXPECT_EQ(SoundDesignerIToAIFF(u"", make(soundDesignerFile(8, 0xFFFFFFFF, 0, 22050)), image, kAiffFileType), 2);
    // Fatal on purpose: the next line reads four bytes from the image, which must exist.
    ASSERT_GT(image.size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 4), "FORM");
    SoundDesignerConverters doubled;
    // 7 is neither of the conversions' own answers, 1 and 2, so seeing it later proves that the
    // double was called and not replaced.
    doubled.soundDesignerI = [](const std::u16string&, const ByteArray&, ByteArray&, int32_t) { return 7; };
    SetSoundDesignerConverters(doubled);
    InstallSoundDesignerConverters();
    EXPECT_EQ(SoundDesignerIToAIFF(u"", make(soundDesignerFile(8, 0xFFFFFFFF, 0, 22050)), image, kAiffFileType), 7);
    SetSoundDesignerConverters(previous);
}

TEST(SampleRewrap, FloatBlocksBecome24BitFrames)
{
    if (!haveRewrapTools())
        GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
    zt::TempDir dir;
    // Two blocks in one kit file: mono 3 samples at 0, stereo 2 frames at 40.
    Bytes kit;
    // A block starts with three 32-bit words, the second being the channel count and the third the
    // frame count. The floats follow at byte 12, one whole channel after the other.
    putLe(kit, 0, 4), putLe(kit, 1, 4), putLe(kit, 3, 4);
    for (float x : {1.0f, -1.0f, 0.3f})
        putFloatLe(kit, x);
    // The first block ends at byte 24; zeros fill the gap so that the second starts at 40, the
    // position passed to the conversion below. The finished kit is 40 + 12 + 16 = 68 bytes long.
    kit.resize(40, 0);
    putLe(kit, 0, 4), putLe(kit, 2, 4), putLe(kit, 2, 4);
    for (float x : {0.0f, 0.25f, -0.5f, 0.75f})
        putFloatLe(kit, x);
    zt::writeFile(dir / "kit.dr8", kit);
    const std::u16string source = u16(dir / "kit.dr8");

    ASSERT_EQ(ConvertFloatSampleBlock(source, u16(dir / "mono.wav"), 0, kSampleTypeWav), 2);
    ASSERT_EQ(ConvertFloatSampleBlock(source, u16(dir / "stereo.aif"), 40, kSampleTypeAiff), 2);
    CWAVFileInfo mono;
    int32_t type = -1;
    ReadWAVFileInfo(u16(dir / "mono.wav"), mono, type);
    // Three mono frames of three bytes; the data size leaves out the pad byte that RIFF adds after
    // an odd chunk.
    EXPECT_EQ(mono.dataBytes, 9);
    // +1.0 is clipped to the largest 24-bit value instead of wrapping.
    EXPECT_EQ(pythonSamples(dir / "mono.wav"), "44100 1 3 3 | " + pythonTruncated("1.0,-1.0,0.3"));
    // Planar channels 0, 0.25 | -0.5, 0.75 become frames (0, -0.5), (0.25, 0.75).
    EXPECT_EQ(pythonSamples(dir / "stereo.aif"), "44100 2 3 2 | " + pythonTruncated("0.0,-0.5,0.25,0.75"));
    EXPECT_NE(runRewrapTool("sox --i '" + (dir / "stereo.aif").string() + "'").find("Channels       : 2"),
              std::string::npos);

    // A block past the end, or a target that cannot be written, answers 1.
    EXPECT_EQ(ConvertFloatSampleBlock(source, u16(dir / "x.wav"), 4000, kSampleTypeWav), 1);
    // The folder "no" does not exist and this conversion does not create it, unlike the Drovane
    // conversion further down.
    EXPECT_EQ(ConvertFloatSampleBlock(source, u16(dir / "no" / "x.wav"), 0, kSampleTypeWav), 1);
    // A frame count beyond the file is cut to the floats present.
    kit[8] = 0xFF, kit[9] = 0xFF, kit[10] = 0xFF, kit[11] = 0x7F;
    zt::writeFile(dir / "kit.dr8", kit);
    ASSERT_EQ(ConvertFloatSampleBlock(source, u16(dir / "cut.wav"), 0, kSampleTypeWav), 2);
    const std::string cut = pythonSamples(dir / "cut.wav");
    // Of the 68 bytes, 56 follow the first header, so 14 frames remain. They run on through the
    // padding and the second block, since the cut is made at the end of the file and not at the
    // next block.
    EXPECT_EQ(cut.substr(0, cut.find('|')), "44100 1 3 " + std::to_string((kit.size() - 12) / 4) + " ");
}

// A Drovane sample: the 28-byte header, the floats, and a loop trailer of
// header variant 0 (root at c + 8, loop on, start and end at c + 40, 52, 56).
Bytes drovaneSample(int32_t frames, int32_t channels, int32_t rootKey, int32_t loopOn, int32_t loopStart,
                    int32_t loopEnd, bool bigEndian)
{
    const int32_t c = frames * channels * 4;
    Bytes out;
    // One helper writes each header word in the chosen order, so the same layout serves both kinds
    // of source.
    auto word = [&](uint32_t v) { bigEndian ? putBe(out, v, 4) : putLe(out, v, 4); };
    for (uint32_t v : {uint32_t(c), uint32_t(frames), uint32_t(channels), 48000u, 0u, 32u, 1u})
        word(v);
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t i = 0; i < frames; ++i) {
            // The left channel repeats 0, 0.125, 0.25, 0.375 and the right 0, -0.0625, -0.125,
            // -0.1875. These are exact in binary, so no rounding blurs the comparison, and the
            // differing channels reveal a swap.
            const float x = (ch == 0 ? 0.5f : -0.25f) * static_cast<float>(i % 4) / 4.0f;
            bigEndian ? putFloatBe(out, x) : putFloatLe(out, x);
        }
    // The trailer's offsets count from the header's start, so its first
    // fields lie over the last floats.
    out.resize(std::max(out.size(), static_cast<size_t>(c) + 64), 0);
    auto at = [&](size_t p, uint32_t v) { bigEndian ? test::setBe32(out, p, v) : test::setLe32(out, p, v); };
    // The floats end at c + 28, so the root key replaces the fifth float from the end. With 1000
    // stereo frames that is frame 995 of the right channel, which is why the tests compare only
    // the first frames and the added silent one.
    at(static_cast<size_t>(c) + 8, static_cast<uint32_t>(rootKey));
    at(static_cast<size_t>(c) + 40, static_cast<uint32_t>(loopOn));
    at(static_cast<size_t>(c) + 52, static_cast<uint32_t>(loopStart));
    at(static_cast<size_t>(c) + 56, static_cast<uint32_t>(loopEnd));
    return out;
}

TEST(SampleRewrap, DrovaneSamples)
{
    if (!haveRewrapTools())
        GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
    zt::TempDir dir;
    {
        // Stereo, 1000 frames, 24-bit: interleaved with one silent frame added.
        const Bytes map = drovaneSample(1000, 2, 200, 0, 0, 0, false);
        // Nothing here creates "sub", so the answer 2 also shows that the conversion makes the
        // missing target folder.
        const auto path = dir / "sub" / "stereo.wav";
        ASSERT_EQ(ConvertDrovaneSample(make(map), u16(path), 0, kSampleTypeWav, 24, true, 0, 0), 2);
        CWAVFileInfo info;
        int32_t type = -1;
        ReadWAVFileInfo(u16(path), info, type);
        EXPECT_EQ(info.dataBytes, 6 * 1001);
        EXPECT_EQ(info.channels, 2);
        // The trailer's root key of 200 lies outside the MIDI range 0 to 127, and 60 takes its
        // place.
        EXPECT_EQ(info.rootKey, 60);
        EXPECT_EQ(info.loopCount, 0);
        EXPECT_EQ(info.sampleRate, 48000);
        const std::string samples = pythonSamples(path);
        std::string expected = pythonTruncated("0.0,0.0,0.125,-0.0625,0.25,-0.125,0.375,-0.1875,0.0,0.0");
        // The newline is replaced by a space so that the text can be matched as a prefix while its
        // last number must still be complete.
        expected = "48000 2 3 1001 | " + expected.substr(0, expected.size() - 1) + " ";
        EXPECT_EQ(samples.substr(0, expected.size()), expected);
        EXPECT_EQ(samples.substr(samples.size() - 5), " 0 0\n");
    }
    {
        // Big-endian, loop on: the loop's frames and the root key are kept.
        const Bytes map = drovaneSample(64, 1, 48, 1, 8, 40, true);
        const auto path = dir / "looped.aif";
        ASSERT_EQ(ConvertDrovaneSample(make(map), u16(path), 0, kSampleTypeAiff, 16, true, 0, 1), 2);
        // Unlike the Sound Designer loop fields, the trailer's 8 and 40 are already frame numbers
        // and reach the markers unchanged.
        EXPECT_EQ(runRewrapTool("python3 -W ignore -c \"import aifc,sys\nprint(aifc.open(sys.argv[1]).getmarkers())\" '" +
                                path.string() + "'"),
                  "[(0, 8, b'beg_loop'), (1, 40, b'end_loop')]\n");
        const std::string samples = pythonSamples(path);
        // At 16 bits 0.125 becomes 0.125 * 32768 = 4096. The count of 65 is the 64 source frames
        // plus the silent one.
        EXPECT_EQ(samples.substr(0, samples.find('|') + 19), "48000 1 2 65 | 0 4096 8192 12288");
        CWAVFileInfo info;
        int32_t type = -1;
        ReadWAVFileInfo(u16(path), info, type);
        EXPECT_EQ(info.rootKey, 48);
    }
    {
        // A data size past the map's end is cut to the floats present.
        Bytes map = drovaneSample(16, 1, 60, 0, 0, 0, false);
        // Both the data size and the frame count are set close to the int32_t limit, where adding
        // a header size or multiplying by a sample width would overflow in 32 bits. The map itself
        // is only 128 bytes long.
        test::setLe32(map, 0, 0x7FFFFFF0u);
        test::setLe32(map, 4, 0x7FFFFFF0u);
        const auto path = dir / "cut.wav";
        ASSERT_EQ(ConvertDrovaneSample(make(map), u16(path), 0, kSampleTypeWav, 24, true, 0, 0), 2);
        CWAVFileInfo info;
        int32_t type = -1;
        ReadWAVFileInfo(u16(path), info, type);
        EXPECT_LE(info.dataBytes, static_cast<int32_t>(map.size()));
        // Ten bytes cannot hold the 28-byte header, so the conversion answers 1.
        EXPECT_EQ(ConvertDrovaneSample(make(Bytes(10, 0)), u16(dir / "x.wav"), 0, kSampleTypeWav, 24, true, 0, 0), 1);
    }
}

} // namespace
} // namespace morvex
