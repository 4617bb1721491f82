// One channel of stereo files, re-encoded images and Sound Designer II data,
// checked with sox, libsndfile's sndfile-info and python3.

#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/wave_map.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex {
namespace {

using test::make;
using test::u16;
using test::utf8;
using Bytes = std::vector<uint8_t>;

// Tests that check results with our own reader alone, such as the .ebl one, do not call this and
// run on a machine without these tools.
bool haveUtilityTools()
{
    return zt::haveProgram("python3") && zt::haveProgram("sox") && zt::haveProgram("sndfile-info") &&
           zt::haveProgram("sndfile-convert");
}

// A non-zero exit code is recorded with the tool's output but does not stop the test, and the text
// is still returned, so later comparisons on it run as well.
std::string runUtilityTool(const std::string& command)
{
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

// sox's decoding of every sample, as signed 16-bit text.
std::string soxSamples(const std::filesystem::path& path)
{
    // The samples leave sox without a header and little-endian, whatever the file's own byte
    // order, so WAV and AIFF texts can be compared directly. The -v keeps od from folding equal
    // lines into "*", which would hide how many there were; -w64 puts 32 samples on a line.
    return runUtilityTool("sox '" + path.string() + "' -t s16 -e signed -L - | od -An -v -td2 -w64 | tr -s ' '");
}

// A stereo 16-bit file of a ramp: the left samples count up, the right down.
void writeStereoSample(const std::filesystem::path& path, int32_t frames, int32_t type)
{
    // Returns void because the ASSERT macros below need it. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    Bytes data;
    for (int32_t i = 0; i < frames; ++i) {
        // Frame 0 is 0 on the left and -1 on the right, so the channels differ from the first
        // frame on. The longest use, 300 frames, ends at 29900 and -23024; from 328 frames on the
        // left value no longer fits 16 bits.
        const int16_t left = static_cast<int16_t>(i * 100);
        const int16_t right = static_cast<int16_t>(-i * 77 - 1);
        if (type == kSampleTypeAiff)
            test::putBe(data, static_cast<uint16_t>(left), 2), test::putBe(data, static_cast<uint16_t>(right), 2);
        else
            test::putLe(data, static_cast<uint16_t>(left), 2), test::putLe(data, static_cast<uint16_t>(right), 2);
    }
    CWAVFileInfo info;
    info.channels = 2;
    info.sampleRate = 32000;
    info.bitsPerSample = 16;
    // The header writer is not given the samples, so the size must stand here before it is called:
    // 50 stereo frames are 200 bytes.
    info.dataBytes = static_cast<int32_t>(data.size());
    ByteArray header, trailer;
    ASSERT_GT(WriteSampleHeader(header, trailer, 2, info, type, 0), 0);
    ASSERT_EQ(WriteSampleFile(u16(path), header, make(data), trailer, type), 2);
}

TEST(SampleFileUtilities, ExtractChannelFileOfWavAndAiff)
{
    if (!haveUtilityTools())
        GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
    zt::TempDir dir;
    for (const char* extension : {".wav", ".aif"}) {
        const int32_t type = std::string(extension) == ".wav" ? kSampleTypeWav : kSampleTypeAiff;
        const auto stereo = dir / (std::string("pad") + extension);
        writeStereoSample(stereo, 50, type);
        // A file of the new name is replaced whole, never appended to.
        const auto left = dir / (std::string("pad       AL") + extension);
        // 5000 bytes are far more than the new mono file needs (100 bytes of samples and its
        // header), so leftovers of the old file would remain behind it if it were not cut.
        zt::writeFile(left, std::string(5000, 'x'));
        CWaveMap map;
        // The last argument picks the channel, 0 for left and 1 for right; the number before it is
        // the map entry that receives the names.
        EXPECT_EQ(ExtractChannelFile(u16(stereo), u"A", map, 3, 0), 2);
        EXPECT_EQ(ExtractChannelFile(u16(stereo), u"PIANO STR -X", map, 4, 1), 2);
        // The file's stem is padded to ten characters, then come one more character and the side
        // letter. The entry's second name ends in the same two characters: "AL" for the name "A",
        // "-R" for "PIANO STR -X", whose last letter is replaced.
        EXPECT_EQ(utf8(map.Get(3, CWaveMap::kName)), left.string());
        EXPECT_EQ(map.Get(3, CWaveMap::kName2), u"A         AL");
        EXPECT_EQ(map.Get(4, CWaveMap::kName2), u"PIANO STR -R");
        const auto right = dir / (std::string("pad       -R") + extension);
        EXPECT_EQ(utf8(map.Get(4, CWaveMap::kName)), right.string());

        const std::string info = runUtilityTool("sndfile-info '" + left.string() + "'");
        EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
        EXPECT_NE(info.find("Frames      : 50"), std::string::npos) << info;
        if (type == kSampleTypeWav) {
            // One channel of 2 bytes gives 2, and 32000 * 2 gives 64000. The stereo source has 4
            // and 128000, so fields copied over unchanged would fail here.
            EXPECT_NE(info.find("Block Align   : 2"), std::string::npos) << info;
            EXPECT_NE(info.find("Bytes/sec     : 64000"), std::string::npos) << info;
        }
        // The channels equal python3's split of sox's samples of the stereo file.
        const std::string split = runUtilityTool(
            "sox '" + stereo.string() + "' -t s16 -e signed -L - | python3 -c \"import sys,struct\nd=sys.stdin.buffer.read()\n"
            "s=struct.unpack('<%dh'%(len(d)//2),d)\nprint(*s[0::2]);print(*s[1::2])\"");
        const std::string leftSamples = runUtilityTool("sox '" + left.string() +
                                                       "' -t s16 -e signed -L - | python3 -c \"import sys,struct\n"
                                                       "d=sys.stdin.buffer.read();print(*struct.unpack('<%dh'%(len(d)//2),d))\"");
        const std::string rightSamples = runUtilityTool("sox '" + right.string() +
                                                        "' -t s16 -e signed -L - | python3 -c \"import sys,struct\n"
                                                        "d=sys.stdin.buffer.read();print(*struct.unpack('<%dh'%(len(d)//2),d))\"");
        // python3 prints the even samples on one line and the odd ones on the next, so the left
        // file's line followed by the right file's must give the same text.
        EXPECT_EQ(leftSamples + rightSamples, split) << extension;
        EXPECT_NE(runUtilityTool("sox --i '" + right.string() + "'").find("Channels       : 1"), std::string::npos);
    }
    // A file that cannot be read still gets its entry.
    CWaveMap map;
    // No source file exists here, so only the entry is checked: "gone" padded to ten characters
    // and the side letter, with no file made under that name.
    ExtractChannelFile(u16(dir / "gone.wav"), u"Gone", map, 0, 1);
    EXPECT_EQ(utf8(map.Get(0, CWaveMap::kName)), (dir / "gone      R.wav").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "gone      R.wav"));
}

// The channel of a file that states 2^30 Hz: its byte rate once overflowed
// 32 bits (UBSan); the rate reads as the default and both fields agree.
TEST(SampleFileUtilities, ExtractChannelFileOfAnImpossibleRate)
{
    zt::TempDir dir;
    const auto stereo = dir / "odd.wav";
    writeStereoSample(stereo, 20, kSampleTypeWav);
    Bytes bytes = zt::readFile(stereo);
    // Offset 24 is the rate field of the "fmt " chunk. With 4 bytes per stereo frame, 2^30 Hz
    // would need a byte rate of 2^32, one more than 32 bits hold.
    test::setLe32(bytes, 24, 0x40000000);
    zt::writeFile(stereo, bytes);
    CWaveMap map;
    EXPECT_EQ(ExtractChannelFile(u16(stereo), u"Odd", map, 0, 0), 2);
    const Bytes mono = zt::readFile(utf8(map.Get(0, CWaveMap::kName)));
    const ByteArray a = make(mono);
    // In the 44-byte header, 22 holds the channels, 24 the rate, 28 the byte rate and 40 the data
    // size: 44100 * 2 = 88200, and 20 frames of 2 bytes are 40.
    EXPECT_EQ(GetTwoIntel(a, 22), 1);
    EXPECT_EQ(GetFourIntel(a, 24), 44100);
    EXPECT_EQ(GetFourIntel(a, 28), 88200);
    EXPECT_EQ(GetFourIntel(a, 40), 40);
}

TEST(SampleFileUtilities, ExtractChannelFileOfEbl)
{
    zt::TempDir dir;
    // A 292-byte head is followed by two blocks of j bytes, the left channel whole and then the
    // right, not interleaved.
    Bytes ebl(292, 0);
    const uint32_t j = 40;
    test::setBe32(ebl, 4, 292 + 2 * j);
    test::setBe32(ebl, 24, 1000);
    test::setBe32(ebl, 104, 2000);
    // Each of the four pairs gets its own offset as first word and 7 as second, so the check below
    // can tell which word a value came from.
    for (size_t at : {182, 190, 198, 206})
        test::setBe32(ebl, at, static_cast<uint32_t>(at)), test::setBe32(ebl, at + 4, 7);
    ebl[224] = 2;
    for (uint32_t i = 0; i < 2 * j; ++i)
        ebl.push_back(static_cast<uint8_t>(i < j ? 0x11 : 0x22));
    const auto path = dir / "KitSL001.ebl";
    zt::writeFile(path, ebl);
    CWaveMap map;
    ExtractChannelFile(u16(path), u"Kit", map, 4, 1);
    // The number in the file name follows the map entry: entry 4 turns 001 into 005.
    const auto made = dir / "KitSL005.ebl";
    EXPECT_EQ(utf8(map.Get(4, CWaveMap::kName)), made.string());
    const Bytes out = zt::readFile(made);
    // Must stop the test on a short file, since the iterator past the head would be invalid.
    ASSERT_EQ(out.size(), 292u + j);
    EXPECT_EQ(Bytes(out.begin() + 292, out.end()), Bytes(j, 0x22));
    const ByteArray a = make(out);
    // Dropping one block takes j = 40 off each of three fields: 372 becomes 332, 1000 becomes 960
    // and 2000 becomes 1960.
    EXPECT_EQ(GetFourMotorola(a, 4), static_cast<int32_t>(292 + j));
    EXPECT_EQ(GetFourMotorola(a, 24), static_cast<int32_t>(1000 - j));
    EXPECT_EQ(GetFourMotorola(a, 104), static_cast<int32_t>(2000 - j));
    // For the right channel the second word of each pair takes the first word's value, so the 7 is
    // gone.
    for (int64_t at : {182, 190, 198, 206})
        EXPECT_EQ(GetFourMotorola(a, at + 4), at);
    EXPECT_EQ(out[224], 1);
}

TEST(SampleFileUtilities, ReencodeSampleFileKeepsEverySample)
{
    if (!haveUtilityTools())
        GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
    zt::TempDir dir;
    writeStereoSample(dir / "a.wav", 300, kSampleTypeWav);
    writeStereoSample(dir / "b.aif", 300, kSampleTypeAiff);
    struct Case {
        const char* from;
        int32_t source, target;
        const char* to;
    };
    const Case cases[] = {
        {"a.wav", kSampleTypeWav, kSampleTypeAiff, "a.aif"},
        {"b.aif", kSampleTypeAiff, kSampleTypeWav, "b.wav"},
        {"a.wav", kSampleTypeWav, kSampleTypeWav, "a2.wav"},
        {"b.aif", kSampleTypeAiff, kSampleTypeAiff, "b2.aif"},
    };
    for (const Case& c : cases) {
        // The image is re-encoded in place, so each case loads its source file afresh.
        ByteArray image = make(zt::readFile(dir / c.from));
        ReencodeSampleFile(image, c.source, c.target);
        zt::writeFile(dir / c.to, test::contents(image));
        // Decoded samples are compared, not file bytes, because AIFF holds the same words in the
        // other byte order.
        EXPECT_EQ(soxSamples(dir / c.to), soxSamples(dir / c.from)) << c.to;
        const std::string info = runUtilityTool("sndfile-info '" + (dir / c.to).string() + "'");
        EXPECT_NE(info.find("Sample Rate : 32000"), std::string::npos) << info;
        EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
    }
    // The same type keeps the data bytes as they were.
    const Bytes original = zt::readFile(dir / "a.wav");
    const Bytes same = zt::readFile(dir / "a2.wav");
    // The data start behind the 44-byte header and are 300 frames of 4 bytes. The loop above must
    // have written a2.wav first.
    EXPECT_EQ(Bytes(same.begin() + 44, same.begin() + 44 + 1200), Bytes(original.begin() + 44, original.begin() + 44 + 1200));
}

TEST(SampleFileUtilities, MakeAIFFFromSD2OfLibsndfileFork)
{
    if (!haveUtilityTools())
        GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
    zt::TempDir dir;
    const auto wav = dir / "tone.wav";
    const auto sd2 = dir / "tone.sd2";
    runUtilityTool("sox -n -r 32000 -c 2 -b 16 '" + wav.string() + "' synth 0.01 sine 440");
    runUtilityTool("sndfile-convert '" + wav.string() + "' '" + sd2.string() + "'");
    ByteArray data = make(zt::readFile(sd2));
    // The samples are in tone.sd2 and the resource fork, which describes them, is in "._tone.sd2"
    // beside it. The call replaces the raw samples in `data` with a whole AIFF image.
    EXPECT_EQ(MakeAIFFFromSD2(make(zt::readFile(dir / "._tone.sd2")), data), 2);
    zt::writeFile(dir / "tone.aif", test::contents(data));
    EXPECT_EQ(soxSamples(dir / "tone.aif"), soxSamples(wav));
    EXPECT_NE(runUtilityTool("sox --i '" + (dir / "tone.aif").string() + "'").find("Sample Rate    : 32000"),
              std::string::npos);
}

TEST(SampleFileUtilities, CountNumberedSamples)
{
    zt::TempDir dir;
    const std::u16string folder = u16(dir.path());
    // Starts at -1 so that the 0 expected from an empty folder must have been stored by the call.
    int32_t number = -1;
    CountNumberedSamples(folder, number, 6);
    EXPECT_EQ(number, 0);
    writeStereoSample(dir / "smpl0001.wav", 4, kSampleTypeWav);
    CountNumberedSamples(folder, number, 11);
    EXPECT_EQ(number, 2) << "a stereo last file takes two numbers";
    // The last argument selects which names count: smpl0001.wav counts for 11 but not for 3, nor
    // for 6 further down.
    CountNumberedSamples(folder, number, 3);
    EXPECT_EQ(number, 0);
    CWAVFileInfo mono;
    mono.dataBytes = 8;
    ByteArray header, trailer;
    WriteSampleHeader(header, trailer, 2, mono, kSampleTypeWav, 0);
    WriteSampleFile(u16(dir / "0001.wav"), header, make(Bytes(8, 0)), trailer, kSampleTypeWav);
    WriteSampleFile(u16(dir / "0002.wav"), header, make(Bytes(8, 0)), trailer, kSampleTypeWav);
    CountNumberedSamples(folder, number, 6);
    // Two mono files take one number each, unlike the stereo file above.
    EXPECT_EQ(number, 2);
    // Four digits: number 10,000 is "0000"; the count stops there.
    for (int i = 3; i <= 10000; ++i) {
        char name[16];
        // The remainder keeps the name at four digits: 9999 gives "9999.wav" and 10000 gives
        // "0000.wav".
        std::snprintf(name, sizeof name, "%04d.wav", i % 10000);
        // An empty file is enough to take a number; 0001.wav and 0002.wav stay as written above.
        zt::writeFile(dir / name, std::string());
    }
    CountNumberedSamples(folder, number, 6);
    EXPECT_EQ(number, 10000);
}

} // namespace
} // namespace morvex
