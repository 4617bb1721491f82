/*
 * Fits filter classes with a common interface around their processing cores. Each class turns a
 * global filter type number into a mode of its core, converts between Hz and its normalised
 * cutoff, and passes graph requests to the core. Typed frequencies go through normalisedCutoff
 * with an offset and scale for the class, while shown ones come from the cutoffHz functions. The
 * low-pass/high-pass pair has no core call of its own here: it hands its setup to two member
 * filters and runs them one after the other, so both must be kept at the same rate, buffers and
 * counts.
 */
#include "engine/filters/filter_dsp_core.h"

#include "engine/parameters/cutoff_display.h"

#include <algorithm>
#include <cmath>

namespace {

using QV::ZANTRELFX::noteOfHz;

// (note(hz) + offset) × scale, limited to 0 .. 1; 0 for a frequency that is
// not positive.
float normalisedCutoff(float hz, float offset, float scale) noexcept
{
    // The negated test also catches NaN, which would pass through std::clamp.
    if (!(hz > 0.0f))
        return 0.0f;
    // The offset is minus the note that maps to 0, and the scale is 1 over the span in notes. With
    // -20 and 1/115, notes 20 to 135 cover 0 .. 1 and note 77.5 gives 0.5.
    return std::clamp((noteOfHz(hz) + offset) * scale, 0.0f, 1.0f);
}

// The mode of a filter type within a class's run of types starting at
// `first`, `count` long; 0 outside it.
int32_t modeInRun(int32_t type, int32_t first, int32_t count) noexcept
{
    // For a run of 12 from 22, type 33 gives mode 11 and type 34 gives 0, the same mode as type
    // 22. An unknown type therefore selects the first mode and is not reported.
    return type >= first && type < first + count ? type - first : 0;
}

} // namespace

// --- Ladder ----------------------------------------------------------------------

void BFilterLadder::setFilterType(int32_t t) noexcept { core.setMode(modeInRun(t, 22, 12)); }
float BFilterLadder::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, -20.0f, 0.008695652f); }
float BFilterLadder::displayCutoffHz() const noexcept { return cutoffHzSVA(getCutoff()); }
bool BFilterLadder::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points, true);
    return true;
}

// --- State-variable ----------------------------------------------------------------

void BFilterSV1::setFilterType(int32_t t) noexcept { core.setMode(t == 37 ? 1 : 0); }
float BFilterSV1::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, -20.0f, 0.00869565178f); }
float BFilterSV1::displayCutoffHz() const noexcept { return cutoffHzSV1(getCutoff()); }
bool BFilterSV1::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

// Types 40 to 42 become modes 0 to 2.
void BFilterSV2::setFilterType(int32_t t) noexcept { core.setMode(modeInRun(t, 40, 3)); }
float BFilterSV2::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, -20.0f, 0.00869565178f); }
float BFilterSV2::displayCutoffHz() const noexcept { return cutoffHzSV2(getCutoff()); }
bool BFilterSV2::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

// Types 45 to 48 become modes 0 to 3.
void BFilterSV4::setFilterType(int32_t t) noexcept { core.setMode(modeInRun(t, 45, 4)); }
float BFilterSV4::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, -20.0f, 0.00869565178f); }
float BFilterSV4::displayCutoffHz() const noexcept { return cutoffHzSV4(getCutoff()); }
bool BFilterSV4::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

// Types 51 to 54 become modes 0 to 3.
void BFilterSV6::setFilterType(int32_t t) noexcept { core.setMode(modeInRun(t, 51, 4)); }
float BFilterSV6::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, -20.0f, 0.00869565178f); }
float BFilterSV6::displayCutoffHz() const noexcept { return cutoffHzSV6(getCutoff()); }
bool BFilterSV6::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

void BFilterMultiSV::setFilterType(int32_t t) noexcept
{
    // Types 57 to 59 become modes 0 to 2.
    core.setMode(modeInRun(t, 57, 3));
}
// A scale of 1/180 with an offset of 20 covers notes -20 to 160, so note 70 gives 0.5.
float BFilterMultiSV::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, 20.0f, 0.0055555557f); }
float BFilterMultiSV::displayCutoffHz() const noexcept { return cutoffHzMultiSV(getCutoff()); }
bool BFilterMultiSV::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

// --- Daft and formant --------------------------------------------------------------

void BFilterDaft::setFilterType(int32_t t) noexcept { core.setMode(t == 63 ? 1 : 0); }
// The scale is 1/125, which covers notes 20 to 145.
float BFilterDaft::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, -20.0f, 0.008f); }
float BFilterDaft::displayCutoffHz() const noexcept { return cutoffHzSVB(getCutoff()); }
bool BFilterDaft::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

// Type 67 selects one vowel set, and every other type selects the other.
void BFilterFormant::setFilterType(int32_t t) noexcept { core.setVowelSet(t == 67); }
// The argument is ignored and both conversions answer 0, so a typed frequency cannot be carried
// through this filter and back.
float BFilterFormant::cutoffFromHz(float) const noexcept { return 0.0f; }
float BFilterFormant::displayCutoffHz() const noexcept { return 0.0f; }
bool BFilterFormant::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points);
    return true;
}

// --- Adaptive resonance --------------------------------------------------------------

void BFilterDJ::setFilterType(int32_t t) noexcept { core.setMode(modeInRun(t, 70, 9)); }
// The scale is 1/145 with no offset, which covers notes 0 to 145.
float BFilterDJ::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, 0.0f, 0.0068965517f); }
float BFilterDJ::displayCutoffHz() const noexcept { return cutoffHzDJ(getCutoff()); }
bool BFilterDJ::frequencyResponse(int32_t points, float* values) const noexcept
{
    core.response(values, points, true);
    return true;
}

// --- The simple LP/HP members ----------------------------------------------------------

BFilterSimpleLP::BFilterSimpleLP() noexcept
{
    // The mode is fixed here, because setFilterType does nothing in this class.
    core.setMode(0);
    // Parameters 2, 0 and 3 start at 0; parameter 1 is left as the base set it up.
    for (uint32_t index : {2u, 0u, 3u})
        setParameter(index, 0.0f);
}
void BFilterSimpleLP::setFilterType(int32_t) noexcept {}
// The scale is about 1/159.8, so notes -20 to 139.8 cover 0 .. 1. The high-pass class uses the
// same mapping, so a frequency gives both the same normalised cutoff.
float BFilterSimpleLP::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, 20.0f, 0.0062571564f); }
float BFilterSimpleLP::displayCutoffHz() const noexcept { return cutoffHzLP(getCutoff()); }
bool BFilterSimpleLP::frequencyResponse(int32_t points, float* values) const noexcept
{
    responseInto(values, points, true);
    return true;
}
// Lets the pair choose the store flag, which frequencyResponse fixes at true.
void BFilterSimpleLP::responseInto(float* values, int32_t points, bool store) const noexcept
{
    core.response(values, points, store);
}

// The core is set to mode 2 for good, as setFilterType ignores its argument here too.
BFilterSimpleHP::BFilterSimpleHP() noexcept { core.setMode(2); }
void BFilterSimpleHP::setFilterType(int32_t) noexcept {}
float BFilterSimpleHP::cutoffFromHz(float hz) const noexcept { return normalisedCutoff(hz, 20.0f, 0.0062571564f); }
float BFilterSimpleHP::displayCutoffHz() const noexcept { return cutoffHzHP(getCutoff()); }
bool BFilterSimpleHP::frequencyResponse(int32_t points, float* values) const noexcept
{
    responseInto(values, points, true);
    return true;
}
void BFilterSimpleHP::responseInto(float* values, int32_t points, bool store) const noexcept
{
    core.response(values, points, store);
}

// --- The simple LP/HP pair --------------------------------------------------------------

void BFilterSimpleLPHP::setSampleRate(float rate) noexcept
{
    // The base gets its rate through setRateAndScale, and the two members through their full
    // setSampleRate.
    BFilterBase_MF::setRateAndScale(rate);
    lowPass.setSampleRate(rate);
    highPass.setSampleRate(rate);
}

void BFilterSimpleLPHP::updateSampleRate(float rate) noexcept
{
    // The base is called by its qualified name in these forwarding methods; the bare name would
    // call the same method again without end.
    BFilterBase_MF::updateSampleRate(rate);
    lowPass.updateSampleRate(rate);
    highPass.updateSampleRate(rate);
}

void BFilterSimpleLPHP::copyParameters(BSoundObj& source) noexcept
{
    BFilterBase_MF::copyParameters(source);
    // A source of another class gives null: the base parameters have been copied by then, and the
    // two members keep their own.
    auto* other = dynamic_cast<BFilterSimpleLPHP*>(&source);
    if (!other)
        return;
    lowPass.copyParameters(other->lowPass);
    highPass.copyParameters(other->highPass);
}

void BFilterSimpleLPHP::reset() noexcept
{
    // This names BEffectBase directly, so a reset defined in BFilterBase_MF would not run.
    BEffectBase::reset();
    lowPass.reset();
    highPass.reset();
}

// Only the two members are snapped; the base is not called.
void BFilterSimpleLPHP::snapSmoothing() noexcept
{
    lowPass.snapSmoothing();
    highPass.snapSmoothing();
}

void BFilterSimpleLPHP::setInput(float* buffer, int32_t channel) noexcept
{
    // The base and both members get the same buffer for a channel. process relies on this, as it
    // passes no buffers itself.
    BFilterBase_MF::setInput(buffer, channel);
    lowPass.setInput(buffer, channel);
    highPass.setInput(buffer, channel);
}

void BFilterSimpleLPHP::setOutput(float* buffer, int32_t channel) noexcept
{
    BFilterBase_MF::setOutput(buffer, channel);
    lowPass.setOutput(buffer, channel);
    highPass.setOutput(buffer, channel);
}

void BFilterSimpleLPHP::routeInputsToOutputs() noexcept
{
    BFilterBase_MF::routeInputsToOutputs();
    lowPass.routeInputsToOutputs();
    highPass.routeInputsToOutputs();
}

void BFilterSimpleLPHP::setFrameCount(int32_t frames) noexcept
{
    // All three must agree on the frame count before process runs, since the members work from
    // their own copy.
    BFilterBase_MF::setFrameCount(frames);
    lowPass.setFrameCount(frames);
    highPass.setFrameCount(frames);
}

void BFilterSimpleLPHP::setChannelCount(int32_t channels) noexcept
{
    BFilterBase_MF::setChannelCount(channels);
    lowPass.setChannelCount(channels);
    highPass.setChannelCount(channels);
}

void BFilterSimpleLPHP::setInputChannelCount(int32_t channels) noexcept
{
    BFilterBase_MF::setInputChannelCount(channels);
    lowPass.setInputChannelCount(channels);
    highPass.setInputChannelCount(channels);
}

void BFilterSimpleLPHP::setOutputChannelCount(int32_t channels) noexcept
{
    BFilterBase_MF::setOutputChannelCount(channels);
    lowPass.setOutputChannelCount(channels);
    highPass.setOutputChannelCount(channels);
}

bool BFilterSimpleLPHP::acceptsChannelCount(int32_t channels) const noexcept
{
    // Both members process every channel, so a count that either refuses is refused for the pair.
    return lowPass.acceptsChannelCount(channels) && highPass.acceptsChannelCount(channels);
}

// The delays add up as they do for stages in series; the larger of the two would suit stages side
// by side.
int32_t BFilterSimpleLPHP::latency() const noexcept { return lowPass.latency() + highPass.latency(); }

void BFilterSimpleLPHP::setActive(bool active) noexcept
{
    BFilterBase_MF::setActive(active);
    lowPass.setActive(active);
    highPass.setActive(active);
}

// One member may still ring after the other has gone quiet, so either is enough to keep the pair
// sounding.
bool BFilterSimpleLPHP::isSounding() const noexcept { return lowPass.isSounding() || highPass.isSounding(); }

// Index 0 is the low-pass and 1 the high-pass, the reverse of the processing order. Any other
// index, negative ones included, gives null.
BSoundObj* BFilterSimpleLPHP::subObject(int32_t index) noexcept
{
    if (index == 0)
        return &lowPass;
    return index == 1 ? &highPass : nullptr;
}

void BFilterSimpleLPHP::process(BRenderContext& context, bool replace) noexcept
{
    // The high-pass comes first, and the low-pass follows with the same context and replace flag.
    // Where input and output are one buffer, the low-pass reads what the high-pass left there.
    highPass.process(context, replace);
    lowPass.process(context, replace);
}

void BFilterSimpleLPHP::setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept
{
    // The buffer goes to the low-pass alone; neither the base nor the high-pass is told of it.
    lowPass.setModulationInput(destination, buffer, constant);
}

bool BFilterSimpleLPHP::frequencyResponse(int32_t points, float* values) const noexcept
{
    // Both calls work on the same array, so their order matters: the low-pass goes first with
    // store true, and the high-pass follows with store false on the values already there.
    lowPass.responseInto(values, points, true);
    highPass.responseInto(values, points, false);
    return true;
}
