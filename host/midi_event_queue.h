#pragma once
// MidiEventQueue: a fixed, lock-free queue of 500 MIDI events between any
// number of producing threads (MIDI input callbacks, the instrument) and the
// one thread that drains it (the audio thread).
//
// Each head is a 32-bit word: a change counter in the high 16 bits over a
// node index in the low 16 bits (kEmpty means no node). Every successful
// compare-and-swap raises the counter, so a node taken and given back between
// a reader's load and its swap cannot be mistaken for the one it read.
//
// push takes a node from the free list and links it onto the pending stack;
// with no free node the event is dropped and counted. drain takes the whole
// pending stack in one swap, reverses it into arrival order, hands each event
// to the action and gives each node back.
//
// Threads: push from any thread, noexcept and without allocating; drain from
// one thread at a time (the audio thread).

#include "varave/abcore/midi_event.h"

#include <atomic>
#include <cstdint>

namespace QV::AB {

class MidiEventQueue {
public:
    static constexpr uint16_t kCapacity = 500;
    static constexpr uint16_t kEmpty = kCapacity;

    // Every node on the free list, nothing pending.
    MidiEventQueue() noexcept;
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Copies the event's fields into a node and queues it. False when all
    // 500 nodes are in use: the event is dropped and counted.
    bool push(const MidiEvent& event) noexcept;

    // Takes every event queued so far and calls action(const MidiEvent&) on
    // each in arrival order; answers how many. Events pushed while it runs
    // wait for the next drain. The action must not throw.
    template <class Action> uint32_t drain(Action&& action) noexcept
    {
        uint16_t index = takePending();
        uint32_t count = 0;
        while (index != kEmpty) {
            Node& node = nodes_[index];
            const uint16_t next = node.next;
            MidiEvent event;
            toEvent(node, event);
            action(static_cast<const MidiEvent&>(event));
            giveBack(index);
            index = next;
            ++count;
        }
        return count;
    }

    // Events push dropped since construction.
    uint64_t droppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    // One queued event: the fields of a MidiEvent that MIDI carries.
    struct Node {
        uint16_t next;
        uint16_t reserved;
        uint32_t kind;
        uint32_t offset;
        int32_t port;
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
        uint8_t fill;
        uint32_t extra;
        uint64_t time; // microseconds
        uint64_t padding[2];
    };
    static_assert(sizeof(Node) == 48);

    static void toEvent(const Node& node, MidiEvent& event) noexcept;
    // Pops the whole pending stack and answers its nodes oldest first,
    // linked through `next`.
    uint16_t takePending() noexcept;
    void giveBack(uint16_t index) noexcept;

    std::atomic<uint32_t> pending_;
    alignas(64) Node nodes_[kCapacity];
    std::atomic<uint32_t> free_;
    std::atomic<uint64_t> dropped_ { 0 };
};

} // namespace QV::AB
