#pragma once
// The engine's own modulation side of a voice's note-off and fast release,
// serving while no render layer set its own (a layer derives from these and
// keeps their parts).
//
// Note-off: the group's release-velocity sources and the voice's own copies
// of them take the release velocity at its tick; the voice's modulator
// copies run their release handlers and are released, a copy of an envelope
// that runs shared for its group through the engine's forwarding to the
// voice that carries it. The fast release releases the modulator copies the
// same way at its frame.
//
// Threads: audio thread (or under the engine lock). Allocates nothing.

#include "engine/modulation/voice_release.h"
#include "voice_control.h"
#include "voice_note_off.h"

class BEngine;

// Forwards the release of a shared envelope's copy with
// BEngine::forwardToVoiceModulator (the copy's prototype as the target, the
// tick offset as the value).
class BEngineModulatorReleaseRoute final : public BModulatorReleaseRoute {
public:
    explicit BEngineModulatorReleaseRoute(BEngine& engine) noexcept : engine_(engine) {}
    bool forwardRelease(BVoice& voice, BContMod& copy, int32_t offsetTicks) noexcept override;

private:
    BEngine& engine_;
};

class BEngineNoteOffModulation : public BNoteOffModulation {
public:
    explicit BEngineNoteOffModulation(BEngine& engine) noexcept : engine_(engine), route_(engine) {}
    // The live external sources of the voice's group (release-velocity
    // sources take it, others are left alone), then the voice's own copies.
    void setReleaseVelocity(BVoice& voice, int32_t delayBlocks, float target) noexcept override;
    // The source mode's release (only the beat machine acts on it).
    void sourceModeNoteOff(BVoice& voice) noexcept override;
    bool releaseModulators(BVoice& voice, int32_t delayBlocks) noexcept override;

private:
    BEngine& engine_;
    BEngineModulatorReleaseRoute route_;
};

class BEngineVoiceReleaseModulation : public BVoiceReleaseModulation {
public:
    explicit BEngineVoiceReleaseModulation(BEngine& engine) noexcept : route_(engine) {}
    // Released (frame - the voice's start delay) / 32 ticks into the block.
    void releaseModulators(BVoice& voice, int32_t frame) noexcept override;

private:
    BEngineModulatorReleaseRoute route_;
};
