#include "engine/dsp/peak_meter.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace {

// log2 from the float's bit pattern with a parabolic correction of the
// mantissa; within 0.005 of the exact value over the meter's range.
float fastLog2(float x) noexcept
{
    int32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const float y = float(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float f = y - std::floor(y);
    return y + (f - f * f) * 0.346607f;
}

} // namespace

float meterPositionOfPeak(float peak) noexcept
{
    if (!(peak >= 0.001953125f))
        return 0.0f;
    if (peak > 1.0f)
        peak = 1.0f;
    return fastLog2(peak) * 0.11111111f + 1.0f;
}

void BPeakMeter::reset() noexcept
{
    for (float& level : levels)
        level = 0.0f;
    ringCleared = 1;
    peakTaken = 0;
    heldPeak = 0.0f;
    displayLevel = 0.0f;
    writeIndex = 0;
}

float& BPeakMeter::takeHeldPeak(int32_t frames) noexcept
{
    ringCleared = 0;
    int32_t behind = frames / 1024;
    if (behind == 0)
        behind = 1;
    const float older = levels[(writeIndex - uint32_t(behind)) % kRingSize];
    if (older > heldPeak) {
        heldPeak = older;
        peakTaken = 0;
    }
    return levels[writeIndex % kRingSize];
}

void BPeakMeter::updateWithPeak(float peak, int32_t frames, bool advanceRing) noexcept
{
    float& slot = takeHeldPeak(frames);
    if (peak > slot)
        slot = peak;
    if (advanceRing)
        advance();
}

void BPeakMeter::update(const float* samples, int32_t count, int32_t frames, float gain, bool advanceRing) noexcept
{
    // The level in a local: a store to the ring inside the loop would make
    // the compiler read it back on every sample.
    float& slot = takeHeldPeak(frames);
    float level = slot;
    int32_t i = 0;
    // Eight at a time while the gain has no sign bit: every |sample| × gain
    // is then +0, positive or not a number, maxps answers its second operand
    // for a lane that is not a number (as the comparison below keeps the
    // level), and the largest of such values does not depend on the order.
    if (count >= 16 && !std::signbit(gain)) {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 g = _mm_set1_ps(gain);
        __m128 a = _mm_set1_ps(level);
        __m128 b = a;
        for (; i + 8 <= count; i += 8) {
            a = _mm_max_ps(_mm_mul_ps(_mm_and_ps(_mm_loadu_ps(samples + i), magnitude), g), a);
            b = _mm_max_ps(_mm_mul_ps(_mm_and_ps(_mm_loadu_ps(samples + i + 4), magnitude), g), b);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(a, b));
        for (const float lane : lanes)
            level = lane > level ? lane : level;
    }
    for (; i < count; ++i) {
        const float v = std::fabs(samples[i]) * gain;
        if (v > level)
            level = v;
    }
    slot = level;
    if (advanceRing)
        advance();
}

void BPeakMeter::advance() noexcept
{
    writeIndex = (writeIndex + 1) % kRingSize;
    levels[writeIndex] = 0.0f;
}

float BPeakMeter::readDisplayLevel() noexcept
{
    float v = 0.0f;
    if (peakTaken) {
        v = displayLevel;
        displayLevel -= 0.01f;
    } else {
        v = heldPeak;
        displayLevel = v;
        heldPeak = 0.0f;
        peakTaken = 1;
    }
    return meterPositionOfPeak(v);
}
