#pragma once
// The engine's render side of the processing entry (BEngineBlockServices):
// the host block's MIDI messages go to QueueMidiInputEvent, its pending
// controllers become MIDI input events, each sub-block's due MIDI input is
// routed into the rack, its due events go to DispatchEngineEvents and its
// audio to RenderEngineBlock.
// A host-facing instrument installs one with BEngine::setBlockServices.
//
// Threads: audio thread, inside the instrument's process call; nothing here
// allocates, locks or waits.

#include "engine/instrument/process_entry.h"

#include <cstdint>

class BEngineRenderServices final : public BEngineBlockServices {
public:
    void midiInput(BEngine& engine, uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                   int32_t position) noexcept override;
    // Turns the controllers, pitch bend, pressure and parameter numbers the
    // MIDI input changed into MIDI input events
    // (BEngine::emitPendingControllerEvents); nothing while the engine is
    // locked.
    void flushPendingControllers(BEngine& engine) noexcept override;
    // Remembers the sub-block's length for the event dispatch, takes the
    // host's synchronous-rendering request into the engine's direct load
    // mode (as the block render does) and routes the due MIDI input into the
    // rack (BEngine::dispatchScheduledMidiEvents).
    void beginSubBlock(BEngine& engine, int32_t frames) noexcept override;
    void dispatchEngineEvents(BEngine& engine) noexcept override;
    void renderEngineBlock(BEngine& engine, float* const* buffers, int32_t frames, bool lockStack) noexcept override;
    // The block render frees finished voices at the start of the next
    // block: nothing is deferred past the host block.
    void endBlock(BEngine& engine) noexcept override;

private:
    int32_t subBlockFrames_ = 0;
};
