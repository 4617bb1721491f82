/*
 * Derives one gain per frame from the loudest channel and applies it to all channels. setup has to
 * run before process, since it fills the filter and follower coefficients; setParameter moves
 * glide targets or flips switches, which process picks up as it runs. Within a frame the order
 * matters: key high-pass, tenth root, followers, gain, output high-pass, clip, fade. The followers
 * are shared by the channels, while the 10 Hz high-pass histories are kept per channel.
 */
#include "engine/effects/cores/tran_des.h"

#include "engine/effects/cores/core_support.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace QV::DSP {

namespace {

// Level 3 scales to 30000 and interpolates between entries 30000 and 30001, hence 30002 entries.
constexpr int32_t kRootEntries = 30002;

// (k * 0.0001)^0.1 for k = 0 .. 30001.
struct TenthRootTable {
    TenthRootTable()
    {
        for (int32_t k = 0; k < kRootEntries; ++k)
            values[size_t(k)] = float(std::pow(double(k) * 0.0001, 0.1));
    }
    std::array<float, kRootEntries> values;
};
// Built by the first TranDes made (instances are made off the audio
// thread, as the instrument loads), not by every process at its start.
const TenthRootTable& tenthRoots() noexcept
{
    // A function-local static is initialised once, even when two threads arrive together.
    static const TenthRootTable table;
    return table;
}

// A follower coefficient k * ln 2 / rate, at most 1.
float followerCoefficient(float rate, float k) noexcept { return std::min(k * 0.693147f / rate, 1.0f); }

constexpr float kFadeTarget = 1.0f;

// The halves meet at 0 dB: 0.25 gives -12 dB, 0.75 gives +3 dB.
float gainFromNormalised(float v) noexcept { return v >= 0.5f ? (v - 0.5f) * 12.0f : (v - 0.5f) * 48.0f; }

} // namespace

TranDes::TranDes() noexcept
{
    (void)tenthRoots();
    // process handles the smaller of the two counts, so it writes no output until both are above
    // 0.
    inputChannels = 0;
    outputChannels = 0;
}

float TranDes::tenthRoot(float level) noexcept
{
    if (level >= 0.0005f && level <= 3.0f) {
        const float scaled = level * 10000.0f;
        // Picks the entry below: level 0.00123 gives scaled 12.3, k = 12 and a fraction of 0.3. A
        // tie may pick one entry lower with a fraction of 1, which lands on the same point.
        const int32_t k = int32_t(std::nearbyint(scaled - 0.5f));
        const auto& roots = tenthRoots().values;
        const float a = roots[size_t(k)];
        const float b = roots[size_t(k + 1)];
        return a + (b - a + kTiny) * (scaled - float(k));
    }
    // Near 0 the root bends too sharply for straight lines between entries.
    return std::pow(level, 0.1f);
}

bool TranDes::initialize()
{
    ramp.clear();
    return true;
}

bool TranDes::setup(float rate, int32_t blockSize)
{
    sampleRate = rate;
    const int32_t block = std::max(blockSize, 1);
    // 20 ms in whole control blocks, at least one: 48 kHz with 32-frame blocks gives 960 / 32 =
    // 30.
    ramp.setLength(std::max(1, int32_t(rate * 0.02f / float(block) + 0.5f)), block);
    inverseRate = 1.0f / rate;
    const float fastA[2] = {84745.766f, 31948.883f};
    const float slowA[2] = {147.7105f, 123.092064f};
    const float peakR[2] = {124.51749f, 128.28737f};
    for (int32_t m = 0; m < 2; ++m) {
        // At 48 kHz mode A works out at 1.22 and is held at 1, so fast reaches a rising level in
        // one frame; mode B gives about 0.46.
        fastAttack[m] = followerCoefficient(rate, fastA[m]);
        fastRelease[m] = followerCoefficient(rate, 15.151515f);
        slowAttack[m] = followerCoefficient(rate, slowA[m]);
        slowRelease[m] = followerCoefficient(rate, 15.151515f);
        peakRelease[m] = followerCoefficient(rate, peakR[m]);
    }
    xRelease = followerCoefficient(rate, 20.0f);
    yAttack = followerCoefficient(rate, 1999.9999f);
    yRelease = followerCoefficient(rate, 20.0f);
    zAttack = followerCoefficient(rate, 8333.334f);
    zRelease = followerCoefficient(rate, 0.58823526f);
    // Takes k = tan(pi f / rate). b0 and b1 cancel, so a constant input settles to 0.
    const auto highPass = [](float k) {
        FirstOrder s;
        s.b0 = 1.0f / (k + 1.0f);
        s.b1 = -s.b0;
        s.a1 = (k - 1.0f) * s.b0;
        return s;
    };
    hp10 = highPass(std::tan(31.415926f * inverseRate));
    hp4 = highPass(std::tan(12.566371f * inverseRate));
    const float k = std::tan(942.4778f * inverseRate);
    lp150.b0 = k / (k + 1.0f);
    lp150.b1 = k;
    lp150.a1 = (k - 1.0f) / (k + 1.0f);
    return true;
}

void TranDes::resetState()
{
    for (float* state : {keyX, keyY, outX, outY})
        std::fill(state, state + kChannels, 0.0f);
    hp4X = hp4Y = lpX = lpY = 0.0f;
    // fast starts below slowEnv and envX equals envY, so silence after a reset produces no
    // transient. Glide, switches and parameters are left as they are.
    fast = 0.262f;
    slowEnv = 0.425f;
    peak = 0.0f;
    envX = envY = 0.403f;
    envZ = 0.63f;
}

void TranDes::activate()
{
    snapGlide(ramp);
    glideLane(ramp.target, 7) = kFadeTarget;
    onGain = 1.0f;
    ramp.start();
    enabled = true;
}

void TranDes::deactivate()
{
    // onGain drops at once while lane 7 glides down; both are kept up to date because process
    // chooses between them by faded.
    onGain = 0.0f;
    glideLane(ramp.target, 7) = 0.0f;
    ramp.start();
    enabled = false;
}

int32_t TranDes::setParameter(int32_t index, float value)
{
    // A bad index changes nothing, yet answers 0 just as a stored value does.
    if (index < 0 || index >= kParameterCount)
        return 0;
    const float v = unitInterval(value);
    normalised[index] = v;
    switch (index) {
    case 0:
        // 0.75 gives 60; a transient of 0.1 then adds 60 * 0.1 = 6 dB.
        glideLane(ramp.target, 0) = (v - 0.5f) * 240.0f;
        ramp.start();
        break;
    case 1:
        glideLane(ramp.target, 1) = (v - 0.5f) * 230.0f;
        ramp.start();
        break;
    case 2:
        glideLane(ramp.target, 2) = gainFromNormalised(v);
        ramp.start();
        break;
    case 3:
        clip = v > 0.5f;
        break;
    case 4:
        noAttack = v > 0.5f;
        break;
    case 5:
        noSustain = v > 0.5f;
        break;
    case 6:
        modeB = v > 0.5f;
        break;
    default:
        faded = v > 0.5f;
        break;
    }
    if (!enabled)
        snapGlide(ramp);
    return 0;
}

float TranDes::getParameter(int32_t index) const
{
    return index >= 0 && index < kParameterCount ? normalised[index] : -1.0f;
}

void TranDes::copyParametersFrom(const IDSPCore4Zantrel& source)
{
    // A source of another core type leaves this one unchanged.
    const auto* other = dynamic_cast<const TranDes*>(&source);
    if (!other)
        return;
    std::copy(std::begin(other->normalised), std::end(other->normalised), normalised);
    // Lanes are packed in fours: 7 is vector 1, lane 3, the fade gain process reads.
    for (int32_t i : {0, 1, 2, 7})
        glideLane(ramp.target, i) = other->ramp.target[i / 4].lane[i % 4];
    ramp.start();
    clip = other->clip;
    noAttack = other->noAttack;
    noSustain = other->noSustain;
    modeB = other->modeB;
    faded = other->faded;
}

float TranDes::follow(float state, float target, float attack, float release) noexcept
{
    // Moves by a fraction of the distance, chosen by direction: from 0.2 towards 0.6 with attack
    // 0.5 gives 0.4.
    return state + (target > state ? attack : release) * (target - state) + kTiny;
}

void TranDes::process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t)
{
    const int32_t n = std::clamp(std::min(inputChannels, outputChannels), 0, kChannels);
    const int32_t m = modeB ? 1 : 0;
    for (int32_t f = 0; f < frames; ++f) {
        ramp.advance();
        float level = 0.0f;
        for (int32_t c = 0; c < n; ++c) {
            const float x = inputs[c] ? inputs[c][f] : 0.0f;
            const float h = hp10.b0 * x + hp10.b1 * keyX[c] - hp10.a1 * keyY[c];
            // The tiny offset keeps the recursive histories out of subnormal numbers in silence.
            keyX[c] = x + kTiny;
            keyY[c] = h + kTiny;
            level = std::max(level, std::fabs(h));
        }
        // Ten times the level raises e only by a factor of 1.26: level 1 gives 0.7, level 0.1
        // about 0.556.
        const float e = 0.7f * tenthRoot(level);

        fast = follow(fast, e, fastAttack[m], fastRelease[m]);
        slowEnv = follow(slowEnv, e, slowAttack[m], slowRelease[m]);
        float d = fast - slowEnv;
        // In mode A a difference of 0.1 becomes 0.11417 - 0.0504 = 0.0638. In mode B differences
        // up to 0.0732 end below 0 and are clamped away.
        if (d > (modeB ? 0.0732f : 0.0744f))
            d *= modeB ? 1.9843f : 1.1417f;
        d -= modeB ? 0.111f : 0.0504f;
        const float clamped = std::clamp(d, 0.0f, 0.12f);
        const float o = hp4.b0 * clamped + hp4.b1 * hp4X - hp4.a1 * hp4Y;
        hp4X = clamped + kTiny;
        hp4Y = o + kTiny;
        // Mode A also counts the negative swing when the difference falls back; mode B drops it.
        const float u = modeB ? std::clamp(o, 0.0f, 10000.0f) : std::fabs(o);
        peak = (u > peak ? u : peak + (u - peak) * peakRelease[m]) + kTiny;
        float transient = peak;
        if (modeB) {
            transient = lp150.b0 * peak + lp150.b1 * lpX - lp150.a1 * lpY;
            lpX = peak + kTiny;
            lpY = transient + kTiny;
        }

        envX = (e > envX ? e : envX + (e - envX) * xRelease) + kTiny;
        envY = follow(envY, e, yAttack, yRelease);
        const float v = std::clamp(envX - envY - 0.04f, 0.0f, 10000.0f);
        envZ = follow(envZ, e, zAttack, zRelease);
        // envZ rises fast and falls very slowly, so w grows as the level decays below its held
        // peak: envZ 0.6, envY 0.5 and v 0 give 0.1.
        const float w = std::clamp(envZ - envY - v, 0.0f, 10000.0f);

        float gain = ramp.current[0].lane[2];
        if (!noAttack)
            gain += ramp.current[0].lane[0] * transient;
        // Taking off a third of the transient keeps a sustain boost from lifting the attack too.
        if (!noSustain)
            gain += ramp.current[0].lane[1] * (w - 0.33f * transient);
        // The factor is ln(10) / 20, so 6 dB becomes a gain of about 2.
        const float linear = fastExp(gain * 0.11512925f);
        const float out = faded ? ramp.current[1].lane[3] : onGain;
        for (int32_t c = 0; c < n; ++c) {
            const float a = linear * (inputs[c] ? inputs[c][f] : 0.0f);
            float y = hp10.b0 * a + hp10.b1 * outX[c] - hp10.a1 * outY[c];
            // Histories are stored before the clip, so clipping never feeds back into the filter;
            // the fade comes after it.
            outX[c] = a + kTiny;
            outY[c] = y + kTiny;
            if (clip)
                y = std::clamp(y, -0.9999f, 0.9999f);
            if (outputs[c])
                outputs[c][f] = y * out;
        }
    }
}

} // namespace QV::DSP
