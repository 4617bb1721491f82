// The rotator effect.
#include "engine/effects/dsp/svf_coefficients.h"
#include "engine/effects/effect_spatial.h"
#include "engine/effects/effect_tail.h"
#include "engine/parameters/exp2_table.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

// Imitates a rotating-speaker cabinet: the input is summed to mono, split into a treble band for
// the horn and a bass band for the drum, and each band is read back through four moving delay
// taps. The table gives the rotor's swing over one revolution of 128 positions. Setters leave
// targets; controlStep turns them into per-frame increments and turns the rotors, and audioStep or
// passDry applies the increments frame by frame. The rate must be prepared before rendering, as
// delays, filters and ramps all depend on it. After a stretch of silent input the costly path is
// replaced by passDry while the control steps go on.
const float BEffectRotator::kWaveform[128] = {
    0.14663f, 0.09998f, 0.05271f, 0.00490f, -0.04336f, -0.09198f, -0.14086f, -0.18990f,
    -0.23898f, -0.28798f, -0.33679f, -0.38525f, -0.43324f, -0.48059f, -0.52713f, -0.57270f,
    -0.61712f, -0.66018f, -0.70168f, -0.74141f, -0.77914f, -0.81465f, -0.84771f, -0.87809f,
    -0.90555f, -0.92987f, -0.95086f, -0.96831f, -0.98207f, -0.99200f, -0.99799f, -1.00000f,
    -0.99799f, -0.99200f, -0.98207f, -0.96831f, -0.95086f, -0.92987f, -0.90555f, -0.87809f,
    -0.84771f, -0.81465f, -0.77914f, -0.74141f, -0.70168f, -0.66018f, -0.61712f, -0.57270f,
    -0.52713f, -0.48059f, -0.43324f, -0.38525f, -0.33679f, -0.28798f, -0.23898f, -0.18990f,
    -0.14086f, -0.09198f, -0.04336f, 0.00490f, 0.05271f, 0.09998f, 0.14663f, 0.19258f,
    0.23776f, 0.28210f, 0.32554f, 0.36800f, 0.40945f, 0.44982f, 0.48905f, 0.52711f,
    0.56395f, 0.59951f, 0.63377f, 0.66668f, 0.69820f, 0.72831f, 0.75696f, 0.78413f,
    0.80980f, 0.83392f, 0.85649f, 0.87748f, 0.89686f, 0.91462f, 0.93074f, 0.94520f,
    0.95799f, 0.96911f, 0.97853f, 0.98625f, 0.99226f, 0.99656f, 0.99914f, 1.00000f,
    0.99914f, 0.99656f, 0.99226f, 0.98625f, 0.97853f, 0.96911f, 0.95799f, 0.94520f,
    0.93074f, 0.91462f, 0.89686f, 0.87748f, 0.85649f, 0.83392f, 0.80980f, 0.78413f,
    0.75696f, 0.72831f, 0.69820f, 0.66668f, 0.63377f, 0.59951f, 0.56395f, 0.52711f,
    0.48905f, 0.44982f, 0.40945f, 0.36800f, 0.32554f, 0.28210f, 0.23776f, 0.19258f,
};

namespace {

constexpr float kRevolution = 128.0f;
// Positions per tick for one revolution per second: 128 / 110.145.
constexpr float kPhasePerTick = 1.1621045f;
// The horn lanes' low-pass: the cutoff's ceiling and its damping.
constexpr float kLaneCeiling = 1.1629f;
constexpr float kLaneDamping = 0.56f;
// How long a silent input keeps the audio step running.
constexpr float kQuietSeconds = 0.05f;

// Wraps any finite phase into one revolution. std::fmod keeps the sign of its argument, so -10
// stays -10 and needs the added 128 to become 118.
float rotorPhase(float p) noexcept
{
    if (!std::isfinite(p))
        return 0.0f;
    p = std::fmod(p, kRevolution);
    return p < 0.0f ? p + kRevolution : p;
}

float unitRange(float v) noexcept { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// ω(f) = 6.283 f / rate, the horn lanes' cutoff scale.
float laneOmega(float hz, float rate) noexcept { return 6.283f * hz / rate; }

} // namespace

float BEffectRotator::waveform(float phase) noexcept
{
    const float p = rotorPhase(phase);
    // A tiny negative phase plus 128 can round to exactly 128. Index 127 with t = 1 then gives
    // entry 0, the right value, without reading past the table.
    const int32_t i = std::min(int32_t(p), 127);
    const float t = p - float(i);
    // The mask joins the last entry to the first: phase 127.5 gives the mean of 0.19258 and
    // 0.14663, about 0.1696.
    const float a = kWaveform[i], b = kWaveform[(i + 1) & 127];
    return a + (b - a) * t;
}

void BEffectRotator::setRotatorParameters(
    float speed, float balanceAmount, float accelTreble, float accelBass, float distance, float wet) noexcept
{
    parametersChanged = 1;
    // Speed acts as a switch, and a NaN counts as slow. The targets change only when the switch
    // flips; the rotors then drift to them in controlStep.
    const uint8_t wantFast = speed > 0.5f ? 1 : 0;
    if (wantFast != fast) {
        fast = wantFast;
        hornTarget = fast ? hornFast : hornSlow;
        drumTarget = fast ? drumFast : drumSlow;
    }
    // Outside 0 .. 1 the lookup's 2^20 would make the speeds run away.
    hornAcceleration = QV::DSP::exp2Lookup(450.0f * unitRange(accelTreble) + 931.8816f) * 0.05704299f;
    drumAcceleration = QV::DSP::exp2Lookup(450.0f * unitRange(accelBass) + 776.8816f) * 0.05704299f;
    balance = std::isfinite(balanceAmount) ? balanceAmount : 0.5f;
    // A distance of 1 brings the share to 0: the levels stop following the rotors, while the
    // moving delays and the horn's moving cutoff remain.
    modulationShare = 1.0f - (std::isfinite(distance) ? distance : 0.0f);
    wetTarget = std::isfinite(wet) ? wet : 1.0f;
    // `changed` makes the next control step start a wet glide, and the zeroed counter makes it
    // derive the levels again without waiting.
    changed = 1;
    levelCounter = 0;
}

// Clears only what holds audio: lines and filter memories. Rotor speeds, phases and ramps are
// kept, so a pause in the input does not stop the rotors.
void BEffectRotator::clearRunning() noexcept
{
    std::fill(std::begin(hornLine), std::end(hornLine), 0.0f);
    std::fill(std::begin(drumLine), std::end(drumLine), 0.0f);
    for (StateVariable* filter : { &crossover, &hornBand, &drumBand })
        filter->low = filter->band = 0.0f;
    std::fill(std::begin(laneBand), std::end(laneBand), 0.0f);
    std::fill(std::begin(laneLow), std::end(laneLow), 0.0f);
}

void BEffectRotator::clearAll() noexcept
{
    clearRunning();
    for (Lanes* lanes : { &modulation, &hornLevels, &hornDepths, &drumLevels, &drumDepths })
        *lanes = Lanes{};
    wetIncrement = 0.0f;
    wetGlideCounter = 0;
    hornWrite = drumWrite = 0;
    hornSpeed = drumSpeed = 0.0f;
    hornPhase = drumPhase = 0.0f;
    tickAccumulator = 0.0f;
}

void BEffectRotator::prepareRate() noexcept
{
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    samplesPerMs = rate / 1000.0f;
    // Both this and levelStep count 32 frames to one control step.
    tickStep = 32.0f * kTicksPerSecond / rate;
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        const bool near = (lane & 1) == 0;
        // The ceiling holds the coefficient down at low rates, and the swing takes only the room
        // left below it. At 44.1 kHz lane 0 has a cutoff of 0.399 and a swing of 0.120, that is
        // 2800 Hz give or take 840; at 11.025 kHz the cutoff sits at the ceiling and the swing is
        // 0.
        laneCutoff[lane] = std::min(laneOmega(near ? 2800.0f : 2350.0f, rate), kLaneCeiling);
        laneSwing[lane] = std::min(kLaneCeiling - laneCutoff[lane], laneOmega(near ? 840.0f : 705.0f, rate));
    }
    // The divisor is the number of frames between two ticks, 400 at 44.1 kHz, so the modulation
    // reaches each target just as the next one is set.
    modulationGlide = 1.001f / std::max(std::round(rate * 0.009078941f), 1.0f);
    clearRunning();
    const QV::DSP::SvfCoefficients split = QV::DSP::svfCoefficientLookup(79.0f, 0.5f, rate);
    const QV::DSP::SvfCoefficients horn = QV::DSP::svfCoefficientLookup(95.0f, 0.7f, rate);
    const QV::DSP::SvfCoefficients drum = QV::DSP::svfCoefficientLookup(59.2f, 0.69f, rate);
    crossover.f = split.f;
    crossover.q = split.q;
    hornBand.f = horn.f;
    hornBand.q = horn.q;
    drumBand.f = drum.f;
    drumBand.q = drum.q;
    // At 48 kHz this is 30 control steps, so a level ramp takes 30 × 32 = 960 frames, or 20 ms.
    levelGlideLength = std::max(int32_t(std::round(rate * 0.000625f)), 1);
    levelStep = 0.03125f / float(levelGlideLength);
}

void BEffectRotator::restoreSpeeds() noexcept
{
    panSplit = 0.5f;
    hornFast = 6.102f;
    hornSlow = 0.792f;
    drumFast = 6.698f;
    drumSlow = 0.648f;
    // A quarter of the 128 positions, the angle between the two pickup points of each rotor.
    hornMicOffset = drumMicOffset = 32.0f;
    fast = 0;
    // The targets have to agree with `fast`, because the setter replaces them only when that flag
    // changes.
    hornTarget = hornSlow;
    drumTarget = drumSlow;
}

// Puts the rotors back to the slow speed, so a fast setting has to be given again afterwards.
void BEffectRotator::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    clearAll();
    prepareRate();
    restoreSpeeds();
}

// Keeps rotor speeds, phases and targets; only the values tied to the rate are derived again, and
// the audio memory is cleared.
void BEffectRotator::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    prepareRate();
}

void BEffectRotator::copyParameters(BSoundObj& twin) noexcept
{
    BEffectBase::copyParameters(twin);
    const auto* other = dynamic_cast<const BEffectRotator*>(&twin);
    if (!other)
        return;
    fast = other->fast;
    hornTarget = other->hornTarget;
    drumTarget = other->drumTarget;
    balance = other->balance;
    hornAcceleration = other->hornAcceleration;
    drumAcceleration = other->drumAcceleration;
    modulationShare = other->modulationShare;
    levelCounter = other->levelCounter;
    wetTarget = other->wetTarget;
    // The wet target may differ from this object's current value, so the next control step is told
    // to glide there.
    changed = 1;
}

// The wet amount jumps to its target instead of gliding, while rotor speeds and phases carry on.
// The largest possible quiet count puts process on its quiet path at once.
void BEffectRotator::reset() noexcept
{
    BEffectBase::reset();
    changed = 1;
    wetCurrent = wetTarget;
    wetIncrement = 0.0f;
    clearRunning();
    tickAccumulator = 0.0f;
    wetGlideCounter = 0;
    // Nothing rings after a reset: the audio step waits for input.
    quietFrames = INT32_MAX;
}

void BEffectRotator::controlStep() noexcept
{
    if (changed) {
        changed = 0;
        // The increment is per frame. Going from 0 to 1 at 48 kHz adds 1/960 a frame.
        wetIncrement = (wetTarget - wetCurrent) * levelStep;
        // The square compares the size whatever the sign: a step under about 3.2e-8 counts as
        // arrived.
        if (wetIncrement * wetIncrement < 1e-15f) {
            wetIncrement = 0.0f;
            wetCurrent = wetTarget;
        }
        if (wetIncrement != 0.0f)
            wetGlideCounter = levelGlideLength;
    } else if (wetGlideCounter > 0 && --wetGlideCounter == 0) {
        // Setting the exact target at the end removes the rounding error the many small additions
        // leave.
        wetCurrent = wetTarget;
        wetIncrement = 0.0f;
    }

    if (levelCounter < 1) {
        levelCounter = levelGlideLength;
        const float b = panSplit, m = balance, s = modulationShare;
        // Lanes 0 and 2 are the direct left and right sounds; lanes 1 and 3 take 0.4 of the
        // opposite direct lane's present level and so trail behind it. With panSplit and balance
        // at 0.5, the direct lanes head for 0.316 and the others settle at 0.127.
        const float horn[kLanes] = { (1.0f - b) * m * 1.26532f, 0.4f * hornLevels.value[2], b * m * 1.26532f,
            0.4f * hornLevels.value[0] };
        // Balance crossfades the rotors: 0 silences the horn, 1 the drum.
        const float drumShare = (1.0f - m) * 0.58492f;
        const float drum[kLanes] = { drumShare * b, 0.4f * drumLevels.value[2], drumShare * (1.0f - b),
            0.4f * drumLevels.value[0] };
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            // Odd lanes get a negative depth, so they grow louder as the even lanes of the same
            // pair fade. The depth follows the ramping level, not its target.
            const float sign = (lane & 1) == 0 ? 1.0f : -1.0f;
            hornLevels.step[lane] = (horn[lane] - hornLevels.value[lane]) * levelStep;
            drumLevels.step[lane] = (drum[lane] - drumLevels.value[lane]) * levelStep;
            hornDepths.step[lane] = (sign * hornLevels.value[lane] * s - hornDepths.value[lane]) * levelStep;
            drumDepths.step[lane] = (sign * drumLevels.value[lane] * s - drumDepths.value[lane]) * levelStep;
        }
    } else {
        --levelCounter;
    }

    // The remainder is carried over, so ticks keep the right average rate even when they fall
    // between control steps. With a tickStep of 0.08, one comes every 12 or 13 steps.
    tickAccumulator -= tickStep;
    if (tickAccumulator < 0.0f) {
        tickAccumulator += 1.0f;
        // Each tick covers a fixed share of the remaining gap, so a speed change starts quickly
        // and settles slowly.
        hornSpeed += (hornTarget - hornSpeed) * hornAcceleration + 1e-12f;
        drumSpeed += (drumTarget - drumSpeed) * drumAcceleration + 1e-12f;
        hornPhase += hornSpeed * kPhasePerTick;
        // One subtraction is enough: the fastest target, 6.698, advances the phase by less than 8
        // positions a tick.
        if (hornPhase >= kRevolution)
            hornPhase -= kRevolution;
        drumPhase += drumSpeed * kPhasePerTick;
        if (drumPhase >= kRevolution)
            drumPhase -= kRevolution;
        // Slots 0 and 1 belong to the horn, 2 and 3 to the drum. The drum's second phase can be
        // negative, which waveform wraps.
        const float target[kLanes] = { waveform(hornPhase), waveform(hornPhase + hornMicOffset), waveform(drumPhase),
            waveform(drumPhase - drumMicOffset) };
        for (int32_t k = 0; k < kLanes; ++k)
            modulation.step[k] = (target[k] - modulation.value[k]) * modulationGlide;
    }
}

namespace {

// The ramps of one frame.
void advanceRamps(BEffectRotator& r) noexcept
{
    // Both audioStep and passDry run these ramps on every frame; skipping them in one path would
    // leave the values behind the increments controlStep worked out.
    r.wetCurrent += r.wetIncrement;
    for (BEffectRotator::Lanes* lanes : { &r.hornLevels, &r.hornDepths, &r.drumLevels, &r.drumDepths, &r.modulation })
        for (int32_t k = 0; k < BEffectRotator::kLanes; ++k)
            lanes->value[k] += lanes->step[k];
}

// A tap `ms` behind the last sample written, linearly interpolated.
float rotorTap(const float* line, int32_t written, float samples) noexcept
{
    const int32_t whole = int32_t(samples);
    const float fraction = samples - float(whole);
    // `written` is the slot after the newest sample, so a delay of 0 returns that sample. A delay
    // of 2.25 reads 2 and 3 samples back and mixes them 0.75 to 0.25.
    const int32_t n = (written - 1 - whole) & BEffectRotator::kLineMask;
    const float a = line[n], b = line[(n - 1) & BEffectRotator::kLineMask];
    return a + (b - a) * fraction;
}

} // namespace

BEffectRotator::Wires BEffectRotator::wires(BRenderContext& context, int32_t channels) const noexcept
{
    // Missing channels become null pointers, and the render loops test each pair before writing.
    return { context.scratch[0], channels >= 2 ? context.scratch[1] : nullptr, channels >= 1 ? inputs[0] : nullptr,
        channels >= 2 ? inputs[1] : nullptr };
}

void BEffectRotator::audioStep(BRenderContext& context, int32_t start, int32_t count, int32_t channels) noexcept
{
    const Wires w = wires(context, channels);
    for (int32_t i = start; i < start + count; ++i) {
        float x = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            if (inputs[c])
                x += inputs[c][i];

        // State-variable crossover: hp feeds the horn, and the low output feeds the drum. The
        // small constants keep the fading states out of the subnormal range.
        const float hp = x - (crossover.band * crossover.q + crossover.low);
        crossover.band += crossover.f * hp;
        crossover.low += crossover.f * crossover.band + 1e-12f;
        const float low = crossover.low;

        const float e = hornBand.band + hornBand.f * ((hp - hornBand.band) * hornBand.q - hornBand.low);
        hornBand.band = e;
        hornBand.low += hornBand.f * e + 1e-12f;
        // The line stores the band plus a boosted resonance around the horn filter's centre, so
        // the colouring is applied once and shared by all four taps.
        hornLine[hornWrite] = hp + 3.467f * e;
        const float g = drumBand.band + drumBand.f * ((low - drumBand.band) * drumBand.q - drumBand.low);
        drumBand.band = g;
        drumBand.low += drumBand.f * g + 1e-12f;
        drumLine[drumWrite] = low + 6.08f * g;

        advanceRamps(*this);
        // The indices move on before the taps are read, as rotorTap expects.
        hornWrite = (hornWrite + 1) & kLineMask;
        drumWrite = (drumWrite + 1) & kLineMask;

        const float* u = modulation.value;
        const float hornU[kLanes] = { u[0], u[0], u[1], u[1] };
        // With u between -1 and 1, the even lanes move over 0 .. 0.88 ms and the odd ones over
        // 1.10 .. 1.98 ms; the changing delay bends the pitch. The drum's odd lanes reach 2.02 ms,
        // the longest delay the lines have to hold.
        const float hornMs[kLanes] = { 0.44f + 0.44f * u[0], 1.54f - 0.44f * u[0], 0.44f + 0.44f * u[1],
            1.54f - 0.44f * u[1] };
        const float drumU[kLanes] = { u[2], u[2], u[3], u[3] };
        const float drumMs[kLanes] = { 0.40f + 0.40f * u[2], 1.62f - 0.40f * u[2], 0.40f + 0.40f * u[3],
            1.62f - 0.40f * u[3] };
        float hornOut[kLanes], drumOut[kLanes];
        for (int32_t k = 0; k < kLanes; ++k) {
            // This works out as level × (1 - share × u) for even lanes and level × (1 + share × u)
            // for odd ones once the ramps have settled, so a lane is loudest where its delay is
            // shortest.
            const float v = rotorTap(hornLine, hornWrite, hornMs[k] * samplesPerMs)
                * (hornLevels.value[k] - hornDepths.value[k] * hornU[k]);
            const float f = laneCutoff[k] - hornU[k] * laneSwing[k];
            const float laneHp = v - (laneBand[k] * kLaneDamping + laneLow[k]);
            laneBand[k] += f * laneHp;
            laneLow[k] += f * laneBand[k];
            hornOut[k] = laneLow[k];
            drumOut[k] = rotorTap(drumLine, drumWrite, drumMs[k] * samplesPerMs)
                * (drumLevels.value[k] - drumDepths.value[k] * drumU[k]);
        }
        // The odd lanes go to both sides alike; only lanes 0 and 2 make the stereo difference.
        const float shared = hornOut[1] + hornOut[3] + drumOut[1] + drumOut[3];
        const float l = hornOut[0] + drumOut[0] + shared;
        const float r = hornOut[2] + drumOut[2] + shared;
        if (w.left && w.dry0)
            w.left[i] = w.dry0[i] + (l - w.dry0[i]) * wetCurrent;
        if (w.right && w.dry1)
            w.right[i] = w.dry1[i] + (r - w.dry1[i]) * wetCurrent;
    }
}

// Gives the same mix as audioStep with a wet signal of 0, so switching between the two paths keeps
// the dry level.
void BEffectRotator::passDry(BRenderContext& context, int32_t start, int32_t count, int32_t channels) noexcept
{
    const Wires w = wires(context, channels);
    for (int32_t i = start; i < start + count; ++i) {
        advanceRamps(*this);
        if (w.left && w.dry0)
            w.left[i] = w.dry0[i] - w.dry0[i] * wetCurrent;
        if (w.right && w.dry1)
            w.right[i] = w.dry1[i] - w.dry1[i] * wetCurrent;
    }
}

void BEffectRotator::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    // 2205 frames at 44.1 kHz, far longer than the 2 ms or so held by the taps.
    const int32_t quietLimit = int32_t(kQuietSeconds * (sampleRate > 0.0f ? sampleRate : 44100.0f));
    if (inputActive) {
        quietFrames = 0;
    } else if (quietFrames <= quietLimit) {
        // Reached only while the count is within the limit, so the INT32_MAX left by reset is
        // never added to.
        quietFrames += frames;
        // The lines and filters start from silence when the input returns.
        if (quietFrames > quietLimit)
            clearRunning();
    }
    const bool quiet = quietFrames > quietLimit;
    // The control step runs on quiet blocks too: the rotors keep turning and glides finish while
    // no input arrives.
    runAtControlRate(
        frames, [this](int32_t) noexcept { controlStep(); },
        [&](int32_t start, int32_t count) noexcept {
            if (quiet)
                passDry(context, start, count, channels);
            else
                audioStep(context, start, count, channels);
        });
    silenceScratch(context, frames, 2, channels);
    writeOutput(context, frames, replace, false);
}
