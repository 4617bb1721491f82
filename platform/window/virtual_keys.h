/*
 * Gives names to key numbers as typed compile-time constants, inline so that many sources can
 * include them without duplicate definitions. The values form one flat code space shared by mouse
 * buttons, control keys, the numeric pad and punctuation.
 */
#pragma once
// Virtual-key codes: the numbers the key messages and the key-state queries
// carry, as the window layer's key tables expect them. Letters and digits
// are their upper-case ASCII codes ('A' 0x41, '0' 0x30).

#include <cstdint>

namespace platform::window {

inline constexpr std::uint32_t VK_LBUTTON = 0x01;
inline constexpr std::uint32_t VK_RBUTTON = 0x02;
inline constexpr std::uint32_t VK_MBUTTON = 0x04;
inline constexpr std::uint32_t VK_BACK = 0x08;
inline constexpr std::uint32_t VK_TAB = 0x09;
inline constexpr std::uint32_t VK_CLEAR = 0x0C;
inline constexpr std::uint32_t VK_RETURN = 0x0D;
inline constexpr std::uint32_t VK_SHIFT = 0x10;
inline constexpr std::uint32_t VK_CONTROL = 0x11;
inline constexpr std::uint32_t VK_MENU = 0x12; // Alt
inline constexpr std::uint32_t VK_PAUSE = 0x13;
inline constexpr std::uint32_t VK_CAPITAL = 0x14;
inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
inline constexpr std::uint32_t VK_SPACE = 0x20;
// From here to VK_DOWN the codes run without a gap. They overlap printable ASCII: VK_LEFT is 0x25,
// the code of '%', so a key code must not be read as a typed character.
inline constexpr std::uint32_t VK_PRIOR = 0x21;
inline constexpr std::uint32_t VK_NEXT = 0x22;
inline constexpr std::uint32_t VK_END = 0x23;
inline constexpr std::uint32_t VK_HOME = 0x24;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;
inline constexpr std::uint32_t VK_SNAPSHOT = 0x2C;
inline constexpr std::uint32_t VK_INSERT = 0x2D;
inline constexpr std::uint32_t VK_DELETE = 0x2E;
inline constexpr std::uint32_t VK_LWIN = 0x5B;
inline constexpr std::uint32_t VK_RWIN = 0x5C;
inline constexpr std::uint32_t VK_APPS = 0x5D;
// Only the ends of the digit run are named. A pad digit is VK_NUMPAD0 plus its value: 5 gives
// 0x65, 9 gives 0x69.
inline constexpr std::uint32_t VK_NUMPAD0 = 0x60;
inline constexpr std::uint32_t VK_NUMPAD9 = 0x69;
inline constexpr std::uint32_t VK_MULTIPLY = 0x6A;
inline constexpr std::uint32_t VK_ADD = 0x6B;
inline constexpr std::uint32_t VK_SUBTRACT = 0x6D;
inline constexpr std::uint32_t VK_DECIMAL = 0x6E;
inline constexpr std::uint32_t VK_DIVIDE = 0x6F;
// Function keys count up from here: key n is VK_F1 + n - 1, so F5 is 0x74 and F12 is 0x70 + 11 =
// 0x7B.
inline constexpr std::uint32_t VK_F1 = 0x70;
inline constexpr std::uint32_t VK_F10 = 0x79;
inline constexpr std::uint32_t VK_F12 = 0x7B;
inline constexpr std::uint32_t VK_NUMLOCK = 0x90;
inline constexpr std::uint32_t VK_SCROLL = 0x91;
// What the OEM keys type depends on the keyboard layout.
inline constexpr std::uint32_t VK_OEM_1 = 0xBA;      // US ;:
inline constexpr std::uint32_t VK_OEM_PLUS = 0xBB;   // US =+
inline constexpr std::uint32_t VK_OEM_COMMA = 0xBC;
inline constexpr std::uint32_t VK_OEM_MINUS = 0xBD;
inline constexpr std::uint32_t VK_OEM_PERIOD = 0xBE;
inline constexpr std::uint32_t VK_OEM_2 = 0xBF;      // US /?
inline constexpr std::uint32_t VK_OEM_3 = 0xC0;      // US `~
// Not consecutive with VK_OEM_3: the codes jump from 0xC0 to 0xDB, so a range test over the OEM
// keys would take in unrelated values.
inline constexpr std::uint32_t VK_OEM_4 = 0xDB;      // US [{
inline constexpr std::uint32_t VK_OEM_5 = 0xDC;      // US \|
inline constexpr std::uint32_t VK_OEM_6 = 0xDD;      // US ]}
inline constexpr std::uint32_t VK_OEM_7 = 0xDE;      // US '"
inline constexpr std::uint32_t VK_OEM_102 = 0xE2;    // the extra key beside left Shift

} // namespace platform::window
