// The default services of the parameter setter, and the small engine
// operations it needs that no other part of the engine offers yet.
#include "engine/parameters/parameter_write_services.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/modulation/mod_step_table.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <string>

namespace {

// The object model's flags from the setter's: a spin lock only off the
// engine thread and when the caller may hold it; activation is direct on the
// engine thread or under the engine lock.
bool useLock(bool onEngineThread, bool exclusive) noexcept { return exclusive && !onEngineThread; }
bool audioHeld(const BEngine& engine, bool onEngineThread) noexcept
{
    return onEngineThread || engine.lockCount() > 0;
}

} // namespace

void BParameterWriteServices::syncGroup(BEngine&, BGroup& group, bool refresh, bool direct, bool onEngineThread,
                                        bool exclusive)
{
    // Targets keep nothing: on the engine thread that would skip the
    // formulas.
    group.syncModulatorObjects(refresh, useLock(onEngineThread, exclusive), false, direct);
}

void BParameterWriteServices::syncBus(BEngine& engine, BProgram& program, int32_t bus, bool direct,
                                      bool onEngineThread, bool exclusive, int32_t slot, bool allSlots)
{
    if (bus < 0 || bus >= BProgram::kBuses)
        return;
    program.buses[bus].syncEffectObjects(direct, audioHeld(engine, onEngineThread), useLock(onEngineThread, exclusive),
                                         slot, allSlots);
}

void BParameterWriteServices::syncInsertChain(BEngine& engine, BProgram& program, bool direct, bool onEngineThread,
                                              bool exclusive, int32_t slot, bool allSlots)
{
    program.syncInsertEffectObjects(direct, audioHeld(engine, onEngineThread), useLock(onEngineThread, exclusive),
                                    slot, allSlots);
}

void BParameterWriteServices::syncSendSlots(BEngine& engine, BProgram& program, bool direct, bool onEngineThread,
                                            bool exclusive, int32_t slot)
{
    program.syncFxSlotObjects(direct, audioHeld(engine, onEngineThread), useLock(onEngineThread, exclusive), slot);
}

void BParameterWriteServices::syncOutputStrip(BEngine& engine, bool direct, bool onEngineThread, bool exclusive,
                                              int32_t strip, int32_t slot, bool locked)
{
    engine.rack().syncOutputEffectObjects(direct, onEngineThread || locked || engine.lockCount() > 0,
                                          useLock(onEngineThread, exclusive), strip, slot, false);
}

void BParameterWriteServices::reloadInstrumentSamples(BEngine& engine, int32_t address, int32_t group,
                                                      bool selectedGroups)
{
    engine.reloadInstrumentSamples(address, group, selectedGroups, false);
}
void BParameterWriteServices::reloadSamples(BEngine& engine, int32_t address)
{
    engine.reloadSamples(BPath(), address);
}
bool BParameterWriteServices::analysisReady(BProgram& program, int32_t group, int32_t mode)
{
    if (mode == BParSrcMode::kTimeMachine2)
        return program.groupSamplesReadyForTimeMachine2(group);
    return program.groupSamplesReadyForToneTime(group);
}
void BParameterWriteServices::prepareAnalysis(BProgram& program, int32_t group, int32_t mode)
{
    if (mode == BParSrcMode::kTimeMachine2)
        program.analyseGroupPitchMarks(group);
    else
        program.analyseGroupGrains(group);
}
void BParameterWriteServices::applyBeatMachineGrid(BEngine& engine, int32_t address, int32_t group)
{
    engine.applySliceGridToGroup(address, group);
}
void BParameterWriteServices::lockSpeedToZoneTempo(BEngine& engine, int32_t address, int32_t group)
{
    engine.convertGroupSpeedToZoneTempo(address, group);
}
void BParameterWriteServices::rebuildSystemScript(BEngine& engine, int32_t address)
{
    // A script's write on the audio thread cannot lock the engine or
    // compile there: the instrument's next script refresh finds the texts
    // out of date and regenerates them.
    if (engine.jobQueue().isEngineThread())
        return;
    engine.rebuildSystemScript(address, false);
}
void BParameterWriteServices::refreshKeyColours(BProgram& program)
{
    // Key-switch keys follow the start criteria, the other keys their
    // zones, as after a load.
    program.markStartKeys();
    program.markMappedKeys();
}
void BParameterWriteServices::setScriptControlValue(BEngine& engine, int32_t address, int32_t scriptSlot,
                                                    int32_t kind, int32_t control, int32_t value)
{
    engine.setScriptControlValue(address, scriptSlot, kind, control, value, 0, true);
}
void BParameterWriteServices::setScriptXYValue(BEngine& engine, int32_t address, int32_t scriptSlot,
                                               int32_t control, double value, int32_t axis)
{
    // The slot's XY cursors are numbered across its pads, two values each:
    // value `axis` of pad `control` is a coordinate of one of them.
    const ScriptProcessor* processor = ScriptProcessor::find(engine, address, scriptSlot);
    const ScriptControlLists* lists = processor ? processor->controls : nullptr;
    if (!lists || control < 0 || control >= lists->count(kScriptControlXY) || axis < 0)
        return;
    if (axis >= lists->elementCount(kScriptControlXY, control) / 2 * 2)
        return;
    int32_t cursor = axis / 2;
    for (int32_t pad = 0; pad < control; ++pad)
        cursor += lists->elementCount(kScriptControlXY, pad) / 2;
    engine.setScriptXYCoordinate(address, scriptSlot, kScriptControlXY, cursor, value, axis % 2, true);
}
void BParameterWriteServices::reportScriptControlChange(BEngine& engine, int32_t address, int32_t scriptSlot,
                                                        int32_t kind, int32_t control)
{
    // Through the request records: the callback runs in the engine's next
    // block, on the thread that runs the scripts, whatever thread wrote.
    engine.postScriptUiEvent(address, scriptSlot, kind, control, false, false);
}
float BParameterWriteServices::parseCutoffText(BEngine& engine, int32_t address, int32_t group, int32_t bus,
                                               int32_t slot, const char* text)
{
    return engine.filterCutoffFromText(address, group, bus, slot, text);
}
void BParameterWriteServices::convertCurveToTable(BModTarget& row) { ::convertCurveToTable(row); }

BParameterWriteServices& parameterWriteServices(BEngine& engine) noexcept
{
    static BParameterWriteServices defaults;
    BParameterWriteServices* installed = engine.installedParameterWriteServices();
    return installed ? *installed : defaults;
}

bool groupHasUnstreamableSample(const BProgram& program, int32_t groupIndex) noexcept
{
    if (!program.group(groupIndex))
        return false;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (!zone || zone->groupIndex != groupIndex || !zone->sample)
            continue;
        std::string extension;
        try {
            extension = zone->sample->path.extensionUpper();
        } catch (...) {
            return true;
        }
        if (extension != "WAV" && extension != "AIF" && extension != "AIFF" && extension != "QCW")
            return true;
    }
    return false;
}

bool BEngine::groupHasUnstreamableSample(int32_t address, int32_t groupIndex) const noexcept
{
    const BProgram* program = rack().program(address);
    return program && ::groupHasUnstreamableSample(*program, groupIndex);
}

bool BEngine::groupHasStreamBlockedZone(int32_t address, int32_t groupIndex) const noexcept
{
    const BProgram* program = rack().program(address);
    const BGroup* group = program ? program->group(groupIndex) : nullptr;
    if (!group || !group->selectedForEdit)
        return false;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BZone* zone = program->zone(z);
        if (zone && zone->groupIndex == groupIndex && zone->streamBlocked)
            return true;
    }
    return false;
}
