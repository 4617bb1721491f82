#pragma once
// The script-control tags: the knobs, sliders, switches and XY pads that the
// scripts of script slots 0..4 declare can be read, written and automated
// like engine parameters through four banks of tags above the raw tags.
// Knob, slider, switch or pad c of script slot s has the tag
// bank start + 256 * s + c (c 0..255, s 0..4):
//
//   551..1830   knobs     (control kind 1)
//   1833..3112  sliders   (control kind 7)
//   3115..4394  switches  (control kind 10)
//   4397..5676  XY pads   (control kind 11)
//
// Threads: any; these functions are pure, allocate nothing and are safe on
// the audio thread.

#include "engine/script/script_control_lists.h"

#include <cstdint>

constexpr int32_t kScriptKnobTagBase = 551;
constexpr int32_t kScriptSliderTagBase = 1833;
constexpr int32_t kScriptSwitchTagBase = 3115;
constexpr int32_t kScriptXYTagBase = 4397;
// Script slots reachable through tags, and controls per slot and kind.
constexpr int32_t kScriptSlotCount = 5;
constexpr int32_t kScriptControlsPerSlot = 256;
// Tags of one bank: 5 slots of 256 controls.
constexpr int32_t kScriptTagBankSize = kScriptSlotCount * kScriptControlsPerSlot;

// Splits a tag into its script slot (0..4), control kind (1, 7, 10 or 11)
// and control number (0..255). All three outputs are set to -1 first;
// returns false, leaving them at -1, for a tag outside the four banks
// (1831, 1832, 3113, 3114, 4395 and 4396 lie between banks).
bool decodeScriptControlTag(int32_t tag, int32_t& scriptSlot, int32_t& kind,
                            int32_t& controlNumber) noexcept;

// The control row of a tag of one bank for script slot `column`:
// tag - bank start - 256 * column when the tag lies in the bank and column is
// 0..4 (negative when the tag belongs to a lower slot, 256 or more when to a
// higher one); 0 for a tag in the bank with any other column; -1 for a tag
// outside the bank.
int32_t scriptKnobTagRow(int32_t tag, int32_t column) noexcept;
int32_t scriptSliderTagRow(int32_t tag, int32_t column) noexcept;
int32_t scriptSwitchTagRow(int32_t tag, int32_t column) noexcept;
int32_t scriptXYTagRow(int32_t tag, int32_t column) noexcept;

// Whether the script built-in set_engine_par takes this note value:
// 0..22 except 1, 2, 3, 4, 11 and 14.
bool isAcceptedNoteValue(int32_t value) noexcept;
