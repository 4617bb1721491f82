/*
 * Turns the text of quoted strings into bytes and collects them in one buffer, which keeps its
 * grown capacity from string to string and across resets.
 */
#include "engine/patchio/textpatch/patch_parser_base.h"

#include <cstring>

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
    // Comparing lengths first keeps memcmp inside the caller's text, which need not end in a NUL.
    for (const Named& named : kNamed)
        if (length == std::strlen(named.text) && std::memcmp(text, named.text, length) == 0)
            return static_cast<unsigned char>(named.byte);
    // Exactly three digits are needed: "&#065;" gives 65 and "&#300;" gives 44, but "&#65;" gives
    // -1.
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

void BPatchParserBase::appendString(const char* bytes, std::size_t count)
{
    if (stringTooLong_)
        return;
    // Subtracting cannot wrap, because stringLength_ stays at or below the limit; adding a huge
    // count could.
    if (count > kMaxStringBytes - stringLength_) {
        stringTooLong_ = true;
        return;
    }
    // One byte stays free for the terminating NUL.
    if (stringLength_ + count + 1 > stringBuffer_.size()) {
        std::size_t capacity = stringBuffer_.size();
        // With 200 bytes held, 100 more need 301, so 256 becomes 512.
        while (stringLength_ + count + 1 > capacity)
            capacity *= 2;
        stringBuffer_.resize(capacity);
    }
    std::memcpy(stringBuffer_.data() + stringLength_, bytes, count);
    stringLength_ += count;
}
