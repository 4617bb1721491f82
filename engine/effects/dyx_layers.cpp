/*
 * Evaluates crossfade weights, turns impulses into frequency responses and keeps the key-sorted
 * table that leads to a morph map's layer chains. The table stores bare pointers: nodes and
 * elements live in the deques, whose growth at the end leaves addresses intact, and addEntry
 * registers the head of a chain. Lookups take no lock, so building must be finished before they
 * start.
 */
#include "engine/effects/dyx_layers.h"

#include "engine/effects/dyx_fft_workspace.h"

#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

bool layerCovers(const DyxLayerNode& layer, float x) noexcept
{
    const float* b = layer.info.breakpoints;
    return b[0] <= x && x < b[4];
}

// Halfway from b0 to b1 the weight is 0.25, halfway from b1 to b2 it is 0.75. Where one layer's
// falling half shares its breakpoints with another's rising half, the two weights add up to 1.
// Equal breakpoints match no x, so the division never meets a zero width.
float layerWeight(const DyxLayerNode& layer, float x) noexcept
{
    const float* b = layer.info.breakpoints;
    if (!(b[2] >= 0.0f))
        return 1.0f;
    for (int32_t i = 0; i < 4; ++i) {
        if (!(b[i] <= x && x < b[i + 1]))
            continue;
        const float s = std::sin((x - b[i]) / (b[i + 1] - b[i]) * 1.5707964f);
        const float s2 = s * s;
        switch (i) {
        case 0: return 0.5f * s2;
        case 1: return 0.5f * (1.0f + s2);
        case 2: return 1.0f - 0.5f * s2;
        default: return 0.5f - 0.5f * s2;
        }
    }
    return 0.0f;
}

const DyxLayerResponse* layerResponse(const DyxLayerResponse* array, int32_t count, int32_t channel) noexcept
{
    if (!array || count <= 0)
        return nullptr;
    // A single response serves every channel; with two, channel 3 takes response 1. The channel
    // must not be negative.
    return array + (channel % count);
}

void dyxResponseFromTaps(const float* taps, int32_t count, DyxLayerResponse& response)
{
    constexpr int32_t n = DyxFftWorkspace::kPoints;
    std::vector<float> time(size_t(n), 0.0f);
    if (taps)
        std::copy_n(taps, std::clamp(count, 0, DyxLayerResponse::kMaxTaps), time.begin());
    std::vector<std::complex<float>> bins(static_cast<size_t>(DyxLayerResponse::kBins));
    {
        QV::GP::ScopedCriticalSection guard(fftPlannerLock());
        // FFTW_ESTIMATE plans without touching the arrays, so the taps copied in above survive.
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, time.data(), reinterpret_cast<fftwf_complex*>(bins.data()),
                                                FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
    }
    std::copy(bins.begin(), bins.end(), response.bins);
    response.bins[DyxLayerResponse::kBins - 1] = {};
}

void DyxMorphCells::clear()
{
    // The entries point into the two deques, so they go before what they point at.
    entries_.clear();
    controllerValues_.clear();
    zones.clear();
    elements.clear();
    nodes.clear();
}

void DyxMorphCells::addEntry(int32_t key, const DyxMorphElement* first)
{
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, int32_t k) { return e.first < k; });
    // A repeated key replaces the chain head; the old chain is not linked on.
    if (at != entries_.end() && at->first == key)
        at->second = first;
    else
        entries_.insert(at, {key, first});
}

const DyxMorphElement* DyxMorphCells::entry(int32_t key) const noexcept
{
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, int32_t k) { return e.first < k; });
    return at != entries_.end() && at->first == key ? at->second : nullptr;
}

void DyxMorphCells::setControllerValue(int32_t zoneIndex, float value)
{
    for (auto& [zone, v] : controllerValues_)
        if (zone == zoneIndex) {
            v = value;
            return;
        }
    controllerValues_.emplace_back(zoneIndex, value);
}

// Without a value for the zone, `value` keeps what the caller put there.
bool DyxMorphCells::controllerValue(int32_t zoneIndex, float& value) const noexcept
{
    for (const auto& [zone, v] : controllerValues_)
        if (zone == zoneIndex) {
            value = v;
            return true;
        }
    return false;
}
