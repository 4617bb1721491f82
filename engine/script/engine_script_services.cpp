/*
 * Connects script callbacks to the engine: it hands out and links note and release records,
 * forwards statements on events, and works out which groups or rack slots a note reaches. The
 * object keeps no state beyond its engine reference, so each call works on the engine's pools,
 * rack and programs as they are at that moment. A script note is first taken with takeNoteEvent
 * and then given its instrument with linkNoteEvent. Lookups that find no program answer 0 instead
 * of failing.
 */
#include "engine/script/engine_script_services.h"

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/voices/key_zone_table.h"

#include <algorithm>

BNoteRecord* BEngineScriptServices::takeNoteEvent() noexcept
{
    return engine.newNoteEvent();
}

// With no program at the address, the record is still stamped and marked new but is linked to no
// instrument.
void BEngineScriptServices::linkNoteEvent(int32_t address, BNoteRecord& note) noexcept
{
    note.address = address;
    // Notes of one time stamp are dispatched in the order of the slots that
    // made them.
    BNoteScriptState& fromScript = engine.eventPools.noteScripts.write(note);
    fromScript.priority = fromScript.originScriptSlot;
    note.isNew = 1;
    if (BProgram* program = engine.rack().program(address))
        program->linkNote(note);
}

// When no release event is available the answer is false and the note is left unchanged. Otherwise
// note and event point at each other, so either one leads to the other.
bool BEngineScriptServices::takeNoteOffRecord(BNoteRecord& note, int32_t timeStamp) noexcept
{
    BEngineEvent* off = engine.newReleaseEvent();
    if (!off)
        return false;
    // A negative time stamp is raised to 0, so -5 is stored as 0.
    off->timeKey = std::max(timeStamp, 0);
    off->channel = note.channel;
    off->address = note.address;
    // The release takes over the target group kept in the note's script state.
    off->targetGroup = engine.eventPools.noteScripts.read(note).targetGroup;
    off->data1 = note.key;
    off->note = &note;
    note.release = off;
    return true;
}

// Walks the list of notes in use, so the cost grows with their number. A note already releasing is
// passed over, and its id then gives null unless another live note carries it.
BNoteRecord* BEngineScriptServices::findLiveNoteEvent(int32_t eventId) noexcept
{
    for (BNoteRecord* note = engine.eventPools.b.inUseHead(); note; note = note->tail.next)
        if (note->id == eventId && !note->releasing)
            return note;
    return nullptr;
}

int32_t BEngineScriptServices::groupCount(int32_t address) noexcept
{
    const BProgram* program = engine.rack().program(address);
    return program ? program->groupCount() : 0;
}

void BEngineScriptServices::ignoreEvent(int32_t address, int32_t event, int32_t slot) noexcept
{
    // The engine takes the event before the address, the reverse of this interface. Both are
    // int32_t, so a mix-up would compile without a warning; the same holds for the forwarding
    // calls below that take both.
    engine.ignoreEvents(event, address, slot);
}

bool BEngineScriptServices::setEventParameter(int32_t address, int32_t event, int32_t parameter, int32_t value,
                                              int32_t index) noexcept
{
    return engine.setEventParameter(event, address, parameter, value, index);
}

int32_t BEngineScriptServices::getEventParameter(int32_t address, int32_t eventId, int32_t parameter,
                                                 int32_t index) noexcept
{
    return engine.getEventParameter(eventId, address, parameter, index);
}

void BEngineScriptServices::setEventFlag(int32_t address, int32_t event, int32_t flag) noexcept
{
    // The signed script value becomes a bit mask with its bits unchanged: -1 sets all 32.
    engine.setEventsFlag(event, address, uint32_t(flag));
}

void BEngineScriptServices::setEventMark(int32_t address, int32_t event, int32_t marks, bool clear) noexcept
{
    engine.setEventsMark(event, address, uint32_t(marks), clear);
}

void BEngineScriptServices::setKillPriority(int32_t address, int32_t event, int32_t priority) noexcept
{
    engine.setEventsKillPriority(event, address, priority);
}

void BEngineScriptServices::fadeIn(int32_t address, int32_t event, float milliseconds) noexcept
{
    engine.fadeInEvents(event, address, milliseconds);
}

void BEngineScriptServices::fadeOut(int32_t address, int32_t event, int32_t startSample, float milliseconds,
                                    bool stop) noexcept
{
    engine.fadeOutEvents(event, address, startSample, milliseconds, stop);
}

void BEngineScriptServices::noteOff(int32_t address, int32_t event, int32_t targetGroup, int32_t timeStamp,
                                    bool fromRelease, int32_t slot, bool noCallback) noexcept
{
    engine.releaseEvents(event, address, targetGroup, timeStamp, fromRelease, slot, noCallback);
}

void BEngineScriptServices::getEventIds(int32_t address, int32_t* cells, int32_t count) noexcept
{
    engine.collectEventIds(address, cells, count);
}

// The address is ignored: the timer is chosen by key alone, whichever instrument asks.
void BEngineScriptServices::setReleaseTriggerTime(int32_t, int32_t key, float milliseconds) noexcept
{
    engine.resetReleaseTriggerTimer(key, milliseconds);
}

// Collects the groups of the zones listed for the note that pass the group, velocity and channel
// tests. The result is ascending and free of duplicates, whatever the order of the zones.
int32_t BEngineScriptServices::computeAffectedGroups(int32_t address, int32_t channel, int32_t note,
                                                     int32_t velocity, int32_t targetGroup, int32_t* groups,
                                                     int32_t capacity) noexcept
{
    BProgram* program = engine.rack().program(address);
    // This return comes before enter(), so no leave() is owed here.
    if (!program || !groups || capacity <= 0)
        return 0;
    // A group's channel -1 follows its rack slot's, as the note dispatch
    // reads it; 0 hears every channel.
    const int32_t slot = address / BProgramContainer::kPrograms;
    // A slot outside the bank counts as channel 0, so its groups that follow the slot pass for
    // every channel.
    const int32_t slotChannel = slot >= 0 && slot < BBank::kSlotCount ? engine.rack().midiChannel[slot] : 0;
    int32_t count = 0;
    // From here each path has to reach leave() below, which also runs when enter() gives null; a
    // return inside the loop would skip it.
    const int32_t* table = program->keyTable.enter();
    if (table) {
        // A negative note reads the list of the table's lowest key.
        const int32_t key = note < 0 ? BKeyZoneTable::lowestKey(table) : note;
        const int32_t length = BKeyZoneTable::length(table);
        // A negative list start ends the loop before its first pass.
        for (int32_t i = BKeyZoneTable::listStart(table, key); i >= 0 && i < length; ++i) {
            const int32_t zoneIndex = BKeyZoneTable::entry(table, i);
            // A negative entry marks the end of the key's list.
            if (zoneIndex < 0)
                break;
            const BZone* zone = program->zone(zoneIndex);
            const BGroup* group = zone ? program->group(zone->groupIndex) : nullptr;
            if (!group || (targetGroup >= 0 && zone->groupIndex != targetGroup))
                continue;
            // Both velocity limits are inclusive; a negative velocity skips the test.
            if (velocity >= 0 && (velocity < zone->lowVelocity || velocity > zone->highVelocity))
                continue;
            // `channel` counts from 0 and the stored channels from 1: a group at -1 in a slot set
            // to 3 hears channel 2.
            const int32_t groupChannel = group->midiChannel == -1 ? slotChannel : group->midiChannel;
            if (groupChannel != 0 && groupChannel != channel + 1)
                continue;
            int32_t* end = groups + count;
            // Finds the place that keeps the list sorted: with {1, 4} and group 3, `at` points to
            // the 4 and the result is {1, 3, 4}.
            int32_t* at = std::lower_bound(groups, end, zone->groupIndex);
            // When the list is full, further groups are dropped in the order met, so the result
            // need not hold the lowest indices. The check also guarantees room for the shift by
            // one below.
            if ((at != end && *at == zone->groupIndex) || count == capacity)
                continue;
            // The ranges overlap by all but one cell, so the move has to run from the back.
            std::move_backward(at, end, end + 1);
            *at = zone->groupIndex;
            ++count;
        }
    }
    program->keyTable.leave();
    return count;
}

int32_t BEngineScriptServices::computeAffectedSlots(int32_t channel, int32_t* slots, int32_t capacity) noexcept
{
    if (!slots)
        return 0;
    return engine.rack().slotsOnMidiChannel(channel, slots, capacity);
}

// Only a flag is set, so repeated calls before the next pass have the effect of one.
void BEngineScriptServices::recordListenerTransportState() noexcept
{
    // The init run may be on a control thread: the audio thread owns the
    // copy and the clock, and adopts the state at its next listener pass.
    engine.transportStateAdoptRequest.store(true, std::memory_order_release);
}
