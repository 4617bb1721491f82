#pragma once
// The unmodulated value of a modulation destination for one group and slot:
// what a modulator's first write of a block is applied around, and what the
// editor's modulation panels draw as the base position. BEngine answers the
// modulators' question (BModBaseValues) through groupDestinationBaseValue
// for the voice's group.
//
// Threads: the render thread that renders the voice (no allocation, no
// lock), or the editor while the engine is locked.

#include <cstdint>

class BGroup;

// The base value of `destination` at `slot` of `group`: the insert slot
// 0 .. 7 for effect destinations, the modulator slot 0 .. 47 for modulator
// destinations. The rules are tried in order and the first that applies
// answers:
// - sends and side-chain levels (97 .. 121) and volume (2): 1; pan, pitch
//   and speed (3, 6, 14): 0;
// - effect destinations: only when the slot holds a live effect object of
//   the class (and filter type) that has the destination; the value is the
//   one the object was built from, normalised as the destination takes it;
//   an empty or other slot lets the later rules answer;
// - intensity (18): 0; the intensity of target d - 201 (201 .. 216) of the
//   modulator in the slot; frequency (19) its normalised speed, else 0.5;
//   pulse width (20) of an LFO that has one, else 0.5; phase (164) of an
//   LFO; step d - 125 (125 .. 156) of a step modulator, else 0;
// - envelope times (168 .. 171, 175, 176) as positions on the envelopes'
//   logarithmic time scales (1 at 15 s for attack and hold, at 25 s for the
//   decays and the release); sustain (173) (level - 0.075)^(1/3) of the
//   offset level, 0 for a level at or below 0.075; break (178) clamped to
//   -1 .. 1; flexible levels (180 .. 187) and times (190 .. 197, always 1);
// - anything else: 0.
float groupDestinationBaseValue(const BGroup& group, int32_t destination, int32_t slot) noexcept;
