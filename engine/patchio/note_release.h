#pragma once
// The end of a note: what the event dispatch does with a note's release
// node. The routing's event targets (engine/edit/midi_routing.h) reach it
// through releaseNote; it is the one release path.
//
// Audio thread, inside the block render: no allocation, no lock, no file.

class BEngine;
struct BEngineEvent;

// Releases the note `release` names: queues releases for the held notes that
// belong to it, shows the key released in the keyboard state, clears the
// key's held bit in the script slots after the one that made the note, runs
// those slots' release callbacks, releases the note's voices and returns a
// record nothing holds to the pool. A node whose note is gone or already
// released by another node changes nothing.
void dispatchNoteRelease(BEngine& engine, BEngineEvent& release) noexcept;
