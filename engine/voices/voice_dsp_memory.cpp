#include "voice_dsp_memory.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include <algorithm>
#include <cstring>
#include <memory>

uint64_t voiceDspPoolBytes(const BBank& rack, const std::function<int64_t(const BGroup&)>& effectVoiceBytes)
{
    uint64_t total = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() == 0)
            continue;
        int64_t largest = 0;
        // The slot's list names the places that hold its programs: the size
        // is asked again after every group's sync (186 times on the sixteen
        // General MIDI loads), and the 128 places need not be walked.
        for (const int16_t number : slot->programList) {
            const BProgram* program = slot->program(number);
            if (!program)
                continue;
            for (int32_t g = 0; g < program->groupCount(); ++g) {
                const BGroup* group = program->group(g);
                if (!group)
                    continue;
                int64_t bytes = std::max<int64_t>(group->perVoiceMemory, 0);
                if (effectVoiceBytes)
                    bytes += std::max<int64_t>(effectVoiceBytes(*group), 0);
                largest = std::max(largest, bytes);
            }
        }
        const int64_t voices = std::max<int32_t>(slot->voiceLimit.maxNumVoices, 0);
        total += static_cast<uint64_t>(static_cast<double>(largest) * 1.2 * static_cast<double>(voices));
    }
    total = std::max(total, kMinVoiceDspPoolBytes);
    return (total + 15) & ~uint64_t(15);
}

namespace {

// Clones every copy of `voice` from its block into a block of `to` at the
// same offsets, ending the old copies. A voice the new pool gives no block
// loses its copies as a failed binding leaves it: through the same drop as
// a freed voice, so release hooks run and prototypes count it down. Audio
// thread, inside the exchange job.
void moveVoiceCopies(BVoice& voice, BPoolMem& from, BPoolMem& to, BVoiceCopyHooks& hooks,
                     const BGroup* group) noexcept
{
    auto* block = static_cast<unsigned char*>(to.alloc(uint64_t(voice.dspBlockSize)));
    if (!block) {
        releaseVoiceCopies(voice, from, hooks, group);
        return;
    }
    auto* oldBlock = static_cast<unsigned char*>(voice.dspBlock);
    std::memset(block, 0, size_t(voice.dspBlockSize));
    auto move = [&](BSoundObj*& copy, bool effect) noexcept {
        if (!copy)
            return;
        BSoundObj* moved = copy->cloneInto(block + (reinterpret_cast<unsigned char*>(copy) - oldBlock));
        if (effect)
            hooks.moveEffectCopy(*moved, from, to);
        copy->~BSoundObj();
        copy = moved;
    };
    for (int32_t i = 0; i < voice.modulatorCopyCount; ++i)
        move(voice.modulatorCopies[i], false);
    move(voice.sourceModeCopy, false);
    for (BSoundObj*& copy : voice.effectCopies)
        move(copy, true);
    from.free(oldBlock);
    voice.dspBlock = block;
}

} // namespace

BVoiceCopyHooks& BEngine::voiceCopyHooks() const noexcept
{
    return voiceCopyHooks_ ? *voiceCopyHooks_ : *ownVoiceCopyHooks_;
}

bool BEngine::resizeVoiceDspMemory()
{
    BVoiceCopyHooks& hooks = voiceCopyHooks();
    const uint64_t bytes =
        voiceDspPoolBytes(rack(), [&hooks](const BGroup& group) { return hooks.effectVoiceBytes(group); });
    if (voiceDspPool_ && voiceDspPool_->pageSize() == bytes)
        return true;
    auto pool = std::make_unique<BPoolMemInstance<PMThreadSync::None>>();
    if (!pool->reserve(bytes))
        return false;
    pool->setFixed(true);
    std::unique_ptr<BPoolMem> fresh = std::move(pool);
    if (voiceDspPool_) {
        jobQueue().runSync([this, &fresh, &hooks]() noexcept {
            for (BVoice* voice = voicePool.inUseHead(); voice; voice = voice->tail.next)
                if (voice->dspBlock) {
                    BProgram* program = rack().program(voice->address);
                    moveVoiceCopies(*voice, *voiceDspPool_, *fresh, hooks,
                                    program ? program->group(voice->groupIndex) : nullptr);
                }
            voiceDspPool_.swap(fresh);
            voiceMemoryPool = voiceDspPool_.get();
        });
    } else {
        voiceDspPool_ = std::move(fresh);
        voiceMemoryPool = voiceDspPool_.get();
    }
    return true; // the old pool (now in `fresh`) goes with the scope
}
