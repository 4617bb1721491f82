/*
 * Fills one zone model from its 241-byte record, its own group record and the first group record.
 * GetNNXTParams checks that the three records fit before it stores anything, so a result of 1
 * leaves the model as it came. The numbered steps depend on their order: the round-robin search
 * compares against the ranges of step 2, the pitch envelope may copy the filter envelope, and step
 * 14 overrides mono and glide values of step 5. SetReasonMods then adds the routings, and Finalize
 * comes last.
 */
#include "sampleimport/formats/nnxt/nnxt_zone.h"

#include "sampleimport/formats/nnxt/reason_patch.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvex {
namespace {

constexpr int32_t kNNXTWavType = 198;
constexpr int32_t kNNXTDecayCode = kNNXTCode | kTimeVariantFlag;
// Targets beyond the named ones: the pitch envelope's and the filter
// envelope's decay.
constexpr int32_t kNNXTTargetPitchEnvDecay = 12;
constexpr int32_t kNNXTTargetFilterEnvDecay = 9;
constexpr int32_t kNNXTSourceLfo1 = 7;
constexpr int32_t kNNXTSourceLfo2 = 8;
// Most NN-XT amounts run -1000 .. 1000.
constexpr RoutingScale kNNXTScale1000 { -1000, 2001 };

int32_t nnxtValue(const ByteArray& bytes, int64_t at) { return GetFourMotorola(bytes, at); }
// A negative position reads as 0; the upper end is not tested here, so the record must have passed
// nnxtFits first.
int32_t nnxtByte(const ByteArray& bytes, int64_t at) { return at >= 0 ? bytes[static_cast<uint64_t>(at)] : 0; }
int32_t nnxtSigned(const ByteArray& bytes, int64_t at) { return SignedByte(static_cast<uint8_t>(nnxtByte(bytes, at))); }

bool nnxtFits(const ByteArray& bytes, int64_t at, int64_t length)
{
    return at >= 0 && length >= 0 && static_cast<uint64_t>(at) + static_cast<uint64_t>(length) <= bytes.size();
}

void nnxtMerge(CZantrelStruct& zone, int32_t source, int32_t target, RoutingScale scale, int32_t amount)
{
    zone.MergeMod(MakeZoneRouting(target, source, scale, amount));
}

// Absolute cents (6900 = 440 Hz) in hertz.
float nnxtCentsToHz(int32_t cents)
{
    // The factor is 1/1200, one octave per 1200 cents: 6900 gives 440 Hz and 8100 gives 880 Hz.
    // Subtracting in 64 bits avoids an overflow near the 32-bit minimum.
    return 440.0f * std::pow(2.0f, static_cast<float>(static_cast<int64_t>(cents) - 6900) * 0.00083333335f);
}

// A delay, attack or hold time; 0 when its flag byte says so.
float nnxtFlaggedTime(const ByteArray& bytes, int64_t at)
{
    return nnxtByte(bytes, at + 4) == 1 ? 0.0f : ToTime(nnxtValue(bytes, at), kNNXTCode);
}

int32_t nnxtScaled(int32_t value, float factor) { return FloatToInt(static_cast<float>(value) * factor); }

} // namespace

// Does not check the record's size, so the caller must have made sure that 241 bytes fit at Z.
// Stored amounts of 0 add no routing.
int32_t SetReasonMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t Z)
{
    const auto v = [&](int32_t n) { return nnxtValue(bytes, Z + n); };
    const auto b = [&](int32_t n) { return nnxtByte(bytes, Z + n); };

    // 1. LFO 1 depths for pitch, cutoff and volume.
    const int32_t depths[3] = { v(104), v(108), v(112) };
    const int32_t depthTargets[3] = { kTargetPitch, kTargetFilterCutoff, kTargetVolume };
    const RoutingScale depthScales[3] = { kScale2400, kNNXTScale1000, kNNXTScale1000 };

    // 2. Modulation-wheel rows.
    bool viaMade = false;
    // Flags lie one byte apart and amounts four: row 80 has its flag at byte 80 and its amount at
    // value 36, row 85 at byte 85 and value 56. A row needs both a flag of 1 and a non-zero
    // amount.
    const auto rowOn = [&](int32_t row) { return b(row) == 1 && v(36 + 4 * (row - 80)) != 0; };
    if (rowOn(80))
        nnxtMerge(zone, kSourceModWheel, kTargetFilterCutoff, kNNXTScale1000, v(36));
    if (rowOn(81))
        nnxtMerge(zone, kSourceModWheel, kNNXTTargetPitchEnvDecay, kNNXTScale1000, v(40));
    if (rowOn(82)) {
        for (int i = 0; i < 3; ++i) {
            if (depths[i] == 0)
                continue;
            // Row 82 scales the LFO 1 depths, so the routing's own amount is 0 and the wheel's
            // share goes into the via part: row amount 500 with depth 800 gives 500 * 800 * 0.001
            // = 400.
            CMod m = MakeZoneRouting(depthTargets[i], kNNXTSourceLfo1, kNNXTScale1000, 0);
            SetRoutingVia(m, kSourceModWheel, depthScales[i],
                FloatToInt(static_cast<float>(v(44)) * static_cast<float>(depths[i]) * 0.001f));
            zone.MergeMod(m);
            viaMade = true;
        }
    }
    if (rowOn(84))
        nnxtMerge(zone, kSourceModWheel, kTargetVolume, kNNXTScale1000, v(52));
    if (rowOn(85))
        nnxtMerge(zone, kSourceModWheel, kTargetLfoFrequency, kNNXTScale1000, v(56));

    // 3. Direct LFO 1 depths when the wheel does not scale them.
    if (!viaMade) {
        // Once row 82 has made a routing it has covered the non-zero depths, so adding them here
        // as well would apply LFO 1 twice.
        for (int i = 0; i < 3; ++i)
            if (depths[i] != 0)
                nnxtMerge(zone, kNNXTSourceLfo1, depthTargets[i], depthScales[i], depths[i]);
    }

    // 4. Velocity routings (velocity to cutoff and to volume are plain fields).
    if (v(64) != 0)
        nnxtMerge(zone, kSourceVelocity, kNNXTTargetPitchEnvDecay, kNNXTScale1000, v(64));
    if (v(72) != 0)
        nnxtMerge(zone, kSourceVelocity, kTargetEnvAttackBase, kNNXTScale1000, v(72));
    if (v(76) != 0)
        nnxtMerge(zone, kSourceVelocity, kTargetPlayPosition, kNNXTScale1000, v(76));

    // 5. Filter key follow; 100 is the neutral setting.
    const int32_t follow = v(193);
    if (follow != 100 && follow != 0)
        nnxtMerge(zone, kSourceKeyPosition, kTargetFilterCutoff, kScale127, nnxtScaled(follow, 0.10583334f));

    // 6. Key position to the envelope decays.
    if (v(161) != 0)
        nnxtMerge(zone, kSourceKeyPosition, kNNXTTargetFilterEnvDecay, kNNXTScale1000, v(161));
    if (v(224) != 0)
        nnxtMerge(zone, kSourceKeyPosition, kTargetEnvDecayBase, kNNXTScale1000, v(224));

    // 7. LFO 2 depths.
    if (v(126) != 0)
        nnxtMerge(zone, kNNXTSourceLfo2, kTargetPitch, kScale2400, v(126));
    if (v(130) != 0)
        nnxtMerge(zone, kNNXTSourceLfo2, kTargetPan, kNNXTScale1000, v(130));
    return 2;
}

int32_t GetNNXTParams(CZantrelStruct& zone, const ByteArray& bytes, const NNXTZoneRef& ref)
{
    const int64_t Z = ref.zonePos;
    if (!nnxtFits(bytes, Z, kNNXTZoneBytes))
        return 1;
    const auto v = [&](int32_t n) { return nnxtValue(bytes, Z + n); };
    const auto b = [&](int32_t n) { return nnxtByte(bytes, Z + n); };
    const auto s16 = [&](int32_t n) { return GetTwoMotorolaSigned(bytes, Z + n); };
    // Taken as unsigned, so a number with the top bit set points far behind the data and fails the
    // check below instead of pointing in front of the table. The position is computed in 64 bits
    // for the same reason.
    const int64_t groupNumber = static_cast<uint32_t>(v(0));
    const int64_t G = ref.groupTablePos + groupNumber * ref.groupRecordSize;
    const int64_t G0 = ref.groupTablePos;
    if (!nnxtFits(bytes, G, kNNXTGroupBytesRead) || !nnxtFits(bytes, G0, kNNXTGroupBytesRead))
        return 1;
    const auto g = [&](int32_t n) { return nnxtByte(bytes, G + n); };
    const auto g0 = [&](int32_t n) { return nnxtByte(bytes, G0 + n); };
    CWAVFileInfo& s = zone.sample;

    // 1. Sample.
    zone.sampleFile = ref.samplePath;
    // The file's kind is the written path's: the reader may answer another
    // code for a sample it cannot open.
    const int32_t type = GetFileTypeCode(ref.samplePath);
    int32_t readType = type;
    ReadWAVFileInfo(ref.samplePath, s, readType);
    // The read has to stay in front of these lines, because the patch's own values replace what
    // the reader may have stored in the sample fields.
    s.csoIndex = ref.waveMapIndex;
    s.name = ref.sampleName;

    // 2. Ranges, tuning and sample points.
    s.lowKey = b(4);
    s.highKey = b(5);
    const int32_t lowVelocity = b(6);
    // A low velocity of 1 becomes 0, so a zone from 1 up also takes in velocity 0.
    s.lowVelocity = lowVelocity <= 1 ? 0 : (lowVelocity > 127 ? 127 : lowVelocity);
    s.highVelocity = b(7);
    s.rootKey = b(8);
    int32_t cents = s16(9);
    s.sampleStart = v(11);
    s.sampleEnd = v(15);
    s.loopStart = v(19);
    s.loopEnd = v(23);

    // 3. Loop mode; a WAV sample's loop end is inclusive.
    static constexpr int32_t kLoopCounts[5] = { 0, 1, 1, 1, 0 };
    // Indexed by byte 31, together with kLoopCounts. Codes 0 and 4 have a loop count of 0, yet 4
    // has a mode of its own. A code above 4 leaves count, mode and flag as they stand after the
    // read.
    static constexpr int32_t kLoopModes[5] = { 0, 2, 6, 3, 7 };
    const int32_t loop = b(31);
    if (loop <= 4) {
        s.loopCount = kLoopCounts[loop];
        s.loopMode = kLoopModes[loop];
        s.loopFlag = s.loopCount;
    }
    if (s.loopCount == 1 && type == kNNXTWavType)
        s.loopEnd -= 1;

    // 4. Round robin among the overlapping alternating zones of the group.
    if (b(35) == 1) {
        int32_t entriesPos = 0, entryWidth = 0, entryCount = 0, recordsPos = 0, recordCount = 0, endPos = 0;
        std::vector<int32_t> smallRecords;
        GetReasonBasics(bytes, entriesPos, entryWidth, entryCount, recordsPos, recordCount, endPos, smallRecords);
        // One plus the number of matching zones in front of this one in the table: the third of
        // three alternating zones gets 3.
        int32_t position = 1;
        bool matched = false;
        for (int32_t i = 0; i < recordCount; ++i) {
            const int64_t R = static_cast<int64_t>(recordsPos) + static_cast<int64_t>(i) * kNNXTZoneBytes;
            if (!nnxtFits(bytes, R, kNNXTZoneBytes))
                break;
            // The zone recognises itself by position, so ref.zonePos must rest on the same table
            // start as recordsPos; otherwise it would count itself as a partner.
            if (R == Z)
                continue;
            if (nnxtValue(bytes, R) != v(0) || nnxtByte(bytes, R + 35) != 1)
                continue;
            // Two ranges overlap unless one ends before the other starts: keys 36 to 48 and 48 to
            // 60 share key 48 and match, 36 to 47 and 48 to 60 do not. The velocities have to
            // overlap as well.
            if (nnxtByte(bytes, R + 5) < s.lowKey || nnxtByte(bytes, R + 4) > s.highKey
                || nnxtByte(bytes, R + 7) < s.lowVelocity || nnxtByte(bytes, R + 6) > s.highVelocity)
                continue;
            matched = true;
            if (R < Z)
                ++position;
        }
        if (matched) {
            zone.cycleClass = position;
            zone.ctlLow = 0;
            zone.ctlHigh = 64;
        }
    }

    // 5. Group.
    zone.exclusiveClass = static_cast<int32_t>(groupNumber);
    zone.maxVoices = g(0);
    if (zone.maxVoices == 1)
        zone.monoMode = g(1) == 46 ? 2 : 1;
    zone.glideTime = static_cast<float>(g(2));
    if (zone.glideTime > 0.0f) {
        zone.glideOn = 1;
        zone.glideMode = 0;
    }

    // 6. Key fades.
    const int32_t fadeIn = nnxtSigned(bytes, Z + 33);
    const int32_t fadeOut = nnxtSigned(bytes, Z + 34);
    // Fades are stored as a distance from the edge of the range: low key 36 with a fade-in key of
    // 40 gives 4.
    if (fadeIn > s.lowKey)
        zone.fadeLowKey = fadeIn - s.lowKey;
    // A fade-out key of 0 means no fade; without the first test a high key of 72 would get a fade
    // of 72 keys.
    if (fadeOut > 0 && fadeOut < s.highKey)
        zone.fadeHighKey = s.highKey - fadeOut;

    // 7. Pitch.
    zone.bendUp = zone.bendDown = static_cast<float>(b(173));
    // Octaves at 174 and semitones at 175 are both signed: octave -1 with 3 semitones gives -9.
    s.coarseTune = s16(175) + 12 * nnxtSigned(bytes, Z + 174);
    cents += s16(177);
    s.fineTune = cents;
    zone.keyTrackingPercent = s16(181);
    zone.keyTracking = ClampInt(s16(181), 0, 1);

    // 8. Filter and its envelope.
    zone.filterOn = b(183);
    if (zone.filterOn == 1) {
        const float cutoff = nnxtCentsToHz(v(184));
        zone.filterCutoff = FloatToInt(cutoff);
        // Turning the filter off does not leave the block: the remaining filter and envelope
        // fields are still filled, and step 9 may copy the envelope from them.
        if (cutoff >= 20000.0f)
            zone.filterOn = 0;
        zone.filterResonance = nnxtScaled(v(188), 0.127f);
        // Codes 60 and 61 differ just in the pole count. An unlisted code gets 2 poles and keeps
        // the model's filter type.
        switch (b(192)) {
        case 60: zone.filterPoles = 4; zone.filterType = 0; break;
        case 61: zone.filterPoles = 2; zone.filterType = 0; break;
        case 62: zone.filterPoles = 2; zone.filterType = 2; break;
        case 63: zone.filterPoles = 2; zone.filterType = 1; break;
        case 64: zone.filterPoles = 2; zone.filterType = 3; break;
        case 65: zone.filterPoles = 1; zone.filterType = 0; break;
        default: zone.filterPoles = 2; break;
        }
        zone.filterEnvOn = v(165) != 0 ? 1 : 0;
        if (zone.filterEnvOn == 1) {
            zone.filterEnvIntensity = nnxtScaled(v(165), 0.127f);
            zone.filterDelay = nnxtFlaggedTime(bytes, Z + 134);
            zone.filterAttack = nnxtFlaggedTime(bytes, Z + 139);
            zone.filterHold = nnxtFlaggedTime(bytes, Z + 144);
            zone.filterDecay = ToTime(v(149), kNNXTDecayCode);
            zone.filterSustain = nnxtScaled(v(153), 0.127f);
            zone.filterRelease = ToTime(v(157), kNNXTDecayCode);
        }
        zone.filterRetrigger = AbsInt(46 - g0(1));
        // The factor 2.1 can leave the range, hence the clamp: 1000 scales to 127, then to about
        // 266, and is held to 127.
        zone.velToFilter = ClampInt(FloatToInt(static_cast<float>(nnxtScaled(v(60), 0.127f)) * 2.1f), -127, 127);
    }

    // 9. Pitch envelope, sharing the filter envelope's times when it has them.
    zone.pitchEnvOn = ClampInt(v(169), 0, 1);
    if (zone.pitchEnvOn == 1) {
        zone.pitchEnvIntensity = v(169);
        // Both branches give the same values, since both come from bytes 134 to 160. The second is
        // needed when the filter or its envelope is off and the filter fields were not filled.
        if (zone.filterEnvOn == 1) {
            zone.pitchDelay = zone.filterDelay;
            zone.pitchAttack = zone.filterAttack;
            zone.pitchHold = zone.filterHold;
            zone.pitchDecay = zone.filterDecay;
            zone.pitchSustain = zone.filterSustain;
            zone.pitchRelease = zone.filterRelease;
        } else {
            zone.pitchDelay = nnxtFlaggedTime(bytes, Z + 134);
            zone.pitchAttack = nnxtFlaggedTime(bytes, Z + 139);
            zone.pitchHold = nnxtFlaggedTime(bytes, Z + 144);
            zone.pitchDecay = ToTime(v(149), kNNXTDecayCode);
            zone.pitchSustain = nnxtScaled(v(153), 0.127f);
            zone.pitchRelease = ToTime(v(157), kNNXTDecayCode);
        }
    }

    // 10. Level and pan. Levels below the scale's floor are the floor: the
    // root of a negative base has no value.
    const int32_t level = v(228);
    if (level < 0) {
        // A level of -1440 gives base 0 and a volume of -96; -720 gives base 0.5 and about -19.6.
        const float base = static_cast<float>(std::max(level, -1440) + 1440) / 1440.0f;
        zone.zoneVolume = 96.0f * std::pow(base, 0.33f) - 96.0f;
    } else {
        zone.zoneVolume = static_cast<float>(level) * 0.014184397f;
    }
    zone.pan = nnxtScaled(v(232), 0.127f);
    zone.velToVolume = nnxtScaled(v(68), 0.127f);

    // 11. Amplitude envelope; sustain held to the level range.
    zone.ampEnvOn = 1;
    zone.ampDelay = nnxtFlaggedTime(bytes, Z + 197);
    zone.ampAttack = nnxtFlaggedTime(bytes, Z + 202);
    zone.ampHold = nnxtFlaggedTime(bytes, Z + 207);
    zone.ampDecay = ToTime(v(212), kNNXTDecayCode);
    // Clamping at 0 keeps the share at 1 or less. The cube below bends it: 0 gives 127, -720 gives
    // 127 * 0.125 = 15.875 before the conversion to an integer.
    const float sustain = static_cast<float>(ClampInt(v(216), -1440, 0) + 1440) / 1440.0f;
    zone.ampSustain = FloatToInt(127.0f * sustain * sustain * sustain);
    zone.ampRelease = ToTime(v(220), kNNXTDecayCode);
    zone.ampRetrigger = AbsInt(46 - g0(1));

    // 12. LFO 1.
    zone.lfo1.frequency = nnxtCentsToHz(b(116) == 87 ? GetFourMotorola(bytes, G + 3) : v(93));
    // The stored delay is an exponent in steps of 1/1200: 0 gives 1, 1200 gives 2, -1200 gives
    // 0.5. A flag other than 0 leaves the model's delay alone.
    if (b(102) == 0)
        zone.lfo1.delay = std::pow(2.0f, static_cast<float>(v(98)) / 1200.0f);
    const int32_t wave = b(103);
    zone.lfo1.waveform = wave >= 101 && wave <= 106 ? LFOTypes(wave - 101, kNNXTCode) : 1;
    if (b(116) == 88)
        SetSyncedLFORate(zone, b(97), 0, kNNXTCode);

    // 13. LFO 2.
    zone.lfo2.frequency = nnxtCentsToHz(v(117));
    if (b(125) == 0)
        zone.lfo2.delay = std::pow(2.0f, static_cast<float>(v(121)) / 1200.0f);
    zone.lfo2.waveform = 1;

    // 14. Mono and glide from the first group.
    if (g0(0) == 1)
        zone.monoMode = AbsInt(g0(1) - 47) + 1;
    // Replaces the glide values of step 5. With byte 1 at 47, glideMode becomes 2 and a monoMode
    // of 1 is raised to 2; with 46, glideMode is 0. A glide byte of 5 gives a time of 100.
    if (g0(2) != 0) {
        zone.glideOn = 1;
        zone.glideMode = 2 * AbsInt(g0(1) - 46);
        if (zone.glideMode == 2 && zone.monoMode == 1)
            zone.monoMode = 2;
        zone.glideTime = static_cast<float>(20 * g0(2));
    }

    // 15. Modulation, then the model's own clean-up.
    SetReasonMods(zone, bytes, Z);
    zone.Finalize();
    return 2;
}

int32_t CollectNNXTSample(NNXTZoneList& zones, const ByteArray& bytes, const NNXTZoneRef& ref)
{
    return CollectZone(zones, [&](CZantrelStruct& zone) { return GetNNXTParams(zone, bytes, ref); });
}

} // namespace morvex
