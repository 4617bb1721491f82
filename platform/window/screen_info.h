#pragma once
// The screens (monitors) and the desktop, as the window layer's screen list
// reads them.
//
// Rectangles are in virtual-screen pixels, right and bottom exclusive.
//
// Threads: GUI thread.

#include "varave/gp/region.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::window {

struct MonitorInfo {
    QV::GP::Rect monitor;
    QV::GP::Rect workArea; // the monitor without task bars and docks
};

// What the desktop fallback needs when no monitor can be listed.
struct DesktopInfo {
    int32_t width = 0;  // the screen's size
    int32_t height = 0;
    std::optional<QV::GP::Rect> desktopRect; // the desktop window's rectangle
    std::optional<QV::GP::Rect> taskBarRect; // the first dock window's rectangle
    std::optional<QV::GP::Rect> appBarRect;  // the strip the work area leaves out
    std::optional<QV::GP::Rect> workArea;    // the desktop's work area
    int32_t maximizedWidth = 0; // the size of a maximised window
    int32_t maximizedHeight = 0;
};

class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    // Every monitor, in the order the system lists them; empty when it
    // lists none.
    virtual std::vector<MonitorInfo> monitors() = 0;
    virtual DesktopInfo desktop() = 0;
    // The rectangle of the window the user works in; none without one.
    virtual std::optional<QV::GP::Rect> foregroundWindowRect() = 0;
    // The system's id of that window (another program's too); 0 without one.
    virtual std::uint64_t foregroundWindowId() { return 0; }
};

} // namespace platform::window
