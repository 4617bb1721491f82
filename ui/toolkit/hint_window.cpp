#include "ui/toolkit/hint_window.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"

#include "ui/window/picture.h"

#include <algorithm>
#include <exception>

namespace QV::QGL {

// The hint window's one form: it draws the borrowed control, placed so that
// the control's rectangle falls on the popup's client area.
class HintWindow::HintForm : public Form {
public:
    ~HintForm() override { release(); }

    Control* held() const noexcept { return held_; }
    void hold(Control& control)
    {
        release();
        held_ = &control;
        if (isOpen())
            control.attach(*this);
        invalidate();
    }
    void release()
    {
        Control* control = held_;
        held_ = nullptr;
        if (control && control->form() == this)
            control->detach();
    }
    // The held control went (detached elsewhere or deleted).
    void forget(Control& control) noexcept
    {
        if (held_ == &control)
            held_ = nullptr;
    }

    void open() override
    {
        Form::open();
        if (held_ && held_->form() != this)
            held_->attach(*this);
    }
    void close() override
    {
        if (held_ && held_->form() == this)
            held_->detach();
        Form::close();
    }
    void draw(QV::UIA::Picture& picture) override
    {
        Form::draw(picture);
        if (!held_ || !held_->isVisible() || !picture.pixels())
            return;
        const int32_t originX = picture.originX();
        const int32_t originY = picture.originY();
        const QV::GP::Rect savedClip = picture.clipRect();
        const bool savedActive = picture.clipActive();
        picture.setOrigin(originX + x(), originY + y());
        QV::GP::Rect clip = held_->rect();
        if (picture.clipActive())
            clip.intersect(picture.clipRect());
        picture.setClipRect(clip);
        if (!picture.clipRect().isEmpty()) {
            try {
                held_->draw(picture);
            } catch (const std::exception&) {
                // A text that cannot draw leaves the hint empty.
            }
        }
        picture.setOrigin(originX, originY);
        picture.restoreClip(savedClip, savedActive);
    }

private:
    Control* held_ = nullptr;
};

// The popup's form manager: its tick keeps the popup on the control and
// repaints the control when it changed.
class HintWindow::HintManager : public FormManager {
public:
    explicit HintManager(HintWindow& hint) : hint_(hint) { setFlags(kOpenAddedForms); }

    void tick(int32_t elapsedMs) override
    {
        FormManager::tick(elapsedMs);
        hint_.follow();
        if (Control* control = hint_.control(); control && control->dirtyFlags() != 0) {
            control->clearDirtyFlags();
            hint_.form_->invalidate();
        }
    }
    void controlDetached(Control& control) override
    {
        FormManager::controlDetached(control);
        if (hint_.form_)
            hint_.form_->forget(control);
    }

private:
    HintWindow& hint_;
};

HintWindow::HintWindow(FormManager& owner)
    : owner_(owner), manager_(std::make_unique<HintManager>(*this)), form_(std::make_unique<HintForm>())
{
    form_->setResourceManager(owner.resourceManager());
    manager_->setResourceManager(owner.resourceManager());
    manager_->addForm(*form_, -1, true);
}

HintWindow::~HintWindow()
{
    hide();
    window_.reset();
    if (form_)
        manager_->removeForm(*form_, true);
    form_.reset();
}

Control* HintWindow::control() const noexcept
{
    return form_ ? form_->held() : nullptr;
}

void HintWindow::show(Control& control)
{
    hide();
    form_->hold(control);
    placed_ = {};
    if (!window_) {
        Frame* ownerFrame = owner_.hostingFrame();
        window_ = std::make_unique<Window<QV::UIA::PopupWindow>>(ownerFrame, manager_.get(), 0);
    }
    if (window_->hasNoWindow()) {
        using QV::UIA::WindowDescription;
        WindowDescription description;
        description.flags = WindowDescription::kSizeGiven | WindowDescription::kPositionGiven |
                            WindowDescription::kClientSize;
        description.style = WindowDescription::kNoCaption | WindowDescription::kFrameless |
                            WindowDescription::kTopmost | WindowDescription::kNeverActivated;
        description.right = 1;
        description.bottom = 1;
        if (!window_->open(description))
            return;
    }
    follow();
    window_->show(true);
}

void HintWindow::hide()
{
    if (window_ && !window_->hasNoWindow() && window_->isVisible())
        window_->show(false);
    if (form_)
        form_->release();
}

void HintWindow::follow()
{
    Control* control = this->control();
    if (!control || !window_ || window_->hasNoWindow())
        return;
    const QV::GP::Rect r = control->rect();
    if (r == placed_)
        return;
    placed_ = r;
    const int32_t width = std::max(control->width(), 1);
    const int32_t height = std::max(control->height(), 1);
    // The control draws at the popup's origin.
    form_->setPosition(-r.left, -r.top);
    form_->setSize(std::max(r.right, 0), std::max(r.bottom, 0));
    QV::UIA::Point at{r.left, r.top};
    if (Frame* frame = owner_.hostingFrame(); frame && frame->window())
        at = frame->window()->clientToScreen(at);
    window_->setPosition(at, true);
    window_->setSize({width, height}, true);
    form_->invalidate();
}

} // namespace QV::QGL
