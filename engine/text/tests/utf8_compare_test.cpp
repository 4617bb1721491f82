/*
 * Runs compareUtf8 over a table of pairs that covers prefixes, case folding beyond ASCII and
 * sequences of two to four bytes, then checks that malformed input throws.
 */
#include "engine/text/utf8_compare.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Utf8CompareTest, OrdersByCodePointWithOptionalCaseFolding)
{
    struct Case {
        const char* a;
        const char* b;
        bool caseSensitive;
        int result;
    };
    const Case cases[] = {
        {"abc", "abc", true, 0},
        {"abc", "ABC", true, 1},
        {"abc", "ABC", false, 0},
        {"ab", "abc", false, -1},
        {"abc", "ab", true, 1},
        {"", "", true, 0},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", false, 0}, // été / ÉTÉ
        {"\xC3\xA9", "z", true, 1},                            // U+00E9 after U+007A
        {"\xE2\x82\xAC", "\xF0\x9F\x8E\xB9", true, -1},        // € before a code point above U+FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareUtf8(c.a, c.b, c.caseSensitive), c.result) << c.a << " " << c.b;
    // Both texts are identical, yet the cut-off sequence must still throw: equal bytes are no
    // shortcut past decoding.
    EXPECT_THROW(compareUtf8("a\xC3", "a\xC3", true), std::out_of_range);
    // 0xFF can never occur in UTF-8.
    EXPECT_THROW(compareUtf8("\xFF", "a", false), std::out_of_range);
}

} // namespace
