// EXS24 zones translated into the target model from files laid out byte by
// byte (big-endian): a header, one zone, an optional group, one sample
// object naming "/Samples/tone.wav" and one parameter object.

#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/formats/exs/tests/exs_builder.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace morvex::test {
namespace {

using ExsValues = std::vector<std::pair<int32_t, int32_t>>;

// Object positions of the file exsZoneFile builds.
struct ExsZoneFile {
    ExsBuilder exs { false, "SOBJ" };
    int64_t zone = 0;
    int64_t group = 0;
    int64_t params = 0;

    uint8_t& z(int64_t n) { return exs.bytes[size_t(zone + n)]; }
    uint8_t& g(int64_t n) { return exs.bytes[size_t(group + n)]; }
    // A big-endian 32-bit field of the zone (or the group).
    void z32(int64_t n, uint32_t v) { exs.put32(zone + n, v); }
    void g32(int64_t n, uint32_t v) { exs.put32(group + n, v); }
    EXSZoneRef ref(int32_t groupNumber = 3) const
    {
        return { int32_t(zone), int32_t(group), int32_t(zone + 188 + (group ? 184 : 0)), groupNumber };
    }
};

// Parameter ids and values; the first id picks the layout (96 new, 28 old)
// and id 3 (bend up, 2 unless given) fixes the values' byte order.
ExsZoneFile exsZoneFile(bool withGroup, const ExsValues& values, bool extended = true)
{
    ExsZoneFile f;
    f.exs.object(0, 40, 40);
    f.exs.put32(88, 1);
    f.exs.put32(92, withGroup ? 1 : 0);
    f.exs.put32(96, 1);
    f.exs.put32(100, 1);
    f.zone = f.exs.object(1, 104, 104);
    if (withGroup)
        f.group = f.exs.object(2, 100, 100);
    const int64_t sample = f.exs.object(3, 336, 336);
    f.exs.text(sample + 164, "/Samples");
    f.exs.text(sample + 20, "tone.wav");
    f.params = f.exs.object(4, 304, 304);
    int64_t k = 0;
    const auto put = [&](int32_t id, int32_t value) {
        f.exs.bytes[size_t(f.params + 88 + k)] = uint8_t(id);
        f.exs.bytes[size_t(f.params + 188 + 2 * k)] = uint8_t((value >> 8) & 0xFF);
        f.exs.bytes[size_t(f.params + 189 + 2 * k)] = uint8_t(value & 0xFF);
        ++k;
    };
    // Absent ids read the block's built-in defaults: the ones that would
    // add routings or move the cutoff are given here unless the case sets them.
    std::map<int32_t, int32_t> merged { { 3, 2 }, { 30, 1000 }, { 83, 0 } };
    for (const auto& [id, value] : values)
        merged[id] = value;
    const int32_t first = extended ? 96 : 28;
    put(first, merged.count(first) ? merged[first] : 0);
    merged.erase(first);
    put(3, merged[3]);
    merged.erase(3);
    for (const auto& [id, value] : merged)
        put(id, value);
    // Zone: all keys and velocities, a 1000-frame sample.
    f.z(85) = 60;
    f.z(91) = 127;
    f.z(94) = 127;
    f.z32(100, 1000);
    return f;
}

CZantrelStruct exsZone(ExsZoneFile& f, const CWaveMap& map, int32_t groupNumber = 3)
{
    CZantrelStruct zone;
    EXPECT_EQ(GetEXSParams2(zone, f.exs.array(), map, f.ref(groupNumber), CEXSParams {}), 2);
    return zone;
}

CZantrelStruct exsZone(ExsZoneFile& f)
{
    const CWaveMap none;
    return exsZone(f, none);
}

TEST(EXSZoneParams, SampleMatchAndLoop)
{
    zt::TempDir dir;
    writeLoopedWav(dir / "TONE.wav", 1, 2000, 10, 20);
    writeLoopedWav(dir / "exact.aif", 1, 2000, 10, 20);
    const std::u16string produced = u16(dir / "TONE.wav");
    CWaveMap map;
    map.Set(0, u16(dir / "other.wav"), u"", 0, u"/elsewhere/other.wav");
    map.Set(1, produced, u"", 1, u"/elsewhere/tone.wav");

    // No reference matches: the produced file of the same name in other
    // letter case is taken; its loop is the zone's, one frame shorter.
    ExsZoneFile f = exsZoneFile(false, {});
    f.z32(104, 100);
    f.z32(108, 500);
    f.z(117) = 1;
    CZantrelStruct zone = exsZone(f, map);
    EXPECT_EQ(zone.sampleFile, produced);
    EXPECT_EQ(zone.sample.csoIndex, 1);
    EXPECT_EQ(zone.sample.name, u"TONE");
    EXPECT_EQ(zone.sample.loopCount, 1);
    EXPECT_EQ(zone.sample.loopMode, 2);
    EXPECT_EQ(zone.sample.loopStart, 100);
    EXPECT_EQ(zone.sample.loopEnd, 499);
    EXPECT_EQ(zone.sample.sampleEnd, 1000);
    EXPECT_EQ(zone.sample.sampleRate, 44100);
    EXPECT_EQ(zone.spareW, 3);

    // An exact reference wins over the name; an AIFF loop end stays.
    map.Set(2, u16(dir / "exact.aif"), u"", 2, u"/Samples/tone.wav");
    zone = exsZone(f, map);
    EXPECT_EQ(zone.sampleFile, u16(dir / "exact.aif"));
    EXPECT_EQ(zone.sample.csoIndex, 2);
    EXPECT_EQ(zone.sample.loopEnd, 500);

    // Loop options 0: no loop, the stored end kept; a sample found nowhere
    // keeps its reference and wave-map number 0.
    f.z(117) = 0;
    zone = exsZone(f);
    EXPECT_EQ(zone.sampleFile, u"/Samples/tone.wav");
    EXPECT_EQ(zone.sample.csoIndex, 0);
    EXPECT_EQ(zone.sample.loopCount, 0);
    EXPECT_EQ(zone.sample.loopEnd, 500);
}

TEST(EXSZoneParams, VelocityRangesAndTheCrossfade)
{
    struct Case {
        int32_t width;
        uint8_t options;
        bool group;
        int zoneLow, zoneHigh, groupLow, groupHigh;
        int low, high; // after the fades widened the range
    };
    for (const Case& c : {
             Case { 10, 8, false, 40, 80, 0, 0, 20, 100 }, // 30..90 widened by the fades
             Case { 0, 8, false, 2, 50, 0, 0, 0, 50 },
             Case { 0, 8, false, 1, 50, 0, 0, 0, 50 },
             Case { 0, 8, false, 3, 50, 0, 0, 3, 50 },
             Case { 0, 8, true, 50, 100, 0, 60, 50, 60 },
             Case { 0, 0, true, 50, 100, 10, 60, 10, 60 },
             Case { 0, 0, false, 50, 100, 10, 60, 0, 127 },
         }) {
        ExsZoneFile f = exsZoneFile(c.group, { { 97, c.width } });
        f.z(84) = c.options;
        f.z(93) = uint8_t(c.zoneLow);
        f.z(94) = uint8_t(c.zoneHigh);
        if (c.group) {
            f.g(89) = uint8_t(c.groupLow);
            f.g(90) = uint8_t(c.groupHigh);
        }
        const CZantrelStruct zone = exsZone(f);
        EXPECT_EQ(zone.sample.lowVelocity, c.low) << c.zoneLow << " " << c.width;
        EXPECT_EQ(zone.sample.highVelocity, c.high) << c.zoneLow << " " << c.width;
        EXPECT_EQ(zone.fadeLowVelo, c.width);
        EXPECT_EQ(zone.fadeHighVelo, c.width);
    }

    // A matrix slot to the sample select (destination 2) from the wheel
    // (source 1) makes the crossfade a volume routing over the window.
    ExsZoneFile f = exsZoneFile(false, { { 97, 10 }, { 173, 2 }, { 174, 1 }, { 176, 500 } });
    f.z(84) = 8;
    f.z(93) = 40;
    f.z(94) = 80;
    CZantrelStruct zone = exsZone(f);
    EXPECT_EQ(zone.sample.lowVelocity, 0);
    EXPECT_EQ(zone.sample.highVelocity, 127);
    EXPECT_EQ(zone.fadeLowVelo, 0);
    ASSERT_EQ(zone.modCount, 1);
    const CMod& m = zone.mods[0];
    EXPECT_EQ(m.source, kSourceModWheel);
    EXPECT_EQ(m.target, kTargetVolume);
    EXPECT_EQ(m.amount, 500);
    EXPECT_EQ(m.amountMin, -1000);
    EXPECT_EQ(m.breakpoints, (std::array<int32_t, 4> { 30, 90, 10, 10 }));
    // t = 0.5 × 87 + 40 → 83, u = 0.5 × 47 + 80 → 103.
    EXPECT_EQ(m.curvePositions, (std::array<int32_t, 6> { 0, 73, 83, 103, 113, 127 }));
    EXPECT_EQ(m.curveLevels, (std::array<int32_t, 6> { 0, 0, 127, 127, 0, 0 }));

    // A width reaching past both ends lifts the outer levels.
    f = exsZoneFile(false, { { 97, 100 }, { 173, 2 }, { 174, 1 }, { 176, 1000 } });
    zone = exsZone(f);
    ASSERT_EQ(zone.modCount, 1);
    EXPECT_EQ(zone.mods[0].curveLevels, (std::array<int32_t, 6> { 127, 127, 127, 127, 127, 127 }));
}

TEST(EXSZoneParams, TuningKeysVolumeAndPan)
{
    // Fine 130 reads as -126: with coarse 1, -26 cents.
    ExsZoneFile f = exsZoneFile(true, { { 15, 130 }, { 14, 1 }, { 45, 12 }, { 7, -4 } });
    f.z(14) = 2;
    f.z(15) = 5;
    f.z(90) = 36;
    f.z(91) = 96;
    f.z(88) = 4;
    f.z(87) = 100;
    f.g(84) = uint8_t(-3);
    f.g(85) = 50;
    f.z(84) = 2 | 1 | 4; // key tracking off, one-shot, reverse
    CZantrelStruct zone = exsZone(f);
    EXPECT_EQ(zone.sample.rootKey, 48);
    EXPECT_EQ(zone.sample.lowKey, 24);
    EXPECT_EQ(zone.sample.highKey, 84);
    EXPECT_EQ(zone.sample.coarseTune, 2);
    EXPECT_EQ(zone.sample.fineTune, -21);
    EXPECT_EQ(zone.keyTracking, 0);
    EXPECT_EQ(zone.keyTrackingPercent, 0);
    EXPECT_EQ(zone.oneShot, 1);
    EXPECT_EQ(zone.reverse, 1);
    EXPECT_EQ(zone.volumeDb, -4);
    EXPECT_EQ(zone.volumeAbsolute, 1);
    EXPECT_FLOAT_EQ(zone.zoneVolume, 1.0f);
    EXPECT_DOUBLE_EQ(zone.groupVolumeDb, -3.0);
    EXPECT_DOUBLE_EQ(zone.zoneVolumeDb, 4.0);
    EXPECT_EQ(zone.spareU, 63);
    EXPECT_EQ(zone.spareV, 127);
    EXPECT_EQ(zone.pan, 127);

    // Without a group the zone's own values are the group's too.
    f = exsZoneFile(false, {});
    f.z(88) = uint8_t(-20);
    f.z(87) = uint8_t(-50);
    zone = exsZone(f);
    EXPECT_FLOAT_EQ(zone.zoneVolume, -20.0f);
    EXPECT_EQ(zone.pan, -63);
    EXPECT_DOUBLE_EQ(zone.zoneVolumeDb, -20.0);
    EXPECT_EQ(zone.spareV, -63);
    EXPECT_EQ(zone.spareU, 0);
    EXPECT_EQ(zone.keyTracking, 1);
}

TEST(EXSZoneParams, GroupVoicesOutputsAndStartConditions)
{
    ExsZoneFile f = exsZoneFile(true, { { 5, 16 } });
    f.exs.text(f.group + 20, "Strings\x01\x02");
    f.g(86) = 4;
    f.g(158) = 5;
    f.g(87) = 0x40;
    f.g32(100, 500);
    f.g(157) = 1;
    f.g(159) = 24;
    f.g(164) = 3;
    f.g(168) = 1;
    f.g(176) = 2;
    f.g(177) = 3;
    f.g(169) = 11;
    f.g(170) = 10;
    f.g(171) = 20;
    CZantrelStruct zone = exsZone(f, CWaveMap {}, 7);
    EXPECT_EQ(zone.maxVoices, 4);
    EXPECT_EQ(zone.groupName, u"Strings");
    EXPECT_EQ(zone.groupIndex, -2);
    EXPECT_EQ(zone.spareT, 7);
    EXPECT_EQ(zone.groupOutput, 10);
    EXPECT_EQ(zone.releaseTriggerTime, 500);
    EXPECT_EQ(zone.releaseTrigger, 1);
    EXPECT_EQ(zone.keySwitchLow, 24);
    EXPECT_EQ(zone.keySwitchHigh, 24);
    EXPECT_EQ(zone.cycleClass, 5);
    ASSERT_EQ(zone.ctlCount, 1);
    EXPECT_EQ(zone.ctlNumber, 11);
    EXPECT_EQ(zone.ctlLow, 10);
    EXPECT_EQ(zone.ctlHigh, 20);
    EXPECT_EQ(zone.spareF, 1);
    EXPECT_EQ(zone.bendCriterion, 0);

    f.g(158) = 2;
    f.g(177) = 4;
    f.g(178) = 10;
    f.g(179) = 100;
    zone = exsZone(f);
    EXPECT_EQ(zone.groupOutput, 4);
    EXPECT_EQ(zone.bendCriterion, 1);
    EXPECT_EQ(zone.bendLow, 10);
    EXPECT_EQ(zone.bendHigh, 100);
    EXPECT_EQ(zone.ctlCount, 0);

    // The zone's own output; mono limits the voices to one.
    f.z(84) = 0x40;
    f.z(166) = 7;
    f = exsZoneFile(true, { { 5, 16 }, { 10, 1 } });
    f.z(84) = 0x40;
    f.z(166) = 7;
    zone = exsZone(f);
    EXPECT_EQ(zone.groupOutput, 12);
    EXPECT_EQ(zone.maxVoices, 1);
    EXPECT_EQ(zone.monoMode, 1);

    // The old layout reads neither the group's output nor its conditions.
    f = exsZoneFile(true, {}, false);
    f.g(158) = 5;
    f.g(157) = 1;
    f.g(168) = 1;
    f.g(159) = 30;
    zone = exsZone(f);
    EXPECT_EQ(zone.groupOutput, 0);
    EXPECT_EQ(zone.releaseTrigger, 0);
    EXPECT_EQ(zone.keySwitchHigh, 0);
    EXPECT_EQ(zone.spareF, 0);
    EXPECT_EQ(zone.releaseTriggerTime, 350);
}

TEST(EXSZoneParams, FilterEnvelopesBendAndLfos)
{
    // Cutoff 1000 without a group: open, so off whatever "filter on" says.
    ExsZoneFile f = exsZoneFile(false, { { 44, 1 }, { 4, -1 }, { 61, 34 }, { 63, 35 }, { 167, 10 }, { 62, 2 } });
    CZantrelStruct zone = exsZone(f);
    EXPECT_EQ(zone.filterCutoff, 20000);
    EXPECT_EQ(zone.filterOn, 0);
    EXPECT_FLOAT_EQ(zone.bendUp, 2.0f);
    EXPECT_FLOAT_EQ(zone.bendDown, 2.0f);
    EXPECT_FLOAT_EQ(zone.lfo1.frequency, 0.1f);
    EXPECT_EQ(zone.lfo1.tempoSync, 0);
    EXPECT_EQ(zone.lfo1.waveform, 11);
    EXPECT_FLOAT_EQ(zone.lfo2.frequency, 0.135f);
    EXPECT_FLOAT_EQ(zone.lfo3.frequency, 11.0f * 0.029411765f * 10.0f);
    EXPECT_EQ(zone.lfo3.tempoSync, 1);
    EXPECT_EQ(zone.lfo3.waveform, 1);
    EXPECT_EQ(zone.pitchSustain, 127);

    // A group lowers the cutoff (10 per step) and adds resonance; the modes
    // of the new layout; velocity spreads of envelopes and cutoff.
    f = exsZoneFile(true, { { 44, 1 }, { 29, 500 }, { 28, 4 }, { 86, 600 }, { 82, 10 }, { 83, 30 }, { 55, 40 },
                              { 54, 70 }, { 46, 40 }, { 76, 0 }, { 77, 5 }, { 79, 69 }, { 64, 9 }, { 20, 80 }, { 81, 0 } });
    f.g(125) = uint8_t(-50);
    f.g(127) = 20;
    f.g32(148, 10);
    AssertRecorder reports;
    zone = exsZone(f);
    EXPECT_EQ(zone.filterCutoff, CutoffToHz(500, 1000));
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(zone.filterResonance, 75); // 20 × 1.27 + 500 × 0.1
    EXPECT_EQ(zone.filterPoles, 2);
    EXPECT_EQ(zone.filterType, 2);
    EXPECT_EQ(zone.velToFilter, 50); // |600 - 1000| × 0.127
    EXPECT_EQ(zone.filterEnvIntensity, 40);
    EXPECT_EQ(zone.filterEnvOn, 0); // the velocity routing of the envelope takes it over
    EXPECT_EQ(zone.filterSustain, 10); // table at 69 is 8 %, × 1.27
    EXPECT_EQ(zone.ampSustain, 25); // 0 + trunc(10 × 2.54)
    EXPECT_EQ(zone.glideOn, 1);
    EXPECT_FLOAT_EQ(zone.glideTime, 80.0f);
    EXPECT_EQ(reports.count("GetEXSParams2"), 1u); // LFO 2 waveform 9
    EXPECT_EQ(zone.lfo2.waveform, 1);
    struct Routing {
        int32_t source, target, amount, source2, amount2;
    };
    for (const Routing& r : { Routing { kSourceVelocity, kTargetEnvAttackBase, 20, 0, 0 },
             Routing { kSourceFilterEnvelope, kTargetFilterCutoff, 0, kSourceVelocity, 30 },
             Routing { kSourceVelocity, 8, 5, 0, 0 } }) {
        bool found = false;
        for (int32_t i = 0; i < zone.modCount; ++i) {
            const CMod& m = zone.mods[size_t(i)];
            if (m.source == r.source && m.target == r.target) {
                found = true;
                EXPECT_EQ(m.amount, r.amount);
                EXPECT_EQ(m.source2, r.source2);
                EXPECT_EQ(m.amount2, r.amount2);
            }
        }
        EXPECT_TRUE(found) << r.source << " → " << r.target;
    }

    struct Mode {
        bool extended;
        int32_t mode, poles, kind;
    };
    for (const Mode& c : { Mode { true, 0, 4, 0 }, Mode { true, 3, 1, 0 }, Mode { true, 5, 2, 1 },
             Mode { false, 0, 2, 0 }, Mode { false, 2, 4, 0 }, Mode { false, 3, 2, 0 } }) {
        ExsZoneFile m = exsZoneFile(false, { { 28, c.mode } }, c.extended);
        zone = exsZone(m);
        EXPECT_EQ(zone.filterPoles, c.poles) << c.mode;
        EXPECT_EQ(zone.filterType, c.kind) << c.mode;
    }
}

TEST(EXSZoneParams, CollectingEntry)
{
    ExsZoneFile f = exsZoneFile(false, {});
    ZoneList zones;
    EXPECT_EQ(CollectEXSSample(zones, f.exs.array(), CWaveMap {}, f.ref(), CEXSParams {}), 2);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->sampleFile, u"/Samples/tone.wav");
    // A failing conversion leaves the list as it was.
    EXPECT_EQ(CollectZone(zones, [](CZantrelStruct& zone) {
        zone.sampleFile = u"x";
        return 1;
    }), 1);
    EXPECT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->sampleFile, u"/Samples/tone.wav");
}

} // namespace
} // namespace morvex::test
