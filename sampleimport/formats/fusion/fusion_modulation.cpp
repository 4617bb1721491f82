#include "sampleimport/formats/fusion/fusion_modulation.h"

#include "sampleimport/formats/fusion/fusion_listing.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <array>

namespace morvex {

namespace {

constexpr int32_t kFusionOldHeader = 52;
constexpr int32_t kFusionOldRoute = 108;

// Target destination → LFO slot and envelope.
int32_t fusionLfoSlot(int32_t target) { return target == 4 ? 0 : target == 2 ? 1 : target == 1 ? 2 : -1; }
int32_t fusionEnvelopeFor(int32_t target) { return target == 4 ? 0 : target == 1 ? 1 : target == 2 ? 2 : -1; }

LfoSettings& fusionLfo(CZantrelStruct& model, int32_t slot)
{
    return slot == 0 ? model.lfo1 : slot == 1 ? model.lfo2 : model.lfo3;
}

float fusionTime(const ByteArray& image, int64_t at) { return FusionTimeToSeconds(FusionFloat(image, at)); }

int32_t fusionScaled(float value, int32_t scale, int32_t lower, int32_t upper)
{
    return ClampInt(FloatToInt(value * static_cast<float>(scale)), lower, upper);
}

} // namespace

FusionTableSizes GetFusionTableSizes(const ByteArray& image)
{
    FusionTableSizes s;
    const int32_t format = FusionWord(image, 8);
    const int32_t header = FusionWord(image, 10) * 4 + 8;
    if (format == 0 && header <= 8) {
        s.oldLayout = true;
        s.headerBytes = kFusionOldHeader;
        s.routeBytes = kFusionOldRoute;
        s.envelopeBytes = 40;
        s.lfoBytes = 36;
        s.routes = std::max(FusionWord(image, 48), 0);
        for (int32_t r = 0; r < s.routes; ++r) {
            const int64_t at = GetFusionRoute(s, r);
            if (at >= static_cast<int64_t>(image.size()))
                break;
            const int32_t source = FusionLong(image, at);
            const int32_t index = FusionLong(image, at + 4);
            if (index < 0 || index >= INT32_MAX)
                continue;
            if (source == 7)
                s.envelopes = std::max(s.envelopes, index + 1);
            else if (source == 8)
                s.lfos = std::max(s.lfos, index + 1);
        }
        return s;
    }
    s.headerBytes = header;
    s.routeBytes = FusionWord(image, 16) * 4;
    s.envelopeBytes = FusionWord(image, 18) * 4;
    s.lfoBytes = FusionWord(image, 20) * 4;
    s.routes = std::max(FusionWord(image, 34), 0);
    s.envelopes = std::max(FusionWord(image, 36), 0);
    s.lfos = std::max(FusionWord(image, 38), 0);
    return s;
}

int64_t GetFusionRoute(const FusionTableSizes& s, int32_t r)
{
    if (s.oldLayout)
        return kFusionOldHeader + int64_t{ kFusionOldRoute } * r;
    return 80 + int64_t{ s.routeBytes } * r;
}

int64_t GetFusionEnvelope(const FusionTableSizes& s, int32_t e)
{
    return s.headerBytes + int64_t{ s.routes } * s.routeBytes + int64_t{ e } * s.envelopeBytes;
}

int64_t GetFusionLFO(const FusionTableSizes& s, int32_t l)
{
    return s.headerBytes + int64_t{ s.routes } * s.routeBytes + int64_t{ s.envelopes } * s.envelopeBytes
        + int64_t{ l } * s.lfoBytes;
}

int32_t ModSrcTypesFusion(int32_t source, int32_t index)
{
    switch (source) {
    case 1: return 6;
    case 2: return 1;
    case 3: return 17;
    case 4: return 3;
    case 5: return 16;
    case 6:
        switch (index) {
        case 0: return 2;
        case 1: return 260;
        case 12: return 18;
        case 13: return 320;
        case 14: return 4;
        case 15: return 3;
        default: return 0;
        }
    case 7: return 9;
    case 8: return 7;
    default: return 0;
    }
}

int32_t ModDestTypesFusion(int32_t destination)
{
    switch (destination) {
    case 1: case 25: return 4;
    case 2: case 27: return 2;
    case 3: case 28: return 3;
    case 8: return 45;
    case 9: return 5;
    case 10: return 6;
    case 11: return 37;
    case 12: return 7;
    case 13: return 16;
    case 15: return 14;
    case 24: return 23;
    case 29: case 30: return 1;
    case 31: return 52;
    default: return 0;
    }
}

namespace {

// The references are low bytes: at most 156 routes (100 .. 255) can be
// named, so a longer walk has met one of them twice.
constexpr int32_t kFusionReferencedRoutes = 156;

int32_t fusionRouteOwner(const ByteArray& image, const FusionTableSizes& sizes, int64_t routeAt,
                         int32_t destination, int32_t oscillator)
{
    if (destination >= 24 && destination <= 29) {
        int32_t number = FusionLong(image, routeAt + 12) & 0xFF;
        // More steps than routes means the references go round in a cycle.
        for (int32_t steps = 0; number >= 100; ++steps) {
            if (steps >= sizes.routes || steps > kFusionReferencedRoutes)
                return -1;
            number = FusionLong(image, GetFusionRoute(sizes, number - 100) + 12) & 0xFF;
        }
        return number;
    }
    if ((destination >= 1 && destination <= 3) || (destination >= 8 && destination <= 19) || destination == 30
        || destination == 31)
        return oscillator;
    return -1;
}

} // namespace

int32_t GetRouteOscNum(const ByteArray& image, int64_t routeAt, int32_t destination, int32_t oscillator)
{
    return fusionRouteOwner(image, GetFusionTableSizes(image), routeAt, destination, oscillator);
}

void ConvertFusionLFO(const ByteArray& image, int64_t at, int32_t slot, CZantrelStruct& model)
{
    static constexpr std::array<int32_t, 4> kWaveforms { 2, 10, 0, 6 };
    static constexpr std::array<int32_t, 12> kNumerators { 1, 3, 2, 4, 2, 1, 3, 1, 1, 3, 1, 1 };
    static constexpr std::array<int32_t, 12> kDenominators { 4, 4, 4, 4, 4, 4, 16, 4, 8, 32, 8, 16 };
    LfoSettings& lfo = fusionLfo(model, std::clamp(slot, 0, 2));
    lfo.on = 1;
    lfo.frequency = fusionTime(image, at + 24);
    lfo.delay = fusionTime(image, at + 4);
    lfo.fadeIn = fusionTime(image, at + 20);
    lfo.retrigger = 0;
    lfo.extra4 = 0;
    const int32_t waveform = FusionLong(image, at + 8);
    lfo.waveform = waveform >= 0 && waveform <= 3 ? kWaveforms[static_cast<std::size_t>(waveform)] : 10;
    const int32_t sync = FusionLong(image, at + 32);
    if (sync > 12) {
        lfo.tempoSync = 0;
    } else if (sync > 0) {
        const auto c = static_cast<std::size_t>(sync - 1);
        lfo.tempoSync = 1;
        lfo.syncNumerator = kNumerators[c];
        lfo.syncNoteValue = kDenominators[c];
        lfo.syncTriplet = sync == 5 || sync == 8 || sync == 11 ? 1 : 0;
    }
}

void ConvertFusionEnvelope(const ByteArray& image, int64_t at, int32_t envelope, float amount,
                           CZantrelStruct& model)
{
    const float delay = fusionTime(image, at + 4);
    const float attack = fusionTime(image, at + 16);
    const float decay = fusionTime(image, at + 20);
    const int32_t sustain = fusionScaled(FusionFloat(image, at + 24), 127, 0, 127);
    const float release = fusionTime(image, at + 32);
    const int32_t depth = fusionScaled(amount, 127, -127, 127);
    if (envelope == CZantrelStruct::kVolumeEnv) {
        model.ampEnvIntensity = 127;
        model.ampDelay = delay;
        model.ampStartLevel = 0;
        model.ampAttack = attack;
        model.ampHold = 0.0f;
        model.ampDecay = decay;
        model.ampSustain = sustain;
        model.ampRelease = release;
        model.ampRetrigger = FusionByte(image, at + 12);
    } else if (envelope == CZantrelStruct::kFilterEnv) {
        model.filterEnvOn = 1;
        model.filterEnvIntensity = depth;
        model.filterDelay = delay;
        model.filterStartLevel = 0;
        model.filterAttack = attack;
        model.filterHold = 0.0f;
        model.filterDecay = decay;
        model.filterSustain = sustain;
        model.filterRelease = release;
        model.filterOn = 1;
    } else if (envelope == CZantrelStruct::kPitchEnv) {
        model.pitchEnvOn = 1;
        model.pitchEnvIntensity = depth;
        model.pitchDelay = delay;
        model.pitchStartLevel = 0;
        model.pitchAttack = attack;
        model.pitchHold = 0.0f;
        model.pitchDecay = decay;
        model.pitchSustain = sustain;
        model.pitchRelease = release;
    }
}

void ConvertFusionRoutes(const ByteArray& image, int32_t oscillator, CZantrelStruct& model)
{
    const FusionTableSizes sizes = GetFusionTableSizes(image);
    std::array<bool, 3> envelopeTaken {};
    for (int32_t r = 0; r < sizes.routes; ++r) {
        const int64_t at = GetFusionRoute(sizes, r);
        // Routes past the image read as empty; none can follow.
        if (at >= static_cast<int64_t>(image.size()))
            break;
        const int32_t destination = FusionLong(image, at + 8);
        if (fusionRouteOwner(image, sizes, at, destination, oscillator) != oscillator)
            continue;
        const int32_t source = ModSrcTypesFusion(FusionLong(image, at), FusionLong(image, at + 4));
        const int32_t target = ModDestTypesFusion(destination);
        const float amount = FusionFloat(image, at + 16);
        if (source <= 0 || target <= 0 || amount == 0.0f)
            continue;
        const int32_t index = FusionLong(image, at + 4);
        if (source == 7) {
            const int32_t slot = fusionLfoSlot(target);
            if (slot >= 0 && fusionLfo(model, slot).on == 0)
                ConvertFusionLFO(image, GetFusionLFO(sizes, index), slot, model);
            continue;
        }
        if (source == 9) {
            const int32_t envelope = fusionEnvelopeFor(target);
            if (envelope >= 0 && !envelopeTaken[static_cast<std::size_t>(envelope)]) {
                ConvertFusionEnvelope(image, GetFusionEnvelope(sizes, index), envelope, amount, model);
                envelopeTaken[static_cast<std::size_t>(envelope)] = true;
            }
            continue;
        }
        CMod routing;
        routing.source = source;
        routing.target = target;
        const int32_t range = target == 4 ? 2400 : 1000;
        routing.amountMin = -range;
        routing.amountSpan = 2 * range + 1;
        routing.amount = fusionScaled(amount, range, -range, range);
        model.MergeMod(routing);
    }
}

} // namespace morvex
