/*
 * Checks how the WAV header reader fills a PlaybackState and loop slots, and which result code it
 * returns for files it rejects. Most tests take the bytes of a small sine file, let a Python
 * snippet split it into chunks, change some of them and rebuild it, then read the result from
 * memory. In a snippet `src` is the input and `out` the finished file. Two tests also use files as
 * sox writes them, as a check that doesn't depend on the patched chunks.
 */
#include "engine/model/loop.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "sample_file_fixtures.h"

#include <gtest/gtest.h>

using voicestest::memoryFile;
using voicestest::pythonBytes;
using voicestest::soxSine;

namespace {

// Reads from memory, so that a changed file needs no second trip to the disk. Leaving `loops` null
// reads the header without asking for loops.
int32_t readWav(PlaybackState& info, const std::vector<uint8_t>& bytes, BLoop* loops = nullptr)
{
    auto file = memoryFile(bytes);
    return readWavHeader(info, *file, loops);
}

class WavHeaderReader : public voicestest::SoxFileTest {
protected:
    WavHeaderReader() : SoxFileTest("sine.wav") {}
};

TEST_F(WavHeaderReader, SoxFilesAgreeWithSoxi)
{
    // For integer samples the last two columns agree, from 1 for 8 bits to 4 for 32. Float is the
    // row where they part, with code 0 and 4 bytes. The six-channel row still has 2 there, since
    // the value is per sample and not per frame.
    voicestest::expectSoxFilesRead(dir_.path(),
                                   {
                                       {"-e unsigned -b 8 -c 1", "a.wav", 22050, 1, 1},
                                       {"-e signed -b 16 -c 2", "b.wav", 44100, 2, 2},
                                       {"-e signed -b 24 -c 1", "c.wav", 48000, 3, 3},
                                       {"-e signed -b 32 -c 2", "d.wav", 96000, 4, 4},
                                       {"-e floating-point -b 32 -c 1", "e.wav", 44100, 0, 4},
                                       {"-e signed -b 16 -c 6", "f.wav", 32000, 2, 2},
                                   },
                                   0, "data", 8);
}

TEST_F(WavHeaderReader, SmplLoopsAndUnityNote)
{
    // Seven loops announced, six inside the chunk; the chunk after it looks
    // like a seventh record starting at 300. Of the 1,000 frames a loop of
    // 3 frames and the unlooped mark of a loop from 0 to 0xFFFFFFFF take no
    // slot; one that ends past them is cut, one that starts past them is
    // left empty at 0.
    const std::vector<uint8_t> bytes = changed(R"PY(
m, t, ch = parse(src)
recs = [(0, 0, 2000, 2100, 0, 0), (1, 0, 10, 12, 0, 0), (2, 0, 100, 199, 0, 2), (3, 0, 900, 1999, 0, 0),
        (4, 0, 0, 0xFFFFFFFF, 0, 0), (5, 0, 500, 1000, 0, 0)]
smpl = struct.pack('<9I', 0, 0, 22675, 0x10045, 0, 0, 0, 7, 0) + b''.join(struct.pack('<6I', *r) for r in recs)
ch += [[b'smpl', smpl], [b'junk', struct.pack('<6I', 300, 399, 0, 0, 0, 0)]]
out = build(m, t, ch)
)PY");
    // One slot for each loop a zone can have, as the reader gets no length with the pointer.
    BLoop loops[kLoopsPerZone];
    PlaybackState info(0, 0);
    ASSERT_EQ(readWav(info, bytes, loops), 0);
    EXPECT_EQ(info.frameCount, 1000);
    EXPECT_EQ(info.rootKey, 0x45); // the low 16 bits of the unity note
    EXPECT_EQ(info.rootKeyStored, 1);

    // Loop ends in the chunk are inclusive: 100 to 199 is 100 frames, and 10 to 12 is the loop of
    // 3 that is skipped.
    struct Expected {
        int32_t start, length, count, mode;
    };
    // 900 to 1999 is cut to the 1,000 frames and leaves 100. 500 to 1000 would be 501 frames and
    // becomes 500. The count of 2 is the last field of its record.
    const Expected expected[] = {
        {0, 0, 0, BLoop::kModeUntilEnd},     // started beyond the data
        {100, 100, 2, BLoop::kModeUntilEnd}, // the 3-frame loop took no slot
        {900, 100, 0, BLoop::kModeUntilEnd}, // ended far past the data: cut at its end
        {500, 500, 0, BLoop::kModeUntilEnd}, // an end one past the data, cut
        {0, 0, 0, BLoop::kModeOff},          // nothing else, nor from beyond the chunk
    };
    // Six records less the two that take no slot fill four slots. The fifth shows that the seventh
    // announced record was not read from the next chunk.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(loops[i].loopStart, expected[i].start) << i;
        EXPECT_EQ(loops[i].workingStart, expected[i].start) << i;
        EXPECT_EQ(loops[i].loopLength, expected[i].length) << i;
        EXPECT_EQ(loops[i].workingLength, expected[i].length) << i;
        EXPECT_EQ(loops[i].loopCount, expected[i].count) << i;
        EXPECT_EQ(loops[i].mode, expected[i].mode) << i;
        EXPECT_FALSE(loops[i].alternatingLoop) << i;
    }
}

TEST_F(WavHeaderReader, ShortSmplKeepsRootKey60)
{
    // The chunk has its nine header words, 36 bytes, and no loop record. The 70 in the fourth word
    // must not reach rootKey.
    const std::vector<uint8_t> bytes = changed(R"PY(
m, t, ch = parse(src)
ch.append([b'smpl', struct.pack('<9I', 0, 0, 22675, 70, 0, 0, 0, 0, 0)])
out = build(m, t, ch)
)PY");
    PlaybackState info(0, 0);
    ASSERT_EQ(readWav(info, bytes), 0);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.rootKeyStored, 0) << "a chunk too short for the unity note states no root key";
}

TEST_F(WavHeaderReader, ExtensibleIdentifiersInBothLayouts)
{
    // The first eight bytes of the identifier are a 32-bit and two 16-bit numbers, which the rows
    // store in either byte order: 1 is 01 00 00 00 or 00 00 00 01. Both must lead to the same
    // code, 2 for 16-bit integers and 0 for 32-bit float.
    struct Case {
        const char* guidHead; // python bytes of the identifier's first eight bytes
        int bits;
        int32_t code;
    };
    const Case cases[] = {
        {"struct.pack('<IHH', 1, 0, 0x10)", 16, 2},
        {"struct.pack('>IHH', 1, 0, 0x10)", 16, 2},
        {"struct.pack('<IHH', 3, 0, 0x10)", 32, 0},
        {"struct.pack('>IHH', 3, 0, 0x10)", 32, 0},
    };
    for (const Case& c : cases) {
        // Only the fmt chunk is replaced. It comes to 40 bytes: 24 of plain fields, the 8 from the
        // row and the 8 fixed ones.
        const std::vector<uint8_t> bytes = changed(std::string(R"PY(
m, t, ch = parse(src)
bits = )PY") + std::to_string(c.bits) + R"PY(
fmt = struct.pack('<HHIIHHHHI', 0xFFFE, 1, 44100, 44100 * bits // 8, bits // 8, bits, 22, bits, 4)
fmt += )PY" + c.guidHead + R"PY( + bytes.fromhex('800000aa00389b71')
ch = [[b'fmt ', fmt] if c[0] == b'fmt ' else c for c in ch]
out = build(m, t, ch)
)PY");
        PlaybackState info(0, 0);
        EXPECT_EQ(readWav(info, bytes), 0) << c.guidHead;
        EXPECT_EQ(info.formatCode, c.code) << c.guidHead;
    }
}

TEST_F(WavHeaderReader, DamagedAndUnsupportedFiles)
{
    struct Case {
        const char* name;
        const char* script;
        int32_t result;
    };
    // The codes tell the causes apart: 2 for a chunk that is missing, empty or too short, 3 for a
    // complete format that can't be played, 5 for a file that isn't RIFF WAVE. The rate of 2^31 is
    // there because, taken as a signed number, it would slip under a check of the upper limit
    // alone.
    const Case cases[] = {
        {"smpl without data", "ch = [c for c in ch if c[0] != b'data'] + [[b'smpl', bytes(60)]]", 2},
        {"empty data", "ch = [[b'data', b''] if c[0] == b'data' else c for c in ch]", 2},
        {"no fmt", "ch = [c for c in ch if c[0] != b'fmt ']", 2},
        {"fmt of 14 bytes", "ch = [[b'fmt ', c[1][:14]] if c[0] == b'fmt ' else c for c in ch]", 2},
        {"extensible fmt of 30 bytes",
         "ch = [[b'fmt ', struct.pack('<H', 0xFFFE) + c[1][2:16] + bytes(14)] if c[0] == b'fmt ' else c for c in ch]",
         2},
        {"other identifier",
         "ch = [[b'fmt ', struct.pack('<H', 0xFFFE) + c[1][2:16] + struct.pack('<HHI', 22, 16, 0) +"
         " struct.pack('<IHH', 2, 0, 0x10) + bytes.fromhex('800000aa00389b71')] if c[0] == b'fmt ' else c for c in ch]",
         3},
        {"ADPCM tag", "ch = [[b'fmt ', struct.pack('<H', 2) + c[1][2:]] if c[0] == b'fmt ' else c for c in ch]", 3},
        {"17 channels", "ch = [[b'fmt ', c[1][:2] + struct.pack('<H', 17) + c[1][4:]] if c[0] == b'fmt ' else c for c in ch]",
         3},
        {"12 bits", "ch = [[b'fmt ', c[1][:14] + struct.pack('<H', 12) + c[1][16:]] if c[0] == b'fmt ' else c for c in ch]",
         3},
        {"16-bit float",
         "ch = [[b'fmt ', struct.pack('<H', 3) + c[1][2:]] if c[0] == b'fmt ' else c for c in ch]", 3},
        {"not RIFF WAVE", "t = b'WAVX'", 5},
        {"rate 0", "ch = [[b'fmt ', c[1][:4] + struct.pack('<I', 0) + c[1][8:]] if c[0] == b'fmt ' else c for c in ch]",
         3},
        {"rate 768,001 Hz",
         "ch = [[b'fmt ', c[1][:4] + struct.pack('<I', 768001) + c[1][8:]] if c[0] == b'fmt ' else c for c in ch]", 3},
        {"rate 2^31, negative as 32 signed bits",
         "ch = [[b'fmt ', c[1][:4] + struct.pack('<I', 1 << 31) + c[1][8:]] if c[0] == b'fmt ' else c for c in ch]",
         3},
        {"no channels", "ch = [[b'fmt ', c[1][:2] + struct.pack('<H', 0) + c[1][4:]] if c[0] == b'fmt ' else c for c in ch]",
         3},
    };
    for (const Case& c : cases) {
        // Each script is one line between parse and build, so it may replace `ch` or `t` but has
        // to leave both usable for build.
        const std::vector<uint8_t> bytes =
            changed(std::string("m, t, ch = parse(src)\n") + c.script + "\nout = build(m, t, ch)\n");
        PlaybackState info(0, 0);
        EXPECT_EQ(readWav(info, bytes), c.result) << c.name;
        // A rejected file must not leave the state marked as if its region had been worked out.
        EXPECT_FALSE(info.regionComputed) << c.name;
    }
    // The largest rate the engine plays still reads.
    PlaybackState info(0, 0);
    // Together with the rejected 768,001 above, this pins the limit from both sides.
    ASSERT_EQ(readWav(info, changed("m, t, ch = parse(src)\nch = [[b'fmt ', c[1][:4] + struct.pack('<I', 768000) +"
                                    " c[1][8:]] if c[0] == b'fmt ' else c for c in ch]\nout = build(m, t, ch)\n")),
              0);
    EXPECT_EQ(info.sampleRate, SampleFileHeader::kLargestSampleRate);
}

TEST_F(WavHeaderReader, SeventeenChannelsBySox)
{
    const std::filesystem::path path = dir_ / "many.wav";
    soxSine(path, "-b 16 -c 17", 100);
    PlaybackState info(0, 0);
    // Goes through the entry point that takes a path, which must pass on the same 3 that the
    // memory reader gives for 17 channels.
    EXPECT_EQ(readSampleFileHeader(info, diskPath(path), nullptr), 3);
}

} // namespace
