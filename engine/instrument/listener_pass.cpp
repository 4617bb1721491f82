/*
 * Turns the listener table into timed events, once per host block. The pass first settles whether
 * the transport started or stopped, then walks the table and lets each entry raise what falls
 * inside the block through emit, which hands it to the sink. Timers count frames in their own
 * entry, so they run on across blocks of varying size. Beat timers follow the song's tick grid
 * while the host plays and otherwise count on from their last event.
 */
#include "listener_pass.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "varave/abcore/transport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kTicksPerBeat = QV::AB::BeatTickTime::kTicksPerBeat;
// Event positions are kept in 1/1024 frames.
constexpr int32_t kPositionScale = 1024;

bool sameListener(const BListenerEntry& e, int32_t address, int32_t slot, int32_t signal) noexcept
{
    // The parameter is not part of the identity, so one script slot has at most one listener per
    // signal.
    return e.address == address && e.scriptSlot == slot && e.signal == signal;
}

// What the pass reads of the engine once per block.
struct PassContext {
    BEngine& engine;
    BListenerEventSink* sink;
    int32_t frames;
    bool playing;
    double tempo;      // beats per minute; 0 when there is no clock
    double sampleRate; // frames per second
    const QV::AB::SyncedClock* clock;
};

void emit(const PassContext& pass, const BListenerEntry& entry, int64_t offsetFrames) noexcept
{
    if (!pass.sink)
        return;
    BListenerEvent event;
    event.position = int32_t(std::max<int64_t>(0, offsetFrames) * kPositionScale);
    // The address divided by the programs per slot gives the rack slot. A negative address has no
    // slot and ends up on channel 0.
    const int32_t channel = entry.address >= 0 ? pass.engine.slotMidiChannel(entry.address / BProgramContainer::kPrograms) - 1 : 0;
    event.midiChannel = std::max(0, channel);
    event.address = entry.address;
    event.scriptSlot = entry.scriptSlot;
    event.signal = entry.signal;
    // A full pool loses the event; the entry's counters advance all the same.
    (void)pass.sink->queueListenerEvent(pass.engine, event);
}

void runTimer(const PassContext& pass, BListenerEntry& entry) noexcept
{
    const int32_t period = entry.parameter;
    // A period of 0 would keep the loop below from ever ending.
    if (period < 1)
        return;
    const int64_t end = int64_t(entry.position) + pass.frames;
    int64_t due = entry.nextDue;
    // Here nextDue holds the last event's frame, 0 at first, so the first event comes one period
    // after the insert. With period 1000 and blocks of 512, the second block ends at 1024 and
    // raises it at offset 1000 - 512 = 488. An event exactly on the block's end is left for the
    // next block, at offset 0.
    while (end > due + period) {
        due += period;
        // The offset into this block, whatever sizes the earlier blocks had.
        emit(pass, entry, due - entry.position);
    }
    entry.nextDue = int32_t(due);
    entry.position = int32_t(end);
}

void runBeatTimerPlaying(const PassContext& pass, BListenerEntry& entry, int32_t divisor) noexcept
{
    // At 120 beats per minute and 48000 frames per second this is 24000.
    const double framesPerBeat = 60.0 / pass.tempo * pass.sampleRate;
    const int64_t start = pass.clock->position.totalTicks();
    int64_t end = pass.clock->blockEnd.totalTicks();
    // When the clock's end lies before its start, the length is worked out from the frame count
    // and the tempo instead.
    if (end < start)
        end = start + int64_t(std::llround(pass.frames / framesPerBeat * double(kTicksPerBeat)));
    // Divisors of 96 split a beat into whole ticks.
    const int64_t step = kTicksPerBeat / divisor;
    // The first grid point at or after the start. Integer division cuts towards zero, so negative
    // positions need their own form: with a step of 40, 90 goes to 120 and -90 to -80. A point on
    // the block's end belongs to the next block.
    int64_t grid = start >= 0 ? (start + step - 1) / step * step : -((-start) / step * step);
    for (; grid < end; grid += step) {
        // Multiplied before dividing, so that grid points that fall on whole
        // frames come out whole instead of one frame early.
        const int64_t offset = int64_t(std::trunc(double(grid - start) * framesPerBeat / double(kTicksPerBeat)));
        emit(pass, entry, offset);
        // Kept so that runBeatTimerStopped can go on from this event when the host stops.
        entry.nextDue = int32_t(int64_t(entry.position) + offset);
    }
    entry.position += pass.frames;
}

void runBeatTimerStopped(const PassContext& pass, BListenerEntry& entry, int32_t divisor) noexcept
{
    // Rounded to the nearest frame: 48000 frames per second at 120 beats per minute with divisor 4
    // gives 6000.
    const int64_t period = int64_t(std::trunc(pass.sampleRate * 60.0 / pass.tempo / divisor + 0.5));
    const int64_t position = entry.position;
    const int64_t end = position + pass.frames;
    if (period < 1) {
        entry.position = int32_t(end);
        return;
    }
    int64_t due = int64_t(entry.nextDue) + period;
    while (end > due) {
        // A faster tempo can put the due frame in the past. With the last event at 6000, the
        // position at 11000 and the period cut from 6000 to 3000, 9000 is moved up to 11000 and
        // the event falls on the block's first frame.
        if (due < position)
            due = position;
        emit(pass, entry, due - position);
        entry.nextDue = int32_t(due);
        due += period;
    }
    entry.position = int32_t(end);
}

void runBeatTimer(const PassContext& pass, BListenerEntry& entry) noexcept
{
    const int32_t divisor = entry.parameter;
    if (divisor < 1)
        return;
    // Without a tempo or a rate there is no beat to follow.
    if (!(pass.tempo > 0.0) || !(pass.sampleRate >= 1.0)) {
        // The frames still count, so the entry's position stays true to the time that has passed.
        entry.position += pass.frames;
        return;
    }
    if (pass.playing && pass.clock)
        runBeatTimerPlaying(pass, entry, divisor);
    else
        runBeatTimerStopped(pass, entry, divisor);
}

} // namespace

bool BListenerTable::insert(int32_t address, int32_t scriptSlot, int32_t signal, int32_t parameter) noexcept
{
    // Looked up before the capacity check, so repeating a listener succeeds even in a full table.
    if (find(address, scriptSlot, signal))
        return true;
    if (count_ >= kCapacity)
        return false;
    int32_t at = count_;
    for (int32_t i = 0; i < count_; ++i) {
        const BListenerEntry& e = entries_[i];
        // All three fields must be at least the new ones; this is not a sort by address first. An
        // entry with address 5 and slot 0 does not stop a new one with address 2 and slot 1, which
        // goes behind it. find therefore scans the whole table.
        if (e.address >= address && e.scriptSlot >= scriptSlot && e.signal >= signal) {
            at = i;
            break;
        }
    }
    // Shifted from the top down, so no entry is overwritten before it has been moved.
    for (int32_t i = count_; i > at; --i)
        entries_[i] = entries_[i - 1];
    entries_[at] = BListenerEntry{address, scriptSlot, signal, parameter, 0, 0, 0};
    ++count_;
    return true;
}

void BListenerTable::remove(int32_t address, int32_t scriptSlot) noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (entries_[i].address != address || entries_[i].scriptSlot != scriptSlot)
            entries_[kept++] = entries_[i];
    count_ = kept;
}

BListenerEntry* BListenerTable::find(int32_t address, int32_t scriptSlot, int32_t signal) noexcept
{
    for (int32_t i = 0; i < count_; ++i)
        if (sameListener(entries_[i], address, scriptSlot, signal))
            return &entries_[i];
    return nullptr;
}

void BEngine::removeListeners(int32_t address, int32_t scriptSlot) noexcept { listeners.remove(address, scriptSlot); }

void runListenerPass(BEngine& engine, int32_t frames) noexcept
{
    // A locked engine is left alone, its transport copy too: a start or stop
    // meanwhile is raised by the first pass after the lock.
    if (engine.lockCount() > 0)
        return;
    const QV::AB::SyncedClock* clock = engine.activeClock;
    const bool playing = clock && clock->playing;
    // The exchange uses the request up, so it silences the transport signals of this one pass
    // only.
    const bool adopt = engine.transportStateAdoptRequest.exchange(false, std::memory_order_acq_rel);
    const bool changed = !adopt && (engine.transportPlaying != 0) != playing;
    engine.transportPlaying = playing ? 1 : 0;

    const PassContext pass{engine,
                           engine.listenerEventSink(),
                           frames,
                           playing,
                           clock ? double(clock->tempo) : 0.0,
                           double(engine.sampleRate),
                           clock};
    for (int32_t i = 0; i < engine.listeners.count(); ++i) {
        BListenerEntry& entry = engine.listeners[i];
        if (entry.address >= 0) {
            const BProgramContainer* slot = engine.rack().slot(entry.address / BProgramContainer::kPrograms);
            // A skipped entry's counters stand still, so its timers resume where they stopped. A
            // transport change in this pass is not raised for it later, because the new state is
            // already stored.
            if (slot && slot->lock.count.load(std::memory_order_acquire) > 0)
                continue;
        }
        switch (entry.signal) {
        case kListenerTimer:
            runTimer(pass, entry);
            break;
        case kListenerBeatTimer:
            runBeatTimer(pass, entry);
            break;
        case kListenerTransportStart:
            if (changed && playing)
                emit(pass, entry, 0);
            break;
        case kListenerTransportStop:
            if (changed && !playing)
                emit(pass, entry, 0);
            break;
        default:
            break;
        }
    }
}
