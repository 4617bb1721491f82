#pragma once
// The X11 window back end: the shared queue over one Xlib connection.
//
// Only the GUI thread touches Xlib. It sleeps in poll on the connection and
// on the queue's event descriptor, so posts from other threads (which never
// touch the connection) wake it; before every sleep it asks Xlib whether
// events are already buffered, so none waits behind a sleep. The key state is
// the server's keyboard state (Shift, Control, Mod1 as Alt, Mod4 as the
// Windows key, Lock and Num Lock) and its pointer buttons; the layout is the
// server's keymap, read when the connection opens.
//
// Threads: as MessageQueue and WindowSystem; open, close and synthesizeKey on
// the GUI thread.

#include "platform/window/backend.h"
#include "platform/window/message_queue_core.h"
#include "platform/x11/xkb_keymap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::x11 {

class X11Backend final : public platform::window::Backend, private platform::window::MessageQueueCore,
                         private platform::window::KeyState {
public:
    X11Backend();
    ~X11Backend() override;

    // Connects to a display (null: the DISPLAY variable). False, with the
    // reason in error(), when the display cannot be opened, lacks the
    // keyboard extension, or the queue's event descriptor cannot be made.
    bool open(const char* displayName);
    void close();
    bool isOpen() const noexcept;
    const std::string& error() const noexcept { return error_; }

    platform::window::MessageQueue& messages() override { return *this; }
    platform::window::WindowSystem& windows() override { return *this; }
    platform::window::KeyState& keyState() override { return *this; }
    const platform::window::KeyboardLayout* keyboardLayout() const override { return keymap_.get(); }

    // The shared queue, for its counters.
    platform::window::MessageQueueCore& queue() noexcept { return *this; }

    // Presses or releases the key that types a keysym ("Control_L") through
    // the server's test extension, and waits until the server has taken it.
    // For automated runs; false when the keysym has no key or the extension
    // is missing.
    bool synthesizeKey(const char* keysymName, bool press);

private:
    void readInput() override;
    void waitForEvents(int wakeFd, int64_t timeoutMicros) override;
    std::uint16_t getKeyState(std::uint32_t virtualKey) override;
    std::uint16_t getAsyncKeyState(std::uint32_t virtualKey) override;

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<XkbKeymap> keymap_;
    std::string error_;
};

} // namespace platform::x11
