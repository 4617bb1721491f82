/*
 * Edits two vectors held by reference, one of layers and one of maps, with a single index marking
 * the selected map. Maps refer to layers by id through a fixed array of slots, where a negative
 * value means empty. Changing the type, putting a layer or taking one acts at once, even if the
 * map then breaks its rule; check() enforces the rule later, when select() or addMap() is called.
 * Removing maps shifts indices, so those paths end in selectFirst().
 */
#include "ui/mainwindow/morph_map_editor.h"

#include <algorithm>

namespace {

// The sign test matters because empty slots hold -1: without it, a search for -1 would match every
// map with a free slot.
bool mapUses(const BDyxMorphMap& map, int32_t layerId) noexcept
{
    return layerId >= 0 && std::find(std::begin(map.groupIds), std::end(map.groupIds), layerId) != std::end(map.groupIds);
}

} // namespace

BDyxMorphMap* MorphMapEditor::selectedMap() noexcept
{
    // The pointer goes into the vector, so adding or erasing maps can invalidate it.
    return selected_ >= 0 && selected_ < int32_t(maps_.size()) ? &maps_[size_t(selected_)] : nullptr;
}

const BDyxMorphMap* MorphMapEditor::selectedMap() const noexcept
{
    return selected_ >= 0 && selected_ < int32_t(maps_.size()) ? &maps_[size_t(selected_)] : nullptr;
}

int32_t MorphMapEditor::usedSlots(const BDyxMorphMap& map) const noexcept
{
    return int32_t(std::count_if(std::begin(map.groupIds), std::end(map.groupIds), [](int32_t id) { return id >= 0; }));
}

const char* MorphMapEditor::check() const noexcept
{
    const BDyxMorphMap* map = selectedMap();
    if (!map)
        return nullptr;
    const int32_t used = usedSlots(*map);
    // An empty velocity map breaks the rule too, since 0 != 1. A map of any other type than these
    // two passes.
    if (map->type == BDyxMorphMap::kVelocity && used != 1)
        return kVelocityRule;
    if (map->type == BDyxMorphMap::kArticulation && used < 2)
        return kArticulationRule;
    return nullptr;
}

const char* MorphMapEditor::select(int32_t index)
{
    // The check looks at the map being left, so it must run before selected_ changes.
    if (const char* broken = check())
        return broken;
    selected_ = index >= 0 && index < int32_t(maps_.size()) ? index : -1;
    if (BDyxMorphMap* map = selectedMap(); map && map->type == BDyxMorphMap::kUnset)
        map->type = BDyxMorphMap::kVelocity;
    return nullptr;
}

void MorphMapEditor::selectFirst()
{
    // Clearing the index first gives check() nothing to refuse. Otherwise select() could return
    // early and keep an index from before the maps changed.
    selected_ = -1;
    select(maps_.empty() ? -1 : 0);
}

int32_t MorphMapEditor::freeMapId() const noexcept
{
    int32_t id = 0;
    // Gaps are filled first: with ids 0, 1 and 3 in use the result is 2.
    while (std::any_of(maps_.begin(), maps_.end(), [id](const BDyxMorphMap& map) { return map.id == id; }))
        ++id;
    return id;
}

const char* MorphMapEditor::addMap(const std::string& name)
{
    if (const char* broken = check())
        return broken;
    if (name.empty())
        return kNameMissing;
    BDyxMorphMap map;
    map.type = BDyxMorphMap::kVelocity;
    map.id = freeMapId();
    map.name = name;
    // Empty has to be -1, because 0 counts as a real layer id. With no slot used, the new map
    // fails check() until it gets a layer.
    std::fill(std::begin(map.groupIds), std::end(map.groupIds), -1);
    maps_.push_back(std::move(map));
    selected_ = -1;
    select(int32_t(maps_.size()) - 1);
    return nullptr;
}

void MorphMapEditor::removeSelectedMap(bool deleteOrphans)
{
    const BDyxMorphMap* map = selectedMap();
    if (!map)
        return;
    const size_t index = size_t(selected_);
    if (deleteOrphans) {
        std::vector<int32_t> orphans;
        // Orphans are gathered while the map still exists, as `map` points into maps_. If its
        // slots name 2 and 5 and another map uses 5, only layer 2 is deleted.
        for (int32_t id : map->groupIds) {
            if (id < 0)
                continue;
            bool shared = false;
            for (size_t other = 0; other < maps_.size(); ++other)
                shared = shared || (other != index && mapUses(maps_[other], id));
            if (!shared)
                orphans.push_back(id);
        }
        std::erase_if(layers_, [&orphans](const BDyxMorphGroup& layer) {
            return std::find(orphans.begin(), orphans.end(), layer.id) != orphans.end();
        });
    }
    maps_.erase(maps_.begin() + std::ptrdiff_t(index));
    selectFirst();
}

void MorphMapEditor::setSelectedType(int32_t type)
{
    if (BDyxMorphMap* map = selectedMap())
        map->type = type;
}

std::vector<int32_t> MorphMapEditor::mapLayerIds() const
{
    std::vector<int32_t> ids;
    if (const BDyxMorphMap* map = selectedMap())
        for (int32_t id : map->groupIds)
            if (id >= 0 && std::any_of(layers_.begin(), layers_.end(),
                                       [id](const BDyxMorphGroup& layer) { return layer.id == id; }))
                ids.push_back(id);
    return ids;
}

std::vector<int32_t> MorphMapEditor::availableLayerIds() const
{
    const BDyxMorphMap* map = selectedMap();
    std::vector<int32_t> ids;
    for (const BDyxMorphGroup& layer : layers_)
        if (!map || !mapUses(*map, layer.id))
            ids.push_back(layer.id);
    return ids;
}

bool MorphMapEditor::putLayer(int32_t layerId)
{
    BDyxMorphMap* map = selectedMap();
    if (!map || layerId < 0
        || std::none_of(layers_.begin(), layers_.end(),
                        [layerId](const BDyxMorphGroup& layer) { return layer.id == layerId; }))
        return false;
    // The type's limit is not tested here, so a velocity map can take a second layer; check() then
    // reports it.
    int32_t* freeSlot = std::find(std::begin(map->groupIds), std::end(map->groupIds), -1);
    if (freeSlot == std::end(map->groupIds))
        return false;
    *freeSlot = layerId;
    return true;
}

bool MorphMapEditor::takeLayer(int32_t layerId)
{
    BDyxMorphMap* map = selectedMap();
    if (!map || layerId < 0)
        return false;
    int32_t* slot = std::find(std::begin(map->groupIds), std::end(map->groupIds), layerId);
    if (slot == std::end(map->groupIds))
        return false;
    // Closes the gap to keep used slots in front. If the last three slots are 4, 7, 9, taking 7
    // first gives 4, 9, 9, and clearing the last slot gives 4, 9, -1.
    std::copy(slot + 1, std::end(map->groupIds), slot);
    map->groupIds[BDyxMorphMap::kGroupIds - 1] = -1;
    return true;
}

bool MorphMapEditor::layerInUse(int32_t layerId) const noexcept
{
    return std::any_of(maps_.begin(), maps_.end(), [layerId](const BDyxMorphMap& map) { return mapUses(map, layerId); });
}

bool MorphMapEditor::deleteLayer(int32_t layerId)
{
    const auto layer = std::find_if(layers_.begin(), layers_.end(),
                                    [layerId](const BDyxMorphGroup& one) { return one.id == layerId; });
    if (layer == layers_.end())
        return false;
    layers_.erase(layer);
    // layerInUse() reads only the maps, so it still works once the layer is gone. If no map used
    // it, no index moved and the selection stays valid.
    if (!layerInUse(layerId))
        return true;
    std::erase_if(maps_, [layerId](const BDyxMorphMap& map) { return mapUses(map, layerId); });
    selectFirst();
    return true;
}

std::string MorphMapEditor::layerName(int32_t layerId) const
{
    for (const BDyxMorphGroup& layer : layers_)
        if (layer.id == layerId)
            return layer.name;
    return {};
}
