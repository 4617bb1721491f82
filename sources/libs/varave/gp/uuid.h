#pragma once
// Random (version 4) UUIDs and their canonical text form.

#include <array>
#include <cstdint>
#include <string>

namespace QV::GP {

// 16 bytes in the order of their text form.
using UUID = std::array<uint8_t, 16>;

// A version 4 UUID (byte 6 high nibble 0100, byte 8 high bits 10) from a
// generator freshly seeded from the system's random source on every call.
// Thread-safe.
UUID generateUUID();

// The 36-character lower-case 8-4-4-4-12 form.
std::string uuidToString(const UUID& uuid);

// Keeps only the hexadecimal digits of the text and reads exactly 32 of them
// as the 16 bytes, so braces, dashes and spaces are accepted anywhere. A null
// text counts as empty. Throws std::invalid_argument with the text
// "input string cannot be interpreted as UUID (must contain exactly 32 hex digits)"
// for any other digit count.
UUID parseUUID(const char* text);
UUID parseUUID(const std::string& text);

} // namespace QV::GP
