/*
 * Turns one "HaSm" chunk of a program image into a filled zone and hands it to the writer.
 * AddHALionSample makes a fresh zone, GetHALionParams2 fills it, and near its end that calls
 * SetHALionMods for the modulation matrix and then Finalize. Chunk parameters are located from Q,
 * the position behind the chunk's two texts: generation 0 uses fixed offsets from Q, later
 * generations go through GetHALionSection. The small readers give 0 outside the bytes, so only the
 * record's outer bounds are tested before the fields are read.
 */
#include "sampleimport/formats/halion/halion_zone.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>

namespace morvex {
namespace {

constexpr int32_t kHALionEntries = 12;
// Matrix entries name their parameter block by number, 22 to 33; block 25 is therefore index 3 of
// the twelve.
constexpr int32_t kHALionFirstBlock = 22;
// Eight leading bytes, four points of three bytes and two shape floats: 8 + 12 + 8.
constexpr int64_t kHALionCrossfadeBytes = 28;
// Version 0 keeps its matrix and parameter blocks at fixed places.
constexpr int64_t kHALionOldEntries[kHALionEntries] = { 512, 524, 536, 548, 560, 572, 980, 992, 1004, 1016, 1028,
    1040 };
constexpr int64_t kHALionOldBlocks[kHALionEntries] = { 732, 736, 740, 744, 948, 952, 956, 960, 964, 968, 972, 976 };

bool halionFits(const ByteArray& bytes, int64_t at, int64_t count) { return emu::fits(bytes, at, count); }
// Reads that stay quiet outside the bytes (a truncated chunk reads as 0).
int32_t halionInt(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u32be(bytes, at)); }
float halionFloat(const ByteArray& bytes, int64_t at) { return halionFits(bytes, at, 4) ? GetFloatMotorola(bytes, at) : 0.0f; }
int32_t halionByte(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(emu::u8(bytes, at)); }
// File values can be anything: sums and products saturate.
int32_t halionSat(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
// Maps a signed 16-bit level to 0..254: -32768 gives 0, -1 gives 127 and 32767 gives 254. A stored
// 0 is taken as level 0 before the formula, which would give 127 for it.
int32_t halionLevel(const ByteArray& bytes, int64_t at)
{
    const int32_t v = emu::s16be(bytes, at);
    return v == 0 ? 0 : RoundToInt(static_cast<float>(v + 32768) * 0.0038758507f);
}

} // namespace

// The position in `chunk` is the one behind the two texts, as GetHALionParams2 passes it, not that
// of the chunk's tag. The entries are independent of each other; one without depth, source or
// target is skipped in step 3, before any crossfade entry is searched.
int32_t SetHALionMods(CZantrelStruct& zone, const ByteArray& bytes, int32_t version, int64_t chunk)
{
    version = std::clamp(version, 0, 2);
    int64_t entries[kHALionEntries];
    int64_t blocks[kHALionEntries];
    if (version >= 1) {
        const int64_t matrix = GetHALionSection(bytes, chunk, version, 3);
        const int64_t parameters = GetHALionSection(bytes, chunk, version, 4);
        for (int32_t i = 0; i < kHALionEntries; ++i) {
            entries[i] = matrix + 12 * i;
            blocks[i] = parameters + 12 * i;
        }
    } else {
        for (int32_t i = 0; i < kHALionEntries; ++i) {
            entries[i] = chunk + kHALionOldEntries[i];
            blocks[i] = chunk + kHALionOldBlocks[i];
        }
    }
    // The modulator slots are addressed from the start of the parameter section. In version 2 they
    // begin at 144, directly behind the twelve blocks of 12 bytes.
    const int64_t slots = blocks[0];
    const int64_t crossfades = version >= 1 ? GetHALionSection(bytes, chunk, version, 8) : 0;
    const int32_t crossfadeCount = version >= 1 ? halionInt(bytes, crossfades) : 0;

    for (int32_t i = 0; i < kHALionEntries; ++i) {
        // 1. The depth of the entry's parameter block, when switched on.
        const int32_t s = halionInt(bytes, entries[i]);
        const int32_t block = halionInt(bytes, entries[i] + 4);
        const int32_t t = halionInt(bytes, entries[i] + 8);
        int32_t g = 0;
        // Any other block number leaves the depth at 0, and step 3 then skips the entry.
        if (block >= kHALionFirstBlock && block < kHALionFirstBlock + kHALionEntries) {
            const int64_t b = blocks[block - kHALionFirstBlock];
            const float depth = halionFloat(bytes, b);
            const float onOff = halionFloat(bytes, b + 8);
            // A depth of 0.5 is neutral: 0.75 with the switch at 1.0 gives 500, with the switch at
            // 0 it gives 0. A block beyond the bytes reads as depth 0, which alone would mean
            // -1000, but its switch reads as 0 too and cancels it.
            g = halionSat(int64_t { FloatToInt((depth - 0.5f) * 2000.0f) }
                * FloatToInt(static_cast<float>(FloatToInt(onOff * 100.0f)) * 0.01f));
        }

        // 2. The source's modulator slot: a controller and a curve value.
        int32_t e = 0;
        int32_t controller = 0;
        // Version 0 has no slots, so e stays 0 and step 4 never runs for it.
        const int32_t slot = version >= 1 ? HALionSourceSlot(s) : -1;
        if (slot >= 0 && slot < 12) {
            int64_t curve = -1;
            // Version 2 stores slots 0 to 3 as 16-byte records with the controller first and the
            // curve value behind it. In version 1 these four slots give neither.
            if (version == 2 && slot < 4) {
                controller = halionInt(bytes, slots + 144 + 16 * slot);
                curve = slots + 148 + 16 * slot;
            } else if (slot >= 4) {
                // The bases are set so that slot 4 is the first 12-byte record: 160 + 48 = 208 in
                // version 2, right behind the four wide ones, and 112 + 48 = 160 in version 1.
                curve = slots + (version == 2 ? 160 : 112) + 12 * slot;
                if (slot >= 10)
                    controller = 1;
            }
            if (curve >= 0)
                e = halionSat(int64_t { FloatToInt(halionFloat(bytes, curve) * 200.0f) } - 100);
            // Step 4 looks only at the sign of e. A negative depth can turn a positive value
            // negative: in version 2 a curve value of 0.75 gives 50, and a depth of -500 takes it
            // to 50 - 100 = -50. Version 1 adds twice the full depth instead of a tenth of it.
            if (g < 0 && e > 0)
                e = halionSat(
                    int64_t { e } + 2 * int64_t { version == 2 ? FloatToInt(static_cast<float>(g) * 0.1f) : g });
        }

        // 3. The routing.
        if (s <= 0 || t <= 0 || g == 0)
            continue;
        CMod m = MakeZoneRouting(MapModTarget(t, kHALionCode), MapModSource(s, kHALionCode), kScale1000, g);

        // 4. A crossfade entry of the slot gives the response curve and
        // moves the routing to the slot's controller.
        if (e < 0 && crossfadeCount > 0) {
            // The count comes from the file, so it is capped by the number of entries the whole
            // image could hold; a corrupt count cannot keep the loop running.
            const int64_t count = std::min<int64_t>(crossfadeCount, int64_t(bytes.size()) / kHALionCrossfadeBytes);
            for (int64_t k = 0; k < count; ++k) {
                // The entries start behind the section's four-byte count.
                const int64_t x = crossfades + 4 + kHALionCrossfadeBytes * k;
                if (halionByte(bytes, x + 3) != 1 || !IsHALionSourceSlot(halionByte(bytes, x + 1), s))
                    continue;
                // The four file points take places 1 to 4 between fixed ends at 0 and 127.
                int32_t positions[CMod::kCurvePoints] = { 0, 0, 0, 0, 0, 127 };
                int32_t levels[CMod::kCurvePoints] = {};
                for (int32_t p = 0; p < 4; ++p) {
                    positions[p + 1] = std::min(halionByte(bytes, x + 8 + 3 * p), 127);
                    levels[p + 1] = halionLevel(bytes, x + 9 + 3 * p);
                }
                // The end points repeat the level of their neighbours, which keeps the curve flat
                // outside the file's points.
                levels[0] = levels[1];
                levels[5] = levels[4];
                CMod::SlopePair shapes[CMod::kCurvePoints] = {};
                shapes[1][0] = halionFloat(bytes, x + 20);
                shapes[3][0] = halionFloat(bytes, x + 24);
                SetModCurve(m, levels, positions, shapes);
                m.hasBreakpoints = 1;
                // The two inner positions, then the widths of the rising and falling spans: points
                // at 20, 40, 90 and 110 give 40, 90, 20, 20. The search goes on after a match, so
                // the last matching entry sets the curve.
                m.breakpoints = { positions[2], positions[3], positions[2] - positions[1], positions[4] - positions[3] };
            }
            // This stands outside the search: the source moves to the slot's controller even when
            // no crossfade entry matched. Controller 0 or a number above 127 keeps the mapped
            // source.
            if (controller == 1)
                m.source = kSourceModWheel;
            else if (controller > 1 && controller <= 127)
                m.source = kSourceControllerBase + controller;
        }
        // 5. Routings without a source or target code are dropped here.
        zone.MergeMod(m);
    }
    return 2;
}

} // namespace morvex

namespace morvex {
namespace {

// Volume × 100 to dB, ascending. Rows 42 and 44 and the rows above 2.0
// follow 20 log10 of the volume.
constexpr double kHALionVolumes[] = { 0, 0.005, 0.01, 0.03, 0.06, 0.08, 0.1, 0.14, 0.16, 0.3, 0.5, 2, 4, 8.89, 9.6,
    10.4, 11.2, 12.2, 13.3, 14.4, 15.5, 16.6, 17.7, 19.9, 22.2, 25, 28, 31.7, 35.3, 39.8, 44.6, 50.2, 56.2, 63.4, 70,
    79, 89, 100, 107, 112, 117, 125, 133.4, 141.7, 149.6, 159, 169, 178.4, 190, 200, 211.3, 223.9, 237.1, 251.2,
    266.1, 281.8, 298.5, 316.2, 335, 354.8, 375.8, 398.1 };
constexpr double kHALionVolumeDb[] = { -96, -90, -85, -80, -75, -70, -65, -60, -55.8, -50, -45, -40, -35, -33, -30,
    -25, -21, -20, -19, -18, -17, -16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 0.5, 1,
    1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, 10, 10.5, 11, 11.5, 12 };
// Both tables are read by the same row, so a volume added to one needs its dB value at the same
// place in the other. The check covers the lengths only, not the order.
static_assert(std::size(kHALionVolumes) == std::size(kHALionVolumeDb));

// The bytes are gathered from the highest down into an integer and then copied into the double, so
// the result does not depend on the byte order of the host.
double halionDouble(const ByteArray& bytes, int64_t at)
{
    if (!halionFits(bytes, at, 8))
        return 0.0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | bytes.data()[at + i];
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
int32_t halionShort(const ByteArray& bytes, int64_t at) { return emu::s16be(bytes, at); }
int32_t halionTrunc(double value) { return DoubleToInt(value); }

// Takes the volume times 100 (200 is 6 dB). Values at or beyond either end of the table are
// answered here, so the interpolation only gets values between its first and last row.
double halionVolumeDb(double x)
{
    const int32_t rows = static_cast<int32_t>(std::size(kHALionVolumes));
    if (x >= kHALionVolumes[rows - 1])
        return kHALionVolumeDb[rows - 1];
    if (x <= 0.0)
        return kHALionVolumeDb[0];
    return InterpolateTable(kHALionVolumes, rows, kHALionVolumeDb, x);
}

// A point list's times added to attack, decay and release around its peak
// and sustain point; the sustain level out.
void halionEnvelopeTimes(const ByteArray& bytes, int64_t list, int32_t sustainPoint, float& attack, float& decay,
    float& release, int32_t& sustain)
{
    // A list is a four-byte count followed by points of 24 bytes, with the time at +0 and the
    // level at +8 of each point, both doubles.
    const int32_t count = halionInt(bytes, list);
    const auto level = [&](int32_t k) { return halionDouble(bytes, list + 12 + 24 * int64_t { k }); };
    const auto time = [&](int32_t k) { return static_cast<float>(halionDouble(bytes, list + 4 + 24 * int64_t { k })); };
    const int32_t s = sustainPoint;
    sustain = halionTrunc(level(s) * 127.0);
    int32_t prev = halionTrunc(level(0) * 127.0);
    int32_t j = 1;
    // Equal levels still count as rising, so a plateau at the top belongs to the attack. With
    // levels 0, 1, 0.5, 0 and sustain point 2 the search stops at point 2 and the peak is point 1:
    // time 1 goes to attack, time 2 to decay, time 3 to release.
    while (j <= s && level(j) * 127.0 >= prev) {
        prev = halionTrunc(level(j) * 127.0);
        ++j;
    }
    // The peak is the last point of the rise (the search stops at the
    // first point below it); a rise that reaches the sustain point has none.
    const int32_t peak = j > s ? 0 : j - 1;
    // The times are added to what the caller passes in, so the zone's starting values count. The
    // time of point 0 is not used.
    for (int32_t k = 1; k <= peak; ++k)
        attack += time(k);
    for (int32_t k = peak + 1; k <= s; ++k)
        decay += time(k);
    for (int32_t k = s + 1; k < count; ++k)
        release += time(k);
}

// Whether a point list at `list` lies in the bytes, its count included.
bool halionListFits(const ByteArray& bytes, int64_t list)
{
    if (!halionFits(bytes, list, 4))
        return false;
    // A negative count is refused, and the size is multiplied in 64 bits so that a huge count
    // cannot wrap around and seem to fit.
    const int32_t count = GetFourMotorola(bytes, list);
    return count >= 0 && halionFits(bytes, list + 4, 24 * int64_t { count });
}

} // namespace

int64_t ReadHALionZoneTexts(const ByteArray& image, int64_t zonePos, std::u16string& path, std::u16string& name)
{
    return GetHALionSampleNames(image, zonePos, path, name);
}

int32_t GetHALionParams2(CZantrelStruct& zone, const ByteArray& image, const CWaveMap& waveMap, int64_t& zonePos,
    int32_t basicOnly)
{
    // 1. Version, layout and texts.
    if (!halionFits(image, zonePos, 17))
        return 1;
    // The raw number is kept beside the generation because step 9 compares it with 4106.
    const int32_t versionNumber = GetFourMotorola(image, zonePos + 8);
    const int32_t generation = std::clamp(GetHALionVersion(image, zonePos), 0, 2);
    std::u16string path, name;
    const int64_t Q = ReadHALionZoneTexts(image, zonePos, path, name);
    // The caller's position moves here, before the size check below, so it has changed even when
    // that check returns 1.
    zonePos = Q;
    const bool old = generation == 0;
    const int64_t s0 = old ? Q : GetHALionSection(image, Q, generation, 0);
    const int64_t s1 = old ? Q : GetHALionSection(image, Q, generation, 1);
    const int64_t s2 = old ? Q : GetHALionSection(image, Q, generation, 2);
    const int64_t s5 = old ? Q : GetHALionSection(image, Q, generation, 5);
    const int64_t s6 = old ? Q : GetHALionSection(image, Q, generation, 6);
    const int64_t s7 = old ? Q : GetHALionSection(image, Q, generation, 7);
    const int64_t s9 = old ? Q : GetHALionSection(image, Q, generation, 9);
    const int64_t s10 = old ? Q : GetHALionSection(image, Q, generation, 10);
    // A record that does not reach its last parameter is refused.
    const bool fits = old ? halionFits(image, Q, 1308)
                          : halionListFits(image, s1) && halionListFits(image, s2) && halionFits(image, Q, 96)
            && halionFits(image, s6, 276) && halionFits(image, s7, 52) && halionFits(image, s5, 16)
            && halionFits(image, s9, 24) && halionFits(image, s10, 4);
    // The sizes end at the last field read: in generation 0 the third trigger slot at 1260 + 36 +
    // 8 ends at 1308; in section 7 the fourth ends at 52, and in section 6 the second LFO ends at
    // 276.
    if (!fits)
        return 1;
    // Picks the field's place by generation: at(686, s6, 230) is Q + 686 in generation 0 and s6 +
    // 230 later.
    const auto at = [&](int64_t g0, int64_t base, int64_t offset) { return old ? Q + g0 : base + offset; };

    // 2. The sample.
    CWAVFileInfo& s = zone.sample;
    int32_t index = -1;
    for (int32_t i = 0; i < waveMap.GetLen() && index < 0; ++i)
        if (waveMap.Active(i) && waveMap.Get(i, CWaveMap::kPath) == path)
            index = i;
    // The file name is tried only after no active entry had the exact path, so an exact match
    // further down the map wins over an earlier one by name.
    if (index < 0) {
        const std::u16string key = LCaseStr(GetFileNamePart(path));
        for (int32_t i = 0; i < waveMap.GetLen() && index < 0; ++i)
            if (waveMap.Active(i) && LCaseStr(GetFileNamePart(waveMap.Get(i, CWaveMap::kName))) == key) {
                index = i;
                // A match by file name also renames the zone to the lower-cased file name; an
                // exact path match keeps the name stored in the chunk.
                name = key;
            }
    }
    zone.sampleFile = index >= 0 ? waveMap.Get(index, CWaveMap::kName) : path;
    const bool present = !zone.sampleFile.empty() && FileExists(zone.sampleFile);
    if (present) {
        // The reader walks the file by its kind.
        int32_t type = GetFileTypeCode(zone.sampleFile);
        ReadWAVFileInfo(zone.sampleFile, s, type);
    } else {
        // Without a file the sample is taken as mono with 16 bits, which is what the two bytes per
        // frame in dataBytes below rely on.
        s.channels = 1;
        s.bitsPerSample = 16;
    }
    // An unmatched sample gets the index one past the last map entry.
    s.csoIndex = index >= 0 ? index : waveMap.GetLen();
    s.name = name;

    // 3, 4. Ranges, positions and loop.
    s.lowKey = halionShort(image, at(686, s6, 230));
    s.highKey = halionShort(image, at(690, s6, 234));
    s.lowVelocity = halionShort(image, at(694, s6, 238));
    s.highVelocity = halionShort(image, at(698, s6, 242));
    // Set after the file was read, so the chunk's positions replace any the reader may have
    // stored.
    s.sampleStart = halionTrunc(halionDouble(image, at(648, s6, 192)));
    s.sampleEnd = halionTrunc(halionDouble(image, at(656, s6, 200)));
    s.loopStart = halionTrunc(halionDouble(image, at(0, s6, 0)));
    s.loopEnd = halionTrunc(halionDouble(image, at(8, s6, 8)));
    const int32_t loopOn = ClampInt(halionInt(image, at(44, s6, 44)), 0, 1);
    s.loopFlag = s.loopCount = (s.loopEnd > 0 || s.loopEnd > s.loopStart) ? loopOn : 0;
    // This flag lies at Q + 92 in all generations, which is why the size check also asks for 96
    // bytes at Q. Mode 0 means no loop.
    s.loopMode = s.loopCount >= 1 ? (halionInt(image, Q + 92) > 0 ? 3 : 2) : 0;

    // 5, 6. Voice group, end, fades.
    const int32_t group = halionInt(image, at(664, s6, 212));
    // The voice limits form a table at 364 from the start of the image, not of the chunk: group 3
    // is read at 376. A group outside the accepted range gets 0.
    zone.maxVoices = group >= 0 && group < (1 << 20) ? halionInt(image, 364 + 4 * int64_t { group }) : 0;
    zone.exclusiveClass = group;
    // A stored end of 0 is replaced by the loop end plus one, so 999 gives 1000. This must come
    // before dataBytes, which is computed from the end.
    if (s.sampleEnd == 0)
        s.sampleEnd = halionSat(int64_t { halionTrunc(halionDouble(image, at(8, s6, 8))) } + 1);
    if (!present)
        s.dataBytes = static_cast<int32_t>(std::clamp<int64_t>(int64_t { s.sampleEnd } * 2, INT32_MIN, INT32_MAX));
    zone.fadeLowVelo = zone.fadeHighVelo = zone.fadeLowKey = zone.fadeHighKey = 0;

    // 7. Tuning and level.
    const int64_t tracking = int64_t { halionInt(image, at(764, s0, 52)) } - 1;
    // The field is stored one higher and its sign is dropped: 2 gives 1, or 100 percent, and 1
    // gives 0.
    zone.keyTracking = halionSat(tracking < 0 ? -tracking : tracking);
    zone.keyTrackingPercent = halionSat(int64_t { zone.keyTracking } * 100);
    zone.reverse = 0;
    const int64_t note = halionInt(image, at(712, s0, 36));
    const int64_t octave = halionInt(image, at(700, s0, 40));
    s.rootKey = halionSat(note - 12 * octave + 60);
    s.coarseTune = halionInt(image, at(772, s0, 44));
    // The stored 0 to 1 becomes -100 to 100, with 0.5 as no detune; 0.75 gives 50.
    s.fineTune = halionSat(int64_t { FloatToInt(halionFloat(image, at(616, s0, 48)) * 200.0f) } - 100);
    const double x = halionDouble(image, at(584, s0, 0)) * 100.0;
    // The centre 0.5 gives 0, the ends 0 and 1 give -127 and 127.
    zone.pan = halionTrunc((halionDouble(image, at(592, s0, 8)) - 0.5) * 254.0);

    // 8.
    if (basicOnly == 1)
        return 2;
    zone.zoneVolume = static_cast<float>(halionVolumeDb(x));

    // 9. Start criteria.
    if (versionNumber > 4106) {
        const int64_t c = old ? Q + 1260 : s7;
        const int32_t slotCount = old ? 3 : 4;
        for (int32_t k = 0; k < slotCount; ++k) {
            // Kind 2 marks a release trigger, and kinds 3 to 7 are controller conditions.
            const int32_t t = halionInt(image, c + 36 + 4 * k);
            if (t == 2) {
                zone.releaseTrigger = 1;
            } else if (t >= 3 && t <= 7) {
                int32_t lo, hi, controller;
                if (old) {
                    const float f = halionFloat(image, c + 12 * k);
                    lo = FloatToInt(127.0f * f);
                    hi = FloatToInt(127.0f * (f + 4.0f));
                    controller = t <= 4 ? 64 : halionInt(image, c + 8 + 12 * k);
                } else {
                    // Here the record follows from the kind, not from the slot: kind 5 reads the
                    // first record at c, kind 6 the one at c + 12. Kinds 3 and 4 stand for the
                    // pedal, controller 64, and do not use lo and hi.
                    lo = FloatToInt(127.0f * halionFloat(image, c + 12 * t - 60));
                    hi = FloatToInt(127.0f * halionFloat(image, c + 12 * t - 56));
                    controller = t <= 4 ? 64 : halionInt(image, c + 12 * t - 52);
                }
                // Controller 122 carries the key switch range and is kept out of the controller
                // list. When several slots name it, the last one stays.
                if (controller == 122) {
                    zone.keySwitchLow = lo;
                    zone.keySwitchHigh = hi;
                } else if (controller != 64) {
                    // A full range of 0 to 127 restricts nothing and is not listed.
                    if (!(lo == 0 && hi == 127))
                        zone.AddListEntry(controller, lo, hi);
                } else if (t == 3) {
                    // Kind 3 asks for the pedal up, kind 4 for the pedal down, split at 64 as MIDI
                    // does.
                    zone.AddListEntry(64, 0, 63);
                } else if (t == 4) {
                    zone.AddListEntry(64, 64, 127);
                }
            }
        }
        // A second pass is needed because a slot of kind 1 can stand before the release slot, and
        // releaseTrigger is settled only after all slots were seen.
        for (int32_t k = 0; k < slotCount; ++k)
            if (halionInt(image, c + 36 + 4 * k) == 1 && zone.releaseTrigger == 1)
                zone.releaseTriggerAlt = 1;
    }

    // 10, 11. Bend and the amplitude envelope.
    zone.bendUp = zone.bendDown = 2.0f;
    zone.ampEnvIntensity = 127;
    // Generation 0 leaves the envelope as the zone came. The low byte of section 10 is the index
    // of the sustain point.
    if (!old)
        halionEnvelopeTimes(image, s2, halionInt(image, s10) & 0xFF, zone.ampAttack, zone.ampDecay,
            zone.ampRelease, zone.ampSustain);

    // 12. Filter.
    zone.filterCutoff = CutoffToHz(FloatToInt(halionFloat(image, at(624, s5, 0)) * 127.0f), 127);
    // A cutoff of 20000 Hz or more counts as an open filter and switches it off.
    if (zone.filterCutoff < 20000) {
        zone.filterOn = 1;
        zone.filterResonance = 0;
        zone.filterType = halionInt(image, at(704, s5, 12));
        if (!old) {
            const int32_t pairs = halionInt(image, s5 + 8);
            // One pair gives 4 poles, two give 6; 0 or an implausible count falls back to 2.
            zone.filterPoles = pairs > 0 && pairs < 1000 ? 2 * pairs + 2 : 2;
        }
    } else {
        zone.filterOn = 0;
    }

    // 13. Filter envelope.
    zone.filterEnvIntensity = FloatToInt(halionFloat(image, at(632, s9, 16)) * 127.0f);
    zone.filterEnvOn = old ? 0 : halionInt(image, s9 + 20);
    if (!old)
        halionEnvelopeTimes(image, s1, halionInt(image, s9) & 0xFF, zone.filterAttack, zone.filterDecay,
            zone.filterRelease, zone.filterSustain);

    // 14, 15. Glide and LFOs.
    zone.glideOn = 0;
    zone.glideTime = 0.0f;
    // Generation 0 interleaves the two LFOs, with rates at 716 and 720; later each has a 16-byte
    // record of rate, wave, delay and sync at 244 and 260.
    for (int32_t slot = 0; slot < 2; ++slot) {
        LfoSettings& lfo = slot == 0 ? zone.lfo1 : zone.lfo2;
        const int64_t g0 = 716 + 4 * slot;
        const int64_t g12 = 244 + 16 * slot;
        const int32_t wave = halionInt(image, at(g0 + 8, s6, g12 + 4));
        if (wave == 0 || wave == 1)
            lfo.waveform = wave;
        lfo.delay = halionFloat(image, at(g0 + 32, s6, g12 + 8)) * 3.0f;
        lfo.fadeIn = 0.0f;
        const float rate = halionFloat(image, at(g0, s6, g12));
        lfo.frequency = rate * 30.0f;
        // With sync on, the same rate value selects a step instead of a frequency: 0.5 gives step
        // 7 rather than 15 Hz.
        if (halionFloat(image, at(g0 + 40, s6, g12 + 12)) != 0.0f) {
            lfo.frequency = 3.0f;
            SetSyncedLFORate(zone, FloatToInt(rate * 14.0f), slot, kHALionCode);
        }
    }

    // 16 - 18.
    zone.pitchSustain = 127;
    // It gets Q and the clamped generation, and runs before Finalize so that the routings are in
    // the zone by then.
    SetHALionMods(zone, image, generation, Q);
    zone.Finalize();
    return 2;
}

int32_t AddHALionSample(CSampler& writer, const ByteArray& image, const CWaveMap& waveMap, int64_t zonePos)
{
    // The zone must be new for each sample, because the envelope times are added to its values.
    auto zone = std::make_unique<CZantrelStruct>();
    int64_t position = zonePos;
    if (GetHALionParams2(*zone, image, waveMap, position, 0) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
