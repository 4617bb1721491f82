#pragma once
// The Standard MIDI File variable-length quantity, as the MIDI file export
// writes delta times and lengths.

#include <cstdint>

// Clears the four bytes of `buffer`, then writes `value` in 1 to 4 bytes
// (below 0x80, 0x4000, 0x200000, 0x10000000): seven bits per byte, the most
// significant group first, bit 7 set on every byte but the last. A value of
// 0x10000000 or more leaves the buffer cleared. Answers the byte count (0
// for such a value). Any thread.
int32_t encodeVariableLength(uint8_t buffer[4], uint32_t value) noexcept;
