#pragma once
// The cursor a program control asks for over itself: the kind is kept on
// the control (Control::cursorKind, what tests and the hint code read) and
// the form's container shows the kind's cursor (app/cursor_kinds.h).
//
// Threads: GUI thread.

#include <cstdint>

namespace QV::QGL {
class Control;
}

// A detached control only keeps the kind.
void showControlCursor(QV::QGL::Control& control, int32_t kind);
