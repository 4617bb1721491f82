/*
 * Carries one note from its rack slot to the voices of the zones that match it. The dispatch finds
 * the program, drops notes of muted or locked slots, marks the key held and runs the script
 * callbacks. A note not ignored and inside the program's ranges then walks the key table, where a
 * zone must pass the solo, velocity and group tests before a voice is started. A Dispatch on the
 * stack holds what these steps share. A negative key or velocity means any, so one note can start
 * zones of several keys.
 */
#include "note_dispatch.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/script/script_processor.h"
#include "engine/voices/key_zone_table.h"

#include <algorithm>

namespace {

// Replaces the byte `shift` of key's half word with `value`.
void storeKeyByte(std::atomic<uint32_t> (&table)[64], int32_t key, uint32_t shift, uint32_t value) noexcept
{
    if (key < 0 || key >= 128)
        return;
    std::atomic<uint32_t>& word = table[key >> 1];
    // Key 61 lies in word 30 at bit 16, so its velocity takes bits 16 to 23 and its unmapped flag
    // starts at bit 24.
    const uint32_t at = uint32_t(key & 1) * 16 + shift;
    uint32_t old = word.load(std::memory_order_relaxed);
    // The neighbouring key shares the word, so a plain store could lose a change made meanwhile. A
    // failed exchange reloads `old` and the new word is built again from it.
    while (!word.compare_exchange_weak(old, (old & ~(0xFFu << at)) | (value & 0xFFu) << at,
                                       std::memory_order_release, std::memory_order_relaxed)) {
    }
}

} // namespace

void showEditorKeyVelocity(std::atomic<uint32_t> (&table)[64], int32_t key, int32_t velocity) noexcept
{
    storeKeyByte(table, key, 0, uint32_t(std::clamp(velocity, 0, 127)));
}

void showEditorKeyUnmapped(std::atomic<uint32_t> (&table)[64], int32_t key) noexcept
{
    storeKeyByte(table, key, 8, 1);
}

namespace {

// What one dispatch works with.
struct Dispatch {
    BEngine& engine;
    BNoteRecord& note;
    BProgram& program;
    BProgramContainer& container;
    int32_t slot;
    bool showsInEditor; // the note's instrument is open in the editor, or none is

    // The dispatched flag taken back and the key shown unmapped, for notes
    // that ask for it (flag bit 0).
    void reportUnmapped() noexcept
    {
        if ((note.flags & BNoteRecord::kSpecial) == 0)
            return;
        // Without this flag findDispatchedNote passes the note over, so it no longer serves as a
        // parent.
        note.flags &= ~BNoteRecord::kDispatched;
        if (showsInEditor)
            showEditorKeyUnmapped(engine.keyStateTables[0], note.key);
    }

    // A target group replaces the channel test only: a purged group, or one left out by a solo,
    // still refuses the note.
    bool groupAccepts(const BGroup& group, int32_t groupIndex) const noexcept
    {
        if (group.groupPurged)
            return false;
        if (program.groupSolo && !group.selectedInGroupEditor && groupIndex != program.editor.activeGroupIdx)
            return false;
        if (program.busSolo && group.outputTarget != BGroup::kBusTargetBase + program.storedEditor.selectedBus)
            return false;
        const int32_t targetGroup = engine.eventPools.noteScripts.read(note).targetGroup;
        if (targetGroup >= 0)
            return groupIndex == targetGroup;
        // Channel -1 takes the slot's channel and 0 accepts everything; otherwise channel 3
        // accepts notes whose channel is 2.
        int32_t channel = group.midiChannel;
        if (channel == -1)
            channel = engine.rack().midiChannel[slot];
        return channel == 0 || note.channel == channel - 1;
    }

    // The key and velocity the voice takes from the note's parent chain: those
    // of the last parent reached, -1 and -1 without a parent or when a parent
    // is no longer in the note list (or the chain does not end).
    void parentKeyAndVelocity(int32_t& key, int32_t& velocity) const noexcept
    {
        // Set first, so that each early return below leaves "no parent" even when part of the
        // chain was followed.
        key = velocity = -1;
        int32_t id = note.parentId.load(std::memory_order_acquire);
        const BNoteRecord* last = nullptr;
        for (int32_t step = 0; id != 0; ++step) {
            if (step == BNoteDispatchState::kMaxParentSteps)
                return;
            const BNoteRecord* parent = findDispatchedNote(id);
            if (!parent)
                return;
            last = parent;
            id = parent->parentId.load(std::memory_order_acquire);
        }
        if (last) {
            key = last->key;
            velocity = last->velocity;
        }
    }

    const BNoteRecord* findDispatchedNote(int32_t id) const noexcept
    {
        for (const BNoteRecord* n = engine.eventPools.b.inUseTail(); n; n = n->tail.prev)
            if (n->id == id && (n->flags & BNoteRecord::kDispatched) != 0)
                return n;
        return nullptr;
    }

    void runScripts() noexcept
    {
        // A note without a script keeps its fresh slots: nothing is written.
        BNoteScriptStates& states = engine.eventPools.noteScripts;
        // The slots are copied before the write because copyPolyVariables still needs the previous
        // one afterwards.
        const BNoteScriptState& state = states.read(note);
        const int32_t previousVariables = state.scriptVariableSlot;
        const int32_t variables = state.nextScriptVariableSlot;
        const int32_t origin = state.originScriptSlot;
        if (variables != previousVariables)
            states.write(note).scriptVariableSlot = variables;
        BScriptNoteCallbacks* scripts = engine.noteDispatch.scriptCallbacks;
        if (!scripts)
            return;
        const bool fromScript = origin >= 0;
        // A note made by script slot 2 starts at slot 3, so a script does not receive its own
        // note; origin -1 starts at slot 0. An ignore mark set by one callback keeps the later
        // slots from running.
        for (int32_t s = std::max(origin + 1, 0); s < BProgram::kScriptSlots && note.ignoreMark < 0; ++s) {
            if (!program.scriptProcessors[s] || program.scriptSlots[s].bypass)
                continue;
            scripts->copyPolyVariables(program, s, fromScript ? previousVariables : -1, variables);
            scripts->runNoteCallback(engine, program, s, note);
        }
    }

    void startZone(int32_t zoneIndex, const BZone& zone, const BGroup& group) noexcept
    {
        // Kept so that the wildcards can be put back at the end: the next zone must see -1 again,
        // not the values filled in for this one.
        const int32_t key = note.key;
        const int32_t velocity = note.velocity;
        int32_t voiceKey = -1;
        int32_t voiceVelocity = -1;
        if (key < 0 || velocity < 0) {
            // Zone indices come from the key table: 0 .. zone count - 1,
            // below the bit count.
            std::bitset<BNoteDispatchState::kZoneBits>& started = engine.noteDispatch.zonesStarted;
            if (zoneIndex >= BNoteDispatchState::kZoneBits || started[size_t(zoneIndex)])
                return;
            started[size_t(zoneIndex)] = true;
            parentKeyAndVelocity(voiceKey, voiceVelocity);
        }
        // A zone over keys 60 to 72 with root 48 plays at 60, as its root lies outside its own
        // range.
        if (key < 0)
            note.key = zone.rootKey >= zone.lowKey && zone.rootKey <= zone.highKey ? zone.rootKey : zone.lowKey;
        if (velocity < 0)
            note.velocity = zone.highVelocity;
        // Only asks for the sample; the voice start below is still tried, and its answer decides
        // whether a voice is counted.
        if (zone.sample && !zone.sample->audioInMemory() && !group.groupPurged) {
            container.sampleLoadState.store(2, std::memory_order_release);
            engine.noteDispatch.sampleLoadRequests.fetch_or(uint64_t(1) << slot, std::memory_order_acq_rel);
        }
        BZoneVoiceStarter* starter = engine.noteDispatch.voiceStarter;
        if (starter ? starter->startZoneVoice(note.address, zoneIndex, note, voiceKey, voiceVelocity)
                    : engine.startZoneVoice(note.address, zoneIndex, note, voiceKey, voiceVelocity))
            ++note.voiceCount;
        note.key = key;
        note.velocity = velocity;
    }

    void startZones(const int32_t* table) noexcept
    {
        const bool keyless = note.key < 0;
        // A keyless note enters at the lowest key's list and walks on to the table's end; a note
        // with a key reads just its own list.
        const int32_t first = BKeyZoneTable::listStart(
            table, keyless ? BKeyZoneTable::lowestKey(table) : note.key);
        if (keyless || note.velocity < 0)
            engine.noteDispatch.zonesStarted.reset();
        if (first < 0) {
            reportUnmapped();
            return;
        }
        const int32_t length = BKeyZoneTable::length(table);
        for (int32_t i = first; i < length; ++i) {
            const int32_t zoneIndex = BKeyZoneTable::entry(table, i);
            // A negative entry ends one key's list. The keyless walk steps over it into the next
            // list.
            if (zoneIndex < 0) {
                if (keyless)
                    continue;
                break;
            }
            const BZone* zone = program.zone(zoneIndex);
            const BGroup* group = zone ? program.group(zone->groupIndex) : nullptr;
            if (!group)
                continue;
            if (engine.eventPools.noteGroups.forbidden(note, zone->groupIndex)) {
                reportUnmapped();
                continue;
            }
            if (program.zoneSolo && !zone->editorState.selected)
                continue;
            // Velocity -1 passes here; startZone then plays the zone at its highest velocity.
            if (note.velocity >= 0 && (note.velocity < zone->lowVelocity || note.velocity > zone->highVelocity))
                continue;
            if (!groupAccepts(*group, zone->groupIndex))
                continue;
            startZone(zoneIndex, *zone, *group);
        }
    }
};

} // namespace

void BEngine::dispatchNote(BNoteRecord& note) noexcept
{
    if (note.ignoreMark >= 0 || note.address < 0 || note.address > BBank::kMaxAddress)
        return;
    // The address holds the slot above bit 7 and the program below it: 130 is slot 1, program 2.
    const int32_t slot = note.address >> 7;
    BBank& bank = rack();
    BProgramContainer* container = bank.slot(slot);
    BProgram* program = container ? container->program(note.address & 127) : nullptr;
    // The derived mute: a slot is silent when muted or when another slot
    // is soloed, and a solo beats the slot's own mute switch.
    if (!program || bank.effectiveMute[slot])
        return;
    const int32_t editorAddress = bank.editorAddress.load(std::memory_order_acquire);
    Dispatch d{*this, note, *program, *container, slot, editorAddress < 0 || editorAddress == note.address};
    const bool hasKey = note.key >= 0 && note.key < BKeyZoneTable::kKeys;

    if (hasKey && d.showsInEditor)
        showEditorKeyVelocity(keyStateTables[0], note.key, note.velocity);
    if (note.key >= 0) {
        // The first note has no predecessor and becomes its own previous key.
        container->previousKey = container->lastKey >= 0 ? container->lastKey : note.key;
        container->lastKey = note.key;
    }
    // Tested after the key bookkeeping, so a locked slot still updates its last keys and the
    // editor's keyboard, but runs no script and starts no voice.
    if (container->lock.count.load(std::memory_order_acquire) > 0)
        return;
    // A 2 stays as it is, since startZone stores it for a sample not in memory.
    if (container->sampleLoadState.load(std::memory_order_acquire) != 2)
        container->sampleLoadState.store(1, std::memory_order_release);
    const int32_t origin = eventPools.noteScripts.read(note).originScriptSlot;
    // A note made by a script keeps the group marks it arrives with, which startZones tests.
    if (origin == -1)
        eventPools.noteGroups.setAll(note, false);
    note.flags |= BNoteRecord::kDispatched;
    // Start positions count 1/1024 frames: 51200 is frame 50 and is stored as -50.
    if (hasKey)
        noteDispatch.keyStartRecords[note.key] = -(note.startPosition / 1024);
    // The same negative count in unsigned arithmetic: it wraps, and adding 50 brings it back to 0.
    if (hasKey)
        scriptReadings.keyHeldSamples[note.key] = 0u - uint32_t(note.startPosition / 1024);
    if ((note.flags & BNoteRecord::kSpecial) == 0 && hasKey && origin < 7)
        for (int32_t s = std::max(origin + 1, 0); s < BProgram::kScriptSlots; ++s) {
            // Both maps are set before the callbacks run, so these already find the key held. Key
            // 70 is bit 6 of word 2 here and bit 6 of word 1 in the processor's 64-bit words.
            program->scriptHeldKeys[s][note.key >> 5] |= 1u << (note.key & 31);
            if (ScriptProcessor* processor = program->scriptProcessors[s])
                processor->keyDownBits[note.key >> 6] |= uint64_t(1) << (note.key & 63);
        }

    d.runScripts();
    if (note.ignoreMark >= 0)
        return;
    // The range tests follow the callbacks and so use the key and velocity these leave in the
    // note. Negative values pass as wildcards.
    if (note.key >= 0 && (note.key < program->lowKey || note.key > program->highKey))
        return;
    if (note.velocity >= 0 && (note.velocity < program->lowVelocity || note.velocity > program->highVelocity))
        return;
    // Enter and leave must stay paired, also when there is no table, so no return may come between
    // them.
    const int32_t* table = program->keyTable.enter();
    if (table)
        d.startZones(table);
    program->keyTable.leave();
}
