/*
 * Reads the dimension tables of a loaded instrument list and derives from them which samples an
 * instrument needs and how early its release samples start. A region's "3lnk" chunk holds a count,
 * the dimension slots and then one sample index per dimension region. The number of a dimension
 * region is a mixed-radix number with the first used dimension as its lowest digit, and the
 * functions here take it apart to find the zone of each dimension. Positions are byte offsets into
 * the one array, and walks along it stop at its end or at a negative size.
 */
#include "sampleimport/formats/giga/giga_dimensions.h"

#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"

#include <algorithm>

namespace morvex {

namespace {

// Marks a sample no release zone has touched; entries still holding it at the end become 0.
constexpr int32_t kUnsetStartOffset = 2001;
// Zone counts beyond this (bit counts above 8) cannot address a dimension
// region; they are held at it so that the mixed-radix products stay small.
constexpr int32_t kMostZones = 256;
constexpr int32_t kReleaseDigits = 5;

int64_t arraySize(const ByteArray& bytes) { return static_cast<int64_t>(bytes.size()); }

// With 8 slots, index 3 lies at link + 12 + 64 + 12 = link + 88. A wrong slot count would shift
// the whole array.
int64_t waveIndexPosition(int64_t link, int32_t slotCount, int64_t j) { return link + 12 + 8 * int64_t { slotCount } + 4 * j; }

// The dimension region count of a 3lnk chunk, held to the indexes the
// array holds.
int64_t dimensionRegionCount(const ByteArray& instruments, int64_t link, int32_t slotCount)
{
    const int64_t stated = GetFourIntel(instruments, link + 8);
    // A stated count of 32 with 40 bytes left gives 10; a negative count gives 0.
    const int64_t room = (arraySize(instruments) - waveIndexPosition(link, slotCount, 0)) / 4;
    return std::clamp<int64_t>(stated, 0, std::max<int64_t>(room, 0));
}

// The zone index of used dimension k in dimension region j.
int32_t zoneIndex(const IntVector& zones, size_t k, int64_t j)
{
    int64_t below = 1;
    // With zones 2, 4, 3 and j = 13 the digits are 1, 2 and 1, as 13 = 1 + 2*2 + 1*8. The cap
    // prevents overflow and lies above any 32-bit j, so digits past it are 0.
    for (size_t i = 0; i < k; ++i)
        below = std::min<int64_t>(below * zones[i], int64_t { 1 } << 40);
    return static_cast<int32_t>((j / below) % zones[k]);
}

// Each region of the instrument at `instrument`, its position in turn.
template <typename Visit>
void forEachRegion(const ByteArray& instruments, int64_t instrument, Visit visit)
{
    const int64_t header = FindTag(instruments, u"insh", instrument);
    const int64_t regions = FindTag(instruments, u"lrgn", instrument);
    if (header < 1 || regions < 1)
        return;
    const int64_t count = GetFourIntel(instruments, header + 8);
    int64_t region = regions + 12;
    for (int64_t r = 0; r < count && region > 0 && region + 8 <= arraySize(instruments); ++r) {
        visit(region);
        const int64_t size = GetFourIntel(instruments, region + 4);
        if (size < 0)
            return;
        // Moves on by at least 8 bytes, so the walk ends at the array's end even when the stated
        // count is too high.
        region += size + 8;
    }
}

} // namespace

void GetGigaDimensions(const ByteArray& instruments, int64_t start, int32_t slotCount, IntVector& types,
                       IntVector& zones, IntVector& splits, bool version3)
{
    types.clear();
    zones.clear();
    splits.clear();
    const int64_t link = FindTag(instruments, u"3lnk", start);
    if (link < 1)
        return;
    for (int32_t i = 0; i < slotCount; ++i) {
        const int64_t slot = link + 12 + 8 * int64_t { i };
        if (slot + 8 > arraySize(instruments))
            break;
        const int32_t type = instruments[static_cast<uint64_t>(slot)];
        // Unused slots are left out, so a place in the three lists is not a slot number: types
        // 128, 0, 6 give two entries.
        if (type == 0)
            continue;
        const int32_t bits = instruments[static_cast<uint64_t>(slot + 1)];
        // 3 bits give 8 zones. The test also keeps the shift in range, since the byte can be as
        // high as 255. The result is at least 1, so divisions by it hold.
        const int32_t count = bits >= 8 ? kMostZones : 1 << bits;
        types.push_back(type);
        zones.push_back(count);
        splits.push_back(version3 ? GetFourIntel(instruments, slot + 4) : count);
    }
}

void GetGigaRegionSamples(const ByteArray& instruments, int64_t instrument, IntVector& used,
                          ByteArray& excluded, int32_t targetType, int32_t slotCount)
{
    // For these three targets no zone is ruled out, and `excluded` stays as the caller passed it.
    const bool check = targetType != 225 && targetType != 251 && targetType != 271;
    forEachRegion(instruments, instrument, [&](int64_t region) {
        const int64_t link = FindTag(instruments, u"3lnk", region);
        if (link < 1)
            return;
        IntVector types;
        IntVector zones;
        IntVector splits;
        GetGigaDimensions(instruments, region, slotCount, types, zones, splits, slotCount == kGigaSlotsVersion3);
        IntVector lower(types.size(), 0);
        IntVector upper(types.size(), -1);
        const int64_t count = dimensionRegionCount(instruments, link, slotCount);
        for (int64_t j = 0; j < count; ++j) {
            // The first dimension is the lowest digit, so odd numbers are the other channel of the
            // pair before them.
            if (!types.empty() && types[0] == kGigaDimensionSampleChannel && (j & 1) != 0)
                continue;
            const int32_t sample = GetFourIntel(instruments, waveIndexPosition(link, slotCount, j));
            bool out = false;
            if (check && !types.empty()) {
                int64_t u = 1;
                for (size_t k = 0; k < types.size(); ++k) {
                    // Dimension k changes its zone only when j is a multiple of u, the product of
                    // the zone counts below it. The range then follows on from the last one and
                    // restarts at 0 with zone 0: 4 zones give 0-31, 32-63, 64-95 and 96-127.
                    if (j % u == 0) {
                        const int32_t v = zoneIndex(zones, k, j);
                        if (v == 0)
                            upper[k] = -1;
                        lower[k] = upper[k] + 1;
                        upper[k] = (128 / zones[k]) * (v + 1) - 1;
                    }
                    u = std::min<int64_t>(u * zones[k], int64_t { 1 } << 40);
                }
                for (size_t k = 0; k < types.size() && !out; ++k) {
                    const bool condition = types[k] == kGigaDimensionKeySwitch || types[k] < 128;
                    // A lower end above 0 means a zone after the first, an upper end of 127 the
                    // last zone.
                    out = (condition && lower[k] > 0)
                        || (types[k] == kGigaDimensionReleaseTrigger && upper[k] == 127);
                }
            }
            if (sample < 0)
                continue;
            // A sample can end up in both results, when one dimension region needs it and another
            // rules it out. The caller sizes `excluded`; indexes beyond it are ignored.
            if (!out)
                FindOrAddInt(used, sample);
            else if (static_cast<uint64_t>(sample) < excluded.size())
                excluded[static_cast<uint64_t>(sample)] = 1;
        }
    });
}

void UpdateMinStartOffset(const ByteArray& instruments, int64_t link, int32_t j, int64_t list, bool enabled,
                          int32_t slotCount, IntVector& offsets)
{
    if (!enabled)
        return;
    const int32_t sample = GetFourIntel(instruments, waveIndexPosition(link, slotCount, j));
    if (sample < 0 || static_cast<size_t>(sample) >= offsets.size())
        return;
    const int32_t start = GetTwoIntelSigned(instruments, list - GigaParameterShift(instruments, list, 0) + 168);
    int32_t& entry = offsets[static_cast<size_t>(sample)];
    // Starts of 300 and then 120 leave 120, in whatever order the regions come.
    entry = std::min(entry, start);
}

bool GetGigaReleaseStartOffsets(const std::u16string& path, const ByteArray& instruments,
                                int32_t& instrumentCount, IntVector& offsets)
{
    offsets.clear();
    GigaBasics basics;
    if (!GetGigaFileBasics(path, basics))
        return false;
    instrumentCount = basics.instrumentCount;
    const int32_t slots = basics.slotCount;
    // Never more samples than the pointer table has entries.
    offsets.assign(static_cast<size_t>(basics.listedSamples()), kUnsetStartOffset);

    int64_t instrument = 0;
    for (int32_t i = 0; i < instrumentCount && instrument >= 0 && instrument + 8 <= arraySize(instruments); ++i) {
        forEachRegion(instruments, instrument, [&](int64_t region) {
            const int64_t link = FindTag(instruments, u"3lnk", region);
            const int64_t program = link > 0 ? FindTag(instruments, u"3prg", link) : -1;
            if (program < 1)
                return;
            IntVector types;
            IntVector zones;
            IntVector splits;
            GetGigaDimensions(instruments, region, slots, types, zones, splits, slots == kGigaSlotsVersion3);
            int64_t release = -1;
            for (size_t k = 0; k < types.size(); ++k) {
                if (types[k] == kGigaDimensionReleaseTrigger)
                    release = static_cast<int64_t>(k);
            }
            // Only the first five dimensions count here; a region whose release dimension is
            // missing or lies beyond them adds nothing.
            if (release < 0 || release >= kReleaseDigits)
                return;
            // At most 256 to the fifth power, which is 2 to the 40th and fits.
            int64_t reachable = 1;
            for (size_t k = 0; k < types.size() && k < static_cast<size_t>(kReleaseDigits); ++k)
                reachable *= zones[k];
            const int64_t count = std::min(dimensionRegionCount(instruments, link, slots), reachable);
            const auto highest = static_cast<int32_t>(zones[static_cast<size_t>(release)] - 1);
            int64_t list = program + 12;
            for (int64_t j = 0; j < count && list + 8 <= arraySize(instruments); ++j) {
                // With zones 2, 2 and release as the second dimension, j = 2 and 3 qualify.
                if (zoneIndex(zones, static_cast<size_t>(release), j) == highest)
                    UpdateMinStartOffset(instruments, link, static_cast<int32_t>(j), list, true, slots, offsets);
                const int64_t size = GetFourIntel(instruments, list + 4);
                if (size < 0)
                    break;
                // Stepped for each j, also those not taken, because the j-th list belongs to
                // dimension region j.
                list += size + 8;
            }
        });
        const int64_t size = GetFourIntel(instruments, instrument + 4);
        if (size < 0)
            break;
        instrument += size + 8;
    }
    for (int32_t& offset : offsets) {
        if (offset == kUnsetStartOffset)
            offset = 0;
    }
    return true;
}

} // namespace morvex
