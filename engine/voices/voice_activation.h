#pragma once
// What a voice's start and free ask of the layers that render it: its
// render state, the group's acceptance of it, its stream requests, note,
// source-mode object, modulation items and per-voice effect state. The
// engine's voice start and free (BEngine::activateVoice / freeVoice) keep
// the counters themselves and call these at their steps; every default
// does nothing (and a group accepts every voice), so the bookkeeping runs
// alone until the render layers set their own.
//
// Threads: audio thread, or a control thread while the engine lock holds
// the audio thread. Every call is noexcept and must neither allocate nor
// wait.

#include "engine/model/engine_interfaces.h"

#include <cstdint>

struct BVoice;
class BEngine;
class BGroup;

class BVoiceLifecycle {
public:
    virtual ~BVoiceLifecycle() = default;
    // Before the counters: prepares the voice's render state.
    virtual void prepareRenderState(BVoice&) noexcept {}
    // The group prepares its objects for the voice (and links it into its
    // voice list); false refuses the voice.
    virtual bool groupAccepts(BGroup&, BVoice&) noexcept { return true; }
    // When the group had no active voice: copies its three start values
    // (the first cleared when the group's hold flag is set).
    virtual void groupFirstVoiceStarts(BGroup&, BVoice&) noexcept {}
    // Releases what the render state holds (a refused voice, free step 6).
    virtual void releaseRenderResources(BVoice&) noexcept {}
    // A sample streamed from disk: cancels the voice's stream requests.
    virtual void cancelStreamRequests(BVoice&) noexcept {}
    // Takes the voice out of its instrument's per-note voice bookkeeping and
    // of its note record; a finished note returns to its event pool.
    virtual void removeFromNote(BVoice&) noexcept {}
    // Releases the voice's source-mode object when it asks for that.
    virtual void releaseSourceObject(BVoice&) noexcept {}
    // Decrements the target count of each modulation item (not below 0) and
    // releases the per-voice state of its effects of kinds 6 and 20.
    virtual void releaseModulationAndEffects(BVoice&) noexcept {}
};

// The engine's own part of a voice's start, serving while no render layer
// set its lifecycle (a render layer derives from it and keeps this part):
// the group accepts a voice by binding it to its objects on the engine's
// voice DSP pool and copy hooks (BGroup::bindVoice; no pool yet: no copies)
// and entering it at the head of its voice list with its voice count
// raised, which the engine's free takes back. A pool without a block for
// the voice refuses it.
class BEngineVoiceLifecycle : public BVoiceLifecycle {
public:
    explicit BEngineVoiceLifecycle(BEngine& engine) noexcept : engine_(engine) {}
    bool groupAccepts(BGroup& group, BVoice& voice) noexcept override;
    // Takes the voice out of its note's voice list.
    void removeFromNote(BVoice& voice) noexcept override;

private:
    BEngine& engine_;
};

// What the engine and slot locks do to the engine's active voices, notes and
// events: the engine's own, installed when it is made, so that a lock taken
// while a note sounds ends the note's voices instead of waiting for them for
// ever. Slot -1 means every slot, the audition voices and the multi's events
// with them. The kill frees the voices (with their counters), then clears
// the slot's lists (BEngine::clearActiveLists): its queued events and every
// note record go, nothing left naming a returned record, so that the slot
// starts from silence when it is handed back.
class BEngineVoiceControl final : public BVoiceControl {
public:
    explicit BEngineVoiceControl(BEngine& engine) noexcept : engine_(engine) {}
    void startFastRelease(int32_t slot) noexcept override;
    void freeVoices(int32_t slot) noexcept override;
    void killAllVoices(int32_t slot) noexcept override;
    void dropPendingEvents(int32_t slot) noexcept override;

private:
    BEngine& engine_;
};
