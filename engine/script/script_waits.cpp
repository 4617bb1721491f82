/*
 * Ties a wait record to a queue node and takes the pair from creation to resume. The node stores
 * the record's pool index and the record points back at the node; both directions must agree
 * before a node is acted on. A due node leads to its record, then to the processor that resumes
 * the callback, and the record is released at the end. A held note keeps a count of its waits, so
 * holdWaitEvent and releaseScriptWait must balance.
 */
#include "engine/script/script_waits.h"

#include "engine/midi/engine_events.h"
#include "engine/midi/note_release.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"

ScriptWait* takeScriptWait(BEngine& engine) noexcept
{
    ChunkedRecordPool<ScriptWait>& records = engine.eventPools.a;
    BEngineEventQueue& nodes = engine.engineEvents.waits;
    if (records.inUseCount() >= records.capacity() || nodes.inUseCount() >= nodes.capacity())
        return nullptr;
    ScriptWait* wait = records.allocate();
    BEngineEvent* node = nodes.allocate();
    if (!wait || !node) {
        if (wait)
            records.unlinkInUse(wait);
        if (node)
            nodes.unlinkInUse(node);
        return nullptr;
    }
    // The tail holds the pool's own links and index, so it is saved across the clearing; losing it
    // would break the pool's lists.
    const BRecordTail<ScriptWait> waitTail = wait->tail;
    *wait = ScriptWait();
    wait->tail = waitTail;
    const BRecordTail<BEngineEvent> nodeTail = node->tail;
    *node = BEngineEvent();
    node->tail = nodeTail;
    node->isNew = 1;
    node->value = wait->tail.index;
    wait->node = node;
    return wait;
}

void holdWaitEvent(BEngine& engine, ScriptWait& wait) noexcept
{
    if (BNoteRecord* note = wait.event.note)
        ++engine.eventPools.noteScripts.write(*note).holdCount;
}

void releaseScriptWait(BEngine& engine, ScriptWait& wait) noexcept
{
    // A second release of a freed record does nothing.
    if (wait.tail.free)
        return;
    if (BNoteRecord* note = wait.event.note) {
        wait.event.note = nullptr;
        BNoteScriptStates& scripts = engine.eventPools.noteScripts;
        // With two waits on a note, the first release takes the count from 2 to 1 and the note
        // stays. The second reaches 0 and returns it, provided it is releasing, not held and not
        // already free.
        if (scripts.read(*note).holdCount > 0 && --scripts.write(*note).holdCount == 0 && !note->tail.free
            && note->releasing && !note->held)
            returnReleasedNote(engine, *note);
    }
    wait.released = 1;
    wait.node = nullptr;
    engine.eventPools.a.unlinkInUse(&wait);
}

ScriptWait* scriptWaitOfNode(BEngine& engine, const BEngineEvent& node) noexcept
{
    ScriptWait* wait = engine.eventPools.a.record(node.value);
    // A node left over from an ended wait can name an index that is in use again; the back pointer
    // tells the two apart.
    if (!wait || wait->tail.free || wait->node != &node)
        return nullptr;
    return wait;
}

void stopScriptWaits(BEngine& engine, int32_t callbackId, int32_t mode) noexcept
{
    // Converted to unsigned, -1 would become 4294967295 and could match an id.
    if (callbackId < 0)
        return;
    for (ScriptWait* wait = engine.eventPools.a.inUseHead(); wait; wait = wait->tail.next) {
        if (wait->callbackId != uint32_t(callbackId))
            continue;
        wait->beats = 0.0;
        if (wait->node) {
            wait->node->timeKey = 0;
            wait->node->beats = 0.0;
        }
        if (mode == 1)
            wait->mayWait = 0;
    }
}

ScriptProcessor* waitProcessor(BEngine& engine, const ScriptWait& wait) noexcept
{
    const int32_t slot = wait.scriptSlot;
    if (slot < 0 || slot >= BBank::kScriptSlots)
        return nullptr;
    BBank& rack = engine.rack();
    if (wait.address < 0)
        return rack.multiScripts[slot].get();
    BProgram* program = rack.program(wait.address);
    return program ? program->scriptProcessors[slot] : nullptr;
}

void resumeScriptWaitNode(BEngine& engine, BEngineEvent& node) noexcept
{
    ScriptWait* wait = scriptWaitOfNode(engine, node);
    if (!wait)
        return;
    if (ScriptProcessor* processor = waitProcessor(engine, *wait))
        ResumeScriptCallback(*processor, *wait);
    // The record is released even when no processor was found, otherwise it would stay in use and
    // keep its note held.
    releaseScriptWait(engine, *wait);
}
