/*
 * Builds ACID WAV, Apple Loops and groove files in memory, runs ExportLoopSlices on them and
 * compares slice bounds, tempo, root note, meter and written files. The builders give frames or
 * slice points known values, so expected sizes follow from simple arithmetic. With the write flag
 * off, the slice bounds are still collected. An end of 0 in the results means that the slice runs
 * to the end of the data, so code using the bounds must treat it apart.
 */
#include "sampleimport/samples/loop_slices.h"
#include "sampleimport/samples/sample_reader.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace morvex {
namespace {

using test::Bytes;

using test::u16;
using test::append;
using test::chunk;
using test::putBe;
using test::putLe;
using test::setLe32;

// A 16-bit mono WAV of `frames` frames with an ACID "strc" chunk whose
// slices start at `starts` (each ends where the next starts; the last at 0).
Bytes acidWav(int frames, const std::vector<uint32_t>& starts)
{
    Bytes fmt;
    putLe(fmt, 1, 2);
    putLe(fmt, 1, 2);
    putLe(fmt, 44100, 4);
    putLe(fmt, 88200, 4);
    putLe(fmt, 2, 2);
    putLe(fmt, 16, 2);
    // There is one 32-byte record more than there are slices, because the end of a slice is the
    // start field of the next record: 68 + 32k equals 36 + 32(k + 1). For starts 0 and 10 the
    // fields at 36, 68 and 100 hold 0, 10 and 0.
    Bytes strc(36 + 32 * (starts.size() + 1), 0);
    setLe32(strc, 4, static_cast<uint32_t>(starts.size()));
    for (size_t k = 0; k < starts.size(); ++k) {
        setLe32(strc, 36 + 32 * k, starts[k]);
        setLe32(strc, 68 + 32 * k, k + 1 < starts.size() ? starts[k + 1] : 0);
    }
    Bytes body = {'W', 'A', 'V', 'E'};
    append(body, chunk("fmt ", fmt, false));
    append(body, chunk("strc", strc, false));
    append(body, chunk("data", Bytes(static_cast<size_t>(frames) * 2, 0x11), false));
    return chunk("RIFF", body, false);
}

// A 16-bit mono 44,100 Hz Apple Loops AIFF of `frames` frames (frame i holds
// i) with a "trns" chunk of the given slice starts and, when `beats` is not
// 0, a "basc" chunk with that beat count, root note 50 and meter 3/8.
Bytes appleLoop(int frames, const std::vector<uint32_t>& starts, uint32_t beats)
{
    Bytes comm;
    putBe(comm, 1, 2);
    putBe(comm, static_cast<uint32_t>(frames), 4);
    putBe(comm, 16, 2);
    // AIFF stores the sample rate as an 80-bit extended float. Exponent 0x400E and leading
    // mantissa bits 0xAC44 make 44100, and the 6 zero bytes added next complete the mantissa.
    putBe(comm, 0x400EAC44, 4);
    comm.resize(comm.size() + 6, 0);
    Bytes ssnd(8, 0);
    for (int i = 0; i < frames; ++i)
        putBe(ssnd, static_cast<uint32_t>(i), 2);
    // The count at +80 of the chunk, then 24-byte records from +88, each
    // starting with its frame; a zero record closes the table.
    Bytes trns(72, 0);
    putBe(trns, static_cast<uint32_t>(starts.size()), 4);
    putBe(trns, 0, 4);
    for (size_t k = 0; k <= starts.size(); ++k) {
        putBe(trns, k < starts.size() ? starts[k] : 0, 4);
        trns.resize(trns.size() + 20, 0);
    }
    Bytes body = {'A', 'I', 'F', 'F'};
    append(body, chunk("COMM", comm, true));
    if (beats != 0) {
        Bytes basc(4, 0);
        putBe(basc, beats, 4);
        putBe(basc, 50, 2);
        putBe(basc, 0, 2);
        putBe(basc, 3, 2);
        putBe(basc, 8, 2);
        append(body, chunk("basc", basc, true));
    }
    append(body, chunk("trns", trns, true));
    append(body, chunk("SSND", ssnd, true));
    return chunk("FORM", body, true);
}

// Gathers the output arguments of ExportLoopSlices; a fresh one is used for each run, so no slice
// from an earlier run can show up in the checks.
struct Outputs {
    StringVector files;
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;
    float tempo = 0;
    int32_t root = 0;
    int32_t meter1 = 0;
    int32_t meter2 = 0;
    CWAVFileInfo info;
};

int32_t sliceLoop(const std::filesystem::path& loop, const std::filesystem::path& dest, int32_t type, bool write,
              Outputs& out)
{
    return ExportLoopSlices(u16(loop), u16(dest), out.files, out.starts, out.ends, type, 198, write, out.tempo,
                            out.root, out.meter1, out.meter2, out.info);
}

TEST(LoopSlices, AcidSlicesWrittenAndCollected)
{
    zt::TempDir dir;
    std::vector<uint32_t> starts;
    for (uint32_t k = 0; k < 10; ++k)
        starts.push_back(k * 10);
    zt::writeFile(dir / "beat.wav", acidWav(105, starts));

    Outputs collected;
    ASSERT_EQ(sliceLoop(dir / "beat.wav", dir.path(), 198, false, collected), kSlicesDone);
    ASSERT_EQ(collected.starts.size(), 10u);
    EXPECT_EQ(collected.starts[9], 90);
    EXPECT_EQ(collected.ends[8], 90);
    EXPECT_EQ(collected.ends[9], 0);

    Outputs written;
    // Type -1 works on the same file as the explicit 198 above, and the Apple Loops test does
    // likewise with 199.
    ASSERT_EQ(sliceLoop(dir / "beat.wav", dir.path(), -1, true, written), kSlicesDone);
    // The list has one entry besides the ten slices. It is there even for a loop with no slices,
    // and the slices come after it.
    ASSERT_EQ(written.files.size(), 11u);
    const auto tenth = dir / "beat Slice 10.wav";
    EXPECT_TRUE(written.files.back() == u16(tenth));
    CWAVFileInfo info;
    int32_t type = 198;
    ReadWAVFileInfo(u16(tenth), info, type);
    // Slice 10 covers frames 90 to 105, which is 15 frames of 2 bytes; slice 1 has 10 frames and
    // so 20 bytes.
    EXPECT_EQ(info.dataBytes, 30) << "the last slice runs to the data end";
    ReadWAVFileInfo(u16(dir / "beat Slice 1.wav"), info, type);
    EXPECT_EQ(info.dataBytes, 20);

    // A slice count of 0 writes nothing.
    zt::writeFile(dir / "empty.wav", acidWav(10, {}));
    Outputs none;
    EXPECT_EQ(sliceLoop(dir / "empty.wav", dir.path(), 198, true, none), kSlicesDone);
    EXPECT_EQ(none.files.size(), 1u);

    // A slice point past the data is cut to it.
    zt::writeFile(dir / "far.wav", acidWav(20, {0, 500}));
    Outputs far;
    ASSERT_EQ(sliceLoop(dir / "far.wav", dir.path(), 198, true, far), kSlicesDone);
    ReadWAVFileInfo(u16(dir / "far Slice 1.wav"), info, type);
    // The slice from 0 to 500 is cut to the 20 frames there are, 40 bytes.
    EXPECT_EQ(info.dataBytes, 40);
}

TEST(LoopSlices, AppleLoopsTempoAndSwappedSlices)
{
    zt::TempDir dir;
    const std::vector<uint32_t> starts = {0, 1000, 3000};
    zt::writeFile(dir / "plain.aif", appleLoop(4410, starts, 0));
    zt::writeFile(dir / "basc.aif", appleLoop(4410, starts, 4));

    // Without "basc" the tenth of a second holds 16 beats.
    Outputs plain;
    ASSERT_EQ(sliceLoop(dir / "plain.aif", dir.path(), 199, false, plain), kSlicesDone);
    // 4410 frames at 44,100 Hz last 0.1 seconds, so 16 beats make 160 a second or 9600 a minute.
    // With the 4 beats of "basc" the same length gives 2400.
    EXPECT_FLOAT_EQ(plain.tempo, 9600.0f);
    EXPECT_EQ(plain.root, 60);
    EXPECT_EQ(plain.starts, (std::vector<int32_t>{0, 1000, 3000}));
    EXPECT_EQ(plain.ends, (std::vector<int32_t>{1000, 3000, 0}));

    Outputs basc;
    ASSERT_EQ(sliceLoop(dir / "basc.aif", dir.path(), -1, true, basc), kSlicesDone);
    EXPECT_FLOAT_EQ(basc.tempo, 2400.0f);
    EXPECT_EQ(basc.root, 62) << "an octave above the stored note";
    EXPECT_EQ(basc.meter1, 3);
    EXPECT_EQ(basc.meter2, 8);
    ASSERT_EQ(basc.files.size(), 4u);
    // The big-endian slices become little-endian WAV data; the last runs to the end.
    const Bytes third = zt::readFile(dir / "basc Slice 3.wav");
    // Slice 3 holds frames 3000 to 4409, which is 1410 frames of 2 bytes, between a 44-byte header
    // and 44 bytes that follow the data.
    ASSERT_EQ(third.size(), 44u + 2u * 1410u + 44u);
    // A frame holds its own index, so the first sample of this slice must be 3000 and its last
    // 4409. A wrong start or unswapped bytes would show here.
    EXPECT_EQ(third[44] | (third[45] << 8), 3000);
    EXPECT_EQ(third[44 + 2 * 1409] | (third[45 + 2 * 1409] << 8), 4409);
    const Bytes first = zt::readFile(dir / "basc Slice 1.wav");
    EXPECT_EQ(first.size(), 44u + 2000u + 44u);
}

TEST(LoopSlices, GrooveGivesOneSliceFewerThanPositions)
{
    zt::TempDir dir;
    zt::writeFile(dir / "audio.wav", acidWav(100, {}));
    const std::string audio = (dir / "audio.wav").string();
    Bytes groove(40, 1);
    const double tempo = 120.0;
    // The tempo is a double that starts 9 bytes before the "Positions" key, which goes in at 40.
    std::memcpy(groove.data() + 31, &tempo, 8);
    auto put = [&](const std::string& text) { groove.insert(groove.end(), text.begin(), text.end()); };
    put("Positions");
    putLe(groove, 3, 4);
    // The mask is the square of the grid value 3 written further down, so the two must be changed
    // together.
    for (uint32_t p : {50u, 10u, 30u})
        putLe(groove, p ^ 9u, 4);
    const size_t grid = groove.size();
    put("Zavo-D Grid");
    // Fills up to 43 bytes from the start of the key, where the grid value is expected.
    groove.resize(grid + 43, 1);
    putLe(groove, 3, 4);
    put("Wav Path");
    putLe(groove, audio.size(), 4);
    put(audio);
    zt::writeFile(dir / "g.zgr", groove);

    Outputs out;
    ASSERT_EQ(sliceLoop(dir / "g.zgr", dir.path(), 364, false, out), kSlicesDone);
    // Sorted, the positions are 10, 30 and 50, and the highest one closes the last slice instead
    // of opening another. The groove listing differs: there the last position starts a slice that
    // runs to the end of the sample.
    EXPECT_EQ(out.starts, (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(out.ends, (std::vector<int32_t>{30, 50}));
    EXPECT_FLOAT_EQ(out.tempo, 120.0f);
    EXPECT_EQ(out.root, 60);
    EXPECT_EQ(out.meter1, 4);

    // The groove itself is unchanged, but without the sample file it names there is nothing to
    // slice, and the call reports that with its own code.
    std::filesystem::remove(dir / "audio.wav");
    Outputs missing;
    EXPECT_EQ(sliceLoop(dir / "g.zgr", dir.path(), 364, false, missing), kSlicesGrooveIncomplete);
}

} // namespace
} // namespace morvex
