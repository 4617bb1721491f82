#pragma once
// The X11 back end's connection and the state its services share. Private
// to the back end's sources: the only place beside them that sees Xlib.

#include "platform/x11/menu_painter.h"
#include "platform/x11/x11_backend.h"

#include "platform/window/data_object.h"
#include "platform/window/drag_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_compose_table;
struct xkb_compose_state;

namespace platform::x11 {

namespace pw = platform::window;

// Inside the back end's classes a plain "Window" would name the queue's
// window record.
using XWindow = ::Window;

// The atoms the back end uses, interned once per connection.
struct Atoms {
    Atom clipboard, targets, multiple, timestamp, incr, utf8String, textPlainUtf8, uriList, clipboardManager,
        saveTargets, selectionProperty, atomPair, netWorkArea, netCurrentDesktop, netActiveWindow, netWmWindowType,
        netWmWindowTypeDock, xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished,
        xdndSelection, xdndTypeList, xdndActionCopy, xdndActionMove, xdndActionLink, xdndActionPrivate, xdndProxy,
        wmProtocols, wmDeleteWindow, netWmName, netWmState, netWmStateAbove, netWmWindowTypeUtility, motifWmHints,
        netWmStateMaximizedVert, netWmStateMaximizedHorz, netWmStateHidden, netWmStateFullscreen, netWmStateModal,
        wmState, netFrameExtents, netSupportingWmCheck, netWmIcon;
};

// A shared-memory image a window's frames go through.
struct SharedImage {
    Display* display = nullptr;
    XImage* image = nullptr;
    // The image keeps a pointer to this (Xlib reads the segment id through
    // it on every put), so it lives as long as the image does.
    XShmSegmentInfo info{};
    bool attached = false;
    ~SharedImage();
};

// The last button press, for double clicks.
struct LastPress {
    XWindow window = 0;
    unsigned int button = 0;
    Time time = 0;
    int x = 0;
    int y = 0;
};

// Waits for an event that `match` picks (on this connection only); events
// of the clipboard and drags that arrive meanwhile are handled, others stay
// queued. False when `timeoutMicros` of the injectable clock passed first.
using EventMatch = std::function<bool(const XEvent&)>;

struct X11Backend::ClipboardState {
    pw::ComPtr<pw::DataObject> owned; // what we offer while we own CLIPBOARD
    bool owner = false;
};

// Another program's drag over our windows (XDND target side).
struct ForeignDrag {
    XWindow source = 0;
    XWindow window = 0; // our X window it is over
    long version = 0;
    std::vector<unsigned long> types;
    pw::ComPtr<pw::DataObject> data;
    pw::ComPtr<pw::DropTarget> target; // told of the drag since the first position
    uint32_t effect = 0;               // the target's last answer
    pw::ScreenPoint point;             // the last position
};

struct X11Backend::Connection {
    Display* display = nullptr;
    // The server went away (its connection broke, or it killed ours): Xlib
    // answers nothing more on the display, and the program is asked to
    // quit once.
    bool lost = false;
    bool quitAsked = false;
    XWindow root = 0;
    int screen = 0;
    unsigned int numLockMask = 0;
    bool hasTestExtension = false;
    bool hasRandrMonitors = false;
    Atoms atoms{};
    // Receives selection data and owns our selections; never mapped.
    XWindow selectionWindow = 0;
    std::map<pw::WindowHandle, XWindow> windows;
    std::map<XWindow, pw::WindowHandle> handles;
    std::array<Cursor, 12> cursors{};
    Cursor blank = 0;
    std::set<Cursor> madeCursors; // from images, freed with the connection at the latest
    ClipboardState clipboard;
    std::map<pw::WindowHandle, pw::DropTarget*> dropTargets;
    pw::DataObject* draggedData = nullptr; // our drag's data while it runs
    ForeignDrag foreign;
    LastPress lastPress;
    bool hasSharedMemory = false;
    int inputOpcode = -1; // XInput 2's major opcode, -1 without it
    pw::WindowHandle rawTarget = pw::kNoWindow;
    bool sharedMemoryFailed = false;
    GC gc = nullptr;
    std::map<pw::WindowHandle, std::unique_ptr<SharedImage>> sharedImages;
    int xkbEventBase = -1;   // the keyboard extension's first event, -1 without it
    // The keys held down, by X key code: with detectable auto-repeat a held
    // key sends presses alone, and a press of a held key is a repeat.
    std::bitset<256> keysDown;
    int randrEventBase = -1; // XRandR's first event, -1 without it
    // The request serial of our last move or resize of each X window: a
    // configure event older than it describes a state we have already
    // replaced.
    struct Configured {
        unsigned long serial = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
    };
    std::map<XWindow, Configured> configured; // what we last asked for, and when
    // Our top-level window that has the keyboard focus, none when another
    // program has it.
    pw::WindowHandle active = pw::kNoWindow;
    // Our top-level window whose X window holds the server's focus. It and
    // `active` differ while a modal dialog of it runs: the server's focus
    // stays on the owner without a window manager to move it.
    pw::WindowHandle focusHolder = pw::kNoWindow;
    bool reviewingActivation = false;
    // Whether one of our windows has the focus as the program sees it
    // (WM_ACTIVATEAPP), and a loss of focus waiting for the events read
    // with it: focus moving between our own windows is no deactivation.
    bool appActive = false;
    bool appDeactivationPending = false;
    // A window manager that follows the desktop conventions runs (it named
    // its check window on the root): states go to it as requests.
    bool windowManager = false;
    // What each top-level X window last showed: its _NET_WM_STATE atoms and
    // ICCCM state (-1 before the first), and the frame the window manager
    // puts around it (left, right, top, bottom), zero without one.
    struct Shown {
        std::vector<Atom> states;
        long iccState = -1;
        std::array<long, 4> frame{};
        bool modal = false; // a modal dialog, transient for its owner
        pw::WindowHandle owner = pw::kNoWindow; // the window it is transient for
        bool argb = false;  // a layered window: 32-bit visual with alpha
        // A layered window's content, put again when the server lost it.
        std::shared_ptr<pw::BackBuffer> layered;
    };
    std::map<pw::WindowHandle, Shown> shown;
    // The frame of the last window the window manager framed: the frame a
    // window about to be made will get.
    std::array<long, 4> lastFrame{};
    // The 32-bit visual with alpha layered windows use (null when the
    // server has none: they are then opaque), its colormap, and the GC for
    // drawables of its depth (made with the first such window).
    Visual* argbVisual = nullptr;
    Colormap argbColormap = 0;
    GC argbGc = nullptr;
    // Compose sequences (dead keys, the Compose key) of the user's locale;
    // null when the locale has no compose table.
    xkb_context* composeContext = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;

    // Menus while they are open: a pop-up window per open level (root
    // coordinates, its items inside it), and the window whose bar was last
    // drawn with a highlight.
    struct MenuPopup {
        XWindow window = 0;
        pw::MenuHandle menu = pw::kNoMenu;
        QV::GP::Rect rect;
        std::vector<MenuPainter::Entry> entries;
        std::vector<QV::GP::Rect> items;
        int selected = -1;
    };
    std::vector<MenuPopup> menuPopups;
    pw::WindowHandle menuBarShown = pw::kNoWindow;
    bool menuGrab = false;
    // The button whose press closed the menus: its release is theirs too.
    unsigned int menuClosingButton = 0;
    // The buttons (1 << button) pressed in a client area and not released
    // yet: their drag goes on over the strip, and their release is the
    // client's wherever it happens.
    unsigned int clientButtons = 0;
    std::unique_ptr<MenuPainter> menuPainter; // made with the first menu drawn

    ~Connection();

    // The first 32-bit values of a window property (format 32), none when
    // it is missing or of another type.
    std::optional<std::vector<long>> cardinals(XWindow window, Atom property, Atom type, long count) const;
    // The window's rectangle in root coordinates.
    std::optional<QV::GP::Rect> rootRect(XWindow window) const;
    // Copies `area` of a buffer of 32-bit pixels (`width` x `height`, top
    // row first) to (x, y) in `window` through an ordinary XPutImage; `argb`
    // takes the 32-bit visual and its GC instead of the default ones.
    void putPixels(XWindow window, const std::uint32_t* pixels, int width, int height, const QV::GP::Rect& area,
                   int x, int y, bool argb) const;
    // A server timestamp (from a property change on the selection window).
    Time serverTime();
    // Waits as described for EventMatch; `handler` runs the services'
    // events that arrive meanwhile.
    bool waitForEvent(XEvent& event, const EventMatch& match, int64_t timeoutMicros,
                      const std::function<void(XEvent&)>& handler);
};

// The target names of a format id: text has several; none for private or
// unknown formats.
std::vector<Atom> targetsOfFormat(const X11Backend::Connection& connection, uint16_t format);
// The format id of a target, 0 for none (private formats included).
uint16_t formatOfTarget(const X11Backend::Connection& connection, Atom target);
// Converts a block of `format` into the bytes a target carries; false when
// the medium cannot be turned into it.
bool encodeForTarget(const X11Backend::Connection& connection, uint16_t format, Atom target, pw::HGlobal block,
                     std::string& bytes);
// The block of `format` made from a target's bytes; null when they do not
// convert.
pw::HGlobal decodeFromTarget(const X11Backend::Connection& connection, uint16_t format, Atom target,
                             const std::string& bytes);

// Sends a 32-bit client message of `type` with five values to the window
// `to` (no event mask: it goes to the window's owner). Not flushed.
void sendClientMessage(Display* display, XWindow to, Atom type, long l0, long l1, long l2, long l3, long l4);
// Tells the requestor of a selection that its data stands in `property`
// (None: refused). Not flushed.
void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, Atom property);

} // namespace platform::x11
