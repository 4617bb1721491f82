// Morph layers from selected zones, the automatic velocity morph, and the
// lookup tables of the morph maps: which zones a note blends on the morph
// axis and with which crossfade breakpoints (fade-in start, start, peak,
// end, fade-out end).

#include "engine/edit/morph_maps.h"

#include "engine/edit/modulation_cleanup.h"
#include "engine/effects/dyx_layers.h"
#include "engine/base/message_box.h"
#include "engine/model/dyx_response.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMorphKeys = 128, kMorphVelocities = 128;
constexpr float kMorphFull = 1.0001f;
constexpr float kMorphNone = -2.0f;
constexpr int32_t kVelocitySource = 7;
constexpr int32_t kMorphDestination = 55;

float morphPosition(float x) noexcept
{
    return x >= 0.999f ? kMorphFull : x;
}

// The smallest id 0, 1, ... that `used` does not hold.
template <class Used>
int32_t smallestFreeMorphId(Used used)
{
    int32_t id = 0;
    while (used(id))
        ++id;
    return id;
}

// Marks every cell (key x 128 + velocity) of the zones of layer `layer`
// with the zone's index; later zones overwrite earlier ones. A low velocity
// of 1 counts from 0.
void rasterMorphLayer(const BProgram& program, int32_t layer, int16_t* plane)
{
    std::fill(plane, plane + kMorphCells, int16_t(-1));
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone& zone = *program.zone(z);
        if (zone.morphGroupIdx != layer)
            continue;
        const int32_t lowVelocity = zone.lowVelocity == 1 ? 0 : std::clamp<int32_t>(zone.lowVelocity, 0, 127);
        for (int32_t k = std::max<int32_t>(zone.lowKey, 0); k <= std::min<int32_t>(zone.highKey, 127); ++k)
            for (int32_t v = lowVelocity; v <= std::min<int32_t>(zone.highVelocity, 127); ++v)
                plane[k * kMorphVelocities + v] = int16_t(z);
    }
}

struct MorphEntry {
    int32_t zone = -1;
    int32_t layer = -1;
    float start = 0.0f, end = 0.0f, peak = 0.0f;
    float fadeIn = kMorphNone, fadeOut = kMorphNone;
};

// One cell's chain: a layer node per entry (its breakpoints on the morph
// axis) and one element per entry, whose range selects it and whose own
// layer is the entry's node.
// The sample's analysis tables are channels x 1,602 bins of one response
// each, as the effect reads them.
static_assert(sizeof(DyxLayerResponse) == size_t(DyxLayerResponse::kBins) * 8);

// The node plays the responses of its zone's sample analysis: the inverse
// filter where the voice is its own, the envelope where it is a partner. A
// sample not analysed leaves the node without responses.
void bindMorphAnalysis(const BProgram& program, int32_t zoneIndex, DyxLayerNode& node) noexcept
{
    const BZone* zone = program.zone(zoneIndex);
    const BSample* sample = zone ? zone->sample : nullptr;
    if (!sample || !sample->derivedA || !sample->derivedB || sample->playback.channelCount < 1)
        return;
    node.responseCount = sample->playback.channelCount;
    node.sourceResponses = static_cast<const DyxLayerResponse*>(sample->derivedA);
    node.targetResponses = static_cast<const DyxLayerResponse*>(sample->derivedB);
}

const DyxMorphElement* chainMorphEntries(const BProgram& program, DyxMorphCells& cells,
                                         const std::vector<MorphEntry>& entries)
{
    const size_t first = cells.nodes.size();
    for (const MorphEntry& e : entries) {
        DyxLayerNode& node = cells.nodes.emplace_back();
        bindMorphAnalysis(program, e.zone, node);
        node.info.level = 1.0f;
        node.info.firstId = e.zone;
        node.info.secondId = e.layer;
        const float fadeIn = e.fadeIn == kMorphNone ? e.start : e.fadeIn;
        const float fadeOut = e.fadeOut == kMorphNone ? e.end : e.fadeOut;
        const float points[5] = {fadeIn, e.start, e.peak, e.end, fadeOut};
        for (int32_t b = 0; b < 5; ++b)
            node.info.breakpoints[b] = morphPosition(points[b]);
    }
    for (size_t i = first; i + 1 < cells.nodes.size(); ++i)
        cells.nodes[i].next = &cells.nodes[i + 1];
    DyxMorphElement* previous = nullptr;
    const DyxMorphElement* head = nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        DyxMorphElement& element = cells.elements.emplace_back();
        element.low = entries[i].start;
        element.high = morphPosition(entries[i].end);
        element.layers = &cells.nodes[first];
        element.ownLayer = &cells.nodes[first + i];
        if (previous)
            previous->next = &element;
        else
            head = &element;
        previous = &element;
    }
    return head;
}

// A velocity map: per key the zones stacked in velocity, each fading in
// from its lower neighbour's peak and out to its upper neighbour's.
void buildVelocityMorphCells(const BProgram& program, int32_t layer, DyxMorphCells& cells)
{
    if (layer < 0)
        return;
    std::vector<int16_t> plane(kMorphCells);
    rasterMorphLayer(program, layer, plane.data());
    std::map<std::vector<int32_t>, const DyxMorphElement*> built;
    for (int32_t key = 0; key < kMorphKeys; ++key) {
        std::vector<int32_t> zones;
        int32_t before = -1;
        for (int32_t v = 0; v < kMorphVelocities; ++v) {
            const int32_t z = plane[key * kMorphVelocities + v];
            if (z >= 0 && z != before)
                zones.push_back(z);
            before = z;
        }
        if (zones.empty())
            continue;
        // Identical cells share one chain.
        if (auto found = built.find(zones); found != built.end()) {
            cells.addEntry(key, found->second);
            continue;
        }
        const size_t n = zones.size();
        std::vector<MorphEntry> entries(n);
        for (size_t i = 0; i < n; ++i) {
            const BZone& zone = *program.zone(zones[i]);
            MorphEntry& e = entries[i];
            e.zone = zones[i];
            e.start = zone.lowVelocity <= 1 ? 0.0f : float(zone.lowVelocity) / 128.0f;
            e.end = float(zone.highVelocity + 1) / 128.0f;
            e.peak = i == 0 ? e.start : i == n - 1 ? e.end : (e.start + e.end) * 0.5f;
        }
        for (size_t i = 0; i < n; ++i) {
            if (i > 0)
                entries[i].fadeIn = entries[i - 1].peak;
            if (i + 1 < n)
                entries[i].fadeOut = entries[i + 1].peak;
        }
        if (n == 1)
            entries[0].peak = -1.0f;
        const DyxMorphElement* chain = chainMorphEntries(program, cells, entries);
        built.emplace(zones, chain);
        cells.addEntry(key, chain);
        for (const MorphEntry& e : entries)
            cells.setControllerValue(e.zone, (e.start + e.end) * 0.5f);
    }
}

// A layer map: per key and velocity one zone of each layer, blended in layer
// order along the axis.
void buildLayerMorphCells(const BProgram& program, const BDyxMorphMap& map, DyxMorphCells& cells)
{
    std::vector<int32_t> layers;
    for (int32_t id : map.groupIds) {
        if (id < 0)
            break;
        layers.push_back(id);
    }
    const int32_t n = int32_t(layers.size());
    if (n == 0)
        return;
    std::vector<int16_t> planes(size_t(n) * kMorphCells);
    for (int32_t k = 0; k < n; ++k)
        rasterMorphLayer(program, layers[size_t(k)], planes.data() + size_t(k) * kMorphCells);
    // The voice binding places a zone by its position in this list.
    for (int32_t k = 0; k < n; ++k) {
        const int16_t* plane = planes.data() + size_t(k) * kMorphCells;
        const int16_t* found = std::find_if(plane, plane + kMorphCells, [](int16_t z) { return z >= 0; });
        if (found != plane + kMorphCells)
            cells.zones.push_back(*found);
    }
    std::vector<const DyxMorphElement*> chains(kMorphCells, nullptr);
    std::vector<int16_t> column(static_cast<size_t>(n));
    for (int32_t key = 0; key < kMorphKeys; ++key) {
        int32_t cache = -1;
        for (int32_t v = 0; v < kMorphVelocities; ++v) {
            const int32_t cell = key * kMorphVelocities + v;
            bool any = false;
            for (int32_t k = 0; k < n; ++k) {
                column[size_t(k)] = planes[size_t(k) * kMorphCells + size_t(cell)];
                any = any || column[size_t(k)] >= 0;
            }
            if (!any)
                continue;
            const int32_t equal = findEqualMorphColumn(planes.data(), n, column.data(), cache);
            if (equal >= 0 && equal != cell && chains[size_t(equal)]) {
                chains[size_t(cell)] = chains[size_t(equal)];
                cells.addEntry(cell, chains[size_t(cell)]);
                continue;
            }
            std::vector<MorphEntry> entries;
            for (int32_t k = 0; k < n; ++k) {
                if (column[size_t(k)] < 0)
                    continue;
                MorphEntry e;
                e.zone = column[size_t(k)];
                e.layer = program.zone(e.zone)->morphGroupIdx;
                e.start = float(k) / float(n);
                e.end = float(k + 1) / float(n);
                e.peak = k == 0 ? e.start : k == n - 1 ? e.end : (float(k) + 0.5f) / float(n);
                if (k == 1)
                    e.fadeIn = 0.0f;
                else if (k > 1)
                    e.fadeIn = (float(k) - 0.5f) / float(n);
                if (k == n - 2)
                    e.fadeOut = 1.0f;
                else if (k < n - 2)
                    e.fadeOut = (float(k) + 1.5f) / float(n);
                entries.push_back(e);
            }
            if (n == 1)
                entries[0].peak = -1.0f;
            chains[size_t(cell)] = chainMorphEntries(program, cells, entries);
            cells.addEntry(cell, chains[size_t(cell)]);
        }
    }
}

} // namespace

int32_t findEqualMorphColumn(const int16_t* planes, int32_t layers, const int16_t* column, int32_t& cache) noexcept
{
    auto matches = [&](int32_t cell) noexcept {
        for (int32_t k = 0; k < layers; ++k)
            if (planes[size_t(k) * kMorphCells + size_t(cell)] != column[k])
                return false;
        return true;
    };
    if (cache >= 0 && cache < kMorphCells && matches(cache))
        return cache;
    for (int32_t cell = 0; cell < kMorphCells; ++cell)
        if (matches(cell)) {
            cache = cell;
            return cell;
        }
    return -1;
}

void BProgram::dropLostMorphLayerReferences() noexcept
{
    for (int32_t z = 0; z < zoneCount(); ++z) {
        BZone& zone = *this->zone(z);
        if (zone.morphGroupIdx >= 0
            && std::none_of(morphGroups.begin(), morphGroups.end(),
                            [&zone](const BDyxMorphGroup& layer) { return layer.id == zone.morphGroupIdx; }))
            zone.morphGroupIdx = -1;
    }
}

bool BProgram::refreshMorphLayerMembers(BDyxMorphGroup& layer)
{
    std::vector<BDyxMorphGroup::Member> now;
    for (int32_t z = 0; z < zoneCount(); ++z)
        if (const BZone& zone = *this->zone(z); zone.morphGroupIdx == layer.id)
            now.push_back({z, zone.lowKey, zone.highKey, zone.lowVelocity, zone.highVelocity});
    const auto same = [](const BDyxMorphGroup::Member& a, const BDyxMorphGroup::Member& b) {
        return a.zoneIndex == b.zoneIndex && a.lowKey == b.lowKey && a.highKey == b.highKey
               && a.lowVelocity == b.lowVelocity && a.highVelocity == b.highVelocity;
    };
    if (std::equal(now.begin(), now.end(), layer.members.begin(), layer.members.end(), same))
        return false;
    layer.members = std::move(now);
    layer.changed = true;
    return true;
}

void BProgram::checkMorphLayerMembers()
{
    for (BDyxMorphGroup& layer : morphGroups)
        refreshMorphLayerMembers(layer);
}

void BProgram::rebuildMorphMaps()
{
    BEngine* owner = engine();
    std::unique_ptr<EngineLockGuard> lock;
    if (owner && address >= 0)
        lock = std::make_unique<EngineLockGuard>(*owner, address / BProgramContainer::kPrograms);
    for (BDyxMorphMap& map : morphMaps) {
        bool wanted = !map.cells();
        for (int32_t id : map.groupIds)
            for (const BDyxMorphGroup& layer : morphGroups)
                wanted = wanted || (id >= 0 && layer.id == id && layer.changed);
        if (!wanted)
            continue;
        std::unique_ptr<BDyxMorphMap::CellTable> table = std::make_unique<DyxMorphCells>();
        auto& cells = static_cast<DyxMorphCells&>(*table);
        if (map.type == BDyxMorphMap::kVelocity)
            buildVelocityMorphCells(*this, map.groupIds[0], cells);
        else if (map.type == BDyxMorphMap::kArticulation)
            buildLayerMorphCells(*this, map, cells);
        BDyxMorphMap* target = &map;
        auto* made = &table;
        if (owner)
            owner->jobQueue().runSync([target, made]() noexcept { target->swapCells(*made); });
        else
            map.swapCells(table);
        // `table` holds the old cells now and frees them here.
    }
    for (BDyxMorphGroup& layer : morphGroups)
        layer.changed = false;
}

namespace {

// The zones a new morph layer takes: every zone, or the selected ones.
std::vector<int32_t> morphLayerZones(const BProgram& program, bool selectedZonesOnly)
{
    std::vector<int32_t> zones;
    for (int32_t z = 0; z < program.zoneCount(); ++z)
        if (!selectedZonesOnly || program.zone(z)->editorState.selected)
            zones.push_back(z);
    return zones;
}

} // namespace

int32_t BEngine::checkMorphLayerZones(int32_t address, bool selectedZonesOnly, std::string& message) const
{
    const BProgram* program = rack().program(address);
    if (!program)
        return kMorphLayerNoInstrument;
    const std::vector<int32_t> zones = morphLayerZones(*program, selectedZonesOnly);
    if (zones.empty()) {
        message = "no zones for the morph layer";
        return kMorphLayerNoZones;
    }
    // A zone belongs to one layer at most: taking it into a new one would
    // silently take it out of its own.
    if (std::any_of(zones.begin(), zones.end(),
                    [program](int32_t z) { return program->zone(z)->morphGroupIdx >= 0; })) {
        message = "one or more zones already belong to another morph layer";
        return kMorphLayerZonesTaken;
    }
    for (size_t i = 0; i < zones.size(); ++i)
        for (size_t j = i + 1; j < zones.size(); ++j)
            if (zonesOverlap(*program->zone(zones[i]), *program->zone(zones[j]))) {
                message = "morph layers may not contain overlapping zones";
                return kMorphLayerZonesOverlap;
            }
    return 0;
}

bool BEngine::morphLayerNameTaken(int32_t address, const std::string& name) const
{
    const BProgram* program = rack().program(address);
    return program && std::any_of(program->morphGroups.begin(), program->morphGroups.end(),
                                  [&name](const BDyxMorphGroup& layer) { return layer.name == name; });
}

int32_t BEngine::createMorphLayer(int32_t address, const std::string& name, const MorphLayerSettings& settings,
                                  std::string& message)
{
    BProgram* program = rack().program(address);
    if (!program)
        return kMorphLayerNoInstrument;
    if (const int32_t refused = checkMorphLayerZones(address, settings.selectedZonesOnly, message))
        return refused;
    if (morphLayerNameTaken(address, name)) {
        message = "morph layer name already taken";
        return kMorphLayerNameTaken;
    }
    const std::vector<int32_t> zones = morphLayerZones(*program, settings.selectedZonesOnly);

    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    BDyxMorphGroup layer;
    layer.id = smallestFreeMorphId([program](int32_t id) {
        return std::any_of(program->morphGroups.begin(), program->morphGroups.end(),
                           [id](const BDyxMorphGroup& g) { return g.id == id; });
    });
    layer.name = name;
    layer.tonal = settings.mode != 0;
    layer.rootKeyShift = settings.rootKeyShift;
    layer.smoothing = settings.smoothing;
    layer.left = settings.left;
    layer.right = settings.right;
    layer.changed = true;
    for (int32_t z : zones)
        program->zone(z)->morphGroupIdx = layer.id;
    program->morphGroups.push_back(std::move(layer));
    // The new layer records its zones and its samples are analysed.
    if (!updateMorphLayer(address, false, program->morphGroups.back())) {
        message = kMorphLayerNotAnalysedText;
        return kMorphLayerNotAnalysed;
    }
    return 0;
}

int32_t BEngine::createVelocityMorph(int32_t address)
{
    BProgram* program = rack().program(address);
    if (!program)
        return kMorphLayerNoInstrument;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);

    // Numbered after the layers there are; a number a layer's name has
    // already (one of them was deleted) goes on to the next free one, or
    // every later velocity morph would be refused for that name.
    char name[64];
    for (int32_t number = int32_t(program->morphGroups.size()) + 1;; ++number) {
        std::snprintf(name, sizeof name, "[auto] velocity %d", int(number));
        if (!morphLayerNameTaken(address, name))
            break;
    }
    MorphLayerSettings settings;
    settings.mode = 0;
    settings.smoothing = 0.5f;
    settings.left = 0.0f;
    settings.right = 0.33f;
    std::string message;
    // A layer made without all of its analysis is made all the same: it
    // gets its map and filters, or it would be left half made with its
    // zones taken, and the user is told once the morph is in place.
    const int32_t made = createMorphLayer(address, name, settings, message);
    if (made != 0 && made != kMorphLayerNotAnalysed) {
        lock.release();
        BMessageBox().show(BString(message.c_str()), 1, 0, 0);
        return made;
    }
    const int32_t layer = program->morphGroups.back().id;

    BDyxMorphMap map;
    map.type = BDyxMorphMap::kVelocity;
    map.id = smallestFreeMorphId([program](int32_t id) {
        return std::any_of(program->morphMaps.begin(), program->morphMaps.end(),
                           [id](const BDyxMorphMap& m) { return m.id == id; });
    });
    std::fill(std::begin(map.groupIds), std::end(map.groupIds), -1);
    map.groupIds[0] = layer;
    std::snprintf(name, sizeof name, "[auto] velocity %d", int(program->morphMaps.size()) + 1);
    map.name = name;
    const int32_t mapId = map.id;
    program->morphMaps.push_back(std::move(map));
    program->rebuildMorphMaps();
    resetLostEffectLinks(*program);

    std::vector<int32_t> groups;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BZone& zone = *program->zone(z);
        if (zone.editorState.selected && zone.morphGroupIdx == layer && program->group(zone.groupIndex)
            && std::find(groups.begin(), groups.end(), zone.groupIndex) == groups.end())
            groups.push_back(zone.groupIndex);
    }
    const bool direct = lockCount() > 0 || rack().slotLockedAt(address) || !audioRunning();
    for (int32_t g : groups) {
        BGroup& group = *program->group(g);
        int32_t slot = 0;
        while (slot < BGroup::kInsertEffects && group.insertEffects.slot(slot)
               && group.insertEffects.slot(slot)->type != BParFX::kNone)
            ++slot;
        if (slot == BGroup::kInsertEffects)
            continue;
        BParFX* filter = group.insertEffects.resetSlot(slot);
        if (!filter)
            continue;
        filter->type = BParFX::kMorphFilter;
        filter->dyx.morphMapIdx = mapId;
        int32_t source = 0;
        while (source < BGroup::kExternalModulators && externalModInUse(group.externalModulators.slot(source)))
            ++source;
        if (source < BGroup::kExternalModulators) {
            if (BParExternalMod* velocity = group.externalModulators.resetSlot(source)) {
                velocity->sourceType = BParExternalMod::kExternalSource;
                velocity->source = kVelocitySource;
                velocity->classId = program->nextModulationLinkId();
                velocity->targetCount = 1;
                velocity->targets[0].reset();
                velocity->targets[0].destination = kMorphDestination;
                velocity->targets[0].objectIndex = uint8_t(slot);
                velocity->targets[0].intensity = 1.0f;
            }
        }
        group.syncModulatorObjects(true, false, false, direct);
    }
    if (made == kMorphLayerNotAnalysed) {
        lock.release();
        BMessageBox().show(BString(message.c_str()), 2, 0, 0);
    }
    return made;
}

int32_t BEngine::setMorphLayers(int32_t address, const std::vector<BDyxMorphGroup>& layers)
{
    BProgram* program = rack().program(address);
    if (!program)
        return kMorphLayerNoInstrument;
    std::vector<BDyxMorphGroup> copies(layers);
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    program->morphGroups.swap(copies);
    program->dropLostMorphLayerReferences();
    program->rebuildMorphMaps();
    resetLostEffectLinks(*program);
    // The display showed layers of the old list.
    if (dyxResponse && dyxResponse->watchedInstrument == address)
        clearMorphDisplay();
    return 0;
}

int32_t BEngine::setMorphMaps(int32_t address, const std::vector<BDyxMorphMap>& maps)
{
    BProgram* program = rack().program(address);
    if (!program)
        return kMorphLayerNoInstrument;
    // Copies start without tables, so every map's is built anew.
    std::vector<BDyxMorphMap> copies(maps);
    {
        EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
        program->morphMaps.swap(copies);
        program->rebuildMorphMaps();
        resetLostEffectLinks(*program);
    }
    // The display showed a layout of the old maps.
    if (dyxResponse && dyxResponse->watchedInstrument == address)
        clearMorphDisplay();
    // The old maps and their tables go once the instrument plays the new
    // ones.
    return 0;
}

bool BEngine::reanalyseMorphGroup(int32_t address, const BDyxMorphGroup& layer)
{
    BProgram* program = rack().program(address);
    if (!program)
        return false;
    const auto found = std::find_if(program->morphGroups.begin(), program->morphGroups.end(),
                                    [&layer](const BDyxMorphGroup& one) { return one.id == layer.id; });
    if (found == program->morphGroups.end())
        return false;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    found->smoothing = layer.smoothing;
    found->left = layer.left;
    found->right = layer.right;
    found->tonal = layer.tonal;
    found->rootKeyShift = layer.rootKeyShift;
    found->changed = true;
    // Every sample of the layer is analysed again with its new settings;
    // the maps are rebuilt over the result.
    return updateMorphLayer(address, true, *found);
}
