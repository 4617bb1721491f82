#pragma once
// Builds the modulator object a group position wants: the class named by the
// wanted class id (object_class_ids.h) with the block's target count.
//
// Threads: control thread, into a slot the audio thread cannot reach (not
// live), as BSoundObjSlot::create.

#include <cstdint>

class BSoundObjSlot;

// Creates the class of `wantedClassId` (an internal or external modulator
// id) with `targets` (1 .. 16) target records in the slot:
//   LFO waveforms 0 .. 5: sine, rectangle, triangle, sawtooth, chaotic,
//   multi; envelope kinds 0 .. 2: AHDSR, flexible, DBD; step-modulator kind
//   0; the envelope follower; the glide (any mode); external kind 1 (any
//   source and controller): BExtMod; kind 2: BZEnvMod.
// False, with the slot left alone, for an id that names no class or a
// target count outside 1 .. 16; false with the slot empty when the pool
// gave no object (as BSoundObjSlot::create).
bool createModulatorObject(BSoundObjSlot& slot, int32_t wantedClassId, int32_t targets) noexcept;
