/*
 * Drives timer jobs by hand and checks what they do against two text logs. CountingJob writes its
 * name to a shared string on a step and sends progress text to an Indicator, which joins what it
 * hears into its own log. A test starts a job, calls pass() to run one round of the application's
 * timer manager, then compares both logs, so the order of calls is checked as well as their
 * number. The aggregate tests put several such jobs behind one timer and one indicator.
 */
#include "window_test_support.h"

#include "ui/window/timer_job.h"

#include <string>

namespace uia_test {
namespace {

using QV::UIA::AggregatedTimerJob;
using QV::UIA::TimerJob;

class Indicator : public QV::UIA::ProgressIndicator {
public:
    void started() override { log += "started;"; }
    void progressText(const std::string& text) override { log += text + ";"; }
    void progressFraction(double) override {}
    void finished() override { log += "finished;"; }
    bool mayContinue() override { return allow; }

    std::string log;
    bool allow = true;
};

// A job of `steps` steps that logs each one.
class CountingJob : public TimerJob {
public:
    CountingJob(std::string name, int steps, std::string& log, QV::UIA::ProgressIndicator* indicator = nullptr)
        : TimerJob(indicator), name_(std::move(name)), left_(steps), log_(log)
    {
    }
    bool start() override { return refuse ? false : TimerJob::start(); }
    void reportProgress() override
    {
        if (indicator())
            indicator()->progressText(name_ + " " + std::to_string(left_));
    }
    bool step() override
    {
        // The log is written before onStep runs, so a step that re-enters the job through onStep
        // would show up as an extra letter.
        log_ += name_;
        if (onStep)
            onStep();
        // True asks for another step. A job of 3 steps answers true, true, false, and the false
        // ends the run in that same pass.
        return --left_ > 0;
    }

    bool refuse = false;
    std::function<void()> onStep;

private:
    std::string name_;
    int left_;
    std::string& log_;
};

class TimerJobTest : public WindowLayerTest {
protected:
    void pass() { application->timerManager().runRound(); }
};

TEST_F(TimerJobTest, AJobStepsOncePerTickAndReportsToItsIndicatorUntilItEnds)
{
    Indicator indicator;
    std::string steps;
    CountingJob job("a", 3, steps, &indicator);
    EXPECT_TRUE(job.start());
    EXPECT_TRUE(job.isScheduled());
    // Progress is reported before the start is announced. The last step reports none: left_ goes
    // 3, 2, 1 and the end comes at 0, so "a 0" is missing from the full log.
    EXPECT_EQ(indicator.log, "a 3;started;");
    pass();
    pass();
    pass();
    EXPECT_EQ(steps, "aaa");
    EXPECT_EQ(indicator.log, "a 3;started;a 2;a 1;finished;");
    EXPECT_FALSE(job.isScheduled());
    EXPECT_EQ(job.indicator(), nullptr);
    EXPECT_EQ(application->timerManager().firstNode(), nullptr);
}

TEST_F(TimerJobTest, AMayContinueNoKeepsTheJobScheduledWithoutSteps)
{
    Indicator indicator;
    indicator.allow = false;
    std::string steps;
    CountingJob job("a", 2, steps, &indicator);
    job.start();
    pass();
    pass();
    EXPECT_EQ(steps, "");
    EXPECT_TRUE(job.isScheduled());
    indicator.allow = true;
    pass();
    EXPECT_EQ(steps, "a");
}

TEST_F(TimerJobTest, ANestedTickWhileAStepRunsIsIgnored)
{
    std::string steps;
    CountingJob job("a", 5, steps);
    job.onStep = [&] {
        QV::UIA::TimerTick tick;
        // The tick is sent while step() is still on the stack. It must be refused, or the job
        // would call onStep again inside itself and use up its steps in one pass.
        EXPECT_FALSE(job.send(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick)));
    };
    job.start();
    pass();
    pass();
    EXPECT_EQ(steps, "aa");
}

TEST_F(TimerJobTest, AnAggregateWhoseChildrenAllRefuseDoesNotStart)
{
    Indicator indicator;
    std::string steps;
    AggregatedTimerJob aggregate(&indicator);
    EXPECT_FALSE(aggregate.start()); // no children at all
    auto* a = new CountingJob("a", 1, steps);
    auto* b = new CountingJob("b", 1, steps);
    // Both children refuse, so the aggregate has no job to run and fails as it did with no
    // children. The null child is not counted.
    a->refuse = b->refuse = true;
    aggregate.addJob(a, true);
    aggregate.addJob(b, true);
    aggregate.addJob(nullptr, true);
    EXPECT_EQ(aggregate.jobCount(), 2u);
    EXPECT_FALSE(aggregate.start());
    EXPECT_FALSE(aggregate.isScheduled());
    EXPECT_EQ(indicator.log, "");
}

TEST_F(TimerJobTest, AnAggregateRunsItsChildrenInTurnSkippingThoseThatRefuse)
{
    Indicator indicator;
    std::string steps;
    AggregatedTimerJob aggregate(&indicator);
    CountingJob a("a", 2, steps);
    CountingJob skipped("s", 1, steps);
    CountingJob c("c", 1, steps);
    skipped.refuse = true;
    aggregate.addJob(&a, false);
    aggregate.addJob(&skipped, false);
    aggregate.addJob(&c, false);
    EXPECT_TRUE(a.noOwnTimer());
    // Adding a child hands it the aggregate's indicator, though it was built without one. That is
    // how its progress text reaches the shared log.
    EXPECT_EQ(a.indicator(), &indicator);

    EXPECT_TRUE(aggregate.start());
    EXPECT_EQ(aggregate.currentIndex(), 0u);
    for (int i = 0; i < 4; ++i)
        pass();
    EXPECT_EQ(steps, "aac");
    EXPECT_FALSE(aggregate.isScheduled());
    // One start and one end for the whole run; children never tell it.
    EXPECT_EQ(indicator.log, "a 2;started;a 1;c 1;finished;");
}

TEST_F(TimerJobTest, StartingAScheduledJobAgainFinishesTheFirstRunAndForgetsTheIndicator)
{
    Indicator indicator;
    std::string steps;
    CountingJob job("a", 3, steps, &indicator);
    job.start();
    // The second start ends the first run, which tells the indicator and drops it. The new run is
    // therefore scheduled but silent: no second "a 3" or "started" follows.
    job.start();
    EXPECT_EQ(indicator.log, "a 3;started;finished;");
    EXPECT_EQ(job.indicator(), nullptr);
    EXPECT_TRUE(job.isScheduled());
}

} // namespace
} // namespace uia_test
