/*
 * Pins the mapping of a numeric code and a selector to a result number, for sources and for
 * destinations. Two tables of expected rows drive the maps, and the wrapper calls are held to the
 * same numbers. A last sweep shows that an unknown selector yields 0 whatever the code.
 */
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

TEST(ModCodes, SourceMaps)
{
    struct Case {
        int32_t code, selector, result, mode;
    };
    // The selector decides what a code means: 9 gives 0 under selector 1, but 3 with mode 1 under
    // 220.
    const Case cases[] = {
        { 25, 225, 281, 0 },  { 0, 225, 0, 0 },     { -3, 225, 1, 0 },     { 1, 225, 2, 0 },
        { -10, 225, 26, 0 },  { -17, 225, 0, 0 },   { -1, 225, 0, 0 },     { 0x7FFFFFFF, 225, 0, 0 },
        { 4, 1, 3, 1 },       { 13, 1, 3, 0 },      { 14, 1, 2, 3 },       { 9, 1, 0, 0 },
        { 9, 220, 3, 1 },     { 15, 220, 2, 3 },    { 22, 220, 379, 0 },   { 1, 220, 0, 0 },
        { 12, 2, 257, 0 },    { 14, 207, 336, 0 },  { 5, 232, 1, 0 },      { 13, 240, 323, 0 },
        { 255, 202, 1, 0 },   { 47, 202, 3, 0 },    { 2, 202, 0, 0 },      { 73, 210, 9, 0 },
        { 101, 210, 20, 0 },  { 102, 210, 0, 0 },   { 109, 210, 21, 0 },   { 0, 227, 6, 0 },
        { 11, 227, 8, 0 },    { 20, 251, 2, 0 },    { 15, 251, 0, 0 },
    };
    // Mode starts at -7, which no row expects, so even a row expecting 0 proves that the map wrote
    // it.
    for (const Case& c : cases) {
        int32_t mode = -7;
        EXPECT_EQ(MapSourceCode(c.code, c.selector, mode), c.result) << c.code << " / " << c.selector;
        EXPECT_EQ(mode, c.mode) << c.code << " / " << c.selector;
        EXPECT_EQ(MapSourceCodeSimple(c.code, c.selector), c.result);
    }
    // Both calls repeat rows from the table, 14 / 1 and 9 / 220; the second must overwrite the 3
    // left by the first.
    int32_t second = -1;
    EXPECT_EQ(MapModSourcePair(14, 1, second), 2);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(TranslateModSource(9, 220, second), 3);
    EXPECT_EQ(second, 1);
}

TEST(ModCodes, DestinationMaps)
{
    struct Case {
        int32_t code, selector, result;
    };
    const Case cases[] = {
        { 10, 225, 2 }, { 12, 225, 2 }, { 7, 225, 0 },  { 26, 225, 7 }, { 0, 227, 4 },   { 27, 227, 24 },
        { 28, 227, 0 }, { 47, 210, 4 }, { 108, 210, 33 }, { 107, 210, 0 }, { 20, 251, 7 }, { 6, 251, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapDestCode(c.code, c.selector), c.result) << c.code << " / " << c.selector;
    EXPECT_EQ(MapModTarget(13, 225), 2);
}

TEST(ModCodes, UnknownSelectorsGiveNothing)
{
    // The range covers codes that do map elsewhere, such as 25 under 225, so the zeros come from
    // the selector alone.
    for (const int32_t selector : { 0, 3, 203, 226, 292, -1 }) {
        for (int32_t code = -20; code < 300; ++code) {
            int32_t mode = 5;
            EXPECT_EQ(MapSourceCode(code, selector, mode), 0);
            EXPECT_EQ(mode, 0);
            EXPECT_EQ(MapDestCode(code, selector), 0);
        }
    }
    // The destination map knows no source-only selector.
    EXPECT_EQ(MapDestCode(1, 1), 0);
    EXPECT_EQ(MapDestCode(1, 202), 0);
}

} // namespace
} // namespace morvex
