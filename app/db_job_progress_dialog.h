#pragma once
// DBJobProgressDialog: the progress of a content-database job (form
// resource 237): the job's text and, for a job that can be cancelled, a
// Cancel button that calls the opener's cancel handler. The dialog is the
// job's progress indicator and ends when the job ends.
//
// Threads: GUI thread.

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"
#include "ui/window/timer_job.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QV::QGL {
class ResourceManager;
}
namespace QV::UIA {
class WindowBase;
}

class DBJobProgressDialog : public QV::QGL::Dialog,
                            public QV::UIA::ProgressIndicator,
                            private QV::QGL::ControlListener {
public:
    enum ControlId : int32_t { kTextId = 1, kCancelId = 26 };
    static constexpr int32_t kFormId = 237;
    // Told the control id and the event code of the press.
    using CancelHandler = std::function<void(int32_t controlId, int32_t code)>;

    DBJobProgressDialog(QV::QGL::ResourceManager* resources, bool cancelable);
    ~DBJobProgressDialog() override;

    QV::QGL::Form& form() noexcept { return form_; }
    bool cancelable() const noexcept { return cancelable_; }
    void setCancelHandler(CancelHandler handler) { cancel_ = std::move(handler); }

    // Starts the job (made with this dialog as its indicator) and runs the
    // dialog modally until the job ends; false when either cannot start.
    bool run(QV::UIA::WindowBase* owner, const char* title, std::unique_ptr<QV::UIA::TimerJob> job);
    static DBJobProgressDialog* running() noexcept;
    // Presses Cancel, for the user, in every running dialog whose job can be
    // cancelled (the innermost and those it runs within): the program is
    // quitting, and a job left to its end would keep its dialog on screen
    // after the main window has gone.
    static void cancelAllRunning();

    // --- ProgressIndicator ---------------------------------------------------------------
    void started() override {}
    void progressText(const std::string& text) override;
    void progressFraction(double) override {}
    void finished() override;
    bool mayContinue() override { return true; }

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    QV::QGL::Form form_;
    bool cancelable_;
    CancelHandler cancel_;
    std::unique_ptr<QV::UIA::TimerJob> job_;
    bool ended_ = false;
    DBJobProgressDialog* outer_ = nullptr;
};
