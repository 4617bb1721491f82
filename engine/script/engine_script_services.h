#pragma once
// The engine's side of ScriptEventServices: the notes a script makes (the
// engine's note pool and release queue), the lookups of a callback's entry
// (affected groups and rack slots) and the listeners' transport state. The
// engine's routing state holds one per engine and installs it when the
// engine is made.
//
// The statements on selected events go to the engine's event services
// (BEngine::ignoreEvents and its neighbours, engine/edit).
//
// Threads: audio thread. Nothing here allocates, locks or waits.

#include "engine/script/script_event_services.h"

#include <cstdint>

class BEngine;

class BEngineScriptServices final : public ScriptEventServices {
public:
    explicit BEngineScriptServices(BEngine& owner) noexcept : engine(owner) {}

    // A fresh note record of the note pool (queued for the dispatch once its
    // start position is filled in); null when the pool is empty.
    BNoteRecord* takeNoteEvent() noexcept override;
    // The note belongs to the instrument (its address, counted in its notes)
    // and is dispatched in the order of the slot that made it.
    void linkNoteEvent(int32_t address, BNoteRecord& note) noexcept override;
    // A release node of the engine's release queue for the note.
    bool takeNoteOffRecord(BNoteRecord& note, int32_t timeStamp) noexcept override;
    // The note with that id that has not been released.
    BNoteRecord* findLiveNoteEvent(int32_t eventId) noexcept override;
    int32_t groupCount(int32_t address) noexcept override;
    void ignoreEvent(int32_t address, int32_t event, int32_t slot) noexcept override;
    bool setEventParameter(int32_t address, int32_t event, int32_t parameter, int32_t value,
                           int32_t index) noexcept override;
    int32_t getEventParameter(int32_t address, int32_t eventId, int32_t parameter, int32_t index) noexcept override;
    void setEventFlag(int32_t address, int32_t event, int32_t flag) noexcept override;
    void setEventMark(int32_t address, int32_t event, int32_t marks, bool clear) noexcept override;
    void setKillPriority(int32_t address, int32_t event, int32_t priority) noexcept override;
    void fadeIn(int32_t address, int32_t event, float milliseconds) noexcept override;
    void fadeOut(int32_t address, int32_t event, int32_t startSample, float milliseconds, bool stop) noexcept override;
    void noteOff(int32_t address, int32_t event, int32_t targetGroup, int32_t timeStamp, bool fromRelease,
                 int32_t slot, bool noCallback) noexcept override;
    void getEventIds(int32_t address, int32_t* cells, int32_t count) noexcept override;
    void setReleaseTriggerTime(int32_t address, int32_t key, float milliseconds) noexcept override;

    int32_t computeAffectedGroups(int32_t address, int32_t channel, int32_t note, int32_t velocity,
                                  int32_t targetGroup, int32_t* groups, int32_t capacity) noexcept override;
    // Slots holding an instrument whose MIDI channel is omni or `channel` + 1.
    int32_t computeAffectedSlots(int32_t channel, int32_t* slots, int32_t capacity) noexcept override;
    // Any thread: the next listener pass takes the clock's state as known.
    void recordListenerTransportState() noexcept override;

private:
    BEngine& engine;
};
