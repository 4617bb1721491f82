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

void SetAkaiName(ByteArray& array, int64_t index, const std::u16string& text)
{
    constexpr int64_t kNameLength = 12;
    for (int64_t i = 0; i < kNameLength; ++i) {
        const int64_t at = index + i;
        if (at < 0 || static_cast<uint64_t>(at) >= array.size())
            continue;
        const bool inside = static_cast<uint64_t>(i) < text.size();
        array[static_cast<uint64_t>(at)] = inside ? AsciiToAkaiChar(text[static_cast<size_t>(i)] & 0x7F) : 10;
    }
}

void SetAkaiTune(ByteArray& array, int64_t index, int32_t cents)
{
    SetTwoIntel(array, index, FloatToInt(static_cast<float>(cents) * 2.56f));
}

} // namespace morvex
