/*
 * Turns a note record or a queued event into an EngineEvent on the stack, runs a slot's callback
 * on it and copies an ignore mark back into the record. The note, controller and MIDI functions
 * handle the single slot their caller names, so the walk over the slots lies with the caller. The
 * release function walks the slots itself and copies nothing back.
 */
#include "engine/script/script_slot_walks.h"

#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"

#include <algorithm>

namespace {

ScriptProcessor* runningProcessor(BProgram& program, int32_t slot) noexcept
{
    // Null covers three cases alike: a number out of range, a bypassed slot and a slot with no
    // processor. The range test has to come first, since the number indexes both arrays.
    if (slot < 0 || slot >= BProgram::kScriptSlots || program.scriptSlots[slot].bypass)
        return nullptr;
    return program.scriptProcessors[slot];
}

// The first slot that sees a note's release: the one that made the note (a
// script's own note is released in its maker too), the one after it for a
// note played in a release callback, 0 for a note of the MIDI input; never
// before the slot after the one that made the note-off.
int32_t firstReleaseSlot(int32_t origin, const BNoteRecord& note, const BEngineEvent& release) noexcept
{
    int32_t first = origin < 0 ? 0 : origin;
    if (origin >= 0 && (note.flags & BNoteRecord::kMadeInRelease) != 0)
        ++first;
    // A note made by slot 1 in a release callback starts at 1 + 1 = 2. A note-off from slot 3
    // raises that to 4, while one with originSlot -1 leaves it at 2.
    return std::max(first, release.originSlot + 1);
}

} // namespace

EngineEvent scriptEventOfNote(const BEngine& engine, BNoteRecord& note) noexcept
{
    const BNoteScriptState& state = engine.eventPools.noteScripts.read(note);
    EngineEvent e;
    // Clamped before the conversion, because a start of -1 would otherwise turn into the time
    // stamp 4294967295.
    e.timeStamp = uint32_t(std::max(note.startPosition, 0));
    e.isNew = note.isNew;
    e.midiChannel = note.channel;
    e.targetGroup = state.targetGroup;
    e.eventId = note.id;
    e.address = note.address;
    e.lastSlot = state.originScriptSlot;
    e.creatorSlot = state.originScriptSlot;
    e.ignoredBy = note.ignoreMark;
    e.dispatched = note.started;
    e.pendingWaits = state.holdCount;
    e.noteNumber = note.key;
    e.velocity = note.velocity;
    e.parentId = note.parentId.load(std::memory_order_relaxed);
    e.originId = state.originId;
    e.polySlot = state.scriptVariableSlot;
    e.note = &note;
    return e;
}

EngineEvent scriptEventOfNode(BEngineEvent& node) noexcept
{
    EngineEvent e;
    e.timeStamp = uint32_t(std::max(node.timeKey, 0));
    e.isNew = node.isNew;
    e.midiChannel = node.channel;
    e.targetGroup = node.targetGroup;
    e.eventId = node.serial;
    e.address = node.address;
    e.lastSlot = node.address < 0 ? node.lastMultiSlot : node.originSlot;
    e.creatorSlot = node.originSlot;
    // `ignored` holds no slot number, so the maker's slot stands in for the one that ignored the
    // event.
    e.ignoredBy = node.ignored ? node.originSlot : -1;
    e.dispatched = node.finished;
    e.midiCommand = uint32_t(node.kind);
    e.byte1 = node.data1;
    e.byte2 = node.data2;
    e.node = &node;
    return e;
}

void BScriptSlotWalks::copyPolyVariables(BProgram& program, int32_t scriptSlot, int32_t fromSlot,
                                         int32_t toSlot) noexcept
{
    if (ScriptProcessor* processor = runningProcessor(program, scriptSlot))
        processor->copyPolyValues(fromSlot, toSlot);
}

void BScriptSlotWalks::runNoteCallback(BEngine& engine, BProgram& program, int32_t scriptSlot,
                                       BNoteRecord& note) noexcept
{
    ScriptProcessor* processor = runningProcessor(program, scriptSlot);
    if (!processor)
        return;
    EngineEvent event = scriptEventOfNote(engine, note);
    processor->executeCallback(ScriptProcessor::kNoteCallback, &event);
    // The first mark stays: a note ignored by slot 1 keeps 1 whatever a later callback sets.
    // runReleaseCallbacks relies on it as the last slot to release.
    if (note.ignoreMark < 0 && event.ignoredBy >= 0)
        note.ignoreMark = event.ignoredBy;
}

void BScriptSlotWalks::runControllerCallback(BEngine& /*engine*/, BProgram& program, int32_t scriptSlot,
                                             int32_t type, BEngineEvent& node) noexcept
{
    ScriptProcessor* processor = runningProcessor(program, scriptSlot);
    if (!processor)
        return;
    EngineEvent event = scriptEventOfNode(node);
    processor->executeCallback(type, &event);
    // Sets the mark but does not clear it, so a node that arrives ignored also leaves ignored.
    if (event.ignoredBy >= 0)
        node.ignored = 1;
}

void BScriptSlotWalks::runMidiCallback(BEngine& engine, int32_t slot, BEngineEvent& node) noexcept
{
    if (slot < 0 || slot >= BBank::kScriptSlots)
        return;
    BBank& rack = engine.rack();
    ScriptProcessor* processor = rack.multiScripts[slot].get();
    if (!processor || rack.multiScriptSlots[slot].bypass)
        return;
    EngineEvent event = scriptEventOfNode(node);
    // Set after the conversion, which still needs the node's own address to choose between
    // lastMultiSlot and originSlot. The callback then sees an event that belongs to no instrument.
    event.address = -1;
    processor->executeCallback(ScriptProcessor::kMidiInCallback, &event);
    if (event.ignoredBy >= 0)
        node.takenOverBy = event.ignoredBy;
}

BScriptSlotWalks& BScriptSlotWalks::shared() noexcept
{
    static BScriptSlotWalks walks;
    return walks;
}

void installScriptSlotWalks(BEngine& engine, BMidiRoutingState& routing) noexcept
{
    // The object has static storage, so the pointers stored below need no owner and outlive the
    // engine that holds them in normal running.
    BScriptSlotWalks& walks = BScriptSlotWalks::shared();
    engine.setScriptNoteCallbacks(&walks);
    engine.engineEvents.multiScriptMidi = &walks;
    routing.hooks = &walks;
}

void runReleaseCallbacks(BEngine& engine, BProgram& program, BNoteRecord& note,
                         const BEngineEvent& release) noexcept
{
    const int32_t origin = engine.eventPools.noteScripts.read(note).originScriptSlot;
    // The key is held for the slots after the note's maker (and after the
    // note-off's maker, whose own note-off it is).
    const int32_t key = note.playedKey >= 0 ? note.playedKey : note.key;
    // The held keys are cleared in all these slots before the first callback runs, so a release
    // callback already finds the key up in them. Bypassed slots are included, as their processors
    // are fetched without runningProcessor.
    if (key >= 0 && key < 128)
        for (int32_t s = std::max({origin + 1, release.originSlot + 1, 0});
             s < BProgram::kScriptSlots; ++s) {
            // The two sets differ in word size: key 100 is bit 4 of word 3 in the 32-bit words
            // here, and bit 36 of word 1 in the processor's 64-bit words.
            program.scriptHeldKeys[s][key >> 5] &= ~(1u << (key & 31));
            if (ScriptProcessor* processor = program.scriptProcessors[s])
                processor->keyDownBits[key >> 6] &= ~(uint64_t(1) << (key & 63));
        }
    // The callbacks can start one slot earlier than the key clearing: for an ordinary note made by
    // slot 1, with a note-off from no slot, keys clear from slot 2 but slot 1 still gets its
    // release.
    for (int32_t s = firstReleaseSlot(origin, note, release); s < BProgram::kScriptSlots; ++s) {
        // A note ignored by a slot is released up to that slot only.
        if (note.ignoreMark >= 0 && s > note.ignoreMark)
            break;
        ScriptProcessor* processor = runningProcessor(program, s);
        if (!processor)
            continue;
        // Built anew for each slot, so what one callback sets on the event does not reach the
        // next. The time is then replaced by the note-off's, as the conversion fills in the note's
        // start.
        EngineEvent event = scriptEventOfNote(engine, note);
        event.timeStamp = uint32_t(std::max(release.timeKey, 0));
        processor->executeCallback(ScriptProcessor::kReleaseCallback, &event);
    }
}
