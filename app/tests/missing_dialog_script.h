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
    void then(std::function<void(MissingSamplesDialog&)> step) { steps_.push_back(std::move(step)); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        MissingSamplesDialog* dialog = MissingSamplesDialog::running();
        if (!dialog || !dialog->content() || steps_.empty())
            return true;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(*dialog);
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<std::function<void(MissingSamplesDialog&)>> steps_;
};

} // namespace apptest
