#pragma once
// MIDI routing into the rack slots: what carries an event of the engine's
// MIDI input from the MIDI dispatch (midi_event_dispatch.h) to the
// instruments listening to it, and what the event dispatch does with the
// events the routing queued.
//
// For each rack slot in order, an instrument listens when its slot is not
// locked and either the event names it (a target address wins over every
// channel test), or its slot is on omni (MIDI channel 0), or the slot's
// channel is the event's channel + 1, or a group of the instrument listens
// on the event's channel (BProgram::groupMidiChannels). A bank listens
// through its current program only. Every time the routing queues gets
// (engine latency - the instrument's latency) × 1024 added, not below 0,
// so that instruments of less latency wait for the slowest one.
//
// The routing's engine operations are BEngine's (routeNoteOn, routeNoteOff,
// routeControllerEvent, applyControllerEvent, emitPendingControllerEvents,
// releaseHeldNotes); BEngineMidiRouting hands them to the MIDI dispatch and
// the event dispatch through their interfaces. The engine installs one of
// its own when it is made.
//
// Threads: audio thread, inside the instrument's process call. Nothing here
// allocates, locks or waits.

#include "engine_events.h"
#include "midi_event_dispatch.h"

#include <cstdint>

class BEngine;
class BProgram;

// What the routing asks of layers built elsewhere: the instrument scripts'
// controller callbacks and the voices' controller handling. Null in the
// routing state: no script runs, the voices are not told.
class BMidiRoutingHooks {
public:
    // Runs callback `type` (3 controller, pressure and pitch bend; 4 poly
    // pressure; 10 RPN; 11 NRPN) of script slot `scriptSlot` of `program`
    // for `event`. The script stops the event by setting event.ignored.
    virtual void runControllerCallback(BEngine& engine, BProgram& program, int32_t scriptSlot, int32_t type,
                                       BEngineEvent& event) noexcept = 0;
    // Hands a polyphonic-aftertouch event, or any other controller event,
    // to the instrument's sounding voices and modulation sources.
    virtual void applyPolyAftertouch(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept = 0;
    virtual void applyControllerToVoices(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept = 0;

protected:
    ~BMidiRoutingHooks() = default;
};

// The engine's routing as the MIDI dispatch and the event dispatch reach it.
class BEngineMidiRouting final : public BMidiRouting, public BEngineEventTargets {
public:
    // --- BMidiRouting ---------------------------------------------------------
    void routeNoteOn(BEngine& engine, BEngineEvent& event, int32_t key, int32_t velocity, int32_t time,
                     const int32_t (&extras)[4]) noexcept override;
    void routeNoteOff(BEngine& engine, BEngineEvent& event, int32_t key, int32_t releaseVelocity,
                      int32_t time) noexcept override;
    void routeControllerEvent(BEngine& engine, BEngineEvent& event, int32_t type, int32_t data1, int32_t data2,
                              int32_t time) noexcept override;
    // The key's velocity in the keyboard's second row.
    void clearKeyByte(BEngine& engine, int32_t key) noexcept override;
    // The instruments waiting for the next value of a controller: the
    // engine's per-controller pool of 64 records (slotEventPools), each
    // record's l0 the instrument address. Entries the routing took out
    // while the targeted copies are sent keep their places (marked) until
    // the next controller is routed.
    int32_t controllerListCount(const BEngine& engine, int32_t controller) const noexcept override;
    int32_t controllerListTarget(const BEngine& engine, int32_t controller, int32_t index) const noexcept override;

    // --- BEngineEventTargets --------------------------------------------------
    // Controller events (the routing queues nothing else there): applied to
    // their slot (BEngine::applyControllerEvent).
    void applyInstrumentMidiEvent(BEngine& engine, BEngineEvent& event) noexcept override;
    // The note's release (dispatchNoteRelease, engine/midi/note_release.h):
    // held notes, keyboard rows, the later script slots' held keys and
    // release callbacks, the note's voices; the note record goes back to its
    // pool once nothing holds it. A note whose release comes before its start
    // is passed over by its dispatch.
    void releaseNote(BEngine& engine, BEngineEvent& release) noexcept override;
    // A due script wait resumes its callback (resumeScriptWaitNode,
    // engine/script/script_waits.h); after every dispatch the held notes of
    // the instrument open in the editor are copied into its note table
    // (BEngine::publishHeldNotes). Both are also passed on to `next` (null:
    // nothing).
    void resumeScriptWait(BEngine& engine, BEngineEvent& wait) noexcept override;
    void updateHeldNotesDisplay(BEngine& engine) noexcept override;

    BEngineEventTargets* next = nullptr;
};

// The keyboard rows of the engine (BEngine::keyStateTables, row 0 for
// events from the user interface, row 1, the on-screen keyboard's, for all):
// two bytes per key, the velocity and the released mark, which a velocity
// above 0 clears. Keys outside 0 .. 127 are ignored.
void setKeyboardVelocity(BEngine& engine, int32_t row, int32_t key, int32_t velocity) noexcept;
void markKeyboardKeyReleased(BEngine& engine, int32_t row, int32_t key) noexcept;
int32_t keyboardVelocity(const BEngine& engine, int32_t row, int32_t key) noexcept;
bool keyboardKeyReleased(const BEngine& engine, int32_t row, int32_t key) noexcept;
// Marks `key` released in both rows when no instrument, or instrument
// `address`, is open in the editor: a note that ends without its note-off (a
// stolen voice, a killed note) shows no key held for ever.
void markInstrumentKeyReleased(BEngine& engine, int32_t address, int32_t key) noexcept;

// Puts instrument `address` on the list of instruments waiting for the
// next value of `controller` (0 .. 127); false when the list is full or the
// controller is out of range. Audio thread, or under the engine lock.
bool addControllerWaiter(BEngine& engine, int32_t controller, int32_t address) noexcept;
// Instruments still waiting for `controller` (entries taken out are not
// counted).
int32_t controllerWaiterCount(const BEngine& engine, int32_t controller) noexcept;
