#pragma once
// A hidden control that hands its form's timer ticks on: for a form that
// needs the update tick where no one passes the tick to it (a panel hosted
// in another panel's sub-form). The form adds the relay as a control and
// sets a timer on it (Form::addTimer) every time it opens, since a close
// drops the timers.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"

#include <cstdint>
#include <functional>

namespace QV::QGL {
class Form;
}

class TimerTickRelay : public QV::QGL::Control {
public:
    // The id it takes in its form.
    static constexpr int32_t kId = 199;
    // `onTick` gets each tick's record.
    explicit TimerTickRelay(std::function<void(intptr_t data)> onTick);
    // Ticks go to the function (and count as handled); nothing else is taken.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    std::function<void(intptr_t data)> onTick_;
};

// Whether a hosted form shows: it is visible and so is the control that
// hosts it (a form that no control hosts: the form alone). A host hides a
// form by hiding its control, which leaves the form's own flag set.
bool hostedFormShown(const QV::QGL::Form& form) noexcept;
