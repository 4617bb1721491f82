#include "ui/window/timer_job.h"

namespace QV::UIA {

TimerJob::TimerJob(ProgressIndicator* indicator, bool noOwnTimer) noexcept
    : indicator_(indicator), noOwnTimer_(noOwnTimer)
{
}

TimerJob::~TimerJob()
{
    if (node_) {
        cancelTimer(this, node_);
        node_ = nullptr;
        // A derived override is gone by now; the base behaviour stands in.
        TimerJob::stopped();
    }
}

bool TimerJob::start() { return restart(); }

bool TimerJob::restart()
{
    progressReported_ = false;
    if (noOwnTimer_)
        return true;
    if (node_) {
        cancelTimer(this, node_);
        node_ = nullptr;
        stopped();
    }
    reportProgress();
    node_ = startTimer(this, kStepInterval, kPriority);
    if (indicator_)
        indicator_->started();
    return true;
}

void TimerJob::ensureProgress()
{
    if (progressReported_)
        return;
    progressReported_ = true;
    reportProgress();
}

void TimerJob::stopped()
{
    if (noOwnTimer_)
        return;
    if (indicator_)
        indicator_->finished();
    indicator_ = nullptr;
}

void TimerJob::finish()
{
    if (noOwnTimer_ || !node_)
        return;
    cancelTimer(this, node_);
    node_ = nullptr;
    stopped();
}

bool TimerJob::handleEvent(int32_t code, intptr_t)
{
    if (code != kTimerTickEvent || inStep_)
        return false;
    if (indicator_ && !indicator_->mayContinue())
        return false;
    inStep_ = true;
    if (step())
        reportProgress();
    else
        finish();
    inStep_ = false;
    return false;
}

AggregatedTimerJob::~AggregatedTimerJob()
{
    for (const Entry& entry : jobs_) {
        if (entry.owned)
            delete entry.job;
    }
}

void AggregatedTimerJob::addJob(TimerJob* job, bool owned)
{
    if (!job)
        return;
    job->indicator_ = indicator();
    job->noOwnTimer_ = true;
    const bool atEnd = current_ == jobs_.size();
    jobs_.push_back({job, owned});
    if (atEnd)
        current_ = jobs_.size();
}

bool AggregatedTimerJob::start()
{
    if (jobs_.empty())
        return false;
    for (current_ = 0; current_ < jobs_.size(); ++current_) {
        if (jobs_[current_].job->start())
            break;
    }
    if (current_ == jobs_.size())
        return false;
    return restart();
}

void AggregatedTimerJob::ensureProgress()
{
    TimerJob::ensureProgress();
    for (std::size_t i = current_; i < jobs_.size(); ++i)
        jobs_[i].job->ensureProgress();
}

void AggregatedTimerJob::reportProgress()
{
    if (current_ < jobs_.size())
        jobs_[current_].job->reportProgress();
}

bool AggregatedTimerJob::step()
{
    if (current_ >= jobs_.size())
        return false;
    TimerJob* job = jobs_[current_].job;
    if (job->step())
        return true;
    job->stopped();
    for (++current_; current_ < jobs_.size(); ++current_) {
        if (jobs_[current_].job->start())
            break;
    }
    return true;
}

} // namespace QV::UIA
