// The voice fades (a fade-out or fade-in after a delay, as one linear ramp
// across as many blocks as it takes) and the fade-out of a whole buffer.
// Render threads; nothing here allocates.

#include "engine/render/multichannel_buffer.h"
#include "voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void BVoice::startFadeOut(int32_t delay, float timeMs, bool killAtEnd) noexcept
{
    if (fadeState == kFadeFinished)
        return;
    if (!(timeMs >= 1.0f)) {
        // A voice that never sounded has nothing to fade: it goes silent at
        // once, and the ramp of at least 2 frames only finishes it.
        if (playedFrames > 0)
            timeMs = 1.0f;
        else
            fadeLevel = 0.0f;
    }
    fadeTime = timeMs;
    fadeDelay = std::max(delay, 0);
    fadeState = kFadingOut;
    fadeRampLeft = -1;
    fadeKillAtEnd = killAtEnd ? 1 : 0;
}

bool BVoice::renderFade(float engineRate, int32_t frames, float* gain) noexcept
{
    if (fadeState == kFadeNone || fadeState == kFadeFinished || frames <= 0)
        return false;
    if (fadeDelay >= frames) {
        fadeDelay -= frames;
        return false;
    }
    int32_t i = 0;
    for (; i < fadeDelay; ++i)
        gain[i] = fadeLevel;
    fadeDelay = 0;
    if (fadeRampLeft < 0) {
        const double exact = double(fadeTime) * 0.001 * double(engineRate) + 0.5;
        const double whole = exact >= 0.0 ? std::floor(std::min(exact, 2147483647.0)) : 0.0;
        const int32_t d = std::max(2, int32_t(whole));
        const float target = fadeState == kFadingOut ? 0.0f : 1.0f;
        fadeSlope = (target - fadeLevel) / float(d - 1);
        fadeRampLeft = d;
    }
    const int32_t ramp = std::min(frames - i, fadeRampLeft);
    for (int32_t k = 0; k < ramp; ++k) {
        gain[i++] = fadeLevel;
        fadeLevel = std::clamp(fadeLevel + fadeSlope, 0.0f, 1.0f);
    }
    fadeRampLeft -= ramp;
    if (fadeRampLeft >= 1)
        return true;
    for (; i < frames; ++i)
        gain[i] = fadeLevel;
    fadeState = fadeKillAtEnd ? kFadeFinished : kFadeNone;
    return true;
}

void BMultiChannelProcessBuffer::fadeOut() noexcept
{
    const int32_t f = std::min(framesWritten, frames);
    if (f <= 0 || !data)
        return;
    for (int32_t c = 0; c < channels; ++c) {
        float* samples = data + int64_t(c) * frames;
        for (int32_t j = 0; j < f; ++j)
            samples[j] *= 1.0f - float(j) / float(f);
    }
}
