#include "host/midi_event_queue.h"

namespace QV::AB {

MidiEventQueue::MidiEventQueue() noexcept
{
    for (Node& node : nodes_)
        free_.push(&node);
}

bool MidiEventQueue::push(const MidiEvent& event) noexcept
{
    Node* node = free_.pop();
    if (node == nullptr) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Only what MIDI carries crosses: the reserved words arrive zeroed.
    node->event = event;
    node->event.size = MidiEvent::kSize;
    node->event.reserved1 = 0;
    node->event.reserved2 = 0;
    pending_.push(node);
    return true;
}

MidiEventQueue::Node* MidiEventQueue::takePending() noexcept
{
    // The stack is newest first; reverse it into arrival order.
    Node* node = pending_.takeAll();
    Node* reversed = nullptr;
    while (node != nullptr) {
        Node* const next = Stack::next(node);
        // A producer may still read a free node's link it saw earlier (its
        // swap then fails), so the link is written atomically.
        __atomic_store_n(&node->next, reversed, __ATOMIC_RELAXED);
        reversed = node;
        node = next;
    }
    return reversed;
}

} // namespace QV::AB
