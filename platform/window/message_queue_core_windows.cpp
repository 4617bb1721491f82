// The window model every back end shares: classes, styles, rectangles in
// their normal, minimized and maximized states, z-order, text, menus, focus,
// capture, painting areas and modal dialogs. A back end with a display
// mirrors this state onto its native windows; the headless one is this
// state alone, with fixed frame metrics per style.

#include "platform/window/message_queue_core.h"
#include "platform/text/utf_text.h"

#include <algorithm>

namespace platform::window {

namespace {


// Fixed frame metrics (pixels).
constexpr int32_t kSizingBorder = 8;
constexpr int32_t kDialogBorder = 3;
constexpr int32_t kThinBorder = 1;
constexpr int32_t kCaption = 23;
constexpr int32_t kToolCaption = 17;
constexpr int32_t kMenuBar = 20;
// A minimized window's rectangle.
constexpr Point kMinimizedOrigin{-32000, -32000};
constexpr int32_t kMinimizedWidth = 160;
constexpr int32_t kMinimizedHeight = 28;

int32_t width(const Rect& r) { return r.right - r.left; }
int32_t height(const Rect& r) { return r.bottom - r.top; }

// An empty rectangle counts as nothing, so its coordinates do not stretch the result: {0, 0, 0, 0}
// with {100, 100, 200, 200} gives the second one unchanged. virtualScreen can therefore start from
// a default Rect.
Rect unite(const Rect& a, const Rect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

} // namespace

// The result holds four thicknesses, not two corners: right and bottom are widths to subtract. A
// sizable captioned window with a menu gets 8 at the sides and 8 + 23 + 20 = 51 on top, so {8, 51,
// 8, 8}.
Rect MessageQueueCore::frameOf(uint32_t style, bool hasMenu, uint32_t exStyle) noexcept
{
    int32_t border = 0;
    // The widest border wins, so the tests run from thick to thin. WS_CAPTION contains the
    // WS_DLGFRAME bit, which gives a captioned window without a sizing border the dialog border of
    // 3.
    if (style & WS_THICKFRAME)
        border = kSizingBorder;
    else if ((style & WS_DLGFRAME) || (style & DS_MODALFRAME))
        border = kDialogBorder;
    else if (style & WS_BORDER)
        border = kThinBorder;
    int32_t top = border;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Without the comparison, either bit alone
    // would add a caption to a window that has just a border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += (exStyle & WS_EX_TOOLWINDOW) ? kToolCaption : kCaption;
    if (hasMenu && !(style & WS_CHILD))
        top += kMenuBar;
    return {border, top, border, border};
}

// Nothing is entered in the table without a procedure, with a parent that does not exist or with a
// class name that is not registered. An empty class name skips the class check, which is how
// dialogBox makes its windows.
WindowHandle MessageQueueCore::createRecord(const WindowCreation& creation, DialogProc dialogProc)
{
    if (!creation.proc)
        return kNoWindow;
    std::uintptr_t handle = 0;
    {
        std::lock_guard guard(windowsLock_);
        if (creation.parent != kNoWindow && !windows_.count(windowKey(creation.parent)))
            return kNoWindow;
        if (!creation.className.empty() && !classes_.count(creation.className))
            return kNoWindow;
        // Counting starts at 1, which leaves 0 free to mean no window, as previousWindow uses it.
        handle = ++lastWindow_;
        Window w;
        w.proc = creation.proc;
        w.parent = creation.parent;
        w.messageOnly = creation.messageOnly;
        w.className = creation.className;
        w.style = creation.style;
        w.exStyle = creation.exStyle;
        w.text = creation.title;
        w.dialogProc = dialogProc;
        // CW_USEDEFAULT is itself a negative number, so it has to be tested before the clamp,
        // which would turn it into a size of 0. Other negative sizes do become 0.
        const int32_t x = creation.x == CW_USEDEFAULT ? 0 : creation.x;
        const int32_t y = creation.y == CW_USEDEFAULT ? 0 : creation.y;
        const int32_t cx = creation.width == CW_USEDEFAULT ? 640 : std::max(creation.width, 0);
        const int32_t cy = creation.height == CW_USEDEFAULT ? 480 : std::max(creation.height, 0);
        w.rect = {x, y, x + cx, y + cy};
        w.normal = w.rect;
        // A higher z is nearer the top. Numbers come from one counter for all windows, so a new
        // window starts above the existing ones.
        w.z = ++lastZ_;
        windows_[handle] = std::move(w);
    }
    // The lock is released by now and must be: the procedure that gets WM_CREATE may call back
    // into the model, and windowsLock_ is not recursive.
    const WindowHandle window{handle};
    // The first message binds the window to whoever waits for it; -1 ends
    // the creation.
    if (sendMessage(window, WM_CREATE, 0, 0) == -1) {
        destroyWindow(window);
        return kNoWindow;
    }
    return window;
}

// Callers work on the copy so that they can send messages or ask about other windows without
// holding the lock. The copy goes stale as soon as a message is sent; code that writes afterwards
// looks the window up again. Icon and buffer are shared pointers, so copying a record copies no
// pixels.
bool MessageQueueCore::record(WindowHandle window, Window& out) const
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return false;
    out = it->second;
    return true;
}

// A name already taken is refused and keeps its first style, because emplace does not overwrite.
bool MessageQueueCore::registerClass(const std::string& name, uint32_t classStyle)
{
    std::lock_guard guard(windowsLock_);
    if (name.empty() || !classes_.emplace(name, classStyle).second)
        return false;
    ++classRegistrations_;
    return true;
}

bool MessageQueueCore::unregisterClass(const std::string& name)
{
    std::lock_guard guard(windowsLock_);
    return classes_.erase(name) != 0;
}

// An unknown window or index reads as 0, the same as a stored 0. Loops that climb while WS_CHILD
// is set rely on this: a vanished window has no style bits and ends the climb.
std::intptr_t MessageQueueCore::getWindowLong(WindowHandle window, int32_t index) const
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return 0;
    const Window& w = it->second;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<std::intptr_t>(w.proc);
    case GWL_STYLE:
        return static_cast<std::intptr_t>(w.style);
    case GWL_EXSTYLE:
        return static_cast<std::intptr_t>(w.exStyle);
    case GWLP_USERDATA:
        return w.userData;
    case DWLP_MSGRESULT:
        return w.dialogResult;
    case DWLP_USER:
        return w.dialogUser;
    default:
        return 0;
    }
}

// Returns the previous value and changes the one field, without sending a message or moving
// anything. A WS_MAXIMIZE bit written through GWL_STYLE does not maximize the window: isZoomed and
// isIconic read the state field, which showWindow sets.
std::intptr_t MessageQueueCore::setWindowLong(WindowHandle window, int32_t index, std::intptr_t value)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return 0;
    Window& w = it->second;
    auto swap = [](auto& field, auto newValue) {
        const auto old = field;
        field = newValue;
        return old;
    };
    switch (index) {
    // A null procedure is ignored, which keeps the rule from createRecord that a window has one.
    case GWLP_WNDPROC:
        if (!value)
            return 0;
        return reinterpret_cast<std::intptr_t>(swap(w.proc, reinterpret_cast<WindowProc>(value)));
    case GWL_STYLE:
        return static_cast<std::intptr_t>(swap(w.style, static_cast<uint32_t>(value)));
    case GWL_EXSTYLE:
        return static_cast<std::intptr_t>(swap(w.exStyle, static_cast<uint32_t>(value)));
    case GWLP_USERDATA:
        return swap(w.userData, value);
    case DWLP_MSGRESULT:
        return swap(w.dialogResult, value);
    case DWLP_USER:
        return swap(w.dialogUser, value);
    default:
        return 0;
    }
}

// The client area in the same coordinates as the outer rectangle: screen, or the parent's client
// area for a child. With the fixed metrics, a sizable captioned window {100, 100, 900, 700} has
// the client area {108, 131, 892, 692}. A window smaller than its frame gets size 0, not a
// negative one. Some callers hold windowsLock_ and others don't, so this must not take it.
Rect MessageQueueCore::clientOf(WindowHandle handle, const Window& w) const noexcept
{
    const Rect frame = frameFor(handle, w.style, w.menu != kNoMenu, w.exStyle);
    const int32_t cw = std::max(0, width(w.rect) - frame.left - frame.right);
    const int32_t ch = std::max(0, height(w.rect) - frame.top - frame.bottom);
    return {w.rect.left + frame.left, w.rect.top + frame.top, w.rect.left + frame.left + cw,
            w.rect.top + frame.top + ch};
}

// With clientToScreen this forms a recursion up the chain of child windows, which ends at the
// first window without WS_CHILD. For no parent, or one that is gone, the origin stays where Point
// starts.
Point MessageQueueCore::originOf(WindowHandle parent) const
{
    Point origin;
    if (parent != kNoWindow)
        clientToScreen(parent, origin);
    return origin;
}

bool MessageQueueCore::getWindowRect(WindowHandle window, Rect& rect) const
{
    Window w;
    if (!record(window, w))
        return false;
    // The parent counts for a child alone. A top-level window may have a parent too (its owner),
    // but its rectangle is already in screen coordinates, and adding the owner's origin would
    // shift it.
    const Point origin = (w.style & WS_CHILD) ? originOf(w.parent) : Point{};
    rect = {w.rect.left + origin.x, w.rect.top + origin.y, w.rect.right + origin.x, w.rect.bottom + origin.y};
    return true;
}

bool MessageQueueCore::getClientRect(WindowHandle window, Rect& rect) const
{
    Window w;
    if (!record(window, w))
        return false;
    const Rect client = clientOf(window, w);
    rect = {0, 0, width(client), height(client)};
    return true;
}

// Adds the window's offset to the point. For a borderless child at (10, 20) in a parent whose
// client area starts at (108, 131), the point (5, 5) becomes (123, 156). On failure the point is
// left alone, which originOf and screenToClientPoint build on.
bool MessageQueueCore::clientToScreen(WindowHandle window, Point& point) const
{
    Window w;
    if (!record(window, w))
        return false;
    const Point origin = (w.style & WS_CHILD) ? originOf(w.parent) : Point{};
    const Rect client = clientOf(window, w);
    point.x += client.left + origin.x;
    point.y += client.top + origin.y;
    return true;
}

bool MessageQueueCore::screenToClientPoint(WindowHandle window, Point& point) const
{
    Point origin;
    if (!clientToScreen(window, origin))
        return false;
    point.x -= origin.x;
    point.y -= origin.y;
    return true;
}

// The reverse of clientOf: a wanted client area of {0, 0, 784, 561} with a frame of {8, 31, 8, 8}
// becomes {-8, -31, 792, 569}, an 800 x 600 window. The negative corner is the frame's offset,
// which dialogBox uses to place a dialog.
bool MessageQueueCore::adjustWindowRectEx(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle) const
{
    const Rect frame = frameFor(kNoWindow, style, hasMenu, exStyle);
    rect = {rect.left - frame.left, rect.top - frame.top, rect.right + frame.right, rect.bottom + frame.bottom};
    return true;
}

Rect MessageQueueCore::workAreaFor(const Rect& rect) const
{
    std::vector<MonitorInfo> monitors;
    if (screens_)
        monitors = screens_->monitors();
    if (monitors.empty())
        return {0, 0, 1920, 1080};
    // The rectangle's centre picks the screen, so a window across two screens belongs to the one
    // holding its middle. Right and bottom edges are exclusive: a centre on a shared edge matches
    // the screen that starts there. A centre on no screen falls back to the first one listed.
    const int32_t cx = rect.left + width(rect) / 2;
    const int32_t cy = rect.top + height(rect) / 2;
    for (const MonitorInfo& m : monitors) {
        if (cx >= m.monitor.left && cx < m.monitor.right && cy >= m.monitor.top && cy < m.monitor.bottom)
            return m.workArea;
    }
    return monitors.front().workArea;
}

Rect MessageQueueCore::virtualScreen() const
{
    std::vector<MonitorInfo> monitors;
    if (screens_)
        monitors = screens_->monitors();
    if (monitors.empty())
        return {0, 0, 1920, 1080};
    // Full screen areas count here, not work areas. Screens {0, 0, 1920, 1080} and {-1280, 0, 0,
    // 1024} give {-1280, 0, 1920, 1080}, so the left or top edge can be negative.
    Rect all;
    for (const MonitorInfo& m : monitors)
        all = unite(all, m.monitor);
    return all;
}

// setWindowPos, setWindowPlacement and showWindow store their rectangles through here. The client
// area is measured before and after under the lock, and the messages follow once it is released.
// `notify` forces WM_SIZE even when the client size stays the same.
void MessageQueueCore::applyRect(WindowHandle window, const Rect& rect, std::uintptr_t sizeKind, bool notify)
{
    Rect clientBefore;
    Rect clientAfter;
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end())
            return;
        clientBefore = clientOf(window, it->second);
        it->second.rect = rect;
        // The normal rectangle follows moves in the normal state alone, so a maximized or
        // minimized window keeps the place it returns to. showWindow must therefore store the new
        // state before it calls this; otherwise the maximized rectangle would overwrite the normal
        // one.
        if (it->second.state == ShowState::Normal)
            it->second.normal = rect;
        clientAfter = clientOf(window, it->second);
        // The buffer takes its new size before WM_SIZE goes out, so a handler finds the two in
        // step. A window that has not drawn yet has no buffer, and none is made here.
        if (it->second.buffer)
            it->second.buffer->resize(width(clientAfter), height(clientAfter));
    }
    if (clientBefore.left != clientAfter.left || clientBefore.top != clientAfter.top)
        sendMessage(window, WM_MOVE, 0, makePointLParam(clientAfter.left, clientAfter.top));
    if (notify || width(clientBefore) != width(clientAfter) || height(clientBefore) != height(clientAfter))
        sendMessage(window, WM_SIZE, sizeKind, makePointLParam(width(clientAfter), height(clientAfter)));
}

bool MessageQueueCore::setWindowPos(WindowHandle window, bool insertAtTop, int32_t x, int32_t y, int32_t cx,
                                    int32_t cy, uint32_t flags)
{
    Window w;
    if (!record(window, w))
        return false;
    Rect rect = w.rect;
    // A move keeps the old size and runs first, so that a new size is then measured from the new
    // corner.
    if (!(flags & SWP_NOMOVE))
        rect = {x, y, x + width(rect), y + height(rect)};
    if (!(flags & SWP_NOSIZE))
        rect.right = rect.left + std::max(cx, 0), rect.bottom = rect.top + std::max(cy, 0);
    // Raising is the one change of order made here: without insertAtTop the window keeps its z and
    // is not lowered.
    const bool raise = !(flags & SWP_NOZORDER) && insertAtTop;
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end())
            return false;
        if (raise)
            it->second.z = ++lastZ_;
        if (flags & SWP_SHOWWINDOW)
            it->second.style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW)
            it->second.style &= ~WS_VISIBLE;
    }
    const std::uintptr_t kind = w.state == ShowState::Maximized   ? SIZE_MAXIMIZED
                                : w.state == ShowState::Minimized ? SIZE_MINIMIZED
                                                                  : SIZE_RESTORED;
    applyRect(window, rect, kind, false);
    // Sent after applyRect, even when nothing moved, so a handler reads the stored rectangle.
    // Without a raise, SWP_NOZORDER is added to tell it that the order did not change. The
    // structure lives on this stack frame: a receiver must copy what it wants to keep.
    WindowPos pos{windowKey(window), 0, rect.left, rect.top, width(rect), height(rect), raise ? flags : flags | SWP_NOZORDER};
    sendMessage(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<std::intptr_t>(&pos));
    return true;
}

bool MessageQueueCore::getWindowPlacement(WindowHandle window, WindowPlacement& placement) const
{
    Window w;
    if (!record(window, w))
        return false;
    placement.flags = 0;
    placement.showCmd = w.state == ShowState::Maximized   ? SW_SHOWMAXIMIZED
                        : w.state == ShowState::Minimized ? SW_SHOWMINIMIZED
                                                          : SW_SHOWNORMAL;
    placement.minPosition = w.minPosition;
    placement.maxPosition = w.maxPosition;
    // The normal rectangle is reported whatever the state, so a program that saves its placement
    // while maximized also saves where the window goes back to.
    placement.normalPosition = w.normal;
    return true;
}

bool MessageQueueCore::setWindowPlacement(WindowHandle window, const WindowPlacement& placement)
{
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end())
            return false;
        it->second.normal = placement.normalPosition;
        if (placement.flags & WPF_SETMINPOSITION)
            it->second.minPosition = placement.minPosition;
    }
    Window w;
    record(window, w);
    // In the normal state the new rectangle applies at once. In the other states it waits in
    // `normal` until showWindow returns there. Should the window be gone, the empty record leads
    // to applyRect and showWindow, which both do nothing for an unknown handle.
    if (w.state == ShowState::Normal)
        applyRect(window, w.normal, SIZE_RESTORED, false);
    showWindow(window, placement.showCmd);
    return true;
}

// Returns whether the window was visible before, not whether the call worked. State and rectangle
// are worked out from a copy, committed under the lock, and the messages come last.
bool MessageQueueCore::showWindow(WindowHandle window, int32_t command)
{
    Window w;
    if (!record(window, w))
        return false;
    const bool wasVisible = (w.style & WS_VISIBLE) != 0;
    ShowState state = w.state;
    bool visible = true;
    switch (command) {
    case SW_HIDE:
        visible = false;
        break;
    case SW_SHOWNORMAL:
        state = ShowState::Normal;
        break;
    case SW_RESTORE:
        // A window minimized from the maximized state comes back maximized. SW_SHOWNORMAL skips
        // that memory and goes straight to the normal rectangle.
        state = (w.state == ShowState::Minimized && w.restoreToMaximized) ? ShowState::Maximized : ShowState::Normal;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        state = ShowState::Minimized;
        break;
    case SW_SHOWMAXIMIZED:
        state = ShowState::Maximized;
        break;
    // These commands change visibility and keep the state, as SW_HIDE does: SW_SHOW on a minimized
    // window leaves it minimized.
    default: // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
        break;
    }
    Rect rect = w.rect;
    if (state == ShowState::Normal)
        rect = w.normal;
    else if (state == ShowState::Minimized) {
        // The default {-1, -1} means no position was given. One coordinate of 0 or more is enough
        // for the stored position to be used.
        const Point origin = w.minPosition.x >= 0 || w.minPosition.y >= 0 ? w.minPosition : kMinimizedOrigin;
        rect = {origin.x, origin.y, origin.x + kMinimizedWidth, origin.y + kMinimizedHeight};
    } else {
        // Maximized: the work area, with the sizing border pushed off it.
        const Rect work = workAreaFor(w.normal);
        const Rect frame = frameFor(window, w.style, false, w.exStyle);
        // frame.left stands in for the top border, because frame.top includes the caption, which
        // has to stay on the screen. For a work area {0, 0, 1920, 1040} and a border of 8 the
        // result is {-8, -8, 1928, 1048}. The screen is picked by the normal rectangle, since a
        // minimized one may lie far outside.
        rect = {work.left - frame.left, work.top - frame.left, work.right + frame.right, work.bottom + frame.bottom};
    }
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end())
            return wasVisible;
        Window& live = it->second;
        // Recorded on the way into the minimized state alone: minimizing twice would otherwise
        // replace the memory of a maximized window with false. It reads the old state, so it must
        // come before the assignment below.
        if (state == ShowState::Minimized && live.state != ShowState::Minimized)
            live.restoreToMaximized = live.state == ShowState::Maximized;
        if (state == ShowState::Maximized)
            live.maxPosition = {rect.left, rect.top};
        live.state = state;
        live.style = visible ? (live.style | WS_VISIBLE) : (live.style & ~WS_VISIBLE);
        // The two style bits mirror the state. Both are cleared first, so that going from
        // maximized to minimized does not leave both set.
        live.style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        if (state == ShowState::Minimized)
            live.style |= WS_MINIMIZE;
        if (state == ShowState::Maximized)
            live.style |= WS_MAXIMIZE;
    }
    // The style is already stored, so a handler that asks isWindowVisible gets the new answer.
    if (visible != wasVisible)
        sendMessage(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    const std::uintptr_t kind = state == ShowState::Maximized   ? SIZE_MAXIMIZED
                                : state == ShowState::Minimized ? SIZE_MINIMIZED
                                                                : SIZE_RESTORED;
    // `w` still holds the old state. A change of state thus reports WM_SIZE even when the client
    // area happens to keep its size.
    applyRect(window, rect, kind, state != w.state);
    return wasVisible;
}

bool MessageQueueCore::isWindowVisible(WindowHandle window) const
{
    Window w;
    if (!record(window, w) || !(w.style & WS_VISIBLE))
        return false;
    // A child shows only if each parent up the chain does. For a top-level window its own bit
    // decides, whatever its owner's.
    return (w.style & WS_CHILD) && w.parent != kNoWindow ? isWindowVisible(w.parent) : true;
}

bool MessageQueueCore::isZoomed(WindowHandle window) const
{
    Window w;
    return record(window, w) && w.state == ShowState::Maximized;
}

bool MessageQueueCore::isIconic(WindowHandle window) const
{
    Window w;
    return record(window, w) && w.state == ShowState::Minimized;
}

bool MessageQueueCore::bringWindowToTop(WindowHandle window)
{
    // The zeros are ignored because of the two flags, so only the z-order changes.
    return setWindowPos(window, true, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

WindowHandle MessageQueueCore::previousWindow(WindowHandle window) const
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return kNoWindow;
    const Window& self = it->second;
    const bool child = (self.style & WS_CHILD) != 0;
    std::uintptr_t best = 0;
    std::uint64_t bestZ = UINT64_MAX;
    // Looks for the smallest z above the window's own, among top-level windows or among children
    // of the same parent. With z values 3, 5 and 9, the window at 3 gets the one at 5, and the one
    // at 9 gets none. The table is ordered by handle, not z, so it has to be searched in full.
    // Hidden windows count.
    for (const auto& [handle, w] : windows_) {
        if (w.messageOnly || ((w.style & WS_CHILD) != 0) != child || (child && w.parent != self.parent))
            continue;
        if (w.z > self.z && w.z < bestZ) {
            bestZ = w.z;
            best = handle;
        }
    }
    return WindowHandle{best};
}

bool MessageQueueCore::setWindowText(WindowHandle window, const std::string& text)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return false;
    it->second.text = text;
    return true;
}

std::string MessageQueueCore::getWindowText(WindowHandle window) const
{
    Window w;
    return record(window, w) ? w.text : std::string();
}

bool MessageQueueCore::setWindowIcon(WindowHandle window, const ArgbImage& icon)
{
    // The pixels are copied before the lock is taken, which keeps it short, and are constant from
    // then on, so records can share them. An empty image removes the icon.
    auto copy = icon.isEmpty() ? nullptr : std::make_shared<const ArgbImage>(icon);
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return false;
    it->second.icon = std::move(copy);
    return true;
}

ArgbImage MessageQueueCore::getWindowIcon(WindowHandle window) const
{
    Window w;
    return record(window, w) && w.icon ? *w.icon : ArgbImage();
}

bool MessageQueueCore::setMenu(WindowHandle window, MenuHandle menu)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end() || (it->second.style & WS_CHILD))
        return false;
    // The outer rectangle stays; the menu bar takes its strip of the client
    // area.
    it->second.menu = menu;
    return true;
}

MenuHandle MessageQueueCore::getMenu(WindowHandle window) const
{
    Window w;
    return record(window, w) ? w.menu : kNoMenu;
}

WindowHandle MessageQueueCore::getParent(WindowHandle window) const
{
    Window w;
    return record(window, w) ? w.parent : kNoWindow;
}

// kNoWindow means either that the change was refused or that there was no parent before. The
// rectangle keeps its numbers, so a child moves to the same offset inside its new parent.
WindowHandle MessageQueueCore::setParent(WindowHandle window, WindowHandle parent)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end() || (parent != kNoWindow && !windows_.count(windowKey(parent))) || parent == window)
        return kNoWindow;
    const WindowHandle old = it->second.parent;
    it->second.parent = parent;
    return old;
}

// Ordered by handle, which is the order of creation, not the z-order. The list is a copy, so a
// caller may send messages or destroy windows while walking through it.
std::vector<WindowHandle> MessageQueueCore::topLevelWindows() const
{
    std::vector<WindowHandle> all;
    std::lock_guard guard(windowsLock_);
    for (const auto& [handle, w] : windows_) {
        if (!w.messageOnly && !(w.style & WS_CHILD) && !w.destroying)
            all.push_back(WindowHandle{handle});
    }
    return all;
}

// Returns whether the window was disabled before, and false for an unknown one. The work is split
// into two locked steps because WM_CANCELMODE goes out between them; its handler may destroy the
// window, hence the second lookup.
bool MessageQueueCore::enableWindow(WindowHandle window, bool enable)
{
    bool wasDisabled = false;
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end())
            return false;
        wasDisabled = (it->second.style & WS_DISABLED) != 0;
    }
    // A window about to be disabled drops what it was in the middle of (a
    // press, a drag, held keys) while it still takes messages: their ends
    // will go to whatever disabled it.
    if (!enable && !wasDisabled)
        sendMessage(window, WM_CANCELMODE, 0, 0);
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end())
            return false;
        if (enable)
            it->second.style &= ~WS_DISABLED;
        else
            it->second.style |= WS_DISABLED;
    }
    // True only for a real change: enabling a disabled window or disabling an enabled one.
    // Repeating a call sends nothing.
    if (wasDisabled == enable)
        sendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool MessageQueueCore::isWindowEnabled(WindowHandle window) const
{
    Window w;
    return record(window, w) && !(w.style & WS_DISABLED);
}

bool MessageQueueCore::takesInput(WindowHandle window) const
{
    // Input for a window inside a disabled top-level window is dropped.
    WindowHandle current = window;
    // Climbs from a child to its top-level window and stops at the first disabled one. An owner is
    // not asked, which lets a dialog work over a disabled one. The depth limit ends the walk if
    // the parents form a loop.
    for (int depth = 0; current != kNoWindow && depth < 64; ++depth) {
        Window w;
        if (!record(current, w))
            return false;
        if (w.style & WS_DISABLED)
            return false;
        if (!(w.style & WS_CHILD))
            return true;
        current = w.parent;
    }
    return true;
}

WindowHandle MessageQueueCore::setFocus(WindowHandle window)
{
    const WindowHandle old = focus_;
    if (window == old || (window != kNoWindow && !isWindow(window)))
        return old;
    // Stored before any message, so a WM_KILLFOCUS handler that asks getFocus sees the new window.
    // Each message names the other window in wParam.
    focus_ = window;
    if (old != kNoWindow)
        sendMessage(old, WM_KILLFOCUS, windowKey(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus on. In that case this window no longer has
    // it and must not be told that it does.
    if (window != kNoWindow && focus_ == window)
        sendMessage(window, WM_SETFOCUS, windowKey(old), 0);
    return old;
}

// A window that does not exist leaves the capture alone; giving it up goes through releaseCapture.
// The loser is told the new holder in lParam, or 0 on a release.
WindowHandle MessageQueueCore::setCapture(WindowHandle window)
{
    const WindowHandle old = capture_;
    if (window == old || !isWindow(window))
        return old;
    capture_ = window;
    if (old != kNoWindow)
        sendMessage(old, WM_CAPTURECHANGED, 0, static_cast<std::intptr_t>(windowKey(window)));
    return old;
}

bool MessageQueueCore::releaseCapture()
{
    const WindowHandle old = capture_;
    // Cleared before the message, so a WM_CAPTURECHANGED handler that releases again finds no
    // holder and no second message follows.
    capture_ = kNoWindow;
    if (old != kNoWindow)
        sendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

CursorHandle MessageQueueCore::setCursor(CursorHandle cursor)
{
    const CursorHandle old = cursor_;
    cursor_ = cursor;
    return old;
}

bool MessageQueueCore::setCursorPos(int32_t x, int32_t y)
{
    cursorPos_ = {x, y};
    return true;
}

bool MessageQueueCore::invalidateRect(WindowHandle window, const Rect* rect)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end())
        return false;
    Window& w = it->second;
    const Rect client = clientOf(window, w);
    const Rect all{0, 0, width(client), height(client)};
    Rect area = rect ? *rect : all;
    area = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, all.right),
            std::min(area.bottom, all.bottom)};
    if (area.isEmpty())
        return true;
    // One bounding rectangle is kept, not a list: {0, 0, 10, 10} and {90, 90, 100, 100} become {0,
    // 0, 100, 100}. Areas are clipped to the client area first, and one wholly outside succeeds
    // without asking for a paint.
    w.invalid = w.hasInvalid ? unite(w.invalid, area) : area;
    w.hasInvalid = true;
    return true;
}

// Paints at once instead of waiting for takePaint. The pending area is not cleared here but in
// beginPaint.
bool MessageQueueCore::updateWindow(WindowHandle window)
{
    Window w;
    if (!record(window, w))
        return false;
    if (w.hasInvalid)
        sendMessage(window, WM_PAINT, 0, 0);
    return true;
}

Rect MessageQueueCore::beginPaint(WindowHandle window)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end() || !it->second.hasInvalid)
        return {};
    // Cleared before the program draws, so an area invalidated during painting asks for a new
    // WM_PAINT instead of being lost.
    it->second.hasInvalid = false;
    return it->second.invalid;
}

// The buffer is made on first use and fitted to the client area on each call, which also picks up
// a changed frame or menu bar. It belongs to the window's record: the caller gets a bare pointer
// and must not keep it beyond the window's life.
Surface* MessageQueueCore::windowSurface(WindowHandle window)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    if (it == windows_.end() || it->second.messageOnly)
        return nullptr;
    Window& w = it->second;
    if (!w.buffer)
        w.buffer = std::make_shared<BackBuffer>();
    const Rect client = clientOf(window, w);
    w.buffer->resize(width(client), height(client));
    return w.buffer.get();
}

void MessageQueueCore::endPaint(WindowHandle window, const Rect& area)
{
    std::shared_ptr<BackBuffer> buffer;
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        // A layered window shows only what updateLayeredWindow gives it.
        if (it == windows_.end() || !it->second.buffer || (it->second.exStyle & WS_EX_LAYERED))
            return;
        buffer = it->second.buffer;
    }
    // The window may have shrunk since beginPaint, so the area is cut to the buffer as it is now.
    // The shared pointer keeps the buffer alive, and present runs without the lock and may query
    // the model.
    const Rect shown{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, buffer->width()),
                     std::min(area.bottom, buffer->height())};
    if (!shown.isEmpty())
        present(window, shown, *buffer);
}

bool MessageQueueCore::updateLayeredWindow(WindowHandle window, int32_t width, int32_t height,
                                           const std::uint32_t* pixels)
{
    Window w;
    if (!record(window, w) || !(w.exStyle & WS_EX_LAYERED) || width < 1 || height < 1 || !pixels)
        return false;
    // The image sets the outer size of the window, and its position stays. The differences are
    // written out because the parameters hide the width and height helpers.
    if (w.rect.right - w.rect.left != width || w.rect.bottom - w.rect.top != height)
        setWindowPos(window, false, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    BackBuffer content;
    content.resize(width, height);
    std::copy(pixels, pixels + std::size_t(width) * std::size_t(height), content.pixels().begin());
    // Shown at once, without WM_PAINT. The buffer is a local one, so a present that needs the
    // pixels later has to copy them, as the default does.
    present(window, {0, 0, width, height}, content);
    return true;
}

void MessageQueueCore::present(WindowHandle window, const Rect& area, const BackBuffer& buffer)
{
    ++presentedFrames_;
    lastFrame_ = {window, area, buffer.width(), buffer.height(), buffer.pixels()};
}

// Paint messages are made up on demand from the pending areas, so many invalidations end in one
// WM_PAINT. The area stays pending until beginPaint takes it; a hidden window keeps its area until
// it is shown.
bool MessageQueueCore::takePaint(Message& message)
{
    std::lock_guard guard(windowsLock_);
    for (const auto& [handle, w] : windows_) {
        if (w.hasInvalid && !w.destroying && (w.style & WS_VISIBLE)) {
            message = Message{WindowHandle{handle}, WM_PAINT, 0, 0};
            return true;
        }
    }
    return false;
}

namespace {

// The queue whose dialog is running, for the dialogs' default procedure
// (procedures carry no object). Dialogs run on the GUI thread.
MessageQueueCore* g_dialogQueue = nullptr;

std::intptr_t defaultDialogProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam);

} // namespace

// Runs a modal dialog from creation to answer: the window is made hidden, filled by WM_INITDIALOG,
// and shown once the owner is disabled; messages are then pumped until endDialog marks it. Returns
// endDialog's result, 0 when the dialog ends without one, and -1 when it could not start.
std::intptr_t MessageQueueCore::dialogBox(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc,
                                          std::intptr_t parameter)
{
    if (!proc || (owner != kNoWindow && !isWindow(owner)))
        return -1;
    const uint32_t units = dialogBaseUnits();
    const int32_t unitX = static_cast<int32_t>(units & 0xFFFF);
    const int32_t unitY = static_cast<int32_t>(units >> 16);
    // Template sizes count in quarters of the horizontal unit and eighths of the vertical one.
    // With units 8 and 16, a 200 x 100 template becomes a client area of 400 x 200 pixels.
    Rect rect{0, 0, dialog.cx * unitX / 4, dialog.cy * unitY / 8};
    // Visibility is held back so that the user does not see the dialog before WM_INITDIALOG has
    // filled it.
    const uint32_t style = (dialog.style & ~WS_VISIBLE) | ((dialog.style & WS_CHILD) ? 0 : WS_POPUP);
    adjustWindowRectEx(rect, style, false, dialog.exStyle);
    // The owner's own windows (the editor windows beside the main window)
    // that the user may be working in.
    std::vector<WindowHandle> ownedWindows;
    if (owner != kNoWindow) {
        for (WindowHandle w : topLevelWindows())
            if (getParent(w) == owner && isWindowVisible(w))
                ownedWindows.push_back(w);
    }
    int32_t x = 0;
    int32_t y = 0;
    if (dialog.style & DS_CENTER) {
        // A box asked for from one of the owner's windows (the user's last
        // click or key went there) is centred over that window, where the
        // user looks, not over the owner.
        WindowHandle over = owner;
        WindowHandle worked = isWindow(lastInput_) ? lastInput_ : kNoWindow;
        while (worked != kNoWindow && (getWindowLong(worked, GWL_STYLE) & WS_CHILD))
            worked = getParent(worked);
        // If the user last worked in the owner itself, or in a window that is not the owner's, the
        // dialog stays centred over the owner.
        if (std::find(ownedWindows.begin(), ownedWindows.end(), worked) != ownedWindows.end())
            over = worked;
        Rect around = workAreaFor({0, 0, 1, 1});
        if (over != kNoWindow)
            getWindowRect(over, around);
        x = around.left + (width(around) - width(rect)) / 2;
        y = around.top + (height(around) - height(rect)) / 2;
        // Centred over an owner smaller than itself (the main window in its
        // mini view) a dialog would start above or left of the screen, its
        // caption and first controls out of reach: it stays inside the
        // owner's work area, its top left corner first.
        const Rect area = workAreaFor(around);
        x = std::max(area.left, std::min(x, area.right - width(rect)));
        // Nor does it cover the owner's caption and menu bar (the About box
        // over the mini view hid the menu it was opened from): it starts no
        // higher than the owner's client area when there is room below.
        int32_t top = area.top;
        if (over != kNoWindow) {
            Point client;
            clientToScreen(over, client);
            // An owner at y 500, 100 high, with its client area at 551, would centre a 300 high
            // dialog at 400. With a work area down to 1040 there is room below 551, so it starts
            // there.
            if (client.y + height(rect) <= area.bottom)
                top = std::max(top, client.y);
        }
        y = std::max(top, std::min(y, area.bottom - height(rect)));
    } else {
        Point origin;
        if (owner != kNoWindow)
            clientToScreen(owner, origin);
        // rect.left and rect.top are negative by the frame's thickness, so it is the dialog's
        // client area, not its frame, that lands on the template's position.
        x = origin.x + dialog.x * unitX / 4 + rect.left;
        y = origin.y + dialog.y * unitY / 8 + rect.top;
    }
    const std::string title = platform::text::utf8FromUtf16(std::u16string_view(dialog.title).substr(0, 256));
    // Where the keys went before: the dialog gives them back when it ends
    // (a message box over another dialog, whose field the user types on in).
    const WindowHandle focusBefore = focus_;
    MessageQueueCore* const outer = g_dialogQueue;
    // Set before the window is made, since defaultDialogProc finds its queue here from WM_CREATE
    // on. Dialogs nest, so each exit below puts the outer value back.
    g_dialogQueue = this;
    WindowCreation creation;
    creation.proc = &defaultDialogProc;
    creation.title = title;
    creation.style = style;
    creation.exStyle = dialog.exStyle;
    creation.x = x;
    creation.y = y;
    creation.width = width(rect);
    creation.height = height(rect);
    const WindowHandle window = createRecord(creation, proc);
    if (window == kNoWindow) {
        g_dialogQueue = outer;
        return -1;
    }
    dialogCreated(window, creation, owner);
    sendMessage(window, WM_INITDIALOG, 0, parameter);
    // An owner that was already disabled, say by an outer dialog, must not be enabled when this
    // one ends.
    const bool ownerWasEnabled = owner != kNoWindow && isWindowEnabled(owner);
    if (ownerWasEnabled)
        enableWindow(owner, false);
    // The dialog holds the owner's windows still with the owner: left
    // enabled, an editor window would take clicks and edits under a dialog
    // that waits for its answer, and open a second one over it.
    std::vector<WindowHandle> heldStill;
    for (WindowHandle w : ownedWindows) {
        if (w != window && isWindowEnabled(w)) {
            enableWindow(w, false);
            heldStill.push_back(w);
        }
    }
    showWindow(window, SW_SHOW);
    std::intptr_t result = 0;
    Message message;
    for (;;) {
        // Looked up anew on each pass, since a handler may have destroyed the dialog. The end mark
        // is tested before getMessage, so a dialog ended during WM_INITDIALOG returns without
        // waiting for a message.
        Window state;
        if (!record(window, state))
            break;
        if (state.dialogEnded) {
            result = state.endResult;
            break;
        }
        if (getMessage(message) == 0) {
            // A quit ends the dialog and goes on to the outer loop.
            postQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // Escape in the dialog is its cancel command.
        if (message.id == WM_KEYDOWN && message.wParam == 0x1B && takesInput(window) &&
            (message.window == window || getParent(message.window) == window)) {
            // Only while the dialog itself takes input: under a nested box it is disabled, and the
            // key is not its own. `continue` swallows the key, so it is neither translated nor
            // dispatched.
            sendMessage(window, WM_COMMAND, static_cast<std::uintptr_t>(IDCANCEL), 0);
            continue;
        }
        translateMessage(message);
        dispatchMessage(message);
    }
    for (WindowHandle w : heldStill)
        if (isWindow(w))
            enableWindow(w, true);
    // The owner has to be enabled before the focus is given back: takesInput refuses a window
    // inside a disabled one.
    if (ownerWasEnabled)
        enableWindow(owner, true);
    destroyWindow(window);
    // Only when nothing has the focus: a window that a handler gave it to in the meantime keeps
    // it.
    if (focus_ == kNoWindow && focusBefore != window && isWindow(focusBefore) && takesInput(focusBefore))
        setFocus(focusBefore);
    g_dialogQueue = outer;
    return result;
}

// Only marks the dialog. Its procedure can call this and carry on with a live window; dialogBox
// notices the mark on its next pass and destroys it there.
bool MessageQueueCore::endDialog(WindowHandle dialog, std::intptr_t result)
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(dialog));
    if (it == windows_.end() || !it->second.dialogProc)
        return false;
    it->second.dialogEnded = true;
    it->second.endResult = result;
    return true;
}

namespace {

std::intptr_t defaultDialogProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam)
{
    MessageQueueCore* queue = g_dialogQueue;
    if (!queue)
        return 0;
    const auto proc = reinterpret_cast<DialogProc>(queue->dialogProcOf(window));
    // A true answer means handled, and the reply to the sender is then what the procedure stored
    // under DWLP_MSGRESULT.
    if (proc && proc(window, message, wParam, lParam))
        return queue->getWindowLong(window, DWLP_MSGRESULT);
    // The cancel command is posted, not sent, so it runs from the dialog's loop after WM_CLOSE has
    // returned.
    if (message == WM_CLOSE) {
        // A dialog's close box is its cancel command.
        queue->postMessage(window, WM_COMMAND, static_cast<std::uintptr_t>(IDCANCEL), 0);
        return 0;
    }
    return queue->defWindowProc(window, message, wParam, lParam);
}

} // namespace

std::intptr_t MessageQueueCore::dialogProcOf(WindowHandle window) const
{
    Window w;
    return record(window, w) ? reinterpret_cast<std::intptr_t>(w.dialogProc) : 0;
}

} // namespace platform::window
