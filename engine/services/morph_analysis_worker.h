#pragma once
// The morph-analysis workers ("DyxAnalyzeAuxThread"): while the engine
// rebuilds its morph groups it starts a few of them over one job stack; each
// pops jobs until the stack is empty, analyses the job's sample with the
// worker's settings and pushes the job onto the done stack, which the
// rebuild collects. A worker lives for one rebuild.
//
// The analysis itself is the morph rebuild's, reached through
// BMorphAnalysis.
//
// Threads: built, started and joined by the rebuilding control thread; the
// body runs on its own thread. The stacks are lock-free and shared by every
// worker of the rebuild.

#include "varave/gp/atomic_stack.h"
#include "varave/gp/thread.h"

#include <cstdint>

class BEngine;
class BSample;

// One sample to analyse, with the rebuild's number for it.
struct BMorphAnalysisJob : QV::GP::Atomic::StackItemImpl<BMorphAnalysisJob> {
    BSample* sample = nullptr;
    int32_t number = 0;
};
using BMorphAnalysisStack = QV::GP::AtomicStack<BMorphAnalysisJob>;

// The analysis settings of a rebuild: a flag and four values.
struct BMorphAnalysisSettings {
    bool flag = false;
    float values[4] = {};
};

// The morph analysis of one sample (the rebuild's).
class BMorphAnalysis {
public:
    virtual void analyse(BEngine& engine, BSample& sample, const BMorphAnalysisSettings& settings,
                         int32_t jobNumber, const void* option) noexcept = 0;

protected:
    ~BMorphAnalysis() = default;
};

class DyxAnalyzeProcessThread final : public QV::GP::Thread {
public:
    DyxAnalyzeProcessThread(BEngine& engine, BMorphAnalysis& analysis, const BMorphAnalysisSettings& settings,
                            const void* option, BMorphAnalysisStack& jobs, BMorphAnalysisStack& done) noexcept;

    // Starts the worker as "DyxAnalyzeAuxThread"; false when no thread runs.
    bool start();
    // Pops and analyses jobs until the job stack is empty.
    void run() override;

private:
    BEngine& engine_;
    BMorphAnalysis& analysis_;
    BMorphAnalysisSettings settings_;
    const void* option_;
    BMorphAnalysisStack& jobs_;
    BMorphAnalysisStack& done_;
};
