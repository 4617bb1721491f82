#pragma once
// Scripts an option dialog for the shell's tests: steps run one per timer
// tick on the GUI thread, each given the dialog that is showing and its form
// as the dialog's own form class.

#include "app/option_dialogs.h"

#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include <deque>
#include <functional>

namespace apptest {

template <class FormType>
class OptionDialogScript : public QV::UIA::EventTarget {
public:
    using Step = std::function<void(OptionDialog&, FormType&)>;

    OptionDialogScript() { node_ = QV::UIA::startTimer(this, 40); }
    ~OptionDialogScript() override { QV::UIA::cancelTimer(this, node_); }
    OptionDialogScript(const OptionDialogScript&) = delete;
    OptionDialogScript& operator=(const OptionDialogScript&) = delete;

    void then(Step step) { steps_.push_back(std::move(step)); }
    bool done() const noexcept { return steps_.empty(); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        OptionDialog* dialog = OptionDialog::running();
        if (!dialog || !dialog->content() || steps_.empty())
            return true;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*dialog, static_cast<FormType&>(dialog->form()));
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<Step> steps_;
};

} // namespace apptest
