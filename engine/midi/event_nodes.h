#pragma once
// The engine's event nodes: the allocators that take a node from its pool
// in its initial state are BEngine's (newNoteEvent, newReleaseEvent,
// newControllerEvent, newScheduledMidiEvent, newListenerEvent), as are the
// asynchronous-operation and instrument events and the conversion of an
// event's sample frames into output frames (event_nodes.cpp). The scheduled
// MIDI dispatch is in scheduled_midi.cpp.
//
// Which pool each allocator takes from:
// - notes: the engine's note records (eventPools.b);
// - releases, controllers, listener events: the release queue, the
//   per-instrument MIDI event queue and the listener callback requests
//   (kind 12) of the engine's event queues;
// - scheduled MIDI events: the MIDI input queue (QueueMidiInputEvent and
//   the multi scripts queue there);
// - asynchronous-operation (4,096) and instrument (8,192) events: the MIDI
//   routing state's own pools.
// Every event node takes a fresh serial of the engine's one counter
// (BEngine::nextEventId); a note takes its id when it is filled.
//
// Threads: audio thread, or a control thread under the engine lock. Nothing
// here allocates, locks or waits.

class BEngine;

#include "engine/instrument/listener_pass.h"

#include <cstdint>

// The listener pass's events as listener callback requests (kind 12) of the
// engine's event queues, each node from BEngine::newListenerEvent: the
// event's position is its time key, its signal data 1. The engine installs
// one as its listener sink when it is made.
class BListenerEventQueue final : public BListenerEventSink {
public:
    bool queueListenerEvent(BEngine& engine, const BListenerEvent& event) noexcept override;
};

// One entry of a small key-counting table.
struct BKeyCount {
    int16_t key = 0;
    int32_t count = 0;
};

// Counts `key` in a table of 16 entries: an entry in use (count 1 or more)
// holding the key counts one more; otherwise the first free entry (count
// below 1) takes the key with count 1. False when all 16 are in use by
// other keys.
bool countKeyInSlots(BKeyCount (&table)[16], int32_t key) noexcept;
