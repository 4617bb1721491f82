#pragma once
// Note-off of a voice: release-velocity sources get their value, a loop
// waiting for the release lets go, the source mode and the modulators are
// told, and a voice that nothing keeps alive fades out over 10 ms.
//
// Threads: audio thread.

#include <cstdint>

struct BVoice;

// What note-off asks of the modulation layer for one voice.
class BNoteOffModulation {
public:
    virtual ~BNoteOffModulation() = default;
    // Every live external modulator of the voice's group whose source is the
    // release velocity: its delay becomes `delayBlocks` (sub-blocks of 32
    // samples), its target `target` (0 .. 1); with a delay of 0 or less its
    // value jumps to the target at once; its pending flag is cleared.
    virtual void setReleaseVelocity(BVoice& voice, int32_t delayBlocks, float target) noexcept = 0;
    // The voice's source-mode object's note-off; nothing when it has none.
    virtual void sourceModeNoteOff(BVoice& voice) noexcept = 0;
    // Each of the voice's modulators: target flags restored from their saved
    // copies (keeping bits 6 and 7), listeners refreshed, then released
    // `delayBlocks` sub-blocks into the block. True when an envelope or
    // zone envelope with a target of modulation target id 2 and its off flag
    // clear keeps the voice alive.
    virtual bool releaseModulators(BVoice& voice, int32_t delayBlocks) noexcept = 0;
};

// The loops note-off looks at.
inline constexpr int32_t kNoteOffLoops = 8;

// Starts the voice's fast release `releaseStart` frames from its start:
// release state 1, time 10 ms, target -1, release flag set; nothing for a
// voice already being freed (release state 3).
void startFastRelease(BVoice& voice, int32_t releaseStart) noexcept;

// The note-off of `voice` (see above), in order: release velocity, the
// released mark, the loop exit (loop mode until_release: state 1, or 2 for an
// alternating loop played backwards), the source mode, the modulators; then,
// unless a modulator keeps the voice alive, the first loops are scanned: a
// "oneshot" loop ends note-off without a fade, a loop above mode 2 other
// than until_release with loopCount 0 ends the scan, others pass; a scan
// that found no one-shot starts the fast release at note-off position -
// voice start and the voice's 10 ms fade, at whose end the render ends the
// voice. Audio thread.
void noteOffVoice(BVoice& voice, BNoteOffModulation& modulation) noexcept;
