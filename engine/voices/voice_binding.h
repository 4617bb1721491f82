#pragma once
// What binding a voice to its group's prototypes (BGroup::bindVoice) asks of
// the modulation, source-mode and effect layers: starting a new copy for the
// voice, and the working memory of the effect copies that keep per-voice
// buffers (surround panners and cabinets). The defaults start nothing, keep
// no working memory and answer yes to the start questions.
//
// Threads: those of bindVoice (audio thread, or the synchronising thread
// while the audio thread cannot reach the group). No call may allocate from
// the heap or wait.

#include "engine/model/engine_interfaces.h"

#include <cstdint>

struct BVoice;
class BEngine;
class BGroup;
class BPoolMem;
class BSoundObj;

class BVoiceCopyHooks {
public:
    virtual ~BVoiceCopyHooks() = default;
    // Starts a new modulator copy made from `prototype` at group position
    // `position` (0 .. 47): zone-envelope binding, targets to their initial
    // values, running state reset to the voice's start, the free-running
    // take-over, the glide interval. With `askStart` the copy's two start
    // questions come first; false when either answers no.
    virtual bool startModulatorCopy(BVoice&, BSoundObj& /*copy*/, BSoundObj& /*prototype*/, int32_t /*position*/,
                                    bool /*askStart*/) noexcept
    {
        return true;
    }
    // A new source-mode copy: attached to the voice; the engine then
    // prepares the voice's source.
    virtual void startSourceModeCopy(BGroup&, BVoice&, BSoundObj& /*copy*/) noexcept {}
    // An old source-mode copy that is not kept releases what it holds.
    virtual void releaseSourceModeCopy(BVoice&, BSoundObj& /*copy*/) noexcept {}
    // A new effect copy: a panner or cabinet takes its working memory from
    // `pool` (false when the pool gives none), then the copy is reset.
    virtual bool startEffectCopy(BSoundObj& /*copy*/, BPoolMem& /*pool*/) noexcept { return true; }
    // An effect copy that is dropped gives its working memory back to `pool`.
    virtual void releaseEffectCopy(BSoundObj& /*copy*/, BPoolMem& /*pool*/) noexcept {}
    // After an effect copy was cloned into a new pool's block: its working
    // memory (a panner's or cabinet's buffers) is made anew in `to`, with the
    // contents it had in `from`; the old buffers go back to `from`.
    virtual void moveEffectCopy(BSoundObj& /*copy*/, BPoolMem& /*from*/, BPoolMem& /*to*/) noexcept {}
    // The per-voice working memory the group's panner and cabinet insert
    // effects take beside its DSP block (bytes). Control thread.
    virtual int64_t effectVoiceBytes(const BGroup&) const { return 0; }
};

// Ends every copy of the voice (effect copies returning their working
// memory, the source-mode copy releasing what it holds, a modulator copy no
// longer counted by its prototype while that is still `group`'s live object
// at the copy's position), gives its block back to `pool` and clears the
// voice's copy pointers. `group` null: no prototype is counted down. Same
// threads as bindVoice.
void releaseVoiceCopies(BVoice& voice, BPoolMem& pool, BVoiceCopyHooks& hooks, const BGroup* group) noexcept;

// The engine's re-binding of playing voices (BVoiceBinding): each voice is
// bound with BGroup::bindVoice on the engine's voice DSP pool and copy
// hooks. Nothing is bound while the engine has no voice DSP pool yet.
class BEngineVoiceBinding final : public BVoiceBinding {
public:
    explicit BEngineVoiceBinding(BEngine& engine) noexcept : engine_(engine) {}
    // The voices of the group's voice list.
    void rebindGroupVoices(BGroup& group) noexcept override;
    // Every active voice, each with the group its address and group index
    // name (voices whose instrument or group is gone are left alone).
    void rebindAllVoices() noexcept override;
    // Effect copy i of each voice of the group takes copy order[i]; `order`
    // is a permutation of 0 .. 7 (an entry outside that keeps copy i).
    void permuteVoiceEffects(BGroup& group, const int16_t (&order)[8]) noexcept override;
    void resizeVoiceDspMemory() override;

private:
    BEngine& engine_;
};
