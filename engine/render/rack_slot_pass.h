#pragma once
// The rack-slot pass: after the voices of a block were rendered into the
// instruments' chain inputs, RenderRackSlots turns every rack slot's
// instruments into audio on the output strips. Per instrument it runs the
// 16 bus chains and routes each bus (into the insert chain, after it, or
// straight to a strip), runs the insert chain and the send effects, mixes
// the sends and the instrument into the slot; then the slot's volume, pan
// and meters are applied, the slot is mixed into its output strip and its
// four aux sends into the strips that return them.
//
// The audio thread and the auxiliary render threads share the pass: each
// slot is claimed by compare-and-swap of its render state (0 → 1, 2 when
// done), so exactly one thread touches a slot's instruments, chains and
// buffers. Output strips are shared: each thread writes only its own
// per-thread strip buffers, which the block render merges afterwards.
//
// BRackSlotRenderer holds what the pass needs per render thread (its work
// area, ramp buffer and chain run) and the block's facts, which the block
// render sets before it starts the pass. It is the engine's rack-slot pass
// (BEngine::setRackSlotPass): auxiliary threads woken with command 2 run it
// with their own index.
//
// Threads: beginBlock and the setters on the audio thread between passes
// (or a control thread while no block runs); RenderRackSlots on the audio
// thread and the woken auxiliary render threads. No allocation, no lock,
// no wait inside the pass.

#include "chain_run.h"
#include "engine/model/dsp.h"
#include "engine/model/engine_interfaces.h"
#include "render_context.h"

#include <cstdint>

class BBank;
class BEngine;
class BProgram;
class BProgramContainer;

class BRackSlotRenderer final : public BRackSlotPass {
public:
    // The aux-send level below which a send sends nothing (2^-16).
    static constexpr float kAuxSendFloor = 1.5258789e-05f;

    explicit BRackSlotRenderer(BEngine& engine) noexcept;
    BRackSlotRenderer(const BRackSlotRenderer&) = delete;
    BRackSlotRenderer& operator=(const BRackSlotRenderer&) = delete;

    struct BlockFacts {
        int32_t frames = 0;
        double blockMs = 0.0;
        // The engine's profiling switch as the chains ask it (slot loads)
        // and as the pass asks it (rack-slot loads).
        bool profileChains = false;
        bool profileSlots = false;
        // The engine's block counter, which stamps the level records.
        uint32_t blockStamp = 0;
    };
    // The block the next pass renders; the sample rate is the engine's.
    void beginBlock(const BlockFacts& facts) noexcept;
    // The chain send processor of Send Levels slots (null: they send nothing).
    void setSendProcessor(BChainSendProcessor* sends) noexcept;

    // Runs the pass as render thread `threadIndex`, claiming slots; -1 runs
    // every pending slot on the calling thread as thread 0 without claiming
    // or marking any. A thread index the engine does not have runs nothing.
    void renderRackSlots(int32_t threadIndex) noexcept override;

    BEngine& engine() const noexcept { return engine_; }
    int32_t frames() const noexcept { return facts_.frames; }
    const BChainRun& run(int32_t thread) const noexcept { return runs_[thread]; }
    BRenderContext& context(int32_t thread) noexcept { return contexts_[thread]; }

private:
    void renderSlot(BProgramContainer& slot, int32_t slotIndex, int32_t thread) noexcept;
    void renderProgram(BProgramContainer& slot, BProgram& program, int32_t thread) noexcept;
    void renderSlotOutput(BProgramContainer& slot, int32_t slotIndex, int32_t thread) noexcept;

    BEngine& engine_;
    BlockFacts facts_;
    BRenderContext contexts_[kMaxProcessingThreads];
    BChainRun runs_[kMaxProcessingThreads];
    alignas(16) float ramps_[kMaxProcessingThreads][kBlockFrames] = {};
};

// The pass (see BRackSlotRenderer::renderRackSlots).
void RenderRackSlots(BRackSlotRenderer& renderer, int32_t threadIndex) noexcept;

// Bus `bus` of `program` into the insert chain's input of render thread
// `thread`: its output stage over its frames, then each of the
// instrument's output channels copied (the input held nothing) or added;
// the input takes the bus's frames and the bus is emptied. False when the
// bus held no frames.
bool RouteBusToInsertChain(BProgram& program, const BChainRun& run, int32_t thread, int32_t bus) noexcept;
// The insert chain's output into the slot's element 0 over `channels` (the
// strip's) channels: in a bank first the program's volume and pan (program
// stage, 1/1800); copy into an empty slot, else add; the chain is emptied.
// A single instrument's slot whose copy covers the block's `frames` and
// every channel of the stage takes the copy through its own stage
// (BProgramContainer::outputStaged). False when the chain held no frames.
// With `strip` (the slot's output strip's buffers of the render thread,
// `channels` of them, and whether the strip holds nothing yet in this
// block) a stereo stage taken that way whose volume and pan hold also mixes
// into the strip in its pass, as the slot's output step would mix element
// 0 into it (BProgramContainer::outputMixed). With `sourcePeaks` a stage
// taken that way whose volume and pan hold also takes the largest
// magnitudes of the chain's channels 0 and 1 over the block in its pass
// (applyVolumeAndPanStagesMixed).
struct SlotStripTarget {
    float* const* channels = nullptr;
    bool empty = false;
};
struct StageSourcePeaks;
bool MixProgramIntoSlot(BProgramContainer& slot, const BChainRun& run, BProgram& program, int32_t channels,
                        int32_t frames, const SlotStripTarget* strip = nullptr,
                        StageSourcePeaks* sourcePeaks = nullptr) noexcept;
// The send effects that sound and return to the instrument into the slot:
// each at the send stage's volume (the program's in a bank, 1 for a single
// instrument, 0 otherwise) and pan; all start from one stored state, which
// is updated once afterwards. Each one's input signal flag is cleared.
bool MixSendsIntoSlot(BProgramContainer& slot, const BChainRun& run, BProgram& program, int32_t channels,
                      int32_t frames) noexcept;
// The send effects that sound and route to a strip source code: mixed into
// the first strip with that code at the program's volume (unsmoothed), and
// their signal flag cleared; with no such strip nothing is mixed and the
// flag stays. True when any such send sounded.
bool RouteSendsToStrips(BBank& rack, int32_t thread, BProgram& program, int32_t frames) noexcept;
