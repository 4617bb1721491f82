#pragma once
// NetworkTimeline: the shared tempo and beat timeline the network clock
// follows. LinkTimeline (link_timeline.h) keeps it with peers on the local
// network; tests put a scripted timeline in its place.
//
// Threads: capture, commit, the session operations, peers and hostMicros
// run on the audio thread and never block or allocate; enable runs on the
// control thread.

#include <cstddef>
#include <cstdint>

namespace QV::AB {

class NetworkTimeline {
public:
    virtual ~NetworkTimeline() = default;

    // Takes the timeline's current state for this block; the operations
    // below read and change that copy until commit hands it back.
    virtual void capture() noexcept = 0;
    virtual void commit() noexcept = 0;
    // Beats per minute, within the timeline's own range.
    virtual double tempo() const noexcept = 0;
    virtual void setTempo(double bpm, int64_t atMicros) noexcept = 0;
    // The beat at host time `micros` (µs), phase-aligned to `quantum` beats.
    virtual double beatAtTime(int64_t micros, double quantum) const noexcept = 0;
    // Puts `beat` at `micros`; with peers the timeline keeps the phase of
    // `quantum` and the beat comes at the next time that phase allows.
    virtual void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept = 0;
    virtual std::size_t peers() const noexcept = 0;
    // The timeline's host clock, µs.
    virtual int64_t hostMicros() const noexcept = 0;
    // Joins (true) or leaves the network session.
    virtual void enable(bool on) = 0;
};

} // namespace QV::AB
