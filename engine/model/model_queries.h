#pragma once
// Small queries and formatters of the object model that the parameter
// layer, the script built-ins and the editor share.
//
// Threads: control thread (the zone query reads the rack without a lock,
// as its callers do).

#include <cstddef>
#include <cstdint>

class BEngine;

// A value with its order of magnitude: from 1,000 up "%5.1fk" of the value
// in thousands, from 1 "%5.1f", below "%5.2f". Writes at most `size` bytes
// (cut, always terminated); answers `text`.
char* formatKiloValue(char* text, size_t size, double value) noexcept;

// The sample format code of a bit depth: 8 → 1 (21 with `alt8`), 16 → 2,
// 24 → 3, 32 → 4 (integer) or 0 (float); -1 for any other depth and for
// floats of another depth than 32.
int32_t sampleFormatCode(int32_t bits, bool isFloat, bool alt8) noexcept;
