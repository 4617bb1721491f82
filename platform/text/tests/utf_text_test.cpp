#include "platform/text/utf_text.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pt = platform::text;

namespace {

std::string bytesOf(const std::u16string& text)
{
    std::string out;
    for (const char16_t u : text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

} // namespace

// Python's codecs replace each maximal invalid subpart by one U+FFFD, as the
// system converter does; both directions must agree with them byte for byte.
TEST(UtfText, ConvertersReplaceDamageAsPythonDoes)
{
    const std::vector<std::string> utf8 = {
        "",
        "plain ascii",
        "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8E\xB9",  // two-, three- and four-byte forms
        "a\xE2\x82" "b",                                         // a cut sequence: one replacement
        "\xC0\xAF\xE0\x80\xAF",                                  // overlong forms
        "\xED\xA0\x80x",                                         // an encoded surrogate
        "\xF4\x90\x80\x80\xF5",                                  // above U+10FFFF, an impossible lead
        "\x80\xBF\xFE\xFF",                                      // stray continuation bytes
        "end\xF0\x9F\x8E",                                       // cut at the end
    };
    const auto expected16 = zt::pythonMap("    return b.decode('utf-8', 'replace').encode('utf-16-le')", utf8);
    ASSERT_EQ(expected16.size(), utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i)
        EXPECT_EQ(bytesOf(pt::utf16FromUtf8(utf8[i])), expected16[i]) << i;

    const std::vector<std::u16string> utf16 = {
        u"",
        u"Gr\u00FC\u00DFe \u20AC \U0001F3B9",
        std::u16string{u'a', 0xD800, u'b'},  // a lead before a non-trail: the b stays
        std::u16string{u'a', 0xDC00, u'b'},  // a lone trail
        std::u16string{u'a', u'b', 0xD83C},  // a lead at the end
        std::u16string{0xD800, 0xD800, 0xDC00},
    };
    std::vector<std::string> utf16Bytes;
    for (const auto& text : utf16)
        utf16Bytes.push_back(bytesOf(text));
    const auto expected8 = zt::pythonMap("    return b.decode('utf-16-le', 'replace').encode('utf-8')", utf16Bytes);
    ASSERT_EQ(expected8.size(), utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i)
        EXPECT_EQ(pt::utf8FromUtf16(utf16[i]), expected8[i]) << i;
}

TEST(UtfText, ReadersAdvanceOverWhatTheyRead)
{
    const std::string bytes = "\xF0\x9F\x8E\xB9" "\xE2\x82" "z";
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    EXPECT_EQ(pt::decodeUtf8(p, end), U'\U0001F3B9');
    EXPECT_EQ(p - bytes.data(), 4);
    EXPECT_EQ(pt::decodeUtf8(p, end), pt::kInvalidCodePoint);
    EXPECT_EQ(p - bytes.data(), 6); // the whole cut sequence, not the z after it
    EXPECT_EQ(pt::decodeUtf8(p, end), U'z');

    const std::u16string units = {0xD83C, 0xDFB9, 0xDFB9, u'q'};
    const char16_t* u = units.data();
    EXPECT_EQ(pt::decodeUtf16(u, units.data() + units.size()), U'\U0001F3B9');
    EXPECT_EQ(pt::decodeUtf16(u, units.data() + units.size()), pt::kInvalidCodePoint);
    EXPECT_EQ(pt::decodeUtf16(u, units.data() + units.size()), U'q');
    EXPECT_EQ(u, units.data() + units.size());
}
