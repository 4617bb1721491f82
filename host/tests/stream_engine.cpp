/*
 * Implements the engine whose audio callback logs time stamps, writes a test pattern and keeps
 * some input, together with helpers that look up threads by name. The audio thread publishes its
 * work by raising the period counter last, and the test thread polls that counter before it reads
 * the logs. Waiting is done by yielding in a loop with a 20 s limit.
 */
#include "stream_engine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zt {

void StreamEngine::processAudio(QV::QSA::AudioDevice* device, QV::AB::AudioBlock* input, int64_t inputTimeUs,
    QV::AB::AudioBlock* output, int64_t outputTimeUs) noexcept
{
    // The base call comes first because it fills the active outputs with a constant, which the
    // pattern then overwrites.
    RecordingEngine::processAudio(device, input, inputTimeUs, output, outputTimeUs);
    const uint64_t period = periods.load(std::memory_order_relaxed);
    if (pattern != nullptr) {
        for (uint32_t c = 0; c < output->channelCount && output->channels != nullptr; ++c) {
            if (output->isChannelSilent(c) || output->channels[c] == nullptr)
                continue;
            for (uint32_t f = 0; f < output->frames; ++f)
                output->channels[c][f] = pattern(period, c, f);
        }
    }
    const uint32_t kept = std::min<uint32_t>(input->frames, kKeptInputFrames);
    for (uint32_t c = 0; c < 2 && c < input->channelCount && input->channels != nullptr; ++c)
        if (input->channels[c] != nullptr)
            std::copy_n(input->channels[c], kept, keptInput[c].begin());
    keptInputFrames.store(input->channelCount > 0 ? kept : 0);
    // The logs have a fixed size, so later periods are still counted but leave no time stamps.
    if (period < kMaxPeriods) {
        outputTimeLog[period] = outputTimeUs;
        inputTimeLog[period] = inputTimeUs;
    }
    // Must stay the last step: the release pairs with the acquire in periodCount(), so a reader
    // that sees n + 1 periods also sees log entries 0 to n.
    periods.store(period + 1, std::memory_order_release);
}

bool StreamEngine::waitForPeriods(uint64_t count) const
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (periodCount() < count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<int64_t> StreamEngine::outputTimes() const
{
    // The counter is read once and capped at the log size: after 5000 periods the first 4096
    // entries are returned.
    const auto n = static_cast<std::ptrdiff_t>(std::min<uint64_t>(periodCount(), kMaxPeriods));
    return { outputTimeLog.begin(), outputTimeLog.begin() + n };
}

std::vector<int64_t> StreamEngine::inputTimes() const
{
    const auto n = static_cast<std::ptrdiff_t>(std::min<uint64_t>(periodCount(), kMaxPeriods));
    return { inputTimeLog.begin(), inputTimeLog.begin() + n };
}

} // namespace zt

namespace zt {

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // A thread may end between the listing and the open; its name then can't be read and is
        // skipped.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

} // namespace zt

namespace zt {

long threadsNamed(const std::string& name, long count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::vector<std::string> names = threadNames();
        const long seen = std::count(names.begin(), names.end(), name);
        // The match is exact, not "at least", so a count of 0 waits for threads to go away.
        if (seen == count || std::chrono::steady_clock::now() > limit)
            return seen;
        std::this_thread::yield();
    }
}

} // namespace zt
