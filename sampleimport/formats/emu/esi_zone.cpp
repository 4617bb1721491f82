/*
 * Converts one voice of an Emulator III family bank into a zone model and passes it to the writer.
 * AddESiSample creates the model, GetESiParams fills it from the voice, its preset, the group's
 * mode byte and the sample header, and SetESiMods adds the routings at the end. That last step
 * reads the volume and cutoff already stored in the zone and may turn on filter or envelope
 * switches, so the order of the two matters. The wave map must already hold the written samples,
 * since a voice without a file is refused.
 */
#include "sampleimport/formats/emu/esi_zone.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/samples/header_fields.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <memory>

namespace morvex {
namespace {

constexpr int32_t kESiTimeCode = 209;
// Cutoffs from here on count as an open filter for the controller rows.
constexpr int32_t kESiOpenCutoff = 150000;
// The wave-map indexes the converter looks at.
constexpr int32_t kESiWaveMapIndexes = 1000;

// The eleven points of the voice volume curve: input byte to decibels.
constexpr double kESiVolumeIn[] = { 0, 10, 20, 30, 50, 66, 82, 94, 104, 116, 127 };
constexpr double kESiVolumeDb[] = { -96, -30, -20, -15, -12, -10, -8, -6, -4, -2, 0 };

int32_t esiSigned(const ByteArray& bytes, int64_t at) { return emu::s8(bytes, at); }
int32_t esiByte(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u8(bytes, at)); }

int32_t esiTimes(float a, float factor) { return FloatToInt(a * factor); }

void esiMerge(CZantrelStruct& zone, int32_t target, int32_t source, RoutingScale scale, int32_t amount)
{
    zone.MergeMod(MakeZoneRouting(target, source, scale, amount));
}

// A routing from the zone LFO taken for `target`, optionally scaled by a
// second source.
void esiLfoRouting(CZantrelStruct& zone, int32_t target, RoutingScale scale, int32_t amount, int32_t via,
    RoutingScale viaScale, int32_t viaAmount)
{
    int32_t source = 0;
    // AssignLFO picks the zone LFO for this target and puts its source code into `source`, so the
    // routing can be built only afterwards. A `via` of 0 means no second source.
    AssignLFO(zone, source, target);
    CMod m = MakeZoneRouting(target, source, scale, amount);
    if (via != 0)
        SetRoutingVia(m, via, viaScale, viaAmount);
    zone.MergeMod(m);
}

} // namespace

int32_t EmuControllerSource(int32_t number)
{
    // Numbers without a counterpart give kSourceNone. The realtime rows let only 1 to 4 through,
    // but the layer crossfade passes on whatever positive number the preset holds.
    switch (number) {
    case 1: return kSourcePitchBend;
    case 2: return kSourceModWheel;
    case 3: return kSourceChannelPressure;
    case 4: return kSourceControllerBase + 4;
    case 7: return 18;
    case 8: return 19;
    default: return kSourceNone;
    }
}

int32_t SetESiMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t preset, int64_t modePos, int64_t voice,
    uint8_t secondLayer)
{
    // These readers use fixed offsets without a size check here; GetESiParams has checked the
    // voice, preset and mode byte before it calls. `zone` must already carry its volume and
    // cutoff, which the realtime rows test.
    const auto p = [&](int64_t n) { return esiByte(bytes, preset + n); };
    const auto v = [&](int64_t n) { return esiByte(bytes, voice + n); };
    const auto vs = [&](int64_t n) { return esiSigned(bytes, voice + n); };

    // 1. The preset's velocity to the pitch envelope.
    if (p(27) != 0)
        esiMerge(zone, 22, kSourceVelocity, kScale127, esiSigned(bytes, preset + 27));

    // 2. Controller crossfade between the two layers.
    const int32_t controller = p(24);
    if (controller > 0 && (esiByte(bytes, modePos) & 7) == 4) {
        CMod m = MakeZoneRouting(kTargetVolume, EmuControllerSource(controller), kScale127, 127);
        // The two layers get mirrored windows, a fade of 127 at the low end for the second layer
        // and at the high end for the first, so they trade places as the controller moves.
        if (secondLayer != 0)
            SetRoutingWindow(m, 0, 127, 127, 0);
        else
            SetRoutingWindow(m, 0, 127, 0, 127);
        zone.MergeMod(m);
    }

    // 3. The auxiliary (pitch) envelope as a modulation source.
    if (v(26) > 1) {
        const int32_t a = vs(25);
        if (a != 0) {
            // Stretches an amount of up to 100 to the 127 scale: 100 becomes 127, 50 becomes 63.5
            // before the conversion to an integer.
            const int32_t scaled = esiTimes(static_cast<float>(a), 1.27f);
            switch (v(26)) {
            case 2: esiMerge(zone, kTargetPan, kSourcePitchEnvelope, kScale127, scaled); break;
            case 3: esiMerge(zone, kTargetLfoFrequency, kSourcePitchEnvelope, kScale127, scaled); break;
            case 4: {
                // Here the depth sits in the routing itself, an amount of 36 giving about 1200.
                // The envelope is turned on because it serves as second source, and GetESiParams
                // had switched it off for every value of byte 26 but 1.
                CMod m = MakeZoneRouting(kTargetPitch, kSourceLfo1, kScale2400,
                    esiTimes(static_cast<float>(a), 33.333332f));
                SetRoutingVia(m, kSourcePitchEnvelope, kScale127, 0);
                zone.pitchEnvOn = 1;
                zone.MergeMod(m);
                break;
            }
            case 5:
            case 6:
            case 7: {
                const int32_t target = v(26) == 5 ? kTargetVolume : v(26) == 6 ? kTargetFilterCutoff : kTargetPan;
                if (target == kTargetFilterCutoff)
                    zone.filterOn = 1;
                // The routing's own amount is 0 and the whole depth sits in the second source, so
                // the LFO acts only as far as the envelope opens it.
                CMod m = MakeZoneRouting(target, kSourceLfo1, kScale127, 0);
                SetRoutingVia(m, kSourcePitchEnvelope, kScale127, scaled);
                zone.MergeMod(m);
                break;
            }
            default: break;
            }
        }
    }

    // 4. Velocity sensitivities.
    struct VelocityRow {
        int32_t byte, target;
        RoutingScale scale;
        bool filter, filterEnv;
    };
    // Each row ties a signed voice byte to a target; the two flags switch on the filter or its
    // envelope where the target would have no effect without them. Voice byte 27 aims at the same
    // target 22 as preset byte 27 above, so MergeMod can receive that pair twice.
    static constexpr VelocityRow kVelocityRows[] = {
        { 27, 22, kScale127, false, false },
        { 29, kTargetEnvAttackBase, kScale127, false, false },
        { 30, kTargetPitch, kScale1200, false, false },
        { 31, kTargetPan, kScale127, false, false },
        { 33, kTargetFilterResonance, kScale127, true, false },
        { 34, kTargetEnvAttackBase + 3, kScale127, true, true },
        { 35, kTargetPlayPosition, kScale127, false, false },
    };
    for (const VelocityRow& row : kVelocityRows) {
        if (v(row.byte) == 0)
            continue;
        if (row.filter)
            zone.filterOn = 1;
        if (row.filterEnv)
            zone.filterEnvOn = 1;
        esiMerge(zone, row.target, kSourceVelocity, row.scale, vs(row.byte));
    }

    // 5. The voice LFO: one zone LFO per target.
    static constexpr int32_t kLfoTargets[] = { kTargetPitch, kTargetFilterCutoff, kTargetVolume, kTargetPan };
    // The target table follows the order of voice bytes 36 to 39, so neither can be reordered
    // alone.
    for (int32_t i = 0; i < 4; ++i) {
        if (v(36 + i) == 0)
            continue;
        const int32_t target = kLfoTargets[i];
        esiLfoRouting(zone, target, target == kTargetPitch ? kScale1200 : kScale127, vs(36 + i), 0, kScale127, 0);
    }

    // 6. Key tracking of the filter.
    if (v(42) != 0) {
        esiMerge(zone, kTargetFilterCutoff, kSourceKeyPosition, kScale127,
            esiTimes(static_cast<float>(vs(42)), 0.25f));
        zone.filterOn = 1;
    }

    // 7. The preset's realtime controller rows.
    struct RealtimeRow {
        int32_t target;
        bool via;
    };
    static constexpr RealtimeRow kRows[] = {
        { kTargetPitch, false },
        { kTargetFilterCutoff, false },
        { kTargetVolume, false },
        { kTargetPitch, true },
        { kTargetFilterCutoff, true },
        { kTargetVolume, true },
        { kTargetPan, false },
        { kTargetEnvAttackBase, false },
    };
    const int32_t rowBits = v(46);
    // Bit i of voice byte 46 enables row i, and preset byte 16 + i names its controller, so the
    // table's order is fixed by the bank. With bits 5, byte 16 = 1 and byte 18 = 2, the pitch bend
    // moves the pitch and the modulation wheel the volume, provided the volume lies below 0.
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t number = p(16 + i);
        if ((rowBits & (1 << i)) == 0 || number < 1 || number > 4)
            continue;
        const RealtimeRow& row = kRows[i];
        if (row.target == kTargetFilterCutoff) {
            zone.filterOn = 1;
            // A filter that is already open leaves a positive amount of 127 nothing to raise.
            if (zone.filterCutoff >= kESiOpenCutoff)
                continue;
        }
        // The same holds for volume: at 0 dB there is no room above, so only a lowered zone gets
        // the controller.
        if (row.target == kTargetVolume && !(zone.zoneVolume < 0.0f))
            continue;
        const int32_t source = EmuControllerSource(number);
        const RoutingScale scale = row.target == kTargetPitch ? kScale2400 : kScale127;
        // Rows 3 to 5 do not move the target directly. They give an LFO routing with amount 0, and
        // the controller brings in its depth.
        if (row.via)
            esiLfoRouting(zone, row.target, scale, 0, source, scale, 127);
        else
            esiMerge(zone, row.target, source, scale, 127);
    }
    return 2;
}

int32_t GetESiParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, const ESiVoiceRef& ref,
    const E3BankLayout& bank)
{
    const int64_t V = ref.voiceTableStart + int64_t { kESiVoiceBytes } * ref.voiceIndex;
    if (!emu::fits(bytes, V, kESiVoiceBytes) || !emu::fits(bytes, ref.preset, kESiPresetBytesRead)
        || !emu::fits(bytes, ref.groupModePos, 1))
        return 1;
    const auto v = [&](int64_t n) { return esiByte(bytes, V + n); };
    const auto vs = [&](int64_t n) { return esiSigned(bytes, V + n); };

    // 1. The sample and its header.
    const int32_t number = GetESiSampleNum(bytes, V, bank.bankType);
    // The same sum as in ESiToWAV, so both reach the same record: table value plus sample area
    // minus the bias. It is done in 64 bits to keep the addition from overflowing.
    const int64_t header = int64_t { GetFourIntel(bytes, bank.sampleTable + 4 * int64_t { number }) } + bank.sampleArea
        - kEmuSampleTableBias;

    // 2. The wave-map entry: counted among the non-empty ones.
    int32_t ordinal = 0;
    bool found = false;
    for (int32_t i = 0; i < kESiWaveMapIndexes && i < waveMap.GetLen(); ++i) {
        const std::u16string path = waveMap.Get(i, CWaveMap::kName);
        if (path.empty())
            continue;
        if (i == number) {
            zone.sampleFile = path;
            zone.sample.name = waveMap.Get(i, CWaveMap::kName2);
            zone.sample.csoIndex = ordinal;
            found = true;
            break;
        }
        ++ordinal;
    }
    if (!found)
        return 1;
    CWAVFileInfo& s = zone.sample;

    // 3, 4. Keys, velocities and the layers' crossfade.
    s.lowKey = ref.keyLowIndex + 21;
    s.highKey = ref.keyHighIndex + 21;
    s.lowVelocity = ref.velocityLow;
    s.highVelocity = ref.velocityHigh;
    const int32_t mode = esiByte(bytes, ref.groupModePos);
    const int32_t width = ref.keyHighIndex - ref.keyLowIndex;
    // Bit 3 of the mode byte swaps which layer fades at which end. In mode 3 with key indexes 20
    // to 50 the fade is 30 keys wide, at the low end for one layer and at the high end for the
    // other. Mode 1 does the same over velocity, and mode 4 is left to SetESiMods.
    const bool lower = ((mode >> 3) & 1) == ref.first;
    if ((mode & 7) == 3) {
        zone.fadeLowKey = lower ? width : 0;
        zone.fadeHighKey = lower ? 0 : width;
    } else if ((mode & 7) == 1) {
        zone.fadeLowVelo = lower ? 127 : 0;
        zone.fadeHighVelo = lower ? 0 : 127;
    }

    // 5, 6. Pitch.
    const int32_t flags = v(47);
    if ((flags & 4) != 0)
        zone.keyTracking = 0;
    s.rootKey = v(0) + 21;
    // 1.5625 is 100 / 64, so a byte of 32 gives 50 and -64 gives -100.
    s.fineTune = esiTimes(static_cast<float>(vs(41)), 1.5625f);

    // 7. Loop: the sample's loop bit, unless the voice turns it off.
    const bool looped = (emu::u8(bytes, header + 59) & 1) != 0 && (flags & 32) == 0;
    s.loopFlag = looped ? 1 : 0;
    s.loopCount = looped ? 1 : 0;
    s.loopMode = looped ? 2 : 0;

    // 8. Volume and pan.
    zone.zoneVolume = static_cast<float>(InterpolateTable(kESiVolumeIn, 11, kESiVolumeDb, v(40)));
    zone.pan = v(44) - 64;
    // Velocity can raise the volume only where the zone lies below full level.
    if (zone.zoneVolume < 0.0f)
        zone.velToVolume = vs(28);

    // 9. Sample points.
    int32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    GetEmuLoopPoints(bytes, header, start, end, loopStart, loopEnd);
    s.sampleStart = start;
    s.sampleEnd = end;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd - 1;

    // 10, 11, 12. Voice mode, the values carried for the drivers, bend.
    if ((flags & 2) != 0)
        zone.monoMode = 1;
    // The split value and the insert-effect code travel in members the
    // writer does not write.
    zone.spareTime = static_cast<float>(v(43)) * 0.006f;
    if ((flags & 8) != 0)
        zone.sourceModeCode = 13;
    zone.bendDown = static_cast<float>(esiByte(bytes, ref.preset + 43));
    zone.bendUp = zone.bendDown;

    // 13. Amplitude envelope.
    zone.ampAttack = ToTime(v(4), kESiTimeCode);
    zone.ampHold = ToTime(v(5), kESiTimeCode);
    zone.ampDecay = ToTime(v(6), kESiTimeCode);
    zone.ampSustain = v(7);
    zone.ampRelease = ToTime(v(8), kESiTimeCode);

    // 14. Filter and filter envelope.
    if (v(12) == 255) {
        // A cutoff byte of 255 means no filter. SetESiMods can still switch it on when a routing
        // aims at it.
        zone.filterOn = 0;
        zone.velToFilter = 0;
    } else {
        zone.filterOn = 1;
        zone.velToFilter = vs(32);
        if (bank.bankType == kEmuBankESi32) {
            int32_t type = 0, poles = 2;
            // Type 9 gives filterType 1 with four poles, type 2 gives filterType 0 with six.
            // Numbers not listed fall back to filterType 0 with two poles.
            switch (v(45) & 127) {
            case 1: poles = 4; break;
            case 2: poles = 6; break;
            case 8: type = 1; break;
            case 9: type = 1, poles = 4; break;
            case 16: type = 2; break;
            case 17: case 18: type = 2, poles = 4; break;
            default: break;
            }
            zone.filterType = type;
            zone.filterPoles = poles;
        } else {
            zone.filterPoles = 2;
        }
        zone.filterCutoff = LookupE3Cutoff(static_cast<uint8_t>(v(12)));
        zone.filterResonance = esiTimes(static_cast<float>(v(13) & 7), 1.27f);
        zone.filterAttack = ToTime(v(15), kESiTimeCode);
        zone.filterHold = ToTime(v(16), kESiTimeCode);
        zone.filterDecay = ToTime(v(17), kESiTimeCode);
        zone.filterSustain = vs(18);
        zone.filterRelease = ToTime(v(19), kESiTimeCode);
        const bool envelope = v(14) != 0;
        zone.filterEnvOn = envelope ? 1 : 0;
        zone.filterEnvIntensity = envelope ? vs(14) : 0;
    }

    // 15. Pitch envelope.
    if (v(26) == 1) {
        const int32_t a = vs(25);
        if (a != 0) {
            zone.pitchEnvOn = 1;
            zone.pitchEnvIntensity = a;
        }
    } else {
        zone.pitchEnvOn = 0;
        zone.pitchEnvIntensity = 0;
    }

    // 16, 17. The voice LFO; every zone LFO free for the modulation.
    static constexpr int32_t kWaves[] = { 1, 0, 2, 3 };
    zone.lfo1.waveform = kWaves[v(45) & 3];
    zone.lfo1.frequency = ToLFOTime(v(9), kESiTimeCode);
    zone.lfo1.delay = static_cast<float>(v(10));
    // The second LFO copies wave and rate, so a routing that lands on it moves like the first.
    zone.lfo2.waveform = zone.lfo1.waveform;
    zone.lfo2.frequency = zone.lfo1.frequency;
    // Cleared before SetESiMods, which claims LFOs through AssignLFO.
    zone.lfo1.on = 0;
    zone.lfo2.on = 0;
    zone.lfo3.on = 0;

    // 18. Modulation.
    SetESiMods(zone, bytes, ref.preset, ref.groupModePos, V, ref.first);
    return 2;
}

int32_t AddESiSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const ESiVoiceRef& voice,
    const E3BankLayout& bank)
{
    // On the heap: the model is large (its routing and table arrays).
    auto zone = std::make_unique<CZantrelStruct>();
    // A failed conversion can leave the model half filled; it is dropped here and the writer is
    // not called.
    if (GetESiParams(*zone, bytes, waveMap, voice, bank) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
