// The group's modulator, source-mode and insert-effect synchronisation and
// the audio thread's voice re-binding that goes with it.

#include "engine/effects/effect_dyx.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/spin_counter.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/modulator_factory.h"
#include "engine/modulation/modulator_legacy.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of a free-running modulator's shared state; its last word is cleared.
constexpr uint32_t kSharedBlockBytes = 4104;
// Destinations whose new targets start with their own intensity.
constexpr struct {
    int32_t destination;
    float intensity;
} kDefaultIntensities[] = { { 6, 1.0f / 6.0f }, { 18, 0.05f }, { 19, 0.1f } };

// The external sources whose signal swings both ways.
constexpr int32_t kPitchBend = 1, kKeyPosition = 6, kRandomBipolar = 12;

// Keeps the loops over a block's targets within 0 .. kMaxTargets whatever count the block holds:
// -1 gives 0, kMaxTargets + 5 gives kMaxTargets.
int32_t targetCountOf(const BParModBase& block) noexcept
{
    return std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
}

// The external block decides when there is one; otherwise the internal one is dereferenced, so the
// two may not both be null. The answer only selects the default formula of a target.
bool isBipolar(const BParInternalMod* internal, const BParExternalMod* external) noexcept
{
    if (external) {
        if (external->sourceType == BParExternalMod::kZoneEnvelope)
            return true;
        return external->sourceType == BParExternalMod::kExternalSource
            && (external->source == kPitchBend || external->source == kKeyPosition
                || external->source == kRandomBipolar);
    }
    return isBipolarModulator(*internal);
}

// The cast is unchecked and holds for the slots of modulatorObjects alone. An empty slot gives
// null, so callers test slot.object before they dereference.
BContMod* modulatorIn(const BSoundObjSlot& slot) noexcept
{
    return static_cast<BContMod*>(slot.object);
}

} // namespace

// Tells the rebuild whether it must end with a synchronous job or may leave a request for later.
// It changes nothing; slots without an object or with a block not in use are passed over, unless
// `force` has already answered.
bool BGroup::modulatorsNeedSync(const uint8_t (&changed)[kModulators], bool force) const noexcept
{
    if (force)
        return true;
    for (int32_t i = 0; i < kModulators; ++i) {
        const BSoundObjSlot& slot = modulatorObjects[i];
        if (!slot.object)
            continue;
        const BContMod& mod = *modulatorIn(slot);
        if (i < kInternalModulators) {
            const BParInternalMod* block = internalModulators.slot(i);
            if (!internalModInUse(block))
                continue;
            // A shared output must be set exactly while the modulator can run free and does not
            // retrigger. If retrigger has just been switched on, the pointer is still set while
            // `shared` is false, so a sync is due before the rebuild frees that memory.
            const bool shared = mod.canRunFree() && !block->retrigger;
            if ((mod.sharedOutput != nullptr) != shared)
                return true;
        } else {
            const BParExternalMod* block = externalModulators.slot(i - kInternalModulators);
            if (!externalModInUse(block))
                continue;
        }
        // `changed` marks a block the object could not take directly; a slot that is not live
        // still has to be switched on.
        if (changed[i] || !slot.live)
            return true;
    }
    return false;
}

// Last step of a rebuild, run in a job between two blocks or directly by the caller. Blocks,
// shared outputs and live flags are settled first, so that the ordering and the voice rebinding at
// the end work on the final state.
void BGroup::applyModulatorSync(const uint8_t (&changed)[kModulators], bool rebind) noexcept
{
    // A group without an engine uses the default services and has no voices to rebind.
    BModulatorServices& services = engine_ ? engine_->modulatorServices() : defaultModulatorServices();
    for (int32_t i = 0; i < kInternalModulators; ++i) {
        BSoundObjSlot& slot = modulatorObjects[i];
        const BParInternalMod* block = internalModulators.slot(i);
        if (!slot.object || !internalModInUse(block))
            continue;
        BContMod& mod = *modulatorIn(slot);
        if (changed[i]) {
            services.applyParameterBlock(mod, *block, true);
            rebind = true;
        }
        // Refreshed for unmarked slots too, since retrigger can change without a mark in
        // `changed`. Where the shared block has no memory, data() is null and the output stays
        // null with it.
        const bool shared = mod.canRunFree() && !block->retrigger;
        mod.sharedOutput = shared ? mod.sharedBlock.data() : nullptr;
    }
    for (int32_t k = 0; k < kExternalModulators; ++k) {
        BSoundObjSlot& slot = modulatorObjects[kInternalModulators + k];
        const BParExternalMod* block = externalModulators.slot(k);
        if (!slot.object || !externalModInUse(block))
            continue;
        if (changed[kInternalModulators + k]) {
            services.applyParameterBlock(*modulatorIn(slot), *block, false);
            rebind = true;
        }
    }
    // Slots that the rebuild switched off to replace an object or its formulas come back here; a
    // slot left empty is marked off.
    for (BSoundObjSlot& slot : modulatorObjects)
        slot.live = slot.object != nullptr;
    sourceModeObject.live = sourceModeObject.object != nullptr;
    for (BSoundObjSlot& slot : effectObjects)
        slot.live = slot.object != nullptr;
    // `rebind` governs only the ordering. The voices are rebound on every call, provided there is
    // an engine with a binding.
    if (rebind)
        services.orderGroupModulators(*this);
    if (engine_)
        if (BVoiceBinding* binding = engine_->voiceBinding())
            binding->rebindGroupVoices(*this);
}

// Moves the effect objects into the order of effectReorder, where entry i names the old slot that
// goes to slot i. An order starting 2, 0 puts the object of slot 2 into slot 0 and that of slot 0
// into slot 1. No object is created or reset.
void BGroup::reorderEffects() noexcept
{
    // The whole order is checked before any slot is touched. A repeated index would take from a
    // slot already emptied and lose the object of the index left out.
    bool seen[kInsertEffects] = {};
    for (int16_t from : effectReorder) {
        if (from < 0 || from >= kInsertEffects || seen[from])
            return;
        seen[from] = true;
    }
    // All objects are moved out first; moving from slot to slot would overwrite objects not yet
    // placed.
    BSoundObjSlot before[kInsertEffects];
    for (int32_t i = 0; i < kInsertEffects; ++i)
        before[i] = std::move(effectObjects[i]);
    for (int32_t i = 0; i < kInsertEffects; ++i)
        effectObjects[i] = std::move(before[effectReorder[i]]);
    // The voices get the same permutation, so their effects keep matching the group's slots.
    BVoiceBinding* binding = engine_ ? engine_->voiceBinding() : nullptr;
    if (binding)
        binding->permuteVoiceEffects(*this, effectReorder);

    // The modulator blocks are applied again only after slots and voices have the new order; slots
    // that are not live are left out.
    BModulatorServices& services = engine_ ? engine_->modulatorServices() : defaultModulatorServices();
    for (int32_t i = 0; i < kModulators; ++i) {
        const BSoundObjSlot& slot = modulatorObjects[i];
        if (!slot.live || !slot.object)
            continue;
        if (i < kInternalModulators) {
            if (const BParInternalMod* block = internalModulators.slot(i); internalModInUse(block))
                services.applyParameterBlock(*modulatorIn(slot), *block, true);
        } else if (const BParExternalMod* block = externalModulators.slot(i - kInternalModulators);
                   externalModInUse(block)) {
            services.applyParameterBlock(*modulatorIn(slot), *block, false);
        }
    }
}

// Brings the modulator, source-mode and effect objects into line with the group's blocks: find the
// wanted classes, switch off and release what differs, create replacements, load the blocks, then
// activate. A replaced object is always taken from the voices before its slot is released. Without
// an engine nothing happens.
void BGroup::rebuildModulatorObjects(bool updateMemory, bool useObjectLock, bool keepTargets, bool direct)
{
    if (!engine_)
        return;
    BEngine& engine = *engine_;
    BModulatorServices& mods = engine.modulatorServices();
    BEffectServices& effects = engine.effectServices();
    // The lock is taken only if asked for, and not for a direct call or one that keeps the
    // targets. Only a call that holds it may end with the deferred request below.
    const bool lockHeld = useObjectLock && !direct && !keepTargets;
    BSpinCounterGuard guard(engine.objectLock, lockHeld);

    // Changes the audio thread could see are made here with `direct`, else
    // by a job that runs between two blocks.
    auto publish = [&engine, direct](auto&& body) {
        // The bodies capture locals by reference, so this relies on runSync returning only after
        // the body has run.
        if (direct)
            body();
        else
            engine.jobQueue().runSync(body);
    };
    auto rebindVoices = [](BGroup& group) noexcept {
        if (BVoiceBinding* binding = group.engine_->voiceBinding())
            binding->rebindGroupVoices(group);
    };

    // With a reorder pending, this call does nothing else: no classes are compared and no blocks
    // loaded. The flag is cleared even if reorderEffects refuses the order.
    if (pendingRebuild) {
        publish([this]() noexcept { reorderEffects(); });
        pendingRebuild = false;
        return;
    }

    // A filter of type 91 is the G-EQ; a group starts it from its defaults.
    for (int32_t k = 0; k < kInsertEffects; ++k)
        if (BParFX* block = insertEffects.slot(k);
            block && block->type == BParFX::kFilter && block->filter.type == 91) {
            // Converted before the wanted classes are worked out, so the comparison below already
            // asks for the class of the new type.
            block->type = BParFX::kSSLGEQ;
            block->sslGEQ = BParFXSSLGEQ {};
        }

    int32_t wanted[kModulators];
    int32_t wantedTargets[kModulators];
    for (int32_t i = 0; i < kModulators; ++i) {
        const BParModBase* block = nullptr;
        if (i < kInternalModulators) {
            const BParInternalMod* internal = internalModulators.slot(i);
            wanted[i] = wantedInternalModClassId(internal);
            block = internal;
        } else {
            const BParExternalMod* external = externalModulators.slot(i - kInternalModulators);
            wanted[i] = wantedExternalModClassId(external);
            block = external;
        }
        // An unused modulator wants 0 targets, a used one at least 1, so a stored count of 0 still
        // gives an object with one target. The dereference relies on a null block having the class
        // kNoClassId.
        wantedTargets[i] = wanted[i] == kNoClassId ? 0 : std::max(1, targetCountOf(*block));
    }
    const int32_t wantedSource = wantedSourceModeClassId(sourceMode);
    int32_t wantedEffect[kInsertEffects];
    for (int32_t k = 0; k < kInsertEffects; ++k)
        wantedEffect[k] = wantedEffectClassId(insertEffects.slot(k));

    // An empty slot counts as kNoClassId with 0 targets, which equals what an unused block wants.
    // A new target count alone, say 3 instead of 2, also replaces the object.
    auto modulatorDiffers = [&](int32_t i) {
        const BSoundObjSlot& slot = modulatorObjects[i];
        const int32_t have = slot.object ? slot.object->classId : kNoClassId;
        const int32_t haveTargets = slot.object ? modulatorIn(slot)->targetCount() : 0;
        return have != wanted[i] || haveTargets != wantedTargets[i];
    };
    // An effect of the right class is still replaced if it does not accept the group's present
    // channel count.
    auto effectDiffers = [&](int32_t k) {
        const BSoundObjSlot& slot = effectObjects[k];
        const int32_t have = slot.object ? slot.object->classId : kNoClassId;
        return have != wantedEffect[k]
            || (slot.object && !static_cast<BEffectBase*>(slot.object)->acceptsChannelCount(channelCount));
    };

    bool rebuild = (sourceModeObject.object ? sourceModeObject.object->classId : kNoClassId) != wantedSource;
    for (int32_t i = 0; i < kModulators && !rebuild; ++i)
        rebuild = modulatorDiffers(i);
    for (int32_t k = 0; k < kInsertEffects && !rebuild; ++k)
        rebuild = effectDiffers(k);

    // Set for modulators whose block must wait for the activation; applyModulatorSync applies
    // those.
    uint8_t rebuildMask[kModulators] = {};
    bool anyChanged = false;

    if (rebuild) {
        // Switches a slot off and rebinds the voices in one step. The object itself stays in the
        // slot until the release calls below, which must therefore come after every retirement.
        auto retire = [&](BSoundObjSlot& slot, bool modulator) {
            publish([this, &slot, &mods, modulator, rebindVoices]() noexcept {
                slot.live = false;
                if (modulator)
                    mods.orderGroupModulators(*this);
                rebindVoices(*this);
            });
        };
        for (int32_t i = 0; i < kModulators; ++i)
            if (modulatorObjects[i].object && modulatorDiffers(i))
                retire(modulatorObjects[i], true);
        if (sourceModeObject.live && sourceModeObject.object
            && sourceModeObject.object->classId != wantedSource)
            retire(sourceModeObject, false);
        for (int32_t k = 0; k < kInsertEffects; ++k)
            if (effectObjects[k].live && effectObjects[k].object && effectDiffers(k))
                retire(effectObjects[k], false);

        // Called for live slots as well; the creation loops below treat a slot that is still live
        // and has an object as kept.
        for (BSoundObjSlot& slot : modulatorObjects)
            slot.release();
        sourceModeObject.release();
        for (BSoundObjSlot& slot : effectObjects)
            slot.release();

        // Modulators run at one thirty-second of the sample rate: 48000 Hz gives 1500.
        const float modulatorRate = engine.sampleRate / 32.0f;
        for (int32_t i = 0; i < kModulators; ++i) {
            BSoundObjSlot& slot = modulatorObjects[i];
            if (wanted[i] == kNoClassId || (slot.live && slot.object))
                continue;
            // A failed creation does not stop the rebuild; the later loops pass over a slot
            // without an object.
            if (!createModulatorObject(slot, wanted[i], wantedTargets[i]))
                continue;
            BContMod& mod = *modulatorIn(slot);
            const bool internal = i < kInternalModulators;
            BParModBase& block = internal
                ? static_cast<BParModBase&>(*internalModulators.slot(i))
                : static_cast<BParModBase&>(*externalModulators.slot(i - kInternalModulators));
            // A new object has no formulas yet, so the block loop below must set them. Targets
            // beyond the current count are marked too, but that loop clears the mark only within
            // the count.
            for (BModTarget& target : block.targets)
                target.formulaRequest = true;
            // One engine-wide counter serves modulators, source modes and effects: after 7, the
            // next object gets 8.
            mod.ownerIndex = ++engine.objectCounter;
            mods.applyParameterBlock(mod, block, internal);
            // The next rebuild compares this id with the wanted class; with another value here the
            // object would be replaced every time.
            mod.classId = wanted[i];
            mod.setSampleRate(modulatorRate);
            mod.slotIndex = i;
            if (!internal) {
                const auto& external = static_cast<const BParExternalMod&>(block);
                if (external.sourceType == BParExternalMod::kExternalSource) {
                    auto& source = static_cast<BExtMod&>(mod);
                    source.setSource(external.source, external.ccNumber);
                    if (external.source == BParExternalMod::kMidiController)
                        source.setModuleDefault(external.initialValue);
                }
            }
        }

        if (wantedSource != kNoClassId && !(sourceModeObject.live && sourceModeObject.object)
            && mods.createSourceMode(sourceModeObject, wantedSource)) {
            sourceModeObject.object->ownerIndex = ++engine.objectCounter;
            // The source mode and the effects get the full sample rate, not the reduced one of the
            // modulators.
            sourceModeObject.object->setSampleRate(engine.sampleRate);
            sourceModeObject.object->classId = wantedSource;
        }

        for (int32_t k = 0; k < kInsertEffects; ++k) {
            BSoundObjSlot& slot = effectObjects[k];
            if (wantedEffect[k] == kNoClassId || (slot.live && slot.object))
                continue;
            if (!effects.createEffect(slot, wantedEffect[k], BEffectOwner::group, channelCount))
                continue;
            slot.object->ownerIndex = ++engine.objectCounter;
            slot.object->classId = wantedEffect[k];
            slot.object->setSampleRate(engine.sampleRate);
            // The cast gives null for effects of other classes, which do not get the engine's FFT
            // workspace.
            if (auto* morph = dynamic_cast<BEffectDYXBase*>(slot.object))
                morph->fftWorkspace = engine.fftWorkspace;
        }
    }

    // The blocks go into the objects, rebuilt or not.
    for (int32_t i = 0; i < kModulators; ++i) {
        BSoundObjSlot& slot = modulatorObjects[i];
        // Also guards the block pointers below: a wanted class means that the block exists.
        if (!slot.object || wanted[i] == kNoClassId)
            continue;
        BContMod& mod = *modulatorIn(slot);
        const bool internal = i < kInternalModulators;
        BParInternalMod* internalBlock = internal ? internalModulators.slot(i) : nullptr;
        BParExternalMod* externalBlock
            = internal ? nullptr : externalModulators.slot(i - kInternalModulators);
        BParModBase& block = internal ? static_cast<BParModBase&>(*internalBlock) : *externalBlock;
        const bool bipolar = isBipolar(internalBlock, externalBlock);
        const int32_t count = targetCountOf(block);

        bool formulaWanted = false;
        for (int32_t t = 0; t < count; ++t) {
            BModTarget& target = block.targets[t];
            // The flag lets a default intensity be written once only, so a later edit of it
            // survives. A new target with destination 18 starts at 0.05; one whose destination is
            // not listed keeps its intensity.
            if (!(target.flags & BModTarget::kInitialisedFlag)) {
                target.flags |= BModTarget::kInitialisedFlag;
                for (const auto& entry : kDefaultIntensities)
                    if (target.destination == entry.destination)
                        target.intensity = entry.intensity;
            }
            // An edited shaping, smoothing or destination is compiled into
            // the target's program: it needs its text again.
            formulaWanted = formulaWanted || target.formulaRequest || target.shapingChanged;
        }
        // With keepTargets the marks stay in the targets, so a later call without it still sets
        // the formulas.
        if (formulaWanted && !keepTargets) {
            const int32_t voices = activeVoices;
            publish([this, &slot, &mods, voices, rebindVoices]() noexcept {
                // The voices are taken off the modulator's count only if the slot was live. The
                // result stops at 0: a count of 3 less 5 voices gives 0.
                if (slot.live && slot.object) {
                    BContMod& retired = *modulatorIn(slot);
                    retired.voiceCount = std::max(0, retired.voiceCount - voices);
                }
                // The slot goes off before the formulas change below, so that they are not
                // replaced under a playing voice; applyModulatorSync switches it on again.
                slot.live = false;
                mods.orderGroupModulators(*this);
                rebindVoices(*this);
            });
            // One marked target is enough to have the formulas of all counted targets set again.
            for (int32_t t = 0; t < count; ++t) {
                BModTarget& target = block.targets[t];
                target.formulaRequest = false;
                target.shapingChanged = false;
                // A negative index, one past the end of the list or a null entry selects the
                // default formula instead of a stored text.
                const int32_t formula = target.slotIndex;
                const bool stored = formula >= 0 && size_t(formula) < modulationFormulas.size()
                    && !modulationFormulas[size_t(formula)].isNull();
                mods.setTargetFormula(mod, t,
                    stored ? std::string(modulationFormulas[size_t(formula)].text())
                           : mods.defaultFormula(*this, i, t, bipolar));
            }
            // Forces the synchronous activation at the end, so the slot switched off above is live
            // again when this call returns.
            anyChanged = true;
        }

        if (internal) {
            mods.applyTypeParameters(mod, *internalBlock, *this);
            // The memory is allocated here, outside the activation job, and kept while the
            // modulator runs free. Only a fresh block has its last word cleared, at bytes 4100 ..
            // 4103.
            const bool runsFree = mod.canRunFree() && !internalBlock->retrigger;
            if (runsFree && !mod.sharedBlock.data()
                && mod.sharedBlock.alloc(kSharedBlockBytes, true) == kHeapOk)
                std::memset(
                    static_cast<unsigned char*>(mod.sharedBlock.data()) + kSharedBlockBytes - 4, 0, 4);
            mod.shared = runsFree ? 1 : 0;
        } else {
            mod.bypassed = externalBlock->bypass ? 1 : 0;
        }
        // A live modulator keeps its running state through an edit; only one about to be switched
        // on starts afresh.
        if (!slot.live)
            mods.resetRunningState(mod);
        // What the object can take as it runs is written now; the rest is left to the activation.
        if (mods.acceptsWithoutRebuild(mod, block))
            mods.applyParameterBlockDirect(mod, block);
        else
            rebuildMask[i] = 1;
    }

    if (sourceModeObject.object)
        mods.applySourceModeBlock(*sourceModeObject.object, sourceMode, *this);

    bool surroundPanner = false;
    for (int32_t k = 0; k < kInsertEffects; ++k) {
        const BParFX* block = insertEffects.slot(k);
        BSoundObjSlot& slot = effectObjects[k];
        if (!block || block->type == BParFX::kNone || !slot.object)
            continue;
        auto& effect = static_cast<BEffectBase&>(*slot.object);
        effects.applyBlock(effect, *block, engine.tempo());
        effect.snapGains();
        // As with the modulators, an effect that is already live keeps its state.
        if (!slot.live)
            effect.reset();
        surroundPanner = surroundPanner || block->type == BParFX::kSurroundPanner;
    }

    // A surround panner has the voice memory size worked out on every call, even if no object was
    // replaced.
    if (rebuild || surroundPanner)
        updateVoiceMemorySize(updateMemory);

    const bool rebind = rebuild || anyChanged;
    auto activate = [this, &engine, &rebuildMask, rebind]() noexcept {
        engine.voiceRebindRequest.store(false, std::memory_order_release);
        applyModulatorSync(rebuildMask, rebind);
    };
    // Replaced objects, set formulas or a modulator that needs a sync require the job, and so does
    // a call without the lock. An edit under the lock that every modulator took directly needs
    // only the request, which rebindRequestedVoices picks up.
    if (direct)
        activate();
    else if (!lockHeld || rebuild || modulatorsNeedSync(rebuildMask, anyChanged))
        engine.jobQueue().runSync(activate);
    else
        engine.voiceRebindRequest.store(true, std::memory_order_release);

    // Shared memory no longer needed is freed only after the activation. A sharedOutput that
    // should be null makes modulatorsNeedSync answer true, so the pointer has been cleared by
    // then.
    for (int32_t i = 0; i < kInternalModulators; ++i) {
        BSoundObjSlot& slot = modulatorObjects[i];
        const BParInternalMod* block = internalModulators.slot(i);
        if (!slot.object)
            continue;
        BContMod& mod = *modulatorIn(slot);
        if ((!mod.canRunFree() || !block || block->retrigger) && mod.sharedBlock.data())
            mod.sharedBlock.free();
    }
}

// Serves the request a rebuild leaves behind. The plain load comes first so that a call with
// nothing to do never touches the lock.
void BEngine::rebindRequestedVoices() noexcept
{
    if (!voiceRebindRequest.load(std::memory_order_acquire))
        return;
    // Only tried, never waited for, since waiting would hold up the audio. If the lock is taken,
    // the request stays set and the next call tries again.
    if (!tryAcquireSpinCounter(objectLock))
        return;
    // The engine's own binding serves unless one was set: a request must
    // reach the playing voices in the program as well.
    if (voiceRebindRequest.exchange(false, std::memory_order_acq_rel))
        if (BVoiceBinding* binding = voiceBinding())
            binding->rebindAllVoices();
    // Reached with or without a binding; a return added between the acquire and this line would
    // leave the lock held.
    releaseSpinCounter(objectLock);
}
