#pragma once
// Key codes: how keys travel through the user interface.
//
// A key code is one int32: the key in bits 0-16 and the modifier keys held
// above it. Printable keys are their upper-case character ('A' 65, '1' 49);
// the special keys have the small codes below; F1 to F12 are 0x10001 to
// 0x1000C. A code whose key part is 0 holds modifiers only.

#include <cstdint>

namespace QV::UIA {

struct KeyCode {
    static constexpr int32_t Esc = 1;
    static constexpr int32_t BkSp = 2;
    static constexpr int32_t Tab = 3;
    static constexpr int32_t CapsLock = 4;
    static constexpr int32_t Enter = 5;
    static constexpr int32_t Shift = 6;
    static constexpr int32_t Ctrl = 7;
    static constexpr int32_t Ins = 8;
    static constexpr int32_t Del = 9;
    static constexpr int32_t Home = 10;
    static constexpr int32_t End = 11;
    static constexpr int32_t PgUp = 12;
    static constexpr int32_t PgDn = 13;
    static constexpr int32_t Up = 14;
    static constexpr int32_t Down = 15;
    static constexpr int32_t Left = 16;
    static constexpr int32_t Right = 17;
    static constexpr int32_t NumLock = 18;
    static constexpr int32_t Space = 32;
    static constexpr int32_t F1 = 0x10001; // F2 to F12 follow: F1 + n - 1
    static constexpr int32_t F12 = 0x1000C;

    static constexpr int32_t KeyMask = 0x1FFFF;
    static constexpr int32_t ModShift = 0x10000000;
    static constexpr int32_t ModCtrl = 0x20000000;
    static constexpr int32_t ModAlt = 0x40000000;
    static constexpr int32_t ModWin = 0x01000000;
    static constexpr int32_t ModCapsLock = 0x02000000; // the lock is on
    static constexpr int32_t ModNum = 0x00800000;      // the key lies on the numeric keypad
};

// The pointer buttons held (getMouseButtonState).
struct MouseButton {
    static constexpr int32_t Left = 1;
    static constexpr int32_t Right = 2;
    static constexpr int32_t Middle = 4;
};

} // namespace QV::UIA
