/*
 * Runs the body of a morph-analysis worker, which moves jobs from one shared stack to another.
 */
#include "morph_analysis_worker.h"

DyxAnalyzeProcessThread::DyxAnalyzeProcessThread(BEngine& engine, BMorphAnalysis& analysis,
                                                 const BMorphAnalysisSettings& settings, const void* option,
                                                 BMorphAnalysisStack& jobs, BMorphAnalysisStack& done) noexcept
    : engine_(engine)
    , analysis_(analysis)
    , settings_(settings)
    , option_(option)
    , jobs_(jobs)
    , done_(done)
{
}

bool DyxAnalyzeProcessThread::start() { return startThread("DyxAnalyzeAuxThread", 0); }

void DyxAnalyzeProcessThread::run()
{
    while (BMorphAnalysisJob* job = jobs_.pop()) {
        if (job->sample)
            analysis_.analyse(engine_, *job->sample, settings_, job->number, option_);
        // A job without a sample skips the analysis but is still pushed, so whoever collects the
        // done stack gets back each job that was popped.
        done_.push(job);
    }
}
