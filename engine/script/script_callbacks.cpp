// Callback entry, waits and resumes of a script slot.
#include "engine/script/script_processor.h"

#include "engine/midi/engine_events.h"
#include "engine/model/engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_event_services.h"
#include "engine/script/script_waits.h"

#include <atomic>

namespace {

// One counter for every processor: a run's callback id, which a resumed
// callback keeps and its call frames are tagged with. Only the audio thread
// (and an init run under the engine or slot lock) starts callbacks; the
// atomic keeps engines of one process apart without a lock.
std::atomic<uint32_t> callbackCounter{0};

// The generations of compiled programs, one counter for every processor:
// a processor rebuilt in the same slot never takes the number of its
// predecessor.
std::atomic<uint32_t> generationCounter{0};

// Returns the first callback of the wanted kind, or null. A script can hold several UI control
// callbacks, so for that kind the event's control must be this very node; without an event none
// matches.
const MPrsCallback* findCallback(const MPrsCallback* list, int32_t type, const EngineEvent* event) noexcept
{
    for (const MPrsCallback* c = list; c; c = c->next) {
        if (int32_t(c->kind) != type)
            continue;
        if (type != ScriptProcessor::kUiControlCallback || (event && event->control == c))
            return c;
    }
    return nullptr;
}

} // namespace

// Gives the processor a fresh program number and an empty call stack. fetch_add returns the old
// count, so the first program gets 1. A wait keeps the number it was taken under, and
// ResumeScriptCallback drops it once the two differ.
void ScriptProcessor::startProgramGeneration() noexcept
{
    callStackSize = 0;
    callDepth = 0;
    programGeneration_ = generationCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t ScriptProcessor::currentPolySlot() const noexcept
{
    // Only note and release callbacks yield a slot; -1 stands for every other callback and for no
    // current event.
    if (!currentEvent || (currentCallbackType != kNoteCallback && currentCallbackType != kReleaseCallback))
        return -1;
    return currentEvent->polySlot;
}

// Wraps a queued script event in a local EngineEvent and runs it through the overload below. A
// wait inside the callback copies that event, so the copy outlasts this call.
uint32_t ScriptProcessor::executeCallback(int32_t kind, const BScriptEvent& queued) noexcept
{
    EngineEvent event;
    event.address = queued.address;
    event.lastSlot = queued.scriptSlot;
    event.midiChannel = queued.channel;
    if (kind == kListenerCallback)
        event.midiCommand = uint32_t(queued.data1);
    if (kind == kAsyncCompleteCallback) {
        event.byte1 = queued.data1;
        // Comparing first turns every nonzero value into 1; a bare cast to int8_t would cut 256
        // down to 0.
        event.asyncExitStatus = int8_t(queued.data2 != 0);
    }
    return executeCallback(kind, &event);
}

uint32_t ScriptProcessor::executeCallback(int32_t type, EngineEvent* event) noexcept
{
    const MPrsCallback* callback = findCallback(callbacks, type, event);
    // Leaves before any state is touched, so a script without this callback keeps its current
    // event, id and flags.
    if (!callback)
        return 0;
    currentEvent = event;
    currentCallbackType = int32_t(callback->kind);
    currentCallbackId = callbackCounter.fetch_add(1, std::memory_order_relaxed);
    mayWait = 1;
    if (type == kInitCallback) {
        uiLayoutChanged = 1;
        callStackSize = 0;
        callDepth = 0;
        initStarted = 1;
    }
    // The group and slot lists must be filled before the body runs, since they describe the event
    // it is about to handle.
    if ((type == kNoteCallback || type == kReleaseCallback) && usesAffectedGroupsHere())
        fillAffectedGroups();
    if (type == kMidiInCallback)
        fillAffectedSlots();
    // A run starts with flags 1, which sets it apart from the 0 returned when no callback was
    // found.
    runFlags = 1;
    callDepth = 0;
    execute(callback->body, nullptr);
    postPendingPurgeJob();
    if (type == kInitCallback) {
        applyPersistentValues();
        if (ScriptEventServices* services = eventServices())
            services->recordListenerTransportState();
    }
    return runFlags;
}

ScriptEventServices* ScriptProcessor::eventServices() const noexcept
{
    return engine ? engine->scriptEventServices() : nullptr;
}

bool ScriptProcessor::usesAffectedGroupsHere() const noexcept
{
    // The range test comes first because scriptSlot indexes the array.
    return scriptSlot >= 0 && scriptSlot < kSlots && usesAffectedGroups[scriptSlot] != 0;
}

void ScriptProcessor::fillAffectedGroups() noexcept
{
    // Cleared before the early return, so a missing service or event leaves an empty list and not
    // the groups of an earlier event.
    affectedGroupCount = 0;
    ScriptEventServices* services = eventServices();
    if (!services || !currentEvent || !affectedGroups)
        return;
    const EngineEvent& e = *currentEvent;
    affectedGroupCount = services->computeAffectedGroups(address, e.midiChannel, e.noteNumber, e.velocity,
                                                         e.targetGroup, affectedGroups, affectedGroupCapacity());
}

void ScriptProcessor::fillAffectedSlots() noexcept
{
    affectedSlotCount = 0;
    ScriptEventServices* services = eventServices();
    if (services && currentEvent)
        affectedSlotCount = services->computeAffectedSlots(currentEvent->midiChannel, affectedSlots, kAffectedSlots);
}

// Saves what the running callback needs to go on later at `resume`. False means there was no
// engine, no current event or no free wait record, and in these cases nothing has been changed.
bool ScriptProcessor::suspendInWait(MPrsStatement* resume, uint32_t resumeTime, double beats) noexcept
{
    if (!engine || !currentEvent)
        return false;
    ScriptWait* wait = takeScriptWait(*engine);
    if (!wait)
        return false;
    wait->event = *currentEvent;
    // The dispatcher's node goes back to its pool after this dispatch; the
    // copy keeps what the callback sees.
    wait->event.node = nullptr;
    wait->resumeStatement = resume;
    wait->callbackType = currentCallbackType;
    wait->address = address;
    wait->scriptSlot = scriptSlot;
    wait->callbackId = currentCallbackId;
    wait->callDepth = callDepth;
    wait->beats = beats;
    wait->mayWait = 1;
    wait->generation = programGeneration_;
    wait->node->timeKey = int32_t(resumeTime);
    wait->node->beats = beats;
    wait->node->address = address;
    wait->node->scriptSlot = scriptSlot;
    // The event was copied above with the old count, so the live event is raised first and the
    // result written to the copy: from 0, both end at 1.
    ++currentEvent->pendingWaits;
    wait->event.pendingWaits = currentEvent->pendingWaits;
    // Handed over last, when the record and its node are completely filled.
    holdWaitEvent(*engine, *wait);
    return true;
}

void ScriptProcessor::stopWaits(int32_t callbackId, int32_t mode) noexcept
{
    if (engine)
        stopScriptWaits(*engine, callbackId, mode);
}

uint32_t ResumeScriptCallback(ScriptProcessor& processor, ScriptWait& wait) noexcept
{
    // Tested before the processor is touched: the saved statement belongs to the program that was
    // running when the wait began, and must not be executed under another one.
    if (wait.generation != processor.programGeneration())
        return 0;
    EngineEvent& event = wait.event;
    processor.currentEvent = &event;
    const int32_t resumeTime = wait.node ? wait.node->timeKey : 0;
    // The time was stored as a signed key, so 0x80000000 and above reads as negative here; the
    // event then gets time 0 and the script a warning.
    event.timeStamp = uint32_t(resumeTime < 0 ? 0 : resumeTime);
    if (resumeTime < 0)
        processor.warn("faulty time stamp after resuming from wait()");
    processor.currentCallbackType = wait.callbackType;
    processor.currentCallbackId = wait.callbackId;
    // Restores the saved depth, where a new callback starts at 0, so a wait inside a called
    // function continues at its own call level.
    processor.callDepth = wait.callDepth;
    processor.mayWait = wait.mayWait;
    // Takes back the count added by suspendInWait, on the wait's own copy of the event, and never
    // goes below 0.
    if (event.pendingWaits > 0)
        --event.pendingWaits;
    // The list belongs to the processor, and other callbacks may have refilled it during the wait,
    // so it is computed again from the restored event.
    if ((wait.callbackType == ScriptProcessor::kNoteCallback || wait.callbackType == ScriptProcessor::kReleaseCallback)
        && processor.usesAffectedGroupsHere())
        processor.fillAffectedGroups();
    processor.runFlags = 1;
    processor.execute(wait.resumeStatement, nullptr);
    processor.postPendingPurgeJob();
    return processor.runFlags;
}
