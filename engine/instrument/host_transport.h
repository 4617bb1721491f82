#pragma once
// The host transport record the engine keeps for the script language and the
// instrument's processing: whether it holds a measurement, two position marks
// and the count accumulated between them; and the interval reader that turns
// the record into a rate per beat.
//
// Threads: written and read on the audio thread.

#include "varave/abcore/transport.h"

#include <cstdint>

struct BHostTransport {
    // Set once the two marks and the count hold a measurement.
    uint8_t valid = 0;
    // Position marks: beats, ticks 0 .. 239,999 and the song position in
    // quarter notes carried along.
    QV::AB::BeatTickTime first;
    QV::AB::BeatTickTime second;
    // Accumulated between the two marks.
    uint32_t count = 0;
};

// What readTransportInterval hands out: the two marks, the count and the
// count per beat between the marks (0 when they give no interval).
struct BTransportInterval {
    QV::AB::BeatTickTime first;
    QV::AB::BeatTickTime second;
    uint32_t count = 0;
    double rate = 0.0;
};

// False, leaving `result` as it was, while `transport` holds no measurement.
// Otherwise copies the marks and the count; the rate is the count divided by
// the distance between the marks in beats when the count is not 0 and the
// second mark lies at or after the first (beats, then ticks), else 0.
bool readTransportInterval(const BHostTransport& transport, BTransportInterval& result) noexcept;
