/*
 * Hands a block's filter values to a live effect object and runs two high-pass filters outside the
 * render chain. applyFilterBlock chooses by the block's type number and the object's class, found
 * with dynamic_cast, and writes targets, parameters or bands. The two wrappers point their filter
 * at a few floats, route the outputs onto the same memory and filter one frame per call in place,
 * so they must be set up first.
 */
#include "engine/filters/filter_services.h"

#include "engine/filters/filter_dsp_core.h"

#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_special.h"
#include "engine/parameters/cutoff_display.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>

namespace {

constexpr int32_t kFirstClassicType = 2;
constexpr int32_t kLastClassicType = 19;

// False means the object has another band count and lets the caller try the next one. With N = 2,
// bands 0 and 1 of the block are set.
template <int32_t N>
bool applyBands(BEffectBase& object, const BParFXFilter& filter) noexcept
{
    auto* eq = dynamic_cast<BFilterBase_MEQ<N>*>(&object);
    if (!eq)
        return false;
    for (int32_t i = 0; i < N; ++i)
        eq->setBand(i, filter.bands[i].freq, filter.bands[i].bandWidth, filter.bands[i].gain);
    return true;
}

// Zero from the pole filters means that the subtype is not theirs: 17 gets 0 there and is then
// answered as the legacy ladder. The last argument is ignored.
float shownHz(int32_t subtype, float sampleRate, float cutoff, float) noexcept
{
    const float pole = poleFilterShownHz(subtype, sampleRate, cutoff);
    return pole != 0.0f ? pole : specialFilterShownHz(subtype, sampleRate, cutoff);
}

// The versatile values of a block: every setter but the cutoff's and
// section 1's resonance, which setCoefficients applies after them.
void applyVersatileValues(BFilterVersatile& v, const BParFXFilter& filter) noexcept
{
    v.setVersatileOffset2(filter.shiftB);
    v.setVersatileOffset3(filter.shiftC);
    const float amounts[3] = {filter.bypA, filter.bypB, filter.bypC};
    const float modes[3] = {filter.typeA, filter.typeB, filter.typeC};
    for (int32_t k = 0; k < 3; ++k)
        v.setVersatileAmount(k, amounts[k], true);
    v.setVersatileResonance(1, filter.resB, true);
    v.setVersatileResonance(2, filter.resC, true);
    for (int32_t k = 0; k < 3; ++k)
        v.setSectionMode(k, modes[k], true);
    v.setVersatileOutputLevel(filter.versatileGain);
}

} // namespace

namespace {

// The DSP-core filters (types 22 .. 78) and the simple LP/HP pair (82):
// cutoff and resonance through the core's pair, then each family's further
// values, all limited to 0 .. 1. False for another object.
bool applyCoreFilterValues(BEffectBase& object, const BParFXFilter& filter) noexcept
{
    if (auto* pair = dynamic_cast<BFilterSimpleLPHP*>(&object)) {
        pair->parametersChanged = 1;
        pair->cutoffTarget = clampUnit(filter.cutoff);
        pair->resonanceTarget = clampUnit(filter.resonance);
        pair->lowPass.setParameter(1, clampUnit(filter.lpCutoff));
        pair->highPass.setParameter(0, clampUnit(filter.hpCutoff));
        return true;
    }
    auto* f = dynamic_cast<BFilterBase_IDSPCore*>(&object);
    if (!f)
        return false;
    f->parametersChanged = 1;
    // The formant filter takes talk and sharp through the same pair and returns before the general
    // call below, which would overwrite them.
    if (dynamic_cast<BFilterFormant*>(f)) {
        f->setCutoffAndResonance(clampUnit(filter.talk), clampUnit(filter.sharp));
        f->setParameter(1, clampUnit(filter.size));
        return true;
    }
    f->setCutoffAndResonance(clampUnit(filter.cutoff), clampUnit(filter.resonance));
    if (dynamic_cast<BFilterLadder*>(f)) {
        f->setParameter(0, clampUnit(filter.gain));
        f->setParameter(3, filter.ladderOption ? 1.0f : 0.0f);
    } else if (dynamic_cast<BFilterDaft*>(f)) {
        f->setParameter(0, clampUnit(filter.gain));
    } else if (auto* multi = dynamic_cast<BFilterMultiSV*>(f)) {
        multi->setBandwidth(clampUnit(filter.bandwidth));
    }
    return true;
}

} // namespace

void applyFilterBlock(BEffectBase& object, const BParFX& block) noexcept
{
    if (block.type != BParFX::kFilter)
        return;
    const BParFXFilter& filter = block.filter;
    // The number picks the path, then the cast checks the object. A classic number on another kind
    // of object changes nothing and does not reach the tests below.
    if (filter.type >= kFirstClassicType && filter.type <= kLastClassicType) {
        auto* f = dynamic_cast<BFilterBase_MF*>(&object);
        if (!f)
            return;
        f->parametersChanged = 1;
        f->cutoffTarget = clampUnit(filter.cutoff);
        f->resonanceTarget = clampUnit(filter.resonance);
        // Offsets, limits and gains go in first, so that setCoefficients places the sections and
        // normalises the output from the new values.
        if (auto* versatile = dynamic_cast<BFilterVersatile*>(f))
            applyVersatileValues(*versatile, filter);
        f->setCoefficients(f->cutoffTarget, f->resonanceTarget);
        return;
    }
    if (applyCoreFilterValues(object, filter))
        return;
    if (filter.type >= 86 && filter.type <= 88) {
        object.parametersChanged = 1;
        applyBands<1>(object, filter) || applyBands<2>(object, filter) || applyBands<3>(object, filter);
    }
}

void installFilterServices(bool install) noexcept { setFilterSubtypeDisplay(install ? shownHz : nullptr); }

void BFilterRmsHighPass::prepare(float cutoffHz, double rate)
{
    filter_.setSampleRate(float(rate));
    filter_.setChannelCount(1);
    const float cutoff = filter_.cutoffFromHz(cutoffHz);
    filter_.cutoffTarget = cutoff;
    filter_.resonanceTarget = 0.0f;
    filter_.setCoefficients(cutoff, 0.0f);
    filter_.snapSmoothing();
    // The filter keeps the address of sample_, so the object must stay where it is after prepare.
    filter_.setInput(&sample_, 0);
    filter_.routeInputsToOutputs();
}

float BFilterRmsHighPass::process(float value)
{
    sample_ = value;
    // Input and output are the same float, so the run must replace; adding would leave the input
    // in the result.
    filter_.processRun(context_, 0, 1, true);
    return sample_;
}

void BDcOffsetHighPass::configure(double sampleRate, int32_t channels, float cutoffHz) noexcept
{
    channels_ = std::clamp(channels, 1, int32_t(BEffectBase::kMaxChannels));
    filter_.setSampleRate(float(sampleRate));
    filter_.setChannelCount(channels_);
    filter_.setHighPassHz(cutoffHz);
}

void BDcOffsetHighPass::clear() noexcept { filter_.reset(); }

void BDcOffsetHighPass::processFrame(float* frame) noexcept
{
    // Saved before the run, which overwrites the frame in place. With 3 history frames the
    // position goes 0, 1, 2, 0; attachHistory keeps a length of 0 away from the modulo.
    if (history_) {
        for (int32_t c = 0; c < channels_ && c < historyCount_; ++c)
            history_[c][historyPosition_] = frame[c];
        historyPosition_ = (historyPosition_ + 1) % historyFrames_;
    }
    for (int32_t c = 0; c < channels_; ++c)
        filter_.setInput(frame + c, c);
    filter_.routeInputsToOutputs();
    filter_.processRun(context_, 0, 1, true);
}

void BDcOffsetHighPass::attachHistory(float* const* buffers, int32_t count, int32_t frames) noexcept
{
    // An incomplete set detaches the history. The pointer array itself is kept, not copied, so it
    // and its buffers must outlive the attachment.
    history_ = buffers && count > 0 && frames > 0 ? buffers : nullptr;
    historyCount_ = history_ ? count : 0;
    historyFrames_ = history_ ? frames : 0;
    historyPosition_ = 0;
}

void BDcOffsetHighPass::reset() noexcept
{
    // Unlike clear, this also rewinds the ring; the buffers stay attached with their old contents.
    filter_.reset();
    historyPosition_ = 0;
}
