#pragma once
// The run-time form of an instrument's morph layers, as the morph effect
// plays them: DyxLayerNode (an analysed layer with its level, its five
// breakpoints on the morph axis and its frequency responses), the layer's
// crossfade weight, and DyxMorphCells, the lookup table of a morph map that
// leads a voice (by note, or note and velocity, and a 0 .. 1 selector) to
// the layer list and own layer its morph effects play.
//
// Threads: built by the morph analysis and the map builders on a control
// thread; read without a lock by the render threads and the voice start.

#include "engine/model/dyx_response.h"
#include "engine/serialisation/blocks/morph_blocks.h"

#include <complex>
#include <deque>
#include <cstdint>
#include <utility>
#include <vector>

// One analysed response: bins 0 .. 1,600 of a 3,200-point real transform at
// 44,100 Hz; the last value is never read.
struct DyxLayerResponse {
    static constexpr int32_t kBins = 1602;
    // Longest impulse a 128-frame block can be convolved with in a
    // 3,200-point transform without wrapping round.
    static constexpr int32_t kMaxTaps = 3073;
    std::complex<float> bins[kBins];
};

using DyxLayerInfo = BDYXLayerInfo;

struct DyxLayerNode {
    DyxLayerInfo info;
    const DyxLayerNode* next = nullptr;
    // Analysed channels; each array below holds this many responses, or is
    // null (not analysed).
    int32_t responseCount = 0;
    // Used where this layer is the voice's own layer.
    const DyxLayerResponse* sourceResponses = nullptr;
    // Used where it is a neighbouring (partner) layer.
    const DyxLayerResponse* targetResponses = nullptr;
    const DyxLayerResponse* linearSourceResponses = nullptr;
    const DyxLayerResponse* linearTargetResponses = nullptr;
};

// The layer's range on the axis: b0 <= x < b4.
bool layerCovers(const DyxLayerNode& layer, float x) noexcept;
// The crossfade weight at x: 1 when b2 is below 0 or not a number; else
// sine-squared segments rising 0 .. 0.5 .. 1 over b0 .. b1 .. b2 and falling
// 1 .. 0.5 .. 0 over b2 .. b3 .. b4; 0 outside b0 .. b4.
float layerWeight(const DyxLayerNode& layer, float x) noexcept;

// Response `channel` of an array of `count` (channel modulo count); null
// for a null array or a count of 0.
const DyxLayerResponse* layerResponse(const DyxLayerResponse* array, int32_t count, int32_t channel) noexcept;

// The response of an impulse of `count` taps, cut at kMaxTaps (a longer one
// would wrap round into the block). Plans its own transform under
// fftPlannerLock: control thread only.
void dyxResponseFromTaps(const float* taps, int32_t count, DyxLayerResponse& response);

// One element of a morph map entry: the layers a voice plays when the
// selector lies in [low, high].
struct DyxMorphElement {
    float low = 0.0f;
    float high = 1.0f;
    const DyxLayerNode* layers = nullptr;
    const DyxLayerNode* ownLayer = nullptr;
    const DyxMorphElement* next = nullptr;
};

// A morph map's lookup table (kept in the map's cell table). A map of type
// 1 selects by the zone's value of `controller`, one of type 2 by the
// zone's place in `zones`; entries are found by key (type 1: the note; type
// 2: note × 128 + velocity).
class DyxMorphCells final : public BDyxMorphMap::CellTable {
public:
    void clear() override;

    // Adds an entry (kept in key order); `first` heads its element chain.
    void addEntry(int32_t key, const DyxMorphElement* first);
    // The chain of `key`, or null.
    const DyxMorphElement* entry(int32_t key) const noexcept;
    // The zone's normalised value of the map's controller.
    void setControllerValue(int32_t zoneIndex, float value);
    bool controllerValue(int32_t zoneIndex, float& value) const noexcept;

    int32_t controller = -1;
    // Type 2: the map's zones, by zone index.
    std::vector<int32_t> zones;
    // The layer nodes and elements the map builders chain into the entries
    // (their addresses stay while more are added); cleared with the entries.
    std::deque<DyxLayerNode> nodes;
    std::deque<DyxMorphElement> elements;

private:
    std::vector<std::pair<int32_t, const DyxMorphElement*>> entries_;
    std::vector<std::pair<int32_t, float>> controllerValues_;
};
