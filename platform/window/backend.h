#pragma once
// A window back end: the set of native services the window layer stands on.
// The program builds one at start-up (the X11 back end on a desktop, the
// headless one in tests) and hands it to the window layer before the layer
// initialises; it must outlive the layer's use of it.

#include "platform/window/clipboard.h"
#include "platform/window/cursors.h"
#include "platform/window/drag_drop.h"
#include "platform/window/key_state.h"
#include "platform/window/keyboard_layout.h"
#include "platform/window/menu_store.h"
#include "platform/window/message_queue.h"
#include "platform/window/screen_info.h"
#include "platform/window/shell_launcher.h"
#include "platform/window/window_system.h"

namespace platform::window {

class Backend {
public:
    virtual ~Backend() = default;

    virtual MessageQueue& messages() = 0;
    virtual WindowSystem& windows() = 0;
    virtual KeyState& keyState() = 0;
    // The current layout; null when the back end knows none (keys then type
    // no characters).
    virtual const KeyboardLayout* keyboardLayout() const = 0;
    virtual ScreenInfo& screens() = 0;
    virtual CursorService& cursors() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual DragDrop& dragDrop() = 0;
    // Whether its windows show on a display that a person looks at (false
    // for a back end that only records them).
    virtual bool showsOnDisplay() const { return false; }
    MenuStore& menus() { return menus_; }
    ShellLauncher& shell() { return shell_; }

private:
    MenuStore menus_;
    ShellLauncher shell_;
};

} // namespace platform::window
