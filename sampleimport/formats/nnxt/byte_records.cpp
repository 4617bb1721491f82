/*
 * Walks lists of 1-byte and 11-byte entries and writes records and texts into a growable byte
 * array. Both list readers share one walk, which counts in 64 bits and is limited to 32 bits only
 * when a position is handed back. The writers grow the array before copying into it.
 */
#include "sampleimport/formats/nnxt/byte_records.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {

namespace {

constexpr const char* kRecordsSource = "Reason";

// The index behind `count` entries from `start`, as a 64-bit position.
int64_t skipEntries(const ByteArray& bytes, int64_t start, int64_t count)
{
    // Example: 12 bytes, the first 1 and the last 0, start 0, count 3. The steps reach 11, then
    // 12, and the third entry, past the end, makes it 13. Each step moves at least one byte, so a
    // huge count cannot prolong the loop.
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t p = start;
    int64_t i = 0;
    for (; i < count && p >= 0 && p < size; ++i)
        p += bytes.data()[p] == 1 ? 11 : 1;
    // What lies past the end reads as zero bytes: one byte per entry.
    return count > i ? p + (count - i) : p;
}

int32_t clampToInt(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t ReadFourMotorolaAt(const ByteArray& bytes, int32_t& position)
{
    const int32_t value = GetFourMotorola(bytes, position);
    // Added in 64 bits, since a position near INT32_MAX would overflow.
    position = clampToInt(static_cast<int64_t>(position) + 4);
    return value;
}

int32_t SkipTagEntries(const ByteArray& bytes, const int32_t& position, int32_t count)
{
    return clampToInt(skipEntries(bytes, position, count));
}

int32_t GetTagEntryValue(const ByteArray& bytes, const int32_t& position, int32_t& value, int32_t count)
{
    const int64_t at = skipEntries(bytes, position, count);
    if (at < 0 || at >= static_cast<int64_t>(bytes.size()) || bytes.data()[at] != 1)
        return 0;
    value = GetFourMotorola(bytes, at + 7);
    return 1;
}

void WriteTagRecord(ByteArray& bytes, const int32_t& position, const uint8_t& b1, const uint8_t& b2,
                    const uint8_t& b3)
{
    // Must come before the casts below, which would turn a negative position into a huge one.
    if (position < 0) {
        AssertFailed(kRecordsSource, "WriteTagRecord", __LINE__);
        return;
    }
    const uint64_t end = static_cast<uint64_t>(position) + 5;
    if (bytes.size() < end)
        bytes.ResizePreserve(end);
    const unsigned char record[5] = { 0xBC, b1, b2, b3, 0 };
    bytes.CopyMem(static_cast<uint64_t>(position), record, 5);
}

void AppendLengthText(ByteArray& bytes, const std::u16string& text)
{
    const std::string narrow = ToNarrowText(text);
    const uint64_t at = bytes.size();
    bytes.ResizePreserve(at + 4 + narrow.size());
    SetFourMotorola(bytes, static_cast<int64_t>(at), static_cast<int32_t>(narrow.size()));
    // An empty text leaves just its four-byte count of 0.
    if (!narrow.empty())
        bytes.CopyMem(at + 4, reinterpret_cast<const unsigned char*>(narrow.data()), narrow.size());
}

} // namespace morvex
