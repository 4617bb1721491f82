#pragma once
// Periodic timers on the GUI thread for the engine's event targets (the host
// keyboard view's tick): the engine cannot reach the window layer's timer
// manager itself, so the program installs its start and cancel at start-up.
// Without them no timer runs and starting one answers null.
//
// Threads: the GUI thread; the functions are installed before any engine
// target starts a timer and removed after the last one is cancelled.

#include "varave/gp/async_events.h"

#include <cstdint>

// Starts a timer that sends event 2 to `target` every `intervalMs`; the
// handle to cancel it with, or null.
using GuiTimerStart = void* (*)(QV::UIA::EventTarget* target, int32_t intervalMs);
using GuiTimerCancel = void (*)(QV::UIA::EventTarget* target, void* timer);

// Installs both (null, null: removes them).
void setGuiTimerFunctions(GuiTimerStart start, GuiTimerCancel cancel) noexcept;

// Null without installed functions or when the timer could not be started.
void* startGuiTimer(QV::UIA::EventTarget* target, int32_t intervalMs) noexcept;
// Nothing for a null timer.
void cancelGuiTimer(QV::UIA::EventTarget* target, void* timer) noexcept;
