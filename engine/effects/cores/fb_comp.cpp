/*
 * Turns the stored settings into coefficients and a gain curve, then compresses sample by sample.
 * Setters write targets into the ramp and process reads its current values, so a change arrives
 * gradually unless snapGlide ends the glide. computeCurve derives from the ratio the values gainAt
 * reads and the level at which the detectors rest. initialize must run before setup, which turns
 * the stored attack and release into coefficients for its rate. In each frame process forms the
 * key, advances the detectors with the gain they last produced, then filters and mixes the scaled
 * input.
 */
#include "engine/effects/cores/fb_comp.h"

#include "engine/effects/cores/core_support.h"

#include <algorithm>
#include <cmath>

namespace QV::DSP {

namespace {

constexpr float kDefaultInput = 0.34f;
constexpr float kDefaultMakeup = 0.84f;
constexpr float kDefaultAttack = 0.39875662f;
constexpr float kDefaultRelease = 0.13043478f;
constexpr float kDefaultRatio = 0.15789473f;
constexpr float kDefaultMix = 1.0f;

} // namespace

// restGain is -0.1 dB as a factor, about 0.9886; computeCurve looks for the detector level at
// which the knee gives this gain.
FBComp::FBComp() noexcept
    : restGain(std::pow(10.0f, -0.005f))
{
    inputChannels = 0;
    outputChannels = 0;
}

bool FBComp::initialize()
{
    ramp.clear();
    // These stand for +7 dB input gain, +2 dB make-up, 20 ms attack, 200 ms release, ratio 4 and a
    // fully wet mix. Attack and release are only stored here, as their coefficients depend on the
    // rate given to setup.
    const float defaults[6] = {kDefaultInput, kDefaultMakeup, kDefaultAttack, kDefaultRelease, kDefaultRatio,
                               kDefaultMix};
    std::copy(std::begin(defaults), std::end(defaults), normalised);
    steps = fourSteps ? 4 : 2;
    inverseSteps = 1.0f / float(steps);
    setParameter(0, kDefaultInput);
    setParameter(1, kDefaultMakeup);
    setParameter(5, kDefaultMix);
    r = 19.0f * kDefaultRatio + 1.0f;
    computeCurve();
    snapGlide(ramp);
    if (!link)
        copyDetectorZero();
    resetState();
    return true;
}

bool FBComp::setup(float rate, int32_t blockSize)
{
    sampleRate = rate;
    const int32_t block = std::max(blockSize, 1);
    // The first argument is 20 ms counted in blocks, rounded and at least 1: 48000 Hz with 512
    // frames gives 1.875, so 2.
    ramp.setLength(std::max(1, int32_t(rate / float(block) * 0.02f + 0.5f)), block);
    inverseRate = 1.0f / rate;
    setParameter(2, normalised[2]);
    setParameter(3, normalised[3]);
    snapGlide(ramp);
    // A one-pole coefficient per detector step with a time constant of 1 / 2.0661156, about 0.484
    // s.
    slowCoupling = 1.0f - fastExp(-2.0661156f * inverseSteps / rate);
    slowFollow = slowCoupling;
    const float g = std::tan(std::atan(20000.0f / (2.0f * rate)) * 2.0f * 0.5f) * 251327.4f;
    // A first-order low-pass: equal feed-forward terms put a zero at half the sample rate, and the
    // gain for a constant signal is 1.
    lowB0 = lowB1 = g / (g + 20000.0f);
    lowA1 = (g - 20000.0f) / (g + 20000.0f);
    std::fill(std::begin(lowX), std::end(lowX), 0.0f);
    std::fill(std::begin(lowY), std::end(lowY), 0.0f);
    // A first-order high-pass at 10 Hz (31.415926 is 10 pi), used for both the key and the output.
    // The opposite feed-forward terms cancel a constant signal.
    const float k = std::tan(31.415926f * inverseRate);
    highB0 = 1.0f / (k + 1.0f);
    highB1 = -highB0;
    highA1 = (k - 1.0f) * highB0;
    for (float* state : {keyX, keyY, outX, outY})
        std::fill(state, state + kChannels, 0.0f);
    return true;
}

void FBComp::resetState()
{
    for (float* state : {lowX, lowY, keyX, keyY, outX, outY})
        std::fill(state, state + kChannels, 0.0f);
    for (int32_t d = 0; d < kChannels; ++d)
        restDetector(d);
}

void FBComp::restDetector(int32_t d) noexcept
{
    Detector& det = detectors[d];
    // Reads the target, not the gliding value, so computeCurve has to run first. With all three
    // levels equal, nothing pulls them apart at the start.
    const double v = target(kRestV);
    det.average = det.slow = det.peak = v;
    det.gain = 1.0;
    det.previousGain = det.meanGain = 1.0f;
}

// A shared detector leaves the others out of date. Copying its levels and key filter memory lets
// each channel carry on from the same gain when the link is released.
void FBComp::copyDetectorZero() noexcept
{
    for (int32_t d = 1; d < kChannels; ++d) {
        detectors[d] = detectors[0];
        keyX[d] = keyX[0];
        keyY[d] = keyY[0];
    }
}

void FBComp::setTimeTargets() noexcept
{
    const float attack = 0.0498966f * normalised[2] + 0.0001034f;
    const float release = 1.1500001f * normalised[3] + 0.05f;
    // At 20 ms, 48000 Hz and four steps the exponent is -1 / 3840, a coefficient of about 0.00026
    // per step.
    setTarget(kAttack, 1.0f - fastExp(-inverseSteps / (attack * sampleRate)));
    setTarget(kRelease, 1.0f - fastExp(-inverseSteps / (release * sampleRate)));
}

void FBComp::computeCurve() noexcept
{
    const float rm1 = r - 1.0f;
    const float b = 1.0f + 2.3974712f * rm1 + 6.456394e-5f * (rm1 * rm1 * rm1 * rm1);
    const float threshold = std::pow(std::max(r, 2.0f), 0.2f) * 0.7039429f - 0.67250735f;
    // Falls from about 3.05 at ratio 1 to 1.05 at ratio 20. It stays above 1, so logKnee is never
    // zero where h divides by its cube.
    const float knee = 3.6018054f / r + 0.8402841f - 1.4405524f / std::pow(r, 1.5f) + 0.05f;
    const float logKnee = std::log(knee);
    // top and h make the knee meet the power law at threshold x knee in both value and slope: h x
    // logKnee^4 equals the exponent of top, and 4 x h x logKnee^3 equals 1 - b.
    const float top = fastExp((1.0f - b) * logKnee * 0.25f);
    const float h = 0.25f / (logKnee * logKnee * logKnee) * (1.0f - b);
    // Solves h x z^4 = log(restGain) for z. At ratio 1 h is 0, and the cap of -0.1 avoids dividing
    // by it.
    const double z = std::pow(std::log(double(restGain)) / double(std::min(h, -0.1f)), 0.25);
    const float rest = fastExp(float(z)) * threshold;
    setTarget(kCurveB, b);
    setTarget(kThresholdR, threshold);
    setTarget(kKneeW, knee);
    setTarget(kKneeTopU, top);
    setTarget(kKneeH, h);
    setTarget(kRestV, rest);
}

int32_t FBComp::setParameter(int32_t index, float value)
{
    const float v = unitInterval(value);
    switch (index) {
    case 0:
        normalised[0] = v;
        setTarget(kInputGain, std::pow(10.0f, 2.5f * v - 0.5f));
        break;
    case 1:
        normalised[1] = v;
        setTarget(kMakeup, std::pow(10.0f, 2.5f * v - 2.0f));
        break;
    case 2:
    case 3:
        normalised[index] = v;
        setTimeTargets();
        break;
    case 4:
        normalised[4] = v;
        r = 19.0f * v + 1.0f;
        computeCurve();
        break;
    case 5:
        normalised[5] = v;
        setTarget(kMix, v);
        break;
    case 6:
        fourSteps = v > 0.5f;
        steps = fourSteps ? 4 : 2;
        inverseSteps = 1.0f / float(steps);
        setTimeTargets();
        // The step count switches at once, so the coefficients must too: gliding ones would run
        // for a while at the wrong number of steps per frame.
        snapGlide(ramp);
        slowCoupling = 1.0f - fastExp(-2.0661156f * inverseSteps / sampleRate);
        slowFollow = slowCoupling;
        break;
    case 7:
        sideChain = v > 0.5f;
        break;
    case 8:
        link = v > 0.5f;
        if (!link)
            copyDetectorZero();
        break;
    default:
        return 0;
    }
    ramp.start();
    if (!enabled)
        snapGlide(ramp);
    return 0;
}

float FBComp::getParameter(int32_t index) const
{
    if (index >= 0 && index <= 5)
        return normalised[index];
    switch (index) {
    case 6:
        return fourSteps ? 1.0f : 0.0f;
    case 7:
        return sideChain ? 1.0f : 0.0f;
    case 8:
        return link ? 1.0f : 0.0f;
    case 9: {
        const float x = 20.0f * std::log10(detectors[0].meanGain);
        // -6 dB reads as 0.3. Only detector 0 is shown, and a gain of zero fails the comparison
        // and reads 1.
        return x > -20.0f ? std::fabs(x) * 0.05f : 1.0f;
    }
    default:
        return -1.0f;
    }
}

void FBComp::copyParametersFrom(const IDSPCore4Zantrel& source)
{
    const auto* other = dynamic_cast<const FBComp*>(&source);
    if (!other)
        return;
    std::copy(std::begin(other->normalised), std::end(other->normalised), normalised);
    // kRestV is the last lane, so this bound covers them all. The time coefficients arrive as
    // computed for the source's rate, so both cores need the same one.
    for (int32_t i = 0; i <= kRestV; ++i)
        setTarget(i, other->target(i));
    ramp.start();
    fourSteps = other->fourSteps;
    sideChain = other->sideChain;
    link = other->link;
    r = other->r;
    steps = other->steps;
    inverseSteps = other->inverseSteps;
    slowCoupling = other->slowCoupling;
    slowFollow = other->slowFollow;
}

// At ratio 4 the threshold is about 0.256 and the knee ends at about 0.413 with gain 0.424; above
// that the gain falls as a power of the level. Testing the threshold first keeps zero and negative
// levels away from the logarithm.
double FBComp::gainAt(double m) const noexcept
{
    const double threshold = lane(kThresholdR);
    const double knee = lane(kKneeW);
    if (m <= threshold)
        return 1.0;
    if (m > threshold * knee)
        return double(lane(kKneeTopU)) * fastExp(float((1.0 - double(lane(kCurveB))) * std::log(m / (threshold * knee))));
    const double z = std::log(m / threshold);
    return fastExp(float(double(lane(kKneeH)) * z * z * z * z));
}

void FBComp::process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t)
{
    const int32_t n = std::clamp(std::min(inputChannels, outputChannels), 0, kChannels);
    const int32_t keyFirst = inputChannels - 2;
    // With four inputs and four outputs, channels 2 and 3 are the key and 0 and 1 are compressed.
    // With fewer than two inputs the side chain is ignored and the link setting decides.
    const bool keyed = sideChain && keyFirst >= 0 && inputChannels <= kChannels;
    const int32_t detectorCount = keyed || link ? 1 : n;
    float dry[kChannels];
    float x[kChannels];
    float key[kChannels];
    for (int32_t f = 0; f < frames; ++f) {
        ramp.advance();
        const float inputGain = lane(kInputGain);
        for (int32_t c = 0; c < n; ++c) {
            // All inputs of a frame are read before any output is written, so an output may share
            // its buffer with an input.
            dry[c] = inputs[c] ? inputs[c][f] : 0.0f;
            x[c] = dry[c] * inputGain + kTiny;
        }
        if (keyed) {
            const float a = inputs[keyFirst] ? inputs[keyFirst][f] : 0.0f;
            const float b = inputs[keyFirst + 1] ? inputs[keyFirst + 1][f] : 0.0f;
            key[0] = std::max(std::fabs(a * inputGain + kTiny), std::fabs(b * inputGain + kTiny));
        } else if (link) {
            key[0] = 0.0f;
            for (int32_t c = 0; c < n; ++c)
                key[0] = std::max(key[0], std::fabs(x[c]));
        } else {
            for (int32_t c = 0; c < n; ++c)
                key[c] = std::fabs(x[c]);
        }
        const double attack = lane(kAttack);
        const double release = lane(kRelease);
        const double coupling = slowCoupling;
        const double follow = slowFollow;
        const double rest = lane(kRestV);
        for (int32_t d = 0; d < detectorCount; ++d) {
            const float k = key[d];
            const float y = highB0 * k + highB1 * keyX[d] - highA1 * keyY[d];
            keyX[d] = k + kTiny;
            keyY[d] = y + kTiny;
            Detector& det = detectors[d];
            for (int32_t s = 0; s < steps; ++s) {
                // The feedback: the key is scaled by the gain from the previous step, so repeated
                // steps let level and gain settle within a frame.
                const double t = double(y) * det.gain;
                if (t >= det.peak)
                    det.peak += (t - det.peak) * attack;
                const double m = det.average;
                // The slow level charges during long compression and then holds the average up, so
                // recovery takes longer than after a short peak. Both updates use the average from
                // before this step.
                det.slow = det.slow + (m - det.slow) * follow + kTiny;
                det.peak = det.peak + (rest - det.peak) * release + (m - det.peak) * coupling + kTiny;
                det.average = (det.peak + det.slow) * 0.5 + kTiny;
                det.gain = gainAt(det.average) + kTiny;
            }
            det.meanGain = float((det.gain + double(det.previousGain)) * 0.5);
            det.previousGain = float(det.gain);
        }
        // Ratio 1 gives a curve exponent of exactly 1; resting the detectors here makes the gain
        // applied below exactly 1.
        if (lane(kCurveB) == 1.0f)
            for (int32_t d = 0; d < detectorCount; ++d)
                restDetector(d);
        const float makeup = lane(kMakeup);
        const float mix = lane(kMix);
        for (int32_t c = 0; c < n; ++c) {
            if (!outputs[c])
                continue;
            if (keyed && c >= keyFirst) {
                // Key channels that are also outputs pass through.
                outputs[c][f] = dry[c];
                continue;
            }
            const float gain = float(detectors[keyed || link ? 0 : c].gain);
            const float s = gain * x[c];
            const float o = lowB0 * s + lowB1 * lowX[c] - lowA1 * lowY[c];
            lowX[c] = s;
            lowY[c] = o;
            const float h = highB0 * o + highB1 * outX[c] - highA1 * outY[c];
            outX[c] = o + kTiny;
            outY[c] = h + kTiny;
            // Make-up acts on the wet share alone, and the dry share is the input before the input
            // gain.
            outputs[c][f] = mix * (h * makeup) + (1.0f - mix) * dry[c];
        }
    }
}

} // namespace QV::DSP
