#pragma once
// Native windows: their creation, destruction and procedures.
//
// A window is a handle and a procedure; a message-only window exists for its
// messages alone and is never shown. Back ends that draw give the other
// windows a native surface.
//
// Threads: every call on the GUI thread, except isWindow (any thread).

#include "platform/window/argb_image.h"
#include "platform/window/cursors.h"
#include "platform/window/menu_store.h"
#include "platform/window/message.h"
#include "platform/window/surface.h"
#include "platform/window/window_styles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::window {

struct WindowCreation {
    WindowProc proc = nullptr;      // required
    bool messageOnly = false;       // never shown, no surface
    WindowHandle parent = kNoWindow;
    std::string title;              // UTF-8
    std::string className;          // a registered class, or empty
    uint32_t style = 0;             // WS_ bits
    uint32_t exStyle = 0;           // WS_EX_ bits
    // The outer rectangle: screen pixels for top-level windows, the parent's
    // client pixels for WS_CHILD windows; CW_USEDEFAULT lets the system
    // choose.
    int32_t x = CW_USEDEFAULT;
    int32_t y = CW_USEDEFAULT;
    int32_t width = CW_USEDEFAULT;
    int32_t height = CW_USEDEFAULT;
};

// The slots of getWindowLong/setWindowLong.
inline constexpr int32_t GWLP_WNDPROC = -4;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWLP_USERDATA = -21;
inline constexpr int32_t DWLP_MSGRESULT = 0;
inline constexpr int32_t DWLP_USER = 16;

// A dialog's procedure: answers TRUE (1) for a message it handled.
using DialogProc = std::intptr_t (*)(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

// The in-memory form of a modal dialog: a popup without controls. Sizes
// and positions in dialog units (dialogBaseUnits()).
struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 100;
    int16_t cy = 100;
    std::u16string title; // at most 256 characters
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Creates a window; kNoWindow when the procedure is missing or the
    // parent does not exist.
    virtual WindowHandle createWindow(const WindowCreation& creation) = 0;
    // Sends WM_DESTROY and then WM_NCDESTROY to the window's procedure and
    // forgets the window; messages still queued for it are dropped when they
    // come up. False when the window does not exist (or is being destroyed).
    virtual bool destroyWindow(WindowHandle window) = 0;
    virtual bool isWindow(WindowHandle window) const = 0;

    // Calls the window's procedure at once; 0 when the window does not exist.
    virtual std::intptr_t sendMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;
    // What a procedure does with a message it does not handle: WM_CLOSE
    // destroys the window; every message answers 0.
    virtual std::intptr_t defWindowProc(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                        std::intptr_t lParam) = 0;

    // Window classes: a name and its class style. Registering a name twice
    // fails, as does unregistering one that is not registered.
    virtual bool registerClass(const std::string& name, uint32_t classStyle) = 0;
    virtual bool unregisterClass(const std::string& name) = 0;

    // The slots of a window (GWLP_..., DWLP_...); 0 for a window that does
    // not exist. Setting answers the previous value.
    virtual std::intptr_t getWindowLong(WindowHandle window, int32_t index) const = 0;
    virtual std::intptr_t setWindowLong(WindowHandle window, int32_t index, std::intptr_t value) = 0;

    // Geometry. The outer rectangle in screen pixels, the client rectangle
    // at (0, 0); false for a window that does not exist.
    virtual bool getWindowRect(WindowHandle window, Rect& rect) const = 0;
    virtual bool getClientRect(WindowHandle window, Rect& rect) const = 0;
    virtual bool clientToScreen(WindowHandle window, Point& point) const = 0;
    virtual bool screenToClientPoint(WindowHandle window, Point& point) const = 0;
    // Grows a client rectangle by the frame, caption and menu bar a window
    // of that style has.
    virtual bool adjustWindowRectEx(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle) const = 0;
    // Moves, sizes and orders a window (SWP_ flags); `insertAtTop` puts it
    // above its siblings unless SWP_NOZORDER. Sends WM_MOVE when the client
    // origin moves (lParam: the origin in the parent's client coordinates,
    // or the screen's), WM_SIZE when the client size changes, then
    // WM_WINDOWPOSCHANGED.
    virtual bool setWindowPos(WindowHandle window, bool insertAtTop, int32_t x, int32_t y, int32_t width,
                              int32_t height, uint32_t flags) = 0;
    virtual bool getWindowPlacement(WindowHandle window, WindowPlacement& placement) const = 0;
    virtual bool setWindowPlacement(WindowHandle window, const WindowPlacement& placement) = 0;
    // Answers whether the window was visible before.
    virtual bool showWindow(WindowHandle window, int32_t command) = 0;
    virtual bool isWindowVisible(WindowHandle window) const = 0;
    virtual bool isZoomed(WindowHandle window) const = 0;
    virtual bool isIconic(WindowHandle window) const = 0;
    virtual bool bringWindowToTop(WindowHandle window) = 0;
    // The window just above in the z-order of its siblings; kNoWindow at the top.
    virtual WindowHandle previousWindow(WindowHandle window) const = 0;

    // The window's text (UTF-8).
    virtual bool setWindowText(WindowHandle window, const std::string& text) = 0;
    virtual std::string getWindowText(WindowHandle window) const = 0;
    // The picture the window is shown with in the task bar and its title
    // (an empty image: none). False when the window does not exist.
    virtual bool setWindowIcon(WindowHandle window, const ArgbImage& icon) = 0;
    virtual ArgbImage getWindowIcon(WindowHandle window) const = 0;
    virtual bool setMenu(WindowHandle window, MenuHandle menu) = 0;
    virtual MenuHandle getMenu(WindowHandle window) const = 0;
    // The window's own system menu (Restore, Minimize, Maximize, Close,
    // as the window's style allows), made on first use and destroyed with
    // the window; the caller may add items, whose commands arrive as
    // WM_SYSCOMMAND. `revert` drops the window's copy and answers kNoMenu.
    // kNoMenu for a child window or one that does not exist.
    virtual MenuHandle getSystemMenu(WindowHandle window, bool revert) = 0;
    virtual WindowHandle getParent(WindowHandle window) const = 0;
    virtual WindowHandle setParent(WindowHandle window, WindowHandle parent) = 0;
    // Every window without a parent, in creation order.
    virtual std::vector<WindowHandle> topLevelWindows() const = 0;

    // Input state. A disabled window gets no input.
    virtual bool enableWindow(WindowHandle window, bool enable) = 0;
    virtual bool isWindowEnabled(WindowHandle window) const = 0;
    virtual WindowHandle setFocus(WindowHandle window) = 0;
    virtual WindowHandle getFocus() const = 0;
    virtual WindowHandle setCapture(WindowHandle window) = 0;
    virtual bool releaseCapture() = 0;
    virtual WindowHandle getCapture() const = 0;
    virtual CursorHandle setCursor(CursorHandle cursor) = 0;
    virtual CursorHandle getCursor() const = 0;
    virtual bool setCursorPos(int32_t x, int32_t y) = 0;
    virtual Point getCursorPos() const = 0;
    // Raw pointer motion: while on, relative device motion arrives at the
    // window as WM_INPUT (see kRawInputAbsolute); off with kNoWindow.
    virtual bool setRawMouseTarget(WindowHandle window) = 0;
    // The bounding rectangle of every screen.
    virtual Rect virtualScreen() const = 0;

    // Painting: a rectangle (client pixels; null for all) joins the area to
    // repaint; updateWindow sends WM_PAINT while there is one.
    virtual bool invalidateRect(WindowHandle window, const Rect* rect) = 0;
    virtual bool updateWindow(WindowHandle window) = 0;
    // The area to repaint, taken: empty afterwards.
    virtual Rect beginPaint(WindowHandle window) = 0;
    // The window's back buffer, sized to its client area now; null for a
    // window that does not exist or is message-only. Lives as long as the
    // window.
    virtual Surface* windowSurface(WindowHandle window) = 0;
    // Shows an area (client pixels) of the back buffer on the screen
    // (nothing for a layered window).
    virtual void endPaint(WindowHandle window, const Rect& area) = 0;
    // Shows per-pixel-alpha content on a layered window (WS_EX_LAYERED),
    // which takes the content's size and keeps its position: `pixels` are
    // width x height values 0xAARRGGBB with the colour already multiplied
    // by the alpha, top row first. False, changing nothing, for a window
    // that is not layered, a size below 1 or no pixels.
    virtual bool updateLayeredWindow(WindowHandle window, int32_t width, int32_t height,
                                     const std::uint32_t* pixels) = 0;

    // Modal dialogs: a popup made from the template, owned by `owner`
    // (disabled while the dialog runs), whose messages go first to `proc`,
    // run in a nested loop until endDialog. Answers endDialog's result, -1
    // when no dialog could be made.
    virtual std::intptr_t dialogBox(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc,
                                    std::intptr_t parameter) = 0;
    virtual bool endDialog(WindowHandle dialog, std::intptr_t result) = 0;
    // Dialog units: the low word is the width in pixels of four horizontal
    // units, the high word the height of eight vertical ones.
    virtual uint32_t dialogBaseUnits() const = 0;
};

} // namespace platform::window
