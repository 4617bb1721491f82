#include "engine/modulation/tempo_sync.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/slot_occupancy.h"

#include <cmath>

namespace {

bool runsInNoteUnits(const BParInternalMod& block) noexcept
{
    switch (block.type) {
    case BParInternalMod::kLFO:
        return block.lfo.noteValueFrequency.synced || block.lfo.noteValueDelay.synced;
    case BParInternalMod::kStepModulator:
        return block.stepModulator.noteValueFrequency.synced;
    case BParInternalMod::kEnvelope: {
        const BParEnv& env = block.envelope;
        switch (env.type) {
        case BParEnv::kAHDSR:
            return env.ahdsr.noteValueAttack.synced || env.ahdsr.noteValueHold.synced
                || env.ahdsr.noteValueDecay.synced || env.ahdsr.noteValueRelease.synced;
        case BParEnv::kFlexible:
            return env.flexible.noteValueGrid.synced;
        case BParEnv::kDBD:
            return env.dbd.noteValueDecay1.synced || env.dbd.noteValueDecay2.synced;
        default:
            return false;
        }
    }
    case BParInternalMod::kGlide:
        return block.glide.noteValueTime.synced;
    default:
        return false;
    }
}

} // namespace

bool hasTempoSyncedModulator(
    const BParameterArray<BParInternalMod, 16>& modulators, bool groupTempoSynced) noexcept
{
    for (int i = 0; i < 16; ++i) {
        if (modulatorSlotActive(modulators, i) && runsInNoteUnits(*modulators.slot(i)))
            return true;
    }
    return groupTempoSynced;
}

bool hasTempoSyncedModulator(const BGroup& group) noexcept
{
    return hasTempoSyncedModulator(group.internalModulators, group.sourceMode.noteValue_speed.synced);
}

bool hasTempoSyncedEffect(const BParameterArray<BParFX, 8>& effects) noexcept
{
    for (int i = 0; i < 8; ++i) {
        const BParFX* fx = effects.slot(i);
        if (!fx)
            continue;
        const BNoteValue* note = nullptr;
        switch (fx->type) {
        case BParFX::kPhaser:
            note = &fx->phaser.noteValueSpeed;
            break;
        case BParFX::kFlanger:
            note = &fx->flanger.noteValueSpeed;
            break;
        case BParFX::kChorus:
            note = &fx->chorus.noteValueSpeed;
            break;
        case BParFX::kDelay:
            note = &fx->delay.noteValueTime;
            break;
        default:
            break;
        }
        if (note && note->synced)
            return true;
    }
    return false;
}

bool BProgram::hasTempoSyncedContent(bool withGroups) const noexcept
{
    if (withGroups && groups && !groups->empty()) {
        for (const BGroup* group : *groups)
            if (group && hasTempoSyncedModulator(*group))
                return true;
    }
    return hasTempoSyncedEffect(insertBus.effectBlocks) || hasTempoSyncedEffect(sendBlocks);
}

bool BProgram::resyncTempoSyncedModulators(float tempo)
{
    if (!(std::fabs(tempo - syncedTempo) > 0.001f))
        return false;
    syncedTempo = tempo;
    if (hasTempoSyncedContent(true) && groups) {
        for (BGroup* group : *groups)
            if (group && hasTempoSyncedModulator(*group))
                group->syncModulatorObjects(true, true, false, false);
    }
    if (hasTempoSyncedContent(false)) {
        syncInsertEffectObjects(false, false, true, -1, true);
        syncFxSlotObjects(false, false, true, -1);
    }
    return true;
}

void BEngine::updateTempoSyncMark() noexcept
{
    bool synced = false;
    for (int32_t s = 0; s < BBank::kSlotCount && !synced; ++s) {
        const BProgramContainer* slot = rack().slot(s);
        if (!slot)
            continue;
        for (int16_t number : slot->programList)
            if (const BProgram* p = slot->program(number); p && p->hasTempoSyncedContent(true)) {
                synced = true;
                break;
            }
    }
    tempoSyncMark.store(synced, std::memory_order_release);
}
