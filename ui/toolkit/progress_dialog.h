#pragma once
// The progress dialog base: a dialog whose form shows a timer job's
// progress (a text, a bar for the fraction) with a Cancel button, and that
// ends when the job ends.
//
// ProgressFormBase is the indicator the job reports to: it shows each text
// and fraction as they come and answers mayContinue false once cancelled.
// ProgressDialogBase owns the job: Cancel deletes it (which stops its
// timer and reports it stopped) and ends the dialog; the job's own end
// ends the dialog too.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include "ui/window/timer_job.h"

#include <memory>
#include <string>

namespace QV::QGL {

class LabelControl;
class SwitchControl;

class ProgressFormBase : public Form, public QV::UIA::ProgressIndicator, private ControlListener {
public:
    static constexpr int32_t kTextControlId = 1;
    static constexpr int32_t kCancelControlId = 2;

    // Told when the user cancels and when the job finished.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void progressCancelled() = 0;
        virtual void progressFinished() = 0;
    };

    ProgressFormBase();
    ~ProgressFormBase() override;

    void setOwner(Owner* owner) noexcept { owner_ = owner; }
    const std::string& text() const noexcept { return text_; }
    double fraction() const noexcept { return fraction_; }
    bool isCancelled() const noexcept { return cancelled_; }
    bool isFinished() const noexcept { return finished_; }
    // What a press on Cancel does.
    void cancel();

    // --- ProgressIndicator -------------------------------------------------------------
    void started() override;
    void progressText(const std::string& text) override;
    void progressFraction(double fraction) override;
    void finished() override;
    bool mayContinue() override { return !cancelled_; }

    void setSize(int32_t width, int32_t height) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    QV::GP::Rect barRect() const;
    void place();

    LabelControl* label_ = nullptr;
    SwitchControl* cancelButton_ = nullptr;
    Owner* owner_ = nullptr;
    std::string text_;
    double fraction_ = 0.0;
    bool cancelled_ = false;
    bool finished_ = false;
};

class ProgressDialogBase : public Dialog, private ProgressFormBase::Owner {
public:
    ProgressDialogBase();
    ~ProgressDialogBase() override;

    ProgressFormBase& progressForm() noexcept { return form_; }
    // Takes the job (made with progressForm() as its indicator) and starts
    // it; false when it does not start.
    bool startJob(std::unique_ptr<QV::UIA::TimerJob> job);
    QV::UIA::TimerJob* job() const noexcept { return job_.get(); }
    bool wasCancelled() const noexcept { return form_.isCancelled(); }

private:
    void progressCancelled() override;
    void progressFinished() override;

    ProgressFormBase form_;
    std::unique_ptr<QV::UIA::TimerJob> job_;
    bool added_ = false;
};

} // namespace QV::QGL
