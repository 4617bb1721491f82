/*
 * Converts between text and Akai character codes one character at a time, and builds the 12-byte
 * name fields from that. Characters outside the set do not survive a round trip: they are stored
 * as code 0, which reads back as the digit 0. The trimmed reader works on the result of the
 * untrimmed one.
 */
#include "sampleimport/samples/akai_text.h"

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

namespace morvex {

uint8_t AsciiToAkaiChar(uint32_t character)
{
    if (character >= 'A' && character <= 'Z')
        return static_cast<uint8_t>(character - 54);
    if (character >= '0' && character <= '9')
        return static_cast<uint8_t>(character - 48);
    switch (character) {
    case ' ': return 10;
    case '#': return 37;
    case '+': return 38;
    case '-': return 39;
    case '.': return 40;
    default: return 0;
    }
}

char16_t AkaiCharToAscii(uint8_t code)
{
    if (code >= 11 && code <= 36)
        return static_cast<char16_t>(code + 54);
    if (code <= 9)
        return static_cast<char16_t>(code + 48);
    switch (code) {
    case 37: return u'#';
    case 38: return u'+';
    case 39: return u'-';
    case 40: return u'.';
    default: return u' ';
    }
}

std::u16string GetAkaiNameUntrimmed(const ByteArray& array, int64_t position)
{
    std::u16string name;
    for (int64_t i = 0; i < 12; ++i) {
        const int64_t at = position + i;
        const bool inside = at >= 0 && static_cast<uint64_t>(at) < array.size();
        name.push_back(inside ? AkaiCharToAscii(array[static_cast<uint64_t>(at)]) : u' ');
    }
    return name;
}

std::u16string GetAkaiName(const ByteArray& array, int64_t position)
{
    std::u16string name = GetAkaiNameUntrimmed(array, position);
    // Stops at the first other character from the end, so spaces inside a name stay; a blank field
    // gives an empty text.
    while (!name.empty() && name.back() == u' ')
        name.pop_back();
    return name;
}

void SetAkaiName(ByteArray& array, int64_t index, const std::u16string& text)
{
    constexpr int64_t kNameLength = 12;
    for (int64_t i = 0; i < kNameLength; ++i) {
        const int64_t at = index + i;
        if (at < 0 || static_cast<uint64_t>(at) >= array.size())
            continue;
        const bool inside = static_cast<uint64_t>(i) < text.size();
        // The mask comes before the lookup, so a character 0xC1 becomes 0x41 and is stored as the
        // letter A, code 11.
        array[static_cast<uint64_t>(at)] = inside ? AsciiToAkaiChar(text[static_cast<size_t>(i)] & 0x7F) : 10;
    }
}

void SetAkaiTune(ByteArray& array, int64_t index, int32_t cents)
{
    // 50 cents gives 128, and 33 cents gives 84.48, stored as 84.
    SetTwoIntel(array, index, FloatToInt(static_cast<float>(cents) * 2.56f));
}

} // namespace morvex
