#pragma once
// The windows of the window layer: top-level frame (StandaloneWindow),
// popups, child windows, and (dialog.h) modal dialogs.
//
// A WindowBase is an event target that owns one implementation object
// (window_impl.h) while its native window is open; the implementation does
// all native work and turns native messages into events (window_events.h)
// that reach the window through handleEvent. The implementation goes away
// with the native window: it deletes itself once no procedure call for the
// window runs any more, and deletes the window too when auto-delete is set.
//
// Threads: GUI thread.

#include "ui/window/window_description.h"

#include "platform/window/cursors.h"
#include "platform/window/message.h"
#include "platform/window/window_styles.h"
#include "varave/gp/async_events.h"

#include <cstdint>

namespace QV::UIA {

using platform::window::Point;
using Size = platform::window::Point; // x = width, y = height

namespace DETAIL {
class WindowImpl;
class WindowImplBaseWin32;
class WindowImplWin32;
class DialogImplWin32;
} // namespace DETAIL

class WindowBase : public EventTarget {
public:
    WindowBase() noexcept = default;
    // Closes the native window first when it is still open (its procedure
    // would otherwise reach a freed implementation), then deletes the
    // implementation.
    ~WindowBase() override;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    virtual void setCursor(platform::window::CursorHandle cursor);
    virtual void resetCursor();
    // Offered every keyboard message first; true keeps it from the events.
    virtual bool preTranslateMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The native window, kNoWindow when none is open.
    platform::window::WindowHandle getHandle() const noexcept;
    // (-1, -1) / (0, 0) without an implementation.
    Point getPosition(bool client) const;
    Size getSize(bool client) const;
    void setPosition(Point point, bool client);
    // Changes the size only when it differs from the current one.
    void setSize(Size size, bool client);
    void invalidate();
    void invalidateRegion(const QV::GP::Region& region);
    bool isVisible() const;
    void setFocus();
    void setIcon(int32_t resourceId);
    Point clientToScreen(Point point) const;
    void setAutoDelete(bool autoDelete);
    bool autoDelete() const noexcept { return autoDelete_; }
    bool reservedQuery() const;
    // Destroys the native window; the implementation then goes away.
    void close();

    // The window this one belongs to (set when opened).
    WindowBase* parentOrOwner() const noexcept { return parent_; }
    bool isLayered() const noexcept { return layered_[0]; }
    DETAIL::WindowImpl* impl() const noexcept { return impl_; }

    // Binds the window to a native window someone else made (no procedure
    // of the layer's); closing destroys that window.
    void attachNativeWindow(platform::window::WindowHandle handle);

protected:
    friend class DETAIL::WindowImpl;
    friend class DETAIL::WindowImplBaseWin32;
    friend class DETAIL::WindowImplWin32;
    friend class DETAIL::DialogImplWin32;

    DETAIL::WindowImpl* impl_ = nullptr;
    WindowBase* parent_ = nullptr;
    bool autoDelete_ = false;
    bool layered_[2] = {false, false};
    int32_t reserved_ = 0;
};

class Window : public WindowBase {};

class ChildWindow : public Window {
public:
    bool open(const WindowDescription& description);
};

class PopupWindow : public Window {
public:
    bool open(const WindowDescription& description);
    // Showing a window that is not visible yet sends kAboutToShowEvent first.
    void show(bool visible);
};

class MainWindow : public Window {};

// The program's main window: its closing asks the application to quit.
class StandaloneWindow : public MainWindow {
public:
    StandaloneWindow() noexcept = default;
    ~StandaloneWindow() override;
    bool open(const WindowDescription& description);
    bool handleEvent(int32_t code, intptr_t data) override;
};

} // namespace QV::UIA
