#pragma once
// The window fill: loads the 512-frame block of the sample grid that holds a
// play position into a voice's active stream window, as floats per channel
// (reversed for reverse play), from a memory sample's blocks, a streamed
// sample's mapped regions or compressed blocks. PCM words are scaled by
// format code: 0 float as is; 1 unsigned less 128 and 21 signed, × 2^-7;
// 2, 3, 4 × 2^-15, 2^-23, 2^-31; big-endian data swapped first. Frames past
// the sample's end read 0.
//
// A streamed region that has not arrived yet never makes the fill wait: the
// window is filled with silence, marked for a refill at its next lookup, and
// the engine's underrun count goes up. The fill fails only when the data is
// gone (the block lookup then raises the sample-missing flag).
//
// A dry run (the look-ahead) records the window's start and direction and
// claims the regions, but writes no data: the look-ahead shares the voice's
// two block buffers per channel, which still hold the voice's own audio.
//
// Threads: the render thread that renders the voice. No allocation, lock or
// wait.

#include "engine/voices/voice_stream_state.h"

#include <cstdint>

class BEngine;
struct BVoice;

// Flips the active window and fills it with the block holding play position
// `position` (which must lie in the sample); the position is stored as the
// needed range first, so a streamed sample claims its region. False when
// the data cannot be had.
bool fillVoiceWindow(VoiceStreamState& state, int32_t position) noexcept;

// Gives a starting voice its two windows per channel of its sample from the
// engine's block buffer ring; false when the ring has no records.
bool claimVoiceWindows(BEngine& engine, BVoice& voice) noexcept;
// Lets a voice's windows go back to the ring (nothing for a voice that has
// none).
void releaseVoiceWindows(BVoice& voice) noexcept;

// The window holding `position`, refilling a window marked for refill
// (its region had not arrived); -1 when neither holds it.
int32_t lookupVoiceWindow(VoiceStreamState& state, int32_t position) noexcept;

// The window holding `position` (lookupVoiceWindow), else the active window
// after a fill for it; -1 when the fill failed.
int32_t acquireVoiceWindow(VoiceStreamState& state, int32_t position) noexcept;

// Makes the region claims of `range` (a pair of `state`) follow its needed
// frames: the regions holding front and back are claimed, those the pair's
// claims held before and no longer need are given back. Streamed samples;
// VoiceStreamState::setNeededRange, its one caller, answers itself for a
// sample whose one region is the resident one (the walk would claim and give
// back nothing there either).
void followRegionClaims(VoiceStreamState& state, VoiceStreamState::NeededRange& range) noexcept;
