#pragma once
// The standard mouse cursors, loaded once when the window layer starts and
// indexed by cursor kind:
//   0 arrow, 1 cross, 2 hand, 3 I-beam, 4 no, 5 size all, 6 size NE-SW,
//   7 size N-S, 8 size NW-SE, 9 size W-E, 10 up arrow, 11 wait,
//   12 none (no cursor is shown), 13 and 14 hand, 15 and 16 arrow.
// The handles are the system's shared cursors and are never destroyed.
//
// Threads: GUI thread.

#include "platform/window/cursors.h"

#include <cstdint>

namespace QV::UIA {

inline constexpr int32_t kCursorKindCount = 17;
inline constexpr int32_t kNoCursorKind = 12;

// Fills the table from the back end; without one the table stays empty.
// Always true: a cursor the system lacks is shown as none.
bool loadStandardCursors();
// The cursor of a kind; none for kind 12, an unknown kind, or before the
// table is loaded.
platform::window::CursorHandle getCursor(int32_t kind) noexcept;
// Gives back a cursor made by makeCursorFromPicture (picture.h); the
// standard cursors and kNoCursor are left alone.
void destroyCursor(platform::window::CursorHandle cursor);

} // namespace QV::UIA
