#pragma once
// The parts of the engine that later subsystems fill in, as small
// interfaces: the active voices (what the engine lock does to them), the
// auxiliary render threads' share of a block, and the host interface's
// processing state. An engine without them has no voices, gives its
// auxiliary threads nothing to render and has no host.

#include <cstdint>

// What the engine lock does to the active voices. Slot -1 means every slot.
// Called on the audio thread, or on a locking thread while the audio thread
// does not render (the lock's direct path).
class BVoiceControl {
public:
    virtual ~BVoiceControl() = default;
    // Starts the fast release of every active voice of the slot whose release
    // state is not 3 (already being freed): release state 1, position 0, time
    // 10.0, target -1, release flag set. Freeing the last voice sets the
    // engine's (or the slot's) no-voices event.
    virtual void startFastRelease(int32_t slot) noexcept = 0;
    // Frees every active voice of the slot at once.
    virtual void freeVoices(int32_t slot) noexcept = 0;
    // Releases every voice, note, event and per-key note record of the slot.
    virtual void killAllVoices(int32_t slot) noexcept = 0;
    // Removes the slot's pending events.
    virtual void dropPendingEvents(int32_t slot) noexcept = 0;
};

// The work of an auxiliary render thread when woken with command 1.
class BAuxRenderJob {
public:
    virtual ~BAuxRenderJob() = default;
    // Renders thread `threadIndex`'s share of the block's voices (1 .. 15).
    virtual void renderVoiceShare(int32_t threadIndex) noexcept = 0;
};

// The host interface's processing state.
class BHostProcessingState {
public:
    virtual ~BHostProcessingState() = default;
    // False while the host has stopped or suspended audio processing.
    virtual bool isProcessing() const noexcept = 0;
};
