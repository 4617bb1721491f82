// The statements that act on events and notes: play_note, the event
// parameter changes, ignoring, marks, fades and note-offs. They reach the
// engine through its ScriptEventServices; without them they have no effect.

#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_event_services.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <algorithm>
#include <cstdint>

namespace {

// Event parameters a statement names.
enum EventParameter : int32_t {
    kParVolume = 4,
    kParPan = 5,
    kParTune = 6,
    kParNote = 7,
    kParVelocity = 9,
    kParAllowGroup = 10,
    kParRelativeVolume = 15,
    kParRelativePan = 16,
    kParRelativeTune = 17,
    // Highest parameter number the plain form accepts. The array form has the higher limit below,
    // so 1025 is refused by set_event_par but passed on by set_event_par_arr.
    kParLastPlain = 1023,
    kParLastArray = 1027, // $EVENT_PAR_ZONE_ID
};

constexpr uint32_t kNoteCallback = ScriptProcessor::kNoteCallback;
constexpr uint32_t kReleaseCallback = ScriptProcessor::kReleaseCallback;
// Callback types in which play_note may run: 1 .. 4, 6 .. 8 and 10 .. 14.
constexpr uint32_t kPlayNoteCallbacks = 0x7DDE;
// Bit 1 of runFlags, set by play_note. Bit 0 is the executor's kRunFinished, which a wait clears,
// so the two must stay separate bits.
constexpr uint32_t kRunMadeNote = 2;
constexpr int32_t kGroupBits = BNoteRecord::kGroupBits;

// `value` brought into low .. high, with `message` when it had to be.
int32_t limited(ScriptProcessor& processor, int32_t value, int32_t low, int32_t high, const char* message) noexcept
{
    // A value inside the bounds, the bounds included, passes without a message. Outside them the
    // nearer bound is used: with -1 .. 127, a 200 warns and becomes 127, and a -5 warns and
    // becomes -1.
    if (value >= low && value <= high)
        return value;
    processor.warn(message);
    return value < low ? low : high;
}

} // namespace

// Runs one statement and tells the executor whether the callback may go on. False comes back in
// one case, when play_note finds the note pool exhausted; refused or out-of-range arguments only
// warn and return true. `result` is null when nobody wants the value. A play_note that makes no
// note leaves it untouched, so the caller has to preset it.
bool ScriptProcessor::executeEventStatement(const MPrsStatement& statement, int32_t* result) noexcept
{
    // Evaluates the operand's expression anew at each call, so a case reads each operand once, in
    // script order, and keeps it in a local. Most cases do so before they test `services`, so that
    // the expressions are evaluated without an engine as well.
    const auto operand = [&statement, this](int32_t slot) {
        return evaluateInt(static_cast<const MPrsExpression*>(statement.operands[slot]));
    };
    ScriptEventServices* services = engine ? engine->scriptEventServices() : nullptr;
    const uint32_t eventTime = currentEvent ? currentEvent->timeStamp : 0u;

    switch (statement.kind) {
    case kStatementPlayNote: {
        const uint32_t type = uint32_t(currentCallbackType);
        // The range test comes first because a shift by 32 or more is undefined; a negative
        // callback type has become a large unsigned number and is refused here too. Type 2 shifts
        // the mask to 0x1F77, whose low bit is set, so it is allowed; type 5 gives 0x3EE, low bit
        // clear, so it is refused.
        if (type > 15 || !((kPlayNoteCallbacks >> type) & 1u)) {
            warn("play_note is not allowed in this context!");
            return true;
        }
        int32_t note = operand(0);
        int32_t velocity = operand(1);
        const int32_t offset = operand(2);
        int32_t duration = operand(3);
        int32_t parentId = 0;
        int32_t originId = 0;
        // Notes made from a made note attach to the first parent, not to each other: an event with
        // id 50 and parent 12 gives its new note parent 12, while one with no parent gives 50. In
        // other callback types both ids stay 0, which turns a negative duration into 0 below.
        if (type == kNoteCallback && currentEvent) {
            parentId = currentEvent->parentId ? currentEvent->parentId : currentEvent->eventId;
            originId = currentEvent->originId ? currentEvent->originId : currentEvent->eventId;
        }
        if (!services)
            return true;
        // This check precedes takeNoteEvent, so that a parent already gone ends the statement with
        // no record taken that would have to be given back.
        if (duration < 0) {
            // Until the parent note is released; no parent: no note-off.
            if (parentId == 0)
                duration = 0;
            else if (!services->findLiveNoteEvent(parentId))
                return true;
        }
        BNoteRecord* made = services->takeNoteEvent();
        if (!made)
            return false;
        BNoteRecord& created = *made;
        const BNoteRecord* source = currentEvent ? currentEvent->note : nullptr;
        BNoteGroupSets& groups = engine->eventPools.noteGroups;
        // A note made in a note or release callback starts with the groups its source note has
        // left, so an earlier disallow_group carries over. Otherwise it starts with every group
        // allowed: the set bits mean disallowed, hence the false.
        if (source && (type == kNoteCallback || type == kReleaseCallback))
            groups.copy(created, *source);
        else
            groups.setAll(created, false);
        BNoteScriptState& fromScript = engine->eventPools.noteScripts.write(created);
        created.address = address;
        fromScript.targetGroup = currentEvent ? currentEvent->targetGroup : -1;
        int32_t channel = currentEvent ? currentEvent->midiChannel : -1;
        // Without a channel from the event the instrument's own is used. An address holds the rack
        // slot times 128, so address 300 lies in slot 2. slotMidiChannel counts from 1 while the
        // record counts from 0; a slot channel of 0 leaves -1.
        if (channel < 0 && address >= 0)
            channel = engine->slotMidiChannel(address / 128) - 1;
        created.channel = channel;
        fromScript.originScriptSlot = scriptSlot;
        created.id = engine->nextEventId();
        fromScript.originId = originId;
        if (type == kReleaseCallback)
            created.flags |= BNoteRecord::kMadeInRelease;
        // The parent is stored only for a note that is to end with it. A note with a length of its
        // own, or without a note-off, keeps 0 here, though its origin id is recorded above.
        created.parentId.store(duration < 0 ? parentId : 0, std::memory_order_relaxed);
        fromScript.sampleStartOffset = std::max(offset, 0);
        int32_t time = int32_t(eventTime);
        if (time < 0) {
            warn("faulty time parameter [2] passed to play_note()");
            time = 0;
        }
        created.startPosition = time;
        created.rawTime = time;
        // Zero lies inside -1 .. 127, so `limited` would let it through; it needs its own branch.
        // -1 is accepted and means no velocity, as it does for the key.
        if (velocity == 0) {
            warn("play_note: 'velocity' parameter out of range!");
            velocity = 1;
        } else {
            velocity = limited(*this, velocity, -1, 127, "play_note: 'velocity' parameter out of range!");
        }
        note = limited(*this, note, -1, 127, "play_note: 'note' parameter out of range!");
        created.velocity = velocity;
        created.key = note;
        if (duration == 0)
            created.flags |= BNoteRecord::kSpecial; // plays without note-off, its key not held
        else
            created.held = 1; // until its note-off
        runFlags |= kRunMadeNote;
        // The record must be complete before it is linked, since linking queues it for dispatch.
        // Flags, key, times and parent are therefore all set above.
        services->linkNoteEvent(address, created);
        if (duration > 0) {
            const int32_t length = microsecondsToTimeStamp(duration);
            // The note-off falls one unit before the full length: a start of 2048 and a length of
            // 1024 (one sample) give 3071. Lengths below 2 give start + 1, so that the note-off
            // stays after the start. The sum is taken in 64 bits and cut to INT32_MAX below, as a
            // long duration could overflow 32 bits.
            int64_t offTime = int64_t(time) + (length < 2 ? 1 : int64_t(length) - 1);
            if (offTime < 0) {
                warn("faulty time parameter [4] passed to play_note()");
                offTime = 0;
            }
            services->takeNoteOffRecord(created, int32_t(std::min<int64_t>(offTime, INT32_MAX)));
        }
        if (result)
            *result = created.id;
        return true;
    }
    case kStatementAllowGroup:
    case kStatementDisallowGroup: {
        const int32_t group = operand(0);
        const bool allow = statement.kind == kStatementAllowGroup;
        BNoteRecord* note = currentEvent ? currentEvent->note : nullptr;
        // -1 addresses all groups at once. The value passed is inverted because the mask marks the
        // disallowed groups: allow_group clears bits and disallow_group sets them.
        if (group == -1) {
            if (note && engine)
                engine->eventPools.noteGroups.setAll(*note, !allow);
        } else if (group >= 0 && group < kGroupBits && services && group < services->groupCount(address)) {
            // A valid index in a callback whose event has no note record has no effect and gives
            // no warning; the warning below is for the index.
            if (note)
                engine->eventPools.noteGroups.set(*note, group, !allow);
        } else {
            warn(allow ? "wrong group index in allow_group!" : "wrong group index in disallow_group!");
        }
        return true;
    }
    case kStatementIgnoreEvent: {
        const int32_t event = operand(0);
        if (services)
            services->ignoreEvent(address, event, scriptSlot);
        return true;
    }
    case kStatementNoMachineMode:
    case kStatementNeverTerminate: {
        const int32_t event = operand(0);
        if (services)
            services->setEventFlag(address, event, statement.kind == kStatementNoMachineMode ? 0x10 : 0x20);
        return true;
    }
    case kStatementIgnoreController:
    case kStatementIgnoreMidi:
        // Written straight into the event instead of going through the services: the dispatcher
        // reads ignoredBy back after the slot has run.
        if (currentEvent)
            currentEvent->ignoredBy = scriptSlot;
        return true;
    case kStatementChangeNote:
    case kStatementChangeVelocity: {
        const int32_t event = operand(0);
        const bool isNote = statement.kind == kStatementChangeNote;
        const int32_t value =
            isNote ? limited(*this, operand(1), 0, 127, "change_note: 'note' parameter out of range!")
                   : limited(*this, operand(1), 1, 127, "change_velo: 'velo' parameter out of range!");
        // Ids are non-negative, so this one test refuses both a mark selection, which has bit 31
        // set, and -1 for all events. The value has been limited by then, so a bad value warns as
        // well.
        if (event < 0) {
            warn(isNote ? "change_note: event adressing via marks not allowed!"
                        : "change_velo: event addressing via marks not allowed!");
            return true;
        }
        if (services)
            services->setEventParameter(address, event, isNote ? kParNote : kParVelocity, value, 0);
        return true;
    }
    case kStatementChangeTune:
    case kStatementChangePan:
    case kStatementChangeVolume: {
        const int32_t event = operand(0);
        const int32_t value = operand(1);
        // Relative and absolute changes are separate parameters of the engine, not a flag: a
        // relative tune change sends 17, an absolute one 6. The value is passed on unlimited.
        const bool relative = operand(2) != 0;
        int32_t parameter = 0;
        if (statement.kind == kStatementChangeTune)
            parameter = relative ? kParRelativeTune : kParTune;
        else if (statement.kind == kStatementChangePan)
            parameter = relative ? kParRelativePan : kParPan;
        else
            parameter = relative ? kParRelativeVolume : kParVolume;
        if (services)
            services->setEventParameter(address, event, parameter, value, 0);
        return true;
    }
    case kStatementSetEventPar:
    case kStatementSetEventParArray: {
        const bool element = statement.kind == kStatementSetEventParArray;
        const int32_t event = operand(0);
        const int32_t parameter = operand(1);
        int32_t value = operand(2);
        const int32_t index = element ? operand(3) : 0;
        if (parameter > (element ? kParLastArray : kParLastPlain)) {
            warn(element ? "set_event_par_arr: 'parameter constant number' is not valid!"
                         : "set_event_par: 'parameter number' is not valid!");
            return true;
        }
        // Only these three parameters have their range checked here. Key and velocity are checked
        // in the plain form, the group switch in the array form, where `index` names the element.
        if (!element && parameter == kParNote)
            value = limited(*this, value, 0, 127, "set_event_par: 'note' parameter out of range!");
        else if (!element && parameter == kParVelocity)
            value = limited(*this, value, 1, 127, "set_event_par: 'velocity' parameter out of range!");
        else if (element && parameter == kParAllowGroup)
            value = limited(*this, value, 0, 1, "set_event_par_arr: 'allow group' must be 0 or 1!");
        if (services)
            services->setEventParameter(address, event, parameter, value, index);
        return true;
    }
    case kStatementGetEventPar:
    case kStatementGetEventParArray: {
        const int32_t event = operand(0);
        const int32_t parameter = operand(1);
        const int32_t index = statement.kind == kStatementGetEventParArray ? operand(2) : 0;
        // Ids with bit 31 set address marks, not one event: they read 0.
        if (result)
            *result = event >= 0 && services ? services->getEventParameter(address, event, parameter, index) : 0;
        return true;
    }
    case kStatementSetEventMark:
    case kStatementDeleteEventMark: {
        const int32_t event = operand(0);
        const int32_t marks = operand(1);
        if (services)
            services->setEventMark(address, event, marks, statement.kind == kStatementDeleteEventMark);
        return true;
    }
    case kStatementKillPriority: {
        const int32_t event = operand(0);
        const int32_t priority = limited(*this, operand(1), 1, 1000, "kill priority must be between 1 and 1000");
        if (services)
            services->setKillPriority(address, event, priority);
        return true;
    }
    case kStatementFadeOut: {
        const int32_t event = operand(0);
        const int32_t microseconds = operand(1);
        const bool stop = operand(2) != 0;
        // The time stamp becomes a whole frame of the block (5120 gives frame 5) and the
        // microseconds become milliseconds (2500 gives 2.5).
        if (services)
            services->fadeOut(address, event, int32_t(eventTime / 1024u), float(microseconds) * 0.001f, stop);
        return true;
    }
    case kStatementFadeIn: {
        const int32_t event = operand(0);
        // A fade-in lasts at least 1 ms, so 200 microseconds are raised to 1 ms; a fade-out has no
        // such floor.
        const float milliseconds = std::max(float(operand(1)) * 0.001f, 1.0f);
        if (services)
            services->fadeIn(address, event, milliseconds);
        return true;
    }
    case kStatementNoteOff: {
        const int32_t event = operand(0);
        if (services)
            services->noteOff(address, event, currentEvent ? currentEvent->targetGroup : -1, int32_t(eventTime),
                              currentCallbackType == int32_t(kReleaseCallback), scriptSlot, statement.aux1 != 0);
        return true;
    }
    case kStatementGetEventIds: {
        using namespace BScriptParser;
        // Targets below kFirstUserIndex are built-in variables and give null. The kind is tested
        // before the cast, because only an integer array has the cells the ids are written into.
        VariableBase* variable = statement.target >= VariableBase::kFirstUserIndex
                                     ? resolveVariable(statement.target - VariableBase::kFirstUserIndex)
                                     : nullptr;
        if (variable && variable->kind == kVariableIntArray && services) {
            auto& cells = static_cast<VariableArray*>(variable)->cells;
            services->getEventIds(address, cells.data(), int32_t(cells.size()));
        }
        return true;
    }
    case kStatementResetReleaseTrigger: {
        const int32_t key = operand(0);
        if (key < 0 || key > 127) {
            warn("wrong note number in _reset_rls_trig_counter()");
            return true;
        }
        // The rate is a divisor below, so a missing engine or a rate of 0 falls back to 44100. At
        // that rate a time stamp of 451584 is frame 441 and gives 10 ms.
        const float rate = engine && engine->sampleRate > 0.0f ? engine->sampleRate : 44100.0f;
        if (services)
            services->setReleaseTriggerTime(address, key, float(eventTime) / 1024.0f / rate * 1000.0f);
        return true;
    }
    case kStatementControllerDelivery: {
        // Entered once in the instrument's delivery requests (128 is the
        // pitch bend); asking again changes nothing.
        const int32_t controller = operand(0);
        // The unsigned comparison also refuses negative numbers; 0 .. 128 pass.
        if (uint32_t(controller) > 128u) {
            warn("cc_delivery_request: invalid parameter (controller)");
            return true;
        }
        if (engine)
            engine->requestControllerDelivery(controller, address);
        return true;
    }
    default:
        // File, MIDI-file, engine-job and rack statements.
        if (isJobStatement(statement.kind)) {
            executeJobStatement(statement, result);
            return true;
        }
        // Statements of other families (the user interface, files, engine
        // parameters) join here as they are built; until then no effect.
        return true;
    }
}
