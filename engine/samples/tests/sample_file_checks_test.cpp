// The sample file checks: when a file is re-encoded, which slice reader a
// file gets, and how loops are kept inside a sample. Files come from sox
// with chunks packed by python3's struct module.
#include "engine/samples/sample_file_checks.h"

#include "engine/settings/preferences.h"
#include "engine/model/loop.h"
#include "engine/samples/rex_library.h"
#include "engine/samples/slice_markers.h"
#include "sample_file_fixtures.h"
#include "slice_file_fixtures.h"

#include <gtest/gtest.h>

namespace {


TEST(NeedsReencoding, OwnAndForeignFormats)
{
    const bool saved = gPreferences.reWriteWAV;
    struct Case {
        const char* leaf;
        bool convertForeign, compress, reWriteWav, expected;
    } cases[] = {
        {"a.qcw", false, false, true, true},   // compressed, WAV wanted
        {"a.QCW", false, true, true, false},   // compressed and wanted so: copied
        {"a.qcw", true, true, true, false},    // convertForeignFormats leaves it too
        {"a.sd2", false, false, false, true},  // always
        {"a.SD2", false, true, false, true},
        {"a.snd", false, false, false, false}, // unlisted: copied ...
        {"a.snd", true, false, false, true},   // ... unless foreign formats are converted
        {"a.rx2", false, false, true, true},   // ... or "reWriteWAV" is on
        {"a.wav", false, false, true, false},
        {"a.aiff", false, false, true, false},
        {"a.aif", false, true, false, true},   // compression wanted
    };
    for (const Case& c : cases) {
        gPreferences.reWriteWAV = c.reWriteWav;
        EXPECT_EQ(needsReencoding(BPath(c.leaf), c.convertForeign, c.compress), c.expected)
            << c.leaf << " " << c.convertForeign << c.compress << c.reWriteWav;
    }
    gPreferences.reWriteWAV = saved;
    EXPECT_TRUE(Preferences().reWriteWAV) << "on by default";
}

class ReadSampleMarkers : public ::testing::Test {
protected:
    void TearDown() override { RexLibrary::instance().unload(); }
    zt::TempDir dir;
};

TEST_F(ReadSampleMarkers, ReaderByKindAndContent)
{
    slicetest::runSox(dir.path(), "-r 44100 -c 1 -b 16 plain.wav synth 2000s sine 440");
    slicetest::runSox(dir.path(), "-r 44100 -c 1 -b 16 loop.wav synth 2000s sine 440");
    slicetest::runPython(dir.path(), "append_chunks('loop.wav', [strc([1500, 100])])");

    // Without a slice chunk the WAV reader is not called: it would empty the
    // result first.
    SliceInfo untouched;
    untouched.addMarker(77);
    untouched.markersValid = true;
    EXPECT_EQ(readSampleMarkers(diskPath(dir / "plain.wav"), untouched), SampleMarkerKind::kNone);
    ASSERT_EQ(untouched.markers.size(), 1u);
    EXPECT_TRUE(untouched.markersValid);

    SliceInfo wav;
    EXPECT_EQ(readSampleMarkers(diskPath(dir / "loop.wav"), wav), SampleMarkerKind::kWav);
    ASSERT_EQ(wav.markers.size(), 2u);
    EXPECT_EQ(wav.markers[0].frame, 100);

    // A WAV by another name is not read as WAV; REX needs the library.
    std::filesystem::copy_file(dir / "loop.wav", dir / "loop.aif");
    zt::writeFile(dir / "loop.rx2", voicestest::stubRexFile(2, {100, 50}));
    SliceInfo other;
    EXPECT_EQ(readSampleMarkers(diskPath(dir / "loop.aif"), other), SampleMarkerKind::kNone);
    EXPECT_EQ(readSampleMarkers(diskPath(dir / "loop.rx2"), other), SampleMarkerKind::kNone);

    ASSERT_TRUE(RexLibrary::instance().load(voicestest::besideTestProgram("stub_rex_library.so")));
    SliceInfo rex;
    EXPECT_EQ(readSampleMarkers(diskPath(dir / "loop.rx2"), rex), SampleMarkerKind::kRex);
    ASSERT_EQ(rex.markers.size(), 2u);
    EXPECT_EQ(rex.markers[0].frame, 0);
    EXPECT_EQ(rex.markers[1].frame, 100);
    EXPECT_EQ(rex.frames, 150);
    EXPECT_TRUE(rex.markersValid);
    EXPECT_TRUE(rex.tempoValid);
}

TEST_F(ReadSampleMarkers, ARexLoopGivesItsMeterBeatsTempiAndTheMusicalPositionOfEachSlice)
{
    // Four beats (61,440 PPQ) over 90,100 frames at 44.1 kHz, 3/4, made at
    // 100 bpm in 24 bits; the second slice sits a little after beat 1.
    zt::writeFile(dir.path() / "groove.rx2",
                  voicestest::stubRexFile(1, {22050, 22050, 46000}, {61440, 100000, 3, 4, 24}, {0, 16000, 30720}));
    ASSERT_TRUE(RexLibrary::instance().load(voicestest::besideTestProgram("stub_rex_library.so")));
    SliceInfo rex;
    rex.addMarker(5); // emptied first
    ASSERT_EQ(readSampleMarkers(diskPath(dir.path() / "groove.rx2"), rex), SampleMarkerKind::kRex);
    EXPECT_EQ(rex.meterFirst, 3);
    EXPECT_EQ(rex.meterSecond, 4);
    EXPECT_EQ(rex.beats, 4);
    EXPECT_DOUBLE_EQ(rex.originalTempo, 100.0);
    EXPECT_EQ(rex.bitDepth, 24);
    EXPECT_EQ(rex.frames, 90100);
    // 4 beats in 90,100 / 44,100 s: 117.469... bpm, kept to hundredths.
    EXPECT_DOUBLE_EQ(rex.tempo, 117.47);
    ASSERT_EQ(rex.markers.size(), 3u);
    const int32_t frames[] = {0, 22050, 44100};
    const float positions[] = {0.0f, 16000.0f * 90100.0f / 61440.0f, 30720.0f * 90100.0f / 61440.0f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rex.markers[i].frame, frames[i]) << i;
        EXPECT_NEAR(rex.markers[i].position, positions[i], 0.01f) << i;
    }
}

TEST(ClampLoopsToLength, LoopsOfMode2AndAboveStayInside)
{
    struct LoopCase {
        int32_t mode, start, length;
    };
    struct Case {
        int32_t sampleLength;
        LoopCase before, after;
        bool changed;
    } cases[] = {
        {3, {2, 0, 2}, {0, 0, 2}, true},     // shorter than 4 frames: off
        {3, {4, 10, 10}, {0, 10, 10}, true},
        {3, {1, 0, 2}, {1, 0, 2}, false},    // modes below 2 are left alone
        {100, {3, 98, 10}, {3, 96, 4}, true}, // starts at most 4 before the end
        {100, {4, 10, 2}, {4, 10, 4}, true},  // at least 4 frames long
        {100, {2, 50, 80}, {2, 50, 50}, true}, // ends at the end
        {100, {3, 10, 50}, {3, 10, 50}, false},
    };
    for (const Case& c : cases) {
        BLoop loops[kLoopsPerZone];
        loops[3].mode = c.before.mode;
        loops[3].loopStart = loops[3].workingStart = c.before.start;
        loops[3].loopLength = loops[3].workingLength = c.before.length;
        EXPECT_EQ(clampLoopsToLength(loops, c.sampleLength), c.changed) << c.sampleLength << " " << c.before.start;
        EXPECT_EQ(loops[3].mode, c.after.mode) << c.before.start;
        EXPECT_EQ(loops[3].loopStart, c.after.start) << c.before.start;
        EXPECT_EQ(loops[3].loopLength, c.after.length) << c.before.start;
        EXPECT_EQ(loops[3].workingStart, c.after.start) << c.before.start;
        EXPECT_EQ(loops[3].workingLength, c.after.length) << c.before.start;
    }

    // Every active loop of a 3-frame sample goes off.
    BLoop loops[kLoopsPerZone];
    for (int32_t i = 0; i < 8; ++i)
        loops[i].mode = 2 + i % 3;
    EXPECT_TRUE(clampLoopsToLength(loops, 3));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(loops[i].mode, 0) << i;
}

} // namespace
