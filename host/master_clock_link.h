#pragma once
// MasterClockLink: the network clock. It takes tempo and beat phase from a
// timeline shared with peers on the local network (NetworkTimeline, on
// Ableton Link in the program) and maps the audio stream's sample count to
// host time with a filter over the last 512 (sample count, host time) pairs,
// so each block knows the host time at which it will be heard (plus the
// output latency). Modes 0 and 2 only: in mode 2 it also sends MIDI clock,
// song position, start, continue and stop from the timeline. The host makes
// it beside the MIDI clock; it becomes current only through the host's clock
// hand-over, which nothing in the program requests, and its timeline stays
// disabled (no peers, no traffic).
//
// Threads: tempo, metre, start, stop and locate requests go through the
// lock-free command queue from any thread (dropped and counted when its 128
// records are all waiting); the loop setters, mode and delay compensation
// are single stores; storeOutputLatency and clearHostTimeFilter may come
// from any thread and take effect at the next block; processBlock runs on
// the audio thread without locks or allocation.

#include "host/clock_command_queue.h"
#include "host/interface_qsa.h"
#include "host/network_timeline.h"

#include "varave/abcore/transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace QV::AB {

class MasterClockLink : public MasterClock, public NetworkClockLatency {
public:
    static constexpr uint32_t kFilterPoints = 512;

    // Throws std::bad_alloc when the queue cannot be made. `timeline` must
    // not be null.
    MasterClockLink(InterfaceBase* host, float tempo, std::unique_ptr<NetworkTimeline> timeline);

    void rateChanged() override { }
    void setTempo(float bpm) override;
    void setTimeSignature(int numerator, int denominator) override;
    float getTempo() const override { return tempo; }
    int getNumerator() const override { return numerator; }
    int getDenominator() const override { return denominator; }
    void play() override;
    void stop(bool rewind) override;
    void setPosition(const BeatTickTime& position) override;
    void setLoopEnabled(bool enabled) override { loopEnabled = enabled; }
    void setLoopStart(const BeatTickTime& position) override { loopStart = position; }
    void setLoopEnd(const BeatTickTime& position) override { loopEnd = position; }
    // 2 stays 2; anything else is 0.
    void setSyncMode(int mode) override;
    void processBlock(EventList& clockInput, EventList& midiOutput, EventList& events, int32_t flags,
        uint32_t frames, uint64_t blockTimeMicroseconds) noexcept override;
    uint32_t getLatencyMs() const override { return delayMs.load(std::memory_order_relaxed); }
    void setLatencyMs(uint32_t milliseconds) override { delayMs.store(milliseconds, std::memory_order_relaxed); }
    double getLatencyFrames() const override;
    double getTicksPerFrame() const override;
    // Clears the host-time filter, queues the other clock's metre, its block
    // start (as a locate) and its play state; takes its loop, mode (1 is 0)
    // and delay. The tempo stays the timeline's.
    void copyFrom(const MasterClock& other) override;

    // --- NetworkClockLatency ---
    void storeOutputLatency(int64_t microseconds) noexcept override;
    void clearHostTimeFilter() noexcept override;

    NetworkTimeline& timeline() noexcept { return *timeline_; }
    // Requests lost because all command records were waiting.
    uint64_t droppedRequests() const noexcept { return commands.droppedCount(); }
    uint64_t droppedRecords() const noexcept { return dropped; }
    // The host time (µs) the filter gave the last block, before latency.
    int64_t lastFilteredHostTime() const noexcept { return filteredHostTime; }
    bool startPending() const noexcept { return pendingStart; }
    double pendingStartBeat() const noexcept { return targetBeat; }

private:
    bool queue(ClockCommand* command) noexcept;
    int64_t filterHostTime(double sampleTime, int64_t hostNow) noexcept;
    double barLength() const noexcept;
    uint32_t rate() const noexcept;

    ClockCommandQueue commands;
    std::unique_ptr<NetworkTimeline> timeline_;
    std::atomic<int64_t> outputLatency { 0 };
    std::atomic<bool> filterClearRequested { false };
    std::atomic<uint32_t> delayMs { 0 };
    std::array<std::pair<double, double>, kFilterPoints> filterPoints {};
    uint32_t filterCount = 0;
    uint32_t filterIndex = 0;
    double sampleCount = 0.0;
    int64_t filteredHostTime = 0;
    bool pendingStart = false;
    bool pendingMidiStart = false;
    bool midiStartSent = false;
    double targetBeat = 0.0;
    BeatTickTime targetPosition;
    BeatTickTime clockOutput;
    double clockRemainder = 0.0;
    uint64_t dropped = 0;
};

} // namespace QV::AB
