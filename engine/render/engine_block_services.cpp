#include "engine_block_services.h"

#include "engine/model/engine.h"

#include "engine/midi/engine_event_dispatch.h"
#include "engine_block_render.h"

void BEngineRenderServices::midiInput(BEngine& engine, uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                                      int32_t position) noexcept
{
    QueueMidiInputEvent(engine, status, data1, data2, port, position);
}

void BEngineRenderServices::flushPendingControllers(BEngine& engine) noexcept
{
    // While the engine is locked nothing reaches the input tables, and
    // nothing may move.
    if (engine.lockCount() == 0)
        engine.emitPendingControllerEvents(-1, -1);
}

void BEngineRenderServices::beginSubBlock(BEngine& engine, int32_t frames) noexcept
{
    subBlockFrames_ = frames;
    // The notes of this sub-block start before its render does: they must
    // already see the synchronous rendering the host asked for, or the first
    // notes after the request leave their samples to the background loader.
    engine.directLoadMode = engine.directLoadRequest;
    engine.dispatchScheduledMidiEvents(frames);
}

void BEngineRenderServices::dispatchEngineEvents(BEngine& engine) noexcept
{
    if (subBlockFrames_ > 0)
        DispatchEngineEvents(engine, subBlockFrames_);
}

void BEngineRenderServices::renderEngineBlock(BEngine& engine, float* const* buffers, int32_t frames,
                                              bool lockStack) noexcept
{
    RenderEngineBlock(engine, buffers, frames, lockStack);
}

void BEngineRenderServices::endBlock(BEngine&) noexcept {}
