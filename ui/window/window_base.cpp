#include "ui/window/window_base.h"

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/window_impl.h"
#include "ui/window/window_platform.h"

#include <cstring>
#include <optional>

namespace QV::UIA {

namespace pw = platform::window;

// ---------------------------------------------------------------------------
// WindowDescription

void WindowDescription::setTitle(std::string_view text)
{
    title.assign(text.begin(), text.end());
    title.push_back('\0');
    flags |= kTitleGiven;
}

std::string_view WindowDescription::titleText() const noexcept
{
    if (title.empty())
        return {};
    return std::string_view(title.data(), strnlen(title.data(), title.size()));
}

// ---------------------------------------------------------------------------
// WindowBase and the window kinds

WindowBase::~WindowBase()
{
    if (!impl_)
        return;
    // The native window must not outlive the implementation its procedure
    // reaches; and the implementation must not delete this window, which is
    // already going.
    autoDelete_ = false;
    if (auto* base = dynamic_cast<DETAIL::WindowImplBaseWin32*>(impl_)) {
        base->autoDelete_ = false;
        if (base->handle() != pw::kNoWindow)
            base->destroy();
    }
    if (impl_) {
        DETAIL::WindowImpl* impl = impl_;
        impl_ = nullptr;
        delete impl;
    }
}

void WindowBase::setCursor(pw::CursorHandle cursor)
{
    if (impl_)
        impl_->setCursor(cursor);
}

void WindowBase::resetCursor()
{
    if (impl_)
        impl_->resetCursor();
}

bool WindowBase::preTranslateMessage(uint32_t, uintptr_t, intptr_t) { return false; }

pw::WindowHandle WindowBase::getHandle() const noexcept
{
    auto* base = dynamic_cast<DETAIL::WindowImplBaseWin32*>(impl_);
    return base ? base->handle() : pw::kNoWindow;
}

Point WindowBase::getPosition(bool client) const
{
    Point point{-1, -1};
    if (impl_)
        impl_->getPosition(point, client);
    return point;
}

Size WindowBase::getSize(bool client) const
{
    Size size{0, 0};
    if (impl_)
        impl_->getSize(size, client);
    return size;
}

void WindowBase::setPosition(Point point, bool client)
{
    if (impl_)
        impl_->setPosition(point, client);
}

void WindowBase::setSize(Size size, bool client)
{
    if (impl_ && getSize(client) != size)
        impl_->setSize(size, client);
}

void WindowBase::invalidate()
{
    if (impl_)
        impl_->invalidate();
}

void WindowBase::invalidateRegion(const QV::GP::Region& region)
{
    if (impl_)
        impl_->invalidateRegion(region);
}

bool WindowBase::isVisible() const { return impl_ && impl_->isVisible(); }

void WindowBase::setFocus()
{
    if (impl_)
        impl_->setFocus();
}

void WindowBase::setIcon(int32_t resourceId)
{
    if (impl_)
        impl_->setIcon(resourceId);
}

Point WindowBase::clientToScreen(Point point) const
{
    if (impl_)
        impl_->clientToScreen(point);
    return point;
}

void WindowBase::setAutoDelete(bool autoDelete)
{
    autoDelete_ = autoDelete;
    if (auto* base = dynamic_cast<DETAIL::WindowImplBaseWin32*>(impl_))
        base->autoDelete_ = autoDelete;
}

bool WindowBase::reservedQuery() const { return impl_ && impl_->reservedQuery(); }

void WindowBase::close()
{
    if (!impl_)
        return;
    auto* base = dynamic_cast<DETAIL::WindowImplBaseWin32*>(impl_);
    const pw::WindowHandle handle = base ? base->handle() : pw::kNoWindow;
    {
        // An auto-deleting window is deleted once its native window is
        // gone: the raised depth keeps it (and the implementation) until
        // this call no longer needs them.
        std::optional<DETAIL::WindowImplBaseWin32::DepthGuard> guard;
        if (base)
            guard.emplace(*base);
        impl_->destroy();
        // A window bound with attachNativeWindow has a procedure of someone
        // else's, which does not detach the implementation: do it here.
        pw::Backend* backend = windowPlatform();
        if (base && impl_ == base && base->handle() == handle &&
            (handle == pw::kNoWindow || !backend || !backend->windows().isWindow(handle)))
            base->detachFromWindow();
    }
    // The last use of this window: it may delete it.
    if (base)
        base->finishIfDestroyed();
}

void WindowBase::attachNativeWindow(pw::WindowHandle handle)
{
    close();
    if (handle == pw::kNoWindow)
        return;
    auto* impl = new DETAIL::WindowImplBaseWin32(*this);
    impl_ = impl;
    impl->attachHandle(handle);
}

bool ChildWindow::open(const WindowDescription& description)
{
    close();
    auto* impl = new DETAIL::WindowImplWin32(*this);
    impl_ = impl;
    return impl->openChild(description);
}

bool PopupWindow::open(const WindowDescription& description)
{
    close();
    auto* impl = new DETAIL::WindowImplWin32(*this);
    impl_ = impl;
    return impl->openPopup(description);
}

void PopupWindow::show(bool visible)
{
    if (!impl_)
        return;
    if (visible && !impl_->isVisible())
        send(kAboutToShowEvent, 0);
    if (impl_)
        impl_->show(visible);
}

bool StandaloneWindow::open(const WindowDescription& description)
{
    close();
    auto* impl = new DETAIL::StandaloneWindowImpl(*this);
    impl_ = impl;
    return impl->openStandalone(description);
}

StandaloneWindow::~StandaloneWindow()
{
    Application* application = getApplication();
    if (application && application->getMainWindow() == this)
        application->setMainWindow(nullptr);
}

bool StandaloneWindow::handleEvent(int32_t code, intptr_t data)
{
    Application* application = getApplication();
    if (code == kWindowDestroyedEvent) {
        if (!application || application->isQuitting())
            return false;
        application->requestQuit();
        return true;
    }
    const bool queried = code == kCloseQueryEvent || (code >= 1300 && code <= 1399);
    if (!queried || !application)
        return false;
    // The application's answer may close this window: keep the
    // implementation alive until the call returns.
    auto* base = dynamic_cast<DETAIL::WindowImplBaseWin32*>(impl_);
    std::optional<DETAIL::WindowImplBaseWin32::DepthGuard> guard;
    if (base)
        guard.emplace(*base);
    if (code == kCloseQueryEvent) {
        uint8_t allowed = 1;
        application->handleWindowEvent(kQuitQueryEvent, reinterpret_cast<intptr_t>(&allowed), this);
        *reinterpret_cast<uint8_t*>(data) = allowed;
        return true;
    }
    return application->handleWindowEvent(code, data, this);
}

} // namespace QV::UIA
