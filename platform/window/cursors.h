#pragma once
// The system's mouse cursors.
//
// Threads: GUI thread.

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
};

} // namespace platform::window
