#pragma once
// MorphMapEditor: the morph map dialog's rules over copies of an
// instrument's morph layers and morph maps. A velocity map holds exactly
// one layer, an articulation map at least two; a map that breaks its rule
// cannot be left, and while it is selected no map is added. Layer slots
// are used from the front: taking a layer out shifts the later ones down.
// Deleting a layer removes every map that uses it. The copies are the
// opener's; nothing here reaches the engine, and a refused action leaves
// them as they were.
//
// Threads: GUI thread.

#include "engine/serialisation/blocks/morph_blocks.h"

#include <cstdint>
#include <string>
#include <vector>

class MorphMapEditor {
public:
    static constexpr const char* kVelocityRule = "only one morph layer allowed for velocity map!";
    static constexpr const char* kArticulationRule = "at least two morph layers needed for articulation map!";
    static constexpr const char* kNameMissing = "Please supply a name for the new morph map";

    MorphMapEditor(std::vector<BDyxMorphGroup>& layers, std::vector<BDyxMorphMap>& maps)
        : layers_(layers), maps_(maps)
    {
    }

    const std::vector<BDyxMorphGroup>& layers() const noexcept { return layers_; }
    const std::vector<BDyxMorphMap>& maps() const noexcept { return maps_; }
    // The selected map's index, -1 for none.
    int32_t selected() const noexcept { return selected_; }
    BDyxMorphMap* selectedMap() noexcept;
    const BDyxMorphMap* selectedMap() const noexcept;

    // Null when the selected map (or none) keeps its rule, else the text
    // saying which rule it breaks.
    const char* check() const noexcept;
    // Forgets the selection without checking it (the selector is rebuilt).
    void clearSelection() noexcept { selected_ = -1; }
    // Makes map `index` the selected one (-1 or an index past the maps:
    // none); a map of no type becomes a velocity map. Refused, with the
    // broken rule's text, while the selected map breaks its rule.
    const char* select(int32_t index);

    // The smallest id from 0 up that no map uses.
    int32_t freeMapId() const noexcept;
    // Appends a velocity map named `name` without layers and selects it.
    // Refused while the selected map breaks its rule, or without a name.
    const char* addMap(const std::string& name);
    // Removes the selected map; with `deleteOrphans`, also the layers of
    // its slots that no other map uses. The first map is selected after.
    void removeSelectedMap(bool deleteOrphans);
    // Sets the selected map's type (kVelocity or kArticulation).
    void setSelectedType(int32_t type);

    // The selected map's layer ids in slot order (those naming a layer),
    // and the other layers' ids in list order (all of them without a map).
    std::vector<int32_t> mapLayerIds() const;
    std::vector<int32_t> availableLayerIds() const;
    // Puts the layer into the selected map's first empty slot: false
    // without a selected map, an unknown layer or a free slot.
    bool putLayer(int32_t layerId);
    // Takes the layer out of the selected map: false when it is not in it.
    bool takeLayer(int32_t layerId);

    // Whether any map's slot names the layer.
    bool layerInUse(int32_t layerId) const noexcept;
    // Removes the layer and every map that uses it. The selection becomes
    // the first map when maps went, else stays. False for an unknown layer.
    bool deleteLayer(int32_t layerId);
    // The layer's name, empty for an unknown id.
    std::string layerName(int32_t layerId) const;

private:
    int32_t usedSlots(const BDyxMorphMap& map) const noexcept;
    void selectFirst();

    std::vector<BDyxMorphGroup>& layers_;
    std::vector<BDyxMorphMap>& maps_;
    int32_t selected_ = -1;
};
