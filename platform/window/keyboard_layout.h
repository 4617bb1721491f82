#pragma once
// The current keyboard layout: which character each key position types.
//
// Key positions are named by the virtual key and the set-1 scan code a PC
// keyboard reports for them, whatever the layout (the key right of Tab is
// 'Q' with scan code 16 on every layout); the layout decides the character.
//
// Threads: GUI thread.

#include <cstddef>
#include <cstdint>

namespace platform::window {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The scan code of the key that reports `virtualKey`, 0 when no key does.
    virtual std::uint32_t scanCodeOf(std::uint32_t virtualKey) const = 0;

    // What the key types with no modifier held and no dead key pending: the
    // character of its first level in the current layout. Writes at most
    // `capacity` characters and answers how many; 0 for a key that types
    // nothing (modifiers, dead keys, function keys).
    virtual int toUnicode(std::uint32_t virtualKey, std::uint32_t scanCode, char32_t* out,
                          std::size_t capacity) const = 0;
};

} // namespace platform::window
