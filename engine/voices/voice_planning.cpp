/*
 * Turns the rack's voice limits and group channel counts into sizes for the engine's voice memory.
 * planVoices sums over the occupied slots through the two helpers; resizeVoiceStructures then
 * resizes pool, ring and DSP memory in that order.
 */
#include "voice_planning.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include <algorithm>
#include <climits>

namespace {

// The first program present decides for a kSingle slot; with none, the slot's own limit applies.
// Negative limits count as 0.
int32_t slotVoiceLimit(const BProgramContainer& slot) noexcept
{
    if (slot.kind() == BProgramContainer::kSingle)
        for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p)
            if (const BProgram* program = slot.program(p))
                return std::max(program->voiceLimits[0].maxNumVoices, 0);
    return std::max(slot.voiceLimit.maxNumVoices, 0);
}

int32_t largestGroupChannels(const BProgramContainer& slot) noexcept
{
    int32_t largest = 0;
    for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p)
        if (const BProgram* program = slot.program(p))
            for (int32_t g = 0; g < program->groupCount(); ++g)
                if (const BGroup* group = program->group(g))
                    largest = std::max(largest, group->channelCount);
    return largest;
}

int32_t toCount(int64_t value) noexcept { return int32_t(std::min<int64_t>(value, INT32_MAX)); }

} // namespace

BVoicePlan planVoices(const BBank& rack) noexcept
{
    int64_t voices = 0;
    int64_t channels = 0;
    int32_t rackChannels = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        const int64_t limit = slotVoiceLimit(*slot);
        const int32_t slotChannels = largestGroupChannels(*slot);
        voices += limit;
        // The 64-bit limit keeps this product from overflowing before toCount caps the total.
        channels += limit * slotChannels;
        rackChannels = std::max(rackChannels, slotChannels);
    }
    // Slots of 64 voices × 2 channels and 10 × 6 give 74 + 16 = 90 voices and 188 + 96 = 284
    // channels.
    BVoicePlan plan;
    plan.voices = toCount(std::max<int64_t>(voices, 16) + 16);
    plan.voiceChannels = toCount(std::max<int64_t>(channels, 32) + 16 * int64_t(rackChannels));
    return plan;
}

bool BEngine::resizeVoiceStructures()
{
    const BVoicePlan plan = planVoices(rack());
    bool ok = resizeVoicePool(plan.voices);
    // The call stands left of && so that it runs even after a failed pool resize.
    ok = resizeBlockBufferRing(plan.voiceChannels) && ok;
    return resizeVoiceDspMemory() && ok;
}
