#pragma once
// The messages of the GUI thread's queue.
//
// Messages keep the numbers and the (window, id, wParam, lParam) shape of the
// desktop system the window layer was designed on, so the layer's rules
// about which messages start a timer pass, what a posted command carries or
// when the loop ends hold unchanged. Only the messages this platform layer
// produces or the window layer reads are named here.

#include <cstdint>

namespace platform::window {

// A native window: a number the window system hands out, 0 for none. Handles
// are never reused while the process runs, so a stale one finds nothing.
enum class WindowHandle : std::uintptr_t {};
inline constexpr WindowHandle kNoWindow{};

struct Message {
    WindowHandle window = kNoWindow; // kNoWindow: a message for the thread itself
    std::uint32_t id = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A window's procedure: called on the GUI thread for every message
// dispatched or sent to the window; its answer goes back to a sender.
using WindowProc = std::intptr_t (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

// A thread timer's procedure: called by dispatchMessage for the timer's
// WM_TIMER with the timer's id and the queue's time in milliseconds.
using TimerProc = void (*)(WindowHandle window, std::uint32_t message, std::uintptr_t timerId,
                           std::uint32_t timeMilliseconds);

// Message numbers.
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_NCDESTROY = 0x0082;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;

// The lParam of a key message: repeat count in bits 0-15, scan code in bits
// 16-23, the extended-key flag in bit 24, the previous key state in bit 30
// and the transition state (1 for a release) in bit 31.
inline constexpr std::intptr_t makeKeyLParam(std::uint32_t scanCode, bool extended, bool release) noexcept
{
    std::uint32_t bits = 1u | ((scanCode & 0xFFu) << 16) | (extended ? 1u << 24 : 0u);
    if (release)
        bits |= (1u << 30) | (1u << 31);
    return static_cast<std::intptr_t>(bits);
}

} // namespace platform::window
