#pragma once
// The state of the keys and pointer buttons.
//
// Answers have the key-state shape: bit 15 (0x8000) set while the key or
// button is held, bit 0 set while a lock key (Caps Lock, Num Lock) is on.
// The left and right Windows keys answer VK_LWIN and VK_RWIN; the generic
// VK_SHIFT, VK_CONTROL and VK_MENU answer for either side.
//
// Threads: GUI thread.

#include <cstdint>

namespace platform::window {

class KeyState {
public:
    virtual ~KeyState() = default;
    // The state as the GUI thread's input has seen it so far.
    virtual std::uint16_t getKeyState(std::uint32_t virtualKey) = 0;
    // The state of the device right now.
    virtual std::uint16_t getAsyncKeyState(std::uint32_t virtualKey) = 0;
};

inline constexpr std::uint16_t kKeyHeld = 0x8000;
inline constexpr std::uint16_t kKeyToggled = 0x0001;

} // namespace platform::window
