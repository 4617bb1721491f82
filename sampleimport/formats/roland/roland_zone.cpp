/*
 * Translates one Roland zone, given as byte positions of a patch, a tone and a partial, into the
 * sampler model. AddRolandSample creates the zone, has GetRolandParams fill it and passes it to
 * the writer only on success. GetRolandParams checks the ranges, finds the sample's file through
 * the wave map that RolandToWAV filled, and then sets keys, tuning, loop, level, envelopes, filter
 * and LFO. It ends with SetRolandMods, which adds the modulation routings. Patch and tone values
 * are mostly combined by adding and clamping.
 */
#include "sampleimport/formats/roland/roland_zone.h"

#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/samples/envelope_reduction.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/flex_envelope.h"
#include "sampleimport/writer/mod_codes.h"

#include <memory>

namespace morvex {
namespace {

constexpr int32_t kRolandZoneTimeCode = 211;
constexpr int32_t kRolandZoneUnit = 271;
// 127 / 63: a 7-bit signed depth on the model's ±127.
constexpr float kRolandDepthScale = 2.015873f;
// 127 / 32: a pan of -32 .. 31 on the model's ±127.
constexpr float kRolandPanScale = 3.96875f;

// The level curve: input byte to factor.
constexpr double kRolandCurveIn[] = { 0, 10, 20, 30, 35, 40, 50, 60, 80, 100, 127 };
// Pairs with the row above by index: input 40 gives 0.8. Both rows must keep the 11 entries that
// rolZoneCurve passes as the count.
constexpr double kRolandCurveFactor[] = { 0, 0.275, 0.45, 0.65, 0.7, 0.8, 0.85, 0.9, 0.925, 0.95, 1.0 };

// Compares `count` with the space left instead of adding it to `at`, so the sum cannot overflow.
// In 100 bytes, 10 bytes from 90 fit and 11 do not.
bool rolZoneFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && at <= static_cast<int64_t>(bytes.size()) && count <= static_cast<int64_t>(bytes.size()) - at;
}

int32_t rolZoneByte(const ByteArray& bytes, int64_t at)
{
    return rolZoneFits(bytes, at, 1) ? bytes.data()[at] : 0;
}

// 0xF0 gives -16; a position outside the array gives 0.
int32_t rolZoneSigned(const ByteArray& bytes, int64_t at)
{
    return SignedByte(static_cast<uint8_t>(rolZoneByte(bytes, at)));
}

float rolZoneCurve(int32_t level)
{
    return static_cast<float>(InterpolateTable(kRolandCurveIn, 11, kRolandCurveFactor, level));
}

// A flexible envelope of four segments (the last, the release, ending at
// level 0) sustaining at point 3.
CEnv rolZoneEnvelope(const int32_t (&levels)[4], const float (&times)[4])
{
    CEnv env;
    env.loopIndex = 3;
    env.endIndex = 4;
    for (size_t i = 0; i < 4; ++i) {
        env.levels[i] = levels[i];
        env.times[i] = times[i];
    }
    return env;
}

} // namespace

// The three positions are absolute offsets into `bytes`. Bytes outside the array read as 0, and a
// zero byte adds no routing in the tables below, so a short object simply yields fewer routings.
int32_t SetRolandMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t patch, int64_t tone, int64_t partial)
{
    const auto merge = [&](int32_t target, int32_t source, int64_t at, float factor) {
        if (rolZoneByte(bytes, at) == 0)
            return;
        // Example: patch byte 229 holding 40 with factor 0.25 gives an amount of 10.
        const int32_t amount = FloatToInt(static_cast<float>(rolZoneSigned(bytes, at)) * factor);
        zone.MergeMod(MakeZoneRouting(target, source, kScale63, amount));
    };

    // 1. Tone sensitivities.
    struct ToneRow {
        int32_t byte, source, target;
    };
    static constexpr ToneRow kToneRows[] = {
        { 80, kSourceVelocity, kTargetEnvAttackBase + 3 },
        { 81, kSourceVelocity, 21 },
        { 93, kSourceKeyPosition, kTargetEnvDecayBase + 3 },
        { 94, kSourceKeyPosition, 21 },
        { 109, kSourceKeyPosition, kTargetEnvDecayBase },
        { 111, kSourceKeyPosition, kTargetVolume },
    };
    for (const ToneRow& row : kToneRows)
        merge(row.target, row.source, tone + row.byte, 1.0f);

    // 2. Controller crossfade over the partial's velocity window.
    if (rolZoneByte(bytes, tone + 47) == 0) {
        // Tone byte 47 decides what partial bytes 7 .. 10 mean: at zero they form the window of
        // this controller routing, otherwise GetRolandParams uses them as velocity limits and
        // fades. The two uses exclude each other.
        const int32_t d = rolZoneSigned(bytes, patch + 27);
        if (d >= 0) {
            // A selector above 3 keeps kSourceNone and the routing is still merged; a negative one
            // adds nothing.
            int32_t source = kSourceNone;
            switch (d) {
            case 0: source = kSourcePitchBend; break;
            case 1: source = kSourceChannelPressure; break;
            case 2: source = kSourceModWheel; break;
            case 3: source = kSourceControllerBase + rolZoneByte(bytes, patch + 28); break;
            default: break;
            }
            CMod m = MakeZoneRouting(kTargetVolume, source, kScale127, 127);
            const auto w = [&](int64_t n) { return rolZoneByte(bytes, partial + n); };
            // Bounds first (7 and 9), then the fades (8 and 10), the same roles these bytes have
            // in GetRolandParams.
            SetRoutingWindow(m, w(7), w(9), w(8), w(10));
            zone.MergeMod(m);
        }
    }

    // 3. The patch's assignments; A is its assignable controller.
    const int32_t A = kSourceControllerBase + rolZoneByte(bytes, patch + 240);
    struct PatchRow {
        int32_t byte, source, target;
        float factor;
    };
    // Built on each call because A depends on the patch. The factors shrink channel pressure: 1/12
    // for pitch, so 24 becomes 2, and a quarter for the others.
    const PatchRow rows[] = {
        { 226, kSourcePitchBend, kTargetVolume, 1.0f },
        { 227, kSourcePitchBend, kTargetFilterCutoff, 1.0f },
        { 228, kSourceChannelPressure, kTargetPitch, 0.083333336f },
        { 229, kSourceChannelPressure, kTargetVolume, 0.25f },
        { 230, kSourceChannelPressure, kTargetFilterCutoff, 0.25f },
        { 231, kSourceChannelPressure, kTargetLfoFrequency, 0.25f },
        { 232, kSourceChannelPressure, kTargetLfo1Depth, 0.25f },
        { 235, kSourceModWheel, kTargetLfoFrequency, 1.0f },
        { 236, kSourceModWheel, kTargetLfo1Depth, 1.0f },
        { 241, A, kTargetPitch, 1.0f },
        { 242, A, kTargetVolume, 1.0f },
        { 243, A, kTargetFilterCutoff, 1.0f },
        { 244, A, kTargetLfoFrequency, 1.0f },
        { 245, A, kTargetLfo1Depth, 1.0f },
    };
    for (const PatchRow& row : rows)
        merge(row.target, row.source, patch + row.byte, row.factor);
    // The LFO rows: the wheel or controller A scales LFO 1 by the byte.
    struct ViaRow {
        int32_t byte, via, target;
    };
    const ViaRow viaRows[] = {
        { 237, kSourceModWheel, kTargetVolume },
        { 238, kSourceModWheel, kTargetFilterCutoff },
        { 246, A, kTargetVolume },
        { 247, A, kTargetFilterCutoff },
    };
    for (const ViaRow& row : viaRows) {
        if (rolZoneByte(bytes, patch + row.byte) == 0)
            continue;
        // The routing's own amount is 0; the patch byte goes in as the amount of the via source,
        // so the depth hangs on the wheel or controller A.
        CMod m = MakeZoneRouting(row.target, kSourceLfo1, kScale63, 0);
        SetRoutingVia(m, row.via, kScale63, rolZoneSigned(bytes, patch + row.byte));
        zone.MergeMod(m);
    }
    return 2;
}

// Results of 1 are all returned before the zone is touched, so a failed call leaves it unchanged.
// The order of the steps counts: the file's description is read first, and later steps overwrite
// parts of it or rely on its channel count and data size.
int32_t GetRolandParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const RolandZoneRef& ref)
{
    const int64_t P = ref.patchPos, T = ref.tonePos, R = ref.partialPos;
    // The first 72 bytes are needed for the four-byte pointer at 68, which is read next.
    if (!rolZoneFits(bytes, 0, 72) || !rolZoneFits(bytes, P, kRolandPatchBytesRead)
        || !rolZoneFits(bytes, T, kRolandToneBytes) || !rolZoneFits(bytes, R, kRolandPartialBytes))
        return 1;
    const int32_t number = GetTwoIntelSigned(bytes, R);
    // Pointer 68 leads to the same sample records that RolandToWAV walks; S is the one belonging
    // to this zone's sample number.
    const int64_t S = int64_t { GetFourIntel(bytes, 68) } * 512 + int64_t { number } * kRolandSampleParamBytes;
    if (!rolZoneFits(bytes, S, kRolandSampleParamBytes))
        return 1;
    // An "s" at the end of a helper's name means the signed reading: byte 0xFF is 255 through p
    // and -1 through ps.
    const auto p = [&](int64_t n) { return rolZoneByte(bytes, P + n); };
    const auto ps = [&](int64_t n) { return rolZoneSigned(bytes, P + n); };
    const auto t = [&](int64_t n) { return rolZoneByte(bytes, T + n); };
    const auto ts = [&](int64_t n) { return rolZoneSigned(bytes, T + n); };
    const auto r = [&](int64_t n) { return rolZoneByte(bytes, R + n); };
    const auto rs = [&](int64_t n) { return rolZoneSigned(bytes, R + n); };

    // 1, 2. The wave-map entry of the sample number and its file.
    int32_t entry = -1;
    // The stored value is compared, not the entry number, because stereo pairs make the two drift
    // apart. The first match wins.
    for (int32_t i = 0; i < waveMap.GetLen() && entry < 0; ++i)
        if (waveMap.GetValue(i) == number)
            entry = i;
    if (entry < 0) {
        AssertFailed("RolandZone", "GetRolandParams", __LINE__);
        return 1;
    }
    CWAVFileInfo& s = zone.sample;
    zone.sampleFile = waveMap.Get(entry, CWaveMap::kName);
    int32_t type = GetFileTypeCode(zone.sampleFile);
    ReadWAVFileInfo(zone.sampleFile, s, type);
    // Set after the read, which fills the same structure from the file.
    s.csoIndex = entry;
    s.name = waveMap.Get(entry, CWaveMap::kName2);
    // A description without channels plays as mono.
    if (s.channels <= 0)
        s.channels = 1;

    // 3, 4, 5. Keys (the octave shift moves them), velocities, channel.
    const int32_t shift = ps(24) * 12;
    // Key index 0 is MIDI key 21, the lowest of a piano, and index 87 is key 108. With an octave
    // shift of 1, index 39 becomes 39 - 12 + 21 = 48. The root key moves by the same amount, so
    // the interval between key and root stays the same unless a clamp cuts in.
    s.lowKey = ClampInt(ref.keyLowIndex - shift + 21, 0, 127);
    s.highKey = ClampInt(ref.keyHighIndex - shift + 21, 0, 127);
    s.rootKey = ClampInt(rolZoneByte(bytes, S + 45) - shift, 0, 127);
    if (t(47) != 0) {
        // A lower limit of 1 is widened to 0, so that the range starts at the very bottom.
        s.lowVelocity = r(7) == 1 ? 0 : r(7);
        s.highVelocity = r(9);
        zone.fadeLowVelo = r(8);
        zone.fadeHighVelo = r(10);
    }
    zone.midiChannel = ref.midiChannel;

    // 6. Tuning.
    int32_t patchTune = ps(25) * 100 + ps(26);
    // The patch tuning is applied once: either it becomes the zone's program tuning and is zeroed
    // here, or it joins the sum below.
    if (ref.zoneTuneFlag == 0) {
        zone.progTune = patchTune;
        patchTune = 0;
    }
    const int32_t cents = ts(45) * 100 + ts(46) + patchTune + rs(5) * 100 + rs(6);
    // Example: 230 cents give 2 semitones and 30 cents. The remainder keeps the sign of the total,
    // so -230 gives -2 and -30.
    s.coarseTune = FloatToInt(static_cast<float>(cents) * 0.01f);
    s.fineTune = cents % 100;

    // 7, 8, 9. Loop and frames (16-bit).
    switch (rolZoneByte(bytes, S + 36)) {
    // Modes 2 and 5 are the two that RolandToWAV also writes without a loop; 5 sets the reverse
    // flag as well. Every other mode counts as looped.
    case 2: s.loopCount = 0, s.loopMode = 1; break;
    case 5:
        s.loopCount = 0, s.loopMode = 7;
        zone.reverse = 1;
        break;
    default: s.loopCount = 1, s.loopMode = 2; break;
    }
    // Two bytes per sample word: 176,400 bytes in stereo are 44,100 frames. The channel count was
    // raised to at least 1 above, so the division holds.
    const int32_t frames = s.dataBytes / 2 / s.channels;
    s.sampleEnd = frames;
    s.sampleStart = GetIntelBytes(bytes, S + 17, 3);
    // Without a loop the points span the whole sample; with one, the points already in `s` are
    // kept.
    if (s.loopCount != 1) {
        s.loopStart = 0;
        s.loopEnd = frames;
    }
    s.loopTuning = rolZoneSigned(bytes, S + 38);

    // 10. Key follow.
    zone.keyTracking = 1;
    // Zero switches tracking off; otherwise one step is 12.5 percent, so 8 means the full 100.
    if (r(2) == 0)
        zone.keyTracking = 0;
    else
        zone.keyTrackingPercent = FloatToInt(static_cast<float>(rs(2)) * 12.5f);

    // 11, 12, 13. Volume, pan, bend range.
    float level = static_cast<float>(r(3));
    // Two rounds, so each factor acts squared. A partial level of 100 with tone byte 40 (0.8) and
    // patch byte 127 (1.0) comes to about 64, which the level table turns into -8.6 dB.
    for (int32_t i = 0; i < 2; ++i) {
        level *= rolZoneCurve(t(30));
        level *= rolZoneCurve(p(19));
    }
    const int32_t levelByte = FloatToInt(level);
    zone.zoneVolume = GetRolandLevelDB(&levelByte);
    const int32_t tonePan = FloatToInt(static_cast<float>(ts(44)) * kRolandPanScale);
    // A stereo file stays in the centre. For mono, partial values 33 .. 127 leave the tone's pan
    // alone in effect; otherwise both are added. Partial 32 (127) and tone -32 (-127) cancel out,
    // while 32 and 32 are clamped to 127.
    if (s.channels == 2)
        zone.pan = 0;
    else if (r(4) >= 33 && r(4) <= 127)
        zone.pan = ClampInt(tonePan, -127, 127);
    else
        zone.pan = ClampInt(FloatToInt(static_cast<float>(rs(4)) * kRolandPanScale) + tonePan, -127, 127);
    zone.bendUp = static_cast<float>(p(224));
    zone.bendDown = static_cast<float>(p(225));

    // 14. Amplitude envelope; the patch offsets its first and fourth times.
    AHDSRValues amp;
    // The envelope is stored twice: reduced to attack, decay, sustain and release, and in full as
    // a flexible envelope, with ampFlex set.
    RolandEnvToAHDSR(bytes, static_cast<int32_t>(T + 99), kRolandZoneUnit, amp);
    zone.ampAttack = amp.attack;
    zone.ampDecay = amp.decay;
    zone.ampSustain = amp.sustain;
    zone.ampRelease = amp.release;
    zone.ampFlex = 1;
    {
        // The first level is fixed at 0; the filter envelope further down takes all four of its
        // levels from the tone.
        const int32_t levels[4] = { 0, t(100), t(101), t(102) };
        // The patch offsets are added to the raw codes and clamped before the conversion to time:
        // 120 + 20 is converted as 127.
        const float times[4] = { ToTime(ClampInt(t(103) + ps(248), 0, 127), kRolandZoneTimeCode),
            ToTime(t(104), kRolandZoneTimeCode), ToTime(t(105), kRolandZoneTimeCode),
            ToTime(ClampInt(t(106) + ps(249), 0, 127), kRolandZoneTimeCode) };
        zone.SetEnvelope(rolZoneEnvelope(levels, times), CZantrelStruct::kVolumeEnv);
    }

    // 15. Velocity to volume by its curve.
    const int32_t a = FloatToInt(static_cast<float>(ts(97)) * kRolandDepthScale);
    // The curve picks the centre around which the depth moves: with tone byte 97 at 0, curves 1, 2
    // and 3 give 64, 127 and 32. Any other curve gives 0.
    switch (t(96)) {
    case 1: zone.velToVolume = ClampInt(a + 64, 0, 127); break;
    case 2: zone.velToVolume = ClampInt(a + 127, 0, 127); break;
    case 3: zone.velToVolume = ClampInt(a + 32, 0, 127); break;
    default: zone.velToVolume = 0; break;
    }

    // 16, 17, 18. Filter, its envelope and velocity to cutoff.
    const int32_t cutoff = ClampInt(t(76) + ps(22), 0, 127);
    zone.filterResonance = ClampInt(t(77) + ps(239), 0, 127);
    // A cutoff of 127 after the patch offset also switches the filter off: 120 + 10 is clamped to
    // 127. The resonance is set by then; the other filter fields are left as they were.
    if (ts(75) < 0 || cutoff == 127) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        // Types 1 and 2 trade places between the two numberings; other values pass through.
        zone.filterType = t(75) == 1 ? 2 : t(75) == 2 ? 1 : t(75);
        zone.filterCutoff = ScaleToCutoff(cutoff, 127);
        zone.filterEnvIntensity = FloatToInt(static_cast<float>(ts(90)) * kRolandDepthScale);
        AHDSRValues filter;
        RolandEnvToAHDSR(bytes, static_cast<int32_t>(T + 82), kRolandZoneUnit, filter);
        zone.filterAttack = filter.attack;
        zone.filterDecay = filter.decay;
        zone.filterSustain = filter.sustain;
        zone.filterRelease = filter.release;
        zone.filterFlex = 1;
        const int32_t levels[4] = { t(82), t(83), t(84), t(85) };
        const float times[4] = { ToTime(t(86), kRolandZoneTimeCode), ToTime(t(87), kRolandZoneTimeCode),
            ToTime(t(88), kRolandZoneTimeCode), ToTime(t(89), kRolandZoneTimeCode) };
        zone.SetEnvelope(rolZoneEnvelope(levels, times), CZantrelStruct::kFilterEnv);
        const float b = static_cast<float>(ts(79));
        // The factors are 1.5, 2 and 1.25 times kRolandDepthScale, so strong settings saturate: 40
        // under curve 2 gives about 161, clamped to 127.
        switch (t(78)) {
        case 1: zone.velToFilter = ClampInt(FloatToInt(b * 3.0238094f), -127, 127); break;
        case 2: zone.velToFilter = ClampInt(FloatToInt(b * 4.031746f), -127, 127); break;
        case 3: zone.velToFilter = ClampInt(FloatToInt(b * 2.5198412f), -127, 127); break;
        default: zone.velToFilter = 0; break;
        }
    }

    // 19. LFO 1.
    static constexpr int32_t kWaves[] = { 0, 1, 4, 8, 3, 6 };
    // Maps the tone's wave number to the model's, for example 2 to 4. Numbers from 6 up fall back
    // to 1, which also keeps the index inside the table.
    zone.lfo1.waveform = t(112) < 6 ? kWaves[t(112)] : 1;
    zone.lfo1.frequency = ToLFOTime(t(113), kRolandZoneTimeCode);
    // The depth is read unsigned, unlike the filter and velocity depths that share this scale.
    LfoDepth(zone.lfo1) = FloatToInt(static_cast<float>(t(118)) * kRolandDepthScale);
    zone.lfo1.on = 1;
    zone.lfo1.delay = static_cast<float>(t(115));
    zone.lfo1.retrigger = t(114);

    // 20. Modulation.
    SetRolandMods(zone, bytes, P, T, R);
    return 2;
}

int32_t AddRolandSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const RolandZoneRef& ref)
{
    // On the heap: the model is large (its routing and table arrays).
    auto zone = std::make_unique<CZantrelStruct>();
    // On failure nothing reaches the writer, and the half-open zone is released with its pointer.
    if (GetRolandParams(*zone, bytes, waveMap, ref) != 2)
        return 1;
    writer.AddSample(*zone);
    return 2;
}

} // namespace morvex
