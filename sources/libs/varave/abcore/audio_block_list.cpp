/*
 * Applies each operation to the blocks in turn and then updates the list's own counters. resize
 * may replace a block's buffers, while both moveStart overloads go through moveBlockStarts, which
 * only shifts channel pointers inside the existing ones.
 */
#include "varave/abcore/audio_block_list.h"

namespace QV::AB {

void AudioBlockList::clear() noexcept
{
    blocks.clear();
    capacity = frames = frameOffset = 0;
}

void AudioBlockList::clipAll(float limit) noexcept
{
    for (const auto& block : blocks) {
        if (block->hasData())
            block->clip(0, block->frames, limit);
    }
}

void AudioBlockList::resize(uint32_t length)
{
    for (const auto& block : blocks) {
        // Read before the detach below, which zeroes channelCount.
        const uint32_t wanted = block->channelCount;
        if (!block->ownsBuffers) {
            block->channels = nullptr;
            block->clearSilentMask();
            block->channelConfig = 0;
            block->allSilent = false;
            block->channelCount = block->capacity = block->frames = block->frameOffset = 0;
        }
        // A detached two-channel block has wanted 2 and had 0, so it allocates and its config is
        // chosen anew. An owned block has both equal and reallocates only when length exceeds its
        // capacity.
        const uint32_t had = block->channelCount;
        if (wanted > had || length > block->capacity) {
            block->allocate(wanted, length);
            if (wanted != had)
                block->channelConfig = channelConfigForCount(wanted);
        }
        block->frames = length;
    }
    capacity = frames = length;
}

void AudioBlockList::moveBlockStarts(uint32_t offset) noexcept
{
    for (const auto& block : blocks) {
        // Holds for forced moves too: force only reaches blocks out of step with the list.
        if (block->frameOffset == offset)
            continue;
        // Signed, as moving back needs a negative step: from 64 to 16 it is -48, and a capacity of
        // 448 becomes 496.
        const int64_t step = int64_t(offset) - int64_t(block->frameOffset);
        if (block->channels != nullptr) {
            for (uint32_t c = 0; c < block->channelCount; ++c) {
                if (block->channels[c] != nullptr)
                    block->channels[c] += step;
            }
        }
        // Unsigned arithmetic wraps, so one addition grows or shrinks it.
        block->capacity += block->frameOffset - offset;
        block->frameOffset = offset;
        for (ChannelState& state : block->channelState)
            state.peakValid = false;
    }
    frameOffset = offset;
}

void AudioBlockList::moveStart(uint32_t offset, bool force) noexcept
{
    if (!force && offset == frameOffset)
        return;
    moveBlockStarts(offset);
}

void AudioBlockList::moveStart(uint32_t offset, uint32_t length, bool force) noexcept
{
    if (!force && offset == frameOffset && length == frames)
        return;
    moveBlockStarts(offset);
    for (const auto& block : blocks)
        block->frames = length;
    frames = length;
}

} // namespace QV::AB
