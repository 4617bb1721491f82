/*
 * Holds the samples of several channels in one pool block, channel after channel, each `frames`
 * long. Changing either count goes through setSize, which keeps the block when the total is
 * unchanged and otherwise replaces it with a zeroed one. A buffer either owns its block or borrows
 * another's, and only an owner returns it to the pool. After a failed allocation the counts stand
 * but there is no data, so channel answers null.
 */
#include "engine/model/multichannel_buffer.h"

#include "engine/base/pool_mem.h"
#include "engine/model/buffer_mixing.h"

#include <algorithm>
#include <system_error>
#include <utility>

// A copy is a view of the same samples, not a duplicate: it must not be used once the original has
// released or replaced its block.
BMultiChannelProcessBuffer::BMultiChannelProcessBuffer(const BMultiChannelProcessBuffer& of) noexcept
    : data(of.data), frames(of.frames), channels(of.channels), framesWritten(of.framesWritten),
      pool_(of.pool_), owns_(false)
{
}

// Ownership moves along, so moving a view gives another view. The source is left empty but keeps
// its pool and can be sized again.
BMultiChannelProcessBuffer::BMultiChannelProcessBuffer(BMultiChannelProcessBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)), frames(std::exchange(other.frames, 0)),
      channels(std::exchange(other.channels, 0)), framesWritten(std::exchange(other.framesWritten, 0)),
      pool_(other.pool_), owns_(std::exchange(other.owns_, true))
{
}

BMultiChannelProcessBuffer::~BMultiChannelProcessBuffer() { freeSamples(); }

void BMultiChannelProcessBuffer::setFrameCount(int32_t newFrames) { setSize(newFrames, channels); }

void BMultiChannelProcessBuffer::setChannelCount(int32_t newChannels) { setSize(frames, newChannels); }

float* BMultiChannelProcessBuffer::channel(int32_t c) const noexcept
{
    if (!data || c < 0 || c >= channels || frames <= 0)
        return nullptr;
    return data + int64_t(c) * frames;
}

bool BMultiChannelProcessBuffer::needsResize(int32_t wantedChannels, int32_t wantedFrames) const noexcept
{
    // The wanted length is the frame count plus 1024, rounded up to a multiple of 4: 510 gives
    // 1536. Only the totals are compared, so another shape with the same product needs no resize.
    const int64_t length = wantedFrames > 0 ? (int64_t(wantedFrames) + 1024 + 3) / 4 * 4 : 0;
    const int64_t wanted = int64_t(std::max(wantedChannels, 0)) * length;
    const int64_t current = int64_t(std::max(channels, 0)) * int64_t(std::max(frames, 0));
    return wanted != current;
}

void BMultiChannelProcessBuffer::accumulate(const BMultiChannelProcessBuffer& other) noexcept
{
    if (channels != other.channels || frames != other.frames || !data || !other.data || &other == this)
        return;
    // Written counts outside 0 .. frames would reach past a channel.
    const int32_t mine = std::clamp(framesWritten, 0, frames);
    const int32_t theirs = std::clamp(other.framesWritten, 0, frames);
    // Frames past this buffer's written count may hold old samples, so they are cleared before the
    // addition. With 100 written here and 256 there, frames 100 to 255 are zeroed first.
    if (mine < theirs) {
        for (int32_t c = 0; c < channels; ++c)
            std::fill(channel(c) + mine, channel(c) + theirs, 0.0f);
        framesWritten = theirs;
    }
    for (int32_t c = 0; c < channels; ++c)
        addBuffer(channel(c), other.channel(c), theirs);
}

void BMultiChannelProcessBuffer::setPool(BPoolMem* pool) noexcept
{
    // Ignored while samples are held, because the block must go back to the pool it came from.
    if (!data)
        pool_ = pool;
}

void BMultiChannelProcessBuffer::setSize(int32_t newFrames, int32_t newChannels)
{
    // Counts come from the chains and the latency sums: the product is taken
    // in 64 bits, so that a product beyond what a pool serves leaves the
    // buffer empty instead of wrapping to a small block.
    const uint64_t before = uint64_t(std::max(frames, 0)) * uint64_t(std::max(channels, 0));
    const uint64_t after = uint64_t(std::max(newFrames, 0)) * uint64_t(std::max(newChannels, 0));
    frames = newFrames;
    channels = newChannels;
    // 512 frames by 2 channels and 256 by 4 share a block; the samples stay but the channel starts
    // move. Without data a nonzero size goes on, so an earlier failed allocation is retried.
    if (after == before && (data || after == 0))
        return;
    freeSamples();
    if (after == 0)
        return;
    if (!pool_)
        pool_ = globalObjectPool();
    if (!pool_ || after > UINT64_MAX / sizeof(float))
        return;
    data = static_cast<float*>(pool_->allocZeroed(after * sizeof(float)));
}

void BMultiChannelProcessBuffer::freeSamples() noexcept
{
    if (data && owns_ && pool_) {
        try {
            pool_->free(data);
        } catch (const std::system_error&) {
            // The pool's lock failed: the block stays with the pool until it
            // is released as a whole.
        }
    }
    data = nullptr;
    // Whatever is allocated next belongs to this buffer, even if it was a view until now.
    owns_ = true;
}
