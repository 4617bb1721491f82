#pragma once
// The message queue, thread timers and window table every back end shares.
//
// A back end derives from it and adds its own input: readInput() moves what
// the native side has delivered into the input queue (pushInput), and
// waitForEvents() sleeps until the native side or a post needs the GUI
// thread. The defaults read nothing and sleep on the queue's own wake-up
// descriptor alone, which is all a headless back end needs.
//
// Threads: postMessage, wake and isWindow from any thread; the rest on the
// GUI thread (see MessageQueue and WindowSystem).

#include "platform/window/message_queue.h"
#include "platform/window/window_system.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace platform::window {

class MessageQueueCore : public MessageQueue, public WindowSystem {
public:
    MessageQueueCore();
    ~MessageQueueCore() override;
    MessageQueueCore(const MessageQueueCore&) = delete;
    MessageQueueCore& operator=(const MessageQueueCore&) = delete;

    // False when the wake-up descriptor could not be made; posts from other
    // threads then cannot end a wait.
    bool valid() const noexcept { return wakeFd_ >= 0; }

    // MessageQueue
    int getMessage(Message& message) override;
    bool postMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam) override;
    void postQuitMessage(int exitCode) override;
    void withdrawQuit() override;
    void translateMessage(const Message& message) override;
    std::intptr_t dispatchMessage(const Message& message) override;
    std::uintptr_t setTimer(std::uint32_t intervalMilliseconds, TimerProc proc) override;
    bool killTimer(std::uintptr_t timerId) override;
    void setWakeMessage(const Message& message) override;
    void wake() noexcept override;

    // WindowSystem
    WindowHandle createWindow(const WindowCreation& creation) override;
    bool destroyWindow(WindowHandle window) override;
    bool isWindow(WindowHandle window) const override;
    std::intptr_t sendMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
    std::intptr_t defWindowProc(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // GUI thread. Queues a message of input; handed out after posted ones.
    void pushInput(const Message& message);
    // Timers that run now, windows that exist.
    std::size_t timerCount() const noexcept { return timers_.size(); }
    std::size_t windowCount() const;
    // How often getMessage has gone to sleep: a test thread can wait until
    // the loop sleeps before it posts. Any thread.
    std::uint64_t sleepCount() const noexcept { return sleeps_.load(); }

protected:
    // Moves native input into the input queue. Called before the input queue
    // is read, on every pass of getMessage.
    virtual void readInput() {}
    // Sleeps until `wakeFd` is readable, the native side has something, or
    // `timeoutMicros` of the current clock have passed (negative: no limit).
    virtual void waitForEvents(int wakeFd, int64_t timeoutMicros);

private:
    struct Posted {
        Message message;
        bool isWake = false;
    };
    struct Timer {
        std::uintptr_t id = 0;
        int64_t intervalMicros = 0;
        int64_t deadline = 0;
        TimerProc proc = nullptr;
    };
    struct Window {
        WindowProc proc = nullptr;
        WindowHandle parent = kNoWindow;
        bool messageOnly = false;
        bool destroying = false;
    };

    void drainWakeFd() noexcept;
    bool takePosted(Message& message);
    bool takeDueTimer(Message& message, int64_t now);
    int64_t nextDeadline() const;
    WindowProc procOf(WindowHandle window) const;

    int wakeFd_ = -1;
    std::atomic<bool> wakePending_{false};
    Message wakeMessage_;
    bool wakeQueued_ = false;

    mutable std::mutex postedLock_;
    std::deque<Posted> posted_;
    std::deque<Message> input_;
    bool quitPending_ = false;
    int exitCode_ = 0;

    std::vector<Timer> timers_;
    std::uintptr_t lastTimerId_ = 0;

    mutable std::mutex windowsLock_;
    std::map<std::uintptr_t, Window> windows_;
    std::uintptr_t lastWindow_ = 0;

    std::atomic<std::uint64_t> sleeps_{0};
};

} // namespace platform::window
