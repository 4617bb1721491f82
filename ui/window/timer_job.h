#pragma once
// Long operations run in steps on the GUI thread's timer: one step per 40 ms
// tick, with progress reported to an indicator (the toolkit's progress
// dialog). An aggregated job runs its child jobs one after the other under
// one timer and one indicator.
//
// Threads: GUI thread only.

#include "ui/window/timer_manager.h"

#include "varave/gp/async_events.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::UIA {

// Receives a timer job's progress.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    // The job was scheduled.
    virtual void started() = 0;
    // The job's progress as text (UTF-8).
    virtual void progressText(const std::string& text) = 0;
    // A progress fraction from 0 to 1, for jobs that report one themselves;
    // the layer never calls it.
    virtual void progressFraction(double fraction) = 0;
    // The job ended.
    virtual void finished() = 0;
    // False holds the job back for this tick.
    virtual bool mayContinue() = 0;
};

class TimerJob : public EventTarget {
public:
    static constexpr int32_t kStepInterval = 40;
    static constexpr int32_t kPriority = -10;

    // `indicator` may be null. A job made with noOwnTimer never schedules or
    // cancels a timer and never tells its indicator anything (the children of
    // an aggregated job).
    explicit TimerJob(ProgressIndicator* indicator = nullptr, bool noOwnTimer = false) noexcept;
    // Cancels a scheduled run and reports it stopped.
    ~TimerJob() override;
    TimerJob(const TimerJob&) = delete;
    TimerJob& operator=(const TimerJob&) = delete;

    // Runs one step on each tick (event 2) unless a step is running or the
    // indicator says no; answers false for every event.
    bool handleEvent(int32_t code, intptr_t data) override;

    // Schedules the job: a run in progress is finished first (its indicator
    // told and forgotten), progress is reported, a 40 ms timer of priority
    // -10 started and the indicator told. Answers true; overrides answer
    // false when there is nothing to do.
    virtual bool start();
    // Reports progress once per run.
    virtual void ensureProgress();
    // Reports the job's progress to the indicator.
    virtual void reportProgress() = 0;
    // One unit of work; true while work remains.
    virtual bool step() = 0;
    // The job stopped: tells the indicator and forgets it (not for children).
    virtual void stopped();

    bool isScheduled() const noexcept { return node_ != nullptr; }
    ProgressIndicator* indicator() const noexcept { return indicator_; }
    bool noOwnTimer() const noexcept { return noOwnTimer_; }

protected:
    // The shared start steps; `restart` is what start runs.
    bool restart();
    // Cancels the timer and reports the job stopped (not for children).
    void finish();

private:
    friend class AggregatedTimerJob;

    ProgressIndicator* indicator_;
    TimerNode* node_ = nullptr;
    bool inStep_ = false;
    bool noOwnTimer_;
    bool progressReported_ = false;
};

class AggregatedTimerJob : public TimerJob {
public:
    explicit AggregatedTimerJob(ProgressIndicator* indicator = nullptr) noexcept : TimerJob(indicator, false) {}
    // Deletes the children it owns.
    ~AggregatedTimerJob() override;

    // Appends a child; it takes the aggregate's indicator and gives up its own
    // timer. Null is ignored.
    void addJob(TimerJob* job, bool owned);

    // False without children or when every child refuses to start; otherwise
    // the first child that starts becomes the current one and the aggregate
    // is scheduled.
    bool start() override;
    void ensureProgress() override;
    void reportProgress() override;
    // The current child's step; when it ends, the next child that starts
    // takes over, and after the last one the aggregate ends.
    bool step() override;

    std::size_t jobCount() const noexcept { return jobs_.size(); }
    // The position of the current child; jobCount() at the end.
    std::size_t currentIndex() const noexcept { return current_; }

private:
    struct Entry {
        TimerJob* job;
        bool owned;
    };
    std::vector<Entry> jobs_;
    std::size_t current_ = 0;
};

} // namespace QV::UIA
