#pragma once
// The push of an internal modulator's parameter block into its modulator
// object, by the modulator's kind:
// - envelopes by their kind: the AHDSR takes its curve, stage times and
//   sustain level, then the note-off-less switch; the DBD its easy mode,
//   then its two decays and break; the flexible envelope its stages, loop
//   start, sustain and last stage;
// - LFOs: the speed, the fade-in, the start phase, the pulse width of the
//   shapes that have one, and the multi shape's five levels.
// Times and speeds that follow the tempo are converted at `tempo` (beats
// per minute).
//
// Threads: the group's synchronisation, on an object that the audio thread
// does not run yet or inside its job.

class BContMod;
class BParInternalMod;

// Nothing for a kind not listed above or an object not of the block's kind.
void applyModulatorParameters(BContMod& object, const BParInternalMod& block, float tempo) noexcept;
