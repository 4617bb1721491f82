#pragma once
// The headless window back end: no display, nothing shown. Screens,
// clipboard and drags are scripted (headless_services.h). The GUI thread's
// queue waits on the injectable clock, so with a manual clock installed the
// loop's timers fire at once and exactly on their deadlines. Tests script
// the input (pushInput) and the key state, and may give the back end a
// keyboard layout; without one, keys type no characters.
//
// Threads: as MessageQueue and WindowSystem; the scripting calls on the GUI
// thread.

#include "platform/headless/headless_services.h"
#include "platform/window/backend.h"
#include "platform/window/message_queue_core.h"

#include <array>
#include <cstdint>

namespace platform::headless {

class HeadlessBackend final : public platform::window::Backend, private platform::window::KeyState {
public:
    HeadlessBackend()
    {
        queue_.setScreenSource(&screens_);
        queue_.setMenuStore(&menus());
    }

    platform::window::MessageQueue& messages() override { return queue_; }
    platform::window::WindowSystem& windows() override { return queue_; }
    platform::window::KeyState& keyState() override { return *this; }
    const platform::window::KeyboardLayout* keyboardLayout() const override { return layout_; }
    platform::window::ScreenInfo& screens() override { return screens_; }
    platform::window::CursorService& cursors() override { return cursors_; }
    platform::window::Clipboard& clipboard() override { return clipboard_; }
    platform::window::DragDrop& dragDrop() override { return dragDrop_; }

    // The scripted services.
    HeadlessScreens& headlessScreens() noexcept { return screens_; }
    HeadlessCursors& headlessCursors() noexcept { return cursors_; }
    HeadlessClipboard& headlessClipboard() noexcept { return clipboard_; }
    HeadlessDragDrop& headlessDragDrop() noexcept { return dragDrop_; }

    // The queue itself, for its counters and for input.
    platform::window::MessageQueueCore& queue() noexcept { return queue_; }

    // The layout keys type in; null for none. Not owned.
    void setKeyboardLayout(const platform::window::KeyboardLayout* layout) noexcept { layout_ = layout; }
    // Holds or lets go of a key or pointer button (VK_LBUTTON ...); the
    // generic VK_SHIFT, VK_CONTROL and VK_MENU are held by name, not by side.
    void setKeyHeld(std::uint32_t virtualKey, bool held) noexcept;
    // Switches a lock key (VK_CAPITAL, VK_NUMLOCK) on or off.
    void setKeyToggled(std::uint32_t virtualKey, bool on) noexcept;
    // Lets go of every key and switches every lock off.
    void releaseAllKeys() noexcept { keys_.fill(0); }

private:
    std::uint16_t getKeyState(std::uint32_t virtualKey) override;
    std::uint16_t getAsyncKeyState(std::uint32_t virtualKey) override;
    void setBits(std::uint32_t virtualKey, std::uint16_t bits, bool on) noexcept;

    platform::window::MessageQueueCore queue_;
    const platform::window::KeyboardLayout* layout_ = nullptr;
    std::array<std::uint16_t, 256> keys_{};
    HeadlessScreens screens_;
    HeadlessCursors cursors_;
    HeadlessClipboard clipboard_;
    HeadlessDragDrop dragDrop_;
};

} // namespace platform::headless
