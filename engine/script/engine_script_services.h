#pragma once
// The engine's side of ScriptEventServices: the notes a script makes (the
// engine's note pool and release queue), the lookups of a callback's entry
// (affected groups and rack slots) and the listeners' transport state. The
// engine's routing state holds one per engine and installs it when the
// engine is made.
//
// Not built here yet: the event-parameter, flag, mark, kill-priority, fade,
// note-off, event-id and release-trigger statements change nothing and read
// 0 (see each), until the engine's event services behind them exist.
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
    // Selects by id or -1 (every note of the address); mark selections find
    // nothing while notes carry no marks.
    void ignoreEvent(int32_t address, int32_t event, int32_t slot) noexcept override;

    bool setEventParameter(int32_t, int32_t, int32_t, int32_t, int32_t) noexcept override { return false; }
    int32_t getEventParameter(int32_t, int32_t, int32_t, int32_t) noexcept override { return 0; }
    void setEventFlag(int32_t, int32_t, int32_t) noexcept override {}
    void setEventMark(int32_t, int32_t, int32_t, bool) noexcept override {}
    void setKillPriority(int32_t, int32_t, int32_t) noexcept override {}
    void fadeIn(int32_t, int32_t, float) noexcept override {}
    void fadeOut(int32_t, int32_t, int32_t, float, bool) noexcept override {}
    void noteOff(int32_t, int32_t, int32_t, int32_t, bool, int32_t, bool) noexcept override {}
    void getEventIds(int32_t, int32_t* cells, int32_t count) noexcept override
    {
        if (cells && count > 0)
            cells[0] = 0;
    }
    void setReleaseTriggerTime(int32_t, int32_t, float) noexcept override {}

    int32_t computeAffectedGroups(int32_t address, int32_t channel, int32_t note, int32_t velocity,
                                  int32_t targetGroup, int32_t* groups, int32_t capacity) noexcept override;
    // Slots holding an instrument whose MIDI channel is omni or `channel` + 1.
    int32_t computeAffectedSlots(int32_t channel, int32_t* slots, int32_t capacity) noexcept override;
    void recordListenerTransportState() noexcept override;

private:
    BEngine& engine;
};
