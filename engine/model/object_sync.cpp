/*
 * Forwards each synchronisation request to the group, bus, program or rack that carries it out,
 * mostly with fixed flags. A program is done in the order groups, buses, insert chain, send
 * positions.
 */
#include "engine/model/object_sync.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

void BObjectSynchroniser::resyncProgram(BProgram& program)
{
    // Null entries in the group list are skipped.
    for (int32_t i = 0; i < program.groupCount(); ++i)
        if (BGroup* group = program.group(i))
            group->rebuildModulatorObjects(true, true, false, false);
    // The -1 asks for all positions instead of a single one.
    for (BInsertBus& bus : program.buses)
        bus.syncEffectObjects(false, false, true, -1, true);
    program.syncInsertEffectObjects(false, false, true, -1, true);
    program.syncFxSlotObjects(false, false, true, -1);
}

void BObjectSynchroniser::resyncOutputStrips(bool forced)
{
    engine_.rack().syncOutputEffectObjects(forced, true, false, -1, -1, true);
}

void BObjectSynchroniser::syncGroupModulators(
    BGroup& group, bool updateMemory, bool useObjectLock, bool keepTargets, bool direct)
{
    group.rebuildModulatorObjects(updateMemory, useObjectLock, keepTargets, direct);
}
