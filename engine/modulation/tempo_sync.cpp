#include "engine/modulation/tempo_sync.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/slot_occupancy.h"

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
