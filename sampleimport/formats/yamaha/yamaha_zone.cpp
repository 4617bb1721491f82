/*
 * Turns the bytes of one record, read at fixed offsets, into a zone. The record is loaded and its
 * sample looked up in the wave map; the remaining bytes are then scaled into ranges, level, pan,
 * envelopes, filter and LFO. The lookup has to come first: it reads the file's info into the
 * zone's sample, which the record's own ranges and tuning then overwrite, and it may advance the
 * caller's stereo state, which decides the pan. Small helpers turn rates into times, level bytes
 * into decibels and rate and level triples into point envelopes.
 */
#include "sampleimport/formats/yamaha/yamaha_zone.h"

#include "sampleimport/formats/yamaha/yamaha_catalogs.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"

#include <vector>

namespace morvex {
namespace {

// The highest offset read below is 328, so this length covers every access to the record.
constexpr uint64_t kYamahaRecordBytes = 512;
// The time table of the envelope rates and the LFO speed list.
constexpr int32_t kYamahaTimeCode = 209;
constexpr int32_t kYamahaLfoCode = 192;

// Paired by index with the decibel table below: 60 stands at index 17 and gives -12, 63 at index
// 18 gives -11. An entry added to one table needs its partner in the other, and the count 30 in
// YamahaLevelToDb must follow.
constexpr double kYamahaLevels[30] = { 0, 4, 7, 10, 15, 20, 25, 28, 31, 34, 38, 41, 44, 46, 50,
                                       54, 57, 60, 63, 66, 70, 74, 80, 84, 90, 96, 100, 105, 115, 127 };
constexpr double kYamahaLevelDb[30] = { -96, -80, -70, -60, -50, -40, -35, -30, -25, -20, -19, -18, -17, -16, -15,
                                        -14, -13, -12, -11, -10, -9,  -8,  -7,  -6,  -5,  -4,  -3,  -2,  -1,  0 };

// A three-segment point envelope: levels l1 l2 l3 0 over the times of the
// three rates, sustaining on the third point.
CEnv yamahaPoints(const ByteArray& r, int64_t rates, int64_t levels)
{
    // Rates run against times: a rate of 127 becomes index 0 of the time table, a rate of 0 index
    // 127.
    const auto time = [&](int64_t at) { return ToTime(127 - r[at], kYamahaTimeCode); };
    CEnv env;
    env.SetPoints({ time(rates), time(rates + 1), time(rates + 2), 0.0f },
                  { r[levels], r[levels + 1], r[levels + 2], 0 });
    env.loopIndex = 2;
    return env;
}

} // namespace

float YamahaLevelToDb(int32_t level)
{
    return static_cast<float>(InterpolateTable(kYamahaLevels, 30, kYamahaLevelDb, level));
}

int32_t GetYamahaParams(CZantrelStruct& zone, const std::u16string& recordPath, const CWaveMap& waveMap,
                        int32_t& stereoState)
{
    ByteArray r;
    LoadYamahaFile(recordPath, r, kYamahaRecordBytes);
    const auto b = [&](int64_t at) { return static_cast<int32_t>(r[at]); };
    // Signed reading serves the tunings and the pan; the other fields go through b.
    const auto sb = [&](int64_t at) { return SignedByte(r[at]); };
    const auto time = [&](int64_t at) { return ToTime(127 - b(at), kYamahaTimeCode); };
    const std::u16string name = YamahaName(r, 50);

    // The sample, by name: the first entry wins; a split pair's entries
    // are taken left, then right.
    int32_t taken = -1;
    for (int32_t i = 0; i < waveMap.GetLen() && taken < 0; ++i) {
        if (waveMap.Get(i, CWaveMap::kName2) != name)
            continue;
        // A number below the split offset is a whole sample, so the stereo state stays as it was.
        if (waveMap.GetValue(i) < kYamahaSplitNumber) {
            taken = i;
        } else if (stereoState == 0) {
            taken = i;
            stereoState = 1;
        } else if (stereoState == 1) {
            // The second call for a pair matches the left entry again, since both carry the same
            // name. The right file was recorded directly after it, hence i + 1; reordering the map
            // would break this. At state 2 split entries no longer match.
            taken = i + 1;
            stereoState = 2;
        }
    }
    CWAVFileInfo& s = zone.sample;
    if (taken >= 0) {
        zone.sampleFile = waveMap.Get(taken, CWaveMap::kName);
        int32_t type = GetFileTypeCode(zone.sampleFile);
        ReadWAVFileInfo(zone.sampleFile, s, type);
        s.csoIndex = taken;
        s.name = waveMap.Get(taken, CWaveMap::kName2);
    }

    // Ranges and pitch.
    s.lowKey = b(227);
    s.highKey = b(226);
    s.lowVelocity = b(283);
    s.highVelocity = b(282);
    zone.fadeLowVelo = zone.fadeHighVelo = zone.fadeLowKey = zone.fadeHighKey = 0;
    s.rootKey = b(214);
    s.coarseTune = sb(213);
    s.fineTune = sb(220);
    // Bit 4 is inverted: set gives |1 - 1| = 0, clear gives |0 - 1| = 1, so the percentage is 0 or
    // 100.
    const int32_t tracking = AbsInt(FloatToInt(static_cast<float>(b(209) & 16) * 0.0625f) - 1);
    zone.keyTracking = tracking;
    zone.keyTrackingPercent = 100 * tracking;
    zone.reverse = 0;

    // Level, pan, bend, velocity.
    zone.zoneVolume = YamahaLevelToDb(b(278));
    // A split file takes its side from the state, and the record's pan byte is ignored. Otherwise
    // -63..63 is stretched to about -127..127.
    if (stereoState == 1)
        zone.pan = -127;
    else if (stereoState == 2)
        zone.pan = 127;
    else
        zone.pan = FloatToInt(static_cast<float>(sb(279)) * 2.015873f);
    zone.bendUp = zone.bendDown = static_cast<float>(b(212));
    // The factor is 63/127, so a full byte of 127 gives about 63.
    zone.velToVolume = FloatToInt(static_cast<float>(b(288)) * 0.496063f);
    zone.velToFilter = FloatToInt(static_cast<float>(b(272)) * 0.496063f);

    // Amplitude envelope.
    zone.ampEnvIntensity = 127;
    zone.ampStartLevel = b(319);
    zone.ampAttack = time(316);
    zone.ampDecay = time(317);
    zone.ampSustain = b(321);
    zone.ampRelease = time(318);
    // The plain stages have no field for the middle level (byte 320). Only when it is below 127
    // are the points needed as well.
    if (b(320) < 127) {
        zone.ampFlex = 1;
        zone.SetEnvelope(yamahaPoints(r, 316, 319), CZantrelStruct::kVolumeEnv);
    }

    // Filter and its envelope.
    const int32_t mode = b(265);
    // With the filter off, the zone's other filter fields, envelope included, keep their
    // constructed values.
    if (mode == 0 || b(266) == 127) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        switch (mode) {
        case 4: zone.filterType = 1; zone.filterPoles = 2; break;
        case 5: zone.filterType = 1; zone.filterPoles = 1; break;
        // The high-pass modes of the second family, with the poles of 4 and 5.
        case 14: zone.filterType = 1; zone.filterPoles = 2; break;
        case 15: zone.filterType = 1; zone.filterPoles = 1; break;
        // Modes 6 and 7 set no pole count, so the zone's existing one stays.
        case 6: zone.filterType = 2; break;
        case 7: zone.filterType = 3; break;
        case 1: zone.filterType = 0; zone.filterPoles = 1; break;
        case 3: zone.filterType = 0; zone.filterPoles = 4; break;
        // Mode 2 and every mode not listed end here.
        default: zone.filterType = 0; zone.filterPoles = 2; break;
        }
        zone.filterCutoff = GetCutoffFreq(b(266), 127);
        zone.filterResonance = b(267);
        zone.filterEnvOn = 1;
        zone.filterEnvIntensity = 127;
        zone.filterStartLevel = b(297);
        zone.filterAttack = time(294);
        zone.filterDecay = time(295);
        zone.filterSustain = b(299);
        zone.filterRelease = time(296);
        if (b(298) < 127) {
            zone.filterFlex = 1;
            zone.SetEnvelope(yamahaPoints(r, 294, 297), CZantrelStruct::kFilterEnv);
        }
    }

    // Pitch envelope: points only.
    zone.pitchStartLevel = b(308);
    if (b(309) < 127) {
        zone.pitchFlex = 1;
        zone.SetEnvelope(yamahaPoints(r, 305, 308), CZantrelStruct::kPitchEnv);
    }
    // The plain pitch stages are neutral whether or not points were set, so the record's three
    // pitch rates reach the zone only through the point envelope.
    zone.pitchEnvOn = 0;
    zone.pitchEnvIntensity = 0;
    zone.pitchAttack = 0.0f;
    zone.pitchDecay = 0.0f;
    zone.pitchSustain = 127;
    zone.pitchRelease = 0.0f;

    zone.glideOn = 0;
    zone.glideTime = 0.0f;
    zone.glideMode = 0;

    // The LFO on pitch; the amplitude LFO reset.
    switch (b(326)) {
    case 0: zone.lfo1.waveform = 2; break;
    case 2: zone.lfo1.waveform = 3; break;
    case 3: zone.lfo1.waveform = 6; break;
    default: zone.lfo1.waveform = 1; break;
    }
    // The delay byte is taken over unscaled, while the speed goes through the LFO list.
    zone.lfo1.delay = static_cast<float>(b(328));
    zone.lfo1.frequency = ToLFOTime(b(327), kYamahaLfoCode);
    zone.lfo2.waveform = 0;
    zone.lfo2.frequency = 3.0f;
    zone.lfo2.delay = 0.0f;

    zone.Finalize();
    return 2;
}

} // namespace morvex
