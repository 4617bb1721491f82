#pragma once
// How many voices and voice channels the engine plans for its rack: the
// voice and note pools, the block-buffer ring and the voice DSP memory are
// sized from it (BEngine::resizeVoiceStructures).
//
// Threads: control thread, under the engine lock or while the rack does not
// change.

#include <cstdint>

class BBank;

struct BVoicePlan {
    // Records of the voice pool and of each note pool.
    int32_t voices = 0;
    // The channels all voices of the rack may play at once: the ring holds
    // two block buffers for each.
    int32_t voiceChannels = 0;
};

// Over the rack slots in use, the voice limit of each (a slot holding one
// instrument takes that instrument's own limit, a bank slot its own):
// voices is their sum, at least 16, plus 16; voiceChannels the sum of each
// limit times the largest channel count of the groups of the slot's
// instruments, at least 32, plus 16 times the largest group channel count
// of the rack. Both stop at INT32_MAX.
BVoicePlan planVoices(const BBank& rack) noexcept;
