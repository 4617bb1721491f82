/*
 * Stores what the setters are given, mostly in fields inherited from the master clock, and hands
 * it back through the getters. Blocks change nothing, so a host can be driven block by block while
 * tempo, position and play state stay as a test left them.
 */
#pragma once
// A master clock that keeps the state it is given and does nothing per
// block: the stand-in for the MIDI clock in host tests and benchmarks.

#include "varave/abcore/event_queue.h"
#include "varave/abcore/transport.h"

namespace zt {

class IdleClock : public QV::AB::MasterClock {
public:
    using MasterClock::MasterClock;
    void rateChanged() override { }
    void setTempo(float bpm) override { tempo = bpm; }
    void setTimeSignature(int n, int d) override
    {
        numerator = n;
        denominator = d;
    }
    float getTempo() const override { return tempo; }
    int getNumerator() const override { return numerator; }
    int getDenominator() const override { return denominator; }
    void play() override { playing = true; }
    // The argument is ignored: a stop of either kind clears the flag and leaves the position where
    // it was.
    void stop(bool) override { playing = false; }
    void setPosition(const QV::AB::BeatTickTime& at) override { position = at; }
    void setLoopEnabled(bool on) override { loopEnabled = on; }
    void setLoopStart(const QV::AB::BeatTickTime& at) override { loopStart = at; }
    void setLoopEnd(const QV::AB::BeatTickTime& at) override { loopEnd = at; }
    // The cast makes the stored mode unsigned, so a negative argument would wrap to a large
    // number.
    void setSyncMode(int m) override { mode = uint32_t(m); }
    void processBlock(QV::AB::EventList&, QV::AB::EventList&, QV::AB::EventList&, int32_t, uint32_t,
        uint64_t) override
    {
    }
    uint32_t getLatencyMs() const override { return latency; }
    void setLatencyMs(uint32_t ms) override { latency = ms; }
    double getLatencyFrames() const override { return 0.0; }
    double getTicksPerFrame() const override { return 0.0; }

    uint32_t latency = 0;
};

} // namespace zt
