// The stereo modeller's setter, reset and processing.
#include "engine/effects/effect_spatial.h"

#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Per-frame glide factors of the width (180 frames) and of the pan (1,800).
constexpr float kWidthGlide = 0.0055555557f;
// In render each frame closes this fraction of the remaining gap, so after 1,800 frames about 63
// percent of a pan change is done.
constexpr float kPanGlide = 0.00055555557f;
// Added on every glide step so that a value falling towards 0 stays out of the denormal range.
// With a width target of 0 the width settles near 1e-28 / 0.00556, about 1.8e-26.
constexpr float kTiny = 1e-28f;

} // namespace

// Stores targets only. The audible width and pan follow in render, frame by frame, except in
// pseudo-stereo, which takes its delay straight from widthTarget.
void BEffectStereo::setStereoParameters(float spread, float pan, bool pseudo) noexcept
{
    parametersChanged = 1;
    // Maps -1 .. 1 to 0 .. 1 with 0.5 as neutral: a spread of -1 gives 0 (mono), 0 gives 0.5
    // (unchanged) and 0.5 gives 0.75 (widened).
    widthTarget = std::clamp(spread, -1.0f, 1.0f) * 0.5f + 0.5f;
    stereoPan = std::clamp(pan, -1.0f, 1.0f);
    pseudoStereo = pseudo ? 1 : 0;
}

void BEffectStereo::reset() noexcept
{
    BEffectBase::reset();
    // Both glides jump to their targets, so the first block after a reset starts at the set width
    // and pan instead of sweeping there.
    panCurrent = stereoPan;
    widthCurrent = widthTarget;
    readIndex = 0;
    std::fill(std::begin(line), std::end(line), 0.0f);
}

void BEffectStereo::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    // The pointer is kept, not the values: process reads up to 32 of them per block, so the buffer
    // must outlive that call. Null switches the modulation off.
    if (destination == kDestination)
        spreadModulation = buffer;
}

void BEffectStereo::render(BRenderContext& context, int32_t start, int32_t n, const float* left,
                           const float* right) noexcept
{
    float* outL = context.scratch[0] + start;
    float* outR = context.scratch[1] + start;
    left += start;
    right += start;
    if (pseudoStereo) {
        const float w = widthTarget;
        // The cube gives fine control of short delays: at 48 kHz a width of 1 delays by 480
        // samples and 0.5 by only 60. A delay of the whole line would wrap round to 0, hence the
        // bound.
        const int32_t delay = std::min(int32_t(w * w * w * 0.01f * sampleRate), kLineLength - 1);
        for (int32_t i = 0; i < n; ++i) {
            const float r = right[i];
            // Written before the read below, so a delay of 0 returns the current sample. The mask
            // only wraps correctly while kLineLength is a power of two.
            line[(readIndex + delay) & (kLineLength - 1)] = r;
            outL[i] = left[i];
            outR[i] = line[readIndex];
            readIndex = (readIndex + 1) & (kLineLength - 1);
        }
    } else {
        float w = widthCurrent;
        const bool narrowing = w < 0.5f;
        for (int32_t i = 0; i < n; ++i) {
            const float l = left[i], r = right[i];
            if (narrowing) {
                // At w = 0 this is 0.5 and both outputs become (l + r) / 2. At w = 0.5 it is 0,
                // where both branches pass the input unchanged.
                const float a = 0.5f - w;
                outL[i] = (1.0f - a) * l + a * r;
                outR[i] = a * l + (1.0f - a) * r;
            } else {
                // At w = 1 this is 1 and the left output is 2l - r. The weights sum to 1, so a
                // signal equal in both channels keeps its level.
                const float b = 2.0f * (w - 0.5f);
                outL[i] = (1.0f + b) * l - b * r;
                outR[i] = (1.0f + b) * r - b * l;
            }
            w += (widthTarget - w) * kWidthGlide + kTiny;
        }
        widthCurrent = w;
    }
    float p = panCurrent;
    for (int32_t i = 0; i < n; ++i) {
        // The pan only attenuates the opposite side: p = 0.5 halves the left and leaves the right
        // at 1, p = -0.5 does the reverse, and 0 leaves both alone.
        outL[i] *= 1.0f - std::clamp(p, 0.0f, 1.0f);
        outR[i] *= std::clamp(p + 1.0f, 0.0f, 1.0f);
        p += (stereoPan - p) * kPanGlide + kTiny;
    }
    panCurrent = p;
}

void BEffectStereo::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const auto active = [this]() noexcept {
        return pseudoStereo || spreadModulation || !(widthTarget > 0.499f && widthTarget < 0.5001f) ||
               !(stereoPan > -0.001f && stereoPan < 0.001f);
    };
    const bool stereo = outputChannelCount == 2 && inputs[0] && context.scratch[0] && context.scratch[1];
    if (!stereo) {
        // Other widths pass through unchanged.
        for (int32_t c = 0; c < std::clamp(outputChannelCount, 0, int32_t(kMaxChannels)); ++c)
            if (inputs[c] && context.scratch[c])
                std::memcpy(context.scratch[c], inputs[c], size_t(frames) * sizeof(float));
        writeOutput(context, frames, replace, false);
        return;
    }
    const float* left = inputs[0];
    // A mono input feeds both sides, which is what lets pseudo-stereo make a difference between
    // them.
    const float* right = inputChannelCount >= 2 && inputs[1] ? inputs[1] : inputs[0];
    bool rendered = false;
    for (int32_t start = 0, sub = 0; start < frames; start += kControlFrames, ++sub) {
        const int32_t n = spreadModulation ? std::min(kControlFrames, frames - start) : frames - start;
        if (spreadModulation) {
            // The buffer holds one value per control period. Periods beyond the 32nd reuse the
            // last value.
            const float m = spreadModulation[std::min(sub, 31)];
            widthTarget = 0.5f * (std::isnan(m) ? 0.0f : std::clamp(m, -1.0f, 1.0f)) + 0.5f;
            parametersChanged = 1;
        }
        if (active()) {
            render(context, start, n, left, right);
            rendered = true;
        } else if (rendered) {
            std::memcpy(context.scratch[0] + start, left + start, size_t(n) * sizeof(float));
            std::memcpy(context.scratch[1] + start, right + start, size_t(n) * sizeof(float));
        }
        // Without modulation the first pass already covered all frames, so another pass would
        // process the rest of the block twice.
        if (!spreadModulation)
            break;
    }
    writeOutput(context, frames, replace, !rendered);
}
