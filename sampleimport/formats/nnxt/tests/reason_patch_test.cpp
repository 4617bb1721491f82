// The byte records of the reference chunk and the NN-XT patch layout, built
// from their byte layout: entry lists, tag records, counted texts (plain,
// empty, alias, cut short), the "BODY" chunk's groups and small records,
// and the volume form of paths.

#include "sampleimport/formats/nnxt/byte_records.h"
#include "sampleimport/formats/nnxt/reason_patch.h"
#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

void putBig(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

TEST(ByteRecords, EntryListsAndValues)
{
    // At 3: entries 0, 1 (and ten more bytes), 5.
    std::vector<uint8_t> raw(20, 0);
    raw[4] = 1;
    putBig(raw, 4 + 7, 0x01020304);
    raw[15] = 5;
    const ByteArray bytes = test::make(raw);
    const int32_t start = 3;
    EXPECT_EQ(SkipTagEntries(bytes, start, 2), start + 12);
    int32_t value = -1;
    EXPECT_EQ(GetTagEntryValue(bytes, start, value, 1), 1);
    EXPECT_EQ(value, 0x01020304);
    value = -1;
    EXPECT_EQ(GetTagEntryValue(bytes, start, value, 0), 0);
    EXPECT_EQ(value, -1);
    // Counts past the end step one byte per entry and read nothing.
    EXPECT_EQ(SkipTagEntries(bytes, start, 1000000), start + 12 + 1 + (1000000 - 3));
    EXPECT_EQ(GetTagEntryValue(bytes, start, value, 1000000), 0);

    int32_t position = 4;
    EXPECT_EQ(ReadFourMotorolaAt(bytes, position), 0x01000000);
    EXPECT_EQ(position, 8);
}

TEST(ByteRecords, TagRecordsAndCountedTexts)
{
    ByteArray bytes;
    bytes.Allocate(13);
    const uint8_t a = 1, b = 2, c = 3;
    WriteTagRecord(bytes, 8, a, b, c);
    EXPECT_EQ(bytes.size(), 13u);
    EXPECT_EQ(test::contents(bytes), (test::Bytes { 0, 0, 0, 0, 0, 0, 0, 0, 0xBC, 1, 2, 3, 0 }));
    WriteTagRecord(bytes, 13, c, b, a);
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(test::contents(bytes)[13], 0xBC);
    EXPECT_EQ(test::contents(bytes)[14], 3);

    ByteArray text;
    AppendLengthText(text, u"abc");
    EXPECT_EQ(test::contents(text), (test::Bytes { 0, 0, 0, 3, 0x61, 0x62, 0x63 }));
    AppendLengthText(text, u"\u00e9\u0141");
    EXPECT_EQ(test::contents(text), (test::Bytes { 0, 0, 0, 3, 0x61, 0x62, 0x63, 0, 0, 0, 2, 0xE9, 0x41 }));
    ByteArray empty;
    AppendReasonString(empty, u"");
    EXPECT_EQ(test::contents(empty), (test::Bytes { 0, 0, 0, 0 }));
}

TEST(ReasonPatch, CountedTextsPlainEmptyAliasAndShort)
{
    ByteArray bytes;
    AppendReasonString(bytes, u"Kick.wav");
    AppendReasonString(bytes, u"");
    const size_t alias = bytes.size();
    std::vector<uint8_t> raw = test::contents(bytes);
    raw.resize(alias + 32, 0);
    putBig(raw, alias, 0xFFFFFFFF);
    putBig(raw, alias + 9, 10);
    raw.resize(raw.size() + 4, 0);
    putBig(raw, raw.size() - 4, 50); // longer than what is left
    const ByteArray patch = test::make(raw);

    int32_t position = 0;
    EXPECT_EQ(GetReasonString(patch, position), u"Kick.wav");
    EXPECT_EQ(position, 12);
    EXPECT_EQ(GetReasonString(patch, position), u"");
    EXPECT_EQ(position, 16);
    EXPECT_EQ(GetReasonString(patch, position), u"ALIAS");
    EXPECT_EQ(position, 16 + 32);
    EXPECT_EQ(GetReasonString(patch, position), u"");
    EXPECT_EQ(position, static_cast<int32_t>(raw.size()));
    // Outside the array: nothing read, the position stays.
    EXPECT_EQ(GetReasonString(patch, position), u"");
    EXPECT_EQ(position, static_cast<int32_t>(raw.size()));
    position = -3;
    EXPECT_EQ(GetReasonString(patch, position), u"");
    EXPECT_EQ(position, -3);
}

// A patch: "FORM" header, a chunk before "BODY", then "BODY" with c1
// entries of the width its selectors choose, c2 records and small records.
std::vector<uint8_t> reasonPatch(uint8_t refSelector, uint8_t basicSelector, uint32_t c1, uint32_t c2,
                                 const std::vector<uint8_t>& small, size_t& body)
{
    std::vector<uint8_t> raw { 'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'T', 'C', 'H', 'C', 'H', 'N', 'K', 0, 0, 0, 2, 9, 9 };
    body = raw.size();
    const uint32_t width = basicSelector < 3 ? 7 : 8;
    raw.resize(body + 22 + c1 * width + 9 + c2 * 241, 0);
    std::copy_n("BODY", 4, raw.begin() + body);
    putBig(raw, body + 4, static_cast<uint32_t>(raw.size() - body - 8 + small.size()));
    raw[body + 13] = refSelector;
    raw[body + 14] = basicSelector;
    putBig(raw, body + 18, c1);
    putBig(raw, body + 22 + c1 * width + 5, c2);
    raw.insert(raw.end(), small.begin(), small.end());
    return raw;
}

TEST(ReasonPatch, BodyGroupsRecordsAndSmallRecords)
{
    size_t b = 0;
    const std::vector<uint8_t> small { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const ByteArray patch = test::make(reasonPatch(2, 3, 4, 2, small, b));
    int32_t entries = -1, width = -1, c1 = -1, records = -1, c2 = -1, end = -1;
    std::vector<int32_t> positions { 99 };
    GetReasonBasics(patch, entries, width, c1, records, c2, end, positions);
    EXPECT_EQ(entries, static_cast<int32_t>(b + 22));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(c1, 4);
    EXPECT_EQ(records, static_cast<int32_t>(b + 22 + 32 + 9));
    EXPECT_EQ(c2, 2);
    EXPECT_EQ(end, records + 2 * 241);
    EXPECT_EQ(positions, (std::vector<int32_t> { end, end + 11 }));

    // The reference reader picks its width at b + 13: 7 here, so its
    // entries end 4 bytes earlier and its count is read there.
    int32_t body = 0, entriesEnd = 0, refCount = 0, recordCount = 0;
    GetReasonSampleRefChunk(patch, body, entriesEnd, refCount, recordCount);
    EXPECT_EQ(body, static_cast<int32_t>(b));
    EXPECT_EQ(entriesEnd, static_cast<int32_t>(b + 22 + 28));
    EXPECT_EQ(refCount, 4);

    // Small records 1, 0, 1 give p, p + 11, p + 12; matching widths give the
    // same end from both readers.
    const std::vector<uint8_t> three { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const ByteArray seven = test::make(reasonPatch(1, 1, 2, 3, three, b));
    GetReasonBasics(seven, entries, width, c1, records, c2, end, positions);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(positions, (std::vector<int32_t> { end, end + 11, end + 12 }));
    EXPECT_EQ(GetReasonSampleRefChunk(seven, body, entriesEnd, refCount, recordCount), end);
    EXPECT_EQ(recordCount, 3);
}

TEST(ReasonPatch, DamagedOrMissingBody)
{
    size_t b = 0;
    std::vector<uint8_t> raw = reasonPatch(1, 1, 0, 0, { 1, 0 }, b);
    // A record count far beyond the bytes: the small-record list stops at
    // the array's end.
    putBig(raw, b + 22 + 5, 0x7FFFFFFF);
    const ByteArray damaged = test::make(raw);
    int32_t entries = 0, width = 0, c1 = 0, records = 0, c2 = 0, end = 0;
    std::vector<int32_t> positions;
    GetReasonBasics(damaged, entries, width, c1, records, c2, end, positions);
    EXPECT_EQ(c2, 0x7FFFFFFF);
    EXPECT_TRUE(positions.empty());

    ByteArray none = test::make({ 'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'T', 'C', 'H' });
    positions = { 1 };
    GetReasonBasics(none, entries, width, c1, records, c2, end, positions);
    EXPECT_EQ(entries + width + c1 + records + c2 + end, 0);
    EXPECT_TRUE(positions.empty());
    int32_t body = 5, entriesEnd = 0, refCount = 0, recordCount = 0;
    EXPECT_EQ(GetReasonSampleRefChunk(none, body, entriesEnd, refCount, recordCount), 0);
    EXPECT_LT(body, 1);
}

TEST(ReasonPatch, VolumePath)
{
    EXPECT_EQ(GetReasonVolumePath(u"c:\\Samples\\Kick.wav"), u"c: (C_)\\Samples\\Kick.wav");
    EXPECT_EQ(GetReasonVolumePath(u"D:\\x"), u"D: (D_)\\x");
}

} // namespace
} // namespace morvex
