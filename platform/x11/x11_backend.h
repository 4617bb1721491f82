#pragma once
// The X11 window back end: the shared queue over one Xlib connection.
//
// Only the GUI thread touches Xlib. It sleeps in poll on the connection and
// on the queue's event descriptor, so posts from other threads (which never
// touch the connection) wake it; before every sleep it asks Xlib whether
// events are already buffered, so none waits behind a sleep. The key state is
// the server's keyboard state (Shift, Control, Mod1 as Alt, Mod4 as the
// Windows key, Lock and Num Lock) and its pointer buttons; the layout is the
// server's keymap, read when the connection opens.
//
// Screens come from XRandR's monitors, each work area cut to the desktop's
// _NET_WORKAREA; without monitors, the root window is the desktop, the first
// dock window its task bar. Cursors come from the cursor theme, else from
// the core cursor font. The clipboard is the CLIPBOARD selection: text as
// UTF8_STRING, file lists as text/uri-list, registered formats under their
// names (never a format marked private); reads wait at most 2 s of the
// injectable clock for the owner and take INCR transfers; flushing asks a
// running clipboard manager to save the targets. Drags grab the pointer:
// our own windows' targets are called directly, other programs' windows
// speak XDND version 5 in both directions; the drag image is an
// override-redirect ARGB window.
//
// Threads: as MessageQueue and WindowSystem; open, close, synthesizeKey and
// every service on the GUI thread.

#include "platform/window/backend.h"
#include "platform/window/message_queue_core.h"
#include "platform/x11/xkb_keymap.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace platform::x11 {

class MenuPainter;

class X11Backend final : public platform::window::Backend, private platform::window::MessageQueueCore,
                         private platform::window::KeyState, private platform::window::ScreenInfo,
                         private platform::window::CursorService, private platform::window::Clipboard,
                         private platform::window::DragDrop {
public:
    X11Backend();
    ~X11Backend() override;

    // Connects to a display (null: the DISPLAY variable). False, with the
    // reason in error(), when the display cannot be opened, lacks the
    // keyboard extension, or the queue's event descriptor cannot be made.
    bool open(const char* displayName);
    void close();
    bool isOpen() const noexcept;
    const std::string& error() const noexcept { return error_; }

    platform::window::MessageQueue& messages() override { return *this; }
    platform::window::WindowSystem& windows() override { return *this; }
    platform::window::KeyState& keyState() override { return *this; }
    const platform::window::KeyboardLayout* keyboardLayout() const override { return keymap_.get(); }
    platform::window::ScreenInfo& screens() override { return *this; }
    platform::window::CursorService& cursors() override { return *this; }
    platform::window::Clipboard& clipboard() override { return *this; }
    platform::window::DragDrop& dragDrop() override { return *this; }
    // True while connected to the display.
    bool showsOnDisplay() const override { return isOpen(); }

    // The shared queue, for its counters.
    platform::window::MessageQueueCore& queue() noexcept { return *this; }

    // The X window of a window (0 for none). Windows other than message-only
    // ones get an unmapped top-level X window of their own when they are
    // created; windows that show themselves map it.
    uint32_t nativeWindow(platform::window::WindowHandle window) const;
    // Places and maps the X window of a window.
    bool showNativeWindow(platform::window::WindowHandle window, int32_t x, int32_t y, int32_t width,
                          int32_t height);
    // Whether back buffers go to the server through shared memory (MIT-SHM)
    // when it offers it; on by default. Off, or where shared memory fails,
    // they are sent in the request stream.
    void setUseSharedMemory(bool use) noexcept { useSharedMemory_ = use; }
    // Whether the last presented frame went through shared memory.
    bool lastPresentUsedSharedMemory() const noexcept { return lastPresentShared_; }

    // The invisible pointer shown where no cursor should be.
    platform::window::CursorHandle blankCursor();

    // Presses or releases the key that types a keysym ("Control_L") through
    // the server's test extension, and waits until the server has taken it.
    // For automated runs; false when the keysym has no key or the extension
    // is missing.
    bool synthesizeKey(const char* keysymName, bool press);

    // The back end's own state, defined in its sources.
    struct Connection;
    struct ClipboardState;
    class SelectionDataObject;

private:
    // MessageQueueCore
    void readInput() override;
    void waitForEvents(int wakeFd, int64_t timeoutMicros) override;
    platform::window::WindowHandle createWindow(const platform::window::WindowCreation& creation) override;
    bool destroyWindow(platform::window::WindowHandle window) override;
    bool setWindowText(platform::window::WindowHandle window, const std::string& text) override;
    bool setWindowIcon(platform::window::WindowHandle window, const platform::window::ArgbImage& icon) override;
    bool showWindow(platform::window::WindowHandle window, int32_t command) override;
    bool setWindowPos(platform::window::WindowHandle window, bool insertAtTop, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) override;
    bool setWindowPlacement(platform::window::WindowHandle window,
                            const platform::window::WindowPlacement& placement) override;
    // Moves the X window to the model's client area and maps or unmaps it.
    void syncNativeWindow(platform::window::WindowHandle window);
    // Makes the X window of a model window; `owner` (kNoWindow: none) is
    // the top-level window it stays above, `modal` marks a modal dialog.
    void makeNativeWindow(platform::window::WindowHandle handle, const platform::window::WindowCreation& creation,
                          platform::window::WindowHandle owner, bool modal);
    // Shows a top-level window's state to the window manager and to other
    // programs: _NET_WM_STATE (modal, above, maximized, hidden, full screen)
    // and, without a window manager, the ICCCM WM_STATE.
    void updateWindowManagerState(platform::window::WindowHandle window);
    // The window manager framed a window anew (_NET_FRAME_EXTENTS): the
    // client area stays, the outer rectangle follows.
    void frameExtentsChanged(platform::window::WindowHandle window);
    platform::window::Rect frameFor(platform::window::WindowHandle window, uint32_t style, bool hasMenu,
                                    uint32_t exStyle) const noexcept override;
    void dialogCreated(platform::window::WindowHandle dialog, const platform::window::WindowCreation& creation,
                       platform::window::WindowHandle owner) override;
    // Menus (menus drawn by the back end, x11_menus.cpp). The height of the
    // strip above a frame window's client area its menu bar is drawn in
    // (0 for children and windows without a menu): its X window covers
    // strip and client area.
    int32_t menuStripHeight(platform::window::WindowHandle window) const;
    bool setMenu(platform::window::WindowHandle window, platform::window::MenuHandle menu) override;
    // Top-level windows stand in the server's stacking order (which the
    // window manager and other programs change too); children in the
    // model's.
    platform::window::WindowHandle previousWindow(platform::window::WindowHandle window) const override;
    // A window manager (or another program) changed a top-level window's
    // _NET_WM_STATE or WM_STATE: the model takes on its maximized and
    // minimized states.
    void followWindowManagerState(platform::window::WindowHandle window);
    // A loss of focus read with no gain after it: the program is no longer
    // active (WM_ACTIVATEAPP).
    void settleActivation();
    void menuTrackingChanged() override;
    void paintMenuBar(platform::window::WindowHandle window);
    MenuPainter& menuPainter();
    // Pointer and exposure events of the menus (an XEvent): the bar strip,
    // the pop-ups, and every pointer event while menus are open. False for
    // other events.
    bool translateMenuEvent(void* event);
    // Turns an input, exposure or window-manager event (an XEvent) of our
    // windows into their messages.
    void translateWindowEvent(void* event);
    // Keyboard and screen changes (an XEvent) become WM_INPUTLANGCHANGE and
    // WM_DISPLAYCHANGE to every top-level window; false for other events.
    bool translateDisplayEvent(void* event);
    // Sends a message to every top-level window that still exists.
    void broadcast(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // A top-level window moved or sized by another program or the window
    // manager: the model follows (WM_MOVE, WM_SIZE).
    void followConfigure(platform::window::WindowHandle window, void* event);
    // The keyboard focus came to or left one of our top-level windows.
    void focusChanged(platform::window::WindowHandle window, bool in);
    // The window that is active while the server's focus is in `window`:
    // a window disabled by a modal dialog it owns hands the activation on
    // to that dialog, as a click on the owner activates the dialog.
    platform::window::WindowHandle activationTarget(platform::window::WindowHandle window) const;
    // Makes `window` the active window: WM_ACTIVATE to the window losing
    // the activation and to `window`, which takes the keyboard focus unless
    // it holds it already.
    void activate(platform::window::WindowHandle window);
    // A top-level window was shown, hidden or destroyed while the server's
    // focus stays where it was, which sends no focus event: the activation
    // moves to the window that now takes it (a modal dialog as it shows,
    // its owner again once it is gone).
    void reviewActivation();
    // Queues the characters a key press types: compose sequences through the
    // locale's table (WM_DEADCHAR for a dead key), else the key's character.
    void pushKeyText(platform::window::WindowHandle window, void* keyEvent, std::uint32_t scanCode, bool alt,
                     unsigned int state);
    void inputTaken(const platform::window::Message* message) override;
    bool setRawMouseTarget(platform::window::WindowHandle window) override;
    // Turns XInput 2 raw motion (a GenericEvent) into WM_INPUT; false for
    // other events.
    bool translateRawMotion(void* event);
    void present(platform::window::WindowHandle window, const QV::GP::Rect& area,
                 const platform::window::BackBuffer& buffer) override;
    // Queues a message of input with the modifier mask held after it.
    void pushWindowInput(const platform::window::Message& message, unsigned int state);
    // KeyState
    std::uint16_t getKeyState(std::uint32_t virtualKey) override;
    // The pointer as the server has it (root coordinates), and a move of
    // it: a hidden cursor's endless drag asks for both at the screen's edge.
    bool setCursorPos(int32_t x, int32_t y) override;
    platform::window::Point getCursorPos() const override;
    std::uint16_t getAsyncKeyState(std::uint32_t virtualKey) override;
    // ScreenInfo
    std::vector<platform::window::MonitorInfo> monitors() override;
    platform::window::DesktopInfo desktop() override;
    std::optional<QV::GP::Rect> foregroundWindowRect() override;
    std::uint64_t foregroundWindowId() override;
    // CursorService
    platform::window::CursorHandle loadCursor(platform::window::SystemCursor shape) override;
    // An ARGB cursor (Xcursor, premultiplied as it expects).
    platform::window::CursorHandle createCursor(const platform::window::ArgbImage& image, int32_t hotSpotX,
                                                int32_t hotSpotY) override;
    void destroyCursor(platform::window::CursorHandle cursor) override;
    // Clipboard
    platform::window::HRESULT setClipboard(platform::window::DataObject* object) override;
    platform::window::HRESULT getClipboard(platform::window::DataObject** object) override;
    platform::window::HRESULT flushClipboard() override;
    // DragDrop
    platform::window::HRESULT doDragDrop(platform::window::DataObject* data, platform::window::DropSource* source,
                                         uint32_t allowedEffects, uint32_t& effect,
                                         const platform::window::DragImage* image) override;
    platform::window::HRESULT registerDragDrop(platform::window::WindowHandle window,
                                               platform::window::DropTarget* target) override;
    platform::window::HRESULT revokeDragDrop(platform::window::WindowHandle window) override;
    bool screenToClient(platform::window::WindowHandle window, platform::window::ScreenPoint& point) override;

    // Handles one event that belongs to the clipboard or to drags; false
    // for any other (the argument is an XEvent).
    bool handleServiceEvent(void* event);
    // Answers another program's request for a selection we own (an
    // XSelectionRequestEvent).
    void serveSelection(void* request);
    // The XDND messages of another program's drag over our windows (an
    // XClientMessageEvent); false for other messages.
    bool handleForeignDrag(void* message);
    // The data of our drag while it runs over another program, else null.
    platform::window::DataObject* dragSourceData() const;

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<XkbKeymap> keymap_;
    std::string error_;
    // The modifier masks of the input queued and not handed out yet, and the
    // one of the input being handled (valid while `inputStateValid_`).
    std::deque<unsigned int> inputStates_;
    unsigned int inputState_ = 0;
    bool inputStateValid_ = false;
    bool useSharedMemory_ = true;
    bool lastPresentShared_ = false;
};

} // namespace platform::x11
