#pragma once
// The numbers effect slots and filters are stored under. The engine's
// internal effect types and filter types are not what files carry: each has
// a stored code of its own. One table per kind serves both directions, and
// neither direction fails: a value without an entry becomes 0 (no effect, no
// filter).
//
// Threads: any; the tables are constant.

#include <cstddef>
#include <cstdint>

namespace SER {

// Internal effect type -> stored effect code. Types without a parameter
// part (0, 26, 27 and every value outside the table) store 0.
int32_t storedEffectCode(int32_t effectType) noexcept;
// Stored effect code -> internal effect type; 0 for 0 and unknown codes.
int32_t effectTypeFromCode(int32_t code) noexcept;

// In-memory filter type -> stored filter code; 0 outside the table.
int32_t storedFilterCode(int32_t filterType) noexcept;
// Stored filter code -> in-memory filter type; 0 for unknown codes.
int32_t filterTypeFromCode(int32_t code) noexcept;

} // namespace SER
