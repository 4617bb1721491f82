// The scripts' event services: what ignore_event, note_off, the fades, the
// event parameters, marks and flags do to an instrument's note events (the
// engine's note pool) and the voices those notes started. Audio thread, or
// the thread that runs an init callback; nothing here allocates, locks or
// waits.

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/voices/voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Applies script requests to the note events of one instrument address, or to the rack's MIDI
// events when the address is negative. A request names its notes by a selector, which
// forEachSelectedEvent resolves by walking the in-use list of pool B. Changes go into the note
// record and its script state, and those that affect sound are also carried to the voices linked
// from the note, so that running voices follow. New releases and MIDI events are taken from the
// engine's event pools, and a request that finds none free does without.
constexpr uint32_t kEventMarkBit = 0x80000000u;
// The most a note event stores as its tune ratio; its voices keep the full
// one.
constexpr float kStoredPitchLimit = 65536.0f;

// Selectors come in three forms: -1 takes every note of the address, zero or more is a note id,
// and other negative values carry mark bits below the sign bit. 0x80000005 picks notes having mark
// 1 or mark 4. The -1 test has to come first, since as a mark set it would have all bits on and
// miss notes without marks.
bool scriptEventSelected(const BNoteRecord& note, int32_t address, int32_t selector) noexcept
{
    if (note.address != address)
        return false;
    if (selector == -1)
        return true;
    if (selector >= 0)
        return note.id == selector;
    return (note.marks & uint32_t(selector) & ~kEventMarkBit) != 0;
}

// Calls `visit` for every selected note event of the address; a single id
// stops the walk at its event. True when a single id matched.
template <class Visit>
bool forEachSelectedEvent(BEngine& engine, int32_t selector, int32_t address, Visit&& visit) noexcept
{
    for (BNoteRecord* note = engine.eventPools.b.inUseHead(); note;) {
        // Read before the visit, so the walk does not depend on the record's link afterwards.
        BNoteRecord* next = note->tail.next;
        if (scriptEventSelected(*note, address, selector)) {
            visit(*note);
            if (selector >= 0)
                return true;
        }
        note = next;
    }
    return false;
}

// Rounds half away from zero, saturating at the 32-bit range.
int32_t scriptEventRounded(double value) noexcept
{
    const double r = std::round(value);
    // Written as a negated comparison so that NaN lands here too and becomes 0. Converting NaN or
    // an out-of-range double to int32_t would be undefined.
    if (!(r > -2147483648.0))
        return std::isnan(r) ? 0 : INT32_MIN;
    return r >= 2147483647.0 ? INT32_MAX : int32_t(r);
}

// 2^(value / perDoubling), in double so that large values stay exact.
double scriptEventPower(int32_t value, double perDoubling) noexcept
{
    // With 6000 per doubling, a value of 6000 gives 2 and -6000 gives 0.5. With 1,200,000 per
    // doubling, 100,000 is a twelfth of an octave, about 1.0595.
    return std::exp2(double(value) / perDoubling);
}

// The note keeps the script's factor apart from the voices' gain, which may hold other
// contributions. An absolute change therefore divides the old factor out before applying the new
// one: a gain of 0.8 under factor 0.5 becomes 1.6 when the factor is set to 1. An old factor of 0
// cannot be divided out, and the voices then keep their gain.
void scriptEventVolume(BNoteRecord& note, BNoteScriptState& state, double factor, bool relative) noexcept
{
    const double old = state.volumeFactor;
    const double fresh = relative ? old * factor : factor;
    state.volumeFactor = float(fresh);
    for (BVoice* voice = note.voices; voice; voice = voice->noteNext) {
        if (relative)
            voice->gain = float(double(voice->gain) * factor);
        else if (old > 0.0)
            voice->gain = float(double(voice->gain) / old * fresh);
    }
}

// Voices move by the change of the clamped offset, not by the amount asked for. From 0.8, a
// relative 0.5 stops at 1.0, so a voice at -0.3 moves by 0.2 to -0.1. Each voice's own position is
// clamped as well.
void scriptEventPan(BNoteRecord& note, BNoteScriptState& state, float pan, bool relative) noexcept
{
    const float old = state.panOffset;
    const float fresh = std::clamp(relative ? old + pan : pan, -1.0f, 1.0f);
    state.panOffset = fresh;
    for (BVoice* voice = note.voices; voice; voice = voice->noteNext)
        voice->pan = std::clamp(voice->pan + (fresh - old), -1.0f, 1.0f);
}

// Works like the volume change, but stores the ratio twice: in full for later voice arithmetic,
// and capped for readers. Dividing by the capped value would leave voices off pitch after a ratio
// above the cap.
void scriptEventTune(BNoteRecord& note, BNoteScriptState& state, double ratio, bool relative) noexcept
{
    const double old = state.voicePitchFactor;
    const double fresh = relative ? old * ratio : ratio;
    state.voicePitchFactor = float(fresh);
    state.pitchFactor = float(std::min(fresh, double(kStoredPitchLimit)));
    for (BVoice* voice = note.voices; voice; voice = voice->noteNext) {
        if (relative)
            voice->notePitchFactor = float(double(voice->notePitchFactor) * ratio);
        else if (old > 0.0)
            voice->notePitchFactor = float(double(voice->notePitchFactor) / old * fresh);
    }
}

// One event parameter on one note of `pools`' pool B; false for a number
// that sets nothing.
bool setNoteEventParameter(BEventPools& pools, BNoteRecord& note, int32_t number, int32_t value,
                           int32_t index) noexcept
{
    switch (number) {
    case 0:
    case 1:
    case 2:
    case 3:
        pools.noteScripts.write(note).extras[number] = value;
        return true;
    case 18:
    case 19:
    case 20:
        pools.noteScripts.write(note).laterParameters[number - 18] = value;
        return true;
    case 4:
        scriptEventVolume(note, pools.noteScripts.write(note), scriptEventPower(value, 6000.0), false);
        return true;
    case 15:
        scriptEventVolume(note, pools.noteScripts.write(note), scriptEventPower(value, 6000.0), true);
        return true;
    case 5:
        scriptEventPan(note, pools.noteScripts.write(note), float(value) / 1000.0f, false);
        return true;
    case 16:
        scriptEventPan(note, pools.noteScripts.write(note), float(value) / 1000.0f, true);
        return true;
    case 6:
        scriptEventTune(note, pools.noteScripts.write(note), scriptEventPower(value, 1200000.0), false);
        return true;
    case 17:
        scriptEventTune(note, pools.noteScripts.write(note), scriptEventPower(value, 1200000.0), true);
        return true;
    case 7: {
        BNoteScriptState& state = pools.noteScripts.write(note);
        // The key is saved at the first change alone, with a negative value meaning not saved yet,
        // so repeated changes still lead back to the original.
        if (state.originalKey < 0)
            state.originalKey = note.key;
        note.key = value;
        return true;
    }
    case 9:
        note.velocity = value;
        return true;
    case 10:
        // The table stores forbidden groups, hence the inverted test: 0 or less forbids, a
        // positive value allows. A negative index addresses all groups at once.
        if (index < 0)
            pools.noteGroups.setAll(note, value <= 0);
        else
            pools.noteGroups.set(note, index, value <= 0);
        return true;
    default:
        return false;
    }
}

// The reading side turns stored factors back into script units, the inverse of scriptEventPower: a
// volume factor of 0.5 reads as -6000.
int32_t noteEventParameter(const BEventPools& pools, const BNoteRecord& note, int32_t number,
                           int32_t index) noexcept
{
    const BNoteScriptState& state = pools.noteScripts.read(note);
    switch (number) {
    case 0:
    case 1:
    case 2:
    case 3:
        return state.extras[number];
    case 18:
    case 19:
    case 20:
        return state.laterParameters[number - 18];
    case 4:
        // A factor of 0 has no finite logarithm, so it reads as the lowest integer instead.
        return state.volumeFactor > 0.0f ? scriptEventRounded(std::log2(double(state.volumeFactor)) * 6000.0) : INT32_MIN;
    case 5:
        return int32_t(state.panOffset * 1000.0f);
    case 6:
        // Reads the capped ratio, so the highest tune a script gets back is log2(65536) *
        // 1,200,000 = 19,200,000.
        return state.pitchFactor > 0.0f ? scriptEventRounded(std::log2(double(state.pitchFactor)) * 1200000.0) : INT32_MIN;
    case 7:
        return note.key;
    case 8:
        return state.originScriptSlot;
    case 9:
        return note.velocity;
    case 10:
        return pools.noteGroups.forbidden(note, index) ? 0 : 1;
    case 11:
        return note.channel;
    case 1026: {
        // The first voice's play position in microseconds, counted from
        // the sample's end when it plays backwards.
        const BVoice* voice = note.voices;
        // A note without voices, or a voice without a sample, leaves the rate at 0 and the
        // position reads as 0.
        const double rate = voice && voice->sample ? double(voice->sample->playback.sampleRate) : 0.0;
        if (!(rate > 0.0))
            return 0;
        double frame = double(voice->stream.position.frame) + double(voice->stream.position.fraction);
        if (voice->reversed)
            frame = double(voice->sample->startableFrameCount()) - frame;
        // Truncated to whole microseconds first, so the helper merely saturates. Frame 22,050 at
        // 44,100 Hz gives 500,000.
        return scriptEventRounded(std::trunc(frame / rate * 1000000.0));
    }
    case 1027:
        return note.voices && note.voices->zone ? note.voices->zone->uniqueID : -1;
    default:
        return 0;
    }
}

// The rack MIDI events the multi scripts see and make.
BEngineEvent* firstMultiMidiEvent(BEngine& engine) noexcept
{
    return engine.engineEvents.midiInput.inUseHead();
}

int32_t multiMidiEventValue(const BEngineEvent& e, int32_t number) noexcept
{
    switch (number) {
    case 0:
    case 1:
    case 2:
    case 3:
        return e.extras[number];
    case 11:
        return e.channel;
    case 12:
        return e.kind;
    case 13:
        return e.data1;
    case 14:
        return e.data2;
    default:
        return 0;
    }
}

bool setMultiMidiEventValue(BEngineEvent& e, int32_t number, int32_t value) noexcept
{
    switch (number) {
    case 0:
    case 1:
    case 2:
    case 3:
        e.extras[number] = value;
        return true;
    case 11:
        e.channel = int16_t(value);
        return true;
    case 12:
        e.kind = int16_t(value);
        return true;
    case 13:
        e.data1 = int16_t(value);
        return true;
    case 14:
        e.data2 = int16_t(value);
        return true;
    default:
        return false;
    }
}

} // namespace

// The slot number is the mark itself; releaseEvents puts it back to -1.
void BEngine::ignoreEvents(int32_t selector, int32_t address, int32_t slot) noexcept
{
    forEachSelectedEvent(*this, selector, address, [slot](BNoteRecord& note) { note.ignoreMark = slot; });
}

bool BEngine::setEventsFlag(int32_t selector, int32_t address, uint32_t flag) noexcept
{
    return forEachSelectedEvent(*this, selector, address, [flag](BNoteRecord& note) { note.flags |= flag; });
}

void BEngine::setEventsMark(int32_t selector, int32_t address, uint32_t marks, bool clear) noexcept
{
    // The sign bit tells a mark selector from an id, so it is never stored as a mark.
    marks &= ~kEventMarkBit;
    forEachSelectedEvent(*this, selector, address, [marks, clear](BNoteRecord& note) {
        note.marks = clear ? note.marks & ~marks : note.marks | marks;
        // Voices hold their own copy of the marks and have to be kept in step with the note.
        for (BVoice* voice = note.voices; voice; voice = voice->noteNext)
            voice->eventGroups = clear ? voice->eventGroups & ~marks : voice->eventGroups | marks;
    });
}

void BEngine::setEventsKillPriority(int32_t selector, int32_t address, int32_t priority) noexcept
{
    forEachSelectedEvent(*this, selector, address, [this, priority](BNoteRecord& note) {
        eventPools.noteScripts.write(note).killPriority = priority;
    });
}

bool BEngine::releaseEvents(int32_t selector, int32_t address, int32_t targetGroup, int32_t time, bool fromRelease,
                            int32_t slot, bool noCallback) noexcept
{
    bool single = false;
    BNoteScriptStates& scripts = eventPools.noteScripts;
    // Walks the list itself because a note passed over for its target group must not end the
    // search, as a match in forEachSelectedEvent would.
    for (BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next) {
        if (!scriptEventSelected(*note, address, selector))
            continue;
        const int32_t noteGroup = scripts.read(*note).targetGroup;
        // Notes are skipped only if both sides name a group and the groups differ; a negative
        // value on either side matches everything.
        if (targetGroup >= 0 && noteGroup >= 0 && noteGroup != targetGroup)
            continue;
        note->ignoreMark = -1;
        // A note gets one release: it is left alone when one is attached, when it is releasing
        // already, or when the requested time lies before its start.
        if (!note->release && !note->releasing && time >= note->startPosition) {
            // An empty release queue leaves the note held: the script asked
            // for something the engine cannot do in this block.
            if (BEngineEvent* off = newReleaseEvent()) {
                off->timeKey = std::max(time, 0);
                off->channel = note->channel;
                off->address = note->address;
                off->targetGroup = noteGroup;
                off->data1 = note->key;
                off->data2 = 100;
                off->note = note;
                // Release callbacks run in the slots after originSlot: none
                // at all for note_off_no_cb.
                off->originSlot = noCallback ? BProgram::kScriptSlots - 1 : -1;
                note->release = off;
            }
        }
        // Applies to notes that got no new release event as well. The slot stored here is what
        // event parameter 8 reads back.
        if (fromRelease) {
            note->flags |= BNoteRecord::kMadeInRelease;
            scripts.write(*note).originScriptSlot = slot;
        }
        if (selector >= 0) {
            // Reports that the id was found, not that a release was queued.
            single = true;
            break;
        }
    }
    return single;
}

void BEngine::fadeInEvents(int32_t selector, int32_t address, float ms) noexcept
{
    forEachSelectedEvent(*this, selector, address, [this, ms](BNoteRecord& note) {
        // The sign of the stored time gives the direction: negative for a fade-in, positive for
        // the fade-out below.
        eventPools.noteScripts.write(note).fadeTime = -ms;
        for (BVoice* voice = note.voices; voice; voice = voice->noteNext) {
            if (voice->fadeState == BVoice::kFadeFinished)
                continue;
            voice->fadeDelay = 0;
            voice->fadeState = BVoice::kFadingIn;
            voice->fadeKillAtEnd = 0;
            // Running voices get at least 1 ms, while the note keeps the time as asked for.
            voice->fadeTime = std::max(ms, 1.0f);
            voice->fadeRampLeft = -1;
        }
    });
}

void BEngine::fadeOutEvents(int32_t selector, int32_t address, int32_t now, float ms, bool stop) noexcept
{
    forEachSelectedEvent(*this, selector, address, [this, now, ms, stop](BNoteRecord& note) {
        // The flag follows the latest request, so a fade-out without stop cancels the kill left by
        // an earlier one.
        if (stop)
            note.flags |= BNoteRecord::kKillAtFadeEnd;
        else
            note.flags &= ~BNoteRecord::kKillAtFadeEnd;
        eventPools.noteScripts.write(note).fadeTime = ms;
        for (BVoice* voice = note.voices; voice; voice = voice->noteNext)
            voice->startFadeOut(now, ms, stop);
    });
}

int32_t BEngine::eventStatus(int32_t address, int32_t id) noexcept
{
    // The answers are tried in order: 1 for a started note, 2 for one not started, 3 for a queued
    // event, 4 for a finished rack event still in the list, 0 for none. The queue search goes by
    // serial and ignores the address.
    if (address >= 0)
        for (BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next)
            if (note->address == address && note->id == id && !note->releasing)
                return note->started ? 1 : 2;
    // Pending: queued and not dispatched yet.
    for (BEngineEventQueue* queue : {&engineEvents.midiEvents, &engineEvents.midiInput})
        for (BEngineEvent* e = queue->inUseHead(); e; e = e->tail.next)
            if (e->serial == id && !e->finished)
                return 3;
    // A rack MIDI event the multi scripts keep after its dispatch.
    if (address == -1)
        for (BEngineEvent* e = firstMultiMidiEvent(*this); e; e = e->tail.next)
            if (e->serial == id)
                return 4;
    return 0;
}

void BEngine::collectEventIds(int32_t address, int32_t* cells, int32_t count) noexcept
{
    if (!cells || count <= 0)
        return;
    // One cell is held back for the closing 0, so 4 cells take at most 3 ids and a single cell
    // receives just the 0.
    int32_t written = 0;
    if (address < 0) {
        for (BEngineEvent* e = firstMultiMidiEvent(*this); e && written < count - 1; e = e->tail.next)
            cells[written++] = e->serial;
        cells[written] = 0;
        return;
    }
    for (BNoteRecord* note = eventPools.b.inUseHead(); note && written < count - 1; note = note->tail.next)
        if (note->address == address && !note->releasing)
            cells[written++] = note->id;
    cells[written] = 0;
}

int32_t BEngine::getEventParameter(int32_t id, int32_t address, int32_t number, int32_t index) noexcept
{
    if (address < 0) {
        // The last event with the id answers.
        const BEngineEvent* found = nullptr;
        for (const BEngineEvent* e = firstMultiMidiEvent(*this); e; e = e->tail.next)
            if (e->serial == id)
                found = e;
        return found ? multiMidiEventValue(*found, number) : 0;
    }
    if (id < 0)
        return 0;
    for (BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next)
        if (note->address == address && note->id == id)
            return noteEventParameter(eventPools, *note, number, index);
    return 0;
}

bool BEngine::setEventParameter(int32_t selector, int32_t address, int32_t number, int32_t value,
                                int32_t index) noexcept
{
    if (address < 0) {
        for (BEngineEvent* e = firstMultiMidiEvent(*this); e; e = e->tail.next)
            if (e->serial == selector)
                return setMultiMidiEventValue(*e, number, value);
        return false;
    }
    if (selector >= 0) {
        BNoteRecord* note = nullptr;
        BProgram* program = rack().program(address);
        BNoteRecord* cached = program ? program->lastEventLookup : nullptr;
        // Scripts often set several parameters of one event in a row, so the last hit is
        // remembered per program. The record may have been freed or reused since, hence the test
        // of its free mark and of its address and id before it is trusted.
        if (cached && program->lastEventLookupId == selector && !cached->tail.free
            && scriptEventSelected(*cached, address, selector)) {
            note = cached;
        } else {
            forEachSelectedEvent(*this, selector, address, [&note](BNoteRecord& found) { note = &found; });
            if (program) {
                // A failed search clears the entry too, so no stale record stays behind.
                program->lastEventLookup = note;
                program->lastEventLookupId = note ? selector : -1;
            }
        }
        return note && setNoteEventParameter(eventPools, *note, number, value, index);
    }
    bool changed = false;
    forEachSelectedEvent(*this, selector, address, [&](BNoteRecord& note) {
        // The call stands left of the or, so that it runs for every note even after one has
        // reported a change.
        changed = setNoteEventParameter(eventPools, note, number, value, index) || changed;
    });
    return changed;
}

void BEngine::redirectEventOutput(int32_t selector, int32_t address, int32_t output) noexcept
{
    // Scripts count outputs from 1 to 128, voices from 0 to 127; -1 returns the voices to their
    // group's output.
    if (output != -1 && (output < 1 || output > 128))
        return;
    forEachSelectedEvent(*this, selector, address, [this, output](BNoteRecord& note) {
        eventPools.noteScripts.write(note).outputOverride = output;
        for (BVoice* voice = note.voices; voice; voice = voice->noteNext) {
            // Saved around the output change and written back afterwards.
            const int32_t delay = voice->startDelay;
            if (output != -1)
                setVoiceOutput(*voice, output - 1);
            else if (voice->group)
                setVoiceOutput(*voice, voice->group->outputTarget);
            // A voice that plays already keeps its start.
            voice->startDelay = delay;
        }
    });
}

void BEngine::resetReleaseTriggerTimer(int32_t key, float ms) noexcept
{
    if (key >= 0 && key < 128)
        releaseTriggerTimers[key] = -ms;
}

bool BEngine::requestControllerDelivery(int32_t controller, int32_t address) noexcept
{
    BProgram* program = rack().program(address);
    if (!program || controller < 0 || controller > 128)
        return false;
    // One bit per controller, 0 to 128, which takes five words: controller 74 is bit 10 of word 2,
    // and 128 is bit 0 of word 4. The result is true for the request that sets the bit and false
    // while it remains set.
    uint32_t& word = program->controllerDeliveryRequests[controller / 32];
    const uint32_t bit = 1u << (controller % 32);
    if (word & bit)
        return false;
    word |= bit;
    return true;
}

void BEngine::setListener(int32_t address, int32_t slot, int32_t signal, int32_t parameter) noexcept
{
    listeners.insert(address, slot, signal, parameter);
}

void BEngine::changeListenerParameter(int32_t address, int32_t slot, int32_t signal, int32_t parameter) noexcept
{
    // Changes an existing entry only; a listener that was not set stays absent.
    if (BListenerEntry* entry = listeners.find(address, slot, signal))
        entry->parameter = parameter;
}

bool BEngine::createScriptMidiEvent(int32_t channel, int32_t address, int32_t subIndex, int32_t slot, int32_t status,
                                    int32_t number, int32_t value, int32_t time) noexcept
{
    int32_t byteOne = 0;
    int32_t byteTwo = 0;
    // The arguments are checked before an event is taken, so a refused request uses none up.
    switch (status) {
    case 0xB0:
        if (number < 0 || number > 127)
            return false;
        byteOne = number;
        byteTwo = value;
        break;
    case 0xE0:
        // Splits a signed bend into two 7-bit halves around a centre of 8192. The offset is a
        // multiple of 128 and leaves the low half unchanged: 0 gives 0 and 64, -1 gives 127 and
        // 63, 8191 gives 127 and 127.
        byteOne = value & 0x7F;
        byteTwo = ((value + 8192) & 0xFFFF) >> 7;
        break;
    case 0xD0:
        byteOne = value;
        break;
    case BEngineEvent::kRpn:
    case BEngineEvent::kNrpn:
        if (number < 0 || number > 0x3FFF)
            return false;
        byteOne = number;
        byteTwo = value;
        break;
    default:
        return false;
    }
    BEngineEvent* e = newControllerEvent();
    if (!e)
        return false;
    e->timeKey = std::max(time, 0);
    e->channel = channel;
    e->address = address;
    e->kind = status;
    e->data1 = byteOne;
    e->data2 = byteTwo;
    e->scriptSlot = slot;
    // Only the slots after the one that made it see the event.
    e->originSlot = slot;
    e->callerValues[0] = subIndex;
    return true;
}

bool BEngine::queueScriptMidiEvent(int32_t channel, int32_t address, int32_t subIndex, int32_t slot, int32_t status,
                                   int32_t number, int32_t value, int32_t time) noexcept
{
    // Arguments and result share this stack frame, which the job reaches through one pointer, so
    // the job must have ended when runSync returns. The order of the values has to match the
    // parameters of createScriptMidiEvent.
    struct Request {
        int32_t values[8];
        bool made;
    } request{{channel, address, subIndex, slot, status, number, value, time}, false};
    Request* r = &request;
    jobQueue().runSync([this, r]() noexcept {
        const int32_t* v = r->values;
        r->made = createScriptMidiEvent(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    });
    return request.made;
}

bool BEngine::createMultiMidiEvent(int32_t slot, int32_t channel, int32_t command, int32_t byteOne, int32_t byteTwo,
                                   int32_t time) noexcept
{
    // Unlike createScriptMidiEvent, this checks neither command nor bytes; it fails only when no
    // event is to be had.
    BEngineEvent* e = newScheduledMidiEvent();
    if (!e)
        return false;
    e->timeKey = std::max(time, 0);
    e->channel = channel;
    e->kind = command;
    e->data1 = byteOne;
    e->data2 = byteTwo;
    e->scriptSlot = slot;
    e->lastMultiSlot = slot;
    return true;
}

bool BEngine::redirectMultiMidiEvents(int32_t id, int32_t target) noexcept
{
    for (BEngineEvent* e = firstMultiMidiEvent(*this); e; e = e->tail.next) {
        // An id of -1 redirects the whole list and still returns false; true means that one
        // particular event was found.
        if (id != -1 && e->serial != id)
            continue;
        e->address = target;
        if (id != -1)
            return true;
    }
    return false;
}

void BEngine::setParameterFlag(int32_t address, int32_t tag) noexcept
{
    // Tags 355 and 356 stand for two flags, 352 and 537. The first is set by the inner call, the
    // second by falling through, and as 537 is neither of the two the loop ends after one round.
    while (tag == 355 || tag == 356) {
        setParameterFlag(address, 352);
        tag = 537;
    }
    if (address < 0 || tag < 0 || tag >= kParameterFlagWords * 32)
        return;
    const int32_t set = address > BBank::kMaxAddress ? kEngineFlagSet : address / BProgramContainer::kPrograms;
    // A tag is split into word and bit: 537 is bit 25 of word 16. The atomic or keeps flags set by
    // other threads at the same moment, but relaxed order publishes no other data along with it.
    parameterFlagSets[set][0][tag / 32].fetch_or(1u << (tag % 32), std::memory_order_relaxed);
}
