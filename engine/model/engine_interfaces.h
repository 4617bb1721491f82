#pragma once
// The parts of the engine that later subsystems fill in, as small
// interfaces: the active voices (what the engine lock does to them), the
// auxiliary render threads' share of a block and their part of the
// rack-slot pass, the host interface's
// processing state and the binding of voices to group objects. An engine
// without them has no voices, gives its auxiliary threads nothing to render
// and has no host.

#include "engine/files/undo_store.h"

#include <cstdint>

class BGroup;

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

// The voice layer's part of the object synchronisation: voices copy the
// prototypes of their group into their own DSP memory.
class BVoiceBinding {
public:
    virtual ~BVoiceBinding() = default;
    // Re-binds every playing voice of the group to the group's current
    // objects (BGroup::bindVoice for each). Audio thread inside a job, or a
    // control thread while audio does not run.
    virtual void rebindGroupVoices(BGroup& group) noexcept = 0;
    // Re-binds every active voice of the engine to its group's current
    // objects. Audio thread, at the start of a block.
    virtual void rebindAllVoices() noexcept = 0;
    // Permutes the eight insert-effect copies of every playing voice of the
    // group as the group's slots were: position i takes what was at
    // order[i]. Same threads as rebindGroupVoices.
    virtual void permuteVoiceEffects(BGroup& group, const int16_t (&order)[8]) noexcept = 0;
    // Resizes the voices' DSP memory to the largest per-voice requirement of
    // all groups. Control thread.
    virtual void resizeVoiceDspMemory() = 0;
};

// The work of an auxiliary render thread when woken with command 1.
class BAuxRenderJob {
public:
    virtual ~BAuxRenderJob() = default;
    // Renders thread `threadIndex`'s share of the block's voices (1 .. 15).
    virtual void renderVoiceShare(int32_t threadIndex) noexcept = 0;
};

// The rack-slot pass: turns every rack slot's instruments into audio on the
// output strips. Render threads share it; each slot is claimed by one.
class BRackSlotPass {
public:
    virtual ~BRackSlotPass() = default;
    // Renders the slots as render thread `threadIndex` (0 .. 15), claiming
    // each slot by its render state; -1 renders every slot on the calling
    // thread as thread 0 without claiming. Audio thread or an auxiliary
    // render thread woken with command 2.
    virtual void renderRackSlots(int32_t threadIndex) noexcept = 0;
};

// The host interface's processing state.
class BHostProcessingState {
public:
    virtual ~BHostProcessingState() = default;
    // False while the host has stopped or suspended audio processing.
    virtual bool isProcessing() const noexcept = 0;
    // The host's transport as the editor drives it: follow it (1) or not
    // (0), start it, stop it.
    virtual void hostSync(int32_t follow) = 0;
    virtual void hostStart() = 0;
    virtual void hostStop(int32_t mode) = 0;
    // True when the engine runs as the standalone program.
    virtual bool isStandalone() const noexcept = 0;
    // Tells the host that the rack's current sound changed (an instrument
    // left the rack). Nothing by default. Control thread.
    virtual void republishCurrentSound() {}
};

class BGroup;
class BProgram;

// The synchronisation that rebuilds an instrument's modulator and effect
// objects from its parameter blocks (after a snapshot was read).
class BObjectSync {
public:
    virtual ~BObjectSync() = default;
    // Re-synchronises the modulators of every group, the 16 bus chains, the
    // insert chain and the send positions of the program. Control thread.
    virtual void resyncProgram(BProgram& program) = 0;
    // Re-synchronises the effect objects of the 128 output strips; `forced`
    // rebuilds them even when their blocks did not change. Under the engine
    // lock.
    virtual void resyncOutputStrips(bool forced) = 0;
    // Rebuilds a group's runtime modulator and source-mode objects from its
    // blocks: with `updateMemory` its per-voice memory size too, with
    // `useObjectLock` under the engine's object lock, with `keepTargets` the
    // targets of objects kept, with `direct` published at once (the engine
    // is locked or not running) instead of through an engine job. Control
    // thread. Nothing by default.
    virtual void syncGroupModulators(BGroup& group, bool updateMemory, bool useObjectLock, bool keepTargets,
                                     bool direct)
    {
        (void)group, (void)updateMemory, (void)useObjectLock, (void)keepTargets, (void)direct;
    }
};

// The editing layer's part the add-group operation needs.
class BGroupEditing {
public:
    virtual ~BGroupEditing() = default;
    // Copies the settings of group `sourceIndex` of the program into
    // `target` (a new group not yet visible to the audio thread). Control
    // thread.
    virtual void duplicateGroup(BProgram& program, int32_t sourceIndex, BGroup& target) = 0;
};

// Where the object model hands script events to the script language.
class BScriptEventSink {
public:
    virtual ~BScriptEventSink() = default;
    // Queues a script event of `kind` for the instrument at `address` and
    // its script slot `slot` (kind 1 after a load). Control thread.
    virtual void queueScriptEvent(int32_t kind, int32_t address, int32_t slot) = 0;
};

class BAutomationObject;
class BEngine;

// The parameter layer's part of automation: it writes the parameter an
// assignment targets (through the parameter setter).
class BAutomationApplier {
public:
    virtual ~BAutomationApplier() = default;
    // Sets the parameter `assignment` targets to the normalised `value`
    // (0 .. 1). The thread of BEngine::applyAutomationValue's caller.
    virtual void applyValue(BEngine& engine, BAutomationObject& assignment, float value) = 0;
};
