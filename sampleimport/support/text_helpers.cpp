#include "sampleimport/support/text_helpers.h"

#include "sampleimport/support/code_page.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace morvex {

namespace {

int32_t lengthOf(const std::u16string& text)
{
    return static_cast<int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<int32_t>::max()));
}

char16_t lowerAscii(char16_t u) { return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u; }
char16_t upperAscii(char16_t u) { return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 32) : u; }

std::u16string fromAscii(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The C library's integer reading of a text: white space, an optional sign,
// then digits up to the first other unit; saturated to 32 bits.
int32_t integerValue(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t { std::numeric_limits<int32_t>::max() } + 1)
            value = int64_t { std::numeric_limits<int32_t>::max() } + 1;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

int32_t StrLen(const std::u16string& text) { return lengthOf(text); }

int32_t InStr(const std::u16string& text, const std::u16string& search) { return InStrFrom(1, text, search); }

int32_t InStr(const std::u16string& text, const char* search)
{
    if (!search)
        return 0;
    return InStr(text, AnsiToWide(search));
}

int32_t InStrFrom(int32_t start, const std::u16string& text, const std::u16string& search)
{
    if (start < 1 || static_cast<std::size_t>(start) > text.size() + 1)
        return 0;
    const std::size_t found = text.find(search, static_cast<std::size_t>(start) - 1);
    return found == std::u16string::npos ? 0 : static_cast<int32_t>(found) + 1;
}

int32_t InStrLast(const std::u16string& text, const std::u16string& search)
{
    if (search.empty())
        return lengthOf(text);
    const std::size_t found = text.rfind(search);
    return found == std::u16string::npos ? 0 : static_cast<int32_t>(found) + 1;
}

std::u16string LeftStr(const std::u16string& text, int32_t n)
{
    if (n <= 0)
        return {};
    return text.substr(0, static_cast<std::size_t>(n));
}

std::u16string RightStr(const std::u16string& text, int32_t n)
{
    if (n <= 0)
        return {};
    if (static_cast<std::size_t>(n) >= text.size())
        return text;
    return text.substr(text.size() - static_cast<std::size_t>(n));
}

std::u16string MidStr(const std::u16string& text, int32_t start, int32_t n)
{
    if (n <= 0)
        return {};
    if (static_cast<std::size_t>(n) >= text.size())
        return text;
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size())
        return {};
    return text.substr(from, static_cast<std::size_t>(n));
}

std::u16string OverwriteStr(const std::u16string& text, int32_t position, const std::u16string& replacement)
{
    std::u16string out = text;
    if (position < 1 || static_cast<std::size_t>(position) > text.size())
        return out;
    const std::size_t from = static_cast<std::size_t>(position) - 1;
    const std::size_t count = std::min(replacement.size(), text.size() - from);
    out.replace(from, count, replacement, 0, count);
    return out;
}

std::u16string SpaceStr(int32_t n) { return n > 0 ? std::u16string(static_cast<std::size_t>(n), u' ') : u""; }

std::u16string ChrStr(int32_t code) { return std::u16string(1, static_cast<char16_t>(code & 0xFFFF)); }

std::u16string CrStr() { return u"\r"; }

std::u16string LfStr() { return u"\n"; }

int32_t AscLow7(const std::u16string& text) { return text.empty() ? 0 : text[0] & 0x7F; }

std::u16string ChannelSuffix(int32_t channel)
{
    if (channel == 0)
        return u"-L";
    if (channel == 1)
        return u"-R";
    return {};
}

std::u16string QuoteStr(const std::u16string& text) { return u"\"" + text + u"\""; }

std::u16string BraceStr(const std::u16string& text) { return u"{" + text + u"}"; }

std::u16string LCaseStr(const std::u16string& text)
{
    std::u16string out = text;
    for (char16_t& u : out)
        u = lowerAscii(u);
    return out;
}

std::u16string UCaseStr(const std::u16string& text)
{
    std::u16string out = text;
    for (char16_t& u : out)
        u = upperAscii(u);
    return out;
}

std::u16string RTrimStr(const std::u16string& text)
{
    const std::size_t last = text.find_last_not_of(u' ');
    return last == std::u16string::npos ? std::u16string() : text.substr(0, last + 1);
}

std::u16string LTrimStr(const std::u16string& text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    return first == std::u16string::npos ? std::u16string() : text.substr(first);
}

std::u16string TrimChars(const std::u16string& text, const std::u16string& set)
{
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::u16string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::u16string TrimControlChars(const std::u16string& text)
{
    std::u16string out = text;
    for (char16_t unit = 1; unit <= 32; ++unit)
        out = TrimChars(out, std::u16string(1, unit));
    return out;
}

std::u16string IntToStr(int32_t value) { return fromAscii(std::to_string(value)); }

std::u16string ByteToStr(uint8_t value) { return fromAscii(std::to_string(value)); }

std::u16string FloatToStr(double value)
{
    // Large enough for the fixed form of the largest double.
    char digits[std::numeric_limits<double>::max_exponent10 + 32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    return AnsiToWide(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

double ValDouble(const std::u16string& text)
{
    const std::u16string trimmed = TrimControlChars(text);
    const std::size_t dot = trimmed.find(u'.');
    if (dot == std::u16string::npos)
        return integerValue(trimmed);
    const std::u16string before = trimmed.substr(0, dot);
    const std::u16string fraction = trimmed.substr(dot + 1, 9);
    double scale = 1.0;
    for (std::size_t i = 0; i < std::max<std::size_t>(fraction.size(), 1); ++i)
        scale *= 10.0;
    const double part = integerValue(fraction) / scale;
    const double whole = integerValue(before);
    return !before.empty() && before[0] == u'-' ? whole - part : whole + part;
}

int32_t ValInt(const std::u16string& text)
{
    const double value = ValDouble(text);
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

float ValFloat(const std::u16string& text) { return static_cast<float>(ValDouble(text)); }

std::u16string WidenText(const char* text)
{
    std::u16string out;
    if (!text)
        return out;
    for (; *text; ++text)
        out.push_back(static_cast<unsigned char>(*text));
    return out;
}

std::string NarrowText(const std::u16string& text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}

void CopyStrToBytes(unsigned char* field, const std::u16string& text, int32_t length)
{
    if (!field || length < 1)
        return;
    const std::string bytes = NarrowText(text);
    const std::size_t n = static_cast<std::size_t>(length);
    const std::size_t copied = std::min(n, bytes.size());
    std::memcpy(field, bytes.data(), copied);
    std::memset(field + copied, 0, n - copied);
}

uint32_t TextChecksum(const std::u16string& text)
{
    uint32_t sum = 0;
    uint32_t weight = 1;
    for (char16_t unit : text) {
        const auto byte = static_cast<int8_t>(unit & 0xFF);
        sum += static_cast<uint32_t>(static_cast<int32_t>(byte)) * weight;
        if (sum >= 0x80000000u)
            sum = 0;
        weight = weight == 32 ? 1 : weight + 1;
    }
    return sum;
}

} // namespace morvex
