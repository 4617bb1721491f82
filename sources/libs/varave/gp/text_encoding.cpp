#include "varave/gp/text_encoding.h"

#include "varave/gp/string_utils.h"

#include "platform/text/utf_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace QV::GP {

namespace {

// The upper halves of the two single-byte code pages; the lower halves are
// ASCII. Windows-1252 keeps 0x81, 0x8D, 0x8F, 0x90 and 0x9D as the C1
// controls of the same value so that every byte survives a round trip.
constexpr std::array<char16_t, 128> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Mac Roman as Apple defines it since the euro replaced the currency sign
// at 0xDB.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

const std::array<char16_t, 128>* codePageTable(std::int32_t encoding)
{
    switch (encoding) {
    case kEncodingWindows1252:
    case kEncodingSystemAnsi:
    case kEncodingResource1252:
        return &kWindows1252High;
    case kEncodingSystemMac:
        return &kMacRomanHigh;
    default:
        return nullptr;
    }
}

// Walks UTF-16 units with the pairing rules of toUTF8String and calls
// sink(code point) for every code point kept.
template <typename Sink> void walkUTF16(const char16_t* p, const char16_t* end, Sink&& sink)
{
    while (p < end) {
        const bool lead = *p >= 0xD800 && *p <= 0xDBFF;
        const char32_t cp = platform::text::decodeUtf16(p, end);
        if (cp != platform::text::kInvalidCodePoint)
            sink(cp);
        else if (lead && p < end)
            ++p; // a lead before a unit that is no trail takes that unit with it
    }
}

void appendValidUTF8(std::string& out, const char* p, const char* end)
{
    while (p < end) {
        const char* start = p;
        if (detail::decodeUTF8(p, end) != detail::kInvalidCodePoint)
            out.append(start, p);
    }
}

// ---- UTF-7 ----

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Characters written as themselves: the RFC 2152 set D and the four
// white-space controls. Everything else goes into a base64 run, so the
// output never depends on how a reader treats the optional set.
bool isUTF7Direct(char16_t u)
{
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '\'': case '(': case ')': case ',': case '-': case '.': case '/': case ':': case '?':
    case ' ': case '\t': case '\r': case '\n':
        return true;
    default:
        return false;
    }
}

std::u16string decodeUTF7(const char* p, const char* end)
{
    std::u16string out;
    bool inBase64 = false;
    std::uint32_t bits = 0;
    int bitCount = 0;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p++);
        if (inBase64) {
            const int v = base64Value(c);
            if (v >= 0) {
                bits = (bits << 6) | static_cast<std::uint32_t>(v);
                bitCount += 6;
                if (bitCount >= 16) {
                    bitCount -= 16;
                    out.push_back(static_cast<char16_t>((bits >> bitCount) & 0xFFFF));
                }
                continue;
            }
            inBase64 = false; // leftover bits are padding
            bitCount = 0;
            bits = 0;
            if (c == '-')
                continue; // the run's terminator is absorbed
        }
        if (c == '+') {
            if (p < end && *p == '-') {
                out.push_back(u'+');
                ++p;
            } else {
                inBase64 = true;
            }
        } else if (c < 0x80) {
            out.push_back(c);
        }
        // Bytes above 0x7F are not UTF-7 and are left out.
    }
    return out;
}

std::string encodeUTF7(const std::u16string& text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t u = text[i];
        if (isUTF7Direct(u)) {
            out.push_back(static_cast<char>(u));
            ++i;
            continue;
        }
        if (u == u'+') {
            out += "+-";
            ++i;
            continue;
        }
        out.push_back('+');
        std::uint32_t bits = 0;
        int bitCount = 0;
        while (i < text.size() && !isUTF7Direct(text[i]) && text[i] != u'+') {
            bits = (bits << 16) | text[i++];
            bitCount += 16;
            while (bitCount >= 6) {
                bitCount -= 6;
                out.push_back(kBase64Digits[(bits >> bitCount) & 0x3F]);
            }
        }
        if (bitCount > 0)
            out.push_back(kBase64Digits[(bits << (6 - bitCount)) & 0x3F]);
        out.push_back('-');
    }
    return out;
}

std::string decodePercentEscapes(const char* bytes, std::size_t length)
{
    std::string raw;
    raw.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        int high = 0;
        int low = 0;
        if (bytes[i] == '%' && i + 2 < length && hexDigitValue(bytes[i + 1], high) && hexDigitValue(bytes[i + 2], low)) {
            raw.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            raw.push_back(bytes[i]);
        }
    }
    std::string out;
    appendUTF8(out, raw.data(), static_cast<std::ptrdiff_t>(raw.size()));
    return out;
}

// UTF-8 as the system converter reads it: each invalid sequence becomes one
// replacement character U+FFFD.
std::string decodeUTF8Replacing(const char* p, const char* end)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(end - p));
    while (p < end) {
        const char* start = p;
        if (detail::decodeUTF8(p, end) == detail::kInvalidCodePoint)
            out += "\xEF\xBF\xBD";
        else
            out.append(start, p);
    }
    return out;
}

} // namespace

namespace detail {

char32_t decodeUTF8(const char*& p, const char* end)
{
    const char32_t cp = platform::text::decodeUtf8(p, end);
    return cp == platform::text::kInvalidCodePoint ? kInvalidCodePoint : cp;
}

void appendCodePoint(std::string& target, char32_t cp) { platform::text::appendUtf8(target, cp); }

} // namespace detail

std::string makeString(const char* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return {};
    return std::string(bytes, length);
}

std::string& assignString(std::string& target, const char* bytes, std::size_t length)
{
    if (bytes == nullptr)
        target.clear();
    else
        target.assign(bytes, length);
    return target;
}

std::string makeValidUTF8String(const char* bytes, std::size_t length)
{
    std::string out;
    if (bytes != nullptr) {
        out.reserve(length);
        appendValidUTF8(out, bytes, bytes + length);
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) noexcept
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end)
        if (detail::decodeUTF8(p, end) == detail::kInvalidCodePoint)
            return false;
    return true;
}

std::size_t cutUTF8Length(std::string_view text, std::size_t limit) noexcept
{
    if (text.size() <= limit)
        return text.size();
    // Step back over the continuation bytes of the character the limit
    // falls in.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    return end;
}

std::string cutUTF8(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, cutUTF8Length(text, limit)));
}

std::u16string toWideString(const char* begin, const char* end)
{
    std::u16string out;
    if (begin == nullptr || end <= begin)
        return out;
    out.reserve(static_cast<std::size_t>(end - begin));
    while (begin < end) {
        const char32_t cp = detail::decodeUTF8(begin, end);
        if (cp != detail::kInvalidCodePoint)
            platform::text::appendUtf16(out, cp);
    }
    return out;
}

std::u16string toWideString(const std::string& utf8)
{
    return toWideString(utf8.data(), utf8.data() + utf8.size());
}

std::string toUTF8String(const char16_t* utf16, std::size_t count)
{
    std::string out;
    if (utf16 != nullptr) {
        out.reserve(count);
        walkUTF16(utf16, utf16 + count, [&](char32_t cp) { detail::appendCodePoint(out, cp); });
    }
    return out;
}

std::string toUTF8String(const std::u16string& utf16)
{
    return toUTF8String(utf16.data(), utf16.size());
}

std::string toUTF8String(const char32_t* utf32, std::size_t count)
{
    std::string out;
    if (utf32 == nullptr)
        return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t cp = utf32[i];
        if (cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
            detail::appendCodePoint(out, cp);
    }
    return out;
}

std::string toUTF8String(const std::u32string& utf32)
{
    return toUTF8String(utf32.data(), utf32.size());
}

void appendUTF8(std::string& target, const char* bytes, std::ptrdiff_t length)
{
    if (bytes == nullptr || length == 0)
        return;
    if (length < 0) {
        target.append(bytes);
        return;
    }
    appendValidUTF8(target, bytes, bytes + length);
}

void appendWide(std::string& target, const char16_t* utf16, std::ptrdiff_t count)
{
    if (utf16 == nullptr || count == 0)
        return;
    std::size_t n = 0;
    if (count < 0)
        n = std::char_traits<char16_t>::length(utf16);
    else
        n = static_cast<std::size_t>(count);
    walkUTF16(utf16, utf16 + n, [&](char32_t cp) { detail::appendCodePoint(target, cp); });
}

std::string makeStringFromEncoding(const char* bytes, std::size_t length, std::int32_t encoding)
{
    if (bytes == nullptr || length == 0)
        return {};
    if (encoding == kEncodingUTF8Unchecked)
        return std::string(bytes, length);
    if (encoding == kEncodingPercentEscapes)
        return decodePercentEscapes(bytes, length);

    // Every other encoding reads a zero-terminated text, but never past length.
    const char* end = static_cast<const char*>(std::memchr(bytes, 0, length));
    if (end == nullptr)
        end = bytes + length;

    if (const auto* table = codePageTable(encoding)) {
        std::string out;
        out.reserve(static_cast<std::size_t>(end - bytes));
        for (const char* p = bytes; p < end; ++p) {
            const auto b = static_cast<unsigned char>(*p);
            detail::appendCodePoint(out, b < 0x80 ? char32_t(b) : char32_t((*table)[b - 0x80]));
        }
        return out;
    }
    if (encoding == kEncodingUTF7) {
        const std::u16string wide = decodeUTF7(bytes, end);
        return toUTF8String(wide);
    }
    return decodeUTF8Replacing(bytes, end);
}

std::string makeEncodedString(const std::string& utf8, std::int32_t encoding, bool* lossy)
{
    if (lossy != nullptr)
        *lossy = false;
    if (encoding == kEncodingUTF8Unchecked)
        return utf8;

    std::u16string wide = toWideString(utf8);
    // The converter takes a zero-terminated text, so an embedded U+0000 ends it.
    if (const auto zero = wide.find(u'\0'); zero != std::u16string::npos)
        wide.resize(zero);

    if (const auto* table = codePageTable(encoding)) {
        std::string out;
        out.reserve(wide.size());
        bool usedDefault = false;
        walkUTF16(wide.data(), wide.data() + wide.size(), [&](char32_t cp) {
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
                return;
            }
            const auto it = std::find(table->begin(), table->end(), static_cast<char16_t>(cp));
            if (cp < 0x10000 && it != table->end()) {
                out.push_back(static_cast<char>(0x80 + (it - table->begin())));
            } else {
                out.push_back('?');
                usedDefault = true;
            }
        });
        if (lossy != nullptr)
            *lossy = usedDefault;
        return out;
    }
    if (encoding == kEncodingUTF7) {
        std::string out = encodeUTF7(wide);
        // The percent sign passes through unescaped, as readers of these
        // texts expect it.
        replaceAll(out, "+ACU-", "%");
        return out;
    }
    return toUTF8String(wide);
}

} // namespace QV::GP
