/*
 * Answers whether modulators, effects and whole programs depend on the tempo, and rebuilds those
 * that do. Small tests on single blocks feed tests on rows, groups and programs, and both rebuild
 * paths rely on them. A program rebuilds when it is handed a changed tempo, or when the engine
 * finds its request flag set and walks the rack's programs and output strips. The engine also
 * stores a summary of the programs' answers in an atomic mark.
 */
#include "engine/modulation/tempo_sync.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/parameters/slot_occupancy.h"

#include <cmath>

namespace {

bool runsInNoteUnits(const BParInternalMod& block) noexcept
{
    // Only the settings that belong to the block's current type are read, so a synced flag left in
    // another kind's settings does not count.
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
        // The activity test must come first, because the slot pointer is dereferenced without a
        // null check of its own.
        if (modulatorSlotActive(modulators, i) && runsInNoteUnits(*modulators.slot(i)))
            return true;
    }
    return groupTempoSynced;
}

bool hasTempoSyncedModulator(const BGroup& group) noexcept
{
    return hasTempoSyncedModulator(group.internalModulators, group.sourceMode.noteValue_speed.synced);
}

bool isTempoSyncedEffect(const BParFX& block) noexcept
{
    switch (block.type) {
    case BParFX::kPhaser:
        return block.phaser.noteValueSpeed.synced;
    case BParFX::kFlanger:
        return block.flanger.noteValueSpeed.synced;
    case BParFX::kChorus:
        return block.chorus.noteValueSpeed.synced;
    case BParFX::kDelay:
        return block.delay.noteValueTime.synced;
    default:
        return false;
    }
}

bool hasTempoSyncedEffect(const BParameterArray<BParFX, 8>& effects) noexcept
{
    for (int i = 0; i < 8; ++i)
        if (const BParFX* fx = effects.slot(i); fx && isTempoSyncedEffect(*fx))
            return true;
    return false;
}

bool BProgram::hasTempoSyncedContent(bool withGroups) const noexcept
{
    // Passing false leaves just the insert and send rows, which suits the resync, where groups
    // have already been handled one by one.
    if (withGroups && groups && !groups->empty()) {
        for (const BGroup* group : *groups)
            if (group && hasTempoSyncedModulator(*group))
                return true;
    }
    return hasTempoSyncedEffect(insertBus.effectBlocks) || hasTempoSyncedEffect(sendBlocks);
}

bool BProgram::resyncTempoSyncedModulators(float tempo)
{
    // The comparison is with the last accepted tempo, so tiny drifts add up until they count: from
    // 120, 120.0005 is ignored and 120.01 goes through. The negated form also turns away a NaN
    // tempo, which would otherwise be stored.
    if (!(std::fabs(tempo - syncedTempo) > 0.001f))
        return false;
    syncedTempo = tempo;
    resyncTempoDependentObjects();
    return true;
}

void BProgram::resyncTempoDependentObjects()
{
    if (!engine_)
        return;
    BEngine& engine = *engine_;
    BParameterWriteServices& services = parameterWriteServices(engine);
    // Groups go the editing path (per-voice memory, object lock, engine
    // jobs); the chains below go through engine jobs.
    if (groups)
        for (BGroup* group : *groups)
            if (group && hasTempoSyncedModulator(*group))
                services.syncGroup(engine, *group, true, false, false, true);

    // Groups are already done here, so the early return below skips effect chains only. One synced
    // effect in a bus, insert or send row is enough to go on to all three kinds of chain.
    bool busSynced = false;
    for (const BInsertBus& bus : buses)
        busSynced = busSynced || hasTempoSyncedEffect(bus.effectBlocks);
    if (!busSynced && !hasTempoSyncedContent(false))
        return;
    services.syncInsertChain(engine, *this, false, false, false, -1, true);
    collectGroupTargetBits();
    // Bit b stands for bus b: with busBits at 5, buses 0 and 2 are synced and the others are left
    // alone.
    for (int32_t b = 0; b < kBuses; ++b)
        if (busBits & (1 << b))
            services.syncBus(engine, *this, b, false, false, false, -1, true);
    services.syncSendSlots(engine, *this, false, false, false, -1);
}

bool BEngine::runPendingTempoResync()
{
    // Reading and clearing in one atomic step means a request raised during the walk stays set for
    // the next call.
    if (!tempoResyncRequest_.exchange(false, std::memory_order_acq_rel))
        return false;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack().slot(s);
        if (!slot)
            continue;
        // This calls the rebuild directly, so the tempo threshold does not apply and syncedTempo
        // stays as it was.
        for (int16_t number : slot->programList)
            if (BProgram* program = slot->program(number))
                program->resyncTempoDependentObjects();
    }
    // One strip in use with such an effect rebuilds the effects of all.
    for (const BOutputConfiguration::OutputPartition& strip : rack().outputs.strips) {
        if (strip.numChannels <= 0)
            continue;
        bool synced = false;
        for (const BParFX& block : strip.effects)
            synced = synced || isTempoSyncedEffect(block);
        if (synced) {
            rack().syncOutputEffectObjects(false, false, false, -1, -1, true);
            break;
        }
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
        // The break leaves only this inner loop; the outer loop's condition on synced ends the
        // slot walk.
        for (int16_t number : slot->programList)
            if (const BProgram* p = slot->program(number); p && p->hasTempoSyncedContent(true)) {
                synced = true;
                break;
            }
    }
    tempoSyncMark.store(synced, std::memory_order_release);
}
