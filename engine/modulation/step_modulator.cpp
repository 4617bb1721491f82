/*
 * Plays a table of step values as a modulation signal: one value per tick, read at a position that
 * advances by increment and wraps at the step count or, as a one-shot, holds on the last step.
 * Connected speed and step inputs overwrite increment and the stored values as the ticks pass, so
 * the last values read stay in force without them. seek, getPosition and copyRunningState deal
 * with the position alone.
 */
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/lfo_math.h"

#include <algorithm>

void BContModWithFreq::setSpeed(float hz) noexcept
{
    increment = static_cast<double>(hz * samplePeriod);
    normalisedSpeed = mapFrequencyToNormalised(hz);
}

double BContModWithFreq::incrementFor(float v) const noexcept
{
    return static_cast<double>(mapNormalisedToFrequency(v) * samplePeriod);
}

void BArp32Step::copyParameters(BSoundObj& source) noexcept
{
    BContModWithFreq::copyParameters(source);
    const auto* twin = dynamic_cast<const BArp32Step*>(&source);
    // A source of another class gives only what the base class copied.
    if (!twin)
        return;
    increment = twin->increment;
    oneShot = twin->oneShot;
    std::copy(std::begin(twin->stepValues), std::end(twin->stepValues), stepValues);
}

void BArp32Step::setStepCount(int32_t count) noexcept { stepCount = std::clamp(count, 1, kMaxSteps); }

void BArp32Step::setStepValue(int32_t index, float value) noexcept
{
    if (index >= 0 && index < kMaxSteps)
        stepValues[index] = value;
}

void BArp32Step::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    if (stepCount < 1 || stepCount > kMaxSteps) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const double steps = stepCount;
    for (int32_t i = 0; i < count; ++i) {
        if (stepInputsPresent) {
            if (speedInput)
                increment = incrementFor(speedInput[i]);
            for (int32_t k = 0; k < kMaxSteps; ++k)
                if (stepInputs[k])
                    stepValues[k] = stepInputs[k][i];
        } else if (speedInput) {
            increment = incrementFor(speedInput[i]);
        }
        // A position outside the table (a lowered step count, a seek) reads
        // its nearest entry until the wrap below brings it back.
        const int32_t step = position >= kMaxSteps - 1 ? kMaxSteps - 1 : (position > 0.0 ? int32_t(position) : 0);
        out[i] = stepValues[step];
        position += increment;
        if (position >= steps) {
            // A one-shot parks at the start of its last step. A speed input sets increment anew on
            // the next tick; this branch then brings the position back, so the last step still
            // holds.
            if (oneShot) {
                position = steps - 1.0;
                increment = 0.0;
            } else {
                // One subtraction per tick: a position several lengths too high comes down over
                // several ticks.
                position -= steps;
            }
        }
    }
    // The last tick stands for 32 frames even when the block ends inside
    // it: step back by the part beyond the block.
    position -= tickOvershoot * (1.0 / 32.0) * increment;
    // The step back can undo a wrap: with 16 steps, position 0.1 less 0.25 is -0.15, which becomes
    // 15.85.
    if (position < 0.0)
        position += steps;
}

float BArp32Step::seek(const BEnvelopePosition& where) noexcept
{
    position = where.fraction;
    return 0.0f;
}

void BArp32Step::getPosition(BEnvelopePosition& where) const noexcept
{
    where.stage = 0;
    where.fraction = position;
}

void BArp32Step::copyRunningState(const BContMod& other) noexcept
{
    if (const auto* twin = dynamic_cast<const BArp32Step*>(&other))
        position = twin->position;
}
