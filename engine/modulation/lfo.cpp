#include "engine/modulation/lfo.h"

#include "engine/modulation/gen/lfo_tables.h"
#include "engine/modulation/lfo_math.h"

#include <algorithm>
#include <cmath>

namespace {

// 1.3 / 0.3: the fade gain's rise over the fade length.
constexpr double kFadeRise = 4.333333;
constexpr float kFadeFloor = 0.3f;

// The phase loop every shape shares: per tick the speed input, then
// `perTick` (the pulse-width input), the value at the phase, the advance,
// `afterAdvance` (the random draw), and the wrap of a phase above 1.
template <class Value, class PerTick, class AfterAdvance>
void runPhase(BLfoBase& lfo, float* out, int32_t count, Value value, PerTick perTick,
              AfterAdvance afterAdvance) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (lfo.speedInput)
            lfo.increment = static_cast<double>(mapNormalisedToFrequency(lfo.speedInput[i]) * lfo.samplePeriod);
        perTick(i);
        out[i] = value(lfo.position);
        lfo.position += lfo.increment;
        afterAdvance();
        if (lfo.position > 1.0)
            lfo.position -= 1.0;
    }
}

template <class Value> void runPhase(BLfoBase& lfo, float* out, int32_t count, Value value) noexcept
{
    runPhase(lfo, out, count, value, [](int32_t) {}, [] {});
}

// Reduces a phase above 1 by whole cycles into (0, 1], as repeated
// subtraction of 1 would, without looping over a far position.
double reducedPhase(double phase) noexcept
{
    if (!std::isfinite(phase))
        return 0.0;
    if (phase <= 1.0)
        return phase;
    const double reduced = phase - std::ceil(phase) + 1.0;
    return reduced > 0.0 ? reduced : 1.0;
}

// The sample-and-hold draw of the random shapes: at the switch phase a new
// value, and the switch moves between 0.5 and 1.
void drawAtSwitch(double phase, double& nextSwitch, uint32_t& state, float& value) noexcept
{
    if (phase >= nextSwitch) {
        value = nextRandomValue(state);
        nextSwitch = 1.5 - nextSwitch;
    }
}

} // namespace

float lfoTableLookup(const float* table, double phase) noexcept
{
    const double scaled = phase * kLfoTableSize;
    // Past these bounds the index no longer fits an int32_t.
    if (!(scaled > -2.0e9 && scaled < 2.0e9))
        return 0.0f;
    const auto i = static_cast<int32_t>(scaled);
    const auto t = static_cast<float>(scaled - i);
    constexpr int32_t mask = kLfoTableSize - 1;
    const float ym1 = table[(i - 1) & mask];
    const float y0 = table[i & mask];
    const float y1 = table[(i + 1) & mask];
    const float y2 = table[(i + 2) & mask];
    return (t + 1.0f) * t * (t - 1.0f) * y2 / 6.0f - (t - 2.0f) * t * (t - 1.0f) * ym1 / 6.0f
         + (t + 1.0f) * (t - 1.0f) * (t - 2.0f) * y0 / 2.0f - (t + 1.0f) * t * (t - 2.0f) * y1 / 2.0f;
}

float lfoPulse(double phase, float width) noexcept
{
    if (static_cast<double>(std::fabs(width - 0.5f)) >= 0.01) {
        const float ramps = lfoTableLookup(kLfoSawtoothTable, phase)
                          - lfoTableLookup(kLfoSawtoothTable, phase + 1.0 - static_cast<double>(width));
        return static_cast<float>(static_cast<double>(ramps) - (1.0 - 2.0 * static_cast<double>(width)));
    }
    return lfoTableLookup(kLfoSquareTable, phase);
}

float lfoPulseWidthFromInput(float v) noexcept
{
    v = std::clamp(v, -1.0f, 1.0f);
    const float width = (v * 0.5f + 0.5f) * 0.9f + 0.05f;
    // NaN fails every comparison of clamp: the middle width stands in.
    return width == width ? std::clamp(width, 0.05f, 0.95f) : 0.5f;
}

// --- BLfoBase ----------------------------------------------------------------

void BLfoBase::setSampleRate(float rate) noexcept
{
    BContModWithFreq::setSampleRate(rate);
    fadeGain = 1.0f;
    fadeFactor = 1.0f;
    fadeLength = 0;
    startPhaseValue = 0.0;
    fadeTicksLeft = 0;
}

void BLfoBase::copyParameters(BSoundObj& source) noexcept
{
    BContModWithFreq::copyParameters(source);
    const auto* twin = dynamic_cast<const BLfoBase*>(&source);
    if (!twin)
        return;
    increment = twin->increment;
    fadeFactor = twin->fadeFactor;
    fadeLength = twin->fadeLength;
}

float BLfoBase::seek(const BEnvelopePosition& where) noexcept
{
    position = reducedPhase(where.fraction);
    return 0.0f;
}

void BLfoBase::getPosition(BEnvelopePosition& where) const noexcept
{
    // The reduced phase is kept, as the running phase would reach it anyway.
    const_cast<BLfoBase*>(this)->position = reducedPhase(position);
    where.stage = 0;
    where.fraction = position;
}

void BLfoBase::advance(int32_t ticks) noexcept
{
    position = std::fmod(ticks * increment + position, 1.0);
}

void BLfoBase::start(int32_t offset) noexcept
{
    BContModWithFreq::start(offset);
    position = startPhaseValue;
    fadeTicksLeft = fadeLength;
    fadeGain = kFadeFloor;
    restartPending = true;
}

void BLfoBase::copyRunningState(const BContMod& other) noexcept
{
    if (const auto* twin = dynamic_cast<const BLfoBase*>(&other)) {
        fadeGain = twin->fadeGain;
        fadeTicksLeft = twin->fadeTicksLeft;
        position = twin->position;
    }
}

void BLfoBase::setStartPhase(float phase) noexcept
{
    startPhase = phase;
    startPhaseValue = phase;
}

void BLfoBase::setFadeTime(float ms) noexcept
{
    const double ticks = static_cast<double>(ms) * 0.001 * sampleRate;
    fadeLength = ticks > 0.0 && ticks < 2147483647.0 ? static_cast<int32_t>(ticks) : 0;
    // With no fade the factor is never used; 1 keeps it finite.
    fadeFactor = fadeLength > 0 ? static_cast<float>(std::pow(kFadeRise, 1.0 / fadeLength)) : 1.0f;
}

void BLfoBase::beginBlock() noexcept
{
    if (restartPending && phaseInput)
        position = phaseInput[0];
    restartPending = false;
}

void BLfoBase::finishBlock(float* out, int32_t count, int32_t firstFaded) noexcept
{
    const int32_t faded = std::min(count, fadeTicksLeft);
    for (int32_t i = 0; i < faded; ++i) {
        if (i >= firstFaded)
            out[i] *= fadeGain - kFadeFloor;
        fadeGain = std::clamp(fadeGain * fadeFactor, 0.0f, 1.3f);
    }
    if (faded > 0)
        fadeTicksLeft -= faded;
    position -= tickOvershoot * (1.0 / 32.0) * increment;
    if (position < 0.0)
        position += 1.0;
}

void BLfoBase::generateFromTable(const float* table, float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    runPhase(*this, out, count, [table](double phase) { return lfoTableLookup(table, phase); });
    finishBlock(out, count);
}

bool BLfoBase::generateDeferred(float* out, int32_t count) noexcept
{
    const float* table = valueTable();
    if (!out || count <= 0 || !table || speedInput)
        return false;
    deferredPosition_ = position;
    deferredFadeGain_ = fadeGain;
    deferredFadeTicksLeft_ = fadeTicksLeft;
    deferredRestartPending_ = restartPending;
    deferred_ = true;
    beginBlock();
    // The phase loop of runPhase, the table read only at the last tick.
    const int32_t last = count - 1;
    for (int32_t i = 0; i < last; ++i) {
        position += increment;
        if (position > 1.0)
            position -= 1.0;
    }
    out[last] = lfoTableLookup(table, position);
    position += increment;
    if (position > 1.0)
        position -= 1.0;
    // The fade reaches the last value only: the others are its copies.
    finishBlock(out, count, last);
    std::fill_n(out, last, out[last]);
    return true;
}

void BLfoBase::generateDeferredValues(float* out, int32_t count) noexcept
{
    if (!deferred_)
        return;
    deferred_ = false;
    position = deferredPosition_;
    fadeGain = deferredFadeGain_;
    fadeTicksLeft = deferredFadeTicksLeft_;
    restartPending = deferredRestartPending_;
    generate(out, count);
}

// --- BLfoBasePW --------------------------------------------------------------

void BLfoBasePW::setSampleRate(float rate) noexcept
{
    BLfoBase::setSampleRate(rate);
    pulseWidth = 0.5f;
}

void BLfoBasePW::copyParameters(BSoundObj& source) noexcept
{
    BLfoBase::copyParameters(source);
    if (const auto* twin = dynamic_cast<const BLfoBasePW*>(&source))
        pulseWidth = twin->pulseWidth;
}

void BLfoBasePW::setPulseWidth(float width) noexcept
{
    pulseWidth = std::clamp(width, 0.05f, 0.95f);
    pulseWidthNormalised = std::clamp((pulseWidth - 0.05f) * 1.1111112f * 2.0f - 1.0f, -1.0f, 1.0f);
}

// --- The shapes --------------------------------------------------------------

void BLfoSine::generate(float* out, int32_t count) noexcept { generateFromTable(kLfoSineTable, out, count); }
const float* BLfoSine::valueTable() const noexcept { return kLfoSineTable; }

void BLfoTriangle::generate(float* out, int32_t count) noexcept { generateFromTable(kLfoTriangleTable, out, count); }
const float* BLfoTriangle::valueTable() const noexcept { return kLfoTriangleTable; }

void BLfoSawTooth::generate(float* out, int32_t count) noexcept { generateFromTable(kLfoSawtoothTable, out, count); }
const float* BLfoSawTooth::valueTable() const noexcept { return kLfoSawtoothTable; }

void BLfoRectangle::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    runPhase(
        *this, out, count, [this](double phase) { return lfoPulse(phase, pulseWidth); },
        [this](int32_t i) {
            if (pulseWidthInput)
                pulseWidth = lfoPulseWidthFromInput(pulseWidthInput[i]);
        },
        [] {});
    finishBlock(out, count);
}

void BLfoChaotic::setSampleRate(float rate) noexcept
{
    BLfoBase::setSampleRate(rate);
    randomState = randomSeedMillis();
    heldValue = nextRandomValue(randomState);
}

void BLfoChaotic::start(int32_t offset) noexcept
{
    randomState = randomSeedMillis();
    heldValue = nextRandomValue(randomState);
    BLfoBase::start(offset);
    nextSwitch = 0.5;
}

void BLfoChaotic::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    runPhase(
        *this, out, count, [this](double) { return heldValue; }, [](int32_t) {},
        [this] { drawAtSwitch(position, nextSwitch, randomState, heldValue); });
    finishBlock(out, count);
}

void BLfoMulti::setSampleRate(float rate) noexcept
{
    BLfoBasePW::setSampleRate(rate);
    sineLevel = sawLevel = triangleLevel = rectangleLevel = randomLevel = 0.5f;
    normalise = false;
    randomState = randomSeedMillis();
    randomValue = nextRandomValue(randomState);
}

void BLfoMulti::start(int32_t offset) noexcept
{
    BLfoBasePW::start(offset);
    nextSwitch = 0.5;
}

void BLfoMulti::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    // Each term is added in double precision and the sum narrowed to float
    // before the next.
    auto value = [this](double phase) {
        float sum = static_cast<float>(-static_cast<double>(lfoTableLookup(kLfoSineTable, phase) * sineLevel));
        sum = static_cast<float>(static_cast<double>(sum)
                                 - static_cast<double>(lfoTableLookup(kLfoSawtoothTable, 2.0 * phase) * sawLevel));
        sum = static_cast<float>(static_cast<double>(sum)
                                 + static_cast<double>(lfoTableLookup(kLfoTriangleTable, phase + 0.75) * triangleLevel));
        sum = static_cast<float>(static_cast<double>(sum)
                                 - static_cast<double>(lfoPulse(phase, pulseWidth) * rectangleLevel));
        return static_cast<float>(static_cast<double>(sum) + static_cast<double>(randomValue * randomLevel));
    };
    runPhase(
        *this, out, count, value,
        [this](int32_t i) {
            if (pulseWidthInput)
                pulseWidth = lfoPulseWidthFromInput(pulseWidthInput[i]);
        },
        [this] { drawAtSwitch(position, nextSwitch, randomState, randomValue); });
    if (normalise) {
        const float total = std::fabs(sineLevel) + std::fabs(sawLevel) + std::fabs(triangleLevel)
                          + std::fabs(rectangleLevel) + std::fabs(randomLevel);
        const float scale = 1.0f / std::max(total, 1.0f);
        for (int32_t i = 0; i < count; ++i)
            out[i] *= scale;
    }
    finishBlock(out, count);
}
