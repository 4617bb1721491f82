/*
 * Passes a form's timer ticks to a stored function through an invisible control, and tells whether
 * a hosted form is really on show.
 */
#include "ui/controls/timer_tick_relay.h"

#include "ui/toolkit/form.h"

#include <utility>

TimerTickRelay::TimerTickRelay(std::function<void(intptr_t data)> onTick)
    : onTick_(std::move(onTick))
{
    setId(kId);
    setVisible(false);
    setEnabled(false);
}

bool TimerTickRelay::handleEvent(int32_t code, intptr_t data)
{
    if (code != QV::QGL::kTimerTickEvent)
        return false;
    // An empty function still counts the tick as handled.
    if (onTick_)
        onTick_(data);
    return true;
}

bool hostedFormShown(const QV::QGL::Form& form) noexcept
{
    if (!form.isVisible())
        return false;
    const auto* host = dynamic_cast<const QV::QGL::Control*>(form.container());
    return !host || host->isVisible();
}
