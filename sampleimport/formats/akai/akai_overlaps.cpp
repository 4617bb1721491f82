/*
 * Measures how far neighbouring key or velocity ranges reach into the current one, for two program
 * layouts, and filters out one kind of sample name. Both readers zero their results, choose the
 * layout from a chunk tag, collect the positions of the sibling keygroups or zones, turn them into
 * ranges without the current one, and leave the comparison to one shared helper. Nothing is kept
 * between calls, and the program bytes are only read.
 */
#include "sampleimport/formats/akai/akai_overlaps.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"

#include <vector>

namespace morvex {
namespace {

constexpr const char* kAkaiOverlapsSource = "AkaiOverlaps";

bool tagAt(const ByteArray& bytes, int64_t at, const char (&tag)[5])
{
    for (int64_t i = 0; i < 4; ++i) {
        if (AkaiByte(bytes, at + i) != static_cast<uint8_t>(tag[i]))
            return false;
    }
    return true;
}

struct Range {
    int64_t position;
    int32_t low;
    int32_t high;
};

// `count` positions from `first` at `stride`, kept while `span` bytes from
// each lie inside the array.
std::vector<int64_t> positions(
    const ByteArray& bytes, int64_t first, int64_t stride, int64_t count, int64_t span)
{
    std::vector<int64_t> out;
    const int64_t size = static_cast<int64_t>(bytes.size());
    // Entries sit at a constant stride, so once one does not fit, no later one can, and the walk
    // stops. A negative count gives an empty list.
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = first + stride * i;
        if (first < 0 || at < 0 || at + span > size)
            break;
        out.push_back(at);
    }
    return out;
}

// The low and high overlap of the range L .. H with the first other ranges
// that strictly contain L, respectively H.
bool overlaps(const std::vector<Range>& others, int32_t lowest, int32_t highest, int32_t& low, int32_t& high)
{
    // The first match wins, not the widest. For a current range 48 .. 60, another of 40 .. 50
    // gives low = 50 - 48 + 1 = 3, and one of 55 .. 72 gives high = 60 - 55 + 1 = 6. A range that
    // strictly contains both ends sets both. Without a match low and high stay untouched, which is
    // why the callers zero them first.
    bool found = false;
    for (const Range& r : others) {
        if (r.low < lowest && r.high > lowest) {
            low = r.high - lowest + 1;
            found = true;
            break;
        }
    }
    for (const Range& r : others) {
        if (r.low < highest && r.high > highest) {
            high = highest - r.low + 1;
            return true;
        }
    }
    return found;
}

} // namespace

bool GetKeygroupKeyOverlap(
    const ByteArray& program, int64_t programPosition, int64_t keygroupPosition, int32_t& low, int32_t& high)
{
    low = 0;
    high = 0;
    std::vector<int64_t> keygroups;
    int64_t keys = 3;
    if (tagAt(program, keygroupPosition, "kgrp")) {
        keys = 20;
        // The cast keeps the sign: a stored count of 0x8000 or more turns negative and yields no
        // keygroups.
        const int64_t count = static_cast<int16_t>(GetIntelBytes(program, programPosition + 10, 2));
        const int64_t first = FindTag(program, u"kgrp", programPosition);
        // The size field leaves out the chunk's own eight bytes of tag and size, hence the + 8,
        // which also keeps the stride above zero.
        const int64_t stride
            = int64_t { static_cast<uint32_t>(GetFourIntel(program, keygroupPosition + 4)) } + 8;
        if (first > 0)
            keygroups = positions(program, first, stride, count, keys + 2);
    } else {
        const int64_t count = static_cast<int16_t>(GetIntelBytes(program, programPosition + 42, 2));
        // The byte tested is the first one of the first keygroup if that stride holds, as the list
        // below starts one stride after the program.
        const int64_t stride = AkaiByte(program, programPosition + 150) == 2 ? 150
            : AkaiByte(program, programPosition + 192) == 2                  ? 192
                                                                             : 0;
        if (stride > 0)
            keygroups = positions(program, programPosition + stride, stride, count, keys + 2);
    }
    std::vector<Range> others;
    for (const int64_t at : keygroups) {
        if (at != keygroupPosition)
            others.push_back({ at, AkaiByte(program, at + keys), AkaiByte(program, at + keys + 1) });
    }
    return overlaps(others, AkaiByte(program, keygroupPosition + keys),
        AkaiByte(program, keygroupPosition + keys + 1), low, high);
}

bool GetZoneVelocityOverlap(const ByteArray& program, int64_t keygroupPosition, int64_t zonePosition,
    int32_t zoneIndex, int32_t& low, int32_t& high)
{
    low = 0;
    high = 0;
    const bool s5000 = tagAt(program, zonePosition, "zone");
    std::vector<int64_t> zones;
    int64_t velocities = 12;
    int64_t current = zonePosition;
    if (s5000) {
        velocities = 42;
        // The + 8 steps over the keygroup chunk's own tag and size.
        const int64_t first = FindTag(program, u"zone", keygroupPosition + 8);
        const int64_t stride = int64_t { static_cast<uint32_t>(GetFourIntel(program, zonePosition + 4)) } + 8;
        if (first > 0)
            zones = positions(program, first, stride, 4, velocities + 2);
    } else {
        zones = positions(program, keygroupPosition + 34, 24, 4, velocities + 2);
        // This layout finds the current zone by its index; zonePosition served only for the tag
        // test above.
        current = keygroupPosition + 34 + 24 * int64_t { zoneIndex };
    }
    std::vector<Range> others;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const int64_t at = zones[i];
        if (static_cast<int32_t>(i) == zoneIndex)
            continue;
        const std::u16string name = s5000
            ? GetStringFromByteArray(program, at + 10, AkaiByte(program, at + 9))
            : GetAkaiName(program, at);
        const Range range { at, AkaiByte(program, at + velocities), AkaiByte(program, at + velocities + 1) };
        if (!name.empty() && range.low != range.high)
            others.push_back(range);
    }
    return overlaps(others, AkaiByte(program, current + velocities),
        AkaiByte(program, current + velocities + 1), low, high);
}

std::u16string ConvertS5000Name(const std::u16string& name)
{
    const std::u16string head = name.substr(0, 7);
    if (head == u"+R+C+S+" || head == u"#R#C#S#") {
        AssertFailed(kAkaiOverlapsSource, "ConvertS5000Name", __LINE__);
        return {};
    }
    return name;
}

} // namespace morvex
