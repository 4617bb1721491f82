#pragma once
// The events windows get from the window procedure, and their records.
//
// Every event is a code and a pointer to its record (0 for events without
// data). Mouse events reach the window alone; key, text, command and menu
// events go on to the application when the window leaves them unhandled.

#include "ui/window/menu.h"

#include <cstdint>

namespace QV::UIA {

// Mouse (window only).
inline constexpr int32_t kMouseButtonEvent = 1000; // MouseButtonEventData
inline constexpr int32_t kMouseDragMoveEvent = 1001; // MouseEventData: moved while captured
inline constexpr int32_t kMouseMoveEvent = 1002;   // MouseEventData
inline constexpr int32_t kMouseWheelEvent = 1003;  // WheelEventData
inline constexpr int32_t kMouseEnterEvent = 1004;  // MouseEventData
inline constexpr int32_t kMouseLeaveEvent = 1005;  // MouseEventData
inline constexpr int32_t kRawMouseEvent = 1006;    // RawMouseEventData
// Keyboard.
inline constexpr int32_t kKeyDownEvent = 1100;          // KeyEventData
inline constexpr int32_t kKeyUpEvent = 1101;            // KeyEventData
inline constexpr int32_t kTextEvent = 1102;             // const char*: one UTF-8 character
inline constexpr int32_t kModifiersChangedEvent = 1103; // ModifiersEventData
inline constexpr int32_t kDeadKeyEvent = 1104;          // const char*: one UTF-8 character
// Menus: kCommandEvent 1200 (int32 command), kMenuItemUpdateEvent 1201 and
// kMenuOpenEvent 1202 (MenuItemRef) are in menu.h.
// Window lifecycle and state.
inline constexpr int32_t kWindowCreatedEvent = 1000000;
inline constexpr int32_t kWindowDestroyedEvent = 1000001;
inline constexpr int32_t kPaintEvent = 1000002;     // DeviceContext*
inline constexpr int32_t kSizeEvent = 1000003;      // int32: 0 restored, 1 maximized, 2 minimized
inline constexpr int32_t kBroughtToTopEvent = 1000004;
inline constexpr int32_t kActivatedEvent = 1000005;
inline constexpr int32_t kDeactivatedEvent = 1000006;
inline constexpr int32_t kCaptureLostEvent = 1000007;
inline constexpr int32_t kFocusGainedEvent = 1000008;
inline constexpr int32_t kFocusLostEvent = 1000009;
inline constexpr int32_t kSizeLimitsEvent = 1000010;   // SizeLimits
inline constexpr int32_t kPreferredSizeEvent = 1000011; // PreferredSize
inline constexpr int32_t kCloseQueryEvent = 1000012;    // uint8_t preset to 1; cleared = refused
inline constexpr int32_t kAboutToShowEvent = 1000013;
inline constexpr int32_t kEscapeQueryEvent = 1000014;   // uint8_t preset to 1 (dialogs)
// To the application.
inline constexpr int32_t kAppActivatedEvent = 10000;
inline constexpr int32_t kAppDeactivatedEvent = 10001;
inline constexpr int32_t kDisplayChangedEvent = 10005;

// Mouse actions.
inline constexpr int32_t kMousePress = 1;
inline constexpr int32_t kMouseRelease = 2;
inline constexpr int32_t kMouseDoubleClick = 3;

// The record of 1000 (and the record drag detection reads from the other
// mouse events, which carry its first three fields).
struct MouseButtonEventData {
    int32_t x = 0; // client pixels
    int32_t y = 0;
    int32_t modifiers = 0; // KeyCode::Mod... bits
    int32_t button = 0;    // MouseButton: 1 left, 2 right, 4 middle
    int32_t action = 0;    // kMousePress, kMouseRelease, kMouseDoubleClick
};
using MouseEvent = MouseButtonEventData;

struct MouseEventData {
    int32_t x = 0;
    int32_t y = 0;
    int32_t modifiers = 0;
};

struct WheelEventData {
    int32_t x = 0;
    int32_t y = 0;
    int32_t modifiers = 0;
    int32_t delta = 0;    // 120 per notch, positive away from the user
    int32_t vertical = 1; // 0 with Shift held
};

struct RawMouseEventData {
    int32_t x = 0; // the last client position seen
    int32_t y = 0;
    int32_t modifiers = 0;
    double dx = 0; // device counts scaled by the mouse speed
    double dy = 0;
};

struct KeyEventData {
    int32_t key = 0;      // key value with keypad and modifier bits
    int32_t scanKey = -1; // the scan-code table's value, -1 for none
    bool firstPress = false; // key-down only: false for auto-repeat
};

struct ModifiersEventData {
    int32_t modifiers = 0;
    int32_t unused = 0;
};

struct SizeLimits {
    int32_t flags = 0; // bit 0 minimum given, bit 1 maximum given
    int32_t minWidth = 0; // client pixels
    int32_t minHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

struct PreferredSize {
    int32_t width = 0; // client pixels
    int32_t height = 0;
};

} // namespace QV::UIA
