#pragma once
// The spectrogram of the morph analysis: overlapping tapered frames of the
// prepared signal, each zero-padded to the transform size, kept as power
// spectra (|X[k]|^2, unscaled); the quiet frames are dropped and the rest
// averaged into one magnitude spectrum (the root of the mean power).
//
// Threads: analysis worker threads; the planner lock is held only while the
// plan is made and destroyed.

#include "engine/effects/morph/dyx_vector.h"

#include <cstdint>
#include <vector>

namespace QV::GP {
class CriticalSection;
}

class DyxSpectrogram {
public:
    // Frames of `window` samples (at most `fftSize`, at least 2) every
    // floor(window / 2) samples. Throws a standard exception on failure.
    DyxSpectrogram(const DyxVector& x, uint32_t window, uint32_t fftSize, QV::GP::CriticalSection& plannerLock);

    // Removes the frames whose energy is below `ratio` times the loudest
    // frame's; the rest keep their order.
    void gateFrames(double ratio);
    // Appends binCount values: sqrt of the mean power of each bin.
    void meanMagnitude(DyxVector& out) const;

    std::vector<DyxVector> frames;
    uint32_t fftSize = 0;
    uint32_t binCount = 0;
};
