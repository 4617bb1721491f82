/*
 * Turns one dimension region of a Giga image into a sampler zone and passes it to the writer.
 * AddGigaSample starts from a new zone, lets GetGigaParams fill it from the image and the wave
 * map, then drops zones too quiet or too soft to keep. GetGigaParams ends by calling SetGigaMods,
 * which must come last because it reads velocity limits, envelope times and the filter switch
 * already stored in the zone. Fields early in the parameter list are read from its start, later
 * ones from a base moved by the list's shift. No state is kept between calls.
 */
#include "sampleimport/formats/giga/giga_zone.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

namespace morvex {
namespace {

// 127 / 1200: a depth in cents on the ±127 scale.
constexpr float kGigaCentsTo127 = 0.10583334f;
// The time value 0x80000000, which stands for 0.
constexpr int32_t kGigaZeroTime = INT32_MIN;
// As the second decay, this value means that the envelope holds at its sustain level. It must be
// tested before decoding, since DecodeGigaTime would make it about 166 million seconds.
constexpr int32_t kGigaHeldDecay = 0x7FFFFFFF;
// The parameters read from a dimension region reach up to this offset.
constexpr int64_t kGigaParamBytes = 204;

// Fields beyond the image read as 0 (the shared quiet readers).
bool gigaFits(const ByteArray& bytes, int64_t at, int64_t count) { return emu::fits(bytes, at, count); }
int32_t gigaU8(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u8(bytes, at)); }
// The cast to int16_t restores the sign, so 0xFFFF reads as -1, a value GetGigaParams tests for.
int32_t gigaS16(const ByteArray& bytes, int64_t at) { return static_cast<int16_t>(emu::u16le(bytes, at)); }
int32_t gigaS32(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u32le(bytes, at)); }

// ---- Velocity curves ----

struct GigaCurvePoint {
    // Points must be listed with rising velocities, because gigaDrawSegments only walks forward
    // through them.
    int32_t velocity;
    double value;
};

// Straight segments between the points; the first and last points are 0
// and 127.
void gigaDrawSegments(std::vector<double>& table, std::initializer_list<GigaCurvePoint> points)
{
    const GigaCurvePoint* p = points.begin();
    for (int32_t i = 0; i < 128; ++i) {
        // Moves on only while the next point lies strictly below i, so p and its successor enclose
        // i and p never has to go back.
        while (p + 1 < points.end() && (p + 1)->velocity < i)
            ++p;
        const GigaCurvePoint* q = p + 1 < points.end() ? p + 1 : p;
        // At a point's own velocity its value is taken exactly. Beyond the last point q equals p
        // and that value is held, so the division below never sees two equal velocities.
        if (i >= q->velocity || q == p) {
            table[static_cast<size_t>(i)] = i >= q->velocity ? q->value : p->value;
            continue;
        }
        // For code 1, velocity 24 lies between 16 (0.0921) and 32 (0.1711): t is 0.5 and the entry
        // 0.1316.
        const double t = double(i - p->velocity) / double(q->velocity - p->velocity);
        table[static_cast<size_t>(i)] = p->value + (q->value - p->value) * t;
    }
}

// An unknown code writes nothing, so the table keeps the zeros that FillVelocityCurve put there.
// The lift applied afterwards then gives one constant value for all velocities.
void gigaDrawnCurve(std::vector<double>& table, int32_t code)
{
    switch (code) {
    case 0:
        gigaDrawSegments(table, { { 0, 0.17567568 }, { 9, 0.21216217 }, { 10, 0.21621622 }, { 11, 0.22051598 },
                                    { 31, 0.3108108 }, { 32, 0.3108108 }, { 33, 0.31672296 }, { 63, 0.5 },
                                    { 64, 0.5 }, { 65, 0.5078125 }, { 125, 0.984375 }, { 126, 0.984375 },
                                    { 127, 1.0 } });
        break;
    // The hand-drawn curves, through their values at the telling
    // velocities; 2, 3 reach 1 at 110 and 4, 12, 13 at 101.
    case 1:
        gigaDrawSegments(table, { { 0, 0.1579 }, { 1, 0.1447 }, { 16, 0.0921 }, { 32, 0.1711 }, { 64, 0.3684 },
                                    { 96, 0.6447 }, { 112, 0.8198 }, { 127, 1.0 } });
        break;
    case 2:
    case 14:
        gigaDrawSegments(table, { { 0, 0.2895 }, { 1, 0.3026 }, { 16, 0.2763 }, { 32, 0.3553 }, { 64, 0.6053 },
                                    { 96, 0.8289 }, { 110, 1.0 }, { 127, 1.0 } });
        break;
    case 3:
        gigaDrawSegments(table, { { 0, 0.3289 }, { 1, 0.3421 }, { 16, 0.3947 }, { 32, 0.5395 }, { 64, 0.7632 },
                                    { 96, 0.8816 }, { 110, 1.0 }, { 127, 1.0 } });
        break;
    case 4:
        gigaDrawSegments(table, { { 0, 0.4474 }, { 1, 0.4605 }, { 16, 0.4725 }, { 32, 0.5395 }, { 64, 0.7368 },
                                    { 96, 0.9342 }, { 101, 1.0 }, { 127, 1.0 } });
        break;
    case 10:
        gigaDrawSegments(table, { { 0, 0.0 }, { 1, 0.0 }, { 16, 0.0921 }, { 32, 0.0921 }, { 64, 0.1842 },
                                    { 96, 0.2368 }, { 112, 0.3947 }, { 127, 1.0 } });
        break;
    case 11:
        gigaDrawSegments(table, { { 0, 0.1842 }, { 1, 0.1842 }, { 16, 0.2105 }, { 32, 0.2105 }, { 64, 0.2368 },
                                    { 96, 0.3289 }, { 112, 0.5132 }, { 127, 1.0 } });
        break;
    case 12:
        gigaDrawSegments(table, { { 0, 0.1447 }, { 1, 0.1447 }, { 16, 0.1974 }, { 32, 0.2237 }, { 64, 0.2895 },
                                    { 96, 0.8816 }, { 101, 1.0 }, { 127, 1.0 } });
        break;
    case 13:
        gigaDrawSegments(table, { { 0, 0.2763 }, { 1, 0.2895 }, { 16, 0.3026 }, { 32, 0.3289 }, { 64, 0.3816 },
                                    { 96, 0.8216 }, { 101, 1.0 }, { 127, 1.0 } });
        break;
    default:
        break;
    }
}

// ---- Routings ----

int32_t gigaDepth127(int32_t value) { return FloatToInt(static_cast<float>(value) * kGigaCentsTo127); }

// Takes the source before the target, while MakeZoneRouting wants the target first; keep the two
// orders apart when editing. The same scale and amount serve both the routing and its via
// controller.
void gigaMergeVia(CZantrelStruct& zone, int32_t source, int32_t target, int32_t via, RoutingScale scale, int32_t amount)
{
    CMod m = MakeZoneRouting(target, source, scale, amount);
    SetRoutingVia(m, via, scale, amount);
    zone.MergeMod(m);
}

// The three influences of an envelope controller's option byte: attack
// (bits 1-2), decay (3-4), release (5-6).
int32_t gigaInfluence(int32_t options, int32_t which) { return (options >> (1 + 2 * which)) & 3; }

} // namespace

float DecodeGigaTime(int32_t value)
{
    if (value == kGigaZeroTime)
        return 0.0f;
    return static_cast<float>(std::exp2(static_cast<double>(value) / (1200.0 * 65536.0)));
}

// Bytes 0 to 63 become 0 to 64 and bytes 64 to 127 become -1 to -64. The factor 64/63 stretches
// the first half so that both sides reach the same distance from the centre.
int32_t GigaPanByte(const ByteArray& bytes, int64_t index)
{
    const int32_t b = gigaU8(bytes, index);
    if (b >= 64)
        return 63 - b;
    return FloatToInt(static_cast<float>(b) * 1.0158731f);
}

// Refills the whole table, so a caller may reuse one vector for several curves. Codes 5 to 9 are
// straight lines from a floor up to 1; the other codes go to gigaDrawnCurve.
void FillVelocityCurve(std::vector<double>& table, int32_t code, int32_t lift)
{
    table.assign(128, 0.0);
    if (code >= 5 && code <= 9) {
        static constexpr float kFloors[] = { 0.0f, 40.0f / 127.0f, 60.0f / 127.0f, 80.0f / 127.0f, 100.0f / 127.0f };
        const float k = 1.0f / 127.0f;
        // The range test above keeps this index within the five floors. Code 6 picks 40/127, so
        // the line runs from 0.315 at velocity 0 to 1 at 127.
        const float b = kFloors[code - 5];
        const float rise = 1.0f - b;
        for (int32_t i = 0; i < 128; ++i) {
            const float step = static_cast<float>(i) * k;
            const float scaled = step * rise;
            const float entry = scaled + b;
            table[static_cast<size_t>(i)] = entry;
        }
    } else {
        gigaDrawnCurve(table, code);
    }
    // The lift closes a share of each entry's gap to 1: with a lift of 64, g is about 0.504 and an
    // entry of 0.5 rises to about 0.752. A lift of 0 leaves the curve alone, and entries of 1 stay
    // at 1.
    const double g = static_cast<float>(static_cast<float>(lift) * (1.0f / 127.0f));
    for (double& v : table)
        v = v + (1.0 - v) * g;
}

// `articulation` is the shifted base of the later parameters, not the start of the list. The zone
// must already hold its velocity range, amplitude times and filterOn, and its LFO switches must be
// cleared, since this code only turns LFOs on. The result is 2 in every case.
int32_t SetGigaMods(CZantrelStruct& zone, const ByteArray& image, int64_t articulation, int64_t shift)
{
    const auto art = [&](int64_t n) { return gigaU8(image, articulation + n); };
    const auto art16 = [&](int64_t n) { return gigaS16(image, articulation + n); };

    // 1. Attenuation controller and its crossfade.
    const int32_t attenuation = art(177);
    if (attenuation != 0) {
        const int32_t source = MapModSource(attenuation, kGigaCode);
        // Adding the shift back cancels the one inside `articulation`, giving offset 32 from the
        // true start of the list. The crossfade bytes lie before the part that moves.
        const int64_t fade = articulation + shift + 32;
        int32_t a = gigaU8(image, fade);
        int32_t e = gigaU8(image, fade + 1);
        int32_t s = gigaU8(image, fade + 2);
        int32_t d = gigaU8(image, fade + 3);
        CMod m = MakeZoneRouting(kTargetVolume, source, kScale127, 0);
        m.hasBreakpoints = 1;
        // Four zero bytes mean that no crossfade is stored; the limits then become 0 and 127, and
        // only in this case is the invert bit used. Stored bytes 20, 40, 100, 120 give a rise from
        // 20 to 40, a plateau up to 100 and a fall ending at 120, with breakpoints { 40, 100, 20,
        // 20 }.
        if (a != 0 || e != 0 || s != 0 || d != 0) {
            m.breakpoints = { e, s, e - a, d - s };
        } else {
            a = 0;
            e = s = d = 127;
            m.breakpoints = { 0, 0, 0, 127 };
            m.invert = static_cast<uint8_t>((art(176) >> 7) & 1);
        }
        const int32_t levels[CMod::kCurvePoints] = { 0, 0, 127, 127, 0, 0 };
        const int32_t positions[CMod::kCurvePoints] = { 0, a, e, s, d, 127 };
        const CMod::SlopePair half { 0.5f, 0.5f };
        const CMod::SlopePair slopes[CMod::kCurvePoints] = { half, half, half, half, half, half };
        SetModCurve(m, levels, positions, slopes);
        // For velocity the prepared routing m is dropped. The crossfade limits are intersected
        // with the range already in the zone, so they can narrow it but never widen it.
        if (source == kSourceVelocity) {
            // A velocity crossfade narrows the zone instead of routing.
            zone.sample.lowVelocity = MaxInt(a, zone.sample.lowVelocity);
            zone.sample.highVelocity = MinInt(d, zone.sample.highVelocity);
            zone.fadeLowVelo = d - s;
        } else if (source != kSourceNone) {
            int32_t table[CMod::kTableSize];
            for (int32_t i = 0; i < CMod::kTableSize; ++i) {
                if (i >= e && i <= s)
                    table[i] = 127;
                else if (i < a || i > d)
                    table[i] = 0;
                else if (i < e)
                    table[i] = (i - a) / (e - a) * 127;
                else
                    table[i] = 127 - (i - s) / (d - s) * 127;
            }
            SetModTable(m, table);
            m.useTable = 1;
            m.amount = 127;
            zone.MergeMod(m);
        }
    }

    // 2. Controllers on the envelopes' times: envelope 1 the amplitude,
    // envelope 2 the filter envelope.
    for (int32_t envelope = 0; envelope < 2; ++envelope) {
        const int32_t controller = art(108 + 2 * envelope);
        const int32_t options = art(109 + 2 * envelope);
        const int32_t source = controller != 0 ? MapModSource(controller, kGigaCode) : 0;
        if (source == kSourceNone)
            continue;
        const float envelopeTime = envelope == 0 ? zone.ampAttack : zone.ampRelease;
        for (int32_t which = 0; which < 3; ++which) {
            const int32_t c = gigaInfluence(options, which);
            if (c == 0)
                continue;
            // The target index runs through attack, decay and release of envelope 1, then the same
            // three of envelope 2. The factor spreads influences 1 to 3 over thirds of the 127
            // scale.
            CMod m = MakeZoneRouting(kTargetEnvAttackBase + which + 3 * envelope, source, kScale127,
                FloatToInt(static_cast<float>(c) * 42.333332f));
            int32_t table[CMod::kTableSize];
            for (int32_t i = 0; i < CMod::kTableSize; ++i)
                table[i] = (options & 1) != 0 ? 127 - (i / 127) * 20 * c : (i / 127) * 20 * c + 127 - 20 * c;
            SetModTable(m, table);
            m.useTable = 1;
            m.extraValue = static_cast<float>(c) * 0.3333f + envelopeTime;
            zone.MergeMod(m);
        }
    }

    // 3. LFO 3 to cutoff.
    bool lfo3Claimed = false;
    {
        const int32_t v = art16(142);
        const int32_t k = art(178) & 7;
        // LFO 3 counts as claimed even when the depth comes out as 0 and no routing is merged.
        // Section 4 is then skipped, so the claim must not move inside the amount test.
        if (v != 0 && k != 0) {
            const int32_t amount = gigaDepth127(v);
            if (amount != 0)
                zone.MergeMod(MakeZoneRouting(kTargetFilterCutoff, kSourceLfo3, kScale127, amount));
            zone.lfo3.on = 1;
            lfo3Claimed = true;
        }
        const int32_t w = art16(134);
        if (w != 0 && (k == 0 || k == 3 || k == 4)) {
            const int32_t amount = gigaDepth127(w);
            if (amount != 0 && k != 0)
                gigaMergeVia(zone, kSourceLfo3, kTargetFilterCutoff,
                    k == 3 ? kSourceModWheel : kSourceControllerBase + 4, kScale127, amount);
            zone.lfo3.on = 1;
            lfo3Claimed = true;
        }
    }

    // 4. LFO 2 to volume, when LFO 3 took no part.
    if (!lfo3Claimed) {
        const int32_t v = art16(78);
        // The low three bits select the depths: 0 uses only the fixed depth at 78, 1 and 2 only
        // the controlled depth at 86, 3 and 4 both. Odd values use the modulation wheel, even ones
        // controller 2. A stored depth of 1200 cents becomes 127.
        const int32_t k = art(179) & 7;
        if (v != 0 && (k == 0 || k == 3 || k == 4)) {
            const int32_t amount = gigaDepth127(v);
            if (amount != 0) {
                zone.MergeMod(MakeZoneRouting(kTargetVolume, kSourceLfo2, kScale127, amount));
                zone.lfo2.on = 1;
            }
        }
        const int32_t w = art16(86);
        if (k != 0 && w != 0 && k <= 4) {
            const int32_t amount = gigaDepth127(w);
            if (amount != 0) {
                gigaMergeVia(zone, kSourceLfo2, kTargetVolume,
                    (k == 1 || k == 3) ? kSourceModWheel : kSourceControllerBase + 2, kScale127, amount);
                zone.lfo2.on = 1;
            }
        }
    }

    // 5. LFO 1 to pitch.
    {
        const int32_t v = art16(82);
        // The same selection as for LFO 2, with channel pressure in place of controller 2. Depths
        // are doubled for the 2400 scale, so a stored 50 gives an amount of 100.
        const int32_t k = art(176) & 7;
        if (v != 0 && (k == 0 || k == 3 || k == 4)) {
            const int32_t amount = FloatToInt(static_cast<float>(v) * 2.0f);
            if (amount != 0) {
                zone.MergeMod(MakeZoneRouting(kTargetPitch, kSourceLfo1, kScale2400, amount));
                zone.lfo1.on = 1;
            }
        }
        const int32_t w = art16(90);
        if (art(176) != 0 && w != 0 && k >= 1 && k <= 4) {
            const int32_t amount = FloatToInt(static_cast<float>(w) * 2.0f);
            gigaMergeVia(zone, kSourceLfo1, kTargetPitch,
                (k == 1 || k == 3) ? kSourceModWheel : kSourceChannelPressure, kScale2400, amount);
            zone.lfo1.on = 1;
        }
    }

    // 6. Resonance controller.
    const int32_t filterBits = art(178);
    // Bit 6 enables the controller. Bit 5 is tested before bit 4 and wins when both are set; with
    // neither set, the controller is number 19.
    if ((filterBits & 0x40) != 0) {
        int32_t source = kSourceControllerBase + 19;
        if ((filterBits & 0x20) != 0)
            source = kSourceControllerBase + 81;
        else if ((filterBits & 0x10) != 0)
            source = kSourceControllerBase + 80;
        zone.MergeMod(MakeZoneRouting(kTargetFilterResonance, source, kScale127, 127));
    }

    // 7. Key tracking of the filter.
    const int32_t keyTrack = art(201);
    // Bit 7 enables tracking and the low seven bits count downwards: 0xC0 holds 64 and gives an
    // amount of 63. A low part of 127 would give 0, so no routing is made.
    if ((keyTrack & 0x80) != 0 && (keyTrack & 127) != 127)
        zone.MergeMod(MakeZoneRouting(kTargetFilterCutoff, kSourceKeyPosition, kScale127, 127 - (keyTrack & 127)));

    // 8, 9. Velocity responses.
    std::vector<double> curve;
    // The controller value 255 leaves the zone's velocity-to-volume table as it was.
    if (attenuation != 255) {
        FillVelocityCurve(curve, art(160), art(162));
        zone.SetVelVolumeTable(curve.data(), static_cast<int32_t>(curve.size()));
    }
    // Depends on filterOn having been set by GetGigaParams. The filter curve has no lift of its
    // own, hence the 0.
    if (zone.filterOn == 1) {
        FillVelocityCurve(curve, art(202), 0);
        zone.SetVelFilterTable(curve.data(), static_cast<int32_t>(curve.size()));
    }

    // 10. The amplitude envelope's controller once more, by its steps.
    const int32_t controller = art(108);
    const int32_t source = controller != 0 ? MapModSource(controller, kGigaCode) : 0;
    if (source != kSourceNone) {
        const int32_t options = art(109);
        for (int32_t which = 0; which < 3; ++which) {
            const int32_t c = gigaInfluence(options, which);
            if (c > 0)
                zone.MergeMod(MakeZoneRouting(kTargetEnvAttackBase + which, source, kScale127,
                    (options & 1) != 0 ? -c : c));
        }
    }
    return 2;
}

namespace {

// Level 0..1000 on 0..127.
int32_t gigaLevel(int32_t value) { return FloatToInt(static_cast<float>(value) * 0.127f); }

// GetGigaParams indexes all five lists with one counter, so their lengths must agree. A zone count
// of at least 1 also protects its division by that count.
bool gigaDimensionsAccepted(const GigaDimensionRegion& r)
{
    const size_t n = r.types.size();
    if (n > static_cast<size_t>(kGigaMaxDimensions) || r.splitCounts.size() != n || r.zoneCounts.size() != n
        || r.lows.size() != n || r.highs.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // Eight bits at most, so 256 zones.
        if (r.splitCounts[i] < 1 || r.splitCounts[i] > 256 || r.zoneCounts[i] < 1
            || r.zoneCounts[i] > r.splitCounts[i])
            return false;
    }
    return true;
}

// A flexible envelope: pre-attack, peak, sustain, end; with a second decay
// a point more before the release.
CEnv gigaFlexEnvelope(int32_t preAttack, float attack, float decay, int32_t sustain, float release, bool held,
    float secondDecay)
{
    CEnv env;
    // A held envelope loops on its sustain point and needs only a release after it. Otherwise the
    // second decay runs from the sustain level down to 0, which adds one level and one time and
    // moves both indices up by one. There is always one time fewer than there are levels.
    if (held) {
        env.loopIndex = 2;
        env.endIndex = 3;
        env.levels = { preAttack, 127, sustain, 0 };
        env.times = { attack, decay, release };
    } else {
        env.loopIndex = 3;
        env.endIndex = 4;
        env.levels = { preAttack, 127, sustain, 0, 0 };
        env.times = { attack, decay, secondDecay, release };
    }
    return env;
}

// The last argument is the shift suggested by the list's size field: a size of 180 suggests 16, a
// size of 196 suggests 0. Version 3 lists suggest 0 whatever their size.
int64_t parameterShift(const ByteArray& image, int64_t list, int32_t version)
{
    return GigaParameterShift(image, list, version == 3 ? 0 : 196 - int64_t { gigaS32(image, list + 4) });
}

// The pan byte at `at` on the zone's −127..127.
int32_t gigaZonePan(const ByteArray& image, int64_t at)
{
    // The factor is 127/64, so pan values of 64 and -64 land exactly on 127 and -127.
    return FloatToInt(static_cast<float>(GigaPanByte(image, at)) * 1.984375f);
}

} // namespace

// Expects a new zone: several switches, such as releaseTrigger, filterFlex and ampFlex, are only
// ever set here and never cleared. On a result of 1 nothing but sampleFile can have been written.
// On 2 the zone is complete, routings included.
int32_t GetGigaParams(CZantrelStruct& zone, const ByteArray& image, const GigaDimensionRegion& region,
    const CWaveMap& waveMap)
{
    const int64_t P = region.listPos;
    const int64_t R = region.regionPos;
    const int64_t G = region.instrumentPos;
    // 1. Lists without a loop record are shorter: their later parameters
    // sit that much earlier, in either version. A version 2 list whose
    // chunks do not say so is taken by its size (196 bytes with the loop).
    const int64_t shift = parameterShift(image, P, region.version);
    // With a shift of 16, the parameter at offset 173 is read at P + 157. The start readers below
    // are for offsets ahead of the movable part, the end readers for those behind it; mixing them
    // up goes unnoticed while the shift is 0.
    const int64_t end = P - shift;
    // The readers return 0 beyond the image, which would pass for a real setting. Checking all the
    // required ranges here makes a truncated region fail instead of yielding a plausible zone.
    if (!gigaFits(image, P, 40) || !gigaFits(image, end, kGigaParamBytes) || !gigaFits(image, P + 32, 4)
        || !gigaFits(image, R, 32) || !gigaFits(image, G, 18) || !gigaDimensionsAccepted(region))
        return 1;
    const auto start8 = [&](int64_t n) { return gigaU8(image, P + n); };
    const auto start16 = [&](int64_t n) { return gigaS16(image, P + n); };
    const auto end8 = [&](int64_t n) { return gigaU8(image, end + n); };
    const auto end16 = [&](int64_t n) { return gigaS16(image, end + n); };
    const auto end32 = [&](int64_t n) { return gigaS32(image, end + n); };
    const auto seconds = [&](int64_t n) { return DecodeGigaTime(end32(n)); };
    const CWAVFileInfo& info = region.zoneInfo;
    CWAVFileInfo& s = zone.sample;

    // 2. The sample.
    const int32_t w = info.csoIndex;
    // The index comes from the image, so it is checked before any use with the wave map.
    if (w < 0 || w >= waveMap.GetLen())
        return 1;
    zone.sampleFile = waveMap.Get(w, CWaveMap::kName);
    if (zone.sampleFile.empty())
        return 1;
    s.name = waveMap.Get(w, CWaveMap::kName2);
    s.csoIndex = waveMap.GetValue(w);
    s.csoIndex2 = s.csoIndex;
    s.lowVelocity = info.lowVelocity;
    s.highVelocity = info.highVelocity;

    // 3, 4. Dimensions as start conditions.
    for (size_t i = 0; i < region.types.size(); ++i) {
        const int32_t type = region.types[i];
        const int32_t low = region.lows[i];
        const int32_t high = region.highs[i];
        if (type == 133) {
            const int64_t T = FindTag(image, u"lart", R + 12);
            if (T > 0 && gigaFits(image, T + 30, 2)) {
                // The low key is stored doubled with a flag in bit 0, while the high key is stored
                // plainly: a byte of 48 or 49 means key 24.
                const int32_t lo = (gigaU8(image, T + 30) & ~1) / 2;
                const int32_t hi = gigaU8(image, T + 31);
                const int32_t n = region.zoneCounts[i];
                // Finds which zone this is and gives it an equal share of the switch keys. For
                // keys 24 to 35, four zones and low = 32, z is 1 and d is 3, so the zone gets keys
                // 27 to 29. The clamp below keeps at least one key when there are more zones than
                // keys.
                const int32_t z = RoundToInt(static_cast<float>(low) / 128.0f * static_cast<float>(n));
                const float d = static_cast<float>(hi - lo + 1) / static_cast<float>(n);
                zone.keySwitchLow = lo + RoundToInt(static_cast<float>(z) * d);
                zone.keySwitchHigh = ClampInt(lo + RoundToInt(static_cast<float>(z + 1) * d) - 1,
                    zone.keySwitchLow, 127);
            }
        } else if (type == 132) {
            // Only the zone whose range reaches 127 sounds on release; the lower one stays an
            // ordinary zone.
            if (high == 127)
                zone.releaseTrigger = 1;
        } else if (type == 134 || type == 135 || type == 137) {
            // Counts from 1 and scales by the split count, not by the number of zones in use: low
            // = 48 with 8 splits gives 4.
            zone.cycleClass = FloatToInt(static_cast<float>(low) / 128.0f
                                  * static_cast<float>(region.splitCounts[i])) + 1;
            zone.cycleMode = type == 134 ? 0 : type == 135 ? 1 : 2;
        } else if (type >= 1 && type <= 127) {
            // Types outside 1 to 127 that match none of the cases above add no condition.
            zone.AddListEntry(type, low, high);
        }
    }

    // 5, 6. Loop, sample and loop positions.
    const int32_t loopByte = start8(36);
    s.loopFlag = loopByte;
    s.loopCount = ClampInt(loopByte, 0, 1);
    if (s.loopCount == 1)
        s.loopMode = 2;
    s.sampleStart = end16(168);
    const int32_t ls = end32(48);
    const int32_t ll = end32(52);
    // Adds in 64 bits and clamps, because start and length come straight from the image and their
    // 32-bit sum could overflow.
    const auto sum = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t { a } + b, INT32_MIN, INT32_MAX));
    };
    // Offsets 48 and 52 hold the loop only in an unshifted list. There a start of 1000 and a
    // length of 500 give an end of 1500, which also ends the sample. A shifted list has no loop
    // record, so its loop spans the whole sample.
    if (loopByte == 1 && shift == 0) {
        s.sampleEnd = sum(ls, ll);
        s.loopStart = ls;
        s.loopEnd = sum(ls, ll);
    } else {
        s.sampleEnd = info.sampleEnd;
        if (shift != 0) {
            s.loopStart = 0;
            s.loopEnd = info.sampleEnd - 1;
        } else {
            s.loopStart = ls;
            s.loopEnd = sum(ls, ll);
        }
    }
    // A sample without an entry in startTrims is not trimmed. The trim moves all four positions
    // together, and one that falls inside the removed part is clamped to 0.
    const int32_t trim = w >= 0 && static_cast<size_t>(w) < region.startTrims.size()
        ? region.startTrims[static_cast<size_t>(w)] : 0;
    for (int32_t* position : { &s.sampleStart, &s.sampleEnd, &s.loopStart, &s.loopEnd })
        *position = static_cast<int32_t>(std::clamp<int64_t>(int64_t { *position } - trim, 0, INT32_MAX));
    // For WAV files the loop end names the last frame in the loop, so a loop from 1000 with length
    // 500 ends at 1499.
    if (s.loopCount > 0 && GetExtension(zone.sampleFile, true) == u".wav")
        s.loopEnd -= 1;

    // 7 - 11. Keys, pan, tuning, key tracking, key group.
    s.lowKey = info.lowKey;
    s.highKey = info.highKey;
    zone.pan = gigaZonePan(image, end + 173);
    if (region.otherChannelPos >= 0) {
        // One zone for both channels: the left region's pan alone would
        // silence the right channel. The middle of the two pans (centre for
        // a left and a right one).
        const int64_t other = region.otherChannelPos;
        // The other channel's list gets its own shift, since one list may carry a loop record
        // while its partner does not.
        const int64_t otherEnd = other - parameterShift(image, other, region.version);
        if (gigaFits(image, otherEnd + 173, 1))
            zone.pan = (zone.pan + gigaZonePan(image, otherEnd + 173)) / 2;
    }
    s.rootKey = start8(24);
    s.SetTuneCents(start16(26) + gigaS16(image, G + 14));
    // A zone lying more than three octaves above its root key is treated as untracked too: with
    // root 24, a low key of 60 still tracks and 61 does not.
    if (end8(172) == 1 || s.lowKey > s.rootKey + 36) {
        zone.keyTracking = 0;
        zone.keyTrackingPercent = 0;
    }
    // Stored group numbers are moved down by one, so 0 becomes -1.
    zone.exclusiveClass = gigaS16(image, R + 30) - 1;

    // 12, 13. Volume and bend.
    const double f = gigaS16(image, G + 12) == -1 ? 1.0 : (960.0 - 10.0 * gigaS16(image, G + 10)) / 960.0;
    // Byte 31 is the high byte of the value at 30, so 0xFF marks -1 to -256. All of those are
    // replaced by -60, which gives a volume of 6 at factor 1. A stored 120 gives -12.
    const double g = start8(31) == 0xFF ? -60.0 : static_cast<double>(start16(30));
    zone.zoneVolume = static_cast<float>(std::clamp(-(g * f * 0.1), -96.0, 12.0));
    zone.bendUp = static_cast<float>(gigaS16(image, G + 16));
    zone.bendDown = zone.bendUp;

    // 14. Filter and filter envelope.
    const int32_t filterByte = end8(196);
    if ((filterByte & 0x80) == 0) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        static constexpr int32_t kGigaFilterTypes[] = { 0, 2, 1, 3 };
        const int32_t type = end8(203);
        // The table swaps types 1 and 2. A type above 3 leaves the zone's filter type as it was.
        if (type <= 3)
            zone.filterType = kGigaFilterTypes[type];
        zone.filterStartLevel = gigaLevel(end16(158));
        zone.filterAttack = seconds(116);
        zone.filterSustain = gigaLevel(end16(126));
        zone.filterRelease = seconds(128);
        zone.filterHold = 10.0f;
        // A fast attack, full sustain and a low part of 127 leave the envelope nothing to shape,
        // so it is switched off and the cutoff set to the top of its scale.
        if (zone.filterAttack < 0.15f && zone.filterSustain == 127 && (filterByte & 127) == 127) {
            zone.filterEnvOn = 0;
            zone.filterEnvIntensity = 0;
            zone.filterCutoff = CutoffToHz(127, 127);
        } else {
            zone.filterEnvOn = 1;
            zone.filterEnvIntensity = 127;
            zone.filterCutoff = CutoffToHz(end8(199), 255);
        }
        zone.filterResonance = end8(200) & 127;
        zone.filterPoles = 2;
        const int32_t s2 = end32(152);
        const bool held = s2 == kGigaHeldDecay;
        // A release-triggered zone whose envelope would hold gets a fixed short decay in place of
        // the stored one.
        zone.filterDecay = zone.releaseTrigger == 1 && held ? 0.35f : seconds(120);
        // The flexible form is needed only for a raised start level with an audible attack, or for
        // a second decay. Other envelopes are covered by the plain fields.
        if ((zone.filterStartLevel > 25 && zone.filterAttack > 0.12f) || !held) {
            zone.filterFlex = 1;
            zone.SetEnvelope(gigaFlexEnvelope(zone.filterStartLevel, zone.filterAttack, zone.filterDecay,
                                 zone.filterSustain, zone.filterRelease, held, DecodeGigaTime(s2)),
                CZantrelStruct::kFilterEnv);
        }
        // Shifts the plain times by whole seconds, downwards when bit 0 is set and never below 0:
        // an attack of 0.5 with influence 2 becomes 0. A flexible envelope set above keeps the
        // times from before this step.
        if (end8(110) != 0) {
            const int32_t options = end8(111);
            float* times[] = { &zone.filterAttack, &zone.filterDecay, &zone.filterRelease };
            for (int32_t which = 0; which < 3; ++which) {
                const int32_t c = gigaInfluence(options, which);
                if (c == 0)
                    continue;
                float& t = *times[which];
                t = (options & 1) != 0 ? std::max(t - static_cast<float>(c), 0.0f) : t + static_cast<float>(c);
            }
        }
    }

    // 15. Amplitude envelope.
    zone.ampStartLevel = gigaLevel(end16(150));
    zone.ampAttack = seconds(92);
    zone.ampSustain = gigaLevel(end16(102));
    zone.ampRelease = seconds(104);
    const int32_t s1 = end32(144);
    const bool held = s1 == kGigaHeldDecay;
    zone.ampDecay = zone.releaseTrigger == 1 && held ? 0.35f : seconds(96);
    // The same conditions as for the filter envelope, applied here whether or not the filter is
    // on.
    if ((zone.ampStartLevel > 25 && zone.ampAttack > 0.12f) || !held) {
        zone.ampFlex = 1;
        zone.SetEnvelope(gigaFlexEnvelope(zone.ampStartLevel, zone.ampAttack, zone.ampDecay, zone.ampSustain,
                             zone.ampRelease, held, DecodeGigaTime(s1)),
            CZantrelStruct::kVolumeEnv);
    }

    // 16, 17. LFO rates, then the articulation's routings claim the LFOs.
    zone.lfo1.frequency = seconds(68);
    zone.lfo2.frequency = seconds(112);
    zone.lfo3.frequency = seconds(138);
    // Cleared before SetGigaMods, which switches on just the LFOs it finds in use. Clearing them
    // afterwards would silence its routings.
    zone.lfo1.on = zone.lfo2.on = zone.lfo3.on = 0;
    SetGigaMods(zone, image, end, shift);
    return 2;
}

// A result of 1 also covers zones left out on purpose; otherwise the result is that of the
// writer's AddSample.
int32_t AddGigaSample(CSampler& writer, const ByteArray& image, const GigaDimensionRegion& region,
    const CWaveMap& waveMap)
{
    auto zone = std::make_unique<CZantrelStruct>();
    if (GetGigaParams(*zone, image, region, waveMap) != 2)
        return 1;
    // A volume clamped to -96 counts as silence, and the negated comparison rejects NaN as well.
    // The velocity test sees the range after a velocity crossfade has narrowed it.
    if (!(zone->zoneVolume > -96.0f) || zone->sample.highVelocity <= 5 || zone->sampleFile.empty())
        return 1;
    // Closes small gaps at the bottom, so a zone starting at velocity 3 also answers the softest
    // notes.
    if (zone->sample.lowVelocity < 5)
        zone->sample.lowVelocity = 0;
    const std::string position = std::to_string(zone->cycleClass);
    // Copying char by char into UTF-16 is correct here because to_string of an integer yields only
    // ASCII characters.
    WriteLog(u"RR: " + std::u16string(position.begin(), position.end()));
    const int32_t result = writer.AddSample(*zone);
    WriteLog(u"BACK");
    return result;
}

} // namespace morvex
