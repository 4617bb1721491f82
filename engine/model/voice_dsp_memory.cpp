/*
 * Sizes the voice DSP pool for the worst case: each occupied slot counts its largest group once
 * per permitted voice, and the slot sums are added.
 */
#include "engine/model/voice_dsp_memory.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include <algorithm>

uint64_t voiceDspPoolBytes(const BBank& rack, const std::function<int64_t(const BGroup&)>& effectVoiceBytes)
{
    uint64_t total = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() == 0)
            continue;
        int64_t largest = 0;
        for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p) {
            const BProgram* program = slot->program(p);
            if (!program)
                continue;
            for (int32_t g = 0; g < program->groupCount(); ++g) {
                const BGroup* group = program->group(g);
                if (!group)
                    continue;
                // Negative sizes count as 0, so neither part can reduce the other.
                int64_t bytes = std::max<int64_t>(group->perVoiceMemory, 0);
                if (effectVoiceBytes)
                    bytes += std::max<int64_t>(effectVoiceBytes(*group), 0);
                largest = std::max(largest, bytes);
            }
        }
        const int64_t voices = std::max<int32_t>(slot->voiceLimit.maxNumVoices, 0);
        // A fifth goes on top: 1000 bytes and 64 voices add about 76800 bytes.
        total += static_cast<uint64_t>(static_cast<double>(largest) * 1.2 * static_cast<double>(voices));
    }
    total = std::max(total, kMinVoiceDspPoolBytes);
    // Rounds up to a multiple of 16: 33 becomes 48, while 48 stays.
    return (total + 15) & ~uint64_t(15);
}
