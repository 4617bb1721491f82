#pragma once
// The native back end the window layer stands on. The program builds one at
// start-up (X11 on a desktop, headless in tests) and hands it over before
// QV::UIA::initialize; it must stay alive until after QV::UIA::shutdown.
//
// Threads: set on the GUI thread while the layer is not initialised; read
// from any thread.

#include "platform/window/backend.h"

namespace QV::UIA {

// Hands the layer its back end; null takes it away.
void setWindowPlatform(platform::window::Backend* backend) noexcept;
// The back end, or null before one was handed over.
platform::window::Backend* windowPlatform() noexcept;
// The back end's window system; null without a back end.
inline platform::window::WindowSystem* windowSystem() noexcept
{
    platform::window::Backend* backend = windowPlatform();
    return backend ? &backend->windows() : nullptr;
}

// Whether the back end shows its windows on a display (false without one).
inline bool windowsShowOnDisplay() noexcept
{
    const platform::window::Backend* backend = windowPlatform();
    return backend != nullptr && backend->showsOnDisplay();
}

} // namespace QV::UIA
