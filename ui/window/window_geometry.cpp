// Window geometry and placement: rectangles in window or client terms that
// keep working while a window is maximized or minimized (they then act on
// the restored placement), placement records, the preferred size and full
// screen.

#include "ui/window/screens.h"
#include "ui/window/window_impl.h"
#include "ui/window/window_platform.h"

#include <algorithm>

namespace QV::UIA::DETAIL {

namespace pw = platform::window;

namespace {


// Where a window's placement starts: the maximized position (raised to at
// least 0), the minimized position, or the restored rectangle's corner.
Point placementOriginOf(pw::WindowSystem& w, pw::WindowHandle handle)
{
    pw::WindowPlacement placement;
    if (!w.getWindowPlacement(handle, placement))
        return {};
    if (w.isZoomed(handle))
        return {std::max(placement.maxPosition.x, 0), std::max(placement.maxPosition.y, 0)};
    if (w.isIconic(handle))
        return placement.minPosition;
    return {placement.normalPosition.left, placement.normalPosition.top};
}

} // namespace

Point WindowImplBaseWin32::placementOrigin() const
{
    pw::WindowSystem* w = windows();
    return w ? placementOriginOf(*w, handle_) : Point{};
}

void WindowImplBaseWin32::getRect(Rect& rect, bool client) const
{
    pw::WindowSystem* w = windows();
    Rect window;
    Rect clientRect;
    if (!w || !w->getWindowRect(handle_, window) || !w->getClientRect(handle_, clientRect)) {
        rect = {};
        return;
    }
    const Point origin = placementOrigin();
    if (!client) {
        rect = {origin.x, origin.y, origin.x + window.width(), origin.y + window.height()};
        return;
    }
    Point clientOrigin;
    w->clientToScreen(handle_, clientOrigin);
    const int32_t left = origin.x + clientOrigin.x - window.left;
    const int32_t top = origin.y + clientOrigin.y - window.top;
    rect = {left, top, left + clientRect.width(), top + clientRect.height()};
}

Size WindowImplBaseWin32::clientToWindowSize(Size size) const
{
    pw::WindowSystem* w = windows();
    Rect window;
    Rect client;
    if (!w || !w->getWindowRect(handle_, window) || !w->getClientRect(handle_, client))
        return size;
    return {size.x + window.width() - client.width(), size.y + window.height() - client.height()};
}

Rect WindowImplBaseWin32::clientToWindowRect(const Rect& rect) const
{
    Rect client;
    getRect(client, true);
    const Point origin = placementOrigin();
    const int32_t left = client.left - origin.x;
    const int32_t top = client.top - origin.y;
    const Size frame = clientToWindowSize({0, 0});
    return {rect.left - left, rect.top - top, rect.right - left + frame.x, rect.bottom - top + frame.y};
}

void WindowImplBaseWin32::setPosition(Point point, bool client)
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    const uint32_t erase = deferredErase_ ? pw::SWP_DEFERERASE : 0;
    const uint32_t moveOnly = pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOOWNERZORDER | erase;
    if (w->getWindowLong(handle_, pw::GWL_STYLE) & pw::WS_CHILD) {
        w->setWindowPos(handle_, false, point.x, point.y, 0, 0, moveOnly);
        return;
    }
    if (client) {
        Rect clientRect;
        getRect(clientRect, true);
        const Point origin = placementOrigin();
        point.x += origin.x - clientRect.left;
        point.y += origin.y - clientRect.top;
    }
    const ScreenRecord screen = findNearestMonitor(point.x, point.y);
    if (screen.found) {
        point.x = std::min(point.x, screen.workArea.right - 4);
        point.y = std::min(point.y, screen.workArea.bottom - 4);
    }
    if (isNormal()) {
        pw::WindowPlacement placement;
        if (!w->getWindowPlacement(handle_, placement)) {
            w->setWindowPos(handle_, false, point.x, point.y, 0, 0, moveOnly);
            return;
        }
        Rect& r = placement.normalPosition;
        r = {point.x, point.y, point.x + r.width(), point.y + r.height()};
        if (!w->isWindowVisible(handle_))
            placement.showCmd = pw::SW_HIDE;
        w->setWindowPlacement(handle_, placement);
        return;
    }
    Rect restored;
    getRestoredRect(restored, false);
    setRestoredRect({point.x, point.y, point.x + restored.width(), point.y + restored.height()}, false);
}

void WindowImplBaseWin32::setRect(const Rect& rect, bool client)
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    const Rect target = client ? clientToWindowRect(rect) : rect;
    if (isNormal()) {
        pw::WindowPlacement placement;
        if (!w->getWindowPlacement(handle_, placement)) {
            w->setWindowPos(handle_, false, target.left, target.top, target.width(), target.height(),
                            pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOOWNERZORDER |
                                (deferredErase_ ? pw::SWP_DEFERERASE : 0));
            return;
        }
        placement.normalPosition = target;
        // A hidden window stays hidden.
        if (!w->isWindowVisible(handle_))
            placement.showCmd = pw::SW_HIDE;
        w->setWindowPlacement(handle_, placement);
        return;
    }
    setRestoredRect(target, false);
    int32_t restoredState = 0;
    sendEvent(kSizeEvent, reinterpret_cast<intptr_t>(&restoredState), false);
}

void WindowImplBaseWin32::setSize(Size size, bool client)
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    const Size outer = client ? clientToWindowSize(size) : size;
    if (isNormal()) {
        w->setWindowPos(handle_, false, 0, 0, outer.x, outer.y,
                        pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOOWNERZORDER |
                            (deferredErase_ ? pw::SWP_DEFERERASE : 0));
        return;
    }
    Rect restored;
    getRestoredRect(restored, false);
    setRestoredRect({restored.left, restored.top, restored.left + outer.x, restored.top + outer.y}, false);
    int32_t restoredState = 0;
    sendEvent(kSizeEvent, reinterpret_cast<intptr_t>(&restoredState), false);
}

void WindowImplBaseWin32::getRestoredRect(Rect& rect, bool shifted) const
{
    pw::WindowSystem* w = windows();
    pw::WindowPlacement placement;
    Rect window;
    Rect client;
    Point clientOrigin;
    if (!w || !w->getWindowPlacement(handle_, placement) || !w->getWindowRect(handle_, window) ||
        !w->getClientRect(handle_, client) || !w->clientToScreen(handle_, clientOrigin)) {
        rect = {};
        return;
    }
    const int32_t twiceLeft = 2 * (clientOrigin.x - window.left);
    const int32_t twiceTop = 2 * (clientOrigin.y - window.top);
    const Point r{placement.normalPosition.left, placement.normalPosition.top};
    rect = {r.x, r.y, r.x + client.width() + twiceLeft, r.y + client.height() + twiceTop};
    if (shifted) {
        rect.left += twiceLeft;
        rect.top += twiceTop;
    }
}

void WindowImplBaseWin32::setRestoredRect(const Rect& rect, bool client)
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    const Rect target = client ? clientToWindowRect(rect) : rect;
    pw::WindowPlacement placement;
    w->getWindowPlacement(handle_, placement);
    placement.normalPosition = target;
    placement.showCmd = w->isWindowVisible(handle_) ? pw::SW_SHOWNA : pw::SW_HIDE;
    w->setWindowPlacement(handle_, placement);
}

void WindowImplBaseWin32::getPlacement(WindowPlacementInfo& info) const
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    info.state = !w->isWindowVisible(handle_) ? 0 : w->isZoomed(handle_) ? 3 : w->isIconic(handle_) ? 2 : 1;
    pw::WindowPlacement placement;
    w->getWindowPlacement(handle_, placement);
    const Rect& normal = placement.normalPosition;
    info.restoredX = normal.left;
    info.restoredY = normal.top;
    if (placement.minPosition.x >= 0 || placement.minPosition.y >= 0) {
        info.minimizedX = placement.minPosition.x;
        info.minimizedY = placement.minPosition.y;
    }
    const uint32_t style = static_cast<uint32_t>(w->getWindowLong(handle_, pw::GWL_STYLE));
    const uint32_t exStyle = static_cast<uint32_t>(w->getWindowLong(handle_, pw::GWL_EXSTYLE));
    const bool hasMenu = w->getMenu(handle_) != pw::kNoMenu;
    Rect frame{0, 0, 0, 0};
    w->adjustWindowRectEx(frame, style, hasMenu, exStyle);
    info.restoredWidth = normal.width() - frame.width();
    info.restoredHeight = normal.height() - frame.height();
    auto groupOf = [](uint32_t s, uint32_t ex) {
        if (ex & pw::WS_EX_MDICHILD)
            return 3;
        if ((s & pw::WS_POPUP) && (ex & pw::WS_EX_TOOLWINDOW))
            return (ex & pw::WS_EX_NOACTIVATE) ? 10 : 5;
        if (ex & pw::WS_EX_TOPMOST)
            return 4;
        return 0;
    };
    info.zOrderGroup = groupOf(style, exStyle);
    info.zOrderIndex = 0;
    if (info.zOrderGroup == 0)
        return;
    for (pw::WindowHandle before = w->previousWindow(handle_); before != pw::kNoWindow;
         before = w->previousWindow(before)) {
        const auto s = static_cast<uint32_t>(w->getWindowLong(before, pw::GWL_STYLE));
        const auto ex = static_cast<uint32_t>(w->getWindowLong(before, pw::GWL_EXSTYLE));
        if (groupOf(s, ex) != info.zOrderGroup)
            break;
        ++info.zOrderIndex;
    }
}

void WindowImplBaseWin32::setPlacement(const WindowPlacementInfo& info)
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    pw::WindowPlacement placement;
    w->getWindowPlacement(handle_, placement);
    Rect& r = placement.normalPosition;
    if (info.restoredX >= -9999 && info.restoredY >= -9999) {
        Point at{info.restoredX, info.restoredY};
        if (!findMonitorAt(at.x, at.y).found && !findMonitorAt(at.x + info.restoredWidth, at.y).found) {
            const ScreenRecord nearest = findNearestMonitor(at.x, at.y);
            at = {nearest.workArea.left, nearest.workArea.top};
        }
        r = {at.x, at.y, at.x + r.width(), at.y + r.height()};
    }
    if (info.restoredWidth > 0 || info.restoredHeight > 0) {
        Rect size{100, 100, 100 + info.restoredWidth, 100 + info.restoredHeight};
        w->adjustWindowRectEx(size, static_cast<uint32_t>(w->getWindowLong(handle_, pw::GWL_STYLE)),
                              w->getMenu(handle_) != pw::kNoMenu,
                              static_cast<uint32_t>(w->getWindowLong(handle_, pw::GWL_EXSTYLE)));
        r.right = r.left + size.width();
        r.bottom = r.top + size.height();
    }
    if (info.minimizedX >= -9999 && info.minimizedY >= -9999) {
        placement.flags |= pw::WPF_SETMINPOSITION;
        placement.minPosition = {info.minimizedX, info.minimizedY};
    }
    switch (info.state) {
    case 0: placement.showCmd = pw::SW_HIDE; break;
    case 1: placement.showCmd = pw::SW_RESTORE; break;
    case 2: placement.showCmd = pw::SW_SHOWMINIMIZED; break;
    case 3: placement.showCmd = pw::SW_SHOWMAXIMIZED; break;
    default: break;
    }
    w->setWindowPlacement(handle_, placement);
}

void WindowImpl::zoomToPreferredSize()
{
    if (!isNormal())
        return;
    PreferredSize preferred;
    if (sendEvent(kPreferredSizeEvent, reinterpret_cast<intptr_t>(&preferred), false))
        setSize({preferred.width, preferred.height}, true);
}

bool WindowImpl::isAtPreferredSize()
{
    if (isMaximized() || isMinimized())
        return false;
    PreferredSize preferred;
    if (!sendEvent(kPreferredSizeEvent, reinterpret_cast<intptr_t>(&preferred), false))
        return true;
    Size size;
    getSize(size, true);
    return size.x == preferred.width && size.y == preferred.height;
}

void StandaloneWindowImpl::enterFullScreen()
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    getRect(savedClientRect_, true);
    savedStyle_ = static_cast<int32_t>(w->getWindowLong(handle_, pw::GWL_STYLE));
    savedMenu_ = w->getMenu(handle_);
    const Rect monitor = screenForFullScreen().monitor;
    w->setWindowLong(handle_, pw::GWL_STYLE, static_cast<intptr_t>(0x92000000u));
    w->setMenu(handle_, pw::kNoMenu);
    w->setWindowPos(handle_, true, monitor.left, monitor.top, monitor.width(), monitor.height(), pw::SWP_SHOWWINDOW);
    w->showWindow(handle_, pw::SW_RESTORE);
    w->bringWindowToTop(handle_);
    fullScreen_ = true;
}

void StandaloneWindowImpl::leaveFullScreen()
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    w->showWindow(handle_, pw::SW_SHOWMINIMIZED);
    w->setWindowLong(handle_, pw::GWL_STYLE, static_cast<intptr_t>(static_cast<uint32_t>(savedStyle_)));
    w->setMenu(handle_, savedMenu_);
    w->setWindowPos(handle_, false, 0, 0, 0, 0,
                    pw::SWP_NOSIZE | pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_FRAMECHANGED |
                        pw::SWP_SHOWWINDOW | pw::SWP_NOCOPYBITS);
    w->showWindow(handle_, pw::SW_RESTORE);
    setRect(savedClientRect_, true);
    fullScreen_ = false;
}

} // namespace QV::UIA::DETAIL
