#include "engine/filters/filter_services.h"

#include "engine/filters/filter_eq.h"
#include "engine/parameters/cutoff_display.h"
#include "engine/serialisation/blocks/par_fx.h"

namespace {

constexpr int32_t kFirstClassicType = 2;
constexpr int32_t kLastClassicType = 19;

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

float shownHz(int32_t subtype, float sampleRate, float cutoff, float) noexcept
{
    return poleFilterShownHz(subtype, sampleRate, cutoff);
}

} // namespace

void applyFilterBlock(BEffectBase& object, const BParFX& block) noexcept
{
    if (block.type != BParFX::kFilter)
        return;
    const BParFXFilter& filter = block.filter;
    if (filter.type >= kFirstClassicType && filter.type <= kLastClassicType) {
        auto* f = dynamic_cast<BFilterBase_MF*>(&object);
        if (!f)
            return;
        f->parametersChanged = 1;
        f->cutoffTarget = clampUnit(filter.cutoff);
        f->resonanceTarget = clampUnit(filter.resonance);
        f->setCoefficients(f->cutoffTarget, f->resonanceTarget);
        return;
    }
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
    filter_.setInput(&sample_, 0);
    filter_.routeInputsToOutputs();
}

float BFilterRmsHighPass::process(float value)
{
    sample_ = value;
    filter_.processRun(context_, 0, 1, true);
    return sample_;
}
