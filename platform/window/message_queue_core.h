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

#include "platform/window/back_buffer.h"
#include "platform/window/menu_tracker.h"
#include "platform/window/message_queue.h"
#include "platform/window/screen_info.h"
#include "platform/window/window_system.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::window {

// The key of a window in the model's tables.
inline std::uintptr_t windowKey(WindowHandle window) { return static_cast<std::uintptr_t>(window); }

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
    bool quitPending() const override { return quitPending_; }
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
    bool registerClass(const std::string& name, uint32_t classStyle) override;
    bool unregisterClass(const std::string& name) override;
    std::intptr_t getWindowLong(WindowHandle window, int32_t index) const override;
    std::intptr_t setWindowLong(WindowHandle window, int32_t index, std::intptr_t value) override;
    bool getWindowRect(WindowHandle window, Rect& rect) const override;
    bool getClientRect(WindowHandle window, Rect& rect) const override;
    bool clientToScreen(WindowHandle window, Point& point) const override;
    bool screenToClientPoint(WindowHandle window, Point& point) const override;
    bool adjustWindowRectEx(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle) const override;
    bool setWindowPos(WindowHandle window, bool insertAtTop, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t flags) override;
    bool getWindowPlacement(WindowHandle window, WindowPlacement& placement) const override;
    bool setWindowPlacement(WindowHandle window, const WindowPlacement& placement) override;
    bool showWindow(WindowHandle window, int32_t command) override;
    bool isWindowVisible(WindowHandle window) const override;
    bool isZoomed(WindowHandle window) const override;
    bool isIconic(WindowHandle window) const override;
    bool bringWindowToTop(WindowHandle window) override;
    WindowHandle previousWindow(WindowHandle window) const override;
    bool setWindowText(WindowHandle window, const std::string& text) override;
    std::string getWindowText(WindowHandle window) const override;
    bool setWindowIcon(WindowHandle window, const ArgbImage& icon) override;
    ArgbImage getWindowIcon(WindowHandle window) const override;
    bool setMenu(WindowHandle window, MenuHandle menu) override;
    MenuHandle getMenu(WindowHandle window) const override;
    MenuHandle getSystemMenu(WindowHandle window, bool revert) override;
    WindowHandle getParent(WindowHandle window) const override;
    WindowHandle setParent(WindowHandle window, WindowHandle parent) override;
    std::vector<WindowHandle> topLevelWindows() const override;
    bool enableWindow(WindowHandle window, bool enable) override;
    bool isWindowEnabled(WindowHandle window) const override;
    WindowHandle setFocus(WindowHandle window) override;
    WindowHandle getFocus() const override { return focus_; }
    WindowHandle setCapture(WindowHandle window) override;
    bool releaseCapture() override;
    WindowHandle getCapture() const override { return capture_; }
    CursorHandle setCursor(CursorHandle cursor) override;
    CursorHandle getCursor() const override { return cursor_; }
    bool setCursorPos(int32_t x, int32_t y) override;
    Point getCursorPos() const override { return cursorPos_; }
    Rect virtualScreen() const override;
    // The model has no device: raw motion is whatever input is pushed.
    bool setRawMouseTarget(WindowHandle window) override
    {
        rawMouseTarget_ = window;
        return true;
    }
    WindowHandle rawMouseTarget() const noexcept { return rawMouseTarget_; }
    bool invalidateRect(WindowHandle window, const Rect* rect) override;
    bool updateWindow(WindowHandle window) override;
    Rect beginPaint(WindowHandle window) override;
    Surface* windowSurface(WindowHandle window) override;
    void endPaint(WindowHandle window, const Rect& area) override;
    bool updateLayeredWindow(WindowHandle window, int32_t width, int32_t height, const std::uint32_t* pixels) override;
    std::intptr_t dialogBox(const DialogTemplate& dialog, WindowHandle owner, DialogProc proc,
                            std::intptr_t parameter) override;
    bool endDialog(WindowHandle dialog, std::intptr_t result) override;
    uint32_t dialogBaseUnits() const override { return 8u | (16u << 16); }

    // Where maximized windows go: the work areas of the screens. Without a
    // source (or when it lists none) a single 1920 x 1080 screen is assumed.
    void setScreenSource(ScreenInfo* screens) noexcept { screens_ = screens; }
    // The store menus live in (the back end's); without one no window has
    // a system menu and no menu can be tracked. Not owned.
    void setMenuStore(MenuStore* menus)
    {
        menus_ = menus;
        tracker_.setStore(menus);
    }

    // Menu tracking, the modal state a menu is in while open: started by
    // the keyboard (WM_SYSCOMMAND SC_KEYMENU: Alt+letter on the bar,
    // Alt+Space the system menu, F10 the bar) or by a back end that draws
    // menus. While it runs, key input goes to the tracker instead of the
    // windows; WM_INITMENUPOPUP is sent before each pop-up opens and the
    // chosen command is posted as WM_COMMAND (WM_SYSCOMMAND from the system
    // menu). GUI thread.
    bool trackMenuBar(WindowHandle window, int32_t item, bool open);
    // False (nothing opens) for a window without WS_SYSMENU.
    bool trackSystemMenu(WindowHandle window);
    void endMenuTracking();
    const MenuTracker& menuTracker() const noexcept { return tracker_; }
    MenuTracker& menuTracker() noexcept { return tracker_; }
    // The window whose menus are tracked; kNoWindow when none are.
    WindowHandle menuWindow() const noexcept { return tracker_.active() ? menuWindow_ : kNoWindow; }
    // The procedure a dialog's messages go to first (a DialogProc), 0 for
    // other windows.
    std::intptr_t dialogProcOf(WindowHandle window) const;
    // What endPaint has shown: how many frames, and the last one.
    struct PresentedFrame {
        WindowHandle window = kNoWindow;
        Rect area;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<std::uint32_t> pixels;
    };
    std::size_t presentedFrames() const noexcept { return presentedFrames_; }
    const PresentedFrame& lastFrame() const noexcept { return lastFrame_; }
    // How often registerClass has made a class.
    std::size_t classRegistrations() const noexcept { return classRegistrations_; }
    // The frame a window of that style has on each side (left, top, right,
    // bottom), menu bar and caption included: the headless metrics.
    static Rect frameOf(uint32_t style, bool hasMenu, uint32_t exStyle) noexcept;

    // GUI thread. Queues a message of input; handed out after posted ones.
    void pushInput(const Message& message);
    // Timers that run now, windows that exist.
    std::size_t timerCount() const noexcept { return timers_.size(); }
    std::size_t windowCount() const;
    // How often getMessage has gone to sleep: a test thread can wait until
    // the loop sleeps before it posts. Any thread.
    std::uint64_t sleepCount() const noexcept { return sleeps_.load(); }

protected:
    // For a modal loop of the back end's own (a drag), which keeps the
    // program's windows alive as the system's modal loops do: hands the
    // next paint or due timer to its procedure, false when neither waits.
    // Posted messages and input wait for the loop to end.
    bool dispatchPaintOrDueTimer();
    // Microseconds of the current clock until the next timer is due, 0
    // when one is due, -1 when no timer runs.
    int64_t microsToNextTimer() const;
    // Moves native input into the input queue. Called before the input queue
    // is read, on every pass of getMessage.
    virtual void readInput() {}
    // Sleeps until `wakeFd` is readable, the native side has something, or
    // `timeoutMicros` of the current clock have passed (negative: no limit).
    virtual void waitForEvents(int wakeFd, int64_t timeoutMicros);
    // Told which input message getMessage hands out (in the order of
    // pushInput), and null when it goes on to hand out something else: a
    // back end can answer key-state questions as of that input.
    virtual void inputTaken(const Message* message) { (void)message; }
    // Shows an area of a window's back buffer; the default records it as
    // the last frame.
    virtual void present(WindowHandle window, const Rect& area, const BackBuffer& buffer);
    // The frame of a window (kNoWindow: of a window about to be made with
    // that style), as frameOf measures it. A back end with a display answers
    // what its windows really get. Called with the window table locked: it
    // must not call back into the model.
    virtual Rect frameFor(WindowHandle window, uint32_t style, bool hasMenu, uint32_t exStyle) const noexcept
    {
        (void)window;
        return frameOf(style, hasMenu, exStyle);
    }
    // A modal dialog's window has been made from its template (before
    // WM_INITDIALOG), owned by `owner` (kNoWindow: none).
    virtual void dialogCreated(WindowHandle dialog, const WindowCreation& creation, WindowHandle owner)
    {
        (void)dialog, (void)creation, (void)owner;
    }
    // The tracked menus changed: a back end that draws menus shows them
    // anew (menuWindow() is kNoWindow once tracking has ended).
    virtual void menuTrackingChanged() {}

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
    enum class ShowState { Normal, Minimized, Maximized };
    struct Window {
        WindowProc proc = nullptr;
        WindowHandle parent = kNoWindow;
        bool messageOnly = false;
        bool destroying = false;
        std::string className;
        uint32_t style = 0;
        uint32_t exStyle = 0;
        Rect rect;   // outer rectangle: screen, or the parent's client area for children
        Rect normal; // the rectangle of the normal state
        Point minPosition{-1, -1};
        Point maxPosition{-1, -1};
        ShowState state = ShowState::Normal;
        bool restoreToMaximized = false;
        std::string text;
        std::shared_ptr<const ArgbImage> icon;
        MenuHandle menu = kNoMenu;
        std::intptr_t userData = 0;
        std::intptr_t dialogUser = 0;
        std::intptr_t dialogResult = 0;
        DialogProc dialogProc = nullptr;
        bool dialogEnded = false;
        std::intptr_t endResult = 0;
        Rect invalid;
        bool hasInvalid = false;
        std::uint64_t z = 0;
        std::shared_ptr<BackBuffer> buffer;
    };

    // Connects the tracker to the window it runs for.
    class TrackerHost final : public MenuTracker::Host {
    public:
        explicit TrackerHost(MessageQueueCore& queue) : queue_(queue) {}
        bool popupOpening(MenuHandle menu, int32_t index, bool system) override;
        void chosen(std::uint32_t id, bool system) override;
        void menusChanged() override { queue_.menuTrackingChanged(); }

    private:
        MessageQueueCore& queue_;
    };

    // The top-level window a child's keyboard menu goes to.
    WindowHandle topLevelOf(WindowHandle window) const;
    // SC_KEYMENU: a mnemonic opens the bar's menu, a space the system
    // menu, 0 (F10) highlights the bar's first item.
    void keyMenu(WindowHandle window, char32_t character);
    // Key input while a menu is tracked; true when it was taken.
    bool takeMenuInput(const Message& message);
    // Brings the standard system-menu items' states up to date.
    void refreshSystemMenu(WindowHandle window, MenuHandle menu);
    void drainWakeFd() noexcept;
    bool takePosted(Message& message);
    bool takeDueTimer(Message& message, int64_t now);
    int64_t nextDeadline() const;
    WindowProc procOf(WindowHandle window) const;
    WindowHandle createRecord(const WindowCreation& creation, DialogProc dialogProc);
    // A copy of the window's record; false when it does not exist.
    bool record(WindowHandle window, Window& out) const;
    Rect clientOf(WindowHandle handle, const Window& window) const noexcept;
    Point originOf(WindowHandle parent) const;
    Rect workAreaFor(const Rect& rect) const;
    // Moves the window into a state or rectangle and reports the new size.
    void applyRect(WindowHandle window, const Rect& rect, std::uintptr_t sizeKind, bool sizeChanged);
    bool takesInput(WindowHandle window) const;
    bool takePaint(Message& message);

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

    std::map<std::string, uint32_t> classes_;
    std::size_t classRegistrations_ = 0;
    std::uint64_t lastZ_ = 0;
    ScreenInfo* screens_ = nullptr;
    WindowHandle focus_ = kNoWindow;
    WindowHandle capture_ = kNoWindow;
    // The window the last key or mouse message went to: where the user works.
    WindowHandle lastInput_ = kNoWindow;
    CursorHandle cursor_ = kNoCursor;
    Point cursorPos_;
    WindowHandle rawMouseTarget_ = kNoWindow;
    std::size_t presentedFrames_ = 0;
    PresentedFrame lastFrame_;
    MenuStore* menus_ = nullptr;
    std::map<std::uintptr_t, MenuHandle> systemMenus_;
    TrackerHost trackerHost_{*this};
    MenuTracker tracker_{trackerHost_};
    WindowHandle menuWindow_ = kNoWindow;
};

} // namespace platform::window
