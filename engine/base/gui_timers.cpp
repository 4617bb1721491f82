/*
 * Forwards timer starts and cancels to two installed function pointers, kept in atomics that the
 * three functions share; while a pointer is missing, a start gives null and a cancel does nothing.
 */
#include "engine/base/gui_timers.h"

#include <atomic>

namespace {

std::atomic<GuiTimerStart> gStart{nullptr};
std::atomic<GuiTimerCancel> gCancel{nullptr};

} // namespace

void setGuiTimerFunctions(GuiTimerStart start, GuiTimerCancel cancel) noexcept
{
    gStart.store(start);
    gCancel.store(cancel);
}

void* startGuiTimer(QV::UIA::EventTarget* target, int32_t intervalMs) noexcept
{
    // Loaded once, so the pointer tested is the pointer called.
    const GuiTimerStart start = gStart.load();
    return start && target ? start(target, intervalMs) : nullptr;
}

void cancelGuiTimer(QV::UIA::EventTarget* target, void* timer) noexcept
{
    const GuiTimerCancel cancel = gCancel.load();
    if (cancel && timer)
        cancel(target, timer);
}
