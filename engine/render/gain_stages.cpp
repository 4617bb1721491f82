/*
 * Applies a volume gain and then a pan balance to channel buffers, block by block, with the caller
 * keeping the current volume and pan between calls. If both gains hold on a two-channel block, a
 * single pass does everything, including the optional copy, peaks and mix. Otherwise the sources
 * are copied in first, the volume stage and the pan stage run in place, and the peaks are measured
 * last. The return value tells the caller which route ran, and so whether the mix is already done.
 */
#include "gain_stages.h"

#include "buffer_kernels.h"
#include "buffer_mixing.h"
#include "render_kernels.h"

#include <algorithm>
#include <cmath>

bool stageNeedsSmoothing(float current, float target) noexcept
{
    // The 1e-12 keeps the ratio finite for a target of 0 and makes 0 against 0 equal 1, so silence
    // does not ramp. From 0.5 to 0.5004 the ratio is about 0.9992: no ramp.
    const float ratio = std::fabs(current + 1e-12f) / std::fabs(target + 1e-12f);
    // The negated comparison also answers true for NaN.
    return ratio > 1.001f || !(ratio >= 0.999f);
}

namespace {

void applyVolumeStage(float* const* channels, int32_t count, int32_t frames, float& current, float target,
                      float coefficient) noexcept
{
    if (frames <= 0 || count <= 0)
        return;
    if (!stageNeedsSmoothing(current, target)) {
        for (int32_t c = 0; c < count; ++c)
            if (float* x = channels[c])
                for (int32_t i = 0; i < frames; ++i)
                    x[i] *= target;
        return;
    }
    // Every channel takes the same ramp from the stored value.
    float end = current;
    for (int32_t c = 0; c < count; ++c) {
        float* x = channels[c];
        if (!x)
            continue;
        // Restarting from the stored value in each channel keeps the channels' gains identical
        // frame by frame; current must therefore stay unchanged until the loop is over.
        float g = current;
        for (int32_t i = 0; i < frames; ++i) {
            x[i] *= g;
            // The gain is used before it moves: from 0 to 1 at 1/180 the first frames get 0,
            // 0.00556, 0.01108. The 1e-28 keeps a fade to 0 from sinking into denormal numbers.
            g += (target - g) * coefficient + 1e-28f;
        }
        end = g;
    }
    // If every channel pointer is null, end still equals the old value and the stage does not
    // advance.
    current = end;
}

// The pan's step per frame (half the move), 0 without a rate.
float panStep(float sampleRate) noexcept
{
    // At 48000 Hz the step is about 0.000208 and the pan moves twice that per frame, so a move
    // from 0 to 1 takes 2400 frames, or 50 ms.
    return sampleRate > 0.0f ? 10.0f / sampleRate : 0.0f;
}

bool panNeedsRamp(float current, float target, float step, const float* ramp) noexcept
{
    // Without a ramp buffer or a sample rate the pan jumps straight to its target.
    return ramp && step > 0.0f && std::fabs(current - target) > 2.0f * step;
}

void applyPanStage(float* const* channels, int32_t count, int32_t frames, float& current, float target,
                   float sampleRate, float* ramp) noexcept
{
    if (count != 2 || frames <= 0 || !channels[0] || !channels[1])
        return;
    const float step = panStep(sampleRate);
    if (panNeedsRamp(current, target, step, ramp)) {
        float p = current;
        const float move = 2.0f * step;
        for (int32_t i = 0; i < frames; ++i) {
            ramp[i] = p;
            // The clamp lands exactly on the target, so the frames after it hold steady and a
            // later block with the same target needs no ramp.
            p = p < target ? std::fmin(p + move, target) : std::fmax(p - move, target);
        }
        current = p;
        // Both sides read the one ramp computed above; the argument after the target picks the
        // side.
        ApplyBalanceGain(channels[0], ramp, 0.0f, 0, frames);
        ApplyBalanceGain(channels[1], ramp, 0.0f, 1, frames);
        return;
    }
    ApplyBalanceGain(channels[0], nullptr, target, 0, frames);
    ApplyBalanceGain(channels[1], nullptr, target, 1, frames);
}

} // namespace

bool applyVolumeAndPanStagesMixed(float* const* channels, int32_t count, int32_t frames, float& volume,
                                  float targetVolume, float coefficient, float& pan, float targetPan,
                                  float sampleRate, float* ramp, const float* const* sources, float* peaks,
                                  float* const* mixInto, bool replace, StageSourcePeaks* sourcePeaks) noexcept
{
    // Both gains constant over the block (the common case): one pass, the
    // volume's product first as its stage leaves it, then the side's
    // balance; neither stored value moves, as in the two stages. From
    // sources the pass is also the copy, and it takes the peaks on the way.
    const float* const* from = sources ? sources : channels;
    // Every condition must hold before anything is written, because the fallback below starts
    // again from untouched buffers and stored gains.
    if (count == 2 && frames > 0 && channels[0] && channels[1] && from[0] && from[1]
        && !stageNeedsSmoothing(volume, targetVolume) && !panNeedsRamp(pan, targetPan, panStep(sampleRate), ramp)) {
        // Mixing needs both destination buffers; with only one given the pass still runs but mixes
        // nothing and the function answers false.
        const bool mixes = mixInto && mixInto[0] && mixInto[1];
        // The sources' peaks only where they are the sources' own frames.
        float* read = sources && sourcePeaks ? sourcePeaks->peaks : nullptr;
        const float left = ApplyGainAndBalanceMixed(channels[0], from[0], targetVolume, targetPan, 0, frames,
                                                    mixes ? mixInto[0] : nullptr, replace, read);
        const float right = ApplyGainAndBalanceMixed(channels[1], from[1], targetVolume, targetPan, 1, frames,
                                                     mixes ? mixInto[1] : nullptr, replace, read ? read + 1 : nullptr);
        if (read)
            sourcePeaks->taken = true;
        if (peaks) {
            peaks[0] = left;
            peaks[1] = right;
        }
        return mixes;
    }
    // The stages work in place, so the sources must be in the channels before either one runs. A
    // null source becomes silence, which keeps old channel contents out of the result.
    if (sources)
        for (int32_t c = 0; c < count; ++c) {
            if (!channels[c] || frames <= 0)
                continue;
            if (sources[c])
                copyBuffer(channels[c], sources[c], frames);
            else
                std::fill(channels[c], channels[c] + frames, 0.0f);
        }
    applyVolumeStage(channels, count, frames, volume, targetVolume, coefficient);
    applyPanStage(channels, count, frames, pan, targetPan, sampleRate, ramp);
    // Measured after both stages, so the peaks include volume and pan; a negative frame count is
    // treated as 0.
    if (peaks)
        for (int32_t c = 0; c < count; ++c)
            peaks[c] = channels[c] ? peakMagnitude(channels[c], std::max(frames, 0)) : 0.0f;
    // The caller still has to do its own mixing after this route.
    return false;
}

void applyVolumeAndPanStages(float* const* channels, int32_t count, int32_t frames, float& volume,
                             float targetVolume, float coefficient, float& pan, float targetPan, float sampleRate,
                             float* ramp, const float* const* sources, float* peaks) noexcept
{
    applyVolumeAndPanStagesMixed(channels, count, frames, volume, targetVolume, coefficient, pan, targetPan,
                                 sampleRate, ramp, sources, peaks, nullptr, false);
}
