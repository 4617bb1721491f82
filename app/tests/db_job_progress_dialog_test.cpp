// The database job's progress dialog on the headless window layer: the
// job's text on the form, the dialog ending with the job, and the Cancel
// button shown and heard only for a job that can be cancelled.
#include "app/db_job_progress_dialog.h"

#include "app/tests/app_test_support.h"
#include "app/tests/dialog_script.h"

#include "ui/toolkit/label_control.h"

namespace {

// Counts its steps and reports each; stops when told or after `steps`.
class CountingJob : public QV::UIA::TimerJob {
public:
    CountingJob(QV::UIA::ProgressIndicator* indicator, int steps) : TimerJob(indicator), steps_(steps) {}
    void reportProgress() override
    {
        if (indicator())
            indicator()->progressText("Scanning " + std::to_string(done_) + " of " + std::to_string(steps_));
    }
    bool step() override
    {
        reportProgress();
        return !stop && ++done_ < steps_;
    }
    bool stop = false;

private:
    int steps_;
    int done_ = 0;
};

class DBJobProgressDialogTest : public apptest::FormManagerTest {};

TEST_F(DBJobProgressDialogTest, ShowsTheJobsTextEndsWithItAndCancelsOnlyWhenItMay)
{
    for (const bool cancelable : {true, false}) {
        SCOPED_TRACE(cancelable);
        DBJobProgressDialog dialog(&resources, cancelable);
        auto job = std::make_unique<CountingJob>(&dialog, 1000000);
        CountingJob* running = job.get();
        std::vector<std::pair<int32_t, int32_t>> heard;
        dialog.setCancelHandler([&](int32_t id, int32_t code) {
            heard.emplace_back(id, code);
            running->stop = true;
        });
        apptest::DialogScript<DBJobProgressDialog> script;
        std::string text;
        bool cancelShown = true;
        script.then([&](DBJobProgressDialog& shown) {
            text = static_cast<QV::QGL::LabelControl*>(shown.form().findControl(DBJobProgressDialog::kTextId))->text();
            QV::QGL::Control* cancel = shown.form().findControl(DBJobProgressDialog::kCancelId);
            cancelShown = cancel->isVisible();
            if (cancelable) {
                const auto& frame = backend.queue().lastFrame();
                qgl_test::writePng(qgl_test::artefactFolder() / "db_job_progress_dialog.png", frame.pixels.data(),
                                   frame.width, frame.height);
            }
            const QV::GP::Rect at = cancel->rect();
            qgl_test::click(shown.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
            // Not cancelable: the press is ignored; the job is stopped here.
            running->stop = true;
        });
        ASSERT_TRUE(dialog.run(nullptr, "Database", std::move(job)));
        EXPECT_EQ(text.rfind("Scanning ", 0), 0u) << text;
        EXPECT_EQ(cancelShown, cancelable);
        using Presses = std::vector<std::pair<int32_t, int32_t>>;
        const Presses expected = cancelable ? Presses{{26, QV::QGL::kValueChangedEvent}} : Presses{};
        EXPECT_EQ(heard, expected);
    }
}

} // namespace
