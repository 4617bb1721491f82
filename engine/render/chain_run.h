#pragma once
// BChainRun: what one render thread hands every instrument effect chain, bus
// output stage and rack-slot stage it runs in a block: its work area, the
// block's facts (frames are passed per call), the thread's pan ramp and the
// processor of Send Levels slots. The rack-slot pass fills one per thread
// before it starts; the fields do not change during the block.
//
// Threads: each render thread uses only its own record.

#include <cstdint>

class BEffectBase;
class BFXDataCollector;
class BInsertBus;
class BProgram;
struct BRenderContext;

// The chain send processor: sends a bus or insert chain's audio (`chain`,
// whose program is set), as it stands at a Send Levels slot, to the
// instrument's send effects and side chains at the slot's levels. `channels` are the chain's bound channels (`count` of
// them), `latency` the latency of the chain's slots before this one, `tap`
// the slot's Send Levels collector or null. Render thread of the chain; no
// allocation, no lock.
class BChainSendProcessor {
public:
    virtual void sendFromChain(BRenderContext& context, BInsertBus& chain, BEffectBase& effect,
                               float* const* channels, int32_t count, int32_t frames, int32_t latency,
                               BFXDataCollector* tap) noexcept = 0;

protected:
    ~BChainSendProcessor() = default;
};

struct BChainRun {
    BRenderContext* context = nullptr;
    // Slot CPU loads are measured (the engine's profiling switch).
    bool profiling = false;
    // The block's length in milliseconds, the divisor of a measured load.
    double blockMs = 0.0;
    // The engine's sample rate in Hz (the pan ramps' step).
    float sampleRate = 48000.0f;
    // The thread's ramp buffer of 1,024 floats.
    float* ramp = nullptr;
    // The engine's block counter, which stamps the slots' level records.
    uint32_t blockStamp = 0;
    // Null: Send Levels slots send nothing.
    BChainSendProcessor* sends = nullptr;
};
