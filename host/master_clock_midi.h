#pragma once
// MasterClockMidi: the host's master clock. It holds the transport (tempo,
// metre, play state, loop, song position) and advances it once per audio
// block in one of three modes:
//   0 internal: the transport runs from its own tempo;
//   1 MIDI clock slave: it follows timing clock (0xF8), song position
//     (0xF2), start (0xFA), continue (0xFB) and stop (0xFC) from the MIDI
//     inputs, measures the clock's tempo and jitter (TempoDetector) and
//     reports positions with the jitter taken out;
//   2 MIDI clock master: it sends clock, song position, continue and stop
//     to the MIDI outputs.
// In modes 0 and 2 the running position advances while stopped too, so that
// tempo-synced processing keeps its phase; a start resumes from where the
// transport stopped. A start or locate is aligned to the grid of MIDI
// clocks: it reaches its target when the running position crosses the next
// clock boundary.
//
// Threads: the requests (setTempo .. setSyncMode, setLatencyMs) come from
// the control thread and only store values and set bits of the pending
// word; processBlock runs on the audio thread, takes the word with one
// atomic exchange and applies the requests at the block's start. A request
// made twice before a block counts once, with its last values. No lock, no
// allocation on the audio thread.

#include "host/tempo_detector.h"

#include "varave/abcore/transport.h"

#include <atomic>
#include <cstdint>

namespace QV::AB {

class MasterClockMidi : public MasterClock {
public:
    // Bits of the pending word.
    enum Pending : uint32_t {
        kPendingTempo = 0x1,
        kPendingMetre = 0x2,
        kPendingPlay = 0x4,
        kPendingLoop = 0x8,
        kPendingLocate = 0x10,
    };
    // Bits of the host's option word this clock reads.
    static constexpr int32_t kTempoRecords = 0x4; // tempo and metre records to the engine
    static constexpr int32_t kClockRecords = 0x8; // clock and transport records to the engine

    // 4/4, mode 0, stopped at 0, the detector zeroed. `host` may be null
    // (the engine rate is then 44,100).
    MasterClockMidi(InterfaceBase* host, float tempo) noexcept;

    void rateChanged() override;
    void setTempo(float bpm) override;
    void setTimeSignature(int numerator, int denominator) override;
    float getTempo() const override;
    int getNumerator() const override;
    int getDenominator() const override;
    void play() override;
    // With rewind, also a locate to 0.
    void stop(bool rewind) override;
    void setPosition(const BeatTickTime& position) override;
    void setLoopEnabled(bool enabled) override;
    void setLoopStart(const BeatTickTime& position) override;
    void setLoopEnd(const BeatTickTime& position) override;
    // 0, 1 or 2; taken at the next block.
    void setSyncMode(int mode) override;
    void processBlock(EventList& clockInput, EventList& midiOutput, EventList& events, int32_t flags,
        uint32_t frames, uint64_t blockTimeMicroseconds) noexcept override;
    uint32_t getLatencyMs() const override { return delayMs.load(std::memory_order_relaxed); }
    void setLatencyMs(uint32_t milliseconds) override;
    double getLatencyFrames() const override { return delaySamples; }
    double getTicksPerFrame() const override { return ticksPerSample; }
    // The base's takeover, then the running position is this clock's last
    // block end (the pending locate moves it at the next block).
    void copyFrom(const MasterClock& other) override;

    // Whether an external MIDI clock arrives: in mode 1, a clock came within
    // the last half second of blocks. Any thread.
    bool externalClockPresent() const noexcept { return clockPresent.load(std::memory_order_relaxed); }

    // Diagnostics a test can read.
    const BeatTickTime& runningPosition() const noexcept { return running; }
    const TempoDetector& detector() const noexcept { return tempoDetector; }
    uint64_t droppedRecords() const noexcept { return dropped; }
    // The engine rate the clock computes with.
    uint32_t engineRate() const noexcept { return rate; }

private:
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    void request(uint32_t bit) noexcept { pending.fetch_or(bit, std::memory_order_release); }
    uint32_t engineFrames(uint32_t deviceFrames) const noexcept;
    void recomputeTicksPerSample() noexcept;
    void freeRunningAdvance() noexcept;
    // True when a timing clock arrived in the block.
    bool slaveStep(EventList& clockInput) noexcept;
    void startAtClock(uint32_t offset) noexcept;
    void resetDetector() noexcept;
    BeatTickTime clockPosition(uint32_t clocks) const noexcept;

    // The requested values, written by the control thread (positions in
    // ticks).
    std::atomic<float> requestedTempo;
    std::atomic<int32_t> requestedNumerator { 4 };
    std::atomic<int32_t> requestedDenominator { 4 };
    std::atomic<bool> requestedPlay { false };
    std::atomic<bool> requestedLoop { false };
    std::atomic<int64_t> requestedLocate { 0 };
    std::atomic<int64_t> requestedLoopStart { 0 };
    std::atomic<int64_t> requestedLoopEnd { 0 };
    std::atomic<uint32_t> requestedMode { 0 };
    std::atomic<uint32_t> pending { 0 };
    std::atomic<uint32_t> delayMs { 0 };

    // Audio-thread state.
    uint32_t rate = 44100;
    BeatTickTime running;
    BeatTickTime stopPosition;
    uint32_t clockCount = 0;
    double ticksPerSample = 0.0;
    double tickRemainder = 0.0;
    bool deferredMidiStart = false;
    bool deferredEngineStart = false;
    double delaySamples = 0.0;
    TempoDetector tempoDetector;
    uint32_t startIndex = kNoIndex;
    uint32_t stopIndex = kNoIndex;
    BeatTickTime pendingSongPosition;
    BeatTickTime blockStart; // the running position when the block began
    bool startedAtClock = false;
    uint64_t dropped = 0;
    // Engine frames since the last timing clock; none seen while zero clocks
    // arrived since entering mode 1.
    uint64_t framesSinceClock = 0;
    bool clockSeen = false;
    std::atomic<bool> clockPresent { false };
};

} // namespace QV::AB
