#pragma once
// The fit of a tempo-synchronised preview: a sliced loop is played at the
// speed that makes it last a whole number of beats at the engine's tempo.
// Pure arithmetic, any thread.

#include <cstdint>

struct BPreviewLoopFit {
    // Source frames per output frame for the beat machine (0 .. 8).
    double speed = 0.0;
    // The whole beats the loop lasts at that speed (0 when the engine has
    // no tempo at all).
    int32_t beats = 0;
};

// The speed and beat count for a loop of `lengthMs` milliseconds holding
// `beatCount` beats, whose own tempo is `loopTempo` (0 or below: taken
// from the beat count and the length), played at `engineTempo` beats per
// minute. The beat count is halved when the loop's tempo is more than 1.5
// times the engine's and doubled when it is below two thirds of it; an
// engine tempo below 0.1 is computed as 120.
BPreviewLoopFit fitPreviewLoop(double lengthMs, int32_t beatCount, double loopTempo, double engineTempo) noexcept;
