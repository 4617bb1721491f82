#include "engine/edit/equivalent_modulator_slot.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/slot_occupancy.h"

namespace {

bool equivalentSlotSameInput(const BParExternalMod& a, const BParExternalMod& b) noexcept
{
    if (a.sourceType != b.sourceType || a.source != b.source)
        return false;
    return a.source != BParExternalMod::kMidiController || a.ccNumber == b.ccNumber;
}

} // namespace

int32_t equivalentModulatorSlot(BEngine& engine, int32_t address, int32_t sourceGroup, int32_t targetGroup,
                                int32_t slot)
{
    const BProgram* program = engine.rack().program(address);
    const BGroup* from = program ? program->group(sourceGroup) : nullptr;
    const BGroup* to = program ? program->group(targetGroup) : nullptr;
    if (!from || !to || slot < 0 || slot >= BGroup::kInternalModulators + BGroup::kExternalModulators)
        return -1;
    if (from == to)
        return slot;

    if (slot < BGroup::kInternalModulators) {
        if (!modulatorSlotActive(from->internalModulators, slot))
            return -1;
        const int32_t type = from->internalModulators.slot(slot)->type;
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (modulatorSlotActive(to->internalModulators, m) && to->internalModulators.slot(m)->type == type)
                return m;
        return modulatorSlotActive(to->internalModulators, slot) ? slot : -1;
    }

    const int32_t source = slot - BGroup::kInternalModulators;
    if (!modulatorSlotFlagged(from->externalModulators, source)
        || !modulatorSlotFlagged(to->externalModulators, source))
        return -1;
    const BParExternalMod& wanted = *from->externalModulators.slot(source);
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s)
        if (modulatorSlotFlagged(to->externalModulators, s)
            && equivalentSlotSameInput(*to->externalModulators.slot(s), wanted))
            return BGroup::kInternalModulators + s;
    return -1;
}
