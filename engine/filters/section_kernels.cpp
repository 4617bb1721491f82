#include "engine/filters/section_kernels.h"

#include "engine/filters/filter_design.h"
#include "engine/render/buffer_mixing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <xmmintrin.h>

namespace {

constexpr int32_t kSectionMaxChannels = 16;

// How the sections of a cascade are joined.
enum class SectionShape {
    series,          // one after the other, an optional clip after one of them
    seriesClipInput, // the same with the input clipped first
    parallel,        // side by side on the same input, summed
};

inline float clipSectionValue(float v, float factor) noexcept
{
    const float l = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    return (v - l) * factor + l;
}

template <int32_t S, SectionShape M>
void runSectionChannel(const BSectionCascade& k, const BSectionState* state, const float* in, float* out,
                       int32_t count, bool replace) noexcept
{
    float x1[S], x2[S], y1[S], y2[S];
    for (int32_t s = 0; s < S; ++s) {
        x1[s] = state[s].x[0];
        x2[s] = state[s].x[1];
        y1[s] = state[s].y[0];
        y2[s] = state[s].y[1];
    }
    // Copies, so that the stores into the output cannot make the
    // coefficients reload.
    float b0[S], b1[S], b2[S], a1[S], a2[S];
    for (int32_t s = 0; s < S; ++s) {
        b0[s] = k.sections[s]->b0;
        b1[s] = k.sections[s]->b1;
        b2[s] = k.sections[s]->b2;
        a1[s] = k.sections[s]->a1;
        a2[s] = k.sections[s]->a2;
    }
    const int32_t clipAfter = M == SectionShape::series ? k.clipAfter : -1;
    const float clipFactor = k.clipFactor;
    const float gain = k.gain;
    for (int32_t i = 0; i < count; ++i) {
        float v = in[i];
        if constexpr (M == SectionShape::seriesClipInput)
            v = clipSectionValue(v, clipFactor);
        const float x = v;
        float sum = 0.0f;
        for (int32_t s = 0; s < S; ++s) {
            const float input = M == SectionShape::parallel ? x : v;
            float y = b0[s] * input + b1[s] * x1[s] + b2[s] * x2[s] + a1[s] * y1[s] + a2[s] * y2[s] + kFilterStateBias;
            if (s == clipAfter)
                y = clipSectionValue(y, clipFactor);
            x2[s] = x1[s];
            x1[s] = input;
            y2[s] = y1[s];
            y1[s] = y;
            // The later section's value first: y2 + y1.
            sum = s == 0 ? y : y + sum;
            v = y;
        }
        const float r = (M == SectionShape::parallel ? sum : v) * gain;
        out[i] = replace ? r : out[i] + r;
    }
    for (int32_t s = 0; s < S; ++s) {
        state[s].x[0] = x1[s];
        state[s].x[1] = x2[s];
        state[s].y[0] = y1[s];
        state[s].y[1] = y2[s];
    }
}

bool sectionBufferAligned(const float* p) noexcept { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Up to four channels in the lanes of one vector; lanes without a channel
// run on zeros and are never stored.
template <int32_t S, SectionShape M>
void runSectionGroup(const BSectionCascade& k, const BSectionState* const* states, float* const* inputs,
                     float* const* outputs, int32_t lanes, int32_t start, int32_t count, bool replace) noexcept
{
    alignas(16) float lane[2][4];
    __m128 x1[S], x2[S], y1[S], y2[S];
    for (int32_t s = 0; s < S; ++s) {
        float a[4] = {}, b[4] = {}, c[4] = {}, d[4] = {};
        for (int32_t l = 0; l < lanes; ++l) {
            a[l] = states[l][s].x[0];
            b[l] = states[l][s].x[1];
            c[l] = states[l][s].y[0];
            d[l] = states[l][s].y[1];
        }
        x1[s] = _mm_loadu_ps(a);
        x2[s] = _mm_loadu_ps(b);
        y1[s] = _mm_loadu_ps(c);
        y2[s] = _mm_loadu_ps(d);
    }
    __m128 b0[S], b1[S], b2[S], a1[S], a2[S];
    for (int32_t s = 0; s < S; ++s) {
        b0[s] = _mm_set1_ps(k.sections[s]->b0);
        b1[s] = _mm_set1_ps(k.sections[s]->b1);
        b2[s] = _mm_set1_ps(k.sections[s]->b2);
        a1[s] = _mm_set1_ps(k.sections[s]->a1);
        a2[s] = _mm_set1_ps(k.sections[s]->a2);
    }
    const __m128 bias = _mm_set1_ps(kFilterStateBias);
    const __m128 gain = _mm_set1_ps(k.gain);
    const __m128 clip = _mm_set1_ps(k.clipFactor);
    const __m128 minus1 = _mm_set1_ps(-1.0f);
    const __m128 plus1 = _mm_set1_ps(1.0f);
    const int32_t clipAfter = M == SectionShape::series ? k.clipAfter : -1;

    // Constants first in the limits: a lane that is not a number stays one,
    // as in the one-channel form.
    const auto clipLanes = [&](__m128 y) noexcept {
        const __m128 l = _mm_min_ps(plus1, _mm_max_ps(minus1, y));
        return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(y, l), clip), l);
    };
    const auto step = [&](__m128 v) noexcept {
        if constexpr (M == SectionShape::seriesClipInput)
            v = clipLanes(v);
        const __m128 x = v;
        __m128 sum = _mm_setzero_ps();
        for (int32_t s = 0; s < S; ++s) {
            const __m128 input = M == SectionShape::parallel ? x : v;
            __m128 y = _mm_add_ps(_mm_mul_ps(b0[s], input), _mm_mul_ps(b1[s], x1[s]));
            y = _mm_add_ps(y, _mm_mul_ps(b2[s], x2[s]));
            y = _mm_add_ps(y, _mm_mul_ps(a1[s], y1[s]));
            y = _mm_add_ps(y, _mm_mul_ps(a2[s], y2[s]));
            y = _mm_add_ps(y, bias);
            if (s == clipAfter)
                y = clipLanes(y);
            x2[s] = x1[s];
            x1[s] = input;
            y2[s] = y1[s];
            y1[s] = y;
            sum = s == 0 ? y : _mm_add_ps(y, sum);
            v = y;
        }
        return _mm_mul_ps(M == SectionShape::parallel ? sum : v, gain);
    };

    bool aligned = true;
    for (int32_t l = 0; l < lanes; ++l)
        aligned = aligned && sectionBufferAligned(inputs[l] + start) && sectionBufferAligned(outputs[l] + start);

    int32_t i = 0;
    if (aligned) {
        for (; i + 4 <= count; i += 4) {
            __m128 f[4];
            for (int32_t l = 0; l < 4; ++l)
                f[l] = l < lanes ? _mm_load_ps(inputs[l] + start + i) : _mm_setzero_ps();
            // Channel-major to frame-major: f[j] becomes frame j of every lane.
            _MM_TRANSPOSE4_PS(f[0], f[1], f[2], f[3]);
            for (int32_t j = 0; j < 4; ++j)
                f[j] = step(f[j]);
            _MM_TRANSPOSE4_PS(f[0], f[1], f[2], f[3]);
            for (int32_t l = 0; l < lanes; ++l) {
                float* o = outputs[l] + start + i;
                _mm_store_ps(o, replace ? f[l] : _mm_add_ps(_mm_load_ps(o), f[l]));
            }
        }
    }
    for (; i < count; ++i) {
        for (int32_t l = 0; l < 4; ++l)
            lane[0][l] = l < lanes ? inputs[l][start + i] : 0.0f;
        _mm_store_ps(lane[1], step(_mm_load_ps(lane[0])));
        for (int32_t l = 0; l < lanes; ++l) {
            float& o = outputs[l][start + i];
            o = replace ? lane[1][l] : o + lane[1][l];
        }
    }

    for (int32_t s = 0; s < S; ++s) {
        float a[4], b[4], c[4], d[4];
        _mm_storeu_ps(a, x1[s]);
        _mm_storeu_ps(b, x2[s]);
        _mm_storeu_ps(c, y1[s]);
        _mm_storeu_ps(d, y2[s]);
        for (int32_t l = 0; l < lanes; ++l) {
            states[l][s].x[0] = a[l];
            states[l][s].x[1] = b[l];
            states[l][s].y[0] = c[l];
            states[l][s].y[1] = d[l];
        }
    }
}

template <int32_t S, SectionShape M>
void runSectionChannels(const BSectionCascade& k, const BSectionState (*states)[BSectionCascade::kMaxSections],
                        float* const* inputs, float* const* outputs, int32_t channels, int32_t start, int32_t count,
                        bool replace, bool vectorForm) noexcept
{
    if (!vectorForm) {
        for (int32_t c = 0; c < channels; ++c)
            if (inputs[c] && outputs[c])
                runSectionChannel<S, M>(k, states[c], inputs[c] + start, outputs[c] + start, count, replace);
        return;
    }
    // Groups of up to four channels that have both buffers. A group of one
    // runs in scalar registers: each frame waits on the frame before it
    // whatever the form, and the vector form's gathers, transposes and
    // scatters would only cost there.
    int32_t c = 0;
    while (c < channels) {
        float* in[4];
        float* out[4];
        const BSectionState* picked[4];
        int32_t lanes = 0;
        for (; c < channels && lanes < 4; ++c) {
            if (!inputs[c] || !outputs[c])
                continue;
            in[lanes] = inputs[c];
            out[lanes] = outputs[c];
            picked[lanes] = states[c];
            ++lanes;
        }
        if (lanes == 1)
            runSectionChannel<S, M>(k, picked[0], in[0] + start, out[0] + start, count, replace);
        else if (lanes > 0)
            runSectionGroup<S, M>(k, picked, in, out, lanes, start, count, replace);
    }
}

} // namespace

void runSectionCascade(const BSectionCascade& cascade, const BSectionState (*states)[BSectionCascade::kMaxSections],
                       float* const* inputs, float* const* outputs, int32_t channels, int32_t start, int32_t count,
                       bool replace, bool vectorForm) noexcept
{
    if (count < 1)
        return;
    channels = std::clamp(channels, 0, kSectionMaxChannels);
    constexpr SectionShape series = SectionShape::series;
    if (cascade.parallel) {
        if (cascade.count == 2)
            runSectionChannels<2, SectionShape::parallel>(cascade, states, inputs, outputs, channels, start, count,
                                                          replace, vectorForm);
        return;
    }
    if (cascade.clipInput) {
        if (cascade.count == 2)
            runSectionChannels<2, SectionShape::seriesClipInput>(cascade, states, inputs, outputs, channels, start,
                                                                 count, replace, vectorForm);
        return;
    }
    switch (cascade.count) {
    case 1:
        runSectionChannels<1, series>(cascade, states, inputs, outputs, channels, start, count, replace, vectorForm);
        break;
    case 2:
        runSectionChannels<2, series>(cascade, states, inputs, outputs, channels, start, count, replace, vectorForm);
        break;
    case 3:
        runSectionChannels<3, series>(cascade, states, inputs, outputs, channels, start, count, replace, vectorForm);
        break;
    default:
        break;
    }
}

void runSectionCascade(const BSectionCascade& cascade, const BSectionState (*states)[BSectionCascade::kMaxSections],
                       float* const* inputs, float* const* outputs, int32_t channels, int32_t start, int32_t count,
                       bool replace) noexcept
{
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace,
                      vectorPathsEnabled() && count >= kSectionVectorMinFrames);
}

void runParallelPairDouble(const BBiquadSection<double>* sections,
                           const BSectionState (*states)[BSectionCascade::kMaxSections], float* const* inputs,
                           float* const* outputs, int32_t channels, int32_t start, int32_t count,
                           bool replace) noexcept
{
    if (count < 1)
        return;
    const BBiquadSection<double> first = sections[0], second = sections[1];
    const double bias = double(kFilterStateBias);
    const auto step = [bias](const BBiquadSection<double>& k, float v, const BSectionState& st) noexcept {
        double y = k.b0 * double(v) + k.b1 * double(st.x[0]);
        y = y + k.b2 * double(st.x[1]);
        y = y + k.a1 * double(st.y[0]);
        y = y + k.a2 * double(st.y[1]);
        const float rounded = float(y + bias);
        st.x[1] = st.x[0];
        st.x[0] = v;
        st.y[1] = st.y[0];
        st.y[0] = rounded;
        return rounded;
    };
    channels = std::clamp(channels, 0, kSectionMaxChannels);
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        for (int32_t i = start; i < start + count; ++i) {
            const float x = in[i];
            const float y1 = step(first, x, states[c][0]);
            const float y2 = step(second, x, states[c][1]);
            const float r = y2 + y1;
            out[i] = replace ? r : out[i] + r;
        }
    }
}

namespace {

// Where adding the state bias leaves a value as it is: for |t| >= 2^-67 the
// bias (just below 2^-93) is less than half the spacing of the floats next
// to t on either side, so t + 1e-28 rounds back to t (a value that is not a
// number or infinite stays as it is too).
constexpr float kBiasInvisibleAbove = 0x1p-67f;
constexpr int32_t kSegmentChunk = 64;

// Frames 0 .. n - 1 of one run into `values`, the recursion exactly as
// runSectionCascade forms it.
inline void sectionChunkExact(const BBiquadSection<float>& k, const float* in, float* values, int32_t n, float& x1,
                              float& x2, float& y1, float& y2) noexcept
{
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[i];
        const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.a1 * y1 + k.a2 * y2 + kFilterStateBias;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        values[i] = y;
    }
}

// The same without the bias's add, which is the last step of the chain
// from one output to the next: 9 cycles a frame instead of 12. Where every
// value lies where the bias would not have changed it (biasLeftNoMark), the
// values and the state are those of the exact form, frame by frame the same
// operands; otherwise the caller runs the chunk again exactly.
inline void sectionChunkWithoutBias(const BBiquadSection<float>& k, const float* in, float* values, int32_t n,
                                    float& x1, float& x2, float& y1, float& y2) noexcept
{
    const float b0 = k.b0, b1 = k.b1, b2 = k.b2, a1 = k.a1, a2 = k.a2;
    int32_t i = 0;
    // Two frames a step, so that the state moves on without register copies.
    for (; i + 2 <= n; i += 2) {
        const float xa = in[i], xb = in[i + 1];
        const float ya = b0 * xa + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        const float yb = b0 * xb + b1 * xa + b2 * x1 + a1 * ya + a2 * y1;
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
        values[i] = ya;
        values[i + 1] = yb;
    }
    if (i < n) {
        const float x = in[i];
        const float y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        values[i] = y;
    }
}

// True when no value lies below 2^-67 in magnitude (a value that is not a
// number counts as above: the bias leaves it as it is).
inline bool biasLeftNoMark(const float* values, int32_t n) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(kBiasInvisibleAbove);
    __m128 below = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        below = _mm_or_ps(below, _mm_cmplt_ps(_mm_and_ps(_mm_load_ps(values + i), magnitude), limit));
    bool small = _mm_movemask_ps(below) != 0;
    for (; i < n; ++i)
        small = small || std::fabs(values[i]) < kBiasInvisibleAbove;
    return !small;
}

} // namespace

void runSectionSegments(const BSectionSegment* segments, int32_t segmentCount, const BSectionState& state,
                        const float* input, float* output, bool replace) noexcept
{
    float x1 = state.x[0], x2 = state.x[1], y1 = state.y[0], y2 = state.y[1];
    alignas(16) float values[kSegmentChunk];
    for (int32_t g = 0; g < segmentCount; ++g) {
        const BSectionSegment& run = segments[g];
        for (int32_t done = 0; done < run.count; done += kSegmentChunk) {
            const int32_t n = std::min(run.count - done, kSegmentChunk);
            const float* in = input + run.start + done;
            float* out = output + run.start + done;
            const float sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
            sectionChunkWithoutBias(run.section, in, values, n, x1, x2, y1, y2);
            if (!biasLeftNoMark(values, n)) {
                x1 = sx1;
                x2 = sx2;
                y1 = sy1;
                y2 = sy2;
                sectionChunkExact(run.section, in, values, n, x1, x2, y1, y2);
            }
            // The output factor of 1 leaves every value as it is (none is a
            // signalling NaN).
            int32_t i = 0;
            if (replace) {
                for (; i + 4 <= n; i += 4)
                    _mm_storeu_ps(out + i, _mm_load_ps(values + i));
                for (; i < n; ++i)
                    out[i] = values[i];
            } else {
                for (; i + 4 <= n; i += 4)
                    _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_load_ps(values + i)));
                for (; i < n; ++i)
                    out[i] = out[i] + values[i];
            }
        }
    }
    state.x[0] = x1;
    state.x[1] = x2;
    state.y[0] = y1;
    state.y[1] = y2;
}
