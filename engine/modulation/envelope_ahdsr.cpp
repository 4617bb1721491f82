// The AHDSR envelope and the stage-time positions of the envelopes.
#include "engine/modulation/envelopes.h"
#include "engine/parameters/par_value_mappers.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace {

constexpr float kLn2 = 0.6931472f;
constexpr double kLn500000 = 13.122363377404328;
constexpr double kLn20000 = 9.903487552536127;
// 1.075 / 0.075: decay and release shrink the level from 1.075 to 0.075.
constexpr double kFallRatio = 14.333333333333334;
constexpr float kAttackHoldLaw = 8.922792f;
constexpr float kDecayReleaseLaw = 9.433565f;

} // namespace

float envelopeTimePosition(int32_t length, float rate, float inverseLogScale) noexcept
{
    const float ms = static_cast<float>(length) * (kEnvelopeMsPerTickScale / rate);
    return clamp01((std::log(ms + 2.0f) - kLn2) * inverseLogScale);
}

float envelopeDecayInputMs(float input) noexcept
{
    return std::exp(clamp01(input) * kDecayReleaseLaw + kLn2) - 2.0f;
}

void BEnvelopeAHDSR::setSampleRate(float rate) noexcept
{
    BContMod::setSampleRate(rate);
    const int32_t lengths[6] = { 0, 0, 0, kForever, 0, kForever };
    const float factors[6] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f };
    const float starts[6] = { kFloor, 1.075f, 1.075f, 1.075f, 1.075f, kFloor };
    std::copy_n(lengths, 6, stageLength);
    std::copy_n(factors, 6, stageFactor);
    std::copy_n(starts, 6, stageStartLevel);
    curve = 0.0f;
    initialised = false;
}

int32_t BEnvelopeAHDSR::ticksOf(float ms) const noexcept
{
    const float ticks = ms * 0.001f * sampleRate;
    // Negative and not-a-number times give no ticks; sustain and end alone
    // last "forever".
    if (!(ticks >= 1.0f))
        return 0;
    if (!(ticks < 2147483520.0f))
        return kForever - 1;
    return static_cast<int32_t>(ticks);
}

void BEnvelopeAHDSR::setParameters(
    float newCurve, float attackMs, float holdMs, float decayMs, float sustain, float releaseMs) noexcept
{
    stageStartLevel[kSustain] = clamp01(sustain) + kFloor;
    const bool curveChanged = newCurve != curve;
    curve = newCurve;
    if (curveChanged || !initialised) {
        if (curve > 0.0f) {
            const double a = std::exp((1.0 - curve) * kLn500000 - kLn20000);
            stageStartLevel[kAttack] = static_cast<float>(a + 1.0);
            attackRatio = static_cast<float>(a / (a + 1.0));
        } else {
            const double a = std::exp((1.0 + curve) * kLn500000 - kLn20000);
            stageStartLevel[kAttack] = static_cast<float>(a);
            attackRatio = static_cast<float>((a + 1.0) / a);
        }
    }
    const int32_t attack = ticksOf(attackMs);
    if (attack != stageLength[kAttack] || curveChanged) {
        stageLength[kAttack] = attack;
        stageFactor[kAttack]
            = attack > 0 ? static_cast<float>(std::pow(double(attackRatio), 1.0 / attack)) : 1.0f;
    }
    stageLength[kHold] = ticksOf(holdMs);
    for (const auto& [index, ms] : { std::pair { kDecay, decayMs }, std::pair { kRelease, releaseMs } }) {
        const int32_t length = ticksOf(ms);
        if (length != stageLength[index]) {
            stageLength[index] = length;
            stageFactor[index] = length > 0 ? static_cast<float>(std::pow(kFallRatio, -1.0 / length)) : 1.0f;
        }
    }
    initialised = true;
}

bool BEnvelopeAHDSR::applyModulationInputs(int32_t fromStage) noexcept
{
    if (std::all_of(
            std::begin(modulationInput), std::end(modulationInput), [](const float* p) { return !p; }))
        return false;
    const float msPerTick = kEnvelopeMsPerTickScale / sampleRate;
    float ms[5];
    for (int32_t s : { kAttack, kHold, kDecay, kRelease })
        ms[s] = static_cast<float>(stageLength[s]) * msPerTick;
    float sustain = sustainValue();
    for (int32_t s = std::max(fromStage, 0); s <= kRelease; ++s) {
        const float* input = modulationInput[s];
        if (!input)
            continue;
        if (s == kSustain) {
            // The cube of an unclamped input can leave 0 .. 1; setParameters
            // clamps it to a level.
            sustain = *input * *input * *input;
            continue;
        }
        ms[s] = s == kAttack || s == kHold ? std::exp(clamp01(*input) * kAttackHoldLaw + kLn2) - 2.0f
                                           : envelopeDecayInputMs(*input);
    }
    setParameters(curve, ms[kAttack], ms[kHold], ms[kDecay], sustain, ms[kRelease]);
    return true;
}

// In the end stage the level and the output mapping stand still (its factor
// is 1), so every tick writes this; a seek may leave the mapping of the stage
// it came from.
float BEnvelopeAHDSR::constantValue() const noexcept
{
    return stage == kEnd ? (level - kFloor) * outputGain + outputOffset : sustainValue();
}

void BEnvelopeAHDSR::enterStage(int32_t next) noexcept
{
    const float previous = (level - kFloor) * outputGain + outputOffset;
    stage = next;
    level = stageStartLevel[next];
    ticksLeft = stageLength[next];
    outputGain = 1.0f;
    outputOffset = 0.0f;
    switch (next) {
    case kAttack:
        if (curve <= 0.0f) {
            outputOffset = kFloor - stageStartLevel[kAttack];
        } else {
            outputGain = -1.0f;
            outputOffset = stageStartLevel[kAttack] - kFloor;
        }
        break;
    case kDecay:
        if (!noteOffLessMode) {
            const float sustain = constantValue();
            outputGain = 1.0f - sustain;
            outputOffset = sustain;
        }
        break;
    case kRelease:
        outputGain = previous;
        break;
    case kEnd:
        outputGain = 0.0f;
        break;
    default:
        break;
    }
}

void BEnvelopeAHDSR::advanceStage() noexcept
{
    int32_t next = stage;
    while (next < kEnd) {
        ++next;
        if (noteOffLessMode && next > kDecay) {
            next = kEnd;
            break;
        }
        if (skipSustain && next == kSustain)
            next = kRelease;
        if (stageLength[next] != 0)
            break;
    }
    enterStage(next);
}

void BEnvelopeAHDSR::start(int32_t offset) noexcept
{
    BEnvelopeBase::start(offset);
    released = false;
    state = 1;
    ended = false;
    skipSustain = false;
    int32_t first = kAttack;
    while (first < kSustain && stageLength[first] == 0)
        ++first;
    enterStage(first);
    releaseCountdown = kForever;
}

void BEnvelopeAHDSR::release(int32_t offsetTicks) noexcept
{
    state = 2;
    released = true;
    if (!noteOffLessMode)
        releaseCountdown = std::max(offsetTicks, 0);
}

void BEnvelopeAHDSR::generate(float* out, int32_t count) noexcept
{
    if (state == 1) {
        if (applyModulationInputs(kAttack))
            start(0);
        state = 0;
    }
    int32_t remaining = std::max(count, 0);
    // Runs of ticks between events; an event due now (a release, or a stage
    // of no ticks left) is handled even after the call's last tick, so that a
    // release of 0 ms ends in the call in which it begins.
    while (remaining > 0 || releaseCountdown == 0 || (ticksLeft == 0 && stage < kEnd)) {
        const int32_t run = std::min({ remaining, ticksLeft, releaseCountdown });
        // The level and gains in locals: written through `out` they would
        // be stored and loaded again every tick (the buffer may alias them
        // as far as the compiler knows), which put a store-to-load wait on
        // the level's chain.
        const float factor = stageFactor[stage];
        const float gain = outputGain;
        const float offset = outputOffset;
        float running = level;
        // Four ticks a pass: their levels, each the one before times the
        // factor, in scalar registers on the chain of products, and their
        // outputs as one vector off it (the same operations on each tick);
        // a loop of one tick a pass spent more on its count than on the
        // product, and the outputs in a pass of their own stored every
        // level only to load it again.
        const __m128 floorLanes = _mm_set1_ps(kFloor);
        const __m128 gainLanes = _mm_set1_ps(gain);
        const __m128 offsetLanes = _mm_set1_ps(offset);
        int32_t k = 0;
        for (; k + 4 <= run; k += 4) {
            const float l1 = running * factor;
            const float l2 = l1 * factor;
            const float l3 = l2 * factor;
            const __m128 levels = _mm_setr_ps(running, l1, l2, l3);
            running = l3 * factor;
            const __m128 outputs = _mm_mul_ps(_mm_sub_ps(levels, floorLanes), gainLanes);
            _mm_storeu_ps(out + k, _mm_add_ps(outputs, offsetLanes));
        }
        for (; k < run; ++k) {
            out[k] = (running - kFloor) * gain + offset;
            running *= factor;
        }
        out += run;
        level = running;
        remaining -= run;
        // Sustain and end last until something else happens.
        if (ticksLeft != kForever)
            ticksLeft -= run;
        if (releaseCountdown != kForever)
            releaseCountdown -= run;
        if (releaseCountdown == 0) {
            if (state == 2)
                applyModulationInputs(kRelease);
            state = 0;
            releaseCountdown = kForever;
            if (stage < kRelease)
                enterStage(kRelease);
        } else if (ticksLeft == 0 && stage < kEnd) {
            advanceStage();
        }
    }
    if (stage >= kEnd)
        ended = true;
}

float BEnvelopeAHDSR::seek(const BEnvelopePosition& position) noexcept
{
    if (position.stage < kAttack || position.stage > kEnd)
        return 1.0f;
    stage = position.stage;
    const int32_t length = stageLength[stage];
    ticksLeft = static_cast<int32_t>(length - length * position.fraction);
    const int32_t done = length - ticksLeft;
    const float factor = stageFactor[stage];
    const float applied = done == 2 ? factor * factor : std::pow(factor, static_cast<float>(done));
    level = stageStartLevel[stage] * applied;
    return applied;
}

void BEnvelopeAHDSR::getPosition(BEnvelopePosition& position) const noexcept
{
    position.stage = stage;
    const int32_t length = stage >= kAttack && stage <= kEnd ? stageLength[stage] : 0;
    position.fraction = length > 0
        ? static_cast<double>(static_cast<float>(length - ticksLeft) / static_cast<float>(length))
        : 0.0;
}

void BEnvelopeAHDSR::copyRunningState(const BContMod& source) noexcept
{
    const auto* from = dynamic_cast<const BEnvelopeAHDSR*>(&source);
    if (!from)
        return;
    const BEnvelopeAHDSR& other = *from;
    stage = other.stage;
    level = other.level;
    ticksLeft = other.ticksLeft;
    releaseCountdown = other.releaseCountdown;
    outputGain = other.outputGain;
    outputOffset = other.outputOffset;
    released = other.released;
}

float BEnvelopeAHDSR::normalisedAttack() const noexcept
{
    return envelopeTimePosition(stageLength[kAttack], sampleRate, kEnvelopeScale15s);
}
float BEnvelopeAHDSR::normalisedHold() const noexcept
{
    return envelopeTimePosition(stageLength[kHold], sampleRate, kEnvelopeScale15s);
}
float BEnvelopeAHDSR::normalisedDecay() const noexcept
{
    return envelopeTimePosition(stageLength[kDecay], sampleRate, kEnvelopeScale25s);
}
float BEnvelopeAHDSR::normalisedRelease() const noexcept
{
    return envelopeTimePosition(stageLength[kRelease], sampleRate, kEnvelopeScale25s);
}
