/*
 * Turns note, release and controller events into one record per receiving instrument, and later
 * applies the controller copies to their instrument. An event names a target address or none;
 * forEachConsidered settles which instruments see it, and the routing methods queue a record for
 * each at a time delayed for latency. A note and its release point at each other, which keeps a
 * second note-off from releasing the note again. Controller copies come back through
 * applyControllerEvent, which updates the input tables, then runs script callbacks, then reaches
 * the voices. The keyboard rows and the waiting lists are state shared by these steps, and a
 * waiting list must keep its indices while targeted copies are sent.
 */
#include "midi_routing.h"

#include "engine/midi/midi_constants.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_waits.h"
#include "engine/voices/voice_start.h"
#include "midi_routing_state.h"
#include "note_release.h"

#include <algorithm>
#include <limits>

namespace {

using namespace midi_status;
constexpr int32_t kKeys = 128;
constexpr int32_t kControllers = 128;
// A waiting-list record whose instrument left the list while the targeted
// copies of a controller were being sent.
constexpr int64_t kWaiterLeft = 1;

bool validKey(int32_t key) noexcept { return key >= 0 && key < kKeys; }
bool validChannel(int32_t channel) noexcept { return channel >= 0 && channel < BMidiInputTables::kChannels; }

// Locks are counted, so a slot stays locked until the count is back to 0. The acquire load lets a
// thread that sees a release store of the new count also see what was written before that store.
bool slotIsLocked(const BProgramContainer& slot) noexcept
{
    return slot.lock.count.load(std::memory_order_acquire) > 0;
}

// Finds the slot by dividing the address by the programs per slot. An address out of range or an
// empty slot counts as not locked.
bool addressLocked(const BEngine& engine, int32_t address) noexcept
{
    if (address < 0 || address > BBank::kMaxAddress)
        return false;
    const BProgramContainer* slot = engine.rack().slot(address / BProgramContainer::kPrograms);
    return slot && slotIsLocked(*slot);
}

// The instrument a slot plays events of no target through.
BProgram* listeningProgram(const BProgramContainer& slot) noexcept
{
    // Kinds other than a single instrument or a bank give null, so events without a target pass
    // them by; their programs are reached by address alone.
    switch (slot.kind()) {
    case BProgramContainer::kSingle:
        return slot.program(0);
    case BProgramContainer::kBank:
        return slot.program(slot.curProgramChangeNum);
    default:
        return nullptr;
    }
}

// The time an event queued for `program` gets: not below 0, then delayed by
// what the slowest instrument of the engine is slower than this one.
int32_t compensatedTime(const BEngine& engine, const BProgram& program, int32_t time) noexcept
{
    // With a largest latency of 512 and an own latency of 200, the event moves 312 * kKeyUnits
    // later, and the slowest instrument gets no delay. The sum is made in 64 bits so that a late
    // time cannot overflow before the clamp.
    const int64_t delay = int64_t(engine.largestInstrumentLatency) - int64_t(program.latency());
    const int64_t t = int64_t(std::max(time, 0)) + delay * kKeyUnits;
    return int32_t(std::clamp<int64_t>(t, 0, std::numeric_limits<int32_t>::max()));
}

// Calls visit(program, channel, accepts) for every instrument the event is
// considered for: the target alone (its slot's channel - 1 as the event's
// channel, -1 for a note-on on omni, else at least 0), or, in slot order,
// the listening instrument of every unlocked slot.
template <class Visit>
void forEachConsidered(BEngine& engine, const BEngineEvent& event, bool noteOn, Visit&& visit) noexcept
{
    BBank& rack = engine.rack();
    if (event.address >= 0) {
        // controllerListTarget relies on this test: it answers kMaxAddress + 1 for a record that
        // has left its list, and an event with that address ends here without a visit.
        if (event.address > BBank::kMaxAddress)
            return;
        const int32_t s = event.address / BProgramContainer::kPrograms;
        BProgramContainer* slot = rack.slot(s);
        if (!slot || slotIsLocked(*slot))
            return;
        BProgram* program = slot->program(event.address % BProgramContainer::kPrograms);
        if (!program)
            return;
        // Slot channels count from 1, with 0 for omni: slot channel 3 gives 2 and omni gives -1. A
        // note-on keeps the -1 in its note; other events are raised to 0, so that their channel
        // can index the input tables.
        const int32_t channel = rack.midiChannel[s] - 1;
        visit(*program, noteOn ? channel : std::max(channel, 0), true);
        return;
    }
    // Instruments that do not accept the event are visited too, with accepts false, because
    // routeControllerEvent takes them off the waiting list all the same.
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot || slotIsLocked(*slot))
            continue;
        BProgram* program = listeningProgram(*slot);
        if (!program)
            continue;
        const int32_t slotChannel = rack.midiChannel[s];
        // Event channels count from 0, so channel 4 matches slot channel 5, or bit 4 of the group
        // mask. The range test comes before the shift because shifting by a negative channel is
        // undefined.
        const bool accepts = slotChannel == 0 || slotChannel == event.channel + 1
                             || (validChannel(event.channel) && ((program->groupMidiChannels >> event.channel) & 1u));
        visit(*program, event.channel, accepts);
    }
}

// Null for a controller without a list; callers then treat it as having no waiters.
ChunkedRecordPool<BSlotEventRecord>* waiters(BEngine& engine, int32_t controller) noexcept
{
    return controller >= 0 && controller < BEngine::kSlotEventPools ? &engine.slotEventPools[controller] : nullptr;
}

// Drops the records the targeted copies of the last controller marked.
void sweepLeftWaiters(ChunkedRecordPool<BSlotEventRecord>& list) noexcept
{
    for (BSlotEventRecord* r = list.inUseHead(); r;) {
        // The successor is read before the record is unlinked, since unlinking gives the record's
        // links back to the pool.
        BSlotEventRecord* next = r->tail.next;
        if (r->l1 & kWaiterLeft)
            list.unlinkInUse(r);
        r = next;
    }
}

// Takes `address` off the list: at once, or, while the targeted copies are
// being sent (whose indices must not move), by marking its records.
void takeWaiter(ChunkedRecordPool<BSlotEventRecord>& list, int32_t address, bool unlink) noexcept
{
    for (BSlotEventRecord* r = list.inUseHead(); r;) {
        BSlotEventRecord* next = r->tail.next;
        // The walk goes on after a match because addControllerWaiter does not look for duplicates:
        // one address may hold several records, and all of them must go.
        if (r->l0 == address && !(r->l1 & kWaiterLeft)) {
            if (unlink)
                list.unlinkInUse(r);
            else
                r->l1 |= kWaiterLeft;
        }
        r = next;
    }
}

// The controller callback type of a routed event kind; 0: none.
int32_t callbackType(int32_t kind) noexcept
{
    // Controllers, channel pressure and pitch bend share one type, so a callback has to tell them
    // apart by the kind of the event it is handed.
    switch (kind) {
    case kController:
    case kChannelPressure:
    case kPitchBend:
        return 3;
    case kPolyPressure:
        return 4;
    case BEngineEvent::kRpn:
        return 10;
    case BEngineEvent::kNrpn:
        return 11;
    default:
        return 0;
    }
}

void updateInputTables(BEngine& engine, BMidiRoutingState& state, BProgramContainer& slot, int32_t slotIndex,
                       const BEngineEvent& e) noexcept
{
    // The channel is a table index in every case below, so a bad one leaves before anything is
    // written.
    const int32_t ch = e.channel;
    if (!validChannel(ch))
        return;
    BMidiInputTables& t = engine.midiInputTables;
    switch (e.kind) {
    case kPolyPressure:
        if (validKey(e.data1))
            state.polyPressure[ch][e.data1] = uint8_t(e.data2 & 0x7F);
        break;
    case kController:
        if (e.data1 < 0 || e.data1 >= kControllers)
            break;
        t.controllers[ch][e.data1] = uint8_t(e.data2 & 0x7F);
        t.changedControllers.set(size_t(ch * kControllers + e.data1));
        // The slot gets the value scaled to 0 .. 1: 127 becomes 1.0 and 64 about 0.504.
        slot.dispatchController(slotIndex, ch, e.data1, float(e.data2 & 0x7F) / 127.0f);
        state.changedControllers.set(size_t(e.data1));
        // The 128 controllers fill two 64-bit words: controller 70 is bit 6 of word 1. An atomic
        // OR keeps bits that another thread sets or clears in the same word from being lost.
        state.controllerActivity[e.data1 / 64].fetch_or(uint64_t(1) << (e.data1 % 64), std::memory_order_relaxed);
        break;
    case kChannelPressure:
        t.pressure[ch] = uint16_t(e.data1 & 0x7F);
        t.pressureChanged[ch] = 1;
        break;
    case kPitchBend:
        // Two 7-bit halves make 0 .. 16383, stored around a centre of 0: data2 64 with data1 0
        // gives 8192 - 8192 = 0, and the range is -8192 .. 8191.
        t.pitchBend[ch] = int16_t((((e.data2 & 0x7F) << 7) | (e.data1 & 0x7F)) - 8192);
        t.pitchBendChanged[ch] = 1;
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Keyboard rows and waiting lists

namespace {

// One 32-bit word holds two keys of 16 bits each: byte 0 is the velocity, byte 1 the release mark.
// Key 61 lies in word 30, with its velocity at bit 16 and its mark at bit 24; key 60 has the lower
// half.
uint32_t keyShift(int32_t key, int32_t byte) noexcept { return uint32_t(8 * (2 * (key & 1) + byte)); }

} // namespace

// Stores a velocity without disturbing the neighbouring key in the same word. A velocity of 0
// clears the velocity byte but leaves the release mark standing.
void setKeyboardVelocity(BEngine& engine, int32_t row, int32_t key, int32_t velocity) noexcept
{
    if (!validKey(key) || row < 0 || row > 1)
        return;
    std::atomic<uint32_t>& word = engine.keyStateTables[row][key >> 1];
    const uint32_t shift = keyShift(key, 0);
    // A key played again is held again: a new velocity clears the mark its
    // last release left.
    const uint32_t cleared = velocity > 0 ? 0xFFFFu << shift : 0xFFu << shift;
    uint32_t old = word.load(std::memory_order_relaxed);
    // A failed exchange loads the current word into `old`, so the next round merges into what
    // another thread has just written. A plain store could undo a change to the other key.
    while (!word.compare_exchange_weak(old, (old & ~cleared) | (uint32_t(velocity & 0xFF) << shift),
                                       std::memory_order_relaxed)) {
    }
}

// Sets the mark and leaves the velocity byte alone, so keyboardVelocity still returns the last
// velocity of a released key.
void markKeyboardKeyReleased(BEngine& engine, int32_t row, int32_t key) noexcept
{
    if (!validKey(key) || row < 0 || row > 1)
        return;
    engine.keyStateTables[row][key >> 1].fetch_or(1u << keyShift(key, 1), std::memory_order_relaxed);
}

void markInstrumentKeyReleased(BEngine& engine, int32_t address, int32_t key) noexcept
{
    // A negative editor address means that no instrument has the focus, and then a release from
    // whichever instrument marks the key. Otherwise the focused instrument alone may change the
    // rows.
    const int32_t focused = engine.rack().editorAddress.load(std::memory_order_relaxed);
    if (focused >= 0 && address != focused)
        return;
    markKeyboardKeyReleased(engine, 0, key);
    markKeyboardKeyReleased(engine, 1, key);
}

int32_t keyboardVelocity(const BEngine& engine, int32_t row, int32_t key) noexcept
{
    if (!validKey(key) || row < 0 || row > 1)
        return 0;
    return int32_t((engine.keyStateTables[row][key >> 1].load(std::memory_order_relaxed) >> keyShift(key, 0)) & 0xFF);
}

bool keyboardKeyReleased(const BEngine& engine, int32_t row, int32_t key) noexcept
{
    if (!validKey(key) || row < 0 || row > 1)
        return false;
    return ((engine.keyStateTables[row][key >> 1].load(std::memory_order_relaxed) >> keyShift(key, 1)) & 0xFF) != 0;
}

// False when the controller has no list or no record can be allocated. The same address may be
// added again and then has two records.
bool addControllerWaiter(BEngine& engine, int32_t controller, int32_t address) noexcept
{
    ChunkedRecordPool<BSlotEventRecord>* list = waiters(engine, controller);
    BSlotEventRecord* r = list ? list->allocate() : nullptr;
    if (!r)
        return false;
    r->l0 = address;
    // Clears the mark, which a record used before could still carry and which would hide the new
    // waiter.
    r->l1 = 0;
    return true;
}

// Counts the waiters still due. Marked records are left out here, while controllerListCount
// includes them to keep its indices in step with the list.
int32_t controllerWaiterCount(const BEngine& engine, int32_t controller) noexcept
{
    if (controller < 0 || controller >= BEngine::kSlotEventPools)
        return 0;
    int32_t n = 0;
    for (const BSlotEventRecord* r = engine.slotEventPools[controller].inUseHead(); r; r = r->tail.next)
        if (!(r->l1 & kWaiterLeft))
            ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Routing

void BEngine::routeNoteOn(BEngineEvent& event, int32_t key, int32_t velocity, int32_t time,
                          const int32_t (&extras)[4]) noexcept
{
    const BMidiRoutingState& state = midiRoutingState();
    const int32_t focused = rack().editorAddress.load(std::memory_order_relaxed);
    forEachConsidered(*this, event, true, [&](BProgram& program, int32_t channel, bool accepts) {
        if (!accepts)
            return;
        BProgram::MidiRecords& notes = program.midiRecords;
        // Stops at the maximum: from then on neither the last nor the previous note moves. Below
        // it the last note is shifted to previous before being overwritten, so the order of these
        // lines matters.
        if (notes.count < notes.maximum) {
            notes.previousKey = notes.lastKey;
            notes.previousVelocity = notes.lastVelocity;
            notes.lastKey = key;
            notes.lastVelocity = velocity;
            ++notes.count;
        }
        if (validKey(key) && (focused < 0 || focused == program.address)) {
            // The keyboard's row shows every held note, the ones played on
            // the screen or the computer keyboard too; the first row keeps
            // the user interface's own.
            if (event.fromUi)
                setKeyboardVelocity(*this, 0, key, velocity);
            setKeyboardVelocity(*this, 1, key, velocity);
        }
        BNoteRecord* note = newNoteEvent();
        // Without a free record this instrument gets no note, but the visit of the remaining
        // instruments goes on.
        if (!note)
            return;
        note->routed = 1;
        note->rawTime = time;
        note->channel = channel;
        note->sourceTag = event.sourceTag;
        note->key = key;
        // routeNoteOff matches on this key, so a note is still released by the key that was
        // pressed when its sounding key is another one.
        note->playedKey = key;
        note->velocity = velocity;
        // One event may start notes in several instruments; each takes its own id, by which
        // releaseHeldNotes later finds the notes that belong to it.
        note->id = nextEventId();
        note->address = program.address;
        note->fromUi = event.fromUi;
        // Held until its release: a note that starts no voice (ignored by a
        // script) must still be there for its release callbacks.
        note->held = 1;
        // Parameters 0 .. 3 are the multi scripts'; a note whose event has
        // none set leaves its script state fresh.
        if (std::any_of(std::begin(extras), std::end(extras), [](int32_t e) { return e != 0; }))
            std::copy(std::begin(extras), std::end(extras), eventPools.noteScripts.write(*note).extras);
        note->echo = (state.echoFlags & BMidiRoutingState::kEchoNotes) ? 1 : 0;
        program.linkNote(*note);
        // rawTime keeps the time as it came in; the start position has the latency delay added and
        // is never negative.
        note->startPosition = compensatedTime(*this, program, time);
    });
}

void BEngine::routeNoteOff(BEngineEvent& event, int32_t key, int32_t releaseVelocity, int32_t time) noexcept
{
    const BMidiRoutingState& state = midiRoutingState();
    const bool targeted = event.address >= 0;
    const int32_t focused = rack().editorAddress.load(std::memory_order_relaxed);
    // The walk does not stop at the first match: a key struck twice on one channel has two held
    // notes, and one note-off releases both.
    for (BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next) {
        const int32_t played = note->playedKey >= 0 ? note->playedKey : note->key;
        if (played != key)
            continue;
        if (targeted) {
            // A source tag of 0 on the event matches notes of whatever tag; another value
            // restricts the release to notes of the same source.
            if (note->address != event.address || (event.sourceTag != 0 && note->sourceTag != event.sourceTag))
                continue;
        } else if (note->channel != event.channel) {
            continue;
        }
        // A note takes one release: once `release` is set or the note is releasing, further
        // note-offs pass it over. Notes of a locked slot are left alone.
        if (note->releasing || note->release || addressLocked(*this, note->address))
            continue;
        if (validKey(key) && (focused < 0 || focused == note->address))
            markKeyboardKeyReleased(*this, 1, key);
        BEngineEvent* off = newReleaseEvent();
        // An empty pool would fail for the remaining notes as well, so the walk ends; they keep no
        // release and can still match a later note-off.
        if (!off)
            break;
        // This uncompensated time stands if the note's address no longer holds a program;
        // otherwise it is replaced below.
        off->timeKey = std::max(time, 0);
        off->channel = note->channel;
        off->address = note->address;
        off->sourceTag = event.sourceTag;
        off->fromUi = event.fromUi;
        off->data1 = key;
        off->data2 = releaseVelocity;
        off->echo = (state.echoFlags & BMidiRoutingState::kEchoNotes) ? 1 : 0;
        // The two links belong together: the release finds its note through one, and the other
        // marks the note as already having a release.
        off->note = note;
        note->release = off;
        if (const BProgram* program = rack().program(note->address))
            off->timeKey = compensatedTime(*this, *program, time);
    }
}

void BEngine::routeControllerEvent(BEngineEvent& event, int32_t type, int32_t data1, int32_t data2,
                                   int32_t time) noexcept
{
    const BMidiRoutingState& state = midiRoutingState();
    ChunkedRecordPool<BSlotEventRecord>* waiting = type == kController ? waiters(*this, data1) : nullptr;
    // An event of no target starts a controller's dispatch: the targeted
    // copies of the previous one have all been sent.
    const bool startsDispatch = event.address < 0;
    if (waiting && startsDispatch)
        sweepLeftWaiters(*waiting);
    forEachConsidered(*this, event, false, [&](BProgram& program, int32_t channel, bool accepts) {
        // Taken before the accept test, so an instrument listening on another channel leaves the
        // list too. The event without a target unlinks at once; a targeted copy just marks,
        // because the list is being read by index.
        if (waiting)
            takeWaiter(*waiting, program.address, startsDispatch);
        if (!accepts)
            return;
        // Pressure for a key outside the instrument's range is dropped, with both end keys still
        // inside it.
        if (type == kPolyPressure && (data1 < program.lowKey || data1 > program.highKey))
            return;
        BEngineEvent* e = newControllerEvent();
        if (!e)
            return;
        e->channel = channel;
        e->echo = (state.echoFlags & BMidiRoutingState::kEchoControllers) ? 1 : 0;
        e->sourceTag = event.sourceTag;
        e->fromUi = event.fromUi;
        e->originSlot = event.originSlot;
        e->kind = type;
        e->data1 = data1;
        e->data2 = data2;
        e->address = program.address;
        e->timeKey = compensatedTime(*this, program, time);
    });
}

// Delivers one copy made by routeControllerEvent. It needs a target address, and a muted or locked
// slot drops the event before any table or activity state changes.
void BEngine::applyControllerEvent(BEngineEvent& event) noexcept
{
    const int32_t address = event.address;
    if (address < 0 || address > BBank::kMaxAddress)
        return;
    const int32_t slotIndex = address / BProgramContainer::kPrograms;
    BBank& bank = rack();
    BProgramContainer* slot = bank.slot(slotIndex);
    if (!slot || bank.effectiveMute[slotIndex] || slotIsLocked(*slot))
        return;
    BMidiRoutingState& state = midiRoutingState();
    std::atomic<uint8_t>& activity = state.activity[slotIndex];
    // The kept state is not replaced by a new event; every other state becomes received.
    if (activity.load(std::memory_order_relaxed) != BMidiRoutingState::kActivityKept)
        activity.store(BMidiRoutingState::kActivityReceived, std::memory_order_relaxed);

    // Done before the program is looked up and before the scripts run: the tables take the value
    // even when the address holds no program, and already have it during the callbacks.
    updateInputTables(*this, state, *slot, slotIndex, event);

    BProgram* program = slot->program(address % BProgramContainer::kPrograms);
    if (!program)
        return;
    const int32_t type = callbackType(event.kind);
    if (state.hooks && type != 0) {
        // An event sent by a script goes on with the slot after it: origin 1 starts at slot 2, and
        // origin -1 starts at slot 0. This keeps a script from receiving its own event again.
        for (int32_t s = std::max(event.originSlot + 1, 0); s < BProgram::kScriptSlots; ++s) {
            if (!program->scriptProcessors[s] || program->scriptSlots[s].bypass)
                continue;
            state.hooks->runControllerCallback(*this, *program, s, type, event);
            // A script that ignores the event ends it here: later scripts, the first-controller
            // record and the voices do not get it.
            if (event.ignored)
                return;
        }
    }
    BProgram::MidiRecords& records = program->midiRecords;
    // Only the first controller is kept, for as long as the stored number is not negative.
    if (event.kind == kController && records.firstController < 0) {
        records.firstController = event.data1 & 0x7F;
        records.firstControllerValue = event.data2 & 0x7F;
    }
    if (!state.hooks)
        return;
    if (event.kind == kPolyPressure)
        state.hooks->applyPolyAftertouch(*this, address, event);
    else
        state.hooks->applyControllerToVoices(*this, address, event);
}

// Queues what QueueMidiInputEvent left in the tables. Several changes of one controller between
// two passes become a single event with the last value and the last time. Within a channel the
// order is fixed as pitch bend, pressure, parameter data, then controllers by rising number, not
// the order of arrival.
void BEngine::emitPendingControllerEvents(int32_t callerValue1, int32_t callerValue2) noexcept
{
    BMidiInputTables& t = midiInputTables;
    auto emit = [&](int32_t channel, int32_t kind, int32_t data1, int32_t data2, int32_t timeKey) {
        BEngineEvent* node = newScheduledMidiEvent();
        if (!node)
            return;
        node->channel = channel;
        node->kind = kind;
        node->data1 = data1;
        node->data2 = data2;
        node->timeKey = std::max(timeKey, 0);
        node->callerValues[0] = callerValue1;
        node->callerValues[1] = callerValue2;
    };
    // Most blocks change no controller: their 2,048 bits are not walked.
    const bool controllersChanged = t.changedControllers.any();
    for (int32_t ch = 0; ch < BMidiInputTables::kChannels; ++ch) {
        if (t.pitchBendChanged[ch]) {
            // Undoes the centring of the table: a stored 0 becomes 8192 and goes out as data1 0
            // and data2 64.
            const int32_t value = int32_t(t.pitchBend[ch]) + 8192;
            emit(ch, kPitchBend, value & 0x7F, (value >> 7) & 0x7F, t.pitchBendKeys[ch]);
            t.pitchBendChanged[ch] = 0;
        }
        if (t.pressureChanged[ch]) {
            emit(ch, kChannelPressure, t.pressure[ch], 0, t.pressureKeys[ch]);
            t.pressureChanged[ch] = 0;
        }
        BMidiInputTables::ParameterState& p = t.parameters[ch];
        // Set here means a data entry for a parameter whose selection had not changed, or one made
        // with no parameter selected. The latter has a negative number and is dropped, and the
        // mark is cleared either way.
        if (p.dataEntered) {
            if (p.parameter >= 0)
                emit(ch, p.nrpn ? BEngineEvent::kNrpn : BEngineEvent::kRpn, p.parameter, p.data, p.dataKey);
            p.dataEntered = 0;
        }
        for (int32_t c = 0; controllersChanged && c < kControllers; ++c) {
            // The same bit layout as when the change was recorded: controller 7 on channel 2 is
            // bit 2 * 128 + 7 = 263.
            const size_t bit = size_t(ch * kControllers + c);
            if (!t.changedControllers.test(bit))
                continue;
            emit(ch, kController, c, t.controllers[ch][c], t.controllerKeys[ch][c]);
            t.changedControllers.reset(bit);
        }
    }
}

// Queues a release for the other notes that share the released note's id or name it as their
// parent, within the same instrument. Notes further down, whose parent is one of those, are not
// reached by this call. True when at least one release was queued.
bool BEngine::releaseHeldNotes(BEngineEvent& noteOff) noexcept
{
    const BNoteRecord* released = noteOff.note;
    // An id of 0 cannot be searched for: it would match each note whose parent id is 0.
    if (!released || released->id == 0)
        return false;
    const int32_t id = released->id;
    bool queued = false;
    for (BNoteRecord* note = eventPools.b.inUseHead(); note; note = note->tail.next) {
        if (note == released || note->release || note->releasing || note->address != released->address)
            continue;
        if (note->id != id && note->parentId.load(std::memory_order_relaxed) != id)
            continue;
        BEngineEvent* off = newReleaseEvent();
        if (!off)
            break;
        // The time is taken over without a latency delay, since routeNoteOff has already added the
        // one for this instrument.
        off->timeKey = std::max(noteOff.timeKey, 0);
        off->channel = note->channel;
        off->address = note->address;
        // Uses the note's sounding key, where routeNoteOff passes the key that was played.
        off->data1 = note->key;
        off->data2 = noteOff.data2;
        off->sourceTag = noteOff.sourceTag;
        off->fromUi = noteOff.fromUi;
        off->note = note;
        note->release = off;
        queued = true;
    }
    return queued;
}

// ---------------------------------------------------------------------------
// BEngineMidiRouting

void BEngineMidiRouting::routeNoteOn(BEngine& engine, BEngineEvent& event, int32_t key, int32_t velocity,
                                     int32_t time, const int32_t (&extras)[4]) noexcept
{
    engine.routeNoteOn(event, key, velocity, time, extras);
}

void BEngineMidiRouting::routeNoteOff(BEngine& engine, BEngineEvent& event, int32_t key, int32_t releaseVelocity,
                                      int32_t time) noexcept
{
    engine.routeNoteOff(event, key, releaseVelocity, time);
}

void BEngineMidiRouting::routeControllerEvent(BEngine& engine, BEngineEvent& event, int32_t type, int32_t data1,
                                              int32_t data2, int32_t time) noexcept
{
    engine.routeControllerEvent(event, type, data1, data2, time);
}

void BEngineMidiRouting::clearKeyByte(BEngine& engine, int32_t key) noexcept
{
    // A velocity of 0 clears the velocity byte alone, so a release mark on the key stays.
    setKeyboardVelocity(engine, 1, key, 0);
}

int32_t BEngineMidiRouting::controllerListCount(const BEngine& engine, int32_t controller) const noexcept
{
    if (controller < 0 || controller >= BEngine::kSlotEventPools)
        return 0;
    // Marked records are counted as well, so that an index below this count keeps naming the same
    // record while copies are being sent.
    return engine.slotEventPools[controller].inUseCount();
}

int32_t BEngineMidiRouting::controllerListTarget(const BEngine& engine, int32_t controller,
                                                 int32_t index) const noexcept
{
    if (controller < 0 || controller >= BEngine::kSlotEventPools)
        return -1;
    const BSlotEventRecord* r = engine.slotEventPools[controller].inUseHead();
    // An index past the end leaves `r` null and is answered like a record that has left.
    for (int32_t i = 0; r && i < index; ++i)
        r = r->tail.next;
    // A record taken out during this dispatch names an address no slot
    // holds, so that its copy goes nowhere.
    if (!r || (r->l1 & kWaiterLeft))
        return BBank::kMaxAddress + 1;
    return int32_t(r->l0);
}

void BEngineMidiRouting::applyInstrumentMidiEvent(BEngine& engine, BEngineEvent& event) noexcept
{
    engine.applyControllerEvent(event);
}

void BEngineMidiRouting::releaseNote(BEngine& engine, BEngineEvent& release) noexcept
{
    dispatchNoteRelease(engine, release);
}

void BEngineMidiRouting::resumeScriptWait(BEngine& engine, BEngineEvent& wait) noexcept
{
    // This object's own work comes first, then the call passes down the chain through `next`;
    // updateHeldNotesDisplay keeps the same order.
    resumeScriptWaitNode(engine, wait);
    if (next)
        next->resumeScriptWait(engine, wait);
}

void BEngineMidiRouting::updateHeldNotesDisplay(BEngine& engine) noexcept
{
    engine.publishHeldNotes();
    if (next)
        next->updateHeldNotesDisplay(engine);
}
