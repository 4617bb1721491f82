#pragma once
// The MIDI input queue's dispatch (BEngine::dispatchScheduledMidiEvents)
// and the MIDI output of engine events.
//
// At the start of every sub-block the due nodes of the MIDI input queue
// (the host's MIDI, pending controllers and what the multi scripts
// scheduled) go through dispatchMidiEvent to the instruments; a node whose
// dispatch cannot start yet stays for the next sub-block, later nodes age by
// the sub-block's length. When a dispatch queued new input, the queue is
// walked again looking only at the new nodes, at most as many times as the
// queue has nodes (a script that schedules on every start cannot hold the
// audio thread).
//
// Threads: audio thread, inside the instrument's process call. Nothing here
// allocates, locks or waits.

#include <cstdint>

class BEngine;

// Sends one MIDI event to the host's MIDI output at frame `timeKey` / 1024
// of the current sub-block (plus its output offset): a channel message
// (kind 0x80 .. 0xE0) as kind | (channel & 15) on port channel / 16, an RPN
// or NRPN (kinds 256, 257) as its four controllers on consecutive frames.
// Other kinds and channels outside 0 .. 63 send nothing.
void sendMidiToOutput(BEngine& engine, int32_t kind, int32_t channel, int32_t data1, int32_t data2,
                      int32_t timeKey) noexcept;
