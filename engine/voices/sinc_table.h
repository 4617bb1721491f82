#pragma once
// SincTable: the interpolating reader's view of one windowed-sinc kernel
// (engine/dsp/interpolation_kernel.h): one wing sampled `oversampling()`
// times per input frame, with the slope to the next entry, so that the
// coefficient at table position x is values()[i] + (x - i) × slopes()[i]
// (i = floor(x)).
//
// The kernels are built once by the program's start; the interpolation
// quality of a group picks a pair: the first used when the voice's ratio is
// above 1 (its cutoff lower, to keep the widened impulse clear of
// aliasing), the second otherwise. Before the kernels are built (or after
// they are released) no quality has tables and voices read with Lagrange.
//
// Threads: read-only while the kernels exist; any thread.

#include <cstdint>

class InterpolationKernel;

struct SincTable {
    // Coefficient scratch a window computation needs: two wings of at most
    // kMaxWingTaps taps, plus the zero guards on either side.
    static constexpr int32_t kGuard = 5;
    static constexpr int32_t kMaxWingTaps = 256;
    static constexpr int32_t kScratchSize = 2 * kMaxWingTaps + 2 * kGuard + 8;

    const InterpolationKernel* kernel = nullptr;

    int32_t oversampling() const noexcept;
    int32_t length() const noexcept;
    const float* values() const noexcept;
    const float* slopes() const noexcept;

    // The coefficient at table position x (0 <= x < length()).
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
    //
    // The coefficients are scaled to sum to oversampling() / step: the
    // kernel's own sums stray from that by its pass-band ripple (up to
    // about 1e-3), so a constant would not keep its level; scaled, it keeps
    // it to rounding at every position and ratio.
    void computeWindow(float* scratch, float fraction, float step, int32_t& left, int32_t& right) const noexcept;
    // The smallest step whose wings fit the scratch.
    float smallestStep() const noexcept;
};

// The table pair of interpolation quality `quality` (0 normal: none, the
// Lagrange reader; 1 high: kernels C and D; 2 ultra: kernels A and B; other
// values as the nearest). None while the pair's kernels are not built.
void sincTablesForQuality(int32_t quality, const SincTable*& first, const SincTable*& second) noexcept;
