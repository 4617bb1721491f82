#pragma once
// An engine for the shared-mode device tests: it records the time stamps of
// every period, fills each active output channel from a pattern the test
// chooses, keeps the first frames of two input channels, and lets a test
// wait (with a safety limit) until a number of periods have run. Nothing
// here allocates on the audio thread.

#include "test_devices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zt {

class StreamEngine : public RecordingEngine {
public:
    // The value of output channel `channel` at `frame` of period `period`
    // (from 0, counted over the engine's life).
    using Pattern = float (*)(uint64_t period, uint32_t channel, uint32_t frame);
    static constexpr size_t kMaxPeriods = 4096;
    static constexpr size_t kKeptInputFrames = 512;

    void processAudio(QV::QSA::AudioDevice* device, QV::AB::AudioBlock* input, int64_t inputTimeUs,
        QV::AB::AudioBlock* output, int64_t outputTimeUs) noexcept override;

    // Waits until at least `count` periods ran; false after 20 s (a hung
    // service thread), so a broken device fails instead of blocking CI.
    bool waitForPeriods(uint64_t count) const;
    uint64_t periodCount() const noexcept { return periods.load(std::memory_order_acquire); }
    // Recorded times of the first periods (up to kMaxPeriods).
    std::vector<int64_t> outputTimes() const;
    std::vector<int64_t> inputTimes() const;

    Pattern pattern = nullptr;
    // The first frames of input channels 0 and 1 in the last period.
    std::array<std::array<float, kKeptInputFrames>, 2> keptInput {};
    std::atomic<uint32_t> keptInputFrames { 0 };

private:
    std::array<int64_t, kMaxPeriods> outputTimeLog {};
    std::array<int64_t, kMaxPeriods> inputTimeLog {};
    std::atomic<uint64_t> periods { 0 };
};

} // namespace zt

namespace zt {

// The names of this process's threads as the system shows them (cut to 15
// bytes), from /proc/self/task/*/comm.
std::vector<std::string> threadNames();
// How many threads are named `name`, once that is `count` (a new thread
// names itself after it started); the last count seen after 20 s.
long threadsNamed(const std::string& name, long count);

} // namespace zt
