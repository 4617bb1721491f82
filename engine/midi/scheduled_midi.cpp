/*
 * Takes due nodes of the MIDI input queue through dispatchMidiEvent and turns engine events back
 * into host MIDI bytes. A node that starts is echoed to the output if it asks for that, marked
 * finished, and unlinked unless it is kept. A dispatch can change the queue under the walk, so the
 * walk stops and begins again at the head when the queue or the routing state reports it.
 */
#include "scheduled_midi.h"

#include "engine/instrument/process_entry.h"
#include "engine/midi/midi_constants.h"
#include "engine/model/engine.h"
#include "engine_events.h"
#include "midi_event_dispatch.h"
#include "midi_routing_state.h"

#include <algorithm>

namespace {


} // namespace

void sendMidiToOutput(BEngine& engine, int32_t kind, int32_t channel, int32_t data1, int32_t data2,
                      int32_t timeKey) noexcept
{
    if (channel < 0 || channel >= BMidiInputTables::kChannels)
        return;
    const int32_t port = channel / 16;
    // Example: timeKey 2560 is 2 whole frames of 1024 units, so with 128 frames rendered the event
    // goes out at frame 130.
    const int32_t frame = std::max(timeKey, 0) / kKeyUnits + engine.framesRendered;
    auto send = [&](int32_t status, int32_t a, int32_t b, int32_t step) {
        engine.sendMidiToHostPort(uint8_t(status | (channel & 0x0F)), uint8_t(a & 0x7F), uint8_t(b & 0x7F), port,
                                  frame + step);
    };
    if (kind == BEngineEvent::kRpn || kind == BEngineEvent::kNrpn) {
        const bool nrpn = kind == BEngineEvent::kNrpn;
        // Example: parameter number 300 goes out as 2 (300 >> 7) and 44 (300 & 127). It comes
        // before data entry 6 and 38, which apply to the parameter selected last.
        send(0xB0, nrpn ? 99 : 101, data1 >> 7, 0);
        send(0xB0, nrpn ? 98 : 100, data1, 1);
        send(0xB0, 6, data2 >> 7, 2);
        send(0xB0, 38, data2, 3);
        return;
    }
    if (kind >= 0x80 && kind < 0xF0 && (kind & 0x0F) == 0)
        send(kind, data1, data2, 0);
}

void BEngine::sendMidiToHostPort(uint8_t status, uint8_t data1, uint8_t data2, int32_t, int32_t frameOffset) noexcept
{
    sendMidiToHost(status, data1, data2, frameOffset);
}

void BEngine::dispatchScheduledMidiEvents(int32_t frames) noexcept
{
    BMidiRoutingState& state = midiRoutingState();
    ++state.dispatchCalls;
    if (lockCount() > 0)
        return;
    const int32_t end = std::clamp(frames, 1, kMaxSubBlockFrames) * kKeyUnits;
    BEngineEventQueue& queue = engineEvents.midiInput;
    // Each walk after the first looks only at nodes queued during the one
    // before; bounding the walks bounds the block even when every dispatch
    // queues another node.
    const int32_t walks = std::max(queue.capacity(), 1);
    for (int32_t walk = 0; walk < walks; ++walk) {
        state.restartRequest = 0;
        queue.clearChanged();
        bool restart = false;
        for (BEngineEvent* node = queue.inUseHead(); node && !restart;) {
            // Read before the node can be unlinked, which may change its links.
            BEngineEvent* next = node->tail.next;
            if (walk == 0 || node->isNew) {
                // Cleared before the dispatch, so a later walk neither ages nor starts the node a
                // second time.
                node->isNew = 0;
                // A finished node that was kept is unlinked on a later visit, once keep is clear.
                if (node->finished) {
                    if (!node->keep)
                        queue.unlinkInUse(node);
                } else if (node->timeKey >= end) {
                    node->timeKey = std::max(node->timeKey - end, 0);
                } else if (dispatchMidiEvent(*this, *node)) {
                    if (node->echo)
                        sendMidiToOutput(*this, node->kind, node->channel, node->data1, node->data2, node->timeKey);
                    node->finished = 1;
                    if (!node->keep)
                        queue.unlinkInUse(node);
                }
                restart = state.restartRequest != 0 || queue.changed();
            }
            node = next;
        }
        if (!restart)
            return;
    }
}
