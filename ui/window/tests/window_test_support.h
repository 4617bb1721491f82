#pragma once
// The window layer on the headless back end with a manual clock: every
// fixture initialises the layer, registers a recording application with its
// own module, and takes it all down again.

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/window_base.h"
#include "ui/window/window_layer.h"
#include "ui/window/window_platform.h"

#include "platform/headless/headless_backend.h"
#include "varave/gp/clock.h"
#include "varave/gp/error_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace uia_test {

namespace pw = platform::window;

class TestApplication : public QV::UIA::Application {
public:
    bool onStart() override { return startAnswer; }
    void onExit(bool startResult) override { exits.push_back(startResult); }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        if (code == QV::UIA::kQuitQueryEvent) {
            ++quitQueries;
            if (refuseQuits > 0) {
                --refuseQuits;
                *reinterpret_cast<uint8_t*>(data) = 0;
            }
            return true;
        }
        return Application::handleEvent(code, data);
    }

    bool startAnswer = true;
    int refuseQuits = 0;
    int quitQueries = 0;
    std::vector<bool> exits;
    std::vector<int32_t> codes; // every event, in order
};

class TestModule : public QV::UIA::AppModule {
public:
    bool start() override
    {
        ++starts;
        return onStartModule ? onStartModule() : startAnswer;
    }
    void exit(bool startResult) override
    {
        exitResults.push_back(startResult);
        if (hasApplication())
            deleteApplication();
    }

    bool startAnswer = true;
    std::function<bool()> onStartModule;
    int starts = 0;
    std::vector<bool> exitResults;
};

// A native window whose procedure runs a function per message id and counts
// every message it gets.
class ScriptedWindow {
public:
    explicit ScriptedWindow(pw::Backend& backend) : backend_(backend)
    {
        pw::WindowCreation creation;
        creation.proc = &ScriptedWindow::proc;
        handle_ = backend.windows().createWindow(creation);
        windows()[handle_] = this;
    }
    ~ScriptedWindow()
    {
        if (backend_.windows().isWindow(handle_))
            backend_.windows().destroyWindow(handle_);
        windows().erase(handle_);
    }

    pw::WindowHandle handle() const { return handle_; }
    int count(uint32_t id) const
    {
        auto it = counts.find(id);
        return it == counts.end() ? 0 : it->second;
    }

    std::map<uint32_t, std::function<intptr_t(uintptr_t, intptr_t)>> on;
    std::map<uint32_t, int> counts;

private:
    static std::map<pw::WindowHandle, ScriptedWindow*>& windows()
    {
        static std::map<pw::WindowHandle, ScriptedWindow*> all;
        return all;
    }
    static intptr_t proc(pw::WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam)
    {
        auto it = windows().find(window);
        if (it == windows().end())
            return 0;
        ScriptedWindow& self = *it->second;
        ++self.counts[id];
        auto handler = self.on.find(id);
        return handler == self.on.end() ? 0 : handler->second(wParam, lParam);
    }

    pw::Backend& backend_;
    pw::WindowHandle handle_;
};

// Keeps the ticks it gets: the clock time (ms) and the tick's data.
class TickRecorder : public QV::UIA::EventTarget {
public:
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        const auto* tick = reinterpret_cast<const QV::UIA::TimerTick*>(data);
        times.push_back(currentClock().nowMicros() / 1000);
        intervals.push_back(tick->interval);
        if (onTick)
            onTick(*tick);
        return true;
    }
    std::vector<int64_t> times;
    std::vector<int32_t> intervals;
    std::function<void(const QV::UIA::TimerTick&)> onTick;
};

// Runs the application's loop until `done` holds or `ticks` ticks of 40 ms
// have passed; true when `done` held. The loop stops once, on its own quit:
// a quit left in the queue by an earlier run does not end this one before
// its first tick.
inline bool pumpUntil(QV::UIA::Application& application, pw::Backend& backend, const std::function<bool()>& done,
                      std::size_t ticks = 100)
{
    TickRecorder stopper;
    bool held = false;
    bool stopping = false;
    stopper.onTick = [&](const QV::UIA::TimerTick&) {
        if (stopping)
            return;
        held = done();
        stopping = held || stopper.times.size() >= ticks;
        if (stopping)
            backend.messages().postQuitMessage(0);
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&stopper, 40);
    while (!stopping)
        application.runLoop();
    QV::UIA::cancelTimer(&stopper, node);
    return held;
}

// The layer brought up on a back end, with a recording application
// registered by its own module.
class LayerSession {
public:
    void start(pw::Backend& backend)
    {
        QV::GP::Assertion::setThrowing(true);
        QV::UIA::setWindowPlatform(&backend);
        ASSERT_TRUE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
        application = new TestApplication;
        ASSERT_TRUE(module.setApplication(application));
    }
    void stop()
    {
        if (module.hasApplication())
            module.deleteApplication();
        QV::UIA::shutdown();
        QV::UIA::setWindowPlatform(nullptr);
        QV::GP::Assertion::setThrowing(false);
    }

    TestModule module;
    TestApplication* application = nullptr;
};

class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.start(backend);
        application = session.application;
    }
    void TearDown() override { session.stop(); }

    // Runs the loop until a timer pass finds the clock at or past `ms`.
    void runUntil(int64_t ms)
    {
        TickRecorder stopper;
        stopper.onTick = [&](const QV::UIA::TimerTick&) {
            if (clock.nowMicros() >= ms * 1000)
                backend.messages().postQuitMessage(0);
        };
        QV::UIA::TimerNode* node = QV::UIA::startTimer(&stopper, 40, -1000);
        application->runLoop();
        QV::UIA::cancelTimer(&stopper, node);
    }

    BManualClock clock{0};
    ScopedClock installedClock{clock};
    platform::headless::HeadlessBackend backend;
    LayerSession session;
    TestModule& module = session.module;
    TestApplication* application = nullptr;
};

} // namespace uia_test
