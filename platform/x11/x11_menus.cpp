// Menus of the X11 back end, which X has none of: a frame window's menu bar
// is drawn in a strip above its client area (its X window covers both), and
// open pop-ups are override-redirect windows. The model's menu tracker
// decides what is open; this file draws it, grabs pointer and keyboard
// while menus are open, and turns pointer events into the tracker's items.

#include "platform/x11/menu_painter.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_connection.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace platform::x11 {

namespace pw = platform::window;

namespace {

// Gives one entry for each position of the menu, in order. An entry is added even when the item
// query fails, so that an entry's index stays equal to the item's position; layout, hit testing
// and the tracker all exchange these indexes.
std::vector<MenuPainter::Entry> entriesOf(const pw::MenuStore& menus, pw::MenuHandle menu)
{
    std::vector<MenuPainter::Entry> entries;
    for (int32_t i = 0, count = menus.getMenuItemCount(menu); i < count; ++i) {
        pw::MenuItemInfo info;
        info.mask = pw::MIIM_FTYPE | pw::MIIM_STATE | pw::MIIM_STRING | pw::MIIM_SUBMENU;
        MenuPainter::Entry entry;
        if (menus.getMenuItemInfo(menu, static_cast<std::uint32_t>(i), true, info)) {
            entry.text = std::move(info.text);
            entry.separator = (info.type & pw::MFT_SEPARATOR) != 0;
            entry.greyed = (info.state & pw::MFS_DISABLED) != 0;
            entry.checked = (info.state & pw::MFS_CHECKED) != 0;
            entry.submenu = info.subMenu != pw::kNoMenu;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Index of the first rectangle holding the point, or -1 when none does. Right and bottom edges are
// outside: with rows 0 to 20 and 20 to 40, y = 20 hits only the second.
int32_t itemAt(const std::vector<pw::Rect>& items, int x, int y)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        const pw::Rect& r = items[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Draws the whole pop-up into a memory buffer and copies it over in one go. It uses the entries
// and rectangles stored when the pop-up was opened, so popup.selected must be up to date before
// the call.
void paintPopup(
    X11Backend::Connection& c, MenuPainter& painter, const X11Backend::Connection::MenuPopup& popup)
{
    const int width = popup.rect.right - popup.rect.left;
    const int height = popup.rect.bottom - popup.rect.top;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    MenuPainter::Canvas canvas { pixels.data(), width, height };
    painter.paintPopup(canvas, popup.entries, popup.items, popup.selected);
    c.putPixels(popup.window, pixels.data(), width, height, {0, 0, width, height}, 0, 0, false);
}

} // namespace

// Created on first use and then kept by the connection. Callers must have made sure that
// connection_ is set, as it is dereferenced unchecked.
MenuPainter& X11Backend::menuPainter()
{
    Connection& c = *connection_;
    if (!c.menuPainter)
        c.menuPainter = std::make_unique<MenuPainter>();
    return *c.menuPainter;
}

// Height of the strip, or 0 when the window has none; callers test for that. It is the difference
// between the frame's top with and without a menu, so a top of 20 against 0 gives 20. A WS_CHILD
// window gets 0 whatever getMenu returns for it.
int32_t X11Backend::menuStripHeight(pw::WindowHandle window) const
{
    if (!connection_ || getMenu(window) == pw::kNoMenu
        || (static_cast<std::uint32_t>(getWindowLong(window, pw::GWL_STYLE)) & pw::WS_CHILD))
        return 0;
    return frameOf(0, true, 0).top - frameOf(0, false, 0).top;
}

// The model is changed first; if it refuses, nothing on screen is touched, and without a
// connection the model is all there is to change.
bool X11Backend::setMenu(pw::WindowHandle window, pw::MenuHandle menu)
{
    if (!MessageQueueCore::setMenu(window, menu))
        return false;
    if (!connection_)
        return true;
    // Menus open for this window were laid out from the menu it had before, so tracking ends
    // before anything is resized.
    if (menuWindow() == window)
        endMenuTracking();
    // The strip comes or goes: the X window and the children inside it move.
    syncNativeWindow(window);
    // The handles are gathered first so that syncNativeWindow never runs while the window map is
    // being iterated. Only direct WS_CHILD children are taken.
    std::vector<pw::WindowHandle> children;
    for (const auto& [handle, native] : connection_->windows) {
        if (getParent(handle) == window && (getWindowLong(handle, pw::GWL_STYLE) & pw::WS_CHILD))
            children.push_back(handle);
    }
    for (const pw::WindowHandle child : children)
        syncNativeWindow(child);
    paintMenuBar(window);
    return true;
}

// Redraws the complete strip. Without a connection the strip height is 0, so the early return also
// protects the dereference of connection_ below.
void X11Backend::paintMenuBar(pw::WindowHandle window)
{
    const int32_t strip = menuStripHeight(window);
    const XWindow native = nativeWindow(window);
    pw::Rect client;
    if (strip <= 0 || !native || !getClientRect(window, client) || client.right <= 0)
        return;
    Connection& c = *connection_;
    MenuPainter& painter = menuPainter();
    const std::vector<MenuPainter::Entry> entries = entriesOf(menus(), getMenu(window));
    const std::vector<pw::Rect> items = painter.layoutBar(entries, strip);
    const pw::MenuTracker& tracker = menuTracker();
    // An item is highlighted only if this very window is being tracked from its bar; for a pop-up
    // opened without the bar, or for another window's menus, it is -1.
    const int selected = (menuWindow() == window && tracker.barMode()) ? tracker.barItem() : -1;
    std::vector<std::uint32_t> pixels(
        static_cast<std::size_t>(client.right) * static_cast<std::size_t>(strip));
    MenuPainter::Canvas canvas { pixels.data(), client.right, strip };
    painter.paintBar(canvas, entries, items, selected);
    c.putPixels(native, pixels.data(), client.right, strip, {0, 0, client.right, strip}, 0, 0, false);
}

// Brings the X side into line with the tracker. It compares the tracker's state with what the
// connection remembers (menuBarShown, menuPopups, menuGrab) and acts on the differences, so it can
// be called after every change, however small.
void X11Backend::menuTrackingChanged()
{
    if (!connection_)
        return;
    Connection& c = *connection_;
    Display* display = c.display;
    const pw::WindowHandle window = menuWindow();
    // Tracking has moved away from this window, so painting its bar again removes the highlight.
    // It may have been destroyed in the meantime, hence isWindow.
    if (c.menuBarShown != pw::kNoWindow && c.menuBarShown != window && isWindow(c.menuBarShown))
        paintMenuBar(c.menuBarShown);
    c.menuBarShown = window;
    if (window == pw::kNoWindow) {
        for (const Connection::MenuPopup& popup : c.menuPopups)
            XDestroyWindow(display, popup.window);
        c.menuPopups.clear();
        if (c.menuGrab) {
            XUngrabPointer(display, CurrentTime);
            XUngrabKeyboard(display, CurrentTime);
            c.menuGrab = false;
        }
        XFlush(display);
        return;
    }
    paintMenuBar(window);
    const XWindow native = nativeWindow(window);
    // Taken once and held until tracking ends; later calls skip it. Without a native window
    // menuGrab stays false and the next call tries again.
    if (!c.menuGrab && native) {
        // Pointer and keys belong to the menus while they are open; with
        // owner events our own windows still get their events (the strip,
        // the pop-ups), everything else comes to the frame window.
        XGrabPointer(display, native, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
            GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(display, native, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        c.menuGrab = true;
    }
    const pw::MenuTracker& tracker = menuTracker();
    const std::vector<pw::MenuTracker::Level>& levels = tracker.levels();
    // Counts the leading pop-ups that still match the tracker's levels. With A, B, C on screen and
    // levels A, D, keep is 1: B and C are destroyed, A stays untouched and D is created.
    std::size_t keep = 0;
    while (keep < c.menuPopups.size() && keep < levels.size() && c.menuPopups[keep].menu == levels[keep].menu)
        ++keep;
    // The X windows go first, while their ids are still in the list; resize then drops the
    // records.
    for (std::size_t i = keep; i < c.menuPopups.size(); ++i)
        XDestroyWindow(display, c.menuPopups[i].window);
    c.menuPopups.resize(keep);
    MenuPainter& painter = menuPainter();
    const pw::Rect screen = virtualScreen();
    // Runs from the outermost level inwards, because a submenu is placed from the record of the
    // level before it. A new pop-up therefore always lands at index i.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i >= c.menuPopups.size()) {
            Connection::MenuPopup popup;
            popup.menu = levels[i].menu;
            popup.entries = entriesOf(menus(), popup.menu);
            int width = 0;
            int height = 0;
            popup.items = painter.layoutPopup(popup.entries, width, height);
            pw::Point origin;
            clientToScreen(window, origin);
            int x = origin.x;
            int y = origin.y;
            if (i == 0 && tracker.barMode()) {
                // Under its bar item, which sits in the strip above the client
                // area.
                const std::vector<pw::Rect> bar
                    = painter.layoutBar(entriesOf(menus(), tracker.bar()), menuStripHeight(window));
                // Without a valid bar item x stays at the left edge of the client area.
                if (tracker.barItem() >= 0 && static_cast<std::size_t>(tracker.barItem()) < bar.size())
                    x += bar[static_cast<std::size_t>(tracker.barItem())].left;
            } else if (i == 0) {
                y -= menuStripHeight(window);
            } else {
                // Beside the item of the menu above that opened it.
                const Connection::MenuPopup& parent = c.menuPopups[i - 1];
                const int32_t item = levels[i - 1].selected;
                // Overlaps the parent by 3 pixels. With a parent from 1750 to 1900, a width of 150
                // and a screen ending at 1920, x = 1897 would reach 2047, so the pop-up flips to
                // 1750 - 150 + 3 = 1603 and overlaps on the other side.
                x = parent.rect.right - 3;
                y = parent.rect.top;
                if (item >= 0 && static_cast<std::size_t>(item) < parent.items.size())
                    y += parent.items[static_cast<std::size_t>(item)].top - MenuPainter::kBorder;
                if (x + width > screen.right)
                    x = parent.rect.left - width + 3;
            }
            // The left and top limits are applied last, so a pop-up larger than the screen keeps
            // its top left corner visible: width 1200 on a screen from 0 to 1000 gives -200 first,
            // then 0.
            x = std::max(std::min(x, screen.right - width), screen.left);
            y = std::max(std::min(y, screen.bottom - height), screen.top);
            popup.rect = { x, y, x + width, y + height };
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            attributes.save_under = True;
            // Each of these events has its case in translateMenuEvent; one left out here would
            // never arrive there.
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
            attributes.background_pixel = MenuPainter::kBackground;
            popup.window = XCreateWindow(display, c.root, x, y, static_cast<unsigned>(width),
                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                CWOverrideRedirect | CWSaveUnder | CWEventMask | CWBackPixel, &attributes);
            const char* name = "menu";
            XClassHint hint { const_cast<char*>(name), const_cast<char*>(name) };
            XSetClassHint(display, popup.window, &hint);
            // Differs from -1, which means no item, so the comparison below also triggers the
            // first paint of a pop-up with nothing selected.
            popup.selected = -2; // painted below
            // Mapped before it is painted, since X keeps no drawing made into an unmapped window.
            XMapRaised(display, popup.window);
            c.menuPopups.push_back(std::move(popup));
        }
        Connection::MenuPopup& popup = c.menuPopups[i];
        // Pop-ups whose selection is unchanged are not redrawn.
        if (popup.selected != levels[i].selected) {
            popup.selected = levels[i].selected;
            paintPopup(c, painter, popup);
        }
    }
    XFlush(display);
}

// Returns true when the event is used up by the menus and false when the window should still
// handle it. Pop-ups are looked up first, then the windows in c.handles.
bool X11Backend::translateMenuEvent(void* eventPointer)
{
    auto& event = *static_cast<XEvent*>(eventPointer);
    if (!connection_)
        return false;
    Connection& c = *connection_;
    const XWindow target = event.xany.window;
    pw::MenuTracker& tracker = menuTracker();
    for (std::size_t level = 0; level < c.menuPopups.size(); ++level) {
        const Connection::MenuPopup& popup = c.menuPopups[level];
        if (popup.window != target)
            continue;
        const int32_t levelIndex = static_cast<int32_t>(level);
        switch (event.type) {
        case Expose:
            // Expose events come in series; as the whole pop-up is redrawn, only the last one,
            // with count 0, needs an answer.
            if (event.xexpose.count == 0)
                paintPopup(c, menuPainter(), popup);
            break;
        case MotionNotify:
            tracker.pointAt(levelIndex, itemAt(popup.items, event.xmotion.x, event.xmotion.y));
            break;
        case ButtonPress:
            // Reported to a pop-up from outside every window of ours: the
            // menus close.
            if (event.xbutton.x < 0 || event.xbutton.y < 0
                || event.xbutton.x >= popup.rect.right - popup.rect.left
                || event.xbutton.y >= popup.rect.bottom - popup.rect.top) {
                // Remembered so that the release of this button can be swallowed once the menus
                // are gone. popup must not be used after endMenuTracking, since the end of
                // tracking empties the list it refers to.
                c.menuClosingButton = event.xbutton.button;
                endMenuTracking();
            }
            break;
        case ButtonRelease:
            // Higher button numbers, such as the wheel's, choose nothing.
            if (event.xbutton.button >= 1 && event.xbutton.button <= 3)
                tracker.release(levelIndex, itemAt(popup.items, event.xbutton.x, event.xbutton.y));
            break;
        default:
            break;
        }
        return true;
    }
    const auto it = c.handles.find(target);
    if (it == c.handles.end())
        return false;
    const pw::WindowHandle window = it->second;
    const bool tracking = menuWindow() != pw::kNoWindow;
    const int32_t strip = menuStripHeight(window);
    // Bar rectangles are not stored, so they are laid out anew for each lookup. Callers have
    // already checked that the pointer is within the strip's height, so y is passed as 0.
    auto barItemAt = [&](int x) {
        const std::vector<pw::Rect> items
            = menuPainter().layoutBar(entriesOf(menus(), getMenu(window)), strip);
        return itemAt(items, x, 0);
    };
    switch (event.type) {
    case Expose:
        // The strip is repainted whole, whichever part of it was exposed.
        if (strip > 0 && event.xexpose.y < strip)
            paintMenuBar(window);
        return false; // the client area's part is the window's
    case ButtonPress: {
        c.menuClosingButton = 0; // a release that went elsewhere is not waited for
        // While menus are open only the tracked window's strip counts; a press on another window's
        // strip closes them further down.
        const bool inStrip = strip > 0 && event.xbutton.y >= 0 && event.xbutton.y < strip
            && event.xbutton.x >= 0 && (!tracking || menuWindow() == window);
        if (inStrip && event.xbutton.button >= 1 && event.xbutton.button <= 3) {
            const int32_t item = barItemAt(event.xbutton.x);
            // Tracking must be started before the press is passed on. Level -1 stands for the bar,
            // while pop-ups count from 0.
            if (!tracking && item >= 0)
                trackMenuBar(window, item, false);
            if (item >= 0)
                tracker.press(-1, item);
            else
                endMenuTracking();
            return true;
        }
        // A press outside the strip closes the menus and does not reach the client; its release is
        // swallowed too, through menuClosingButton.
        if (tracking) {
            c.menuClosingButton = event.xbutton.button;
            endMenuTracking();
            return true;
        }
        // One bit per button held down since a press in the client area: buttons 1 and 3 give 2 +
        // 8 = 10. The bound keeps the shift within the width of the field.
        if (!inStrip && event.xbutton.button < 8 * sizeof c.clientButtons)
            c.clientButtons |= 1u << event.xbutton.button;
        return inStrip;
    }
    case ButtonRelease:
        if (event.xbutton.button < 8 * sizeof c.clientButtons
            && (c.clientButtons & (1u << event.xbutton.button)) != 0) {
            // A drag from the client area let go over the strip ends there:
            // a held key or knob would otherwise never hear its release.
            c.clientButtons &= ~(1u << event.xbutton.button);
            if (!tracking)
                return false;
        }
        // The client never saw this button's press, so it must not see the release either.
        if (!tracking && c.menuClosingButton == event.xbutton.button) {
            c.menuClosingButton = 0;
            return true;
        }
        if (tracking && strip > 0 && menuWindow() == window && event.xbutton.y >= 0
            && event.xbutton.y < strip)
            tracker.release(-1, barItemAt(event.xbutton.x));
        // With menus open every release is used up; otherwise only those over the strip are.
        return tracking || (strip > 0 && event.xbutton.y >= 0 && event.xbutton.y < strip);
    case MotionNotify:
        if (tracking && strip > 0 && menuWindow() == window && event.xmotion.y >= 0
            && event.xmotion.y < strip)
            tracker.pointAt(-1, barItemAt(event.xmotion.x));
        if (!tracking && c.clientButtons != 0)
            return false; // the drag's moves are the client's
        return tracking || (strip > 0 && event.xmotion.y >= 0 && event.xmotion.y < strip);
    // Grabbing the pointer can itself produce LeaveNotify, so while menus are open the window is
    // not told.
    case LeaveNotify:
        return tracking;
    default:
        return false;
    }
}

} // namespace platform::x11
