#pragma once
// The key a dialog's default button answers.

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <cstdint>

namespace QV::UIA {

// A key-down of Return with no Ctrl, Alt or Shift.
inline bool isPlainReturnKeyDown(int32_t code, intptr_t data) noexcept
{
    if (code != kKeyDownEvent || !data)
        return false;
    const int32_t key = reinterpret_cast<const KeyEventData*>(data)->key;
    return (key & KeyCode::KeyMask) == KeyCode::Enter &&
           !(key & (KeyCode::ModCtrl | KeyCode::ModAlt | KeyCode::ModShift));
}

} // namespace QV::UIA
