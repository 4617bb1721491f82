#pragma once
// The engine's DSP base alone, for tests and benchmarks of the per-thread
// render memory: no job queue (asking for it aborts), ready, no
// notifications. Needs the global pools.

#include "engine/model/dsp.h"

#include <cstdint>
#include <cstdlib>

namespace enginetest {

class TestDsp final : public BDsp {
public:
    explicit TestDsp(int32_t threads) : BDsp(threads) {}
    SyncJobExecutor& jobQueue() noexcept override { std::abort(); }
    bool isReady(bool) const noexcept override { return true; }
    void raiseNotification(int32_t) noexcept override {}
    double masterTuneValue() const noexcept override { return 1.0; }
    void clearScriptMessage() noexcept override {}
};

} // namespace enginetest
