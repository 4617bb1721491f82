/*
 * Shows a running job's text, progress bar and Cancel button, and closes the dialog when the job
 * ends or is cancelled. The form receives the job's reports, keeps fraction_, cancelled_ and
 * finished_, and repaints from them; a press on Cancel comes in as a control event. It tells its
 * owner, the dialog, which holds the job and closes itself. The form is opened before the job
 * starts, and the job goes before the form is removed.
 */
#include "ui/toolkit/progress_dialog.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/picture.h"

#include <algorithm>
#include <cmath>

namespace QV::QGL {

ProgressFormBase::ProgressFormBase()
{
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(0xFF2A2A2Au);
    auto label = std::make_unique<LabelControl>();
    label->setId(kTextControlId);
    // The program's first font (font map 1): without one no text shows.
    label->setFont(1);
    label->setTextColour(0xFFFFFFFFu);
    label_ = static_cast<LabelControl*>(addControl(std::move(label)));
    auto button = std::make_unique<SwitchControl>();
    button->setId(kCancelControlId);
    button->setText("Cancel");
    button->setFont(1);
    button->setBackgroundMode(SwitchControl::kBackgroundColour);
    button->setBackgroundColour(0xFF505050u);
    button->setTextColour(0xFFFFFFFFu);
    button->setTextAlignment(DETAIL::TextItem::kCentre);
    button->addListener(this);
    cancelButton_ = static_cast<SwitchControl*>(addControl(std::move(button)));
    Form::setSize(360, 110);
    place();
}

ProgressFormBase::~ProgressFormBase() = default;

// Reads width() and height(), so the size must be set first. At 360 by 110 the button gets {264,
// 76, 348, 100}, 84 by 24 pixels in the lower right corner.
void ProgressFormBase::place()
{
    label_->setRect({12, 10, width() - 12, 34});
    cancelButton_->setRect({width() - 96, height() - 34, width() - 12, height() - 10});
}

void ProgressFormBase::setSize(int32_t width, int32_t height)
{
    Form::setSize(width, height);
    place();
}

QV::GP::Rect ProgressFormBase::barRect() const
{
    return {12, 42, width() - 12, 56};
}

void ProgressFormBase::cancel()
{
    if (cancelled_ || finished_)
        return;
    // Set before the owner is told, since that call deletes the job; a second press then returns
    // above.
    cancelled_ = true;
    if (owner_)
        owner_->progressCancelled();
}

void ProgressFormBase::started()
{
    cancelled_ = false;
    finished_ = false;
    fraction_ = 0.0;
    invalidate();
}

void ProgressFormBase::progressText(const std::string& text)
{
    text_ = text;
    label_->setTextString(text);
}

void ProgressFormBase::progressFraction(double fraction)
{
    // std::clamp would let NaN through, and NaN never equals fraction_, so it counts as 0, as the
    // infinities do; 1.7 becomes 1.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    invalidateRect(barRect());
}

void ProgressFormBase::finished()
{
    if (finished_)
        return;
    finished_ = true;
    if (owner_)
        owner_->progressFinished();
}

void ProgressFormBase::draw(QV::UIA::Picture& picture)
{
    Form::draw(picture);
    if (!isVisible() || !picture.pixels())
        return;
    const QV::GP::Rect bar = barRect();
    // At width 360 the bar is 336 wide, so a fraction of 0.5 fills 168 pixels.
    const int32_t filled = int32_t(std::lround(fraction_ * bar.width()));
    picture.fillRect(x() + bar.left, y() + bar.top, bar.width(), bar.height(), 0xFF151515u);
    picture.fillRect(x() + bar.left, y() + bar.top, filled, bar.height(), 0xFF3874D8u);
}

bool ProgressFormBase::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (controlId != kCancelControlId || code != kValueChangedEvent)
        return false;
    cancel();
    return true;
}

ProgressDialogBase::ProgressDialogBase()
{
    form_.setOwner(this);
}

ProgressDialogBase::~ProgressDialogBase()
{
    // The job reports to form_, so it must end before the form is removed.
    job_.reset();
    if (added_)
        formManager().removeForm(form_, true);
}

bool ProgressDialogBase::startJob(std::unique_ptr<QV::UIA::TimerJob> job)
{
    if (!job)
        return false;
    if (!added_)
        added_ = openForm(form_, -1);
    // Replacing job_ deletes a job still held from an earlier call.
    job_ = std::move(job);
    if (!job_->start()) {
        job_.reset();
        return false;
    }
    return true;
}

void ProgressDialogBase::progressCancelled()
{
    // Deleting the job stops its timer and reports it stopped.
    std::unique_ptr<QV::UIA::TimerJob> ended = std::move(job_);
    // job_ is already empty here, so job() answers null while the job ends.
    ended.reset();
    close();
}

void ProgressDialogBase::progressFinished()
{
    close();
}

} // namespace QV::QGL
