#include "ui/window/window_base.h"

#include "ui/window/window_platform.h"

namespace QV::UIA {

namespace pw = platform::window;

void DETAIL::WindowImpl::destroy()
{
    const pw::WindowHandle handle = handle_;
    handle_ = pw::kNoWindow;
    pw::Backend* backend = windowPlatform();
    if (handle != pw::kNoWindow && backend)
        backend->windows().destroyWindow(handle);
}

WindowBase::~WindowBase() { close(); }

pw::WindowHandle WindowBase::getHandle() const noexcept { return impl_ ? impl_->handle() : pw::kNoWindow; }

void WindowBase::close()
{
    // Taken out first: destroying the native window may reach this window
    // again through its procedure.
    std::unique_ptr<DETAIL::WindowImpl> impl = std::move(impl_);
    if (impl)
        impl->destroy();
}

void WindowBase::attachNativeWindow(pw::WindowHandle handle)
{
    close();
    if (handle != pw::kNoWindow)
        impl_ = std::make_unique<DETAIL::WindowImpl>(*this, handle);
}

} // namespace QV::UIA
