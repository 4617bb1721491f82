/*
 * Fills one zone from one layer of a program whose bytes are already swapped. GetMPC5000Params
 * first matches the layer's name against the wave map and answers 1, with the zone untouched, if
 * there is no match. Otherwise it reads the layer's fields, gives the filter, envelope, LFO and
 * modulation readers the offsets of their blocks, and ends with Finalize. Offsets are not checked
 * up front: the small read helpers give 0 for a place outside the bytes. links and visited belong
 * to the caller and carry a drum pad's links from one layer to the next.
 */
#include "sampleimport/formats/mpc5000/mpc5000_params.h"

#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <cmath>

namespace morvex {
namespace {

constexpr const char* kMpc5000Source = "Import_MPC5000";
constexpr int64_t kMpc5000ModStep = 116;
// Modulation sources and targets of the writer.
constexpr int32_t kMpc5000Velocity = 1;
constexpr int32_t kMpc5000Pressure = 3;
constexpr int32_t kMpc5000Lfo = 7;
constexpr int32_t kMpc5000ToCutoff = 1;
constexpr int32_t kMpc5000ToVolume = 2;
constexpr int32_t kMpc5000ToPan = 3;
constexpr int32_t kMpc5000ToPitch = 4;
constexpr int32_t kMpc5000ToAttack1 = 5;
constexpr int32_t kMpc5000ToAttack2 = 8;
constexpr int32_t kMpc5000ToPlayPos = 23;

bool mpc5000Inside(const ByteArray& b, int64_t at, int64_t n)
{
    // Written as a subtraction so that a large offset cannot overflow a sum. With 100 bytes and a
    // field of 4, offset 96 is the last that passes.
    return at >= 0 && n >= 0 && at <= static_cast<int64_t>(b.size()) - n;
}

int32_t u8At(const ByteArray& b, int64_t at) { return mpc5000Inside(b, at, 1) ? b.data()[at] : 0; }

int32_t i32At(const ByteArray& b, int64_t at) { return mpc5000Inside(b, at, 4) ? GetFourIntel(b, at) : 0; }

// A stored float; one that is not finite reads as 0.
float f32At(const ByteArray& b, int64_t at)
{
    if (!mpc5000Inside(b, at, 4))
        return 0.0f;
    const float value = GetFloatIntel(b, at);
    return std::isfinite(value) ? value : 0.0f;
}

std::u16string layerName(const ByteArray& b, int64_t layer)
{
    if (!mpc5000Inside(b, layer + 36, 1))
        return u"";
    return TrimControlChars(GetStringFromByteArray(b, layer + 36, 32));
}

// A routing of range r: bounds -r .. r.
CMod mpc5000Route(int32_t source, int32_t target, int32_t range, int32_t amount)
{
    CMod mod;
    mod.source = source;
    mod.target = target;
    mod.amountMin = -range;
    // Counts the values from -range to range with zero included: 2001 for a range of 1000.
    mod.amountSpan = 2 * range + 1;
    mod.amount = amount;
    return mod;
}

struct Mpc5000Sync {
    int32_t numerator;
    int32_t noteValue;
    uint8_t flag;
};
// Indexed by the stored sync value less one, so 4 picks { 3, 8, 0 }. GetMPC5000LFO tests for 1 to
// 20 before it indexes, so a change in the number of rows has to be made there too.
constexpr Mpc5000Sync kMpc5000Syncs[20] = { { 4, 4, 0 },  { 3, 4, 0 },  { 2, 4, 0 },  { 3, 8, 0 }, { 2, 4, 1 },
                                            { 1, 4, 0 },  { 3, 16, 0 }, { 1, 4, 1 },  { 1, 8, 0 }, { 3, 32, 0 },
                                            { 1, 8, 1 },  { 1, 16, 0 }, { 1, 16, 1 }, { 1, 32, 0 }, { 32, 4, 0 },
                                            { 24, 4, 0 }, { 16, 4, 0 }, { 12, 4, 0 }, { 8, 4, 0 }, { 6, 4, 0 } };

} // namespace

void SwapBytePairsAfterHeader(ByteArray& bytes) { SwapHeaderWords(bytes); }

bool IsMPC5000LayerUsed(const ByteArray& bytes, int64_t layer)
{
    // A layer past the end reads 0 and so counts as unused, which spares the caller a bounds
    // check.
    return u8At(bytes, layer) != 0 && !layerName(bytes, layer).empty();
}

float MPC5000Time(float fraction)
{
    const float x = ClampFloat(fraction, 0.0f, 1.0f);
    // An exponential curve: 0 gives 0.001, 0.5 gives about 0.173 and 1 gives 30. The result is
    // never 0, and the clamp holds fractions outside 0 to 1 at the two ends.
    return static_cast<float>(0.001 * std::pow(30000.0, static_cast<double>(x)));
}

void GetMPC5000Filter(CZantrelStruct& zone, const ByteArray& bytes, int64_t f)
{
    // With the filter off the rest of its block is not read. The cutoff of 20000 is the same value
    // that a stored 1.0 gives further down.
    if (u8At(bytes, f) == 0) {
        zone.filterCutoff = 20000;
        zone.filterOn = 0;
        zone.filterType = 0;
        zone.filterResonance = 0;
        return;
    }
    zone.filterOn = 1;
    const int32_t type = i32At(bytes, f + 4);
    if (type >= 0 && type <= 3) {
        zone.filterType = type;
    } else if (type == 4) {
        // The target knows four kinds (0 to 3): the last one stands in.
        WriteLog(u"MPC5000 filter type 4 written as filter kind 3");
        zone.filterType = 3;
    } else if (type >= 5 && type <= 7) {
        zone.filterType = 0;
    } else if (type >= 8 && type <= 10) {
        zone.filterType = 1;
    } else {
        AssertFailed(kMpc5000Source, "GetMPC5000Filter", 901);
        zone.filterType = 0;
    }
    const float cutoff = f32At(bytes, f + 8);
    switch (FloatToInt(cutoff)) {
    case 0: zone.filterPoles = 1; break;
    case 1: zone.filterPoles = 2; break;
    case 2: zone.filterPoles = 4; break;
    case 3: zone.filterPoles = 6; break;
    case 4: zone.filterPoles = 8; break;
    default:
        AssertFailed(kMpc5000Source, "GetMPC5000Filter", 916);
        zone.filterPoles = 2;
        break;
    }
    zone.filterCutoff = FloatToInt(cutoff * 20000.0f);
    zone.filterResonance = FloatToInt(f32At(bytes, f + 12) * 127.0f);
}

// Serves both envelopes: 2 writes the amplitude fields, 1 the filter fields, and another value
// leaves the zone as it was. The times go through the curve of MPC5000Time, while sustain is a
// level and is only scaled by 127.
void GetMPC5000Envelope(CZantrelStruct& zone, const ByteArray& bytes, int64_t e, int32_t which)
{
    const float attack = MPC5000Time(f32At(bytes, e + 16));
    const float decay = MPC5000Time(f32At(bytes, e + 20));
    const int32_t sustain = FloatToInt(f32At(bytes, e + 24) * 127.0f);
    const float release = MPC5000Time(f32At(bytes, e + 32));
    if (which == 2) {
        zone.ampAttack = attack;
        zone.ampDecay = decay;
        zone.ampSustain = sustain;
        zone.ampRelease = release;
    } else if (which == 1) {
        zone.filterAttack = attack;
        zone.filterDecay = decay;
        zone.filterSustain = sustain;
        zone.filterRelease = release;
    } else {
        AssertFailed(kMpc5000Source, "GetMPC5000Envelope", 948);
    }
}

// Describes lfo1 and switches the other two off. It does not set lfo1.on: GetMPC5000Mods does that
// when it finds a routing that uses the LFO.
void GetMPC5000LFO(CZantrelStruct& zone, const ByteArray& bytes, int64_t l)
{
    zone.lfo2.on = 0;
    zone.lfo3.on = 0;
    switch (i32At(bytes, l + 8)) {
    case 0: zone.lfo1.waveform = 2; break;
    case 1: zone.lfo1.waveform = 10; break;
    case 2: zone.lfo1.waveform = 0; break;
    case 3: zone.lfo1.waveform = 6; break;
    case 4: zone.lfo1.waveform = 7; break;
    default: break;
    }
    zone.lfo1.frequency = f32At(bytes, l + 24);
    zone.lfo1.delay = f32At(bytes, l + 4);
    zone.lfo1.fadeIn = f32At(bytes, l + 20);
    // Turns the stored switch round: 0 becomes 1 and 1 becomes 0.
    zone.lfo1.retrigger = AbsInt(i32At(bytes, l + 12) - 1);
    const int32_t sync = i32At(bytes, l + 32);
    if (sync == 0) {
        zone.lfo1.tempoSync = 0;
        return;
    }
    zone.lfo1.tempoSync = 1;
    // Keeps the table index within its 20 rows. A value outside them leaves the numerator, note
    // value and triplet flag as they were.
    if (sync < 1 || sync > 20) {
        AssertFailed(kMpc5000Source, "GetMPC5000LFO", 1057);
        return;
    }
    const Mpc5000Sync& value = kMpc5000Syncs[sync - 1];
    zone.lfo1.syncNumerator = value.numerator;
    zone.lfo1.syncNoteValue = value.noteValue;
    zone.lfo1.syncTriplet = value.flag;
}

int32_t GetMPC5000Mods(CZantrelStruct& zone, const ByteArray& bytes, int32_t kind, int64_t m)
{
    const bool keygroup = kind == kMPC5000KeygroupKind;
    // Amount k lies 116 bytes after the one before it, so k = 12 is read at m + 1392. The amounts
    // are fractions, which scaled turns into whole steps of the target's range.
    const auto v = [&](int32_t k) { return f32At(bytes, m + kMpc5000ModStep * k); };
    const auto scaled = [&](int32_t k, float by) { return FloatToInt(v(k) * by); };
    const int32_t a = keygroup ? scaled(13, 1000.0f) : 0;

    zone.ampEnvIntensity = scaled(0, 127.0f);
    zone.filterEnvIntensity = scaled(1, 127.0f);
    zone.filterEnvOn = zone.filterEnvIntensity != 0 ? 1 : 0;

    const auto lfoRoute = [&](int32_t k, int32_t target, int32_t range) {
        const int32_t amount = scaled(k, static_cast<float>(range));
        // A zero amount adds no routing and leaves lfo1.on alone, so an LFO without a routing is
        // not switched on here. For a keygroup this holds even when a is not 0.
        if (amount == 0)
            return;
        CMod mod = mpc5000Route(kMpc5000Lfo, target, range, amount);
        if (keygroup && a != 0) {
            // The keygroup's LFO depth rides on its second amount.
            mod.amount = 0;
            mod.amount2 = a;
            mod.amount2Min = -range;
            mod.amount2Span = 2 * range + 1;
        }
        zone.lfo1.on = 1;
        zone.MergeMod(mod);
    };
    const auto route = [&](int32_t k, int32_t source, int32_t target, int32_t range) {
        const int32_t amount = scaled(k, static_cast<float>(range));
        if (amount != 0)
            zone.MergeMod(mpc5000Route(source, target, range, amount));
    };
    // The last argument is both scale and bound: a stored 0.5 gives 1200 for pitch and 500 for the
    // targets with 1000.
    lfoRoute(2, kMpc5000ToPitch, 2400);
    lfoRoute(3, kMpc5000ToCutoff, 1000);
    lfoRoute(4, kMpc5000ToVolume, 1000);
    lfoRoute(5, kMpc5000ToPan, 1000);
    route(6, kMpc5000Velocity, kMpc5000ToPitch, 2400);
    zone.velToVolume = scaled(7, 127.0f);
    route(8, kMpc5000Velocity, kMpc5000ToAttack1, 1000);
    route(9, kMpc5000Velocity, kMpc5000ToPlayPos, 1000);
    route(11, kMpc5000Velocity, kMpc5000ToAttack2, 1000);
    zone.velToVolume = scaled(12, 127.0f);
    if (keygroup)
        route(14, kMpc5000Pressure, kMpc5000ToCutoff, 1000);
    return 2;
}

int32_t GetMPC5000Params(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, int32_t kind,
                         int64_t record, int64_t layer, const std::vector<CWAVFileInfo>& samples,
                         int32_t secondary, MPC5000Links& links, std::array<uint8_t, kMPC5000Pads>& visited)
{
    const int64_t R = record;
    const int64_t L = layer;
    const bool drum = kind == kMPC5000DrumKind;
    // From the filter on, the blocks of a drum record lie 28 bytes further in than those of a
    // keygroup, and the reverse byte lies 31 further: the filter is at R + 408 against R + 380,
    // reverse at R + 399 against R + 368.
    const int64_t d = drum ? 28 : 0;
    const int64_t e = drum ? 31 : 0;

    // 1. The sample, by name without regard to case; the first wins.
    const std::u16string name = LCaseStr(layerName(bytes, L));
    // An empty name stops the loop before its first pass, so it cannot match a wave map entry that
    // has no name either.
    int32_t match = -1;
    for (int32_t i = 0; i < waveMap.GetLen() && match < 0 && !name.empty(); ++i)
        if (LCaseStr(waveMap.Get(i, CWaveMap::kName2)) == name)
            match = i;
    if (match < 0) {
        AssertFailed(kMpc5000Source, "GetMPC5000Params", 414);
        return 1;
    }

    // 2. Its description, index and file.
    CWAVFileInfo& s = zone.sample;
    // Copied first, so that the index, velocities, start and loop set from the program below take
    // the place of the file's. A match without a description leaves the zone's initial values.
    if (match < static_cast<int32_t>(samples.size()))
        s.Copy(samples[static_cast<std::size_t>(match)]);
    s.csoIndex = match;
    zone.sampleFile = waveMap.Get(match, CWaveMap::kPath);

    // 3 .. 5. Velocities, start, round robin, loop, tracking, one-shot.
    s.lowVelocity = u8At(bytes, L + 3);
    s.highVelocity = u8At(bytes, L + 1);
    s.sampleStart = i32At(bytes, L + 80);
    const int32_t mode = u8At(bytes, L + 2);
    if (drum) {
        if (mode != 0) {
            if (mode == 1)
                zone.cycleMode = 0;
            else if (mode == 2)
                zone.cycleMode = 1;
            else
                AssertFailed(kMpc5000Source, "GetMPC5000Params", 449);
            // Counts the used layers in front of this one, so that the used layers are numbered
            // without gaps: with layers 1 and 3 in use, the third has one before it and gets
            // cycleClass 2.
            int32_t before = 0;
            for (int64_t j = 0; R + 8 + j * kMPC5000DrumLayer < L && j < 4; ++j)
                if (IsMPC5000LayerUsed(bytes, R + 8 + j * kMPC5000DrumLayer))
                    ++before;
            zone.cycleClass = 1 + before;
        }
        s.loopStart = i32At(bytes, L + 84);
        s.loopEnd = i32At(bytes, L + 88);
        // Equal ends mean no loop. A drum program's loop replaces the one from the sample file,
        // while the keygroup branch reads no loop fields and leaves the file's in place.
        if (s.loopStart == s.loopEnd) {
            s.loopCount = 0;
            s.loopFlag = 0;
            s.loopMode = 0;
        } else {
            s.loopCount = 1;
            s.loopFlag = 1;
            s.loopMode = 2;
        }
        // Reduced to 0 or 1 because it is multiplied by 100 below: a stored 5 has to give 100, not
        // 500.
        zone.keyTracking = u8At(bytes, L + 93) != 0 ? 1 : 0;
    } else {
        zone.fadeLowVelo = u8At(bytes, L + 84);
        zone.fadeHighVelo = u8At(bytes, L + 85);
        zone.keyTracking = u8At(bytes, L + 86) != 0 ? 1 : 0;
        s.rootKey = u8At(bytes, L + 87);
    }
    zone.keyTrackingPercent = zone.keyTracking * 100;
    zone.oneShot = AbsInt(mode - 1);
    // Has to follow the loop settings: a one-shot zone drops its loop, whether that came from the
    // program or from the sample file.
    if (zone.oneShot == 1) {
        s.loopMode = 1;
        s.loopCount = 0;
        s.loopFlag = 0;
    }

    // 6, 7. Group values, filter, envelopes, LFO.
    zone.exclusiveClass = i32At(bytes, R + 4);
    zone.reverse = u8At(bytes, R + 368 + e);
    GetMPC5000Filter(zone, bytes, R + 380 + d);
    GetMPC5000Envelope(zone, bytes, R + 396 + d, 2);
    GetMPC5000Envelope(zone, bytes, R + 452 + d, 1);
    GetMPC5000LFO(zone, bytes, R + 508 + d);
    zone.groupOutput = u8At(bytes, R + 552 + d);
    zone.monoMode = i32At(bytes, R + 560 + d);

    // 8. Keys, the drum pad's links, the modulation block.
    int64_t mods = L;
    if (drum) {
        s.lowKey = s.highKey = u8At(bytes, R + 396);
        const int64_t pad = (R - kMPC5000DrumFirst) / kMPC5000DrumRecord;
        // Links are read once per pad, and only for a zone the caller reaches directly. Later
        // layers of the pad leave links as they are, so the caller follows the same ones again,
        // and a zone reached through a link does not replace them.
        if (secondary == 0 && pad >= 0 && pad < kMPC5000Pads && visited[static_cast<std::size_t>(pad)] == 0) {
            visited[static_cast<std::size_t>(pad)] = 1;
            // The byte at 597 switches the links on and the four pad numbers follow it. When it is
            // 0, the -1 in front tells the caller that there is nothing to follow.
            if (u8At(bytes, R + 597) != 0)
                links = { u8At(bytes, R + 598), u8At(bytes, R + 599), u8At(bytes, R + 600), u8At(bytes, R + 601) };
            else
                links = { -1, 0, 0, 0 };
        }
        mods = R + 604;
    } else if (kind == kMPC5000KeygroupKind) {
        s.lowKey = u8At(bytes, R + 364);
        s.highKey = u8At(bytes, R + 365);
        mods = R + 568;
    } else {
        AssertFailed(kMpc5000Source, "GetMPC5000Params", 563);
    }
    GetMPC5000Mods(zone, bytes, kind, mods);
    zone.Finalize();
    return 2;
}

} // namespace morvex
