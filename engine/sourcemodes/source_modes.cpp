#include "source_modes.h"

#include "engine/samples/slice_table.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

// The tone machine's high-pass corner: about 7.5 Hz, in radians per sample.
constexpr double kToneHighPassNumerator = 23.561944901923447;
constexpr double kToneHighPassWarp = 0.99713317384107;

// trunc(x) with the fraction x − trunc(x), held within the int32 range.
void splitPosition(double x, int32_t& frame, float& fraction) noexcept
{
    if (!std::isfinite(x)) {
        frame = 0;
        fraction = 0.0f;
        return;
    }
    const double whole = std::trunc(std::clamp(x, double(INT32_MIN), double(INT32_MAX)));
    frame = int32_t(whole);
    fraction = float(x - whole);
}

} // namespace

// --- BMachineBase ------------------------------------------------------------

void BMachineBase::setSampleRate(float rate) noexcept
{
    sampleRate = rate;
    rateRatio = 1.0;
}

void BMachineBase::copyParameters(BSoundObj& prototype) noexcept
{
    auto* source = dynamic_cast<BMachineBase*>(&prototype);
    if (!source)
        return;
    setSpeed(double(source->speed));
    if (typeid(*source) == typeid(*this))
        copyModeSettings(*source);
}

double BMachineBase::sourceAdvance(int32_t frame) noexcept
{
    float value = 0.0f;
    if (speedModBuffer && frame >= 0)
        value = std::clamp(speedModBuffer[frame >> kModFramesShift], -kSpeedModLimit, kSpeedModLimit);
    if (std::isnan(value))
        value = 0.0f;
    speedModValue = value;
    if (value != lastSpeedModValue) {
        lastSpeedModValue = value;
        speedModPower = std::exp2(2.0f * value);
    }
    return double(speed) * rateRatio * double(speedModPower);
}

bool BMachineBase::sourceHasData() const noexcept
{
    return sourceData && sourceData->isAllocated() && sourceData->list.count() > 0;
}

// --- Grain machines ----------------------------------------------------------

void BGrainMachine::start(double sourcePosition) noexcept
{
    playhead = std::isfinite(sourcePosition) ? sourcePosition : 0.0;
    loopEnd = -1;
    loopStart = -1;
    finished = 0;
}

void BToneMachine::setSampleRate(float rate) noexcept
{
    BMachineBase::setSampleRate(rate);
    highPassCorner = rate > 0.0f ? float(kToneHighPassNumerator / (double(rate) / 2.0) * kToneHighPassWarp) : 0.0f;
}

void BToneMachine::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& tone = static_cast<const BToneMachine&>(prototype);
    smoothness = tone.smoothness;
    highPassCorner = tone.highPassCorner;
    formantRatio = tone.formantRatio;
    periodLength = tone.periodLength;
}

void BTimeMachine::setGrainSizeMs(float ms, float rate) noexcept
{
    const float held = std::isnan(ms) ? 0.3f : std::clamp(ms, 0.3f, 100.0f);
    const double frames = std::trunc(double(held) * 0.001 * double(rate) + 0.5);
    grainSize = std::isfinite(frames) ? int32_t(std::clamp(frames, 16.0, double(INT32_MAX))) : 16;
    resetGrainCache();
}

void BTimeMachine::resetGrainCache() noexcept
{
    cachedGrainSize = 0;
    cachedGrainModulation = kNoCachedModulation;
}

void BTimeMachine::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& time = static_cast<const BTimeMachine&>(prototype);
    smoothness = time.smoothness;
    if (grainSize != time.grainSize) {
        grainSize = time.grainSize;
        resetGrainCache();
    }
    markerAligned = time.markerAligned;
}

void BTimeMachine2::setSpeed(double value) noexcept
{
    speed = float(std::max(value, kMinimumSpeed));
}

void BTimeMachine2::start(double sourcePosition) noexcept
{
    BGrainMachine::start(sourcePosition);
    transientGrain = 0;
}

void BTimeMachine2::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& time2 = static_cast<const BTimeMachine2&>(prototype);
    transientSize = time2.transientSize;
    transientSwitch = time2.transientSwitch;
}

// --- Hardware emulations -----------------------------------------------------

void BVintageMachine::start(double sourcePosition) noexcept
{
    splitPosition(sourcePosition, readFrame, readFraction);
    finishedFlag = 0;
    resetPending = 1;
}

void BVintageMachine::jumpTo(double sourcePosition) noexcept
{
    splitPosition(sourcePosition, readFrame, readFraction);
    finishedFlag = 0;
}

void BSP1200::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& sp = static_cast<const BSP1200&>(prototype);
    outputFilter = sp.outputFilter;
    renderCounter = sp.renderCounter;
    renderRate = sp.renderRate;
}

// --- Time machine pro --------------------------------------------------------

void BTimeMachine3::setSpeed(double value) noexcept
{
    speed = float(std::max(value, kMinimumSpeed));
}

void BTimeMachine3::start(double sourcePosition) noexcept
{
    playhead = std::isfinite(sourcePosition) ? sourcePosition : 0.0;
    finishedFlag = 0;
}

void BTimeMachine3::jumpTo(double sourcePosition) noexcept
{
    playhead = std::isfinite(sourcePosition) ? sourcePosition : 0.0;
    finishedFlag = 0;
}

void BTimeMachine3::releaseVoiceResources() noexcept
{
    stretchSlot = -1;
    attachedVoice = nullptr;
}

void BTimeMachine3::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& pro = static_cast<const BTimeMachine3&>(prototype);
    processorKind = pro.processorKind;
    formantShift = pro.formantShift;
    envelopeOrder = pro.envelopeOrder;
    formantSwitch = pro.formantSwitch;
}
