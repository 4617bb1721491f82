#pragma once
// Cursor kinds: the small numbers the program's code names mouse cursors by,
// and the one table that turns them into cursors.
//
//   1 arrow                     9 row divider (own, hot spot 16, 15)
//   2 resize NW-SE             10 hand
//   3 resize NE-SW             11 wait
//   4 resize N-S               12 magnifier (own, hot spot 0, 0)
//   5 resize W-E               13 stretch between limits (own, 15, 15)
//   6 move                     14 move sideways (own, 15, 15)
//   7 cross                    15 vertical double arrow (own, 15, 15)
//   8 column divider (own, hot spot 15, 15)
//
// Kinds 1 to 7, 10 and 11 are the window layer's standard cursors; the six
// own cursors are drawn from built-in 32 x 32 images while createOwnCursors
// holds them. Any other kind has no cursor.
//
// Threads: GUI thread.

#include "platform/window/cursors.h"

#include <cstdint>

namespace QV::QGL {
class Form;
class SubFormControl;
} // namespace QV::QGL

inline constexpr int32_t kArrowCursor = 1;
inline constexpr int32_t kWaitCursor = 11;

// The images of the own cursors: six images of 32 x 32 one-byte cells, row
// by row from the top, in the order of kinds 8, 9, 12, 13, 14, 15. A cell of
// 0 is an opaque black pixel, 1 an opaque white one, anything else a
// transparent one: black strokes with a white outline one pixel wide.
inline constexpr int32_t kOwnCursorSize = 32;
inline constexpr int32_t kOwnCursorCount = 6;
const uint8_t* ownCursorImage(int32_t index) noexcept;
// The kind an own image stands for, and its hot spot.
int32_t ownCursorKind(int32_t index) noexcept;

// Counted: the call that raises the use count from 0 builds the six own
// cursors (in the order 9, 8, 12, 13, 14, 15); the call that brings it back
// to 0 clears the table (the cursors themselves live until the program ends).
void createOwnCursors();
void releaseOwnCursors();
int32_t ownCursorUseCount() noexcept;

// The cursor of a kind, or none.
platform::window::CursorHandle cursorForKind(int32_t kind) noexcept;
// Shows the kind's cursor over a sub-form control (through its container).
void setControlCursor(int32_t kind, QV::QGL::SubFormControl* control);

// Shows a kind's cursor over a form for its lifetime and then the arrow
// again (never the cursor shown before: nested wait cursors end on the
// arrow). A null form changes nothing.
class ScopedCursor {
public:
    ScopedCursor(int32_t kind, QV::QGL::Form* form);
    ~ScopedCursor();
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;

private:
    QV::QGL::Form* form_;
};

// A heap ScopedCursor, or null when `create` is false; deleteScopedCursor
// restores the arrow and frees it (null is ignored).
ScopedCursor* makeScopedCursor(int32_t kind, bool create, QV::QGL::Form* form);
void deleteScopedCursor(ScopedCursor* cursor);
