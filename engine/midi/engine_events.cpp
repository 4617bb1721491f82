/*
 * Creates the engine's event pools at construction and hands out their nodes. NewEventNode and
 * NewNoteRecord draw on the same engine counter, so events and notes share one run of ids.
 */
#include "engine_events.h"

#include "engine/model/engine.h"

#include <new>

BEngineEventQueues::BEngineEventQueues()
{
    const bool made = midiEvents.create(kMidiEvents, nullptr) && releases.create(kReleases, nullptr)
                      && waits.create(kWaits, nullptr) && requests6.create(kScriptRequests, nullptr)
                      && requests7.create(kScriptRequests, nullptr) && requests8.create(kScriptRequests, nullptr)
                      && requests12.create(kScriptRequests, nullptr)
                      && requests13.create(kScriptRequests, nullptr)
                      && requests14.create(kScriptRequests, nullptr) && midiInput.create(kMidiInput, nullptr)
                      && dispatchList.create(kDispatchEntries, nullptr);
    if (!made)
        throw std::bad_alloc();
}

BEngineEventQueue* BEngineEventQueues::scriptRequests(int32_t kind) noexcept
{
    // Kinds differ from the dispatch-list types: kind 12 has type 10 and kind 14 has type 12, so
    // passing kTypeScript14 here would return requests12.
    switch (kind) {
    case 6:
        return &requests6;
    case 7:
        return &requests7;
    case 8:
        return &requests8;
    case 12:
        return &requests12;
    case 13:
        return &requests13;
    case 14:
        return &requests14;
    default:
        return nullptr;
    }
}

BEngineEvent* NewEventNode(BEngine& engine, BEngineEventQueue& queue) noexcept
{
    BEngineEvent* node = queue.allocate();
    if (!node)
        return nullptr;
    // The node is already linked into the queue, so its links must survive the reset; assigning a
    // blank event alone would cut the list at this node.
    const BRecordTail<BEngineEvent> tail = node->tail;
    *node = BEngineEvent();
    node->tail = tail;
    node->isNew = 1;
    node->serial = engine.nextEventId();
    return node;
}

BNoteRecord* NewNoteRecord(BEngine& engine) noexcept
{
    BNoteRecord* note = engine.newNoteEvent();
    if (note)
        note->id = engine.nextEventId();
    return note;
}
