/*
 * Edits, searches and parses UTF-8 text held in std::string, and formats bytes, numbers and times
 * as text. Case mapping works on single code points through lookup tables; mapCase applies it to a
 * string, while matchPrefix and findNoCase use it to fold both sides before comparing. Those paths
 * decode strictly and throw on malformed UTF-8, whereas the other edits work on plain bytes. The
 * number parsers share one template that returns the offset after the number, or -1 with the
 * caller's value unchanged. Nothing here keeps state between calls.
 */
#include "varave/gp/string_utils.h"

#include "varave/gp/text_encoding.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace QV::GP {

namespace {

#include "varave/gp/unicode_case_table.inc"

// Reads one code point and throws on malformed UTF-8, as the case functions
// and the case-insensitive search promise.
char32_t nextCodePoint(const char*& p, const char* end)
{
    // decodeUTF8 moves p past what it read, and the loops that call this function rely on that to
    // make progress.
    const char32_t cp = detail::decodeUTF8(p, end);
    if (cp == detail::kInvalidCodePoint)
        throw std::out_of_range(kInvalidUTF8Message);
    return cp;
}

// Only the exception matters; the decoded values are discarded.
void requireValidUTF8(const char* p, const char* end)
{
    while (p < end)
        nextCodePoint(p, end);
}

// The limits follow the UTF-8 ranges: U+0041 takes 1 byte, U+00E9 2, U+20AC 3 and U+1F600 4.
std::size_t utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Maps the code points of [begin, end) in place while their UTF-8 length is
// kept; from the first one whose length changes the rest is rebuilt. The
// range is checked first so that malformed input leaves the text untouched.
void mapCase(std::string& text, std::size_t begin, std::size_t end, char32_t (*map)(char32_t))
{
    requireValidUTF8(text.data() + begin, text.data() + end);
    std::size_t pos = begin;
    while (pos < end) {
        char* at = text.data() + pos;
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x80) {
            *at = static_cast<char>(map(byte)); // ASCII always maps to ASCII
            ++pos;
            continue;
        }
        const char* p = at;
        const char32_t cp = detail::decodeUTF8(p, text.data() + end);
        const std::size_t length = static_cast<std::size_t>(p - at);
        const char32_t mapped = map(cp);
        if (mapped == cp) {
            pos += length;
            continue;
        }
        // A mapping such as U+00E9 to U+00C9 is two bytes on both sides, so the bytes can be
        // overwritten without moving the rest.
        if (utf8Length(mapped) == length) {
            std::string encoded;
            detail::appendCodePoint(encoded, mapped);
            std::memcpy(at, encoded.data(), length);
            pos += length;
            continue;
        }
        // A mapping such as U+0131 to U+0049 shrinks from two bytes to one, so everything behind
        // it shifts. The text before pos is already mapped and is copied as it stands; p already
        // points behind the current code point, so the loop continues from there. Building a new
        // string once avoids moving the tail again at each further change of length.
        std::string rebuilt;
        rebuilt.reserve(text.size() + 16);
        rebuilt.append(text, 0, pos);
        detail::appendCodePoint(rebuilt, mapped);
        const char* rest = p;
        const char* restEnd = text.data() + end;
        while (rest < restEnd)
            detail::appendCodePoint(rebuilt, map(detail::decodeUTF8(rest, restEnd)));
        // Bytes behind the requested range are carried over unmapped.
        rebuilt.append(text, end, std::string::npos);
        text.swap(rebuilt);
        return;
    }
}

// Stands in for the upper-case mapping when matchPrefix compares with exact case, so that one loop
// serves both modes.
char32_t identity(char32_t cp) { return cp; }

// A space counts regardless of the flags. lineBreaks adds line feed, form feed, carriage return
// and 0x1C to 0x1F; tabs adds the horizontal and vertical tab.
bool isWhitespace(unsigned char c, bool lineBreaks, bool tabs)
{
    if (c == ' ')
        return true;
    if (lineBreaks && (c == 0x0A || c == 0x0C || c == 0x0D || (c >= 0x1C && c <= 0x1F)))
        return true;
    return tabs && (c == 0x09 || c == 0x0B);
}

// Spells out isWhitespace as a character list for trimChars. No character above 0x20 qualifies, so
// the loop can stop there; with both flags off the list is a single space.
std::string whitespaceSet(bool lineBreaks, bool tabs)
{
    std::string set;
    for (int c = 1; c < 0x21; ++c)
        if (isWhitespace(static_cast<unsigned char>(c), lineBreaks, tabs))
            set.push_back(static_cast<char>(c));
    return set;
}

// Parsing "12 34" from offset 0 stores 12 and returns 2; parsing it from offset 2 skips the space,
// stores 34 and returns 5, the text's size. A zero byte or a non-ASCII byte anywhere in the text,
// even behind the number, makes toASCII return an empty string and the call return -1.
template <typename T> std::ptrdiff_t parseNumber(const std::string& text, T& value, std::ptrdiff_t offset, bool hex)
{
    const std::string ascii = toASCII(text);
    if (offset < 0 || offset >= static_cast<std::ptrdiff_t>(ascii.size()))
        return -1;
    std::istringstream in(ascii.substr(static_cast<std::size_t>(offset)));
    // The classic locale keeps the program's global locale from changing the decimal point or
    // accepting digit grouping.
    in.imbue(std::locale::classic());
    if (hex)
        in >> std::hex;
    // A failed extraction can still store 0 or a limit value, so it goes into a local and reaches
    // the caller only on success.
    T parsed{};
    in >> parsed;
    if (in.fail())
        return -1;
    value = parsed;
    // When the number runs to the end of the text, tellg would report -1 instead of a position, so
    // the size is returned directly.
    if (in.eof())
        return static_cast<std::ptrdiff_t>(ascii.size());
    return offset + static_cast<std::ptrdiff_t>(in.tellg());
}

// The locale that decides the date form: the first of LC_ALL, LC_TIME and
// LANG that is set, as the C library reads them; "C" when it is not installed.
locale_t openTimeLocale()
{
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(variable);
        // A variable that is set but empty counts as unset, and the search moves on to the next
        // one.
        if (v != nullptr && *v != '\0') {
            name = v;
            break;
        }
    }
    // This creates a separate locale object and leaves the process-wide locale alone. The caller
    // owns the result and must release it with freelocale.
    locale_t loc = name != nullptr ? newlocale(LC_ALL_MASK, name, locale_t(nullptr)) : locale_t(nullptr);
    if (loc == locale_t(nullptr))
        loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Converts text in the locale's character set to UTF-8.
std::string localeTextToUTF8(const std::string& text, locale_t loc)
{
    const char* codeset = nl_langinfo_l(CODESET, loc);
    // These cases need no character set conversion; the bytes go through makeValidUTF8String
    // alone.
    if (isPlainASCII(text) || codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0)
        return makeValidUTF8String(text.data(), text.size());
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return makeValidUTF8String(text.data(), text.size());
    // Allows four output bytes, the longest UTF-8 form of a code point, for each input byte.
    std::string out(text.size() * 4 + 4, '\0');
    // iconv takes a non-const pointer but does not modify the input bytes.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // After a failed conversion the partial output is dropped and the original bytes are made
    // valid UTF-8 instead. The descriptor is closed before this test so that both outcomes release
    // it.
    if (rc == static_cast<std::size_t>(-1))
        return makeValidUTF8String(text.data(), text.size());
    // iconv lowered outLeft by what it wrote, so this removes the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

// ---- Case and ASCII ----

char32_t toUpperCodePoint(char32_t cp)
{
    // The index is addressed by the high byte of a 16-bit value, so larger code points are
    // returned unchanged.
    if (cp > 0xFFFF)
        return cp;
    // The high byte picks a block and the low byte an entry in it, which is added modulo 0x10000.
    // A downward step is therefore stored as a wrapped value: an entry of 0xFFE0 takes 0x61 to
    // 0x10041, and the mask leaves 0x41.
    return (cp + kUpperCaseBlocks[kUpperCaseIndex[cp >> 8]][cp & 0xFF]) & 0xFFFF;
}

char32_t toLowerCodePoint(char32_t cp)
{
    if (cp > 0xFFFF)
        return cp;
    return (cp + kLowerCaseBlocks[kLowerCaseIndex[cp >> 8]][cp & 0xFF]) & 0xFFFF;
}

void toUpperCase(std::string& text)
{
    mapCase(text, 0, text.size(), toUpperCodePoint);
}

void toLowerCase(std::string& text)
{
    mapCase(text, 0, text.size(), toLowerCodePoint);
}

void toUpperCaseRange(std::string& text, std::size_t offset, std::size_t length)
{
    if (offset >= text.size())
        return;
    // Clamping against the remaining size avoids overflow in offset + length. With 10 bytes,
    // offset 4 and the largest possible length, end is 10.
    const std::size_t end = offset + std::min(length, text.size() - offset);
    mapCase(text, offset, end, toUpperCodePoint);
}

// The result is all or nothing: one zero byte or one byte from 0x80 up gives an empty string, not
// a shortened one. Callers therefore cannot tell rejected input from empty input by the result
// alone.
std::string toASCII(const char* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return {};
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0 || c >= 0x80)
            return {};
    }
    return std::string(bytes, length);
}

std::string toASCII(const std::string& text)
{
    return toASCII(text.data(), text.size());
}

bool isPlainASCII(const std::string& text)
{
    // Empty text is ruled out first, so an empty result from toASCII can only mean a rejected
    // byte.
    return !text.empty() && !toASCII(text).empty();
}

// ---- Search and edit ----

std::size_t matchPrefix(const std::string& text, std::size_t offset, const std::string& other, bool exactCase)
{
    if (offset >= text.size())
        return 0;
    char32_t (*fold)(char32_t) = exactCase ? identity : toUpperCodePoint;
    const char* p = text.data() + offset;
    const char* end = text.data() + text.size();
    const char* q = other.data();
    const char* otherEnd = other.data() + other.size();
    std::size_t matched = 0;
    while (p < end && q < otherEnd) {
        const char* start = p;
        const char32_t a = nextCodePoint(p, end);
        const char32_t b = nextCodePoint(q, otherEnd);
        if (fold(a) != fold(b))
            break;
        // Counts the bytes consumed in text, not in other, because two code points that fold alike
        // can differ in UTF-8 length. Matching "ABc" against "abd" without exact case gives 2.
        matched += static_cast<std::size_t>(p - start);
    }
    return matched;
}

// Compares single bytes. An ASCII character is counted correctly in UTF-8 text, since multi-byte
// sequences contain no byte below 0x80.
std::size_t countChar(const std::string& text, char character, std::size_t offset)
{
    if (offset >= text.size())
        return 0;
    return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(offset), text.end(), character));
}

void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern is found at every position, so the loop below would never end.
    if (pattern.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Continues behind the inserted text, so replacing "a" with "aa" does not find its own
        // output again.
        pos += replacement.size();
    }
}

void replaceChar(std::string& text, char character, char with)
{
    std::replace(text.begin(), text.end(), character, with);
}

// An offset equal to the size is ignored as well, so this cannot be used to append.
void replaceRange(std::string& text, std::size_t offset, std::size_t count, const std::string& replacement)
{
    if (offset >= text.size())
        return;
    text.replace(offset, std::min(count, text.size() - offset), replacement);
}

// Removes the run from offset onwards and does not look back: in "a///b", offset 1 gives "ab", but
// offset 2 gives "a/b".
void removeRunAt(std::string& text, char character, std::size_t offset)
{
    if (offset >= text.size() || text[offset] != character)
        return;
    std::size_t end = offset;
    while (end < text.size() && text[end] == character)
        ++end;
    text.erase(offset, end - offset);
}

void removeWhitespace(std::string& text, bool lineBreaks, bool tabs)
{
    std::erase_if(text, [&](char c) { return isWhitespace(static_cast<unsigned char>(c), lineBreaks, tabs); });
}

void trimChars(std::string& text, const std::string& set, bool left, bool right)
{
    if (text.empty() || set.empty())
        return;
    // The right side goes first so that the left erase has fewer bytes to move. Text made up
    // entirely of set characters is already empty when the left side is reached, and the erase
    // then removes nothing.
    if (right) {
        const std::size_t last = text.find_last_not_of(set);
        text.resize(last == std::string::npos ? 0 : last + 1);
    }
    if (left) {
        const std::size_t first = text.find_first_not_of(set);
        text.erase(0, first == std::string::npos ? text.size() : first);
    }
}

void trimWhitespace(std::string& text, bool lineBreaks, bool tabs, bool left, bool right)
{
    if (!left && !right)
        return;
    trimChars(text, whitespaceSet(lineBreaks, tabs), left, right);
}

// The first character is kept even if it matches: "a//" becomes "a", but "///" becomes "/".
void trimTrailingChar(std::string& text, char character)
{
    std::size_t n = text.size();
    while (n > 1 && text[n - 1] == character)
        --n;
    text.resize(n);
}

// For "dir/name" and '/', the result is "dir" with dropCharacter and "dir/" without it. Text that
// lacks the character is cleared unless keepWhenAbsent is set.
void truncateAtLast(std::string& text, char character, bool dropCharacter, bool keepWhenAbsent)
{
    if (text.empty())
        return;
    const std::size_t pos = text.rfind(character);
    if (pos != std::string::npos)
        text.resize(dropCharacter ? pos : pos + 1);
    else if (!keepWhenAbsent)
        text.clear();
}

// The returned position is that of the separator, not the one behind it. With skipEmpty, "a,b"
// gives "a" and 1, and the next call from 1 steps over the comma and gives "b" and -1. Because -1
// can come with a last token, callers have to look at the token too.
std::ptrdiff_t nextToken(const std::string& text, const std::string& separators, std::string& token,
                         std::ptrdiff_t position, bool skipEmpty)
{
    token.clear();
    while (position >= 0 && position < static_cast<std::ptrdiff_t>(text.size())) {
        const std::size_t start = static_cast<std::size_t>(position);
        const std::size_t found = separators.empty() ? std::string::npos : text.find_first_of(separators, start);
        if (found == std::string::npos) {
            token.assign(text, start, std::string::npos);
            return -1;
        }
        if (found > start) {
            token.assign(text, start, found - start);
            return static_cast<std::ptrdiff_t>(found);
        }
        // A separator right at position means an empty token. The position is returned unchanged,
        // so the caller has to step past the separator before calling again.
        if (!skipEmpty)
            return position;
        ++position;
    }
    return -1;
}

std::ptrdiff_t findNoCase(const std::string& text, const std::string& pattern, std::ptrdiff_t position)
{
    if (position < 0 || position > static_cast<std::ptrdiff_t>(text.size()))
        return -1;

    std::vector<char32_t> needle;
    // Pattern and text are both decoded in full before any comparison, so malformed UTF-8 behind a
    // possible match still throws.
    for (const char *p = pattern.data(), *end = p + pattern.size(); p < end;)
        needle.push_back(toUpperCodePoint(nextCodePoint(p, end)));

    // The text from position as (byte offset, upper-case code point) pairs.
    std::vector<std::pair<std::size_t, char32_t>> hay;
    for (const char *p = text.data() + position, *end = text.data() + text.size(); p < end;) {
        const std::size_t at = static_cast<std::size_t>(p - text.data());
        hay.emplace_back(at, toUpperCodePoint(nextCodePoint(p, end)));
    }

    // An empty pattern matches at position, provided there is text left from there on.
    if (needle.empty())
        return hay.empty() ? -1 : position;
    // Compares by code point but returns a byte offset. In text made of U+00E9 followed by "Ab",
    // the pairs start at bytes 0, 2 and 3, so searching for "ab" returns 2. Adding the needle size
    // on the left avoids an unsigned underflow when the needle is longer than the text.
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && hay[i + k].second == needle[k])
            ++k;
        if (k == needle.size())
            return static_cast<std::ptrdiff_t>(hay[i].first);
    }
    return -1;
}

// ---- Numbers and hex ----

std::ptrdiff_t parseInt32(const std::string& text, std::int32_t& value, std::ptrdiff_t offset)
{
    return parseNumber(text, value, offset, false);
}

std::ptrdiff_t parseUInt32(const std::string& text, std::uint32_t& value, std::ptrdiff_t offset)
{
    return parseNumber(text, value, offset, false);
}

// The hex extraction also accepts a 0x prefix, so "1f" and "0x1F" both give 31.
std::ptrdiff_t parseHexUInt32(const std::string& text, std::uint32_t& value, std::ptrdiff_t offset)
{
    return parseNumber(text, value, offset, true);
}

std::ptrdiff_t parseUInt64(const std::string& text, std::uint64_t& value, std::ptrdiff_t offset)
{
    return parseNumber(text, value, offset, false);
}

std::ptrdiff_t parseFloat(const std::string& text, float& value, std::ptrdiff_t offset)
{
    return parseNumber(text, value, offset, false);
}

// Writes the high half of each byte first, so 0xAF becomes "af". A null pointer gives an empty
// string whatever the length.
std::string bytesToHex(const void* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    if (bytes == nullptr)
        return out;
    out.reserve(length * 2);
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0F]);
    }
    return out;
}

std::string bytesToHex(const std::string& bytes)
{
    return bytesToHex(bytes.data(), bytes.size());
}

void appendHexUpper(std::string& text, std::uint32_t value, int minimumDigits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Eight digits hold any 32-bit value. They are collected lowest first and appended in reverse,
    // and the do loop makes 0 produce one digit.
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kDigits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    // Pads but never cuts: 0x1A with a minimum of 4 gives "001A", and with a minimum of 1 it gives
    // "1A".
    for (int i = count; i < minimumDigits; ++i)
        text.push_back('0');
    while (count > 0)
        text.push_back(digits[--count]);
}

// value is written only when the character is a hex digit; on false it keeps its old content.
bool hexDigitValue(char character, int& value)
{
    if (character >= '0' && character <= '9')
        value = character - '0';
    else if (character >= 'a' && character <= 'f')
        value = character - 'a' + 10;
    else if (character >= 'A' && character <= 'F')
        value = character - 'A' + 10;
    else
        return false;
    return true;
}

// ---- Date and time ----

std::string formatDateTime(const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return {};
    const auto date = time.date();
    const auto timeOfDay = time.time_of_day();
    std::tm fields{};
    // std::tm counts years from 1900 and months and days of the year from 0, so 1 March 2024
    // becomes year 124, month 2 and day of year 60.
    fields.tm_year = static_cast<int>(date.year()) - 1900;
    fields.tm_mon = static_cast<int>(date.month()) - 1;
    fields.tm_mday = static_cast<int>(date.day());
    fields.tm_wday = static_cast<int>(date.day_of_week());
    fields.tm_yday = static_cast<int>(date.day_of_year()) - 1;
    fields.tm_hour = static_cast<int>(timeOfDay.hours());
    fields.tm_min = static_cast<int>(timeOfDay.minutes());
    fields.tm_sec = static_cast<int>(timeOfDay.seconds());
    // A negative value tells the C library that it is not known whether daylight saving time
    // applies.
    fields.tm_isdst = -1;

    locale_t loc = openTimeLocale();
    if (loc == locale_t(nullptr))
        return {};
    std::array<char, 256> buffer{};
    // strftime_l returns 0 when the result does not fit, and the buffer is then unspecified;
    // building the string from n gives empty text in that case.
    std::size_t n = strftime_l(buffer.data(), buffer.size(), "%x", &fields, loc);
    const std::string dateText = localeTextToUTF8(std::string(buffer.data(), n), loc);
    n = strftime_l(buffer.data(), buffer.size(), "%H:%M:%S", &fields, loc);
    const std::string timeText = localeTextToUTF8(std::string(buffer.data(), n), loc);
    // Released only after both conversions, because localeTextToUTF8 reads the character set from
    // this locale.
    freelocale(loc);

    // Without a date the whole result is empty, while a missing time still leaves the date on its
    // own.
    if (dateText.empty())
        return {};
    if (timeText.empty())
        return dateText;
    return dateText + " " + timeText;
}

} // namespace QV::GP
