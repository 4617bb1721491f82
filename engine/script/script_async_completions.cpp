// The hand-over of completed asynchronous script operations to the event
// dispatch: the operation's record (pool of asynchronous events) becomes a
// kind-13 script request, which the dispatch delivers to the async_complete
// callback of the slot that started the operation.
//
// Threads: audio thread; nothing here allocates or locks (the nodes come
// from fixed pools).

#include "engine/midi/engine_events.h"
#include "engine/midi/event_nodes.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/engine.h"

void BEngine::dispatchAsyncCompletions() noexcept
{
    BEngineEventQueue& operations = midiRoutingState().asyncEvents;
    BEngineEventQueue* completions = engineEvents.scriptRequests(13);
    if (!completions)
        return;
    for (BEngineEvent* node = operations.inUseHead(); node;) {
        BEngineEvent* next = node->tail.next;
        if (!node->pending) {
            BEngineEvent* completion = NewEventNode(*this, *completions);
            if (!completion)
                return;
            completion->address = node->address;
            completion->scriptSlot = node->value;
            completion->channel = node->channel;
            completion->operationId = node->operationId;
            completion->result = node->result;
            completion->timeKey = 0;
            operations.unlinkInUse(node);
        }
        node = next;
    }
}
