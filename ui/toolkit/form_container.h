#pragma once
// What holds forms: a window's form manager, or a sub-form control that
// embeds a form in another form. A form tells its container what the
// container must act on (repaints, moves, capture, the keyboard, the
// cursor) and asks it for what lies beyond the form (window coordinates,
// the window frame).
//
// Threads: GUI thread.

#include "varave/gp/region.h"

#include "platform/window/cursors.h"

#include <cstdint>

namespace QV::QGL {

class Control;
class Form;
class Frame;

class FormContainer {
public:
    virtual ~FormContainer() = default;

    // The forms held, in drawing order (the last on top).
    virtual int32_t formCount() const = 0;
    // Null for an index out of range.
    virtual Form* formAt(int32_t index) const = 0;

    // The window frame that shows the forms; null while there is none.
    virtual Frame* hostingFrame() const = 0;
    // Moves a point from the container's coordinates (where the form's
    // position is given) into the window's client coordinates.
    virtual void containerToWindow(int32_t& x, int32_t& y) const = 0;

    // The form asks for a cursor over it: the container remembers the form
    // and makes its window show the cursor.
    virtual void setFormCursor(Form& form, platform::window::CursorHandle cursor) = 0;
    // One of the form's controls took (true) or gave back the mouse.
    virtual void formCaptureChanged(Form& form, bool captured) = 0;
    // One of the form's controls took (true) or gave back the keyboard.
    virtual void formKeyboardChanged(Form& form, bool held) = 0;
    // Something of the form needs repainting.
    virtual void formInvalidated(Form& form) = 0;
    // The form moved, changed size or was shown or hidden; `old` is the
    // area it covered before, in container coordinates.
    virtual void formGeometryChanged(Form& form, const QV::GP::Rect& old) = 0;
    // A control of the form (or of a form embedded deeper) was detached or
    // is being deleted: forget every pointer to it.
    virtual void controlDetached(Control& control) = 0;
    // The form is being deleted: forget it.
    virtual void formDestroyed(Form& form) = 0;
};

} // namespace QV::QGL
