/*
 * Reads a signal at fractional positions with a four-point cubic, and moves the play position
 * after each output. The four public resamplers pick a step functor and hand it to a mono or a
 * four-channel template, which takes its positions from advance() in both its forms. The position
 * and the remaining count are the caller's variables, updated in place, so a later call resumes
 * where this one stopped. The last function skips ahead by arithmetic alone and touches no audio.
 */
#include "engine/render/resample_kernels.h"
#include "engine/render/render_kernels.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <xmmintrin.h>

namespace {

inline float cubic(float ym1, float y0, float y1, float y2, float t) noexcept
{
    // At t = 0 the terms of ym1, y1 and y2 vanish and y0 comes back; at t = 0.5 the weights are
    // -0.0625, 0.5625, 0.5625, -0.0625.
    const float tp1 = t + 1.0f, tm1 = t - 1.0f, tm2 = t - 2.0f;
    return (y2 * tp1 * t * tm1 - ym1 * t * tm1 * tm2) * 0.16666667f + (y0 * tp1 * tm1 - y1 * tp1 * t) * tm2 * 0.5f;
}

// The same on four lanes, operation for operation.
inline __m128 cubic4(__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 tp1 = _mm_add_ps(t, one), tm1 = _mm_sub_ps(t, one), tm2 = _mm_sub_ps(t, two);
    // Products are grouped left to right, as the scalar expression evaluates. Float multiplication
    // is not associative, so another grouping could change the last bit and make the two forms
    // differ.
    const __m128 outer = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y2, tp1), t), tm1),
                                    _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(ym1, t), tm1), tm2));
    const __m128 inner = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(y0, tp1), tm1), _mm_mul_ps(_mm_mul_ps(y1, tp1), t));
    return _mm_add_ps(_mm_mul_ps(outer, _mm_set1_ps(0.16666667f)),
                      _mm_mul_ps(_mm_mul_ps(inner, tm2), _mm_set1_ps(0.5f)));
}

// One output's move: the fraction takes the step, its whole part moves the
// frame. A position that would leave the integer range stops at its end.
inline void advance(PlayPosition& s, float step) noexcept
{
    // Frame 10, fraction 0.75, step 1.5: f = 2.25, so frame 12, fraction 0.25. Floor also serves
    // negative steps: fraction 0.25, step -0.5 gives whole -1 and fraction 0.75.
    const float f = s.fraction + step;
    const float whole = std::floor(f);
    constexpr float kLimit = 1073741824.0f; // 2^30
    // Written negated so that NaN fails it too. Whatever fails, in either direction, lands on the
    // largest frame, which is below no `end`, so the kernel loops stop.
    if (!(whole > -kLimit && whole < kLimit)) {
        s.frame = std::numeric_limits<int32_t>::max();
        s.fraction = 0.0f;
        return;
    }
    // Summed in 64 bits because the 32-bit sum could overflow before the clamp sees it.
    const int64_t next = int64_t(s.frame) + int64_t(whole);
    s.frame = next > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                 : next < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                              : int32_t(next);
    s.fraction = f - whole;
}

struct ConstantStep {
    float step;
    float operator()(int32_t) const noexcept { return step; }
};

// Index i counts from the first output of the call, so `steps` needs an entry for each output
// wanted.
struct ModulatedStep {
    float step;
    const float* steps;
    float operator()(int32_t i) const noexcept { return step * steps[i]; }
};

// One mono output at the position `s`.
inline float monoAt(const float* input, const PlayPosition& s) noexcept
{
    const float* x = input + s.frame;
    return cubic(x[-1], x[0], x[1], x[2], s.fraction);
}

template <class Step>
int32_t monoKernel(const float* input, float* output, Step step, PlayPosition& state, int32_t end, int32_t& count,
                   bool vectorForm) noexcept
{
    int32_t produced = 0;
    // The output is read before the position moves, and step() gets the index before it is raised:
    // steps[i] leads from output i to output i + 1.
    const auto one = [&]() noexcept {
        output[produced] = monoAt(input, state);
        advance(state, step(produced));
        ++produced;
        --count;
    };
    if (vectorForm) {
        for (int32_t head = 0; head < 3 && count > 0 && state.frame < end && !aligned16(output + produced); ++head)
            one();
        while (count >= 4) {
            // at[0] to at[3] are the positions of the four outputs, at[4] the one after them. They
            // are copies, so leaving the loop below keeps `state` at the first unproduced output
            // for the scalar loop.
            PlayPosition at[5];
            at[0] = state;
            for (int32_t k = 0; k < 4; ++k) {
                at[k + 1] = at[k];
                advance(at[k + 1], step(produced + k));
            }
            // All four are tested, since a negative modulated step can bring a later position back
            // before `end`.
            if (!(at[0].frame < end && at[1].frame < end && at[2].frame < end && at[3].frame < end))
                break;
            const float* p[4] = {input + at[0].frame, input + at[1].frame, input + at[2].frame,
                                 input + at[3].frame};
            const __m128 ym1 = _mm_setr_ps(p[0][-1], p[1][-1], p[2][-1], p[3][-1]);
            const __m128 y0 = _mm_setr_ps(p[0][0], p[1][0], p[2][0], p[3][0]);
            const __m128 y1 = _mm_setr_ps(p[0][1], p[1][1], p[2][1], p[3][1]);
            const __m128 y2 = _mm_setr_ps(p[0][2], p[1][2], p[2][2], p[3][2]);
            const __m128 t = _mm_setr_ps(at[0].fraction, at[1].fraction, at[2].fraction, at[3].fraction);
            _mm_storeu_ps(output + produced, cubic4(ym1, y0, y1, y2, t));
            state = at[4];
            produced += 4;
            count -= 4;
        }
    }
    while (count > 0 && state.frame < end)
        one();
    return produced;
}

template <class Step>
int32_t fourChannelKernel(const float* input, float* output, Step step, PlayPosition& state, int32_t end,
                          int32_t& count, bool vectorForm) noexcept
{
    int32_t produced = 0;
    while (count > 0 && state.frame < end) {
        // Widened before the multiplication result is used as an offset: frame 600,000,000 times 4
        // exceeds 32 bits.
        const float* x = input + 4 * int64_t(state.frame);
        float* o = output + 4 * produced;
        // One frame fills a vector, so this form needs no lead-in or remainder, and the unaligned
        // loads accept any frame address.
        if (vectorForm) {
            _mm_storeu_ps(o, cubic4(_mm_loadu_ps(x - 4), _mm_loadu_ps(x), _mm_loadu_ps(x + 4), _mm_loadu_ps(x + 8),
                                    _mm_set1_ps(state.fraction)));
        } else {
            for (int32_t c = 0; c < 4; ++c)
                o[c] = cubic(x[c - 4], x[c], x[c + 4], x[c + 8], state.fraction);
        }
        advance(state, step(produced));
        ++produced;
        --count;
    }
    return produced;
}

} // namespace

int32_t resampleCubic(const float* input, float* output, float step, PlayPosition& state, int32_t end,
                      int32_t& count, bool vectorForm) noexcept
{
    return monoKernel(input, output, ConstantStep{step}, state, end, count, vectorForm);
}

int32_t resampleCubicModulated(const float* input, float* output, float step, const float* steps,
                               PlayPosition& state, int32_t end, int32_t& count, bool vectorForm) noexcept
{
    return monoKernel(input, output, ModulatedStep{step, steps}, state, end, count, vectorForm);
}

int32_t resampleCubic4(const float* input, float* output, float step, PlayPosition& state, int32_t end,
                       int32_t& count, bool vectorForm) noexcept
{
    return fourChannelKernel(input, output, ConstantStep{step}, state, end, count, vectorForm);
}

int32_t resampleCubic4Modulated(const float* input, float* output, float step, const float* steps,
                                PlayPosition& state, int32_t end, int32_t& count, bool vectorForm) noexcept
{
    return fourChannelKernel(input, output, ModulatedStep{step, steps}, state, end, count, vectorForm);
}

void advanceResamplePosition(float step, PlayPosition& state, int32_t end, int32_t& count) noexcept
{
    if (count <= 0)
        return;
    // Worked in double with one multiplication, so the result may differ slightly from a kernel's,
    // which rounds to float at each output.
    const double n = count;
    const double s = step;
    const double x = double(state.frame) + double(state.fraction);
    double consumed = n;
    // Position 10.5, step 1.5, count 8, end 20: 22.5 passes the end, 9.5 / 1.5 rounds up to 7,
    // count becomes 1 and the position 21.0.
    if (s > 0.0 && x + n * s >= double(end)) {
        consumed = std::ceil((double(end) - x) / s);
        // A position already at or past `end` gives zero or less and consumes nothing; the upper
        // bound catches a quotient rounded above n.
        consumed = consumed < 0.0 ? 0.0 : (consumed > n ? n : consumed);
    }
    count -= int32_t(consumed);
    if (!(s > 0.0))
        return;
    const double moved = x + consumed * s;
    const double whole = std::floor(moved);
    // Also true for NaN, which an infinite step yields as 0 times infinity. Only the upper side
    // needs a test, as the position never moves back here.
    if (!(whole < 2147483647.0)) {
        state.frame = std::numeric_limits<int32_t>::max();
        state.fraction = 0.0f;
        return;
    }
    state.frame = int32_t(whole);
    state.fraction = float(moved - whole);
}
