// The SampleCell rectangle converter on small instruments written in both
// byte orders at the record offsets, with a zone table as the driver builds
// it and a sample file of its own.

#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

// Builds tiny instruments in memory, converts one cell of their zone table and checks the zone
// that comes out. SampleCellImage holds the four inputs of a conversion (record bytes, zone table,
// wave map and a real looped WAV file), and its constructor leaves them in a state that converts
// with result 2. A test then overwrites single fields through param, key and region, or spoils a
// table entry or wave path, and calls convert, which passes everything on with the reference from
// ref. Result 2 means the zone was filled and 1 means the cell was refused.
constexpr int64_t kScRegion = 1000;
constexpr int64_t kScKeyZone = 1100;
// The three records must not overlap and must fit the 2048-byte image. The highest fields written
// are region offset 56, key zone offset 16 and parameter offset 154, so the last byte touched is
// 1200 + 155 = 1355.
constexpr int64_t kScParams = 1200;

struct SampleCellImage {
    zt::TempDir dir;
    bool big;
    ByteArray bytes;
    std::vector<int32_t> table;
    CWaveMap waves;

    // The table has six values for each of 8 layers, 128 keys and 128 velocities, all zero but for
    // the one cell filled below. Apart from the order of the field bytes, the "FORM" mark at 512
    // is what tells a big-endian image from a little-endian one.
    explicit SampleCellImage(bool bigEndian = true) : big(bigEndian), table(size_t(8) * 128 * 128 * 6, 0)
    {
        bytes.Allocate(2048);
        if (big)
            bytes.CopyString(512, "FORM", 4);
        // Layer 2, key 40, velocity 100 plays region A and key zone B,
        // wave-map entry 1, data offset multiplier 1 + 1.
        const int64_t cell = FlatIndex4(2, 40, 100, 0);
        table[size_t(cell)] = int32_t(kScRegion);
        table[size_t(cell + 1)] = int32_t(kScKeyZone);
        table[size_t(cell + 4)] = 1;
        table[size_t(cell + 5)] = 1;
        // A looped sample file.
        const std::filesystem::path wav = dir.path() / "cell.wav";
        writeLoopedWav(wav, 1, 1000, 100, 899);
        waves.Set(1, u16(wav), u"CELL", 1, u"");
        param(20, 63);
        key(10, 99);
        key(16, 60);
        param(54, 99);
        param(66, 240);
    }
    void put(int64_t at, int32_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            const int shift = big ? 8 * (width - 1 - i) : 8 * i;
            // Going through uint32_t gives negative values their two's complement bytes. For -150
            // in two bytes that is FF 6A in a big-endian image and 6A FF in a little-endian one.
            bytes[uint64_t(at + i)] = uint8_t(uint32_t(value) >> shift);
        }
    }
    void param(int64_t n, int32_t v) { put(kScParams + n, v, 2); }
    void key(int64_t n, int32_t v) { put(kScKeyZone + n, v, 2); }
    void region(int64_t n, int32_t v, int width = 2) { put(kScRegion + n, v, width); }

    // The reference spans keys 40 to 44 and velocities 90 to 100, while the constructor fills just
    // the cell at key 40 and velocity 100. The conversion therefore has to look up the zone at its
    // lowest key and highest velocity; moving either bound means moving the table cell too.
    SampleCellZoneRef ref() const
    {
        SampleCellZoneRef r;
        r.layer = 2;
        r.keyLow = 40;
        r.keyHigh = 44;
        r.velocityLow = 90;
        r.velocityHigh = 100;
        r.paramPos = kScParams;
        r.midiChannel = 3;
        return r;
    }
    int32_t convert(CZantrelStruct& zone) const { return GetSampleCellParams(zone, bytes, table, waves, ref()); }
};

// Every setting at once, in either byte order.
void fillAll(SampleCellImage& ins)
{
    ins.param(20, 64);
    ins.region(54, -150);
    ins.region(56, 3);
    ins.region(4, 0, 4);
    ins.region(10, 200, 4);
    ins.region(14, 1200, 4);
    ins.key(14, 64);
    ins.param(24, 1);
    ins.param(46, 50);
    ins.param(54, 40);
    ins.param(60, 7);
    ins.param(62, 99);
    ins.param(66, 239);
    ins.param(112, 10);
    ins.param(116, 80);
    ins.param(100, 20);
    ins.param(142, 33);
    ins.param(144, 2);
    ins.param(146, 6);
    ins.param(154, 9);
}

TEST(SampleCellParams, BothByteOrdersGiveTheSameZone)
{
    SampleCellImage big(true), little(false);
    fillAll(big);
    fillAll(little);
    CZantrelStruct a, b;
    ASSERT_EQ(big.convert(a), 2);
    ASSERT_EQ(little.convert(b), 2);
    for (const CZantrelStruct* z : { &a, &b }) {
        // The tuning is a sum in cents: -150 from the region plus 64 - 63 = 1 from the parameters
        // gives -149, which splits into -1 semitone and -49 cents.
        EXPECT_EQ(z->sample.coarseTune, -1);
        EXPECT_EQ(z->sample.fineTune, -49);
        EXPECT_EQ(z->sample.sampleEnd, 1000);
        EXPECT_EQ(z->sample.sampleStart, 500);
        // The region's 200 is scaled by the table's multiplier of 1 + 1 and once more by two,
        // giving 800.
        EXPECT_EQ(z->sample.dataOffset, 200 * 2 * 2);
        EXPECT_EQ(z->sample.loopCount, 3);
        EXPECT_EQ(z->sample.loopMode, 2);
        EXPECT_EQ(z->sample.loopFlag, 1);
        EXPECT_EQ(z->zoneVolume, -13.0f);
        EXPECT_EQ(z->filterOn, 1);
        EXPECT_EQ(z->filterCutoff, 19916);
        EXPECT_EQ(z->pan, 64);
        EXPECT_EQ(z->bendUp, 7.0f);
        EXPECT_EQ(z->velToVolume, 127);
        // Levels from 0 to 99 are stretched to 0 to 127 and cut to whole numbers: 80 * 127 / 99 is
        // 102.6 and becomes 102. The filter sustain of 20 gives 25 and the LFO depth of 33 gives
        // 42 in the same way.
        EXPECT_EQ(z->ampSustain, 102);
        EXPECT_EQ(z->ampAttack, ToTime(10, 227));
        EXPECT_EQ(z->filterSustain, 25);
        EXPECT_EQ(z->keyTrackingPercent, 100);
        EXPECT_EQ(LfoDepth(z->lfo1), 42);
        EXPECT_EQ(z->lfo1.retrigger, 1);
        EXPECT_EQ(z->lfo1.waveform, 7);
        EXPECT_EQ(z->lfo2.waveform, 1) << "waveform 9 keeps the default";
        EXPECT_EQ(z->lfo2.on, 1);
    }
    EXPECT_EQ(a.sample.loopStart, 100) << "the file's loop";
    EXPECT_EQ(b.sample.loopEnd, 899);
    EXPECT_EQ(a.sample.rootKey, 60);
    EXPECT_EQ(a.sample.lowKey, 40);
    EXPECT_EQ(a.sample.highKey, 44);
    EXPECT_EQ(a.sample.lowVelocity, 90);
    // The reference says channel 3, and the zone counts channels from 0.
    EXPECT_EQ(a.midiChannel, 2);
    EXPECT_EQ(a.sample.name, a.sampleFile) << "no drive path: the path is the name";
}

TEST(SampleCellParams, VolumeCurveAndTuning)
{
    struct Case {
        int32_t volume, level;
        float db;
    };
    for (const Case c : { Case { 99, 99, 0.0f }, Case { 0, 99, -96.0f }, Case { 40, 99, -13.0f }, Case { 50, 99, -8.0f } }) {
        SampleCellImage ins;
        ins.param(54, c.volume);
        ins.key(10, c.level);
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_FLOAT_EQ(zone.zoneVolume, c.db) << c.volume << " " << c.level;
        EXPECT_EQ(zone.sample.TuneCents(), 0) << "transpose 63 is none";
        EXPECT_EQ(zone.filterOn, 0) << "cutoff 240";
    }
}

TEST(SampleCellParams, MissingFileKeepsTheLoopDefaults)
{
    SampleCellImage ins;
    fillAll(ins);
    // Sets the no-loop flag of the key zone, which has to win over the loop count of 3 that the
    // same settings give when the flag is clear.
    ins.key(12, 1);
    ins.waves.Set(1, u"/nonexistent/cell.wav", u"", 1, u"");
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    EXPECT_EQ(zone.sample.sampleEnd, CWAVFileInfo().sampleEnd);
    // Without a readable file the offset stays at its default, although the region still holds 200
    // and the table its multiplier.
    EXPECT_EQ(zone.sample.dataOffset, CWAVFileInfo().dataOffset);
    EXPECT_EQ(zone.sample.loopStart, CWAVFileInfo().loopStart);
    // The no-loop flag still applies, and the rest is filled.
    EXPECT_EQ(zone.sample.loopMode, 7);
    EXPECT_EQ(zone.sample.loopCount, 0);
    EXPECT_EQ(zone.filterCutoff, 19916);
    EXPECT_EQ(zone.sample.fineTune, -49);

    // A drive path takes the entry's own name.
    ins.waves.Set(1, u"C:missing.wav", u"OWN", 1, u"");
    CZantrelStruct drive;
    ASSERT_EQ(ins.convert(drive), 2);
    EXPECT_EQ(drive.sample.name, u"OWN");
}

TEST(SampleCellParams, RefusedCells)
{
    {
        SampleCellImage ins;
        ins.table[size_t(FlatIndex4(2, 40, 100, 4))] = -1;
        // The recorder has to exist before the conversion so that it catches the report made for
        // the negative wave index.
        AssertRecorder reports;
        CZantrelStruct zone;
        EXPECT_EQ(ins.convert(zone), 1);
        EXPECT_EQ(reports.count(), 1u);
    }
    {
        SampleCellImage ins;
        ins.waves.Set(1, u"", u"", 1, u"");
        CZantrelStruct zone;
        EXPECT_EQ(ins.convert(zone), 1);
    }
    {
        SampleCellImage ins;
        // The level field at offset 10 would start at 2040 + 10 = 2050, behind the last byte of
        // the 2048-byte image.
        ins.table[size_t(FlatIndex4(2, 40, 100, 1))] = 2040; // key zone past the end
        CZantrelStruct zone;
        EXPECT_EQ(ins.convert(zone), 1);
        SampleCellZoneRef r = ins.ref();
        // Layers run from 0 to 7 in the table, so 8 is the first one outside it.
        r.layer = 8;
        EXPECT_EQ(GetSampleCellParams(zone, ins.bytes, ins.table, ins.waves, r), 1);
        std::vector<int32_t> small(10, 0);
        EXPECT_EQ(GetSampleCellParams(zone, ins.bytes, small, ins.waves, ins.ref()), 1);
    }
}

TEST(SampleCellParams, AddSampleCellSampleHandsTheZoneToTheWriter)
{
    SampleCellImage ins;
    WriterRecord record;
    RecordingWriter writer(record);
    EXPECT_EQ(AddSampleCellZone(writer, ins.bytes, ins.table, ins.waves, ins.ref()), 2);
    ASSERT_EQ(record.zones.size(), 1u);
    // With an empty path the cell is refused, so the writer must not receive a second zone and the
    // count below stays at one.
    ins.waves.Set(1, u"", u"", 1, u"");
    EXPECT_EQ(AddSampleCellSample(writer, ins.bytes, ins.table, ins.waves, ins.ref()), 1);
    EXPECT_EQ(record.zones.size(), 1u);
}

} // namespace
} // namespace morvex::test
