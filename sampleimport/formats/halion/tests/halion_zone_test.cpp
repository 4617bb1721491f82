// The HALion modulation matrix on a sample chunk laid out by the chunk
// layout's own section lookup: twelve entries, their parameter blocks, the
// modulator slots and the crossfade entries.

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_zone.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace morvex::test {
namespace {

// A start other than 0 makes a position counted from the chunk differ from one counted from the
// array, so mixing up the two changes the results.
constexpr int64_t kHALionChunk = 100;

// Builds a chunk holding one matrix entry and converts it with run(). Version 0 uses fixed
// distances from the chunk start, while later versions ask GetHALionSection for the places, so the
// tests can write the same entry into either layout.
struct HALionMatrix {
    ByteArray bytes;
    int32_t version;
    int64_t matrix, blocks, crossfades;

    explicit HALionMatrix(int32_t v) : version(v)
    {
        bytes.Allocate(6000);
        // In version 0 the matrix starts at 100 + 512 = 612 and its twelve entries of 12 bytes end
        // at 756, before the first block at 832.
        matrix = version >= 1 ? GetHALionSection(bytes, kHALionChunk, version, 3) : kHALionChunk + 512;
        blocks = version >= 1 ? GetHALionSection(bytes, kHALionChunk, version, 4) : kHALionChunk + 732;
        crossfades = GetHALionSection(bytes, kHALionChunk, version, 8);
    }
    // Entry i: source, destination and parameter block k (0 .. 11) with its
    // depth and switch.
    void entry(int i, int32_t source, int32_t destination, int k, float depth, float onOff)
    {
        SetFourMotorola(bytes, matrix + 12 * i, source);
        // The id 22 + k ties the entry to its parameter block: k = 3 stores 25. The block number
        // need not equal the entry number i.
        SetFourMotorola(bytes, matrix + 12 * i + 4, 22 + k);
        SetFourMotorola(bytes, matrix + 12 * i + 8, destination);
        SetFloatMotorola(bytes, block(k), depth);
        // The switch lies 8 bytes past the depth. In the old layout that can be another block's
        // depth: block 0 has its switch at 740, where block 2 keeps its depth. Each test writes a
        // single entry per chunk, so the two never collide here.
        SetFloatMotorola(bytes, block(k) + 8, onOff);
    }
    // The old layout keeps its blocks at fixed places, four bytes apart at
    // first.
    int64_t block(int k) const
    {
        static constexpr int64_t kOld[12] = { 732, 736, 740, 744, 948, 952, 956, 960, 964, 968, 972, 976 };
        // In the newer layout block 11 starts at blocks + 132 and ends at blocks + 144, where the
        // modulator slots begin.
        return version >= 1 ? blocks + 12 * k : kHALionChunk + kOld[k];
    }
    CZantrelStruct run() const
    {
        CZantrelStruct zone;
        // Cleared first, so that a value found here afterwards can only come from the matrix.
        zone.velToVolume = 0;
        // EXPECT_EQ and not ASSERT_EQ, because a fatal assertion cannot be used in a function that
        // returns a value. The converter reports success as 2.
        EXPECT_EQ(SetHALionMods(zone, bytes, version, kHALionChunk), 2);
        return zone;
    }
};

// Checks how depth and switch become a signed amount, in the old and the new layout alike, and
// that velocity on volume is kept out of the routings.
TEST(HALionMods, DepthsAndSwitches)
{
    struct Case {
        float depth, onOff;
        int32_t amount; // 0: no routing
    };
    // The amounts fit (depth - 0.5) * 2000: 0.75 gives 500, 0.25 gives -500, and the middle 0.5
    // gives 0 and so no routing. A switch of 0.99 still counts as off, whatever the depth.
    const Case cases[] = { { 0.75f, 1.0f, 500 }, { 0.75f, 0.99f, 0 }, { 0.25f, 1.0f, -500 }, { 0.5f, 1.0f, 0 } };
    for (const int32_t version : { 0, 2 }) {
        for (const Case& c : cases) {
            // A new chunk for each case, so that no entry of the case before is left in the
            // matrix.
            HALionMatrix chunk(version);
            chunk.entry(0, 4, 1, 3, c.depth, c.onOff); // the wheel on cutoff
            const CZantrelStruct zone = chunk.run();
            if (c.amount == 0) {
                EXPECT_EQ(zone.modCount, 0) << version << " " << c.depth;
                continue;
            }
            // ASSERT_EQ, since the lines below read mods[0], which holds a routing only when the
            // count is 1.
            ASSERT_EQ(zone.modCount, 1) << version;
            EXPECT_EQ(zone.mods[0].source, kSourceModWheel);
            EXPECT_EQ(zone.mods[0].target, kTargetFilterCutoff);
            EXPECT_EQ(zone.mods[0].amount, c.amount);
            EXPECT_EQ(zone.mods[0].amountMin, -1000);
            // The span counts both ends: -1000 to 1000 are 2001 values.
            EXPECT_EQ(zone.mods[0].amountSpan, 2001);
        }
    }
    // Velocity on volume goes into the zone's velocity amount.
    HALionMatrix velocity(2);
    // Source 2 on destination 3, with the last block, k = 11, whose parameter id is 33.
    velocity.entry(5, 2, 3, 11, 1.0f, 1.0f);
    const CZantrelStruct zone = velocity.run();
    EXPECT_EQ(zone.modCount, 0);
    EXPECT_EQ(zone.velToVolume, 126);
}

// A source without a code of its own takes its controller from modulator slot 0, and the crossfade
// entry gives the routing its curve. The same bytes in version 0 must give no routing.
TEST(HALionMods, ModulatorSlotControllerAndCrossfadeCurve)
{
    for (const int32_t version : { 2, 0 }) {
        HALionMatrix chunk(version);
        chunk.entry(0, 7, 1, 0, 0.75f, 1.0f); // source 7: no code of its own
        // Slot 0: controller 11, a curve value below the middle.
        SetFourMotorola(chunk.bytes, chunk.blocks + 144, 11);
        SetFloatMotorola(chunk.bytes, chunk.blocks + 148, 0.25f);
        SetFourMotorola(chunk.bytes, chunk.crossfades, 1);
        // The curve entry starts behind the leading four-byte word; its points follow 8 bytes
        // further on.
        const int64_t x = chunk.crossfades + 4;
        chunk.bytes[uint64_t(x + 1)] = 0;
        chunk.bytes[uint64_t(x + 3)] = 1;
        const int positions[4] = { 10, 40, 80, 120 };
        // Stored as unsigned words these are 0x8001, 0xFFFF, 0xFFFF and 0, so -1 is the highest
        // level and 0 the lowest.
        const int16_t levels[4] = { -32768 + 1, -1, -1, 0 };
        for (int p = 0; p < 4; ++p) {
            // A point takes 3 bytes, one for the position and two for the level: point 2 has its
            // position at x + 14 and its level at x + 15.
            chunk.bytes[uint64_t(x + 8 + 3 * p)] = uint8_t(positions[p]);
            SetTwoMotorola(chunk.bytes, x + 9 + 3 * p, uint16_t(levels[p]));
        }
        const CZantrelStruct zone = chunk.run();
        if (version == 0) {
            // No slots in the old layout: the source stays without a code.
            EXPECT_EQ(zone.modCount, 0);
            continue;
        }
        ASSERT_EQ(zone.modCount, 1);
        const CMod& m = zone.mods[0];
        // The controller number of the slot is added to the base code, so controller 11 becomes
        // base + 11.
        EXPECT_EQ(m.source, kSourceControllerBase + 11);
        EXPECT_EQ(m.target, kTargetFilterCutoff);
        EXPECT_EQ(m.amount, 500);
        // The four stored positions are framed by 0 and 127, which moves stored point p to index p
        // + 1.
        EXPECT_EQ(m.curvePositions, (std::array<int32_t, 6> { 0, 10, 40, 80, 120, 127 }));
        // Index 2 is stored point 1 with level 0xFFFF, scaled to 127; index 4 below is stored
        // point 3 with level 0.
        EXPECT_EQ(m.curveLevels[2], 127);
        EXPECT_EQ(m.curveLevels[4], 0);
        EXPECT_EQ(m.hasBreakpoints, 1);
    }
}

// ---- Zone records ----

constexpr int64_t kHALionZone = 400;

// A zone record of version `number` with its texts from +16 and, for
// generations 1 and 2, point lists of `filterPoints` and `ampPoints`.
struct HALionZoneRecord {
    ByteArray bytes;
    int32_t number;
    // Chooses the layout: 0 for the fixed places behind the texts, 1 and 2 for sections found by
    // lookup.
    int32_t generation;
    // The end of the texts, from which the other places are counted: 400 + 16 + 32 = 448 with the
    // texts written here.
    int64_t Q = 0;
    int64_t s0 = 0, s1 = 0, s2 = 0, s5 = 0, s6 = 0, s7 = 0, s9 = 0, s10 = 0;

    explicit HALionZoneRecord(int32_t versionNumber, int32_t filterPoints = 2, int32_t ampPoints = 4)
        : number(versionNumber)
    {
        bytes.Allocate(8000);
        // Must come before GetHALionVersion, which reads the version number back from these bytes.
        SetFourMotorola(bytes, kHALionZone + 8, number);
        generation = GetHALionVersion(bytes, kHALionZone);
        const char text[] = "/lib/Strings/Viola C3.wav\0Viola";
        bytes.CopyMem(uint64_t(kHALionZone + 16), reinterpret_cast<const uint8_t*>(text), sizeof text);
        // sizeof takes in the closing zero, so both texts are counted with their terminators: 25 +
        // 1 for the path and 5 + 1 for the name.
        Q = kHALionZone + 16 + int64_t(sizeof text);
        if (generation >= 1) {
            s1 = GetHALionSection(bytes, Q, generation, 1);
            // The point counts are written before the remaining sections are looked up, so each
            // lookup sees the record with the list sizes the conversion will meet.
            SetFourMotorola(bytes, s1, filterPoints);
            s2 = GetHALionSection(bytes, Q, generation, 2);
            SetFourMotorola(bytes, s2, ampPoints);
            s0 = GetHALionSection(bytes, Q, generation, 0);
            s5 = GetHALionSection(bytes, Q, generation, 5);
            s6 = GetHALionSection(bytes, Q, generation, 6);
            s7 = GetHALionSection(bytes, Q, generation, 7);
            s9 = GetHALionSection(bytes, Q, generation, 9);
            s10 = GetHALionSection(bytes, Q, generation, 10);
        } else {
            // Generation 0 has no sections; g() then ignores these values and counts from Q. The
            // point lists s1 and s2 stay 0 and must not be used.
            s0 = s5 = s6 = s7 = s9 = s10 = Q;
        }
        // Unity volume, centred pan, fine tune 0, cutoff open past the table.
        setDouble(g(584, s0, 0), 1.0);
        setDouble(g(592, s0, 8), 0.5);
        SetFloatMotorola(bytes, g(616, s0, 48), 0.5f);
        SetFloatMotorola(bytes, g(624, s5, 0), 1.01f);
        SetFourMotorola(bytes, g(764, s0, 52), 2);
        SetFourMotorola(bytes, g(712, s0, 36), 0);
        SetFourMotorola(bytes, g(700, s0, 40), 0);
        SetTwoMotorola(bytes, g(690, s6, 234), 127);
        SetTwoMotorola(bytes, g(698, s6, 242), 127);
        // The sample length in frames; the test of a sample found nowhere gets its 2000 data bytes
        // from it.
        setDouble(g(656, s6, 200), 1000);
    }
    // Gives the place of one field in either layout, as an offset from Q in generation 0 and as an
    // offset in a section otherwise, so the constructor can set its defaults with one line each.
    int64_t g(int64_t g0, int64_t section, int64_t offset) const { return generation == 0 ? Q + g0 : section + offset; }
    void setDouble(int64_t at, double value)
    {
        // The bits are copied with memcpy because reading a double through an integer pointer is
        // undefined.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Highest byte first: i = 0 takes bits 56 to 63, i = 7 the lowest eight.
        for (int i = 0; i < 8; ++i)
            bytes[uint64_t(at + i)] = uint8_t(bits >> (56 - 8 * i));
    }
    void point(int64_t list, int k, double time, double level)
    {
        // A list is a four-byte count followed by points of 24 bytes. Point 2 has its time at list
        // + 52 and its level at list + 60; the last 8 bytes of a point are left alone.
        setDouble(list + 4 + 24 * k, time);
        setDouble(list + 12 + 24 * k, level);
    }
    // Runs the conversion from the start of the record. The result is handed on for the test to
    // judge, 2 for success and 1 for a record that cannot be read.
    int32_t convert(CZantrelStruct& zone, const CWaveMap& waves) const
    {
        int64_t position = kHALionZone;
        const int32_t result = GetHALionParams2(zone, bytes, waves, position, 0);
        // After a success the position must stand right behind the texts; after a failure nothing
        // is asked of it.
        if (result == 2) {
            EXPECT_EQ(position, Q);
        }
        return result;
    }
};

// Covers the version numbers, the search for the sample by leaf name and by full path, the values
// used when it is not found, and the reading of the two texts.
TEST(HALionZone, TextsGenerationsAndTheSample)
{
    for (const int32_t number : { 4110, 4111, 4112 }) {
        HALionZoneRecord record(number);
        EXPECT_EQ(record.generation, number - 4110);
        CWaveMap waves;
        waves.Set(0, u"/out/other.wav", u"OTHER", 0, u"/lib/other.wav");
        // The folder and the case differ from the stored path, so only a comparison of leaf names
        // without regard to case can find this entry.
        waves.Set(1, u"/out/viola c3.wav", u"VIOLA", 0, u"/elsewhere/VIOLA C3.WAV");
        CZantrelStruct zone;
        ASSERT_EQ(record.convert(zone, waves), 2) << number;
        EXPECT_EQ(zone.sampleFile, u"/out/viola c3.wav");
        // A match by leaf name names the sample after the output file; the match by full path
        // below keeps the name stored in the zone, "Viola".
        EXPECT_EQ(zone.sample.name, u"viola c3.wav");
        EXPECT_EQ(zone.sample.csoIndex, 1);
        EXPECT_EQ(zone.sample.highKey, 127);
    }
    // The exact stored path wins; a sample found nowhere keeps its path.
    HALionZoneRecord record(4112);
    CWaveMap exact;
    exact.Set(0, u"/out/a.wav", u"A", 0, u"/lib/Strings/Viola C3.wav");
    CZantrelStruct zone;
    ASSERT_EQ(record.convert(zone, exact), 2);
    EXPECT_EQ(zone.sampleFile, u"/out/a.wav");
    EXPECT_EQ(zone.sample.name, u"Viola");
    CWaveMap none;
    none.Set(0, u"/out/a.wav", u"A", 0, u"/lib/a.wav");
    none.Set(1, u"/out/b.wav", u"B", 0, u"/lib/b.wav");
    CZantrelStruct missing;
    ASSERT_EQ(record.convert(missing, none), 2);
    EXPECT_EQ(missing.sampleFile, u"/lib/Strings/Viola C3.wav");
    // One past the last index, since the map holds entries 0 and 1.
    EXPECT_EQ(missing.sample.csoIndex, 2);
    EXPECT_EQ(missing.sample.channels, 1);
    EXPECT_EQ(missing.sample.bitsPerSample, 16);
    // 1000 frames of one channel at 16 bits: 1000 * 1 * 2 = 2000.
    EXPECT_EQ(missing.sample.dataBytes, 2000);

    // Texts behind the 0xFF marker, one of them without a terminator.
    ByteArray marked;
    marked.Allocate(200);
    marked[16] = 0xFF;
    marked.CopyString(86, "/a/b.wav", 8);
    marked.CopyString(95, "Name", 4);
    std::u16string path, name;
    // The path starts 70 bytes behind the marker. The name takes 95 to 98, and its terminator is
    // counted although it was not written: 95 + 4 + 1 = 100.
    EXPECT_EQ(ReadHALionZoneTexts(marked, 0, path, name), 100);
    EXPECT_EQ(path, u"/a/b.wav");
    EXPECT_EQ(name, u"Name");
}

TEST(HALionZone, LoopVolumeTuneAndFilter)
{
    struct Loop {
        double end;
        int32_t mode;
        int32_t count, loopMode;
    };
    // A loop end of 0 gives no loop, even though the other loop fields are set. With an end, mode
    // 0 becomes loop mode 2 and mode 1 becomes 3.
    for (const Loop& l : { Loop { 0, 1, 0, 0 }, Loop { 100, 0, 1, 2 }, Loop { 100, 1, 1, 3 } }) {
        HALionZoneRecord record(4112);
        record.setDouble(record.s6 + 8, l.end);
        SetFourMotorola(record.bytes, record.s6 + 44, 1);
        SetFourMotorola(record.bytes, record.Q + 92, l.mode);
        CWaveMap waves;
        CZantrelStruct zone;
        ASSERT_EQ(record.convert(zone, waves), 2);
        EXPECT_EQ(zone.sample.loopCount, l.count) << l.end;
        EXPECT_EQ(zone.sample.loopMode, l.loopMode) << l.end;
    }
    struct Level {
        double volume;
        float fine;
        float cutoff;
        double db;
        int32_t cents;
        int32_t hz, on;
    };
    // Fine tune runs from 0 to 1 with its centre at 0.5, so 0 is -100 cents and 1 is 100. A cutoff
    // of 1.0 still switches the filter on, while 1.01 leaves it off at 20000 Hz.
    const Level levels[] = {
        { 1.0, 0.5f, 1.0f, 0.0, 0, 19570, 1 },
        { 0.5, 0.0f, 1.01f, -6.04, -100, 20000, 0 },
        { 0.125, 1.0f, 1.01f, -19.73, 100, 20000, 0 },
    };
    for (const Level& v : levels) {
        HALionZoneRecord record(4112);
        record.setDouble(record.s0, v.volume);
        SetFloatMotorola(record.bytes, record.s0 + 48, v.fine);
        SetFloatMotorola(record.bytes, record.s5, v.cutoff);
        CWaveMap waves;
        CZantrelStruct zone;
        ASSERT_EQ(record.convert(zone, waves), 2);
        // The expected levels are not 20 * log10(volume), which would give -6.02 for 0.5 and
        // -18.06 for 0.125; the tolerance of 0.01 tells the two apart.
        EXPECT_NEAR(zone.zoneVolume, v.db, 0.01) << v.volume;
        EXPECT_EQ(zone.sample.fineTune, v.cents) << v.fine;
        EXPECT_EQ(zone.filterCutoff, v.hz) << v.cutoff;
        EXPECT_EQ(zone.filterOn, v.on) << v.cutoff;
    }
}

TEST(HALionZone, StartCriteria)
{
    for (const int32_t number : { 4112, 4106 }) {
        HALionZoneRecord record(number);
        // Generation 0 for 4106: slots at Q + 1260.
        const int64_t c = record.generation == 0 ? record.Q + 1260 : record.s7;
        if (record.generation == 0) {
            // The type that means release trigger in the newer records; in generation 0 it must
            // not set it.
            SetFourMotorola(record.bytes, c + 36, 2);
        } else {
            // Type 5: record 0 (controller 122, 0.25 .. 0.5); type 6: record 1,
            // controller 1 over the full range; type 2: release trigger.
            SetFourMotorola(record.bytes, c + 36, 5);
            // The type words start at c + 36. The records they refer to stand from c on, 12 bytes
            // each: low, high and controller number.
            SetFourMotorola(record.bytes, c + 40, 6);
            SetFourMotorola(record.bytes, c + 44, 2);
            SetFourMotorola(record.bytes, c + 48, 1);
            SetFloatMotorola(record.bytes, c + 0, 0.25f);
            SetFloatMotorola(record.bytes, c + 4, 0.5f);
            SetFourMotorola(record.bytes, c + 8, 122);
            SetFloatMotorola(record.bytes, c + 12, 0.0f);
            SetFloatMotorola(record.bytes, c + 16, 1.0f);
            SetFourMotorola(record.bytes, c + 20, 1);
        }
        CWaveMap waves;
        CZantrelStruct zone;
        ASSERT_EQ(record.convert(zone, waves), 2);
        if (number == 4106) {
            EXPECT_EQ(zone.releaseTrigger, 0);
            continue;
        }
        // Controller 122 becomes a key switch, with its range scaled by 127 and cut off: 0.25
        // gives 31.75 and so 31, 0.5 gives 63.5 and so 63.
        EXPECT_EQ(zone.keySwitchLow, 31);
        EXPECT_EQ(zone.keySwitchHigh, 63);
        // Controller 1 over its full range excludes nothing, so no controller condition is stored.
        EXPECT_EQ(zone.ctlCount, 0);
        EXPECT_EQ(zone.releaseTrigger, 1);
        EXPECT_EQ(zone.releaseTriggerAlt, 1);
    }
}

TEST(HALionZone, EnvelopeShapes)
{
    {
        // Up to full level at point 1, falling to the sustain point 2.
        HALionZoneRecord record(4112, 2, 4);
        record.point(record.s2, 0, 0.0, 0.0);
        record.point(record.s2, 1, 0.25, 1.0);
        record.point(record.s2, 2, 0.5, 0.5);
        record.point(record.s2, 3, 0.75, 0.0);
        // The index of the sustain point, counted from 0.
        SetFourMotorola(record.bytes, record.s10, 2);
        CWaveMap waves;
        CZantrelStruct zone;
        const CZantrelStruct defaults;
        ASSERT_EQ(record.convert(zone, waves), 2);
        // The times are lengths of segments, not positions, and are added to the defaults: 0.25
        // leads to point 1, 0.5 to point 2 and 0.75 belongs to the release.
        EXPECT_FLOAT_EQ(zone.ampAttack, defaults.ampAttack + 0.25f);
        EXPECT_FLOAT_EQ(zone.ampDecay, defaults.ampDecay + 0.5f);
        EXPECT_FLOAT_EQ(zone.ampRelease, defaults.ampRelease + 0.75f);
        // 0.5 * 127 = 63.5, cut off to 63.
        EXPECT_EQ(zone.ampSustain, 63);
    }
    {
        // Never falling before the sustain point: every time up to it is decay.
        HALionZoneRecord record(4112, 2, 4);
        record.point(record.s2, 0, 0.0, 0.2);
        record.point(record.s2, 1, 0.25, 0.6);
        record.point(record.s2, 2, 0.5, 1.0);
        record.point(record.s2, 3, 0.75, 0.0);
        SetFourMotorola(record.bytes, record.s10, 2);
        CWaveMap waves;
        CZantrelStruct zone;
        const CZantrelStruct defaults;
        ASSERT_EQ(record.convert(zone, waves), 2);
        EXPECT_FLOAT_EQ(zone.ampAttack, defaults.ampAttack);
        // The times of points 1 and 2 are summed, 0.25 + 0.5, and the attack keeps its default.
        EXPECT_FLOAT_EQ(zone.ampDecay, defaults.ampDecay + 0.75f);
        EXPECT_EQ(zone.ampSustain, 127);
    }
}

TEST(HALionZone, TruncatedRecordsAndTheEntry)
{
    // 100000 points of 24 bytes would need 2.4 million bytes, far more than the 8000 of the
    // record.
    HALionZoneRecord record(4112, 2, 100000); // a point count past the end
    CWaveMap waves;
    CZantrelStruct zone;
    EXPECT_EQ(record.convert(zone, waves), 1);
    WriterRecord written;
    RecordingWriter writer(written);
    EXPECT_EQ(AddHALionSample(writer, record.bytes, waves, kHALionZone), 1);
    // A record that fails must not leave a half-filled zone with the writer.
    EXPECT_TRUE(written.zones.empty());
    // Values far outside their ranges saturate instead of overflowing.
    HALionZoneRecord wild(4112);
    SetFloatMotorola(wild.bytes, wild.s0 + 48, -1e30f);
    SetFourMotorola(wild.bytes, wild.s0 + 52, INT32_MIN);
    SetFourMotorola(wild.bytes, wild.s0 + 40, INT32_MIN);
    wild.setDouble(wild.s6 + 200, 0);
    wild.setDouble(wild.s6 + 8, 2147483647.0);
    CZantrelStruct saturated;
    ASSERT_EQ(wild.convert(saturated, waves), 2);
    EXPECT_EQ(saturated.sample.fineTune, INT32_MIN);
    // INT32_MIN with its sign turned would be 2147483648, one more than int32_t can hold, so the
    // result stops at INT32_MAX.
    EXPECT_EQ(saturated.keyTracking, INT32_MAX);
    EXPECT_EQ(saturated.sample.rootKey, INT32_MAX);
    EXPECT_EQ(saturated.sample.sampleEnd, INT32_MAX);

    HALionZoneRecord whole(4112);
    EXPECT_EQ(AddHALionSample(writer, whole.bytes, waves, kHALionZone), 2);
    // The writer is the one used for the failed record, so a count of 1 also shows that the
    // failure added nothing.
    ASSERT_EQ(written.zones.size(), 1u);
    EXPECT_EQ(written.zones[0].sampleFile, u"/lib/Strings/Viola C3.wav");
}

} // namespace
} // namespace morvex::test
