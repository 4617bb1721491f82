/*
 * Turns the value texts of a patch into numbers, flags, versions and routing words, and walks an
 * entry list with a cursor. The parsers follow the C library's habits: leading blanks and one sign
 * are accepted, reading stops at the first character that does not fit, and text without a number
 * gives 0 instead of an error. The reader's typed reads look at the entry under the cursor and
 * pair its key with one of these parsers. Cursor and recognised count move together in consume(),
 * so an entry left unconsumed is not counted.
 */
#include "engine/patchio/textpatch/z2_value_reader.h"

#include "engine/text/bstring.h"

#include <charconv>
#include <cstdio>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace SER {

namespace {

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The terminating null is not a blank, so the loop ends within the text. The pointer itself must
// not be null; the public parsers test that first.
const char* skipBlanks(const char* text) noexcept
{
    while (isBlank(*text))
        ++text;
    return text;
}

// The text after leading blanks and an optional sign; `negative` tells
// which sign it was.
const char* signedStart(const char* text, bool& negative) noexcept
{
    // Only one sign is taken: for "--5" the result points at "-5", which the callers read as 0.
    const char* p = skipBlanks(text);
    negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    return p;
}

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminating null also gives -1, which is what ends the digit loops.
    return -1;
}

// One "%hx" conversion: blanks, an optional sign, an optional 0x, at least
// one hexadecimal digit; the value wraps to 16 bits as the C library's does.
bool scanHexShort(const char*& text, uint16_t& out) noexcept
{
    // `text` and `out` change only on success, so the caller can go on from where the number
    // ended.
    bool negative = false;
    const char* p = signedStart(text, negative);
    // The prefix is skipped only when a digit follows it. "0x" alone reads as 0 and stops at the
    // x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexValue(p[2]) >= 0)
        p += 2;
    if (hexValue(*p) < 0)
        return false;
    uint32_t value = 0;
    // The mask keeps the sum small however many digits come; the low 16 bits survive, so "12345"
    // gives 0x2345.
    for (; hexValue(*p) >= 0; ++p)
        value = (value << 4 | uint32_t(hexValue(*p))) & 0xFFFFFu;
    out = uint16_t(negative ? 0u - value : value);
    text = p;
    return true;
}

} // namespace

int32_t parseTextInt(const char* text) noexcept
{
    if (!text)
        return 0;
    bool negative = false;
    const char* p = signedStart(text, negative);
    int64_t value = 0;
    // One above the largest int32_t, so that a negative number can reach -2147483648; positive
    // ones are cut to 2147483647 below.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    // Limiting at every digit keeps the 64-bit sum from overflowing on long digit strings.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<int64_t>(value * 10 + (*p - '0'), kLimit);
    value = negative ? -value : std::min<int64_t>(value, kLimit - 1);
    return int32_t(value);
}

// from_chars ignores the locale, so the decimal sign is a point everywhere. Trailing text is
// dropped ("1.5dB" gives 1.5). It accepts neither blanks nor a plus, which is why signedStart goes
// first.
double parseTextReal(const char* text) noexcept
{
    if (!text)
        return 0.0;
    bool negative = false;
    const char* p = signedStart(text, negative);
    // from_chars takes no sign of its own after ours.
    if (*p == '+' || *p == '-')
        return 0.0;
    const char* end = p + std::strlen(p);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
    // from_chars leaves `value` untouched here, so the exponent's sign decides: "1e999" gives
    // infinity, "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small 0, as strtod does.
        const char* e = std::strpbrk(p, "eE");
        value = (e && e[1] == '-') ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

uint64_t parseTextUInt64(const char* text) noexcept
{
    if (!text)
        return 0;
    bool negative = false;
    const char* p = signedStart(text, negative);
    uint64_t value = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = uint64_t(*p - '0');
        // Tested before multiplying, because the product would wrap unnoticed.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            saturated = true;
        else
            value = value * 10 + digit;
    }
    if (saturated)
        return std::numeric_limits<uint64_t>::max();
    // A minus wraps modulo 2^64, as strtoull does: "-1" gives the largest value.
    return negative ? 0 - value : value;
}

// Both parts are hexadecimal: "5.10" is 5 * 256 + 16 = 0x510. On false, `version` keeps its value;
// text without a point and "0.0" are refused.
bool parseTextVersion(const char* text, uint16_t& version) noexcept
{
    if (!text)
        return false;
    const char* p = text;
    uint16_t major = 0, minor = 0;
    if (!scanHexShort(p, major) || *p != '.')
        return false;
    ++p;
    if (!scanHexShort(p, minor))
        return false;
    if (major == 0 && minor == 0)
        return false;
    version = uint16_t(major * 256u + minor);
    return true;
}

// Converting a double outside float's range is undefined in C++, so those values become infinities
// explicitly.
float toFloat(double value) noexcept
{
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (value > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (value < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

// `format` must take exactly one int. A key longer than 63 characters is cut.
std::vector<std::string> formatIndexedKeys(const char* format, int32_t count)
{
    std::vector<std::string> keys;
    keys.reserve(size_t(count > 0 ? count : 0));
    char key[64];
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, format, i);
        keys.emplace_back(key);
    }
    return keys;
}

// Sixteen digits per word, highest first: the word 1 becomes "0000000000000001". parseRoutingWords
// reads the same layout.
std::string formatRoutingWords(const uint64_t* words, int32_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t(count > 0 ? count : 0) * 16);
    for (int32_t w = 0; w < count; ++w)
        for (int shift = 60; shift >= 0; shift -= 4)
            text.push_back(kDigits[(words[w] >> shift) & 0xF]);
    return text;
}

void parseRoutingWords(uint64_t* words, int32_t count, std::string_view text) noexcept
{
    // Only complete words are read. With 20 characters and a count of 2, the first word is set and
    // the second keeps its value.
    for (int32_t w = 0; w < count && text.size() >= size_t(w + 1) * 16; ++w) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) {
            const int high = hexValue(text[size_t(w) * 16 + size_t(b) * 2]);
            const int low = hexValue(text[size_t(w) * 16 + size_t(b) * 2 + 1]);
            // One bad digit zeroes its whole byte but not the rest of the word.
            const uint64_t byte = (high < 0 || low < 0) ? 0 : uint64_t(high << 4 | low);
            word = word << 8 | byte;
        }
        words[w] = word;
    }
}

void TextKeyReader::consume() noexcept
{
    if (atEnd())
        return;
    ++cursor_;
    ++consumed_;
}

bool TextKeyReader::readBool(const char* key, bool& out) noexcept
{
    // Only the exact word "yes" is true; "1" and "Yes" are false.
    return readAs(key, out, [](const char* value) { return value && std::strcmp(value, "yes") == 0; });
}

bool TextKeyReader::readSwitch(const char* key, bool& out) noexcept
{
    // Accepts "yes" or any number other than 0, so "1" is true here.
    return readAs(key, out, [](const char* value) {
        return value && (std::strcmp(value, "yes") == 0 || parseTextInt(value) != 0);
    });
}

bool TextKeyReader::readInt(const char* key, int32_t& out) noexcept
{
    return readAs(key, out, parseTextInt);
}

bool TextKeyReader::readReal(const char* key, float& out) noexcept
{
    return readAs(key, out, [](const char* value) { return toFloat(parseTextReal(value)); });
}

bool TextKeyReader::readReal(const char* key, double& out) noexcept
{
    return readAs(key, out, parseTextReal);
}

bool TextKeyReader::readUInt64(const char* key, uint64_t& out) noexcept
{
    return readAs(key, out, parseTextUInt64);
}

bool TextKeyReader::readText(const char* key, BString& out)
{
    return readAs(key, out, [](const char* value) { return value ? value : ""; });
}

bool TextKeyReader::readText(const char* key, std::string& out)
{
    return readAs(key, out, [](const char* value) { return std::string(value ? value : ""); });
}

bool TextKeyReader::readAny(const char* key) noexcept
{
    if (!at(key))
        return false;
    consume();
    return true;
}

// An unknown word leaves both `out` and the cursor alone; the comparison is case-sensitive.
bool TextKeyReader::readWord(const char* key, const TextWord* words, size_t count, int32_t& out) noexcept
{
    if (!at(key) || !current()->value)
        return false;
    for (size_t k = 0; k < count; ++k) {
        if (std::strcmp(current()->value, words[k].word) == 0) {
            out = words[k].code;
            consume();
            return true;
        }
    }
    return false;
}

bool TextKeyReader::readVersion(const char* key, uint16_t& out) noexcept
{
    if (!at(key))
        return false;
    consume();
    // A second "version" right after the first replaces it.
    if (at(key))
        consume();
    // The cursor has already moved on, so the entry used is the one before it. If its text is no
    // version, it still counts as consumed and `out` is kept.
    const TextPatchAttribute& used = list_.entries[cursor_ - 1];
    uint16_t version = 0;
    if (parseTextVersion(used.value, version))
        out = version;
    return true;
}

bool TextKeyReader::readVersion(const char* key, int16_t& out) noexcept
{
    // Starts from the present value, so an unreadable version writes the same bits back.
    uint16_t version = uint16_t(out);
    if (!readVersion(key, version))
        return false;
    out = int16_t(version);
    return true;
}

} // namespace SER
