#include "engine/filters/section_kernels.h"

#include "engine/filters/filter_design.h"
#include "engine/render/buffer_mixing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <immintrin.h>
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
// The frames checked for the bias at a time: a chunk's set-up (the state
// kept for a second run, the lanes' values stored to their outputs) is
// spread over half a block, and a chunk that must run again exactly is
// rare (0.3 % of 64-frame chunks in the General MIDI file).
constexpr int32_t kSegmentChunk = 256;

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

// A chunk's values (16-byte aligned) into the output, replacing it or added
// to it. The output factor of 1 leaves every value as it is (none is a
// signalling NaN).
inline void storeChunk(const float* values, float* out, int32_t n, bool replace) noexcept
{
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
            storeChunk(values, out, n, replace);
        }
    }
    state.x[0] = x1;
    state.x[1] = x2;
    state.y[0] = y1;
    state.y[1] = y2;
}

namespace {

// Lanes of one vector; a call runs one or two vectors side by side (two
// chains of recursion in flight, so that each hides the other's latency).
constexpr int32_t kVectorLanes = 4;
constexpr int32_t kJobLanes = 2 * kVectorLanes;
static_assert(kJobLanes == kSectionJobLanes);

struct LaneState {
    __m128 x1, x2, y1, y2;
};

// G vectors of four channels' recursions, one channel per lane, the
// operations of sectionChunkExact (Bias) or sectionChunkWithoutBias in each
// lane in the same order. Frames off .. off + n - 1 of the chunk: lane l
// reads in[l][off ..] and values[l][off ..] receives its n values. Without
// the bias, least[v] keeps each lane's smallest magnitude so far (a value
// that is not a number leaves it as it is), for the check biasLeftNoMark
// makes.
template <int32_t G, bool Bias>
inline void sectionChunkLanes(const __m128 (*k)[5], const float* const* in, float (*values)[kSegmentChunk],
                              int32_t off, int32_t n, LaneState* state, __m128* least) noexcept
{
    const __m128 bias = _mm_set1_ps(kFilterStateBias);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // The magnitude first: minps answers its second operand where either
    // is not a number.
    const auto keepLeast = [&](int32_t v, __m128 y) noexcept {
        if constexpr (!Bias)
            least[v] = _mm_min_ps(_mm_and_ps(y, magnitude), least[v]);
    };
    const auto step = [&](int32_t v, __m128 x) noexcept {
        LaneState& s = state[v];
        __m128 y = _mm_add_ps(_mm_mul_ps(k[v][0], x), _mm_mul_ps(k[v][1], s.x1));
        y = _mm_add_ps(y, _mm_mul_ps(k[v][2], s.x2));
        y = _mm_add_ps(y, _mm_mul_ps(k[v][3], s.y1));
        y = _mm_add_ps(y, _mm_mul_ps(k[v][4], s.y2));
        if constexpr (Bias)
            y = _mm_add_ps(y, bias);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    };
    int32_t i = off;
    const int32_t last = off + n;
    for (; i + 4 <= last; i += 4) {
        __m128 f[G][4];
        for (int32_t v = 0; v < G; ++v) {
            for (int32_t l = 0; l < kVectorLanes; ++l)
                f[v][l] = _mm_loadu_ps(in[v * kVectorLanes + l] + i);
            // Lane-major to frame-major: f[v][j] becomes frame j of every lane.
            _MM_TRANSPOSE4_PS(f[v][0], f[v][1], f[v][2], f[v][3]);
        }
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t v = 0; v < G; ++v) {
                f[v][j] = step(v, f[v][j]);
                keepLeast(v, f[v][j]);
            }
        for (int32_t v = 0; v < G; ++v) {
            _MM_TRANSPOSE4_PS(f[v][0], f[v][1], f[v][2], f[v][3]);
            for (int32_t l = 0; l < kVectorLanes; ++l)
                _mm_storeu_ps(values[v * kVectorLanes + l] + i, f[v][l]);
        }
    }
    for (; i < last; ++i)
        for (int32_t v = 0; v < G; ++v) {
            const float* const* g = in + v * kVectorLanes;
            alignas(16) float out[kVectorLanes];
            const __m128 y = step(v, _mm_setr_ps(g[0][i], g[1][i], g[2][i], g[3][i]));
            keepLeast(v, y);
            _mm_store_ps(out, y);
            for (int32_t l = 0; l < kVectorLanes; ++l)
                values[v * kVectorLanes + l][i] = out[l];
        }
}

template <int32_t G>
void runJobLanes(const BSectionJob* const* jobs, int32_t lanes) noexcept
{
    // Lanes without a job run on zeros into values nobody reads; they take
    // no part in the bias check.
    alignas(16) static constexpr float kSilence[kSegmentChunk] = {};
    alignas(16) float values[G * kVectorLanes][kSegmentChunk];
    float st[4][G * kVectorLanes] = {};
    for (int32_t l = 0; l < lanes; ++l) {
        st[0][l] = jobs[l]->state.x[0];
        st[1][l] = jobs[l]->state.x[1];
        st[2][l] = jobs[l]->state.y[0];
        st[3][l] = jobs[l]->state.y[1];
    }
    LaneState state[G], saved[G];
    for (int32_t v = 0; v < G; ++v)
        state[v] = {_mm_loadu_ps(st[0] + 4 * v), _mm_loadu_ps(st[1] + 4 * v), _mm_loadu_ps(st[2] + 4 * v),
                    _mm_loadu_ps(st[3] + 4 * v)};
    // Each lane walks its own runs; a span ends where any lane's run ends,
    // so within it every lane keeps its coefficients. The spans of one chunk
    // run first without the bias, and the chunk again exactly when any
    // lane's values fall where the bias would show; the chunk's values are
    // then stored once. Where the chunks and spans end only decides which
    // form reaches the exact values, not the values.
    // Per lane: the run it plays and its last one (the lanes without a job
    // none), held as pointers so that a span's end asks no job record.
    const BSectionSegment* run[G * kVectorLanes] = {};
    const BSectionSegment* lastRun[G * kVectorLanes] = {};
    const BSectionSegment* chunkRun[G * kVectorLanes] = {};
    for (int32_t l = 0; l < lanes; ++l) {
        run[l] = jobs[l]->segments;
        lastRun[l] = jobs[l]->segments + (jobs[l]->segmentCount - 1);
    }
    const BSectionJob& lead = *jobs[0];
    const BSectionSegment& last = lead.segments[lead.segmentCount - 1];
    const int32_t end = last.start + last.count;
    int32_t at = lead.segments[0].start;
    // Per lane: where its run ends, and its run's coefficients (the lanes
    // without a job hold zeros).
    int32_t runEnd[G * kVectorLanes];
    float c[5][G * kVectorLanes] = {};
    const auto takeRun = [&](int32_t l) noexcept {
        const BSectionSegment& r = *run[l];
        runEnd[l] = r.start + r.count;
        c[0][l] = r.section.b0;
        c[1][l] = r.section.b1;
        c[2][l] = r.section.b2;
        c[3][l] = r.section.a1;
        c[4][l] = r.section.a2;
    };
    for (int32_t l = 0; l < lanes; ++l)
        takeRun(l);
    __m128 k[G][5];
    __m128 least[G];
    bool changed = true;
    // One pass over the spans of the chunk at..chunkEnd in the Bias form.
    const auto runSpans = [&]<bool Bias>(int32_t chunkEnd) noexcept {
        const float* in[G * kVectorLanes];
        for (int32_t l = 0; l < G * kVectorLanes; ++l)
            in[l] = l < lanes ? jobs[l]->input + at : kSilence;
        int32_t from = at;
        while (from < chunkEnd) {
            int32_t spanEnd = chunkEnd;
            for (int32_t l = 0; l < lanes; ++l)
                spanEnd = std::min(spanEnd, runEnd[l]);
            if (changed) {
                for (int32_t v = 0; v < G; ++v)
                    for (int32_t q = 0; q < 5; ++q)
                        k[v][q] = _mm_loadu_ps(c[q] + 4 * v);
                changed = false;
            }
            sectionChunkLanes<G, Bias>(k, in, values, from - at, spanEnd - from, state, least);
            for (int32_t l = 0; l < lanes; ++l)
                if (spanEnd == runEnd[l] && run[l] != lastRun[l]) {
                    ++run[l];
                    takeRun(l);
                    changed = true;
                }
            from = spanEnd;
        }
    };
    while (at < end) {
        const int32_t chunkEnd = std::min(end, at + kSegmentChunk);
        const int32_t n = chunkEnd - at;
        for (int32_t v = 0; v < G; ++v)
            saved[v] = state[v];
        std::copy(run, run + lanes, chunkRun);
        for (int32_t v = 0; v < G; ++v)
            least[v] = _mm_set1_ps(std::numeric_limits<float>::infinity());
        runSpans.template operator()<false>(chunkEnd);
        // The chunk is clean where no lane with a job has a value below the
        // bias's reach (the lanes without one hold zeros).
        const __m128 limit = _mm_set1_ps(kBiasInvisibleAbove);
        int32_t small = 0;
        for (int32_t v = 0; v < G; ++v)
            small |= _mm_movemask_ps(_mm_cmplt_ps(least[v], limit)) << (kVectorLanes * v);
        if ((small & ((1 << lanes) - 1)) != 0) {
            for (int32_t v = 0; v < G; ++v)
                state[v] = saved[v];
            std::copy(chunkRun, chunkRun + lanes, run);
            for (int32_t l = 0; l < lanes; ++l)
                takeRun(l);
            changed = true;
            runSpans.template operator()<true>(chunkEnd);
        }
        for (int32_t l = 0; l < lanes; ++l)
            storeChunk(values[l], jobs[l]->output + at, n, jobs[l]->replace);
        at = chunkEnd;
    }
    for (int32_t v = 0; v < G; ++v) {
        _mm_storeu_ps(st[0] + 4 * v, state[v].x1);
        _mm_storeu_ps(st[1] + 4 * v, state[v].x2);
        _mm_storeu_ps(st[2] + 4 * v, state[v].y1);
        _mm_storeu_ps(st[3] + 4 * v, state[v].y2);
    }
    for (int32_t l = 0; l < lanes; ++l) {
        jobs[l]->state.x[0] = st[0][l];
        jobs[l]->state.x[1] = st[1][l];
        jobs[l]->state.y[0] = st[2][l];
        jobs[l]->state.y[1] = st[3][l];
    }
}

// Eight lanes in one 256-bit vector, for processors with AVX2: the
// operations of runJobLanes in each lane in the same order (AVX2 has no
// fused multiply-add; none is formed), so the same bits. One chain of
// recursion carries all eight channels, with half the vector operations of
// two four-lane vectors; a group of four frames is loaded and stored as two
// four-by-four transposes side by side (lanes 0-3 in the low half of each
// vector, 4-7 in the high one).
#define EIGHT_LANES __attribute__((target("avx2"), always_inline)) inline

struct EightLanes {
    static constexpr int32_t kLanes = 2 * kVectorLanes;

    // The record the lanes without a job read, their run and last run
    // alike, so that they never move on.
    static constexpr BSectionSegment kNoRuns[2] = {};

    const BSectionJob* const* jobs = nullptr;
    int32_t lanes = 0;
    // Per lane: its run and its last one (held as pointers so that a
    // span's end asks no job record; four to a 256-bit vector), where the
    // run ends (never, for the lanes without a job) and its coefficients
    // (zeros for those lanes), each in its element of a vector, so that a
    // span's end moves the lanes on without a store a lane.
    alignas(32) const BSectionSegment* run[kLanes] = {};
    alignas(32) const BSectionSegment* lastRun[kLanes] = {};
    __m256i runEnd;
    __m256 k[5];
    __m256 x1, x2, y1, y2;
    __m256 least;
    alignas(32) float values[kLanes][kSegmentChunk];
    // In place, the chunk's inputs as the clean pass read them, frame by
    // frame (lane l in element l): a chunk that needs the bias runs again
    // from them, as the outputs no longer hold them.
    alignas(32) float kept[kSegmentChunk][kLanes];

    // The lanes whose bits are set in `lanes`, as a mask vector.
    static EIGHT_LANES __m256i laneMask(uint32_t lanes) noexcept
    {
        const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int32_t(lanes)), bits), bits);
    }

    EIGHT_LANES void takeRun(int32_t l) noexcept
    {
        const BSectionSegment& r = *run[l];
        const __m256i m = laneMask(1u << l);
        const __m256 mf = _mm256_castsi256_ps(m);
        runEnd = _mm256_blendv_epi8(runEnd, _mm256_set1_epi32(r.start + r.count), m);
        k[0] = _mm256_blendv_ps(k[0], _mm256_set1_ps(r.section.b0), mf);
        k[1] = _mm256_blendv_ps(k[1], _mm256_set1_ps(r.section.b1), mf);
        k[2] = _mm256_blendv_ps(k[2], _mm256_set1_ps(r.section.b2), mf);
        k[3] = _mm256_blendv_ps(k[3], _mm256_set1_ps(r.section.a1), mf);
        k[4] = _mm256_blendv_ps(k[4], _mm256_set1_ps(r.section.a2), mf);
    }

    static EIGHT_LANES __m256 recordHalves(const BSectionSegment* low, const BSectionSegment* high,
                                           int32_t offset) noexcept
    {
        const auto words = [offset](const BSectionSegment* r) noexcept {
            return reinterpret_cast<const float*>(reinterpret_cast<const char*>(r) + offset);
        };
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(words(low))), _mm_loadu_ps(words(high)), 1);
    }

    // takeRun for every lane in `taking` at once: each record read as two
    // groups of four words, (start, count, b1, b2) and (a1, a2, b0, the
    // word after it, still in the job; SixteenLanes::takeRuns says why it
    // may be read), lanes r and r + 4 in one row, transposed in each half as
    // the lanes' frames are, so that element l is lane l's.
    EIGHT_LANES void takeRuns(uint32_t taking) noexcept
    {
        __m256 head[4], tail[4];
        for (int32_t r = 0; r < 4; ++r) {
            head[r] = recordHalves(run[r], run[r + 4], 0);
            tail[r] = recordHalves(run[r], run[r + 4], 16);
        }
        transposeHalves(head[0], head[1], head[2], head[3]);
        transposeHalves(tail[0], tail[1], tail[2], tail[3]);
        const __m256i m = laneMask(taking);
        const __m256 mf = _mm256_castsi256_ps(m);
        runEnd = _mm256_blendv_epi8(
            runEnd, _mm256_add_epi32(_mm256_castps_si256(head[0]), _mm256_castps_si256(head[1])), m);
        k[0] = _mm256_blendv_ps(k[0], tail[2], mf);
        k[1] = _mm256_blendv_ps(k[1], head[2], mf);
        k[2] = _mm256_blendv_ps(k[2], head[3], mf);
        k[3] = _mm256_blendv_ps(k[3], tail[0], mf);
        k[4] = _mm256_blendv_ps(k[4], tail[1], mf);
    }

    // The lanes' state as the frames of a span move it, held apart from
    // the record so that it stays in registers.
    struct Chain {
        __m256 x1, x2, y1, y2, least;
    };

    template <bool Bias>
    static EIGHT_LANES __m256 step(const __m256* k, Chain& s, __m256 x) noexcept
    {
        __m256 y = _mm256_add_ps(_mm256_mul_ps(k[0], x), _mm256_mul_ps(k[1], s.x1));
        y = _mm256_add_ps(y, _mm256_mul_ps(k[2], s.x2));
        y = _mm256_add_ps(y, _mm256_mul_ps(k[3], s.y1));
        y = _mm256_add_ps(y, _mm256_mul_ps(k[4], s.y2));
        if constexpr (Bias)
            y = _mm256_add_ps(y, _mm256_set1_ps(kFilterStateBias));
        else
            // The magnitude first: minps answers its second operand where
            // either is not a number.
            s.least =
                _mm256_min_ps(_mm256_and_ps(y, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))), s.least);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    // Four by four in each half: row r's element j becomes row j's element r.
    static EIGHT_LANES void transposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
        const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
        const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
        r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }

    // Frames off .. off + n - 1 of the chunk with the coefficients in k:
    // lane l reads in[l][off ..] and values[l][off ..] receives its values,
    // or InPlace in[l][off ..] itself (each group of frames is read before
    // it is written), the clean pass keeping the frames it read.
    template <bool Bias, bool InPlace>
    EIGHT_LANES void span(const float* const* in, int32_t off, int32_t n) noexcept
    {
        const auto row = [&](int32_t l) noexcept { return InPlace ? const_cast<float*>(in[l]) : values[l]; };
        const __m256 kk[5] = {k[0], k[1], k[2], k[3], k[4]};
        Chain s{x1, x2, y1, y2, least};
        int32_t i = off;
        const int32_t last = off + n;
        for (; i + 4 <= last; i += 4) {
            __m256 f[4];
            for (int32_t l = 0; l < kVectorLanes; ++l)
                f[l] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in[l] + i)),
                                            _mm_loadu_ps(in[l + kVectorLanes] + i), 1);
            // Lane-major to frame-major: f[j] becomes frame j of every lane.
            transposeHalves(f[0], f[1], f[2], f[3]);
            for (int32_t j = 0; j < 4; ++j) {
                if constexpr (InPlace && !Bias)
                    _mm256_store_ps(kept[i + j], f[j]);
                f[j] = step<Bias>(kk, s, f[j]);
            }
            transposeHalves(f[0], f[1], f[2], f[3]);
            for (int32_t l = 0; l < kVectorLanes; ++l) {
                _mm_storeu_ps(row(l) + i, _mm256_castps256_ps128(f[l]));
                _mm_storeu_ps(row(l + kVectorLanes) + i, _mm256_extractf128_ps(f[l], 1));
            }
        }
        for (; i < last; ++i) {
            alignas(32) float out[kLanes];
            const __m256 x =
                _mm256_setr_ps(in[0][i], in[1][i], in[2][i], in[3][i], in[4][i], in[5][i], in[6][i], in[7][i]);
            if constexpr (InPlace && !Bias)
                _mm256_store_ps(kept[i], x);
            _mm256_store_ps(out, step<Bias>(kk, s, x));
            for (int32_t l = 0; l < kLanes; ++l)
                row(l)[i] = out[l];
        }
        x1 = s.x1;
        x2 = s.x2;
        y1 = s.y1;
        y2 = s.y2;
        least = s.least;
    }

    // One pass over the spans of the chunk at .. chunkEnd: a span ends where
    // any lane's run ends, so within it every lane keeps its coefficients.
    template <bool Bias, bool InPlace>
    EIGHT_LANES void spans(const float* const* in, int32_t at, int32_t chunkEnd) noexcept
    {
        int32_t from = at;
        while (from < chunkEnd) {
            __m256i least = _mm256_min_epi32(runEnd, _mm256_set1_epi32(chunkEnd));
            least = _mm256_min_epi32(least, _mm256_permute2x128_si256(least, least, 1));
            least = _mm256_min_epi32(least, _mm256_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
            least = _mm256_min_epi32(least, _mm256_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
            const int32_t spanEnd = _mm256_cvtsi256_si32(least);
            span<Bias, InPlace>(in, from - at, spanEnd - from);
            // The lanes whose runs end here and have another move on.
            const __m256i ending = _mm256_cmpeq_epi32(runEnd, _mm256_set1_epi32(spanEnd));
            uint32_t taking = 0;
            for (int32_t h = 0; h < 2; ++h) {
                auto* const at = reinterpret_cast<__m256i*>(run + 4 * h);
                const __m256i now = _mm256_load_si256(at);
                const __m256i endingHere = _mm256_cvtepi32_epi64(
                    h == 0 ? _mm256_castsi256_si128(ending) : _mm256_extracti128_si256(ending, 1));
                const __m256i moving = _mm256_andnot_si256(
                    _mm256_cmpeq_epi64(now, _mm256_load_si256(reinterpret_cast<const __m256i*>(lastRun + 4 * h))),
                    endingHere);
                const __m256i step = _mm256_set1_epi64x(int64_t(sizeof(BSectionSegment)));
                _mm256_store_si256(at, _mm256_add_epi64(now, _mm256_and_si256(moving, step)));
                taking |= uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(moving))) << (4 * h);
            }
            if (taking != 0)
                takeRuns(taking);
            from = spanEnd;
        }
    }
};

// The eight-lane run's body, inlined into the AVX2 function below and into
// the one compiled for processors with AVX-512.
EIGHT_LANES void runEightLaneJobs(const BSectionJob* const* jobs, int32_t lanes) noexcept
{
    constexpr int32_t kLanes = EightLanes::kLanes;
    alignas(16) static constexpr float kSilence[kSegmentChunk] = {};
    EightLanes e;
    e.jobs = jobs;
    e.lanes = lanes;
    float st[4][kLanes] = {};
    for (int32_t l = 0; l < lanes; ++l) {
        st[0][l] = jobs[l]->state.x[0];
        st[1][l] = jobs[l]->state.x[1];
        st[2][l] = jobs[l]->state.y[0];
        st[3][l] = jobs[l]->state.y[1];
    }
    e.x1 = _mm256_loadu_ps(st[0]);
    e.x2 = _mm256_loadu_ps(st[1]);
    e.y1 = _mm256_loadu_ps(st[2]);
    e.y2 = _mm256_loadu_ps(st[3]);
    e.runEnd = _mm256_set1_epi32(std::numeric_limits<int32_t>::max());
    for (__m256& q : e.k)
        q = _mm256_setzero_ps();
    std::fill(e.run + lanes, e.run + kLanes, EightLanes::kNoRuns);
    std::fill(e.lastRun + lanes, e.lastRun + kLanes, EightLanes::kNoRuns);
    for (int32_t l = 0; l < lanes; ++l) {
        e.run[l] = jobs[l]->segments;
        e.lastRun[l] = jobs[l]->segments + (jobs[l]->segmentCount - 1);
        e.takeRun(l);
    }
    const BSectionSegment* chunkRun[kLanes] = {};
    const BSectionJob& lead = *jobs[0];
    const BSectionSegment& last = lead.segments[lead.segmentCount - 1];
    const int32_t end = last.start + last.count;
    int32_t at = lead.segments[0].start;
    // Jobs that each replace their own input (a voice's filter in its own
    // buffer) run in place, without the copy from `values` after each
    // chunk; the lanes without a job then run on zeros in their rows.
    bool inPlace = true;
    for (int32_t l = 0; l < lanes; ++l)
        inPlace = inPlace && jobs[l]->replace && jobs[l]->output == jobs[l]->input;
    if (inPlace)
        for (int32_t l = lanes; l < kLanes; ++l)
            std::fill_n(e.values[l], std::min(end - at, kSegmentChunk), 0.0f);
    while (at < end) {
        const int32_t chunkEnd = std::min(end, at + kSegmentChunk);
        const int32_t n = chunkEnd - at;
        const float* in[kLanes];
        for (int32_t l = 0; l < kLanes; ++l)
            in[l] = l < lanes ? jobs[l]->input + at : inPlace ? e.values[l] : kSilence;
        const __m256 sx1 = e.x1, sx2 = e.x2, sy1 = e.y1, sy2 = e.y2;
        std::copy(e.run, e.run + lanes, chunkRun);
        e.least = _mm256_set1_ps(std::numeric_limits<float>::infinity());
        if (inPlace)
            e.spans<false, true>(in, at, chunkEnd);
        else
            e.spans<false, false>(in, at, chunkEnd);
        // The chunk is clean where no lane with a job has a value below the
        // bias's reach (the lanes without one hold zeros).
        const int32_t small =
            _mm256_movemask_ps(_mm256_cmp_ps(e.least, _mm256_set1_ps(kBiasInvisibleAbove), _CMP_LT_OQ));
        if ((small & ((1 << lanes) - 1)) != 0) {
            e.x1 = sx1;
            e.x2 = sx2;
            e.y1 = sy1;
            e.y2 = sy2;
            std::copy(chunkRun, chunkRun + lanes, e.run);
            for (int32_t l = 0; l < lanes; ++l)
                e.takeRun(l);
            if (inPlace) {
                // The inputs back (rare: only quiet chunks need the bias).
                for (int32_t l = 0; l < lanes; ++l)
                    for (int32_t i = 0; i < n; ++i)
                        jobs[l]->output[at + i] = e.kept[i][l];
                e.spans<true, true>(in, at, chunkEnd);
            } else {
                e.spans<true, false>(in, at, chunkEnd);
            }
        }
        if (!inPlace)
            for (int32_t l = 0; l < lanes; ++l)
                storeChunk(e.values[l], jobs[l]->output + at, n, jobs[l]->replace);
        at = chunkEnd;
    }
    _mm256_storeu_ps(st[0], e.x1);
    _mm256_storeu_ps(st[1], e.x2);
    _mm256_storeu_ps(st[2], e.y1);
    _mm256_storeu_ps(st[3], e.y2);
    for (int32_t l = 0; l < lanes; ++l) {
        jobs[l]->state.x[0] = st[0][l];
        jobs[l]->state.x[1] = st[1][l];
        jobs[l]->state.y[0] = st[2][l];
        jobs[l]->state.y[1] = st[3][l];
    }
}

__attribute__((target("avx2"))) void runJobLanesEight(const BSectionJob* const* jobs, int32_t lanes) noexcept
{
    runEightLaneJobs(jobs, lanes);
}

// The eight lanes compiled for processors with AVX-512: the same operations
// in the same order, with thirty-two vector registers, and jobs that replace
// their own input run in place as above (the two four-lane vectors' form
// copied each chunk's values into the outputs). AVX-512F has fused
// multiply-adds, which g++ would otherwise form from a product and a sum;
// clang forms them only within one expression, which the lanes' intrinsics
// never are.
#if defined(__clang__)
#define ZANTREL_NO_CONTRACTION
#else
#define ZANTREL_NO_CONTRACTION optimize("fp-contract=off")
#endif
__attribute__((target("avx512f,avx512vl"), flatten, ZANTREL_NO_CONTRACTION)) void
runJobLanesWidest(const BSectionJob* const* jobs, int32_t lanes) noexcept
{
    runEightLaneJobs(jobs, lanes);
}
#undef EIGHT_LANES

// Nine to sixteen lanes in one 512-bit vector: the eight-lane run's
// operations in each lane in the same order, so the same bits. Each frame
// waits on the frame before it whatever the width, so a vector of sixteen
// recursions runs them in about the time of eight. A lane's run end and
// coefficients are written into their vectors' lane by a masked broadcast,
// so that a span's end and its coefficients are read from registers (a
// vector load of values just stored one by one waits for the stores).
#define SIXTEEN_LANES __attribute__((target("avx512f,avx512vl,avx512dq"), always_inline)) inline
// g++'s 512-bit intrinsics start some results from an undefined vector
// whose lanes are all written or masked off; the warnings say nothing about
// this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

struct SixteenLanes {
    static constexpr int32_t kLanes = kSectionMaxJobLanes;
    // The fewest lanes whose runs are taken at once (takeRuns).
    static constexpr int32_t kTakenTogether = 4;

    // The record the lanes without a job read (takeRuns reads two groups
    // of four words of it), their run and last run alike, so that they
    // never move on.
    static constexpr BSectionSegment kNoRuns[3] = {};

    const BSectionJob* const* jobs = nullptr;
    int32_t lanes = 0;
    // Eight to a 512-bit vector: a span's end moves the lanes on in two
    // compares and two adds.
    alignas(64) const BSectionSegment* run[kLanes] = {};
    alignas(64) const BSectionSegment* lastRun[kLanes] = {};
    // Per lane: where its run ends (lanes without a job never end a span)
    // and its run's coefficients (zeros for the lanes without a job).
    __m512i runEnd;
    __m512 k[5];
    __m512 x1, x2, y1, y2;
    __m512 least;
    alignas(64) float values[kLanes][kSegmentChunk];
    // The chunk's inputs as the clean pass read them in place, frame by
    // frame (lane l in element l), as in the eight-lane run.
    alignas(64) float kept[kSegmentChunk][kLanes];

    SIXTEEN_LANES void takeRun(int32_t l) noexcept
    {
        const BSectionSegment& r = *run[l];
        const __mmask16 m = __mmask16(1u << l);
        runEnd = _mm512_mask_set1_epi32(runEnd, m, r.start + r.count);
        k[0] = _mm512_mask_mov_ps(k[0], m, _mm512_set1_ps(r.section.b0));
        k[1] = _mm512_mask_mov_ps(k[1], m, _mm512_set1_ps(r.section.b1));
        k[2] = _mm512_mask_mov_ps(k[2], m, _mm512_set1_ps(r.section.b2));
        k[3] = _mm512_mask_mov_ps(k[3], m, _mm512_set1_ps(r.section.a1));
        k[4] = _mm512_mask_mov_ps(k[4], m, _mm512_set1_ps(r.section.a2));
    }

    // Four words of the records of lanes j, j + 4, j + 8 and j + 12 from
    // byte `offset` on, in the quarters of one row.
    static SIXTEEN_LANES __m512 recordRow(const BSectionSegment* const* at, int32_t j, int32_t offset) noexcept
    {
        const auto words = [&](int32_t l) noexcept {
            return _mm_loadu_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(at[l]) + offset));
        };
        __m512 v = _mm512_castps128_ps512(words(j));
        v = _mm512_insertf32x4(v, words(j + 4), 1);
        v = _mm512_insertf32x4(v, words(j + 8), 2);
        return _mm512_insertf32x4(v, words(j + 12), 3);
    }

    // takeRun for every lane in `taking` at once, when a span's end moves
    // many lanes on (on the control grid, every lane whose block is swept):
    // each record read as two groups of four words, (start, count, b1, b2)
    // and (a1, a2, b0, the word after it, still in the job), four lanes a
    // row, and transposed in each quarter as the lanes' frames are, so that
    // element l is lane l's; the same values, in fewer operations than a
    // lane at a time.
    // Called before the lanes' pointers move on, it reads the record after
    // each lane's run: the loads wait only on the pointers as they were,
    // not on the span's end that moves them. A lane that does not move on
    // reads a record it ignores: after its job's last one, still in the job.
    SIXTEEN_LANES void takeNextRuns(__mmask16 taking) noexcept
    {
        static_assert(offsetof(BSectionSegment, count) == 4 && offsetof(BSectionSegment, section) == 8);
        static_assert(offsetof(BBiquadSection<float>, a1) == 8 && offsetof(BBiquadSection<float>, b0) == 16);
        // The eight words after a job's last record lie inside the job.
        static_assert(sizeof(BSectionSegment) == 28
                      && offsetof(BSectionJob, segments) + sizeof(BSectionJob::segments) + 32 <= sizeof(BSectionJob));
        // The lanes without a job read kNoRuns (and are masked off).
        __m512 head[4], tail[4];
        for (int32_t j = 0; j < 4; ++j) {
            head[j] = recordRow(run, j, int32_t(sizeof(BSectionSegment)));
            tail[j] = recordRow(run, j, int32_t(sizeof(BSectionSegment)) + 16);
        }
        transposeQuarters(head[0], head[1], head[2], head[3]);
        transposeQuarters(tail[0], tail[1], tail[2], tail[3]);
        runEnd = _mm512_mask_mov_epi32(runEnd, taking,
                                       _mm512_add_epi32(_mm512_castps_si512(head[0]), _mm512_castps_si512(head[1])));
        k[0] = _mm512_mask_mov_ps(k[0], taking, tail[2]);
        k[1] = _mm512_mask_mov_ps(k[1], taking, head[2]);
        k[2] = _mm512_mask_mov_ps(k[2], taking, head[3]);
        k[3] = _mm512_mask_mov_ps(k[3], taking, tail[0]);
        k[4] = _mm512_mask_mov_ps(k[4], taking, tail[1]);
    }

    struct Chain {
        __m512 x1, x2, y1, y2, least;
    };

    template <bool Bias>
    static SIXTEEN_LANES __m512 step(const __m512* c, Chain& s, __m512 x) noexcept
    {
        __m512 y = _mm512_add_ps(_mm512_mul_ps(c[0], x), _mm512_mul_ps(c[1], s.x1));
        y = _mm512_add_ps(y, _mm512_mul_ps(c[2], s.x2));
        y = _mm512_add_ps(y, _mm512_mul_ps(c[3], s.y1));
        y = _mm512_add_ps(y, _mm512_mul_ps(c[4], s.y2));
        if constexpr (Bias)
            y = _mm512_add_ps(y, _mm512_set1_ps(kFilterStateBias));
        else
            // The smaller magnitude, its sign cleared, in one operation
            // (rangeps' control 0x0a) where an and and a min took two. Like
            // minps with the magnitude first, it answers the other operand
            // where one is a quiet NaN (y is a sum's result, never a
            // signalling one), so a value that is not a number leaves the
            // lane's least as it is; should a least be a NaN, the chunk's
            // check runs the chunk again with the bias, which is exact.
            s.least = _mm512_range_ps(y, s.least, 0x0a);
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    // Four by four in each 128-bit quarter: row r's element j becomes row
    // j's element r.
    static SIXTEEN_LANES void transposeQuarters(__m512& r0, __m512& r1, __m512& r2, __m512& r3) noexcept
    {
        const __m512 t0 = _mm512_unpacklo_ps(r0, r1);
        const __m512 t1 = _mm512_unpacklo_ps(r2, r3);
        const __m512 t2 = _mm512_unpackhi_ps(r0, r1);
        const __m512 t3 = _mm512_unpackhi_ps(r2, r3);
        r0 = _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        r1 = _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        r2 = _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        r3 = _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }

    // Eight frames of sixteen lanes: v[r] holds lane r's frames in its low
    // half and lane r + 8's in its high half. The four by four transposes
    // inside each quarter, then an exchange of quarters between v[r] and
    // v[r + 4], leave frame r in v[r] and frame r + 4 in v[r + 4], element l
    // lane l. Done again, the same steps undo it.
    static SIXTEEN_LANES void transposeEights(__m512 (&v)[8]) noexcept
    {
        transposeQuarters(v[0], v[1], v[2], v[3]);
        transposeQuarters(v[4], v[5], v[6], v[7]);
        const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
        const __m512i high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        for (int32_t r = 0; r < 4; ++r) {
            const __m512d a = _mm512_castps_pd(v[r]);
            const __m512d b = _mm512_castps_pd(v[r + 4]);
            v[r] = _mm512_castpd_ps(_mm512_permutex2var_pd(a, low, b));
            v[r + 4] = _mm512_castpd_ps(_mm512_permutex2var_pd(a, high, b));
        }
    }

    // The three parts of a group of eight frames in span: its inputs read
    // and transposed, its steps (keeping the inputs for a second pass in
    // place), its outputs transposed back and stored.
    static SIXTEEN_LANES void loadEights(const float* const* in, int32_t at, __m512 (&f)[8]) noexcept
    {
        for (int32_t r = 0; r < 8; ++r)
            f[r] = _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(
                                                           _mm256_loadu_ps(in[r] + at))),
                                                       _mm256_castps_pd(_mm256_loadu_ps(in[r + 8] + at)), 1));
        transposeEights(f);
    }

    template <bool Bias, bool InPlace>
    SIXTEEN_LANES void stepEights(const __m512* kk, Chain& s, int32_t at, __m512 (&f)[8]) noexcept
    {
        for (int32_t j = 0; j < 8; ++j) {
            if constexpr (InPlace && !Bias)
                _mm512_store_ps(kept[at + j], f[j]);
            f[j] = step<Bias>(kk, s, f[j]);
        }
    }

    template <bool InPlace>
    SIXTEEN_LANES void storeEights(const float* const* in, int32_t at, __m512 (&f)[8]) noexcept
    {
        const auto row = [&](int32_t l) noexcept { return InPlace ? const_cast<float*>(in[l]) : values[l]; };
        transposeEights(f);
        for (int32_t r = 0; r < 8; ++r) {
            _mm256_storeu_ps(row(r) + at, _mm512_castps512_ps256(f[r]));
            _mm256_storeu_ps(row(r + 8) + at, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(f[r]), 1)));
        }
    }

    // As EightLanes::span: row r of a group of four frames holds lanes r,
    // r + 4, r + 8 and r + 12 in its quarters, so after the transposes
    // element l is lane l. Eight frames at a time first: half the loads and
    // stores of two groups of four (one of 256 bits a lane and eight frames
    // in place of two of 128), and fewer shuffles; the same steps in the
    // same order. The next group's inputs are read and transposed before
    // this group's steps: the steps wait on the chain from frame to frame
    // and fill the processor's queue, and the shuffles written after them
    // could only start once the chain had drained it. In place the next
    // group's frames lie after the ones this group stores.
    template <bool Bias, bool InPlace>
    SIXTEEN_LANES void span(const float* const* in, int32_t off, int32_t n) noexcept
    {
        const auto row = [&](int32_t l) noexcept { return InPlace ? const_cast<float*>(in[l]) : values[l]; };
        const __m512 kk[5] = {k[0], k[1], k[2], k[3], k[4]};
        Chain s{x1, x2, y1, y2, least};
        int32_t i = off;
        const int32_t last = off + n;
        if constexpr (Bias) {
            // A chunk that needs the bias is rare: the short form, which
            // keeps the function 3.6 KB smaller.
            for (; i + 8 <= last; i += 8) {
                __m512 f[8];
                loadEights(in, i, f);
                stepEights<Bias, InPlace>(kk, s, i, f);
                storeEights<InPlace>(in, i, f);
            }
        } else if (i + 8 <= last) {
            __m512 f[8];
            loadEights(in, i, f);
            for (; i + 16 <= last; i += 8) {
                __m512 g[8];
                loadEights(in, i + 8, g);
                stepEights<Bias, InPlace>(kk, s, i, f);
                storeEights<InPlace>(in, i, f);
                for (int32_t r = 0; r < 8; ++r)
                    f[r] = g[r];
            }
            stepEights<Bias, InPlace>(kk, s, i, f);
            storeEights<InPlace>(in, i, f);
            i += 8;
        }
        for (; i + 4 <= last; i += 4) {
            __m512 f[4];
            for (int32_t r = 0; r < 4; ++r) {
                __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(in[r] + i));
                v = _mm512_insertf32x4(v, _mm_loadu_ps(in[r + 4] + i), 1);
                v = _mm512_insertf32x4(v, _mm_loadu_ps(in[r + 8] + i), 2);
                f[r] = _mm512_insertf32x4(v, _mm_loadu_ps(in[r + 12] + i), 3);
            }
            transposeQuarters(f[0], f[1], f[2], f[3]);
            for (int32_t j = 0; j < 4; ++j) {
                if constexpr (InPlace && !Bias)
                    _mm512_store_ps(kept[i + j], f[j]);
                f[j] = step<Bias>(kk, s, f[j]);
            }
            transposeQuarters(f[0], f[1], f[2], f[3]);
            for (int32_t r = 0; r < 4; ++r) {
                _mm_storeu_ps(row(r) + i, _mm512_castps512_ps128(f[r]));
                _mm_storeu_ps(row(r + 4) + i, _mm512_extractf32x4_ps(f[r], 1));
                _mm_storeu_ps(row(r + 8) + i, _mm512_extractf32x4_ps(f[r], 2));
                _mm_storeu_ps(row(r + 12) + i, _mm512_extractf32x4_ps(f[r], 3));
            }
        }
        for (; i < last; ++i) {
            alignas(64) float frame[kLanes];
            for (int32_t l = 0; l < kLanes; ++l)
                frame[l] = in[l][i];
            const __m512 x = _mm512_load_ps(frame);
            if constexpr (InPlace && !Bias)
                _mm512_store_ps(kept[i], x);
            _mm512_store_ps(frame, step<Bias>(kk, s, x));
            for (int32_t l = 0; l < kLanes; ++l)
                row(l)[i] = frame[l];
        }
        x1 = s.x1;
        x2 = s.x2;
        y1 = s.y1;
        y2 = s.y2;
        least = s.least;
    }

    template <bool Bias, bool InPlace>
    SIXTEEN_LANES void spans(const float* const* in, int32_t at, int32_t chunkEnd) noexcept
    {
        int32_t from = at;
        while (from < chunkEnd) {
            const int32_t spanEnd = _mm512_reduce_min_epi32(_mm512_min_epi32(runEnd, _mm512_set1_epi32(chunkEnd)));
            span<Bias, InPlace>(in, from - at, spanEnd - from);
            // The lanes whose runs end here and have another move on.
            const uint32_t ending = _mm512_cmpeq_epi32_mask(runEnd, _mm512_set1_epi32(spanEnd));
            __m512i now[2];
            __mmask8 moving[2];
            uint32_t taking = 0;
            for (int32_t h = 0; h < 2; ++h) {
                now[h] = _mm512_load_si512(run + 8 * h);
                moving[h] = _mm512_mask_cmpneq_epu64_mask(__mmask8(ending >> (8 * h)), now[h],
                                                          _mm512_load_si512(lastRun + 8 * h));
                taking |= uint32_t(moving[h]) << (8 * h);
            }
            const bool together = __builtin_popcount(taking) >= kTakenTogether;
            if (together)
                takeNextRuns(__mmask16(taking));
            const __m512i step = _mm512_set1_epi64(int64_t(sizeof(BSectionSegment)));
            for (int32_t h = 0; h < 2; ++h)
                _mm512_store_si512(run + 8 * h, _mm512_mask_add_epi64(now[h], moving[h], now[h], step));
            if (!together)
                for (; taking != 0; taking &= taking - 1)
                    takeRun(__builtin_ctz(taking));
            from = spanEnd;
        }
    }
};

__attribute__((target("avx512f,avx512vl,avx512dq"), flatten, ZANTREL_NO_CONTRACTION)) void
runJobLanesSixteen(const BSectionJob* const* jobs, int32_t lanes) noexcept
{
    constexpr int32_t kLanes = SixteenLanes::kLanes;
    alignas(64) static constexpr float kSilence[kSegmentChunk] = {};
    SixteenLanes e;
    e.jobs = jobs;
    e.lanes = lanes;
    alignas(64) float st[4][kLanes] = {};
    for (int32_t l = 0; l < lanes; ++l) {
        st[0][l] = jobs[l]->state.x[0];
        st[1][l] = jobs[l]->state.x[1];
        st[2][l] = jobs[l]->state.y[0];
        st[3][l] = jobs[l]->state.y[1];
    }
    e.x1 = _mm512_load_ps(st[0]);
    e.x2 = _mm512_load_ps(st[1]);
    e.y1 = _mm512_load_ps(st[2]);
    e.y2 = _mm512_load_ps(st[3]);
    e.runEnd = _mm512_set1_epi32(std::numeric_limits<int32_t>::max());
    for (__m512& q : e.k)
        q = _mm512_setzero_ps();
    for (int32_t l = 0; l < lanes; ++l) {
        e.run[l] = jobs[l]->segments;
        e.lastRun[l] = jobs[l]->segments + (jobs[l]->segmentCount - 1);
        e.takeRun(l);
    }
    std::fill(e.run + lanes, e.run + kLanes, SixteenLanes::kNoRuns);
    std::fill(e.lastRun + lanes, e.lastRun + kLanes, SixteenLanes::kNoRuns);
    const BSectionSegment* chunkRun[kLanes] = {};
    const BSectionJob& lead = *jobs[0];
    const BSectionSegment& last = lead.segments[lead.segmentCount - 1];
    const int32_t end = last.start + last.count;
    int32_t at = lead.segments[0].start;
    bool inPlace = true;
    for (int32_t l = 0; l < lanes; ++l)
        inPlace = inPlace && jobs[l]->replace && jobs[l]->output == jobs[l]->input;
    if (inPlace)
        for (int32_t l = lanes; l < kLanes; ++l)
            std::fill_n(e.values[l], std::min(end - at, kSegmentChunk), 0.0f);
    const __mmask16 withJob = __mmask16((1u << lanes) - 1);
    while (at < end) {
        const int32_t chunkEnd = std::min(end, at + kSegmentChunk);
        const int32_t n = chunkEnd - at;
        const float* in[kLanes];
        for (int32_t l = 0; l < kLanes; ++l)
            in[l] = l < lanes ? jobs[l]->input + at : inPlace ? e.values[l] : kSilence;
        const __m512 sx1 = e.x1, sx2 = e.x2, sy1 = e.y1, sy2 = e.y2;
        std::copy(e.run, e.run + lanes, chunkRun);
        e.least = _mm512_set1_ps(std::numeric_limits<float>::infinity());
        if (inPlace)
            e.spans<false, true>(in, at, chunkEnd);
        else
            e.spans<false, false>(in, at, chunkEnd);
        // Not at or above the bound: below it, or not a number.
        if ((_mm512_cmp_ps_mask(e.least, _mm512_set1_ps(kBiasInvisibleAbove), _CMP_NGE_UQ) & withJob) != 0) {
            e.x1 = sx1;
            e.x2 = sx2;
            e.y1 = sy1;
            e.y2 = sy2;
            std::copy(chunkRun, chunkRun + lanes, e.run);
            for (int32_t l = 0; l < lanes; ++l)
                e.takeRun(l);
            if (inPlace) {
                for (int32_t l = 0; l < lanes; ++l)
                    for (int32_t i = 0; i < n; ++i)
                        jobs[l]->output[at + i] = e.kept[i][l];
                e.spans<true, true>(in, at, chunkEnd);
            } else {
                e.spans<true, false>(in, at, chunkEnd);
            }
        }
        if (!inPlace)
            for (int32_t l = 0; l < lanes; ++l)
                storeChunk(e.values[l], jobs[l]->output + at, n, jobs[l]->replace);
        at = chunkEnd;
    }
    _mm512_store_ps(st[0], e.x1);
    _mm512_store_ps(st[1], e.x2);
    _mm512_store_ps(st[2], e.y1);
    _mm512_store_ps(st[3], e.y2);
    for (int32_t l = 0; l < lanes; ++l) {
        jobs[l]->state.x[0] = st[0][l];
        jobs[l]->state.x[1] = st[1][l];
        jobs[l]->state.y[0] = st[2][l];
        jobs[l]->state.y[1] = st[3][l];
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef SIXTEEN_LANES
#undef ZANTREL_NO_CONTRACTION

} // namespace

namespace {

// The sixteen-lane run takes an instruction of AVX-512DQ, which every
// processor with AVX-512VL has so far; without it nine or more jobs run as
// eight and the rest (the lanes' count the voice render asks for stays
// sixteen: it only says how many jobs a flush holds).
const bool gSixteenLanesRun = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512dq") != 0;
}();

} // namespace

int32_t sectionJobLanes() noexcept
{
    return widestVectorPathsEnabled() ? kSectionMaxJobLanes : kSectionJobLanes;
}

void runSectionJobLanes(const BSectionJob* const* jobs, int32_t lanes) noexcept
{
    lanes = std::clamp(lanes, 0, kSectionMaxJobLanes);
    if (lanes < 1 || jobs[0]->segmentCount < 1)
        return;
    const bool widest = widestVectorPathsEnabled();
    if (lanes > kJobLanes && !(widest && gSixteenLanesRun)) {
        // The jobs are independent: eight, then the rest.
        runSectionJobLanes(jobs, kJobLanes);
        runSectionJobLanes(jobs + kJobLanes, lanes - kJobLanes);
        return;
    }
    // With AVX2 a group of four or fewer takes the vector of eight too:
    // the recursion's chain bounds a frame alike in either vector, and the
    // eight-lane loop runs fewer instructions than the four-lane one.
    if (widest && lanes > kJobLanes)
        runJobLanesSixteen(jobs, lanes);
    else if (widest)
        runJobLanesWidest(jobs, lanes);
    else if (wideVectorPathsEnabled())
        runJobLanesEight(jobs, lanes);
    else if (lanes > kVectorLanes)
        runJobLanes<2>(jobs, lanes);
    else
        runJobLanes<1>(jobs, lanes);
}

namespace {

// The frames a job's runs cover when they follow one another without a gap
// (end -1 otherwise: such a job runs alone).
struct JobSpan {
    int32_t start = 0;
    int32_t end = -1;
    bool operator==(const JobSpan&) const = default;
};

JobSpan spanOf(const BSectionJob& job) noexcept
{
    if (job.segmentCount < 1 || job.segmentCount > BSectionJob::kMaxSegments)
        return {};
    if (job.coveredEnd > 0)
        return {job.coveredFrom, job.coveredEnd};
    int32_t at = job.segments[0].start;
    for (int32_t g = 0; g < job.segmentCount; ++g) {
        if (job.segments[g].start != at || job.segments[g].count < 1)
            return {};
        at += job.segments[g].count;
    }
    return {job.segments[0].start, at};
}

} // namespace

void runSectionJobs(const BSectionJob* const* jobs, int32_t count) noexcept
{
    constexpr int32_t kMaxJobs = 64;
    count = std::clamp(count, 0, kMaxJobs);
    designPendingLowPass(jobs, count);
    bool taken[kMaxJobs] = {};
    JobSpan spans[kMaxJobs];
    for (int32_t j = 0; j < count; ++j)
        spans[j] = spanOf(*jobs[j]);
    const int32_t groupLanes = sectionJobLanes();
    for (int32_t j = 0; j < count; ++j) {
        if (taken[j])
            continue;
        const BSectionJob* group[kSectionMaxJobLanes] = {jobs[j]};
        int32_t lanes = 1;
        for (int32_t o = j + 1; o < count && lanes < groupLanes && spans[j].end >= 0; ++o)
            if (!taken[o] && spans[o] == spans[j]) {
                taken[o] = true;
                group[lanes++] = jobs[o];
            }
        if (lanes == 1)
            runSectionSegments(jobs[j]->segments, jobs[j]->segmentCount, jobs[j]->state, jobs[j]->input,
                               jobs[j]->output, jobs[j]->replace);
        else
            runSectionJobLanes(group, lanes);
    }
}
