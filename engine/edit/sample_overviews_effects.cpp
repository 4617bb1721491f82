// The effect panels' displays: the wave of the impulse a convolution holds,
// and the morph display's spectrum and layers. None takes an engine lock;
// the morph record is only read while its try-claim is held, and a render
// thread holding it makes the read fail for this paint instead of waiting.

#include "engine/effects/effect_base.h"
#include "engine/effects/impulse_response_info.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/render/fx_data_collector.h"
#include "engine/services/convolution_slots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSpectrumBins = BDYXResponse::kBins;
constexpr float kSpectrumFloor = 1e-6f;

// Claims the morph record the way the render side does: the first claimant
// owns it; anyone else gives the claim straight back.
bool claimMorphRecord(BDYXResponse* record) noexcept
{
    if (record == nullptr)
        return false;
    if (record->accessCount.fetch_add(1, std::memory_order_acq_rel) > 0) {
        record->release();
        return false;
    }
    return true;
}

} // namespace

int32_t BEngine::readEffectSampleOverview(int32_t address, float* pairs, int32_t columns, int32_t* marker,
                                          int32_t slot, int32_t chain) const noexcept
{
    if (address < 0 || slot < 0)
        return 0;
    const BImpulseResponseInfo* effect = nullptr;
    convolutionSlotObject(rack(), address, slot, chain, effect);
    if (effect == nullptr)
        return 0;
    const int32_t count = std::max(columns, 0);
    if (pairs != nullptr)
        std::fill(pairs, pairs + size_t(count) * 2, 0.0f);
    const std::vector<std::vector<float>>* frames = effect->impulseFrames();
    if (effect->impulsePath().isEmpty() || frames == nullptr) {
        if (marker != nullptr)
            *marker = -1;
        return 0;
    }
    if (marker != nullptr)
        *marker = effect->impulseMarker();
    if (pairs == nullptr || count == 0 || frames->empty())
        return 0;

    size_t length = frames->front().size();
    for (const std::vector<float>& channel : *frames)
        length = std::min(length, channel.size());
    const size_t perColumn = std::max<size_t>(1, length / size_t(count));
    const float scale = 1.0f / float(frames->size());
    for (int32_t col = 0; col < count; ++col) {
        const size_t first = size_t(col) * perColumn;
        if (first >= length)
            break;
        const size_t end = std::min(length, first + perColumn);
        float low = 1'000'000.0f, high = -1'000'000.0f;
        for (size_t f = first; f < end; ++f) {
            float sum = 0.0f;
            for (const std::vector<float>& channel : *frames)
                sum += channel[f];
            const float mean = sum * scale;
            low = std::min(low, mean);
            high = std::max(high, mean);
        }
        pairs[size_t(col) * 2] = low;
        pairs[size_t(col) * 2 + 1] = high;
    }
    return 0;
}

int32_t BEngine::readMorphSpectrum(int32_t wanted, double* values) const noexcept
{
    if (!claimMorphRecord(dyxResponse))
        return -1;
    BDYXResponseGuard claim(dyxResponse, true);
    if (values == nullptr || wanted <= 0)
        return 0;
    const int32_t bins = std::min(wanted, kSpectrumBins);
    for (int32_t k = 0; k < bins; ++k) {
        const double re = dyxResponse->bins[k].real(), im = dyxResponse->bins[k].imag();
        values[k] = std::sqrt(re * re + im * im);
    }
    std::fill(values + bins, values + wanted, double(kSpectrumFloor));
    return 0;
}

int32_t BEngine::readMorphAnalysis(const BDYXLayerInfo** layers, int32_t* layerCount, int32_t* ownLayer,
                                   float* position) const noexcept
{
    if (!claimMorphRecord(dyxResponse))
        return -1;
    BDYXResponseGuard claim(dyxResponse, true);
    if (layers != nullptr)
        *layers = dyxResponse->layers;
    if (layerCount != nullptr)
        *layerCount = dyxResponse->layerCount;
    if (ownLayer != nullptr)
        *ownLayer = dyxResponse->ownLayer;
    if (position != nullptr)
        *position = dyxResponse->morphPosition;
    return 0;
}
