#pragma once
// The push of an envelope module's parameter block into its modulator
// object, by the envelope's kind: the AHDSR takes its curve and stage times
// and its sustain level, then the note-off-less switch; the DBD its easy
// mode, then its two decays and break; the flexible envelope its stages,
// loop start, sustain and last stage. Times that follow the tempo are
// converted to milliseconds at `tempo` (beats per minute).
//
// Threads: the group's synchronisation, on an object that the audio thread
// does not run yet or inside its job.

class BContMod;
class BParInternalMod;

// Nothing when the block is no envelope or the object is not of its kind.
void applyEnvelopeParameters(BContMod& object, const BParInternalMod& block, float tempo) noexcept;
