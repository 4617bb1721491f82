// The windows of the X11 back end: each window of the shared window model
// gets an X window over its client area (top-level windows on the root,
// child windows inside their parent's), named by its class and text, and
// the X events of those windows become the model's messages.

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_connection.h"

#include "platform/text/utf_text.h"
#include "platform/window/virtual_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace platform::x11 {

namespace pw = platform::window;

namespace {

// Double clicks: a second press of the same button within this time and
// distance.
constexpr Time kDoubleClickMillis = 500;
constexpr int kDoubleClickDistance = 4;
constexpr std::intptr_t kAltBit = std::intptr_t(1) << 29;
// A press of a key that is held already: an auto-repeat.
constexpr std::intptr_t kPreviouslyDownBit = std::intptr_t(1) << 30;

void setUtf8Property(Display* display, XWindow window, Atom property, Atom utf8, const std::string& text)
{
    XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// _NET_WM_ICON: width, height, then the ARGB pixels, each in a long of
// format 32; an empty image removes the property.
void setIconProperty(const X11Backend::Connection& c, XWindow window, const pw::ArgbImage& icon)
{
    if (icon.isEmpty() || icon.pixels.size() < std::size_t(icon.width) * std::size_t(icon.height)) {
        XDeleteProperty(c.display, window, c.atoms.netWmIcon);
        return;
    }
    std::vector<unsigned long> data;
    data.reserve(2 + icon.pixels.size());
    data.push_back(static_cast<unsigned long>(icon.width));
    data.push_back(static_cast<unsigned long>(icon.height));
    data.insert(data.end(), icon.pixels.begin(), icon.pixels.end());
    XChangeProperty(c.display, window, c.atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// The character a dead key shows on its own (its spacing form), 0 for dead
// keys without one.
char32_t spacingCharacterOf(KeySym keysym)
{
    switch (keysym) {
    case XK_dead_grave: return U'`';
    case XK_dead_acute: return 0xB4;
    case XK_dead_circumflex: return U'^';
    case XK_dead_tilde: return U'~';
    case XK_dead_macron: return 0xAF;
    case XK_dead_breve: return 0x2D8;
    case XK_dead_abovedot: return 0x2D9;
    case XK_dead_diaeresis: return 0xA8;
    case XK_dead_abovering: return 0x2DA;
    case XK_dead_doubleacute: return 0x2DD;
    case XK_dead_caron: return 0x2C7;
    case XK_dead_cedilla: return 0xB8;
    case XK_dead_ogonek: return 0x2DB;
    default: return 0;
    }
}

// Set by the error handler while a shared-memory attach is checked.
bool g_attachFailed = false;

int noteAttachError(Display*, XErrorEvent*)
{
    g_attachFailed = true;
    return 0;
}

// A shared-memory image of the buffer's size for a window; null when the
// server cannot attach one (a remote display, for one).
std::unique_ptr<SharedImage> makeSharedImage(Display* display, int screen, int width, int height)
{
    auto shared = std::make_unique<SharedImage>();
    shared->display = display;
    XShmSegmentInfo& info = shared->info;
    info.shmid = -1;
    shared->image = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!shared->image || shared->image->bits_per_pixel != 32)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(shared->image->bytes_per_line) * static_cast<std::size_t>(height);
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0)
        return nullptr;
    void* address = shmat(info.shmid, nullptr, 0);
    // Removed at once: the segment goes away with its last attachment, also
    // when this process dies.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return nullptr;
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    shared->image->data = info.shmaddr;
    XSync(display, False);
    g_attachFailed = false;
    auto* previous = XSetErrorHandler(&noteAttachError);
    const bool attached = XShmAttach(display, &info);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!attached || g_attachFailed)
        return nullptr;
    shared->attached = true;
    return shared;
}

} // namespace

SharedImage::~SharedImage()
{
    if (attached && display) {
        XShmDetach(display, &info);
        XSync(display, False);
    }
    if (image) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    if (info.shmaddr)
        shmdt(info.shmaddr);
}

void X11Backend::present(pw::WindowHandle window, const pw::Rect& area, const pw::BackBuffer& buffer)
{
    // Not recorded as the headless model does: a copy of the whole buffer
    // per frame would cost more than the put itself.
    const XWindow native = nativeWindow(window);
    if (!native || buffer.width() <= 0 || buffer.height() <= 0)
        return;
    Connection& c = *connection_;
    Display* display = c.display;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    lastPresentShared_ = false;
    // The client area starts below the menu strip.
    const int strip = menuStripHeight(window);
    const auto shown = c.shown.find(window);
    const bool argb = shown != c.shown.end() && shown->second.argb;
    if (argb && &buffer != shown->second.layered.get())
        shown->second.layered = std::make_shared<pw::BackBuffer>(buffer);
    if (useSharedMemory_ && c.hasSharedMemory && !c.sharedMemoryFailed && !argb) {
        std::unique_ptr<SharedImage>& shared = c.sharedImages[window];
        if (!shared || shared->image->width != buffer.width() || shared->image->height != buffer.height()) {
            shared.reset();
            shared = makeSharedImage(display, c.screen, buffer.width(), buffer.height());
            if (!shared)
                c.sharedMemoryFailed = true;
        }
        if (shared) {
            const int pitch = shared->image->bytes_per_line;
            for (int row = area.top; row < area.bottom; ++row)
                std::memcpy(shared->info.shmaddr + row * pitch + area.left * 4,
                            &buffer.pixels()[static_cast<std::size_t>(row) * static_cast<std::size_t>(buffer.width()) +
                                             static_cast<std::size_t>(area.left)],
                            static_cast<std::size_t>(width) * 4);
            XShmPutImage(display, native, c.gc, shared->image, area.left, area.top, area.left, area.top + strip,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), False);
            // The segment is written again by the next frame: the server
            // must be done reading it.
            XSync(display, False);
            lastPresentShared_ = true;
            return;
        }
    }
    c.putPixels(native, buffer.pixels().data(), buffer.width(), buffer.height(), area, area.left, area.top + strip,
                argb);
    XFlush(display);
}

pw::WindowHandle X11Backend::createWindow(const pw::WindowCreation& creation)
{
    const pw::WindowHandle handle = MessageQueueCore::createWindow(creation);
    if (handle == pw::kNoWindow || creation.messageOnly || !connection_)
        return handle;
    // A top-level window with a parent is owned by it.
    const bool owned = !(creation.style & pw::WS_CHILD) && creation.parent != pw::kNoWindow;
    makeNativeWindow(handle, creation, owned ? creation.parent : pw::kNoWindow, false);
    return handle;
}

void X11Backend::dialogCreated(pw::WindowHandle dialog, const pw::WindowCreation& creation, pw::WindowHandle owner)
{
    if (connection_)
        makeNativeWindow(dialog, creation, owner, owner != pw::kNoWindow);
}

void X11Backend::makeNativeWindow(pw::WindowHandle handle, const pw::WindowCreation& creation, pw::WindowHandle owner,
                                  bool modal)
{
    Connection& c = *connection_;
    Display* display = c.display;
    XWindow parent = c.root;
    if (creation.style & pw::WS_CHILD) {
        if (auto it = c.windows.find(creation.parent); it != c.windows.end())
            parent = it->second;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                            FocusChangeMask | LeaveWindowMask | EnterWindowMask;
    attributes.background_pixel = BlackPixel(display, c.screen);
    // Layered windows show their alpha through a 32-bit visual; they start
    // fully transparent.
    const bool argb = !(creation.style & pw::WS_CHILD) && (creation.exStyle & pw::WS_EX_LAYERED) && c.argbVisual;
    // A popup that is never activated and has no frame (a menu level, a
    // hint) is the program's to place: a window manager would put it where
    // its own rules say (centred, under the pointer) and could stack other
    // windows over it.
    unsigned long placement = 0;
    if (!(creation.style & (pw::WS_CHILD | pw::WS_CAPTION | pw::WS_THICKFRAME)) &&
        (creation.style & pw::WS_POPUP) && (creation.exStyle & pw::WS_EX_NOACTIVATE)) {
        attributes.override_redirect = True;
        placement = CWOverrideRedirect;
    }
    XWindow window = 0;
    if (argb) {
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.colormap = c.argbColormap;
        window = XCreateWindow(display, parent, 0, 0, 1, 1, 0, 32, InputOutput, c.argbVisual,
                               CWEventMask | CWBackPixel | CWBorderPixel | CWColormap | placement, &attributes);
        if (!c.argbGc)
            c.argbGc = XCreateGC(display, window, 0, nullptr);
    } else {
        window = XCreateWindow(display, parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWEventMask | CWBackPixel | placement, &attributes);
    }
    c.windows[handle] = window;
    c.handles[window] = handle;
    if (!creation.className.empty()) {
        XClassHint hint{const_cast<char*>(creation.className.c_str()), const_cast<char*>(creation.className.c_str())};
        XSetClassHint(display, window, &hint);
    }
    if (!(creation.style & pw::WS_CHILD)) {
        Connection::Shown& shown = c.shown[handle];
        shown.modal = modal;
        shown.owner = owner;
        shown.argb = argb;
        // Until the window manager says what it put around this window, the
        // frame is the one the window was measured with (the last window's):
        // the client area stays the size it was made with, and the X window,
        // which is the client area, the size of what is drawn into it.
        if (creation.style & (pw::WS_CAPTION | pw::WS_THICKFRAME))
            shown.frame = c.lastFrame;
        Atom protocols[] = {c.atoms.wmDeleteWindow};
        XSetWMProtocols(display, window, protocols, 1);
        if (creation.exStyle & pw::WS_EX_NOACTIVATE) {
            XWMHints hints{};
            hints.flags = InputHint;
            hints.input = False;
            XSetWMHints(display, window, &hints);
        }
        if (creation.exStyle & pw::WS_EX_TOOLWINDOW) {
            const Atom utility = c.atoms.netWmWindowTypeUtility;
            XChangeProperty(display, window, c.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&utility), 1);
        }
        if (!(creation.style & (pw::WS_CAPTION | pw::WS_THICKFRAME))) {
            // No decorations: flags "decorations given", decorations none.
            const long motif[5] = {2, 0, 0, 0, 0};
            XChangeProperty(display, window, c.atoms.motifWmHints, c.atoms.motifWmHints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(motif), 5);
        }
        if (const XWindow ownerWindow = nativeWindow(owner))
            XSetTransientForHint(display, window, ownerWindow);
    }
    const std::string text = getWindowText(handle);
    XStoreName(display, window, text.c_str());
    setUtf8Property(display, window, c.atoms.netWmName, c.atoms.utf8String, text);
    setIconProperty(c, window, getWindowIcon(handle));
    syncNativeWindow(handle);
}

bool X11Backend::setWindowText(pw::WindowHandle window, const std::string& text)
{
    if (!MessageQueueCore::setWindowText(window, text))
        return false;
    if (const XWindow x = nativeWindow(window)) {
        Connection& c = *connection_;
        XStoreName(c.display, x, text.c_str());
        setUtf8Property(c.display, x, c.atoms.netWmName, c.atoms.utf8String, text);
        XFlush(c.display);
    }
    return true;
}

bool X11Backend::setWindowIcon(pw::WindowHandle window, const pw::ArgbImage& icon)
{
    if (!MessageQueueCore::setWindowIcon(window, icon))
        return false;
    if (const XWindow x = nativeWindow(window)) {
        Connection& c = *connection_;
        setIconProperty(c, x, icon);
        XFlush(c.display);
    }
    return true;
}

bool X11Backend::showWindow(pw::WindowHandle window, int32_t command)
{
    const bool wasVisible = MessageQueueCore::showWindow(window, command);
    syncNativeWindow(window);
    if (!(getWindowLong(window, pw::GWL_STYLE) & pw::WS_CHILD))
        reviewActivation();
    return wasVisible;
}

bool X11Backend::setWindowPos(pw::WindowHandle window, bool insertAtTop, int32_t x, int32_t y, int32_t width,
                              int32_t height, uint32_t flags)
{
    if (!MessageQueueCore::setWindowPos(window, insertAtTop, x, y, width, height, flags))
        return false;
    syncNativeWindow(window);
    if (const XWindow native = nativeWindow(window); native && insertAtTop && !(flags & pw::SWP_NOZORDER))
        XRaiseWindow(connection_->display, native);
    return true;
}

bool X11Backend::setWindowPlacement(pw::WindowHandle window, const pw::WindowPlacement& placement)
{
    if (!MessageQueueCore::setWindowPlacement(window, placement))
        return false;
    syncNativeWindow(window);
    return true;
}

void X11Backend::pushWindowInput(const pw::Message& message, unsigned int state)
{
    pushInput(message);
    inputStates_.push_back(state);
}

void X11Backend::inputTaken(const pw::Message* message)
{
    inputStateValid_ = message && !inputStates_.empty();
    if (inputStateValid_) {
        inputState_ = inputStates_.front();
        inputStates_.pop_front();
    }
}

bool X11Backend::setRawMouseTarget(pw::WindowHandle window)
{
    MessageQueueCore::setRawMouseTarget(window);
    if (!connection_ || connection_->inputOpcode < 0)
        return false;
    Connection& c = *connection_;
    const bool wasOn = c.rawTarget != pw::kNoWindow;
    c.rawTarget = window;
    if (wasOn == (window != pw::kNoWindow))
        return true;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (window != pw::kNoWindow)
        XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(c.display, c.root, &mask, 1);
    XFlush(c.display);
    return true;
}

bool X11Backend::translateRawMotion(void* eventPointer)
{
    auto& event = *static_cast<XEvent*>(eventPointer);
    if (!connection_ || event.type != GenericEvent || event.xcookie.extension != connection_->inputOpcode)
        return false;
    Connection& c = *connection_;
    if (!XGetEventData(c.display, &event.xcookie))
        return true;
    if (event.xcookie.evtype == XI_RawMotion && c.rawTarget != pw::kNoWindow) {
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        double motion[2] = {0, 0};
        const double* value = raw->raw_values;
        for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
            if (XIMaskIsSet(raw->valuators.mask, axis))
                motion[axis] = *value++;
        }
        pushWindowInput({c.rawTarget, pw::WM_INPUT, 0,
                         pw::makePointLParam(static_cast<int32_t>(std::lround(motion[0])),
                                             static_cast<int32_t>(std::lround(motion[1])))},
                        0);
    }
    XFreeEventData(c.display, &event.xcookie);
    return true;
}

void X11Backend::syncNativeWindow(pw::WindowHandle window)
{
    const XWindow native = nativeWindow(window);
    if (!native)
        return;
    Display* display = connection_->display;
    pw::Rect client;
    pw::Point origin;
    getClientRect(window, client);
    const bool child = getWindowLong(window, pw::GWL_STYLE) & pw::WS_CHILD;
    if (child) {
        // Children sit in their parent's client area, which is the parent's
        // X window.
        const pw::WindowHandle parent = getParent(window);
        pw::Point parentOrigin;
        clientToScreen(parent, parentOrigin);
        clientToScreen(window, origin);
        origin.x -= parentOrigin.x;
        origin.y -= parentOrigin.y - menuStripHeight(parent);
    } else {
        clientToScreen(window, origin);
    }
    // A frame window's X window holds its menu strip above the client area.
    const int32_t strip = child ? 0 : menuStripHeight(window);
    origin.y -= strip;
    const unsigned width = static_cast<unsigned>(std::max(client.right, 1));
    const unsigned height = static_cast<unsigned>(std::max(client.bottom, 1) + strip);
    if (!child) {
        // A framed window without a sizing border is sized by the program
        // alone: the window manager is told so before the size changes, so
        // that it neither offers its own resizing nor refuses ours.
        const auto style = static_cast<std::uint32_t>(getWindowLong(window, pw::GWL_STYLE));
        if ((style & pw::WS_CAPTION) == pw::WS_CAPTION && !(style & pw::WS_THICKFRAME)) {
            XSizeHints hints{};
            hints.flags = PMinSize | PMaxSize;
            hints.min_width = hints.max_width = int(width);
            hints.min_height = hints.max_height = int(height);
            XSetWMNormalHints(display, native, &hints);
        }
    }
    connection_->configured[native] = {NextRequest(display), origin.x, origin.y, width, height};
    XMoveResizeWindow(display, native, origin.x, origin.y, width, height);
    if (!child)
        updateWindowManagerState(window);
    // A window manager iconifies minimized windows; without one they are
    // unmapped. A child with its own visible style stays mapped while its
    // parent is hidden: X shows it with the parent (a dialog's content
    // window is made before the dialog shows).
    const bool visible = child ? (getWindowLong(window, pw::GWL_STYLE) & pw::WS_VISIBLE) != 0 : isWindowVisible(window);
    if (visible && !isIconic(window))
        XMapWindow(display, native);
    else if (visible && !child && connection_->windowManager)
        XIconifyWindow(display, native, connection_->screen);
    else
        XUnmapWindow(display, native);
    XFlush(display);
}

void X11Backend::translateWindowEvent(void* eventPointer)
{
    auto& event = *static_cast<XEvent*>(eventPointer);
    if (!connection_)
        return;
    Connection& c = *connection_;
    auto it = c.handles.find(event.xany.window);
    if (it == c.handles.end())
        return;
    const pw::WindowHandle window = it->second;
    // Client coordinates start below a frame window's menu strip.
    const int strip = menuStripHeight(window);
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        // Keys go to the window that holds the keyboard focus, wherever the
        // server sent them: a modal dialog takes the focus from its owner,
        // while the server (without a window manager to move its focus)
        // goes on sending the keys to the owner, which the dialog disabled.
        const pw::WindowHandle focus = getFocus();
        const pw::WindowHandle target = focus != pw::kNoWindow && isWindow(focus) ? focus : window;
        const bool press = event.type == KeyPress;
        const size_t keycode = event.xkey.keycode & 0xFFu;
        const bool repeat = press && c.keysDown.test(keycode);
        c.keysDown.set(keycode, press);
        const bool numLock = (event.xkey.state & c.numLockMask) != 0;
        const std::optional<KeyPosition> found = keymap_ ? keymap_->positionOf(event.xkey.keycode, numLock)
                                                         : std::nullopt;
        const KeyPosition position = found.value_or(KeyPosition {});
        const bool alt = (event.xkey.state & Mod1Mask) != 0;
        // The modifiers held once this key has gone down or up: the event
        // carries those before it.
        const unsigned int keyMask =
            XkbKeysymToModifiers(c.display, XkbKeycodeToKeysym(c.display, static_cast<KeyCode>(event.xkey.keycode), 0, 0));
        const unsigned int after = press ? (event.xkey.state | keyMask) : (event.xkey.state & ~keyMask);
        if (found) {
            // F10 is a system key with or without Alt: it leads to the menus.
            const bool system = alt || position.virtualKey == pw::VK_F10;
            const std::uint32_t message = press ? (system ? pw::WM_SYSKEYDOWN : pw::WM_KEYDOWN)
                                                : (system ? pw::WM_SYSKEYUP : pw::WM_KEYUP);
            const std::intptr_t lParam = pw::makeKeyLParam(position.scanCode, position.extended, !press) |
                                         (alt ? kAltBit : 0) | (press && repeat ? kPreviouslyDownBit : 0);
            pushWindowInput({target, message, position.virtualKey, lParam}, after);
        }
        if (press)
            pushKeyText(target, &event.xkey, found ? position.scanCode : 0, alt, after);
        return;
    }
    case ButtonPress:
    case ButtonRelease: {
        const unsigned button = event.xbutton.button;
        const bool press = event.type == ButtonPress;
        if (button == 4 || button == 5) {
            if (press) {
                const auto delta = static_cast<std::uint16_t>(button == 4 ? 120 : -120);
                pushWindowInput({window, pw::WM_MOUSEWHEEL, std::uintptr_t(delta) << 16,
                                 pw::makePointLParam(event.xbutton.x_root, event.xbutton.y_root)},
                                event.xbutton.state);
            }
            return;
        }
        if (button < 1 || button > 3)
            return;
        // X numbers the middle button 2; the messages come in threes per
        // button: left, right, middle.
        const std::uint32_t base = button == 1 ? pw::WM_LBUTTONDOWN : button == 3 ? pw::WM_RBUTTONDOWN
                                                                                  : pw::WM_MBUTTONDOWN;
        std::uint32_t message = press ? base : base + 1;
        if (press) {
            LastPress& last = c.lastPress;
            const bool doubleClick = last.window == event.xbutton.window && last.button == button &&
                                     event.xbutton.time - last.time <= kDoubleClickMillis &&
                                     std::abs(event.xbutton.x - last.x) <= kDoubleClickDistance &&
                                     std::abs(event.xbutton.y - last.y) <= kDoubleClickDistance;
            if (doubleClick) {
                message = base + 2;
                last = {};
            } else {
                last = {event.xbutton.window, button, event.xbutton.time, event.xbutton.x, event.xbutton.y};
            }
        }
        pushWindowInput({window, message, 0, pw::makePointLParam(event.xbutton.x, event.xbutton.y - strip)},
                        event.xbutton.state);
        return;
    }
    case MotionNotify:
        pushWindowInput({window, pw::WM_MOUSEMOVE, 0, pw::makePointLParam(event.xmotion.x, event.xmotion.y - strip)},
                        event.xmotion.state);
        return;
    case LeaveNotify:
        pushWindowInput({window, pw::WM_MOUSELEAVE, 0,
                         pw::makePointLParam(event.xcrossing.x, event.xcrossing.y - strip)},
                        event.xcrossing.state);
        return;
    case Expose: {
        if (auto shown = c.shown.find(window); shown != c.shown.end() && shown->second.layered) {
            const std::shared_ptr<pw::BackBuffer> content = shown->second.layered;
            present(window, {0, 0, content->width(), content->height()}, *content);
            return;
        }
        const pw::Rect area{event.xexpose.x, std::max(event.xexpose.y - strip, 0),
                            event.xexpose.x + event.xexpose.width, event.xexpose.y + event.xexpose.height - strip};
        if (!area.isEmpty())
            invalidateRect(window, &area);
        return;
    }
    case ConfigureNotify:
        followConfigure(window, &event);
        return;
    case PropertyNotify:
        if (event.xproperty.atom == c.atoms.netFrameExtents)
            frameExtentsChanged(window);
        else if (event.xproperty.atom == c.atoms.netWmState || event.xproperty.atom == c.atoms.wmState)
            followWindowManagerState(window);
        return;
    case FocusIn:
    case FocusOut:
        // Focus moving inside our window, to the pointer's window, or for
        // the span of a grab (a menu, a drag) is no activation.
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab ||
            event.xfocus.detail == NotifyInferior || event.xfocus.detail == NotifyPointer ||
            event.xfocus.detail == NotifyPointerRoot || event.xfocus.detail == NotifyDetailNone)
            return;
        // Keys released while another program had the focus sent us no
        // release.
        c.keysDown.reset();
        focusChanged(window, event.type == FocusIn);
        return;
    case ClientMessage:
        if (event.xclient.message_type == c.atoms.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == c.atoms.wmDeleteWindow)
            pushWindowInput({window, pw::WM_CLOSE, 0, 0}, 0);
        return;
    default:
        return;
    }
}

void X11Backend::pushKeyText(pw::WindowHandle window, void* keyEvent, std::uint32_t scanCode, bool alt,
                             unsigned int state)
{
    Connection& c = *connection_;
    auto& key = *static_cast<XKeyEvent*>(keyEvent);
    char latin1[8];
    KeySym keysym = 0;
    const int length = XLookupString(&key, latin1, sizeof latin1, &keysym, nullptr);
    const std::intptr_t lParam = pw::makeKeyLParam(scanCode, false, false) | (alt ? kAltBit : 0);
    auto push = [&](std::uint32_t message, char32_t character) {
        std::u16string units;
        platform::text::appendUtf16(units, character);
        for (const char16_t unit : units)
            pushWindowInput({window, message, unit, lParam}, state);
    };
    const bool modifierKey = IsModifierKey(keysym);
    if (c.compose && !modifierKey && !(state & ControlMask)) {
        xkb_compose_state_feed(c.compose, static_cast<xkb_keysym_t>(keysym));
        switch (xkb_compose_state_get_status(c.compose)) {
        case XKB_COMPOSE_COMPOSING:
            // Inside a sequence: a dead key shows its character, the Compose
            // key nothing.
            if (const char32_t spacing = spacingCharacterOf(keysym))
                push(alt ? pw::WM_SYSDEADCHAR : pw::WM_DEADCHAR, spacing);
            return;
        case XKB_COMPOSE_COMPOSED: {
            char composed[64];
            const int size = xkb_compose_state_get_utf8(c.compose, composed, sizeof composed);
            xkb_compose_state_reset(c.compose);
            const char* p = composed;
            const char* const end = composed + std::clamp(size, 0, int(sizeof composed) - 1);
            while (p < end) {
                const char32_t character = platform::text::decodeUtf8(p, end);
                if (character != platform::text::kInvalidCodePoint)
                    push(alt ? pw::WM_SYSCHAR : pw::WM_CHAR, character);
            }
            return;
        }
        case XKB_COMPOSE_CANCELLED:
            // A sequence that leads nowhere ends with nothing typed, as in
            // the user's other programs; the key after it types again.
            xkb_compose_state_reset(c.compose);
            return;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    // Control characters with Ctrl held (as the layer expects), else the
    // keysym's own character in full Unicode.
    if (length == 1 && (static_cast<unsigned char>(latin1[0]) < 0x20 || latin1[0] == 0x7F)) {
        push(alt ? pw::WM_SYSCHAR : pw::WM_CHAR, static_cast<unsigned char>(latin1[0]));
        return;
    }
    if (const char32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)); character != 0)
        push(alt ? pw::WM_SYSCHAR : pw::WM_CHAR, character);
}

void X11Backend::broadcast(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    for (const pw::WindowHandle window : topLevelWindows()) {
        if (isWindow(window))
            sendMessage(window, message, wParam, lParam);
    }
}

bool X11Backend::translateDisplayEvent(void* eventPointer)
{
    auto& event = *static_cast<XEvent*>(eventPointer);
    if (!connection_)
        return false;
    Connection& c = *connection_;
    if (c.randrEventBase >= 0 && event.type == c.randrEventBase + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
        broadcast(pw::WM_DISPLAYCHANGE, static_cast<std::uintptr_t>(DefaultDepth(c.display, c.screen)),
                  pw::makePointLParam(change.width, change.height));
        return true;
    }
    if (c.xkbEventBase < 0 || event.type != c.xkbEventBase)
        return false;
    const auto& xkb = reinterpret_cast<XkbEvent&>(event);
    switch (xkb.any.xkb_type) {
    case XkbMapNotify:
    case XkbNewKeyboardNotify: {
        if (xkb.any.xkb_type == XkbMapNotify)
            XkbRefreshKeyboardMapping(const_cast<XkbMapNotifyEvent*>(&xkb.map));
        const std::uint32_t group = keymap_ ? keymap_->layoutIndex() : 0;
        if (auto keymap = XkbKeymap::fromXcbConnection(XGetXCBConnection(c.display))) {
            keymap->setLayoutIndex(group);
            keymap_ = std::move(keymap);
        }
        broadcast(pw::WM_INPUTLANGCHANGE, 0, static_cast<std::intptr_t>(group));
        return true;
    }
    case XkbStateNotify:
        if ((xkb.state.changed & XkbGroupStateMask) && keymap_) {
            keymap_->setLayoutIndex(static_cast<std::uint32_t>(xkb.state.group));
            broadcast(pw::WM_INPUTLANGCHANGE, 0, static_cast<std::intptr_t>(xkb.state.group));
        }
        return true;
    default:
        return true;
    }
}

void X11Backend::followConfigure(pw::WindowHandle window, void* eventPointer)
{
    const auto& event = static_cast<XEvent*>(eventPointer)->xconfigure;
    Connection& c = *connection_;
    const std::uint32_t style = static_cast<std::uint32_t>(getWindowLong(window, pw::GWL_STYLE));
    // Children move only when we move them; minimized windows are unmapped.
    if ((style & pw::WS_CHILD) || isIconic(window))
        return;
    int x = event.x;
    int y = event.y;
    if (!event.send_event) {
        // A real event is relative to the parent, which is a window
        // manager's frame when there is one.
        XWindow child = 0;
        if (!XTranslateCoordinates(c.display, event.window, c.root, 0, 0, &x, &y, &child))
            return;
    }
    const unsigned width = static_cast<unsigned>(event.width);
    unsigned height = static_cast<unsigned>(event.height);
    if (auto it = c.configured.find(event.window); it != c.configured.end()) {
        const Connection::Configured& asked = it->second;
        if (event.serial < asked.serial)
            return; // a state our later request has replaced
        if (asked.x == x && asked.y == y && asked.width == width && asked.height == height)
            return;
    }
    c.configured[event.window] = {event.serial, x, y, width, height};
    // The model's client area lies below the menu strip.
    const int strip = menuStripHeight(window);
    y += strip;
    height = static_cast<unsigned>(std::max(int(height) - strip, 0));
    pw::Point origin;
    pw::Rect client;
    clientToScreen(window, origin);
    getClientRect(window, client);
    if (origin.x == x && origin.y == y && client.right == int32_t(width) && client.bottom == int32_t(height))
        return;
    const pw::Rect frame = frameFor(window, style, getMenu(window) != pw::kNoMenu,
                                    static_cast<std::uint32_t>(getWindowLong(window, pw::GWL_EXSTYLE)));
    const pw::Rect outer{x - frame.left, y - frame.top, x + int32_t(width) + frame.right,
                         y + int32_t(height) + frame.bottom};
    MessageQueueCore::setWindowPos(window, false, outer.left, outer.top, outer.right - outer.left,
                                   outer.bottom - outer.top, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

pw::WindowHandle X11Backend::activationTarget(pw::WindowHandle window) const
{
    const Connection& c = *connection_;
    // A dialog run from a dialog disables that one in turn: the innermost
    // enabled one is active.
    for (int depth = 0; depth < 16 && !isWindowEnabled(window); ++depth) {
        pw::WindowHandle owned = pw::kNoWindow;
        for (const auto& [handle, shown] : c.shown) {
            if (shown.owner == window && isWindowVisible(handle))
                owned = handle;
        }
        if (owned == pw::kNoWindow)
            break;
        window = owned;
    }
    return window;
}

void X11Backend::activate(pw::WindowHandle window)
{
    Connection& c = *connection_;
    if (c.active == window)
        return;
    const pw::WindowHandle previous = isWindow(c.active) ? c.active : pw::kNoWindow;
    c.active = window;
    if (previous != pw::kNoWindow)
        sendMessage(previous, pw::WM_ACTIVATE, pw::WA_INACTIVE, static_cast<std::intptr_t>(window));
    if (!isWindow(window) || c.active != window)
        return;
    sendMessage(window, pw::WM_ACTIVATE, pw::WA_ACTIVE, static_cast<std::intptr_t>(previous));
    // The model's focus window, or the top-level window holding it.
    for (pw::WindowHandle w = getFocus(); w != pw::kNoWindow; w = getParent(w)) {
        if (w == window)
            return;
    }
    if (isWindow(window) && c.active == window)
        setFocus(window);
}

void X11Backend::reviewActivation()
{
    if (!connection_)
        return;
    Connection& c = *connection_;
    if (c.reviewingActivation || !c.appActive || c.focusHolder == pw::kNoWindow || !isWindow(c.focusHolder))
        return;
    // WM_ACTIVATE handlers may show or close windows in turn: the outer
    // review sees where that leaves the activation.
    c.reviewingActivation = true;
    for (int round = 0; round < 4; ++round) {
        const pw::WindowHandle target = activationTarget(c.focusHolder);
        if (target == c.active || !isWindow(target))
            break;
        activate(target);
    }
    c.reviewingActivation = false;
}

void X11Backend::focusChanged(pw::WindowHandle xWindow, bool in)
{
    Connection& c = *connection_;
    if (getWindowLong(xWindow, pw::GWL_STYLE) & pw::WS_CHILD)
        return;
    if (in)
        c.focusHolder = xWindow;
    else if (c.focusHolder == xWindow)
        c.focusHolder = pw::kNoWindow;
    const pw::WindowHandle window = activationTarget(xWindow);
    if (in) {
        if (c.active == window)
            return;
        c.appDeactivationPending = false;
        if (!c.appActive) {
            // The program comes to the front: every top-level window hears
            // it before the window itself is activated.
            c.appActive = true;
            broadcast(pw::WM_ACTIVATEAPP, 1, 0);
            if (!isWindow(window))
                return;
        }
        activate(window);
        return;
    }
    if (c.active != window)
        return;
    c.active = pw::kNoWindow;
    c.appDeactivationPending = true;
    sendMessage(window, pw::WM_ACTIVATE, pw::WA_INACTIVE, 0);
    if (!isWindow(window))
        return;
    for (pw::WindowHandle w = getFocus(); w != pw::kNoWindow; w = getParent(w)) {
        if (w == window) {
            setFocus(pw::kNoWindow);
            return;
        }
    }
}

void X11Backend::settleActivation()
{
    if (!connection_)
        return;
    Connection& c = *connection_;
    // The server reports a focus change as a loss and a gain read together:
    // a loss with no gain after it moved the focus to another program.
    if (!c.appDeactivationPending)
        return;
    c.appDeactivationPending = false;
    if (c.active == pw::kNoWindow && c.appActive) {
        c.appActive = false;
        broadcast(pw::WM_ACTIVATEAPP, 0, 0);
    }
}

pw::WindowHandle X11Backend::previousWindow(pw::WindowHandle window) const
{
    const XWindow native = nativeWindow(window);
    if (!connection_ || !native || (getWindowLong(window, pw::GWL_STYLE) & pw::WS_CHILD))
        return MessageQueueCore::previousWindow(window);
    const Connection& c = *connection_;
    XWindow root = 0;
    XWindow parent = 0;
    XWindow* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c.display, c.root, &root, &parent, &children, &count))
        return MessageQueueCore::previousWindow(window);
    // The root's children, bottom first: our windows, or the frames a window
    // manager put them in.
    std::map<XWindow, std::size_t> stacking;
    for (unsigned i = 0; i < count; ++i)
        stacking[children[i]] = i;
    if (children)
        XFree(children);
    auto levelOf = [&](XWindow w) -> std::optional<std::size_t> {
        for (int depth = 0; depth < 8 && w; ++depth) {
            if (auto it = stacking.find(w); it != stacking.end())
                return it->second;
            XWindow* inner = nullptr;
            unsigned innerCount = 0;
            if (!XQueryTree(c.display, w, &root, &parent, &inner, &innerCount))
                return std::nullopt;
            if (inner)
                XFree(inner);
            if (parent == c.root)
                return std::nullopt;
            w = parent;
        }
        return std::nullopt;
    };
    const std::optional<std::size_t> self = levelOf(native);
    if (!self)
        return MessageQueueCore::previousWindow(window);
    pw::WindowHandle best = pw::kNoWindow;
    std::size_t bestLevel = SIZE_MAX;
    for (const auto& [handle, x] : c.windows) {
        if (handle == window || (getWindowLong(handle, pw::GWL_STYLE) & pw::WS_CHILD))
            continue;
        const std::optional<std::size_t> level = levelOf(x);
        if (level && *level > *self && *level < bestLevel) {
            bestLevel = *level;
            best = handle;
        }
    }
    return best;
}

void X11Backend::followWindowManagerState(pw::WindowHandle window)
{
    Connection& c = *connection_;
    const XWindow native = nativeWindow(window);
    if (!native || !isWindowVisible(window) || (getWindowLong(window, pw::GWL_STYLE) & pw::WS_CHILD))
        return;
    // The properties as they are now (a later change may already have
    // replaced the one reported).
    bool hidden = false;
    bool maximizedVert = false;
    bool maximizedHorz = false;
    if (const auto states = c.cardinals(native, c.atoms.netWmState, XA_ATOM, 64)) {
        for (const long value : *states) {
            const auto atom = static_cast<Atom>(value);
            hidden = hidden || atom == c.atoms.netWmStateHidden;
            maximizedVert = maximizedVert || atom == c.atoms.netWmStateMaximizedVert;
            maximizedHorz = maximizedHorz || atom == c.atoms.netWmStateMaximizedHorz;
        }
    }
    if (const auto icc = c.cardinals(native, c.atoms.wmState, c.atoms.wmState, 2); icc && !icc->empty())
        hidden = hidden || icc->front() == IconicState;
    const bool maximized = maximizedVert && maximizedHorz;
    int32_t command = -1;
    if (hidden && !isIconic(window))
        command = pw::SW_SHOWMINNOACTIVE;
    else if (!hidden && maximized && !isZoomed(window))
        command = pw::SW_SHOWMAXIMIZED;
    else if (!hidden && !maximized && (isZoomed(window) || isIconic(window)))
        command = pw::SW_SHOWNORMAL;
    if (command < 0)
        return;
    // The model follows; the requests this sends a window manager ask for
    // what it already shows, which changes nothing.
    showWindow(window, command);
}

pw::Rect X11Backend::frameFor(pw::WindowHandle window, uint32_t style, bool hasMenu, uint32_t exStyle) const noexcept
{
    if (!connection_ || (style & pw::WS_CHILD))
        return frameOf(style, hasMenu, exStyle);
    // Top-level windows: what the window manager puts around them (nothing
    // without one, or for undecorated windows it has not framed), plus our
    // menu strip.
    const Connection& c = *connection_;
    std::array<long, 4> frame{};
    if (auto it = c.shown.find(window); it != c.shown.end())
        frame = it->second.frame;
    else if (style & (pw::WS_CAPTION | pw::WS_THICKFRAME))
        frame = c.lastFrame;
    const int32_t menuStrip = hasMenu ? frameOf(0, true, 0).top : 0;
    return {int32_t(frame[0]), int32_t(frame[2]) + menuStrip, int32_t(frame[1]), int32_t(frame[3])};
}

void X11Backend::frameExtentsChanged(pw::WindowHandle window)
{
    Connection& c = *connection_;
    const XWindow native = nativeWindow(window);
    auto it = c.shown.find(window);
    if (!native || it == c.shown.end())
        return;
    std::array<long, 4> frame{};
    if (const auto values = c.cardinals(native, c.atoms.netFrameExtents, XA_CARDINAL, 4); values && values->size() == 4) {
        for (std::size_t i = 0; i < 4; ++i)
            frame[i] = std::clamp(values->at(i), 0L, 4096L);
    }
    if (frame == it->second.frame)
        return;
    pw::Point origin;
    pw::Rect client;
    clientToScreen(window, origin);
    getClientRect(window, client);
    it->second.frame = frame;
    if (frame != std::array<long, 4>{})
        c.lastFrame = frame;
    const pw::Rect own = frameFor(window, static_cast<uint32_t>(getWindowLong(window, pw::GWL_STYLE)),
                                  getMenu(window) != pw::kNoMenu, 0);
    const pw::Rect outer{origin.x - own.left, origin.y - own.top, origin.x + client.right + own.right,
                         origin.y + client.bottom + own.bottom};
    MessageQueueCore::setWindowPos(window, false, outer.left, outer.top, outer.right - outer.left,
                                   outer.bottom - outer.top, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

void X11Backend::updateWindowManagerState(pw::WindowHandle window)
{
    Connection& c = *connection_;
    const XWindow native = nativeWindow(window);
    if (!native)
        return;
    Connection::Shown& shown = c.shown[window];
    const uint32_t style = static_cast<uint32_t>(getWindowLong(window, pw::GWL_STYLE));
    const uint32_t exStyle = static_cast<uint32_t>(getWindowLong(window, pw::GWL_EXSTYLE));
    std::vector<Atom> states;
    if (shown.modal)
        states.push_back(c.atoms.netWmStateModal);
    if (exStyle & pw::WS_EX_TOPMOST)
        states.push_back(c.atoms.netWmStateAbove);
    if (isZoomed(window)) {
        states.push_back(c.atoms.netWmStateMaximizedVert);
        states.push_back(c.atoms.netWmStateMaximizedHorz);
    }
    if (isIconic(window))
        states.push_back(c.atoms.netWmStateHidden);
    // Full screen is a window without caption or sizing frame that covers
    // a whole monitor.
    if (!(style & (pw::WS_CAPTION | pw::WS_THICKFRAME)) && isWindowVisible(window) && !isIconic(window)) {
        pw::Rect rect;
        getWindowRect(window, rect);
        for (const pw::MonitorInfo& m : monitors()) {
            if (rect == m.monitor) {
                states.push_back(c.atoms.netWmStateFullscreen);
                break;
            }
        }
    }
    Display* display = c.display;
    if (states != shown.states) {
        if (c.windowManager && shown.iccState > 0) {
            // A mapped window asks the window manager, one request a change
            // (source 1: an application).
            auto request = [&](Atom state, bool add) {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = native;
                e.xclient.message_type = c.atoms.netWmState;
                e.xclient.format = 32;
                e.xclient.data.l[0] = add ? 1 : 0;
                e.xclient.data.l[1] = static_cast<long>(state);
                e.xclient.data.l[3] = 1;
                XSendEvent(display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            };
            for (const Atom state : shown.states) {
                if (std::find(states.begin(), states.end(), state) == states.end())
                    request(state, false);
            }
            for (const Atom state : states) {
                if (std::find(shown.states.begin(), shown.states.end(), state) == shown.states.end())
                    request(state, true);
            }
        }
        XChangeProperty(display, native, c.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        shown.states = std::move(states);
    }
    const long iccState = !isWindowVisible(window) ? WithdrawnState : isIconic(window) ? IconicState : NormalState;
    if (iccState != shown.iccState && !c.windowManager) {
        // Without a window manager no one else says whether the window is
        // shown or iconic.
        if (iccState == WithdrawnState) {
            XDeleteProperty(display, native, c.atoms.wmState);
        } else {
            const long value[2] = {iccState, None};
            XChangeProperty(display, native, c.atoms.wmState, c.atoms.wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(value), 2);
        }
    }
    shown.iccState = iccState;
}

} // namespace platform::x11
