/*
 * Runs the GUI thread's loop: it collects posted messages, input, paints, a pending quit and
 * timers, and passes each message to a procedure. getMessage tries the sources in a fixed order on
 * every pass and sleeps only when all are empty, until the next timer deadline or a write to
 * wakeFd_. Other threads reach it through posted_, guarded by postedLock_, and through the
 * wakePending_ flag. The window records have a lock of their own, which is let go before a window
 * procedure is called, because procedures call back into this class. The rest covers destroying
 * windows and the default answers to messages.
 */
#include "platform/window/message_queue_core.h"

#include "platform/window/virtual_keys.h"

#include "varave/gp/clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace platform::window {

// Non-blocking, because drainWakeFd reads until a read fails and would otherwise hang on an empty
// counter. If creation fails the descriptor is negative, which each use tests for.
MessageQueueCore::MessageQueueCore() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MessageQueueCore::~MessageQueueCore()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

// One read takes the whole counter and resets it: after three writes of 1 it yields 3, and the
// next read fails and ends the loop.
void MessageQueueCore::drainWakeFd() noexcept
{
    if (wakeFd_ < 0)
        return;
    eventfd_t count = 0;
    while (::eventfd_read(wakeFd_, &count) == 0) {
    }
}

// Only raises a flag here; takePosted builds the message later on the GUI thread, which keeps the
// lock and the allocation out of this call.
void MessageQueueCore::wake() noexcept
{
    // Only the first wake before the GUI thread notices writes; the counter
    // it wrote is still unread until then.
    if (!wakePending_.exchange(true) && wakeFd_ >= 0)
        ::eventfd_write(wakeFd_, 1);
}

void MessageQueueCore::setWakeMessage(const Message& message) { wakeMessage_ = message; }

bool MessageQueueCore::postMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                   std::intptr_t lParam)
{
    if (window != kNoWindow && !isWindow(window))
        return false;
    {
        std::lock_guard guard(postedLock_);
        posted_.push_back({Message{window, id, wParam, lParam}, false});
    }
    // Written after the message is in the queue, so a thread woken by it finds the message there.
    if (wakeFd_ >= 0)
        ::eventfd_write(wakeFd_, 1);
    return true;
}

void MessageQueueCore::postQuitMessage(int exitCode)
{
    quitPending_ = true;
    exitCode_ = exitCode;
}

void MessageQueueCore::withdrawQuit() { quitPending_ = false; }

bool MessageQueueCore::takePosted(Message& message)
{
    std::lock_guard guard(postedLock_);
    // The flag is cleared even when a wake message is still queued, so further wakes merge into
    // that one. wakeQueued_ falls as the message is taken, before it is handled, so a wake during
    // its handling queues a new one.
    if (wakePending_.exchange(false) && !wakeQueued_) {
        posted_.push_back({wakeMessage_, true});
        wakeQueued_ = true;
    }
    if (posted_.empty())
        return false;
    message = posted_.front().message;
    if (posted_.front().isWake)
        wakeQueued_ = false;
    posted_.pop_front();
    return true;
}

// Picks the timer with the earliest deadline among those due; on a tie the one that comes first in
// timers_ wins.
bool MessageQueueCore::takeDueTimer(Message& message, int64_t now)
{
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->deadline <= now && (due == timers_.end() || it->deadline < due->deadline))
            due = it;
    }
    if (due == timers_.end())
        return false;
    // One message however late the queue is; the next one comes a whole
    // interval after this one, or after now when the queue fell behind.
    due->deadline += due->intervalMicros;
    // With a 10 ms interval and a deadline at 100 ms, a call at 104 ms sets the next one to 110. A
    // call at 135 ms finds 110 already past and sets 145, so the missed ticks are dropped.
    if (due->deadline <= now)
        due->deadline = now + due->intervalMicros;
    // The message carries the procedure itself, so one already taken still calls it even if
    // killTimer has removed the timer since.
    message = Message{kNoWindow, WM_TIMER, due->id, reinterpret_cast<std::intptr_t>(due->proc)};
    return true;
}

int64_t MessageQueueCore::nextDeadline() const
{
    int64_t next = INT64_MAX;
    for (const Timer& timer : timers_)
        next = std::min(next, timer.deadline);
    return next;
}

// Handles at most one message, a paint before a timer. Posted messages, input and a pending quit
// stay where they are.
bool MessageQueueCore::dispatchPaintOrDueTimer()
{
    Message message;
    if (!takePaint(message) && !takeDueTimer(message, currentClock().nowMicros()))
        return false;
    dispatchMessage(message);
    return true;
}

// Answers -1 when no timer runs and 0 when one is overdue, so a late timer is never mistaken for
// no timer.
int64_t MessageQueueCore::microsToNextTimer() const
{
    const int64_t next = nextDeadline();
    if (next == INT64_MAX)
        return -1;
    return std::max<int64_t>(next - currentClock().nowMicros(), 0);
}

int MessageQueueCore::getMessage(Message& message)
{
    inputTaken(nullptr);
    for (;;) {
        if (takePosted(message))
            return 1;
        readInput();
        if (!input_.empty()) {
            message = input_.front();
            input_.pop_front();
            inputTaken(&message);
            return 1;
        }
        if (takePaint(message))
            return 1;
        if (quitPending_) {
            quitPending_ = false;
            message = Message{kNoWindow, WM_QUIT, static_cast<std::uintptr_t>(exitCode_), 0};
            return 0;
        }
        // One reading of the clock serves both the check and the wait. No timer was due at `now`,
        // so next - now is above zero.
        const int64_t now = currentClock().nowMicros();
        if (takeDueTimer(message, now))
            return 1;
        const int64_t next = nextDeadline();
        sleeps_.fetch_add(1);
        // The reason for waking is not looked at; the next pass asks every source again. A count
        // left over from a message already taken costs just one extra pass.
        waitForEvents(wakeFd_, next == INT64_MAX ? -1 : next - now);
        // Emptied only after a sleep: whatever was posted before it is in the
        // queues the next pass reads, whatever comes later writes anew.
        drainWakeFd();
    }
}

void MessageQueueCore::waitForEvents(int wakeFd, int64_t timeoutMicros)
{
    pollfd fd{wakeFd, POLLIN, 0};
    currentClock().pollFor(&fd, wakeFd >= 0 ? 1 : 0, timeoutMicros);
}

void MessageQueueCore::pushInput(const Message& message) { input_.push_back(message); }

void MessageQueueCore::translateMessage(const Message&) {}

std::intptr_t MessageQueueCore::dispatchMessage(const Message& message)
{
    if (message.id == WM_TIMER && message.lParam != 0) {
        auto proc = reinterpret_cast<TimerProc>(message.lParam);
        // The time is cut to 32 bits, so it wraps to 0 after about 49.7 days.
        const int64_t ms = currentClock().nowMicros() / 1'000;
        proc(message.window, WM_TIMER, message.wParam, static_cast<std::uint32_t>(ms & 0xFFFFFFFF));
        return 0;
    }
    if (message.window == kNoWindow || takeMenuInput(message))
        return 0;
    const bool input = (message.id >= WM_KEYDOWN && message.id <= WM_SYSDEADCHAR) ||
                       (message.id >= WM_MOUSEMOVE && message.id <= WM_MOUSEWHEEL);
    // Only keys and pointer messages are held back from a window that takes no input; everything
    // else still reaches its procedure.
    if (input && !takesInput(message.window))
        return 0;
    if (input)
        lastInput_ = message.window;
    WindowProc proc = procOf(message.window);
    return proc ? proc(message.window, message.id, message.wParam, message.lParam) : 0;
}

std::uintptr_t MessageQueueCore::setTimer(std::uint32_t intervalMilliseconds, TimerProc proc)
{
    // Intervals above INT32_MAX would be negative as signed 32-bit numbers and are refused like 0.
    if (intervalMilliseconds == 0 || intervalMilliseconds > INT32_MAX || !proc)
        return 0;
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 microseconds, more than 32 bits
    // hold.
    const int64_t interval = int64_t(intervalMilliseconds) * 1'000;
    timers_.push_back({++lastTimerId_, interval, currentClock().nowMicros() + interval, proc});
    return lastTimerId_;
}

bool MessageQueueCore::killTimer(std::uintptr_t timerId)
{
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == timerId; });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

WindowProc MessageQueueCore::procOf(WindowHandle window) const
{
    std::lock_guard guard(windowsLock_);
    auto it = windows_.find(windowKey(window));
    return it == windows_.end() ? nullptr : it->second.proc;
}

WindowHandle MessageQueueCore::createWindow(const WindowCreation& creation)
{
    return createRecord(creation, nullptr);
}

// The order is WM_DESTROY to the window, then each child destroyed completely, then WM_NCDESTROY
// to the window. The record is erased last, so isWindow still finds the window during both
// messages.
bool MessageQueueCore::destroyWindow(WindowHandle window)
{
    WindowProc proc = nullptr;
    std::vector<WindowHandle> children;
    {
        std::lock_guard guard(windowsLock_);
        auto it = windows_.find(windowKey(window));
        if (it == windows_.end() || it->second.destroying)
            return false;
        // Makes a nested call for the same window, say from its WM_DESTROY handler, return false
        // instead of starting again.
        it->second.destroying = true;
        proc = it->second.proc;
        // The children are copied because the map can change once the lock is released and
        // procedures run.
        for (const auto& [handle, record] : windows_) {
            if (record.parent == window)
                children.push_back(WindowHandle{handle});
        }
    }
    proc(window, WM_DESTROY, 0, 0);
    for (WindowHandle child : children)
        destroyWindow(child);
    proc = procOf(window);
    if (proc)
        proc(window, WM_NCDESTROY, 0, 0);
    if (focus_ == window)
        focus_ = kNoWindow;
    if (capture_ == window)
        capture_ = kNoWindow;
    if (menuWindow_ == window) {
        // Ended while menuWindow_ still names the window, since end() calls the tracker's host.
        tracker_.end();
        menuWindow_ = kNoWindow;
    }
    if (auto it = systemMenus_.find(windowKey(window)); it != systemMenus_.end()) {
        if (menus_)
            menus_->destroyMenu(it->second);
        systemMenus_.erase(it);
    }
    std::lock_guard guard(windowsLock_);
    windows_.erase(windowKey(window));
    return true;
}

bool MessageQueueCore::isWindow(WindowHandle window) const
{
    std::lock_guard guard(windowsLock_);
    return windows_.count(windowKey(window)) != 0;
}

std::size_t MessageQueueCore::windowCount() const
{
    std::lock_guard guard(windowsLock_);
    return windows_.size();
}

// Calls the procedure directly, past the queue and past the menu and input checks of
// dispatchMessage.
std::intptr_t MessageQueueCore::sendMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                            std::intptr_t lParam)
{
    WindowProc proc = procOf(window);
    return proc ? proc(window, id, wParam, lParam) : 0;
}

std::intptr_t MessageQueueCore::defWindowProc(WindowHandle window, std::uint32_t id, std::uintptr_t wParam,
                                              std::intptr_t lParam)
{
    switch (id) {
    case WM_CLOSE:
        destroyWindow(window);
        break;
    case WM_PAINT:
        // A window that does not paint is validated, or its paint would
        // come back for ever ahead of every timer.
        beginPaint(window);
        break;
    case WM_SYSCHAR:
        // Alt with a character: the menu whose mnemonic it is, Alt+Space
        // the system menu; the top-level window handles it for its children.
        sendMessage(topLevelOf(window), WM_SYSCOMMAND, SC_KEYMENU, static_cast<std::intptr_t>(wParam));
        break;
    case WM_SYSKEYUP:
        if (wParam == VK_F10)
            sendMessage(topLevelOf(window), WM_SYSCOMMAND, SC_KEYMENU, 0);
        break;
    case WM_SYSCOMMAND:
        // The low four bits are ignored, so 0xF063 is handled as 0xF060.
        switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE instead of destroying at once, so the window's procedure can keep
        // the window open.
        case SC_CLOSE: sendMessage(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: showWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: showWindow(window, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: showWindow(window, SW_RESTORE); break;
        case SC_KEYMENU: keyMenu(window, static_cast<char32_t>(lParam)); break;
        default: break;
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace platform::window
