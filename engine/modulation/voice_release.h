#pragma once
// The release of a voice's modulator copies, shared by the note-off and the
// fast release of the voice layer.
//
// Threads: the thread rendering the voice (audio thread); allocates nothing
// and takes no lock.

#include <cstdint>

struct BVoice;

// For every modulator copy of `voice`, in order: each target's program takes
// the target's flags into its state bits 0 .. 5 (keeping tail and has-run)
// and runs its release handler with $intensity = the target's intensity;
// then the modulator's release(offsetTicks). Answers whether an envelope or
// zone envelope that is not bypassed and has a volume target (2) keeps the
// voice alive: the voice then ends when it reports hasEnded.
bool releaseVoiceModulators(BVoice& voice, int32_t offsetTicks) noexcept;
