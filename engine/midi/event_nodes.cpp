/*
 * Hands out the engine's note, event and script nodes from their pools, and does the work around
 * them: copying held notes into a program's table, tracking asynchronous operations, converting an
 * event's frames and counting keys. A null node means the pool had none to give, and the queueing
 * functions then answer false. An asynchronous event is queued as pending and found again later by
 * its operation id. Frame conversion asks the sounding voices first and falls back to the note
 * records.
 */
#include "event_nodes.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/voice_control.h"
#include "midi_routing_state.h"

#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------
// Allocators

BNoteRecord* BEngine::newNoteEvent() noexcept
{
    BNoteRecord* note = eventPools.b.allocate();
    if (!note)
        return nullptr;
    // Reset comes before the mark, so it cannot undo it.
    note->reset();
    note->isNew = 1;
    return note;
}

void BEngine::returnNoteRecord(BNoteRecord& note) noexcept
{
    // The note leaves its program's list before the pool gets it back; otherwise that list would
    // still lead to a record the pool can hand out again.
    if (BProgram* program = rack().program(note.address))
        program->unlinkNote(note);
    eventPools.b.unlinkInUse(&note);
}

// Only the program at the editor's address is copied. Another program keeps its notesChanged mark,
// so its notes are published once the editor turns to it.
void BEngine::publishHeldNotes() noexcept
{
    const int32_t address = rack().editorAddress.load(std::memory_order_relaxed);
    BProgram* program = address >= 0 ? rack().program(address) : nullptr;
    if (!program || !program->notesChanged)
        return;
    program->notesChanged = 0;
    int32_t copied = 0;
    for (const BNoteRecord* n = program->noteList; n && copied < BProgram::kNoteTablePairs; n = n->instrumentNext) {
        program->setHeldNote(copied, n->key, n->velocity);
        ++copied;
    }
    // A pair of velocity 0 ends the list, its key left as it was. With three notes held, pairs 0
    // to 2 are filled and pair 3 gets velocity 0; with none held, pair 0 does. A full table has no
    // end mark.
    if (copied < BProgram::kNoteTablePairs)
        program->setHeldNote(copied, program->heldNote(copied).key, 0);
}

BEngineEvent* BEngine::newReleaseEvent() noexcept { return NewEventNode(*this, engineEvents.releases); }

BEngineEvent* BEngine::newControllerEvent() noexcept { return NewEventNode(*this, engineEvents.midiEvents); }

BEngineEvent* BEngine::newScheduledMidiEvent() noexcept { return NewEventNode(*this, engineEvents.midiInput); }

BEngineEvent* BEngine::newListenerEvent() noexcept { return NewEventNode(*this, engineEvents.requests12); }

BScriptEventNode* BEngine::newScriptEvent() noexcept
{
    BScriptEventNode* node = eventPools.scriptEvents.allocate();
    if (!node)
        return nullptr;
    // A node given back keeps what its last user wrote.
    node->time = 0;
    node->first = nullptr;
    node->second = nullptr;
    node->value = -1.0;
    node->link = -1;
    node->counters[0] = node->counters[1] = 1;
    return node;
}

bool BListenerEventQueue::queueListenerEvent(BEngine& engine, const BListenerEvent& event) noexcept
{
    BEngineEvent* node = engine.newListenerEvent();
    if (!node)
        return false;
    node->timeKey = event.position;
    node->channel = event.midiChannel;
    node->address = event.address;
    node->scriptSlot = event.scriptSlot;
    node->data1 = event.signal;
    return true;
}

// ---------------------------------------------------------------------------
// Asynchronous operations and instrument events

bool BEngine::queueAsyncEvent(int32_t channel, int32_t address, int32_t value, int32_t operationId) noexcept
{
    // An id of -1 stands for no operation: completeAsyncEvent ignores it, so a node queued under
    // it would stay pending.
    if (operationId == -1)
        return false;
    BEngineEvent* node = NewEventNode(*this, midiRoutingState().asyncEvents);
    if (!node)
        return false;
    node->channel = channel;
    node->address = address;
    node->value = value;
    node->data2 = value;
    node->operationId = operationId;
    node->pending = 1;
    return true;
}

void BEngine::completeAsyncEvent(int32_t operationId, int32_t result) noexcept
{
    if (operationId == -1)
        return;
    // One call completes one node, the first pending match. If two pending nodes share id 7, the
    // second needs a call of its own. The node stays in the pool's in-use list with its result.
    for (BEngineEvent* node = midiRoutingState().asyncEvents.inUseHead(); node; node = node->tail.next) {
        if (node->pending && node->operationId == operationId) {
            node->result = result;
            node->pending = 0;
            return;
        }
    }
}

bool BEngine::queueInstrumentEvent(int32_t address, int32_t value) noexcept
{
    // The channel is read from the address's slot: an address outside the
    // rack has none.
    if (address < 0 || address > BBank::kMaxAddress)
        return false;
    BEngineEvent* node = NewEventNode(*this, midiRoutingState().instrumentEvents);
    if (!node)
        return false;
    node->address = address;
    node->value = value;
    node->data2 = value;
    // The rack counts channels from 1 with 0 as omni, events from 0: rack channel 1 becomes 0, and
    // omni becomes -1.
    node->channel = rack().midiChannel[address / BProgramContainer::kPrograms] - 1;
    return true;
}

// ---------------------------------------------------------------------------
// Frame conversion

namespace {

// frames ÷ speed rounded half up; false for a speed that is not a positive
// finite number or a result an int32 cannot hold.
bool framesAtSpeed(int32_t frames, double speed, int32_t& result) noexcept
{
    // Written as a negated comparison so that a NaN speed is refused too.
    if (!(speed > 0.0) || !std::isfinite(speed))
        return false;
    // 100 frames at speed 1.5 give 66.67, plus 0.5 is 67.17, floored to 67.
    const double out = std::floor(double(frames) / speed + 0.5);
    // Checked before the cast, because converting a double outside the int32 range is undefined.
    if (!(out >= double(std::numeric_limits<int32_t>::min()) && out <= double(std::numeric_limits<int32_t>::max())))
        return false;
    result = int32_t(out);
    return true;
}

} // namespace

bool BEngine::eventFramesToOutputFrames(int32_t eventId, int32_t address, int32_t frames,
                                        int32_t& result) const noexcept
{
    // On every false answer the result still holds the unconverted frames, since framesAtSpeed
    // writes only on success.
    result = frames;
    for (const BVoice* voice = voicePool.inUseHead(); voice; voice = voice->tail.next) {
        if (voice->eventId != eventId || voice->address != address || voice->released)
            continue;
        // A matching voice without a source mode is passed over; the first one that has a mode
        // decides the answer, even if its speed is refused.
        if (const BMachineBase* mode = voiceSourceMode(*voice))
            return framesAtSpeed(frames, mode->speed, result);
    }
    const BProgram* program = rack().program(address);
    if (!program)
        return false;
    // No voice could answer, so the speed is worked out from the note's first voice's zone,
    // without that voice's source mode.
    for (const BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next) {
        if (note->id != eventId || note->address != address || !note->voices)
            continue;
        const BZone* zone = program->zone(note->voices->zoneIndex);
        const BGroup* group = zone ? program->group(zone->groupIndex) : nullptr;
        if (!zone || !group || !zone->sample || !(sampleRate > 0.0f))
            return false;
        const PlaybackState& playback = zone->sample->playback;
        // With a 48,000 Hz sample, a 96,000 Hz engine and every other factor 1, the speed is 0.5,
        // so 1,000 sample frames last 2,000 output frames.
        const double speed = double(keyPitchFactor(note->key, zone->rootKey, group->keyTracking))
                             * (double(playback.sampleRate) / double(sampleRate)) * double(playback.factor)
                             * double(program->tune) * double(group->tune) * double(zone->zoneTune)
                             * masterTuneValue();
        return framesAtSpeed(frames, speed, result);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Key counting

bool countKeyInSlots(BKeyCount (&table)[16], int32_t key) noexcept
{
    // The whole table is searched for the key before a free entry is taken. If entry 0 is free and
    // entry 1 holds key 60, another 60 must count in entry 1, or the key would be split over two
    // entries.
    for (BKeyCount& entry : table) {
        if (entry.count >= 1 && entry.key == key) {
            ++entry.count;
            return true;
        }
    }
    for (BKeyCount& entry : table) {
        if (entry.count < 1) {
            entry.key = int16_t(key);
            entry.count = 1;
            return true;
        }
    }
    return false;
}
