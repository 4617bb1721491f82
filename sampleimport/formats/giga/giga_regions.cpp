/*
 * Walks the regions of one instrument in an in-memory instrument list and hands each usable
 * dimension region to the writer as a zone. ListGigaInstruments supplies the start positions, and
 * convert takes one of them, gathers the region positions once and then runs one or more passes
 * over them. In a pass, readDimensions describes a region's dimensions, and the strides it builds
 * split the running number of a dimension region into one zone number per dimension. Positions are
 * offsets into the one instruments array, and chunk searches are held to the enclosing chunk so
 * that a walk cannot stray into the next region. A pass that added a zone ends with AddParameters,
 * which must come after its zones; usedNames grows from call to call.
 */
#include "sampleimport/formats/giga/giga_regions.h"

#include "sampleimport/formats/giga/giga_dimensions.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr const char* kGigaRegionsSource = "sampleimport/DeliveryFunctions";
constexpr const char* kGigaRegionsName = "GigaToEXS";
// Also listed among the layer types below, so a keyboard dimension sets numLayers as well.
constexpr int32_t kGigaKeyboardDimension = 0x85;
constexpr int32_t kGigaChannelDimension = 0x80;
// Dimension types whose zones are layers.
constexpr int32_t kGigaLayerTypes[] = { 0x81, 0x85, 0x01 };
// Where a version-3 dimension region keeps the upper limit of each
// dimension, and an older one its highest velocity, in a list that holds
// its loop record (GigaParameterShift earlier in one that does not).
constexpr int64_t kGigaUpperLimits = 204;
// A single byte for the whole dimension region, where the version-3 limits take one byte per
// dimension.
constexpr int64_t kGigaVelocityLimit = 188;

int64_t gigaRegionsSize(const ByteArray& bytes) { return static_cast<int64_t>(bytes.size()); }

// A position outside the array reads as 0. For a dimension slot that means type 0, which is
// skipped, and for an older velocity limit it means none is stored.
int32_t gigaRegionsByte(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && at < gigaRegionsSize(bytes) ? bytes[static_cast<uint64_t>(at)] : 0;
}

// The position of `tag` found from `from`, when it lies inside [from, end).
int64_t gigaChunkWithin(const ByteArray& bytes, const char16_t* tag, int64_t from, int64_t end)
{
    // FindTag is not told where to stop and may return a chunk of a later region, so the result is
    // tested against `end`. The 8 bytes make sure that the id and the size can both be read.
    const int64_t at = FindTag(bytes, tag, from);
    return at > 0 && at >= from && at + 8 <= end ? at : -1;
}

// The end of the chunk or list at `at`, held to `limit`.
int64_t gigaChunkEnd(const ByteArray& bytes, int64_t at, int64_t limit)
{
    // A negative size leaves just the header, so a walk inside the chunk finds nothing. Otherwise
    // a chunk at 40 of size 100 would end at 148, but with a limit of 120 it ends at 120.
    const int64_t size = GetFourIntel(bytes, at + 4);
    return size < 0 ? at + 8 : std::min(at + 8 + size, limit);
}

std::u16string gigaRegionsDecimal(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// One region's dimensions as the walk needs them.
struct GigaRegionDims {
    // types, zones, reals and strides run in parallel: index i means the same dimension in all
    // four.
    IntVector types;
    IntVector zones;  // 2^bits
    IntVector reals;  // the zones in use (version 3), else 2^bits
    // How many dimension regions pass before the zone of this dimension changes, which is the
    // product of the zone counts before it. Zone counts 2, 4, 2 give strides 1, 2, 8.
    std::vector<int64_t> strides;
    int32_t numLayers = 1;
    int32_t numVels = 1;
    // Counts empty slots too, unlike velocityDim, because the stored velocity limits are looked up
    // by slot.
    int32_t velocityDefinition = 0; // the slot of the first velocity definition
    int32_t velocityDim = -1;       // its place among the used dimensions
    int32_t keyboardDim = -1;

    int32_t zoneOf(size_t dim, int64_t k) const
    {
        // Reads one digit of k in a number system whose bases are the zone counts. With zones 2
        // and 4 (strides 1 and 2), k = 5 has zone 1 in the first dimension and 5 / 2 % 4 = 2 in
        // the second.
        return static_cast<int32_t>((k / strides[dim]) % zones[dim]);
    }
    // The dimension region that differs from `k` only in dimension `dim`,
    // where it has zone `zone`.
    int64_t sibling(size_t dim, int64_t k, int32_t zone) const
    {
        // With the same zones 2 and 4, k = 5 moved to zone 1 of the second dimension gives 5 - (2
        // - 1) * 2 = 3. The result may lie past the lists that are present, so callers look it up
        // through listAt.
        return k - int64_t { zoneOf(dim, k) - zone } * strides[dim];
    }
};

// Reads the definitions twice: first the raw slots, for the counts and the velocity slot, then
// through GetGigaDimensions for the used dimensions that the walk counts in.
GigaRegionDims readDimensions(const ByteArray& bytes, int64_t region, int64_t link, int32_t slotCount, bool version3)
{
    GigaRegionDims dims;
    bool velocitySeen = false;
    for (int32_t d = 0; d < slotCount; ++d) {
        // Definitions are 8 bytes each behind the chunk header and a 4-byte count, with the type
        // in byte 0 and the number of bits in byte 1. Slot 3 starts at link + 36.
        const int64_t slot = link + 12 + 8 * int64_t { d };
        const int32_t type = gigaRegionsByte(bytes, slot);
        // Held to 8 bits so that the shifts below give 256 at most, whatever the byte says.
        const int32_t bits = std::min(gigaRegionsByte(bytes, slot + 1), 8);
        if (type == 0)
            continue;
        // A later layer slot replaces the count of an earlier one. In this walk numLayers and
        // numVels only go to the log.
        if (std::find(std::begin(kGigaLayerTypes), std::end(kGigaLayerTypes), type) != std::end(kGigaLayerTypes))
            dims.numLayers = 1 << bits;
        if (type == kGigaDimensionVelocity) {
            dims.numVels = 1 << bits;
            // The first velocity slot is kept, to agree with velocityDim below, which also takes
            // the first.
            if (!velocitySeen)
                dims.velocityDefinition = d;
            velocitySeen = true;
        }
    }
    IntVector splits;
    GetGigaDimensions(bytes, region, slotCount, dims.types, dims.zones, splits, version3);
    int64_t stride = 1;
    for (size_t i = 0; i < dims.types.size(); ++i) {
        dims.strides.push_back(stride);
        // The cap keeps many large dimensions from overflowing 64 bits: eight of 256 zones would
        // already reach 2^64. A capped stride is far above any k, so the zone number there is
        // simply 0.
        stride = std::min<int64_t>(stride * dims.zones[i], int64_t { 1 } << 40);
        // A stated count outside 1 .. 2^bits means every zone is in use.
        const int32_t real = splits[i];
        // With 4 zones, a stated count of 3 is kept, while 0 or 5 becomes 4.
        dims.reals.push_back(real >= 1 && real <= dims.zones[i] ? real : dims.zones[i]);
        if (dims.types[i] == kGigaDimensionVelocity && dims.velocityDim < 0)
            dims.velocityDim = static_cast<int32_t>(i);
        if (dims.types[i] == kGigaKeyboardDimension && dims.keyboardDim < 0)
            dims.keyboardDim = static_cast<int32_t>(i);
    }
    return dims;
}

} // namespace

// A start is stored before its size is looked at, so an instrument with a negative size is still
// listed, as the last one.
std::vector<int64_t> ListGigaInstruments(const ByteArray& instruments, int32_t count)
{
    std::vector<int64_t> starts;
    int64_t at = 0;
    for (int32_t i = 0; i < count && at + 8 <= gigaRegionsSize(instruments); ++i) {
        starts.push_back(at);
        const int64_t size = GetFourIntel(instruments, at + 4);
        if (size < 0)
            break;
        // An instrument at 0 with size 100 puts the next at 108. As size is not negative here,
        // each step moves on by at least 8 and the loop must end.
        at += size + 8;
    }
    return starts;
}

// Works in passes: each one goes over all regions again and yields at most one program. A cancel
// or an answer of 3 returns at once, and what earlier passes wrote stays in `written`.
int32_t GigaInstrumentWalk::convert(int64_t start, int64_t end, const std::u16string& name, StringVector& written)
{
    const ByteArray& bytes = instruments;
    end = std::min(end, gigaRegionsSize(bytes));
    WriteLog(u"Inst is " + QuoteStr(name));
    // The name is reserved before any region is read, so an instrument that yields no zone still
    // uses it up.
    const std::u16string v = MakeUniqueName(name, usedNames, -1);
    usedNames.push_back(v);
    const int64_t header = gigaChunkWithin(bytes, u"insh", start, end);
    const int64_t regionList = gigaChunkWithin(bytes, u"lrgn", start, end);
    // May be -1. The walk goes on without this chunk and passes the value on in instrumentPos.
    const int64_t ewg = gigaChunkWithin(bytes, u"3ewg", start, end);
    WriteLog(u"After Pointers");

    std::vector<int64_t> regions;
    // Without a header or a region list there are no regions: the passes add nothing, no file is
    // written and the instrument still counts as converted.
    if (header > 0 && regionList > 0) {
        const int64_t listEnd = gigaChunkEnd(bytes, regionList, end);
        const int64_t count = GetFourIntel(bytes, header + 8);
        // Skips the list's id, size and type, 4 bytes each, to reach the first region.
        int64_t region = regionList + 12;
        for (int64_t r = 0; r < count && region + 8 <= listEnd; ++r) {
            regions.push_back(region);
            const int64_t size = GetFourIntel(bytes, region + 4);
            if (size < 0)
                break;
            region += size + 8;
        }
    }

    // The largest keyboard zone count among the regions: regions with 2 and 4 zones give 4 passes.
    // Without the split mode there is one pass.
    int32_t passes = 1;
    if (keyboardSplit) {
        for (const int64_t region : regions) {
            const int64_t link = gigaChunkWithin(bytes, u"3lnk", region, gigaChunkEnd(bytes, region, end));
            if (link < 0)
                continue;
            const GigaRegionDims dims = readDimensions(bytes, region, link, slotCount, version3);
            for (size_t i = 0; i < dims.types.size(); ++i) {
                if (dims.types[i] == kGigaKeyboardDimension)
                    passes = std::max(passes, dims.zones[i]);
            }
        }
    }

    const auto sampleCount = static_cast<int32_t>(sampleInfo.size());
    for (int32_t m = 0; m < passes; ++m) {
        bool added = false;
        // Starts again in every pass, so a region gets the same keys in each of the instrument's
        // programs.
        int32_t previousHigh = -1;
        for (const int64_t region : regions) {
            const int64_t regionEnd = gigaChunkEnd(bytes, region, end);
            int32_t low = gigaRegionsByte(bytes, region + 20);
            int32_t high = gigaRegionsByte(bytes, region + 22);
            if (low > high)
                std::swap(low, high);
            // Once a region has reached key 127 no key is left for the next one, and the clamps
            // below put it on 127.
            if (previousHigh + 1 > 127)
                AssertFailed(kGigaRegionsSource, kGigaRegionsName, __LINE__);
            // After a region ending at 60, one stored as 55 to 72 becomes 61 to 72, and one stored
            // as 40 to 50 shrinks to the single key 61.
            low = std::clamp(low, std::min(previousHigh + 1, 127), 127);
            high = std::clamp(high, low, 127);
            // Set before the checks that can skip the region, so a region without a link chunk
            // still takes up its keys.
            previousHigh = high;
            const std::u16string keys = KeyRange(low) + u"-" + KeyRange(high);
            if (ReportStep(owner, context, slots, -1, -1.0f, u"Converting Region " + keys + u"..."))
                return kStatusFailed;

            const int64_t link = gigaChunkWithin(bytes, u"3lnk", region, regionEnd);
            if (link < 0)
                continue;
            const int64_t linkEnd = gigaChunkEnd(bytes, link, regionEnd);
            // The sample numbers, 4 bytes each, follow the dimension slots: at link + 76 for 8
            // slots, at link + 52 for 5.
            const int64_t table = link + 12 + 8 * int64_t { slotCount };
            const int64_t stated = GetFourIntel(bytes, link + 8);
            // The stated count is cut to the entries that fit: 256 stated with 128 bytes left
            // gives 32. The inner maximum keeps the upper bound from falling below 0, which
            // std::clamp does not allow.
            const int64_t n = std::clamp<int64_t>(stated, 0, std::max<int64_t>((linkEnd - table) / 4, 0));
            WriteLog(u"Before SetDimensions");
            const GigaRegionDims dims = readDimensions(bytes, region, link, slotCount, version3);
            WriteLog(u"After SetDimensions");
            const int64_t program = gigaChunkWithin(bytes, u"3prg", link, regionEnd);
            if (program < 0) {
                AssertFailed(kGigaRegionsSource, kGigaRegionsName, __LINE__);
                continue;
            }
            const int64_t programEnd = gigaChunkEnd(bytes, program, regionEnd);
            // The k-th list belongs to the k-th sample number of the table. Fewer than n are found
            // when the chunk ends early, so the loop below runs to the lists found, not to n.
            std::vector<int64_t> lists;
            for (int64_t p = program + 12; static_cast<int64_t>(lists.size()) < n && p + 8 <= programEnd;) {
                lists.push_back(p);
                const int64_t size = GetFourIntel(bytes, p + 4);
                if (size < 0)
                    break;
                p += size + 8;
            }
            WriteLog(u"Before SubRegions: " + gigaRegionsDecimal(n));
            WriteLog(u"numLayers: " + IntToStr(dims.numLayers));
            WriteLog(u"numVels: " + IntToStr(dims.numVels));

            const auto listed = static_cast<int64_t>(lists.size());
            // Answers -1 for a number without a list, which a sibling can have when the lists end
            // early.
            const auto listAt = [&](int64_t k) { return k >= 0 && k < listed ? lists[static_cast<size_t>(k)] : -1; };
            for (int64_t k = 0; k < listed; ++k) {
                const int32_t s = GetFourIntel(bytes, table + 4 * k);
                if (s < 0 || s >= sampleCount || sampleInfo[static_cast<size_t>(s)] == nullptr)
                    continue;
                GigaDimensionRegion zone;
                zone.version = version3 ? 3 : 2;
                zone.listPos = lists[static_cast<size_t>(k)];
                zone.regionPos = region;
                zone.instrumentPos = ewg;
                // Copied, so that the keys, velocities and sample end set below belong to this
                // zone and leave the shared description as it was.
                zone.zoneInfo = *sampleInfo[static_cast<size_t>(s)];
                zone.zoneInfo.csoIndex = s;
                zone.zoneInfo.lowKey = low;
                zone.zoneInfo.highKey = high;
                if (ReportStep(owner, context, slots, -1, -1.0f,
                        u"Converting Region " + keys + u"; SubRegion #" + gigaRegionsDecimal(k + 1)))
                    return kStatusFailed;
                // The odd one of a stereo pair is the other channel: the
                // even one's zone plays both when their sample is stereo.
                if (!dims.types.empty() && dims.types[0] == kGigaChannelDimension) {
                    // The first dimension has stride 1, so the lowest bit of k is the channel.
                    if ((k & 1) != 0)
                        continue;
                    // Both halves must name the same two-channel sample. With sample 7 at k = 4
                    // and at k = 5, the zone of 4 also carries the list position of 5.
                    if (zone.zoneInfo.channels == 2 && k + 1 < listed
                        && GetFourIntel(bytes, table + 4 * (k + 1)) == s)
                        zone.otherChannelPos = lists[static_cast<size_t>(k + 1)];
                }
                // Zone counts are powers of two, so a version-3 dimension may have spare zones:
                // with 4 zones of which 3 are real, zone 3 is dropped.
                bool used = true;
                for (size_t i = 0; i < dims.types.size() && used; ++i)
                    used = !version3 || dims.zoneOf(i, k) < dims.reals[i];

                // Velocity: the limits of this dimension region's velocity
                // zone and of the zone below it.
                int32_t lowVelocity = 0;
                int32_t highVelocity = 127;
                if (dims.velocityDim >= 0) {
                    const auto vd = static_cast<size_t>(dims.velocityDim);
                    const int32_t zones = dims.zones[vd];
                    const auto upper = [&](int32_t z) {
                        const int64_t list = listAt(dims.sibling(vd, k, z));
                        // Equal split, used where no limit can be read: zone 1 of 4 ends at 32 * 2
                        // - 1 = 63.
                        const int32_t even = (128 / zones) * (z + 1) - 1;
                        if (list < 0)
                            return even;
                        // The limit offsets count from a list with its loop record, so the start
                        // is moved back by the shift for a list without one.
                        const int64_t at = list - GigaParameterShift(bytes, list, 0);
                        if (version3)
                            return gigaRegionsByte(bytes, at + kGigaUpperLimits + dims.velocityDefinition);
                        // A stored 0 means no limit in older files and falls back to the equal
                        // split; a version-3 limit is taken as it stands.
                        const int32_t stored = gigaRegionsByte(bytes, at + kGigaVelocityLimit);
                        return stored != 0 ? stored : even;
                    };
                    const int32_t z = dims.zoneOf(vd, k);
                    // A zone begins one above the limit of the zone below. With limits 31, 63, 95
                    // and 127, zone 2 covers 64 to 95.
                    lowVelocity = z == 0 ? 0 : std::clamp(upper(z - 1) + 1, 0, 127);
                    highVelocity = upper(z);
                }
                // Two neighbouring zones with the same limit 63 leave the upper one 64 to 63,
                // which no velocity can reach.
                if (highVelocity < lowVelocity)
                    continue;

                for (size_t i = 0; i < dims.types.size(); ++i) {
                    const int32_t z = dims.zoneOf(i, k);
                    const int32_t count = dims.zones[i];
                    const auto upper = [&](int32_t zoneNumber) {
                        const int64_t list = listAt(dims.sibling(i, k, zoneNumber));
                        if (version3 && list >= 0)
                            return gigaRegionsByte(bytes, list - GigaParameterShift(bytes, list, 0) + kGigaUpperLimits
                                                              + static_cast<int64_t>(i));
                        return static_cast<int32_t>(
                            128.0f / static_cast<float>(count) * static_cast<float>(zoneNumber + 1) - 1.0f);
                    };
                    // The five lists grow together, so one index finds the type, counts and limits
                    // of the same dimension.
                    zone.types.push_back(dims.types[i]);
                    zone.splitCounts.push_back(count);
                    zone.zoneCounts.push_back(dims.reals[i]);
                    zone.lows.push_back(z == 0 ? 0 : std::clamp(upper(z - 1) + 1, 0, 127));
                    zone.highs.push_back(upper(z));
                }

                if (keyboardSplit && passes > 1 && dims.keyboardDim >= 0) {
                    const auto kd = static_cast<size_t>(dims.keyboardDim);
                    // The number of passes that share one keyboard zone of this region. With 4
                    // passes and 2 zones q is 2: passes 0 and 1 take zone 0, passes 2 and 3 take
                    // zone 1.
                    const int32_t q = passes / dims.zones[kd];
                    if (q == 0) {
                        AssertFailed(kGigaRegionsSource, kGigaRegionsName, __LINE__);
                        used = false;
                    } else {
                        used = used && dims.zoneOf(kd, k) == m / q;
                    }
                }

                zone.zoneInfo.lowVelocity = lowVelocity;
                zone.zoneInfo.highVelocity = highVelocity;
                if (!used || waveMap.Get(s, CWaveMap::kName).empty())
                    continue;
                // s was checked against the length of sampleInfo only, so sampleFrames must be at
                // least as long.
                zone.zoneInfo.sampleEnd = sampleFrames[static_cast<size_t>(s)];
                zone.startTrims = startTrims;
                WriteLog(u"Before Ref " + gigaRegionsDecimal(zone.listPos));
                // 2 means a zone was added and 3 ends the whole conversion before this pass is
                // written; after any other answer the walk goes on.
                const int32_t answer = ConvertGigaRegion(writer, bytes, zone, waveMap);
                WriteLog(u"After Ref " + gigaRegionsDecimal(zone.listPos));
                if (answer == 2)
                    added = true;
                else if (answer == 3)
                    return 3;
            }
        }
        if (added) {
            // Every pass after the first gets a name of its own.
            std::u16string passName = v;
            if (m > 0) {
                // v is already among the used names, so the later passes are bound to get
                // different ones.
                passName = MakeUniqueName(v, usedNames, -1);
                usedNames.push_back(passName);
            }
            WriteLog(u"Before Return " + QuoteStr(passName));
            // A cancel here comes before AddParameters, so this pass writes no program.
            if (ReportStep(owner, context, slots, -1, 0.5f, u"Cleaning up Zantrel Instrument " + QuoteStr(passName) + u"..."))
                return kStatusFailed;
            StringVector files;
            writer.AddParameters(programFolder, passName, 1, files);
            written.insert(written.end(), files.begin(), files.end());
            WriteLog(u"After Return " + QuoteStr(passName));
        }
    }
    WriteLog(u"Ctr now at " + gigaRegionsDecimal(start));
    return kStatusConverted;
}

} // namespace morvex
