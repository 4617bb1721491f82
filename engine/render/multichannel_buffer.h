#pragma once
// The engine's multichannel audio buffers. BMultiChannelProcessBuffer holds
// frames × channels floats, channel after channel (channel c starts c ×
// frames samples in), in one block of the global object pool; buses, rack
// slots, output strips and every effect keep one per processing thread.
// BMultiChannelDelayBuffer is the same storage used as a latency ring (bus
// and strip compensation, effect side chains).
//
// Storage changes only when the product frames × channels changes (2 × 512
// → 4 × 256 keeps the block); a new block is zero-filled. When the pool
// cannot supply it the buffer stays without storage and offers no channels.
//
// A copy is a view (the voice copies of effects, BSoundObj::cloneInto): it
// shares the samples and never frees them. A move takes the samples and
// leaves the source empty (heap arrays of buffers move their elements).
//
// Threads: sized on a control thread (under the engine lock or through a
// synchronous engine job, or when the owner is built); the audio thread and
// the render threads read and write the samples and `framesWritten`, each
// thread only its own buffer. Nothing here locks; resizing is not for the
// audio thread.

#include <cstdint>

class BPoolMem;

class BMultiChannelProcessBuffer {
public:
    BMultiChannelProcessBuffer() noexcept = default;
    // A view of the other buffer's samples.
    BMultiChannelProcessBuffer(const BMultiChannelProcessBuffer& of) noexcept;
    BMultiChannelProcessBuffer(BMultiChannelProcessBuffer&& other) noexcept;
    BMultiChannelProcessBuffer& operator=(const BMultiChannelProcessBuffer&) = delete;
    // Gives the samples back to their pool (a view gives nothing back).
    virtual ~BMultiChannelProcessBuffer();

    // Whether the buffer holds any sample.
    bool hasFramesAndChannels() const noexcept { return frames > 0 && channels > 0; }
    // Sets the frames per channel (negative counts as 0); reallocates when
    // the product with the channel count changes.
    virtual void setFrameCount(int32_t frames);
    // Sets the channel count (negative counts as 0), likewise.
    void setChannelCount(int32_t channels);
    // Sets both at once: 2 × 512 → 4 × 256 keeps the block. Also the one
    // way to size a delay ring's frames.
    void setSize(int32_t frames, int32_t channels);

    // Whether sizing the buffer for `wantedChannels` channels of a block of
    // up to `wantedFrames` frames would change its storage. The length wanted
    // is wantedFrames + 1,024 rounded up to a multiple of 4 (room for the
    // largest render block behind a latency); 0 or fewer frames are taken as
    // 0, as the setters do.
    bool needsResize(int32_t wantedChannels, int32_t wantedFrames) const noexcept;

    // Adds the other buffer's written frames into this one (a render
    // thread's partial mix into the shared one). Nothing happens when the
    // channel counts or the frames per channel differ. When this buffer holds
    // fewer written frames than `other`, its channels are zeroed from its
    // written frames up to the other's first, and it takes the other's
    // count. `other` is left as it is (callers empty it afterwards). Audio
    // and render threads: allocates nothing.
    void accumulate(const BMultiChannelProcessBuffer& other) noexcept;
    // Fades the written frames out: with f written frames, frame j of each
    // channel is multiplied by 1 - j / f (1 down to 1 / f). An empty buffer
    // is left alone. Audio and render threads: allocates nothing.
    void fadeOut() noexcept;

    // Start of channel c; null when c is outside 0 .. channels - 1, when
    // frames is not positive or when there is no storage. In line: the
    // voices' destinations ask it for every channel of every voice block.
    float* channel(int32_t c) const noexcept
    {
        if (!data || c < 0 || c >= channels || frames <= 0)
            return nullptr;
        return data + int64_t(c) * frames;
    }
    // The pool the samples come from; null (the default) takes the global
    // object pool at the first allocation. Ignored while samples are held.
    void setPool(BPoolMem* pool) noexcept;
    BPoolMem* pool() const noexcept { return pool_; }
    bool ownsSamples() const noexcept { return owns_; }
    // Exchanges samples, counts and pools with `other`, so that storage
    // made beforehand can be swapped in by an engine job and the old
    // storage freed afterwards by the thread that made the new one.
    // Allocates nothing.
    void swapStorage(BMultiChannelProcessBuffer& other) noexcept;

    // channels × frames samples, or null.
    float* data = nullptr;
    int32_t frames = 0;
    int32_t channels = 0;
    // Frames written in the current block; 0 means empty.
    int32_t framesWritten = 0;

private:
    void freeSamples() noexcept;

    static constexpr uintptr_t kLineBytes = 64;

    BPoolMem* pool_ = nullptr;
    bool owns_ = true;
    // Bytes between the pool block's start and `data`.
    uint8_t lead_ = 0;
};

class BMultiChannelDelayBuffer : public BMultiChannelProcessBuffer {
public:
    // A delay ring is sized only through the base's resizing (setSize, or
    // BMultiChannelProcessBuffer::setFrameCount); its own frame-count
    // operation does nothing.
    void setFrameCount(int32_t) override {}

    // Writes `n` frames of each channel into the ring, starting `offset`
    // frames after the read position (wrapping at the ring's end), copying
    // (`copy`) or adding. `channels` holds one pointer per ring channel; a
    // null pointer counts as silence. Afterwards the pending mark
    // (framesWritten) is at least offset + n. The offset should lie below
    // the length and n not exceed it; a larger offset wraps and a larger n
    // writes only the last `length` frames, so the ring is never overrun.
    // Nothing happens for a ring without channels or length, or for n <= 0.
    // Audio or render thread: allocates nothing.
    void write(const float* const* channels, int32_t offset, int32_t n, bool copy) noexcept;
    // Moves `n` frames of each channel from the read position (wrapping at
    // the ring's end) to that channel's destination and clears them in the
    // ring; the read position advances by n and the pending mark drops by n
    // (not below 0). `channels` holds one pointer per ring channel; a null
    // destination only clears. A read longer than the ring takes the whole
    // ring once and zeroes the rest of each destination. Nothing happens for
    // a ring without channels or length, or for n <= 0. Audio or render
    // thread: allocates nothing.
    void read(float* const* channels, int32_t n) noexcept;

    // Where the ring is read next.
    int32_t readPosition = 0;
    // Set while the ring is being resized; the ring is then left alone.
    uint8_t suspended = 0;
};
