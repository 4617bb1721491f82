/*
 * Counts the seven-bit groups a value needs, then writes them from the top group down: 200 needs
 * two and gives 0x81, 0x48.
 */
#include "midi_variable_length.h"

int32_t encodeVariableLength(uint8_t buffer[4], uint32_t value) noexcept
{
    for (int32_t i = 0; i < 4; ++i)
        buffer[i] = 0;
    if (value >= 0x10000000u)
        return 0;
    int32_t count = 1;
    while (count < 4 && value >= (1u << (7 * count)))
        ++count;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t group = (value >> (7 * (count - 1 - i))) & 0x7Fu;
        buffer[i] = uint8_t(group | (i + 1 < count ? 0x80u : 0u));
    }
    return count;
}
