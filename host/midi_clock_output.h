#pragma once
// What both master clocks send: MIDI timing clocks (0xF8) for the span of
// one block, with the loop wrap, and the short records of clock, song
// position and transport messages in an event list. Positions are counted
// in ticks (240,000 per beat; one MIDI clock is 10,000 ticks, one song
// position unit 60,000).
//
// Threads: audio thread; no allocation (records come from the list's pool,
// and a record the pool cannot give is counted as dropped).

#include "varave/abcore/event_queue.h"
#include "varave/abcore/transport.h"

#include <cstdint>

namespace QV::AB {

constexpr int64_t kTicksPerMidiClock = 10000;
constexpr int64_t kTicksPerSongPosition = 60000;

// One block's span of the transport.
struct MidiClockSpan {
    int64_t start = 0; // ticks
    int64_t end = 0; // ticks; clocks are made for boundaries before it
    double samplesPerBeat = 0.0;
    uint32_t frames = 0;
};

// How the clocks of a span are made.
struct MidiClockSwitches {
    // Records for the engine's list: only while playing and at or after 0,
    // each with its song position; otherwise plain clocks for every port.
    bool songPositions = false;
    bool playing = false;
    bool loopOn = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
};

// Adds one short record (kind 1, port -1 for every port) at `offset`; false,
// counting it in `dropped`, when the pool has none left.
bool addClockRecord(EventList& list, uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2,
    uint32_t extra, uint64_t& dropped) noexcept;

// A song position pointer (0xF2) for `position`: 14 bits of sixteenths in
// two 7-bit bytes (low first), the ticks below the sixteenth as the extra
// value; a negative position sends 0.
bool addSongPosition(EventList& list, uint32_t offset, const BeatTickTime& position, uint64_t& dropped) noexcept;

// The clocks of `span` into `list`. With the loop on, a span that starts
// inside the loop and crosses its end is cut there and its rest continues
// from the loop start (as often as it crosses again). Answers the loop
// length times the number of wraps, which the caller takes off its running
// position.
int64_t generateMidiClocks(
    EventList& list, const MidiClockSpan& span, const MidiClockSwitches& switches, uint64_t& dropped) noexcept;

} // namespace QV::AB
