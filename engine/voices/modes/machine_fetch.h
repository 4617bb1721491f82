#pragma once
// The sample fetch of the source modes: the voice's frames read through the
// voice's own reader (fetchVoiceFrames), at a step of `ratio` source frames
// per fetched frame, times factors[j] at fetched frame j when `factors` is
// not null. Taps outside the sample read 0.
//
// Threads: the render thread that renders the voice. Allocates nothing.

#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/play_position.h"

#include <cstdint>

// Reads `count` frames into out[c][0 ..] from `position` (moved on), never
// reaching `endLimit`. Answers the frames read (fewer: the limit was
// reached), or -1 when the read failed (the frames are then zero).
int32_t fetchMachineFrames(BMachineScratch& scratch, BVoice& voice, PlayPosition& position, double ratio,
                           const float* factors, bool unity, float* const* out, int32_t count,
                           int32_t endLimit) noexcept;

// The channels the voice's sample has (1 .. 16).
int32_t machineChannels(const BVoice& voice) noexcept;

// The voice's sample rate in Hz (44,100 without a sample).
double machineSourceRate(const BVoice& voice) noexcept;
