// A script's change of the type of a module: the insert effect of a slot of
// a group, of the instrument's insert chain or of a bus chain, the effect of
// a send slot, a filter's type and a modulator's sub-type. The effect
// changes replace the slot's block (the old effect removed, the new one
// inserted with its defaults) under the instrument's slot lock and rebuild
// the running objects of that slot at once; the filter and sub-type changes
// are ordinary parameter writes. The scripts cannot create or remove the
// group's morph filter nor the surround panner, whose objects carry state a
// script cannot rebuild.

#include "engine/edit/modulation_cleanup.h"
#include "engine/edit/script_module_types.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <iterator>

namespace {

// The chains a script may put an effect into, at instrument level and in a
// group. The filter (8) and the G-EQ (24) are one module to the editor and
// pass both.
constexpr int32_t kScriptInstrumentEffects[] = {0,  2,  3,  4,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                18, 19, 20, 21, 22, 23, 25, 28, 29, 30, 31, 32, 33, 34};
constexpr int32_t kScriptGroupEffects[] = {0,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13,
                                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25};

bool scriptModuleEitherList(const int32_t* first, const int32_t* last, int32_t code) noexcept
{
    return code == BParFX::kFilter || code == BParFX::kSSLGEQ || std::find(first, last, code) != last;
}

constexpr int32_t kScriptBusFirstSelector = 3;
constexpr int32_t kScriptBusLastSelector = kScriptBusFirstSelector + BProgram::kBuses - 1;

// Which chain of the instrument (or the group) an effect change touches.
struct ScriptEffectChain {
    BEffectSlotArray* blocks = nullptr;
    BGroup* group = nullptr;
    int32_t groupIndex = -1;
    int32_t bus = -1;
    bool insertChain = false;
    bool sends = false;
};

// Replaces the block of `slot` by one of `code` (0: none) and rebuilds that
// slot's running objects; the caller holds the instrument's slot lock.
void scriptReplaceChainEffect(BEngine& engine, int32_t address, BProgram& program, const ScriptEffectChain& chain,
                              int32_t slot, int32_t code)
{
    BEffectSlotArray& blocks = *chain.blocks;
    if (code == BParFX::kNone) {
        blocks.releaseSlot(slot);
    } else if (BParFX* fx = blocks.resetSlot(slot)) {
        fx->type = code;
        // A filter starts with the editor's default type, as a new one made
        // in the editor does.
        if (code == BParFX::kFilter)
            fx->setFilterType(45);
    }
    if (chain.group) {
        // The old effect's modulation targets go with it; the group's
        // objects are rebuilt either way.
        engine.removeModulationTargets(address, chain.groupIndex, slot, kRemoveEffectSlotParameters);
        chain.group->syncModulatorObjects(true, false, false, true);
    } else if (chain.sends) {
        program.syncFxSlotObjects(true, true, false, slot);
    } else if (chain.insertChain) {
        program.syncInsertEffectObjects(true, true, false, slot, false);
    } else {
        program.buses[chain.bus].syncEffectObjects(true, true, false, slot, false);
    }
}

// The editor follows a change of a chain's structure: the form manager
// refreshes its views, or, without one, does so once it attaches.
void scriptModuleStructureChanged(BEngine& engine)
{
    engine.notifyGui();
}

int32_t scriptCurrentEffectType(BEngine& engine, int32_t address, int32_t tag, int32_t slot, int32_t group,
                                int32_t selector)
{
    return GetEngineParameter(engine, address, BParTag(tag), 1, slot, group, selector).asInt();
}

} // namespace

int32_t scriptEffectTypeToClass(int32_t constant) noexcept
{
    // Constants 2 .. 34 in order; the other constants name no effect.
    static constexpr int32_t kClasses[] = {
        2,  3,  4,  6,  7,  8,  9,  10, 11, 12, // 2 .. 11
        28, 29, 30, 31, 32, 33, 34,             // 12 .. 20 from 14
        13, 14, 15, 20, 5,  21, 22, 24, 25, 23, // 21 .. 30
        16, 17, 18, 19,                         // 31 .. 34
    };
    if (constant >= 2 && constant <= 11)
        return kClasses[constant - 2];
    if (constant >= 14 && constant <= 34)
        return kClasses[constant - 14 + 10];
    return 0;
}

int32_t scriptFilterTypeToCode(int32_t constant) noexcept
{
    const int32_t c = constant;
    if ((c >= 2 && c <= 4) || (c >= 6 && c <= 17) || c == 19)
        return c;
    if (c >= 22 && c <= 24)
        return c + 64;
    if ((c >= 30 && c <= 41) || (c >= 59 && c <= 62) || c == 70 || c == 71)
        return c - 8;
    if (c == 50 || c == 51)
        return c - 14;
    if (c >= 52 && c <= 54)
        return c - 12;
    if (c >= 55 && c <= 58)
        return c - 10;
    if (c >= 63 && c <= 65)
        return c - 6;
    if (c == 90 || c == 91)
        return c - 24;
    if (c >= 100 && c <= 108)
        return c - 30;
    if (c == 120)
        return 82;
    return 0;
}

int32_t scriptModulatorSubtype(int32_t constant) noexcept { return constant >= 1 && constant <= 6 ? constant : 0; }

bool BEngine::setModuleTypeFromScript(int32_t address, int32_t tag, int32_t constant, int32_t group, int32_t slot,
                                      int32_t selector)
{
    BProgram* program = rack().program(address);
    if (!program || group >= program->groupCount())
        return false;
    const bool groupLevel = group >= 0;

    if (tag == ScriptModuleTag::kFilterType || tag == ScriptModuleTag::kModulatorSubtype) {
        const int32_t code = tag == ScriptModuleTag::kFilterType ? scriptFilterTypeToCode(constant)
                                                                 : scriptModulatorSubtype(constant);
        SetEngineParameter(*this, address, BParTag(tag), 2, &code, slot, group, selector, true, true, true);
        return true;
    }
    if (tag != ScriptModuleTag::kInsertEffectType && tag != ScriptModuleTag::kSendEffectType)
        return false;
    if (slot < 0 || slot >= BGroup::kInsertEffects)
        return false;

    // The slot's current type decides first: an unchanged type is done
    // wherever it is, and the two modules a script cannot rebuild stay.
    const int32_t code = scriptEffectTypeToClass(constant);
    const int32_t old = scriptCurrentEffectType(*this, address, tag, slot, group, selector);
    if (old == code)
        return true;
    if (tag == ScriptModuleTag::kInsertEffectType
        && (old == BParFX::kMorphFilter || old == BParFX::kSurroundPanner || code == BParFX::kMorphFilter
            || code == BParFX::kSurroundPanner))
        return false;

    ScriptEffectChain chain;
    if (tag == ScriptModuleTag::kSendEffectType) {
        if (groupLevel || selector != 0 || (code != 0 && (code < BParFX::kPhaser || code > BParFX::kGainer)))
            return false;
        chain.blocks = &program->sendBlocks;
        chain.sends = true;
    } else if (groupLevel) {
        if (selector >= 0
            || !scriptModuleEitherList(std::begin(kScriptGroupEffects), std::end(kScriptGroupEffects), code))
            return false;
        chain.group = program->group(group);
        chain.groupIndex = group;
        chain.blocks = &chain.group->insertEffects;
    } else {
        // Bus 0 .. 15 is selector 3 .. 18; a selector past the last bus names
        // no chain.
        const bool onBus = selector >= kScriptBusFirstSelector && selector <= kScriptBusLastSelector;
        if ((selector != 1 && !onBus)
            || !scriptModuleEitherList(std::begin(kScriptInstrumentEffects), std::end(kScriptInstrumentEffects),
                                       code))
            return false;
        chain.insertChain = !onBus;
        chain.bus = onBus ? selector - kScriptBusFirstSelector : -1;
        chain.blocks = onBus ? &program->buses[chain.bus].effectBlocks : &program->insertBus.effectBlocks;
    }

    {
        EngineLock lock(*this, address / BProgramContainer::kPrograms);
        scriptReplaceChainEffect(*this, address, *program, chain, slot, code);
    }
    scriptModuleStructureChanged(*this);
    return true;
}

