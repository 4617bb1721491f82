/*
 * Converts between Windows-1252 or UTF-8 bytes and UTF-16 through two templates, decode and
 * encode, which hand each finished unit to a sink. The string functions use a sink that appends,
 * while the buffer functions go through convertInto, which runs the same conversion once to count
 * and once to write. Decoding and the validity check share one strict UTF-8 reader, so what
 * IsValidUtf8 rejects is what Utf8ToWide replaces. The zero-terminated forms stop at the first
 * zero.
 */
#include "sampleimport/support/code_page.h"

#include <array>
#include <cstring>

namespace morvex {

namespace {

// 0x80 .. 0x9F of Windows-1252; every other byte is the unit of its value.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Windows-1252 byte of a unit; false when the code page lacks it.
bool unitTo1252(char16_t unit, unsigned char& byte) noexcept
{
    // These two ranges have the same value in both encodings; the units 0x80 to 0x9F are left to
    // the table.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        byte = static_cast<unsigned char>(unit);
        return true;
    }
    // The index gives the byte: 0x2122 stands at index 25, so its byte is 0x80 + 25 = 0x99. The
    // unit 0x0080 is not in the table and fails.
    for (std::size_t i = 0; i < kHigh1252.size(); ++i) {
        if (kHigh1252[i] == unit) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

bool isLead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isTrail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lies far above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalidSequence = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at p (p < end) and advances past it. An invalid
// sequence gives kInvalidSequence and is skipped by its longest valid-looking
// prefix, at least one byte.
char32_t decodeUtf8Checked(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b0 = *p++;
    if (b0 < 0x80)
        return b0;
    int more;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms and are left out, as are 0xF5 and above, which
    // would pass U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0F;
        // The bounds on the second byte do the remaining checks: after 0xE0 a byte below 0xA0
        // would be overlong, and after 0xED one above 0x9F would give a surrogate. 0xF0 and 0xF4
        // are bounded likewise against overlong forms and values above U+10FFFF.
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return kInvalidSequence;
    }
    for (int i = 0; i < more; ++i) {
        // The offending byte is not consumed, so it can start the next sequence: E2 41 gives one
        // invalid sequence and then the letter A.
        if (p == end || *p < low || *p > high)
            return kInvalidSequence;
        // Each step appends six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The narrowed
        // bounds hold for the second byte only and are widened again below.
        cp = (cp << 6) | (*p++ & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

// The same, with U+FFFD for an invalid sequence.
char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end)
{
    const char32_t cp = decodeUtf8Checked(p, end);
    return cp == kInvalidSequence ? 0xFFFD : cp;
}

template <typename Sink>
bool decode(const char* text, uint32_t codePage, Sink&& put)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // The text must not be null here; the buffer functions test it before they call.
    const auto* end = p + std::strlen(text);
    if (codePage == kCodePageAnsi || codePage == kCodePageWindows1252) {
        for (; p != end; ++p)
            put(AnsiToUnit(*p));
        return true;
    }
    if (codePage == kCodePageUtf8) {
        while (p != end) {
            const char32_t cp = decodeUtf8(p, end);
            // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
            if (cp >= 0x10000) {
                put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                put(static_cast<char16_t>(cp));
            }
        }
        return true;
    }
    return false;
}

template <typename Sink>
bool encode(const char16_t* text, uint32_t codePage, Sink&& put)
{
    if (codePage == kCodePageAnsi || codePage == kCodePageWindows1252) {
        for (; *text; ++text) {
            unsigned char byte;
            // Looking at text[1] stays inside the text, since text[0] is not zero and the
            // terminator follows at the latest.
            put(unitTo1252(*text, byte) ? static_cast<char>(byte) : '?');
            // A surrogate pair is one character, so one "?".
            if (isLead(text[0]) && isTrail(text[1]))
                ++text;
        }
        return true;
    }
    if (codePage == kCodePageUtf8) {
        for (; *text; ++text) {
            char32_t cp = *text;
            if (isLead(*text) && isTrail(text[1])) {
                // The reverse of the split in decode: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[1] - 0xDC00);
                ++text;
            } else if (isLead(*text) || isTrail(*text)) {
                cp = 0xFFFD;
            }
            if (cp < 0x80) {
                put(static_cast<char>(cp));
            } else if (cp < 0x800) {
                put(static_cast<char>(0xC0 | (cp >> 6)));
                put(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                put(static_cast<char>(0xE0 | (cp >> 12)));
                put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                put(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                put(static_cast<char>(0xF0 | (cp >> 18)));
                put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                put(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
        return true;
    }
    return false;
}

// Runs `convert` twice: first to count the units, then, when they and the
// terminator fit, to write them.
template <typename Unit, typename Convert>
Unit* convertInto(Unit* buffer, int32_t capacity, Convert&& convert)
{
    if (!buffer || capacity <= 0)
        return nullptr;
    // Emptied before the first pass, so every later failure leaves an empty text. The source must
    // not overlap the buffer, or this would cut it.
    buffer[0] = 0;
    int64_t needed = 0;
    if (!convert([&](Unit) { ++needed; }))
        return nullptr;
    // Three units need a capacity of 4; a text that does not fit is refused whole, never
    // shortened.
    if (needed + 1 > capacity)
        return nullptr;
    int64_t at = 0;
    // No bounds test is needed here, as long as the conversion yields the same units on both
    // passes.
    convert([&](Unit u) { buffer[at++] = u; });
    buffer[at] = 0;
    return buffer;
}

} // namespace

char16_t AnsiToUnit(unsigned char byte) noexcept
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : static_cast<char16_t>(byte);
}

std::u16string AnsiToWide(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    // The cast to unsigned matters: a plain char may be negative, and 0xE9 must become 0x00E9.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = AnsiToUnit(static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string WideToUtf8(const std::u16string& text)
{
    std::string out;
    encode(text.c_str(), kCodePageUtf8, [&](char byte) { out.push_back(byte); });
    return out;
}

std::u16string Utf8ToWide(const std::string& bytes)
{
    std::u16string out;
    decode(bytes.c_str(), kCodePageUtf8, [&](char16_t unit) { out.push_back(unit); });
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    // Goes by the length and not by a terminator, so bytes after a zero are checked too. An empty
    // view is valid.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p != end)
        if (decodeUtf8Checked(p, end) == kInvalidSequence)
            return false;
    return true;
}

char16_t* MultiToWide(const char* text, char16_t* buffer, int32_t capacity, uint32_t codePage)
{
    return convertInto(buffer, capacity, [&](auto&& put) { return text && decode(text, codePage, put); });
}

char* WideToMulti(const char16_t* text, char* buffer, int32_t size, uint32_t codePage)
{
    return convertInto(buffer, size, [&](auto&& put) { return text && encode(text, codePage, put); });
}

} // namespace morvex
