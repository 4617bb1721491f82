/*
 * Checks, byte by byte, what the sample writer makes of a CWAVFileInfo for WAV, AIFF and Akai
 * files and their numbered variants. WriteSampleHeader takes the description by reference, fills
 * in defaults there, and produces the header and, where the format has one, the trailer;
 * WriteSampleFile then puts header, data and trailer on disk. The header stores the size of the
 * whole file, so the trailer's size has to be settled before the header is complete.
 * BuildSampleTrailer, the extension and variant choices and the Akai name and tune encoders are
 * also called directly.
 */
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/akai_text.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::be16;
using test::be32;
using test::make;
using test::le16;
using test::le32;
using test::slice;
using test::textAt;
using test::contents;
using Bytes = std::vector<uint8_t>;

using test::u16;

TEST(SampleWriter, DefaultWavHeaderAndTrailer)
{
    CWAVFileInfo info;
    info.Reset();
    // Zero stands for "not given": the call puts in mono, 44100 Hz, 16 bits, root key 60 and high
    // key 127. The key values are read back from info itself, so later calls with the same info
    // see the defaults and not the zeros.
    info.channels = info.sampleRate = info.bitsPerSample = info.rootKey = info.dataBytes = 0;
    info.highKey = info.highVelocity = info.loopCount = info.fineTune = 0;
    ByteArray header, trailer;
    ASSERT_EQ(WriteSampleHeader(header, trailer, 2, info, kSampleTypeWav, 0), 44);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.highKey, 127);
    EXPECT_EQ(textAt(header, 0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 gives 36, plus no
    // data, plus the 44-byte trailer.
    EXPECT_EQ(le32(header, 4), 36u + 44u);
    EXPECT_EQ(textAt(header, 8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(header, 16), 16u);
    EXPECT_EQ(le16(header, 20), 1u);
    EXPECT_EQ(le16(header, 22), 1u);
    EXPECT_EQ(le32(header, 24), 44100u);
    EXPECT_EQ(le32(header, 28), 88200u);
    EXPECT_EQ(le16(header, 32), 2u);
    EXPECT_EQ(le16(header, 34), 16u);
    EXPECT_EQ(textAt(header, 36, 4), "data");
    ASSERT_EQ(trailer.size(), 44u);
    EXPECT_EQ(textAt(trailer, 0, 4), "smpl");
    EXPECT_EQ(le32(trailer, 4), 36u);
    // The sample period in whole nanoseconds, cut and not rounded: 1,000,000,000 / 44100 is
    // 22675.7. At 48000 Hz it is 20833.3, stored as 20833.
    EXPECT_EQ(le32(trailer, 16), 22675u);
    EXPECT_EQ(le32(trailer, 20), 60u);
    EXPECT_EQ(le32(trailer, 36), 0u);

    info.sampleRate = 48000;
    BuildSampleTrailer(trailer, 2, info, 0);
    EXPECT_EQ(le32(trailer, 16), 20833u);
}

// What the 32-bit fields cannot hold is refused, and the refused header is
// never written as a file of bare sample data.
TEST(SampleWriter, RefusesWhatTheHeaderFieldsCannotHold)
{
    struct Case {
        const char* what;
        int32_t fileType, rate, channels, bits, dataBytes;
        bool fits;
    };
    // The WAV byte rate is rate * channels * bits / 8 and has to stay within a signed 32-bit
    // value: 0x3FFFFFFF * 2 is 0x7FFFFFFE and passes, while 384,000,000 * 2 * 3 is 2,304,000,000
    // and does not. 256 channels are refused although their byte rate is just 22,579,200. AIFF has
    // no byte-rate field, so 2^30 Hz passes there.
    const Case cases[] = {
        { "2^30 Hz mono 16-bit: byte rate 2^31", kSampleTypeWav, 0x40000000, 1, 16, 64, false },
        { "largest byte rate", kSampleTypeWav, 0x3FFFFFFF, 1, 16, 64, true },
        { "24-bit stereo 384 MHz", kSampleTypeWav, 384000000, 2, 24, 64, false },
        { "256 channels", kSampleTypeWav, 44100, 256, 16, 64, false },
        { "negative rate", kSampleTypeWav, -8000, 1, 16, 64, false },
        { "negative channels", kSampleTypeAiff, 44100, -1, 16, 64, false },
        { "data near 2 GiB", kSampleTypeAiff, 44100, 1, 16, INT32_MAX - 100, false },
        { "data near 2 GiB", kSampleTypeWav, 44100, 1, 16, INT32_MAX - 100, false },
        { "AIFF at 2^30 Hz", kSampleTypeAiff, 0x40000000, 1, 16, 64, true },
    };
    zt::TempDir folder;
    for (const Case& c : cases) {
        CWAVFileInfo info;
        info.sampleRate = c.rate;
        info.channels = c.channels;
        info.bitsPerSample = c.bits;
        info.dataBytes = c.dataBytes;
        ByteArray header, trailer;
        const int32_t size = WriteSampleHeader(header, trailer, 2, info, c.fileType, 0);
        EXPECT_EQ(size > 0, c.fits) << c.what;
        // A refusal shows twice, as a size that is not positive and as an empty header; the empty
        // header is what makes WriteSampleFile refuse below.
        EXPECT_EQ(header.empty(), !c.fits) << c.what;
        if (c.fits && c.fileType == kSampleTypeWav) {
            EXPECT_EQ(le32(header, 28), uint32_t(c.rate) * uint32_t(c.channels * c.bits / 8)) << c.what;
        }
        if (!c.fits) {
            ByteArray data;
            data.Allocate(64);
            const std::filesystem::path path = folder / "refused.wav";
            // For the WAV and AIFF types an empty header answers 1 and creates no file. Type 303
            // differs: WriteSampleFileBlocks passes it an empty header and gets the bare data
            // written.
            EXPECT_EQ(WriteSampleFile(u16(path), header, data, trailer, c.fileType), 1) << c.what;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        }
    }
}

TEST(SampleWriter, OneLoopTrailerAndOddDataPad)
{
    CWAVFileInfo info;
    info.dataBytes = 1001;
    info.loopCount = 1;
    info.loopStart = 10;
    info.loopEnd = 400;
    ByteArray header, trailer;
    WriteSampleHeader(header, trailer, 2, info, kSampleTypeWav, 0);
    // One loop adds a 24-byte record to the 44-byte trailer, so the chunk size at offset 4 grows
    // from 36 to 60. The record begins at 44, with the loop's start at 52 and its end at 56.
    ASSERT_EQ(trailer.size(), 68u);
    EXPECT_EQ(le32(trailer, 4), 60u);
    EXPECT_EQ(le32(trailer, 36), 1u);
    EXPECT_EQ(le32(trailer, 52), 10u);
    EXPECT_EQ(le32(trailer, 56), 400u);
    // Odd data take a pad byte that the RIFF size counts: 36 + 1001 + 1 + 68 = 1106.
    EXPECT_EQ(le32(header, 4), 36u + 1001u + 1u + 68u);
}

TEST(SampleWriter, FineTuneToUnityAndFraction)
{
    struct Case {
        int32_t cents;
        int32_t unity;
        uint32_t fraction;
    };
    // The fraction is an unsigned part of a semitone in 1/2^32 units, so negative cents borrow a
    // key: -1 becomes key 63 plus 99 cents, and -51 becomes 63 plus 49. Positive cents leave the
    // key alone, even above 50. The low digits pin the rounding of the present arithmetic: exactly
    // 0.51 * 2^32 would be about 0x828F5C29, not 0x828F5C80, so reordering the calculation can
    // break these rows.
    const Case cases[] = {
        {0, 64, 0},
        {50, 64, 0x80000000u},
        {51, 64, 0x828F5C80u},
        {-1, 63, 0xFD70A3D8u},
        {-51, 63, 0x7D70A380u},
    };
    for (const Case& c : cases) {
        CWAVFileInfo info;
        info.rootKey = 64;
        info.fineTune = c.cents;
        ByteArray trailer;
        BuildSampleTrailer(trailer, 2, info, 0);
        EXPECT_EQ(le32(trailer, 20), static_cast<uint32_t>(c.unity)) << c.cents;
        EXPECT_EQ(le32(trailer, 24), c.fraction) << c.cents;
    }
}

TEST(SampleWriter, VariantTrailers)
{
    // loopCount keeps its default, which counts as no loop, as the check of 237 below shows. The
    // loop points are set all the same, to tell the variants that write them anyway from those
    // that leave them out.
    CWAVFileInfo info;
    info.dataBytes = 400;
    info.rootKey = 50;
    info.coarseTune = -2;
    info.fineTune = 7;
    info.loopStart = 3;
    info.loopEnd = 90;
    info.sampleEnd = 0;
    info.loopMode = 7;
    ByteArray header, trailer;

    WriteSampleHeader(header, trailer, 2, info, kSampleTypeWav, 202);
    EXPECT_EQ(textAt(header, 0, 4), "LIST");
    // 68 bytes of smpl chunk with one loop record, then a 12-byte "3gix" chunk: an 8-byte chunk
    // head and 4 bytes of content. The size at offset 4 covers the first chunk alone.
    ASSERT_EQ(trailer.size(), 80u);
    EXPECT_EQ(le32(trailer, 4), 60u);
    EXPECT_EQ(le32(trailer, 52), 3u) << "202 always writes the loop points";
    EXPECT_EQ(textAt(trailer, 68, 4), "3gix");
    EXPECT_EQ(le32(trailer, 72), 4u);
    EXPECT_EQ(le32(header, 4), 36u + 400u + 80u);

    BuildSampleTrailer(trailer, 2, info, 232);
    ASSERT_EQ(trailer.size(), 86u);
    EXPECT_EQ(le32(trailer, 4), 78u);
    EXPECT_EQ(le32(trailer, 8), 0x01000047u);
    EXPECT_EQ(le32(trailer, 12), 94u);
    EXPECT_EQ(le32(trailer, 40), 18u);
    EXPECT_EQ(textAt(trailer, 44, 4), "loop");
    // Root key 50, coarse tune -2 as the signed byte 0xFE and fine tune 7 stand in three
    // neighbouring bytes.
    EXPECT_EQ(slice(trailer, 68, 6), (Bytes{1, 0, 50, 0xFE, 7, 0}));
    // With sampleEnd 0 the end comes from the data: 400 bytes of 16-bit mono are 200 frames.
    EXPECT_EQ(le32(trailer, 82), 200u) << "no sample end: the frame count";

    BuildSampleTrailer(trailer, 2, info, 238);
    ASSERT_EQ(trailer.size(), 68u);
    EXPECT_EQ(le32(trailer, 8), 0x01000041u);
    EXPECT_EQ(le32(trailer, 12), 0x02000010u);
    EXPECT_EQ(le32(trailer, 44), 1u);
    EXPECT_EQ(le32(trailer, 64), 1u);
    EXPECT_EQ(le32(trailer, 56), 90u);
    BuildSampleTrailer(trailer, 2, info, 237);
    EXPECT_EQ(le32(trailer, 56), 0u) << "237 writes loop points only for a loop";

    info.sampleEnd = 150;
    info.sampleStart = 5;
    BuildSampleTrailer(trailer, 2, info, 292);
    ASSERT_EQ(trailer.size(), 88u);
    EXPECT_EQ(textAt(trailer, 8, 8), "UVI Mch5");
    EXPECT_EQ(le32(trailer, 48), 2u);
    // The given sampleEnd of 150 is stored as the last frame, 149.
    EXPECT_EQ(le32(trailer, 56), 149u);
    EXPECT_EQ(le32(trailer, 76), 0x3F2AA64Cu);
    EXPECT_EQ(le32(trailer, 84), 5u);

    // 232 and 292 build no trailer: the caller's stays as it was.
    trailer = make(Bytes(86, 0x55));
    // For this variant the trailer has to be built before the header, because the header adds up
    // whatever size the caller's trailer has: 36 + 400 + 86. The 0x55 filling would reveal any
    // byte written into it.
    WriteSampleHeader(header, trailer, 2, info, kSampleTypeWav, 292);
    EXPECT_EQ(contents(trailer), Bytes(86, 0x55));
    EXPECT_EQ(le32(header, 4), 36u + 400u + 86u);
}

TEST(SampleWriter, AiffHeaders)
{
    CWAVFileInfo info;
    info.dataBytes = 2000;
    info.sampleRate = 44100;
    info.sampleStart = 7;
    info.loopCount = 0;
    ByteArray header, trailer;
    const int32_t size = WriteSampleHeader(header, trailer, 2, info, kSampleTypeAiff, 0);
    // 66 bytes reach the end of INST, then come 10 for the MARK head and marker count, 16 for one
    // marker and 16 for the SSND head. The marker takes 2 bytes of id, 4 of position, a length
    // byte, 8 letters and a pad byte that keeps its size even.
    ASSERT_EQ(size, 66 + 10 + 16 + 16);
    EXPECT_TRUE(trailer.empty());
    EXPECT_EQ(info.loopStart, 0);
    // Without a loop the points are set in info to span the sample: 2000 bytes are 1000 frames,
    // and the end is the last frame, 999.
    EXPECT_EQ(info.loopEnd, 999);
    EXPECT_EQ(textAt(header, 12, 4), "COMM");
    EXPECT_EQ(be32(header, 22), 1000u);
    // The rate is an 80-bit extended float. Exponent 0x400E less the bias 0x3FFF is 15, so the top
    // 16 mantissa bits hold 44100 itself. 96000 needs exponent 16, and its mantissa shows half the
    // rate, 0xBB80 = 48000.
    EXPECT_EQ(slice(header, 28, 10), (Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(textAt(header, 38, 4), "INST");
    EXPECT_EQ(be16(header, 54), 0u) << "sustain play mode";
    EXPECT_EQ(be16(header, 56), 0u);
    EXPECT_EQ(be16(header, 58), 1u);
    EXPECT_EQ(textAt(header, 66, 4), "MARK");
    EXPECT_EQ(be32(header, 70), 18u);
    EXPECT_EQ(be16(header, 74), 1u);
    EXPECT_EQ(be16(header, 76), 2u);
    EXPECT_EQ(be32(header, 78), 7u);
    EXPECT_EQ(header[82], 8);
    EXPECT_EQ(textAt(header, 83, 8), "smpstart");
    EXPECT_EQ(textAt(header, 92, 4), "SSND");
    // The SSND size counts the 8 bytes of offset and block size ahead of the 2000 data bytes.
    EXPECT_EQ(be32(header, 96), 2008u);
    EXPECT_EQ(be32(header, 4), static_cast<uint32_t>(size + 2000 - 8));

    info.sampleRate = 96000;
    info.dataBytes = 9;
    info.sampleStart = 0;
    WriteSampleHeader(header, trailer, 2, info, kSampleTypeAiff, 220);
    // A sampleStart of 0 writes no MARK chunk. Variant 220 puts a 48-byte APPL chunk first, which
    // moves COMM from 12 to 60.
    ASSERT_EQ(header.size(), 66u + 48u + 16u);
    EXPECT_EQ(textAt(header, 12, 4), "APPL");
    EXPECT_EQ(textAt(header, 20, 4), "ENSQ");
    EXPECT_EQ(textAt(header, 60, 4), "COMM");
    EXPECT_EQ(slice(header, 76, 10), (Bytes{0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(be32(header, 4), header.size() + 9u + 1u - 8u) << "odd data counts its pad byte";
}

TEST(SampleWriter, AkaiHeader)
{
    CWAVFileInfo info;
    info.name = u"Kick 1";
    info.rootKey = 48;
    info.dataBytes = 2000;
    info.coarseTune = 1;
    info.fineTune = 0;
    info.loopCount = 0;
    ByteArray header, trailer;
    ASSERT_EQ(WriteSampleHeader(header, trailer, 2, info, kSampleTypeAkaiS1000, 0), 192);
    ASSERT_EQ(header.size(), 192u);
    EXPECT_TRUE(trailer.empty());
    // After root key 48 the name fills 12 bytes from offset 3: K is 21, the lower-case letters
    // give 0, the space is 10, the digit 1 is 1, and the rest is padded with 10, the code for a
    // space.
    EXPECT_EQ(slice(header, 0, 15), (Bytes{3, 1, 48, 21, 0, 0, 0, 10, 1, 10, 10, 10, 10, 10, 10}));
    // The Akai reader test takes this same value at byte 19 as "no loop".
    EXPECT_EQ(header[19], 2);
    // Tune is in 1/256 semitone, so a coarse tune of 1 with no cents gives 256.
    EXPECT_EQ(le16(header, 20), 256u);
    EXPECT_EQ(le32(header, 22), 0x00336840u);
    EXPECT_EQ(le32(header, 26), 1000u);
    EXPECT_EQ(le32(header, 38), 999u);
    EXPECT_EQ(le16(header, 136), 750u);
    EXPECT_EQ(le16(header, 138), 44100u);
}

TEST(SampleWriter, ExtensionsAndVariants)
{
    struct Case {
        int32_t options;
        int32_t fileType;
        std::u16string before;
        std::u16string expected;
    };
    // The options are looked at before the type: 201 gives ".s" by itself, but ".tmp" with 0x200
    // and ".wav" with 6. An unknown type keeps the caller's extension, and falls back to ".wav"
    // when that is empty.
    const Case cases[] = {
        {0x200, 206, u"", u".sf2"}, {0x200, 201, u"", u".tmp"}, {0x200, 199, u"", u".aif"},
        {0x006, 201, u"", u".wav"}, {0, 201, u"", u".s"},         {0, 217, u"", u".ksf"},
        {0, 303, u"", u".ebl"},     {0, 258, u"", u".stw"},      {0, 500, u".xyz", u".xyz"},
        {0, 500, u"", u".wav"},
    };
    for (const Case& c : cases) {
        std::u16string extension = c.before;
        ChooseSampleExtension(c.options, c.fileType, extension);
        EXPECT_TRUE(extension == c.expected) << c.options << " " << c.fileType;
    }
    struct VariantCase {
        int32_t code;
        int32_t variant;
        int32_t fileType;
    };
    const VariantCase variants[] = {{2, 215, 217}, {4, 232, 198}, {5, 202, 198}, {6, 237, 198}, {12, 237, 198},
                                    {8, 220, 199}, {11, 305, 1},  {13, 292, 1},  {3, 0, 1}};
    for (const VariantCase& v : variants) {
        int32_t fileType = 1;
        // The code is found in the low bits even with 0x300 set. The file type is changed through
        // the reference for some codes, while 11, 13 and 3 leave the caller's 1; code 3 also gives
        // variant 0.
        EXPECT_EQ(GetSampleFileVariant(fileType, 0x300 | v.code), v.variant) << v.code;
        EXPECT_EQ(fileType, v.fileType) << v.code;
    }
}

TEST(SampleWriter, WriteSampleFileBlocks)
{
    zt::TempDir dir;
    const auto path = dir / "out.wav";
    const ByteArray header = make({1, 2});
    const ByteArray data = make({3, 4, 5});
    const ByteArray bigTrailer = make(Bytes(11, 9));
    const ByteArray smallTrailer = make(Bytes(10, 9));

    ASSERT_EQ(WriteSampleFile(u16(path), header, data, bigTrailer, kSampleTypeWav), 2);
    // The three data bytes are odd in number, so a zero pad comes before the trailer.
    Bytes expected = {1, 2, 3, 4, 5, 0};
    expected.insert(expected.end(), 11, 9);
    EXPECT_EQ(zt::readFile(path), expected);

    // A 10-byte trailer is left out and an 11-byte one is written; the pad byte stays either way.
    ASSERT_EQ(WriteSampleFile(u16(path), header, data, smallTrailer, kSampleTypeWav), 2);
    EXPECT_EQ(zt::readFile(path), (Bytes{1, 2, 3, 4, 5, 0}));
    // Types 201 and 303 get neither pad nor trailer, even when a trailer is passed.
    ASSERT_EQ(WriteSampleFile(u16(path), header, data, bigTrailer, 201), 2);
    EXPECT_EQ(zt::readFile(path), (Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(WriteSampleFile(u16(path), ByteArray(), data, bigTrailer, 303), 2);
    EXPECT_EQ(zt::readFile(path), (Bytes{3, 4, 5}));

    // A write that cannot complete (the name is taken by a folder) answers 1
    // and leaves neither a partial file nor a temporary behind.
    const auto taken = dir / "taken.wav";
    std::filesystem::create_directory(taken);
    // The file inside keeps the folder from being deleted as an empty one could be, and its bytes
    // show that the failed write left it alone.
    zt::writeFile(taken / "inside", Bytes{7, 7});
    EXPECT_EQ(WriteSampleFile(u16(taken), header, data, bigTrailer, kSampleTypeWav), 1);
    EXPECT_EQ(zt::readFile(taken / "inside"), (Bytes{7, 7}));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2) << "out.wav and taken.wav only";
}

TEST(SampleWriter, AkaiNameAndTune)
{
    ByteArray array = make(Bytes(14, 0xEE));
    SetAkaiName(array, 1, u"Kick #+-.9Z");
    // The 0xEE bytes on both sides prove that exactly 12 bytes are written, the eleven characters
    // and one padding space.
    EXPECT_EQ(contents(array), (Bytes{0xEE, 21, 0, 0, 0, 10, 37, 38, 39, 40, 9, 36, 10, 0xEE}));
    SetAkaiTune(array, 0, -100);
    // -100 cents are one semitone down, -256 in 1/256 steps, stored in two's complement as 0xFF00.
    EXPECT_EQ(le16(array, 0), static_cast<uint32_t>(0x10000 - 256));
}

} // namespace
} // namespace morvex
