#include "platform/x11/x11_backend.h"

#include "engine/base/clock.h"
#include "platform/window/virtual_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

namespace platform::x11 {

namespace pw = platform::window;

struct X11Backend::Connection {
    Display* display = nullptr;
    unsigned int numLockMask = 0;
    bool hasTestExtension = false;

    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

X11Backend::X11Backend() = default;

X11Backend::~X11Backend() { close(); }

bool X11Backend::open(const char* displayName)
{
    close();
    error_.clear();
    if (!valid()) {
        error_ = "the queue's event descriptor could not be made";
        return false;
    }
    auto connection = std::make_unique<Connection>();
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
    keymap_ = XkbKeymap::fromXcbConnection(XGetXCBConnection(connection->display));
    if (!keymap_) {
        error_ = "the display's keymap cannot be read";
        return false;
    }
    connection->numLockMask = XkbKeysymToModifiers(connection->display, XK_Num_Lock);
    int event = 0;
    int error = 0;
    connection->hasTestExtension = XTestQueryExtension(connection->display, &event, &error, &major, &minor);
    connection_ = std::move(connection);
    return true;
}

void X11Backend::close()
{
    keymap_.reset();
    connection_.reset();
}

bool X11Backend::isOpen() const noexcept { return connection_ != nullptr; }

void X11Backend::readInput()
{
    if (!connection_)
        return;
    Display* display = connection_->display;
    // Windows come with their own event handling; until then the events are
    // only taken off the connection.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

void X11Backend::waitForEvents(int wakeFd, int64_t timeoutMicros)
{
    if (!connection_) {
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

std::uint16_t X11Backend::getKeyState(std::uint32_t virtualKey)
{
    if (!connection_)
        return 0;
    XkbStateRec state{};
    if (XkbGetState(connection_->display, XkbUseCoreKbd, &state) != Success)
        return 0;
    const unsigned held = state.base_mods | state.latched_mods;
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
        return toggledIf(connection_->numLockMask && (state.locked_mods & connection_->numLockMask));
    case pw::VK_LBUTTON:
        return heldIf(state.ptr_buttons & Button1Mask);
    case pw::VK_MBUTTON:
        return heldIf(state.ptr_buttons & Button2Mask);
    case pw::VK_RBUTTON:
        return heldIf(state.ptr_buttons & Button3Mask);
    default:
        return 0;
    }
}

std::uint16_t X11Backend::getAsyncKeyState(std::uint32_t virtualKey) { return getKeyState(virtualKey); }

bool X11Backend::synthesizeKey(const char* keysymName, bool press)
{
    if (!connection_ || !connection_->hasTestExtension)
        return false;
    Display* display = connection_->display;
    const KeySym keysym = XStringToKeysym(keysymName);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return false;
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

} // namespace platform::x11
