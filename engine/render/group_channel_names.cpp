/*
 * Chooses a display name for a group's output channel: the speaker role if a surround panner sits
 * in an insert slot, else a mono or stereo letter by channel count.
 */
#include "group_channel_names.h"

#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_fx.h"

const char* surroundChannelName(int32_t role) noexcept
{
    static constexpr const char* kNames[] = {"LF", "L",  "R",  "C",  "S",  "LS", "RS", "CS", "L2", "R2",
                                             "L3", "R3", "LC", "RC", "LH", "RH", "CC", "C2", "C3"};
    constexpr int32_t kCount = int32_t(sizeof kNames / sizeof kNames[0]);
    return role >= 1 && role <= kCount ? kNames[role - 1] : "?";
}

const char* groupChannelName(const BGroup& group, int32_t channel) noexcept
{
    bool widensMono = false;
    for (int32_t slot = 0; slot < BGroup::kInsertEffects; ++slot) {
        const BParFX* block = group.insertEffects.slot(slot);
        if (!block)
            continue;
        if (block->type == BParFX::kSurroundPanner) {
            const SurroundPointList& speakers = block->surroundPanner.speakers;
            // The count is a stored value, so the array's capacity is checked as well before
            // indexing.
            if (channel < 0 || channel >= speakers.count || channel >= SurroundPointList::kCapacity)
                return nullptr;
            // The panner decides alone: a stereo spread found in an earlier slot no longer
            // matters.
            return surroundChannelName(speakers.points[channel].flags);
        }
        if (block->type == BParFX::kStereoSpread)
            widensMono = true;
    }

    // A one-channel group with a stereo spread is named "L" and "R"; without it, "C". Six channels
    // and no panner give null.
    const int32_t channels = group.channelCount == 1 && widensMono ? 2 : group.channelCount;
    if (channels == 1 && channel == 0)
        return "C";
    if (channels == 2 && (channel == 0 || channel == 1))
        return channel == 0 ? "L" : "R";
    return nullptr;
}
