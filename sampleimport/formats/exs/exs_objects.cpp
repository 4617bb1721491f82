/*
 * Walks the objects of an EXS24 file held in memory and reports where they lie, how long they are
 * and which velocities a zone answers to. The positions in the layout come from FindEXSObject,
 * which steps from object to object by the size stored in each 84-byte header. Nothing is kept
 * between calls: the byte order and the size masks are derived again from the first bytes of the
 * file.
 */
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/support/assert_failed.h"

#include <algorithm>
#include <climits>

namespace morvex {

namespace {

using emu::fits;
using emu::u8;

constexpr int64_t kEXSHeaderBytes = 84;

// The 32-bit value at `at` in the file's byte order.
uint32_t exsWord(const ByteArray& bytes, int64_t at)
{
    return u8(bytes, 0) == 0 ? emu::u32be(bytes, at) : emu::u32le(bytes, at);
}

// Tests all four tag bytes, so the answer is the same in either byte order.
bool tagHasJ(const ByteArray& bytes)
{
    for (int64_t i = 16; i < 20; ++i) {
        if (u8(bytes, i) == 'J')
            return true;
    }
    return false;
}

int64_t objectSize(const ByteArray& bytes, int64_t p, bool j)
{
    const uint32_t size = exsWord(bytes, p + 4);
    const uint32_t kind = u8(bytes, p + 3) & 7;
    // Without a J in the tag, kind 3 and the kinds from 5 up use all 32 bits of the size.
    // Otherwise only the low 15 bits count, so 0x8068 reads as 104.
    const bool whole = !j && (kind == 3 || kind >= 5);
    return whole ? size : (size & 0x7FFF);
}

int32_t layoutSize(const ByteArray& bytes, int32_t position, uint32_t mask)
{
    return position > 0 || (position == 0 && fits(bytes, 0, 8))
        ? static_cast<int32_t>((exsWord(bytes, int64_t { position } + 4) & mask) + kEXSHeaderBytes)
        : 0;
}

int32_t clampVelocity(int32_t v)
{
    return std::clamp(v, 0, 127);
}

} // namespace

bool FirstByteIsZero(const ByteArray& bytes)
{
    if (bytes.empty()) {
        AssertFailed("EXSDefs", "FirstByteIsZero", __LINE__);
        return false;
    }
    return bytes.data()[0] == 0;
}

// Relies on objects being stored in ascending kind. When kind t is missing, the first object of a
// higher kind is returned instead, so a caller has to check the kind at the result.
int32_t FindEXSObject(const ByteArray& bytes, int32_t n, int32_t t)
{
    if (t >= 0 && t <= 3 && exsWord(bytes, 84 + 4 * t) == 0)
        return 0;
    const bool j = tagHasJ(bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (int64_t p = 0; p + 8 <= size;) {
        const int64_t u = u8(bytes, p + 3) & 7;
        const int64_t s = objectSize(bytes, p, j);
        if (u == t) {
            // Objects of one kind are taken as equally long: with a 104-byte body at 124, n = 1
            // gives 124 + 188 = 312.
            const int64_t at = n > 0 ? p + (s + kEXSHeaderBytes) * n : p;
            return at > INT32_MAX ? 0 : static_cast<int32_t>(at);
        }
        if (u > t)
            return static_cast<int32_t>(p);
        p += kEXSHeaderBytes + s;
    }
    return 0;
}

void GetEXSLayout(const ByteArray& bytes, EXSLayout& layout)
{
    layout = EXSLayout {};
    layout.bigEndian = u8(bytes, 0) == 0;
    const uint32_t mask = u8(bytes, layout.bigEndian ? 19 : 16) == 'J' ? 0x7FFFu : 0xFFFFFFu;
    layout.zoneCount = static_cast<int32_t>(exsWord(bytes, 88));
    layout.groupCount = static_cast<int32_t>(exsWord(bytes, 92));
    layout.sampleCount = static_cast<int32_t>(exsWord(bytes, 96));
    layout.paramCount = static_cast<int32_t>(exsWord(bytes, 100));
    layout.zonePos = FindEXSObject(bytes, 0, 1);
    layout.groupPos = layout.groupCount >= 1 ? FindEXSObject(bytes, 0, 2) : 0;
    layout.samplePos = FindEXSObject(bytes, 0, 3);
    layout.paramPos = layout.paramCount >= 1 ? FindEXSObject(bytes, 0, 4) : 0;
    layout.zoneLength = layoutSize(bytes, layout.zonePos, mask);
    // Position 0 also means not found, and layoutSize would then measure the object at the start
    // of the file.
    layout.groupLength = layout.groupPos > 0 ? layoutSize(bytes, layout.groupPos, mask) : 0;
    layout.sampleLength = layoutSize(bytes, layout.samplePos, mask);
    layout.paramLength = layout.paramPos > 0 ? layoutSize(bytes, layout.paramPos, mask) : 0;
    layout.longRecords = layout.groupLength == 0 ? layout.zoneLength > 188 : layout.groupLength > 176;
    layout.longSamples = layout.sampleLength > 750;
}

// A negative group leaves low and high as passed in, so they must hold values beforehand.
void GetEXSVelocityRange(const ByteArray& bytes, int32_t zone, int32_t group, int32_t shift, int32_t& low,
                         int32_t& high)
{
    const int64_t z = zone;
    const int64_t g = group;
    const bool own = (u8(bytes, z + 84) & 0x08) != 0;
    if (g > 0) {
        if (own) {
            // The zone's own range is cut to the group's: 40 .. 100 in a group of 20 .. 90 gives
            // 40 .. 90, and a shift of 5 then widens it to 35 .. 95.
            low = std::max<int32_t>(u8(bytes, g + 89), u8(bytes, z + 93));
            high = std::min<int32_t>(u8(bytes, z + 94), u8(bytes, g + 90));
        } else {
            low = clampVelocity(static_cast<int32_t>(u8(bytes, g + 89)) + shift);
            high = clampVelocity(static_cast<int32_t>(u8(bytes, g + 90)) + shift);
        }
    } else if (g == 0) {
        low = own ? static_cast<int32_t>(u8(bytes, z + 93)) : 0;
        high = own ? static_cast<int32_t>(u8(bytes, z + 94)) : 127;
    }
    low = clampVelocity(low - shift);
    high = clampVelocity(high + shift);
    if (high < low)
        high = low;
    if (low < 3)
        low = 0;
}

} // namespace morvex
