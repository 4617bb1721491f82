#pragma once
// Event queues: any thread queues timed events without a lock; the thread
// that owns the queue's list (the audio thread for the host's queues) merges
// them into a list sorted by sample offset, reads them block by block and
// gives them back to the pool.
//
// Threads: only the pool and the pending stack are shared, both lock-free.
// queueEvent may run on any thread, MIDI input callbacks included. The list,
// its read cursor, mergePendingEvents, addMidiEvent, addTempoEvent,
// nextEventAt and clear belong to the one thread that owns the list.

#include "varave/abcore/midi_event.h"

#include "varave/gp/atomic_stack.h"
#include "varave/gp/block_allocator.h"

#include <atomic>
#include <cstdint>

namespace QV::AB {

// The pool block that carries one event: the event first, then the links.
struct EventNode {
    MidiEvent event;
    EventNode* pending = nullptr; // next node on the pending stack
    EventNode* prev = nullptr;
    EventNode* next = nullptr;

    // The pending stack links through `pending` (the first word is the event).
    struct PendingLink {
        static EventNode* next(EventNode* node) noexcept
        {
            return __atomic_load_n(&node->pending, __ATOMIC_RELAXED);
        }
        static void setNext(EventNode* node, EventNode* next) noexcept
        {
            __atomic_store_n(&node->pending, next, __ATOMIC_RELAXED);
        }
    };
};
static_assert(sizeof(EventNode) == 64);

// The lock-free stack of queued events; takeAll answers them newest first.
using PendingEventStack = QV::GP::AtomicStack<EventNode, EventNode::PendingLink>;

// A doubly linked list of event nodes in ascending offset order (offsets
// compare unsigned); events with equal offsets keep their arrival order.
// Its nodes come from, and go back to, the pool given at construction, which
// must outlive the list.
class EventList {
public:
    explicit EventList(QV::GP::Atomic::RegularAllocator& pool) noexcept
        : pool_(&pool)
    {
    }
    // Gives every node back to the pool.
    ~EventList() { clear(); }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Links a node in before the first node with a larger offset, or at the
    // end.
    void insertSorted(EventNode* node) noexcept;
    // Inserts a chain of nodes linked through `next`, in the order given,
    // each as insertSorted would, in one pass over list and chain.
    void insertSortedChain(EventNode* chain) noexcept;

    // Puts a new kind 1 event (size 40, the offset and the message word,
    // every other field 0) into the list and returns its node, so that the
    // caller can set the port and time stamp. Throws std::bad_alloc when the
    // pool is empty and cannot grow.
    EventNode* addMidiEvent(uint32_t offset, uint32_t message);
    // addMidiEvent for the audio thread: takes only a node the pool already
    // holds and answers null, adding nothing, when none is free.
    EventNode* tryAddMidiEvent(uint32_t offset, uint32_t message) noexcept;
    // The same for a kind 4 event (tempo in beats per minute, time signature).
    EventNode* addTempoEvent(uint32_t offset, float tempo, uint8_t numerator, uint8_t denominator);
    // addTempoEvent for the audio thread: null, adding nothing, when the
    // pool holds no free node.
    EventNode* tryAddTempoEvent(uint32_t offset, float tempo, uint8_t numerator, uint8_t denominator) noexcept;

    // Reads the events at exactly `offset`, one per call. The reader starts a
    // block with a null cursor at offset 0, reads while this returns true,
    // then asks for nextOffset, until nextOffset is -1 (the cursor is then
    // null again). On false, nextOffset is the offset of the next event (the
    // cursor stays before it), or -1 at the end of the list.
    bool nextEventAt(EventNode*& cursor, uint32_t offset, MidiEvent& out, int32_t& nextOffset) const noexcept;

    // Gives every node back to the pool; the list is empty afterwards.
    void clear() noexcept;

    EventNode* first() const noexcept { return first_; }
    EventNode* last() const noexcept { return last_; }
    uint32_t count() const noexcept { return count_; }
    QV::GP::Atomic::RegularAllocator& pool() const noexcept { return *pool_; }

private:
    EventNode* newNode(uint32_t offset, uint32_t kind);
    static EventNode* initNode(void* block, uint32_t offset, uint32_t kind) noexcept;

    QV::GP::Atomic::RegularAllocator* pool_;
    EventNode* first_ = nullptr;
    EventNode* last_ = nullptr;
    uint32_t count_ = 0;
};

// A pool of event nodes, the stack of events queued since the last merge,
// and the sorted list the owner reads.
class EventQueue {
public:
    // The pool starts with initialCount nodes and grows by growthCount.
    EventQueue(uint64_t initialCount, uint64_t growthCount);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Any thread. Copies the event (40 bytes) into a node and pushes it on
    // the pending stack. When the pool is empty and cannot grow, the event is
    // dropped and counted instead (false): a MIDI callback must never throw.
    bool queueEvent(const MidiEvent& event) noexcept;

    // Owner thread. Takes every pending event at once and inserts them into
    // the list in the order they were queued; with a ratio, each offset
    // becomes trunc(offset × ratio) first.
    void mergePendingEvents() noexcept;
    void mergePendingEvents(double ratio) noexcept;

    EventList& list() noexcept { return list_; }
    const EventList& list() const noexcept { return list_; }
    QV::GP::Atomic::RegularAllocator& pool() noexcept { return pool_; }

    // Events queueEvent dropped for want of memory since construction.
    uint64_t droppedEventCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    void merge(bool scale, double ratio) noexcept;

    QV::GP::Atomic::RegularAllocator pool_;
    PendingEventStack pending_;
    EventList list_;
    std::atomic<uint64_t> dropped_ { 0 };
};

} // namespace QV::AB
