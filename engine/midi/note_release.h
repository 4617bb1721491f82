#pragma once
// The end of a note: what the event dispatch does with a note's release
// node. The routing's event targets (engine/midi/midi_routing.h) reach it
// through releaseNote; it is the one release path.
//
// Audio thread, inside the block render: no allocation, no lock, no file.

class BEngine;
struct BEngineEvent;
struct BNoteRecord;

// Releases the note `release` names: queues releases for the held notes that
// belong to it, shows the key released in the keyboard state, clears the
// key's held bit in the script slots after the one that made the note, runs
// those slots' release callbacks, releases the note's voices and returns a
// record nothing holds to the pool. A node whose note is gone or already
// released by another node changes nothing.
void dispatchNoteRelease(BEngine& engine, BEngineEvent& release) noexcept;

// Returns a started, released note that nothing holds any more to the note
// pool: its voices play on without it, and its instrument counts one note
// less. A script wait that held the note past its release ends with it.
void returnReleasedNote(BEngine& engine, BNoteRecord& note) noexcept;
