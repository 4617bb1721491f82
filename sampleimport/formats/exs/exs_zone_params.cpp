/*
 * Translates one zone object, with its group object and the parameter block, into a complete zone
 * of the target model. Data flows in a fixed order: the parameter block is loaded, the sample is
 * found and described, then the zone's fields replace parts of that description, and group and
 * instrument values are combined with them. Modulation comes near the end because SetEXSMods adds
 * to or overwrites filter, bend and velocity values set before it. CollectEXSSample is the entry
 * that runs this on a new zone and hands it to the list.
 */
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <cstdlib>

namespace morvex {
namespace {

constexpr const char* kEXSZoneSource = "EXSZone";
constexpr int32_t kEXSWavType = 198;
constexpr int32_t kEXSParamKind = 4;
constexpr int32_t kEXSTargetFilterEnvAttack = 8;
constexpr RoutingScale kEXSZoneScale100 { -100, 201 };

// LFO rates from index 35 on, in Hz; the order is the instrument's own,
// 2.6 before 2.43 included.
constexpr float kEXSLfoRates[] = { 0.135f, 0.15f, 0.16f, 0.17f, 0.18f, 0.19f, 0.21f, 0.225f, 0.24f, 0.25f, 0.27f,
    0.3f, 0.34f, 0.36f, 0.4f, 0.45f, 0.51f, 0.57f, 0.64f, 0.68f, 0.76f, 0.86f, 0.91f, 1.0f, 1.3f, 1.45f, 1.53f, 1.72f,
    1.92f, 2.0f, 2.1f, 2.3f, 2.6f, 2.43f, 2.73f, 3.0f, 3.2f, 3.43f, 3.86f, 4.3f, 4.8f, 5.15f, 5.45f, 5.78f, 6.12f,
    6.8f, 7.3f, 7.7f, 8.0f, 8.66f, 9.2f, 9.7f, 10.3f, 11.5f, 13.0f, 13.75f, 15.5f, 17.0f, 18.5f, 20.0f, 24.5f, 30.0f,
    35.0f };
// The bound for clamping: the table holds 63 rates, so the last valid index is 62.
constexpr int32_t kEXSLfoRateCount = static_cast<int32_t>(std::size(kEXSLfoRates));

// Filter-envelope sustain parameter to the sustain level in percent.
constexpr double kEXSSustainX[] = { 0, 29, 42, 57, 69, 81, 89, 99, 107, 113, 121, 127 };
constexpr double kEXSSustainY[] = { 0, 2, 4, 6, 8, 12, 18, 26, 36, 48, 64, 100 };

// The instrument's LFO waveforms 0..6 as the model's.
constexpr int32_t kEXSLfoWaves[] = { 1, 12, 11, 3, 3, 6, 7 };

// Clamping tests the lower bound first, so a > b gives a.
int32_t exsClamp(int32_t v, int32_t a, int32_t b) { return v < a ? a : (v > b ? b : v); }

// A parameter whose stored value is one byte: 128 and above are negative.
int32_t exsSignedParam(int32_t v) { return v >= 128 ? v - 256 : v; }

int32_t exsField(const ByteArray& bytes, int64_t at, bool bigEndian)
{
    return static_cast<int32_t>(bigEndian ? emu::u32be(bytes, at) : emu::u32le(bytes, at));
}

// The rate of an LFO from its rate parameter r; below 34 the rate also
// sets the LFO's tempo sync. Rates past the table's end take its last
// entry.
float exsLfoRate(CZantrelStruct& zone, int32_t r, float step, int32_t lfoIndex)
{
    // The step squeezes 35 .. 127 onto the table. At r = 127 a step of 0.6847826 reaches about 63
    // and is cut to the last entry, 35 Hz, while 0.64285713 gives index 59, 20 Hz.
    if (r > 34) {
        const int32_t k = FloatToInt(static_cast<float>(r - 35) * step);
        return kEXSLfoRates[std::min(k, kEXSLfoRateCount - 1)];
    }
    if (r == 34)
        return 0.1f;
    SetSyncedLFORate(zone, r, lfoIndex, kEXSCode);
    // Maps r linearly so that 33 gives 10: for r = 16 it is 17 / 34 * 10 = 5.
    return static_cast<float>(r + 1) * 0.029411765f * 10.0f;
}

// A value outside the table is reported with the caller's line and leaves the waveform as it was.
void exsLfoWave(int32_t& waveform, int32_t value, int line)
{
    if (value >= 0 && value < static_cast<int32_t>(std::size(kEXSLfoWaves)))
        waveform = kEXSLfoWaves[value];
    else
        AssertFailed(kEXSZoneSource, "GetEXSParams2", line);
}

float exsTime(int32_t value) { return ToTime(value, kEXSCode); }

} // namespace

int32_t GetEXSParams2(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, const EXSZoneRef& ref,
    const CEXSParams& params)
{
    const bool bigEndian = emu::u8(bytes, 0) == 0;
    const int64_t Z = ref.zonePos;
    const int64_t G = ref.groupPos;
    const bool group = G != 0;
    const auto z8 = [&](int32_t n) { return static_cast<int32_t>(emu::u8(bytes, Z + n)); };
    const auto zs8 = [&](int32_t n) { return emu::s8(bytes, Z + n); };
    const auto z32 = [&](int32_t n) { return exsField(bytes, Z + n, bigEndian); };
    // Without a group its fields read as 0; otherwise the offsets would fall into the object at
    // the start of the file.
    const auto g8 = [&](int32_t n) { return group ? static_cast<int32_t>(emu::u8(bytes, G + n)) : 0; };
    const auto gs8 = [&](int32_t n) { return group ? emu::s8(bytes, G + n) : 0; };
    const auto g32 = [&](int32_t n) { return group ? exsField(bytes, G + n, bigEndian) : 0; };

    // 1. The parameter block: the file's own, once per zone. A file without
    // a parameter object keeps the block it was given (the walk would
    // otherwise hand back another object's bytes).
    CEXSParams block = params;
    // The flag is set before the search, so a zone tries this once even if no parameter object is
    // found. Only the local copy is filled; the caller's block stays as it was.
    if (zone.paramsApplied == 0) {
        zone.paramsApplied = 1;
        const int32_t at = FindEXSChunk(bytes, 0, kEXSParamKind);
        if ((emu::u8(bytes, at + 3) & 7) == kEXSParamKind) {
            // An object cut short by the end of the file is copied as far as it goes. The kind
            // test has already found a non-zero byte at at + 3, so the length is at least 4.
            const int64_t length = std::min<int64_t>(CEXSParams::kDefaultChunkSize, int64_t(bytes.size()) - at);
            ByteArray chunk;
            chunk.Allocate(static_cast<uint64_t>(length));
            chunk.CopyMem(0, bytes.data() + at, static_cast<uint64_t>(length));
            block.WriteChunk(chunk);
        }
    }
    const auto P = [&](int32_t id) { return block.ReadParam(id); };
    const bool extended = block.IsNewLayout();
    CWAVFileInfo& s = zone.sample;

    // 2 - 4. The sample: its reference, then a produced file of the same
    // name in any letter case.
    std::u16string fileName;
    std::u16string path = GetEXSSampleFileName(bytes, ref.samplePos, fileName);
    const int32_t entries = waveMap.GetLen();
    int32_t i = 0;
    // An exact match on the path in the sample object comes first, because two folders may hold
    // files of the same name.
    while (i < entries && waveMap.Get(i, CWaveMap::kPath) != path)
        ++i;
    if (i < entries) {
        path = waveMap.Get(i, CWaveMap::kName);
    } else {
        // The second search compares lower-cased file names without their folders. If it fails
        // too, path keeps the name from the sample object.
        const std::u16string key = LCaseStr(GetFileNamePart(path));
        i = 0;
        while (i < entries && LCaseStr(GetFileNamePart(waveMap.Get(i, CWaveMap::kName))) != key)
            ++i;
        if (i < entries)
            path = waveMap.Get(i, CWaveMap::kName);
    }
    zone.sampleFile = path;

    // 5, 6. The sample file's description.
    const int32_t type = GetFileTypeCode(path);
    // Has to run before the steps below, which put the zone's own loop points, keys and tuning
    // over what was read from the sample file.
    if (!path.empty() && FileExists(path)) {
        int32_t readType = type;
        ReadWAVFileInfo(path, s, readType);
        s.csoIndex = i;
    } else {
        s.csoIndex = 0;
    }
    s.name = GetFileNamePart(StripExtension(path));

    // 7 - 10. Loop, sample points, keys, loop crossfade and loop tuning. The
    // zone object keeps no crossfade time, so the crossfade is 0 frames.
    s.loopCount = s.loopFlag = z8(117);
    s.sampleStart = z32(96);
    s.sampleEnd = z32(100);
    s.loopStart = z32(104);
    s.loopEnd = z32(108);
    if (s.loopCount > 0) {
        s.loopMode = 2;
        // For this file type the loop end is stored one lower, so 1000 becomes 999. The
        // subtraction is done in 64 bits and saturated, so the lowest 32-bit value cannot wrap
        // round.
        if (type == kEXSWavType)
            s.loopEnd = SaturateToInt32(int64_t { s.loopEnd } - 1);
    }
    s.lowKey = z8(90);
    s.highKey = z8(91);
    zone.xfadeLength = 0;
    s.loopTuning = zs8(116);

    // 11, 12. Velocity range and the crossfade's routing.
    int32_t src = -1;
    int32_t amt = -1;
    int32_t third = 0;
    block.GetModRouting(src, 26, amt, third, 5);
    // Without a positive amount for number 26, velocity at the full 1000 drives the crossfade,
    // which leads to the plain velocity range in step 13.
    if (amt <= 0) {
        src = kSourceVelocity;
        amt = 1000;
    }
    const int32_t w = P(97);
    const int32_t opt = z8(84);
    const bool own = (opt & 8) != 0;
    int32_t velLow = 0, velHigh = 127, e = 0, f = 127;
    if (own && group) {
        e = std::max(z8(93), g8(89));
        f = std::max(z8(94), g8(90));
        // The zone's range is forced into the group's: 30 .. 120 in a group of 40 .. 100 gives 40
        // .. 100. Ranges that do not meet shrink to one value: 10 .. 20 in 50 .. 90 gives 50 ..
        // 50.
        velLow = exsClamp(z8(93), g8(89), 127);
        velHigh = exsClamp(z8(94), velLow, g8(90));
        // Needed when the zone lies above its group: 50 .. 60 in 10 .. 20 has its high end cut to
        // 20, and this brings the low end down to 20 as well.
        velLow = exsClamp(velLow, 0, velHigh);
    } else if (group) {
        velLow = e = g8(89);
        velHigh = f = g8(90);
    } else if (own) {
        velLow = e = z8(93);
        velHigh = f = z8(94);
    }
    // The crossfade width opens the range on both sides: 40 .. 100 with a width of 10 becomes 30
    // .. 110.
    if (w != 0) {
        velLow = exsClamp(velLow - w, 0, 127);
        velHigh = exsClamp(velHigh + w, 0, 127);
    }
    // Tested after the widening, so a range of 10 .. 100 with a width of 8 also starts at 0.
    if (velLow < 3)
        velLow = e = 0;

    // 13.
    if (src == kSourceVelocity) {
        zone.fadeLowVelo = zone.fadeHighVelo = w;
        s.lowVelocity = velLow;
        s.highVelocity = velHigh;
    } else {
        // Moves an edge towards 127 as the routing gets weaker: at 1000 it stays at x, at 500 an
        // edge of 27 lands halfway, at 77.
        const auto edge = [&](int32_t x) {
            const float v = static_cast<float>(1000 - amt) * 0.001f * static_cast<float>(127 - x) + static_cast<float>(x);
            return FloatToInt(std::clamp(v, 0.0f, 127.0f));
        };
        const int32_t t = edge(e);
        const int32_t u = edge(f);
        // The curve rises over w before t, holds full level up to u and falls over w after it.
        // With t = 40, u = 90 and w = 10 the positions are 0, 30, 40, 90, 100, 127 and the levels
        // 0, 0, 127, 127, 0, 0.
        const int32_t positions[CMod::kCurvePoints] = { 0, exsClamp(t - w, 0, 127), t, u, exsClamp(u + w, 0, 127), 127 };
        // A width of 0 never reaches either division, because edge keeps t at 0 or more and u at
        // 127 or less.
        const int32_t l1 = w - t > 0 ? 127 * ((w - t) / w) : 0;
        const int32_t l4 = u + w > 127 ? 127 * ((u + w - 127) / w) : 0;
        const int32_t levels[CMod::kCurvePoints] = { l1, l1, 127, 127, l4, l4 };
        CMod::SlopePair shapes[CMod::kCurvePoints];
        for (auto& shape : shapes)
            shape = { 0.5f, 0.5f };
        CMod m = MakeZoneRouting(kTargetVolume, src, kScale1000, amt);
        SetModCurve(m, levels, positions, shapes);
        m.hasBreakpoints = 1;
        m.breakpoints = { velLow, velHigh, w, w };
        zone.MergeMod(m);
    }

    // 14, 15. Root, transpose and tuning.
    s.rootKey = z8(85);
    // Both parameters are signed bytes kept as 0 .. 255: a stored 206 means -50 cents, and
    // parameter 14 counts in steps of 100 cents.
    const int32_t m = exsSignedParam(P(15)) + 100 * exsSignedParam(P(14));
    const int32_t o = exsSignedParam(P(45));
    // Root and key range move together, so the sample keeps its pitch relative to its range. With
    // o = 12, root 60 on keys 48 .. 72 becomes root 48 on 36 .. 60.
    s.rootKey -= o;
    s.lowKey -= o;
    s.highKey -= o;
    // Division and remainder both round towards zero, so the two parts keep one sign: -150 splits
    // into -1 and -50.
    s.coarseTune = m / 100 + zs8(14);
    s.fineTune = zs8(15) + m % 100;

    // 16. Zone options.
    zone.keyTracking = 1 - ((opt >> 1) & 1);
    zone.keyTrackingPercent = 100 * zone.keyTracking;
    zone.oneShot = opt & 1;
    zone.reverse = (opt >> 2) & 1;
    zone.volumeDb = P(7);
    zone.volumeAbsolute = 1;

    // 17. Volume and pan, the group's and the zone's own kept apart too.
    if (group) {
        zone.groupVolumeDb = gs8(84);
        zone.zoneVolumeDb = zs8(88);
        // Pan is stored as -100 .. 100. Each part is scaled before the sum, so the separate values
        // and the total in zone.pan agree.
        zone.spareU = FloatToInt(static_cast<float>(gs8(85)) * 1.27f);
        zone.spareV = FloatToInt(static_cast<float>(zs8(87)) * 1.27f);
        // Decibels add up, and the sum is held to -96 .. 12: a group at 6 and a zone at 10 give
        // 12, not 16.
        zone.zoneVolume = static_cast<float>(exsClamp(gs8(84) + zs8(88), -96, 12));
        zone.pan = exsClamp(zone.spareU + zone.spareV, -127, 127);
    } else {
        zone.zoneVolume = static_cast<float>(zs8(88));
        zone.pan = FloatToInt(static_cast<float>(zs8(87)) * 1.27f);
        zone.groupVolumeDb = 0.0;
        zone.spareU = 0;
        zone.zoneVolumeDb = zone.zoneVolume;
        zone.spareV = zone.pan;
    }

    // 18 - 21. Source kind, velocity to volume, voices, the group.
    zone.spareW = 3;
    // The factor is 127 / 96, so a difference of 96 between the two parameters becomes about 127.
    zone.velToVolume = FloatToInt(static_cast<float>(P(89) - P(90)) * 1.3229166f);
    zone.monoMode = P(10);
    // Mono mode forces a single voice whatever the voice count says.
    zone.maxVoices = P(10) > 0 ? 1 : P(5);
    if (group) {
        // The group can only lower the voice count; a limit of 0 means that it sets none.
        if (g8(86) > 0 && g8(86) < zone.maxVoices)
            zone.maxVoices = g8(86);
        zone.groupName = TrimControlChars(GetStringFromByteArray(bytes, G + 20, 64));
        zone.groupIndex = -2;
        zone.spareT = ref.groupNumber;
    }

    // 22. Output.
    int32_t c = 0;
    // A zone with an output of its own wins over its group, and the group's output is read only in
    // the new layout.
    if ((opt & 0x40) != 0)
        c = z8(166);
    else if (group && extended)
        c = g8(158);
    // Codes below 5 step by two channels and later codes by one: 4 gives 8, 5 gives 10 and 6 gives
    // 11.
    zone.groupOutput = c < 5 ? 2 * c : c + 5;

    // 23, 24. The group's start conditions.
    if (group && extended) {
        zone.releaseTriggerTime = (g8(87) & 0x40) != 0 ? g32(100) : 0;
        zone.releaseTrigger = g8(157) != 0 ? 1 : 0;
        // Each selector may hold any of the four conditions, and a condition reads the same fields
        // whichever selector names it. A value outside 1 .. 4 adds nothing.
        for (const int32_t selector : { 168, 176, 177 }) {
            switch (g8(selector)) {
            case 1:
                zone.keySwitchLow = zone.keySwitchHigh = g8(159);
                break;
            case 2:
                // The stored byte is signed, so -2 and anything lower give 0.
                zone.cycleClass = exsClamp(gs8(164) + 2, 0, 9999);
                break;
            case 3:
                // A range with both ends at 0 counts as not set and adds no entry; the bend range
                // below is treated alike.
                if (g8(170) != 0 || g8(171) != 0)
                    zone.AddListEntry(g8(169), g8(170), g8(171));
                break;
            case 4:
                if (g8(178) != 0 || g8(179) != 0) {
                    zone.bendCriterion = 1;
                    zone.bendLow = g8(178);
                    zone.bendHigh = g8(179);
                }
                break;
            default:
                break;
            }
        }
    }
    // Has to follow the selector loop, which fills the values tested here. A key switch on key 0
    // does not count.
    zone.spareF = zone.ctlCount != 0 || zone.releaseTrigger != 0 || zone.keySwitchHigh != 0 ? 1 : 0;

    // 25, 26. Amplitude envelope.
    if (P(83) != P(82))
        zone.MergeMod(MakeZoneRouting(kTargetEnvAttackBase, kSourceVelocity, kScale1000, P(83) - P(82)));
    if (group) {
        // The group's times are signed offsets in milliseconds added to the instrument's times in
        // seconds; the lower bound keeps a large negative offset from giving a negative time.
        zone.ampAttack = std::max(exsTime(P(82)) + static_cast<float>(g32(140)) * 0.001f, 0.0f);
        zone.ampDecay = std::max(exsTime(P(84)) + static_cast<float>(g32(144)) * 0.001f, 0.0f);
        // An offset of 50 is worth 127, so it lifts any sustain to the top. The sum is made in 64
        // bits because the file's 32-bit offset can be very large.
        zone.ampSustain = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t { P(81) } + FloatToInt(static_cast<float>(g32(148)) * 2.54f), 0, 127));
        zone.ampRelease = std::max(exsTime(P(85)) + static_cast<float>(g32(152)) * 0.001f, 0.0f);
    } else {
        zone.ampAttack = exsTime(P(82));
        zone.ampDecay = exsTime(P(84));
        zone.ampSustain = P(81);
        zone.ampRelease = exsTime(P(85));
    }

    // 27 - 29. Filter.
    int32_t cutoff = P(30);
    if (group) {
        // One step of the group's offset is 10 steps of the cutoff parameter: 900 with an offset
        // of 20 would be 1100 and is cut to 1000.
        cutoff = exsClamp(cutoff + 10 * gs8(125), 0, 1000);
        zone.filterResonance = FloatToInt(static_cast<float>(gs8(127)) * 1.27f + static_cast<float>(P(29)) * 0.1f);
    } else {
        zone.filterResonance = FloatToInt(static_cast<float>(P(29)) * 0.127f);
    }
    zone.filterCutoff = CutoffToHz(cutoff, 1000);
    // A filter at 20000 Hz or above is treated as off even when it is switched on. SetEXSMods
    // depends on this flag, so it must be settled before that call.
    zone.filterOn = zone.filterCutoff < 20000 && P(44) == 1 ? 1 : 0;
    zone.filterResonance = exsClamp(zone.filterResonance, 0, 127);
    zone.filterType = 0;
    const int32_t mode = P(28);
    if (extended) {
        static constexpr int32_t kPoles[] = { 4, 3, 2, 1, 2, 2 };
        static constexpr int32_t kKinds[] = { 0, 0, 0, 0, 2, 1 };
        // A mode outside the tables leaves the pole count untouched and the type at 0.
        if (mode >= 0 && mode <= 5) {
            zone.filterPoles = kPoles[mode];
            zone.filterType = kKinds[mode];
        }
    } else if (mode >= 0 && mode <= 2) {
        // The old layout knows three modes with 2, 3 and 4 poles.
        zone.filterPoles = 2 + mode;
    }
    zone.velToFilter = FloatToInt(static_cast<float>(std::abs(P(86) - P(30))) * 0.127f);

    // 30. Bend; a down range of -1 follows the up range.
    zone.bendUp = static_cast<float>(P(3));
    zone.bendDown = P(4) == -1 ? zone.bendUp : static_cast<float>(P(4));

    // 31, 32. Filter envelope.
    const int32_t amount = P(55);
    zone.filterEnvOn = 1;
    // Different values in 54 and 55 make the envelope depth follow velocity: 60 and 20 give a via
    // amount of 40 on a routing whose own amount is 0.
    if (P(54) != amount) {
        CMod r = MakeZoneRouting(kTargetFilterCutoff, kSourceFilterEnvelope, RoutingScale { 0, 0 }, 0);
        SetRoutingVia(r, kSourceVelocity, kEXSZoneScale100, P(54) - amount);
        zone.MergeMod(r);
        zone.filterEnvOn = 0;
    }
    zone.filterEnvIntensity = amount;
    if (P(46) != amount) {
        CMod r = MakeZoneRouting(kTargetFilterCutoff, kSourceKeyPosition, RoutingScale { 0, 0 }, 0);
        SetRoutingVia(r, kSourceVelocity, kScale1000, P(46) - amount);
        zone.MergeMod(r);
    }
    if (P(77) != P(76))
        zone.MergeMod(MakeZoneRouting(kEXSTargetFilterEnvAttack, kSourceVelocity, kScale1000, P(77) - P(76)));
    zone.filterAttack = exsTime(P(76));
    zone.filterDecay = exsTime(P(78));
    const double sustainPercent = InterpolateTable(kEXSSustainX, static_cast<int32_t>(std::size(kEXSSustainX)),
        kEXSSustainY, std::clamp<double>(P(79), 0.0, 127.0));
    // The level is cut to a whole percent before scaling: a parameter of 99 gives 26 percent,
    // which becomes 33 of 127.
    zone.filterSustain = FloatToInt(1.27f * static_cast<float>(DoubleToInt(sustainPercent)));
    zone.filterRelease = exsTime(P(80));

    // 33. Glide.
    zone.glideOn = P(20) != 0 ? 1 : 0;
    if (zone.glideOn == 1)
        zone.glideTime = static_cast<float>(P(20));

    // 34 - 36. LFOs.
    exsLfoWave(zone.lfo1.waveform, P(62), __LINE__);
    // The first LFO uses a smaller step than the other two, so the same parameter above 35 can
    // give it a slower rate. The last argument tells the sync setting which LFO is meant.
    zone.lfo1.frequency = exsLfoRate(zone, P(61), 0.64285713f, 0);
    exsLfoWave(zone.lfo2.waveform, P(64), __LINE__);
    zone.lfo2.frequency = exsLfoRate(zone, P(63), 0.6847826f, 1);
    zone.lfo3.frequency = exsLfoRate(zone, P(167), 0.6847826f, 2);

    // 37 - 40.
    zone.monoMode = P(10);
    zone.pitchSustain = 127;
    // Uses the local block, not params, so the file's own parameters count. It comes after filter,
    // bend and velocity amounts, since it builds on them.
    SetEXSMods(zone, block);
    // Needs the final key and velocity ranges and the fades, so it follows every step that sets
    // them; Finalize closes the zone after the last change.
    ExtendRangesByFades(zone);
    zone.Finalize();
    return 2;
}

// The lambda passes the converter's result through, so CollectZone can decide by it whether the
// zone joins the list.
int32_t CollectEXSSample(ZoneList& zones, const ByteArray& bytes, const CWaveMap& waveMap, const EXSZoneRef& ref,
    const CEXSParams& params)
{
    return CollectZone(zones, [&](CZantrelStruct& zone) { return GetEXSParams2(zone, bytes, waveMap, ref, params); });
}

} // namespace morvex
