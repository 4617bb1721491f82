// Rate set-up, parameter hand-over and sounding tests of the distortion,
// Zeduzuvi, lo-fi, shaper, Twang and cabinet effects. The kernels derive
// what a bound modulation drives every 32 frames, so a hand-over leaves
// those values as the kernel set them.
#include "engine/effects/effect_distortion.h"

#include <algorithm>
#include <cmath>

namespace {

// Magnitude below which a lo-fi state counts as silent, -100 dB relative to 1. The tests are
// strict, so a value exactly at the limit is already silent.
constexpr float kSilence = 1e-5f;

// The one-pole factor that reaches 1 % of a step after fs ms / 1000 - 1
// frames.
float followerCoefficient(float rate, float ms) noexcept
{
    // 2^-6.643856 is 0.01, the part of a step still missing at the end. At 48000 Hz and 50 ms the
    // divisor is 2400 - 1 = 2399, giving about 0.00192. The inner max keeps the divisor at 1 or
    // more, so a tiny or zero rate yields 0.99 instead of a division by zero or a negative factor.
    return 1.0f - std::exp2(-6.643856f / std::max(rate * 0.001f * ms - 1.0f, 1.0f));
}

void setFollower(BEffectShaper::Smoother& follower, float rate, float ms) noexcept
{
    follower.sampleRate = rate;
    follower.timeConstant = ms;
    follower.coefficient = followerCoefficient(rate, ms);
}

} // namespace

// --- Distortion ---------------------------------------------------------------

void BEffectDist::setSampleRate(float rate) noexcept
{
    // The base comes first because designLowCut reads the sampleRate member, not this argument.
    BEffectBase::setSampleRate(rate);
    lowPass.setSampleRate(rate);
    highPass.setSampleRate(rate);
    designLowCut();
}

void BEffectDist::designLowCut() noexcept
{
    // Double precision matters here: at 48000 Hz k is about 0.00049 and k * k about 2.4e-7, only
    // two float steps above 1. The negated comparison also rejects a NaN rate; the section then
    // keeps its earlier coefficients.
    const double fs = double(sampleRate);
    if (!(fs > 0.0))
        return;
    // The two-pole Butterworth high-pass at 7.5 Hz, prewarped, by the
    // bilinear transform: unit gain at half the rate. The section's
    // feedback coefficients are stored negated.
    const double k = std::tan(3.141592653589793 * 7.5 / fs);
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
    // Work on a copy and store it back whole, so fields of the section other than these five
    // survive. b0 + b1 + b2 is zero, which blocks DC completely. At 48000 Hz a1 is about 1.9986
    // and a2 about -0.9986, the signs being those of the negated storage.
    BBiquadSection<float> s = highPass.section;
    s.b0 = float(norm);
    s.b1 = float(-2.0 * norm);
    s.b2 = float(norm);
    s.a1 = float(-2.0 * (k * k - 1.0) * norm);
    s.a2 = float(-(1.0 - std::sqrt(2.0) * k + k * k) * norm);
    highPass.section = s;
    highPass.snapSmoothing();
}

// A source of another type hands over only what the base copies. The high-pass is left out on
// purpose of the copy: its coefficients depend on the rate alone, and this object designs its own.
void BEffectDist::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    auto* twin = dynamic_cast<BEffectDist*>(&source);
    if (!twin)
        return;
    if (!driveModulation)
        distortionDrive = twin->distortionDrive;
    distortionMode = twin->distortionMode;
    lowPass.copyParameters(twin->lowPass);
}

bool BEffectDist::isSounding() const noexcept
{
    // Both filters can ring on after the base reports silence, so each has a say.
    return BEffectBase::isSounding() || lowPass.isSounding() || highPass.isSounding();
}

// --- Zeduzuvi -------------------------------------------------------------------

void BEffectZeduzuvi::setSampleRate(float rate) noexcept
{
    // rateSetUp runs last so that the initial state cannot overwrite what it derives from the
    // rate.
    BEffectBase::setSampleRate(rate);
    initialState();
    rateSetUp(rate);
}

// Changes the rate without the base's set-up or initialState, so neither of them disturbs the
// running state.
void BEffectZeduzuvi::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    rateSetUp(rate);
}

void BEffectZeduzuvi::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectZeduzuvi*>(&source);
    if (!twin)
        return;
    // Only the targets of these three lanes cross over. The current gains stay, so the glide sets
    // out from the level this object has reached.
    for (int32_t lane : {kDriveGain, kCleanGain, kOutputGain}) {
        glide.target[0].lane[lane] = twin->glide.target[0].lane[lane];
        glide.start();
    }
    std::copy(std::begin(twin->lowPassCoefficients), std::end(twin->lowPassCoefficients), lowPassCoefficients);
    std::copy(std::begin(twin->highPassCoefficients), std::end(twin->highPassCoefficients), highPassCoefficients);
    // What a modulated Tone or Drive is computed from.
    toneControl = twin->toneControl;
    driveControl = twin->driveControl;
    lastDrive = twin->lastDrive;
    postNoteBase = twin->postNoteBase;
    appliedTone = twin->appliedTone;
    appliedDrive = twin->appliedDrive;
}

void BEffectZeduzuvi::reset() noexcept
{
    BEffectBase::reset();
    // An input count of zero or less clears the whole array; a positive one is capped, so the loop
    // cannot run past channels.
    const int32_t count = inputChannelCount > 0 ? std::min(inputChannelCount, int32_t(kMaxChannels)) : kMaxChannels;
    for (int32_t c = 0; c < count; ++c)
        channels[c] = Channel();
}

void BEffectZeduzuvi::setActive(bool active) noexcept
{
    // Each activation reloads the countdown, and deactivation leaves it alone. isSounding
    // therefore stays true until the count has run down to 0, even when the base already reports
    // silence.
    if (active)
        tailCountdown = kTailFrames;
    BEffectBase::setActive(active);
}

bool BEffectZeduzuvi::isSounding() const noexcept { return BEffectBase::isSounding() || tailCountdown > 0; }

// --- Lo-fi ------------------------------------------------------------------------

void BEffectLoFi::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectLoFi*>(&source);
    if (!twin)
        return;
    bitsOn = twin->bitsOn;
    rateOn = twin->rateOn;
    // One bound modulation among the three withholds all four values, so quantiseSteps and
    // quantiseReciprocal change together or not at all. The two switches and the noise colour
    // cross over regardless.
    if (!modulation[0] && !modulation[1] && !modulation[2]) {
        quantiseSteps = twin->quantiseSteps;
        quantiseReciprocal = twin->quantiseReciprocal;
        decimation = twin->decimation;
        noiseLevel = twin->noiseLevel;
    }
    noiseColour = twin->noiseColour;
}

bool BEffectLoFi::isSounding() const noexcept
{
    // Noise above the threshold keeps the effect sounding even when the input and every held state
    // are silent.
    if (BEffectBase::isSounding() || noiseLevel > kSilence)
        return true;
    for (int32_t c = 0; c < kMaxChannels; ++c)
        if (std::fabs(heldSamples[c]) > kSilence || std::fabs(secondStates[c]) > kSilence)
            return true;
    return false;
}

// --- Shaper -----------------------------------------------------------------------

void BEffectShaper::reset() noexcept
{
    BEffectBase::reset();
    // Unity gains, and the mode value in effect jumps to its target. modeValue must therefore be
    // final before reset is called, as copyParameters and setShaperTypeAndAmount both ensure.
    runningGains[0] = runningGains[1] = 1.0f;
    currentModeValue = modeValue;
}

void BEffectShaper::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    constexpr float kFollowerTimes[3] = {50.0f, 2.67874f, 25.4764f};
    for (int32_t i = 0; i < 3; ++i)
        setFollower(smoothers[i], rate, kFollowerTimes[i]);
    modeValue = currentModeValue = 0.0f;
    recomputeFlag = 1;
    // The setter stores half the amount in shaperDrive, so doubling restores the full one: an
    // amount of 0.5 is stored as 0.25 and comes back as 0.5.
    smoothedModulation = shaperDrive * 2.0f;
    extraFactor = 1.0f;
}

void BEffectShaper::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectShaper*>(&source);
    if (!twin)
        return;
    const int32_t previous = shaperMode;
    shaperMode = twin->shaperMode;
    const bool modeChanged = shaperMode != previous;
    // A mode change overrides a bound modulation because the scale of modeValue depends on the
    // mode: -0.5 to 0.5 in mode 0, 0 to 50 in mode 1, 0 to 127 in mode 2. A value kept from the
    // old mode would be out of scale in the new one.
    if (!driveModulation || modeChanged) {
        shaperDrive = twin->shaperDrive;
        modeValue = twin->modeValue;
        recomputeFlag = twin->recomputeFlag;
    }
    // Runs after modeValue has been taken over, since reset copies it into currentModeValue.
    if (modeChanged)
        reset();
    neutral = twin->neutral;
}

// --- Twang ------------------------------------------------------------------------

void BEffectTwang::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    rateSetUp(rate);
    supplySetUp();
}

// Leaves out the base's set-up and supplySetUp, which only setSampleRate performs.
void BEffectTwang::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    rateSetUp(rate);
}

void BEffectTwang::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectTwang*>(&source);
    if (!twin)
        return;
    for (int32_t v = 0; v < 2; ++v)
        for (int32_t l = 0; l < 4; ++l) {
            // Both vectors' targets are replaced while the current values stay, so the change is a
            // glide and not a jump.
            glide.target[v].lane[l] = twin->glide.target[v].lane[l];
            glide.start();
        }
    std::copy(std::begin(twin->tone), std::end(twin->tone), tone);
    brightAmount = twin->brightAmount;
    brightFactor = twin->brightFactor;
    monoSum = twin->monoSum;
}

void BEffectTwang::reset() noexcept
{
    BEffectBase::reset();
    for (int32_t v = 0; v < 2; ++v) {
        // With current at target and no increment left, the start below has no distance to cover,
        // and the first block after a reset begins at the final values.
        glide.current[v] = glide.target[v];
        glide.increment[v] = Glide::Vector();
    }
    glide.start();
    for (Channel& c : channels)
        restChannel(c);
}

void BEffectTwang::setActive(bool active) noexcept
{
    if (active)
        tailCountdown = kTailFrames;
    BEffectBase::setActive(active);
}

bool BEffectTwang::isSounding() const noexcept { return BEffectBase::isSounding() || tailCountdown > 0; }

