#include "services/support/text_scrambling.h"

#include "testsupport/python_oracle.h"
#include "varave/gp/base64.h"
#include "varave/gp/text_encoding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using QV::Pelvar::scrambleText;
using QV::Pelvar::TextScrambler;

constexpr const char* kKey = "W7QM4T";

TEST(TextScrambling, EmptyTextOrKeyIsLeftAsItIs)
{
    EXPECT_EQ(scrambleText("", kKey, false), "");
    EXPECT_EQ(scrambleText("", kKey, true), "");
    EXPECT_EQ(scrambleText("plain", "", false), "plain");
    EXPECT_EQ(scrambleText("plain", "", true), "plain");
}

TEST(TextScrambling, PaddingAlwaysAddsAZeroByte)
{
    struct Case {
        std::size_t textBytes;
        std::size_t cipherBytes;
    };
    for (const Case c : { Case { 1, 8 }, Case { 7, 8 }, Case { 8, 16 }, Case { 15, 16 }, Case { 16, 24 } }) {
        const std::string scrambled = scrambleText(std::string(c.textBytes, 'x'), kKey, false);
        EXPECT_EQ(scrambled.size(), c.cipherBytes / 3 * 4 + (c.cipherBytes % 3 ? 4 : 0)) << c.textBytes;
        EXPECT_EQ(QV::GP::base64Decode(scrambled).size(), c.cipherBytes) << c.textBytes;
    }
    EXPECT_EQ(scrambleText("12345678", kKey, false).size(), 24u);
    EXPECT_EQ(scrambleText("0123456789abcdef", kKey, false).size(), 32u);
}

TEST(TextScrambling, ReverseGivesBackTheText)
{
    for (const std::string text : { "a", "12345678", "[2016-May-03 14:07:09] [17]    two", "\n\n[End of log]",
                                    "caf\xc3\xa9 \xe2\x82\xac" }) {
        const std::string scrambled = scrambleText(text, kKey, false);
        EXPECT_NE(scrambled, text);
        EXPECT_EQ(scrambleText(scrambled, kKey, true), text);
        EXPECT_EQ(scrambleText("  \t" + scrambled + "\r\n", kKey, true), text) << "surrounding blanks";
        EXPECT_NE(scrambleText(scrambled, "OTHER1", true), text);
    }
}

TEST(TextScrambling, ReverseStopsAtTheFirstZeroByteAndDropsInvalidUtf8)
{
    const std::string scrambled = scrambleText(std::string("abc\0def", 7), kKey, false);
    EXPECT_EQ(scrambleText(scrambled, kKey, true), "abc");
    EXPECT_EQ(scrambleText(scrambleText("a\xff\xfe" "b", kKey, false), kKey, true), "ab");
}

TEST(TextScrambling, ReverseOfTextThatIsNoBase64IsEmpty)
{
    for (const char* text : { "abc", "ab=c", "abcd===", "!!!!", "   " })
        EXPECT_EQ(scrambleText(text, kKey, true), "") << text;
}

TEST(TextScrambling, OneScheduleServesManyTexts)
{
    const TextScrambler scrambler(kKey);
    for (const char* text : { "one", "two lines\nof text", "x" })
        EXPECT_EQ(scrambler.scramble(text, false), scrambleText(text, kKey, false));
}

// Python's own Blowfish (python3-cryptography) over the same padded bytes,
// encoded with Python's base64.
TEST(TextScrambling, MatchesBlowfishEcbOfPythonCryptography)
{
    std::mt19937 random(146);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const std::string keyCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcxyz";
    std::vector<std::string> keys, texts, inputs;
    for (int i = 0; i < 100; ++i) {
        // Python's Blowfish wants at least 4 key bytes, the zero included.
        std::string key = i < 50 ? std::string(kKey) : std::string();
        while (key.size() < 3 || (i >= 50 && pick(4)))
            key += keyCharacters[pick(int(keyCharacters.size()))];
        std::string text;
        for (int n = 1 + pick(40); n > 0; --n)
            text += char(pick(256));
        keys.push_back(key);
        texts.push_back(text);
        inputs.push_back(key + '\xff' + text);
    }
    const auto expected = zt::pythonMap(R"(
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    import base64, warnings
    warnings.simplefilter('ignore')
    key, _, text = b.partition(b'\xff')
    padded = text + b'\0' * (8 - len(text) % 8)
    cipher = Cipher(Blowfish(key + b'\0'), modes.ECB()).encryptor()
    return base64.b64encode(cipher.update(padded) + cipher.finalize()))",
                                        inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(scrambleText(texts[i], keys[i], false), expected[i]) << i;
        const std::string clear = texts[i].substr(0, texts[i].find('\0'));
        EXPECT_EQ(scrambleText(expected[i], keys[i], true), QV::GP::makeValidUTF8String(clear.data(), clear.size()));
    }
}

} // namespace
