// BGroup::bindVoice: a voice's copies of its group's prototypes, kept,
// made or dropped as the prototypes changed, in one block of the voice DSP
// memory.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/cont_mod.h"
#include "voice.h"
#include "voice_binding.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Copies are handled by one group position throughout: modulators first, then the source mode,
// then the insert effects, so one index serves the slots, the old copies and the block's layout.
constexpr int32_t kCopyPositions = BGroup::kModulators + 1 + BGroup::kInsertEffects;
constexpr int32_t kSourcePosition = BGroup::kModulators;
constexpr int32_t kFirstEffectPosition = BGroup::kModulators + 1;

// An empty position reads as -1, so two empty positions compare equal. Comparing serials also
// spares a visit to the prototype a copy was made from.
int32_t serialOf(const BSoundObj* object) noexcept { return object ? object->ownerIndex : -1; }

// The voice's copies by group position (modulators, source mode, effects).
void collectCopies(const BVoice& voice, BSoundObj* (&copies)[kCopyPositions]) noexcept
{
    std::fill(std::begin(copies), std::end(copies), nullptr);
    // The voice stores its modulator copies packed: copies for positions 3 and 17 sit in entries 0
    // and 1, and are spread back here to copies[3] and copies[17].
    for (int32_t i = 0; i < voice.modulatorCopyCount && i < BVoice::kMaxModulatorCopies; ++i)
        if (voice.modulatorPositions[i] < BGroup::kModulators)
            copies[voice.modulatorPositions[i]] = voice.modulatorCopies[i];
    copies[kSourcePosition] = voice.sourceModeCopy;
    for (int32_t e = 0; e < BGroup::kInsertEffects; ++e)
        copies[kFirstEffectPosition + e] = voice.effectCopies[e];
}

// A dropped modulator copy stops counting as a user of its prototype. Only
// a prototype that is still the live object of the copy's position is
// touched: a retired one was counted down by its retire job and may
// already be gone, so the copy's link is never followed.
void uncountModulatorCopy(const BGroup* group, int32_t position, const BSoundObj& copy) noexcept
{
    if (!group || position >= BGroup::kModulators)
        return;
    const BSoundObjSlot& slot = group->modulatorObjects[position];
    // A live object with another serial is a replacement, and its count never included this copy.
    if (!slot.live || !slot.object || slot.object->ownerIndex != copy.ownerIndex)
        return;
    auto& prototype = *static_cast<BContMod*>(slot.object);
    prototype.voiceCount = std::max(0, prototype.voiceCount - 1);
}

// Ends the old copies that were not carried into the new block (null
// entries were), effect copies returning their working memory, the
// source-mode copy releasing what it holds, modulator copies counted down
// at their prototypes; then the old block goes back.
void dropOldCopies(BVoice& voice, BSoundObj* (&old)[kCopyPositions], void* oldBlock, BPoolMem& pool,
                   BVoiceCopyHooks& hooks, const BGroup* group) noexcept
{
    for (int32_t p = 0; p < kCopyPositions; ++p) {
        BSoundObj* copy = old[p];
        if (!copy)
            continue;
        if (p < kSourcePosition)
            uncountModulatorCopy(group, p, *copy);
        else if (p == kSourcePosition)
            hooks.releaseSourceModeCopy(voice, *copy);
        else if (p >= kFirstEffectPosition)
            hooks.releaseEffectCopy(*copy, pool);
        // Copies live inside the voice's block, so each is ended in place, after its hook has used
        // it and before the block is freed below.
        copy->~BSoundObj();
    }
    if (oldBlock)
        pool.free(oldBlock);
}

// Only forgets the pointers and ends nothing. Callers must collect the copies and the block first,
// or both would be lost.
void clearCopies(BVoice& voice) noexcept
{
    std::fill(std::begin(voice.modulatorCopies), std::end(voice.modulatorCopies), nullptr);
    voice.modulatorCopyCount = 0;
    voice.sourceModeCopy = nullptr;
    std::fill(std::begin(voice.effectCopies), std::end(voice.effectCopies), nullptr);
    voice.dspBlock = nullptr;
    voice.dspBlockSize = 0;
}

} // namespace

void releaseVoiceCopies(BVoice& voice, BPoolMem& pool, BVoiceCopyHooks& hooks, const BGroup* group) noexcept
{
    BSoundObj* old[kCopyPositions];
    collectCopies(voice, old);
    void* block = voice.dspBlock;
    clearCopies(voice);
    dropOldCopies(voice, old, block, pool, hooks, group);
}

bool BGroup::bindVoice(BVoice& voice, BPoolMem& pool, BVoiceCopyHooks& hooks) noexcept
{
    if (voice.released)
        return true;
    const BSoundObjSlot* slots[kCopyPositions];
    for (int32_t m = 0; m < kModulators; ++m)
        slots[m] = &modulatorObjects[m];
    slots[kSourcePosition] = &sourceModeObject;
    for (int32_t e = 0; e < kInsertEffects; ++e)
        slots[kFirstEffectPosition + e] = &effectObjects[e];
    auto prototypeAt = [&slots](int32_t p) noexcept -> BSoundObj* {
        return slots[p]->live ? slots[p]->object : nullptr;
    };

    BSoundObj* old[kCopyPositions];
    collectCopies(voice, old);
    // A changed block size forces a rebuild even when every serial matches; all copies are then
    // carried over into a block of the new size.
    bool unchanged = voice.dspBlockSize == perVoiceMemory;
    for (int32_t p = 0; unchanged && p < kCopyPositions; ++p)
        unchanged = serialOf(prototypeAt(p)) == serialOf(old[p]);

    bool newModulatorCopy = false;
    bool refused = false;
    if (!unchanged) {
        // The old block stays allocated until the new one is filled, since kept copies are cloned
        // out of it. The pool must therefore have room for both at once.
        void* oldBlock = voice.dspBlock;
        clearCopies(voice);
        // A group that needs no voice memory is a success: the voice ends up with no copies and no
        // block.
        if (perVoiceMemory <= 0) {
            dropOldCopies(voice, old, oldBlock, pool, hooks, this);
            return true;
        }
        auto* block = static_cast<unsigned char*>(pool.alloc(uint64_t(perVoiceMemory)));
        // On failure the old copies are dropped too, so the voice never keeps a set that no longer
        // matches its group.
        if (!block) {
            dropOldCopies(voice, old, oldBlock, pool, hooks, this);
            return false;
        }
        std::memset(block, 0, size_t(perVoiceMemory));
        voice.dspBlock = block;
        voice.dspBlockSize = perVoiceMemory;
        const bool askStart = (voice.startFlags & BVoice::kAskStartQuestions) != 0;
        uint32_t offset = 0;
        for (int32_t p = 0; p < kCopyPositions; ++p) {
            BSoundObj* prototype = prototypeAt(p);
            if (!prototype)
                continue;
            // Rounds up to a multiple of 16 so that the next copy starts on a 16-byte step in the
            // block: 20 becomes 32, while 32 stays 32.
            const uint32_t size = (slots[p]->size + 15u) & ~15u;
            if (offset + size > uint32_t(perVoiceMemory))
                break; // a size the group did not count: copy no further
            void* storage = block + offset;
            offset += size;
            const bool kept = old[p] && serialOf(old[p]) == serialOf(prototype);
            // A kept copy is cloned from the voice's own old copy, not from the prototype, so a
            // playing voice carries on from its own state.
            BSoundObj* copy = kept ? old[p]->cloneInto(storage) : prototype->cloneInto(storage);
            if (kept) {
                // Nulling the entry keeps dropOldCopies from ending the copy twice or counting it
                // down; its prototype's voiceCount stays as it was.
                old[p]->~BSoundObj();
                old[p] = nullptr;
            }
            if (p < kModulators) {
                voice.modulatorCopies[voice.modulatorCopyCount] = copy;
                voice.modulatorPositions[voice.modulatorCopyCount] = uint8_t(p);
                ++voice.modulatorCopyCount;
                if (!kept) {
                    // Counted before the hook runs, because BEngineVoiceCopyHooks tests voiceCount
                    // > 1 to see whether others use the prototype. With one voice already playing,
                    // the second must find 2 there.
                    ++static_cast<BContMod*>(prototype)->voiceCount;
                    newModulatorCopy = true;
                    // A refusal is only noted; the remaining positions are still copied and
                    // started.
                    if (!hooks.startModulatorCopy(voice, *copy, *prototype, p, askStart))
                        refused = true;
                }
            } else if (p == kSourcePosition) {
                voice.sourceModeCopy = copy;
                if (!kept)
                    hooks.startSourceModeCopy(*this, voice, *copy);
            } else {
                voice.effectCopies[p - kFirstEffectPosition] = copy;
                if (!kept)
                    hooks.startEffectCopy(*copy, pool);
            }
        }
        // By now only copies without a matching prototype are left. This runs after the new copies
        // have started, so a new source-mode copy starts before the old one is released.
        dropOldCopies(voice, old, oldBlock, pool, hooks, this);
    }

    // Runs for unchanged bindings as well: this is how edited prototype parameters reach copies
    // that were not rebuilt.
    for (int32_t i = 0; i < voice.modulatorCopyCount; ++i)
        if (BSoundObj* prototype = prototypeAt(voice.modulatorPositions[i]))
            voice.modulatorCopies[i]->copyParameters(*prototype);
    if (voice.sourceModeCopy)
        if (BSoundObj* prototype = prototypeAt(kSourcePosition))
            voice.sourceModeCopy->copyParameters(*prototype);
    for (int32_t e = 0; e < kInsertEffects; ++e)
        if (voice.effectCopies[e])
            if (BSoundObj* prototype = prototypeAt(kFirstEffectPosition + e))
                voice.effectCopies[e]->copyParameters(*prototype);

    // When no new modulator copy was made, no question was put, and that counts as a no. A single
    // no also outweighs any yes: of two new copies, one refusing is enough.
    if ((voice.startFlags & BVoice::kAskStartQuestions) && (!newModulatorCopy || refused))
        voice.stateWord = 8;
    return true;
}

void BEngineVoiceBinding::rebindGroupVoices(BGroup& group) noexcept
{
    if (!engine_.voiceMemoryPool)
        return;
    for (BVoice* voice = group.voiceList; voice; voice = voice->groupNext)
        group.bindVoice(*voice, *engine_.voiceMemoryPool, engine_.voiceCopyHooks());
}

void BEngineVoiceBinding::rebindAllVoices() noexcept
{
    if (!engine_.voiceMemoryPool)
        return;
    // The group is looked up afresh from address and index, not taken from the voice's own
    // pointer.
    for (BVoice* voice = engine_.voicePool.inUseHead(); voice; voice = voice->tail.next) {
        BProgram* program = engine_.rack().program(voice->address);
        if (BGroup* group = program ? program->group(voice->groupIndex) : nullptr)
            group->bindVoice(*voice, *engine_.voiceMemoryPool, engine_.voiceCopyHooks());
    }
}

void BEngineVoiceBinding::permuteVoiceEffects(BGroup& group, const int16_t (&order)[8]) noexcept
{
    for (BVoice* voice = group.voiceList; voice; voice = voice->groupNext) {
        BSoundObj* before[BGroup::kInsertEffects];
        // Reading from a snapshot keeps entries already overwritten out of the result. An order
        // starting 1, 0 swaps the first two copies; without it both would end up as copy 1. Only
        // pointers move, the copies stay where they are in the block.
        std::copy(std::begin(voice->effectCopies), std::end(voice->effectCopies), before);
        for (int32_t i = 0; i < BGroup::kInsertEffects; ++i)
            voice->effectCopies[i] = order[i] >= 0 && order[i] < BGroup::kInsertEffects ? before[order[i]] : before[i];
    }
}

void BEngineVoiceBinding::resizeVoiceDspMemory() { engine_.resizeVoiceDspMemory(); }
