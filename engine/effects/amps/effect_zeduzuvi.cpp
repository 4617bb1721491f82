// The overdrive's controls and processing (its hand-over operations are
// with the other saturating effects in effect_saturation_operations.cpp).
#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/dsp/control_conversions.h"
#include "engine/effects/effect_distortion.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

using namespace QV::DSP;

// Each input frame is high-passed and split: a clean branch gets its own gain, while a driven
// branch is high-passed again, amplified, shaped at four points per frame and low-passed. Their
// sum passes a high-pass and the tone low-pass on its way out. process() alternates boundary(),
// which turns controls or bound buffers into coefficients and gain targets, with pass(), which
// filters one channel. initialState() zeroes the coefficients, so rateSetUp() and then
// setControls() have to follow it.
BEffectZeduzuvi::BEffectZeduzuvi() noexcept { initialState(); }

void BEffectZeduzuvi::initialState() noexcept
{
    glide.clear();
    // updateControls() never writes this lane, so the output gain's target has to be set here.
    glide.target[0].lane[kOutputGain] = 0.447f;
    glide.start();
    upperLimit = 255.0f;
    shaperBias = 128.0f;
    shaper = globalShapingTable(GlobalShaping::Overdrive);
    std::fill(std::begin(highPassCoefficients), std::end(highPassCoefficients), 0.0f);
    std::fill(std::begin(lowPassCoefficients), std::end(lowPassCoefficients), 0.0f);
    oversampler.build();
}

void BEffectZeduzuvi::rateSetUp(float rate) noexcept
{
    // noteCoefficient() reads this step, so a rate change reaches the note-based coefficients only
    // when updateControls() next computes them.
    angularStep = rate > 0.0f ? 6.283f / rate : 0.0f;
    glide.setLength(static_cast<int32_t>(rate * 0.0003125f + 0.5f), 32);
    highPassCoefficients[kInputHighPass] = std::min(1.0f, 20.6f * angularStep);
    highPassCoefficients[kOutputHighPass] = std::min(1.0f, 4.6f * angularStep);
}

float BEffectZeduzuvi::noteCoefficient(float note) const noexcept
{
    return onePoleCoefficient(exp2PitchHz(note), angularStep);
}

void BEffectZeduzuvi::setControls(float tone, float drive, float bass, float bright, float clean) noexcept
{
    parametersChanged = 1;
    updateControls(tone, drive, bass, bright, clean, kAll);
    toneControl = tone;
    driveControl = drive;
}

void BEffectZeduzuvi::updateControls(
    float tone, float drive, float bass, float bright, float clean, int32_t mask) noexcept
{
    if (mask & kTone) {
        lowPassCoefficients[kToneLowPass] = noteCoefficient(67.0f + 45.0f * tone * tone);
        appliedTone = tone;
    }
    if (mask & kDrive) {
        lastDrive = drive;
        appliedDrive = drive;
        lowPassCoefficients[kPostLowPass] = noteCoefficient(postNoteBase - 40.0f * drive);
        glide.target[0].lane[kDriveGain] = 4.0f * exp2Lookup(199.31567f * drive + 1550.7957f);
        glide.start();
    }
    if (mask & kBass)
        highPassCoefficients[kBassHighPass] = noteCoefficient(114.0f - 80.0f * bass);
    // Runs after the drive step because it needs the new lastDrive, and it replaces the
    // coefficient that step made from the old base. With bright 0.5 and drive 0.25 the base is 150
    // and the note 140.
    if (mask & kBright) {
        postNoteBase = 130.0f + 40.0f * bright;
        lowPassCoefficients[kPostLowPass] = noteCoefficient(postNoteBase - 40.0f * lastDrive);
    }
    if (mask & kClean) {
        glide.target[0].lane[kCleanGain] = 0.5f * exp2Lookup(398.63135f * clean + 1070.4448f);
        glide.start();
    }
}

// Only the pointer is kept, and boundary() reads it during process(), so a bound buffer must stay
// alive with 32 readable values. Null unbinds it.
void BEffectZeduzuvi::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    if (destination == kToneDestination)
        toneSource = buffer;
    else if (destination == kDriveDestination)
        driveSource = buffer;
}

void BEffectZeduzuvi::boundary(int32_t index) noexcept
{
    // A bound source sets Tone or Drive for this sub-block; once unbound,
    // the control's own value is back in force.
    const int32_t k = std::min(index, 31);
    const float tone = toneSource ? toneSource[k] : toneControl;
    const float drive = driveSource ? driveSource[k] : driveControl;
    // Comparing with the applied values limits the work to real changes. It also puts a bound
    // source back in force after setControls() has applied the knob values.
    const int32_t mask = (tone != appliedTone ? kTone : 0) | (drive != appliedDrive ? kDrive : 0);
    if (mask)
        updateControls(tone, drive, 0.0f, 0.0f, 0.0f, mask);
    glide.step();
}

void BEffectZeduzuvi::process(BRenderContext& context, bool replace) noexcept
{
    int32_t boundaries = 0;
    runAtControlRate(
        frameCount, [&](int32_t) { boundary(boundaries++); },
        [&](int32_t offset, int32_t n) {
            runCircuitChannels(*this, context, offset, n, false, glide,
                [this, n](int32_t c, const float* in, float* out, Glide& g) { pass(channels[c], in, out, n, g); });
            // The whole run is subtracted, so the count can end below zero: 10 left and a run of
            // 32 gives -22, and it then stays there.
            if (!inputActive && tailCountdown > 0)
                tailCountdown -= n;
        });
    writeOutput(context, frameCount, replace, false);
}

void BEffectZeduzuvi::pass(Channel& ch, const float* in, float* out, int32_t n, Glide& gains) noexcept
{
    const float* g = gains.current[0].lane;
    const float* hp = highPassCoefficients;
    const float* lp = lowPassCoefficients;
    for (int32_t f = 0; f < n; ++f) {
        gains.advance();
        // A sample that is not finite enters as silence.
        const float x = std::isfinite(in[f]) ? in[f] : 0.0f;

        // The output side works on the previous frame's mix.
        const float h2 = ch.previousMix - ch.highPass[kOutputHighPass];
        ch.highPass[kOutputHighPass] += hp[kOutputHighPass] * h2;
        ch.lowPass[kToneLowPass] += lp[kToneLowPass] * (h2 * g[kOutputGain] - ch.lowPass[kToneLowPass]);
        out[f] = ch.lowPass[kToneLowPass];

        const float h1 = x - ch.highPass[kInputHighPass];
        ch.highPass[kInputHighPass] += hp[kInputHighPass] * h1;
        const float clean = h1 * g[kCleanGain];
        // previousInput still holds the last frame's value here, so the driven branch runs one
        // frame behind the clean one.
        const float h0 = ch.previousInput - ch.highPass[kBassHighPass];
        ch.highPass[kBassHighPass] += hp[kBassHighPass] * h0;
        ch.previousInput = h1;

        ch.history[3] = ch.history[2];
        ch.history[2] = ch.history[1];
        ch.history[1] = ch.history[0];
        ch.history[0] = h0 * g[kDriveGain];
        // Copies from the oldest row down, since the other direction would fill every row with the
        // newest frame.
        for (int32_t j = 3; j > 0; --j)
            std::copy(std::begin(ch.oversampled[j - 1]), std::end(ch.oversampled[j - 1]), ch.oversampled[j]);
        // Phase 0 reads index 128, where the curve is exactly 0, so silence stays silent. Phase
        // 200 gives 328, clamped to 255, about 0.649.
        for (int32_t p = 0; p < 4; ++p) {
            const float phase = oversampler.upsample(p, ch.history);
            // Beyond ±128 around the bias the end entries hold.
            ch.oversampled[0][p] = globalLookup(shaper, phase + shaperBias, shaperBias);
        }
        const float s = oversampler.decimate(ch.oversampled);
        ch.lowPass[kPostLowPass] += lp[kPostLowPass] * (s - ch.lowPass[kPostLowPass]);

        // clean[2] is read before the shift, so the clean signal joins the mix three frames late;
        // shifting first would make it two.
        ch.previousMix = ch.clean[2] + ch.lowPass[kPostLowPass];
        ch.clean[2] = ch.clean[1];
        ch.clean[1] = ch.clean[0];
        ch.clean[0] = clean;
    }
}
