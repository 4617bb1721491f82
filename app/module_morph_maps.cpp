// Module::editMorphMaps: the morph map editor's loop over copies of the
// edited instrument's morph layers and maps.
#include "app/module.h"

#include "engine/base/message_box.h"
#include "engine/edit/morph_maps.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/morph_blocks.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Not owned here. While it is null, editMorphMaps returns kClosed before touching any instrument
// data.
MorphDialogRunner* gRunner = nullptr;

constexpr const char* kNoZones = "no zones selected";

// The group holding most of the layer's zones: how many it holds and the
// first of them; a count of 0 when no zone belongs to the layer.
struct LayerZones {
    int32_t count = 0;
    int32_t firstZone = -1;
};

LayerZones largestGroupOfLayer(const BProgram& program, int32_t layerId)
{
    // The map iterates in ascending group index and the comparison below is strict, so a tie goes
    // to the lowest index: if groups 2 and 5 hold three zones each, group 2 is returned.
    std::map<int32_t, LayerZones> byGroup;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (!zone || zone->morphGroupIdx != layerId)
            continue;
        LayerZones& group = byGroup[zone->groupIndex];
        // The test sees the count before the increment, so only a group's first zone passes it. As
        // z ascends, firstZone is the group's lowest zone index.
        if (group.count++ == 0)
            group.firstZone = z;
    }
    LayerZones best;
    for (const auto& [group, zones] : byGroup)
        if (zones.count > best.count)
            best = zones;
    return best;
}

} // namespace

void setMorphDialogRunner(MorphDialogRunner* runner) { gRunner = runner; }
MorphDialogRunner* morphDialogRunner() { return gRunner; }

int32_t Module::editMorphMaps()
{
    BEngine* e = engine();
    if (!e || !gRunner)
        return MorphDialogRunner::kClosed;
    const int32_t address = e->rack().currentInstrument();
    const BProgram* program = e->rack().program(address);
    if (address < 0 || !program)
        return MorphDialogRunner::kClosed;
    // The dialogs work on these copies. Closing the map dialog without accepting drops them, so
    // edits reach the engine only through the set calls below.
    std::vector<BDyxMorphGroup> layers;
    std::vector<BDyxMorphMap> maps;
    e->copyMorphGroups(address, layers);
    e->copyMorphMaps(address, maps);
    const size_t layerCount = layers.size();
    bool reanalysed = false;
    // The first pass has no map to select. Later passes hand back the id the dialog last returned,
    // so reopening it after a re-analysis keeps the user's place.
    int32_t selectId = -1;
    MorphDialogRunner::MapChoice choice;
    for (;;) {
        choice = gRunner->runMapDialog(*this, layers, maps, selectId);
        selectId = choice.mapId;
        if (choice.result != MorphDialogRunner::kReanalyse)
            break;
        const LayerZones zones = largestGroupOfLayer(*program, choice.layerId);
        const auto layer = std::find_if(layers.begin(), layers.end(),
                                        [&choice](const BDyxMorphGroup& one) { return one.id == choice.layerId; });
        // Both lookups must succeed: the layer id may match no zone, or no entry in the copied
        // layers. Either way the map dialog opens again with the edits so far intact.
        if (zones.count == 0 || layer == layers.end()) {
            BMessageBox().show(BString(kNoZones), QV::GP::MessageBoxIcon::information,
                               QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
            continue;
        }
        if (!gRunner->runLayerDialog(*this, *layer, zones.count, zones.firstZone))
            continue;
        // The iterator points into the copied vector, so the flag and whatever the analysis writes
        // to the layer are also part of what setMorphLayers receives on acceptance.
        layer->changed = true;
        // The analysis applies at once: leaving the map dialog without OK
        // keeps it.
        const bool analysed = e->reanalyseMorphGroup(address, *layer);
        e->setMorphMaps(address, maps);
        e->instrumentChanged(address, kChangeMorph, 0, 0);
        reanalysed = true;
        if (!analysed)
            BMessageBox().show(BString(kMorphLayerNotAnalysedText), QV::GP::MessageBoxIcon::warning,
                               QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
    }
    // Only acceptance writes the copies back as a whole. Maps are always written, layers only when
    // their number differs from the start or a re-analysis ran.
    if (choice.result == MorphDialogRunner::kAccepted) {
        if (layers.size() != layerCount || reanalysed)
            e->setMorphLayers(address, layers);
        e->setMorphMaps(address, maps);
        e->instrumentChanged(address, kChangeMorph, 0, 0);
        const ChangeRecord record{address, 0};
        queueChange(&record, true);
    }
    return choice.result;
}
