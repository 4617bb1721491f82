// The windowed-sinc reader (sample_frame_readers.h).

#include "engine/model/sample.h"
#include "engine/render/render_context.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/sinc_table.h"
#include "engine/voices/voice_window_fill.h"
#include "voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <xmmintrin.h>

namespace {

// The table, scale and step for ratio m.
struct SincChoice {
    const SincTable* table = nullptr;
    float scale = 1.0f;
    float step = 0.0f;
};

// The voice must hold sincTables[0], since the table is used without a test; readFramesSinc checks
// it once before its first call.
SincChoice chooseTable(const BVoice& voice, float m) noexcept
{
    SincChoice choice;
    if (m > 1.0f) {
        choice.table = voice.sincTables[0];
        // Reading faster than the recording needs a lower cutoff: at m = 2 the scale is 0.5, so
        // the table is walked at half its step, the impulse spans twice the taps and the sum is
        // halved to keep the level.
        choice.scale = 1.0f / m;
    } else {
        choice.table = voice.sincTables[1] ? voice.sincTables[1] : voice.sincTables[0];
    }
    choice.step = float(choice.table->oversampling()) * choice.scale;
    // A ratio so high that the widened impulse would not fit the scratch
    // narrows it: the scale follows the step, so the level stays.
    if (choice.step < choice.table->smallestStep()) {
        // For instance, with an oversampling of 512, a smallest step of 64 and m = 16, the step of
        // 32 rises to 64 and the scale from 1/16 to 1/8.
        choice.step = choice.table->smallestStep();
        choice.scale = choice.step / float(choice.table->oversampling());
    }
    return choice;
}

// Whether tap position q reads silence or a frame; the frame (play
// coordinates) goes to `wrapped`.
bool tapReadsFrame(const LoopSpan& span, int32_t frames, int32_t e, int32_t q, int32_t& wrapped) noexcept
{
    // In a crossfaded loop the taps ahead of the play frame end at the loop end instead of
    // wrapping; taps at or behind frame e still go through wrap.
    if (span.crossfaded && q > e && q >= span.end)
        return false;
    wrapped = span.wrap(q);
    return wrapped >= 0 && wrapped < frames;
}

// Σ coefficient × tap over `count` taps, four partial sums.
float dot(const float* coefficients, const float* taps, int32_t count, int32_t stride) noexcept
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int32_t k = 0;
    if (stride == 1) {
        // The four partial sums are the four lanes of one vector.
        __m128 s = _mm_setzero_ps();
        // With stride 1 this leaves fewer than four taps, so the next loop is passed over and the
        // tail goes to s0, as it does for gathered taps. Both layouts therefore add in the same
        // order.
        for (; k + 4 <= count; k += 4)
            s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(coefficients + k), _mm_loadu_ps(taps + k)));
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, s);
        s0 = lanes[0];
        s1 = lanes[1];
        s2 = lanes[2];
        s3 = lanes[3];
    }
    for (; k + 4 <= count; k += 4) {
        s0 += coefficients[k] * taps[k * stride];
        s1 += coefficients[k + 1] * taps[(k + 1) * stride];
        s2 += coefficients[k + 2] * taps[(k + 2) * stride];
        s3 += coefficients[k + 3] * taps[(k + 3) * stride];
    }
    for (; k < count; ++k)
        s0 += coefficients[k] * taps[k * stride];
    return (s0 + s1) + (s2 + s3);
}

} // namespace

// Makes up to framesToDo frames and counts them down, stopping early at endLimit. False means no
// table or a window that could not be had; in the latter case position and framesToDo stand at the
// frame that failed.
bool readFramesSinc(const BSample& sample, BRenderContext& /*context*/, VoiceStreamState& state, float* const* out,
                    float ratio, const float* multipliers, int32_t& framesToDo, PlayPosition& position,
                    int32_t endLimit, const LoopSpan& span) noexcept
{
    const BVoice* voice = state.owner;
    if (!voice || !voice->sincTables[0])
        return false;
    const int32_t frames = sample.playback.frameCount;
    const int32_t channels = state.channelCount();
    const bool dry = state.dryRun || !out;
    SincChoice choice = chooseTable(*voice, ratio);
    float scratch[SincTable::kScratchSize];
    // Gathered taps, channel-interleaved (tap k of channel c at k × 16 + c).
    float gathered[(2 * SincTable::kMaxWingTaps + 2) * VoiceStreamState::kMaxChannels];
    // These values serve setNeededRange when the loop ends before its first frame.
    int32_t left = 0;
    int32_t right = 1;
    int32_t j = 0;
    const int32_t firstFrame = position.frame;
    const double x0 = position.fraction;
    // The relative position of frame j under a per-frame pitch.
    double relative = x0;
    while (framesToDo > 0) {
        position = positionAfter(firstFrame, multipliers ? relative : readPosition(x0, ratio, j));
        if (position.frame >= endLimit)
            break;
        const float m = multipliers ? ratio * multipliers[j] : ratio;
        if (multipliers)
            choice = chooseTable(*voice, m);
        const int32_t e = position.frame;
        if (dry) {
            const float length = float(choice.table->length());
            // The wings follow from the table length alone, with no coefficients computed. With
            // length / step = 8 and a fraction of 0.25, left is 7 and right is 9: sixteen taps,
            // from e - 7 to e + 8.
            left = int32_t(std::ceil((length - position.fraction * choice.step) / choice.step)) - 1;
            right = int32_t(std::ceil((length - (1.0f - position.fraction) * choice.step) / choice.step)) + 1;
            // The window must hold the last tap that reads a frame.
            for (int32_t q = e + right - 1; q >= e - left; --q) {
                int32_t wrapped = 0;
                if (!tapReadsFrame(span, frames, e, q, wrapped))
                    continue;
                if (acquireVoiceWindow(state, wrapped) < 0)
                    return false;
                break;
            }
        } else {
            choice.table->computeWindow(scratch, position.fraction, choice.step, left, right);
            const float* coefficients = scratch + SincTable::kGuard;
            const int32_t first = e - left;
            const int32_t last = e + right - 1;
            const int32_t count = left + right;
            int32_t w = -1;
            // Taps are read in place only if they are consecutive frames of one window: both ends
            // inside the sample, neither moved by the loop, none silenced by the crossfade. The
            // lookup comes last because w must be set before windowHolding is compared with it.
            if (first >= 0 && last < frames && span.wrap(first) == first && span.wrap(last) == last
                && !(span.crossfaded && last >= span.end) && (w = lookupVoiceWindow(state, first)) >= 0
                && state.windowHolding(last) == w) {
                const int32_t i = state.elementIndex(w, first);
                for (int32_t c = 0; c < channels; ++c)
                    out[c][j] = choice.scale * dot(coefficients, state.windowData(w, c) + i, count, 1);
            } else {
                for (int32_t k = 0; k < count; ++k) {
                    float* tap = gathered + k * VoiceStreamState::kMaxChannels;
                    int32_t q = 0;
                    if (!tapReadsFrame(span, frames, e, first + k, q)) {
                        // The gather buffer is reused for every frame, so a silent tap must be
                        // cleared or it would keep an earlier frame's value.
                        std::fill(tap, tap + channels, 0.0f);
                        continue;
                    }
                    const int32_t tw = acquireVoiceWindow(state, q);
                    if (tw < 0)
                        return false;
                    // The values are copied out before the next tap acquires its window, so one
                    // frame's taps may come from several windows.
                    const int32_t i = state.elementIndex(tw, q);
                    for (int32_t c = 0; c < channels; ++c)
                        tap[c] = state.windowData(tw, c)[i];
                }
                for (int32_t c = 0; c < channels; ++c)
                    out[c][j] = choice.scale * dot(coefficients, gathered + c, count, VoiceStreamState::kMaxChannels);
            }
        }
        // The step is added after the read, so multipliers[j] first moves frame j + 1: ratio 1
        // with multipliers 2, 1 reads at x0, x0 + 2 and then x0 + 3.
        relative += double(m);
        ++j;
        --framesToDo;
    }
    // Position now names the next frame to make, and the needed range around it uses the wings of
    // the last frame made.
    position = positionAfter(firstFrame, multipliers ? relative : readPosition(x0, ratio, j));
    state.setNeededRange(span.wrap(position.frame + right), span.wrap(position.frame - left));
    return true;
}
