#include "engine/patchio/textpatch/patch_parser_base.h"

#include <cctype>
#include <cstring>
#include <limits>

BPatchParserBase::BPatchParserBase() : stringBuffer_(kInitialStringCapacity) {}

void BPatchParserBase::resetBase() noexcept
{
    line_ = 1;
    stringLength_ = 0;
    stringTooLong_ = false;
}

int32_t BPatchParserBase::entityByte(const char* text, std::size_t length) noexcept
{
    struct Named {
        const char* text;
        char byte;
    };
    static constexpr Named kNamed[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}};
    for (const Named& named : kNamed)
        if (length == std::strlen(named.text) && std::memcmp(text, named.text, length) == 0)
            return static_cast<unsigned char>(named.byte);
    if (length == 6 && text[0] == '&' && text[1] == '#' && text[5] == ';') {
        int32_t value = 0;
        for (std::size_t i = 2; i < 5; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value % 256;
    }
    return -1;
}

int32_t BPatchParserBase::parseIndex(const char* text) noexcept
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Accumulate in 64 bits and stop growing at the limit, so any number of
    // digits saturates instead of wrapping.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= kLimit)
            value = value * 10 + (*text - '0');
    if (negative)
        return value >= kLimit ? std::numeric_limits<int32_t>::min() : int32_t(-value);
    return value >= kLimit ? std::numeric_limits<int32_t>::max() : int32_t(value);
}

bool BPatchParserBase::parseVersion(const char* text, uint16_t& version) noexcept
{
    version = 0;
    if (!text)
        return false;
    // "%hx": optional blanks, an optional "0x", hexadecimal digits; the value
    // is kept modulo 0x10000.
    auto hexPart = [](const char*& p, uint32_t& out) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
            p += 2;
        uint32_t value = 0;
        const char* start = p;
        for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            const char c = *p;
            const uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
            value = (value * 16 + digit) & 0xFFFF;
        }
        out = value;
        return p != start;
    };
    const char* p = text;
    uint32_t major = 0;
    uint32_t minor = 0;
    if (!hexPart(p, major) || *p != '.')
        return false;
    ++p;
    if (!hexPart(p, minor))
        return false;
    version = uint16_t((major * 256 + minor) & 0xFFFF);
    return true;
}

void BPatchParserBase::appendString(const char* bytes, std::size_t count)
{
    if (stringTooLong_)
        return;
    if (count > kMaxStringBytes - stringLength_) {
        stringTooLong_ = true;
        return;
    }
    // One byte stays free for the terminating NUL.
    if (stringLength_ + count + 1 > stringBuffer_.size()) {
        std::size_t capacity = stringBuffer_.size();
        while (stringLength_ + count + 1 > capacity)
            capacity *= 2;
        stringBuffer_.resize(capacity);
    }
    std::memcpy(stringBuffer_.data() + stringLength_, bytes, count);
    stringLength_ += count;
}
