#pragma once
// Native windows: their creation, destruction and procedures.
//
// A window is a handle and a procedure; a message-only window exists for its
// messages alone and is never shown. Back ends that draw give the other
// windows a native surface.
//
// Threads: every call on the GUI thread, except isWindow (any thread).

#include "platform/window/message.h"

#include <cstdint>
#include <string>

namespace platform::window {

struct WindowCreation {
    WindowProc proc = nullptr;      // required
    bool messageOnly = false;       // never shown, no surface
    WindowHandle parent = kNoWindow;
    std::string title;              // UTF-8
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Creates a window; kNoWindow when the procedure is missing or the
    // parent does not exist.
    virtual WindowHandle createWindow(const WindowCreation& creation) = 0;
    // Sends WM_DESTROY and then WM_NCDESTROY to the window's procedure and
    // forgets the window; messages still queued for it are dropped when they
    // come up. False when the window does not exist (or is being destroyed).
    virtual bool destroyWindow(WindowHandle window) = 0;
    virtual bool isWindow(WindowHandle window) const = 0;

    // Calls the window's procedure at once; 0 when the window does not exist.
    virtual std::intptr_t sendMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;
    // What a procedure does with a message it does not handle: WM_CLOSE
    // destroys the window; every message answers 0.
    virtual std::intptr_t defWindowProc(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                        std::intptr_t lParam) = 0;
};

} // namespace platform::window
