/*
 * Reads length-prefixed strings and finds the tables behind a patch's "BODY" tag. GetReasonBasics
 * and GetReasonSampleRefChunk both walk from that tag over a counted run of 7- or 8-byte entries,
 * five bytes, a second count and that many 241-byte records. Positions are worked out in 64 bits
 * and clamped to 32 when handed out. A missing tag is reported through AssertFailed.
 */
#include "sampleimport/formats/nnxt/reason_patch.h"

#include "sampleimport/formats/nnxt/byte_records.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {

namespace {

constexpr const char* kReasonSource = "Reason";
constexpr int64_t kReasonRecord = 241;

int32_t reasonClamp(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int64_t reasonBody(const ByteArray& bytes)
{
    return FindTagInRange(bytes, u"BODY", 12, true);
}

int64_t entryWidth(const ByteArray& bytes, int64_t at) { return GetIntelBytes(bytes, at, 1) < 3 ? 7 : 8; }

uint32_t unsignedFour(const ByteArray& bytes, int64_t at) { return static_cast<uint32_t>(GetFourMotorola(bytes, at)); }

} // namespace

std::u16string GetReasonString(const ByteArray& bytes, int32_t& position)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (position < 0 || position >= size) {
        AssertFailed(kReasonSource, "GetReasonString", __LINE__);
        return {};
    }
    const int64_t p = position;
    const uint32_t length = unsignedFour(bytes, p);
    // This value marks an alias and is no length. A second length at p + 9 tells how far to skip:
    // p = 100 with 10 there moves the position to 100 + 9 + 10 + 13 = 132, or to the end of the
    // data if that comes first.
    if (length == 0xFFFFFFFFu) {
        const int64_t further = unsignedFour(bytes, p + 9);
        position = reasonClamp(std::min(p + 9 + further + 13, std::max(size, p + 22)));
        return u"ALIAS";
    }
    // A length beyond the data is cut to what is there: with 50 bytes, p = 40 and length 20, six
    // bytes are read and the position stops at 50.
    const int64_t present = std::min<int64_t>(length, std::max<int64_t>(size - (p + 4), 0));
    std::u16string text = GetStringFromByteArray(bytes, p + 4, reasonClamp(present));
    position = reasonClamp(std::min<int64_t>(p + 4 + length, std::max(size, p + 4)));
    return text;
}

void GetReasonBasics(const ByteArray& bytes, int32_t& entriesPosition, int32_t& width, int32_t& entryCount,
                     int32_t& recordsPosition, int32_t& recordCount, int32_t& endPosition,
                     std::vector<int32_t>& smallRecords)
{
    // Cleared before the search, so that without a body a caller sees counts of 0 and its loops do
    // not run.
    entriesPosition = width = entryCount = recordsPosition = recordCount = endPosition = 0;
    smallRecords.clear();
    const int64_t b = reasonBody(bytes);
    if (b <= 0) {
        AssertFailed(kReasonSource, "GetReasonBasics", __LINE__);
        return;
    }
    const int64_t w = entryWidth(bytes, b + 14);
    width = static_cast<int32_t>(w);
    entriesPosition = reasonClamp(b + 22);
    const int64_t c1 = GetFourMotorola(bytes, b + 18);
    entryCount = static_cast<int32_t>(c1);
    // The 9 is five bytes plus the 4-byte record count, which is therefore read at records - 4.
    // With b = 1000 and two 7-byte entries the records start at 1045 and the count lies at 1041.
    const int64_t records = b + 22 + c1 * w + 9;
    recordsPosition = reasonClamp(records);
    const int64_t c2 = GetFourMotorola(bytes, records - 4);
    recordCount = static_cast<int32_t>(c2);
    const int64_t end = records + c2 * kReasonRecord;
    endPosition = reasonClamp(end);
    // Each small record takes at least a byte: none is listed past the end.
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (c2 > 0 && (end < 0 || end + c2 > size))
        AssertFailed(kReasonSource, "GetReasonBasics", __LINE__);
    int64_t p = end;
    for (int64_t i = 0; i < c2 && p >= 0 && p < size; ++i) {
        smallRecords.push_back(static_cast<int32_t>(p));
        // A first byte of 1 marks an 11-byte record, other values a single byte, the same rule as
        // in GetNNXTZoneSamples.
        p += bytes.data()[p] == 1 ? 11 : 1;
    }
}

// Returns the position behind the 241-byte records. Without a body it returns 0 and sets
// bodyPosition alone; the other outputs keep the caller's values.
int32_t GetReasonSampleRefChunk(const ByteArray& bytes, int32_t& bodyPosition, int32_t& entriesEnd,
                                int32_t& entryCount, int32_t& recordCount)
{
    const int64_t b = reasonBody(bytes);
    bodyPosition = reasonClamp(b);
    if (b < 1) {
        AssertFailed(kReasonSource, "GetReasonSampleRefChunk", __LINE__);
        return 0;
    }
    const int64_t c1 = GetFourMotorola(bytes, b + 18);
    entryCount = static_cast<int32_t>(c1);
    const int64_t q = b + 22 + c1 * entryWidth(bytes, b + 13);
    entriesEnd = reasonClamp(q);
    const int64_t c2 = GetFourMotorola(bytes, q + 5);
    recordCount = static_cast<int32_t>(c2);
    return reasonClamp(q + 9 + c2 * kReasonRecord);
}

std::u16string GetReasonVolumePath(const std::u16string& path)
{
    const int32_t n = StrLen(path);
    // Expects a path that starts with a drive letter and a colon: "c:\a.wav" contributes " (C_)"
    // and "\a.wav", the last n - 2 characters.
    return FirstPathElement(LeftStr(path, 3)) + u" (" + UCaseStr(LeftStr(path, 1)) + u"_)" + RightStr(path, n - 2);
}

void AppendReasonString(ByteArray& bytes, const std::u16string& text) { AppendLengthText(bytes, text); }

} // namespace morvex
