#pragma once
// The order in which a group's 48 modulator slots are computed each block,
// so that a modulator is computed after every modulator that modulates one
// of its own parameters (an LFO whose frequency another LFO drives runs
// after that LFO).
//
// Slots 0..15 are the internal modulators, 16..47 the external sources; the
// walk reads the group's parameter blocks (BGroup::modulatorParameters).
// External sources are of two classes: class 1, the sources fed by the
// MIDI input, and class 2, the zone envelopes (the block's source type).
//
// Threads: pure functions of the blocks, without allocation or locks; the
// order is rebuilt on the synchronising thread or inside an engine job
// (BModulatorServices::orderGroupModulators).

#include <cstdint>

class BGroup;

inline constexpr int32_t kOrderedModulatorSlots = 48;

// Whether modulation destination `destination` is a parameter of a
// modulator (intensity, frequency, pulse width, the 32 steps, the start
// phase and the envelope stages): its target names the modulator slot.
bool destinationIsModulatorParameter(int32_t destination) noexcept;

// One root walk of the dependency count: counts `slot`, then follows each
// target of the slot whose destination is a modulator parameter to the slot
// it names (a target naming the slot itself or no slot is not followed).
// `visited` holds one bit per slot reached in this root walk: a slot is
// counted at most once per walk, so every cycle ends. The caller starts
// each root walk with `visited` 0.
void modulatorDependencyCount(const BGroup& group, int32_t (&counts)[kOrderedModulatorSlots], int32_t slot,
                              uint64_t& visited) noexcept;

// Rebuilds group.modulationOrder: first the class-1 external sources with
// targets (when `classOneFirst`, the first class's flag), then every other
// slot with targets by dependency level (the times a root walk reached it,
// minus one; slot order within a level), last the class-2 sources not yet
// placed; -1 fills the rest. A slot takes part only when its block is in use
// and not bypassed (an external one holding a source).
void orderGroupModulators(BGroup& group, bool classOneFirst = true) noexcept;
