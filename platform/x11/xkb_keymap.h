#pragma once
// A keyboard layout from xkbcommon: either the one an X server uses or one
// compiled from rule names ("evdev", "pc105", "de"), which needs no display.
//
// Key positions: xkb names every physical key ("AD01" is the key right of
// Tab, "KP7" the keypad's 7). A fixed table gives, for each name, the virtual
// key, set-1 scan code and extended flag a PC keyboard reports at that
// position; keypad keys report another virtual key while Num Lock is off
// (KP7 reports VK_HOME). The characters come from the layout: the first
// level of the key in the current layout group.
//
// Threads: one thread at a time (the GUI thread).

#include "platform/window/keyboard_layout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct xkb_context;
struct xkb_keymap;

namespace platform::x11 {

struct KeyPosition {
    std::uint32_t virtualKey = 0;
    std::uint32_t scanCode = 0;
    bool extended = false;
};

class XkbKeymap final : public platform::window::KeyboardLayout {
public:
    ~XkbKeymap() override;
    XkbKeymap(const XkbKeymap&) = delete;
    XkbKeymap& operator=(const XkbKeymap&) = delete;

    // Compiles a keymap from rule names (null or empty: the library's
    // defaults). Null when the names do not compile (an unknown layout) or
    // the keyboard data is missing.
    static std::unique_ptr<XkbKeymap> fromNames(const char* rules, const char* model, const char* layout,
                                                const char* variant = nullptr, const char* options = nullptr);
    // The keymap of the core keyboard of an X connection given as its XCB
    // connection; null when the server has no usable keyboard extension.
    static std::unique_ptr<XkbKeymap> fromXcbConnection(void* xcbConnection);

    // The xkb key code (evdev code + 8 under the evdev rules) of a key name
    // ("AD01", without angle brackets); 0 when the keymap has no such key.
    std::uint32_t keycodeOf(std::string_view keyName) const;
    // Where a key code sits on a PC keyboard; nothing for keys that have no
    // place there (media keys, unnamed codes).
    std::optional<KeyPosition> positionOf(std::uint32_t keycode, bool numLockOn) const;

    // The layout group whose characters keys type (0 first). A group the
    // keymap lacks types the characters of group 0.
    void setLayoutIndex(std::uint32_t index) noexcept { layoutIndex_ = index; }
    std::uint32_t layoutIndex() const noexcept { return layoutIndex_; }

    std::uint32_t scanCodeOf(std::uint32_t virtualKey) const override;
    int toUnicode(std::uint32_t virtualKey, std::uint32_t scanCode, char32_t* out,
                  std::size_t capacity) const override;

private:
    XkbKeymap(xkb_context* context, xkb_keymap* keymap) noexcept : context_(context), keymap_(keymap) {}

    xkb_context* context_;
    xkb_keymap* keymap_;
    std::uint32_t layoutIndex_ = 0;
};

} // namespace platform::x11
