#pragma once
// Small queries and formatters of the object model that the parameter
// layer, the script built-ins and the editor share.
//
// Threads: control thread (the zone query reads the rack without a lock,
// as its callers do).

#include <cstddef>
#include <cstdint>

class BEngine;
class BHeapMem;

// A value with its order of magnitude: from 1,000 up "%5.1fk" of the value
// in thousands, from 1 "%5.1f", below "%5.2f". Writes at most `size` bytes
// (cut, always terminated); answers `text`.
char* formatKiloValue(char* text, size_t size, double value) noexcept;

// The sample format code of a bit depth: 8 → 1 (21 with `alt8`), 16 → 2,
// 24 → 3, 32 → 4 (integer) or 0 (float); -1 for any other depth and for
// floats of another depth than 32.
int32_t sampleFormatCode(int32_t bits, bool isFloat, bool alt8) noexcept;

// Whether two values differ by more than a thousandth of their ratio:
// |a + 1e-12| / |b + 1e-12| above 1.001 or below 0.999.
bool valuesDiffer(double a, double b) noexcept;

// The automation parameter slots the browser's automation view lists.
inline constexpr int32_t kAutomationSlotCount = 512;
inline constexpr int32_t automationSlotCount() noexcept { return kAutomationSlotCount; }

// An object that takes part only while its flag is set.
struct BEnabledObjectRecord {
    void* object = nullptr;
    bool enabled = false;
};
// The record's object when it is enabled, else null.
void* enabledObject(const BEnabledObjectRecord& record) noexcept;

// The first 32-bit value of a heap block; 0 for a block without four bytes.
uint32_t firstWordOf(const BHeapMem& block) noexcept;

// a[i] ^= b[i] for the 32 words of two 1,024-bit sets; the sets may
// overlap (each word of b is read before the word of a it may share is
// written).
void xorBits(uint32_t* a, const uint32_t* b) noexcept;
