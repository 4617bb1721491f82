#pragma once
// The window base of the window layer, as far as the application uses it: a
// window is an event target bound to one native window through its
// implementation object, which goes away with the native window.
//
// Threads: GUI thread.

#include "engine/base/async_events.h"
#include "platform/window/message.h"

#include <memory>

namespace QV::UIA {

class WindowBase;

namespace DETAIL {

// The native side of a window.
class WindowImpl {
public:
    WindowImpl(WindowBase& owner, platform::window::WindowHandle handle) noexcept
        : owner_(owner), handle_(handle)
    {
    }
    virtual ~WindowImpl() = default;
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    WindowBase& owner() const noexcept { return owner_; }
    platform::window::WindowHandle handle() const noexcept { return handle_; }
    // Destroys the native window; the handle is none afterwards.
    void destroy();

private:
    WindowBase& owner_;
    platform::window::WindowHandle handle_;
};

} // namespace DETAIL

class WindowBase : public EventTarget {
public:
    WindowBase() noexcept = default;
    // Destroys the native window when it is still open.
    ~WindowBase() override;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // The native window, kNoWindow when none is open.
    platform::window::WindowHandle getHandle() const noexcept;
    // Destroys the native window and the implementation with it.
    void close();

    // Binds the window to a native window that was opened for it.
    void attachNativeWindow(platform::window::WindowHandle handle);
    DETAIL::WindowImpl* impl() const noexcept { return impl_.get(); }

private:
    std::unique_ptr<DETAIL::WindowImpl> impl_;
};

} // namespace QV::UIA
