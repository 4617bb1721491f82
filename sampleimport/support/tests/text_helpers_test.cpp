#include "sampleimport/support/code_page.h"
#include "sampleimport/support/text_helpers.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace morvex {
namespace {

TEST(TextHelpers, PositionsAndParts)
{
    EXPECT_EQ(InStr(u"abcb", u"b"), 2);
    EXPECT_EQ(InStrLast(u"abcb", u"b"), 4);
    EXPECT_EQ(InStrRev(u"abcb", u"cb"), 3);
    EXPECT_EQ(InStrFrom(3, u"abcb", u"b"), 4);
    EXPECT_EQ(InStrFrom(0, u"abcb", u"b"), 0);
    EXPECT_EQ(InStrFrom(9, u"abcb", u"b"), 0);
    EXPECT_EQ(InStr(u"abcb", u"x"), 0);
    EXPECT_EQ(InStr(u"abcb", u""), 1);
    EXPECT_EQ(InStr(u"x\u20ACy", "\x80y"), 2) << "an 8-bit search text is read in the ANSI code page";

    EXPECT_EQ(MidStr(u"abcd", 2, 2), u"bc");
    EXPECT_EQ(MidStr(u"abcd", 2, 9), u"abcd");
    EXPECT_EQ(MidStr(u"abcd", 2, 0), u"");
    EXPECT_EQ(MidStr(u"abcd", 3, 3), u"cd");
    EXPECT_EQ(MidStr(u"abcd", 7, 2), u"");
    EXPECT_EQ(LeftStr(u"abcd", 9), u"abcd");
    EXPECT_EQ(LeftStr(u"abcd", -1), u"");
    EXPECT_EQ(RightStr(u"abcd", 2), u"cd");
    EXPECT_EQ(OverwriteStr(u"abcdef", 3, u"XY"), u"abXYef");
    EXPECT_EQ(OverwriteStr(u"abcd", 3, u"XYZ"), u"abXY");
    EXPECT_EQ(SpaceStr(3), u"   ");
    EXPECT_EQ(SpaceStr(-2), u"");
    EXPECT_EQ(ChrStr(0x10041), u"A");
    EXPECT_EQ(ChrStr(0).size(), 1u);
    EXPECT_EQ(AscLow7(u"\u00C1x"), 0x41);
    EXPECT_EQ(AscLow7(u""), 0);
    EXPECT_EQ(ChannelSuffix(0), u"-L");
    EXPECT_EQ(ChannelSuffix(1), u"-R");
    EXPECT_EQ(ChannelSuffix(2), u"");
    EXPECT_EQ(QuoteStr(u"a\"b"), u"\"a\"b\"");
    EXPECT_EQ(WrapInBraces(u"img"), u"{img}");
}

TEST(TextHelpers, CaseAndTrimming)
{
    EXPECT_EQ(LCaseStr(u"\u00C4BC"), u"\u00C4bc") << "only ASCII letters change";
    EXPECT_EQ(UCaseStr(u"a\u00E4z"), u"A\u00E4Z");
    EXPECT_EQ(RTrimStr(u"ab  "), u"ab");
    EXPECT_EQ(RTrimStr(u"   "), u"");
    EXPECT_EQ(LTrimStr(u"  ab"), u"ab");
    EXPECT_EQ(TrimChars(u"--a-b--", u"-"), u"a-b");
    EXPECT_EQ(TrimChars(u"----", u"-"), u"");
    EXPECT_EQ(TrimControlChars(u"\tab\n"), u"ab");
    EXPECT_EQ(TrimControlChars(u" \tab"), u"\tab") << "the tab is examined before the space goes";
    EXPECT_EQ(TrimControlChars(u"\x01 x \x20"), u"x");
}

TEST(TextHelpers, Numbers)
{
    struct Case {
        const char16_t* text;
        double value;
    };
    for (const Case& c : std::array<Case, 14> { {
             { u"12", 12.0 },
             { u" 3.25", 3.25 },
             { u"-1.5", -1.5 },
             { u"-0.25", -0.25 },
             { u".5", 0.5 },
             { u"7.", 7.0 },
             { u"abc", 0.0 },
             { u"1.5e3", 1.005 },
             { u"+4", 4.0 },
             { u"\t8\r\n", 8.0 },
             { u"2.1234567891", 2.123456789 },
             { u"99999999999", 2147483647.0 },
             { u"", 0.0 },
             { u"3.25abc", 3.00025 },
         } }) {
        EXPECT_DOUBLE_EQ(ValDouble(c.text), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
    EXPECT_EQ(ValInt(u"9.99"), 9);
    EXPECT_EQ(ValInt(u"-9.99"), -9);
    EXPECT_EQ(ValInt(u"-2147483648.5"), -2147483647 - 1) << "out of range";
    EXPECT_EQ(ValFloat(u"0.1"), 0.1f);
    EXPECT_EQ(IntToStr(-42), u"-42");
    EXPECT_EQ(IntToStr(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(ByteToStr(255), u"255");
    EXPECT_EQ(FloatToStr(1.5), u"1.500000");
    EXPECT_EQ(CStrFloat(-0.25f), u"-0.250000");
    EXPECT_EQ(FloatToStr(1e300).size(), 301u + 7u) << "the whole fixed form, not a cut one";
}

TEST(TextHelpers, Checksum)
{
    EXPECT_EQ(TextChecksum(u"AB"), 197u);
    EXPECT_EQ(TextChecksum(u""), 0u);
    // Bytes at or above 0x80 are negative, so the unsigned sum wraps to near
    // 2^32 and restarts at 0; the next byte then counts from there.
    EXPECT_EQ(TextChecksum(u"\u00FFA"), 65u * 2u);
    // The weight runs 1 .. 32 and starts at 1 again.
    std::u16string text(33, u'\x01');
    EXPECT_EQ(TextChecksum(text), (32u * 33u) / 2u + 1u);
}

TEST(TextHelpers, WidenNarrowAndFields)
{
    EXPECT_EQ(WidenText("\xE9t\xE9"), u"\u00E9t\u00E9");
    EXPECT_EQ(WidenText(nullptr), u"");
    EXPECT_EQ(NarrowText(u"A\u0142\u00E9"), std::string("A\x42\xE9", 3));
    unsigned char field[6];
    std::memset(field, 0xAA, sizeof field);
    CopyStrToBytes(field, u"abc", 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 6), std::string("abc\0\0\xAA", 6));
    CopyStrToBytes(field, u"wxyz", 2);
    EXPECT_EQ(field[0], 'w');
    EXPECT_EQ(field[2], 'c');
}

// The ANSI code page against python's cp1252 on every byte it defines; the
// five bytes it leaves undefined stand for the C1 controls of their value.
TEST(CodePage, AgreesWithPythonCp1252)
{
    const std::array<unsigned char, 5> undefined = { 0x81, 0x8D, 0x8F, 0x90, 0x9D };
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        if (std::find(undefined.begin(), undefined.end(), b) == undefined.end())
            bytes.push_back(static_cast<char>(b));
    }
    const auto expected = zt::pythonMap("    return b.decode('cp1252').encode('utf-16-le')", { bytes });
    ASSERT_EQ(expected.size(), 1u);
    std::u16string python(expected[0].size() / 2, u'\0');
    std::memcpy(python.data(), expected[0].data(), expected[0].size());

    for (uint32_t codePage : { kCodePageAnsi, kCodePageWindows1252 }) {
        std::array<char16_t, 300> wide {};
        ASSERT_NE(MultiToWide(bytes.c_str(), wide.data(), static_cast<int32_t>(wide.size()), codePage), nullptr);
        EXPECT_EQ(std::u16string(wide.data()), python);
        std::array<char, 300> narrow {};
        ASSERT_NE(WideToMulti(python.c_str(), narrow.data(), static_cast<int32_t>(narrow.size()), codePage), nullptr);
        EXPECT_EQ(std::string(narrow.data()), bytes);
    }
    for (unsigned char b : undefined) {
        const char text[2] = { static_cast<char>(b), 0 };
        std::array<char16_t, 2> wide {};
        ASSERT_NE(MultiToWide(text, wide.data(), 2, kCodePageAnsi), nullptr);
        EXPECT_EQ(wide[0], char16_t { b });
        std::array<char, 2> back {};
        ASSERT_NE(WideToMulti(wide.data(), back.data(), 2, kCodePageAnsi), nullptr);
        EXPECT_EQ(static_cast<unsigned char>(back[0]), b);
    }

    const std::u16string missing = u"\u0100\u4E2D\U0001F3B9";
    const auto replaced = zt::pythonMap("    return b.decode('utf-16-le').encode('cp1252', errors='replace')",
                                        { std::string(reinterpret_cast<const char*>(missing.data()), missing.size() * 2) });
    std::array<char, 8> narrow {};
    ASSERT_NE(WideToMulti(missing.c_str(), narrow.data(), 8, kCodePageWindows1252), nullptr);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(std::string(narrow.data()), replaced[0]);
}

TEST(CodePage, Utf8AgreesWithPython)
{
    const std::vector<std::string> inputs = {
        "plain", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB9", "\xED\xA0\x80", "\xE2\x82", "\xC0\x80x", "\xF5\x80", "a\xFF" "b",
    };
    const auto expected = zt::pythonMap("    return b.decode('utf-8', errors='replace').encode('utf-16-le')", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::array<char16_t, 32> wide {};
        ASSERT_NE(MultiToWide(inputs[i].c_str(), wide.data(), 32, kCodePageUtf8), nullptr);
        const std::u16string got(wide.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size() * 2), expected[i]) << i;
    }
    std::array<char, 16> narrow {};
    ASSERT_NE(WideToMulti(u"\u00E4\U0001F3B9", narrow.data(), 16, kCodePageUtf8), nullptr);
    EXPECT_EQ(std::string(narrow.data()), "\xC3\xA4\xF0\x9F\x8E\xB9");
    ASSERT_NE(WideToMulti(u"a\xD800" "b", narrow.data(), 16, kCodePageUtf8), nullptr);
    EXPECT_EQ(std::string(narrow.data()), "a\xEF\xBF\xBD" "b") << "an unpaired surrogate";
}

TEST(CodePage, RefusalsGiveNull)
{
    std::array<char16_t, 4> wide;
    wide.fill(u'x');
    EXPECT_EQ(MultiToWide("abcd", wide.data(), 4, kCodePageAnsi), nullptr) << "no room for the terminator";
    EXPECT_EQ(wide[0], u'\0') << "the buffer is left empty";
    EXPECT_NE(MultiToWide("abc", wide.data(), 4, kCodePageAnsi), nullptr);
    EXPECT_EQ(MultiToWide("abc", wide.data(), 4, 1), nullptr) << "a code page we have no table for";
    EXPECT_EQ(MultiToWide(nullptr, wide.data(), 4, kCodePageAnsi), nullptr);
    EXPECT_EQ(MultiToWide("a", nullptr, 4, kCodePageAnsi), nullptr);
    EXPECT_EQ(MultiToWide("a", wide.data(), 0, kCodePageAnsi), nullptr);
    std::array<char, 3> narrow;
    EXPECT_EQ(WideToMulti(u"\u00E4\u00E4", narrow.data(), 3, kCodePageUtf8), nullptr) << "4 bytes and a terminator";
    EXPECT_EQ(WideToMulti(u"ab", narrow.data(), 3, 437), nullptr);
    EXPECT_NE(WideToMulti(u"ab", narrow.data(), 3, kCodePageWindows1252), nullptr);
}

} // namespace
} // namespace morvex
