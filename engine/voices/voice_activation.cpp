// The engine's voice start and free: the counters of slot, address, group,
// mute group, program and buses, the sample's user count and the list of
// active voices.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/modulation/cont_mod.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_note_off.h"
#include "engine/voices/voice_start.h"
#include "engine/voices/voice_window_fill.h"

#include <algorithm>
#include <utility>

namespace {

// The floor keeps a counter at 0 when a voice is freed that was not counted: 3 becomes 2, 0 stays
// 0. Plain integers, not atomics, so this is for counters without concurrent writers.
void decrementNotBelowZero(int32_t& count) noexcept
{
    count = std::max(0, count - 1);
}

// The address is slot × 128 + program, so address 300 gives slot 2 (program 44).
int32_t slotOf(int32_t address) noexcept { return address / BProgramContainer::kPrograms; }

// Guards the per-slot and per-address arrays before they are indexed; the default address -1 of an
// unbound voice fails here.
bool validAddress(int32_t address) noexcept
{
    return address >= 0 && address < BBank::kSlotCount * BProgramContainer::kPrograms;
}

// Null stands for no program, no group list or an index outside it, so callers test the result
// before touching group counters.
BGroup* groupOf(BProgram* program, int32_t index) noexcept
{
    if (!program || !program->groups || index < 0 || size_t(index) >= program->groups->size())
        return nullptr;
    return (*program->groups)[size_t(index)];
}

// The running state of the voice's copies of free-running modulators goes
// back to their prototypes in `group` (copies of any other object are left
// alone): the next note starts where this one left the sequence, even when
// no other voice plays then. `frames` is the engine's frame count.
void handBackRunningState(const BVoice& voice, BGroup& group, int64_t frames) noexcept
{
    const int32_t count = std::min<int32_t>(voice.modulatorCopyCount, BVoice::kMaxModulatorCopies);
    for (int32_t i = 0; i < count; ++i) {
        const BSoundObj* copy = voice.modulatorCopies[i];
        // The link leads from a copy to its prototype. An object linked to itself has no separate
        // prototype to receive the state.
        if (!copy || copy->link == copy)
            continue;
        for (BSoundObjSlot& slot : group.modulatorObjects) {
            if (slot.object != copy->link)
                continue;
            auto* prototype = static_cast<BContMod*>(slot.object);
            if (prototype->shared && prototype->keepsRunningPhase()) {
                prototype->copyRunningState(*static_cast<const BContMod*>(copy));
                // Counts 32-frame steps from 1: frames 0 to 31 give 1, frame 64 gives 3. When the
                // 32-bit sum wraps to 0 the next line passes 1 instead, so a handed-back tick is
                // never 0.
                const uint32_t tick = uint32_t(frames / 32) + 1u;
                prototype->setHandedBackTick(tick ? tick : 1u);
            }
            break;
        }
    }
}

// The group bus a voice plays into (outputs 1,024 + bus), or null.
BInsertBus* groupBusOf(BProgram* program, int32_t outputIndex) noexcept
{
    // Output 1,026 is bus 2. The instrument bus (-1) and the rack channels (0 to 127) come out
    // negative and give null.
    const int32_t bus = outputIndex - 1024;
    if (!program || bus < 0 || bus >= BProgram::kBuses)
        return nullptr;
    return &program->buses[bus];
}

// Lowers the slot's voice count without going below zero. A failed exchange reloads the count and
// tries again; after a successful one it still holds the value before the decrement. So 1 or less
// means the slot is now empty and waiters are woken, while 2 leaves one voice and no signal.
void slotVoiceGone(BProgramContainer& slot) noexcept
{
    int32_t count = slot.voiceCount.load(std::memory_order_relaxed);
    while (count > 0 && !slot.voiceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    if (count <= 1)
        slot.noVoicesEvent.set();
}

} // namespace

// Binding comes first because it can fail: on false the voice is in neither the group's list nor
// its voiceCount, and the caller has nothing to undo there. Without a voice memory pool the
// binding is skipped and the voice accepted. An accepted voice becomes the list's head, newest
// first.
bool BEngineVoiceLifecycle::groupAccepts(BGroup& group, BVoice& voice) noexcept
{
    if (engine_.voiceMemoryPool && !group.bindVoice(voice, *engine_.voiceMemoryPool, engine_.voiceCopyHooks()))
        return false;
    voice.groupPrev = nullptr;
    voice.groupNext = group.voiceList;
    if (group.voiceList)
        group.voiceList->groupPrev = &voice;
    group.voiceList = &voice;
    ++group.voiceCount;
    return true;
}

void BEngineVoiceLifecycle::removeFromNote(BVoice& voice) noexcept { unlinkVoiceFromNote(voice); }

// Counts the voice everywhere freeVoice will later uncount it, so a counter added here needs its
// counterpart there. Linking into the pool's in-use list and raising activeVoiceCount are not done
// in this body, although freeVoice undoes both. False means the group refused the voice.
bool BEngine::activateVoice(BVoice& voice) noexcept
{
    BVoiceLifecycle& life = voiceLifecycle_ ? *voiceLifecycle_ : *ownVoiceLifecycle_;
    life.prepareRenderState(voice);
    if (!voice.isAudition && validAddress(voice.address)) {
        const int32_t slotIndex = slotOf(voice.address);
        BProgramContainer* slot = rack().slot(slotIndex);
        BProgram* program = rack().program(voice.address);
        BGroup* group = groupOf(program, voice.groupIndex);
        if (slot) {
            // The zero wait does not block; it takes back the signal left from when the slot last
            // ran empty, so a later waiter does not take the slot for silent while this voice
            // plays.
            if (slot->voiceCount.load(std::memory_order_acquire) < 1)
                slot->noVoicesEvent.waitFor(0);
            slot->voiceCount.fetch_add(1, std::memory_order_acq_rel);
        }
        // The refusal is handled before the note, group, mute group and bus counters are raised,
        // so only the slot's voice count has to be taken back.
        if (group && !life.groupAccepts(*group, voice)) {
            life.releaseRenderResources(voice);
            if (slot)
                slotVoiceGone(*slot);
            return false;
        }
        ++startedNoteCount;
        ++slotNoteCounts[slotIndex];
        ++addressNoteCounts[voice.address];
        if (group) {
            // The hook runs while the count is still 0, ahead of the increment.
            if (group->activeVoices == 0)
                life.groupFirstVoiceStarts(*group, voice);
            ++group->activeVoices;
        }
        if (program) {
            if (voice.muteGroup >= 0 && voice.muteGroup < BProgram::kMuteGroups)
                ++program->muteGroupVoices[voice.muteGroup];
            program->linkVoice(voice);
            // A voice reaches the instrument bus directly (-1) or through a group bus whose own
            // output is -1. With output 1,027 and bus 3 routed to -1, both the bus count and
            // instrumentBusVoices go up by one.
            bool toInstrumentBus = voice.outputIndex == -1;
            if (BInsertBus* bus = groupBusOf(program, voice.outputIndex)) {
                ++bus->voiceCount;
                bus->inUse = 1;
                toInstrumentBus = bus->output == -1;
            }
            if (toInstrumentBus) {
                program->instrumentBusInUse = 1;
                ++program->instrumentBusVoices;
            }
        }
    }
    if (voicePool.inUseHead() == &voice)
        noVoicesEvent.waitFor(0);
    // The null test matters: without it a voice with no sample would match an empty preview zone
    // and clear the pending flag.
    if (voice.sample && voice.sample == previewZone.sample)
        auditionPending = 0;
    if (voice.sample)
        voice.sample->userCount.fetch_add(1, std::memory_order_acq_rel);
    voice.releaseState = 0;
    voice.active = 1;
    voice.startedFlag = 1;
    return true;
}

// Undoes activateVoice and gives back what the voice holds. The counters are found through
// address, groupIndex, muteGroup and outputIndex, so these must still lead to what was counted at
// the start.
void BEngine::freeVoice(BVoice& voice) noexcept
{
    BVoiceLifecycle& life = voiceLifecycle_ ? *voiceLifecycle_ : *ownVoiceLifecycle_;
    // Stream requests are cancelled before releaseVoiceWindows gives the buffers and regions back,
    // so none remains for windows the voice no longer holds.
    if (voice.sample && voice.sample->isStreamed()) {
        cancelVoiceStreamRequests(*this, voice);
        life.cancelStreamRequests(voice);
    }
    BProgram* program = nullptr;
    // The same test as at activation, so an audition voice lowers no counter it never raised.
    const bool counted = !voice.isAudition && validAddress(voice.address);
    if (counted) {
        const int32_t slotIndex = slotOf(voice.address);
        program = rack().program(voice.address);
        decrementNotBelowZero(startedNoteCount);
        decrementNotBelowZero(slotNoteCounts[slotIndex]);
        decrementNotBelowZero(addressNoteCounts[voice.address]);
        if (BGroup* group = groupOf(program, voice.groupIndex)) {
            decrementNotBelowZero(group->voiceCount);
            decrementNotBelowZero(group->activeVoices);
            group->unlinkVoice(voice);
        }
        life.removeFromNote(voice);
        if (BProgramContainer* slot = rack().slot(slotIndex))
            slotVoiceGone(*slot);
        if (program) {
            bool fromInstrumentBus = voice.outputIndex == -1;
            if (BInsertBus* bus = groupBusOf(program, voice.outputIndex)) {
                decrementNotBelowZero(bus->voiceCount);
                fromInstrumentBus = bus->output == -1;
            }
            if (fromInstrumentBus)
                decrementNotBelowZero(program->instrumentBusVoices);
        }
    }
    life.releaseSourceObject(voice);
    // The running state is read from the modulator copies inside dspBlock, so it must be handed
    // back before releaseVoiceCopies ends them.
    if (voice.dspBlock && validAddress(voice.address))
        if (BGroup* group = groupOf(rack().program(voice.address), voice.groupIndex))
            handBackRunningState(voice, *group, renderFrameCount);
    // The copies in the block end here, panner and cabinet copies giving
    // their working memory back, before the block itself goes.
    if (voice.dspBlock && voiceMemoryPool) {
        const BGroup* group = validAddress(voice.address) ? groupOf(rack().program(voice.address), voice.groupIndex)
                                                          : nullptr;
        releaseVoiceCopies(voice, *voiceMemoryPool, voiceCopyHooks(), group);
    }
    voice.dspBlock = nullptr;
    life.releaseRenderResources(voice);
    releaseVoiceWindows(voice);
    voice.releaseState = 0;
    voice.active = 0;
    voice.startedFlag = 1;
    if (voice.sample) {
        int32_t users = voice.sample->userCount.load(std::memory_order_relaxed);
        while (users > 0 &&
               !voice.sample->userCount.compare_exchange_weak(users, users - 1, std::memory_order_acq_rel)) {
        }
    }
    if (voice.isAudition) {
        auditionVoiceFreed = 1;
        // The preview ended: its sample stays attached until the editor
        // releases it (state 1).
        if (voice.isPreview) {
            // Only playing or stop turns into finished. If another thread changes the state
            // meanwhile, the failed exchange reloads it and the condition is tested again, so any
            // other state is left as it is.
            int32_t state = previewRunState.load(std::memory_order_acquire);
            while ((state == BPreviewRequest::kPlaying || state == BPreviewRequest::kStop) &&
                   !previewRunState.compare_exchange_weak(state, BPreviewRequest::kFinished,
                                                          std::memory_order_acq_rel)) {
            }
        }
    } else {
        life.releaseModulationAndEffects(voice);
        if (program) {
            if (voice.muteGroup >= 0 && voice.muteGroup < BProgram::kMuteGroups)
                decrementNotBelowZero(program->muteGroupVoices[voice.muteGroup]);
            program->unlinkVoice(voice);
        }
    }
    decrementNotBelowZero(activeVoiceCount);
    // Unlinking and the event come last: whoever waits for silence wakes after the counters are
    // lowered and the voice's resources returned.
    voicePool.unlinkInUse(&voice);
    if (!voicePool.inUseHead())
        noVoicesEvent.set();
}

namespace {

// A negative slot matches every voice, audition voices included; a slot from 0 up matches only its
// own instrument voices, for example address 300 for slot 2.
bool voiceInSlot(const BVoice& voice, int32_t slot) noexcept
{
    return slot < 0 || (!voice.isAudition && voice.address >= 0 && voice.address / 128 == slot);
}

} // namespace

// Frees nothing itself: the voices stay in the in-use list and fade out. Those already being freed
// (state 3) are passed over.
void BEngineVoiceControl::startFastRelease(int32_t slot) noexcept
{
    for (BVoice* voice = engine_.voicePool.inUseHead(); voice; voice = voice->tail.next) {
        if (!voiceInSlot(*voice, slot) || voice->releaseState == 3)
            continue;
        ::startFastRelease(*voice, 0);
        // The render ends the voice at the end of this fade, whatever its
        // envelope or its zone's note-off handling would do: a lock waits for
        // every voice to end, and a one-shot drum stroke, a held note or a
        // loop that ignores note-off would otherwise play on.
        voice->startFadeOut(0, voice->releaseTime, true);
    }
}

void BEngineVoiceControl::freeVoices(int32_t slot) noexcept
{
    for (BVoice* voice = engine_.voicePool.inUseHead(); voice;) {
        // The successor is read first because freeVoice takes the voice out of this list.
        BVoice* next = voice->tail.next;
        if (voiceInSlot(*voice, slot))
            engine_.freeVoice(*voice);
        voice = next;
    }
}

// Ends the voices at once, without a fade. Any negative slot is passed on as -1 with false, slot 3
// as 3 with true.
void BEngineVoiceControl::killAllVoices(int32_t slot) noexcept
{
    freeVoices(slot);
    engine_.clearActiveLists(slot < 0 ? -1 : slot, slot >= 0);
}

void BEngineVoiceControl::dropPendingEvents(int32_t slot) noexcept
{
    engine_.dropPendingEvents(slot < 0 ? -1 : slot, slot >= 0);
}

// Voices and note counts move together, because freeVoice lowers the count at the voice's current
// address. The else keeps a voice just moved from a to b from being moved straight back.
void BEngine::exchangeVoiceAddresses(int32_t a, int32_t b) noexcept
{
    if (a == b || !validAddress(a) || !validAddress(b))
        return;
    for (BVoice* voice = voicePool.inUseHead(); voice; voice = voice->tail.next) {
        if (voice->address == a)
            voice->address = b;
        else if (voice->address == b)
            voice->address = a;
    }
    std::swap(addressNoteCounts[a], addressNoteCounts[b]);
}

bool BEngine::resizeVoicePool(int32_t count)
{
    if (count < 0)
        return false;
    // Shrinking needs the engine lock held: going from 256 to 128 voices without it returns false
    // and changes nothing. Growing, or the first sizing from capacity 0, does not ask for it.
    const bool shrinking = voicePool.capacity() > 0 && count < voicePool.capacity();
    if (shrinking && lockCount() < 1)
        return false;
    if (!voicePool.resize(count, &jobQueue()))
        return false;
    // Stored only once the pool has its new size, so a failed resize leaves the old capacity
    // standing.
    voiceCapacity = uint32_t(count);
    return BDsp::resizeVoiceStructures();
}

bool BEngine::resizeBlockBufferRing(int32_t voiceChannels)
{
    // Voices in use hold pointers to this ring's buffers, so the head of their list is passed
    // along with the new size.
    return blockBuffers.resize(voiceChannels, voicePool.inUseHeadSlot(), &jobQueue());
}
