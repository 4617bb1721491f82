#pragma once
// The size of the engine's voice DSP pool, from which every voice takes the
// block that holds its copies of its group's objects.
//
// Threads: control thread, under the engine lock or while the rack does not
// change.

#include <cstdint>
#include <functional>

class BBank;
class BGroup;

// The pool is never smaller than this.
inline constexpr uint64_t kMinVoiceDspPoolBytes = 1u << 20;

// The bytes the voice DSP pool needs for `rack`: over every rack slot in use
// (kind not 0), the largest per-voice requirement of the groups of its
// instruments (the group's perVoiceMemory plus `effectVoiceBytes(group)`,
// the per-voice working memory of its surround-panner and cabinet insert
// effects; null: none), × 1.2, × the slot's voice limit; summed over the
// slots, at least kMinVoiceDspPoolBytes, rounded up to a multiple of 16.
uint64_t voiceDspPoolBytes(const BBank& rack, const std::function<int64_t(const BGroup&)>& effectVoiceBytes);
