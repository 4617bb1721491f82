#pragma once
// The order in which the script slots see the engine's events, filled into
// the hooks the engine's dispatchers call:
// - notes (BEngine::dispatchNote through BScriptNoteCallbacks): slots after
//   the one that made the note, each given the note's polyphonic values,
//   until one ignores the note;
// - releases (dispatchNoteRelease): from the slot that made the note (the
//   one after it for a note played in a release callback, slot 0 for a note
//   from the MIDI input), and after the slot that made the note-off, up to
//   the slot that ignored the note;
// - controllers, poly pressure, RPN and NRPN (the routing's controller walk
//   through BMidiRoutingHooks): the slots after the one that made the event
//   until one ignores it; applying it stays with BControllerDispatchHooks;
// - MIDI events of the rack (the multi scripts' midi_in through
//   BMultiScriptMidi): the multi-script slot the dispatch names; a script that
//   ignores the event takes it over.
// Each callback sees an EngineEvent built from the engine's record; what the
// script sets on it (ignoredBy) goes back into the record after the slot.
//
// Threads: audio thread. Nothing here allocates, locks or waits.

#include "engine/midi/controller_dispatch.h"
#include "engine/midi/midi_event_dispatch.h"
#include "engine/midi/note_dispatch.h"

#include <cstdint>

class BEngine;
class BProgram;
struct BEngineEvent;
struct BMidiRoutingState;
struct BNoteRecord;
struct EngineEvent;

class BScriptSlotWalks final : public BControllerDispatchHooks, public BScriptNoteCallbacks, public BMultiScriptMidi {
public:
    // --- BScriptNoteCallbacks ------------------------------------------------
    void copyPolyVariables(BProgram& program, int32_t scriptSlot, int32_t fromSlot, int32_t toSlot) noexcept override;
    void runNoteCallback(BEngine& engine, BProgram& program, int32_t scriptSlot, BNoteRecord& note) noexcept override;
    // --- BMidiRoutingHooks: the controller walk's callback --------------------
    void runControllerCallback(BEngine& engine, BProgram& program, int32_t scriptSlot, int32_t type,
                               BEngineEvent& event) noexcept override;
    // --- BMultiScriptMidi ------------------------------------------------------
    void runMidiCallback(BEngine& engine, int32_t slot, BEngineEvent& event) noexcept override;

    // The one instance every engine uses (it holds no state).
    static BScriptSlotWalks& shared() noexcept;
};

// Makes the engine's dispatchers run the scripts: the note callbacks, the
// controller walk (with the controller applied afterwards as before) and the
// multi scripts' midi_in. Called when the engine makes its routing state.
void installScriptSlotWalks(BEngine& engine, BMidiRoutingState& routing) noexcept;

// The release callbacks of `note`'s instrument for its note-off node
// `release` in the order above; the key is no longer held for the slots
// after the one that made the note. Nothing while the slot is locked is the
// caller's business.
void runReleaseCallbacks(BEngine& engine, BProgram& program, BNoteRecord& note, const BEngineEvent& release) noexcept;

// The event a callback sees for a note record of `engine`'s pool B, and for
// a queued node.
EngineEvent scriptEventOfNote(const BEngine& engine, BNoteRecord& note) noexcept;
EngineEvent scriptEventOfNode(BEngineEvent& node) noexcept;
