#pragma once
// ScriptHost: what a script processor asks of its engine beyond the engine
// object itself: the engine-side registrations a script slot leaves behind.
// The engine hands its host to the processors (BEngine::scriptHost); tests
// put a recording fake in its place.
//
// Threads: control thread, under the engine or the slot's lock.

#include <cstdint>

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Removes the engine's control help texts registered by the script at
    // `address` (-1: the multi) in `slot` (0 .. 7; -1: every slot).
    virtual void removeScriptHelpTexts(int32_t address, int32_t slot) = 0;
    // Removes the listener registrations of that script slot.
    virtual void removeScriptListeners(int32_t address, int32_t slot) = 0;
};
