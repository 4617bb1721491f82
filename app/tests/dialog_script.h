#pragma once
// Scripts a modal dialog for the shell's tests: steps run one per timer
// tick on the GUI thread, each given the dialog of the kind that is
// showing (DialogType::running(), once its window has its content).

#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include <deque>
#include <functional>

namespace apptest {

template <class DialogType>
class DialogScript : public QV::UIA::EventTarget {
public:
    using Step = std::function<void(DialogType&)>;

    DialogScript() { node_ = QV::UIA::startTimer(this, 40); }
    ~DialogScript() override { QV::UIA::cancelTimer(this, node_); }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    void then(Step step) { steps_.push_back(std::move(step)); }
    bool done() const noexcept { return steps_.empty(); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        DialogType* dialog = DialogType::running();
        if (!dialog || !dialog->content() || steps_.empty())
            return true;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*dialog);
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<Step> steps_;
};

} // namespace apptest
