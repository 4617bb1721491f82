#include "engine/model/object_sync.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

void BObjectSynchroniser::resyncProgram(BProgram& program)
{
    for (int32_t i = 0; i < program.groupCount(); ++i)
        if (BGroup* group = program.group(i))
            group->rebuildModulatorObjects(true, true, false, false);
    (void)engine_;
}

void BObjectSynchroniser::resyncOutputStrips(bool forced)
{
    (void)forced;
}

void BObjectSynchroniser::syncGroupModulators(BGroup& group, bool updateMemory, bool useObjectLock,
                                              bool keepTargets, bool direct)
{
    group.rebuildModulatorObjects(updateMemory, useObjectLock, keepTargets, direct);
}
