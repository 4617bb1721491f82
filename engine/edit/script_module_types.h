#pragma once
// The scripts' numbering of effect classes, filter types and modulator
// sub-types, as "set_engine_par()" passes them to the engine when a script
// changes the type of a module (BEngine::setModuleTypeFromScript). Scripts
// have their own constants, kept stable while the engine's class codes grew;
// these translate them. A constant without a translation gives 0 (no
// effect, no filter type, no sub-type).

#include <cstdint>

// The effect class code of a script effect constant.
int32_t scriptEffectTypeToClass(int32_t constant) noexcept;
// The filter type code of a script filter constant.
int32_t scriptFilterTypeToCode(int32_t constant) noexcept;
// The modulator sub-type of a script constant: 1 .. 6 as they are.
int32_t scriptModulatorSubtype(int32_t constant) noexcept;

// The engine parameter tags "set_engine_par()" hands to the module type
// change instead of the parameter setter.
namespace ScriptModuleTag {
inline constexpr int32_t kInsertEffectType = 429;
inline constexpr int32_t kFilterType = 430;
inline constexpr int32_t kSendEffectType = 486;
inline constexpr int32_t kModulatorSubtype = 507;
} // namespace ScriptModuleTag
