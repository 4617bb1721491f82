/*
 * Converts between UTF-8 and UTF-16 by way of single code points. The whole-text converters loop a
 * reader and a writer: the reader moves the caller's pointer by at least one element even on
 * damage, which ends the loop, and its invalid mark is swapped for U+FFFD before the writer sees
 * it.
 */
#include "platform/text/utf_text.h"

namespace platform::text {

char32_t decodeUtf8(const char*& p, const char* end)
{
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    int trail = 0;
    char32_t cp = 0;
    // Bounds for the next trail byte. The narrower ones apply to the first trail byte only, which
    // is enough to tell overlong forms, surrogates and too large values. ED A0 80 thus fails at
    // A0, and A0 and 80 are then read as two more invalid sequences.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        trail = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        trail = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        trail = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        ++p;
        return kInvalidCodePoint;
    }
    const char* q = p + 1;
    for (int i = 0; i < trail; ++i) {
        if (q == end) {
            p = q;
            return kInvalidCodePoint;
        }
        const auto b = static_cast<unsigned char>(*q);
        if (b < lo || b > hi) {
            p = q; // the offending byte starts the next sequence
            return kInvalidCodePoint;
        }
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
        ++q;
    }
    p = q;
    return cp;
}

char32_t decodeUtf16(const char16_t*& p, const char16_t* end)
{
    const char32_t u = *p++;
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    // p is already past the lead; the next unit is consumed only if it is a trail. D83C DFB9 gives
    // 0x10000 + 0xF000 + 0x3B9 = U+1F3B9.
    if (u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
        return 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
    return kInvalidCodePoint;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Leaves 20 bits, ten for each surrogate.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

std::u16string utf16FromUtf8(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        const char32_t cp = decodeUtf8(p, end);
        appendUtf16(out, cp == kInvalidCodePoint ? kReplacementCharacter : cp);
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view utf16)
{
    std::string out;
    // Exact for ASCII; other text can take up to three bytes per unit and grow the string.
    out.reserve(utf16.size());
    const char16_t* p = utf16.data();
    const char16_t* const end = p + utf16.size();
    while (p < end) {
        const char32_t cp = decodeUtf16(p, end);
        appendUtf8(out, cp == kInvalidCodePoint ? kReplacementCharacter : cp);
    }
    return out;
}

} // namespace platform::text
