/*
 * Keeps one shared list of the monitors and answers questions about it: which screen holds a
 * point, which is nearest, where a window corner must go to stay in the work area. The list is
 * built from the window platform, or from the desktop record as a single screen when no monitors
 * are reported. It is sorted along one axis, top to bottom if the screens are stacked and left to
 * right otherwise, and the nearest-screen search relies on that order. Lookups rebuild an empty
 * list themselves, but a list marked stale is replaced only through refreshScreens or
 * rebuildScreenList.
 */
#include "ui/window/screens.h"

#include "ui/window/application.h"
#include "ui/window/window_platform.h"

#include <algorithm>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

struct ScreenState {
    std::vector<ScreenRecord> list;
    bool stacked = false;
    // Says that a build was attempted, not that it found screens; refreshScreens judges success by
    // the list.
    bool built = false;
};

ScreenState& state()
{
    static ScreenState screens;
    return screens;
}

bool contains(const Rect& r, int32_t x, int32_t y)
{
    // Right and bottom edges are exclusive, so a point on the border of two adjoining screens
    // belongs to one of them.
    return !r.isEmpty() && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The work area of the desktop record: the desktop less its task bar.
Rect desktopWorkArea(const pw::DesktopInfo& desktop)
{
    // Sources are tried in order: the task bar, the app bar, the reported work area, then the size
    // of a maximised window.
    Rect w = desktop.desktopRect.value_or(Rect{0, 0, desktop.width, desktop.height});
    if (desktop.taskBarRect) {
        const Rect& t = *desktop.taskBarRect;
        bool applied = false;
        // A bar as tall as the desktop takes a side.
        if (t.top < 0 && t.bottom > w.bottom) {
            if (t.left < w.left) {
                w.left = t.right;
                applied = true;
            } else if (t.right > w.right) {
                w.right = t.left;
                applied = true;
            }
        }
        // A bar as wide as the desktop takes the top or the bottom.
        if (!applied && t.left < 0 && t.right > w.right) {
            if (t.top < w.top)
                w.top = t.bottom;
            else if (t.bottom > w.bottom)
                w.bottom = t.top;
        }
        return w;
    }
    if (desktop.appBarRect) {
        const Rect& r = *desktop.appBarRect;
        // The edge is derived from the bar's corner. From (0, 0) to (60, 1080) it is taller than
        // wide and sits left; to (1920, 40) it sits on top. Starting at (0, 1040) it is at the
        // bottom, at (1860, 0) on the right.
        if (r.top == r.left) {
            if (r.bottom > r.right)
                w.left = r.right;
            else if (r.bottom < r.right)
                w.top = r.bottom;
            else
                w.right = r.left;
        } else if (r.top > r.left) {
            w.bottom = r.top;
        } else {
            w.right = r.left;
        }
        return w;
    }
    if (desktop.workArea)
        return *desktop.workArea;
    return {0, 0, desktop.maximizedWidth - 8, desktop.maximizedHeight - 8};
}

bool computeStacked(const std::vector<ScreenRecord>& list)
{
    for (std::size_t i = 1; i < list.size(); ++i) {
        const Rect& previous = list[i - 1].monitor;
        // Neighbours in the list count as stacked when the middle of one lies within the
        // horizontal extent of the next. After a screen from 0 to 1920, middle 960, one starting
        // at 1920 is beside it and one starting at 0 is above or below.
        const int32_t centre = previous.left + (previous.right - previous.left) / 2;
        if (list[i].monitor.left <= centre && centre <= list[i].monitor.right)
            return true;
    }
    return false;
}

} // namespace

void rebuildScreenList()
{
    ScreenState& screens = state();
    screens.list.clear();
    // Set before the platform is asked, so without a backend refreshScreens does not try again
    // until the list is marked stale.
    screens.built = true;
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return;
    pw::ScreenInfo& info = backend->screens();
    for (const pw::MonitorInfo& monitor : info.monitors())
        screens.list.push_back({monitor.monitor, monitor.workArea, 1});
    if (!screens.list.empty()) {
        // Computed before sorting, because the result chooses the sort key.
        screens.stacked = computeStacked(screens.list);
        const bool stacked = screens.stacked;
        std::sort(screens.list.begin(), screens.list.end(), [stacked](const ScreenRecord& a, const ScreenRecord& b) {
            return stacked ? a.monitor.top < b.monitor.top : a.monitor.left < b.monitor.left;
        });
        return;
    }
    const pw::DesktopInfo desktop = info.desktop();
    screens.stacked = false;
    screens.list.push_back({Rect{0, 0, desktop.width, desktop.height}, desktopWorkArea(desktop), 1});
}

bool refreshScreens()
{
    if (!state().built)
        rebuildScreenList();
    return !state().list.empty();
}

// Leaves the old list in place, so lookups go on using it until refreshScreens runs.
void markScreenListStale() { state().built = false; }

// The reference is to the shared list, whose elements a rebuild replaces; copy a record that must
// outlive one.
const std::vector<ScreenRecord>& screenList() { return state().list; }

bool screensStackedVertically() { return state().stacked; }

ScreenRecord findMonitorAt(int32_t x, int32_t y)
{
    if (state().list.empty())
        rebuildScreenList();
    for (const ScreenRecord& screen : state().list) {
        if (contains(screen.monitor, x, y))
            return screen;
    }
    // An empty record means no screen holds the point; findNearestMonitor tells by its found
    // field.
    return {};
}

ScreenRecord findNearestMonitor(int32_t x, int32_t y)
{
    const ScreenRecord at = findMonitorAt(x, y);
    if (at.found)
        return at;
    const std::vector<ScreenRecord>& list = state().list;
    if (list.empty())
        return {};
    const bool stacked = state().stacked;
    const int32_t coordinate = stacked ? y : x;
    auto start = [stacked](const Rect& r) { return stacked ? r.top : r.left; };
    auto end = [stacked](const Rect& r) { return stacked ? r.bottom : r.right; };
    // For a point outside the screens only the coordinate along the sort axis counts, with both
    // ends included here.
    for (const ScreenRecord& screen : list) {
        if (coordinate >= start(screen.monitor) && coordinate <= end(screen.monitor))
            return screen;
    }
    if (coordinate < start(list.front().workArea) || coordinate <= end(list.back().workArea))
        return list.front();
    return list.back();
}

Point cornerInsideWorkArea(Point corner, Point size)
{
    const Rect work = findNearestMonitor(corner.x, corner.y).workArea;
    if (work.isEmpty())
        return corner;
    // The far edge is applied first and the near edge last, so a window larger than the work area
    // keeps its top left corner visible. With a work area from 0 to 1920 and a width of 400, x =
    // 1800 becomes 1520; with a width of 2500, x = 100 becomes 0.
    return {std::max(std::min(corner.x, work.right - size.x), work.left),
            std::max(std::min(corner.y, work.bottom - size.y), work.top)};
}

ScreenRecord screenForFullScreen()
{
    if (state().list.empty())
        rebuildScreenList();
    const std::vector<ScreenRecord>& list = state().list;
    if (list.empty())
        return {};
    // With one screen the foreground window cannot change the answer, so it is not asked for.
    if (list.size() > 1) {
        if (pw::Backend* backend = windowPlatform()) {
            if (const auto rect = backend->screens().foregroundWindowRect()) {
                return findNearestMonitor(rect->left + (rect->right - rect->left) / 2,
                                          rect->top + (rect->bottom - rect->top) / 2);
            }
        }
    }
    return list.front();
}

Rect getWorkArea()
{
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return {};
    const pw::DesktopInfo desktop = backend->screens().desktop();
    // Takes the desktop record's own work area or else the full desktop; the bars are not
    // considered as in desktopWorkArea.
    return desktop.workArea.value_or(Rect{0, 0, desktop.width, desktop.height});
}

void getSystemFacts(const Application* application, StatisticsPropertyValue::Map& facts)
{
    // Reads the list as it stands without building it, so the count is 0 if no build has taken
    // place.
    const std::vector<ScreenRecord>& list = state().list;
    StatisticsPropertyValue::List resolutions;
    for (const ScreenRecord& screen : list) {
        resolutions.emplace_back(StatisticsPropertyValue::List{
            StatisticsPropertyValue(int64_t(screen.monitor.right) - screen.monitor.left),
            StatisticsPropertyValue(int64_t(screen.monitor.bottom) - screen.monitor.top)});
    }
    facts["Screen count"] = StatisticsPropertyValue(int64_t(list.size()));
    facts["Screen resolutions (x, y)"] = StatisticsPropertyValue(std::move(resolutions));
    facts["PlugIn Type"] = StatisticsPropertyValue(hostKindName(application ? application->hostKind() : 0));
}

} // namespace QV::UIA
