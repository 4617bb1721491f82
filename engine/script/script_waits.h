#pragma once
// The engine side of script waits: the life of a wait record (the engine's
// pool A) and of the wait node that counts it down (the engine's wait queue,
// engine_events.h), stop_wait, and the resume the event dispatch hands a
// due wait node to.
//
// Threads: audio thread (and a control thread under the engine lock).
// Nothing here allocates, locks or waits.

#include <cstdint>

class BEngine;
class ScriptProcessor;
struct BEngineEvent;
struct ScriptWait;

// A cleared wait record (beats -1, address -1, mayWait 1, new) with a fresh
// wait node of the engine's wait queue bound to it (the node's value is the
// record's pool index); null, taking neither, when either pool is empty.
ScriptWait* takeScriptWait(BEngine& engine) noexcept;
// Holds the note record of the wait's event for the wait (its holdCount),
// so that the note outlives its release while a callback waits on it.
void holdWaitEvent(BEngine& engine, ScriptWait& wait) noexcept;
// Ends a wait: lets go of its note record (returning a released note that
// nothing holds any more to its pool) and gives the record back to pool A.
// The wait node stays with the queue, which drops it once dispatched.
void releaseScriptWait(BEngine& engine, ScriptWait& wait) noexcept;
// The wait record a wait node counts down; null for a node of no record.
ScriptWait* scriptWaitOfNode(BEngine& engine, const BEngineEvent& node) noexcept;
// stop_wait: every wait with that callback id (none for a negative id) gets
// resume time 0 and beats 0 (due at the start of the next block); mode 1
// also clears its mayWait.
void stopScriptWaits(BEngine& engine, int32_t callbackId, int32_t mode) noexcept;
// The processor a wait resumes on: the instrument's slot processor, or the
// rack's multi-script processor for a negative address, bypassed or not;
// null when the instrument or the processor no longer exists.
ScriptProcessor* waitProcessor(BEngine& engine, const ScriptWait& wait) noexcept;
// A due wait node: resumes its callback (ResumeScriptCallback) when its
// processor still runs the program the wait belongs to, else drops it; the
// record goes back to the pool either way.
void resumeScriptWaitNode(BEngine& engine, BEngineEvent& node) noexcept;
