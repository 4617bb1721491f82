/*
 * Translates one zone of an Akai program, stored either as S1000/S3000 records in a volume image
 * or as chunks of an .akp file, into a CZantrelStruct for a sampler writer. GetAkaiProgramParams
 * checks that the required records lie inside the bytes, then fills in sample, keys, loop, tuning,
 * levels, filter, envelopes and LFOs. SetAkaiMods has to run after that, because its routings read
 * the stored key and velocity ranges and adjust the stored sample start and filter settings. A
 * result of 1 means the zone was not translated, and AddAkaiProgramSample then passes nothing to
 * the writer.
 */
#include "sampleimport/formats/akai/akai_zone.h"

#include "sampleimport/formats/akai/akai_overlaps.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>
#include <memory>
#include <string>

namespace morvex {
namespace {

// Amount scales of the Akai routings.
constexpr RoutingScale kAkaiScaleA { -100, 201 };
constexpr RoutingScale kAkaiScaleB { -99, 199 };
constexpr RoutingScale kAkaiScaleC { -50, 101 };
constexpr RoutingScale kAkaiScaleD { -12, 25 };
constexpr RoutingScale kAkaiScaleFilterKeys { -36, 73 };
constexpr RoutingScale kAkaiScaleOldFilterKeys { -24, 49 };
constexpr RoutingScale kAkaiScaleStart { -9999, 19999 };

// Bytes of each record the translation reads.
constexpr int64_t kAkaiS3000ProgramBytes = 113;
// Each size is one more than the highest offset read below: byte 102 (LFO 2 retrigger) for an
// S1000 program, byte 112 (glide switch) for an S3000 one. Reading a further byte means raising
// the matching size.
constexpr int64_t kAkaiS1000ProgramBytes = 103;
// Byte 160, the exclusive group, is the last one read.
constexpr int64_t kAkaiS3000KeygroupBytes = 161;
// Byte 149 is the last one read here; the offsets from 150 up are used for the S3000 only.
constexpr int64_t kAkaiS1000KeygroupBytes = 150;
// Covers the 16-bit word at 48, which decides whether a loop plays at all.
constexpr int64_t kAkaiSampleHeaderBytes = 50;
constexpr int64_t kAkpKeygroupBytes = 31;
// Covers the 16-bit sample-start offset at 52.
constexpr int64_t kAkpZoneBytes = 54;

// The program loudness byte in dB; bytes past the table take its last entry.
constexpr int32_t kAkaiLoudnessDb[100] = { -96, -96, -95, -95, -94, -94, -93, -93, -92, -91, -90, -88, -86, -85,
    -83, -81, -79, -77, -76, -75, -73, -70, -68, -66, -63, -61, -60, -58, -57, -56, -55, -54, -53, -51, -50, -48, -46,
    -44, -42, -41, -40, -38, -36, -35, -34, -32, -30, -28, -27, -26, -25, -22, -23, -22, -21, -20, -19, -18, -17, -16,
    -15, -15, -14, -14, -14, -13, -13, -12, -11, -11, -10, -10, -9, -9, -8, -8, -7, -6, -6, -5, -4, -3, -3, -2, -1, 0,
    0, 1, 1, 1, 2, 2, 3, 3, 4, 5, 5, 5, 6, 8 };

// Tests `at` against the size before subtracting it, so the remaining length cannot go negative
// and no sum of `at` and `count` can overflow.
bool akaiFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at <= static_cast<int64_t>(bytes.size())
        && count <= static_cast<int64_t>(bytes.size()) - at;
}

// Quiet readers: what lies beyond the bytes reads as 0.
int32_t akaiU8(const ByteArray& bytes, int64_t at)
{
    return akaiFits(bytes, at, 1) ? static_cast<int32_t>(bytes.data()[at]) : 0;
}
int32_t akaiS8(const ByteArray& bytes, int64_t at) { return static_cast<int8_t>(static_cast<uint8_t>(akaiU8(bytes, at))); }
int32_t akaiS16(const ByteArray& bytes, int64_t at)
{
    // Each half goes through akaiU8, so a word cut by the end of the bytes keeps its low byte and
    // gets 0 as its high byte.
    return static_cast<int16_t>(static_cast<uint16_t>(akaiU8(bytes, at) | (akaiU8(bytes, at + 1) << 8)));
}
int64_t akaiU32(const ByteArray& bytes, int64_t at)
{
    // The shifts are done unsigned, so a top byte of 0x80 or more does not reach a sign bit, and
    // the 64-bit result keeps large chunk lengths positive.
    return static_cast<int64_t>(static_cast<uint32_t>(akaiU8(bytes, at)) | (static_cast<uint32_t>(akaiU8(bytes, at + 1)) << 8)
        | (static_cast<uint32_t>(akaiU8(bytes, at + 2)) << 16) | (static_cast<uint32_t>(akaiU8(bytes, at + 3)) << 24));
}

// A chunk of an .akp file, found from `from`; 0 when it is not there.
int64_t akpChunk(const ByteArray& bytes, const char16_t* tag, int64_t from)
{
    if (from < 0)
        return 0;
    // A hit at position 0 counts as not found, so callers can use 0 as the mark of a missing chunk
    // and test with `> 0`.
    const int64_t at = FindTagInRange(bytes, tag, from, false);
    return at > 0 ? at : 0;
}

// The chunk right after the one at `at` (its length rounded up to even);
// 0 after a missing chunk or when it would lie beyond the bytes.
int64_t akpNextChunk(const ByteArray& bytes, int64_t at)
{
    if (at <= 0)
        return 0;
    // The length is capped at 2^30 before it is narrowed to 32 bits, so rounding it up cannot
    // overflow. A chunk at 100 with length 17 is padded to 18, and with the 8 bytes of tag and
    // length the next one starts at 126.
    const int64_t next = at + RoundUpToMultiple(static_cast<int32_t>(std::min<int64_t>(akaiU32(bytes, at + 4), 1 << 30)), 2) + 8;
    return akaiFits(bytes, next, 8) ? next : 0;
}

int32_t akaiTimes(int32_t value, float factor) { return FloatToInt(static_cast<float>(value) * factor); }

// Cents of a 16-bit tune word (1/256 semitone).
int32_t akaiTuneCents(const ByteArray& bytes, int64_t at) { return akaiTimes(akaiS16(bytes, at), 0.390625f); }

void akaiMerge(CZantrelStruct& zone, int32_t target, int32_t source, RoutingScale scale, int32_t amount)
{
    zone.MergeMod(MakeZoneRouting(target, source, scale, amount));
}

// A key (source 6) or velocity (source 1) crossfade over the zone's range.
void akaiCrossfade(CZantrelStruct& zone, int32_t source, int32_t from, int32_t to, int32_t fadeIn, int32_t fadeOut)
{
    // The routing has full strength, 127; the shape of the fade comes from the window set on the
    // next line.
    CMod m = MakeZoneRouting(kTargetVolume, source, kScale127, 127);
    SetRoutingWindow(m, from, to, fadeIn, fadeOut);
    zone.MergeMod(m);
}

void akaiKeyCrossfade(CZantrelStruct& zone, const ByteArray& bytes, int64_t programPos, int64_t keygroupPos)
{
    int32_t low = 0, high = 0;
    // Without an overlap the zone keeps its fade fields and gets no routing. With one, the window
    // uses the zone's stored keys, which must already be shifted and clipped by then.
    if (!GetKeygroupKeyOverlap(bytes, programPos, keygroupPos, low, high))
        return;
    zone.fadeLowKey = low;
    zone.fadeHighKey = high;
    akaiCrossfade(zone, kSourceKeyPosition, zone.sample.lowKey, zone.sample.highKey, low, high);
}

void akaiVelocityCrossfade(
    CZantrelStruct& zone, const ByteArray& bytes, int64_t keygroupPos, int64_t zonePos, int32_t zoneIndex)
{
    int32_t low = 0, high = 0;
    // Works as the key crossfade does, on the velocity range, which GetAkaiProgramParams must have
    // stored before the modulation step.
    if (!GetZoneVelocityOverlap(bytes, keygroupPos, zonePos, zoneIndex, low, high))
        return;
    zone.fadeLowVelo = low;
    zone.fadeHighVelo = high;
    akaiCrossfade(zone, kSourceVelocity, zone.sample.lowVelocity, zone.sample.highVelocity, low, high);
}

// The sample-start offset: the start moves by d frames and velocity moves
// it back.
void akaiStartOffset(CZantrelStruct& zone, int32_t d)
{
    if (d == 0)
        return;
    // An offset of 300 on a start of 1000 gives a start of 1300 and a velocity routing of -300.
    // The description's sample start must be stored first, since storing it later would wipe out
    // the shift.
    akaiMerge(zone, kTargetPlayPosition, kSourceVelocity, kAkaiScaleStart, -d);
    zone.sample.sampleStart += d;
}

// Builds the routings of an .akp zone. Amounts sit in the chunk of the module they affect, while
// the sources of the assignable ones sit in the shared mods chunk, so such a routing needs both
// chunks. Routings with a fixed source need only their own chunk. Missing chunks have position 0
// and their steps are skipped.
void akpMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t P, int64_t K, int64_t Z, int32_t n)
{
    const auto u = [&](int64_t at) { return akaiU8(bytes, at); };
    const auto s = [&](int64_t at) { return akaiS8(bytes, at); };
    const int64_t M = akpChunk(bytes, u"mods", P);
    const int64_t O = akpChunk(bytes, u"out", P);
    const int64_t U = akpChunk(bytes, u"tune", P);
    const int64_t L1 = akpChunk(bytes, u"lfo", P);
    // The second LFO carries no tag of its own to search for; it is taken to be the chunk directly
    // behind the first. The same holds for the second and third envelope, so a missing first chunk
    // makes the later ones missing too.
    const int64_t L2 = akpNextChunk(bytes, L1);
    // Keygroup chunks are searched from K + 8, past the tag and length of the keygroup chunk
    // itself.
    const int64_t E1 = akpChunk(bytes, u"env", K + 8);
    const int64_t E2 = akpNextChunk(bytes, E1);
    const int64_t E3 = akpNextChunk(bytes, E2);
    const int64_t F = akpChunk(bytes, u"filt", K + 8);
    // A source byte of the mods chunk; 0 (no routing) without the chunk.
    const auto src = [&](int64_t offset) { return M > 0 ? MapModSource(u(M + offset), kAkaiProgramFileCode) : 0; };
    // A routing is worth adding only when its amount and its source are both set, so a zero in
    // either byte drops it.
    const auto both = [&](int64_t chunk, int64_t offset, int64_t modsOffset) {
        return chunk > 0 && M > 0 && u(chunk + offset) != 0 && u(M + modsOffset) != 0;
    };

    // 1. Output chunk.
    if (O > 0) {
        // Amounts are one byte apart and their sources two. For i = 2 the amount is byte 12 of the
        // output chunk, the source is byte 17 of the mods chunk and the target is pan.
        static constexpr int32_t kOutTargets[] = { kTargetVolume, kTargetVolume, kTargetPan, kTargetPan, kTargetPan };
        for (int32_t i = 0; i < 5; ++i) {
            if (both(O, 10 + i, 13 + 2 * i))
                akaiMerge(zone, kOutTargets[i], src(13 + 2 * i), kAkaiScaleA, s(O + 10 + i));
        }
        if (u(O + 15) != 0)
            akaiMerge(zone, kTargetVolume, kSourceVelocity, kAkaiScaleA, s(O + 15));
    }
    // 2. Tune chunk.
    if (U > 0 && u(U + 26) != 0)
        akaiMerge(zone, kTargetPitch, kSourceChannelPressure, kAkaiScaleD, s(U + 26));
    // 3. LFO chunks.
    if (L1 > 0) {
        if (u(L1 + 15) != 0)
            akaiMerge(zone, kTargetLfo1Depth, kSourceModWheel, kAkaiScaleB, s(L1 + 15));
        if (u(L1 + 16) != 0)
            akaiMerge(zone, kTargetLfo1Depth, kSourceChannelPressure, kAkaiScaleB, s(L1 + 16));
        // For i = 2 the amount is byte 19 of the LFO chunk and the source byte 27 of the mods
        // chunk. The second LFO below follows the same pattern with its sources starting at 29.
        static constexpr int32_t kLfo1Targets[] = { kTargetLfoFrequency, 16, kTargetLfo1Depth };
        for (int32_t i = 0; i < 3; ++i) {
            if (both(L1, 17 + i, 23 + 2 * i))
                akaiMerge(zone, kLfo1Targets[i], src(23 + 2 * i), kAkaiScaleA, s(L1 + 17 + i));
        }
    }
    if (L2 > 0) {
        static constexpr int32_t kLfo2Targets[] = { kTargetLfo2Rate, 19, kTargetLfo2Depth };
        for (int32_t i = 0; i < 3; ++i) {
            if (both(L2, 17 + i, 29 + 2 * i))
                akaiMerge(zone, kLfo2Targets[i], src(29 + 2 * i), kAkaiScaleA, s(L2 + 17 + i));
        }
    }
    // 4. Pitch from the keygroup; an LFO source scales by that LFO's depth.
    for (int32_t i = 0; i < 2; ++i) {
        if (M <= 0 || u(K + 26 + i) == 0 || u(M + 35 + 2 * i) == 0)
            continue;
        const int32_t x = src(35 + 2 * i);
        const int32_t amount = s(K + 26 + i);
        // An LFO source does not carry its own depth into this routing, so the depth byte is
        // multiplied in: amount 60 with a depth byte of 50 becomes 30. If that LFO's chunk is
        // missing, the depth is unknown and the routing is left out.
        if (x == kSourceLfo1 || x == kSourceLfo2) {
            const int64_t lfo = x == kSourceLfo1 ? L1 : L2;
            if (lfo <= 0)
                continue;
            const float depth = static_cast<float>(u(lfo + 15)) * 0.01f;
            akaiMerge(zone, kTargetPitch, x, kAkaiScaleA, FloatToInt(static_cast<float>(amount) * depth));
        } else {
            akaiMerge(zone, kTargetPitch, x, kAkaiScaleA, amount);
        }
    }
    // 5. Keygroup volume source.
    if (M > 0 && u(K + 28) != 0 && u(M + 39) != 0)
        akaiMerge(zone, kTargetVolume, src(39), kAkaiScaleA, s(K + 28));
    // 6. Velocity to the three envelopes' attacks.
    const int64_t envelopes[] = { E1, E2, E3 };
    // The attack targets of successive envelopes are three codes apart.
    static constexpr int32_t kEnvTargets[] = { kTargetEnvAttackBase, kTargetEnvAttackBase + 3, kTargetEnvAttackBase + 6 };
    for (int32_t i = 0; i < 3; ++i) {
        if (envelopes[i] > 0 && u(envelopes[i] + 18) != 0)
            akaiMerge(zone, kEnvTargets[i], kSourceVelocity, kAkaiScaleA, s(envelopes[i] + 18));
    }
    // 7. Filter.
    if (F > 0) {
        if (u(F + 12) != 0)
            akaiMerge(zone, kTargetFilterCutoff, kSourceKeyPosition, kAkaiScaleFilterKeys, s(F + 12));
        for (int32_t j = 0; j < 3; ++j) {
            if (both(F, 13 + j, 41 + 2 * j))
                akaiMerge(zone, kTargetFilterCutoff, src(41 + 2 * j), kAkaiScaleA, s(F + 13 + j));
        }
    }
    // 8. Sample-start offset.
    akaiStartOffset(zone, akaiS16(bytes, Z + 52));
    // 9, 10. Crossfades.
    if (u(P + 13) == 1)
        akaiKeyCrossfade(zone, bytes, P, K);
    // The crossfade switches count as on only at the value 1. The key switch belongs to the
    // program and the velocity switch to the keygroup.
    if (u(K + 29) == 1)
        akaiVelocityCrossfade(zone, bytes, K, Z, n);
}

// Builds the routings of an S1000 or S3000 zone. A common part comes first; then the S3000 adds
// routings whose sources are chosen by program bytes, while the S1000 adds routings with fixed
// sources. P, K and Z are offsets of records that the caller has already checked, so the fixed
// offsets below stay inside them.
void akaiOldMods(CZantrelStruct& zone, const ByteArray& bytes, int32_t code, int64_t P, int64_t K, int64_t Z, int32_t n)
{
    const auto u = [&](int64_t at) { return akaiU8(bytes, at); };
    const auto s = [&](int64_t at) { return akaiS8(bytes, at); };
    // Both image formats map their source bytes with code 2, whatever `code` holds.
    const auto src2 = [&](int64_t at) { return MapModSource(u(at), 2); };

    // 11 .. 16.
    if (u(P + 26) != 0)
        zone.velToVolume = akaiTimes(s(P + 26), 2.54f);
    // Key tracking of the cutoff switches the filter on even when a cutoff byte of 99 had switched
    // it off. This holds only because modulation runs after the filter step.
    if (u(K + 8) != 0) {
        akaiMerge(zone, kTargetFilterCutoff, kSourceKeyPosition, kAkaiScaleOldFilterKeys, s(K + 8));
        zone.filterOn = 1;
    }
    if (u(K + 16) != 0)
        akaiMerge(zone, kTargetEnvAttackBase, kSourceVelocity, kAkaiScaleC, s(K + 16));
    if (u(K + 17) != 0)
        akaiMerge(zone, kTargetEnvReleaseBase, kSourceVelocity, kAkaiScaleC, s(K + 17));
    if (u(K + 24) != 0)
        akaiMerge(zone, kTargetEnvAttackBase + 3, kSourceVelocity, kAkaiScaleC, s(K + 24));
    if (u(K + 25) != 0)
        akaiMerge(zone, kTargetEnvReleaseBase + 3, kSourceVelocity, kAkaiScaleC, s(K + 25));
    if (u(P + 36) != 0)
        akaiMerge(zone, kTargetLfo1Depth, kSourceModWheel, kAkaiScaleB, u(P + 36));
    if (u(P + 37) != 0)
        akaiMerge(zone, kTargetLfo1Depth, kSourceChannelPressure, kAkaiScaleB, u(P + 37));
    // Each of the four zones has its own signed word in the keygroup, from K + 140 for zone 0 to K
    // + 146 for zone 3. In an .akp file the offset is part of the zone chunk.
    akaiStartOffset(zone, akaiS16(bytes, K + 140 + 2 * int64_t { n }));
    if (u(P + 41) == 1)
        akaiKeyCrossfade(zone, bytes, P, K);
    if (u(K + 30) == 1)
        akaiVelocityCrossfade(zone, bytes, K, Z, n);

    if (code == kAkaiS3000Code) {
        // 17.
        for (int32_t i = 0; i < 5; ++i) {
            // Amounts are at P + 89 to P + 93 and sources at P + 76 to P + 80. The first three
            // slots go to pan and the last two to volume: i = 3 pairs amount P + 92 with source P
            // + 79.
            if (u(P + 89 + i) != 0 && u(P + 76 + i) != 0)
                akaiMerge(zone, i < 3 ? kTargetPan : kTargetVolume, src2(P + 76 + i), kAkaiScaleB, s(P + 89 + i));
        }
        // The order of targets differs from the .akp table, with depth in the middle, so the two
        // tables cannot be shared.
        static constexpr int32_t kLfo1Targets[] = { kTargetLfoFrequency, kTargetLfo1Depth, 16 };
        for (int32_t i = 0; i < 3; ++i) {
            if (u(P + 94 + i) != 0 && u(P + 81 + i) != 0)
                akaiMerge(zone, kLfo1Targets[i], src2(P + 81 + i), kAkaiScaleB, s(P + 94 + i));
        }
        if (u(P + 103) != 0 && u(P + 99) != 0)
            akaiMerge(zone, kTargetLfo2Rate, src2(P + 99), kAkaiScaleB, s(P + 103));
        if (u(P + 104) != 0 && u(P + 100) != 0)
            akaiMerge(zone, kTargetLfo2Depth, src2(P + 100), kAkaiScaleB, u(P + 104));
        if (u(P + 105) != 0 && u(P + 101) != 0)
            akaiMerge(zone, 19, src2(P + 101), kAkaiScaleB, s(P + 105));
        // One amount drives both decay and release of the second envelope, so the two times follow
        // the key together.
        if (u(K + 27) != 0) {
            akaiMerge(zone, kTargetEnvDecayBase + 3, kSourceKeyPosition, kAkaiScaleC, s(K + 27));
            akaiMerge(zone, kTargetEnvReleaseBase + 3, kSourceKeyPosition, kAkaiScaleC, s(K + 27));
        }
        if (u(K + 28) != 0)
            akaiMerge(zone, 21, kSourceVelocity, kAkaiScaleC, s(K + 28));
        // Amounts are in the keygroup and sources in the program, so keygroups share the sources
        // but can differ in strength.
        for (int32_t i = 0; i < 3; ++i) {
            if (u(K + 151 + i) == 0 || u(P + 84 + i) == 0)
                continue;
            const int32_t x = src2(P + 84 + i);
            akaiMerge(zone, kTargetFilterCutoff, x, kAkaiScaleC, s(K + 151 + i));
            // A slot fed by the filter envelope also counts toward the envelope's intensity. Slots
            // add up and the sum is clamped: 100 already stored plus 50 gives 127. A sum of 0
            // switches the envelope off again.
            if (x == kSourceFilterEnvelope) {
                zone.filterEnvIntensity = ClampInt(s(K + 151 + i) + zone.filterEnvIntensity, -127, 127);
                zone.filterEnvOn = zone.filterEnvIntensity != 0 ? 1 : 0;
            }
            zone.filterOn = 1;
        }
        // Scales the LFO 1 depth byte by 1/99, so 99 leaves an amount practically whole and lower
        // bytes weaken it.
        const float depth = static_cast<float>(u(P + 34)) * 0.01010101f;
        if (u(K + 150) != 0)
            akaiMerge(zone, kTargetLfo1Depth, kSourceLfo1, kAkaiScaleC,
                FloatToInt(static_cast<float>(s(K + 150)) * depth));
        if (u(K + 154) != 0 && u(P + 87) != 0) {
            const int32_t x = src2(P + 87);
            const int32_t amount
                = x == kSourceLfo1 ? FloatToInt(static_cast<float>(s(K + 154)) * depth) : s(K + 154);
            akaiMerge(zone, kTargetLfo1Depth, x, kAkaiScaleC, amount);
        }
        if (u(K + 155) != 0 && u(P + 88) != 0)
            akaiMerge(zone, kTargetVolume, src2(P + 88), kAkaiScaleC, s(K + 155));
    } else {
        // 18.
        if (s(P + 27) != 0)
            akaiMerge(zone, kTargetVolume, kSourceKeyPosition, kAkaiScaleC, s(P + 27));
        // From here to the end of the branch the source is fixed by the offset, so an amount byte
        // of 0 is the only reason to leave a routing out.
        if (s(P + 28) != 0)
            akaiMerge(zone, kTargetVolume, kSourceChannelPressure, kAkaiScaleC, s(P + 28));
        if (s(P + 30) != 0)
            akaiMerge(zone, kTargetPan, kSourceLfo2, kAkaiScaleC, s(P + 30));
        if (s(P + 32) != 0)
            akaiMerge(zone, kTargetPan, kSourceKeyPosition, kAkaiScaleC, s(P + 32));
        // Byte 149 has a different meaning per format: velocity to volume here, filter resonance
        // in an S3000 keygroup. Reads of it must stay behind the format test.
        if (s(K + 149) != 0)
            akaiMerge(zone, kTargetVolume, kSourceVelocity, kAkaiScaleC, s(K + 149));
        if (u(K + 10) != 0)
            akaiMerge(zone, kTargetFilterCutoff, kSourceChannelPressure, kAkaiScaleC, s(K + 10));
        // The same byte also sets the filter envelope intensity of an S1000 zone in
        // GetAkaiProgramParams.
        if (u(K + 11) != 0)
            akaiMerge(zone, kTargetFilterCutoff, kSourceFilterEnvelope, kAkaiScaleC, s(K + 11));
        if (u(P + 57) != 0)
            akaiMerge(zone, kTargetPan, kSourceModWheel, kAkaiScaleC, s(P + 57));
        if (u(P + 40) != 0)
            akaiMerge(zone, kTargetPitch, kSourceChannelPressure, kAkaiScaleD, s(P + 40));
        if (u(K + 10) != 0)
            zone.velToFilter = akaiTimes(s(K + 10), 2.54f);
    }
}

// The n-th "zone" chunk of the keygroup; 0 without one.
int64_t akpZone(const ByteArray& bytes, int64_t K, int32_t n)
{
    // Searching from K + 8 finds the keygroup's first zone chunk; later zones are reached by
    // arithmetic and not by another search.
    const int64_t first = akpChunk(bytes, u"zone", K + 8);
    if (first <= 0)
        return 0;
    // All zones of a keygroup are taken to be as long as the first. With the first at 1000 and a
    // length of 46, zone 2 is at 1000 + 2 x 54 = 1108. The caller checks that the result lies
    // inside the bytes.
    return first + int64_t { n } * (akaiU32(bytes, first + 4) + 8);
}

// Cents as semitones and cents, both with the sign of the total.
void akaiSetTune(CWAVFileInfo& s, int64_t cents)
{
    // Clamping to half the 32-bit range makes the narrowing exact and leaves room for further sums
    // on the value.
    s.SetTuneCents(static_cast<int32_t>(std::clamp<int64_t>(cents, INT32_MIN / 2, INT32_MAX / 2)));
}

// The directory sample entries that hold the zone's sample: its left and
// right half for a stereo sample, else the first entry of its name.
void akaiStereoPairing(CZantrelStruct& zone, const ByteArray& bytes, const CWAVFileInfo& description)
{
    int32_t left = -1, right = -1;
    // The scan ends at the directory size or the end of the bytes, whichever comes first, and the
    // loop condition admits whole 24-byte entries only.
    const int64_t size = std::min<int64_t>(GetAkaiVolumeDirSize(bytes), static_cast<int64_t>(bytes.size()));
    const std::u16string& wanted = description.name;
    int32_t i = 0;
    for (int64_t at = 0; at + 24 <= size; at += 24) {
        const int32_t type = akaiU8(bytes, at + 16);
        // Entries that are not samples do not advance `i`, so the index counts samples alone: in a
        // directory of program, sample, sample the last one has index 1.
        if (type != kAkaiS1000Sample && type != kAkaiS3000Sample)
            continue;
        const std::u16string name = TrimControlChars(GetAkaiName(bytes, at));
        if (description.channels == 2) {
            // Whatever stands between the stem and the two-character suffix must be blank once
            // trimmed. For the stem PIANO the name PIANO-L matches, but PIANO2-L leaves a 2 in
            // between and does not.
            if (name.size() >= wanted.size() + 2 && name.compare(0, wanted.size(), wanted) == 0
                && TrimControlChars(name.substr(wanted.size(), name.size() - 2 - wanted.size())).empty()) {
                const std::u16string suffix = name.substr(name.size() - 2);
                if (suffix == u" L" || suffix == u"-L")
                    left = i;
                else if (suffix == u" R" || suffix == u"-R")
                    right = i;
            }
            // Once both halves are known, later entries of the same name cannot replace them.
            if (left >= 0 && right >= 0)
                break;
        } else if (name == zone.sample.name) {
            left = i;
            break;
        }
        ++i;
    }
    // Replaces the wave-map index that the caller stored in csoIndex. A half that was not found,
    // and the right half of a mono sample, stay -1.
    zone.sample.csoIndex = left;
    zone.sample.csoIndex2 = right;
}

} // namespace

// Adds the routings of the zone in the way its format stores them. Another format code adds
// nothing, and the result is 2 either way. Key range, velocity range, sample start and filter
// fields must be final before the call, and calling it twice on one zone would shift the sample
// start twice.
int32_t SetAkaiMods(CZantrelStruct& zone, const ByteArray& bytes, int32_t formatCode, int64_t programPos,
    int64_t keygroupPos, int64_t zonePos, int32_t zoneIndex)
{
    if (formatCode == kAkaiProgramFileCode)
        akpMods(zone, bytes, programPos, keygroupPos, zonePos, zoneIndex);
    else if (formatCode == kAkaiS3000Code || formatCode == kAkaiS1000Code)
        akaiOldMods(zone, bytes, formatCode, programPos, keygroupPos, zonePos, zoneIndex);
    return 2;
}

// Fills `zone` from the records that `ref` points to; 2 means it is complete. The steps run in a
// fixed order, since later ones overwrite or build on fields of earlier ones. On 1 the zone may be
// partly filled, because a multi part can reject it after the sample fields are set, so the caller
// has to discard it.
int32_t GetAkaiProgramParams(CZantrelStruct& zone, const ByteArray& bytes, const AkaiZoneRef& ref,
    const CWaveMap& waveMap, const AkaiPartSettings& part)
{
    const int32_t code = ref.formatCode;
    const bool akp = code == kAkaiProgramFileCode;
    const bool s3000 = code == kAkaiS3000Code;
    if (!akp && !s3000 && code != kAkaiS1000Code)
        return 1;
    const int32_t n = ref.zoneNumber;
    // A keygroup holds four zones. A larger number would move the fixed image offsets below into
    // other fields of the record.
    if (n < 0 || n > 3)
        return 1;
    const auto u = [&](int64_t at) { return akaiU8(bytes, at); };
    const auto s = [&](int64_t at) { return akaiS8(bytes, at); };

    // 1. Positions; every record must lie inside the bytes.
    const int64_t K = ref.keygroupPos;
    int64_t P = ref.programPos, Z = 0, S = ref.sampleHeaderPos, T = 0;
    if (akp) {
        // An .akp file has its program chunk looked up, so the program position in `ref` is used
        // for volume images only.
        P = akpChunk(bytes, u"prg", 12);
        Z = akpZone(bytes, K, n);
        // The tune chunk is optional: it is absent from the check below, and later reads test T or
        // go through `t`.
        T = akpChunk(bytes, u"tune", P);
        if (P <= 0 || Z <= 0 || !akaiFits(bytes, K, kAkpKeygroupBytes) || !akaiFits(bytes, Z, kAkpZoneBytes))
            return 1;
    } else {
        // Zone records are 24 bytes each, starting at K + 34. Zone 3 covers K + 106 to K + 129,
        // which the keygroup check already includes, so Z needs no check of its own.
        Z = K + 34 + 24 * int64_t { n };
        if (!akaiFits(bytes, P, s3000 ? kAkaiS3000ProgramBytes : kAkaiS1000ProgramBytes)
            || !akaiFits(bytes, K, s3000 ? kAkaiS3000KeygroupBytes : kAkaiS1000KeygroupBytes)
            || !akaiFits(bytes, S, kAkaiSampleHeaderBytes))
            return 1;
    }
    // A byte of the tune chunk; 0 without one.
    const auto t = [&](int64_t offset) { return T > 0 ? s(T + offset) : 0; };
    CWAVFileInfo& zs = zone.sample;

    // 2. The wave-map entry.
    zs.csoIndex = ref.waveMapIndex;
    zone.sampleFile = waveMap.Get(ref.waveMapIndex, CWaveMap::kName);
    zs.name = waveMap.Get(ref.waveMapIndex, CWaveMap::kName2);
    WriteLog(u"Akai SampleFile: " + zone.sampleFile);
    WriteLog(u"Akai SampleName: " + zs.name);

    // 3. The sample file's own description.
    CWAVFileInfo description;
    // An .akp zone describes its sample from the file under the map's path entry. An image zone
    // uses the file named by sampleFile instead.
    if (akp) {
        const std::u16string file = waveMap.Get(ref.waveMapIndex, CWaveMap::kPath);
        int32_t type = GetFileTypeCode(file);
        ReadWAVFileInfo(file, description, type);
    } else {
        int32_t type = -1;
        ReadWAVFileInfo(zone.sampleFile, description, type);
        // The wave-map name replaces the one in the description because akaiStereoPairing compares
        // directory names with it; for a joined stereo file it is the stem without a channel
        // suffix.
        description.name = zs.name;
        zs.channels = description.channels;
    }
    zs.loopMode = description.loopMode;

    if (akp) {
        // 4. Keys (a multi part shifts and clips them) and loop.
        int32_t low = u(K + 20), high = u(K + 21);
        if (part.isPart == 1) {
            low += part.transpose;
            high += part.transpose;
            // A zone that lies wholly outside the part's key range is not translated.
            if (high < part.keyLow || low > part.keyHigh)
                return 1;
            // Limits the moved range to the part: keys 48 to 60 with a transpose of 12 become 60
            // to 72, and a part starting at key 64 leaves 64 to 72. Using `low` as the lower limit
            // for `high` keeps the range in order.
            low = ClampInt(low, part.keyLow, 127);
            high = ClampInt(high, low, part.keyHigh);
            zone.midiChannel = part.midiChannel;
            zone.progOutput = part.output;
        }
        zs.lowKey = low;
        zs.highKey = high;
        const int32_t m = u(Z + 48), q = u(Z + 8);
        // Two combinations of the bytes m and q take over the loop found in the sample file.
        // Otherwise the zone decides: 0 and 1 play without a loop, with 1 marked as one-shot
        // below, and the remaining values force a loop.
        if ((m == 4 && q < 3) || (m == 6 && q == 3)) {
            zs.loopCount = description.loopCount;
            zs.loopMode = description.loopMode;
        } else if (m == 1) {
            zs.loopCount = 0;
            zs.loopMode = 1;
        } else if (m == 0) {
            zs.loopCount = 0;
            zs.loopMode = 0;
        } else {
            zs.loopCount = 1;
            zs.loopMode = 2;
        }
        zone.oneShot = zs.loopMode == 1 ? 1 : 0;
        zs.loopFlag = zs.loopCount != 0 ? 1 : 0;
    } else {
        // 5, 6, 7. Stereo halves, keys shifted by the program's octave (and
        // the S3000's transpose), loop.
        akaiStereoPairing(zone, bytes, description);
        // The octave byte counts in twelves: with 1 on an S1000, keys 36 to 120 become 48 to 127,
        // the top being clamped from 132.
        const int32_t shift = 12 * s(P + 21) - (s3000 ? s(P + 75) : 0);
        zs.lowKey = ClampInt(u(K + 3) + shift, 0, 127);
        zs.highKey = ClampInt(u(K + 4) + shift, 0, 127);
        int32_t count = 0, mode = 0;
        // A zero word at 48 of the sample header means no loop, whatever the zone or the sample
        // mode says.
        if (akaiS16(bytes, S + 48) != 0) {
            // The zone's mode outranks the sample header. Mode 4 gives a one-shot, 3 no loop and
            // other non-zero values a loop; 0 hands the choice to the header's loop count at 16
            // and its mode at 19.
            const int32_t zoneMode = u(Z + 19);
            if (zoneMode == 4) {
                mode = 1;
                zone.oneShot = 1;
            } else if (zoneMode == 3) {
            } else if (zoneMode != 0) {
                count = 1, mode = 2;
            } else if (u(S + 16) != 0) {
                const int32_t sampleMode = u(S + 19);
                if (sampleMode == 3)
                    mode = 1;
                else if (sampleMode != 2)
                    count = 1, mode = 2;
            } else if (u(S + 19) == 3) {
                mode = 1;
                zone.oneShot = 1;
            }
        }
        zs.loopCount = count;
        zs.loopMode = mode;
    }

    // 8, 9. Sample points and velocities.
    zs.sampleStart = description.sampleStart;
    zs.sampleEnd = description.sampleEnd;
    // Loop points are taken over only for a zone that loops; otherwise the zone's own fields stay
    // untouched.
    if (zs.loopCount > 0) {
        zs.loopStart = description.loopStart;
        zs.loopEnd = description.loopEnd;
    }
    zs.lowVelocity = u(akp ? Z + 42 : Z + 12);
    zs.highVelocity = u(akp ? Z + 43 : Z + 13);

    // 10. Pan: a stereo sample stays centred.
    if (description.channels == 2) {
        zone.pan = 0;
    } else if (akp) {
        // A pan byte of 50 becomes 100 here, and 99 with the 1.98 factor for images. In a multi
        // part the part's offset is added and the sum clamped: -100 with an offset of -40 gives
        // -127.
        zone.pan = akaiTimes(s(Z + 47), 2.0f);
        if (part.isPart == 1)
            zone.pan = ClampInt(zone.pan + part.panOffset, -127, 127);
    } else {
        zone.pan = akaiTimes(s(Z + 18), 1.98f);
    }

    // 11, 12. Key tracking and tuning.
    int64_t cents = 0;
    if (akp) {
        zone.keyTracking = u(Z + 51);
        zs.rootKey = description.rootKey;
        // Whole semitones are summed first and multiplied by 100, then the fine values are added
        // as cents. Keygroup, tune chunk, zone and sample file all contribute, and the 64-bit sum
        // gives them room.
        cents = 100 * int64_t { s(K + 22) + t(9) + s(Z + 45) } + t(10) + s(Z + 44) + s(K + 23)
            + 100 * int64_t { description.coarseTune } + description.fineTune;
        if (part.isPart == 1)
            cents += part.fineTuneOffset;
        // Without key tracking the distance from the root key to key 60 goes into the tuning: a
        // root key of 72 adds -1200 cents.
        if (u(Z + 51) == 0)
            cents += 100 * int64_t { 60 - zs.rootKey };
    } else {
        // Here 0 means tracking is on, the reverse of the .akp byte at Z + 51. There is one such
        // byte per zone, at K + 132 to K + 135.
        const bool tracking = u(K + 132 + n) == 0;
        zone.keyTracking = tracking ? 1 : 0;
        zone.maxVoices = u(P + 17);
        zs.rootKey = u(S + 2);
        // The tune words of program, keygroup and zone are turned into cents one by one and then
        // added: 256, -128 and 64 give 100 - 50 + 25 = 75.
        cents = akaiTuneCents(bytes, P + 65) + akaiTuneCents(bytes, K + 5) + akaiTuneCents(bytes, Z + 14)
            + 1200 * int64_t { s(P + 21) } + (s3000 ? 100 * int64_t { s(P + 75) } : 0)
            + 100 * int64_t { description.coarseTune } + description.fineTune;
        if (u(K + 132 + n) == 1)
            cents += 100 * int64_t { 60 - zs.rootKey };
    }
    akaiSetTune(zs, cents);

    // 13. Volume.
    if (akp) {
        const int32_t v = s(Z + 50);
        const int64_t out = akpChunk(bytes, u"out", P);
        if (out > 0) {
            // Maps the byte so that 100 gives 0 dB and 0 gives -48 dB. Without an output chunk the
            // volume fields are left alone.
            zone.volumeDb = akaiTimes(s(out + 9), 0.48f) - 48;
            zone.volumeAbsolute = 1;
        }
        // Byte 85 is the neutral point where both slopes meet at 0. Above it the slope is gentler,
        // so 100 gives about 12, while 0 gives about -96.
        zone.zoneVolume = v > 85 ? static_cast<float>(v - 85) * 0.8f : static_cast<float>(v - 85) * 1.1294118f;
        // The part's level scales the result as a percentage: 50 halves it.
        if (part.isPart == 1)
            zone.zoneVolume *= static_cast<float>(part.level) * 0.01f;
    } else {
        const int32_t v = s(Z + 16);
        // Boost and cut have different slopes: 50 gives about 10, -50 about -48.
        zone.zoneVolume = v > 0 ? static_cast<float>(v) * 0.2f : static_cast<float>(v) * 0.96f;
        // The index is capped at 99, the last entry of the table; the byte is unsigned, so it
        // cannot fall below 0.
        zone.volumeDb = kAkaiLoudnessDb[std::min(u(P + 25), 99)];
        zone.volumeAbsolute = 1;
    }

    // 14, 15, 16. Bend, mono, glide.
    if (akp) {
        if (T > 0) {
            zone.bendUp = static_cast<float>(u(T + 23));
            zone.bendDown = static_cast<float>(u(T + 24));
        }
        // Offsets 50 and 72 count from the start of the file, unlike the chunk-relative reads
        // around them.
        if (u(50) >= 2 && u(72) != 0)
            zone.monoMode = 2;
        // Glide is taken over only when byte 8 of the tune chunk is above 1; otherwise both glide
        // fields keep their values.
        if (T > 0 && u(T + 8) > 1) {
            zone.glideOn = u(T + 27) != 0 ? 1 : 0;
            zone.glideTime = static_cast<float>(u(T + 29)) * 0.1f;
        }
    } else {
        zone.bendUp = static_cast<float>(u(P + 39));
        // The S1000 has one bend range for both directions, while the S3000 keeps the downward one
        // in a byte of its own.
        zone.bendDown = static_cast<float>(u(s3000 ? P + 73 : P + 39));
        if (!s3000 && u(K + 18) == 1)
            zone.monoMode = 1;
        if (s3000 && u(P + 72) == 1)
            zone.monoMode = 2;
        if (s3000) {
            zone.glideOn = u(P + 112) != 0 ? 1 : 0;
            zone.glideTime = static_cast<float>(u(P + 110)) * 0.1f;
        }
    }

    // 17, 18, 19. Filter and filter envelope.
    const int64_t F = akp ? akpChunk(bytes, u"filt", K + 8) : 0;
    const int64_t E1 = akp ? akpChunk(bytes, u"env", K + 8) : 0;
    // A top cutoff setting counts as no filter. An .akp zone without a filter chunk is treated the
    // same way, which also keeps the reads relative to F below from running with F at 0.
    const bool filterOff = akp ? (F <= 0 || u(F + 10) >= 99) : u(K + 7) == 99;
    if (filterOff) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        if (akp) {
            const int32_t mode = u(F + 9);
            // The mode byte is read twice, here for the type and below for the poles: mode 4 gives
            // type 2 with 4 poles, mode 7 gives type 1 with 2 poles.
            zone.filterType = (mode >= 6 && mode <= 8) ? 1 : (mode >= 3 && mode <= 5) ? 2 : 0;
            // The zone's offset is added to the keygroup's cutoff before scaling: 80 with an
            // offset of -10 gives 14000. The clamp keeps the result within 0 to 20000.
            zone.filterCutoff = FloatToInt(static_cast<float>(ClampInt(s(Z + 46) + u(F + 10), 0, 100)) * 200.0f);
            zone.filterPoles = (mode == 1 || mode == 4) ? 4 : (mode == 6 || mode == 8) ? 1 : 2;
            zone.filterResonance = akaiTimes(u(F + 11), 8.466666f);
            // The filter envelope is the chunk behind the amplitude envelope; without it the
            // zone's filter envelope fields stay as they are.
            const int64_t E2 = akpNextChunk(bytes, E1);
            if (E2 > 0) {
                zone.filterAttack = ToTime(u(E2 + 9), kAkaiProgramFileCode);
                zone.filterDecay = ToTime(u(E2 + 11), kAkaiProgramFileCode);
                zone.filterRelease = ToTime(u(E2 + 12), kAkaiProgramFileCode);
                zone.filterSustain = akaiTimes(u(E2 + 15), 1.27f);
                zone.filterEnvIntensity = akaiTimes(s(E2 + 17), 1.27f);
            }
        } else {
            zone.filterType = 0;
            // In double precision: the top byte 99 gives 19999 Hz, below the
            // filter's 20000 Hz ceiling (single precision would round to it).
            zone.filterCutoff = DoubleToInt(static_cast<double>(ClampInt(s(Z + 17) + u(K + 7), 0, 99)) * 202.0202);
            zone.filterPoles = s3000 ? 2 : 1;
            if (s3000)
                zone.filterResonance = akaiTimes(u(K + 149), 8.466666f);
            zone.filterAttack = ToTime(u(K + 20), 2);
            zone.filterDecay = ToTime(u(K + 21), 2);
            zone.filterRelease = ToTime(u(K + 23), 2);
            // Image levels are scaled so that 99 gives 127; the .akp factor of 1.27 reaches the
            // same value at 100.
            zone.filterSustain = akaiTimes(u(K + 22), 1.2828283f);
            // The S1000 keeps its intensity in the keygroup. For an S3000 zone none is read here,
            // since it comes from the modulation slots in akaiOldMods.
            if (!s3000) {
                zone.filterEnvIntensity = akaiTimes(s(K + 11), 1.27f);
            } else {
                CEnv env;
                env.loopIndex = 3;
                env.endIndex = 4;
                // Five levels are joined by four times. The loop index 3 points at the level from
                // K + 22, the same byte that supplies filterSustain, and the end index 4 at the
                // final level from K + 159.
                const int32_t levels[] = { 0, u(K + 156), u(K + 158), u(K + 22), u(K + 159) };
                const int32_t times[] = { u(K + 20), u(K + 157), u(K + 21), u(K + 23) };
                for (int32_t i = 0; i < 5; ++i)
                    env.levels[static_cast<std::size_t>(i)] = i == 0 ? 0 : akaiTimes(levels[i], 1.2828283f);
                for (int32_t i = 0; i < 4; ++i)
                    env.times[static_cast<std::size_t>(i)] = ToTime(times[i], 207);
                zone.filterFlex = 1;
                zone.SetEnvelope(env, CZantrelStruct::kFilterEnv);
            }
        }
        // Provisional for an S3000 zone: akaiOldMods sets the flag again when a slot uses the
        // filter envelope as its source.
        zone.filterEnvOn = zone.filterEnvIntensity != 0 ? 1 : 0;
    }

    // 20. Amplitude envelope.
    if (akp) {
        // The envelope chunk is optional; without it the zone keeps the amplitude envelope it came
        // with.
        if (E1 > 0) {
            zone.ampAttack = ToTime(u(E1 + 9), kAkaiProgramFileCode);
            zone.ampDecay = ToTime(u(E1 + 11), kAkaiProgramFileCode);
            zone.ampRelease = ToTime(u(E1 + 12), kAkaiProgramFileCode);
            zone.ampSustain = akaiTimes(u(E1 + 15), 1.27f);
        }
    } else {
        zone.ampAttack = ToTime(u(K + 12), 2);
        zone.ampDecay = ToTime(u(K + 13), 2);
        zone.ampRelease = ToTime(u(K + 15), 2);
        zone.ampSustain = akaiTimes(u(K + 14), 1.2828283f);
    }

    // 21. LFOs.
    if (akp) {
        const int64_t L1 = akpChunk(bytes, u"lfo", P);
        const int64_t L2 = akpNextChunk(bytes, L1);
        LfoSettings* lfos[] = { &zone.lfo1, &zone.lfo2 };
        const int64_t chunks[] = { L1, L2 };
        // An LFO whose chunk is missing is skipped and keeps the settings of the zone.
        for (int32_t i = 0; i < 2; ++i) {
            if (chunks[i] <= 0)
                continue;
            lfos[i]->waveform = LFOTypes(u(chunks[i] + 9), kAkaiProgramFileCode);
            lfos[i]->frequency = ToLFOTime(u(chunks[i] + 10), kAkaiProgramFileCode);
            lfos[i]->delay = ToLFODelay(u(chunks[i] + 11), kAkaiProgramFileCode);
        }
        if (L2 > 0)
            zone.lfo2.retrigger = u(L2 + 14);
    } else {
        const int32_t lfoCode = s3000 ? 207 : 208;
        // Waveform bytes are read for the S3000 only; an S1000 zone keeps the waveforms it came
        // with.
        if (s3000) {
            zone.lfo1.waveform = LFOTypes(u(P + 97), lfoCode);
            zone.lfo2.waveform = LFOTypes(u(P + 98), lfoCode);
        }
        zone.lfo1.frequency = ToLFOTime(u(P + 33), lfoCode);
        zone.lfo1.delay = ToLFODelay(u(P + 35), lfoCode);
        zone.lfo2.frequency = ToLFOTime(u(P + 29), lfoCode);
        zone.lfo2.delay = ToLFODelay(u(P + 31), lfoCode);
        zone.lfo2.retrigger = u(P + 102);
    }

    // 22. Exclusive group.
    if (akp || s3000) {
        // Negative means no group. An .akp byte of 0 becomes -1 and 1 becomes group 0, whereas the
        // S3000 byte is already signed, so 0xFF is -1.
        zone.exclusiveClass = akp ? s(K + 30) - 1 : s(K + 160);
        // Zones of a group play one voice. This comes after the tuning step so that it replaces
        // the polyphony read from the program there.
        if (zone.exclusiveClass >= 0)
            zone.maxVoices = 1;
    }

    // 23. Modulation, last.
    SetAkaiMods(zone, bytes, code, P, K, Z, n);
    return 2;
}

// Translates one zone and adds it to the writer. Every call starts from a fresh zone, so nothing
// carries over from the previous one, and a zone given up halfway is freed unseen by the writer. A
// failed translation returns its own code; otherwise the writer's result is passed on.
int32_t AddAkaiProgramSample(CSampler& writer, const ByteArray& bytes, const AkaiZoneRef& ref,
    const CWaveMap& waveMap, const AkaiPartSettings& part)
{
    auto zone = std::make_unique<CZantrelStruct>();
    const int32_t result = GetAkaiProgramParams(*zone, bytes, ref, waveMap, part);
    if (result != 2)
        return result;
    return writer.AddSample(*zone);
}

} // namespace morvex
