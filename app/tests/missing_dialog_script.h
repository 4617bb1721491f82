#pragma once
// Scripts the missing-samples dialog for the shell's tests: steps run one
// per timer tick on the GUI thread on the dialog that is showing.

#include "app/missing_samples_dialog.h"

#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include <deque>
#include <functional>

namespace apptest {

// Runs scripted steps, one per timer tick, on the dialog that is showing.
class MissingDialogScript : public QV::UIA::EventTarget {
public:
    MissingDialogScript() { node_ = QV::UIA::startTimer(this, 40); }
    ~MissingDialogScript() override { QV::UIA::cancelTimer(this, node_); }
    void then(std::function<void(MissingSamplesDialog&)> step) { steps_.push_back({nullptr, std::move(step)}); }
    // A step that waits for its condition (the dialog's worker, its own
    // tick): run once it holds, or after ten seconds of ticks, when the
    // step's checks then fail.
    void when(std::function<bool(MissingSamplesDialog&)> ready, std::function<void(MissingSamplesDialog&)> step)
    {
        steps_.push_back({std::move(ready), std::move(step)});
    }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        MissingSamplesDialog* dialog = MissingSamplesDialog::running();
        if (!dialog || !dialog->content() || steps_.empty())
            return true;
        if (steps_.front().ready && !steps_.front().ready(*dialog) && ++waited_ < 250)
            return true;
        waited_ = 0;
        auto step = std::move(steps_.front().step);
        steps_.pop_front();
        step(*dialog);
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    struct Step {
        std::function<bool(MissingSamplesDialog&)> ready;
        std::function<void(MissingSamplesDialog&)> step;
    };
    std::deque<Step> steps_;
    int waited_ = 0;
};

} // namespace apptest
