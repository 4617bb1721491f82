/*
 * Checks conversions between UTF-8, UTF-16, UTF-32, UTF-7, two single-byte code pages and percent
 * escapes. Fixed cases pin the edges, such as damaged input, zero bytes, null pointers and exact
 * lengths. Broader inputs come from seeded generators and are sent to Python in one batch per
 * test; its answers are the expected values. Results are mostly compared as hex, so that a failure
 * message shows the bytes.
 */
#include "varave/gp/text_encoding.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace QV::GP;
using zt::fromHex;
using zt::toHex;

namespace {

std::string decode(const std::string& bytes, std::int32_t encoding)
{
    // Passing the size explicitly lets zero bytes inside the input reach the converter.
    return makeStringFromEncoding(bytes.data(), bytes.size(), encoding);
}

std::string utf8Of(std::u32string text)
{
    std::string out;
    // Builds the text through the library's own appendCodePoint, so the Python comparisons that
    // use these texts also exercise that function.
    for (char32_t cp : text)
        detail::appendCodePoint(out, cp);
    return out;
}

// Random text without U+0000 drawn from ASCII, Latin-1, the rest of the
// BMP (no surrogates) and the supplementary planes.
std::vector<std::string> randomTexts(unsigned seed, int count)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing text turns up again
    // on the next run.
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::u32string text;
        // Lengths run from 0 to 23, so empty texts are among the inputs.
        const int length = static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) {
            char32_t cp = 0;
            switch (rng() % 4) {
            // The four ranges are 0x01 to 0x7F, 0x80 to 0x1FF, 0x800 to 0xD7FF and 0x10000 to
            // 0x10FFFF. They cover UTF-8 sequences of one to four bytes and, in UTF-16, both
            // single units and surrogate pairs.
            case 0: cp = 0x01 + rng() % 0x7F; break;
            case 1: cp = 0x80 + rng() % 0x180; break;
            case 2: cp = 0x800 + rng() % (0xD800 - 0x800); break;
            default: cp = 0x10000 + rng() % 0x100000; break;
            }
            text.push_back(cp);
        }
        texts.push_back(utf8Of(text));
    }
    return texts;
}

// Random bytes from 1 to 255, each text taking bytes only from `alphabet`
// when it is given.
std::vector<std::string> randomBytes(unsigned seed, int count, const std::string& alphabet = {})
{
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::string text;
        const int length = static_cast<int>(rng() % 32);
        for (int k = 0; k < length; ++k)
            text.push_back(alphabet.empty() ? static_cast<char>(1 + rng() % 255) : alphabet[rng() % alphabet.size()]);
        texts.push_back(text);
    }
    return texts;
}

std::string allBytesExcept(const std::string& excluded)
{
    std::string bytes;
    // Starts at 1 because most decoders stop at a zero byte, and pythonCodePage uses zero as its
    // separator.
    for (int b = 1; b < 256; ++b)
        if (excluded.find(static_cast<char>(b)) == std::string::npos)
            bytes.push_back(static_cast<char>(b));
    return bytes;
}

// The five byte values to which Python's cp1252 codec assigns no character; decoding one there
// raises an error.
const std::string kUndefinedIn1252 = fromHex("818d8f909d");

} // namespace

TEST(TextEncoding, EdgeCasesOfTheConverters)
{
    // The input is "A%41%Z%". "%41" becomes "A", while "%Z" and the final "%" are no complete
    // escapes and stay as written, giving "AA%Z%".
    EXPECT_EQ(toHex(decode(fromHex("41253431255a25"), kEncodingPercentEscapes)), "4141255a25");
    EXPECT_EQ(toHex(decode(fromHex("2561"), kEncodingPercentEscapes)), "2561");   // one hex digit only
    EXPECT_EQ(decode("%4a%4A", kEncodingPercentEscapes), "JJ");
    // The input is "%FF%A". The first escape yields the byte FF, which is dropped as invalid, and
    // the unfinished "%A" stays.
    EXPECT_EQ(toHex(decode(fromHex("2546462541"), kEncodingPercentEscapes)), "2541"); // FF is not UTF-8
    EXPECT_EQ(decode("", kEncodingPercentEscapes), "");
    for (std::int32_t encoding : {0, 1, 3})
        EXPECT_EQ(toHex(decode("\x80", encoding)), "e282ac") << encoding;
    EXPECT_EQ(toHex(decode("\xDB", kEncodingSystemMac)), "e282ac");
    EXPECT_EQ(decode("\xFF", kEncodingUTF8Unchecked), "\xFF");
    // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb"
    // would be read as one number. The bad byte becomes U+FFFD, efbfbd in UTF-8.
    EXPECT_EQ(toHex(decode("a\xFF" "b", kEncodingUTF8)), "61efbfbd62");
    // An encoding number that is not known decodes like UTF-8.
    EXPECT_EQ(toHex(decode("a\xFF" "b", -7)), "61efbfbd62");

    // Starts as true so that the next check proves the converter writes false itself.
    bool lossy = true;
    EXPECT_EQ(makeEncodedString("%", kEncodingUTF7, &lossy), "%");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(makeEncodedString("100% sure", kEncodingUTF7), "100% sure");
    // "+" opens an encoded run in UTF-7, so a literal one is written "+-".
    EXPECT_EQ(makeEncodedString("a+b", kEncodingUTF7), "a+-b");
    EXPECT_EQ(makeEncodedString("\xE2\x82\xAC", kEncodingWindows1252, &lossy), "\x80");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(makeEncodedString("x\xE4\xB8\xAD", kEncodingWindows1252, &lossy), "x?");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(makeEncodedString("\xF0\x9F\x8E\xB9", kEncodingSystemMac, &lossy), "?"); // one default per code point
    EXPECT_TRUE(lossy);
    EXPECT_EQ(makeEncodedString("\xC2\xA4", kEncodingSystemMac, &lossy), "?"); // Mac Roman has no currency sign
    EXPECT_TRUE(lossy);
    // An invalid byte in the source is left out and does not count as a loss. The flag reports
    // characters that the target encoding cannot hold.
    EXPECT_EQ(makeEncodedString("ok\xFF", kEncodingUTF8, &lossy), "ok");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(makeEncodedString("ok\xFF", kEncodingPercentEscapes), "ok");
    // The explicit length 5 puts the zero and the "cd" into the string; from a bare literal the
    // string would already end at "ab".
    EXPECT_EQ(makeEncodedString(std::string("ab\0cd", 5), kEncodingWindows1252), "ab");
    EXPECT_EQ(makeEncodedString(std::string("ab\0cd", 5), kEncodingUTF7), "ab");
    // The unchecked encoding copies all four bytes, the zero and the invalid FF included.
    EXPECT_EQ(makeEncodedString(std::string("ab\0\xFF", 4), kEncodingUTF8Unchecked), std::string("ab\0\xFF", 4));
}

TEST(TextEncoding, DecodingStopsAtZeroAndNeverReadsPastLength)
{
    // An exactly sized heap block without a terminator: the address sanitizer
    // catches any read past its end.
    const std::string text("ab\0cd\x80", 6);
    // Each encoding number gets its own two-byte block, since a decoder that looked for a
    // terminator would have to read the third byte.
    for (std::int32_t encoding : {0, 1, 2, 3, 4, 5, 6, 65001}) {
        std::unique_ptr<char[]> block(new char[2]{'h', 'i'});
        EXPECT_EQ(makeStringFromEncoding(block.get(), 2, encoding), "hi") << encoding;
    }
    for (std::int32_t encoding : {0, 1, 2, 3, 5, 65001})
        EXPECT_EQ(decode(text, encoding), "ab") << encoding;
    // The unchecked and the percent decoder are the two that carry on past a zero byte and go by
    // the length alone.
    EXPECT_EQ(decode(text, kEncodingUTF8Unchecked), text);
    EXPECT_EQ(decode(text, kEncodingPercentEscapes), std::string("ab\0cd", 5)); // 0x80 alone is not UTF-8
    // A null pointer gives an empty string even with a length of 5.
    EXPECT_EQ(makeStringFromEncoding(nullptr, 5, 0), "");
}

namespace {

// Python's decoding of each input and its encoding of that text again, in one
// call: the pair is split at the zero byte (the inputs hold none).
std::vector<std::pair<std::string, std::string>> pythonCodePage(const char* codec, const std::vector<std::string>& inputs)
{
    // The strings form the body of a Python function in which b is one input, hence the
    // indentation. The doubled backslash leaves "\0" for Python to read as its separator.
    const auto outputs = zt::pythonMap(std::string("    t = b.decode('") + codec + "')\n"
                                       "    return t.encode('utf-8') + b'\\0' + t.encode('" + codec + "')",
                                       inputs);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& out : outputs) {
        // The first zero is the separator: UTF-8 holds a zero byte just for U+0000, and the inputs
        // never produce that character.
        const auto zero = out.find('\0');
        pairs.emplace_back(out.substr(0, zero), out.substr(zero + 1));
    }
    return pairs;
}

} // namespace

TEST(TextEncoding, Windows1252MatchesPython)
{
    auto inputs = randomBytes(1252, 60, allBytesExcept(kUndefinedIn1252));
    // The random texts may miss a value, so one more input holds every defined byte once.
    inputs.push_back(allBytesExcept(kUndefinedIn1252));
    const auto expected = pythonCodePage("cp1252", inputs);
    // The loop indexes both vectors together, so a different number of answers has to stop the
    // test first.
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& [text, encoded] = expected[i];
        for (std::int32_t encoding : {0, 1, 3}) {
            EXPECT_EQ(toHex(decode(inputs[i], encoding)), toHex(text)) << toHex(inputs[i]);
            bool lossy = true;
            // Encodes Python's text, not our own decoding of it, so an error in the decoder cannot
            // cancel one in the encoder.
            EXPECT_EQ(toHex(makeEncodedString(text, encoding, &lossy)), toHex(encoded));
            EXPECT_FALSE(lossy);
        }
    }
    // Python leaves these five undefined; the system code page keeps them as
    // the C1 controls of the same number, both ways.
    for (unsigned char b : kUndefinedIn1252) {
        const std::string byte(1, static_cast<char>(b));
        std::string c1;
        detail::appendCodePoint(c1, b);
        EXPECT_EQ(decode(byte, 0), c1);
        bool lossy = true;
        EXPECT_EQ(makeEncodedString(c1, 0, &lossy), byte);
        EXPECT_FALSE(lossy);
    }
}

TEST(TextEncoding, MacRomanMatchesPython)
{
    // 0xDB decodes to the euro sign, as in Apple's current table and Python.
    auto inputs = randomBytes(10000, 60);
    // Mac Roman assigns a character to every byte, so nothing is excluded here.
    inputs.push_back(allBytesExcept(""));
    const auto expected = pythonCodePage("mac_roman", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& [text, encoded] = expected[i];
        EXPECT_EQ(toHex(decode(inputs[i], kEncodingSystemMac)), toHex(text)) << toHex(inputs[i]);
        bool lossy = true;
        EXPECT_EQ(toHex(makeEncodedString(text, kEncodingSystemMac, &lossy)), toHex(encoded));
        EXPECT_FALSE(lossy);
    }
}

TEST(TextEncoding, UTF7DecodingMatchesPython)
{
    std::vector<std::string> texts = randomTexts(7, 80);
    // These texts hold the characters with a role in UTF-7: "+" opens a run, "-" closes one, and
    // the punctuation may be written directly or encoded.
    for (const char* special : {"+", "a+b", "-", "+-", "1 + 1 = 2", "~\\!\"#$%&*;<=>@[]^_`{|}", "tab\there\r\n"})
        texts.push_back(special);
    const auto encoded = zt::pythonMap("    return b.decode('utf-8').encode('utf-7')", texts);
    ASSERT_EQ(encoded.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(toHex(decode(encoded[i], kEncodingUTF7)), toHex(texts[i])) << encoded[i];

    // Examples of RFC 2152, with and without the optional "-" after a run.
    EXPECT_EQ(decode("A+ImIDkQ.", kEncodingUTF7), "A\xE2\x89\xA2\xCE\x91.");
    // Of the two "-" after the run, the first closes it and disappears and the second is text.
    EXPECT_EQ(decode("Hi Mom -+Jjo--!", kEncodingUTF7), "Hi Mom -\xE2\x98\xBA-!");
    EXPECT_EQ(decode("+ZeVnLIqe-", kEncodingUTF7), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
}

TEST(TextEncoding, UTF7OutputDecodesInPython)
{
    std::vector<std::string> texts = randomTexts(65000, 80);
    for (const char* special : {"%", "%%", "a%b", "50% + 50%", "+", "-+-", "~\\!\"#$&*;<=>@[]^_`{|}"})
        texts.push_back(special);
    std::vector<std::string> ours;
    // The encoded form itself is not compared with Python's, because UTF-7 allows several
    // spellings of one text. What counts is that Python and our own decoder both recover the
    // original.
    for (const auto& text : texts)
        ours.push_back(makeEncodedString(text, kEncodingUTF7));
    const auto decoded = zt::pythonMap("    return b.decode('utf-7').encode('utf-8')", ours);
    ASSERT_EQ(decoded.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(toHex(decoded[i]), toHex(texts[i])) << ours[i];
        EXPECT_EQ(decode(ours[i], kEncodingUTF7), texts[i]) << ours[i];
    }
}

TEST(TextEncoding, UTF16ConversionsMatchPython)
{
    const auto texts = randomTexts(16, 100);
    // Naming the byte order in "utf-16-le" keeps Python from putting a byte order mark in front.
    const auto expected = zt::pythonMap("    return b.decode('utf-8').encode('utf-16-le')", texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::u16string wide = toWideString(texts[i]);
        // Views the UTF-16 units as raw bytes, two per unit, in the machine's own order. That
        // equals utf-16-le on a little-endian processor.
        const std::string wideBytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        EXPECT_EQ(toHex(wideBytes), toHex(expected[i]));
        EXPECT_EQ(toUTF8String(wide), texts[i]);
        EXPECT_EQ(toUTF8String(wide.data(), wide.size()), texts[i]);
        EXPECT_EQ(toWideString(texts[i].data(), texts[i].data() + texts[i].size()), wide);
        std::string appended = "x";
        // A length of -1 means the text ends at its zero unit. This works for every input because
        // randomTexts never draws U+0000.
        appendWide(appended, wide.c_str(), -1);
        EXPECT_EQ(appended, "x" + texts[i]);
    }
}

TEST(TextEncoding, InvalidUTFInputIsLeftOut)
{
    struct Case16 {
        std::u16string in;
        std::string out;
    };
    // An unpaired lead takes the following unit with it whatever that is. In the last row the
    // second D800 goes with the first, which leaves DC00 as a lone trail, and that is dropped too.
    for (const auto& c : std::vector<Case16>{
             {u"a\xD800" u"b", "a"},                         // lead then a non-trail: both go
             {u"a\xDC00" u"b", "ab"},                        // lone trail
             {u"ab\xD83C", "ab"},                            // lead at the end
             {u"\xD83C\xDFB9", "\xF0\x9F\x8E\xB9"},          // a valid pair
             {u"\xD800\xD800\xDC00", ""},                    // the second lead is eaten with the first
         }) {
        EXPECT_EQ(toHex(toUTF8String(c.in)), toHex(c.out));
    }
    // D800 and DFFF are surrogates and 0x110000 lies beyond the last code point, so three of the
    // six values vanish.
    const std::u32string utf32 = {U'a', 0xD800, 0x110000, 0x1F3B9, 0xDFFF, U'z'};
    EXPECT_EQ(toUTF8String(utf32), "a\xF0\x9F\x8E\xB9z");
    // The length counts UTF-32 units: the two are "a" and the dropped surrogate.
    EXPECT_EQ(toUTF8String(utf32.data(), 2), "a");
    EXPECT_EQ(toWideString(static_cast<const char*>(nullptr), nullptr), u"");

    std::string target = "x";
    // With a length given the text is checked, so FF is dropped and "y" appended. The null pointer
    // and the zero length further down add nothing, which leaves "xy" and the unchecked FF.
    appendUTF8(target, "\xFF" "y", 2);
    appendUTF8(target, "\xFF", -1); // zero-terminated: appended unchecked
    appendUTF8(target, nullptr, 3);
    appendUTF8(target, "z", 0);
    EXPECT_EQ(target, "xy\xFF");
    EXPECT_EQ(makeString("abc", 2), "ab");
    std::string assigned = "old";
    EXPECT_EQ(assignString(assigned, "new!", 3), "new");
}

TEST(TextEncoding, InvalidUTF8IsHandledAsPythonDoes)
{
    // Bytes shaped like UTF-8 with damage: lead bytes, continuation bytes,
    // overlong and surrogate starts, and ASCII.
    auto inputs = randomBytes(8, 150, fromHex("41628090bfc0c1c2dfe0eded9fa0eff0f4f5ff"));
    // Three sequences cut short, a surrogate, an overlong zero, a value above U+10FFFF and another
    // overlong form, so these cases do not depend on the random draw.
    for (const char* hex : {"c3", "e282", "f09f8e", "eda080", "c080", "f4908080", "e0809f"})
        inputs.push_back(fromHex(hex));
    // One call returns both treatments of each input, first with bad bytes dropped, then with
    // U+FFFD in their place.
    const auto outputs = zt::pythonMap(
        "    return b.decode('utf-8', 'ignore').encode('utf-8') + b'\\0' + b.decode('utf-8', 'replace').encode('utf-8')",
        inputs);
    ASSERT_EQ(outputs.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        const auto zero = outputs[i].find('\0');
        const std::string dropped = outputs[i].substr(0, zero);
        const std::string replaced = outputs[i].substr(zero + 1);
        EXPECT_EQ(toHex(makeValidUTF8String(in.data(), in.size())), toHex(dropped)) << toHex(in);
        EXPECT_EQ(toHex(toUTF8String(toWideString(in))), toHex(dropped)) << toHex(in);
        // The number of replacement characters must agree as well: the cut-off e282 gives one
        // U+FFFD, the overlong c080 gives two.
        EXPECT_EQ(toHex(decode(in, kEncodingUTF8)), toHex(replaced)) << toHex(in);
        // Valid exactly where Python drops nothing.
        EXPECT_EQ(isValidUTF8(in), dropped == in) << toHex(in);
    }
}

TEST(TextEncoding, ACutNeverSplitsACharacter)
{
    const std::string e = "\xC3\xA9";         // two bytes
    const std::string key = "\xF0\x9F\x8E\xB9"; // four bytes
    struct Case {
        std::string text;
        std::size_t limit;
        std::string head;
    };
    // The limit counts bytes, and a cut inside a character moves back to its start. In "a" + e +
    // "b" a limit of 2 falls after the byte C3, so the head is "a" with length 1.
    for (const auto& c : std::vector<Case>{
             {"abc", 5, "abc"},
             {"abc", 3, "abc"},
             {"abc", 2, "ab"},
             {"abc", 0, ""},
             {"a" + e + "b", 2, "a"},            // inside the two bytes
             {"a" + e + "b", 3, "a" + e},        // right after them
             {key + "z", 1, ""},
             {key + "z", 3, ""},
             {key + "z", 4, key},
             {"ab" + key, 5, "ab"},
         }) {
        EXPECT_EQ(toHex(cutUTF8(c.text, c.limit)), toHex(c.head)) << toHex(c.text) << " at " << c.limit;
        // The length function must agree with the string version on every row.
        EXPECT_EQ(cutUTF8Length(c.text, c.limit), c.head.size());
    }
}
