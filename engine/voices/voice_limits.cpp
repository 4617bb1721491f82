// Voice limits and voice stealing (see voice_limits.h).

#include "engine/voices/voice_limits.h"

#include "engine/midi/midi_routing.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "voice.h"
#include "voice_limit.h"

#include <atomic>
#include <climits>
#include <cstdint>

namespace {

constexpr int32_t kVoiceGroups = BProgram::kVoiceLimits - 1;

// Voices that take part in stealing: no fade, or fading in.
bool stealable(const BVoice& v) noexcept
{
    return v.fadeState == BVoice::kFadeNone || v.fadeState == BVoice::kFadingIn;
}

// The value a mode compares and whether it wants the largest.
int64_t comparedValue(const BVoice& v, int16_t mode) noexcept
{
    switch (mode) {
    case BVoiceLimit::kKillAny:
        return anyModeRank(v);
    case BVoiceLimit::kKillOldest:
    case BVoiceLimit::kKillNewest:
        return v.age;
    default:
        return v.key;
    }
}

int64_t startValue(int16_t mode) noexcept
{
    switch (mode) {
    case BVoiceLimit::kKillAny:
        return 0;
    case BVoiceLimit::kKillNewest:
        return INT_MAX;
    case BVoiceLimit::kKillLowest:
        return 128;
    default:
        return -1;
    }
}

bool wantsLargest(int16_t mode) noexcept
{
    return mode != BVoiceLimit::kKillNewest && mode != BVoiceLimit::kKillLowest;
}

// The voice `limit` steals among the stealable voices other than `exclude`
// for which `eligible` holds; null when none (or for a mode outside 0 .. 4).
template <class Eligible>
BVoice* pickVictim(BEngine& engine, const BVoiceLimit& limit, const BVoice& exclude, Eligible&& eligible) noexcept
{
    const int16_t mode = limit.mode;
    if (mode < BVoiceLimit::kKillAny || mode > BVoiceLimit::kKillLowest)
        return nullptr;
    const bool largest = wantsLargest(mode);
    BVoice* best = nullptr;
    BVoice* bestReleased = nullptr;
    int64_t bestValue = startValue(mode);
    int64_t bestReleasedValue = bestValue;
    for (BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next) {
        if (v == &exclude || !stealable(*v) || !eligible(*v))
            continue;
        const int64_t value = comparedValue(*v, mode);
        if (largest ? value > bestValue : value < bestValue) {
            best = v;
            bestValue = value;
        }
        if (limit.preferReleased && v->released
            && (largest ? value > bestReleasedValue : value < bestReleasedValue)) {
            bestReleased = v;
            bestReleasedValue = value;
        }
    }
    return bestReleased ? bestReleased : best;
}

// The voice group (1 .. 128, the index of its limit record in the
// instrument) a voice's group belongs to; -1 none. Voice groups are
// numbered as the group editor shows and files store them; record 0 is the
// instrument's own limit.
int32_t voiceGroupOf(const BVoice& v) noexcept
{
    const int32_t g = v.group ? v.group->voiceGroup : -1;
    return g >= 1 && g <= kVoiceGroups ? g : -1;
}

} // namespace

int32_t anyModeRank(const BVoice& voice) noexcept { return voice.age < INT_MAX ? voice.age + 1 : INT_MAX; }

void markStolenKey(BEngine& engine, const BVoice& voice) noexcept
{
    markInstrumentKeyReleased(engine, voice.address, voice.key);
}

void stealVoice(BEngine& engine, BVoice& victim, int32_t fadeTimeMs) noexcept
{
    if (victim.fadeState != BVoice::kFadeFinished)
        victim.startFadeOut(0, float(fadeTimeMs), true);
    markStolenKey(engine, victim);
}

void enforceVoiceLimits(BEngine& engine, BVoice& voice, BPooledPlaybackObjects* pooled) noexcept
{
    if (voice.isAudition)
        return;
    BBank& rack = engine.rack();
    const int32_t address = voice.address;
    BProgram* program = address >= 0 ? rack.program(address) : nullptr;
    if (program) {
        const int32_t slotIndex = address / BProgramContainer::kPrograms;
        const BProgramContainer* slot = rack.slot(slotIndex);
        const bool bankSlot = slot && slot->kind() == BProgramContainer::kBank;
        const BVoiceLimit& instrumentLimit = bankSlot ? slot->voiceLimit : program->voiceLimits[0];
        const auto inInstrument = [&](const BVoice& v) {
            return bankSlot ? v.address >= 0 && v.address / BProgramContainer::kPrograms == slotIndex
                            : v.address == address;
        };
        int32_t credit = 0;

        // Pooled playback objects.
        const int32_t kind = pooled ? pooled->pooledKind(voice) : -1;
        if (kind >= 0 && pooled->freeEntries(*program, kind) < 2) {
            if (BVoice* victim = pickVictim(engine, instrumentLimit, voice, [&](const BVoice& v) {
                    return v.address == address && pooled->pooledKind(v) == kind;
                })) {
                stealVoice(engine, *victim, instrumentLimit.msFadeTime);
                credit = 1;
            }
        }

        // The voice group: exclusive ids, then its limit.
        const int32_t voiceGroup = voiceGroupOf(voice);
        if (voiceGroup >= 0) {
            const BVoiceLimit& groupLimit = program->voiceLimits[voiceGroup];
            if (groupLimit.exclusionGroup != -1) {
                for (BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next) {
                    if (v == &voice || v->address != address || v->group == voice.group || !stealable(*v))
                        continue;
                    const int32_t other = voiceGroupOf(*v);
                    // A choke is no steal: the key keeps its display.
                    if (other >= 0 && program->voiceLimits[other].exclusionGroup == groupLimit.exclusionGroup)
                        v->startFadeOut(0, float(program->voiceLimits[other].msFadeTime), true);
                }
            }
            int32_t count = 0;
            for (const BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next)
                if (v->address == address && voiceGroupOf(*v) == voiceGroup)
                    ++count;
            if (count - credit > groupLimit.maxNumVoices) {
                if (BVoice* victim = pickVictim(engine, groupLimit, voice, [&](const BVoice& v) {
                        return v.address == address && voiceGroupOf(v) == voiceGroup;
                    })) {
                    stealVoice(engine, *victim, groupLimit.msFadeTime);
                    ++credit;
                }
            }
        }

        // The instrument.
        int32_t count = 0;
        for (const BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next)
            if (inInstrument(*v))
                ++count;
        if (count - credit > instrumentLimit.maxNumVoices)
            if (BVoice* victim = pickVictim(engine, instrumentLimit, voice, inInstrument))
                stealVoice(engine, *victim, instrumentLimit.msFadeTime);
    }

    // The rack: the engine's count of the voices besides the new one (the
    // start has already counted it) is not below the limit.
    const BVoiceLimit& rackLimit = rack.voiceLimit;
    if (engine.activeVoiceCount - 1 >= rackLimit.maxNumVoices)
        if (BVoice* victim = pickVictim(engine, rackLimit, voice, [](const BVoice&) { return true; }))
            stealVoice(engine, *victim, rackLimit.msFadeTime);
}
