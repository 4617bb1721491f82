#pragma once
// Script listeners: the timers, beat timers and transport signals that
// instrument scripts ask for (set_listener), kept in one fixed table per
// engine, and the pass that turns them into listener events once per host
// block, before the block's MIDI is dispatched.
//
// Threads: the table is changed by the script services (audio thread, or a
// control thread under the engine lock) and read and advanced by the pass on
// the audio thread. Nothing here allocates, locks or waits.

#include <cstdint>

class BEngine;

// The signal a listener waits for.
enum BListenerSignal : int32_t {
    kListenerTransportStart = 1,
    kListenerTransportStop = 2,
    kListenerTimer = 3,
    kListenerBeatTimer = 4,
};

// One listener of one script slot.
struct BListenerEntry {
    // Negative: the multi scripts (no rack slot to check).
    int32_t address = -1;
    int32_t scriptSlot = 0;
    int32_t signal = 0;
    // Timers: the period in frames; beat timers: the divisor of a beat
    // (1 .. 24, a divisor of 96).
    int32_t parameter = 0;
    int32_t spare = 0;
    // Frame counters of the pass, both 0 for a new entry: the frame at which
    // the next event falls due (the last event's, for beat timers), and the
    // frames the entry has seen.
    int32_t nextDue = 0;
    int32_t position = 0;
};

// The event a listener raises, as the script engine takes it.
struct BListenerEvent {
    // In 1/1024 frames from the start of the host block; never negative.
    int32_t position = 0;
    // The rack slot's MIDI channel - 1, at least 0.
    int32_t midiChannel = 0;
    int32_t address = -1;
    int32_t scriptSlot = 0;
    int32_t signal = 0;
};

// Where listener events go: the script engine's queue, whose records come
// from the engine's event pool. Audio thread; must not allocate or block.
class BListenerEventSink {
public:
    virtual ~BListenerEventSink() = default;
    // False when no event record is free: the event is lost.
    virtual bool queueListenerEvent(BEngine& engine, const BListenerEvent& event) noexcept = 0;
};

// The listeners of one engine, in the table's order: an entry goes before the
// first entry whose address, script slot and signal are each at least its
// own, or at the end.
class BListenerTable {
public:
    static constexpr int32_t kCapacity = 512;

    // Adds a listener with fresh counters. An existing entry of the same
    // address, slot and signal is kept as it is (true). False when the table
    // is full.
    bool insert(int32_t address, int32_t scriptSlot, int32_t signal, int32_t parameter) noexcept;
    // Removes every entry of that address and script slot, keeping the
    // order of the rest.
    void remove(int32_t address, int32_t scriptSlot) noexcept;
    // The entry of that address, slot and signal; null when there is none.
    BListenerEntry* find(int32_t address, int32_t scriptSlot, int32_t signal) noexcept;

    int32_t count() const noexcept { return count_; }
    BListenerEntry& operator[](int32_t index) noexcept { return entries_[index]; }
    const BListenerEntry& operator[](int32_t index) const noexcept { return entries_[index]; }

private:
    BListenerEntry entries_[kCapacity];
    int32_t count_ = 0;
};

// The listener pass for a host block of `frames` frames. Unless the engine is
// locked: notes whether the host clock's playing state changed since the
// previous pass (and keeps the new one; a state adopted on request is no
// change), then raises the due events of every listener whose rack slot is
// not locked. Audio thread.
void runListenerPass(BEngine& engine, int32_t frames) noexcept;
