#pragma once
// ScriptEventServices: what the statements that act on events and notes ask
// of the engine. The engine hands its implementation to the processors
// (BEngine::scriptEventServices); tests put a recording fake in its place.
//
// Event selection: every `event` argument is -1 (every note event of the
// address), 0 .. 0x7FFFFFFF (the one event with that id) or a value with
// bit 31 set (every event whose marks share a bit with its lower 31 bits).
// An `address` is an instrument address 0 .. 8191, or -1 for the multi
// script (the rack's MIDI events).
//
// Threads: audio thread, inside a script callback. Nothing here may
// allocate, lock or wait.

#include <cstdint>

struct BNoteRecord;

class ScriptEventServices {
public:
    // --- Notes a script makes ----------------------------------------------
    // A cleared note record from the engine's note pool; null when the pool
    // is exhausted.
    virtual BNoteRecord* takeNoteEvent() noexcept = 0;
    // Puts a filled note at the head of the instrument's note-event list and
    // queues it for the dispatch at its start position.
    virtual void linkNoteEvent(int32_t address, BNoteRecord& note) noexcept = 0;
    // Queues the note-off of `note` at `timeStamp` (samples * 1024 in the
    // block); false when no note-off record is free (the note then has none).
    virtual bool takeNoteOffRecord(BNoteRecord& note, int32_t timeStamp) noexcept = 0;
    // The note event with that id that is still held, or null.
    virtual BNoteRecord* findLiveNoteEvent(int32_t eventId) noexcept = 0;
    // The number of groups of the instrument at `address` (0 without one).
    virtual int32_t groupCount(int32_t address) noexcept = 0;

    // --- The selected events -----------------------------------------------
    // Parameter `parameter` (element `index` of the array parameters) of the
    // selected events := value; true when an event was found.
    virtual bool setEventParameter(int32_t address, int32_t event, int32_t parameter, int32_t value,
                                   int32_t index) noexcept = 0;
    // The parameter of the event with that id; 0 for ids with bit 31 set or
    // when there is no such event.
    virtual int32_t getEventParameter(int32_t address, int32_t eventId, int32_t parameter,
                                      int32_t index) noexcept = 0;
    // ignoredBy := slot on the selected note events.
    virtual void ignoreEvent(int32_t address, int32_t event, int32_t slot) noexcept = 0;
    // Sets flag 0x10 or 0x20 on the selected note events.
    virtual void setEventFlag(int32_t address, int32_t event, int32_t flag) noexcept = 0;
    // Sets (or with `clear` clears) the mark bits on the selected events and
    // their voices.
    virtual void setEventMark(int32_t address, int32_t event, int32_t marks, bool clear) noexcept = 0;
    // Stores the kill priority (1 .. 1000) on the selected events and voices.
    virtual void setKillPriority(int32_t address, int32_t event, int32_t priority) noexcept = 0;
    // Fades the selected events' voices in over `milliseconds`; the events
    // keep the time for voices they start later.
    virtual void fadeIn(int32_t address, int32_t event, float milliseconds) noexcept = 0;
    // Fades them out from frame `startSample` of the block over
    // `milliseconds`; with `stop` the voices end when the fade has finished.
    virtual void fadeOut(int32_t address, int32_t event, int32_t startSample, float milliseconds,
                         bool stop) noexcept = 0;
    // For each selected note event (of `targetGroup` unless it is -1): its
    // ignore mark cleared, and its note-off made at `timeStamp` when it has
    // none and the time is not before its start; `fromRelease` marks the note
    // as released from a release callback of `slot`; `noCallback` makes a
    // note-off that runs no release callbacks.
    virtual void noteOff(int32_t address, int32_t event, int32_t targetGroup, int32_t timeStamp, bool fromRelease,
                         int32_t slot, bool noCallback) noexcept = 0;
    // Writes the ids of the address's active note events (of the rack's MIDI
    // events for -1) into cells, at most count - 1 of them, then 0 when there
    // is room.
    virtual void getEventIds(int32_t address, int32_t* cells, int32_t count) noexcept = 0;
    // Stores minus `milliseconds` (the event's position in the block) as the
    // release-trigger time of key `key` (0 .. 127).
    virtual void setReleaseTriggerTime(int32_t address, int32_t key, float milliseconds) noexcept = 0;

    // --- Callback entry ------------------------------------------------------
    // The groups of the instrument at `address` with a zone covering `note`
    // (-1: the key map's default entry) and `velocity` (-1: any), only
    // `targetGroup` unless it is -1, and only groups whose MIDI channel (a
    // group's -1: its rack slot's) is 0 or `channel` + 1: sorted, without
    // repeats, at most `capacity` into
    // `groups`; the count written.
    virtual int32_t computeAffectedGroups(int32_t address, int32_t channel, int32_t note, int32_t velocity,
                                          int32_t targetGroup, int32_t* groups, int32_t capacity) noexcept = 0;
    // The rack slots (0 .. 63) whose instrument receives MIDI channel
    // `channel` (0 .. 63), at most `capacity` into `slots`; the count written.
    virtual int32_t computeAffectedSlots(int32_t channel, int32_t* slots, int32_t capacity) noexcept = 0;
    // Takes the host transport's running state as the listeners' last known
    // one, so that an init run causes no start or stop signal.
    virtual void recordListenerTransportState() noexcept = 0;

protected:
    ~ScriptEventServices() = default;
};
