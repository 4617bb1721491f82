#pragma once
// The morph response analysis: the harmonic spectral envelope of one channel
// of a sample region, turned into two 1,536-tap minimum-phase filters, the
// envelope filter and its inverse (the flattening filter). The morph effect
// blends the samples of a morph group through them.
//
// The pipeline: prepare the signal (a window of 32 periods of the root note,
// at most 8,192 samples; shorter regions are padded and tapered), build the
// spectrogram, drop the quiet frames, average, smooth in semitone bands,
// pick one peak per harmonic, join the peaks with PCHIP, normalise to the
// signal's power, and design the two filters (inverse first).
//
// Threads: re-entrant, for the analysis worker threads (never the audio
// thread: it allocates and plans transforms). Every caller that may run at
// the same time passes the same planner lock; it is held only while plans
// are made and destroyed.

#include "engine/effects/morph/dyx_vector.h"

#include <cstdint>
#include <vector>

namespace QV::GP {
class CriticalSection;
}

// The number of taps of each filter.
constexpr uint32_t kDyxFilterTaps = 1536;

struct DyxResponseAnalyzer {
    uint32_t periodsPerWindow = 32;
    double bandStepSemitones = 1.0; // > 0
    double gateRatio = 0.1;
    uint32_t fftSize = 8192;
    uint8_t rootNote = 60;
    uint32_t sampleRate = 44100;

    // The smoothed half spectrum S and the normalised target T (fftSize / 2
    // + 1 entries each). False when the region holds no energy, so that
    // there is no envelope to normalise (T is then left empty). Throws a
    // standard exception on failure, also for samples that are not finite.
    bool analyze(const DyxVector& signal, DyxVector& smoothed, DyxVector& target,
                 QV::GP::CriticalSection& plannerLock) const;
    // The window length W; `out` (empty on entry) gets the signal, padded
    // to W and tapered when it is shorter than W.
    uint32_t prepareSignal(const DyxVector& signal, DyxVector& out) const;
    // T = M * g, with g matching the power of S / M to the mean power P. M
    // is floored at 1e-12 of its largest entry (which is above 0).
    void normalizeEnvelope(const DyxVector& smoothed, const DyxVector& envelope, double meanPower,
                           DyxVector& target) const;
    // Appends the lower edges, centres and upper edges (Hz) of the bands
    // around the harmonics of the root note.
    void harmonicBands(std::vector<DyxVector>& bands) const;
    // PCHIP through the breakpoints (x normalised frequency from 0 to 0.5)
    // at fftSize / 2 + 1 evenly spaced frequencies. Breakpoints at one
    // frequency merge (keeping the larger magnitude); falling ones are
    // dropped.
    void interpolateEnvelope(const DyxVector& x, const DyxVector& y, DyxVector& out) const;
};

// The edges, in bins, of the semitone bands of the smoothing.
DyxVector semitoneBandEdges(const DyxResponseAnalyzer& analyzer);
// Smooths the full magnitude spectrum F (fftSize entries) in place: band
// means of the power, joined by linear ramps.
void smoothSemitoneBands(const DyxResponseAnalyzer& analyzer, DyxVector& spectrum);
// Appends the breakpoints (normalised frequencies, magnitudes) of the
// harmonic peaks of the smoothed full spectrum F.
void pickHarmonicPeaks(const DyxResponseAnalyzer& analyzer, const DyxVector& spectrum,
                       std::vector<DyxVector>& breakpoints);
// The PCHIP derivatives at the n breakpoints (del: the n - 1 slopes).
void pchipSlopes(const DyxResponseAnalyzer& analyzer, const DyxVector& x, const DyxVector& y,
                 const DyxVector& del, DyxVector& out);

// Analyses one channel of `frames` samples with the root note's low 8 bits
// at `sampleRate` Hz and a smoothing band of `bandWidth` semitones, and
// writes 1,536 taps each to `inverse` and `envelope`. Answers 0 on success,
// -1 when the analysis failed (out of memory, samples that are not finite
// numbers, a window under two samples), -2 for invalid arguments; only 0
// writes the outputs. A region without energy answers 0 with the identity
// filter (a single tap 1) in both.
int32_t DyxAnalyzeResponses(const float* samples, int32_t frames, int32_t rootNote, uint32_t sampleRate,
                            float* inverse, float* envelope, QV::GP::CriticalSection* plannerLock,
                            double bandWidth);
