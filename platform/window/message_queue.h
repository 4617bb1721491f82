#pragma once
// The GUI thread's message queue and its thread timers.
//
// getMessage hands out, in this order: messages posted to the queue, input
// the back end has read (keys, pointer), the quit message once a quit was
// asked for, and last the WM_TIMER of a thread timer whose time has come. So
// a busy queue holds its timers back and a quit waits until everything
// posted before and after it has been handed out. With nothing to hand out
// it waits on the injectable clock (sources/libs/varave/gp/clock.h) until the next timer
// is due or something arrives; on a manual clock that wait moves the clock
// to the deadline at once.
//
// Threads: postMessage and wake from any thread (wake is lock-free and never
// allocates, so the audio thread may call it). Everything else on the GUI
// thread only: the thread that runs the loop.

#include "platform/window/message.h"

#include <cstdint>

namespace platform::window {

class MessageQueue {
public:
    virtual ~MessageQueue() = default;

    // Waits for the next message. Answers 0 for WM_QUIT (its wParam is the
    // exit code), 1 for any other message.
    virtual int getMessage(Message& message) = 0;

    // Queues a message for a window (or, with kNoWindow, for the thread).
    // Any thread. False when the window does not exist.
    virtual bool postMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                             std::intptr_t lParam) = 0;

    // Asks for WM_QUIT once nothing else waits. Repeating it before the quit
    // is handed out changes nothing but the exit code.
    virtual void postQuitMessage(int exitCode) = 0;
    // Takes back a quit asked for and not handed out yet.
    virtual void withdrawQuit() = 0;
    // A quit asked for and not handed out yet.
    virtual bool quitPending() const = 0;

    // Turns key messages into character messages (where the back end makes
    // them), then hands the message to its window's procedure or its timer's
    // procedure. Answers the procedure's result, 0 when there is none.
    virtual void translateMessage(const Message& message) = 0;
    virtual std::intptr_t dispatchMessage(const Message& message) = 0;

    // Starts a thread timer that makes one WM_TIMER (window none, wParam the
    // id, lParam the procedure) each time its interval has passed. Answers
    // the new timer's id (never 0), 0 when the interval is not positive or
    // the procedure is null.
    virtual std::uintptr_t setTimer(std::uint32_t intervalMilliseconds, TimerProc proc) = 0;
    // Stops a thread timer; false when no such timer runs.
    virtual bool killTimer(std::uintptr_t timerId) = 0;

    // The message the queue hands out after wake() (at most one however often
    // wake was called before it was handed out). Set before the first wake.
    virtual void setWakeMessage(const Message& message) = 0;
    // Any thread, lock-free, allocation-free: queues the wake message and
    // ends a wait in getMessage.
    virtual void wake() noexcept = 0;
};

} // namespace platform::window
