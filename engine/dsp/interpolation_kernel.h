#pragma once
// InterpolationKernel: one wing of a Kaiser-windowed sinc impulse, sampled
// `phases` times per input frame, for the voices' windowed-sinc reader.
// Four process-wide kernels exist: A and B (25 taps) serve the "ultra"
// interpolation quality, C and D (9 taps) the "high" one; the first of each
// pair has the lower cutoff, for voices that play faster than the input
// rate.
//
// Each kernel holds three zero-filled float blocks: the impulse h
// (N + 4 × phases + 1 floats, h[0] .. h[N] set, N = phases × ((taps - 1) / 2)),
// its differences d (N + 4 × phases floats, d[i] = h[i + 1] - h[i] for
// i < N) and an interleaved table (2 × N + 8 × phases + 1 floats) whose
// first 2 × N hold h and d of the two halves side by side:
// [4i] = h[i], [4i + 1] = d[i], [4i + 2] = h[i + N/2], [4i + 3] = d[i + N/2].
// The zero tails let a reader run a few phases past the end.
//
// Threads: built and released by the program's start and stop on the GUI
// thread, before any engine exists and after the last is gone; read-only
// in between, so any thread may read a built kernel.

#include "engine/memory/heap_mem.h"

#include <cstdint>

class InterpolationKernel {
public:
    InterpolationKernel() = default;
    // The blocks go in the reverse of their order; a released kernel holds
    // none and frees nothing.
    ~InterpolationKernel() = default;
    InterpolationKernel(const InterpolationKernel&) = delete;
    InterpolationKernel& operator=(const InterpolationKernel&) = delete;

    // Allocates the three blocks and fills them (a kernel built before is
    // released first). False, holding nothing, when `taps` or `phases` is
    // below 1 or memory ran out.
    bool build(int32_t taps, int32_t phases, double cutoff, double beta);
    // Frees the blocks; the kernel is then as never built.
    void release() noexcept;

    bool isBuilt() const noexcept { return impulse_.isAllocated(); }
    int32_t phases() const noexcept { return phases_; }
    int32_t taps() const noexcept { return taps_; }
    int32_t halfLength() const noexcept { return halfLength_; }
    const float* impulse() const noexcept { return static_cast<const float*>(impulse_.data()); }
    const float* differences() const noexcept { return static_cast<const float*>(differences_.data()); }
    const float* interleaved() const noexcept { return static_cast<const float*>(interleaved_.data()); }
    // Floats in each block (0 while not built).
    std::uint32_t impulseSize() const noexcept { return impulse_.size() / sizeof(float); }
    std::uint32_t differencesSize() const noexcept { return differences_.size() / sizeof(float); }
    std::uint32_t interleavedSize() const noexcept { return interleaved_.size() / sizeof(float); }

private:
    int32_t phases_ = 0;
    int32_t taps_ = 0;
    int32_t halfLength_ = 0;
    BHeapMem impulse_;
    BHeapMem differences_;
    BHeapMem interleaved_;
};

// I0(x), the modified Bessel function of the first kind and order 0, by
// its power series 1 + Σ ((x / 2)^m / m!)^2, adding terms until the last
// one added is below 1e-21.
double besselI0Series(double x) noexcept;

// The parameters of one of the four kernels.
struct InterpolationKernelSpec {
    int32_t taps;
    int32_t phases;
    double cutoff;
    double window; // Kaiser β
};

// Kernels A to D, in that order.
inline constexpr InterpolationKernelSpec kInterpolationKernelSpecs[4] = {
    {25, 128, 0.9, 5.6}, {25, 128, 1.03, 9.0}, {9, 128, 0.82, 6.6}, {9, 128, 1.03, 9.0}};

extern InterpolationKernel gInterpolationKernelA;
extern InterpolationKernel gInterpolationKernelB;
extern InterpolationKernel gInterpolationKernelC;
extern InterpolationKernel gInterpolationKernelD;

// Kernel `index` (0 .. 3: A .. D); null for another index.
InterpolationKernel* interpolationKernel(int32_t index) noexcept;
// Builds the four from kInterpolationKernelSpecs; false when one failed.
bool buildInterpolationKernels();
void releaseInterpolationKernels() noexcept;
