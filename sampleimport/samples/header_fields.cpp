#include "sampleimport/samples/header_fields.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"

#include <utility>

namespace morvex {

int32_t ClassifyHighNibble(uint8_t value)
{
    if (value < 0x40)
        return 1;
    return value < 0x60 ? 2 : 3;
}

void GetEmuLoopPoints(const ByteArray& bytes, int64_t position, int32_t& sampleStart, int32_t& sampleEnd,
                      int32_t& loopStart, int32_t& loopEnd)
{
    const int64_t base = GetStringFromByteArray(bytes, position, 4) == u"E3S1" ? position : position - 9;
    const int32_t nibble = GetIntelBytes(bytes, base + 68, 1) >> 4;
    bool late = nibble == 4 || nibble == 5;
    if (nibble >= 6)
        late = GetFourIntel(bytes, base + 30) >= GetFourIntel(bytes, base + 34);
    const int64_t first = base + (late ? 34 : 30);
    auto point = [&](int64_t at, int32_t less) {
        return static_cast<int32_t>((static_cast<int64_t>(GetFourIntel(bytes, at)) - 92) / 2 - less);
    };
    sampleStart = point(first, 0);
    sampleEnd = point(first + 8, 3);
    loopStart = point(first + 16, 4);
    loopEnd = point(first + 24, 3);
}

int32_t GetNibbleValue(const ByteArray& bytes, int64_t position)
{
    uint32_t value = 0;
    for (int64_t i = 0; i < 8; ++i) {
        const int64_t at = position + i;
        const uint32_t digit = static_cast<uint32_t>(GetIntelBytes(bytes, at, 1)) & 0x0Fu;
        value = (value << 4) | digit;
    }
    return static_cast<int32_t>(value);
}

void SwapHeaderWords(ByteArray& bytes)
{
    for (uint64_t i = 8; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

} // namespace morvex
