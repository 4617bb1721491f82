/*
 * Adds cursor changes around the base value edit's event handling: before it for idle moves, after
 * it for left releases.
 */
#include "ui/controls/cursor_shape_value_edit.h"

#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <new>

QV::QGL::Control* CursorShapeValueEdit::create()
{
    return new (std::nothrow) CursorShapeValueEdit;
}

bool CursorShapeValueEdit::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseMoveEvent && editState() == kIdle)
        showControlCursor(*this, kIdleCursor);
    const bool handled = ParameterValueEdit::handleEvent(code, data);
    // The base has already dealt with the release here, so the arrow is set last; the base's own
    // result is still returned.
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left && mouse.action == QV::UIA::kMouseRelease)
            showControlCursor(*this, kArrowCursor);
    }
    return handled;
}
