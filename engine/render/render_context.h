#pragma once
// BRenderContext: a render thread's work area, handed to every effect's
// process. Its first field is the thread's index (0 the audio thread, 1 and
// up the auxiliary render threads), which selects the thread's row of every
// per-thread table of the engine.
//
// Threads: each render thread uses only its own context.

#include <cstdint>

class BEffectBase;
struct LoopFrameCopy;
struct BSectionJob;

struct BRenderContext {
    static constexpr int32_t kScratchChannels = 16;
    static constexpr int32_t kScratchFrames = 1024;
    static constexpr int32_t kSideChainFrames = 512;

    int32_t threadIndex = 0;
    // Effect scratch of the thread: 16 channels of 1,024 floats into which
    // effects render their wet signal; null where the owner gave none.
    float* scratch[kScratchChannels] = {};
    // Side-chain region of the thread: one channel of 512 floats per channel
    // of a side-chain effect's input, one after another, which the effect
    // takes into its own per-thread side-chain buffer (feedSideChain); null
    // where the owner gave none.
    float* sideChain = nullptr;

    // --- Sample reading ---------------------------------------------------------
    // The voice's pitch for this block: one multiplier per frame (when its
    // pitch modulation varies within the block) or one constant factor,
    // each valid only while its flag is set. The voice render sets them.
    const float* pitchPerFrame = nullptr;
    uint8_t pitchPerFrameValid = 0;
    float constantPitch = 1.0f;
    uint8_t constantPitchValid = 0;

    // The copy of a short loop the Lagrange reader keeps from one pass to
    // the next while the voice render walks a block (null: each pass copies
    // its own). The voice render sets it for its walk.
    LoopFrameCopy* loopCopy = nullptr;

    // --- Held-back filter runs --------------------------------------------------
    // Offered by the voice render to the last effect of a voice's insert
    // chain: a one-section filter may leave its block's runs here instead
    // of running them (the voice render runs them beside other voices' and
    // then asks the effect whether it sounds), setting sectionJobTaken. Null:
    // run at once.
    BSectionJob* sectionJobOffer = nullptr;
    uint8_t sectionJobTaken = 0;
    // The effect that took it.
    const BEffectBase* sectionJobTaker = nullptr;
};
