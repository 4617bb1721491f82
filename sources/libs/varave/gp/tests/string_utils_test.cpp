/*
 * Checks text helpers that work on UTF-8 strings by byte offset: case mapping, searching,
 * trimming, replacing, splitting, number parsing and date output. Where an independent answer
 * exists, it comes from Python or the date command; elsewhere tables of inputs and results spell
 * out the edges. Case mapping and case-insensitive search reject malformed UTF-8 with one fixed
 * exception and leave the text alone, whereas positions past the end yield an empty, zero or -1
 * result. Editing helpers change their argument in place, so the tests work on copies or follow
 * one string through several calls.
 */
#include "varave/gp/string_utils.h"

#include "varave/gp/text_encoding.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace QV::GP;
using zt::fromHex;
using zt::toHex;

namespace {

// Fails when the call returns normally or the message differs. An exception of another type is not
// caught here and fails the running test.
template <typename F> void expectInvalidUTF8(F&& call)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence encountered while trying to encode UTF-32 character");
    }
}

using zt::ScopedEnv;

} // namespace

TEST(StringCase, AgreesWithPythonOnEveryBmpCharacter)
{
    // Python's own Unicode database gives the expected single-character case
    // mappings; characters whose full mapping has several characters (such as
    // the sharp s) or that Python does not know are left out of the check.
    const auto table = zt::pythonMap(
        "    out = []\n"
        "    for cp in range(0x10000):\n"
        "        c = chr(cp)\n"
        "        if 0xD800 <= cp < 0xE000 or unicodedata.category(c) == 'Cn': continue\n"
        "        u, l = c.upper(), c.lower()\n"
        "        if len(u) != 1 or len(l) != 1: continue\n"
        "        out.append('%x %x %x' % (cp, ord(u), ord(l)))\n"
        "    return '\\n'.join(out).encode()",
        {"x"});
    // The script ignores its input; the single dummy argument only makes it run once and return
    // one table with a line for each character.
    ASSERT_EQ(table.size(), 1u);
    std::istringstream in(table[0]);
    int checked = 0;
    for (std::string line; std::getline(in, line); ++checked) {
        unsigned cp = 0, upper = 0, lower = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %x", &cp, &upper, &lower), 3);
        // An assertion stops at the first mismatch, where an expectation could print tens of
        // thousands of failures.
        ASSERT_EQ(toUpperCodePoint(cp), upper) << std::hex << cp;
        ASSERT_EQ(toLowerCodePoint(cp), lower) << std::hex << cp;
    }
    // Guards against an empty or shortened table, with which the loop would pass without checking
    // much.
    EXPECT_GT(checked, 50000);
    EXPECT_EQ(toUpperCodePoint(0xDF), 0xDFu); // no single-character upper case
    EXPECT_EQ(toLowerCodePoint(0x10400), 0x10400u); // outside the BMP nothing maps
}

TEST(StringCase, MapsInPlaceAndRebuildsWhenLengthsChange)
{
    struct Case {
        std::string in, upper, lower;
    };
    for (const auto& c : std::vector<Case>{
             {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
             {"stra\xC3\x9F" "e \xC3\xA4\xC3\xB6\xC3\xBC", "STRA\xC3\x9F" "E \xC3\x84\xC3\x96\xC3\x9C", "stra\xC3\x9F" "e \xC3\xA4\xC3\xB6\xC3\xBC"},
             // U+0131 dotless i upper-cases to a one-byte I mid-text.
             {"a\xC4\xB1" "b\xC3\xA9", "AIB\xC3\x89", "a\xC4\xB1" "b\xC3\xA9"},
             // U+023A lower-cases to U+2C65, which needs a third byte.
             {"\xC8\xBA" "Z\xD0\x96", "\xC8\xBA" "Z\xD0\x96", "\xE2\xB1\xA5" "z\xD0\xB6"},
             // Supplementary characters stay as they are.
             {"\xF0\x90\x90\x80q", "\xF0\x90\x90\x80Q", "\xF0\x90\x90\x80q"},
             {"", "", ""},
         }) {
        std::string upper = c.in;
        toUpperCase(upper);
        // Compared as hex so that a failure shows the exact bytes, since results may differ from
        // the input in length: the dotless i shrinks from two bytes to one, and U+023A grows from
        // two to three.
        EXPECT_EQ(toHex(upper), toHex(c.upper)) << c.in;
        std::string lower = c.in;
        toLowerCase(lower);
        EXPECT_EQ(toHex(lower), toHex(c.lower)) << c.in;
    }
}

TEST(StringCase, RangeIsClampedAndChecked)
{
    struct Case {
        std::string in;
        std::size_t offset, length;
        std::string out;
    };
    // Offset and length count bytes. In the last row, 3 bytes from offset 1 cover the two-byte
    // dotless i and the b, so "c" stays lower case and the text gets one byte shorter. A length of
    // size_t(-1) means up to the end, so offset + length must not be allowed to wrap around.
    for (const auto& c : std::vector<Case>{
             {"abcdef", 1, 2, "aBCdef"},
             {"abcdef", 4, 100, "abcdEF"},
             {"abcdef", std::size_t(3), std::size_t(-1), "abcDEF"},
             {"abc", 3, 1, "abc"},   // at the end: nothing
             {"abc", 9, 1, "abc"},   // past the end: nothing
             {"a\xC4\xB1" "bc", 1, 3, "aIBc"},
         }) {
        std::string text = c.in;
        toUpperCaseRange(text, c.offset, c.length);
        EXPECT_EQ(text, c.out) << c.in << " " << c.offset;
    }
    // Four bytes: x, the two bytes of one letter, y. Offset 2 falls on the second byte of the
    // letter, and a range of 0 to 2 ends after its first.
    std::string text = "x\xC3\xA4y";
    expectInvalidUTF8([&] { toUpperCaseRange(text, 2, 2); }); // starts inside a sequence
    expectInvalidUTF8([&] { toUpperCaseRange(text, 0, 2); }); // ends inside one
    EXPECT_EQ(text, "x\xC3\xA4y");
}

TEST(StringCase, MalformedUTF8ThrowsAndChangesNothing)
{
    // In order: a byte that UTF-8 never uses, a lone lead byte, a three-byte sequence without its
    // last byte, an encoded surrogate, an overlong slash and a lone continuation byte.
    for (const char* bad : {"ab\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\x80" "abc"}) {
        // The valid letters in front would already be converted if the function changed the text
        // while still checking it, so the comparison below would notice a partial change.
        std::string text = std::string("abc") + bad;
        expectInvalidUTF8([&] { toUpperCase(text); });
        expectInvalidUTF8([&] { toLowerCase(text); });
        EXPECT_EQ(text, std::string("abc") + bad);
        expectInvalidUTF8([&] { findNoCase(text, "zz"); });
        // Here the pattern is the malformed one; both arguments are checked, not just the searched
        // text.
        expectInvalidUTF8([&] { findNoCase("abc", bad); });
        expectInvalidUTF8([&] { matchPrefix(text, 0, text, false); });
    }
}

TEST(StringSearch, FindNoCase)
{
    struct Case {
        std::string text, pattern;
        std::ptrdiff_t position, expected;
    };
    // Positions are byte offsets: in the text with umlauts the match starts at 12, though only ten
    // characters come before it. An empty pattern matches at the start position as long as a
    // character stands there, so 3 gives 3 but 11, the length, gives -1.
    for (const auto& c : std::vector<Case>{
             {"Hello World", "WORLD", 0, 6},
             {"Hello World", "WORLD", 7, -1},
             {"Hello World", "o", 5, 7},
             {"Hello World", "", 3, 3},
             {"Hello World", "", 11, -1},   // empty pattern at the very end
             {"Hello World", "d", 11, -1},
             {"Hello World", "d", 12, -1},  // past the end
             {"Hello World", "d", -1, -1},
             {"", "", 0, -1},
             {"Grüße AUS Köln", "KÖLN", 0, 12},
             {"ÄäÄ", "ää", 1 * 2, 2},
             {"abc", "abcd", 0, -1},
         }) {
        EXPECT_EQ(findNoCase(c.text, c.pattern, c.position), c.expected) << c.text << " / " << c.pattern << " @" << c.position;
    }
}

TEST(StringSearch, MatchPrefixAndCounting)
{
    // The result is the number of matching bytes from the given offset, not a yes or no: "WAV"
    // agrees with the first three letters of "wavx". With case respected, the first letter already
    // differs.
    EXPECT_EQ(matchPrefix("Sample.WAV", 7, "wavx", false), 3u);
    EXPECT_EQ(matchPrefix("Sample.WAV", 7, "wavx", true), 0u);
    // Two letters of two bytes each match, then x against y ends the run: 4 bytes.
    EXPECT_EQ(matchPrefix("\xC3\xA4\xC3\xB6x", 0, "\xC3\x84\xC3\x96y", false), 4u);
    EXPECT_EQ(matchPrefix("abc", 3, "a", false), 0u);
    EXPECT_EQ(matchPrefix("abc", 0, "", false), 0u);

    EXPECT_EQ(countChar("a/b/c/", '/'), 3u);
    // The slashes stand at 1, 3 and 5, so counting from 2 finds two of them.
    EXPECT_EQ(countChar("a/b/c/", '/', 2), 2u);
    EXPECT_EQ(countChar("a/b/c/", '/', 6), 0u);
    EXPECT_EQ(countChar("a/b/c/", '/', 60), 0u);
}

TEST(StringAscii, FiltersNonAsciiText)
{
    EXPECT_EQ(toASCII("plain"), "plain");
    // One byte outside ASCII, or a zero byte as in the next check, empties the whole result rather
    // than being left out of it.
    EXPECT_EQ(toASCII("pl\xC3" "ain"), "");
    EXPECT_EQ(toASCII(std::string("a\0b", 3)), "");
    EXPECT_EQ(toASCII("abc", 2), "ab");
    EXPECT_TRUE(isPlainASCII("x"));
    EXPECT_FALSE(isPlainASCII(""));
    EXPECT_FALSE(isPlainASCII("\x7F\x80"));
}

TEST(StringEdit, TrimmingAndRemoval)
{
    std::string text = fromHex("2009" "0d0a" "616263" "200b");
    std::string trimmed = text;
    trimWhitespace(trimmed, true, true, true, true);
    EXPECT_EQ(toHex(trimmed), "616263");
    trimmed = text;
    // With the first two flags off only plain spaces go. The left side stops at the tab, and the
    // right side already at the vertical tab, so the space before that one stays.
    trimWhitespace(trimmed, false, false, true, true);
    EXPECT_EQ(toHex(trimmed), "090d0a616263200b");
    trimmed = text;
    // The last two flags choose the sides, left then right; with both off nothing is trimmed,
    // whatever the first two allow.
    trimWhitespace(trimmed, true, true, false, false);
    EXPECT_EQ(trimmed, text);
    trimmed = fromHex("1c1d1e1f0c61");
    // The first flag also covers form feed and the separator bytes 1C to 1F.
    trimWhitespace(trimmed, true, false, true, false);
    EXPECT_EQ(trimmed, "a");

    std::string removed = fromHex("20610962" "0a63" "0b1f");
    // Space, tab and vertical tab go wherever they stand, while the line feed stays. So does 1F, a
    // byte the trimming call above removes.
    removeWhitespace(removed, false, true);
    EXPECT_EQ(toHex(removed), "61620a631f");

    struct TrimCase {
        std::string in, set;
        bool left, right;
        std::string out;
    };
    // Only the ends are touched, so the inner dash survives. A text made up of the set alone
    // becomes empty, and an empty set changes nothing.
    for (const auto& c : std::vector<TrimCase>{
             {"--a-b--", "-", true, true, "a-b"},
             {"--a-b--", "-", true, false, "a-b--"},
             {"--a-b--", "-", false, true, "--a-b"},
             {"----", "-", true, true, ""},
             {"--a--", "", true, true, "--a--"},
         }) {
        std::string t = c.in;
        trimChars(t, c.set, c.left, c.right);
        EXPECT_EQ(t, c.out) << c.in;
    }

    // The first character is never removed, even when it is the one being trimmed: "///" shrinks
    // to "/", not to an empty string.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"///", "/"}, {"x//", "x"}, {"/", "/"}, {"", ""}, {"a/b", "a/b"}}) {
        std::string t = in;
        trimTrailingChar(t, '/');
        EXPECT_EQ(t, out) << in;
    }

    std::string run = "ab   cd  ";
    // Removes the whole run of three spaces that starts at index 2, but not the later run at the
    // end. Index 1 holds a b and index 60 lies past the end, so those two calls do nothing.
    removeRunAt(run, ' ', 2);
    EXPECT_EQ(run, "abcd  ");
    removeRunAt(run, ' ', 1);
    removeRunAt(run, ' ', 60);
    EXPECT_EQ(run, "abcd  ");
    removeRunAt(run, ' ', 4);
    EXPECT_EQ(run, "abcd");
}

TEST(StringEdit, ReplaceAndTruncate)
{
    std::string text = "aaaa";
    // One pass from left to right, without looking at replaced text again: the four letters make
    // two pairs and give "aa". Scanning again would shrink it to "a", and replacing "." by ".."
    // would never end.
    replaceAll(text, "aa", "a");
    EXPECT_EQ(text, "aa");
    text = "a.b.c";
    replaceAll(text, ".", "..");
    EXPECT_EQ(text, "a..b..c");
    replaceAll(text, "..", "");
    EXPECT_EQ(text, "abc");
    // An empty search text would match everywhere, so it leaves the string alone.
    replaceAll(text, "", "x");
    EXPECT_EQ(text, "abc");
    replaceChar(text, 'b', '/');
    EXPECT_EQ(text, "a/c");

    text = "0123456";
    // The count is cut to what is left: from 5 only two characters can go.
    replaceRange(text, 5, 10, "X");
    EXPECT_EQ(text, "01234X");
    replaceRange(text, 1, 2, "");
    EXPECT_EQ(text, "034X");
    // Position 4 is the end of the text. There is nothing to replace there, and the new text is
    // not appended either.
    replaceRange(text, 4, 1, "nothing");
    EXPECT_EQ(text, "034X");

    struct Case {
        std::string in;
        char c;
        bool drop, keep;
        std::string out;
    };
    // The first flag decides whether the found character goes too; the second matters only when it
    // is not found, and then chooses between the unchanged text and an empty one.
    for (const auto& c : std::vector<Case>{
             {"ab/cd/ef", '/', false, false, "ab/cd/"},
             {"ab/cd/ef", '/', true, false, "ab/cd"},
             {"ab/cd/ef", ':', false, false, ""},
             {"ab/cd/ef", ':', false, true, "ab/cd/ef"},
             {"", '/', false, false, ""},
         }) {
        std::string t = c.in;
        truncateAtLast(t, c.c, c.drop, c.keep);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(StringEdit, NextToken)
{
    struct Case {
        std::string text, separators;
        std::ptrdiff_t position;
        bool skipEmpty;
        std::string token;
        std::ptrdiff_t result;
    };
    // The result is the index of the separator that ended the token, or -1 when the token reached
    // the end of the text or the position was not valid. With skipping on, position 2 holds a
    // comma, so the token is the "b" after it. Without separators the whole rest is one token.
    for (const auto& c : std::vector<Case>{
             {"a,,b", ",", 0, false, "a", 1},
             {"a,,b", ",", 2, false, "", 2},
             {"a,,b", ",", 2, true, "b", -1},
             {"a,,b", ",", 4, false, "", -1},
             {"a,,b", ",", -1, false, "", -1},
             {"a,,b", "", 1, false, ",,b", -1},
             {"a;b c", "; ", 2, false, "b", 3},
             {"a,,", ",", 1, true, "", -1},
         }) {
        // The old value must be overwritten even when no token is found, so a caller never sees
        // the previous one again.
        std::string token = "stale";
        EXPECT_EQ(nextToken(c.text, c.separators, token, c.position, c.skipEmpty), c.result) << c.text << " @" << c.position;
        EXPECT_EQ(token, c.token) << c.text << " @" << c.position;
    }

    // The caller's loop: continue after each separator.
    std::vector<std::string> tokens;
    std::string token;
    // Starting at -1 makes the first call begin at 0. The calls return 1, 4 and -1, and the last
    // token arrives together with -1, which is why it is stored before the loop condition is
    // tested. A text ending in separators would add an empty last token.
    std::ptrdiff_t pos = -1;
    do {
        pos = nextToken("x,,y,z", ",", token, pos + 1, true);
        tokens.push_back(token);
    } while (pos >= 0);
    EXPECT_EQ(tokens, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(StringNumbers, ParsersFollowStreamExtraction)
{
    std::int32_t i = -5;
    // Returns the offset just behind the number, counted from the start of the text: two spaces
    // and two digits give 4. On failure the result is -1 and the variable keeps its value.
    EXPECT_EQ(parseInt32("  42abc", i), 4);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(parseInt32("abc", i), -1);
    EXPECT_EQ(i, 42);
    // The optional start offset skips the x; the result is still counted from the start of the
    // whole text.
    EXPECT_EQ(parseInt32("x -17", i, 1), 5);
    EXPECT_EQ(i, -17);
    EXPECT_EQ(parseInt32("99999999999", i), -1); // out of range
    EXPECT_EQ(i, -17);
    EXPECT_EQ(parseInt32("1 \xC3\xA4", i), -1); // non-ASCII anywhere fails
    // A start at the very end fails like a negative one, as no digit is left to read.
    EXPECT_EQ(parseInt32("12", i, 2), -1);
    EXPECT_EQ(parseInt32("12", i, -1), -1);

    std::uint32_t u = 0;
    EXPECT_EQ(parseHexUInt32("ff", u), 2);
    EXPECT_EQ(u, 255u);
    // Eight digits from offset 3 end at 11, before the semicolon. Upper and lower case may be
    // mixed.
    EXPECT_EQ(parseHexUInt32("id=7FfFfFfF;", u, 3), 11);
    EXPECT_EQ(u, 0x7FFFFFFFu);
    EXPECT_EQ(parseUInt32("4294967295", u), 10);
    EXPECT_EQ(u, 4294967295u);
    // One more than the largest 32-bit value fails instead of wrapping to 0.
    EXPECT_EQ(parseUInt32("4294967296", u), -1);

    std::uint64_t big = 0;
    EXPECT_EQ(parseUInt64("18446744073709551615 ", big), 20);
    EXPECT_EQ(big, 18446744073709551615ull);

    float f = 0;
    // The exponent belongs to the number, so parsing stops after six characters and gives -2.5 *
    // 10 = -25.
    EXPECT_EQ(parseFloat("-2.5e1dB", f), 6);
    EXPECT_FLOAT_EQ(f, -25.0f);
    EXPECT_EQ(parseFloat("dB", f), -1);
}

TEST(StringNumbers, HexOutput)
{
    std::string text = "x";
    // The last argument is a minimum width: 1F is padded to 001F, while DEADBEEF keeps its eight
    // digits at width 2. Zero still gives one digit at width 0.
    appendHexUpper(text, 0x1F, 4);
    EXPECT_EQ(text, "x001F");
    text.clear();
    appendHexUpper(text, 0, 0);
    EXPECT_EQ(text, "0");
    text.clear();
    appendHexUpper(text, 0xDEADBEEF, 2);
    EXPECT_EQ(text, "DEADBEEF");

    EXPECT_EQ(bytesToHex(fromHex("00ff7fa5")), "00ff7fa5");
    EXPECT_EQ(bytesToHex(nullptr, 4), "");

    int value = -1;
    for (const auto& [c, v] : std::vector<std::pair<char, int>>{{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'f', 15}}) {
        EXPECT_TRUE(hexDigitValue(c, value));
        EXPECT_EQ(value, v);
    }
    // These are the direct neighbours of the three valid ranges, where a comparison that is off by
    // one would show, plus the zero byte.
    for (char c : {'g', 'G', '/', ':', '@', '`', '\0'})
        EXPECT_FALSE(hexDigitValue(c, value)) << int(c);
}

TEST(StringDateTime, FormatsWithTheLocaleShortDate)
{
    using boost::posix_time::ptime;
    EXPECT_EQ(formatDateTime(ptime(boost::date_time::not_a_date_time)), "");
    EXPECT_EQ(formatDateTime(ptime(boost::date_time::pos_infin)), "");
    EXPECT_EQ(formatDateTime(ptime(boost::date_time::neg_infin)), "");

    // The same instant through date(1) in the same locale; microseconds are
    // dropped and the value is formatted as given, without a zone change.
    const ptime when(boost::gregorian::date(2026, 3, 7), boost::posix_time::time_duration(9, 5, 4, 987654));
    // Treats the value as UTC when counting the seconds, which is why the command below also runs
    // with TZ=UTC.
    const long epoch = (when - ptime(boost::gregorian::date(1970, 1, 1))).total_seconds();
    for (const char* locale : {"C", "C.UTF-8"}) {
        // Has to be set before the command runs, since the child process inherits it. The
        // formatter must pick up the locale at each call, because both rounds run in the same
        // process.
        ScopedEnv env("LC_ALL", locale);
        const auto expected = zt::runCommand("TZ=UTC date -d @" + std::to_string(epoch) + " '+%x %H:%M:%S'");
        ASSERT_EQ(expected.exitCode, 0);
        // The command ends its output with a newline, which the formatter does not add.
        EXPECT_EQ(formatDateTime(when) + "\n", expected.output) << locale;
    }
    ScopedEnv env("LC_ALL", "C");
    EXPECT_EQ(formatDateTime(when), "03/07/26 09:05:04");
}
