#pragma once
// ScriptHost: what a script processor asks of its engine beyond the engine
// object itself: the engine-side registrations a script slot leaves behind.
// The engine hands its host to the processors (BEngine::scriptHost); tests
// put a recording fake in its place.
//
// Threads: control thread, under the engine or the slot's lock.

#include <cstdint>

class BString;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Removes the engine's control help texts registered by the script at
    // `address` (-1: the multi) in `slot` (0 .. 7; -1: every slot).
    virtual void removeScriptHelpTexts(int32_t address, int32_t slot) = 0;
    // Removes the listener registrations of that script slot.
    virtual void removeScriptListeners(int32_t address, int32_t slot) = 0;

    // Where the event `eventId` is queued, seen from the script at `address`:
    // 1 the instrument's note events, 2 the engine's controller events (both
    // for an address of 0 or more), 3 one of the two user-interface event
    // lists, 4 the MIDI events (address -1 only), 0 none of them. Only reads.
    virtual int32_t getEventStatus(int32_t address, int32_t eventId) = 0;
    // Stores `value` in the library-tab flag of the instrument at `address`
    // when there is one (nothing for a negative address or an empty place).
    virtual void setInstrumentLibraryTabFlag(int32_t address, uint8_t value) = 0;
    // The text of the linked script of script slot `slot` of the instrument
    // at `address` (negative: of the multi), read from the instrument's
    // resources or the scripts folders into `text`; false (text untouched)
    // when the slot links no script or it cannot be read.
    virtual bool loadLinkedScriptText(int32_t address, int32_t slot, BString& text) = 0;
};
