/*
 * Checks the readers that fill a SliceInfo with slice markers and a tempo from WAV chunks, AIFF
 * chunks and grid files. Each test builds its files in a fresh temporary folder, runs a reader and
 * compares the record; markers and tempo have separate valid flags, since one can be present
 * without the other. Records and paths are often filled with stale values first, to show that a
 * reader clears them. The grid tests also install a process-wide header reader, which supplies the
 * frame count and rate that the tempo is worked out from.
 */
#include "engine/samples/grid_file.h"
#include "engine/samples/slice_markers.h"

#include "slice_file_fixtures.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

namespace {

using slicetest::runPython;
using slicetest::runSox;

// Returns the frames in stored order, without sorting, so comparing with an ascending list also
// checks the reader's order. The position must equal the frame converted to float, with the same
// rounding: 0x7FFFFFFF becomes 2147483648.0 on both sides.
std::vector<int32_t> frames(const SliceInfo& info)
{
    std::vector<int32_t> out;
    for (const SliceMarker& m : info.markers) {
        EXPECT_EQ(m.position, float(m.frame));
        out.push_back(m.frame);
    }
    return out;
}

// The readers take a BPath, while the temporary folder hands out standard library paths.
BPath pathOf(const std::filesystem::path& p) { return posixPath(p.string()); }

// ---------------------------------------------------------------- WAV

TEST(SliceMarkersTest, WavSliceChunkWithoutTempoChunkGivesSortedMarkersAndNoTempo)
{
    zt::TempDir dir;
    runSox(dir.path(), "-r 44100 -c 1 -b 16 loop.wav synth 1 sine 440");
    // The records are written out of order, so the ascending result below can only come from
    // sorting in the reader.
    runPython(dir.path(), "append_chunks('loop.wav', [strc([3000, 100, 2000])])");
    SliceInfo info;
    info.tempoValid = true; // the reader clears it first
    readWavSlices(pathOf(dir / "loop.wav"), info);
    EXPECT_TRUE(info.markersValid);
    EXPECT_EQ(frames(info), (std::vector<int32_t>{100, 2000, 3000}));
    EXPECT_FALSE(info.tempoValid);
}

TEST(SliceMarkersTest, WavEightBeatsOverTwoSecondsIsTempo240)
{
    zt::TempDir dir;
    runSox(dir.path(), "-r 44100 -c 2 -b 24 loop.wav synth 2 sine 440");
    // Two seconds at 44,100 Hz are 88,200 frames, and 8 beats in 2 s give 8 * 60 / 2 = 240. With
    // two channels of 24 bits a frame takes 6 bytes, so a frame count that ignored either would
    // give another tempo. The 3/4 meter differs from the 4/4 default of the helper.
    runPython(dir.path(), "append_chunks('loop.wav', [acid(8, (3, 4)), strc([500, 10])])");
    SliceInfo info;
    readWavSlices(pathOf(dir / "loop.wav"), info);
    EXPECT_EQ(frames(info), (std::vector<int32_t>{10, 500}));
    ASSERT_TRUE(info.tempoValid);
    EXPECT_DOUBLE_EQ(info.tempo, 240.0);
    EXPECT_EQ(info.beats, 8);
    EXPECT_EQ(info.frames, 88200);
    EXPECT_EQ(info.meterFirst, 3);
    EXPECT_EQ(info.meterSecond, 4);
}

// Every value the tempo is divided by, and the data size, at 0: no tempo and
// no division by zero (the sanitizer build traps one).
TEST(SliceMarkersTest, WavZeroDivisorsLeaveTheTempoInvalid)
{
    struct Case {
        const char* name;
        int channels, rate, bits, dataSize, beats;
    };
    // Each row breaks one factor. 4 bits make the helper's bits // 8, and with it the bytes per
    // frame, 0. Two channels of 24 bits need 6 bytes per frame, so 4 bytes of data hold 0 whole
    // frames.
    const Case cases[] = {
        {"data size 0", 1, 44100, 16, 0, 8},
        {"0 channels", 0, 44100, 16, 400, 8},
        {"4 bits per sample", 1, 44100, 4, 400, 8},
        {"rate 0", 1, 0, 16, 400, 8},
        {"data shorter than a frame", 2, 44100, 24, 4, 8},
        {"0 beats", 1, 44100, 16, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::TempDir dir;
        std::ostringstream py;
        // The wav helper is used because these headers contradict themselves and have to be packed
        // field by field.
        py << "wav('z.wav', " << c.channels << ", " << c.rate << ", " << c.bits << ", " << c.dataSize
           << ", [acid(" << c.beats << "), strc([7])])";
        runPython(dir.path(), py.str());
        SliceInfo info;
        readWavSlices(pathOf(dir / "z.wav"), info);
        // The marker is still read: a tempo that can't be worked out must not cost the slices.
        EXPECT_EQ(frames(info), std::vector<int32_t>{7});
        EXPECT_FALSE(info.tempoValid);
    }
}

// A list that is cut short is dropped whole. The two complete records before the end of the file
// must not show up as a partial result.
TEST(SliceMarkersTest, ShortMarkerRecordEmptiesTheMarkers)
{
    zt::TempDir dir;
    runSox(dir.path(), "-r 44100 -c 1 -b 16 w.wav synth 0.1 sine 440");
    runSox(dir.path(), "-r 44100 -c 1 -b 16 a.aiff synth 0.1 sine 440");
    // The count promises three records, the file ends after two.
    runPython(dir.path(), "append_chunks('w.wav', [strc([1, 2], count=3)])\n"
                          "append_chunks('a.aiff', [trns([1, 2], count=3)], big=True)");
    SliceInfo wav;
    readWavSlices(pathOf(dir / "w.wav"), wav);
    EXPECT_FALSE(wav.markersValid);
    EXPECT_TRUE(wav.markers.empty());
    SliceInfo aiff;
    readAiffSlices(pathOf(dir / "a.aiff"), aiff);
    EXPECT_FALSE(aiff.markersValid);
    EXPECT_TRUE(aiff.markers.empty());
}

TEST(SliceMarkersTest, MissingFileOrFormLeavesTheRecordEmpty)
{
    zt::TempDir dir;
    zt::writeFile(dir / "text.wav", std::string("not a riff file at all"));
    SliceInfo info;
    // Stale contents, so that the checks below fail if a reader returns early without clearing the
    // record.
    info.markers.push_back({5, 5.0f});
    info.markersValid = info.tempoValid = true;
    readWavSlices(pathOf(dir / "missing.wav"), info);
    EXPECT_TRUE(info.markers.empty());
    EXPECT_FALSE(info.markersValid || info.tempoValid);
    // This file exists and opens, but has neither a RIFF nor a FORM header, so both readers meet a
    // form they can't accept.
    readWavSlices(pathOf(dir / "text.wav"), info);
    readAiffSlices(pathOf(dir / "text.wav"), info);
    EXPECT_FALSE(info.markersValid || info.tempoValid);
}

// ---------------------------------------------------------------- AIFF

TEST(SliceMarkersTest, AiffFourBeatsOverTwoSecondsIs120)
{
    zt::TempDir dir;
    runSox(dir.path(), "-r 44100 -c 1 -b 16 loop.aiff synth 2 sine 440");
    // The chunk with the beats comes before the markers here, while the marker frames are again
    // unsorted and include 0, which is a valid slice position. 88,200 frames at 44,100 Hz last 2
    // s, so 4 beats give 120.
    runPython(dir.path(), "append_chunks('loop.aiff', [basc(4, (6, 8)), trns([60000, 0, 22050])], big=True)");
    SliceInfo info;
    readAiffSlices(pathOf(dir / "loop.aiff"), info);
    EXPECT_TRUE(info.markersValid);
    EXPECT_EQ(frames(info), (std::vector<int32_t>{0, 22050, 60000}));
    ASSERT_TRUE(info.tempoValid);
    EXPECT_DOUBLE_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.frames, 88200);
    EXPECT_EQ(info.beats, 4);
    EXPECT_EQ(info.meterFirst, 6);
    EXPECT_EQ(info.meterSecond, 8);
}

TEST(SliceMarkersTest, AiffTempoIsRoundedToHundredthsAndGuarded)
{
    zt::TempDir dir;
    // 3 beats over 100,000 frames at 48 kHz: 86.4 bpm exactly; 7 beats
    // over 1 s at 44.1 kHz: 420.
    runSox(dir.path(), "-r 48000 -c 2 -b 24 a.aiff synth 100000s sine 440");
    runSox(dir.path(), "-r 44100 -c 1 -b 16 b.aiff synth 1 sine 440");
    runSox(dir.path(), "-r 44100 -c 1 -b 16 c.aiff synth 1 sine 440");
    runSox(dir.path(), "-r 44100 -c 1 -b 16 d.aiff synth 1 sine 440");
    // In d.aiff, `i` skips the 8 bytes of chunk id and size. Channels (2 bytes), frame count (4)
    // and sample size (2) come next, so the 10-byte rate starts at i + 8. c.aiff has 0 beats
    // instead; in both, the tempo must stay invalid.
    runPython(dir.path(), "append_chunks('a.aiff', [basc(3)], big=True)\n"
                          "append_chunks('b.aiff', [basc(7)], big=True)\n"
                          "append_chunks('c.aiff', [basc(0)], big=True)\n"
                          // The rate field of COMM zeroed.
                          "d = bytearray(open('d.aiff','rb').read()); i = d.find(b'COMM') + 8\n"
                          "d[i + 8:i + 18] = b'\\0' * 10; open('d.aiff','wb').write(bytes(d))\n"
                          "append_chunks('d.aiff', [basc(4)], big=True)");
    struct Case {
        const char* file;
        bool valid;
        double tempo;
    };
    // The tempo of the invalid rows is a filler that is never compared.
    const Case cases[] = {{"a.aiff", true, 86.4}, {"b.aiff", true, 420.0}, {"c.aiff", false, 0}, {"d.aiff", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SliceInfo info;
        readAiffSlices(pathOf(dir / c.file), info);
        EXPECT_EQ(info.tempoValid, c.valid);
        if (c.valid) {
            EXPECT_NEAR(info.tempo, c.tempo, 1e-9);
        }
        EXPECT_FALSE(info.markersValid); // no "trns"
    }
}

// ---------------------------------------------------------------- grid files

// The header reader stands in for the sample header readers: soxi reads the
// audio file's frame count and rate.
bool soxiHeader(const BPath& path, int32_t& frames, int32_t& rate)
{
    // sox's soxi prints one number per call, frames first and then the rate, in the order they are
    // read back below. The && makes a failure of the first call the exit code of the whole
    // command.
    std::string name;
    path.toStdString(name, BPath::kPosix);
    const zt::CommandResult r = zt::runCommand("soxi -s '" + name + "' && soxi -r '" + name + "'");
    if (r.exitCode != 0)
        return false;
    std::istringstream in(r.output);
    // False as well when the output doesn't start with two numbers.
    return bool(in >> frames >> rate);
}

// Installs soxiHeader before each test and takes it out afterwards. The setting is global, so a
// test that changes it midway has to put it back before it relies on soxi again.
class GridFileTest : public ::testing::Test {
protected:
    void SetUp() override { setSampleHeaderReader(&soxiHeader); }
    // Null brings back the sample files' own header readers, so no later test depends on soxi.
    void TearDown() override { setSampleHeaderReader(nullptr); }

    std::string posix(const BPath& path)
    {
        std::string out;
        path.toStdString(out, BPath::kPosix);
        return out;
    }

    // GoogleTest makes a new fixture object for each test, so files with the same name, such as
    // g.zgr, never meet.
    zt::TempDir dir;
};

TEST_F(GridFileTest, PositionsAreUnmaskedSortedAndTheTempoComesFromTheAudio)
{
    std::filesystem::create_directories(dir / "audio");
    runSox(dir.path(), "-r 44100 -c 2 -b 16 audio/loop.wav synth 4 sine 440");
    // Seed 3: mask 9. The path is stored relative to the grid's folder, in
    // the Windows form stored files carry.
    runPython(dir.path(), "grid('g.zgr', 3, 119.996, [30000, 11, 2048], peaks=b'\\1' * 37,"
                          " wav_path=b'audio\\\\loop.wav', extras=(3, 4))");
    SliceInfo info;
    BPath audio;
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kAll, info, audio);
    EXPECT_TRUE(info.markersValid);
    EXPECT_EQ(frames(info), (std::vector<int32_t>{11, 2048, 30000}));
    EXPECT_EQ(posix(audio), (dir / "audio" / "loop.wav").string());
    ASSERT_TRUE(info.tempoValid);
    // The tempo stored in the grid only serves to find the number of beats. 176,400 frames at
    // 44,100 Hz are 4 s, 119.996 * 4 / 60 rounds to 8 beats, and 8 * 60 / 4 gives 120 rather than
    // the stored 119.996.
    EXPECT_NEAR(info.tempo, 120.0, 1e-9);
    EXPECT_EQ(info.beats, 8); // 4 s at 119.996 bpm: 7.9997 beats
    EXPECT_EQ(info.frames, 176400);
    EXPECT_EQ(info.meterFirst, 3);
    EXPECT_EQ(info.meterSecond, 4);

    // Without a reader of the test's own, the sample file header readers
    // give the same frames and rate.
    setSampleHeaderReader(nullptr);
    SliceInfo ownReaders;
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kAll, ownReaders, audio);
    ASSERT_TRUE(ownReaders.tempoValid);
    EXPECT_EQ(ownReaders.frames, 176400);
    EXPECT_EQ(ownReaders.beats, 8);
    EXPECT_NEAR(ownReaders.tempo, 120.0, 1e-9);
    setSampleHeaderReader(&soxiHeader);

    // Mode 1: the same markers and tempo, no path; mode 0: the path only.
    SliceInfo markersOnly;
    // `audio` still holds the path from the call before, so the empty result shows that this mode
    // clears it.
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kMarkersOnly, markersOnly, audio);
    EXPECT_TRUE(audio.isEmpty());
    EXPECT_EQ(frames(markersOnly), frames(info));
    EXPECT_TRUE(markersOnly.tempoValid);
    SliceInfo pathOnly;
    // Starts at a value other than the expected 0, to show that the call writes it.
    int32_t kind = -1;
    EXPECT_EQ(posix(resolveGridAudioFile(pathOf(dir / "g.zgr"), kind)), (dir / "audio" / "loop.wav").string());
    EXPECT_EQ(kind, 0);
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kPathOnly, pathOnly, audio);
    EXPECT_FALSE(pathOnly.markersValid || pathOnly.tempoValid);
}

TEST_F(GridFileTest, LargestSeedMasksTheHighBits)
{
    // 4096 squared is 0x01000000, so 5 is stored as 0x01000005 and 0x7FFFFFFF as 0x7EFFFFFF. Frame
    // 0 is stored as the mask itself. The largest position checks that unmasking and sorting work
    // up to the top of a signed 32-bit frame.
    runPython(dir.path(), "grid('g.zgr', 4096, 100.0, [0, 5, 0x7FFFFFFF])");
    SliceInfo info;
    BPath audio;
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kAll, info, audio);
    EXPECT_EQ(frames(info), (std::vector<int32_t>{0, 5, 0x7FFFFFFF}));
    EXPECT_TRUE(audio.isEmpty());
    // The header states 100 bpm, but with no audio to measure there is no valid tempo.
    EXPECT_FALSE(info.tempoValid);
}

TEST_F(GridFileTest, MissingAudioFallsBackToTheGridNameWithWav)
{
    runSox(dir.path(), "-r 44100 -c 1 -b 16 g.wav synth 1 sine 440");
    // Both grids name the same missing file, and only g has a WAV of its own name beside it.
    // Without an extras block the meter is expected to be 4/4.
    runPython(dir.path(), "grid('g.zgr', 7, 60.0, [1], wav_path=b'gone.wav')\n"
                          "grid('h.zgr', 7, 60.0, [1], wav_path=b'gone.wav')");
    SliceInfo info;
    BPath audio;
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kAll, info, audio);
    EXPECT_EQ(posix(audio), (dir / "g.wav").string());
    EXPECT_TRUE(info.tempoValid);
    EXPECT_EQ(info.beats, 1); // 1 s at 60 bpm
    EXPECT_EQ(info.meterFirst, 4);
    EXPECT_EQ(info.meterSecond, 4);
    // Neither the named file nor h.wav exists.
    readGridFile(pathOf(dir / "h.zgr"), GridFileMode::kAll, info, audio);
    // `audio` and `info` are reused from the grid before, whose path and tempo were valid, so this
    // also shows that both are reset.
    EXPECT_TRUE(audio.isEmpty());
    EXPECT_TRUE(info.markersValid);
    EXPECT_FALSE(info.tempoValid);
}

TEST_F(GridFileTest, NoPathTagGivesAnEmptyPathAndExtrasAreStillRead)
{
    // g.wav exists, but without the tag the grid names no audio.
    runSox(dir.path(), "-r 44100 -c 1 -b 16 g.wav synth 1 sine 440");
    runPython(dir.path(), "grid('g.zgr', 2, 60.0, [4, 3], extras=(5, 8))\n"
                          "grid('bad.zgr', 2, 60.0, [4, 3], wav_path=b'g.wav')\n"
                          // A broken extras block after a path: the reader ends there.
                          "d = open('bad.zgr','rb').read() + b'Extras 1' + struct.pack('<I', 43) + b'\\0' * 44\n"
                          "open('bad.zgr','wb').write(d)");
    SliceInfo info;
    // A path that no reader would produce, so that an untouched argument is told apart from a
    // cleared one.
    BPath audio = pathOf(dir / "stale");
    readGridFile(pathOf(dir / "g.zgr"), GridFileMode::kAll, info, audio);
    EXPECT_TRUE(audio.isEmpty());
    EXPECT_EQ(frames(info), (std::vector<int32_t>{3, 4}));
    EXPECT_FALSE(info.tempoValid);

    readGridFile(pathOf(dir / "bad.zgr"), GridFileMode::kAll, info, audio);
    EXPECT_EQ(posix(audio), (dir / "g.wav").string());
    EXPECT_TRUE(info.markersValid);
    // What was read before the broken block stays: path and markers are kept. The tempo is not
    // valid although g.wav is there to measure.
    EXPECT_FALSE(info.tempoValid);
}

TEST_F(GridFileTest, ShortOrInvalidFilesGiveNothing)
{
    // The right header length is 51: 11 bytes of tag, 16 zeros, 8 of tempo, 8 zeros, 4 of seed and
    // 4 more zeros. short.zgr promises 5 positions and ends after 3. cut.zgr keeps 40 bytes and so
    // ends before the seed, which starts at byte 47.
    runPython(dir.path(), "grid('short.zgr', 3, 120.0, [1, 2, 3], count=5)\n"
                          "grid('length.zgr', 3, 120.0, [1], header_length=50)\n"
                          "grid('seed.zgr', 0, 120.0, [1])\n"
                          "open('cut.zgr','wb').write(open('seed.zgr','rb').read()[:40])");
    for (const char* file : {"short.zgr", "length.zgr", "seed.zgr", "cut.zgr", "missing.zgr"}) {
        SCOPED_TRACE(file);
        SliceInfo info;
        // The marker and the stale path must vanish in each case, also for the file that doesn't
        // exist.
        info.markers.push_back({9, 9.0f});
        BPath audio = pathOf(dir / "stale");
        readGridFile(pathOf(dir / file), GridFileMode::kAll, info, audio);
        EXPECT_TRUE(info.markers.empty());
        EXPECT_FALSE(info.markersValid || info.tempoValid);
        EXPECT_TRUE(audio.isEmpty());
    }
}

} // namespace
