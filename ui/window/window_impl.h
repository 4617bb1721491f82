#pragma once
// The native side of a window: the implementation interface the window
// objects forward to, and its implementations over the back end's window
// model.
//
// WindowImplBaseWin32 keeps what every native window has (handle, cursor,
// menu, title, the dispatch depth that keeps it alive while its procedure
// runs); WindowImplWin32 adds painting, the mouse and keyboard state of the
// window procedure and the drop target; StandaloneWindowImpl adds full
// screen. Geometry is in window_geometry.cpp, the procedure in
// window_proc.cpp.
//
// Lifetime: created when a window opens, stored in the window; deletes
// itself (and the window with auto-delete) once its native window is gone
// and no procedure call for it runs.
//
// Threads: GUI thread.

#include "ui/window/device_context.h"
#include "ui/window/drag_drop.h"
#include "ui/window/menu.h"
#include "ui/window/window_base.h"
#include "ui/window/window_events.h"

#include "platform/window/window_system.h"
#include "varave/gp/region.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::UIA {

class Picture;

// What getPlacement reports and setPlacement takes.
struct WindowPlacementInfo {
    int32_t state = 1; // 0 hidden, 1 normal, 2 minimized, 3 maximized
    int32_t restoredX = -10000; // -10000 or less: not given
    int32_t restoredY = -10000;
    int32_t restoredWidth = 0; // client size; not given when both are 0 or less
    int32_t restoredHeight = 0;
    int32_t minimizedX = -10000;
    int32_t minimizedY = -10000;
    int32_t zOrderGroup = 0; // 0 ordinary, 3 MDI child, 4 topmost, 5 tool popup, 10 never-activated tool popup
    int32_t zOrderIndex = 0;
};

namespace DETAIL {

class WindowImpl {
public:
    virtual ~WindowImpl() = default;

    virtual bool setLayeredContent(const Picture& picture) = 0;
    virtual bool isVisible() const = 0;
    virtual void setTitle(std::string_view text) = 0;
    virtual void setMenu(const HMenu& menu) = 0;
    virtual void setIcon(int32_t resourceId) = 0;
    virtual void setCursor(platform::window::CursorHandle cursor) = 0;
    virtual void resetCursor() = 0;
    virtual void show(bool visible) = 0;
    virtual void bringToFront() = 0;
    virtual void destroy() = 0;
    virtual void maximize() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void zoomToPreferredSize();
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isNormal() const = 0;
    virtual bool isAtPreferredSize();
    virtual void invalidate() = 0;
    virtual void invalidateRect(const Rect& rect) = 0;
    virtual void invalidateRegion(const QV::GP::Region& region);
    virtual void update() = 0;
    virtual void setParent(WindowBase* window) = 0;
    virtual void getRect(Rect& rect, bool client) const = 0;
    virtual void setRect(const Rect& rect, bool client) = 0;
    virtual void getPosition(Point& point, bool client) const;
    virtual void setPosition(Point point, bool client);
    virtual void getSize(Size& size, bool client) const;
    virtual void setSize(Size size, bool client);
    virtual void getRestoredRect(Rect& rect, bool shifted) const;
    virtual void setRestoredRect(const Rect& rect, bool client);
    virtual void getPlacement(WindowPlacementInfo& info) const = 0;
    virtual void setPlacement(const WindowPlacementInfo& info) = 0;
    virtual void enterFullScreen() {}
    virtual bool isFullScreen() const { return false; }
    virtual void leaveFullScreen() {}
    virtual void clientToScreenRect(Rect& rect) const;
    virtual void clientToScreen(Point& point) const = 0;
    virtual void screenToClient(Point& point) const = 0;
    virtual void setFocus() = 0;
    virtual bool reservedQuery() { return true; }
    virtual void setReportNonClientClicks(bool) {}
    virtual void captureMouseRaw() {}
    virtual void releaseMouseRaw() {}
    virtual void setHandleSystemCharacters(bool) {}
    virtual void setModified(bool modified) = 0;
    virtual bool sendEvent(int32_t code, intptr_t data, bool toApplication) = 0;
    virtual void attachHandle(platform::window::WindowHandle handle) = 0;
    virtual intptr_t callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual bool resizeToolbar(int32_t width, int32_t height)
    {
        (void)width;
        (void)height;
        return false;
    }
};

class WindowImplBaseWin32 : public WindowImpl {
public:
    explicit WindowImplBaseWin32(WindowBase& owner);
    ~WindowImplBaseWin32() override;

    bool setLayeredContent(const Picture& picture) override;
    bool isVisible() const override;
    void setTitle(std::string_view text) override;
    void setMenu(const HMenu& menu) override;
    void setIcon(int32_t resourceId) override;
    void setCursor(platform::window::CursorHandle cursor) override;
    void resetCursor() override;
    void show(bool visible) override;
    void bringToFront() override;
    void destroy() override;
    void maximize() override;
    void minimize() override;
    void restore() override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isNormal() const override;
    void invalidate() override;
    void invalidateRect(const Rect& rect) override;
    void update() override;
    void setParent(WindowBase* window) override;
    void getRect(Rect& rect, bool client) const override;
    void setRect(const Rect& rect, bool client) override;
    void setPosition(Point point, bool client) override;
    void setSize(Size size, bool client) override;
    void getRestoredRect(Rect& rect, bool shifted) const override;
    void setRestoredRect(const Rect& rect, bool client) override;
    void getPlacement(WindowPlacementInfo& info) const override;
    void setPlacement(const WindowPlacementInfo& info) override;
    void clientToScreen(Point& point) const override;
    void screenToClient(Point& point) const override;
    void setFocus() override;
    void setModified(bool modified) override;
    bool sendEvent(int32_t code, intptr_t data, bool toApplication) override;
    void attachHandle(platform::window::WindowHandle handle) override;
    intptr_t callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    WindowBase& owner() const noexcept { return owner_; }
    platform::window::WindowHandle handle() const noexcept { return handle_; }
    const std::string& title() const noexcept { return title_; }
    bool mouseCaptured() const noexcept { return mouseCaptured_; }
    int32_t dispatchDepth() const noexcept { return depth_; }

    // The implementation whose native window is being made: the first
    // message of an unbound window binds to it. Process-wide.
    static WindowImplBaseWin32* creationHook() noexcept;
    static void setCreationHook(WindowImplBaseWin32* impl) noexcept;

    // Raises the dispatch depth for the time of a call (also when it ends
    // by an exception), and deletes the implementation afterwards when its
    // native window went away meanwhile.
    class DepthGuard {
    public:
        explicit DepthGuard(WindowImplBaseWin32& impl) noexcept : impl_(impl) { ++impl_.depth_; }
        ~DepthGuard() { --impl_.depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        WindowImplBaseWin32& impl_;
    };
    // When the native window is gone and no call runs: deletes the window
    // (with auto-delete) and then this implementation. True when deleted.
    bool finishIfDestroyed();
    // The native window is gone: forgets the handle and leaves the window.
    void detachFromWindow();

protected:
    friend class QV::UIA::WindowBase;

    platform::window::WindowSystem* windows() const;
    // The window text: the title, with "*" while the modified marker shows.
    void applyWindowText();
    // Makes the native window (common steps of every kind); false when none
    // was made.
    bool createNative(const WindowDescription& description, int32_t kind, uint32_t style, uint32_t exStyle);
    // Client size to window size with the frame measured now.
    Size clientToWindowSize(Size size) const;
    Rect clientToWindowRect(const Rect& rect) const;
    Point placementOrigin() const;

    WindowBase& owner_;
    bool autoDelete_ = false;
    int32_t depth_ = 0;
    platform::window::WindowHandle handle_ = platform::window::kNoWindow;
    platform::window::CursorHandle cursor_ = platform::window::kNoCursor;
    platform::window::MenuHandle menu_ = platform::window::kNoMenu;
    bool destroyPending_ = false;
    bool mouseCaptured_ = false;
    bool modifiedShown_ = false;
    bool deferredErase_ = false;
    bool bringToTopOnRightClick_ = true;
    std::string title_;
};

class WindowImplWin32 : public WindowImplBaseWin32, public DropTargetHost {
public:
    explicit WindowImplWin32(WindowBase& owner);
    ~WindowImplWin32() override;

    void setReportNonClientClicks(bool report) override { reportNonClientClicks_ = report; }
    void captureMouseRaw() override;
    void releaseMouseRaw() override;
    void setHandleSystemCharacters(bool handle) override { handleSystemCharacters_ = handle; }
    void attachHandle(platform::window::WindowHandle handle) override;
    intptr_t callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // DropTargetHost
    platform::window::WindowHandle dropTargetHandle() const override { return handle_; }
    EventTarget& dropEventTarget() override { return owner_; }

    // The procedure's dispatch table (window_proc.cpp).
    intptr_t dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);

    DeviceContext* deviceContext() const noexcept { return dc_.get(); }
    bool rawMouse() const noexcept { return rawMouse_; }
    Point virtualOffset() const noexcept { return virtualOffset_; }
    // Opens the native window of a child, popup or standalone window.
    bool openChild(const WindowDescription& description);
    bool openPopup(const WindowDescription& description);

protected:
    bool openTopLevel(const WindowDescription& description, int32_t kind, uint32_t style, uint32_t exStyle);

private:
    friend class WindowImplBaseWin32;

    void updateModifiers();
    intptr_t keyDown(uint32_t message, uintptr_t wParam, intptr_t lParam, bool withAccelerator);
    intptr_t keyUp(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t character(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Looks the key up in the accelerators; true when it was consumed.
    bool runAccelerator(int32_t key);
    intptr_t mouse(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t rawInput(uintptr_t wParam, intptr_t lParam);
    intptr_t paint(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t initMenuPopup(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t sizeLimits(uint32_t message, uintptr_t wParam, intptr_t lParam);

    std::unique_ptr<DeviceContext> dc_;
    bool hasBackground_ = false;
    uint32_t background_ = 0; // 0x00BBGGRR
    Point lastMouse_;
    bool mouseInside_ = false;
    std::unique_ptr<DropTargetImpl> dropTarget_;
    int32_t pendingAccelerator_ = 0;
    // The first half of a character beyond U+FFFF, which comes as two
    // WM_CHAR messages; 0 when none waits.
    char16_t pendingLeadSurrogate_ = 0;
    int32_t lastModifiers_ = 0;
    Point virtualOffset_;
    bool reportNonClientClicks_ = false;
    bool handleSystemCharacters_ = false;
    bool rawMouse_ = false;
};

class MainWindowImplWin32 : public WindowImplWin32 {
public:
    using WindowImplWin32::WindowImplWin32;
};

class StandaloneWindowImpl final : public MainWindowImplWin32 {
public:
    using MainWindowImplWin32::MainWindowImplWin32;

    bool openStandalone(const WindowDescription& description);
    void enterFullScreen() override;
    bool isFullScreen() const override { return fullScreen_; }
    void leaveFullScreen() override;
    intptr_t callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    platform::window::MenuHandle savedMenu_ = platform::window::kNoMenu;
    int32_t savedStyle_ = 0;
    bool fullScreen_ = false;
    Rect savedClientRect_;
};

// The window classes, registered once by the layer's initialisation.
bool registerWindowClasses();
void unregisterWindowClasses();
// The class name of a kind (0 normal ... 4 overlay).
const std::string& windowClassName(int32_t kind);
// The size-limits query of WM_GETMINMAXINFO: asks the window and narrows
// the MinMaxInfo that lParam points at to its answer.
void applySizeLimits(WindowImplBaseWin32& impl, intptr_t lParam);
// The procedure of a kind's class.
platform::window::WindowProc windowProcedureOf(int32_t kind);

} // namespace DETAIL

} // namespace QV::UIA
