/*
 * Turns band settings into peaking biquad sections and runs the active bands in series over a
 * block. process hands runOnControlGrid two callbacks, one telling whether a band still moves and
 * one advancing and recomputing the bands at a grid point, while processRun filters a span with
 * the sections as they stand. A band keeps targets, smoothed values and applied values apart:
 * setters write targets, grid points move the smoothed values towards them, and the applied values
 * record what the section was computed from. After a reset the smoothed values start at the
 * targets.
 */
#include "engine/filters/filter_eq.h"

#include "engine/filters/filter_design.h"
#include "engine/filters/section_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/services/engine_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Share of the remaining distance covered at one grid point. After n points 0.99^n is left, so
// about 69 points, some 2200 frames, halve the distance.
constexpr float kBandSmoothing = 0.01f;

// The order of the tests decides a value that is not a number: it fails the first comparison, then
// v == v, and becomes 0 rather than -1.
float clampBipolar(float v) noexcept { return v > -1.0f ? (v < 1.0f ? v : 1.0f) : (v == v ? -1.0f : 0.0f); }

} // namespace

// --- BEQBand -------------------------------------------------------------------

void BEQBand::compute(float frequency, float bandwidth, float gain, uint8_t mask) noexcept
{
    if ((mask & kAll) == 0)
        return;
    // The applied values stand in for those not given; they are -1 until the
    // first computation, so they are limited as well.
    frequencyApplied = clampUnit(mask & kFrequency ? frequency : frequencyApplied);
    // A band never given a bandwidth still holds -1 here, which becomes 0, the narrowest setting.
    bandwidthApplied = clampUnit(mask & kBandwidth ? bandwidth : bandwidthApplied);
    gainApplied = clampBipolar(mask & kGain ? gain : gainApplied);
    coefficients = designPeakingSection(normalisedToFrequency(frequencyApplied), bandSampleRate, bandwidthApplied,
                                        gainApplied);
}

void BEQBand::setPhysical(float hz, float octaves, float db) noexcept
{
    const float f = clampUnit(frequencyToNormalised(hz));
    // 0 dB gives 18 / 36 × 2 - 1 = 0 and +9 dB gives 0.5. On the next line one octave gives 0.6667
    // × 0.375 = 0.25.
    const float g = clampBipolar((db + 18.0f) * 0.027777778f * 2.0f - 1.0f);
    compute(f, clampUnit((octaves - 0.33333334f) * 0.375f), g, kAll);
    // The smoothed values stay behind, so after a larger change the next grid point recomputes the
    // band from them and the change glides in. Bandwidth has no target and applies at once.
    frequencyTarget = f;
    gainTarget = g;
}

void BEQBand::takeOverBand(const BEQBand& other) noexcept
{
    frequencyTarget = other.frequencyTarget;
    gainTarget = other.gainTarget;
    frequencyApplied = other.frequencyApplied;
    bandwidthApplied = other.bandwidthApplied;
    gainApplied = other.gainApplied;
    const double frequencyDistance = std::fabs(frequencyTarget - frequencyCurrent);
    const double gainDistance = std::fabs(gainTarget - gainCurrent);
    // A band still under way, or driven by a buffer, keeps the section that fits its own smoothed
    // values; taking the other's would make the filter jump.
    if (!hasModulation() && frequencyDistance <= 0.0001 && gainDistance <= 0.00001)
        coefficients = other.coefficients;
}

bool BEQBand::moving() const noexcept
{
    return std::fabs(frequencyTarget - frequencyCurrent) > 1e-4f || std::fabs(gainTarget - gainCurrent) > 1e-5f;
}

bool BEQBand::hasModulation() const noexcept
{
    return modInputs[0].buffer || modInputs[1].buffer || modInputs[2].buffer;
}

// The applied gain decides, not the target: a band just sent to 0 dB still runs while its computed
// section is away from flat.
bool BEQBand::active() const noexcept { return std::fabs(gainApplied) >= kFilterSoundingThreshold || hasModulation(); }

float BEQBand::appliedValue(int32_t which) const noexcept
{
    switch (which) {
    case 0:
        return frequencyApplied;
    case 1:
        return bandwidthApplied;
    case 2:
        return gainApplied;
    default:
        return -1.0f;
    }
}

// --- BFilterBase_MEQ ---------------------------------------------------------

template <int32_t N>
bool BFilterBase_MEQ<N>::hasModulation() const noexcept
{
    for (const BEQBand& band : bands)
        if (band.hasModulation())
            return true;
    return false;
}

template <int32_t N>
void BFilterBase_MEQ<N>::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    for (BEQBand& band : bands)
        band.bandSampleRate = rate;
}

template <int32_t N>
void BFilterBase_MEQ<N>::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    for (BEQBand& band : bands)
        band.bandSampleRate = rate;
}

template <int32_t N>
void BFilterBase_MEQ<N>::reset() noexcept
{
    BEffectBase::reset();
    for (BEQBand& band : bands) {
        band.frequencyCurrent = band.frequencyTarget;
        band.gainCurrent = band.gainTarget;
        std::memset(band.channelState, 0, sizeof band.channelState);
    }
}

template <int32_t N>
void BFilterBase_MEQ<N>::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    // The cast is unchecked, and the loop reads N bands from the source, so it must be an
    // equaliser with the same N.
    const auto& other = static_cast<const BFilterBase_MEQ<N>&>(source);
    for (int32_t i = 0; i < N; ++i)
        bands[i].takeOverBand(other.bands[i]);
}

template <int32_t N>
bool BFilterBase_MEQ<N>::isSounding() const noexcept
{
    if (BEffectBase::isSounding())
        return true;
    const int32_t channels = channelsInUse();
    for (const BEQBand& band : bands)
        for (int32_t c = 0; c < channels; ++c)
            for (float v : band.channelState[c])
                if (std::fabs(v) > kFilterSoundingThreshold)
                    return true;
    return false;
}

template <int32_t N>
void BFilterBase_MEQ<N>::setBand(int32_t band, float hz, float octaves, float db) noexcept
{
    if (band >= 0 && band < N)
        bands[band].setPhysical(hz, octaves, db);
}

template <int32_t N>
void BFilterBase_MEQ<N>::process(BRenderContext& context, bool replace) noexcept
{
    holdsSignal = 0;
    bool first = false;
    if (freshReset) {
        first = hasModulation();
        // As the other filters do after a reset, the smoothed values start
        // at the targets: a new equaliser does not sweep in from 20 Hz.
        for (BEQBand& band : bands) {
            band.frequencyCurrent = band.frequencyTarget;
            band.gainCurrent = band.gainTarget;
            // Passing the applied bandwidth back with kAll keeps it, and limits the initial -1 to
            // 0.
            band.compute(band.frequencyTarget, band.bandwidthApplied, band.gainTarget, BEQBand::kAll);
        }
        freshReset = 0;
    }
    const bool live = hasModulation() && !allModulationConstant();
    runOnControlGrid(
        context, replace, first, live,
        [this]() noexcept {
            for (const BEQBand& band : bands)
                if (band.moving())
                    return true;
            return false;
        },
        [this](int32_t sub) noexcept { updateBandsAtGridPoint(sub); });
}

template <int32_t N>
void BFilterBase_MEQ<N>::updateBandsAtGridPoint(int32_t sub) noexcept
{
    for (BEQBand& band : bands) {
        uint8_t mask = 0;
        float f = 0.0f, b = 0.0f, g = 0.0f;
        // A modulated frequency is taken without smoothing. Target and smoothed value follow it,
        // so once the buffer is unbound the band stays at the last modulated frequency.
        if (const float* values = band.modInputs[0].buffer) {
            f = clampUnit(values[sub]);
            band.frequencyCurrent = band.frequencyTarget = f;
            mask |= BEQBand::kFrequency;
        }
        if (const float* values = band.modInputs[1].buffer) {
            b = values[sub];
            mask |= BEQBand::kBandwidth;
        }
        if (const float* values = band.modInputs[2].buffer) {
            // The section gets the modulated gain directly, while gainCurrent only follows at 1 %
            // a point; after unbinding, the gain goes on from gainCurrent.
            g = clampBipolar(values[sub]);
            band.gainTarget = g;
            mask |= BEQBand::kGain;
        }
        if (band.moving()) {
            band.frequencyCurrent += (band.frequencyTarget - band.frequencyCurrent) * kBandSmoothing;
            band.gainCurrent += (band.gainTarget - band.gainCurrent) * kBandSmoothing;
        }
        // Without a bandwidth buffer its bit stays clear, and compute reuses the applied
        // bandwidth.
        if (!band.modInputs[0].buffer) {
            f = band.frequencyCurrent;
            mask |= BEQBand::kFrequency;
        }
        if (!band.modInputs[2].buffer) {
            g = band.gainCurrent;
            mask |= BEQBand::kGain;
        }
        band.compute(f, b, g, mask);
    }
}

template <int32_t N>
void BFilterBase_MEQ<N>::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    const int32_t channels = channelsInUse();
    BSectionCascade cascade;
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    for (BEQBand& band : bands) {
        if (!band.active())
            continue;
        const int32_t s = cascade.count++;
        cascade.sections[s] = &band.coefficients;
        for (int32_t c = 0; c < channels; ++c)
            states[c][s] = {&band.channelState[c][0], &band.channelState[c][2]};
    }
    if (cascade.count > 0) {
        runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace);
        return;
    }
    // Every band at 0 dB and unmodulated: the equaliser passes its input on.
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        // With replace and one shared buffer there is nothing to do, as the input already stands
        // in the output.
        if (!replace)
            addBuffer(out + start, in + start, count);
        else if (in != out)
            copyBuffer(out + start, in + start, count);
    }
}

template <int32_t N>
bool BFilterBase_MEQ<N>::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BBiquadSection<float>* sections[N];
    // Bands that processRun leaves out are included too; near 0 dB their sections are practically
    // flat.
    for (int32_t i = 0; i < N; ++i)
        sections[i] = &bands[i].coefficients;
    cascadeResponse(sections, N, 1.0f, points, values);
    return true;
}

// These match the extern templates in the header; another band count needs a line in both places.
template class BFilterBase_MEQ<1>;
template class BFilterBase_MEQ<2>;
template class BFilterBase_MEQ<3>;
