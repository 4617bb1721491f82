#include "ui/toolkit/frame.h"

#include "ui/toolkit/form_manager.h"

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/device_context.h"
#include "ui/window/window_events.h"
#include "ui/window/window_impl.h"

#include "varave/gp/clock.h"

#include <algorithm>

namespace QV::QGL {

// --- Frame -------------------------------------------------------------------------

bool Frame::hasNoWindow() const noexcept
{
    const QV::UIA::WindowBase* w = window();
    return !w || !w->impl();
}

void Frame::update()
{
    if (QV::UIA::WindowBase* w = window(); w && w->impl())
        w->impl()->update();
}

void Frame::invalidateRegion(const QV::GP::Region& region)
{
    if (QV::UIA::WindowBase* w = window())
        w->invalidateRegion(region);
}

void Frame::invalidate()
{
    if (QV::UIA::WindowBase* w = window())
        w->invalidate();
}

void Frame::setCursor(platform::window::CursorHandle cursor)
{
    if (QV::UIA::WindowBase* w = window())
        w->setCursor(cursor);
}

// --- ManagerContainer -----------------------------------------------------------

ManagerContainer::~ManagerContainer()
{
    if (owned_)
        delete manager_;
}

void ManagerContainer::setFormManager(FormManager* manager, bool owned)
{
    if (owned_ && manager_ != manager)
        delete manager_;
    manager_ = manager;
    owned_ = owned && manager;
}

// --- Window ------------------------------------------------------------------------

template <class W>
Window<W>::Window(Frame* parent, FormManager* manager, uint32_t flags)
    : parent_(parent), backBuffer_(std::make_unique<QV::UIA::Picture>())
{
    backBuffer_->setOpaque(1);
    if (manager) {
        setFormManager(manager, (flags & kOwnsManager) != 0);
        manager->setHostingFrame(this);
    }
}

template <class W>
Window<W>::~Window()
{
    backBuffer_.reset();
    if (FormManager* manager = formManager()) {
        manager->teardown();
        if (manager->hostingFrame() == this)
            manager->setHostingFrame(nullptr);
    }
    if (repaintJob_) {
        QV::UIA::cancelTimer(this, repaintJob_);
        repaintJob_ = nullptr;
    }
    W::close();
}

template <class W>
bool Window<W>::open(QV::UIA::WindowDescription description)
{
    using QV::UIA::WindowDescription;
    if (!(description.flags & WindowDescription::kOwnerGiven) && parent_ && parent_->window()) {
        description.owner = parent_->window();
        description.flags |= WindowDescription::kOwnerGiven;
    }
    if (!(description.flags & WindowDescription::kSizeGiven)) {
        const QV::UIA::Size content = formManager() ? formManager()->contentSize() : QV::UIA::Size{0, 0};
        description.right = description.left + content.x;
        description.bottom = description.top + content.y;
        description.flags |= WindowDescription::kSizeGiven | WindowDescription::kClientSize;
    }
    return W::open(description);
}

template <class W>
void Window<W>::redraw(bool whole, QV::GP::Region& drawn)
{
    drawn.clear();
    FormManager* manager = formManager();
    if (!backBuffer_)
        return;
    const QV::UIA::Size size = W::getSize(true);
    const int32_t width = std::max(size.x, 0);
    const int32_t height = std::max(size.y, 0);
    if (backBuffer_->width() != width || backBuffer_->height() != height) {
        if (!backBuffer_->resize(width, height, true))
            backBuffer_->resize(0, 0, true);
        whole = true;
    }
    if (!manager)
        return;
    manager->setWindowSize(width, height);
    if (width == 0 || height == 0 || backBuffer_->width() == 0)
        return; // nothing to draw into: the marks stay for a later size
    if (whole)
        manager->markWholeWindow();
    manager->collectDirtyRegion(drawn);
    drawn.intersectRect({0, 0, width, height});
    manager->draw(*backBuffer_, drawn, FormManager::kDrawAll);
}

template <class W>
bool Window<W>::handleEvent(int32_t code, intptr_t data)
{
    FormManager* manager = formManager();
    switch (code) {
    case QV::UIA::kWindowCreatedEvent: {
        W::invalidate();
        if (!repaintJob_)
            repaintJob_ = QV::UIA::startTimer(this, 0, kRepaintPriority);
        lastTickMicros_ = -1;
        if (manager)
            manager->handleEvent(code, data);
        QV::GP::Region drawn;
        redraw(true, drawn);
        return true;
    }
    case QV::UIA::kTimerTickEvent: {
        const auto* tick = reinterpret_cast<const QV::UIA::TimerTick*>(data);
        const int64_t now = currentClock().nowMicros();
        int32_t elapsed = tick ? tick->interval : QV::UIA::kBaseTickMilliseconds;
        if (lastTickMicros_ >= 0)
            elapsed = int32_t(std::clamp<int64_t>((now - lastTickMicros_) / 1000, 0, INT32_MAX));
        lastTickMicros_ = now;
        if (manager)
            manager->tick(elapsed);
        if (!manager || !manager->isPainting()) {
            QV::GP::Region drawn;
            redraw(false, drawn);
            if (!drawn.isEmpty())
                W::invalidateRegion(drawn);
        }
        if (QV::UIA::Application* application = QV::UIA::getApplication())
            application->afterPaint(this);
        return true;
    }
    case QV::UIA::kMouseDragMoveEvent:
        return manager && manager->handleEvent(QV::UIA::kMouseMoveEvent, data);
    case QV::UIA::kWindowDestroyedEvent:
        if (manager)
            manager->windowClosing();
        if (repaintJob_) {
            QV::UIA::cancelTimer(this, repaintJob_);
            repaintJob_ = nullptr;
        }
        return W::handleEvent(code, data);
    case QV::UIA::kPaintEvent: {
        auto* dc = reinterpret_cast<QV::UIA::DeviceContext*>(data);
        if (manager)
            manager->beginPaint();
        if (dc && backBuffer_)
            dc->paintPicture(*backBuffer_);
        if (manager)
            manager->endPaint();
        return true;
    }
    case QV::UIA::kSizeEvent: {
        if (manager)
            manager->handleEvent(code, data);
        QV::GP::Region drawn;
        redraw(true, drawn);
        W::invalidate();
        return true;
    }
    default:
        if (manager && manager->handleEvent(code, data))
            return true;
        return W::handleEvent(code, data);
    }
}

template class Window<QV::UIA::StandaloneWindow>;
template class Window<QV::UIA::PopupWindow>;
template class Window<QV::UIA::ChildWindow>;

} // namespace QV::QGL
