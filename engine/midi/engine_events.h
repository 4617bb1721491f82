#pragma once
// The engine's timed events: the event node the queues hold, the queues
// themselves (fixed pools whose in-use lists are the queues), the MIDI input
// tables the MIDI input writes, and the callees of the event dispatch whose
// owners live in other layers. The dispatch itself is in
// engine_event_dispatch.h.
//
// Time keys: positions inside the current sub-block in 1/1024 frame (frame
// offset × 1024 + a sequence number for events on one frame).
//
// Threads: the queues, nodes and tables are written on the audio thread only
// (the MIDI input and the dispatch run inside the process call); the GUI and
// the render read the tables without locking. Nothing here allocates after
// construction.

#include "engine/model/record_pool.h"

#include <bitset>
#include <cstdint>

class BEngine;
class BMidiRouting;
class BMultiScriptMidi;
struct BNoteRecord;

// One queued event. Every queue but the note records' holds these.
struct BEngineEvent {
    // MIDI kinds beyond the status nibbles.
    static constexpr int32_t kRpn = 256;
    static constexpr int32_t kNrpn = 257;

    int32_t timeKey = 0;
    // Set when queued; cleared when a dispatch pass looks at the node.
    uint8_t isNew = 0;
    // Port × 16 + channel, 0..63.
    int32_t channel = 0;
    // The engine's event serial (BEngine::nextEventId).
    int32_t serial = 0;
    // A rack address 0..8191, or -1 (and values above 8191) for events of no
    // single instrument.
    int32_t address = -1;
    // Orders events with equal time keys (lower first).
    int32_t priority = 0;
    // Set once dispatched; with `keep` the node then stays in its queue and
    // is not dispatched again until its owner queues it anew.
    uint8_t finished = 0;
    uint8_t keep = 0;
    // MIDI events: the status nibble (0x80 .. 0xE0), or kRpn / kNrpn.
    int32_t kind = 0;
    // Key, controller or 14-bit parameter number; velocity, value or 14-bit
    // data.
    int32_t data1 = 0;
    int32_t data2 = 0;
    // Values the caller hands through (-1 from the host path).
    int32_t callerValues[2] = {-1, -1};
    // Also send the event to the MIDI output when it is dispatched.
    uint8_t echo = 0;
    // MIDI events through the multi scripts (midi_event_dispatch.h): the
    // four values a note-on hands to the note it starts, the last
    // multi-script slot that saw the event (-1: none; later slots see it
    // next) and the slot that took it over (-1: none did).
    int32_t extras[4] = {};
    int32_t lastMultiSlot = -1;
    int32_t takenOverBy = -1;
    // Controller events of one instrument: the only group whose sources and
    // voices the event drives (-1: every group that listens on its channel).
    int32_t targetGroup = -1;
    // Script requests and waits: the script slot 0..7.
    int32_t scriptSlot = 0;
    // Script waits: the beats still to wait; negative for a wait that counts
    // frames (its time key).
    double beats = -1.0;
    // Note releases: the note released (null: none).
    BNoteRecord* note = nullptr;
    // The MIDI routing's part (engine/midi/midi_routing.h): the tag of the
    // source that sent the event (0: none), set for events from the user
    // interface, the instrument script slot that produced the event (only
    // later slots see it; -1: none) and the mark a script callback sets to
    // stop the event. Asynchronous-operation events: the operation id, its
    // result and the pending mark the completion clears; instrument and
    // asynchronous events keep their value here.
    int32_t sourceTag = 0;
    uint8_t fromUi = 0;
    int32_t originSlot = -1;
    uint8_t ignored = 0;
    int32_t operationId = -1;
    int32_t result = 0;
    uint8_t pending = 0;
    int32_t value = 0;
    BRecordTail<BEngineEvent> tail;
};

// A queue of events: a fixed pool whose in-use list is the queue, in the
// order the nodes were queued. The pool's changed flag is the queue's
// new-items byte.
using BEngineEventQueue = ChunkedRecordPool<BEngineEvent>;

// An entry of the dispatch list: a due event and its dispatch type.
struct BDispatchEntry {
    void* event = nullptr;
    int32_t type = 0;
    int32_t timeKey = 0;
    int32_t priority = 0;
    BRecordTail<BDispatchEntry> tail;
};

// What dispatching calls in other layers (not owned; the engine's queues
// hold a pointer, null: these steps do nothing).
class BEngineEventTargets {
public:
    // Applies a per-instrument MIDI event (notes, controllers, pressure,
    // program change, RPN/NRPN) to the instrument's tables and voices.
    virtual void applyInstrumentMidiEvent(BEngine& engine, BEngineEvent& event) noexcept = 0;
    // Queues releases for the held notes that belong to the released note,
    // sets the focused instrument's key-display flags and releases the note.
    virtual void releaseNote(BEngine& engine, BEngineEvent& release) noexcept = 0;
    // Resumes the script callback that waited on `wait`.
    virtual void resumeScriptWait(BEngine& engine, BEngineEvent& wait) noexcept = 0;
    // Copies the focused instrument's held notes into its display list.
    virtual void updateHeldNotesDisplay(BEngine& engine) noexcept = 0;

protected:
    ~BEngineEventTargets() = default;
};

// The engine's ten event queues (the note records are the engine's note
// pool, eventPools.b), its MIDI input queue and the dispatch list.
struct BEngineEventQueues {
    // Dispatch-list entry types, by queue.
    enum : int32_t {
        kTypeRelease = 1,
        kTypeWait = 2,
        kTypeNote = 4,
        kTypeMidi = 5,
        kTypeScript6 = 6,
        kTypeScript7 = 7,
        kTypeScript8 = 8,
        kTypeScript12 = 10,
        kTypeScript13 = 11,
        kTypeScript14 = 12,
    };
    // Queue capacities.
    static constexpr int32_t kMidiEvents = 4096;
    static constexpr int32_t kReleases = 4096;
    static constexpr int32_t kWaits = 4096;
    static constexpr int32_t kScriptRequests = 256;
    static constexpr int32_t kMidiInput = 1024;
    // One entry for every node that can be queued at once, notes included.
    static constexpr int32_t kDispatchEntries =
        kMidiEvents + kReleases + kWaits + 6 * kScriptRequests + 8192;

    // Makes every pool; throws std::bad_alloc when memory cannot be had.
    BEngineEventQueues();

    // The queue of script callback requests of `kind` (6, 7, 8, 12, 13, 14);
    // null for any other kind.
    BEngineEventQueue* scriptRequests(int32_t kind) noexcept;

    BEngineEventQueue midiEvents;     // per-instrument MIDI events (type 5)
    BEngineEventQueue releases;       // note releases (type 1)
    BEngineEventQueue waits;          // script waits (type 2)
    BEngineEventQueue requests6;      // script callback requests of kind 6
    BEngineEventQueue requests7;
    BEngineEventQueue requests8;
    BEngineEventQueue requests12;
    BEngineEventQueue requests13;
    BEngineEventQueue requests14;
    // The MIDI input (QueueMidiInputEvent), drained by the MIDI routing.
    BEngineEventQueue midiInput;
    // The dispatch list: the in-use list of this pool, by key and priority.
    ChunkedRecordPool<BDispatchEntry> dispatchList;
    BEngineEventTargets* targets = nullptr;
    // The callees of dispatchMidiEvent (midi_event_dispatch.h; not owned;
    // null: no multi script runs, nothing is routed).
    BMultiScriptMidi* multiScriptMidi = nullptr;
    BMidiRouting* midiRouting = nullptr;
};

// The engine's MIDI input tables, 64 channels (4 ports × 16): written by
// QueueMidiInputEvent, read by the render and the GUI.
struct BMidiInputTables {
    static constexpr int32_t kChannels = 64;
    static constexpr int32_t kControllers = 128;

    // A channel's RPN/NRPN state.
    struct ParameterState {
        int16_t parameter = -1; // 14-bit number; negative: none selected
        int16_t data = 0;       // 14-bit data
        uint8_t nrpn = 0;
        uint8_t parameterChanged = 0;
        uint8_t dataEntered = 0;
        int32_t dataKey = 0; // time key of the last data entry
    };

    uint8_t controllers[kChannels][kControllers] = {};
    // Bit channel × 128 + controller.
    std::bitset<kChannels * kControllers> changedControllers;
    int32_t controllerKeys[kChannels][kControllers] = {};
    int16_t pitchBend[kChannels] = {}; // 14-bit value - 8192
    uint8_t pitchBendChanged[kChannels] = {};
    int32_t pitchBendKeys[kChannels] = {};
    uint16_t pressure[kChannels] = {};
    uint8_t pressureChanged[kChannels] = {};
    int32_t pressureKeys[kChannels] = {};
    ParameterState parameters[kChannels];
};

// Takes a node from `queue` and links it at the queue's tail with its fields
// reset, its new byte set and a fresh serial; null when the pool is empty.
// Audio thread.
BEngineEvent* NewEventNode(BEngine& engine, BEngineEventQueue& queue) noexcept;
// The same for a note record of the engine's note pool (eventPools.b).
BNoteRecord* NewNoteRecord(BEngine& engine) noexcept;
