#pragma once
// The values the engine's event handling writes into external sources
// (BExtMod, mod_sources.h), and the release-velocity hand-over of a voice's
// note-off. Pure functions except the writers; nothing allocates.
//
// Threads: the engine's per-block event handling (audio thread), never
// while the sources render.

#include <cstdint>

class BSoundObj;
struct BVoice;

// Pitch bend from its two data bytes: ((msb << 7 | lsb) - 8192) × 2^-13,
// -1 .. 0.99988.
float pitchBendSourceValue(int32_t lsb, int32_t msb) noexcept;
// A controller, pressure or velocity byte: (byte & 0x7F) × 0.007874016.
float midiByteSourceValue(int32_t byte) noexcept;
// Key position: (key - 60) × 0.083333336 (72 gives 1, 48 gives -1).
float keyPositionSourceValue(int32_t key) noexcept;
// The release-trigger counter at note-on: 1 unless the group is a
// release-trigger group with a counter setting n above 0; then
// max(n - keyCount, 0) / n, keyCount being the engine's count for the key.
float releaseTriggerSourceValue(bool releaseTriggerGroup, int32_t counterSetting, float keyCount) noexcept;
// A random source's value from the engine's shared generator `state` (one
// step): r in [-1, 1) for kind 12, (r + 1) × 0.5 for kind 11.
float randomSourceValue(uint32_t& state, int32_t kind) noexcept;

// The tick of the current block that a frame offset falls in (frames / 32,
// truncated toward zero).
inline int32_t tickOfFrame(int32_t frame) noexcept { return frame / 32; }

// The release velocity `value` (0 .. 1) into `object` when it is a
// release-velocity source: due at `tick` of the current block (at once for
// 0 or below). Answers whether it was one. Null is none.
bool writeReleaseVelocity(BSoundObj* object, int32_t tick, float value) noexcept;
// The note-off's hand-over for one releasing voice: its own release-velocity
// copies take the value at the release tick, so the release-velocity
// modulation of that very note sees it (the group's sources are written
// with writeReleaseVelocity as well, for the copies of later voices).
// Answers how many copies took it.
int32_t writeVoiceReleaseVelocity(BVoice& voice, int32_t tick, float value) noexcept;
