// NN-XT zones as target zones, built from the patch layout: the modulation
// rows and depths, the loop end of WAV and AIFF samples, round-robin
// positions among overlapping zones, the open filter, level and sustain
// curves, LFO waveforms, the pitch envelope's sign, records that do not fit
// and the collecting entry.

#include "sampleimport/formats/nnxt/nnxt_zone.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace morvex {
namespace {

// A patch of `groups` group records (width 7) and `zones` zone records in a
// "BODY" chunk, each zone followed by a one-byte small record.
struct NNXTPatchBuilder {
    std::vector<uint8_t> raw;
    size_t groups = 0;
    size_t records = 0;

    // Lays out the chunks in the order the reader walks them. The body starts at 12, so the groups
    // start at 34, and with one group the zone records start at 34 + 7 + 9 = 50. The resize
    // zero-fills everything else, so a field that a test does not set reads as 0.
    NNXTPatchBuilder(uint32_t groupCount, uint32_t zoneCount)
    {
        raw = { 'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'T', 'C', 'H' };
        const size_t body = raw.size();
        groups = body + 22;
        records = groups + groupCount * 7 + 9;
        // The extra byte per zone is its small record; being 0 rather than 1 at its start, it
        // counts as one byte long.
        raw.resize(records + zoneCount * kNNXTZoneBytes + zoneCount, 0);
        std::memcpy(raw.data() + body, "BODY", 4);
        put32At(body + 4, static_cast<uint32_t>(raw.size() - body - 8));
        // A value below 3 selects the group width of 7, which must agree with the 7 used for
        // `records` above and with groupRecordSize in ref().
        raw[body + 14] = 2;
        put32At(body + 18, groupCount);
        // The zone count fills the last 4 of the 9 bytes between the groups and the zone records.
        put32At(records - 4, zoneCount);
        // Zero-filled ranges would leave each zone only key 0 and velocity 0, so every zone starts
        // with the full range and tests narrow it where they need to.
        for (uint32_t i = 0; i < zoneCount; ++i)
            setRanges(i, 0, 127, 0, 127);
    }
    void put32At(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            raw[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    size_t zone(uint32_t index) const { return records + index * kNNXTZoneBytes; }
    // `n` is the offset inside the zone record. Negative values are stored in two's complement:
    // -500 becomes FF FF FE 0C. The index is not checked and must be below the zone count.
    void put32(uint32_t index, size_t n, int32_t value) { put32At(zone(index) + n, static_cast<uint32_t>(value)); }
    void put8(uint32_t index, size_t n, uint8_t value) { raw[zone(index) + n] = value; }
    void setRanges(uint32_t index, uint8_t lowKey, uint8_t highKey, uint8_t lowVelocity, uint8_t highVelocity)
    {
        put8(index, 4, lowKey);
        put8(index, 5, highKey);
        put8(index, 6, lowVelocity);
        put8(index, 7, highVelocity);
    }
    ByteArray bytes() const { return test::make(raw); }
    // The 3 added to the index makes the wave map index differ from the zone index, so a test can
    // tell which of the two was carried over.
    NNXTZoneRef ref(uint32_t index, const std::u16string& path = u"/nowhere/zone.wav") const
    {
        NNXTZoneRef r;
        r.waveMapIndex = static_cast<int32_t>(index) + 3;
        r.samplePath = path;
        r.sampleName = u"Zone";
        r.groupTablePos = static_cast<int64_t>(groups);
        r.groupRecordSize = 7;
        r.zonePos = static_cast<int64_t>(zone(index));
        return r;
    }
};

// The order of the fields is the order of the array that the modulation test builds from each
// CMod; the two must change together.
struct ExpectedRouting {
    int32_t target, source, amountMin, amount, source2, amount2Min, amount2;
};

// Both lists pair an offset in the zone record with what to store there: four bytes for `values`,
// one byte for `flags`. The routings are compared by position, so their order is part of the
// expectation.
struct ModCase {
    const char* name;
    std::vector<std::pair<size_t, int32_t>> values;
    std::vector<std::pair<size_t, uint8_t>> flags;
    std::vector<ExpectedRouting> routings;
};

TEST(NNXTZone, ModulationRowsDepthsAndFollow)
{
    // In the row cases, row k has its switch at 80 + k and its amount at 36 + 4k: row 5 uses 85
    // and 56. A row counts only with a switch of 1 and an amount other than 0. Under the wheel the
    // direct LFO depths move to the second amount, and with a row amount of 1000 they arrive
    // whole, 600 and 200. Key follow at 193 yields nothing at 100 and the full 127 at 1200.
    const std::vector<ModCase> cases = {
        { "wheel to cutoff", { { 36, -500 } }, { { 80, 1 } }, { { 1, 2, -1000, -500, 0, 0, 0 } } },
        { "row byte 2 is off", { { 36, -500 } }, { { 80, 2 } }, {} },
        { "row with amount 0 is off", { { 40, 0 } }, { { 81, 1 } }, {} },
        { "wheel to pitch envelope decay, LFO 1 rate", { { 40, 70 }, { 56, -30 } }, { { 81, 1 }, { 85, 1 } },
            { { 12, 2, -1000, 70, 0, 0, 0 }, { 14, 2, -1000, -30, 0, 0, 0 } } },
        { "LFO 1 depth under the wheel replaces the direct depths", { { 44, 1000 }, { 104, 600 }, { 112, 200 } },
            { { 82, 1 } }, { { 4, 7, -1000, 0, 2, -2400, 600 }, { 2, 7, -1000, 0, 2, -1000, 200 } } },
        { "direct LFO 1 depths", { { 104, -90 }, { 108, 300 } }, {},
            { { 4, 7, -2400, -90, 0, 0, 0 }, { 1, 7, -1000, 300, 0, 0, 0 } } },
        { "neutral key follow", { { 193, 100 } }, {}, {} },
        { "full key follow", { { 193, 1200 } }, {}, { { 1, 6, -127, 127, 0, 0, 0 } } },
        { "velocity to sample start whatever velocity to cutoff holds", { { 76, 250 }, { 60, 400 } }, {},
            { { 23, 1, -1000, 250, 0, 0, 0 } } },
        { "velocity and key routings", { { 64, 11 }, { 72, 22 }, { 161, 33 }, { 224, 44 } }, {},
            { { 12, 1, -1000, 11, 0, 0, 0 }, { 5, 1, -1000, 22, 0, 0, 0 }, { 9, 6, -1000, 33, 0, 0, 0 },
                { 6, 6, -1000, 44, 0, 0, 0 } } },
        { "LFO 2 to pitch and pan", { { 126, 50 }, { 130, -60 } }, {},
            { { 4, 8, -2400, 50, 0, 0, 0 }, { 3, 8, -1000, -60, 0, 0, 0 } } },
    };
    for (const ModCase& c : cases) {
        NNXTPatchBuilder patch(1, 1);
        for (const auto& [n, value] : c.values)
            patch.put32(0, n, value);
        for (const auto& [n, value] : c.flags)
            patch.put8(0, n, value);
        CZantrelStruct zone;
        EXPECT_EQ(SetReasonMods(zone, patch.bytes(), static_cast<int64_t>(patch.zone(0))), 2);
        // Has to stop the test on a mismatch, since the loop below indexes the routings by the
        // expected count.
        ASSERT_EQ(zone.modCount, static_cast<int32_t>(c.routings.size())) << c.name;
        for (size_t i = 0; i < c.routings.size(); ++i) {
            const CMod& m = zone.mods[i];
            const ExpectedRouting& e = c.routings[i];
            // Gathered into one array so that a failure prints all seven numbers of the routing
            // together.
            const std::array<int32_t, 7> got { m.target, m.source, m.amountMin, m.amount, m.source2, m.amount2Min,
                m.amount2 };
            EXPECT_EQ(got, (std::array<int32_t, 7> { e.target, e.source, e.amountMin, e.amount, e.source2,
                               e.amount2Min, e.amount2 }))
                << c.name << " routing " << i;
        }
    }
}

TEST(NNXTZone, LoopEndOfWavAndAiffSamples)
{
    NNXTPatchBuilder patch(1, 1);
    patch.put32(0, 19, 100);
    patch.put32(0, 23, 1000);
    patch.put8(0, 31, 1);
    test::AssertRecorder reports;
    // One patch is converted under two paths, so only the extension can cause the difference: the
    // stored end of 1000 becomes 999 for .wav and stays 1000 for .aif, while the start of 100 is
    // the same for both.
    for (const auto& [path, end] : { std::pair<std::u16string, int32_t> { u"/nowhere/loop.wav", 999 },
             { u"/nowhere/loop.aif", 1000 } }) {
        CZantrelStruct zone;
        ASSERT_EQ(GetNNXTParams(zone, patch.bytes(), patch.ref(0, path)), 2);
        EXPECT_EQ(zone.sample.loopEnd, end);
        EXPECT_EQ(zone.sample.loopStart, 100);
        EXPECT_EQ(zone.sample.loopCount, 1);
        EXPECT_EQ(zone.sample.loopMode, 2);
        EXPECT_EQ(zone.sampleFile, path);
        // Zone 0 plus the 3 that ref() adds.
        EXPECT_EQ(zone.sample.csoIndex, 3);
        EXPECT_EQ(zone.sample.name, u"Zone");
    }
}

TEST(NNXTZone, RoundRobinPositionsAmongOverlappingZones)
{
    // Zones 0, 2 and 3 alternate and overlap in group 0; zone 1 alternates
    // in group 1, zone 4 alternates in group 0 on keys no other zone plays.
    NNXTPatchBuilder patch(2, 5);
    for (uint32_t i : { 0u, 1u, 2u, 3u, 4u })
        patch.put8(i, 35, 1);
    // Offset 0 of a zone record holds its group number; the other zones keep the zero-filled group
    // 0.
    patch.put32(1, 0, 1);
    patch.setRanges(2, 40, 60, 0, 127);
    patch.setRanges(4, 0, 10, 0, 127);
    // Starts just above zone 4, which ends at key 10, so the two do not overlap. Zones 2 and 3
    // share keys 50 to 60 at velocities from 100, and zone 0 covers both.
    patch.setRanges(0, 11, 127, 0, 127);
    patch.setRanges(3, 50, 70, 100, 127);
    const ByteArray bytes = patch.bytes();
    test::AssertRecorder reports;
    // Positions count from 1 in record order within the overlapping set, and 0 means the zone does
    // not take turns. Zones 1 and 4 carry the alternating byte too but have no partner.
    const std::array<int32_t, 5> positions { 1, 0, 2, 3, 0 };
    for (uint32_t i = 0; i < 5; ++i) {
        CZantrelStruct zone;
        ASSERT_EQ(GetNNXTParams(zone, bytes, patch.ref(i)), 2);
        EXPECT_EQ(zone.cycleClass, positions[i]) << "zone " << i;
        EXPECT_EQ(zone.ctlHigh, positions[i] != 0 ? 64 : 127) << "zone " << i;
        // Follows the group number, which is 1 for zone 1 alone.
        EXPECT_EQ(zone.exclusiveClass, i == 1 ? 1 : 0);
    }
}

TEST(NNXTZone, FilterLevelSustainWaveformAndPitchEnvelope)
{
    test::AssertRecorder reports;
    // Builds a fresh patch on each call, so no value carries over from one check to the next. The
    // result is tested with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    const auto convert = [](const std::vector<std::pair<size_t, int32_t>>& values,
                             const std::vector<std::pair<size_t, uint8_t>>& flags) {
        NNXTPatchBuilder patch(1, 1);
        for (const auto& [n, value] : values)
            patch.put32(0, n, value);
        for (const auto& [n, value] : flags)
            patch.put8(0, n, value);
        CZantrelStruct zone;
        EXPECT_EQ(GetNNXTParams(zone, patch.bytes(), patch.ref(0)), 2);
        return zone;
    };

    // 13508 absolute cents is just above 20 kHz, 13400 below it.
    CZantrelStruct open = convert({ { 184, 13508 }, { 188, 500 } }, { { 183, 1 }, { 192, 62 } });
    // Byte 183 asks for the filter, yet a cutoff above 20 kHz leaves it off; cutoff, resonance and
    // type are filled in all the same.
    EXPECT_EQ(open.filterOn, 0);
    EXPECT_EQ(open.filterCutoff, 20004);
    EXPECT_EQ(open.filterResonance, 63);
    EXPECT_EQ(open.filterPoles, 2);
    EXPECT_EQ(open.filterType, 2);
    CZantrelStruct closed = convert({ { 184, 13400 } }, { { 183, 1 }, { 192, 60 } });
    EXPECT_EQ(closed.filterOn, 1);
    // Absolute cents give 8.1758 Hz times 2 to the power of cents / 1200. For 13400 that is about
    // 18794.5, cut to 18794.
    EXPECT_EQ(closed.filterCutoff, 18794);
    EXPECT_EQ(closed.filterPoles, 4);

    // Level in dB; a level below the scale's floor is the floor.
    for (const auto& [level, db] : { std::pair { -1440, -96.0f }, { 0, 0.0f }, { 705, 10.0f }, { -5000, -96.0f } })
        EXPECT_NEAR(convert({ { 228, level } }, {}).zoneVolume, db, 1e-4) << level;
    // The curve is not a straight line: -720, halfway down to -1440, gives 15 and not 63. Values
    // below -1440 stay at 0.
    for (const auto& [sustain, level] : { std::pair { -1440, 0 }, { 0, 127 }, { -720, 15 }, { -3000, 0 } })
        EXPECT_EQ(convert({ { 216, sustain } }, {}).ampSustain, level) << sustain;
    // An unset waveform byte of 0 gives the same code as 107. The cast makes a failure print a
    // number instead of a character.
    for (const auto& [wave, code] : { std::pair<uint8_t, int32_t> { 107, 1 }, { 0, 1 }, { 102, 11 }, { 106, 7 } })
        EXPECT_EQ(convert({}, { { 103, wave } }).lfo1.waveform, code) << int(wave);

    // A negative depth switches the pitch envelope off, while a positive one is carried over
    // unchanged.
    EXPECT_EQ(convert({ { 169, -300 } }, {}).pitchEnvOn, 0);
    const CZantrelStruct pitch = convert({ { 169, 300 } }, {});
    EXPECT_EQ(pitch.pitchEnvOn, 1);
    EXPECT_EQ(pitch.pitchEnvIntensity, 300);
}

TEST(NNXTZone, CollectsFilledZonesOnly)
{
    test::AssertRecorder reports;
    NNXTPatchBuilder patch(1, 2);
    patch.put8(1, 8, 64);
    NNXTZoneList zones;
    EXPECT_EQ(CollectNNXTSample(zones, patch.bytes(), patch.ref(1)), 2);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->sample.rootKey, 64);

    // A zone record cut short, and a group number past the group table.
    NNXTZoneRef cut = patch.ref(1);
    // Only 100 bytes remain from here, while the fields used in these tests reach past offset 228.
    // The result is 1 instead of 2 and nothing is added.
    cut.zonePos = static_cast<int64_t>(patch.raw.size()) - 100;
    EXPECT_EQ(CollectNNXTSample(zones, patch.bytes(), cut), 1);
    // The table has a single group, so an entry 1000000 times 7 bytes further on lies far outside
    // the patch.
    patch.put32(0, 0, 1000000);
    EXPECT_EQ(CollectNNXTSample(zones, patch.bytes(), patch.ref(0)), 1);
    // Still the one zone from the first call, so neither failed conversion left a partly filled
    // entry in the list.
    EXPECT_EQ(zones.size(), 1u);
}

} // namespace
} // namespace morvex
