/*
 * Stores the kind on the control first, then shows its cursor through the form when attached.
 */
#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"

void showControlCursor(QV::QGL::Control& control, int32_t kind)
{
    control.setCursorKind(kind);
    if (QV::QGL::Form* form = control.form())
        form->setCursor(cursorForKind(kind));
}
