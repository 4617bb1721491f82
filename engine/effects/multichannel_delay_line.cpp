/*
 * Cuts one block into consecutive channel buffers of equal length. resize either re-points into
 * the block it holds or replaces it, and it updates length, mask and indexes before allocating, so
 * they are valid even when no memory follows. clear covers the whole block, not just the exposed
 * channels.
 */
#include "engine/effects/multichannel_delay_line.h"

#include <algorithm>
#include <cstring>

int BMultiChannelDelayLine::resize(int32_t count, int32_t newLength) noexcept
{
    count = std::clamp(count, 0, kMaxChannels);
    newLength = std::max(newLength, 1);
    float* const base = static_cast<float*>(data());
    // Compares with the channels held, not those exposed, so going from 8 to 2 and back to 6
    // reuses the block.
    if (base && newLength == length && count <= heldChannels_) {
        for (int32_t c = 0; c < kMaxChannels; ++c)
            channels[c] = c < count ? base + std::size_t(c) * std::size_t(length) : nullptr;
        // A channel exposed again must not replay what it held before.
        for (int32_t c = channelCount; c < count; ++c)
            std::memset(channels[c], 0, std::size_t(length) * sizeof(float));
        channelCount = count;
        return kHeapOk;
    }
    free();
    heldChannels_ = 0;
    channelCount = count;
    length = newLength;
    mask = newLength - 1;
    readIndex &= mask;
    writeIndex &= mask;
    std::fill(std::begin(channels), std::end(channels), nullptr);
    if (external || count == 0)
        return kHeapOk;
    // Computed in 64 bits because the product can exceed the 32-bit size that alloc takes.
    const std::uint64_t bytes = std::uint64_t(count) * std::uint64_t(newLength) * sizeof(float);
    if (bytes > 0xFFFFFFFFull || alloc(std::uint32_t(bytes), true) != kHeapOk)
        return kHeapNoMemory;
    heldChannels_ = count;
    float* const block = static_cast<float*>(data());
    for (int32_t c = 0; c < count; ++c)
        channels[c] = block + std::size_t(c) * std::size_t(newLength);
    return kHeapOk;
}

void BMultiChannelDelayLine::clear() noexcept
{
    if (data())
        std::memset(data(), 0, size());
}
