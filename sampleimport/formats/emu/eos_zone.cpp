/*
 * Reads one voice record and one of its sample zones from a big-endian EOS bank and fills a zone
 * model for the writer. Control runs from AddEmuVoiceSample into GetEmuVoiceParams, which checks
 * that both records fit, finds the sample chunk and its written file, and sets keys, loop,
 * envelopes and filter. SetEOSMods then turns the patch cords into routings and may change
 * switches the filter section set, so it has to run after it. The wave map must be filled
 * beforehand, because a zone whose sample has no written file is refused.
 */
#include "sampleimport/formats/emu/eos_zone.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/samples/envelope_reduction.h"
#include "sampleimport/samples/header_fields.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace morvex {
namespace {

constexpr int32_t kEOSCode = 210;
constexpr int32_t kEOSCrossfadeDestination = 66;
constexpr int32_t kEOSFirstCordAmount = 168;
constexpr int32_t kEOSLastCordAmount = 191;

int32_t eosByte(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u8(bytes, at)); }

bool eosVelocitySource(int32_t source) { return source >= 10 && source <= 12; }
bool eosFilterEnvelopeSource(int32_t source) { return source >= 80 && source <= 82; }

} // namespace

int32_t SetEOSMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t voice)
{
    const auto v = [&](int64_t n) { return eosByte(bytes, voice + n); };
    // No size check is made here: the cords reach up to voice byte 283, so the caller must have
    // proved that the whole voice record fits, as GetEmuVoiceParams does.
    for (int32_t k = 0; k < kEOSCords; ++k) {
        const int64_t cord = kEOSFirstCord + 4 * int64_t { k };
        const int32_t source = v(cord);
        const int32_t destination = v(cord + 1);
        int32_t f = emu::s8(bytes, voice + cord + 2);
        if (source == 0 || destination == 0 || f == 0)
            continue;
        // After doubling, a signed byte can reach 254 or -256. Routings take that full value and
        // the direct amounts the clamped one: source 81 with amount 100 gives f = 200 and direct =
        // 127.
        if (source == 11 || source == 73 || source == 81 || source == 89)
            f *= 2;
        // The zone's direct amounts run on -127..127; a doubled amount
        // would pass them.
        const int32_t direct = ClampInt(f, -127, 127);

        // 1. Velocity and filter envelope straight into the zone's amounts.
        if (eosVelocitySource(source) && destination == 56) {
            zone.velToFilter = direct;
            continue;
        }
        if (eosVelocitySource(source) && destination == 64) {
            zone.velToVolume = direct;
            continue;
        }
        // GetEmuVoiceParams clears filterEnvOn before the cords are walked, so a cord of this kind
        // switches it on. The filter goes on with it, even when the voice's filter type had left
        // it off.
        if (eosFilterEnvelopeSource(source) && destination == 56) {
            zone.filterEnvIntensity = direct;
            zone.filterEnvOn = 1;
            zone.filterOn = 1;
            continue;
        }

        // 2. The amplitude crossfade: a volume window over the voice's keys.
        if (destination == kEOSCrossfadeDestination) {
            CMod m = MakeZoneRouting(kTargetVolume, MapModSource(source, kEOSCode), kScale127, f);
            // Bytes 20 and 23 bound the key window, 21 and 22 are its fades: 36, 4, 6, 72 give an
            // inner part from 40 to 66. Where the fades overlap, as in 60, 20, 20, 90, the end 70
            // is raised to the start 80 so that the window is not inverted.
            const int32_t from = MinInt(v(20) + v(21), 127);
            const int32_t to = MaxInt(v(23) - v(22), from);
            SetRoutingWindow(m, from, to, v(21), v(22));
            zone.MergeMod(m);
            continue;
        }

        // 3. Plain cords through the maps.
        if (destination < kEOSFirstCordAmount) {
            const int32_t mappedSource = MapModSource(source, kEOSCode);
            const int32_t target = MapModTarget(destination, kEOSCode);
            if (mappedSource > 0 && target > 0)
                zone.MergeMod(MakeZoneRouting(target, mappedSource, kScale127, f));
            continue;
        }

        // 4. A cord on the amount of an LFO-to-pitch cord: the wheel on the
        // depth of that LFO.
        if (destination <= kEOSLastCordAmount) {
            // Destination 170 means cord 2, whose bytes start at 188 + 8 = 196. They are read
            // straight from the bank, so that cord may come earlier or later in the loop.
            const int64_t other = kEOSFirstCord + 4 * int64_t { destination - kEOSFirstCordAmount };
            if (v(other + 1) != 48)
                continue;
            const int32_t otherSource = v(other);
            if (otherSource == 96 || otherSource == 97)
                zone.MergeMod(MakeZoneRouting(kTargetLfo1Depth, kSourceModWheel, kScale127, f));
            else if (otherSource == 104 || otherSource == 105)
                zone.MergeMod(MakeZoneRouting(kTargetLfo2Depth, kSourceModWheel, kScale127, f));
        }
    }
    return 2;
}

CEnv EOSFlexEnvelope(const ByteArray& bytes, int64_t at)
{
    CEnv env;
    // Pair i gives the time of segment i and the level of point i + 1, so six pairs make seven
    // points. Sustain point 4 holds the fourth pair's level, which leaves the last two pairs for
    // the release.
    env.loopIndex = 4;
    env.endIndex = 6;
    env.levels[0] = 0;
    int32_t previous = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t rate = eosByte(bytes, at + 2 * i);
        const int32_t level = eosByte(bytes, at + 2 * i + 1);
        env.levels[static_cast<std::size_t>(i + 1)] = level;
        // The previous level is carried along because time follows distance: after a level of 127,
        // a level of 100 moves 27 steps and takes 27/127 of its rate's time.
        env.times[static_cast<std::size_t>(i)] = ScaleEmuSegmentTime(ToTime(rate, kEOSCode),
            static_cast<float>(previous), static_cast<float>(level));
        previous = level;
    }
    return env;
}

int32_t GetEmuVoiceParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const EOSZoneRef& ref, int64_t& sampleChunk)
{
    sampleChunk = 0;
    if (!emu::fits(bytes, ref.voice, kEOSVoiceBytes) || !emu::fits(bytes, ref.zone, kEOSZoneBytes))
        return 1;
    const int64_t V = ref.voice;
    const int64_t Z = ref.zone;
    const auto v = [&](int64_t n) { return eosByte(bytes, V + n); };
    const auto vs = [&](int64_t n) { return emu::s8(bytes, V + n); };
    const auto z = [&](int64_t n) { return eosByte(bytes, Z + n); };
    const auto zs = [&](int64_t n) { return emu::s8(bytes, Z + n); };

    // 1. The sample: its chunk and its written file.
    const int32_t number = emu::s16be(bytes, Z + 8);
    sampleChunk = GetEOSPtr(bytes, static_cast<int16_t>(number), u"E3S1");
    if (sampleChunk <= 0)
        return 1;
    const int64_t S = sampleChunk;
    zone.sampleFile = waveMap.Get(number, CWaveMap::kName);
    CWAVFileInfo& s = zone.sample;
    s.name = waveMap.Get(number, CWaveMap::kName2);
    s.csoIndex = waveMap.GetValue(number);
    // A zone needs a file to play. Name and index are already set at this point, so a caller must
    // discard the zone when it gets 1.
    if (zone.sampleFile.empty())
        return 1;

    // 2, 3. Channels, keys, velocities, root.
    const int32_t mode = eosByte(bytes, S + 68);
    if (ClassifyHighNibble(static_cast<uint8_t>(mode)) == 3)
        s.channels = 2;
    s.lowKey = ref.lowKey;
    s.highKey = ref.highKey;
    s.lowVelocity = ref.lowVelocity;
    s.highVelocity = ref.highVelocity;
    if (v(36) == 1)
        zone.keyTracking = 0;
    s.rootKey = z(12);

    // 4, 5. Tuning and volume.
    s.SetTuneCents(GetEOSTuning(bytes, V, Z));
    // Voice byte 2 picks the source of the volume: 0 or 1 takes the voice's byte 52, a larger
    // value the zone's own byte 13. Both are signed.
    zone.zoneVolume = static_cast<float>(ClampInt(v(2) <= 1 ? vs(52) : zs(13), -96, 12));

    // 6, 7, 8. Loop, pan, sample points.
    const int32_t looped = mode & 1;
    s.loopFlag = looped;
    s.loopCount = looped;
    if (looped != 0)
        s.loopMode = 2;
    zone.pan = ClampInt(2 * (zs(14) + vs(53)), -127, 127);
    int32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    GetEmuLoopPoints(bytes, S, start, end, loopStart, loopEnd);
    // Saturated: a damaged header's points near the 32-bit limit would
    // overflow the sum (and the offset alone can pass the limit).
    const float startProduct = static_cast<float>(end) * 0.007874016f * static_cast<float>(v(31));
    const int64_t startOffset = startProduct >= -2147483648.0f && startProduct < 2147483648.0f
        ? FloatToInt(startProduct)
        : static_cast<int64_t>(startProduct);
    s.sampleStart = static_cast<int32_t>(std::clamp<int64_t>(startOffset + start, std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
    s.sampleEnd = end;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;

    // 9. Mono.
    if (v(37) == 8)
        zone.monoMode = 2;
    else if (v(37) != 0)
        zone.monoMode = 1;

    // 10. Amplitude envelope.
    AHDSRValues amp;
    // The same bytes are read twice, once as plain AHDSR values and once as the flexible envelope.
    // The voice's three envelopes lie 14 bytes apart, at 108, 122 and 136.
    GetEmuEnvelopeTimes(bytes, static_cast<int32_t>(V + 108), kEOSCode, amp);
    zone.ampAttack = amp.attack;
    zone.ampHold = amp.hold;
    zone.ampDecay = amp.decay;
    zone.ampSustain = amp.sustain;
    zone.ampRelease = amp.release;
    zone.ampFlex = 1;
    zone.SetEnvelope(EOSFlexEnvelope(bytes, V + 108), CZantrelStruct::kVolumeEnv);

    // 11. Filter.
    zone.filterEnvOn = 0;
    const int32_t type = v(56);
    if (type >= 32) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        // Filter types come in groups of eight: 0 to 2 give filterType 0, 8 and 9 give 1, 16 and
        // 17 give 2. A type not listed in the switch keeps the model's pole count.
        zone.filterType = FloatToInt(static_cast<float>(type) * 0.125f);
        switch (type) {
        case 0: zone.filterPoles = 4; break;
        case 1: zone.filterPoles = 2; break;
        case 2: zone.filterPoles = 6; break;
        case 8: zone.filterPoles = 2; break;
        case 9: zone.filterPoles = 4; break;
        case 16: zone.filterPoles = 2; break;
        case 17: zone.filterPoles = 4; break;
        default: break;
        }
        zone.filterCutoff = LookupEOSCutoff(static_cast<uint8_t>(v(58)));
        zone.filterResonance = v(59);
        AHDSRValues filter;
        GetEmuEnvelopeTimes(bytes, static_cast<int32_t>(V + 122), kEOSCode, filter);
        zone.filterAttack = filter.attack;
        zone.filterDecay = filter.decay;
        zone.filterSustain = filter.sustain;
        zone.filterRelease = filter.release;
        zone.filterFlex = 1;
        zone.SetEnvelope(EOSFlexEnvelope(bytes, V + 122), CZantrelStruct::kFilterEnv);
    }

    // 12. The auxiliary envelope drives the pitch envelope.
    AHDSRValues aux;
    GetEmuEnvelopeTimes(bytes, static_cast<int32_t>(V + 136), kEOSCode, aux);
    zone.pitchAttack = aux.attack;
    zone.pitchDecay = aux.decay;
    zone.pitchSustain = aux.sustain;
    zone.pitchRelease = aux.release;
    zone.pitchFlex = 1;
    zone.SetEnvelope(EOSFlexEnvelope(bytes, V + 136), CZantrelStruct::kPitchEnv);

    // 13. Patch cords.
    SetEOSMods(zone, bytes, V);
    zone.Finalize();
    return 2;
}

int32_t AddEmuVoiceSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const EOSZoneRef& ref)
{
    auto zone = std::make_unique<CZantrelStruct>();
    int64_t sampleChunk = 0;
    if (GetEmuVoiceParams(*zone, bytes, waveMap, ref, sampleChunk) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
