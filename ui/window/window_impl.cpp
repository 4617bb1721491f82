#include "ui/window/window_impl.h"

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/cursors.h"
#include "ui/window/menu.h"
#include "ui/window/picture.h"
#include "ui/window/screens.h"
#include "ui/window/window_platform.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <cstring>
#include <vector>

namespace QV::UIA {

namespace pw = platform::window;

namespace DETAIL {

namespace {

WindowImplBaseWin32* g_creationHook = nullptr;
// Set for the whole of a native creation: the hook is taken by the first
// message, but a window made from inside the creation's own messages would
// still nest.
bool g_creating = false;


// The frame window's own system-menu items: a separator, then the toolbar
// item and the zoom item, as the style asks for them.
void addSystemMenuItems(pw::WindowSystem& windows, pw::WindowHandle window, bool zoom, bool toolbar)
{
    pw::Backend* backend = windowPlatform();
    const pw::MenuHandle menu = windows.getSystemMenu(window, false);
    if (!backend || menu == pw::kNoMenu)
        return;
    pw::MenuStore& menus = backend->menus();
    menus.insertMenu(menu, -1, pw::MF_BYPOSITION | pw::MF_SEPARATOR, 0, u"");
    if (toolbar)
        menus.insertMenu(menu, -1, pw::MF_BYPOSITION | pw::MF_STRING, kShowToolbarCommand, u"Show &Toolbar");
    if (zoom)
        menus.insertMenu(menu, -1, pw::MF_BYPOSITION | pw::MF_STRING, kZoomWindowCommand, u"&Zoom Window");
}

} // namespace

// ---------------------------------------------------------------------------
// Interface defaults

void WindowImpl::invalidateRegion(const QV::GP::Region& region)
{
    const QV::GP::Region::Node* node = region.firstNode();
    if (!node) {
        if (!region.bounds().isEmpty())
            invalidateRect(region.bounds());
        return;
    }
    for (; node; node = node->next)
        invalidateRect(node->rect);
}

void WindowImpl::getPosition(Point& point, bool client) const
{
    Rect rect;
    getRect(rect, client);
    point = {rect.left, rect.top};
}

void WindowImpl::getSize(Size& size, bool client) const
{
    Rect rect;
    getRect(rect, client);
    size = {rect.width(), rect.height()};
}

void WindowImpl::setPosition(Point point, bool client)
{
    Rect rect;
    getRect(rect, client);
    setRect({point.x, point.y, point.x + rect.width(), point.y + rect.height()}, client);
}

void WindowImpl::setSize(Size size, bool client)
{
    Rect rect;
    getRect(rect, client);
    setRect({rect.left, rect.top, rect.left + size.x, rect.top + size.y}, client);
}

void WindowImpl::getRestoredRect(Rect& rect, bool) const { getRect(rect, false); }

void WindowImpl::setRestoredRect(const Rect& rect, bool client) { setRect(rect, client); }

void WindowImpl::clientToScreenRect(Rect& rect) const
{
    Point a{rect.left, rect.top};
    Point b{rect.right, rect.bottom};
    clientToScreen(a);
    clientToScreen(b);
    rect = {a.x, a.y, b.x, b.y};
}

// ---------------------------------------------------------------------------
// WindowImplBaseWin32

WindowImplBaseWin32::WindowImplBaseWin32(WindowBase& owner) : owner_(owner) {}

WindowImplBaseWin32::~WindowImplBaseWin32()
{
    if (g_creationHook == this)
        g_creationHook = nullptr;
}

WindowImplBaseWin32* WindowImplBaseWin32::creationHook() noexcept { return g_creationHook; }

void WindowImplBaseWin32::setCreationHook(WindowImplBaseWin32* impl) noexcept { g_creationHook = impl; }

pw::WindowSystem* WindowImplBaseWin32::windows() const
{
    pw::Backend* backend = windowPlatform();
    return backend ? &backend->windows() : nullptr;
}

bool WindowImplBaseWin32::setLayeredContent(const Picture& picture)
{
    if (!picture.hasBlock())
        return true;
    pw::WindowSystem* w = windows();
    const int32_t width = picture.width();
    const int32_t height = picture.height();
    if (!w || width < 1 || height < 1)
        return true;
    // The system blends premultiplied colour: each channel times alpha / 255
    // (integer division), alpha kept; the picture's top row is the window's.
    std::vector<uint32_t> premultiplied(std::size_t(width) * std::size_t(height));
    const uint32_t* source = picture.pixels();
    for (std::size_t i = 0; i < premultiplied.size(); ++i) {
        const uint32_t p = source[i];
        const uint32_t a = p >> 24;
        const uint32_t r = ((p >> 16) & 0xFF) * a / 255;
        const uint32_t g = ((p >> 8) & 0xFF) * a / 255;
        const uint32_t b = (p & 0xFF) * a / 255;
        premultiplied[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    w->updateLayeredWindow(handle_, width, height, premultiplied.data());
    return true;
}

bool WindowImplBaseWin32::isVisible() const
{
    pw::WindowSystem* w = windows();
    return w && w->isWindowVisible(handle_);
}

void WindowImplBaseWin32::applyWindowText()
{
    if (pw::WindowSystem* w = windows())
        w->setWindowText(handle_, modifiedShown_ ? title_ + "*" : title_);
}

void WindowImplBaseWin32::setTitle(std::string_view text)
{
    title_.assign(text);
    applyWindowText();
}

void WindowImplBaseWin32::setModified(bool modified)
{
    if (modified == modifiedShown_)
        return;
    modifiedShown_ = modified;
    if (title_.empty()) {
        if (pw::WindowSystem* w = windows())
            title_ = w->getWindowText(handle_);
    }
    applyWindowText();
}

void WindowImplBaseWin32::setMenu(const HMenu& menu)
{
    pw::WindowSystem* w = windows();
    pw::Backend* backend = windowPlatform();
    if (!w || !backend || (w->getWindowLong(handle_, pw::GWL_STYLE) & pw::WS_CHILD))
        return;
    Size client;
    getSize(client, true);
    const pw::MenuHandle old = w->getMenu(handle_);
    menu_ = menu.handle();
    w->setMenu(handle_, menu_);
    if (old != pw::kNoMenu)
        backend->menus().destroyMenu(old);
    else
        setSize(client, true);
}

void WindowImplBaseWin32::setIcon(int32_t resourceId)
{
    // The icon resource ("ICON", id) of the program module holds an encoded
    // picture; the window shows it at every size it needs. A resource that
    // is missing or does not decode changes nothing.
    pw::WindowSystem* w = windows();
    if (!w || resourceId < 0 || resourceId > 0xFFFF)
        return;
    const AppModule* module = getAppModule();
    QV::GP::ResourceStream stream;
    if (!stream.openResource(module ? module->instance() : nullptr, uint16_t(resourceId), "ICON"))
        return;
    Picture picture;
    if (picture.load(stream, false))
        w->setWindowIcon(handle_, picture.createAlphaBitmap());
}

void WindowImplBaseWin32::setCursor(pw::CursorHandle cursor)
{
    cursor_ = cursor;
    if (pw::WindowSystem* w = windows())
        w->setCursor(cursor);
}

void WindowImplBaseWin32::resetCursor()
{
    if (cursor_ == pw::kNoCursor)
        return;
    cursor_ = pw::kNoCursor;
    if (pw::WindowSystem* w = windows())
        w->setCursor(getCursor(0));
}

void WindowImplBaseWin32::show(bool visible)
{
    if (pw::WindowSystem* w = windows())
        w->showWindow(handle_, visible ? pw::SW_SHOWNA : pw::SW_HIDE);
}

void WindowImplBaseWin32::bringToFront()
{
    if (pw::WindowSystem* w = windows())
        w->setWindowPos(handle_, true, 0, 0, 0, 0,
                        pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE | pw::SWP_NOOWNERZORDER |
                            (deferredErase_ ? pw::SWP_DEFERERASE : 0));
}

void WindowImplBaseWin32::destroy()
{
    pw::WindowSystem* w = windows();
    if (w && handle_ != pw::kNoWindow)
        w->destroyWindow(handle_);
}

void WindowImplBaseWin32::maximize()
{
    if (pw::WindowSystem* w = windows())
        w->showWindow(handle_, pw::SW_SHOWMAXIMIZED);
}

void WindowImplBaseWin32::minimize()
{
    if (pw::WindowSystem* w = windows())
        w->showWindow(handle_, pw::SW_MINIMIZE);
}

void WindowImplBaseWin32::restore()
{
    if (pw::WindowSystem* w = windows())
        w->showWindow(handle_, pw::SW_RESTORE);
}

bool WindowImplBaseWin32::isMaximized() const
{
    pw::WindowSystem* w = windows();
    return w && w->isZoomed(handle_);
}

bool WindowImplBaseWin32::isMinimized() const
{
    pw::WindowSystem* w = windows();
    return w && w->isIconic(handle_);
}

bool WindowImplBaseWin32::isNormal() const { return !isMaximized() && !isMinimized(); }

void WindowImplBaseWin32::invalidate()
{
    if (pw::WindowSystem* w = windows())
        w->invalidateRect(handle_, nullptr);
}

void WindowImplBaseWin32::invalidateRect(const Rect& rect)
{
    if (pw::WindowSystem* w = windows())
        w->invalidateRect(handle_, &rect);
}

void WindowImplBaseWin32::update()
{
    if (pw::WindowSystem* w = windows())
        w->updateWindow(handle_);
}

void WindowImplBaseWin32::setParent(WindowBase* window)
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    w->setParent(handle_, window ? window->getHandle() : pw::kNoWindow);
}

void WindowImplBaseWin32::clientToScreen(Point& point) const
{
    if (pw::WindowSystem* w = windows())
        w->clientToScreen(handle_, point);
}

void WindowImplBaseWin32::screenToClient(Point& point) const
{
    if (pw::WindowSystem* w = windows())
        w->screenToClientPoint(handle_, point);
}

void WindowImplBaseWin32::setFocus()
{
    if (pw::WindowSystem* w = windows())
        w->setFocus(handle_);
}

bool WindowImplBaseWin32::sendEvent(int32_t code, intptr_t data, bool toApplication)
{
    if (owner_.send(code, data))
        return true;
    if (!toApplication)
        return false;
    Application* application = getApplication();
    return application && application->send(code, data);
}

void WindowImplBaseWin32::attachHandle(pw::WindowHandle handle) { handle_ = handle; }

intptr_t WindowImplBaseWin32::callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    pw::WindowSystem* w = windows();
    return w ? w->defWindowProc(handle_, message, wParam, lParam) : 0;
}

void WindowImplBaseWin32::detachFromWindow()
{
    attachHandle(pw::kNoWindow);
    if (owner_.impl_ == this)
        owner_.impl_ = nullptr;
    destroyPending_ = true;
}

bool WindowImplBaseWin32::finishIfDestroyed()
{
    if (!destroyPending_ || handle_ != pw::kNoWindow || depth_ > 0)
        return false;
    destroyPending_ = false;
    if (autoDelete_)
        delete &owner_;
    delete this;
    return true;
}

bool WindowImplBaseWin32::createNative(const WindowDescription& description, int32_t kind, uint32_t style,
                                       uint32_t exStyle)
{
    pw::WindowSystem* w = windows();
    if (!w || g_creationHook || g_creating)
        return false;
    if (description.style & WindowDescription::kLayered) {
        exStyle |= pw::WS_EX_LAYERED;
        owner_.layered_[0] = owner_.layered_[1] = true;
    }
    if (description.style & WindowDescription::kDeferredErase)
        deferredErase_ = true;
    autoDelete_ = owner_.autoDelete_;
    if (description.flags & WindowDescription::kBackgroundGiven) {
        if (auto* self = dynamic_cast<WindowImplWin32*>(this)) {
            self->hasBackground_ = true;
            // The system window colour is white.
            self->background_ = description.background ? (description.background & 0xFFFFFF) : 0xFFFFFF;
        }
    }
    pw::WindowCreation creation;
    if (description.flags & WindowDescription::kOwnerGiven) {
        owner_.parent_ = description.owner;
        creation.parent = description.owner ? description.owner->getHandle() : pw::kNoWindow;
        if (creation.parent != pw::kNoWindow && !w->isWindow(creation.parent))
            return false;
    } else {
        owner_.parent_ = nullptr;
    }
    if (description.flags & WindowDescription::kSizeGiven) {
        creation.width = description.right - description.left;
        creation.height = description.bottom - description.top;
        if (description.flags & WindowDescription::kClientSize) {
            Rect r{50, 50, 50 + creation.width, 50 + creation.height};
            if (exStyle & pw::WS_EX_MDICHILD)
                w->adjustWindowRectEx(r, pw::WS_OVERLAPPEDWINDOW, false, 0);
            else
                w->adjustWindowRectEx(r, style, false, exStyle);
            creation.width = r.width();
            creation.height = r.height();
        }
    }
    if (description.flags & WindowDescription::kPositionGiven) {
        creation.x = description.left;
        creation.y = description.top;
        if (description.flags & WindowDescription::kClientOrigin) {
            Rect r{creation.x, creation.y, creation.x + 50, creation.y + 50};
            w->adjustWindowRectEx(r, style, false, exStyle);
            creation.x = r.left;
            creation.y = r.top;
        }
        if (!(style & pw::WS_CHILD)) {
            const Rect work = getWorkArea();
            creation.x = std::max(std::min(creation.x, work.right), work.left);
            creation.y = std::max(std::min(creation.y, work.bottom), work.top);
        }
    }
    if (description.flags & WindowDescription::kTitleGiven) {
        title_.assign(description.titleText());
        creation.title = title_;
    } else {
        title_.clear();
    }
    creation.proc = windowProcedureOf(kind);
    creation.className = windowClassName(kind);
    creation.style = style;
    creation.exStyle = exStyle;
    g_creationHook = this;
    g_creating = true;
    const pw::WindowHandle created = w->createWindow(creation);
    g_creating = false;
    if (created != pw::kNoWindow && created == handle_) {
        if (description.style & (WindowDescription::kZoomItem | WindowDescription::kToolbarItem)) {
            addSystemMenuItems(*w, created, (description.style & WindowDescription::kZoomItem) != 0,
                               (description.style & WindowDescription::kToolbarItem) != 0);
        }
        if (description.style & WindowDescription::kAcceptsDrops) {
            if (auto* self = dynamic_cast<WindowImplWin32*>(this))
                self->dropTarget_ = std::make_unique<DropTargetImpl>(*self);
        }
        return true;
    }
    if (g_creationHook == this)
        g_creationHook = nullptr;
    return false;
}

// ---------------------------------------------------------------------------
// WindowImplWin32

WindowImplWin32::WindowImplWin32(WindowBase& owner) : WindowImplBaseWin32(owner) {}

WindowImplWin32::~WindowImplWin32()
{
    if (dropTarget_)
        dropTarget_->revoke();
}

void WindowImplWin32::attachHandle(pw::WindowHandle handle)
{
    if (handle == handle_)
        return;
    if (handle == pw::kNoWindow && dropTarget_) {
        dropTarget_->revoke();
        dropTarget_.reset();
    }
    dc_.reset();
    if (handle != pw::kNoWindow) {
        pw::WindowSystem* w = windows();
        dc_ = std::make_unique<DeviceContext>(w ? w->windowSurface(handle) : nullptr);
    }
    handle_ = handle;
}

intptr_t WindowImplWin32::callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return WindowImplBaseWin32::callDefaultProc(message, wParam, lParam);
}

void WindowImplWin32::captureMouseRaw()
{
    pw::WindowSystem* w = windows();
    if (!w)
        return;
    rawMouse_ = true;
    w->setRawMouseTarget(handle_);
    if (w->getCapture() != handle_)
        w->setCapture(handle_);
    mouseCaptured_ = true;
}

void WindowImplWin32::releaseMouseRaw()
{
    pw::WindowSystem* w = windows();
    rawMouse_ = false;
    mouseCaptured_ = false;
    if (!w)
        return;
    w->setRawMouseTarget(pw::kNoWindow);
    if (w->getCapture() == handle_)
        w->releaseCapture();
}

bool WindowImplWin32::openChild(const WindowDescription& description)
{
    WindowDescription d = description;
    const uint32_t both = WindowDescription::kSizeGiven | WindowDescription::kPositionGiven;
    if ((d.flags & both) != both) {
        Rect parent;
        WindowBase* owner = (d.flags & WindowDescription::kOwnerGiven) ? d.owner : nullptr;
        if (owner && owner->impl())
            owner->impl()->getRect(parent, true);
        d.left = 0;
        d.top = 0;
        d.right = parent.width();
        d.bottom = parent.height();
        d.flags |= both;
        d.flags &= ~(WindowDescription::kClientSize | WindowDescription::kClientOrigin);
    }
    const bool made = createNative(d, 2, 0x52010000u, pw::WS_EX_CONTROLPARENT);
    owner_.parent_ = d.owner;
    return made;
}

bool WindowImplWin32::openPopup(const WindowDescription& description)
{
    const uint32_t bits = description.style;
    const bool resizable = (bits & WindowDescription::kResizable) != 0;
    uint32_t style = pw::WS_POPUP | pw::WS_CLIPCHILDREN | pw::WS_CAPTION | pw::WS_SYSMENU;
    if (resizable)
        style |= pw::WS_THICKFRAME;
    if (bits & WindowDescription::kNoCaption)
        style &= ~pw::WS_BORDER;
    if (bits & WindowDescription::kNoSystemMenu)
        style &= ~pw::WS_SYSMENU;
    if (bits & WindowDescription::kFrameless)
        style &= ~(pw::WS_BORDER | pw::WS_DLGFRAME | pw::WS_SYSMENU);
    uint32_t exStyle = 0;
    if (bits & WindowDescription::kNeverActivated) {
        exStyle = pw::WS_EX_NOACTIVATE;
    } else {
        exStyle = resizable ? 0 : (pw::WS_EX_TOOLWINDOW | pw::WS_EX_WINDOWEDGE);
        if (bits & (WindowDescription::kTopmost | WindowDescription::kTopmostToo))
            exStyle |= pw::WS_EX_TOPMOST;
    }
    return createNative(description, 0, style, exStyle);
}

bool StandaloneWindowImpl::openStandalone(const WindowDescription& description)
{
    const uint32_t bits = description.style;
    uint32_t style = 0x02CF0000u;
    if (bits & WindowDescription::kFrameless)
        style = pw::WS_POPUP;
    else if (bits & WindowDescription::kFixedFrame)
        style = 0x02CA0000u;
    const bool made = createNative(description, (bits & WindowDescription::kFrameless) ? 1 : 0, style, 0);
    if (!made)
        return false;
    Application* application = getApplication();
    if (application) {
        application->setMainWindow(&owner_);
        if (application->getMenuBar().isValid())
            setMenu(application->getMenuBar());
    }
    return true;
}

intptr_t StandaloneWindowImpl::callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == pw::WM_SIZE && wParam != pw::SIZE_MINIMIZED)
        resizeToolbar(pw::lParamX(lParam) & 0xFFFF, pw::lParamY(lParam) & 0xFFFF);
    return MainWindowImplWin32::callDefaultProc(message, wParam, lParam);
}

} // namespace DETAIL

} // namespace QV::UIA
