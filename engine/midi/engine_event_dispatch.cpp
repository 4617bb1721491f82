#include "engine_event_dispatch.h"

#include "engine/midi/midi_constants.h"
#include "scheduled_midi.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_processor.h"
#include "engine_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Queues = BEngineEventQueues;

// Beat waits further away than this many frames are due at once: their key
// (frames × 1024) would not fit an int32.
constexpr double kMaxWaitFrames = 0x200000;
// Far below one frame and far above the rounding error of counting a wait's
// beats down block by block.
constexpr double kFrameRounding = 1e-6;

// The kinds of dispatched MIDI events whose changed marks step 5 clears.
enum : uint32_t { kSawController = 1, kSawPitchBend = 2, kSawPressure = 4 };

// The per-call state of one DispatchEngineEvents.
struct Dispatcher {
    BEngine& engine;
    Queues& queues;
    int32_t frames;
    int32_t end;
    bool laterPass = false;
    uint32_t seen = 0;

    // --- Scanning --------------------------------------------------------

    // Inserts a due event in front of the first entry with a larger key, or
    // with an equal key and a higher priority. False when the list is full.
    bool insert(void* event, int32_t type, int32_t key, int32_t priority) noexcept
    {
        ChunkedRecordPool<BDispatchEntry>& list = queues.dispatchList;
        // From the tail: due events mostly arrive in time order.
        BDispatchEntry* after = list.inUseTail();
        while (after && (after->timeKey > key || (after->timeKey == key && after->priority > priority)))
            after = after->tail.prev;
        BDispatchEntry* before = after ? after->tail.next : list.inUseHead();
        BDispatchEntry* entry = list.allocate(before);
        if (!entry)
            return false;
        entry->event = event;
        entry->type = type;
        entry->timeKey = key;
        entry->priority = priority;
        return true;
    }

    // Whether a pass looks at a node: not while its rack slot is locked, and
    // in a later pass only when it is new. A node looked at loses its new
    // byte.
    template <class Node>
    bool consider(Node& node) noexcept
    {
        if (laterPass && !node.isNew)
            return false;
        if (engine.rack().slotLockedAt(node.address))
            return false;
        node.isNew = 0;
        return true;
    }

    void age(int32_t& key) const noexcept { key = std::max(key - end, 0); }

    void scanEvents(BEngineEventQueue& queue, int32_t type, bool alwaysDue) noexcept
    {
        for (BEngineEvent* node = queue.inUseHead(); node;) {
            BEngineEvent* next = node->tail.next;
            if (consider(*node)) {
                if (node->finished) {
                    if (!node->keep)
                        queue.unlinkInUse(node);
                } else if (alwaysDue || due(*node, type)) {
                    queueDue(*node, type, priorityOf(*node, type));
                }
            }
            node = next;
        }
    }

    // Whether a node is due in the sub-block; one that is not ages. Script
    // waits that count beats instead count down their beats by the
    // transport's advance over the sub-block and fall due at the frame where
    // the remaining beats run out.
    bool due(BEngineEvent& node, int32_t type) noexcept
    {
        if (type == Queues::kTypeWait && node.beats >= 0.0)
            return beatWaitDue(node);
        if (node.timeKey < end)
            return true;
        age(node.timeKey);
        return false;
    }

    int32_t priorityOf(const BEngineEvent& node, int32_t type) const noexcept
    {
        if (type == Queues::kTypeRelease)
            return node.note && !node.note->tail.free ? engine.eventPools.noteScripts.read(*node.note).priority : -1;
        if (type >= Queues::kTypeNote)
            return node.priority;
        return -1;
    }

    void queueDue(BEngineEvent& node, int32_t type, int32_t priority) noexcept
    {
        // A full list leaves the node for the next pass or call, unaged.
        if (!insert(&node, type, node.timeKey, priority))
            node.isNew = 1;
    }

    void scanNotes() noexcept
    {
        for (BNoteRecord* note = engine.eventPools.b.inUseHead(); note;) {
            BNoteRecord* next = note->tail.next;
            // A started note stays in the pool until its owner returns it.
            if (consider(*note) && !note->started) {
                if (note->startPosition < end) {
                    const int32_t priority = engine.eventPools.noteScripts.read(*note).priority;
                    if (!insert(note, Queues::kTypeNote, note->startPosition, priority))
                        note->isNew = 1;
                } else {
                    age(note->startPosition);
                }
            }
            note = next;
        }
    }

    bool beatWaitDue(BEngineEvent& wait) const noexcept
    {
        const double tempo = engine.tempo();
        if (!(tempo > 0.0) || !std::isfinite(tempo)) {
            // No tempo to count beats by: the wait ends now.
            wait.timeKey = 0;
            return true;
        }
        const double rate = engine.sampleRate;
        const double perFrame = tempo / 60.0 / rate;
        const double tempoAdvance = frames * perFrame;
        const QV::AB::ClockInfo& clock = engine.currentClockInfo;
        double advance = clock.start.beatsTo(clock.end);
        const double ratio = advance / tempoAdvance;
        if (!(ratio <= 1.5 && ratio >= 0.5))
            advance = tempoAdvance;
        if (wait.timeKey != 0) {
            advance -= double(wait.timeKey / kKeyUnits) * perFrame;
            wait.timeKey = 0;
        }
        if (advance <= wait.beats) {
            wait.beats -= advance;
            return false;
        }
        // The remaining beats in frames, exact up to rounding: a product
        // that misses a whole frame by a rounding error still lands on it.
        const double frame = std::trunc(rate * wait.beats * 60.0 / tempo + kFrameRounding);
        wait.timeKey = std::isfinite(frame) && frame >= 0.0 && frame < kMaxWaitFrames
                           ? int32_t(frame) * kKeyUnits
                           : 0;
        return true;
    }

    // One pass over the ten queues in their fixed order.
    void scan() noexcept
    {
        clearNewItems(queues, engine);
        scanEvents(queues.requests14, Queues::kTypeScript14, true);
        scanNotes();
        scanEvents(queues.releases, Queues::kTypeRelease, false);
        scanEvents(queues.midiEvents, Queues::kTypeMidi, false);
        scanEvents(queues.requests6, Queues::kTypeScript6, false);
        scanEvents(queues.requests7, Queues::kTypeScript7, false);
        scanEvents(queues.requests13, Queues::kTypeScript13, true);
        scanEvents(queues.requests8, Queues::kTypeScript8, false);
        scanEvents(queues.requests12, Queues::kTypeScript12, false);
        scanEvents(queues.waits, Queues::kTypeWait, false);
    }

    static void clearNewItems(Queues& q, BEngine& engine) noexcept
    {
        for (BEngineEventQueue* queue : {&q.midiEvents, &q.releases, &q.waits, &q.requests6, &q.requests7,
                                         &q.requests8, &q.requests12, &q.requests13, &q.requests14})
            queue->clearChanged();
        engine.eventPools.b.clearChanged();
    }

    // --- Dispatching -----------------------------------------------------

    void echo(int32_t kind, int32_t channel, int32_t data1, int32_t data2, int32_t key) const noexcept
    {
        sendMidiToOutput(engine, kind, channel, data1, data2, key);
    }

    void dispatchNote(BNoteRecord& note) noexcept
    {
        const int32_t key = note.startPosition;
        engine.dispatchNote(note);
        if (note.echo)
            echo(0x90, note.channel, note.key, note.velocity, key);
        note.started = 1;
        if (note.voiceCount == 0 && engine.eventPools.noteScripts.read(note).holdCount == 0 && !note.held) {
            engine.returnNoteRecord(note);
            return;
        }
        age(note.startPosition);
    }

    void dispatchMidi(BEngineEvent& e) noexcept
    {
        BEngineEventTargets* targets = queues.targets;
        if (e.kind == BEngineEvent::kRpn && e.data1 == 0x3FFF) {
            if (e.channel >= 0 && e.channel < BMidiInputTables::kChannels)
                engine.midiInputTables.parameters[e.channel].parameter = -1;
        } else if (targets) {
            targets->applyInstrumentMidiEvent(engine, e);
        }
        switch (e.kind) {
        case 0xB0:
            seen |= kSawController;
            break;
        case 0xD0:
            seen |= kSawPressure;
            break;
        case 0xE0:
            seen |= kSawPitchBend;
            break;
        default:
            break;
        }
        if (!e.echo)
            return;
        if (e.kind == 0xB0 || e.kind == 0xD0 || e.kind == 0xE0 || e.kind == BEngineEvent::kRpn
            || e.kind == BEngineEvent::kNrpn)
            echo(e.kind, e.channel, e.data1, e.data2, e.timeKey);
    }

    // Callback `kind` of script slot `slot` of the instrument at the node's
    // address, or of the multi's slot for a negative address; bypassed and
    // empty slots are passed over.
    void runScriptSlot(int32_t kind, int32_t slot, const BEngineEvent& e) noexcept
    {
        if (slot < 0 || slot >= BBank::kScriptSlots)
            return;
        BBank& bank = engine.rack();
        ScriptProcessor* processor = nullptr;
        const BParScript* block = nullptr;
        if (e.address < 0) {
            processor = bank.multiScripts[slot].get();
            block = &bank.multiScriptSlots[slot];
        } else if (BProgram* program = bank.program(e.address)) {
            processor = program->scriptProcessors[slot];
            block = &program->scriptSlots[slot];
        }
        if (processor && !block->bypass)
            processor->executeCallback(kind, BScriptEvent{kind, e.address, slot, e.channel, false, e.data1});
    }

    void runEveryInstrumentSlot(int32_t kind, const BEngineEvent& e) noexcept
    {
        for (int32_t slot = 0; slot < BProgram::kScriptSlots; ++slot)
            runScriptSlot(kind, slot, e);
    }

    void dispatchEvent(BEngineEvent& e, int32_t type) noexcept
    {
        BEngineEventTargets* targets = queues.targets;
        switch (type) {
        case Queues::kTypeRelease:
            if (targets)
                targets->releaseNote(engine, e);
            if (e.echo)
                echo(0x90, e.channel, e.data1, 0, e.timeKey);
            break;
        case Queues::kTypeWait:
            if (targets)
                targets->resumeScriptWait(engine, e);
            break;
        case Queues::kTypeMidi:
            dispatchMidi(e);
            break;
        case Queues::kTypeScript6:
            runScriptSlot(6, e.scriptSlot, e);
            break;
        case Queues::kTypeScript12:
            runScriptSlot(12, e.scriptSlot, e);
            break;
        case Queues::kTypeScript7:
            if (e.address < 0)
                runScriptSlot(7, e.scriptSlot, e);
            else
                runEveryInstrumentSlot(7, e);
            break;
        case Queues::kTypeScript8:
            if (e.address >= 0)
                runEveryInstrumentSlot(8, e);
            break;
        case Queues::kTypeScript13:
        case Queues::kTypeScript14: {
            BScriptEvent event{type == Queues::kTypeScript13 ? 13 : 14, e.address, e.scriptSlot, e.channel, false,
                               e.operationId, e.result};
            engine.deliverQueuedScriptEvent(event);
            break;
        }
        default:
            break;
        }
    }

    BEngineEventQueue& queueOf(int32_t type) noexcept
    {
        switch (type) {
        case Queues::kTypeRelease:
            return queues.releases;
        case Queues::kTypeWait:
            return queues.waits;
        case Queues::kTypeScript6:
            return queues.requests6;
        case Queues::kTypeScript7:
            return queues.requests7;
        case Queues::kTypeScript8:
            return queues.requests8;
        case Queues::kTypeScript12:
            return queues.requests12;
        case Queues::kTypeScript13:
            return queues.requests13;
        case Queues::kTypeScript14:
            return queues.requests14;
        default:
            return queues.midiEvents;
        }
    }

    void dispatch(const BDispatchEntry& entry) noexcept
    {
        if (entry.type == Queues::kTypeNote) {
            dispatchNote(*static_cast<BNoteRecord*>(entry.event));
            return;
        }
        auto& event = *static_cast<BEngineEvent*>(entry.event);
        dispatchEvent(event, entry.type);
        event.finished = 1;
        if (!event.keep)
            queueOf(entry.type).unlinkInUse(&event);
    }

    // Dispatches the list from its head; true when an entry queued new
    // events and a new pass must look at them.
    bool drain() noexcept
    {
        ChunkedRecordPool<BDispatchEntry>& list = queues.dispatchList;
        while (BDispatchEntry* entry = list.inUseHead()) {
            dispatch(*entry);
            list.unlinkInUse(entry);
            if (HasPendingEngineEvents(engine))
                return true;
        }
        return false;
    }
};

} // namespace

bool HasPendingEngineEvents(const BEngine& engine) noexcept
{
    const BEngineEventQueues& q = engine.engineEvents;
    return q.midiEvents.changed() || q.releases.changed() || q.waits.changed() || q.requests6.changed()
           || q.requests7.changed() || q.requests8.changed() || q.requests12.changed() || q.requests13.changed()
           || q.requests14.changed() || engine.eventPools.b.changed();
}

void DispatchEngineEvents(BEngine& engine, int32_t frames) noexcept
{
    // While the engine is locked every node stays untouched, and nothing
    // was dispatched to show or clear.
    if (engine.lockCount() > 0)
        return;
    frames = std::clamp(frames, 1, 1024);
    if (ScriptTransportSource* transport = engine.scriptTransportSource)
        transport->writeTransport(engine.scriptReadings);
    // Completed asynchronous operations run their async_complete callbacks
    // in this pass.
    engine.dispatchAsyncCompletions();
    Dispatcher d{engine, engine.engineEvents, frames, frames * kKeyUnits};
    do {
        d.scan();
        d.laterPass = true;
    } while (d.drain());

    if (BEngineEventTargets* targets = engine.engineEvents.targets)
        targets->updateHeldNotesDisplay(engine);
    BMidiInputTables& t = engine.midiInputTables;
    if (d.seen & kSawController)
        t.changedControllers.reset();
    if (d.seen & kSawPitchBend)
        std::memset(t.pitchBendChanged, 0, sizeof t.pitchBendChanged);
    if (d.seen & kSawPressure)
        std::memset(t.pressureChanged, 0, sizeof t.pressureChanged);
    // The keys' held times move on by the block.
    for (uint32_t& held : engine.scriptReadings.keyHeldSamples)
        held += uint32_t(frames);
}
