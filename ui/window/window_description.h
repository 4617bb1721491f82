#pragma once
// What a window (or dialog) is opened from: which of its fields are given,
// its style bits, rectangle, title, background and owner.
//
// Threads: GUI thread.

#include "varave/gp/region.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace QV::UIA {

class WindowBase;

struct WindowDescription {
    // Flags: which fields are given.
    static constexpr uint32_t kSizeGiven = 0x1;
    static constexpr uint32_t kPositionGiven = 0x2;
    static constexpr uint32_t kClientSize = 0x4;   // the size is the client area's
    static constexpr uint32_t kClientOrigin = 0x8; // the position is the client area's
    static constexpr uint32_t kTitleGiven = 0x10;
    static constexpr uint32_t kBackgroundGiven = 0x20;
    static constexpr uint32_t kOwnerGiven = 0x40;
    // Style bits.
    static constexpr uint32_t kFixedFrame = 0x1;
    static constexpr uint32_t kResizable = 0x2;
    static constexpr uint32_t kNoCaption = 0x8;
    static constexpr uint32_t kSystemMenu = 0x10; // dialogs
    static constexpr uint32_t kNoSystemMenu = 0x20;
    static constexpr uint32_t kFrameless = 0x80;
    static constexpr uint32_t kTopmost = 0x100;
    static constexpr uint32_t kTopmostToo = 0x2000;
    static constexpr uint32_t kNeverActivated = 0x200;
    static constexpr uint32_t kAcceptsDrops = 0x400;
    static constexpr uint32_t kLayered = 0x1000;
    static constexpr uint32_t kDeferredErase = 0x4000;
    static constexpr uint32_t kZoomItem = 0x20000;
    static constexpr uint32_t kToolbarItem = 0x40000;

    uint32_t flags = 0;
    uint32_t style = 0;
    // Pixels: screen for top-level windows, the parent's client area for
    // child windows.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    std::vector<char> title; // UTF-8 with its terminator
    uint32_t background = 0; // 0x00BBGGRR; 0 = the system window colour
    WindowBase* owner = nullptr;

    // Copies the text with its terminator and sets kTitleGiven.
    void setTitle(std::string_view text);
    // The title without its terminator (empty when none).
    std::string_view titleText() const noexcept;
};

} // namespace QV::UIA
