#pragma once
// MidiEventQueue: a fixed, lock-free queue of 500 MIDI events between any
// number of producing threads (MIDI input callbacks, the instrument) and the
// one thread that drains it (the audio thread).
//
// The nodes live inside the queue and move between two AtomicStacks: the
// free nodes and the pending ones (whose counted heads rule out ABA).
//
// push takes a node from the free stack and links it onto the pending stack;
// with no free node the event is dropped and counted. drain takes the whole
// pending stack in one step, reverses it into arrival order, hands each event
// to the action and gives each node back.
//
// Threads: push from any thread, noexcept and without allocating; drain from
// one thread at a time (the audio thread).

#include "varave/abcore/midi_event.h"
#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>

namespace QV::AB {

class MidiEventQueue {
public:
    static constexpr uint16_t kCapacity = 500;

    // Every node on the free stack, nothing pending.
    MidiEventQueue() noexcept;
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Copies the event into a node and queues it. False when all 500 nodes
    // are in use: the event is dropped and counted.
    bool push(const MidiEvent& event) noexcept;

    // Takes every event queued so far and calls action(const MidiEvent&) on
    // each in arrival order; answers how many. Events pushed while it runs
    // wait for the next drain. The action must not throw.
    template <class Action> uint32_t drain(Action&& action) noexcept
    {
        Node* node = takePending();
        uint32_t count = 0;
        while (node != nullptr) {
            Node* const next = Stack::next(node);
            const MidiEvent event = node->event;
            free_.push(node);
            action(event);
            node = next;
            ++count;
        }
        return count;
    }

    // Events push dropped since construction.
    uint64_t droppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    // One queued event; the stacks link through the first word.
    struct Node {
        Node* next = nullptr;
        MidiEvent event;
    };
    using Stack = QV::GP::AtomicStack<Node>;

    // Pops the whole pending stack and answers its nodes oldest first.
    Node* takePending() noexcept;

    Stack pending_;
    Stack free_;
    Node nodes_[kCapacity];
    std::atomic<uint64_t> dropped_ { 0 };
};

} // namespace QV::AB
