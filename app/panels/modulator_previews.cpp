/*
 * Draws a modulator's curve by running a throwaway engine modulator over the caller's buffer. Each
 * renderer builds the object, sets its rate and parameters, starts it at offset 0, generates one
 * value per buffer element and, for the LFO and the DBD envelope, scales the result in place.
 * Nothing is kept from one call to the next.
 */
#include "app/panels/modulator_previews.h"

#include "engine/modulation/envelope_dbd.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The LFO preview's tick rate; the envelopes' is this per output value.
constexpr float kPreviewRate = 100.0f;
constexpr float kLfoScale = 0.95f;
constexpr float kDbdScale = 0.95f;
// The envelope times the normalised knob positions stand for (ms at the
// preview's rate), and the release's place in the display.
constexpr float kAhdsrTimeScale = 2.125f;
constexpr float kAhdOnlyStretch = 1.3333334f;
constexpr float kReleaseScale = 4.0f;
constexpr float kReleaseAt = 0.75f;
// 1 / (e^4 - 1): the DBD decays' knob curve.
constexpr float kDbdDecayFactor = 0.01865736f;

// Bends the knob exponentially from 0 to 5: v = 0.5 gives 5 × (e² − 1) × 0.01866, about 0.6.
float dbdDecay(float v) { return 5.0f * (std::exp(4.0f * v) - 1.0f) * kDbdDecayFactor; }

std::unique_ptr<BLfoBase> makeLfo(int32_t wave)
{
    switch (wave) {
    case 0: return std::make_unique<BLfoSineWithTargets<1>>();
    case 1: return std::make_unique<BLfoRectangleWithTargets<1>>();
    case 2: return std::make_unique<BLfoTriangleWithTargets<1>>();
    case 3: return std::make_unique<BLfoSawToothWithTargets<1>>();
    case 4: return std::make_unique<BLfoChaoticWithTargets<1>>();
    case 5: return std::make_unique<BLfoMultiWithTargets<1>>();
    default: return nullptr;
    }
}

} // namespace

float lfoPreviewFrequency(float v) noexcept
{
    // The added 0.2 keeps the curve moving at v = 0; v = 1 gives 2.07 + 0.2 = 2.27 Hz, about 44
    // values a cycle at 100 ticks a second.
    const float scaled = v * 1.2f;
    return scaled * scaled * scaled * scaled + 0.2f;
}

bool renderLfoPreview(const LfoPreviewSettings& settings, std::span<float> out)
{
    std::unique_ptr<BLfoBase> lfo = makeLfo(settings.wave);
    if (!lfo)
        return false;
    lfo->setSampleRate(kPreviewRate);
    lfo->setSpeed(lfoPreviewFrequency(settings.frequency));
    // Waves without a pulse width fail the cast and skip this.
    if (auto* pw = dynamic_cast<BLfoBasePW*>(lfo.get()))
        pw->setPulseWidth(std::clamp(settings.pulseWidth, 0.05f, 0.95f));
    // A fade of v² × 10 seconds.
    lfo->setFadeTime(settings.fadeIn * settings.fadeIn * 10000.0f);
    lfo->setStartPhase(settings.phase);
    if (auto* multi = dynamic_cast<BLfoMulti*>(lfo.get())) {
        multi->sineLevel = settings.levels[0];
        multi->rectangleLevel = settings.levels[1];
        multi->triangleLevel = settings.levels[2];
        multi->sawLevel = settings.levels[3];
        multi->randomLevel = settings.levels[4];
        multi->normalise = settings.normalise;
    }
    lfo->start(0);
    lfo->generate(out.data(), int32_t(out.size()));
    for (float& v : out)
        v *= kLfoScale;
    return true;
}

void renderAhdsrPreview(const AhdsrPreviewSettings& settings, std::span<float> out)
{
    const int32_t n = int32_t(out.size());
    if (n <= 0)
        return;
    // With no release to show, the stages may spread over its quarter as well: 1 / 0.75 is the
    // stretch of 1.3333.
    const float s = settings.ahdOnly ? kAhdsrTimeScale * kAhdOnlyStretch : kAhdsrTimeScale;
    auto envelope = std::make_unique<BEnvelopeAHDSRWithTargets<1>>();
    // The rate grows with the buffer, so the display spans 10 ms at any width. Attack, hold and
    // decay at full knob take 3 × 2.125 = 6.375 ms and end before the release at 7.5 ms.
    envelope->setSampleRate(float(n) * kPreviewRate);
    envelope->setEnvelopeFlag(settings.ahdOnly);
    envelope->setParameters(settings.curve, settings.attack * s, settings.hold * s, settings.decay * s,
                            settings.sustain, settings.release * kReleaseScale);
    envelope->start(0);
    // AHD only keeps no release offset: the envelope runs its stages out.
    envelope->release(int32_t(std::ceil(kReleaseAt * float(n))));
    envelope->generate(out.data(), n);
}

void renderDbdPreview(const DbdPreviewSettings& settings, std::span<float> out)
{
    const int32_t n = int32_t(out.size());
    if (n <= 0)
        return;
    auto envelope = std::make_unique<BEnvelopeDBDWithTargets<1>>();
    envelope->setSampleRate(float(n) * kPreviewRate);
    // Easy mode sends a break level of 0 whatever the settings hold.
    envelope->setParameters(dbdDecay(settings.decay1), settings.easyMode ? 0.0f : settings.breakLevel,
                            dbdDecay(settings.decay2));
    envelope->start(0);
    envelope->generate(out.data(), n);
    for (float& v : out)
        v *= kDbdScale;
}
