#pragma once
// The MIDI status values the engine's MIDI input and routing test (the high
// nibble of a channel message), and the engine's fixed-point key unit.

#include <cstdint>

namespace midi_status {
inline constexpr int32_t kNoteOff = 0x80;
inline constexpr int32_t kNoteOn = 0x90;
inline constexpr int32_t kPolyPressure = 0xA0;
inline constexpr int32_t kController = 0xB0;
inline constexpr int32_t kProgramChange = 0xC0;
inline constexpr int32_t kChannelPressure = 0xD0;
inline constexpr int32_t kPitchBend = 0xE0;
} // namespace midi_status

// A key in the event records' fixed-point form: key × 1024.
inline constexpr int32_t kKeyUnits = 1024;
