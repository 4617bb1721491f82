#pragma once
// The application object of the window layer: it owns the GUI thread's
// message loop, the menu bar handle, the accelerator table and the timer
// manager. The program derives its application from it; what start-up
// builds, what exit tears down and whether quitting is allowed live in the
// overrides.
//
// Quitting: the quit command (event 1200 with command 30002) first asks the
// application itself with the quit query (event 10002, data a byte preset to
// 1 that a receiver clears to refuse). When nobody refuses, the main window
// is closed and the quit flag set; the loop then posts a quit after every
// message it dispatches, so it ends once the queue is drained. A refusal
// keeps the program running: the main window stays, and a quit that
// requestQuit had already set in motion is taken back.
//
// Threads: GUI thread only.

#include "ui/window/accelerator_manager.h"
#include "ui/window/menu.h"
#include "ui/window/timer_manager.h"

#include "varave/gp/async_events.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::UIA {

class AppModule;
class CommandLineInfo;
class WindowBase;

inline constexpr int32_t kQuitQueryEvent = 10002;

// The text of a host kind: 1 "Standalone", 2 "VST", 5 "AU", 8 "AAX", any
// other "undefined".
const char* hostKindName(int32_t hostKind) noexcept;

class Application : public EventTarget {
public:
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Events reach the application on behalf of its main window.
    bool send(int32_t code, intptr_t data) override;
    // Handles the quit command (see above); false for every other event.
    bool handleEvent(int32_t code, intptr_t data) override;
    // Called when the application is registered; false makes the module
    // call onExit(false) at once. The layer's builds the screen list and
    // answers true.
    virtual bool onStart();
    // Called when the application is released, with the module's start
    // result. The layer's marks the screen list stale.
    virtual void onExit(bool startResult);
    // "Standalone".
    virtual const char* hostTypeName() const;
    // An event on behalf of a window: the layer passes it to handleEvent.
    virtual bool handleWindowEvent(int32_t code, intptr_t data, WindowBase* window);
    // Called by the toolkit's window frames each time they have drawn what
    // changed into a window (once per repaint tick); the layer's does
    // nothing.
    virtual void afterPaint(WindowBase* window);

    // The message loop: runs until the queue hands out its quit message, and
    // answers 0. Each posted application message (WM_USER to 0x7FFF) first
    // lets the timer manager catch up when the queue has held its timer back.
    int runLoop();
    // Sets the quit flag and posts the quit command to the main window. With
    // no main window to take it, the loop is told to end at once.
    void requestQuit();
    bool isQuitting() const noexcept { return quit_; }

    const std::string& getName() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    int32_t hostKind() const noexcept { return hostKind_; }
    void setHostKind(int32_t hostKind) noexcept { hostKind_ = hostKind; }
    WindowBase* getMainWindow() const noexcept { return mainWindow_; }
    void setMainWindow(WindowBase* window) noexcept { mainWindow_ = window; }
    AppModule* owningModule() const noexcept { return module_; }

    const HMenuBar& getMenuBar() const noexcept { return menuBar_; }
    // Takes a built menu bar and binds the accelerator code of every command
    // item to its command: breadth first from the bar, submenus after the
    // items of their menu, skipping items that start a new column and items
    // without a code; a later item with the same code wins.
    void setMenuBar(const HMenuBar& bar);
    AcceleratorManagerImpl& acceleratorManager() noexcept { return *accelerators_; }

    TimerManager& timerManager() noexcept { return timers_; }

    // Splits the process's command line (QV::UIA::setProcessArguments) and
    // feeds every argument after the program's name to the info's
    // parseParam; an argument starting with '-' is a switch without it.
    void parseCommandLine(CommandLineInfo& info) const;

private:
    friend class AppModule;

    AppModule* module_ = nullptr;
    std::string name_;
    int32_t hostKind_ = 0;
    WindowBase* mainWindow_ = nullptr;
    bool quit_ = false;
    HMenuBar menuBar_;
    std::unique_ptr<AcceleratorManagerImpl> accelerators_;
    TimerManager timers_;
};

// Runs the current application's loop; nothing without one.
void runMessageLoop();

} // namespace QV::UIA
