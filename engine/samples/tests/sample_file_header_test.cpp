/*
 * Checks how sample file headers are turned into a PlaybackState and loop entries, with small
 * files built on the fly as input. Some tests call one format's reader on a memory stream, while
 * others go through readSampleFileHeader, which picks the reader from the extension and works on a
 * path. An answer of 0 means the record is filled; the other codes tell the kinds of refusal
 * apart. The later tests replace the pool's sample services with a counter, to see when a header
 * read also asks for a preload region. The REX tests share one process-wide library object, so
 * each has to leave it unloaded for the next.
 */
#include "engine/samples/sample_file_header.h"

#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/rex_library.h"
#include "engine/samples/sample_pool.h"
#include "sample_file_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using voicestest::memoryFile;
using voicestest::besideTestProgram;
using voicestest::pythonBytes;
using voicestest::sndFile;
using voicestest::stubRexFile;

namespace {

namespace fs = std::filesystem;

TEST(SampleFileKind, ByUpperCasedExtension)
{
    // Kind 6 is the answer for an extension that is not known, and also for no extension at all.
    // The entry "a.wave" shows that the whole extension must match, not just its first letters.
    const std::pair<const char*, int32_t> cases[] = {
        {"a.wav", 0},  {"a.WAV", 0},  {"a.aif", 1},  {"a.Aiff", 1}, {"a.qcw", 2}, {"a.rex", 3},
        {"a.RX2", 3},  {"a.rcy", 3},  {"a.snd", 4},  {"a.wave", 6}, {"a.sd2", 6}, {"a.zgr", 6}, {"a", 6},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(sampleFileKind(BPath(name)), kind) << name;
}

// ---------------------------------------------------------------------------
// The 42-byte-header sound files, packed by python.

TEST(SndHeaderReader, FieldsAndLoop)
{
    BLoop loops[kLoopsPerZone];
    PlaybackState info(0, 0);
    // The start of 10 is taken off the frame count (1010 - 10 = 1000) and moves the data offset by
    // two bytes a frame, 42 + 20 = 62. The loop start is loop end minus loop length, 500 - 100 =
    // 400, and is not shifted by the sample start. Tune counts 120 steps to the octave, so -12
    // gives a factor of about 0.933.
    auto file = memoryFile(sndFile("tune=-12, ch=1, start=10, end=1010, loopEnd=500, loopLen=100, loopOn=1"));
    ASSERT_EQ(readSndHeader(info, *file, loops), 0);
    EXPECT_EQ(info.formatCode, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.frameCount, 1000);
    EXPECT_EQ(info.audioDataOffset, 42 + 20);
    EXPECT_EQ(info.dataSize, 4000);
    EXPECT_EQ(info.flag, 0);
    EXPECT_NEAR(info.factor, std::exp2(-12.0 / 120.0), 1e-6); // a tenth of an octave down
    EXPECT_EQ(loops[0].loopStart, 400);
    EXPECT_EQ(loops[0].loopLength, 100);
    EXPECT_EQ(loops[0].mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(loops[1].mode, BLoop::kModeOff);
}

TEST(SndHeaderReader, LoopCases)
{
    struct Case {
        const char* fields;
        int32_t mode, start, length;
    };
    // The fields not named keep the defaults of sndFile, so the first four cases have 1,000
    // frames. In the third, 50 - 100 = -50 becomes 0 and the length stays 100. In the fourth, 2000
    // - 50 = 1950 is pulled back to 996, and the length is then cut to the 4 frames left. The last
    // has a long enough loop length, but only 3 frames in the sample.
    const Case cases[] = {
        {"loopEnd=500, loopLen=100, loopOn=0", BLoop::kModeOff, 0, 0},          // byte 38 = 0
        {"loopEnd=500, loopLen=3, loopOn=1", BLoop::kModeOff, 0, 0},            // too short
        {"loopEnd=50, loopLen=100, loopOn=1", BLoop::kModeUntilEnd, 0, 100},    // start clamped at 0
        {"loopEnd=2000, loopLen=50, loopOn=1", BLoop::kModeUntilEnd, 996, 4},   // at most frames - 4
        {"end=3, loopEnd=3, loopLen=4, loopOn=1", BLoop::kModeOff, 0, 0},       // below 4 frames
    };
    for (const Case& c : cases) {
        BLoop loops[kLoopsPerZone];
        PlaybackState info(0, 0);
        auto file = memoryFile(sndFile(c.fields));
        ASSERT_EQ(readSndHeader(info, *file, loops), 0) << c.fields;
        EXPECT_EQ(loops[0].mode, c.mode) << c.fields;
        EXPECT_EQ(loops[0].loopStart, c.start) << c.fields;
        EXPECT_EQ(loops[0].loopLength, c.length) << c.fields;
    }
}

TEST(SndHeaderReader, Refusals)
{
    // Result 1 is for the two leading bytes, 2 for values that cannot describe a sample: a channel
    // byte above 1, or an end before the start, which would give -1 frames.
    const std::pair<const char*, int32_t> cases[] = {
        {"b0=1, b1=1", 1},
        {"ch=2", 2},
        {"start=100, end=99", 2},
    };
    for (const auto& [fields, result] : cases) {
        PlaybackState info(0, 0);
        auto file = memoryFile(sndFile(fields));
        EXPECT_EQ(readSndHeader(info, *file, nullptr), result) << fields;
        // A refused header must leave the record without a computed region, or later code could
        // take it for a usable one.
        EXPECT_FALSE(info.regionComputed) << fields;
    }
    // One byte less than the header needs, so the read itself comes up short; this shares result 2
    // with the bad values.
    std::vector<uint8_t> cut = sndFile("");
    cut.resize(41);
    PlaybackState info(0, 0);
    auto file = memoryFile(cut);
    EXPECT_EQ(readSndHeader(info, *file, nullptr), 2);
}

// ---------------------------------------------------------------------------
// REX files, through the stand-in library built beside the test program.

class RexHeaderReader : public ::testing::Test {
protected:
    // The library object outlives the test, and the first test below asserts that nothing is
    // loaded, so the tests would otherwise depend on their order.
    void TearDown() override { RexLibrary::instance().unload(); }
};

TEST_F(RexHeaderReader, WithoutTheLibraryRexFilesAreUnsupported)
{
    // The file itself is well formed, so result 3 comes from the library being absent and not from
    // the contents. A failed load must also leave the state at not loaded.
    zt::TempDir dir;
    zt::writeFile(dir / "loop.rx2", stubRexFile(2, {100, 50}));
    ASSERT_FALSE(RexLibrary::instance().isLoaded());
    PlaybackState info(0, 0);
    EXPECT_EQ(readSampleFileHeader(info, diskPath(dir / "loop.rx2"), nullptr), 3);
    EXPECT_FALSE(RexLibrary::instance().load(besideTestProgram("no_such_rex_library.so")));
    EXPECT_FALSE(RexLibrary::instance().isLoaded());
}

TEST_F(RexHeaderReader, StubLibrarySumsTheSlices)
{
    ASSERT_TRUE(RexLibrary::instance().load(besideTestProgram("stub_rex_library.so")));
    zt::TempDir dir;
    zt::writeFile(dir / "loop.rex", stubRexFile(2, {100, 50}));
    BLoop loops[kLoopsPerZone];
    // Set to a mode other than off beforehand, so that the check below proves the reader resets
    // the loop and does not just leave it alone.
    loops[0].mode = BLoop::kModeUntilEnd;
    PlaybackState info(0, 0);
    ASSERT_EQ(readSampleFileHeader(info, diskPath(dir / "loop.rex"), loops), 0);
    EXPECT_EQ(info.formatCode, 0);
    EXPECT_EQ(info.frameCount, 150);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.audioDataOffset, 0);
    EXPECT_EQ(info.containerOffset, 0);
    // 150 frames (100 + 50) of two channels at four bytes a value, 1,200 bytes.
    EXPECT_EQ(info.dataSize, 150 * 2 * 4);
    EXPECT_EQ(loops[0].mode, BLoop::kModeOff);

    // A rate above the largest the engine plays, as the library reports it.
    std::vector<uint8_t> fast = stubRexFile(2, {100, 50});
    // The rate follows the four-byte magic and the channel count, so it sits at bytes 8 to 11,
    // lowest byte first: 768001 becomes 01 B8 0B 00.
    for (size_t i = 0; i < 4; ++i)
        fast[8 + i] = uint8_t(768001u >> (8 * i));
    // Each refusal has its own code: 2 for three channels, 3 for the rate, 1 for bytes the library
    // does not recognise. The library loaded above must still be loaded here, since without it
    // these would not be told apart.
    const std::pair<std::vector<uint8_t>, int32_t> refused[] = {
        {stubRexFile(3, {100, 50}), 2},
        {fast, 3},
        {pythonBytes("out = b'not a loop file at all'"), 1},
    };
    for (const auto& [bytes, result] : refused) {
        PlaybackState other(0, 0);
        auto file = memoryFile(bytes);
        EXPECT_EQ(readRexHeader(other, *file, nullptr), result);
    }
}

// ---------------------------------------------------------------------------
// The dispatcher, the sample's own loops and the preload planning.

TEST(ReadSampleFileHeader, MissingFileAndUnknownKind)
{
    zt::TempDir dir;
    zt::writeFile(dir / "notes.txt", std::string("text"));
    PlaybackState info(0, 0);
    EXPECT_EQ(readSampleFileHeader(info, diskPath(dir / "absent.wav"), nullptr), 1);
    EXPECT_EQ(readSampleFileHeader(info, diskPath(dir / "notes.txt"), nullptr), 5);
    // A WAV named as AIFF is not an AIFF file.
    voicestest::soxSine(dir / "sine.wav", "-b 16 -c 1", 100);
    // Sox picks the format by extension, so the file is written as .wav and renamed afterwards.
    // The dispatcher then chooses the AIFF reader, which has to reject the contents with the same
    // 5 as an unknown extension.
    fs::rename(dir / "sine.wav", dir / "sine.aif");
    EXPECT_EQ(readSampleFileHeader(info, diskPath(dir / "sine.aif"), nullptr), 5);
}

// Counts the preload planning the sample services are asked for.
class CountingServices : public BSampleServices {
public:
    // Plans nothing and only keeps the arguments of the latest call, so a test can check both how
    // often it was asked and with what.
    void computePreloadRegion(PlaybackState&, int32_t bits, int32_t channels, int32_t frames) override
    {
        ++calls;
        last = {bits, channels, frames};
    }
    int calls = 0;
    std::array<int32_t, 3> last{};
};

class SampleFileHeaderPools : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // The pool is given the address of a member of this fixture, so TearDown must take it back
        // before the fixture is destroyed.
        samplePool().setServices(&services);
        voicestest::soxSine(wav, "-b 24 -c 2", 1000);
    }
    void TearDown() override
    {
        samplePool().setServices(nullptr);
        PoolsTest::TearDown();
    }
    CountingServices services;
    zt::TempDir dir;
    // Built from dir, which therefore has to stay declared above it: members are initialised in
    // the order of declaration.
    fs::path wav = dir / "sine.wav";
};

TEST_F(SampleFileHeaderPools, OnlyABoundRecordGetsItsPreloadPlanned)
{
    // The constructor decides: a record made from two numbers only gets its header read, one made
    // from three pointers also gets its preload region planned, even when the pointers are null.
    PlaybackState headerOnly(0, 0);
    ASSERT_EQ(readSampleFileHeader(headerOnly, diskPath(wav), nullptr), 0);
    EXPECT_EQ(services.calls, 0);

    PlaybackState bound(nullptr, nullptr, nullptr);
    ASSERT_EQ(readSampleFileHeader(bound, diskPath(wav), nullptr), 0);
    EXPECT_EQ(services.calls, 1);
    EXPECT_EQ(services.last, (std::array<int32_t, 3>{24, 2, 1000}));

    // Four bytes are too few for a WAV header. The count stays at 1, which shows that planning
    // waits for a successful read.
    zt::writeFile(dir / "broken.wav", std::string("RIFF"));
    PlaybackState failed(nullptr, nullptr, nullptr);
    EXPECT_NE(readSampleFileHeader(failed, diskPath(dir / "broken.wav"), nullptr), 0);
    EXPECT_EQ(services.calls, 1);
}

TEST_F(SampleFileHeaderPools, SampleReadsTheLoopsOfItsOwnFile)
{
    // The added smpl chunk holds nine header words, the eighth being the loop count of 1, and then
    // six words for the loop. Its end frame is inclusive, so 200 to 399 gives a length of 399 -
    // 200 + 1 = 200.
    const std::vector<uint8_t> looped = pythonBytes(R"PY(
m, t, ch = parse(src)
smpl = struct.pack('<9I', 0, 0, 0, 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, 200, 399, 0, 0)
ch.append([b'smpl', smpl])
out = build(m, t, ch)
)PY", wav);
    zt::writeFile(dir / "looped.wav", looped);
    BSample sample(diskPath(dir / "looped.wav"), 0);
    BLoop loops[kLoopsPerZone];
    ASSERT_TRUE(sample.readFileLoops(loops));
    EXPECT_EQ(loops[0].loopStart, 200);
    EXPECT_EQ(loops[0].loopLength, 200);
    EXPECT_EQ(loops[0].mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(services.calls, 0); // header only

    BSample missing(diskPath(dir / "gone.wav"), 0);
    EXPECT_FALSE(missing.readFileLoops(loops));
}

} // namespace
