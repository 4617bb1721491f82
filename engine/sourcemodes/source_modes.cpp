/*
 * Keeps the state of the modes outside rendering: where a mode starts, which settings pass from
 * prototype to copy, and how speeds, periods and grain lengths are derived. copyParameters takes
 * the speed first and lets the concrete class copy its own settings only when both types match. A
 * start clears playback state, while a jump moves the read position and leaves filters and
 * buffered output running. The time machine pro also borrows a stretch slot when attached, which
 * must happen before start, and hands it back on release.
 */
#include "source_modes.h"

#include "engine/model/program.h"
#include "engine/samples/slice_table.h"
#include "engine/voices/voice.h"
#include "tm3_resource_manager.h"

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
    // NaN and infinities fall back to frame 0, because neither has a usable whole part.
    if (!std::isfinite(x)) {
        frame = 0;
        fraction = 0.0f;
        return;
    }
    // Clamping before the cast matters, as converting a double outside the int32 range is
    // undefined.
    const double whole = std::trunc(std::clamp(x, double(INT32_MIN), double(INT32_MAX)));
    frame = int32_t(whole);
    // Truncation goes toward zero, so the fraction keeps the sign: 10.75 gives 10 and 0.75, -2.25
    // gives -2 and -0.25.
    fraction = float(x - whole);
}

} // namespace

// --- BMachineBase ------------------------------------------------------------

void BMachineBase::setSampleRate(float rate) noexcept
{
    sampleRate = rate;
    // The old ratio was worked out against the previous output rate, so it no longer holds.
    rateRatio = 1.0;
}

void BMachineBase::copyParameters(BSoundObj& prototype) noexcept
{
    auto* source = dynamic_cast<BMachineBase*>(&prototype);
    if (!source)
        return;
    // Going through the virtual setter applies the receiving class's own minimum speed.
    setSpeed(double(source->speed));
    // Exact type equality is what makes the static_cast in each copyModeSettings valid.
    if (typeid(*source) == typeid(*this))
        copyModeSettings(*source);
}

double BMachineBase::sourceAdvance(int32_t frame) noexcept
{
    float value = 0.0f;
    // One buffer value covers 32 output frames: frame 70 reads element 2.
    if (speedModBuffer && frame >= 0)
        value = std::clamp(speedModBuffer[frame >> kModFramesShift], -kSpeedModLimit, kSpeedModLimit);
    // std::clamp lets a NaN through, and a NaN would also never equal the cached value, forcing a
    // new power on each call.
    if (std::isnan(value))
        value = 0.0f;
    speedModValue = value;
    if (value != lastSpeedModValue) {
        lastSpeedModValue = value;
        // 2^(2m) equals 4^m: a modulation of 0.5 doubles the speed, and the limits ±1.5 give 8 and
        // 1/8.
        speedModPower = std::exp2(2.0f * value);
    }
    // Speed 0.5, ratio 2 and modulation 0.5 give 0.5 × 2 × 2 = 2 source frames.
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
    loopJumped = 0;
    const BMarkerView view = markers();
    endOfSource = view.total;
    finished = 0;
    crossfadeOn = 0;
    firstGrain = 1;
    grainSounded = 0;
    grainOvershoot = 0.0f;
    grainOvershootRate = 1.0f;
    // The search uses the whole frame of the playhead and takes the nearer marker, which may lie
    // after it: with markers at 900 and 1050, position 1000 picks 1050.
    markerIndex = view.find(0, std::trunc(playhead), true);
    int32_t whole = 0;
    float fraction = 0.0f;
    splitPosition(playhead, whole, fraction);
    grainA = {};
    // The grain begins on the marker while the playhead stays where it was asked to be. Without
    // markers it begins at the playhead's own frame, and the min keeps a marker from lying past
    // the end of the source.
    grainA.frame = view.count > 0 ? std::min(endOfSource, view.position(markerIndex)) : whole;
    grainA.fraction = fraction;
    grainB = {};
    crossfadePosition = 0.0f;
    crossfadeStep = 0.0f;
}

void BToneMachine::setSampleRate(float rate) noexcept
{
    BMachineBase::setSampleRate(rate);
    // At 44100 Hz this is about 0.001066 radians per sample. A rate of 0 would divide by zero, so
    // the corner becomes 0 and the filter is left as it was.
    highPassCorner = rate > 0.0f ? float(kToneHighPassNumerator / (double(rate) / 2.0) * kToneHighPassWarp) : 0.0f;
    if (rate > 0.0f) {
        highPass.setSampleRate(rate);
        highPass.setCornerAngle(highPassCorner);
    }
}

void BToneMachine::start(double sourcePosition) noexcept
{
    // The base start has to run first, since it places grain A, whose frame is recorded next.
    BGrainMachine::start(sourcePosition);
    grainAStart = grainA.frame;
    secondA = {};
    secondB = {};
    secondAStart = 0;
    secondFadePosition = 0.0f;
    secondFadeStep = 0.0f;
    pairMix = 0.0f;
    pairStep = 0.0f;
    secondMarker = -1;
    secondSource = 2147483647.0;
}

float BToneMachine::baseFrequencyFor(int32_t key, bool keyTracking) noexcept
{
    // Twelve keys make an octave: key 69 gives 440 Hz, 81 gives 880 Hz and 57 gives 220 Hz.
    return keyTracking ? float(440.0 * std::exp2((double(key) - 69.0) / 12.0)) : 440.0f;
}

int32_t BToneMachine::periodFor(double rate, double pitch, double base) noexcept
{
    // At 44100 Hz, pitch 1 and base 440 the quotient is 100.2, so the period is 100 frames.
    const double period = std::trunc(rate / (pitch * base) + 0.5);
    // A pitch of 0 or a value that is not a number leaves the longest period.
    if (std::isnan(period))
        return 16;
    // Pitch 0 makes the quotient infinite, and the clamp turns that into INT32_MAX before the
    // cast.
    return int32_t(std::clamp(period, 16.0, double(INT32_MAX)));
}

void BToneMachine::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& tone = static_cast<const BToneMachine&>(prototype);
    smoothness = tone.smoothness;
    highPassCorner = tone.highPassCorner;
    // Only the section is taken over; the rest of this copy's filter object stays untouched by a
    // sync.
    highPass.section = tone.highPass.section;
    formantRatio = tone.formantRatio;
    periodLength = tone.periodLength;
}

void BTimeMachine::setGrainSizeMs(float ms, float rate) noexcept
{
    const float held = std::isnan(ms) ? 0.3f : std::clamp(ms, 0.3f, 100.0f);
    const double frames = std::trunc(double(held) * 0.001 * double(rate) + 0.5);
    // 20 ms at 44100 Hz gives 882 frames, while 0.3 ms gives only 13 and is raised to 16.
    grainSize = std::isfinite(frames) ? int32_t(std::clamp(frames, 16.0, double(INT32_MAX))) : 16;
    // Without this, modulatedGrainLength would go on answering with the length cached for the
    // previous size.
    resetGrainCache();
}

void BTimeMachine::resetGrainCache() noexcept
{
    cachedGrainSize = grainSize;
    cachedGrainModulation = 0.0f;
}

int32_t BTimeMachine::modulatedGrainLength(float x) noexcept
{
    if (std::isnan(x))
        x = 0.0f;
    // Right after a reset the cached modulation is 0, so an unmodulated grain gets the set size
    // exactly, without passing through the logarithms.
    if (std::fabs(x - cachedGrainModulation) < 0.001f)
        return cachedGrainSize;
    // The two logarithms of the size range 0.3 .. 100 ms.
    static const double kLogShortest = std::log(0.3);
    static const double kLogSpan = std::log(1000.0 / 3.0);
    const double rate = sampleRate > 0.0f ? double(sampleRate) : 44100.0;
    const double ms = double(grainSize) / (0.001 * rate);
    // Modulation moves the size along a logarithmic scale from 0.3 to 100 ms, so equal steps
    // multiply the length equally. For 882 frames at 44100 Hz, x = 0.1 turns 20 ms into about
    // 35.75 ms, or 1576 frames; x = 1 reaches 100 ms from any size.
    const double s = std::clamp((std::log(ms) - kLogShortest) / kLogSpan + double(x), 0.0, 1.0);
    const double modulated = std::exp(s * kLogSpan + kLogShortest);
    // The logarithms' rounding must not cost a whole frame (100 ms is 4,410
    // frames at 44.1 kHz, not 4,409).
    const double frames = std::trunc(modulated * 0.001 * rate + 1.0e-6);
    cachedGrainSize = int32_t(std::clamp(frames, 16.0, double(INT32_MAX)));
    cachedGrainModulation = x;
    return cachedGrainSize;
}

void BTimeMachine::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& time = static_cast<const BTimeMachine&>(prototype);
    smoothness = time.smoothness;
    // Syncs repeat often with the same size, and resetting only on a change keeps the cached
    // modulated length.
    if (grainSize != time.grainSize) {
        grainSize = time.grainSize;
        resetGrainCache();
    }
    markerAligned = time.markerAligned;
}

void BTimeMachine2::setSpeed(double value) noexcept
{
    // Zero and negative speeds become 0.01, so the playhead keeps moving forward.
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
    // transientThreshold is not carried over by a sync; the copy keeps its own.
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
    // resetPending is left alone, unlike in start, so filters and rings run on across the jump.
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
    finishedFlag = 0;
    primed = 0;
    splitPosition(sourcePosition, readFrame, readFraction);
    // position() adds this offset to the wrapper's input position, which is why the wrapper is
    // reset in the same call.
    startOffset = std::isfinite(sourcePosition) ? sourcePosition : 0.0;
    // A voice starts with a full tail and an empty view.
    inputEnded = 0;
    outputEnded = 0;
    silenceBudget = kSilenceBudget;
    pendingSteps = 0;
    drift = 0.0f;
    lastFeedFrames = 0;
    emptyView();
    if (wrapper)
        wrapper->reset();
}

void BTimeMachine3::jumpTo(double sourcePosition) noexcept
{
    // Held output, pending steps and the wrapper are left as they are, so stretched sound
    // continues over the jump.
    finishedFlag = 0;
    splitPosition(sourcePosition, readFrame, readFraction);
}

double BTimeMachine3::position() const noexcept
{
    const double kit = wrapper ? wrapper->inputPosition() : 0.0;
    return std::max(0.0, kit + startOffset);
}

float BTimeMachine3::currentSpeed() const noexcept
{
    // This uses the power sourceAdvance last cached. Speed 60 at modulation 1 would be 240 and is
    // held at 100.
    return std::clamp(speed * speedModPower, 0.01f, 100.0f);
}

void BTimeMachine3::attachVoice(BVoice& voice) noexcept
{
    attachedVoice = &voice;
    TM3ResourceManager* owner = voice.program ? voice.program->resourceManager : nullptr;
    // The kind must already be in the copy here, because it decides which sort of slot is
    // requested.
    TM3VoiceData* taken = owner ? owner->acquire(processorKind) : nullptr;
    if (!taken) {
        // Left unbound, the copy reports not ready.
        bound = 0;
        return;
    }
    manager = owner;
    slot = taken;
    taken->owner = &voice;
    wrapper = taken->wrapper();
    // Channels beyond the slot's capacity get null, so view must be checked or indexed within that
    // capacity.
    for (int32_t c = 0; c < kMaxChannels; ++c)
        view[c] = c < taken->channelCapacity ? taken->channels[c] : nullptr;
    viewCapacity = taken->bufferFrames;
    emptyView();
    bound = 1;
}

void BTimeMachine3::releaseVoiceResources() noexcept
{
    // These pointers refer to buffers of the slot, so they are dropped together with it.
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        inputs[c] = nullptr;
        view[c] = nullptr;
    }
    bound = 0;
    // The check lets a copy that never got a slot, or has already released it, pass through; the
    // detach has to come before the pointer is cleared.
    if (slot)
        TM3ResourceManager::detach(*slot);
    slot = nullptr;
    wrapper = nullptr;
    manager = nullptr;
    attachedVoice = nullptr;
    inputEnded = 0;
    outputEnded = 0;
    silenceBudget = kSilenceBudget;
}

void BTimeMachine3::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& pro = static_cast<const BTimeMachine3&>(prototype);
    // A changed kind does not swap the slot already bound; attachVoice alone chooses one.
    processorKind = pro.processorKind;
    formantShift = pro.formantShift;
    envelopeOrder = pro.envelopeOrder;
    formantSwitch = pro.formantSwitch;
}
