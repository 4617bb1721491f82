#pragma once
// The script language's built-in constant tables, indexed by the symbol id
// that findBuiltInSymbolId (symbol_id_scanner.h) gives a built-in name: the
// 643 integer constant values (ids 0 .. 642, seven of them without a name),
// the two real constants (ids 0 and 1, read for names beginning with "~"),
// and the map from a script engine-parameter number (an $ENGINE_PAR_ value)
// to the engine's parameter tag.
//
// Lifecycle: zero and empty until initBuiltInConstantTables runs once at
// application start, before any script is compiled; read-only afterwards.
// Threads: filled on the main thread, then read from any thread without
// locks.

#include <cstdint>

inline constexpr int32_t kBuiltInConstantCount = 643;
inline constexpr int32_t kBuiltInRealConstantCount = 2;

// Fills the three tables (again, when called again: the same values) and
// installs the library of built-in variables and value functions.
void initBuiltInConstantTables();

// The integer constant's value; `symbolId` 0 .. 642 (others give 0).
int32_t builtInConstantValue(int32_t symbolId) noexcept;
// The real constant's value; `symbolId` 0 (pi) or 1 (e), others give 0.
double builtInRealConstantValue(int32_t symbolId) noexcept;
// The engine parameter tag of a script engine-parameter number: true and
// `tag` set, or false (tag unchanged) when the number has no translation.
bool engineParameterTag(int32_t number, int32_t& tag) noexcept;
// The number of entries of the translation map (271 once filled).
int32_t engineParameterMapSize() noexcept;

// The script's numbering of an engine effect class (insert and send effect
// types) and of an engine filter type; 0 for a code without a script
// constant.
int32_t effectTypeToScript(int32_t engineType) noexcept;
int32_t filterTypeToScript(int32_t engineType) noexcept;
