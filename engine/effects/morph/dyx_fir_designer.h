#pragma once
// The two filters of the morph analysis: a target magnitude spectrum raised
// to a power becomes a linear-phase FIR filter by frequency sampling
// (inverse transform, centring, crop, Hamming window) and then the
// minimum-phase filter of the same magnitude through the real cepstrum.
//
// Threads: analysis worker threads; each call makes its own five plans,
// holding the planner lock only while they are made and destroyed.

#include "engine/effects/morph/dyx_vector.h"

#include <cstdint>

namespace QV::GP {
class CriticalSection;
}

struct DyxFirDesigner {
    uint32_t fftSize = 8192;
    uint32_t firLength = 1536; // even
    QV::GP::CriticalSection* plannerLock = nullptr;

    // The minimum-phase filter of `x`, of x's length (even).
    static void toMinimumPhase(const DyxFirDesigner& designer, const DyxVector& x, DyxVector& out);
};

// Targets below this are raised to the exponent as this, so that a target
// of 0 gives a large but finite inverse.
constexpr double kDyxTargetFloor = 1e-12;

// `target` has fftSize / 2 + 1 entries. linearPhase gets the windowed
// linear-phase filter, minimumPhase the result, firLength taps each. Throws a
// standard exception on failure.
void designMinimumPhaseFir(const DyxFirDesigner& designer, const DyxVector& target, DyxVector& linearPhase,
                           DyxVector& minimumPhase, int32_t exponent);

// The minimum-phase filter of a real cepstrum (even length).
void cepstrumToMinimumPhase(const DyxFirDesigner& designer, const DyxVector& cepstrum, DyxVector& out);
