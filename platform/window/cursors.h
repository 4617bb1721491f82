#pragma once
// The system's mouse cursors.
//
// Threads: GUI thread.

#include "platform/window/argb_image.h"

#include <cstdint>

namespace platform::window {

// A cursor of the back end; kNoCursor shows none (a blank pointer).
enum class CursorHandle : std::uintptr_t {};
inline constexpr CursorHandle kNoCursor{};

enum class SystemCursor {
    Arrow,
    Cross,
    Hand,
    IBeam,
    No,
    SizeAll,
    SizeNESW,
    SizeNS,
    SizeNWSE,
    SizeWE,
    UpArrow,
    Wait,
};

class CursorService {
public:
    virtual ~CursorService() = default;
    // The shared system cursor of that shape (never destroyed by the
    // caller); kNoCursor when the system has none.
    virtual CursorHandle loadCursor(SystemCursor shape) = 0;
    // A cursor of the image's pixels with their alpha and the hot spot
    // (inside the image); kNoCursor for an empty image or when the system
    // cannot make one. The caller gives it back with destroyCursor.
    virtual CursorHandle createCursor(const ArgbImage& image, int32_t hotSpotX, int32_t hotSpotY) = 0;
    // Frees a cursor of createCursor; anything else is left alone.
    virtual void destroyCursor(CursorHandle cursor) = 0;
};

} // namespace platform::window
