// The engine's change flags and the wait for the voices of purged zones.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/voices/voice_note_off.h"
#include "varave/gp/clock.h"

#include <atomic>

namespace {

// Parameter ids whose assignments live in the rack slot's list.
constexpr int32_t kFirstSlotParameter = 305;
constexpr int32_t kLastSlotParameter = 311;

bool playsPurgedZone(const BBank& rack, const BVoice& voice, int32_t slot) noexcept
{
    if (voice.address < 0 || (slot >= 0 && voice.address / BProgramContainer::kPrograms != slot))
        return false;
    const BProgram* program = rack.program(voice.address);
    const BZone* zone = program ? program->zone(voice.zoneIndex) : nullptr;
    return zone && zone->purgedShared.load(std::memory_order_acquire);
}

} // namespace

bool BEngine::takeAutomationChanged() noexcept
{
    return automationChanged_.exchange(0, std::memory_order_acq_rel) != 0;
}

bool BEngine::takeEngineViewRefresh() noexcept
{
    uint8_t expected = 1;
    return engineViewRefresh_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool BEngine::takeAutomationChanged(int32_t address, int32_t group, int32_t objIdx, int32_t chain,
                                    int32_t parameterId, bool clear) noexcept
{
    if (address < 0)
        return false;
    BProgram* program = rack().program(address);
    if (!program)
        return false;
    const BHeapArray<BAutomationObject>* list = &program->automation;
    bool comparesChain = true;
    if (parameterId >= kFirstSlotParameter && parameterId <= kLastSlotParameter) {
        BProgramContainer* container = rack().slot(address / BProgramContainer::kPrograms);
        if (!container)
            return false;
        list = &container->automation;
        comparesChain = false;
    } else if (group >= 0 && group < program->groupCount()) {
        if (BGroup* g = program->group(group)) {
            list = &g->automation;
            comparesChain = false;
        }
    }
    for (int32_t n = 0; n < list->elementCount(); ++n) {
        BAutomationObject& a = *list->at(n);
        if (a.parTag != parameterId)
            continue;
        if (objIdx >= 0 && a.objIdx >= 0 && a.objIdx != objIdx)
            continue;
        if (comparesChain && a.chain != chain)
            continue;
        std::atomic_ref<uint8_t> mark(a.changed);
        const bool changed = clear ? mark.exchange(0) != 0 : mark.load() != 0;
        if (changed)
            return true;
    }
    return false;
}

bool BEngine::waitForVoicesToEnd(int32_t slot) noexcept
{
    // The fade runs where the active list may be walked: on the audio thread
    // between blocks, or directly while no block renders.
    const auto fadePurgedVoices = [this, slot]() noexcept {
        for (BVoice* voice = voicePool.inUseHead(); voice; voice = voice->tail.next) {
            const bool fadingToItsEnd = voice->fadeState == BVoice::kFadingOut && voice->fadeKillAtEnd;
            if (voice->releaseState == 3 || fadingToItsEnd || !playsPurgedZone(rack(), *voice, slot))
                continue;
            startFastRelease(*voice, 0);
            // The render ends the voice at the end of this fade: the release
            // alone left a held note, or one that no envelope releases,
            // sounding, and the wait ran to its end.
            voice->startFadeOut(0, voice->releaseTime, true);
        }
    };
    jobQueue().runSync(fadePurgedVoices);
    BClock& clock = currentClock();
    // Each look waits for a block boundary as well: the wait is bounded by
    // time, not only by rounds, so that it never holds the caller longer.
    const int64_t giveUpAt = clock.nowMicros() + kPurgedVoiceWaitRounds * kPurgedVoiceWaitMicros;
    for (int32_t round = 0; round < kPurgedVoiceWaitRounds && clock.nowMicros() < giveUpAt; ++round) {
        clock.sleepMicros(kPurgedVoiceWaitMicros);
        bool sounding = false;
        // The audio thread links and unlinks voices: look at the list from
        // its side of a block boundary too. Notes played meanwhile start
        // voices on the purged zones as long as their samples are still in
        // memory: those fade as well, or the wait would last as long as the
        // playing.
        jobQueue().runSync([this, slot, &sounding, &fadePurgedVoices]() noexcept {
            fadePurgedVoices();
            for (const BVoice* voice = voicePool.inUseHead(); voice && !sounding; voice = voice->tail.next)
                sounding = voice->active != 0 && playsPurgedZone(rack(), *voice, slot);
        });
        if (!sounding)
            return true;
    }
    return false;
}
