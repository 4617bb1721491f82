/*
 * Runs a modal dialog whose forms are shown in a child frame that exists only while the modal loop
 * runs. The window-created event builds the frame over manager_, and createWindow drops it when
 * runModal returns. manager_ points either at the caller's form manager or at own_; a non-null
 * own_ marks the second case, the only one in which the dialog sets flags, passes resources on or
 * tears the manager down.
 */
#include "ui/toolkit/dialog.h"

#include "ui/toolkit/form.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

namespace QV::QGL {

Dialog::Dialog(FormManager* manager, uint32_t flags)
    : own_(manager ? nullptr : std::make_unique<FormManager>()), manager_(manager ? manager : own_.get())
{
    if (own_)
        own_->setFlags(flags);
}

Dialog::~Dialog()
{
    // The frame was made with manager_, so it goes before the manager is torn down.
    content_.reset();
    if (own_)
        own_->teardown();
}

void Dialog::setResourceManager(ResourceManager* resources) noexcept
{
    resources_ = resources;
    if (own_)
        own_->setResourceManager(resources);
}

bool Dialog::openForm(Form& form, int32_t resourceId)
{
    // Set before addForm, because a form looks for its resource module through its own resource
    // manager; one it already has is kept.
    if (!form.resourceManager())
        form.setResourceManager(resources_);
    return manager_->addForm(form, resourceId, true);
}

void Dialog::completeDescription(QV::UIA::WindowDescription& description) const
{
    using QV::UIA::WindowDescription;
    if (description.flags & WindowDescription::kSizeGiven)
        return;
    const QV::UIA::Size content = manager_->contentSize();
    // With left 100 and a content width of 300 the right edge becomes 400.
    description.right = description.left + content.x;
    description.bottom = description.top + content.y;
    description.flags |= WindowDescription::kSizeGiven | WindowDescription::kClientSize;
}

bool Dialog::createWindow(QV::UIA::WindowDescription description)
{
    completeDescription(description);
    content_.reset();
    const bool ran = runModal(description);
    content_.reset();
    return ran;
}

bool Dialog::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kWindowCreatedEvent: {
        content_ = std::make_unique<Window<QV::UIA::ChildWindow>>(nullptr, manager_, 0);
        QV::UIA::WindowDescription fill;
        fill.flags = QV::UIA::WindowDescription::kOwnerGiven;
        fill.owner = this;
        content_->open(fill);
        break;
    }
    case QV::UIA::kFocusGainedEvent:
        // The forms take the keys: the focus goes to the content window.
        if (content_ && !content_->hasNoWindow())
            content_->setFocus();
        break;
    case QV::UIA::kKeyDownEvent:
    case QV::UIA::kKeyUpEvent:
    case QV::UIA::kTextEvent:
        // A key the forms do not use goes on to the base class.
        if (manager_->handleEvent(code, data))
            return true;
        break;
    case QV::UIA::kEscapeQueryEvent:
        // A control holding the keyboard (an open menu, a field being typed
        // in) takes Escape first, as it would in a window of its own: the
        // key closes it and the dialog stays.
        if (data && manager_->keyboardForm()) {
            // The event lives on this stack frame and is good only for the call below, whose
            // result is not looked at.
            QV::UIA::KeyEventData escape;
            escape.key = QV::UIA::KeyCode::Esc;
            escape.firstPress = true;
            manager_->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&escape));
            *reinterpret_cast<uint8_t*>(data) = 0;
            return true;
        }
        break;
    default:
        break;
    }
    return QV::UIA::Dialog::handleEvent(code, data);
}

} // namespace QV::QGL
