#pragma once
// For tests of the database's jobs: an indicator that records what a job
// tells it, and a GUI loop that runs what the "bg jobs" thread posts.

#include "database/bg_jobs.h"

#include "engine/base/gui_calls.h"
#include "ui/window/timer_job.h"
#include "varave/gp/async_events.h"
#include "varave/gp/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dbtest {

class RecordingIndicator : public QV::UIA::ProgressIndicator {
public:
    void started() override { ++starts; }
    void progressText(const std::string& text) override { texts.push_back(text); }
    void progressFraction(double) override {}
    void finished() override { ++finishes; }
    bool mayContinue() override { return true; }

    int starts = 0;
    int finishes = 0;
    std::vector<std::string> texts;
};

// The GUI loop of these tests: every post wakes it, and it runs what was
// posted until the condition holds. The time limit only stops a hung test.
class GuiLoop {
public:
    GuiLoop()
    {
        wake().create();
        QV::UIA::startAsyncEvents();
        QV::UIA::pumpAsyncEvents();
        startGuiThreadQueue();
        QV::UIA::setAsyncEventWakeup(wakeUp);
    }
    ~GuiLoop()
    {
        QV::UIA::setAsyncEventWakeup(nullptr);
        QV::UIA::pumpAsyncEvents();
        stopGuiThreadQueue();
    }
    GuiLoop(const GuiLoop&) = delete;
    GuiLoop& operator=(const GuiLoop&) = delete;

    bool runUntil(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            QV::UIA::pumpAsyncEvents();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > limit)
                return false;
            wake().waitFor(100);
        }
    }
    // Runs what is posted until a job queued last on the thread has
    // finished and its batch report has come.
    void drain(QV::DB::SerialJobBGThread& thread)
    {
        std::atomic<bool> done{false};
        thread.push([&done] { done = true; });
        ASSERT_TRUE(runUntil([&] { return done.load(); }));
    }

private:
    static QV::GP::Event& wake()
    {
        static QV::GP::Event event;
        return event;
    }
    static void wakeUp() noexcept { wake().set(); }
};

} // namespace dbtest
