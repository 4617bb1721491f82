// The 4-point Lagrange reader and its kernel (sample_frame_readers.h).

#include "engine/model/sample.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice_window_fill.h"

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>

namespace {

// Output frames handled per fast-path run (the weights sit on the stack).
constexpr int32_t kRun = 64;

float lagrangeStepAt(float ratio, const float* multipliers, int32_t j) noexcept
{
    return multipliers ? ratio * multipliers[j] : ratio;
}

// The tap at play position q for tap t (0 .. 3 = e-1 .. e+2) into taps[c][t]:
// wrapped by the span, 0 outside the sample or (crossfaded span) at or past
// its end for the taps after e. False when a window fill failed.
bool gatherTap(VoiceStreamState& state, const LoopSpan& span, int32_t frames, int32_t channels, int32_t q,
               int32_t t, float (*taps)[4]) noexcept
{
    bool zero = false;
    if (span.crossfaded && t >= 2 && q >= span.end) {
        zero = true;
    } else {
        q = span.wrap(q);
        zero = q < 0 || q >= frames;
    }
    if (zero) {
        for (int32_t c = 0; c < channels; ++c)
            taps[c][t] = 0.0f;
        return true;
    }
    const int32_t w = acquireVoiceWindow(state, q);
    if (w < 0)
        return false;
    const int32_t i = state.elementIndex(w, q);
    for (int32_t c = 0; c < channels; ++c)
        taps[c][t] = state.windowData(w, c)[i];
    return true;
}

} // namespace

void lagrangeWeights(float x, float& c0, float& c1, float& c2, float& c3) noexcept
{
    const float xm1 = x - 1.0f;
    const float xm2 = x - 2.0f;
    const float xp1 = x + 1.0f;
    c0 = -(x * xm1 * xm2) * (1.0f / 6.0f);
    c1 = (xp1 * xm1 * xm2) * 0.5f;
    c2 = -(xp1 * x * xm2) * 0.5f;
    c3 = (xp1 * x * xm1) * (1.0f / 6.0f);
}

void interpolateLagrangeRun(const float* w, const int32_t* index, const float* c0, const float* c1, const float* c2,
                            const float* c3, float* out, int32_t frames, bool vector) noexcept
{
    int32_t j = 0;
    if (vector) {
        // Four frames per step; the sums run in the same order as the
        // portable form, so the bits agree.
        for (; j + 4 <= frames; j += 4) {
            const int32_t* i = index + j;
            const __m128 a = _mm_setr_ps(w[i[0] - 1], w[i[1] - 1], w[i[2] - 1], w[i[3] - 1]);
            const __m128 b = _mm_setr_ps(w[i[0]], w[i[1]], w[i[2]], w[i[3]]);
            const __m128 c = _mm_setr_ps(w[i[0] + 1], w[i[1] + 1], w[i[2] + 1], w[i[3] + 1]);
            const __m128 d = _mm_setr_ps(w[i[0] + 2], w[i[1] + 2], w[i[2] + 2], w[i[3] + 2]);
            __m128 s = _mm_mul_ps(_mm_loadu_ps(c0 + j), a);
            s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(c1 + j), b));
            s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(c2 + j), c));
            s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(c3 + j), d));
            _mm_storeu_ps(out + j, s);
        }
    }
    for (; j < frames; ++j) {
        const int32_t i = index[j];
        float s = c0[j] * w[i - 1];
        s = s + c1[j] * w[i];
        s = s + c2[j] * w[i + 1];
        s = s + c3[j] * w[i + 2];
        out[j] = s;
    }
}

bool readFramesLagrange(const BSample& sample, BRenderContext& /*context*/, VoiceStreamState& state,
                        float* const* out, float ratio, const float* multipliers, int32_t& framesToDo,
                        PlayPosition& position, int32_t endLimit, const LoopSpan& span) noexcept
{
    const int32_t frames = sample.playback.frameCount;
    const int32_t channels = state.channelCount();
    int32_t j = 0; // output frames produced by this call
    if (state.dryRun || !out) {
        while (framesToDo > 0 && position.frame < endLimit) {
            advancePosition(position, lagrangeStepAt(ratio, multipliers, j));
            ++j;
            --framesToDo;
        }
    } else {
        const bool vector = vectorPathsEnabled();
        // Taps near the end limit go through the slow path when the span
        // wraps there (the taps past it come from the loop start).
        const bool wrapsEnd = !span.empty() && (span.wrapFlags & LoopSpan::kWrapAbove) != 0 && span.end == endLimit;
        const int32_t fastEnd = wrapsEnd ? endLimit - 2 : endLimit;
        while (framesToDo > 0 && position.frame < endLimit) {
            const int32_t e = position.frame;
            // Fast path: every tap straight out of one window.
            int32_t w = -1;
            if (e > 0 && span.wrap(e - 1) == e - 1 && span.wrap(e + 2) == e + 2 && e + 2 < frames
                && (w = lookupVoiceWindow(state, e - 1)) >= 0 && state.windowHolding(e + 2) == w) {
                int32_t limitIndex = 510;
                const int32_t endIndex = state.elementIndex(w, fastEnd);
                if (endIndex >= 0 && endIndex < limitIndex)
                    limitIndex = endIndex;
                const int32_t base = state.elementIndex(w, e) - e;
                int32_t produced = 0;
                while (framesToDo > 0 && base + position.frame < limitIndex && position.frame < fastEnd) {
                    alignas(16) int32_t index[kRun];
                    alignas(16) float c0[kRun], c1[kRun], c2[kRun], c3[kRun];
                    int32_t n = 0;
                    while (n < kRun && framesToDo > 0 && base + position.frame < limitIndex
                           && position.frame < fastEnd) {
                        index[n] = base + position.frame;
                        lagrangeWeights(position.fraction, c0[n], c1[n], c2[n], c3[n]);
                        advancePosition(position, lagrangeStepAt(ratio, multipliers, j + n));
                        ++n;
                        --framesToDo;
                    }
                    for (int32_t c = 0; c < channels; ++c)
                        interpolateLagrangeRun(state.windowData(w, c), index, c0, c1, c2, c3, out[c] + j, n,
                                               vector);
                    j += n;
                    produced += n;
                }
                if (produced > 0)
                    continue;
            }
            // Slow path: gather the four taps (wrapped, zero outside), then
            // interpolate while the whole position stays on them.
            float taps[VoiceStreamState::kMaxChannels][4];
            for (int32_t t = 0; t < 4; ++t)
                if (!gatherTap(state, span, frames, channels, e - 1 + t, t, taps))
                    return false;
            while (framesToDo > 0 && position.frame == e) {
                float c0, c1, c2, c3;
                lagrangeWeights(position.fraction, c0, c1, c2, c3);
                for (int32_t c = 0; c < channels; ++c) {
                    float s = c0 * taps[c][0];
                    s = s + c1 * taps[c][1];
                    s = s + c2 * taps[c][2];
                    s = s + c3 * taps[c][3];
                    out[c][j] = s;
                }
                advancePosition(position, lagrangeStepAt(ratio, multipliers, j));
                ++j;
                --framesToDo;
            }
        }
    }
    const int32_t e = position.frame;
    state.setNeededRange(span.wrap(e + 2), span.wrap(e - 1));
    return true;
}
