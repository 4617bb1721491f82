/*
 * Turns one key range of an Ensoniq layer and its wave header into a zone and hands it to the
 * sampler writer. AddEnsoniqSample creates the zone, GetEnsoniqParams fills in sample, tuning,
 * envelopes, filter and LFOs, and SetEnsoniqMods then adds the modulation. That order matters: the
 * modulation step adds to the velocity amounts set before it and can switch on a filter or
 * envelope that the parameters left off. LFO sources go through EnsoniqLfoRoute, which reads its
 * depths from the same wave header.
 */
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"

#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/samples/envelope_reduction.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/flex_envelope.h"
#include "sampleimport/writer/mod_codes.h"

#include <cmath>
#include <memory>

namespace morvex {
namespace {

// Source maps: the wave sample's slots and the LFO's own modulation source.
constexpr int32_t kEnsoniqSourceMap = 1;
constexpr int32_t kEnsoniqLfoSourceMap = 220;
constexpr int32_t kEnsoniqTimeCode = 1;
constexpr int32_t kEnsoniqLfoCode = 192;
constexpr int32_t kEnsoniqPressureMode = 550;
// 127 / 99: the front panel's 0 .. 99 on the model's 0 .. 127.
constexpr float kEnsoniqPanelScale = 1.2828283f;

bool ensZoneFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && at <= static_cast<int64_t>(bytes.size()) && count <= static_cast<int64_t>(bytes.size()) - at;
}

// Bytes outside the image read as 0, which most of the modulation code takes as no source or no
// amount.
int32_t ensZoneByte(const ByteArray& bytes, int64_t at)
{
    return ensZoneFits(bytes, at, 1) ? bytes.data()[at] : 0;
}

int32_t ensZoneSigned(const ByteArray& bytes, int64_t at)
{
    return SignedByte(static_cast<uint8_t>(ensZoneByte(bytes, at)));
}

void ensZoneMerge(CZantrelStruct& zone, int32_t target, int32_t source, RoutingScale scale, int32_t amount)
{
    zone.MergeMod(MakeZoneRouting(target, source, scale, amount));
}

// One modulation slot: LFO sources go through EnsoniqLfoRoute; velocity to
// the filter or the volume adds to the zone's direct amount when `direct`
// is given.
void ensZoneSlot(CZantrelStruct& zone, const ByteArray& bytes, int64_t wave, int32_t sourceByte, int32_t amount,
    int32_t target, int32_t* direct)
{
    int32_t second = 0;
    const int32_t first = MapModSourcePair(sourceByte, kEnsoniqSourceMap, second);
    // An LFO as first source completes the slot here, and the second source is not used.
    if (first == kSourceLfo1) {
        EnsoniqLfoRoute(zone, bytes, target, amount, wave);
        return;
    }
    for (const int32_t source : { first, second }) {
        if (source == kSourceNone || amount == 0)
            continue;
        // Adds to what the zone already holds: 100 plus 40 is limited to 127. No routing is made
        // for velocity in this case.
        if (source == kSourceVelocity && direct != nullptr)
            *direct = ClampInt(*direct + amount, -127, 127);
        else
            ensZoneMerge(zone, target, source, kScale127, amount);
    }
}

// The velocity amount of an envelope block: the level at +10 less the byte
// at +8, scaled by the mode at +32.
int32_t ensZoneVelocityAmount(const ByteArray& bytes, int64_t block)
{
    // A level of 120 and a byte of 90 give 30: mode 2 makes it 36, mode 3 makes it 24, and modes
    // other than 0, 2 and 3 keep 30. Only mode 2 cuts negative differences to 0.
    const int32_t value = ensZoneByte(bytes, block + 10) - ensZoneByte(bytes, block + 8);
    switch (ensZoneByte(bytes, block + 32)) {
    case 0: return 0;
    case 2: return ClampInt(FloatToInt(static_cast<float>(value) * 1.2f), 0, 127);
    case 3: return FloatToInt(static_cast<float>(value) * 0.8f);
    default: return value;
    }
}

// The envelope block at `block` as a flexible envelope of six segments
// (the last one ending at level 0) sustaining at point 4.
CEnv ensZoneEnvelope(const ByteArray& bytes, int64_t block)
{
    CEnv env;
    env.loopIndex = 4;
    env.endIndex = 6;
    // Levels lie six bytes apart at + 4 to + 28, each followed two bytes later by its time.
    for (int32_t i = 0; i < 5; ++i)
        env.levels[size_t(i)] = ensZoneByte(bytes, block + 4 + 6 * i);
    // The sixth level is stored as a signed distance from the fifth: 90 with 50 is limited to 127,
    // and 40 with -60 to 0.
    env.levels[5] = ClampInt(ensZoneByte(bytes, block + 28) + ensZoneSigned(bytes, block + 34), 0, 127);
    // Six times, at + 6 to + 36, so the block must reach one entry further than the five stored
    // levels.
    for (int32_t i = 0; i < 6; ++i)
        env.times[size_t(i)] = ToTime(ensZoneByte(bytes, block + 6 + 6 * i), kEnsoniqTimeCode);
    return env;
}

AHDSRValues ensZoneStages(const ByteArray& bytes, int64_t block)
{
    AHDSRValues values;
    EnsoniqEnvToAHDSR(bytes, static_cast<int32_t>(block), 0, values);
    return values;
}

// 2 to the power n as a bit mask of the layer flag bytes: negative powers
// truncate to 0, and powers past a byte's bits can never match.
int32_t ensZoneLayerMask(int32_t n)
{
    // Layer 3 gives 8. Power 31 is refused because it does not fit a positive int32_t, and the
    // callers test the masked value with > 0.
    if (n < 0 || n > 30)
        return 0;
    return 1 << n;
}

} // namespace

// Makes up to three routings for one target: a steady one with the depth at + 169, and one for
// each controlling source mapped from + 173 with the signed depth at + 174.
void EnsoniqLfoRoute(CZantrelStruct& zone, const ByteArray& bytes, int32_t target, int32_t amount, int64_t wave)
{
    if (amount == 0)
        return;
    const bool pitch = target == kTargetPitch;
    const RoutingScale scale = pitch ? kScale1200 : kScale127;
    // Depth 127 with amount 50 gives 50 for pitch and 25 for other targets, which are halved.
    const auto scaled = [&](int32_t by) {
        float value = static_cast<float>(by) / 127.0f * static_cast<float>(amount);
        if (!pitch)
            value *= 0.5f;
        return FloatToInt(value);
    };
    const int32_t depth = ensZoneByte(bytes, wave + 169);
    if (depth != 0)
        ensZoneMerge(zone, target, kSourceLfo1, scale, scaled(depth));
    const int32_t m = ensZoneSigned(bytes, wave + 174);
    if (m != 0) {
        int32_t second = 0;
        const int32_t first = MapModSourcePair(ensZoneByte(bytes, wave + 173), kEnsoniqLfoSourceMap, second);
        for (const int32_t via : { first, second }) {
            if (via == kSourceNone)
                continue;
            // The base amount is 0, so this routing adds LFO movement only as far as its
            // controlling source opens it.
            CMod routing = MakeZoneRouting(target, kSourceLfo1, scale, 0);
            SetRoutingVia(routing, via, scale, scaled(m));
            zone.MergeMod(routing);
        }
    }
    // GetEnsoniqParams switches the filter off for cutoffs above 98, so a cutoff routing has to
    // switch it on again.
    if (target == kTargetFilterCutoff)
        zone.filterOn = 1;
}

// Needs a zone whose velToFilter, velToVolume and filter switches are already set, because it adds
// to the first two and only ever turns the switches on. Calling it before the parameters would let
// them overwrite its results.
int32_t SetEnsoniqMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t wave, int64_t layer)
{
    const auto w = [&](int64_t n) { return ensZoneByte(bytes, wave + n); };
    const auto ws = [&](int64_t n) { return ensZoneSigned(bytes, wave + n); };

    // 1, 2. Layer velocity and the second LFO.
    if (ensZoneByte(bytes, layer + 35) != 0)
        ensZoneMerge(zone, 33, kSourceVelocity, kScale127, ensZoneSigned(bytes, layer + 35));
    if (w(176) != 0)
        ensZoneMerge(zone, kTargetPitch, kSourceRandom, kScale127, ws(176));

    // 3. Pitch envelope amount.
    if (ws(172) != 0) {
        // The envelope's stages are set in GetEnsoniqParams whether or not it is used; only this
        // step and the attack step below switch it on.
        zone.pitchEnvIntensity = ws(172);
        zone.pitchEnvOn = 1;
    }

    // 4 .. 9. The slots.
    ensZoneSlot(zone, bytes, wave, w(180), ws(184), kTargetPitch, nullptr);
    // Each slot's source byte has its amount four bytes later, so 200 goes with 204 and 202 with
    // 206.
    for (const int64_t slot : { 200, 202 }) {
        const int32_t amount = ws(slot + 4);
        ensZoneSlot(zone, bytes, wave, w(slot), amount, kTargetFilterCutoff, &zone.velToFilter);
        // A nonzero amount switches on the filter and its envelope even if the slot's source maps
        // to none.
        if (amount != 0) {
            zone.filterOn = 1;
            zone.filterEnvOn = 1;
        }
    }
    // Velocity is added to velToVolume, which the amplitude envelope's velocity amount has already
    // set.
    ensZoneSlot(zone, bytes, wave, w(210), ws(222), kTargetVolume, &zone.velToVolume);
    ensZoneSlot(zone, bytes, wave, w(211), ws(223), kTargetPan, nullptr);
    ensZoneSlot(zone, bytes, wave, w(233), ws(227), kTargetLfoFrequency, nullptr);

    // 10. The LFO's pitch depth.
    EnsoniqLfoRoute(zone, bytes, kTargetPitch, FloatToInt(static_cast<float>(w(174)) * 0.125f * 100.0f), wave);

    // 11. Velocity shortens the three attacks.
    const auto shorten = [&](int64_t byte, int32_t target) {
        // The amount is negative, so harder notes get a shorter attack: 50 becomes about -64 and
        // 99 about -127. The result tells the caller whether the byte was set, and so whether to
        // switch that envelope on.
        const int32_t b = w(byte);
        ensZoneMerge(zone, target, kSourceVelocity, kScale127, -FloatToInt(static_cast<float>(b) * kEnsoniqPanelScale));
        return b != 0;
    };
    shorten(164, kTargetEnvAttackBase);
    if (shorten(120, kTargetEnvAttackBase + 3)) {
        zone.filterOn = 1;
        zone.filterEnvOn = 1;
    }
    if (shorten(76, kTargetEnvAttackBase + 6))
        zone.pitchEnvOn = 1;

    // 12. Wave-start modulation.
    if (w(280) != 0 && w(284) != 0) {
        int32_t second = 0;
        const int32_t first = MapModSourcePair(w(278), kEnsoniqSourceMap, second);
        // Byte 282 is an exponent of two: 64 at 280 with exponent 3 gives 64 / 127 × 8, about 4.
        const float power = std::pow(2.0f, static_cast<float>(w(282)));
        const int32_t amount = FloatToInt(static_cast<float>(ws(280)) / 127.0f * power);
        // A target of 0 marks an unused place; case 3 is the one that fills both, so its amount
        // goes to two targets.
        int32_t targets[2] = { 0, 0 };
        switch (w(284)) {
        case 1: targets[0] = 29; break;
        case 2: targets[0] = kTargetPlayPosition; break;
        case 3: targets[0] = 29, targets[1] = kTargetPlayPosition; break;
        case 4: targets[0] = 30; break;
        case 5: targets[0] = 31; break;
        default: break;
        }
        for (const int32_t target : targets) {
            if (target == 0 || amount == 0)
                continue;
            for (const int32_t source : { first, second })
                if (source != kSourceNone)
                    ensZoneMerge(zone, target, source, kScale127, amount);
        }
    }

    // 13. The instrument's pressure mode, over every routing of the zone.
    const int32_t mode = ensZoneByte(bytes, kEnsoniqPressureMode);
    // Has to stay after the merges above, since it acts on routings already in the zone. Modes
    // other than 0 and 1 leave them unchanged.
    if (mode == 1)
        zone.PolyPressureFromChannel();
    else if (mode == 0)
        zone.DropPressureRoutings();
    return 2;
}

// Gives 2 on success and 1 when a record does not fit, the wave map is empty or the velocity range
// is inverted. On 1 the zone may be partly filled and should be dropped, as AddEnsoniqSample does.
int32_t GetEnsoniqParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const EnsoniqZoneRef& ref)
{
    const int64_t L = ref.layerPos;
    const int64_t W = ref.wavePos;
    // The instrument, layer and wave records are checked as a whole before anything is set, so a
    // truncated image leaves the zone untouched.
    if (!ensZoneFits(bytes, 0, kEnsoniqInstrumentBytesRead) || !ensZoneFits(bytes, L, kEnsoniqLayerRecordBytes)
        || !ensZoneFits(bytes, W, kEnsoniqWaveRecordBytes))
        return 1;
    const auto l = [&](int64_t n) { return ensZoneByte(bytes, L + n); };
    const auto w = [&](int64_t n) { return ensZoneByte(bytes, W + n); };
    const auto ws = [&](int64_t n) { return ensZoneSigned(bytes, W + n); };
    CWAVFileInfo& s = zone.sample;

    // 1, 2. The sample entry, counted among the non-empty ones.
    int32_t ordinal = 0;
    // csoIndex counts only entries that have a path. If entries 0 and 2 are empty and 1 and 3 are
    // filled, fileEntry 3 gets index 1.
    for (int32_t i = 0; i < waveMap.GetLen(); ++i) {
        const std::u16string path = waveMap.Get(i, CWaveMap::kName);
        if (path.empty())
            continue;
        if (i == ref.fileEntry) {
            zone.sampleFile = path;
            s.name = waveMap.Get(i, CWaveMap::kName2);
            s.csoIndex = ordinal;
            break;
        }
        ++ordinal;
    }
    if (waveMap.GetLen() <= 0) {
        AssertFailed("EnsoniqZone", "GetEnsoniqParams", __LINE__);
        return 1;
    }

    // 3. Release trigger and layer flag from the layer's bit.
    const int32_t mask = ensZoneLayerMask((GetTwoMotorolaSigned(bytes, L + 4) - 1600) / 64);
    // A layer number field of 1792 means layer 3, so bit 3 (value 8) is tested. The second flag is
    // looked at only when the first one is set.
    if ((mask & ensZoneByte(bytes, 566)) > 0) {
        zone.releaseTrigger = 1;
        if ((mask & ensZoneByte(bytes, 564)) > 0)
            zone.releaseTriggerAlt = 1;
    }

    // 4. Keys and velocities.
    const int32_t transpose = ensZoneSigned(bytes, 578);
    // A transpose of -12 moves a range of 36 to 47 down to 24 to 35; the same value enters the
    // tuning below as cents.
    s.lowKey = ref.keyLow + transpose;
    s.highKey = ref.keyHigh + transpose;
    s.lowVelocity = ClampInt(l(40), 0, 127);
    s.highVelocity = l(42);
    // The low velocity was limited to 127 and the high one was not; a low value above the high one
    // rejects the zone.
    if (s.lowVelocity > s.highVelocity)
        return 1;

    // 5. Tuning.
    int32_t cents = ref.pitch;
    // With key tracking off, the pitch is fixed to what key 60 would sound: root key 48 and pitch
    // 10 give 1210 cents.
    if (l(44) == 1) {
        zone.keyTracking = 0;
        cents = (60 - ref.rootKey) * 100 + ref.pitch;
    }
    cents += transpose * 100;
    s.rootKey = ClampInt(ref.rootKey, 0, 127);
    // 1210 cents split into 12 semitones and 10 cents; for negative sums the remainder is negative
    // too.
    s.coarseTune = FloatToInt(static_cast<float>(cents) * 0.01f);
    s.fineTune = cents % 100;

    // 6. Loop mode.
    switch (w(238)) {
    case 2: s.loopCount = 1, s.loopFlag = 1, s.loopMode = 2; break;
    case 3: s.loopCount = 1, s.loopFlag = 1, s.loopMode = 6; break;
    case 1:
        s.loopCount = 0, s.loopFlag = 0, s.loopMode = 7;
        zone.reverse = 1;
        break;
    default: s.loopCount = 0, s.loopFlag = 0, s.loopMode = 0; break;
    }

    // 7. Pan: centred when the next wave sample is this one's linked partner.
    if (LeftStr(waveMap.Get(ref.sampleNumber + 1, CWaveMap::kName), 9) == u"Refers to")
        zone.pan = 0;
    else
        zone.pan = ws(221);

    // 8. Positions, and the loop end's fraction as a tuning that makes the
    // fractional loop fit the whole frames.
    int32_t fraction = 0;
    // Each call receives the same fraction variable, so the loop end has to be read last: the
    // steps below need its fraction.
    s.sampleStart = GetEnsoniqAddress(bytes, W + 240, fraction);
    s.sampleEnd = GetEnsoniqAddress(bytes, W + 248, fraction);
    s.loopStart = GetEnsoniqAddress(bytes, W + 256, fraction);
    s.loopEnd = GetEnsoniqAddress(bytes, W + 264, fraction);
    s.spare5 = fraction * 16;
    if (fraction != 0) {
        const int32_t width = s.loopEnd - s.loopStart + 1;
        // A loop that ends before it starts has no length to fit.
        if (width > 0) {
            // The fraction counts sixteenths of a frame. A loop from 1000 to 1099 with fraction 8
            // is 100.5 frames long but plays as 100, so the tuning is 1200 × log2(100 / 100.5),
            // rounded to -9 cents.
            const float w0 = static_cast<float>(width);
            const float ratio = w0 / (w0 + static_cast<float>(fraction) * 0.0625f);
            s.loopTuning = RoundToInt(1200.0f * std::log(ratio) / std::log(2.0f));
        }
    }

    // 9, 10, 11. One-shot, split value, voice mode, bend range.
    if (w(168) == 1) {
        // Replaces the loop mode chosen from byte 238, so it must follow that switch.
        zone.oneShot = 1;
        s.loopMode = 1;
    }
    zone.spareTime = static_cast<float>(GetTwoMotorolaSigned(bytes, L + 46));
    // Byte 1 gives mode 2 and other nonzero values give mode 1; 0 leaves the zone's initial mode.
    if (l(34) == 1)
        zone.monoMode = 2;
    else if (l(34) != 0)
        zone.monoMode = 1;
    const float bend = w(178) == 13 ? 2.0f : static_cast<float>(w(178));
    zone.bendDown = bend;
    zone.bendUp = bend;

    // 12, 13. Amplitude envelope and velocity to volume.
    const AHDSRValues amp = ensZoneStages(bytes, W + 126);
    // The same block at W + 126 fills both the plain stages and the flexible envelope, so the two
    // must be read from one offset.
    zone.ampAttack = amp.attack;
    zone.ampDecay = amp.decay;
    zone.ampSustain = amp.sustain;
    zone.ampRelease = amp.release;
    zone.ampFlex = 1;
    zone.SetEnvelope(ensZoneEnvelope(bytes, W + 126), CZantrelStruct::kVolumeEnv);
    zone.velToVolume = ensZoneVelocityAmount(bytes, W + 126);

    // 14, 15. Filter, filter envelope and velocity to cutoff.
    int32_t cutoff = 0, type = 0, envAmount = 0, unused = 0;
    GetEnsoniqFilterValues(bytes, static_cast<int32_t>(W), cutoff, type, envAmount, unused);
    zone.filterType = type;
    // The scale would put 99 at 20000, so values from 99 up count as an open filter and switch it
    // off; 50 gives about 10101.
    if (cutoff > 98) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        zone.filterCutoff = FloatToInt(static_cast<float>(cutoff) * 202.0202f);
        zone.filterResonance = 0;
    }
    // An offset of 0 or below leaves the filter envelope off and its stages unset here.
    zone.filterEnvOn = envAmount >= 1 ? 1 : 0;
    if (zone.filterEnvOn != 0) {
        zone.filterEnvIntensity = FloatToInt(static_cast<float>(ClampInt(envAmount, 0, 127)) * kEnsoniqPanelScale);
        const AHDSRValues filter = ensZoneStages(bytes, W + 82);
        zone.filterAttack = filter.attack;
        zone.filterDecay = filter.decay;
        zone.filterSustain = filter.sustain;
        zone.filterRelease = filter.release;
        zone.filterFlex = 1;
        zone.SetEnvelope(ensZoneEnvelope(bytes, W + 82), CZantrelStruct::kFilterEnv);
    }
    // Set even when the filter envelope is off, as the filter slots add their velocity amounts to
    // it afterwards.
    zone.velToFilter = ensZoneVelocityAmount(bytes, W + 82);

    // 16. Pitch envelope (whether it is on is the modulation's business).
    const AHDSRValues pitch = ensZoneStages(bytes, W + 38);
    zone.pitchAttack = pitch.attack;
    zone.pitchDecay = pitch.decay;
    zone.pitchSustain = pitch.sustain;
    zone.pitchRelease = pitch.release;
    zone.pitchFlex = 1;
    zone.SetEnvelope(ensZoneEnvelope(bytes, W + 38), CZantrelStruct::kPitchEnv);

    // 17, 18. The two LFOs.
    static constexpr int32_t kWaves[] = { 1, 1, 0, 4, 5, 2, 3 };
    // The test keeps the index inside the seven-entry table: byte 5 gives waveform 2, and 7 or
    // more keeps the zone's initial one.
    if (w(224) < 7)
        zone.lfo1.waveform = kWaves[w(224)];
    zone.lfo1.frequency = ToLFOTime(w(226), kEnsoniqLfoCode);
    // A panel depth of 99 scales to about 64, and half the size of the signed byte at 174 is
    // added: -40 there makes it 84.
    LfoDepth(zone.lfo1) = FloatToInt(static_cast<float>(w(228)) * 0.64646465f) + AbsInt(ws(174) / 2);
    zone.lfo1.on = 1;
    zone.lfo1.delay = static_cast<float>(w(230));
    zone.lfo1.retrigger = w(234);
    // The second LFO has no switch of its own: a depth of 0 leaves it off and its other fields as
    // they were.
    if (ws(176) != 0) {
        zone.lfo2.on = 1;
        zone.lfo2.frequency = ToLFOTime(w(236), kEnsoniqLfoCode);
        LfoDepth(zone.lfo2) = ws(176);
        zone.lfo2.delay = 0.0f;
        zone.lfo2.retrigger = 0;
    }

    // 19. The patch select that plays the layer, as controller 70.
    if (ref.patchSelect >= 0)
        zone.AddListEntry(70, ref.patchSelect * 32, ref.patchSelect * 32 + 31);

    // 20. Modulation.
    SetEnsoniqMods(zone, bytes, W, L);
    return 2;
}

int32_t AddEnsoniqSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const EnsoniqZoneRef& ref)
{
    // On the heap: the model is large (its routing and table arrays).
    auto zone = std::make_unique<CZantrelStruct>();
    // The writer gets the zone only when it was filled completely; the zone itself is freed when
    // this function returns.
    if (GetEnsoniqParams(*zone, bytes, waveMap, ref) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
