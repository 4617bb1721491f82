#pragma once
// The hidden event window through which other threads reach the GUI thread.
//
// Posts to asynchronous event targets (sources/libs/varave/gp/async_events.h) wait in
// their own lock-free queue; the window gives that queue its place in the
// GUI loop. While the window exists, every post wakes the loop, which hands
// the window one WM_COMMAND and the window delivers everything waiting. A
// WM_COMMAND posted or sent to the window with a target id in lParam and an
// event code in wParam is delivered at once.
//
// Threads: GUI thread. The window records the thread it was created on as
// the GUI thread.

#include "platform/window/message.h"

#include <cstdint>

namespace QV::UIA {

// Creates the window on the back end's window system, installs the loop's
// wake-up, records the GUI thread and lets posts in. False when there is no
// back end or the window cannot be made; true when it exists already.
bool createAsyncEventWindow();
// Stops the queue (waiting posts are dropped, later ones refused), removes
// the wake-up and destroys the window. Nothing when there is none.
void destroyAsyncEventWindow();
// The window, kNoWindow when there is none.
platform::window::WindowHandle asyncEventWindow() noexcept;

// The window's procedure.
intptr_t asyncWindowProc(platform::window::WindowHandle window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);

} // namespace QV::UIA
