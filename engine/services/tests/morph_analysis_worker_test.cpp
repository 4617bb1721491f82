// The morph-analysis workers: three "DyxAnalyzeAuxThread" workers over one
// job stack analyse every job exactly once, with the rebuild's settings and
// option, and hand every job (one without a sample too) to the done stack.
#include "engine/services/morph_analysis_worker.h"

#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Counts the analyses per job and the calls with wrong arguments. Several workers call it at once,
// so the counters are atomic. The vector gets its final size in the constructor, since atomics can
// be neither copied nor moved; expectedOption is a plain pointer and must be set before the
// workers start.
class RecordingAnalysis final : public BMorphAnalysis {
public:
    explicit RecordingAnalysis(size_t jobs) : counts(jobs) {}
    void analyse(BEngine&, BSample&, const BMorphAnalysisSettings& settings, int32_t jobNumber,
                 const void* option) noexcept override
    {
        counts[size_t(jobNumber)].fetch_add(1);
        // Mismatches are only counted here, on the worker's thread, and checked by the test once
        // the workers have ended.
        if (!settings.flag || settings.values[3] != 4.0f || option != expectedOption)
            wrongArguments.fetch_add(1);
    }
    std::vector<std::atomic<int32_t>> counts;
    std::atomic<int32_t> wrongArguments{0};
    const void* expectedOption = nullptr;
};

using MorphAnalysisWorkerTest = enginetest::OneEngineTest;

TEST_F(MorphAnalysisWorkerTest, WorkersAnalyseEveryJobOnceAndHandEachToTheDoneStack)
{
    constexpr int32_t kJobs = 300;
    BSample sample(BPath("/lib/morph.wav"), 0);
    // Sized once, before the first push: the stacks hold pointers to these elements, which a
    // growing vector would move.
    std::vector<BMorphAnalysisJob> jobs(kJobs);
    BMorphAnalysisStack pending, done;
    for (int32_t n = 0; n < kJobs; ++n) {
        jobs[size_t(n)].number = n;
        // Job 7 lost its sample: it is handed back unanalysed.
        jobs[size_t(n)].sample = n == 7 ? nullptr : &sample;
        pending.push(&jobs[size_t(n)]);
    }
    RecordingAnalysis analysis(kJobs);
    const int option = 42;
    analysis.expectedOption = &option;
    const BMorphAnalysisSettings settings{true, {1.0f, 2.0f, 3.0f, 4.0f}};

    std::vector<std::unique_ptr<DyxAnalyzeProcessThread>> workers;
    for (int32_t w = 0; w < 3; ++w) {
        // All jobs are on the stack before the first worker starts. The workers share both stacks,
        // so a job popped by two of them would show up in the counts.
        workers.push_back(std::make_unique<DyxAnalyzeProcessThread>(*engine, analysis, settings, &option, pending, done));
        ASSERT_TRUE(workers.back()->start());
        EXPECT_EQ(workers.back()->name, "DyxAnalyzeAuxThread");
    }
    // No stop is requested: the workers end by themselves when the work has run out, and after the
    // joins the test can read the results alone.
    for (auto& worker : workers)
        worker->handle.join();

    EXPECT_EQ(pending.pop(), nullptr);
    std::vector<int32_t> handedBack(kJobs, 0);
    // Counting by job number finds a lost job as 0 and one handed back twice as 2, which a mere
    // total could hide.
    while (BMorphAnalysisJob* job = done.pop())
        ++handedBack[size_t(job->number)];
    for (int32_t n = 0; n < kJobs; ++n) {
        EXPECT_EQ(handedBack[size_t(n)], 1) << n;
        EXPECT_EQ(analysis.counts[size_t(n)].load(), n == 7 ? 0 : 1) << n;
    }
    EXPECT_EQ(analysis.wrongArguments.load(), 0);
}

} // namespace
