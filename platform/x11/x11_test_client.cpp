/*
 * Plays a second X client over its own connection, so its actions reach the back end through the
 * server like any other program's. open() must succeed first: only findWindowByTitle() and
 * sendDeleteWindow() check the display. State::waitFor() is the single event loop; the clipboard
 * and drag methods wait there for their peer's messages, and dropUriList() also answers data
 * requests from inside it. openDropWindow() must come before acceptOneDrop(), which names that
 * window in its replies.
 */
#include "platform/x11/x11_test_client.h"

#include "platform/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <poll.h>
#include <thread>

namespace platform::x11 {

namespace {

// Applies to each wait, not to a whole method: dropUriList() waits twice and can take up to twenty
// seconds.
constexpr auto kPeerTimeout = std::chrono::seconds(10);

} // namespace

struct X11TestClient::State {
    Display* display = nullptr;
    ::Window root = 0;
    ::Window window = 0; // our own window: selections, XDND messages
    ::Window dropWindow = 0;

    // Closing the connection makes the server destroy its windows and release its selections, so
    // neither is undone by hand.
    ~State()
    {
        if (display)
            XCloseDisplay(display);
    }
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // Waits (in real time, limited) for an event `match` picks; requests
    // for our selections that come meanwhile are answered by `serve`.
    bool waitFor(XEvent& event, const std::function<bool(const XEvent&)>& match,
                 const std::function<void(const XSelectionRequestEvent&)>& serve)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
        for (;;) {
            // XPending() flushes our output and counts events Xlib has already read. Those must be
            // drained before poll(), which looks only at the socket and would sleep on them.
            while (XPending(display) > 0) {
                XNextEvent(display, &event);
                // The match comes first, so a caller can claim a SelectionRequest for itself, as
                // keepClipboardAsManager() does. Events that neither match nor get served are
                // dropped.
                if (match(event))
                    return true;
                if (event.type == SelectionRequest && serve)
                    serve(event.xselectionrequest);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, int(left.count()));
        }
    }

    void send(::Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
    {
        sendClientMessage(display, to, type, l0, l1, l2, l3, l4);
        XFlush(display);
    }

    // Asks the owner of `selection` for it as UTF-8 text and reads the
    // answer (empty when none came or the owner refused).
    std::string readSelectionText(const char* selection, const char* property, Time time)
    {
        const Atom into = atom(property);
        XConvertSelection(display, atom(selection), atom("UTF8_STRING"), into, window, time);
        XFlush(display);
        std::string text;
        XEvent answer;
        if (!waitFor(
                answer, [](const XEvent& e) { return e.type == SelectionNotify; }, nullptr) ||
            answer.xselection.property == None)
            return text;
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 units of four bytes, 262144 bytes, whatever the type; True removes the
        // property once it is read to the end.
        XGetWindowProperty(display, window, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        if (data) {
            text.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return text;
    }
};

X11TestClient::X11TestClient() : state_(std::make_unique<State>()) {}

X11TestClient::~X11TestClient() = default;

bool X11TestClient::open(const std::string& display)
{
    state_->display = XOpenDisplay(display.c_str());
    if (!state_->display)
        return false;
    state_->root = DefaultRootWindow(state_->display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // An unmapped 1 x 1 window is enough: it owns selections, receives converted data and is the
    // source named in XDND messages. Selection events and client messages reach it without being
    // in the event mask.
    state_->window = XCreateWindow(state_->display, state_->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                   CopyFromParent, CWEventMask, &attributes);
    XSync(state_->display, False);
    return true;
}

void X11TestClient::setWorkArea(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const long area[4] = {x, y, width, height};
    XChangeProperty(state_->display, state_->root, state_->atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    // The round trip makes sure the server holds the new value before the method returns, so a
    // read by the back end after that sees it.
    XSync(state_->display, False);
}

void X11TestClient::removeWorkArea()
{
    XDeleteProperty(state_->display, state_->root, state_->atom("_NET_WORKAREA"));
    XSync(state_->display, False);
}

// The back end hears of the change as a PropertyNotify and follows it in
// followWindowManagerState(), which takes a window as maximized only when both the vertical and
// the horizontal atom are listed.
void X11TestClient::setNetWmState(uint32_t window, const std::vector<std::string>& states)
{
    std::vector<Atom> atoms;
    for (const std::string& name : states)
        atoms.push_back(state_->atom(name.c_str()));
    XChangeProperty(state_->display, window, state_->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(state_->display, False);
}

void X11TestClient::setWmState(uint32_t window, long state)
{
    const Atom wmState = state_->atom("WM_STATE");
    if (state == 0) {
        XDeleteProperty(state_->display, window, wmState);
    } else {
        const long value[2] = {state, None};
        XChangeProperty(state_->display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
    }
    XSync(state_->display, False);
}

bool X11TestClient::selectionOwned(const char* selection)
{
    return XGetSelectionOwner(state_->display, state_->atom(selection)) != None;
}

void X11TestClient::ownSelectionSilently(const char* selection)
{
    // Nothing here reads events afterwards, so a request stays in the queue and the asker runs
    // into its own timeout.
    XSetSelectionOwner(state_->display, state_->atom(selection), state_->window, CurrentTime);
    XSync(state_->display, False);
}

std::string X11TestClient::keepClipboardAsManager()
{
    State& s = *state_;
    const Atom saveTargets = s.atom("SAVE_TARGETS");
    XSetSelectionOwner(s.display, s.atom("CLIPBOARD_MANAGER"), s.window, CurrentTime);
    XSync(s.display, False);
    XEvent event;
    if (!s.waitFor(
            event,
            [saveTargets](const XEvent& e) {
                return e.type == SelectionRequest && e.xselectionrequest.target == saveTargets;
            },
            nullptr))
        return {};
    const XSelectionRequestEvent request = event.xselectionrequest;
    // The text is read before the request is answered: the asking program may exit once it is told
    // the save is done, and its clipboard would go with it.
    const std::string text = s.readSelectionText("CLIPBOARD", "QV_TEST_SAVED", request.time);
    XChangeProperty(s.display, request.requestor, request.property, s.atom("NULL"), 32, PropModeReplace, nullptr, 0);
    answerSelectionRequest(s.display, request, request.property);
    XSync(s.display, False);
    return text;
}

void X11TestClient::movePointer(int32_t x, int32_t y)
{
    XTestFakeMotionEvent(state_->display, DefaultScreen(state_->display), x, y, CurrentTime);
    XSync(state_->display, False);
}

void X11TestClient::pressButton()
{
    XTestFakeButtonEvent(state_->display, 1, True, CurrentTime);
    XSync(state_->display, False);
}

void X11TestClient::releaseButton()
{
    XTestFakeButtonEvent(state_->display, 1, False, CurrentTime);
    XSync(state_->display, False);
}

bool X11TestClient::dropUriList(uint32_t window, int32_t x, int32_t y, const std::string& uris, const char* action)
{
    State& s = *state_;
    const Atom uriList = s.atom("text/uri-list");
    const Atom copy = s.atom("XdndActionCopy");
    const ::Window target = window;
    XSetSelectionOwner(s.display, s.atom("XdndSelection"), s.window, CurrentTime);
    auto serve = [&s, uriList, &uris](const XSelectionRequestEvent& request) {
        Atom answered = None;
        if (request.target == uriList) {
            XChangeProperty(s.display, request.requestor, request.property, uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
            answered = request.property;
        }
        answerSelectionRequest(s.display, request, answered);
        XFlush(s.display);
    };
    auto message = [&s](const char* type) {
        const Atom wanted = s.atom(type);
        return [wanted](const XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == wanted; };
    };
    // The top byte of the second value is the XDND version, 5. Bit 0 stays clear because the type
    // list fits in the message's three slots, of which one is used.
    s.send(target, s.atom("XdndEnter"), long(s.window), 5L << 24, long(uriList), 0, 0);
    // The root position is packed with x in the upper 16 bits: (300, 200) becomes 300 * 65536 +
    // 200 = 19661000.
    s.send(target, s.atom("XdndPosition"), long(s.window), 0, long(x) << 16 | y, CurrentTime, long(s.atom(action)));
    XEvent event;
    // Bit 0 of the status says whether the target would accept a drop. One position is sent, so
    // the first status decides; a refusal or a timeout ends the drag with XdndLeave.
    if (!s.waitFor(event, message("XdndStatus"), serve) || !(event.xclient.data.l[1] & 1)) {
        s.send(target, s.atom("XdndLeave"), long(s.window), 0, 0, 0, 0);
        return false;
    }
    s.send(target, s.atom("XdndDrop"), long(s.window), 0, CurrentTime, 0, 0);
    // The target fetches the data between the drop and its XdndFinished, so requests are still
    // served during this wait.
    if (!s.waitFor(event, message("XdndFinished"), serve))
        return false;
    // Bit 0 reports success and the next value the action performed. With a move proposed, the
    // result is true only if the target still copied.
    return (event.xclient.data.l[1] & 1) && Atom(event.xclient.data.l[2]) == copy;
}

bool X11TestClient::openDropWindow(int32_t x, int32_t y, int32_t width, int32_t height)
{
    State& s = *state_;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the window, so the coordinates given are where
    // it really lies on the root.
    attributes.override_redirect = True;
    s.dropWindow = XCreateWindow(s.display, s.root, x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    const long version = 5;
    XChangeProperty(s.display, s.dropWindow, s.atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XMapRaised(s.display, s.dropWindow);
    XSync(s.display, False);
    return s.dropWindow != 0;
}

std::string X11TestClient::acceptOneDrop(int32_t x, int32_t y)
{
    State& s = *state_;
    // A drag source takes the drag's selection once it holds the pointer;
    // watching the selection leaves the pointer alone.
    const auto deadline = std::chrono::steady_clock::now() + kPeerTimeout;
    while (!selectionOwned("XdndSelection")) {
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Moves only now, when the source holds the drag, so the motion makes it send XDND messages to
    // the drop window.
    movePointer(x, y);
    const Atom copy = s.atom("XdndActionCopy");
    bool released = false;
    XEvent event;
    for (;;) {
        const bool got = s.waitFor(
            event, [](const XEvent& e) { return e.type == ClientMessage; }, nullptr);
        if (!got)
            return {};
        const Atom type = event.xclient.message_type;
        const ::Window source = ::Window(event.xclient.data.l[0]);
        if (type == s.atom("XdndPosition")) {
            // Bit 0 accepts and bit 1 asks for position messages at every move; the rectangle in
            // which they could be left out stays empty.
            s.send(source, s.atom("XdndStatus"), long(s.dropWindow), 1 | 2, 0, 0, long(copy));
            // The status goes out before the release on the same connection, so the source has the
            // acceptance when the button comes up. Later positions are answered too, but the
            // button is released once.
            if (!released) {
                releaseButton();
                released = true;
            }
        } else if (type == s.atom("XdndLeave")) {
            return {};
        } else if (type == s.atom("XdndDrop")) {
            const std::string text =
                s.readSelectionText("XdndSelection", "QV_TEST_DROP", Time(event.xclient.data.l[2]));
            // Sent after the text is read, because the source may drop its data once it hears the
            // drag has finished.
            s.send(source, s.atom("XdndFinished"), long(s.dropWindow), text.empty() ? 0 : 1, long(copy), 0, 0);
            return text;
        }
    }
}

namespace {

// A window listed by the query may be destroyed by its program before its
// name is read; Xlib's default handler would then end this process. The
// errors of such reads are dropped while the guard lives.
int ignoreVanishedWindow(Display*, XErrorEvent*)
{
    return 0;
}

struct VanishedWindowGuard {
    explicit VanishedWindowGuard(Display* display) : display(display)
    {
        XSync(display, False);
        // Xlib keeps one error handler for the whole process, so other connections are covered too
        // while the guard lives.
        previous = XSetErrorHandler(&ignoreVanishedWindow);
    }
    ~VanishedWindowGuard()
    {
        // Errors arrive asynchronously; this collects those of the guarded reads while the
        // dropping handler is still installed.
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    VanishedWindowGuard(const VanishedWindowGuard&) = delete;
    VanishedWindowGuard& operator=(const VanishedWindowGuard&) = delete;

    Display* display;
    int (*previous)(Display*, XErrorEvent*) = nullptr;
};

} // namespace

// Compares the titles of the root's direct children, lowest in the stack first, so a window inside
// a window manager's frame is not reached. An empty title matches the first window without a name.
uint32_t X11TestClient::findWindowByTitle(const std::string& title)
{
    Display* d = state_->display;
    if (!d)
        return 0;
    const VanishedWindowGuard guard(d);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, state_->root, &root, &parent, &children, &count))
        return 0;
    uint32_t found = 0;
    const Atom netName = state_->atom("_NET_WM_NAME");
    const Atom utf8 = state_->atom("UTF8_STRING");
    for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(d, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            name.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        if (name.empty()) {
            char* plain = nullptr;
            if (XFetchName(d, children[i], &plain) && plain) {
                name = plain;
                XFree(plain);
            }
        }
        if (name == title)
            found = uint32_t(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

void X11TestClient::sendDeleteWindow(uint32_t window)
{
    // Accepts the 0 that findWindowByTitle() returns for no match. The window is not destroyed
    // here: the back end turns the message into WM_CLOSE.
    if (!state_->display || window == 0)
        return;
    state_->send(::Window(window), state_->atom("WM_PROTOCOLS"), long(state_->atom("WM_DELETE_WINDOW")), CurrentTime, 0,
                 0, 0);
    XFlush(state_->display);
}

} // namespace platform::x11
