/*
 * Brings what is derived from an instrument back in line after its zones, channel counts, scripts
 * or latencies change. A refresh turns an index into instrument addresses, sends each instrument
 * through the engine's refresh services, and refreshes the script slots once all of them are done.
 * Beside that stand the slot mutes and solos, the spreading of latency to sends and buses, the
 * adapting of surround panners and the restart of the multi scripts. Panner blocks change inside
 * synchronous engine jobs, whereas the multi scripts restart under the engine lock.
 */
#include "engine/model/instrument_refresh.h"

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/patchio/system_scripts.h"

#include <algorithm>
#include <string>
#include <vector>

BInstrumentRefreshServices& defaultRefreshServices() noexcept
{
    // Built on the first call, once even when threads race for it, and kept until the process
    // ends, so callers may hold on to the reference.
    static BInstrumentRefreshServices services;
    return services;
}

void BInstrumentRefreshServices::rebuildGroupZoneLists(BProgram& program) { program.buildZonesByGroupIndex(); }

void BInstrumentRefreshServices::repairMorphGroupReferences(BProgram& program)
{
    // An instrument in the rack analyses the samples of a layer whose zones
    // changed; one outside it only records them.
    BEngine* engine = program.engine();
    // The address alone is not enough: the rack must hold this very object there. Otherwise the
    // check by address would work on another instrument, or on none.
    if (engine && program.address >= 0 && engine->rack().program(program.address) == &program) {
        engine->checkMorphLayers(program.address);
        return;
    }
    program.checkMorphLayerMembers();
    program.dropLostMorphLayerReferences();
}

void BInstrumentRefreshServices::rebuildMorphData(BProgram& program) { program.rebuildMorphMaps(); }

void BInstrumentRefreshServices::rebuildKeyStateTable(BProgram& program) { program.markMappedKeys(); }

void BInstrumentRefreshServices::queueFollowUpCallback(BEngine& engine, int32_t address, int32_t slot, uint32_t)
{
    const BProgram* program = engine.rack().program(address);
    // A missing instrument, a slot out of range and a slot without a processor all end as null
    // here, so the one test below drops the event. The range is tested before the slot indexes the
    // array.
    const ScriptProcessor* processor = program && slot >= 0 && slot < BProgram::kScriptSlots
                                           ? program->scriptProcessors[slot]
                                           : nullptr;
    if (processor && processor->hasPersistenceCallback)
        engine.queueScriptSlotEvent(address, slot);
}

void BInstrumentRefreshServices::convertLegacySettings(BProgram& program)
{
    if (generateSystemScripts(program, true))
        generateSystemScripts(program, false);
}

// ---------------------------------------------------------------------------
// Rack slots: mutes and solos

void BBank::updateSlotMuteStates() noexcept
{
    // Needs a full pass of its own, because a solo in the last slot already mutes the first. A
    // solo flag left on an empty slot does not count; it would otherwise silence the occupied
    // ones.
    bool anySoloed = false;
    for (int32_t i = 0; i < kSlotCount; ++i)
        anySoloed = anySoloed || (slots_[size_t(i)]->kind() != BProgramContainer::kEmpty && solo[i]);
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (slots_[size_t(i)]->kind() == BProgramContainer::kEmpty)
            continue;
        // Solo wins over the slot's own mute. With slot 0 both muted and soloed and slot 1
        // neither, slot 0 sounds and slot 1 is muted.
        effectiveMute[i] = !solo[i] && (mute[i] || anySoloed);
    }
    // Must stay after the loop: a thread that reads the flag with acquire order and sees it set
    // also sees the mutes written above.
    muteChanged.store(true, std::memory_order_release);
}

// Changes the solo flags alone. The effective mutes follow only when updateSlotMuteStates runs
// afterwards.
void BBank::clearOtherSolos(int32_t slot) noexcept
{
    // In a mode other than 0 several slots may stay soloed together.
    if (gPreferences.soloMode != 0)
        return;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (i != slot && slots_[size_t(i)]->kind() != BProgramContainer::kEmpty)
            solo[i] = false;
    }
}

// ---------------------------------------------------------------------------
// Latency

int32_t BEngine::updateLargestLatency() noexcept
{
    largestInstrumentLatency = rack().largestInstrumentLatency();
    return largestInstrumentLatency;
}

void BProgram::updateLatency(bool direct)
{
    if (engine_)
        engine_->updateLargestLatency();

    // Every send effect waits for the slowest path of the instrument less
    // its own delay, so that the sends line up with the dry signal.
    const int32_t total = latency();
    BEffectBase* targets[kSendPositions] = {};
    int32_t compensation[kSendPositions] = {};
    bool anySend = false;
    for (int32_t p = 0; p < kSendPositions; ++p) {
        BEffectBase* effect = sends.effectObject(p);
        // Falls back to the primary, so that a position which has an object but none rendering is
        // not passed over.
        if (!effect && sends.primary[p].object)
            effect = static_cast<BEffectBase*>(sends.primary[p].object);
        if (!effect)
            continue;
        const BParFX* block = sendBlocks.slot(p);
        // A bypassed effect counts as having no delay. With a total of 400 and an own latency of
        // 150 it waits 250, but 400 when bypassed.
        const int32_t own = block && block->bypass ? 0 : effect->latency();
        targets[p] = effect;
        compensation[p] = total - own;
        anySend = true;
    }
    // Everything is computed beforehand, so the job only stores numbers. Capturing the local
    // arrays by reference relies on runSync returning after the job has run. Called directly, the
    // values are stored on the calling thread, so with `direct` the caller must know that the
    // audio thread cannot reach the effects.
    auto apply = [&targets, &compensation]() noexcept {
        for (int32_t p = 0; p < kSendPositions; ++p)
            if (targets[p])
                targets[p]->delayCompensation = compensation[p];
    };
    // Without a send effect there is nothing to hand over: no engine job,
    // which would wait out an audio block, and a load runs this once per bus.
    if (direct || !engine_)
        apply();
    else if (anySend)
        engine_->jobQueue().runSync(apply);

    // All buses are recomputed, not just one that changed, because each wait depends on the
    // largest bus latency. If one bus grows from 100 to 300, a bus of latency 0 into the insert
    // chain must now wait 300.
    for (BInsertBus& bus : buses) {
        bus.updateLatencyDelay();
        bus.compensateLatency();
    }
    insertBus.updateLatencyDelay();
    insertBus.compensateLatency();
}

// ---------------------------------------------------------------------------
// Derived instrument data

std::vector<int32_t> instrumentsInRange(const BBank& rack, int32_t index, bool wholeSlot)
{
    // The index has three readings: below 0 the whole rack, with `wholeSlot` a slot number,
    // otherwise an instrument address. Only addresses that hold an instrument enter the list,
    // which is why refreshInstruments dereferences each without a test. An empty list is a normal
    // result.
    std::vector<int32_t> addresses;
    auto addSlot = [&](int32_t slot) {
        const BProgramContainer* container = rack.slot(slot);
        if (!container || container->kind() == BProgramContainer::kEmpty)
            return;
        // Number 3 in slot 2 becomes address 2 × kPrograms + 3, the form in which the rack looks
        // instruments up.
        for (int16_t number : container->programList)
            if (container->program(number))
                addresses.push_back(slot * BProgramContainer::kPrograms + number);
    };
    if (index < 0) {
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            addSlot(slot);
    } else if (wholeSlot) {
        addSlot(index);
    } else if (rack.program(index)) {
        addresses.push_back(index);
    }
    return addresses;
}

void BEngine::refreshInstruments(int32_t index, bool wholeSlot, bool forceScripts)
{
    BInstrumentRefreshServices& services = refreshServices();
    // Settled before the rebuilds, so the answer describes the instruments as they were on entry.
    // With `forceScripts` the services are not asked.
    const bool scripts = forceScripts || services.anyInstrumentNeeds(*this, index, wholeSlot);
    for (int32_t address : instrumentsInRange(rack(), index, wholeSlot)) {
        BProgram& program = *rack().program(address);
        services.rebuildGroupZoneLists(program);
        services.repairMorphGroupReferences(program);
        services.rebuildMorphData(program);
        services.rebuildKeyZoneMap(program);
        services.rebuildKeyStateTable(program);
    }
    // A negative index covers the whole rack, so it counts as a wide refresh even when `wholeSlot`
    // is false.
    if (scripts)
        refreshScriptSlots(index, index < 0 || wholeSlot);
}

// ---------------------------------------------------------------------------
// Surround panners

namespace {

// An empty position has no block and counts as no panner, so after a true answer callers may read
// the panner's fields without a null test.
bool isPanner(const BParFX* block) noexcept { return block && block->type == BParFX::kSurroundPanner; }

// Whether a panner block of `blocks` is set for another count than `channels`.
bool pannerDiffers(const BEffectSlotArray& blocks, int32_t channels) noexcept
{
    for (int32_t p = 0; p < BInsertBus::kEffectPositions; ++p) {
        const BParFX* block = blocks.slot(p);
        if (isPanner(block) && block->surroundPanner.inputChannelCount != channels)
            return true;
    }
    return false;
}

void setPannerCounts(const BEffectSlotArray& blocks, int32_t channels) noexcept
{
    for (int32_t p = 0; p < BInsertBus::kEffectPositions; ++p) {
        BParFX* block = blocks.slot(p);
        // A panner that already has the right count is skipped, so its sources are not placed
        // again and it is not marked as changed.
        if (isPanner(block) && block->surroundPanner.inputChannelCount != channels) {
            block->surroundPanner.inputChannelCount = channels;
            block->surroundPanner.placeSourcesFor(channels);
            block->surroundPanner.changed = 1;
        }
    }
}

// Either of two mismatches is enough: a runtime object that refuses the group's channel count, or
// a panner block set for another one. A 6-channel group whose panner is set for 2 needs adapting
// even if the object accepts 6.
bool groupNeedsAdapting(const BGroup& group) noexcept
{
    for (int32_t p = 0; p < BGroup::kInsertEffects; ++p) {
        const BParFX* block = group.insertEffects.slot(p);
        const BSoundObjSlot& slot = group.effectObjects[p];
        if (slot.object && !static_cast<const BEffectBase*>(slot.object)->acceptsChannelCount(group.channelCount))
            return true;
        if (isPanner(block) && block->surroundPanner.inputChannelCount != group.channelCount)
            return true;
    }
    return false;
}

} // namespace

void BEngine::refreshChannelDependentEffects(int32_t address, int32_t group)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    const int32_t first = group >= 0 ? group : 0;
    // Held to the last group, so an index past the end gives an empty range: group 9 of 4 makes
    // first 9 and last 3, and the loop does not run.
    const int32_t last = group >= 0 ? std::min(group, program->groupCount() - 1) : program->groupCount() - 1;

    int32_t reference = 0;
    std::vector<BGroup*> groups;
    for (int32_t g = first; g <= last; ++g) {
        BGroup* candidate = program->group(g);
        if (!candidate)
            continue;
        // The first group in range with a positive count sets the width for the buses and the
        // insert chain: counts of 0, 2 and 6 give 2. Each group's own panners still follow that
        // group's count.
        if (reference == 0 && candidate->channelCount > 0)
            reference = candidate->channelCount;
        if (groupNeedsAdapting(*candidate))
            groups.push_back(candidate);
    }
    std::vector<BInsertBus*> buses;
    for (BInsertBus& bus : program->buses)
        if (pannerDiffers(bus.effectBlocks, reference))
            buses.push_back(&bus);
    const bool ownBus = pannerDiffers(program->insertBus.effectBlocks, reference);

    if (!groups.empty()) {
        // One job covers all collected groups, so the audio thread is interrupted once. The
        // objects are synchronised after it, on the calling thread, when the blocks already hold
        // their new counts.
        jobQueue().runSync([&groups]() noexcept {
            for (BGroup* g : groups)
                for (int32_t p = 0; p < BGroup::kInsertEffects; ++p) {
                    BParFX* block = g->insertEffects.slot(p);
                    if (isPanner(block)) {
                        block->surroundPanner.inputChannelCount = g->channelCount;
                        block->surroundPanner.placeSourcesFor(g->channelCount);
                        block->surroundPanner.changed = 1;
                    }
                }
        });
        for (BGroup* g : groups)
            g->syncModulatorObjects(true, true, false, false);
    }
    if (!buses.empty()) {
        jobQueue().runSync([&buses, reference]() noexcept {
            for (BInsertBus* bus : buses)
                setPannerCounts(bus->effectBlocks, reference);
        });
        // Kept out of the job above: with `direct` and `audioHeld` both false, the synchronisation
        // uses engine jobs of its own to activate objects, and it belongs on the control thread.
        for (BInsertBus* bus : buses)
            bus->syncEffectObjects(false, false, true, -1, true);
    }
    if (ownBus) {
        jobQueue().runSync(
            [program, reference]() noexcept { setPannerCounts(program->insertBus.effectBlocks, reference); });
        program->syncInsertEffectObjects(false, false, true, -1, true);
        // Buses routed to an output strip also wait for the insert chain's latency, so a change in
        // that chain affects their rings too.
        program->updateLatency();
    }
}

// ---------------------------------------------------------------------------
// Multi scripts

void BEngine::reinitialiseMultiScripts()
{
    // restartMultiScripts calls this with its own lock still held, so the engine lock has to nest.
    EngineLock lock(*this, -1);
    BBank& bank = rack();
    BInstrumentRefreshServices& services = refreshServices();

    const uint32_t events = services.takeMultiScriptEvents(*this);
    for (int32_t j = 0; j < BBank::kScriptSlots; ++j) {
        // Bit j stands for slot j: a mask of 5 marks slots 0 and 2. Slots already waiting for
        // their init keep that mark.
        if (events & (1u << j)) {
            bank.multiScriptStates[j].pendingInit = true;
            bank.multiScriptStates[j].changed = true;
        }
    }

    // Every note of the rack went through the multi scripts, which may have
    // moved or held it back. A slot that starts afresh knows none of them,
    // so their note-offs may never find them again: the notes end now, as an
    // instrument's do when its own scripts are applied, and their keys go
    // dark.
    bool restarts = false;
    for (int32_t j = 0; j < BBank::kScriptSlots; ++j)
        restarts = restarts || (bank.multiScripts[j] && bank.multiScriptStates[j].pendingInit);
    if (restarts)
        if (BVoiceControl* voices = voices_.load())
            voices->killAllVoices(-1);

    for (int32_t j = 0; j < BBank::kScriptSlots; ++j) {
        BBank::MultiScriptState& state = bank.multiScriptStates[j];
        ScriptProcessor* processor = bank.multiScripts[j].get();
        if (!processor)
            continue;
        // The values must be collected before the reset below, while the old script still runs. A
        // slot whose `changed` is false keeps the saved values it came with.
        if (state.pendingInit && state.changed) {
            std::vector<std::string> values;
            processor->collectPersistentValues(values);
            state.savedValues.clear();
            for (const std::string& value : values)
                state.savedValues.emplace_back(value.c_str());
        }
        const BString& source = bank.multiScriptSlots[j].sourceText;
        // A slot without source text is reset even when no init is pending, so a removed script
        // leaves nothing behind. Setting `changed` only now, after the collecting test, makes the
        // next restart take the running values again.
        if (source.length() == 0 || state.pendingInit) {
            state.changed = true;
            processor->reset();
            services.dropPendingScriptValues(*this, -1, j);
        }
    }

    // Compiling starts only after every slot has been through the reset pass, and the init
    // callbacks wait for all compiling to end. No init callback therefore runs while a later slot
    // still awaits its reset. Disabled slots and those without text are not compiled.
    for (int32_t j = 0; j < BBank::kScriptSlots; ++j) {
        const BBank::MultiScriptState& state = bank.multiScriptStates[j];
        ScriptProcessor* processor = bank.multiScripts[j].get();
        const BString& source = bank.multiScriptSlots[j].sourceText;
        if (processor && state.pendingInit && source.length() > 0 && !state.disabled)
            processor->CompileScript(source.text(), false, true);
    }

    for (int32_t j = 0; j < BBank::kScriptSlots; ++j) {
        BBank::MultiScriptState& state = bank.multiScriptStates[j];
        ScriptProcessor* processor = bank.multiScripts[j].get();
        // A slot that is not restarting keeps running untouched; only its leftover saved values
        // are dropped, so that a later init cannot pick them up.
        if (!state.pendingInit) {
            state.savedValues.clear();
            continue;
        }
        if (processor) {
            // The init callback takes the values when it ends, once the
            // script has marked its persistent variables.
            processor->pendingPersistentValues.assign(state.savedValues.begin(), state.savedValues.end());
            state.savedValues.clear();
            processor->executeCallback(5, BScriptEvent{});
        }
        // Cleared even without a processor, so the mark does not carry over to a script loaded
        // into the slot later.
        state.pendingInit = false;
    }
}

void BEngine::restartMultiScripts(int32_t readSlot)
{
    EngineLock lock(*this, -1);
    BBank& bank = rack();
    for (int32_t j = 0; j < BBank::kScriptSlots; ++j) {
        BBank::MultiScriptState& state = bank.multiScriptStates[j];
        // Every slot restarts, whichever was read. A `readSlot` that matches no slot, such as -1,
        // makes all of them carry over their running values.
        state.pendingInit = true;
        // The running values are taken before the reset, but not from a
        // slot whose old script a new one replaced.
        state.changed = j != readSlot;
        // The variables stored with the new script stand in for running ones. Because `changed` is
        // false here, the collecting step does not overwrite them before the init callback takes
        // them.
        if (j == readSlot)
            state.savedValues = bank.multiScriptSlots[j].storedVariables;
    }
    reinitialiseMultiScripts();
}
