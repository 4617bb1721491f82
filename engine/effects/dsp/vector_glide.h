#pragma once
// The coefficient glide of the effects that move N four-lane vectors of
// coefficients linearly to new targets: the amplifier models (N = 3, 6 or
// 7), the twang amplifier (2), the overdrive (1) and the tape core's ramps.
//
// The owner writes targets and calls start() when they change; step() runs
// once per 32-frame boundary and starts or ends the glide; between
// boundaries the owner adds the increments (advance()) once per frame or
// per oversampled step. A glide lasts `length` boundaries; the increments
// are (target - current) × factor, factor being 1 / (steps per boundary ×
// length), so the glide lands exactly on the targets.
//
// States: 1 targets changed, 2 glide started, 3 gliding, 4 glide just
// ended, 0 idle.
//
// Threads: plain values, owned by one effect; parameters are written
// between blocks (engine job), the steps run on the render thread. Nothing
// allocates.

#include <cstdint>

namespace QV::DSP {

template <int32_t N> struct VectorGlide {
    static_assert(N >= 1);
    static constexpr int32_t kVectors = N;
    static constexpr int32_t kLanes = 4;
    // Lanes whose squared increment is below this take their target at
    // once.
    static constexpr double kTinyIncrement = 1e-15;

    enum State : int32_t { kIdle = 0, kTargetsChanged = 1, kStarted = 2, kGliding = 3, kEnded = 4 };

    struct alignas(16) Vector {
        float lane[kLanes] = {};
    };

    // Marks the targets changed; the next step() starts the glide.
    void start() noexcept
    {
        startPending = 1;
        state = kTargetsChanged;
    }

    // Sets the glide length in boundaries (at least 1) and the increment
    // factor for `stepsPerBoundary` additions per boundary.
    void setLength(int32_t boundaries, int32_t stepsPerBoundary) noexcept
    {
        length = boundaries < 1 ? 1 : boundaries;
        factor = 1.0f / static_cast<float>(stepsPerBoundary * length);
    }

    // One 32-frame boundary.
    void step() noexcept
    {
        if (startPending) {
            startPending = 0;
            state = kStarted;
            double moving = 0.0;
            for (int32_t v = 0; v < N; ++v)
                for (int32_t l = 0; l < kLanes; ++l) {
                    float& inc = increment[v].lane[l];
                    inc = (target[v].lane[l] - current[v].lane[l]) * factor;
                    const double squared = static_cast<double>(inc) * static_cast<double>(inc);
                    if (squared < kTinyIncrement) {
                        inc = 0.0f;
                        current[v].lane[l] = target[v].lane[l];
                    } else {
                        moving += squared;
                    }
                }
            if (moving > 0.0) {
                countdown = length;
                gliding = 1;
            } else {
                state = kEnded;
            }
            return;
        }
        if (countdown > 0 && --countdown == 0) {
            for (int32_t v = 0; v < N; ++v) {
                current[v] = target[v];
                increment[v] = Vector();
            }
            gliding = 0;
            state = kEnded;
            return;
        }
        if (state == kEnded)
            state = kIdle;
        else if (state == kStarted)
            state = kGliding;
    }

    // One frame (or oversampled step) of the glide.
    void advance() noexcept
    {
        for (int32_t v = 0; v < N; ++v)
            for (int32_t l = 0; l < kLanes; ++l)
                current[v].lane[l] += increment[v].lane[l];
    }

    // Whether lane `index` (vector index / 4, lane index % 4) still moves.
    bool laneGliding(int32_t index) const noexcept
    {
        if (index < 0 || index >= N * kLanes)
            return false;
        return increment[index / kLanes].lane[index % kLanes] != 0.0f;
    }

    // Clears values, flags and state (the models' set-up).
    void clear() noexcept { *this = VectorGlide(); }

    Vector current[N];
    Vector increment[N];
    Vector target[N];
    uint8_t startPending = 0;
    uint8_t gliding = 0;
    int32_t countdown = 0;
    int32_t length = 1;
    float factor = 1.0f;
    int32_t state = kIdle;
};

} // namespace QV::DSP
