#pragma once
// The stages of RenderEngineBlock that live in their own files: the voice
// stage (voice_work_stack.cpp), the overload killer (overload_killer.cpp)
// and the output side (output_strips.cpp). Audio thread; nothing here
// allocates, locks or waits beyond spinning on the other render threads.

#include <immintrin.h>

#include <cstdint>

class BEngine;

namespace block_render {

// Spins until `done` holds (256 pause instructions between two looks).
template <class Done>
void spinUntil(Done&& done) noexcept
{
    while (!done())
        for (int32_t i = 0; i < 256; ++i)
            _mm_pause();
}

// The voice stage: gathers the voices due in this block onto the work stack
// and renders them on thread 0 and, from 8 voices, on auxiliary threads.
void renderVoiceStage(BEngine& engine, int32_t frames, bool selector) noexcept;
// The instrument stage of every active rack slot, shared from 2 slots.
void renderInstrumentStage(BEngine& engine, int32_t frames) noexcept;

// Fades out voices while the measured voice time exceeds what the budget
// allows (mode 1 .. 3). Answers the voices killed.
int32_t killVoicesForOverload(BEngine& engine, int32_t frames) noexcept;
// The smoothed time per frame of everything but the voices, from the time
// stamped after the voice stage.
void updateOverloadTimes(BEngine& engine, int32_t frames) noexcept;

// Zeroes `frames` frames at the output offset of every connected host
// buffer.
void silenceOutputs(BEngine& engine, float* const* outputs, int32_t frames) noexcept;
// The output strips: merge, pending effect hand-over, effects, gain, meters.
void renderOutputStrips(BEngine& engine, int32_t frames) noexcept;
// The processed output channels into the host buffers (latency
// compensated), then master gain and the lock fade over the written ones.
void copyToHost(BEngine& engine, float* const* outputs, int32_t frames) noexcept;

} // namespace block_render
