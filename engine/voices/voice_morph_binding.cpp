/*
 * Points a starting voice's morph filter copies at the map element chosen by two values: an
 * integer key that picks a chain of elements and a selector x that picks one within it. The
 * selection is stored as raw pointers taken from the program's maps, so it holds only while those
 * maps stay in place. The modulation input setters are independent of this and share one
 * bounds-checked store.
 */
#include "engine/voices/voice_morph_binding.h"

#include "engine/effects/effect_dyx.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/sourcemodes/source_modes.h"
#include "voice.h"

#include <algorithm>

namespace {

const BDyxMorphMap* findMorphMap(const BProgram& program, int32_t id) noexcept
{
    if (id < 0)
        return nullptr;
    for (const BDyxMorphMap& map : program.morphMaps)
        if (map.id == id)
            return &map;
    return nullptr;
}

float morphSelector(const BDyxMorphMap& map, const DyxMorphCells& cells, int32_t zoneIndex) noexcept
{
    if (map.type == BDyxMorphMap::kVelocity) {
        float value = 0.5f;
        // A failed lookup gives 0.5 again, whatever it may have left in value.
        return cells.controllerValue(zoneIndex, value) ? value : 0.5f;
    }
    if (map.type == BDyxMorphMap::kArticulation) {
        const auto at = std::find(cells.zones.begin(), cells.zones.end(), zoneIndex);
        // The third of four zones gives (2 + 0.5) / 4 = 0.625; an empty list never gets past this
        // test, so the count is not zero.
        if (at != cells.zones.end())
            return (float(at - cells.zones.begin()) + 0.5f) / float(cells.zones.size());
    }
    return 0.5f;
}

void setModulationInput(BMachineBase& module, int32_t at, const float* pointer) noexcept
{
    if (at < 0 || at >= BMachineBase::kModulationInputs)
        return;
    module.modulationInputs[at] = pointer;
    for (const float* input : module.modulationInputs)
        if (input)
            module.modulated = 1;
}

} // namespace

void bindMorphEffects(BEngine& engine, BProgram& program, BVoice& voice, int32_t note, int32_t velocity) noexcept
{
    const bool zoneExists = voice.zoneIndex >= 0 && voice.zoneIndex < program.zoneCount();
    for (int32_t slot = 0; slot < 8; ++slot) {
        BSoundObj* copy = voice.effectCopies[slot];
        if (!copy || ((copy->classId >> 8) & 0xFF) != BParFX::kMorphFilter)
            continue;
        auto* morph = dynamic_cast<BEffectDYXBase*>(copy);
        if (!morph)
            continue;
        morph->display = engine.dyxResponse;
        morph->displayInstrument = voice.address;
        morph->displayGroup = voice.groupIndex;
        morph->displaySlot = slot;
        morph->zoneIndex = voice.zoneIndex;
        // Cleared before the lookup, so each early exit below leaves no selection rather than an
        // old one.
        morph->selectedMap = nullptr;
        morph->selectedElement = nullptr;
        morph->layers = nullptr;
        morph->ownLayer = nullptr;

        const BDyxMorphMap* map = zoneExists ? findMorphMap(program, morph->morphMapIndex) : nullptr;
        const auto* cells = map ? dynamic_cast<const DyxMorphCells*>(map->cells()) : nullptr;
        if (!cells)
            continue;
        const float x = morphSelector(*map, *cells, voice.zoneIndex);
        // Note 60 at velocity 100 gives 7780.
        const int32_t key = map->type == BDyxMorphMap::kArticulation ? note * 128 + velocity : note;
        // Both bounds are inclusive: where two ranges meet at x, the element earlier in the chain
        // wins.
        for (const DyxMorphElement* element = cells->entry(key); element; element = element->next)
            if (element->low <= x && x <= element->high) {
                morph->selectedMap = map;
                morph->selectedElement = element;
                morph->layers = element->layers;
                morph->ownLayer = element->ownLayer;
                break;
            }
    }
}

void setModulationInputLow(BMachineBase& module, int32_t i, const float* pointer) noexcept
{
    if (i >= 0 && i < 8)
        setModulationInput(module, i, pointer);
}

void setModulationInputHigh(BMachineBase& module, int32_t i, const float* pointer) noexcept
{
    // Checked before the shift: an i of -1 would otherwise become 7 and overwrite a low input.
    if (i >= 0 && i < 8)
        setModulationInput(module, i + 8, pointer);
}
