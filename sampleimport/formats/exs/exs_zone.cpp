/*
 * Turns the modulation settings of a parameter block into routings and plain values of one zone.
 * The fixed LFO depths come first, and the old layout ends there; the new one adds random pitch
 * and the matrix. A matrix slot is mapped to the model's source and target numbers, then folded
 * into a value the zone already holds, merged as a routing or dropped. The zone's filter and bend
 * must be set beforehand, because slots test filterOn and change those values.
 */
#include "sampleimport/formats/exs/exs_zone.h"

#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

namespace morvex {
namespace {

constexpr RoutingScale kEXSScale50 { -50, 101 };
constexpr RoutingScale kEXSScale4800 { -4800, 9601 };
constexpr int32_t kEXSSlots = 10;
constexpr int32_t kEXSSampleSelect = 26;
constexpr int32_t kEXSAloneSource = -16;

// The LFO a choice id names: 0 LFO 1, 1 LFO 2, anything else none.
int32_t exsLfoSource(int32_t choice) { return choice == 0 ? kSourceLfo1 : choice == 1 ? kSourceLfo2 : kSourceNone; }

// Adds instead of replacing, so several slots can act on one value. An amount of 1000 counts as
// 127, so 100 plus 1000 stops at the limit of 127.
void exsAddToAmount(int32_t& value, int32_t amount)
{
    value = ClampInt(value + FloatToInt(static_cast<float>(amount) * 0.127f), -127, 127);
}

} // namespace

int32_t SetEXSMods(CZantrelStruct& zone, const CEXSParams& params)
{
    const auto P = [&](int32_t id) { return params.ReadParam(id); };

    // 1. The fixed LFO depths.
    const int32_t pitchChoice = P(47);
    if (pitchChoice == 0 || pitchChoice == 1) {
        const int32_t lfo = exsLfoSource(pitchChoice);
        if (P(71) != 0) {
            // The routing itself has amount 0, so this depth acts only through the mod wheel; the
            // depth in parameter 70 is a separate routing that needs no wheel.
            CMod m = MakeZoneRouting(kTargetPitch, lfo, kScale1200, 0);
            SetRoutingVia(m, kSourceModWheel, kScale1200, P(71));
            zone.MergeMod(m);
        }
        if (P(70) != 0)
            zone.MergeMod(MakeZoneRouting(kTargetPitch, lfo, kScale1200, P(70)));
    }
    const int32_t cutoffChoice = P(48);
    // Unlike the pitch choice, values above 1 pass this test and give a routing whose source is
    // kSourceNone.
    if (cutoffChoice >= 0) {
        const int32_t lfo = exsLfoSource(cutoffChoice);
        if (P(52) != 0) {
            CMod m = MakeZoneRouting(kTargetFilterCutoff, lfo, kScale127, 0);
            SetRoutingVia(m, kSourceModWheel, kScale127, P(52));
            zone.MergeMod(m);
        }
        if (P(53) != 0)
            zone.MergeMod(MakeZoneRouting(kTargetFilterCutoff, lfo, kScale127, P(53)));
    }
    const int32_t levelChoice = P(49);
    if (levelChoice >= 0) {
        const int32_t lfo = exsLfoSource(levelChoice);
        if (P(58) != 0)
            zone.MergeMod(MakeZoneRouting(kTargetVolume, lfo, kScale127, P(58)));
        if (P(59) != 0)
            zone.MergeMod(MakeZoneRouting(kTargetPan, lfo, kScale127, P(59)));
    }
    if (!params.IsNewLayout())
        return 2;

    // 2. Random pitch.
    if (P(98) != 0)
        zone.MergeMod(MakeZoneRouting(kTargetPitch, kSourceRandom, kEXSScale50, P(98)));

    // 3. The matrix.
    for (int32_t k = 0; k < kEXSSlots; ++k) {
        // A slot takes five of every six parameters from 173 on: for k = 2 the target is 185, the
        // source 186, the via source 187 and the two amounts 188 and 189.
        const int32_t s = P(174 + 6 * k);
        const int32_t d = P(173 + 6 * k);
        const int32_t v = P(175 + 6 * k);
        int32_t a = P(176 + 6 * k);
        int32_t w = P(177 + 6 * k);
        // A first amount of 0 does not make a slot idle as long as it has both a via source and a
        // via amount.
        if (s == 0 || d < 1 || P(244 + k) != 0 || (a == 0 && (w == 0 || v == 0)))
            continue;
        const int32_t t = MapModTarget(d, kEXSCode);
        int32_t u = MapModSource(v, kEXSCode);
        int32_t source = 0;
        if (s == kEXSAloneSource && u > 0) {
            // The via source stands alone, from the far end of the target.
            if (t == kTargetFilterCutoff)
                zone.filterCutoff = 20000;
            else if (t == kTargetFilterResonance)
                zone.filterResonance = 127;
            else if (t == kTargetVolume)
                zone.zoneVolume = 0.0f;
            source = u;
            u = 0;
            // The target's base value was moved above, so the amount pulls the other way: w = 400
            // becomes -400. With u cleared, the slot continues like one without a via source.
            a = -w;
            w = 0;
        } else {
            source = MapModSource(s, kEXSCode);
        }
        // Target 26 gets no routing here; GetEXSParams2 looks up number 26 itself to choose the
        // source of its crossfade.
        if (source < 1 || t < 1 || t == kEXSSampleSelect)
            continue;
        const int32_t sign = P(233 + k) == 1 ? -1 : 1;

        // 4. Amounts the zone holds itself.
        if (u <= 0) {
            if (source == kSourceVelocity && t == kTargetFilterCutoff) {
                // With the filter off the amount is dropped, and the continue keeps it from
                // becoming a routing.
                if (zone.filterOn == 1)
                    exsAddToAmount(zone.velToFilter, a);
                continue;
            }
            if (source == kSourceFilterEnvelope && t == kTargetFilterCutoff) {
                if (zone.filterOn == 1)
                    exsAddToAmount(zone.filterEnvIntensity, a);
                continue;
            }
            if (source == kSourceVelocity && t == kTargetVolume) {
                exsAddToAmount(zone.velToVolume, a);
                continue;
            }
        }
        if (source == kSourcePitchBend && t == kTargetPitch) {
            // Replaces both bend ranges set earlier, converting cents to semitones: 200 cents
            // gives 2.0.
            zone.bendDown = zone.bendUp = static_cast<float>(ModAmountToCents(a)) * 0.01f;
            continue;
        }

        // 5. A routing.
        if ((t == kTargetFilterCutoff || t == kTargetFilterResonance) && zone.filterOn == 0)
            continue;
        const bool via = u > 0;
        CMod m;
        if (t == kTargetPitch) {
            // Pitch amounts are converted to cents to suit the 4800 scale; other targets keep the
            // slot's own unit with kScale1000.
            const int32_t amount = ModAmountToCents(via ? w : a) * sign;
            m = MakeZoneRouting(t, source, kEXSScale4800, amount);
            if (via)
                SetRoutingVia(m, u, kEXSScale4800, amount);
        } else {
            const int32_t amount = (via ? w : a) * sign;
            m = MakeZoneRouting(t, source, kScale1000, amount);
            if (via)
                SetRoutingVia(m, u, kScale1000, amount);
        }
        zone.MergeMod(m);
    }
    return 2;
}

} // namespace morvex
