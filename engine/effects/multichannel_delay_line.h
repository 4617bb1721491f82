#pragma once
// BMultiChannelDelayLine: the circular buffer of the delay, chorus, flanger
// and reverb: one buffer of 32-bit floats per channel, every channel of one
// line with the same power-of-two length and the same read and write
// indexes (the line's delay is write - read, modulo the length). All
// channels live in one block the effect owns, taken from the global object
// pool; in a voice copy the block is a view of the prototype's.
//
// The parameter instance of a chain slot marks its lines external: they
// never allocate, keep no memory and are never rendered, but carry the
// lengths, masks and indexes its setters work with.
//
// Threads: resize allocates and runs on the control thread only (the first
// channel-count or sample-rate change of the object); clear and the
// indexes are used by the render thread of the effect. Nothing here locks.

#include "engine/model/sound_obj.h"

#include <cstdint>

class BMultiChannelDelayLine : public BSoundObjBlock {
public:
    static constexpr int32_t kMaxChannels = 16;

    BMultiChannelDelayLine() noexcept = default;
    BMultiChannelDelayLine(const BMultiChannelDelayLine&) noexcept = default;

    // Gives the line `channels` (0 .. 16) buffers of `length` samples (a
    // power of two, at least 1). With memory of the same length that holds
    // at least that many channels it only re-points the buffers (channels
    // it did not expose before are zeroed) and allocates nothing; otherwise
    // it frees the memory, stores both values, sets the mask and, unless
    // the line is external, allocates channels × length zeroed floats. The
    // indexes are kept, masked by the new length. kHeapOk, or kHeapNoMemory
    // when the pool refused: the line then has no memory (and no buffers).
    int resize(int32_t channels, int32_t length) noexcept;
    // Zero-fills the memory; nothing without memory. Render thread allowed.
    void clear() noexcept;
    // Whether the buffers exist (never for an external line).
    bool hasMemory() const noexcept { return data() != nullptr && channelCount > 0; }
    // Channels with a buffer: the channel count with memory, else 0.
    int32_t channelsWithMemory() const noexcept { return hasMemory() ? channelCount : 0; }

    // The buffers; entries at or beyond the channel count are null.
    float* channels[kMaxChannels] = {};
    int32_t channelCount = 0;
    int32_t length = 0;
    // Set on a parameter instance's lines: resize never allocates.
    uint8_t external = 0;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    int32_t mask = 0;

private:
    // Channels the held block has room for.
    int32_t heldChannels_ = 0;
};

