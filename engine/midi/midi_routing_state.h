#pragma once
// The engine-side state of the MIDI routing (midi_routing.h) that the
// engine's other tables do not hold: the polyphonic-aftertouch values per
// channel and key, the engine-wide set of changed controllers, each rack
// slot's MIDI-activity mark, the flag byte whose bits echo routed events to
// the MIDI output, the pools of asynchronous-operation and instrument
// events, and the scheduled-MIDI dispatch's counters.
//
// Threads: audio thread (tests and the GUI read the marks and values);
// the pools are made with the engine. Nothing here allocates after
// construction.

#include "engine/model/record_pool.h"
#include "engine/script/engine_script_services.h"
#include "engine_events.h"
#include "event_nodes.h"
#include "midi_routing.h"

#include <atomic>
#include <bitset>
#include <cstdint>

struct BMidiRoutingState {
    static constexpr int32_t kChannels = 64;
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kSlots = 64;
    static constexpr int32_t kAsyncEvents = 4096;
    static constexpr int32_t kInstrumentEvents = 8192;
    // Bits of echoFlags: routed controllers and routed notes are echoed to
    // the MIDI output when dispatched.
    static constexpr uint8_t kEchoControllers = 0x08;
    static constexpr uint8_t kEchoNotes = 0x10;
    // The MIDI-activity mark of a slot.
    static constexpr uint8_t kActivityNone = 0;
    static constexpr uint8_t kActivityReceived = 1;
    static constexpr uint8_t kActivityKept = 2;

    // Makes both pools; throws BEngineMemoryError when they cannot be had.
    explicit BMidiRoutingState(BEngine& engine);

    uint8_t polyPressure[kChannels][kKeys] = {};
    // One bit per controller number, set by every applied controller.
    std::bitset<kKeys> changedControllers;
    // Controllers (0 .. 127) and host parameters (0 .. 1023) that arrived
    // since the user interface last took them: the audio thread ors bits
    // in, the form manager's tick takes them once a tick into the shown
    // sets, which the forms read (engine/edit/engine_activity.h).
    std::atomic<uint64_t> controllerActivity[2] = {};
    std::atomic<uint64_t> hostParameterActivity[16] = {};
    uint64_t shownControllerActivity[2] = {};
    uint64_t shownHostParameterActivity[16] = {};
    std::atomic<uint8_t> activity[kSlots] = {};
    uint8_t echoFlags = 0;

    // The engine's routing, installed as its MIDI routing and event targets
    // when the engine is made, and the layers it calls (not owned; null:
    // none). Set while no audio block runs.
    BEngineMidiRouting routing;
    BMidiRoutingHooks* hooks = nullptr;
    // The engine's listener sink until another one is set.
    BListenerEventQueue listenerQueue;
    // What the scripts' statements and callback entries ask of the engine,
    // installed as its script event services when the engine is made.
    BEngineScriptServices scriptServices;

    // Asynchronous-operation events of the scripts and instrument events.
    BEngineEventQueue asyncEvents;
    BEngineEventQueue instrumentEvents;

    // The scheduled-MIDI dispatch: calls so far; set by an operation that
    // changes the MIDI input queue while a walk runs (the walk then starts
    // again from the head, looking only at new nodes).
    int64_t dispatchCalls = 0;
    uint8_t restartRequest = 0;
};
