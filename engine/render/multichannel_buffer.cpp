#include "multichannel_buffer.h"

#include "buffer_mixing.h"
#include "engine/memory/pool_mem.h"

#include <algorithm>
#include <system_error>
#include <utility>

BMultiChannelProcessBuffer::BMultiChannelProcessBuffer(const BMultiChannelProcessBuffer& of) noexcept
    : data(of.data), frames(of.frames), channels(of.channels), framesWritten(of.framesWritten),
      pool_(of.pool_), owns_(false)
{
}

BMultiChannelProcessBuffer::BMultiChannelProcessBuffer(BMultiChannelProcessBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)), frames(std::exchange(other.frames, 0)),
      channels(std::exchange(other.channels, 0)), framesWritten(std::exchange(other.framesWritten, 0)),
      pool_(other.pool_), owns_(std::exchange(other.owns_, true)), lead_(std::exchange(other.lead_, 0))
{
}

BMultiChannelProcessBuffer::~BMultiChannelProcessBuffer() { freeSamples(); }

void BMultiChannelProcessBuffer::setFrameCount(int32_t newFrames) { setSize(newFrames, channels); }

void BMultiChannelProcessBuffer::setChannelCount(int32_t newChannels) { setSize(frames, newChannels); }

bool BMultiChannelProcessBuffer::needsResize(int32_t wantedChannels, int32_t wantedFrames) const noexcept
{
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
    if (mine < theirs) {
        for (int32_t c = 0; c < channels; ++c)
            std::fill(channel(c) + mine, channel(c) + theirs, 0.0f);
        framesWritten = theirs;
    }
    for (int32_t c = 0; c < channels; ++c)
        addBuffer(channel(c), other.channel(c), theirs);
}

void BMultiChannelProcessBuffer::swapStorage(BMultiChannelProcessBuffer& other) noexcept
{
    std::swap(data, other.data);
    std::swap(frames, other.frames);
    std::swap(channels, other.channels);
    std::swap(framesWritten, other.framesWritten);
    std::swap(pool_, other.pool_);
    std::swap(owns_, other.owns_);
    std::swap(lead_, other.lead_);
}

void BMultiChannelProcessBuffer::setPool(BPoolMem* pool) noexcept
{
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
    if (after == before && (data || after == 0))
        return;
    freeSamples();
    if (after == 0)
        return;
    if (!pool_)
        pool_ = globalObjectPool();
    if (!pool_ || after > UINT64_MAX / sizeof(float))
        return;
    // Room to start the samples on a cache line (a pool block starts 16
    // bytes into one, or 32): the voices' mixes into a strip then read and
    // write whole lines. The lead is how far in they start, at most 48.
    auto* block = static_cast<unsigned char*>(pool_->allocZeroed(after * sizeof(float) + kLineBytes - 16));
    if (!block)
        return;
    lead_ = uint8_t((kLineBytes - (reinterpret_cast<uintptr_t>(block) & (kLineBytes - 1))) & (kLineBytes - 1));
    data = reinterpret_cast<float*>(block + lead_);
}

void BMultiChannelProcessBuffer::freeSamples() noexcept
{
    if (data && owns_ && pool_) {
        try {
            pool_->free(reinterpret_cast<unsigned char*>(data) - lead_);
        } catch (const std::system_error&) {
            // The pool's lock failed: the block stays with the pool until it
            // is released as a whole.
        }
    }
    data = nullptr;
    owns_ = true;
    lead_ = 0;
}

namespace {

// The ring position `frames` after `from`, for a position already inside
// the ring; an offset beyond one ring length wraps as often as it takes.
int32_t ringPosition(int32_t from, int64_t frames, int32_t length) noexcept
{
    int64_t at = int64_t(from) + frames;
    if (at >= length)
        at -= length;
    if (at < 0 || at >= length)
        at = ((at % length) + length) % length;
    return int32_t(at);
}

} // namespace

void BMultiChannelDelayBuffer::write(const float* const* sources, int32_t offset, int32_t n, bool copy) noexcept
{
    if (!data || channels <= 0 || frames <= 0 || n <= 0 || !sources)
        return;
    const int32_t length = frames;
    // Of more than a ring's worth only the last `length` frames can survive.
    const int32_t skip = n > length ? n - length : 0;
    const int32_t count = n - skip;
    const int32_t start = ringPosition(ringPosition(readPosition, 0, length), int64_t(offset) + skip, length);
    const int32_t firstRun = std::min(count, length - start);
    for (int32_t c = 0; c < channels; ++c) {
        float* ring = data + int64_t(c) * length;
        const float* in = sources[c] ? sources[c] + skip : nullptr;
        auto run = [copy, in](float* to, int32_t from, int32_t frameCount) noexcept {
            if (!in) {
                if (copy)
                    std::fill_n(to, frameCount, 0.0f);
                return;
            }
            if (copy)
                std::copy_n(in + from, frameCount, to);
            else
                for (int32_t i = 0; i < frameCount; ++i)
                    to[i] += in[from + i];
        };
        run(ring + start, 0, firstRun);
        run(ring, firstRun, count - firstRun);
    }
    framesWritten = int32_t(std::max<int64_t>(framesWritten, std::min<int64_t>(int64_t(offset) + n, INT32_MAX)));
}

void BMultiChannelDelayBuffer::read(float* const* destinations, int32_t n) noexcept
{
    if (!data || channels <= 0 || frames <= 0 || n <= 0 || !destinations)
        return;
    const int32_t length = frames;
    const int32_t start = ringPosition(readPosition, 0, length);
    const int32_t count = std::min(n, length);
    const int32_t firstRun = std::min(count, length - start);
    for (int32_t c = 0; c < channels; ++c) {
        float* ring = data + int64_t(c) * length;
        float* out = destinations[c];
        if (out) {
            std::copy_n(ring + start, firstRun, out);
            std::copy_n(ring, count - firstRun, out + firstRun);
            std::fill(out + count, out + n, 0.0f);
        }
        std::fill_n(ring + start, firstRun, 0.0f);
        std::fill_n(ring, count - firstRun, 0.0f);
    }
    readPosition = ringPosition(start, count, length);
    framesWritten = std::max(framesWritten - n, 0);
}
