#pragma once
// SincTable: one wing of a windowed-sinc impulse, sampled `oversampling`
// times per input frame, with the slope to the next entry, so that the
// coefficient at table position x is values[i] + (x - i) × slopes[i]
// (i = floor(x)). The entries are normalised so that, for every phase, the
// coefficients of both wings together sum to 1: interpolation keeps levels
// exactly at table phases, and to rounding between them.
//
// The tables are built once, when the program loads; the interpolation
// quality of a group picks a pair: the first used when the voice's ratio is
// above 1 (its cutoff a little lower, to keep the widened impulse clear of
// aliasing), the second otherwise.
//
// Threads: read-only after load; any thread.

#include <cstdint>

struct SincTable {
    // Coefficient scratch a window computation needs: two wings of at most
    // kMaxWingTaps taps, plus the zero guards on either side.
    static constexpr int32_t kGuard = 5;
    static constexpr int32_t kMaxWingTaps = 256;
    static constexpr int32_t kScratchSize = 2 * kMaxWingTaps + 2 * kGuard + 8;

    int32_t oversampling = 0;
    int32_t length = 0;
    const float* values = nullptr;
    const float* slopes = nullptr;

    // The coefficient at table position x (0 <= x < length).
    float at(float x) const noexcept;
    // The coefficients for a position `fraction` past its whole frame, with
    // `step` table entries per input frame, into `scratch`
    // (kScratchSize floats): kGuard zeros, the left wing (positions
    // fraction × step, + step, ... below length) stored backwards, the
    // right wing ((1 - fraction) × step, ...), kGuard zeros. `left` receives
    // the left taps - 1 and `right` the right taps + 1: the coefficients
    // from scratch + kGuard belong to frames whole - left up to (not
    // including) whole + right. A step too small for the scratch is raised
    // until both wings fit.
    void computeWindow(float* scratch, float fraction, float step, int32_t& left, int32_t& right) const noexcept;
    // The smallest step whose wings fit the scratch.
    float smallestStep() const noexcept;
};

// The table pair of interpolation quality `quality` (0 normal: none, the
// Lagrange reader; 1 high; 2 ultra; other values as the nearest).
void sincTablesForQuality(int32_t quality, const SincTable*& first, const SincTable*& second) noexcept;
