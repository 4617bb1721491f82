#pragma once
// The engine's timed event dispatch and its MIDI input (the queues, nodes and
// tables are in engine_events.h).
//
// Once per sub-block, before the sub-block is rendered, DispatchEngineEvents
// takes every event of the ten queues that falls inside the sub-block, orders
// them on one time line (by time key, then priority) and dispatches them in
// that order; events that dispatching queues inside the same sub-block are
// dispatched in the same call. Played notes, releases and controllers whose
// echo byte is set also go to the MIDI output.
//
// Threads: audio thread only, inside the instrument's process call. Nothing
// here allocates, locks or waits.

#include <cstdint>

class BEngine;

// Dispatches the events due in a sub-block of `frames` frames (1..1,024):
// keys below frames × 1024 are due and the others age by that amount (not
// below 0); script requests of kinds 13 and 14 are always due. Nothing while
// the engine lock is held; events of a locked rack slot stay untouched
// (they do not age). Afterwards the changed marks of controllers, pitch bend
// and channel pressure are cleared for each of these kinds a dispatched MIDI
// event had.
void DispatchEngineEvents(BEngine& engine, int32_t frames) noexcept;

// True when one of the ten queues received a node since its new-items byte
// was last cleared (at the start of each dispatch pass).
bool HasPendingEngineEvents(const BEngine& engine) noexcept;

// Hands one MIDI channel message of the host block to the engine (`status`
// below 0xF0, `timeKey` in 1/1024 frames from the sub-block start; negative
// keys become 0). Controllers, pitch bend and channel pressure update the
// input tables (controllers 6, 38, 98 .. 101 also assemble RPN/NRPN events);
// other messages and assembled RPN/NRPN events join the MIDI input queue, or
// are dropped when its pool is empty. Nothing while the engine lock is held
// or for a port above 3; a negative port (the host's "no port") counts as
// port 0.
void QueueMidiInputEvent(BEngine& engine, int32_t status, int32_t data1, int32_t data2, int32_t port,
                         int32_t timeKey, int32_t callerValue1 = -1, int32_t callerValue2 = -1) noexcept;
