// The X11 back end's screens and cursors.
#include "platform/x11/x11_connection.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// The desktop's work area: the current desktop's entry of _NET_WORKAREA.
std::optional<QV::GP::Rect> workAreaOf(const X11Backend::Connection& c)
{
    // The property holds four values for each desktop (left, top, width, height), so fewer than
    // four leave no entry to use.
    const auto areas = c.cardinals(c.root, c.atoms.netWorkArea, XA_CARDINAL, 1024);
    if (!areas || areas->size() < 4)
        return std::nullopt;
    std::size_t desktop = 0;
    // The current desktop's entry is taken when its four values lie within the list; otherwise the
    // first entry stands in. With eight values, desktop 1 passes, as (1 + 1) * 4 = 8, while
    // desktop 2 would need twelve and falls back to 0.
    if (const auto current = c.cardinals(c.root, c.atoms.netCurrentDesktop, XA_CARDINAL, 1);
        current && !current->empty() && (std::size_t((*current)[0]) + 1) * 4 <= areas->size())
        desktop = std::size_t((*current)[0]);
    const long* a = areas->data() + desktop * 4;
    return QV::GP::Rect{int32_t(a[0]), int32_t(a[1]), int32_t(a[0] + a[2]), int32_t(a[1] + a[3])};
}

// The strip of the root that the work area leaves out, as the rectangle of
// an application bar along one side.
std::optional<QV::GP::Rect> appBarOf(const QV::GP::Rect& work, int32_t width, int32_t height)
{
    // The sides are tried in the order left, top, right, bottom and the first gap wins, so bars on
    // two sides yield one rectangle. On a 1920 x 1080 root, a work area of {0, 27, 1920, 1080}
    // gives {0, 0, 1920, 27}.
    if (work.left > 0)
        return QV::GP::Rect{0, 0, work.left, height};
    if (work.top > 0)
        return QV::GP::Rect{0, 0, width, work.top};
    if (work.right < width)
        return QV::GP::Rect{work.right, 0, width, height};
    if (work.bottom < height)
        return QV::GP::Rect{0, work.bottom, width, height};
    return std::nullopt;
}

} // namespace

// Pairs each RandR monitor with its share of the desktop's work area. updateWindowManagerState()
// compares a window with these rectangles to tell whether it fills a monitor.
std::vector<pw::MonitorInfo> X11Backend::monitors()
{
    std::vector<pw::MonitorInfo> list;
    // A connection the server ended answers nothing: Xlib would read from
    // it all the same.
    if (!connection_ || connection_->lost || !connection_->hasRandrMonitors)
        return list;
    Connection& c = *connection_;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(c.display, c.root, True, &count);
    const std::optional<QV::GP::Rect> work = workAreaOf(c);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        pw::MonitorInfo info;
        info.monitor = {m.x, m.y, m.x + m.width, m.y + m.height};
        info.workArea = info.monitor;
        // The work area spans the whole root, so each monitor keeps the part that overlaps it: {0,
        // 27, 3840, 1080} cut to a monitor at {1920, 0, 3840, 1080} leaves {1920, 27, 3840, 1080}.
        if (work)
            info.workArea.intersect(*work);
        // A monitor that the work area does not touch would end up with no room at all; it counts
        // as wholly usable instead.
        if (info.workArea.isEmpty())
            info.workArea = info.monitor;
        list.push_back(info);
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return list;
}

pw::DesktopInfo X11Backend::desktop()
{
    pw::DesktopInfo info;
    if (!connection_ || connection_->lost)
        return info;
    Connection& c = *connection_;
    info.width = DisplayWidth(c.display, c.screen);
    info.height = DisplayHeight(c.display, c.screen);
    info.desktopRect = c.rootRect(c.root);
    info.maximizedWidth = info.width + 8;
    info.maximizedHeight = info.height + 8;
    info.workArea = workAreaOf(c);
    if (info.workArea)
        info.appBarRect = appBarOf(*info.workArea, info.width, info.height);
    // The task bar: the first dock among the top-level windows.
    XWindow unusedRoot = 0;
    XWindow unusedParent = 0;
    XWindow* children = nullptr;
    unsigned int count = 0;
    // The query lists only direct children of the root, bottom of the stack first, so the lowest
    // dock wins and one nested in another window is not found.
    if (XQueryTree(c.display, c.root, &unusedRoot, &unusedParent, &children, &count)) {
        for (unsigned int i = 0; i < count && !info.taskBarRect; ++i) {
            const auto types = c.cardinals(children[i], c.atoms.netWmWindowType, XA_ATOM, 16);
            if (types && std::count(types->begin(), types->end(), long(c.atoms.netWmWindowTypeDock)))
                info.taskBarRect = c.rootRect(children[i]);
        }
        if (children)
            XFree(children);
    }
    return info;
}

// Relies on _NET_ACTIVE_WINDOW alone: unlike foregroundWindowId(), it does not fall back to the
// server's focus, and gives no rectangle when the property is absent or 0.
std::optional<QV::GP::Rect> X11Backend::foregroundWindowRect()
{
    if (!connection_)
        return std::nullopt;
    Connection& c = *connection_;
    const auto active = c.cardinals(c.root, c.atoms.netActiveWindow, XA_WINDOW, 1);
    if (!active || active->empty() || (*active)[0] == 0)
        return std::nullopt;
    return c.rootRect(XWindow((*active)[0]));
}

std::uint64_t X11Backend::foregroundWindowId()
{
    if (!connection_)
        return 0;
    Connection& c = *connection_;
    // A window manager names the window it activated; without one, the
    // window that holds the server's focus.
    if (c.windowManager) {
        const auto active = c.cardinals(c.root, c.atoms.netActiveWindow, XA_WINDOW, 1);
        return active && !active->empty() ? std::uint64_t(std::max((*active)[0], 0L)) : 0;
    }
    XWindow focus = 0;
    int revert = 0;
    XGetInputFocus(c.display, &focus, &revert);
    // None (0) and PointerRoot (1) are focus modes, not windows, and both come back as 0.
    return focus > PointerRoot ? std::uint64_t(focus) : 0;
}

pw::CursorHandle X11Backend::loadCursor(pw::SystemCursor shape)
{
    struct Shape {
        const char* themeNames[2];
        unsigned int fontShape;
    };
    // Theme names (the common one first, the older one after), and the
    // core cursor font's shape when the theme has neither.
    static constexpr Shape kShapes[] = {
        {{"default", "left_ptr"}, XC_left_ptr},
        {{"crosshair", "cross"}, XC_crosshair},
        {{"pointer", "hand2"}, XC_hand2},
        {{"text", "xterm"}, XC_xterm},
        {{"not-allowed", "crossed_circle"}, XC_X_cursor},
        {{"all-scroll", "fleur"}, XC_fleur},
        {{"nesw-resize", "fd_double_arrow"}, XC_bottom_left_corner},
        {{"ns-resize", "sb_v_double_arrow"}, XC_sb_v_double_arrow},
        {{"nwse-resize", "bd_double_arrow"}, XC_bottom_right_corner},
        {{"ew-resize", "sb_h_double_arrow"}, XC_sb_h_double_arrow},
        {{"up-arrow", "sb_up_arrow"}, XC_sb_up_arrow},
        {{"wait", "watch"}, XC_watch},
    };
    // The shape's number indexes both this table and the connection's cache, so the rows must
    // follow the order of pw::SystemCursor and the two lengths must agree.
    static_assert(std::size(kShapes) == std::tuple_size_v<decltype(Connection::cursors)>);
    const auto index = std::size_t(shape);
    if (!connection_ || index >= std::size(kShapes))
        return pw::kNoCursor;
    Connection& c = *connection_;
    // A reference into the cache: once a slot is filled, later calls for the shape skip the loads
    // below and return the same cursor.
    Cursor& cursor = c.cursors[index];
    for (const char* name : kShapes[index].themeNames) {
        if (!cursor)
            cursor = XcursorLibraryLoadCursor(c.display, name);
    }
    if (!cursor)
        cursor = XCreateFontCursor(c.display, kShapes[index].fontShape);
    return pw::CursorHandle(cursor);
}

// Loads the image into the server as a cursor and records it in madeCursors, which lets
// destroyCursor() free it later. Too few pixels or a failed load give kNoCursor.
pw::CursorHandle X11Backend::createCursor(const pw::ArgbImage& image, int32_t hotSpotX, int32_t hotSpotY)
{
    if (!connection_ || image.isEmpty() || image.pixels.size() < std::size_t(image.width) * std::size_t(image.height))
        return pw::kNoCursor;
    XcursorImage* shape = XcursorImageCreate(image.width, image.height);
    if (!shape)
        return pw::kNoCursor;
    // The hot spot must lie on the image: at a width of 32, 40 becomes 31 and -5 becomes 0.
    shape->xhot = static_cast<XcursorDim>(std::clamp(hotSpotX, 0, image.width - 1));
    shape->yhot = static_cast<XcursorDim>(std::clamp(hotSpotY, 0, image.height - 1));
    // Xcursor takes premultiplied ARGB.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        const std::uint32_t a = p >> 24;
        // Scales a channel by alpha, with 127 added to round to nearest: 255 at alpha 128 gives
        // (32640 + 127) / 255 = 128, and alpha 0 gives 0.
        auto channel = [&](int shift) { return ((((p >> shift) & 0xFF) * a + 127) / 255) << shift; };
        shape->pixels[i] = (a << 24) | channel(16) | channel(8) | channel(0);
    }
    Connection& c = *connection_;
    const Cursor cursor = XcursorImageLoadCursor(c.display, shape);
    XcursorImageDestroy(shape);
    if (!cursor)
        return pw::kNoCursor;
    c.madeCursors.insert(cursor);
    return pw::CursorHandle(cursor);
}

void X11Backend::destroyCursor(pw::CursorHandle cursor)
{
    if (!connection_)
        return;
    Connection& c = *connection_;
    // Only cursors from createCursor() are in the set. A cached system cursor, or a handle already
    // destroyed, erases nothing and is not freed, so loadCursor() can go on handing out its own.
    if (c.madeCursors.erase(Cursor(cursor)) != 0)
        XFreeCursor(c.display, Cursor(cursor));
}

} // namespace platform::x11
