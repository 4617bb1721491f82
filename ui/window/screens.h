#pragma once
// The screens: a process-wide list of the monitors with their work areas,
// lookups by point for window placement, and the system facts the usage
// statistics get at start-up.
//
// The list is built once by the application's start (refreshScreens),
// rebuilt when the display changes and by lookups that find it empty, and
// marked stale by the application's exit. Monitors are sorted left to right,
// or top to bottom when they are stacked (a monitor's horizontal range holds
// the centre of the one before it). When the system lists no monitor, one
// record is made from the desktop with its task bar taken off.
//
// Threads: GUI thread; nothing is locked.

#include "platform/window/window_styles.h"
#include "varave/gp/region.h"
#include "varave/gp/statistics_property_value.h"

#include <cstdint>
#include <vector>

namespace QV::UIA {

using QV::GP::Rect;
using platform::window::Point;

class Application;

struct ScreenRecord {
    Rect monitor;
    Rect workArea;
    uint8_t found = 0; // 1 in every listed record, 0 in the record of a failed lookup

    bool operator==(const ScreenRecord&) const = default;
};

// Builds the list when it has not been built since the start or since it
// was marked stale; true when it holds a screen.
bool refreshScreens();
// Builds the list anew from the back end (see above). Without a back end the
// list stays empty.
void rebuildScreenList();
// The next refreshScreens builds the list again (the application's exit).
void markScreenListStale();
const std::vector<ScreenRecord>& screenList();
// Set when the monitors are stacked vertically.
bool screensStackedVertically();

// The first screen whose monitor holds the point (right and bottom
// exclusive); the all-zero record when none does. Builds an empty list
// first.
ScreenRecord findMonitorAt(int32_t x, int32_t y);
// The screen at the point, else the screen whose range along the
// arrangement's axis holds the point's coordinate, else the first screen
// when the coordinate lies before the last screen's work-area end, else the
// last. The all-zero record only when there is no screen at all.
ScreenRecord findNearestMonitor(int32_t x, int32_t y);
// The top-left corner that keeps a window of `size` (its outer frame) with
// its corner at `corner` inside the work area of the screen nearest that
// corner: moved left and up as far as it runs past the right and bottom
// edges, never past the left and top ones, so that a window larger than
// the work area starts at its top left. `corner` itself when no screen is
// known.
Point cornerInsideWorkArea(Point corner, Point size);
// The screen nearest the centre of the foreground window when there are
// several, else the first screen.
ScreenRecord screenForFullScreen();
// The desktop's work area (the whole screen when the system tells none).
Rect getWorkArea();

// "Screen count" (integer), "Screen resolutions (x, y)" (a list of
// [width, height] per screen, in list order) and "PlugIn Type" (the host
// kind's name of the application; "undefined" without one), read from the
// list as it is.
void getSystemFacts(const Application* application, StatisticsPropertyValue::Map& facts);

} // namespace QV::UIA
