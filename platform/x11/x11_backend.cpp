/*
 * Ties the window and message core to an X server. Opening builds a Connection step by step,
 * recording which extensions the server offers, and installs it only once everything required is
 * there; closing or a failed open lets its destructor free the server resources. The message loop
 * alternates between waitForEvents, which sleeps on the X socket and the queue's wake descriptor,
 * and readInput, which passes each pending event along a chain of translators. A broken connection
 * just sets a flag that both of them check, and the program then leaves through an ordinary quit
 * message.
 */
#include "platform/x11/x11_backend.h"

#include "platform/x11/x11_connection.h"

#include "platform/window/virtual_keys.h"
#include "varave/gp/clock.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <poll.h>
#include <xkbcommon/xkbcommon-compose.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform::x11 {

namespace {

// XInternAtoms writes its results straight over the Atoms structure, so the order here must be the
// order of its fields. A new atom goes into the same position in both.
constexpr const char* kAtomNames[] = {
    "CLIPBOARD",        "TARGETS",          "MULTIPLE",         "TIMESTAMP",
    "INCR",             "UTF8_STRING",      "text/plain;charset=utf-8",
    "text/uri-list",    "CLIPBOARD_MANAGER", "SAVE_TARGETS",    "QV_SELECTION",
    "ATOM_PAIR",        "_NET_WORKAREA",    "_NET_CURRENT_DESKTOP", "_NET_ACTIVE_WINDOW",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "XdndAware", "XdndEnter",
    "XdndPosition",     "XdndStatus",       "XdndLeave",        "XdndDrop",
    "XdndFinished",     "XdndSelection",    "XdndTypeList",     "XdndActionCopy",
    "XdndActionMove",   "XdndActionLink",   "XdndActionPrivate", "XdndProxy",
    "WM_PROTOCOLS",     "WM_DELETE_WINDOW", "_NET_WM_NAME",     "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE_UTILITY", "_MOTIF_WM_HINTS",
    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MODAL", "WM_STATE", "_NET_FRAME_EXTENTS",
    "_NET_SUPPORTING_WM_CHECK", "_NET_WM_ICON",
};
// Catches a name or field added on one side only; two entries in swapped order would still pass.
static_assert(sizeof(Atoms) == sizeof(Atom) * std::size(kAtomNames));

// Xlib's own handling of a broken connection ends the process from inside
// whatever Xlib call noticed it, with exit(), so the exit-time destructors
// run while the program's threads and services are still up. Here the
// break is only told; the display is marked and the GUI loop quits.
int tellLostDisplay(Display* display)
{
    std::fprintf(stderr, "the connection to display %s was lost\n", display ? DisplayString(display) : "?");
    return 0;
}

// Returning from here, instead of exiting, lets the Xlib call that met the break return to its
// caller. From then on the flag keeps readInput and waitForEvents away from the display.
void markLostDisplay(Display*, void* connection)
{
    static_cast<X11Backend::Connection*>(connection)->lost = true;
}

} // namespace

// --- Connection ------------------------------------------------------------------

X11Backend::Connection::~Connection()
{
    // An open that could not reach the display destroys a Connection that has nothing to free.
    if (!display)
        return;
    // Members are destroyed after this body, when the display is already closed, so the images
    // have to be dropped explicitly while it is still open.
    sharedImages.clear();
    if (gc)
        XFreeGC(display, gc);
    if (argbGc)
        XFreeGC(display, argbGc);
    for (auto& [handle, window] : windows)
        XDestroyWindow(display, window);
    for (Cursor cursor : cursors) {
        if (cursor)
            XFreeCursor(display, cursor);
    }
    if (blank)
        XFreeCursor(display, blank);
    for (Cursor cursor : madeCursors)
        XFreeCursor(display, cursor);
    if (selectionWindow)
        XDestroyWindow(display, selectionWindow);
    if (argbColormap)
        XFreeColormap(display, argbColormap);
    // These three accept null, which is what they hold when open stopped early or found no compose
    // table.
    xkb_compose_state_unref(compose);
    xkb_compose_table_unref(composeTable);
    xkb_context_unref(composeContext);
    XCloseDisplay(display);
}

// Reads up to `count` 32-bit items. A missing property, another type or another format gives
// nullopt, while a property of the right type without items gives an empty vector, so callers must
// check for both.
std::optional<std::vector<long>> X11Backend::Connection::cardinals(XWindow window, Atom property, Atom type,
                                                                   long count) const
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &actualFormat, &items,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<long>> values;
    if (data && actualType == type && actualFormat == 32) {
        // Xlib delivers format-32 items as an array of long, even where long has 64 bits; reading
        // them as 32-bit integers would split each value in two.
        const long* longs = reinterpret_cast<const long*>(data);
        values.emplace(longs, longs + items);
    }
    if (data)
        XFree(data);
    return values;
}

// `area` selects the part of the source image and x, y the place in the window where its top left
// corner lands. An area of {10, 5, 30, 15} sends 20 by 10 pixels starting at source pixel (10, 5).
// Rows must be packed, width * 4 bytes each.
void X11Backend::Connection::putPixels(XWindow window, const std::uint32_t* pixels, int width, int height,
                                       const QV::GP::Rect& area, int x, int y, bool argb) const
{
    Visual* visual = argb ? argbVisual : DefaultVisual(display, screen);
    // Image, graphics context and window must share one depth or the server rejects the request,
    // so `argb` has to match how the window was created.
    const unsigned depth = argb ? 32u : static_cast<unsigned>(DefaultDepth(display, screen));
    // XPutImage only reads the pixels; the image must not free them.
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (!image)
        return;
    XPutImage(display, window, argb ? argbGc : gc, image, area.left, area.top, x, y,
              static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top));
    // XDestroyImage frees whatever `data` points to, here the caller's buffer, so it is detached
    // first.
    image->data = nullptr;
    XDestroyImage(image);
}

// The position from XGetGeometry is relative to the parent, which may be a window manager's frame,
// so it is dropped and the window's own origin is translated to the root instead. A 300 by 200
// window at (50, 80) on the screen gives {50, 80, 350, 280}.
std::optional<QV::GP::Rect> X11Backend::Connection::rootRect(XWindow window) const
{
    XWindow unusedRoot = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(display, window, &unusedRoot, &x, &y, &width, &height, &border, &depth))
        return std::nullopt;
    XWindow child = 0;
    int rootX = 0;
    int rootY = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child))
        return std::nullopt;
    return QV::GP::Rect{rootX, rootY, rootX + int32_t(width), rootY + int32_t(height)};
}

Time X11Backend::Connection::serverTime()
{
    // A zero-length append makes the server send a property notification
    // carrying its time.
    unsigned char nothing = 0;
    // The notification arrives because open selects PropertyChangeMask on this window. Appending
    // zero bytes leaves the property's contents as they were.
    XChangeProperty(display, selectionWindow, atoms.selectionProperty, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XEvent event;
    const XWindow window = selectionWindow;
    const Atom property = atoms.selectionProperty;
    if (waitForEvent(
            event,
            [window, property](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property;
            },
            2'000'000, nullptr))
        return event.xproperty.time;
    // After two seconds without an answer the caller gets CurrentTime, which is 0 and no real
    // timestamp.
    return CurrentTime;
}

// Takes the first event that `match` accepts out of the queue and answers true, or answers false
// at the deadline. Other events stay queued for readInput, except selection requests and clears,
// which go to `handler` if there is one. `match` runs while Xlib holds the display, so it must not
// call Xlib itself.
bool X11Backend::Connection::waitForEvent(XEvent& event, const EventMatch& match, int64_t timeoutMicros,
                                          const std::function<void(XEvent&)>& handler)
{
    BClock& clock = currentClock();
    const int64_t deadline = clock.nowMicros() + timeoutMicros;
    struct Predicate {
        const EventMatch* match;
        bool service;
    };
    for (;;) {
        XFlush(display);
        // Events the caller waits for first, then the services' own, so a
        // clipboard manager that asks for our data while we wait for its
        // answer is served.
        Predicate predicate{&match, false};
        // Xlib takes a plain function pointer, so the lambda captures nothing and gets its state
        // through `arg`.
        auto pick = [](Display*, XEvent* e, XPointer arg) -> Bool {
            auto* p = reinterpret_cast<Predicate*>(arg);
            if (p->service)
                return e->type == SelectionRequest || e->type == SelectionClear;
            return (*p->match)(*e) ? True : False;
        };
        if (XCheckIfEvent(display, &event, pick, reinterpret_cast<XPointer>(&predicate)))
            return true;
        if (handler) {
            Predicate service{&match, true};
            XEvent other;
            if (XCheckIfEvent(display, &other, pick, reinterpret_cast<XPointer>(&service))) {
                handler(other);
                // Serving a request may take time or bring new events, so the awaited event is
                // looked for again before any sleep.
                continue;
            }
        }
        // Computed afresh from a fixed deadline, so waking up for unrelated traffic does not
        // lengthen the wait.
        const int64_t left = deadline - clock.nowMicros();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // An event Xlib has already read no longer makes the socket readable, so polling is
        // allowed only with an empty queue.
        if (XEventsQueued(display, QueuedAfterReading) == 0)
            clock.pollFor(&fd, 1, left);
    }
}

// --- The back end ------------------------------------------------------------------

X11Backend::X11Backend()
{
    // Both registrations are made once per object, not per connection, so open and close leave
    // them alone.
    setScreenSource(this);
    setMenuStore(&menus());
}

X11Backend::~X11Backend() { close(); }

// Drops any earlier connection first, even if the new one then fails. Until the last step the new
// Connection belongs to this function, so each early return closes the display again, isOpen stays
// false and error_ holds the reason.
bool X11Backend::open(const char* displayName)
{
    close();
    error_.clear();
    if (!valid()) {
        error_ = "the queue's event descriptor could not be made";
        return false;
    }
    auto connection = std::make_unique<Connection>();
    // These go in as the version this program was built with and come back as the server's, so
    // they have to be set again before the next Xkb query.
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    connection->display = XkbOpenDisplay(displayName, nullptr, nullptr, &major, &minor, &reason);
    if (!connection->display) {
        error_ = reason == XkbOD_ConnectionRefused ? "the display refused the connection"
                 : reason == XkbOD_NonXkbServer    ? "the display has no keyboard extension"
                                                   : "the display cannot be opened";
        return false;
    }
    Display* display = connection->display;
    // The first handler is shared by all displays of the process; the second belongs to this
    // display and receives the Connection. That pointer stays good because moving the unique_ptr
    // later does not move the object.
    XSetIOErrorHandler(&tellLostDisplay);
    XSetIOErrorExitHandler(display, &markLostDisplay, connection.get());
    keymap_ = XkbKeymap::fromXcbConnection(XGetXCBConnection(display));
    if (!keymap_) {
        error_ = "the display's keymap cannot be read";
        return false;
    }
    connection->screen = DefaultScreen(display);
    connection->root = RootWindow(display, connection->screen);
    // Num Lock has no fixed modifier bit, so the keymap is asked; 0 means that no modifier carries
    // it.
    connection->numLockMask = XkbKeysymToModifiers(display, XK_Num_Lock);
    // A held key then repeats as presses without releases between them, so
    // that a repeat can be told from a new press (servers without it keep
    // sending release and press pairs).
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    int event = 0;
    int error = 0;
    connection->hasTestExtension = XTestQueryExtension(display, &event, &error, &major, &minor);
    connection->hasSharedMemory = XShmQueryExtension(display);
    int opcode = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        int xiMajor = 2;
        int xiMinor = 0;
        // XInput 2 needs the client to announce its version before it is used. If the server is
        // too old, inputOpcode keeps its initial value.
        if (XIQueryVersion(display, &xiMajor, &xiMinor) == Success)
            connection->inputOpcode = opcode;
    }
    connection->gc = XCreateGC(display, connection->root, 0, nullptr);
    XVisualInfo argb{};
    if (XMatchVisualInfo(display, connection->screen, 32, TrueColor, &argb)) {
        connection->argbVisual = argb.visual;
        // A window whose visual differs from its parent's needs a colormap made for that visual,
        // otherwise the server refuses to create it.
        connection->argbColormap = XCreateColormap(display, connection->root, argb.visual, AllocNone);
    }
    if (XRRQueryExtension(display, &event, &error) && XRRQueryVersion(display, &major, &minor)) {
        // RandR monitor objects exist from version 1.5 on: 1.4 gives false, 1.5 and 2.0 give true.
        connection->hasRandrMonitors = major > 1 || (major == 1 && minor >= 5);
        connection->randrEventBase = event;
        XRRSelectInput(display, connection->root, RRScreenChangeNotifyMask);
    }
    int xkbOpcode = 0;
    int xkbEvent = 0;
    int xkbError = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkbOpcode, &xkbEvent, &xkbError, &major, &minor)) {
        connection->xkbEventBase = xkbEvent;
        // A new keyboard, a changed keymap or another layout group changes
        // the characters keys type.
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        // Limited to group changes, so pressing Shift or Control alone does not send a
        // notification.
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    }
    connection->composeContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (connection->composeContext) {
        // The locale's compose sequences, as the user's other programs use
        // them; a locale without a table falls back to the common UTF-8 one.
        const char* locale = nullptr;
        // The first variable with a non-empty value wins, in the order the C library uses for
        // LC_CTYPE. With LC_ALL set but empty and LANG as de_DE.UTF-8, the German locale is taken.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                locale = value;
                break;
            }
        }
        for (const char* candidate : {locale ? locale : "C", "en_US.UTF-8"}) {
            connection->composeTable = xkb_compose_table_new_from_locale(connection->composeContext, candidate,
                                                                         XKB_COMPOSE_COMPILE_NO_FLAGS);
            if (connection->composeTable)
                break;
        }
        // Without a table `compose` stays null and open still succeeds, since compose sequences
        // are optional.
        if (connection->composeTable)
            connection->compose = xkb_compose_state_new(connection->composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    // Fetches all names in one round trip. False asks the server to create names it does not know
    // yet, so a successful call leaves no field at None.
    XInternAtoms(display, const_cast<char**>(kAtomNames), int(std::size(kAtomNames)), False,
                 reinterpret_cast<Atom*>(&connection->atoms));
    // Needs the atoms from the call above. A missing or zero property leaves windowManager at its
    // initial value.
    if (const auto check = connection->cardinals(connection->root, connection->atoms.netSupportingWmCheck, XA_WINDOW, 1))
        connection->windowManager = !check->empty() && check->front() != 0;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // An input-only window that is not mapped here, so it shows nothing. It exists to hold
    // properties and to receive their notifications, on which serverTime depends.
    connection->selectionWindow = XCreateWindow(display, connection->root, -10, -10, 1, 1, 0, CopyFromParent,
                                                InputOnly, CopyFromParent, CWEventMask, &attributes);
    connection_ = std::move(connection);
    return true;
}

// May be called when nothing is open, as open and the destructor do. Each drop target is released
// exactly once, while the connection still exists, and the list is emptied before the Connection
// is destroyed.
void X11Backend::close()
{
    if (connection_) {
        for (auto& [window, target] : connection_->dropTargets)
            target->release();
        connection_->dropTargets.clear();
    }
    keymap_.reset();
    connection_.reset();
}

bool X11Backend::isOpen() const noexcept { return connection_ != nullptr; }

// Empties the queue before anything else happens. A loss can show up in the middle of the loop, so
// the flag is tested before each XPending and once more afterwards.
void X11Backend::readInput()
{
    if (!connection_)
        return;
    Display* display = connection_->display;
    // The services' events first; the rest become the windows' messages.
    while (!connection_->lost && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The first function to answer true ends the chain for this event, so the order decides
        // who gets an event that two of them would accept.
        if (!translateRawMotion(&event) && !handleServiceEvent(&event) && !translateDisplayEvent(&event) &&
            !translateMenuEvent(&event))
            translateWindowEvent(&event);
    }
    if (connection_->lost) {
        // The windows are gone with the server: the program ends as after
        // a quit, through its own shutdown.
        if (!std::exchange(connection_->quitAsked, true))
            postQuitMessage(1);
        return;
    }
    // Runs once per emptied queue rather than per event, so it sees the state after the whole
    // batch.
    settleActivation();
}

void X11Backend::waitForEvents(int wakeFd, int64_t timeoutMicros)
{
    // A dead socket would count as ready at once and turn the wait into a busy loop, so just the
    // wake descriptor is waited on.
    if (!connection_ || connection_->lost) {
        MessageQueueCore::waitForEvents(wakeFd, timeoutMicros);
        return;
    }
    Display* display = connection_->display;
    // Requests still in Xlib's buffer go out first, and events it has already
    // read must not wait behind the sleep.
    XFlush(display);
    if (XPending(display) > 0)
        return;
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    currentClock().pollFor(fds, 2, timeoutMicros);
}

bool X11Backend::destroyWindow(pw::WindowHandle handle)
{
    // The model goes first: it destroys the children (through this
    // function) before their parent's X window takes theirs along.
    const bool destroyed = MessageQueueCore::destroyWindow(handle);
    // The core's part runs with or without a connection; what follows clears each place that still
    // refers to the handle.
    if (connection_) {
        Connection& c = *connection_;
        revokeDragDrop(handle);
        c.sharedImages.erase(handle);
        // Read before the entry is erased, because it decides at the end whether activation must
        // be looked at again.
        const bool topLevel = c.shown.count(handle) != 0;
        c.shown.erase(handle);
        if (c.active == handle)
            c.active = pw::kNoWindow;
        if (c.focusHolder == handle)
            c.focusHolder = pw::kNoWindow;
        if (c.menuBarShown == handle)
            c.menuBarShown = pw::kNoWindow;
        if (auto it = c.windows.find(handle); it != c.windows.end()) {
            XDestroyWindow(c.display, it->second);
            // X ids can be handed out again, so both maps keyed by the id are cleared along with
            // the window. The handle's own entry goes last because `it` still supplies that id.
            c.configured.erase(it->second);
            c.handles.erase(it->second);
            c.windows.erase(it);
        }
        if (topLevel)
            reviewActivation();
    }
    return destroyed;
}

// Answers 0, which is no valid X window, for an unknown handle or without a connection.
uint32_t X11Backend::nativeWindow(pw::WindowHandle handle) const
{
    if (!connection_)
        return 0;
    auto it = connection_->windows.find(handle);
    return it == connection_->windows.end() ? 0 : uint32_t(it->second);
}

bool X11Backend::showNativeWindow(pw::WindowHandle handle, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const XWindow window = nativeWindow(handle);
    // X windows cannot have a zero width or height, so such sizes are refused before a request is
    // sent.
    if (!window || width <= 0 || height <= 0)
        return false;
    Display* display = connection_->display;
    XMoveResizeWindow(display, window, x, y, unsigned(width), unsigned(height));
    XMapRaised(display, window);
    // Waits until the server has processed both requests, so errors they cause are reported before
    // this returns.
    XSync(display, False);
    return true;
}

pw::CursorHandle X11Backend::blankCursor()
{
    if (!connection_)
        return pw::kNoCursor;
    Connection& c = *connection_;
    if (!c.blank) {
        // The single zero bit serves as shape and as mask, and a zero mask bit draws nothing. The
        // cursor is made on first use, kept in `blank` and freed with the Connection; the pixmap
        // can go at once because the server keeps what the cursor needs.
        const char empty = 0;
        const Pixmap pixmap = XCreateBitmapFromData(c.display, c.root, &empty, 1, 1);
        XColor black{};
        c.blank = XCreatePixmapCursor(c.display, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(c.display, pixmap);
    }
    return pw::CursorHandle(c.blank);
}

bool X11Backend::setCursorPos(int32_t x, int32_t y)
{
    MessageQueueCore::setCursorPos(x, y);
    if (!connection_)
        return true;
    Connection& c = *connection_;
    // With the root as destination the coordinates are absolute; no source window means that the
    // warp is unconditional.
    XWarpPointer(c.display, None, c.root, 0, 0, 0, 0, x, y);
    XFlush(c.display);
    return true;
}

pw::Point X11Backend::getCursorPos() const
{
    if (!connection_)
        return MessageQueueCore::getCursorPos();
    // Asked of the server: the model's own copy is only what was last set,
    // which for a pointer never moved by the program is the screen's corner.
    const Connection& c = *connection_;
    XWindow root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // Fails when the pointer is on another X screen; the model's last position then stands in.
    if (!XQueryPointer(c.display, c.root, &root, &child, &rootX, &rootY, &x, &y, &mask))
        return MessageQueueCore::getCursorPos();
    return {rootX, rootY};
}

std::uint16_t X11Backend::getKeyState(std::uint32_t virtualKey)
{
    if (!connection_)
        return 0;
    XkbStateRec state{};
    if (XkbGetState(connection_->display, XkbUseCoreKbd, &state) != Success)
        return 0;
    // While an input message is handled, the modifiers are as they were when
    // it happened, not as they are now.
    const unsigned held = inputStateValid_ ? inputState_ : unsigned(state.base_mods | state.latched_mods);
    auto heldIf = [](bool on) { return on ? pw::kKeyHeld : std::uint16_t(0); };
    auto toggledIf = [](bool on) { return on ? pw::kKeyToggled : std::uint16_t(0); };
    switch (virtualKey) {
    case pw::VK_SHIFT:
        return heldIf(held & ShiftMask);
    case pw::VK_CONTROL:
        return heldIf(held & ControlMask);
    case pw::VK_MENU:
        return heldIf(held & Mod1Mask);
    case pw::VK_LWIN:
    case pw::VK_RWIN:
        // The server knows the modifier, not the side that holds it.
        return heldIf(held & Mod4Mask);
    case pw::VK_CAPITAL:
        return toggledIf(state.locked_mods & LockMask);
    case pw::VK_NUMLOCK:
        // The mask is tested first because 0 means the keymap has no Num Lock modifier.
        return toggledIf(connection_->numLockMask && (state.locked_mods & connection_->numLockMask));
    case pw::VK_LBUTTON:
        return heldIf(state.ptr_buttons & Button1Mask);
    // X numbers the middle button 2 and the right button 3.
    case pw::VK_MBUTTON:
        return heldIf(state.ptr_buttons & Button2Mask);
    case pw::VK_RBUTTON:
        return heldIf(state.ptr_buttons & Button3Mask);
    default:
        return 0;
    }
}

std::uint16_t X11Backend::getAsyncKeyState(std::uint32_t virtualKey) { return getKeyState(virtualKey); }

// Presses or releases the key that carries the named symbol, without touching modifiers: "a" and
// "A" usually share a key, so a capital needs Shift pressed by a separate call. A press stays down
// until a matching release is sent. Unknown names and symbols on no key answer false.
bool X11Backend::synthesizeKey(const char* keysymName, bool press)
{
    if (!connection_ || !connection_->hasTestExtension)
        return false;
    Display* display = connection_->display;
    const KeySym keysym = XStringToKeysym(keysymName);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return false;
    // The last argument is a delay in milliseconds, and CurrentTime is 0, so the event is sent at
    // once.
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

} // namespace platform::x11
