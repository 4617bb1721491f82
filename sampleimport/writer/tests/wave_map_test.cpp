/*
 * Checks CWaveMap, an indexed list of wave entries with names, a path and a value, and
 * CWAVFileInfo, the record of one sample's format, keys, loop and tuning. For the map, the main
 * subject is the difference between the count of entries and the slots allocated behind it, and
 * what happens at indexes that are empty, past the count or out of range. An AssertRecorder stands
 * by where a call should report a bad argument, so the tests can tell a silent refusal from a
 * reported one. The record's tests cover defaults, copying, and its arithmetic on cents, keys and
 * frames.
 */
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include "sampleimport/support/tests/assert_recorder.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

// Each byte becomes one unit with no UTF-8 decoding, so only ASCII paths come through unchanged.
std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

TEST(WaveMap, IndexedEntriesAndCount)
{
    CWaveMap map;
    map.InsertOne(5, CWaveMap::kName, u"five.wav");
    EXPECT_EQ(map.GetLen(), 6);
    // Entries 0 to 4 came into being as gaps. A gap has value 0, while the entry made by InsertOne
    // has -1 until a value is set.
    EXPECT_EQ(map.Get(3, 0), u"");
    EXPECT_EQ(map.GetValue(3), 0);
    EXPECT_EQ(map.GetValue(5), -1);
    EXPECT_EQ(map.Get(5, 0), u"five.wav");

    map.InsertOne(2, CWaveMap::kPath, u"/p");
    EXPECT_EQ(map.GetLen(), 6) << "an entry inside the array leaves the count";
    map.SetValue(2, 99, 17);
    EXPECT_EQ(map.GetValue(2), 17);
    map.Set(4, u"n", u"n2", 4, u"/q");
    EXPECT_EQ(map.Get(4, CWaveMap::kName2), u"n2");
    EXPECT_EQ(map.Get(4, CWaveMap::kPath), u"/q");

    test::AssertRecorder asserts;
    // Get has no text for kind 2 and reports it, whereas InsertOne below accepts the same kind
    // silently: it creates entry 7 and stores no name. Kind 9 is reported by InsertOne.
    EXPECT_EQ(map.Get(5, 2), u"");
    EXPECT_EQ(asserts.count("CWaveMap::Get"), 1u);
    map.InsertOne(7, 2, u"ignored");
    EXPECT_EQ(map.GetLen(), 8) << "kind 2 creates the entry";
    EXPECT_EQ(map.Get(7, 0), u"");
    EXPECT_EQ(asserts.count("CWaveMap::InsertOne"), 0u);
    map.InsertOne(7, 9, u"ignored");
    EXPECT_EQ(asserts.count("CWaveMap::InsertOne"), 1u);

    EXPECT_TRUE(map.Active(5));
    // Index 3 is a gap inside the count, so it is inactive without a report. Index 8 equals the
    // count and is therefore out of range.
    EXPECT_FALSE(map.Active(3));
    EXPECT_EQ(asserts.count("CWaveMap::Active"), 0u);
    EXPECT_FALSE(map.Active(8));
    EXPECT_EQ(asserts.count("CWaveMap::Active"), 1u);
}

TEST(WaveMap, AppendGrowsBySteps)
{
    CWaveMap map;
    map.Append(u"a", u"A", 0, u"");
    EXPECT_EQ(map.GetLen(), 1);
    EXPECT_EQ(map.SlotCount(), 512);
    // Index 100 lies within the 512 slots already allocated, so the count stays 1 and Get treats
    // the entry as absent. In the test above, the insert at 5 met an empty array and did raise the
    // count.
    map.InsertOne(100, 0, u"hidden");
    EXPECT_EQ(map.GetLen(), 1) << "the array was long enough";
    EXPECT_EQ(map.Get(100, 0), u"");
    // 512 further entries bring the count to 513, one more than the first 512 slots hold, which
    // adds a second step of 512.
    for (int i = 1; i < 513; ++i)
        map.Append(u"x", u"", i, u"");
    EXPECT_EQ(map.GetLen(), 513);
    EXPECT_EQ(map.SlotCount(), 1024);
    EXPECT_EQ(map.GetValue(512), 512);

    map.Clear();
    EXPECT_EQ(map.GetLen(), 0);
    EXPECT_EQ(map.SlotCount(), 0);
}

TEST(WaveMap, CopyFromRenumbersWithoutGaps)
{
    CWaveMap source;
    source.Set(0, u"a", u"A", 10, u"/a");
    source.Set(5, u"f", u"F", 15, u"/f");
    CWaveMap copy;
    // The entry at 9 has to vanish: CopyFrom replaces the old content. Source entries 0 and 5
    // become 0 and 1, and the gaps between them are skipped.
    copy.Set(9, u"old", u"", 1, u"");
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetLen(), 2);
    EXPECT_EQ(copy.Get(1, 0), u"f");
    EXPECT_EQ(copy.GetValue(1), 15);
    EXPECT_EQ(copy.Get(1, CWaveMap::kPath), u"/f");
}

TEST(WaveMap, HostileIndexesChangeNothing)
{
    test::AssertRecorder asserts;
    CWaveMap map;
    map.InsertOne(-1, 0, u"x");
    map.SetValue(-3, 0, 5);
    // kMaxIndex itself is already too large. With -1, -3 and 0x7FFFFFFF it makes the four rejected
    // calls counted below, and none of them allocates a slot.
    map.Set(CWaveMap::kMaxIndex, u"x", u"", 0, u"");
    map.InsertOne(0x7FFFFFFF, 0, u"x");
    EXPECT_EQ(map.GetLen(), 0);
    EXPECT_EQ(map.SlotCount(), 0);
    EXPECT_EQ(asserts.count("CWaveMap::EnsureEntry"), 4u);

    map.Append(u"a", u"", 7, u"");
    EXPECT_EQ(map.Get(-1, 0), u"");
    EXPECT_EQ(map.GetValue(-1), 0);
    EXPECT_FALSE(map.Active(-1));

    // The highest valid index, which makes the count equal to kMaxIndex.
    map.InsertOne(CWaveMap::kMaxIndex - 1, 0, u"last");
    EXPECT_EQ(map.GetLen(), CWaveMap::kMaxIndex);
}

TEST(WaveMap, KillDeletesTheEntriesFiles)
{
    zt::TempDir dir;
    const auto a = dir / "a.wav";
    const auto b = dir / "b.wav";
    const auto keep = dir / "keep.wav";
    zt::writeFile(a, std::string("RIFF"));
    zt::writeFile(b, std::string("RIFF"));
    zt::writeFile(keep, std::string("RIFF"));

    CWaveMap map;
    map.Set(0, u"a", u"", 0, wide(a.string()));
    // The entry without a path sits between the two real files, so b.wav is deleted only if Kill
    // carries on past it. Entry 6 names a file that does not exist, which must not disturb the
    // call either.
    map.Set(3, u"empty path", u"", 3, u"");
    map.Set(5, u"b", u"", 5, wide(b.string()));
    map.Set(6, u"gone", u"", 6, wide((dir / "missing.wav").string()));
    map.Kill();
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(keep));
    EXPECT_EQ(map.GetLen(), 7) << "the entries stay";
    EXPECT_EQ(map.Get(5, 0), u"b");
}

TEST(WavFileInfo, DefaultsCopyAndTune)
{
    CWAVFileInfo info;
    EXPECT_EQ(info.highKey, 127);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.spare2, 2);
    EXPECT_EQ(info.fileKind, 1);
    EXPECT_EQ(info.spare6, 1);

    info.name = u"Piano";
    info.rootKey = 12;
    info.loopEnd = 99;
    info.Reset();
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.loopEnd, 0);
    EXPECT_EQ(info.name, u"Piano") << "Reset keeps the names";

    CWAVFileInfo other;
    other.csoIndex = 7;
    other.csoIndex2 = 8;
    other.dataBytes = 1234;
    other.shortName = u"short";
    CWAVFileInfo target;
    target.csoIndex = 1;
    target.csoIndex2 = 2;
    // Copy takes over the sample data and names but leaves the target's own two cso indexes, so a
    // record keeps its place when its content is replaced.
    target.Copy(other);
    EXPECT_EQ(target.dataBytes, 1234);
    EXPECT_EQ(target.shortName, u"short");
    EXPECT_EQ(target.csoIndex, 1);
    EXPECT_EQ(target.csoIndex2, 2);

    // The split rounds toward zero and both parts share the sign: -250 is -2 * 100 - 50, not -3 *
    // 100 + 50.
    info.SetTuneCents(-250);
    EXPECT_EQ(info.coarseTune, -2);
    EXPECT_EQ(info.fineTune, -50);
    EXPECT_EQ(info.TuneCents(), -250);
    info.SetTuneCents(2900);
    EXPECT_EQ(info.coarseTune, 29);
    EXPECT_EQ(info.fineTune, 0);
}

TEST(WavFileInfo, TransposeAndFrameCount)
{
    CWAVFileInfo info;
    info.lowKey = 120;
    info.highKey = 127;
    info.rootKey = 125;
    // Keys are clamped to 0..127 one by one: 120 + 10 and 127 + 10 both stop at 127. The width of
    // the range is lost, so the next call starts from 127 for both.
    EXPECT_EQ(info.Transpose(10), 127);
    EXPECT_EQ(info.lowKey, 127);
    EXPECT_EQ(info.highKey, 127);
    EXPECT_EQ(info.Transpose(-200), 0);
    EXPECT_EQ(info.lowKey, 0);

    struct Case {
        int32_t bytes, bits, channels, frames;
    };
    // Frames are bytes / (bits / 8 * channels): 88200 / 4 = 22050 and 300 / 6 = 50. With 4 bits
    // the integer division gives 0 bytes per sample, so that row, like those with no channels or
    // no positive byte count, yields 0 instead of dividing by zero.
    const Case cases[] = {
        { 88200, 16, 2, 22050 }, { 88200, 16, 0, 0 }, { 0, 16, 2, 0 },
        { 88200, 4, 1, 0 },      { 300, 24, 2, 50 },   { -4, 16, 1, 0 },
    };
    for (const Case& c : cases) {
        info.dataBytes = c.bytes;
        info.bitsPerSample = c.bits;
        info.channels = c.channels;
        EXPECT_EQ(info.FrameCount(), c.frames) << c.bytes << " " << c.bits << " " << c.channels;
    }
}

} // namespace
} // namespace morvex
