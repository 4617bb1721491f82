#pragma once
// AudioBlockList: the audio blocks of one side of the bridge (one block per
// channel group), shared by the host and the instrument, with the frame
// counts that all its blocks share.
//
// Threads: as its blocks. clear and resize allocate or free and run only
// while audio does not; clipAll and moveStart run on the audio thread.

#include "varave/abcore/audio_block.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV::AB {

struct AudioBlockList {
    AudioBlockList() = default;
    ~AudioBlockList() { clear(); }
    AudioBlockList(const AudioBlockList&) = delete;
    AudioBlockList& operator=(const AudioBlockList&) = delete;

    // Deletes every block and sets the three counters to 0.
    void clear() noexcept;

    // clip(0, frames, limit) of every block that has data.
    void clipAll(float limit) noexcept;

    // Gives every block owned buffers of at least `frames` frames and sets
    // the valid length. A block over a caller's buffers is detached first
    // and gets buffers of its own for the channel count it had (its
    // channelConfig following that count). The list's capacity and frames
    // become `frames`. Throws std::bad_alloc as AudioBlock::allocate.
    void resize(uint32_t frames);

    // Moves the start of every block to `offset` samples past the start of
    // its allocation (the capacity shrinks or grows by the same amount, the
    // cached peaks are cleared). Nothing happens when offset equals the
    // list's frameOffset, unless force is set.
    void moveStart(uint32_t offset, bool force) noexcept;
    // The same, and every block's frames and the list's frames become
    // `frames`; skipped only when offset and frames both equal the list's
    // and force is not set.
    void moveStart(uint32_t offset, uint32_t frames, bool force) noexcept;

    std::vector<std::unique_ptr<AudioBlock>> blocks; // owned
    uint32_t capacity = 0; // frames every block can hold
    uint32_t frames = 0; // valid frames in the current block
    uint32_t frameOffset = 0; // how far the channel pointers were moved

private:
    void moveBlockStarts(uint32_t offset) noexcept;
};

} // namespace QV::AB
