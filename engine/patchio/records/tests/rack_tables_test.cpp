/*
 * Checks two small encodings of the rack: the order of its 16 slots and the reference that names
 * an output strip. A slot order is first repaired into a permutation and only then inverted, since
 * the inverse uses the entries as indexes. An output reference holds a strip's channel count and
 * its place among strips of that count, and falls back to strip 0 when nothing matches.
 */
#include "engine/patchio/records/rack_tables.h"

#include "engine/model/output_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Table = int32_t[SER::kSlotOrderEntries];

TEST(SlotOrder, RepeatsAndStrangersTakeTheMissingNumbersInOrder)
{
    struct Case {
        std::vector<int32_t> in, out;
    };
    // The first occurrence of a valid number keeps its place. In the first row 1 and 2 are
    // missing, so the second 3 becomes 1 and the 20 becomes 2. In the last row index 7 gets 8,
    // because the 7 at the end is already taken; the numbers in use must be known before any gap
    // is filled.
    const Case cases[] = {
        {{3, 3, 20, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {{3, 3, 20, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {3, 14, 15, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7},
         {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 7}},
    };
    for (const Case& c : cases) {
        Table table;
        std::copy(c.in.begin(), c.in.end(), table);
        SER::normaliseSlotOrder(table);
        EXPECT_EQ(std::vector<int32_t>(table, table + 16), c.out);
        Table inverse = {};
        SER::invertSlotOrder(table, inverse);
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_EQ(inverse[table[i]], i);
    }
}

TEST(OutputReference, NamesAStripByWidthAndOccurrence)
{
    BOutputConfiguration outputs;
    const int16_t widths[] = {2, 1, 2, 6, 2};
    for (int32_t k = 0; k < 5; ++k)
        outputs.strips[k].numChannels = widths[k];
    // The width sits in the upper 16 bits and the zero-based occurrence in the lower. Strip 4 is
    // the third of width 2, hence (2 << 16) + 2.
    EXPECT_EQ(SER::encodeOutputReference(outputs, 0), 2 << 16);
    EXPECT_EQ(SER::encodeOutputReference(outputs, 4), (2 << 16) + 2);
    EXPECT_EQ(SER::encodeOutputReference(outputs, 3), 6 << 16);
    EXPECT_EQ(SER::encodeOutputReference(outputs, 5), -1); // no channels
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(SER::decodeOutputReference(outputs, uint32_t(SER::encodeOutputReference(outputs, k))), k);
    // A width no strip has, or an occurrence beyond the strips of that width.
    EXPECT_EQ(SER::decodeOutputReference(outputs, 8u << 16), 0);
    EXPECT_EQ(SER::decodeOutputReference(outputs, (6u << 16) + 1), 0);
    // Strips after the first unused one do not count.
    outputs.strips[1].numChannels = 0;
    // Strip 2 is the second of width 2, but it now lies behind the unused strip 1, so the search
    // ends before it and gives 0.
    EXPECT_EQ(SER::decodeOutputReference(outputs, (2u << 16) + 1), 0);
}

} // namespace
