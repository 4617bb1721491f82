#pragma once
// The event a running script callback sees (ScriptProcessor::currentEvent),
// and the record that keeps a callback suspended in a wait.
//
// The engine keeps its events in its own records (the note records of the
// note pool, the queued nodes of engine_events.h). A dispatcher builds an
// EngineEvent from the record it hands to the scripts: the leading fields
// every kind shares, the MIDI bytes, and for notes the values scripts read,
// with a pointer to the record for what a script changes on it (group mask,
// flags). A wait copies the event into its record, so the event a resumed
// callback sees stays valid however long it waits; the note record it points
// to is held for it (the note's holdCount) until it resumes or is dropped.
//
// Threads: audio thread. Plain data; nothing here allocates.

#include "engine/model/record_pool.h"

#include <cstdint>

class MPrsCallback;
class MPrsStatement;
struct BEngineEvent;
struct BNoteRecord;

struct EngineEvent {
    // Position in the current processing block in samples × 1024.
    uint32_t timeStamp = 0;
    uint8_t isNew = 0;
    // Port × 16 + channel, 0 .. 63; -1 for a multi script's blank event.
    int32_t midiChannel = -1;
    // The only group the event reaches; -1: any.
    int32_t targetGroup = -1;
    // The event's id (notes); 0 for blank events.
    int32_t eventId = 0;
    // Instrument address; -1 for the rack and the multi scripts.
    int32_t address = -1;
    // Notes, controllers, rack MIDI: the last slot that handled the event
    // (-1: none yet); ui_control, listener, async and persistence events:
    // the slot the event is meant for.
    int32_t lastSlot = -1;
    // The slot whose script made the event; -1 otherwise.
    int32_t creatorSlot = -1;
    // -1, or the slot that ignored the event (ignore_event,
    // ignore_controller, ignore_midi). The dispatcher reads it back into
    // the engine's record after each slot.
    int32_t ignoredBy = -1;
    uint8_t dispatched = 0;
    // Callbacks suspended with this event as their event.
    int32_t pendingWaits = 0;

    // Controller and rack MIDI events: the status without its channel bits
    // (0x80 .. 0xE0), 256 RPN, 257 NRPN; listener events: the signal 1 .. 4.
    uint32_t midiCommand = 0;
    // Key, controller or parameter number (async events: the operation id);
    // velocity or value.
    int32_t byte1 = 0;
    int32_t byte2 = 0;
    // Async completion: whether the operation succeeded.
    int8_t asyncExitStatus = 0;

    // Note events (note and release callbacks), read from the note record
    // when the event was built: key and velocity (-1: none), the parent and
    // origin ids (0: none) and the event slot of the polyphonic variables
    // (-1 for other kinds).
    int32_t noteNumber = -1;
    int32_t velocity = -1;
    int32_t parentId = 0;
    int32_t originId = 0;
    int32_t polySlot = -1;

    // The engine's records behind the event (not owned): the note record of
    // note and release callbacks (group mask, flags), the queued node of
    // other kinds while it is being dispatched (null once a wait copied the
    // event: the node goes back to its queue's pool after its dispatch).
    BNoteRecord* note = nullptr;
    BEngineEvent* node = nullptr;
    // ui_control: the callback of the control the event is for.
    const MPrsCallback* control = nullptr;
};

// One suspended callback (the engine's pool A, 4,096 records). The engine's
// wait node (a node of BEngineEventQueues::waits, whose `value` is this
// record's pool index) counts the wait down: its time key is the resume time
// (samples × 1024 from the block start), its beats those of a tempo-based
// wait.
struct ScriptWait {
    // The callback's event as it was when the callback suspended.
    EngineEvent event;
    // Where the callback goes on (a node of the slot's program).
    MPrsStatement* resumeStatement = nullptr;
    int32_t callbackType = 0;
    // The processor: instrument address (-1: the multi script) and slot.
    int32_t address = -1;
    int32_t scriptSlot = -1;
    uint8_t isNew = 1;
    uint32_t callbackId = 0;
    int32_t callDepth = 0;
    // Remaining beats of a tempo-based wait; -1 for a time-based wait.
    double beats = -1.0;
    uint8_t mayWait = 1;
    // Set while the record is back in the pool.
    uint8_t released = 0;
    // The generation of the program the resume statement belongs to
    // (ScriptProcessor::programGeneration): a program rebuilt since then
    // makes the resume statement a stale pointer, and the wait is dropped.
    uint32_t generation = 0;
    // The engine's wait node that counts this record down (not owned).
    BEngineEvent* node = nullptr;
    BRecordTail<ScriptWait> tail;
};
