/*
 * Runs a job inside a modal window and lets the job decide when that window closes. run() starts
 * the job first and links the dialog into a chain of nested running dialogs, and the window then
 * stays up until finished() calls close(). A Cancel press only reaches the opener's handler, so it
 * does not close the window by itself.
 */
#include "app/db_job_progress_dialog.h"

#include "app/dialog_controls.h"

#include "ui/toolkit/label_control.h"

namespace {

DBJobProgressDialog* gRunningJobDialog = nullptr;

} // namespace

DBJobProgressDialog::DBJobProgressDialog(QV::QGL::ResourceManager* resources, bool cancelable)
    : cancelable_(cancelable)
{
    setResourceManager(resources);
    form_.setResourceManager(resources);
    form_.loadResource(kFormId);
    if (QV::QGL::Control* cancel = form_.findControl(kCancelId)) {
        cancel->setVisible(cancelable);
        cancel->setEnabled(cancelable);
        if (cancelable)
            cancel->addListener(this);
    }
}

DBJobProgressDialog::~DBJobProgressDialog()
{
    // The job goes first: it tells this indicator that it stopped.
    ended_ = true;
    // With ended_ already set, a finished() call made while the job is being destroyed returns
    // before close().
    job_.reset();
}

DBJobProgressDialog* DBJobProgressDialog::running() noexcept { return gRunningJobDialog; }

void DBJobProgressDialog::cancelAllRunning()
{
    // outer_ is read after the handler returns, so a handler must not destroy its dialog.
    for (DBJobProgressDialog* dialog = gRunningJobDialog; dialog; dialog = dialog->outer_)
        if (dialog->cancelable_ && dialog->cancel_ && !dialog->ended_)
            dialog->cancel_(kCancelId, QV::QGL::kValueChangedEvent);
}

bool DBJobProgressDialog::run(QV::UIA::WindowBase* owner, const char* title, std::unique_ptr<QV::UIA::TimerJob> job)
{
    if (!job || !openForm(form_, -1))
        return false;
    job_ = std::move(job);
    if (!job_->start()) {
        job_.reset();
        return false;
    }
    outer_ = gRunningJobDialog;
    gRunningJobDialog = this;
    // start() may already have called finished(); ended_ is then true, no window opens and the run
    // still counts as successful.
    const bool ran =
        ended_ || createWindow(dialogcontrols::modalDescription(owner, QV::UIA::WindowDescription::kNoSystemMenu, title));
    gRunningJobDialog = outer_;
    return ran;
}

void DBJobProgressDialog::progressText(const std::string& text)
{
    if (auto* label = dialogcontrols::typedControl<QV::QGL::LabelControl>(form_, kTextId, "Label"))
        label->setTextString(text);
}

void DBJobProgressDialog::finished()
{
    if (ended_)
        return;
    ended_ = true;
    close();
}

bool DBJobProgressDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (controlId != kCancelId || code != QV::QGL::kValueChangedEvent || !cancelable_)
        return false;
    if (cancel_)
        cancel_(controlId, code);
    return true;
}
