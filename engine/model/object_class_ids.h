#pragma once
// The module class id each position of a group wants: what the object
// synchronisation compares with the class id of the object a slot holds to
// decide whether the position must be rebuilt. -1 means that the position
// wants no object.
//
// Ids: family << 16 | class << 8 | subtype, with the families 1 internal
// modulator, 2 external modulator, 3 source mode and 4 effect. A MIDI
// controller source also carries its controller number in the top byte, so
// that a new number rebuilds the object.
//
// Threads: pure functions of the blocks; control thread under the group's
// rules for its blocks.

#include <cstdint>

class BParExternalMod;
class BParFX;
class BParInternalMod;
class BParSrcMode;

inline constexpr int32_t kNoClassId = -1;
// The surround panner, whose output count replaces the channel count of the
// chain it sits in.
inline constexpr int32_t kSurroundPannerClassId = 0x40600;

// A modulator position is in use when its block exists and one of its
// target records (of the block's target count) names a destination; an
// internal block must also have a type, an external source of kind 1 a
// source (kind 2, the zone envelope, always counts).
bool internalModInUse(const BParInternalMod* block) noexcept;
bool externalModInUse(const BParExternalMod* block) noexcept;

// 0x10000 + type × 256 + subtype (the LFO waveform, the envelope kind, the
// step-modulator kind, the glide mode; 0 for the envelope follower), or -1
// when not in use.
int32_t wantedInternalModClassId(const BParInternalMod* block) noexcept;
// The module class id of a group's external source, by which equal sources
// of several groups are linked: 0x20000 + kind × 256 + source, plus the
// controller number × 2^24 for source 4 (the MIDI controller; no other
// source carries a number), or -1 when not in use.
int32_t wantedExternalModClassId(const BParExternalMod* block) noexcept;
// 0x30000 + mode × 256 + (1 with the DC filter) for modes 1, 2, 4 .. 8; -1
// for the sampler (0), streaming (3) and anything else.
int32_t wantedSourceModeClassId(const BParSrcMode& block) noexcept;
// 0x40000 + type × 256 + (the filter type for type 8, else 0); -1 without a
// block or for type 0.
int32_t wantedEffectClassId(const BParFX* block) noexcept;
