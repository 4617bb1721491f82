/*
 * Turns the raw bytes of E3 and EOS bank images into values a converter can use: image positions,
 * cutoffs in Hz, tunings in cents, and key and velocity ranges. The functions read through the
 * byte helpers at positions the caller supplies and share constant tables and the fine tune
 * conversion. The one piece of state that can outlive a call is the EOS cutoff table with its
 * `built` mark, and both belong to the caller.
 */
#include "sampleimport/formats/emu/emu_lookups.h"

#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/formats/emu/emu_bytes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvex {
namespace {

// Indexed directly by the filter byte. Byte 212 is the last with an entry (19566 Hz); the lookup
// gives higher bytes the ceiling.
constexpr std::array<int16_t, 213> kE3Cutoffs = {
    26, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40, 41,
    42, 44, 45, 47, 48, 50, 51, 53, 55, 56, 58, 60, 62, 64, 66, 68,
    70, 72, 75, 77, 80, 82, 85, 87, 90, 93, 96, 99, 102, 106, 109, 112,
    116, 120, 124, 128, 132, 136, 140, 145, 149, 154, 159, 164, 168, 175, 180, 186,
    192, 196, 204, 211, 217, 224, 231, 239, 246, 254, 262, 271, 279, 288, 297, 307,
    316, 327, 337, 348, 359, 370, 382, 394, 407, 419, 433, 447, 461, 475, 491, 506,
    522, 539, 556, 574, 592, 611, 630, 650, 671, 692, 714, 737, 760, 784, 809, 835,
    861, 889, 917, 946, 976, 1007, 1039, 1072, 1106, 1141, 1178, 1215, 1254, 1294, 1335, 1377,
    1421, 1466, 1512, 1560, 1610, 1661, 1714, 1768, 1825, 1882, 1942, 2004, 2068, 2133, 2201, 2271,
    2343, 2417, 2494, 2573, 2655, 2739, 2826, 2916, 3009, 3104, 3203, 3304, 3409, 3518, 3629, 3744,
    3863, 3986, 4112, 4243, 4378, 4517, 4660, 4808, 4960, 5118, 5280, 5448, 5621, 5799, 5983, 6173,
    6368, 6570, 6779, 6994, 7216, 7444, 7680, 7924, 8175, 8434, 8702, 8976, 9262, 9556, 9859, 10171,
    10493, 10826, 11169, 11522, 11887, 12264, 12652, 13053, 13466, 13892, 14332, 14785, 15253, 15736, 16233, 16747,
    17276, 17823, 18386, 18967, 19566,
};

// The ceiling of both families: E3 bytes past their table and EOS entry 255 yield it.
constexpr int32_t kLargestCutoff = 20000;
constexpr int32_t kEOSLowestCutoff = 57;
constexpr int32_t kEOSCutoffCount = 256;

// Fine tune steps: 64 steps make 100 cents.
int32_t fineCents(int32_t value)
{
    // The cast drops the fraction toward zero, so 1 gives 1 cent, -1 gives -1 and 32 gives 50.
    return static_cast<int32_t>(value * 1.5625);
}

} // namespace

int32_t GetE3ObjectPos(const ByteArray& image, int32_t n, int32_t kind, const E3BankLayout& layout)
{
    if (kind == 0) {
        // Presets count from 1 here, so preset 1 reads the table's first entry, while sample n
        // below reads entry n. The sums are made in 64 bits so that an unsigned table value cannot
        // wrap before the bias comes off.
        const int64_t at = int64_t { layout.presetTable } + 4 * (int64_t { n } - 1);
        const int64_t result = int64_t { emu::u32le(image, at) } + layout.presetArea - layout.presetBias;
        if (n > 0) {
            // An entry holds no length, so emptiness shows only against the following one; the
            // last preset therefore needs one more entry behind it.
            const int64_t next = int64_t { emu::u32le(image, at + 4) } + layout.presetArea - layout.presetBias;
            if (next == result)
                return 0;
        }
        return static_cast<int32_t>(result);
    }
    if (kind == 1) {
        const int64_t at = int64_t { layout.sampleTable } + 4 * int64_t { n };
        return static_cast<int32_t>(
            int64_t { emu::u32le(image, at) } + layout.sampleArea - int64_t { kEmuSampleTableBias });
    }
    return 0;
}

int32_t GetE3PresetAreaSize(const ByteArray& bank)
{
    // Not clamped: a stored 11000 gives -47.
    return static_cast<int32_t>(emu::u32le(bank, 48)) - 11047;
}

int32_t LookupE3Cutoff(const uint8_t& value)
{
    return value < kE3Cutoffs.size() ? std::min<int32_t>(kE3Cutoffs[value], kLargestCutoff) : kLargestCutoff;
}

void BuildEOSCutoffTable(SmartArray<int>& table, int32_t& built)
{
    if (built != 0)
        return;
    built = kEOSCutoffCount;
    table.Allocate(kEOSCutoffCount);
    table.ZeroMem(0, kEOSCutoffCount);
    // Below entry 80 the cutoff climbs in even steps that widen by one Hz
    // every few entries: (last entry of the run, step).
    static constexpr std::array<std::array<int32_t, 2>, 8> kRuns = { {
        { 18, 2 }, { 33, 3 }, { 45, 4 }, { 54, 5 }, { 61, 6 }, { 68, 7 }, { 74, 8 }, { 79, 9 } } };
    int32_t entry = 0;
    int32_t value = kEOSLowestCutoff;
    table[0] = value;
    // `entry` and `value` carry over from run to run: entry 18 is 57 + 18 * 2 = 93, entry 19 is
    // 96, and entry 79 ends at 415.
    for (const auto& [last, step] : kRuns)
        while (entry < last)
            table[static_cast<uint64_t>(++entry)] = value += step;
    static constexpr std::array<int32_t, 4> kAt80 = { 425, 430, 445, 455 };
    for (int32_t v : kAt80)
        table[static_cast<uint64_t>(++entry)] = value = v;
    // Six steps from 455 bring entry 89 to 521, the starting point of the first curve below.
    while (entry < 89)
        table[static_cast<uint64_t>(++entry)] = value += 11;
    // From there on about 2.2 % per entry, through the fixed values of the
    // hardware's table at 96, 165 .. 169 and 255.
    const auto rising = [&table](int32_t from, int32_t to) {
        const double low = table[static_cast<uint64_t>(from)];
        const double ratio = std::pow(table[static_cast<uint64_t>(to)] / low, 1.0 / (to - from));
        // Each entry is computed from the run's start, not from its rounded neighbour, so rounding
        // errors don't add up. From 521 at 89 to 611 at 96 the ratio is about 1.023, which makes
        // entry 90 533. Neighbouring fixed entries leave nothing to fill.
        for (int32_t i = from + 1; i < to; ++i)
            table[static_cast<uint64_t>(i)] = static_cast<int>(std::lround(low * std::pow(ratio, i - from)));
    };
    static constexpr std::array<std::array<int32_t, 2>, 7> kFixed = { {
        { 96, 611 }, { 165, 2814 }, { 166, 2876 }, { 167, 2970 }, { 168, 3005 }, { 169, 3071 },
        { 255, kLargestCutoff } } };
    int32_t previous = 89;
    for (const auto& [at, cutoff] : kFixed) {
        // Must be stored before the call to `rising`, which reads both ends of its run from the
        // table.
        table[static_cast<uint64_t>(at)] = cutoff;
        rising(previous, at);
        previous = at;
    }
}

int32_t LookupEOSCutoff(const uint8_t& value)
{
    // Both are local, so each call rebuilds all 256 entries; a caller with many lookups can keep
    // its own pair and use BuildEOSCutoffTable. A byte index cannot leave the table.
    SmartArray<int> table;
    int32_t built = 0;
    BuildEOSCutoffTable(table, built);
    return table[value];
}

int32_t MapEmuModSource(const int32_t& source)
{
    // Sources 5 and 6 give 0, just as out-of-range ones do.
    static constexpr std::array<int32_t, 9> kCodes = { 0, 4, 2, 3, 260, 0, 0, 18, 19 };
    return source >= 0 && source < static_cast<int32_t>(kCodes.size()) ? kCodes[static_cast<size_t>(source)] : 0;
}

int32_t GetE3SampleTuning(const ByteArray& image, int64_t position)
{
    const int32_t fine = fineCents(static_cast<int32_t>(emu::u8(image, position)));
    // One coarse step equals 256 fine steps (256 * 1.5625 = 400 cents), so the unsigned fine byte
    // and the signed coarse byte act as one signed 16-bit number. Fine 192 with coarse -1 gives
    // 300 - 400 = -100 cents.
    const int32_t coarse = emu::s8(image, position + 1) * 400;
    const int32_t rate = static_cast<int32_t>(emu::u32le(image, position - 4));
    return fine + coarse + static_cast<int32_t>(100 * RateToSemitones(rate, 44100));
}

int32_t GetEOSTuning(const ByteArray& image, const int64_t& voice, const int64_t& zone)
{
    // With offsets 12 and -5, a zero byte 36 gives 700 cents and a non-zero one -500.
    int32_t cents = emu::u8(image, voice + 36) != 0
        ? 100 * emu::s8(image, voice + 33)
        : 100 * (emu::s8(image, voice + 32) + emu::s8(image, voice + 33));
    cents += fineCents(emu::s8(image, voice + 34));
    // `zone` is a byte position here, not an index as in GetEOSZoneRanges, and is read only when
    // the voice has several zones.
    if (emu::u8(image, voice + 2) > 1)
        cents += fineCents(emu::s8(image, zone + 11));
    return cents;
}

void GetEOSZoneRanges(const ByteArray& image, const int64_t& voice, const int32_t& zone, int32_t& keyLow,
    int32_t& keyHigh, int32_t& velocityLow, int32_t& velocityHigh, const int32_t& kind)
{
    const bool fromVoice = emu::u8(image, voice + 2) <= 1;
    const int64_t keys = fromVoice ? voice + 12 : voice + 284 + 22 * int64_t { zone };
    const int64_t velocities = fromVoice ? voice + 16 : keys + 4;
    auto range = [&](int64_t at, bool zoneKeys, int32_t& low, int32_t& high) {
        const auto byte = [&](int64_t i) { return static_cast<int32_t>(emu::u8(image, at + i)); };
        if (kind != 256) {
            // A zone's key low of 1 counts as 0, the bottom of the keyboard; voice keys and
            // velocities keep their 1 at this point.
            low = byte(0) == 1 && zoneKeys ? 0 : byte(0);
            high = byte(3);
            return;
        }
        // Bytes 36, 4, 6, 60 give the range 40 .. 54.
        low = byte(0) + byte(1);
        high = byte(3) - byte(2);
        if (high < low)
            low = high = static_cast<int32_t>((byte(3) - byte(0)) * 0.5);
    };
    range(keys, !fromVoice, keyLow, keyHigh);
    range(velocities, false, velocityLow, velocityHigh);
    if (!fromVoice) {
        const auto voiceByte = [&](int64_t i) { return static_cast<int32_t>(emu::u8(image, voice + i)); };
        // The limits are the voice's outer bytes, without its fades, even for kind 256. A zone
        // wholly outside them comes out with low above high: keys 20 .. 40 in a voice of 60 .. 127
        // give 60 .. 40.
        keyLow = std::max(keyLow, voiceByte(12));
        keyHigh = std::min(keyHigh, voiceByte(15));
        velocityLow = std::max(velocityLow, voiceByte(16));
        velocityHigh = std::min(velocityHigh, voiceByte(19));
    }
    // Has to follow the limiting above, which would otherwise raise the low back to a voice low of
    // 1 .. 3.
    if (velocityLow <= 3)
        velocityLow = 0;
}

bool AcceptEOSZone(const ByteArray&, const int64_t&)
{
    return true;
}

} // namespace morvex
