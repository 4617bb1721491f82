#pragma once
// One MIDI event of the engine's MIDI input on its way into the rack: it is
// first offered to the multi scripts, and unless one of them takes it over
// it is handed by type to the routing that finds the listening instruments,
// or, for a program change, to the banks listening on its channel.
//
// The multi scripts' MIDI callback and the routing into the instruments
// belong to other layers: they are reached through the two interfaces
// below, which the engine's event queues point to (null: no script runs,
// nothing is routed).
//
// Threads: audio thread, inside the instrument's process call. Nothing here
// allocates, locks or waits.

#include <cstdint>

class BEngine;
struct BEngineEvent;

// The multi scripts' side: runs the MIDI callback of multi-script slot
// `slot` (0 .. 7) with the event. A script takes the event over by setting
// its takenOverBy to 0 or more.
class BMultiScriptMidi {
public:
    virtual void runMidiCallback(BEngine& engine, int32_t slot, BEngineEvent& event) noexcept = 0;

protected:
    ~BMultiScriptMidi() = default;
};

// The routing into the rack's instruments. `time` is the event's time key.
class BMidiRouting {
public:
    virtual void routeNoteOn(BEngine& engine, BEngineEvent& event, int32_t key, int32_t velocity, int32_t time,
                             const int32_t (&extras)[4]) noexcept = 0;
    virtual void routeNoteOff(BEngine& engine, BEngineEvent& event, int32_t key, int32_t releaseVelocity,
                              int32_t time) noexcept = 0;
    // Polyphonic pressure, controllers, channel pressure, pitch bend, RPN
    // and NRPN (`type` as the event's kind).
    virtual void routeControllerEvent(BEngine& engine, BEngineEvent& event, int32_t type, int32_t data1,
                                      int32_t data2, int32_t time) noexcept = 0;
    // Clears the engine's per-key byte of `key` when a note-on of velocity 0
    // ends the key's note.
    virtual void clearKeyByte(BEngine& engine, int32_t key) noexcept = 0;
    // The engine's list of instruments waiting for the next value of
    // `controller`: how many entries, and the instrument address of entry
    // `index` (entries keep their places while a dispatch runs).
    virtual int32_t controllerListCount(const BEngine& engine, int32_t controller) const noexcept = 0;
    virtual int32_t controllerListTarget(const BEngine& engine, int32_t controller, int32_t index) const noexcept = 0;

protected:
    ~BMidiRouting() = default;
};

// Dispatches one due event of the MIDI input (its kind, channel 0 .. 63,
// data and time key as QueueMidiInputEvent filled them):
// - nothing, answering false (the event cannot start yet), while the engine
//   is locked;
// - the multi-script slots after event.lastMultiSlot whose script is not
//   bypassed run their MIDI callback in order (lastMultiSlot follows); the
//   first that takes the event over ends the dispatch;
// - note off: routed with its velocity; note on: velocity 0 is a note off
//   with release velocity 100 (the key's byte cleared), else routed with its
//   velocity and extras;
// - pressure, controllers, pitch bend, RPN and NRPN go the controller path;
//   a controller then goes once more to each instrument on the engine's list
//   for its number, targeted at it with channel -1, time -1 and no extras;
// - program change: each bank slot whose MIDI channel is omni (0) or the
//   event's channel + 1 takes data 1 as its pending program, and switches to
//   it at once when the bank holds a program there (the pending number is
//   then cleared again).
// True once the event was dispatched.
bool dispatchMidiEvent(BEngine& engine, BEngineEvent& event) noexcept;

// The same operation under the name the script layer uses for a rack MIDI
// event a multi script sends on.
inline bool dispatchRackMidi(BEngine& engine, BEngineEvent& event) noexcept
{
    return dispatchMidiEvent(engine, event);
}
