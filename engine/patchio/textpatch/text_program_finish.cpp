/*
 * Brings a program's derived state into line after its text has been read, prepares groups for a
 * new source mode and finds where a merged multi begins. The functions keep no state of their own
 * and work on the objects passed in.
 */
#include "engine/patchio/textpatch/text_program_finish.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/patchio/records/tree_services.h"

void finishTextProgram(BBank& rack, BProgram& program, int32_t address, bool import, int32_t onlyGroup)
{
    SER::TreeServices& services = SER::treeServices();
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        // An import whose onlyGroup matches no index skips every group, yet the program-wide steps
        // below still run.
        if (import && g != onlyGroup)
            continue;
        BGroup& group = *program.group(g);
        services.pruneInvalidAutomation(program, group);
        group.holdOutputRouting = false;
        group.syncModulatorObjects(true, false, false, true);
    }
    services.pruneInvalidAutomation(program);
    // The mute states and target bits are gathered after the loop, once the groups have been
    // pruned and synchronised.
    program.updateGroupMuteStates();
    program.collectGroupTargetBits();
    if (!import) {
        for (BInsertBus& bus : program.buses)
            bus.syncEffectObjects(true, true, false, -1, true);
        program.syncInsertEffectObjects(true, true, false, -1, true);
        program.syncFxSlotObjects(true, true, false, -1);
        // The address counts programs across slots: if kPrograms were 128, address 130 would give
        // slot 1, program 2.
        if (BProgramContainer* slot = rack.slot(address / BProgramContainer::kPrograms))
            slot->selectProgram(address % BProgramContainer::kPrograms, true);
    }
    // With 4 zones, index 3 is kept and index 4 clears the selection.
    if (program.editor.masterZoneIdx >= program.zoneCount())
        services.deselectAllZones(program);
}

void prepareGroupForSourceMode(BEngine& engine, BProgram& program, int32_t group)
{
    const BGroup* target = program.group(group);
    if (!target)
        return;
    const int32_t mode = target->sourceMode.type;
    if (mode != BParSrcMode::kToneMachine && mode != BParSrcMode::kTimeMachine && mode != BParSrcMode::kTimeMachine2)
        return;
    BParameterWriteServices& services = parameterWriteServices(engine);
    if (!services.analysisReady(program, group, mode))
        services.prepareAnalysis(program, group, mode);
}

int32_t textPatchMergeSlot(const BBank* rack)
{
    if (!rack)
        return 0;
    // Scanning from the top leaves gaps unfilled: with slots 0 and 2 used the answer is 3,
    // although slot 1 is free.
    for (int32_t slot = BBank::kSlotCount - 1; slot >= 0; --slot) {
        const BProgramContainer* container = rack->slot(slot);
        if (container && container->kind() != BProgramContainer::kEmpty)
            return slot + 1;
    }
    return 0;
}
