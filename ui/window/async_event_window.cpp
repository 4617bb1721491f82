/*
 * Links the asynchronous event queue to the GUI loop through one message-only window. A post calls
 * wakeLoop, the loop's queue then yields the wake message set at creation, and asyncWindowProc
 * answers it by pumping the waiting events.
 */
#include "ui/window/async_event_window.h"

#include "ui/window/window_platform.h"

#include "varave/gp/async_events.h"

#include <atomic>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

pw::WindowHandle g_window = pw::kNoWindow;
// The back end that made the window, kept so that the same one destroys it.
pw::Backend* g_owner = nullptr;
// Atomic because wakeLoop runs on whichever thread posts, while the GUI thread sets and clears it.
std::atomic<pw::MessageQueue*> g_queue{nullptr};

void wakeLoop() noexcept
{
    if (pw::MessageQueue* queue = g_queue.load())
        queue->wake();
}

} // namespace

bool createAsyncEventWindow()
{
    if (g_window != pw::kNoWindow)
        return true;
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return false;
    pw::WindowCreation creation;
    creation.proc = &asyncWindowProc;
    creation.messageOnly = true;
    creation.title = "AsyncEventTargetWindow";
    const pw::WindowHandle window = backend->windows().createWindow(creation);
    if (window == pw::kNoWindow)
        return false;
    g_window = window;
    g_owner = backend;
    backend->messages().setWakeMessage(pw::Message{window, pw::WM_COMMAND, 0, 0});
    // The queue is published before the wake-up is installed, and posts are let in last, so the
    // first post already finds a loop it can wake.
    g_queue.store(&backend->messages());
    setAsyncEventWakeup(&wakeLoop);
    recordAsyncEventThread();
    startAsyncEvents();
    return true;
}

void destroyAsyncEventWindow()
{
    if (g_window == pw::kNoWindow)
        return;
    // Posts are stopped first, so none is accepted once the wake-up and the window are gone.
    stopAsyncEvents();
    setAsyncEventWakeup(nullptr);
    g_queue.store(nullptr);
    forgetAsyncEventThread();
    g_owner->windows().destroyWindow(g_window);
    g_window = pw::kNoWindow;
    g_owner = nullptr;
}

pw::WindowHandle asyncEventWindow() noexcept { return g_window; }

intptr_t asyncWindowProc(pw::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == pw::WM_COMMAND) {
        // The wake message has lParam 0, so zero means "deliver everything waiting" and cannot
        // name a single target.
        if (lParam != 0)
            dispatchAsyncEvent(static_cast<int32_t>(lParam), static_cast<int32_t>(wParam));
        else
            pumpAsyncEvents();
        return 1;
    }
    pw::Backend* backend = windowPlatform();
    return backend ? backend->windows().defWindowProc(window, message, wParam, lParam) : 0;
}

} // namespace QV::UIA
