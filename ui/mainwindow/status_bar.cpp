#include "ui/mainwindow/status_bar.h"

#include "ui/mainwindow/memory_status.h"

#include "app/form_manager.h"

#include "engine/settings/preferences.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <new>

QV::QGL::Control* StatusBar::ResizeControl::create() { return new (std::nothrow) ResizeControl; }

bool StatusBar::ResizeControl::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // A press that closely follows a click comes as a double click: it
        // starts a drag all the same, or a second grab of the grip would
        // leave the window where it is.
        const bool press = mouse.button == QV::UIA::MouseButton::Left &&
            (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick);
        if (press) {
            captureMouse();
            // The pointer in the window's coordinates: the content size is
            // measured there, and the window's origin stays put while its
            // size changes.
            if (ZantrelFormManager* manager = owner_ ? owner_->formManager() : nullptr) {
                const QV::UIA::Size content = manager->contentSize();
                offsetX_ = content.x - (form()->x() + mouse.x);
                offsetY_ = content.y - (form()->y() + mouse.y);
            }
        } else if (hasCapture()) {
            releaseMouse();
        }
        return true;
    }
    if (code == QV::UIA::kMouseMoveEvent) {
        if (data && hasCapture())
            if (ZantrelFormManager* manager = owner_ ? owner_->formManager() : nullptr) {
                const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
                manager->resizeFromGrip(form()->x() + mouse.x + offsetX_, form()->y() + mouse.y + offsetY_);
            }
        return true;
    }
    if (code == QV::UIA::kMouseWheelEvent || code == QV::UIA::kMouseEnterEvent || code == QV::UIA::kMouseLeaveEvent)
        return true;
    return QV::QGL::Control::handleEvent(code, data);
}

StatusBar::StatusBar() : engineOps_([this] { return engine(); }) {}

void StatusBar::buildForm()
{
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    text_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kTextLabel));
    grip_ = dynamic_cast<ResizeControl*>(bindControl(found, kGrip));
    if (grip_)
        grip_->setOwner(this);
}

bool StatusBar::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && text_) {
        std::string message;
        if (ops_->takeStatusMessage(message))
            text_->setTextString(message);
        else if (gPreferences.memoryUsageDebug)
            text_->setTextString(memoryStatusLine(readMemoryStatus()));
    }
    return StatusBarPanel::handleEvent(code, data);
}
