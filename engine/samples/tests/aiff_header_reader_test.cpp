/*
 * Feeds AIFF and AIFF-C images held in memory to readAiffHeader and checks the result code, the
 * PlaybackState fields and the loops. Most images start as a sine file made by sox; a short Python
 * script takes its chunks apart, changes one thing and builds the file again. Each test therefore
 * differs from a readable file in just the bytes its script touches.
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

// The file object lives only for this call, so tests look at nothing but the values left in `info`
// and `loops`. Without `loops` the reader gets a null pointer.
int32_t readAiff(PlaybackState& info, const std::vector<uint8_t>& bytes, BLoop* loops = nullptr)
{
    auto file = memoryFile(bytes);
    return readAiffHeader(info, *file, loops);
}

// Python that turns the parsed AIFF (m, t, ch) into an AIFF-C of the given
// compression type, with its sample bytes as `data` leaves them.
std::string toAifc(const std::string& type, const std::string& dataChange = "data")
{
    // The scripts find the source image in `src` and leave the result in `out`. AIFF-C extends
    // COMM by a four-letter type and a name; the two zero bytes are an empty name, its count byte
    // and a pad. In SSND the first 8 bytes, offset and block size, stay as they are, so
    // `dataChange` works on sample bytes alone.
    return "m, t, ch = parse(src)\n"
           "comm = chunk(ch, b'COMM')\n"
           "comm[1] = comm[1] + b'" + type + "' + b'\\x00\\x00'\n"
           "ssnd = chunk(ch, b'SSND')\n"
           "data = ssnd[1][8:]\n"
           "ssnd[1] = ssnd[1][:8] + " + dataChange + "\n"
           "out = build(m, b'AIFC', ch)\n";
}

// The expected numbers below rest on this source: 1,000 mono frames of 16 bits, hence 2,000 bytes
// of sound data.
class AiffHeaderReader : public voicestest::SoxFileTest {
protected:
    AiffHeaderReader() : SoxFileTest("sine.aiff") {}
};

TEST_F(AiffHeaderReader, SoxFilesAgreeWithSoxi)
{
    // The last number of a row is its bit depth divided by eight. The number before it is the same
    // except in the 8-bit row, which has 21 and 1.
    voicestest::expectSoxFilesRead(dir_.path(),
                                   {
                                       {"-e signed -b 8 -c 1", "a.aif", 22050, 21, 1},
                                       {"-e signed -b 16 -c 2", "b.aiff", 44100, 2, 2},
                                       {"-e signed -b 24 -c 1", "c.aif", 48000, 3, 3},
                                       {"-e signed -b 32 -c 2", "d.aiff", 96000, 4, 4},
                                   },
                                   1, "SSND", 16); // big-endian data after the 8-byte sound head
}

TEST_F(AiffHeaderReader, AifcCompressionTypes)
{
    struct Case {
        const char* type;
        int32_t result;
        int32_t code;
        uint8_t swapped;
    };
    // "NONE" and "twos" both mean big-endian integers and set the flag, "sowt" clears it. "fl32"
    // is refused here because the source has 16-bit samples; Float32Aifc shows it accepted with 32
    // bits.
    const Case cases[] = {
        {"NONE", 0, 2, 1}, {"twos", 0, 2, 1}, {"sowt", 0, 2, 0}, {"ulaw", 3, -1, 0}, {"fl32", 3, -1, 0},
    };
    for (const Case& c : cases) {
        // "sowt" data is little-endian: swap the sample bytes.
        const std::string swap = std::string(c.type) == "sowt" ? "bytes(b for i in range(0, len(data), 2) for b in (data[i + 1], data[i]))" : "data";
        PlaybackState info(0, 0);
        EXPECT_EQ(readAiff(info, changed(toAifc(c.type, swap))), c.result) << c.type;
        EXPECT_EQ(info.formatCode, c.code) << c.type;
        // Refused types are held only to their result and the code -1. Swapping bytes in pairs
        // keeps the length, so "sowt" also has 1,000 frames.
        if (c.result == 0) {
            EXPECT_EQ(info.flag, c.swapped) << c.type;
            EXPECT_EQ(info.frameCount, 1000) << c.type;
        }
    }
}

TEST_F(AiffHeaderReader, Float32Aifc)
{
    const std::filesystem::path path = dir_ / "float.aiff";
    soxSine(path, "-b 32 -c 1", 500);
    // Only the type is changed: the samples remain the integers sox wrote, which is enough because
    // nothing but header fields is checked.
    const std::vector<uint8_t> bytes = pythonBytes(R"PY(
m, t, ch = parse(src)
comm = chunk(ch, b'COMM')
comm[1] = comm[1] + b'fl32\x00\x00'
out = build(m, b'AIFC', ch)
)PY", path);
    PlaybackState info(0, 0);
    ASSERT_EQ(readAiff(info, bytes), 0);
    EXPECT_EQ(info.formatCode, 0);
    EXPECT_EQ(info.flag, 1);
    // 500 mono frames of 4 bytes.
    EXPECT_EQ(info.dataSize, 2000);
}

// Markers 1 at 100 and 2 at 600 named `names`; INST with a sustain loop of
// play mode 1 and a release loop of play mode 2 over them; padded puts a
// pad byte after names whose count byte and text make an odd length.
std::string withLoops(const std::string& names, bool padded)
{
    // `names` is pasted in as a Python list. Markers get the ids 1 and 2, and INST refers to them
    // by id, not by position in the list. Its six single bytes begin with the root key 64; then
    // come the gain and, for each loop, play mode, begin id and end id. Both chunks are appended
    // behind SSND, so the reader has to go on past the sound data to find them.
    return "m, t, ch = parse(src)\n"
           "names = " + names + "\n"
           "mark = struct.pack('>H', 2)\n"
           "for i, (pos, name) in enumerate(zip((100, 600), names)):\n"
           "    mark += struct.pack('>hIB', i + 1, pos, len(name)) + name\n"
           "    if " + (padded ? "True" : "False") + " and (1 + len(name)) % 2: mark += b'\\x00'\n"
           "inst = struct.pack('>bbbbbbhhhhhhh', 64, 0, 0, 127, 0, 127, 0, 1, 1, 2, 2, 1, 2)\n"
           "ch += [[b'MARK', mark], [b'INST', inst]]\n"
           "out = build(m, t, ch)\n";
}

TEST_F(AiffHeaderReader, InstrumentLoopsFromMarkers)
{
    struct Case {
        const char* name;
        const char* names;
        bool padded;
    };
    // "loop" takes 1 + 4 = 5 bytes and gets a pad; a reader that did not skip it would start
    // marker 2 one byte early. "lps" takes 1 + 3 = 4 and needs none.
    const Case cases[] = {
        {"names padded to even length, read on the second pass", "[b'loop', b'end1']", true},
        {"names of even total length, no pad", "[b'lps', b'end']", false},
    };
    for (const Case& c : cases) {
        // Fresh loops and state for each case, so values left by the first cannot make the second
        // pass.
        BLoop loops[kLoopsPerZone];
        PlaybackState info(0, 0);
        ASSERT_EQ(readAiff(info, changed(withLoops(c.names, c.padded)), loops), 0) << c.name;
        EXPECT_EQ(info.rootKey, 64) << c.name;
        EXPECT_EQ(info.rootKeyStored, 1) << c.name;
        EXPECT_EQ(loops[0].loopStart, 100) << c.name;
        // The length is the distance between the markers, 600 - 100.
        EXPECT_EQ(loops[0].loopLength, 500) << c.name;
        EXPECT_EQ(loops[0].workingLength, 500) << c.name;
        EXPECT_EQ(loops[0].mode, BLoop::kModeUntilRelease) << c.name;
        EXPECT_FALSE(loops[0].alternatingLoop) << c.name;
        EXPECT_EQ(loops[1].loopStart, 100) << c.name;
        EXPECT_EQ(loops[1].loopLength, 500) << c.name;
        EXPECT_EQ(loops[1].mode, BLoop::kModeUntilEnd) << c.name;
        // Play mode 2 runs forward and backward, play mode 1 of the sustain loop only forward.
        EXPECT_TRUE(loops[1].alternatingLoop) << c.name;
        // INST describes two loops, so the third slot has to stay off.
        EXPECT_EQ(loops[2].mode, BLoop::kModeOff) << c.name;
    }
}

TEST_F(AiffHeaderReader, LoopsNeedBeginAtLeast0AndEndAtLeast5)
{
    // Sustain loop over markers at 0 and 4: no loop; release loop over
    // markers 2 and 3 at 10 and 8: an end before its begin, no loop either.
    const std::vector<uint8_t> bytes = changed(R"PY(
m, t, ch = parse(src)
mark = struct.pack('>H', 4)
for i, pos in enumerate((0, 4, 10, 8)):
    mark += struct.pack('>hIB', i + 1, pos, 1) + b'm'
inst = struct.pack('>bbbbbbhhhhhhh', 60, 0, 0, 127, 0, 127, 0, 1, 1, 2, 1, 3, 4)
ch += [[b'MARK', mark], [b'INST', inst]]
out = build(m, t, ch)
)PY");
    // The sustain loop ends at 4, the highest end that is still too low. The release loop names
    // the ids 3 and 4, which lie at 10 and 8. Both use play mode 1, so their positions alone must
    // keep them off.
    BLoop loops[kLoopsPerZone];
    PlaybackState info(0, 0);
    ASSERT_EQ(readAiff(info, bytes, loops), 0);
    EXPECT_EQ(loops[0].mode, BLoop::kModeOff);
    EXPECT_EQ(loops[1].mode, BLoop::kModeOff);
}

TEST_F(AiffHeaderReader, SoundDataOffsetIsBoundedByTheChunk)
{
    // Offset 400 inside the chunk: the data starts 400 bytes later and the
    // frames shrink to what is left; an offset past the chunk's end is refused.
    const std::vector<uint8_t> inside = changed(R"PY(
m, t, ch = parse(src)
ssnd = chunk(ch, b'SSND')
ssnd[1] = struct.pack('>II', 400, 0) + bytes(400) + ssnd[1][8:]
out = build(m, t, ch)
)PY");
    PlaybackState info(0, 0);
    ASSERT_EQ(readAiff(info, inside), 0);
    const std::string text(inside.begin(), inside.end());
    // The data begins 16 bytes after the start of the chunk id (id, size, offset and block size, 4
    // bytes each) plus the 400 skipped.
    EXPECT_EQ(size_t(info.audioDataOffset), text.rfind("SSND") + 16 + 400);
    // The script inserts as many bytes as the offset skips, so all 1,000 frames are still there.
    EXPECT_EQ(info.frameCount, 1000);
    EXPECT_EQ(info.dataSize, 2000);

    const std::vector<uint8_t> shorter = changed(R"PY(
m, t, ch = parse(src)
ssnd = chunk(ch, b'SSND')
ssnd[1] = struct.pack('>II', 1000, 0) + ssnd[1][8:]
out = build(m, t, ch)
)PY");
    PlaybackState cut(0, 0);
    ASSERT_EQ(readAiff(cut, shorter), 0);
    // COMM still announces 1,000 frames here, so the count has to come from the bytes that remain.
    EXPECT_EQ(cut.frameCount, 500); // (2,000 - 1,000) bytes of 2-byte frames

    const std::vector<uint8_t> beyond = changed(R"PY(
m, t, ch = parse(src)
ssnd = chunk(ch, b'SSND')
ssnd[1] = struct.pack('>II', 2001, 0) + ssnd[1][8:]
out = build(m, t, ch)
)PY");
    PlaybackState refused(0, 0);
    // The offset 2,001 is one byte more than the 2,000 that follow the sound head.
    EXPECT_EQ(readAiff(refused, beyond), 2);
}

TEST_F(AiffHeaderReader, DamagedAndUnsupportedFiles)
{
    struct Case {
        const char* name;
        const char* script;
        int32_t result;
    };
    // The rate is the last 10 of the 18 COMM bytes, after channels (2), frames (4) and bits (2),
    // which is why the scripts keep the first 8; a COMM of 16 bytes cuts it short. Values the
    // engine does not take give 3, a missing or short chunk 2 and an unknown form 5. The rate 2^31
    // - 1 would fit in an int32_t, so only an upper limit on the rate can refuse it.
    const Case cases[] = {
        {"rate zero", "comm[1] = comm[1][:8] + bytes(10)", 3},
        {"rate infinite", "comm[1] = comm[1][:8] + bytes.fromhex('7fff8000000000000000')", 3},
        {"rate 2^31", "comm[1] = comm[1][:8] + bytes.fromhex('401e8000000000000000')", 3},
        {"rate negative", "comm[1] = comm[1][:8] + bytes.fromhex('c00eac44000000000000')", 3},
        {"rate 768,001 Hz", "comm[1] = comm[1][:8] + bytes.fromhex('4012bb80100000000000')", 3},
        {"rate 2^31 - 1", "comm[1] = comm[1][:8] + bytes.fromhex('401dfffffffe00000000')", 3},
        {"17 channels", "comm[1] = struct.pack('>h', 17) + comm[1][2:]", 3},
        {"no channels", "comm[1] = struct.pack('>h', 0) + comm[1][2:]", 3},
        {"12 bits", "comm[1] = comm[1][:6] + struct.pack('>h', 12) + comm[1][8:]", 3},
        {"COMM of 16 bytes", "comm[1] = comm[1][:16]", 2},
        {"no COMM", "ch.remove(comm)", 2},
        {"no SSND", "ch.remove(chunk(ch, b'SSND'))", 2},
        {"not AIFF", "t = b'AIFX'", 5},
    };
    // `comm` is the same list object that `ch` holds, so assigning to comm[1] changes the file
    // that `build` writes.
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = changed(std::string("m, t, ch = parse(src)\ncomm = chunk(ch, b'COMM')\n") +
                                                   c.script + "\nout = build(m, t, ch)\n");
        PlaybackState info(0, 0);
        EXPECT_EQ(readAiff(info, bytes), c.result) << c.name;
        EXPECT_FALSE(info.regionComputed) << c.name;
    }
    // The largest rate the engine plays still reads.
    PlaybackState info(0, 0);
    // One hertz below the refused 768,001 Hz, so the two cases together pin the limit from both
    // sides.
    ASSERT_EQ(readAiff(info, changed("m, t, ch = parse(src)\ncomm = chunk(ch, b'COMM')\n"
                                     "comm[1] = comm[1][:8] + bytes.fromhex('4012bb80000000000000')\n"
                                     "out = build(m, t, ch)\n")),
              0);
    EXPECT_EQ(info.sampleRate, SampleFileHeader::kLargestSampleRate);
}

} // namespace
