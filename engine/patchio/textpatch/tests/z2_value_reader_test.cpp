/*
 * Checks how the text values of a patch turn into integers, reals, versions, flags, table words
 * and 64-bit routing words, and what happens to the target when a text is malformed. The number
 * and routing tests call the parsing functions directly. The key reader tests build an entry list,
 * give it to a reader and pass run() a callback that asks for keys by name; run() returns how many
 * entries were consumed. Targets start with values that show whether the reader wrote to them.
 */
#include "engine/patchio/textpatch/z2_value_reader.h"

#include "engine/text/bstring.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using z2test::EntryList;

namespace {

TEST(Z2Numbers, IntegersReadAsAtoiDoesAndSaturate)
{
    // Reading stops at the first character that cannot continue a decimal integer: "1e3" gives 1
    // and "0x1F" gives 0. Values outside 32 bits clamp to the nearest limit instead of wrapping.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12", 12},          {"  -7x", -7},          {"+5", 5},         {"1e3", 1},       {"abc", 0},
        {"", 0},             {"0x1F", 0},            {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},                  {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SER::parseTextInt(c.text), c.expected) << c.text;
}

TEST(Z2Numbers, RealsReadInTheCLocale)
{
    EXPECT_DOUBLE_EQ(SER::parseTextReal("0.500000"), 0.5);
    EXPECT_DOUBLE_EQ(SER::parseTextReal(" -2.5dB"), -2.5);
    EXPECT_DOUBLE_EQ(SER::parseTextReal("1e3"), 1000.0);
    // A comma ends the number. Under a locale with a decimal comma this text would read as 3.5.
    EXPECT_DOUBLE_EQ(SER::parseTextReal("3,5"), 3.0);
    EXPECT_DOUBLE_EQ(SER::parseTextReal("-0.33199998736381531"), -0.33199998736381531);
    EXPECT_DOUBLE_EQ(SER::parseTextReal("abc"), 0.0);
    // Too small even for a subnormal double, so it underflows to zero.
    EXPECT_DOUBLE_EQ(SER::parseTextReal("1e-400"), 0.0);
    // 1e40 fits a double but exceeds the largest float, about 3.4e38, so narrowing gives infinity,
    // not a clamped value.
    EXPECT_TRUE(std::isinf(SER::toFloat(SER::parseTextReal("1e40"))));
    EXPECT_EQ(SER::parseTextUInt64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(SER::parseTextUInt64("1700000000"), 1700000000u);
}

TEST(Z2Numbers, VersionsAreTwoHexadecimalParts)
{
    // The major part fills the high byte and the minor part the low byte, both in hexadecimal:
    // "0.80" is 0x0080, which is 128. "0.0" is refused just like text without a dot or without a
    // minor part.
    const struct {
        const char* text;
        bool read;
        uint16_t expected;
    } cases[] = {
        {"1.a", true, 0x010A}, {"0.80", true, 0x0080}, {"1.0", true, 0x0100}, {"0.0", false, 0},
        {"1", false, 0},       {"abc", false, 0},      {"1.", false, 0},      {" 2. ff", true, 0x02FF},
    };
    for (const auto& c : cases) {
        uint16_t version = 0;
        EXPECT_EQ(SER::parseTextVersion(c.text, version), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(version, c.expected) << c.text;
        }
    }
}

TEST(Z2KeyReader, KeysInAnyOrderLastOneWinsUnknownSkipped)
{
    const EntryList list{{"b", "2"}, {"unknown", "x"}, {"a", "1"}, {"b", "3"}, {"A", "9"}};
    int32_t a = -1, b = -1;
    SER::TextKeyReader reader(list);
    const int32_t count = reader.run([&](SER::TextKeyReader& r) {
        r.readInt("a", a);
        r.readInt("b", b);
    });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
    // The three are "a" once and "b" twice: an overwritten duplicate still counts.
    EXPECT_EQ(count, 3); // keys are case-sensitive: "A" is not "a"
}

TEST(Z2KeyReader, BooleansAreTrueOnlyForYesAndAlwaysCount)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"yes", true}, {"yes ", false}, {"Yes", false}, {"no", false}, {"1", false}, {"", false}};
    for (const auto& c : cases) {
        const EntryList list{{"flag", c.text}};
        // Starts as the opposite of the expected result, so a flag left untouched fails the test.
        bool flag = !c.expected;
        SER::TextKeyReader reader(list);
        EXPECT_EQ(reader.run([&](SER::TextKeyReader& r) { r.readBool("flag", flag); }), 1) << c.text;
        EXPECT_EQ(flag, c.expected) << c.text;
    }
}

TEST(Z2KeyReader, UnknownWordIsNeitherStoredNorConsumed)
{
    static constexpr SER::TextWord kWords[] = {{"one", 1}, {"two", 2}};
    // 7 is in no table entry, so a stray write would show.
    int32_t mode = 7;
    const EntryList unknown{{"mode", "three"}};
    SER::TextKeyReader first(unknown);
    EXPECT_EQ(first.run([&](SER::TextKeyReader& r) { r.readWord("mode", kWords, mode); }), 0);
    EXPECT_EQ(mode, 7);
    const EntryList known{{"mode", "two"}};
    SER::TextKeyReader second(known);
    EXPECT_EQ(second.run([&](SER::TextKeyReader& r) { r.readWord("mode", kWords, mode); }), 1);
    EXPECT_EQ(mode, 2);
}

TEST(Z2KeyReader, VersionKeepsOldValueAndASecondVersionReplacesTheFirst)
{
    uint16_t version = 0x50;
    const EntryList invalid{{"version", "0.0"}, {"version", "1"}};
    SER::TextKeyReader a(invalid);
    a.run([&](SER::TextKeyReader& r) { r.readVersion("version", version); });
    EXPECT_EQ(version, 0x50);

    // The later of two adjacent entries is the one used, even when it leaves
    // the version as it was; both count.
    const EntryList pair{{"version", "1.2"}, {"version", "0.0"}};
    SER::TextKeyReader b(pair);
    EXPECT_EQ(b.run([&](SER::TextKeyReader& r) { r.readVersion("version", version); }), 2);
    // Using the first entry would have given 0x0102.
    EXPECT_EQ(version, 0x50);

    const EntryList apart{{"version", "1.2"}, {"x", "0"}, {"version", "0.90"}};
    SER::TextKeyReader c(apart);
    EXPECT_EQ(c.run([&](SER::TextKeyReader& r) { r.readVersion("version", version); }), 2);
    EXPECT_EQ(version, 0x0090);
}

TEST(Z2RoutingWords, ParseAgreesWithTheStandardHexReading)
{
    const char* texts[] = {"ffffffffffffffff", "00000000000000ff", "0000000000000004", "8000000000000001",
                           "0123456789abcdef"};
    for (const char* text : texts) {
        // A nonzero start shows that parsing replaces the whole word.
        uint64_t word = 0x5555;
        SER::parseRoutingWords(&word, 1, text);
        EXPECT_EQ(word, std::stoull(text, nullptr, 16)) << text;
        EXPECT_EQ(SER::formatRoutingWords(&word, 1), text);
    }
}

TEST(Z2RoutingWords, ShortTextsFillOnlyTheirWordsAndBadPairsGiveZero)
{
    // Sixteen digits fill one word, so the second keeps its 2.
    uint64_t words[2] = {1, 2};
    SER::parseRoutingWords(words, 2, "00000000000000ff");
    EXPECT_EQ(words[0], 0xFFu);
    EXPECT_EQ(words[1], 2u);

    // The bad pair "zz" counts as 00 and the pairs after it keep their places; text beyond the
    // requested word is ignored.
    SER::parseRoutingWords(words, 1, "zz000000000000ffEXTRA");
    EXPECT_EQ(words[0], 0xFFu);
    SER::parseRoutingWords(words, 1, "ffzz0000000000ff");
    EXPECT_EQ(words[0], 0xFF000000000000FFull);
}

} // namespace
