#pragma once
// How a group gets its source-mode prototype and settings, and how a voice
// gets, starts, uses and drops its copy (the classes: source_modes.h).
//
// - createSourceModeObject: the group's object sync builds the prototype of
//   a class id from the global object pool (BModulatorServices'
//   createSourceMode); the sync then sets the serial, the rate and the id.
// - pushSourceModeParameters: every sync pushes the group's BParSrcMode
//   values into the prototype; voices take them at their next sync through
//   copyParameters (only the settings of each class's table; the rest
//   reaches a voice with a new copy only).
// - startVoiceSourceMode / releaseVoiceSourceMode: a voice's new copy is
//   attached to the voice, pointed at its source data and started; a copy
//   the voice drops gives back what it holds (the engine's voice copy hooks
//   call these).
// - voiceSourceMode: the copy the voice's playback step hands the voice to,
//   or null when the voice plays its sample plainly.
//
// Threads: create and push on the synchronising control thread; the voice
// functions on the thread that binds or renders the voice (audio thread or
// a render thread): they allocate nothing and never wait.

#include <cstdint>

struct BVoice;
class BEngine;
class BGroup;
class BMachineBase;
class BParSrcMode;
class BSoundObj;
class BSoundObjSlot;

// Builds the mode class of a family-3 class id in the slot: subtypes 1, 2,
// 4, 5, 6, 7, 8 give BToneMachine, BTimeMachine, BSlice, BTimeMachine2,
// BSP1200, BMPC60, BTimeMachine3. False, with nothing built, for subtypes 0
// ("sampler") and 3 ("DFD"), any other id, or when the pool gives nothing.
bool createSourceModeObject(BSoundObjSlot& slot, int32_t classId) noexcept;

// The block's speed through its tempo mapper: the stored speed when the
// speed is not tempo-synced; else the synced speed at `tempo` beats per
// minute over the reference length `speedBaseMs` (milliseconds).
float mappedSourceModeSpeed(const BParSrcMode& block, float tempo, float speedBaseMs) noexcept;

// Pushes the block into the prototype `object` (nothing for an object that
// is not a mode): `speed` (the mapped speed) through setSpeed for every
// subtype but 6; then by class:
// - tone machine: smoothness min(1, smooth × 1.010101), formant ratio
//   2^formantShift, filter switch;
// - time machine: the same smoothness, grain size from grainLength ms at
//   `engineRate`, marker-aligned switch, full smoothness (smooth ≥ 0.991);
// - beat machine: slice attack and release, ms × 0.001 × engineRate + 0.5
//   truncated to frames;
// - time machine 2: transient size and switch;
// - S1200 machine: the output-filter choice;
// - time machine pro: processor kind (0 efficient, 1 high quality),
//   envelope order 8 + trunc(504 × order setting), formant shift and
//   formant switch;
// - MP60 machine: nothing.
void pushSourceModeParameters(BSoundObj& object, const BParSrcMode& block, float speed, float engineRate) noexcept;

// The push as the group's object sync runs it: the engine's rate, and the
// speed mapped with the engine's tempo and the group's reference zone.
void pushGroupSourceModeParameters(BSoundObj& object, const BParSrcMode& block, const BGroup& group);

// A voice's new copy: attached to the voice when it holds per-voice
// resources; its source data pointed at the voice's analysis data (the
// sample's grain markers for subtypes 1 and 2, the marker table of the
// group's analysis grain size 0 .. 4 for subtype 5, the zone's slices for
// subtype 4, the sample's default markers otherwise; none when the table
// holds no data); its rate ratio set to sample rate / `engineRate` × the
// sample's tuning factor; started at the voice's start position (scaled by
// sample rate / engine rate and held at 0 or above for the time machine
// pro).
void startVoiceSourceMode(BVoice& voice, BMachineBase& copy, const BGroup& group, float engineRate) noexcept;
// A copy the voice drops releases its per-voice resources.
void releaseVoiceSourceMode(BMachineBase& copy) noexcept;

// The mode object that renders the voice: its copy when it has one, the
// voice is not forced to plain playback and the mode is ready; null when
// the voice plays its sample as the plain sampler does (every voice of a
// "sampler" or "DFD" group).
BMachineBase* voiceSourceMode(const BVoice& voice) noexcept;
