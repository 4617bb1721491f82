#pragma once
// BEngineVoiceCopyHooks: the engine's own start of a voice's new modulator
// copy, serving while no modulation layer set its hooks (a layer derives
// from it and keeps this part), in order:
// - a zone-envelope copy follows the first of the voice's zone's envelopes
//   that holds points and is assigned to the copy's external slot
//   (position - 16), none when no envelope is;
// - every target's program begins the note: state bits from the target's
//   flags with tail set and has-run clear, $intensity the target's
//   intensity, $signal the copy's noteValue, then its note handler;
// - when the voice asks the start questions: an envelope skips its sustain
//   for this note, and the copy answers yes only as an envelope that
//   modulates the volume;
// - start() at the voice's start position (integer and fractional parts
//   added, truncated toward zero);
// - a copy of a prototype that keeps a running phase (LFOs, the step
//   modulator) while it runs free takes over the prototype's running
//   state, unless the voice is the prototype's only user and the prototype
//   publishes no shared output yet.
// A new source-mode copy is attached to its voice, pointed at its source
// data and started (startVoiceSourceMode); a dropped one gives back its
// per-voice resources (releaseVoiceSourceMode).
//
// Threads: those of BGroup::bindVoice. Allocates nothing.

#include "voice_binding.h"

class BEngine;
class BZone;

class BEngineVoiceCopyHooks : public BVoiceCopyHooks {
public:
    explicit BEngineVoiceCopyHooks(BEngine& engine) noexcept : engine_(engine) {}
    bool startModulatorCopy(BVoice& voice, BSoundObj& copy, BSoundObj& prototype, int32_t position,
                            bool askStart) noexcept override;
    void startSourceModeCopy(BGroup& group, BVoice& voice, BSoundObj& copy) noexcept override;
    void releaseSourceModeCopy(BVoice& voice, BSoundObj& copy) noexcept override;

private:
    const BZone* zoneOf(const BVoice& voice) const noexcept;

    BEngine& engine_;
};
