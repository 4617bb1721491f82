#include "varave/abcore/event_queue.h"

#include <new>

namespace QV::AB {

void EventList::insertSorted(EventNode* node) noexcept
{
    // Searching from the back finds the place at once for events that arrive
    // in offset order, the common case.
    EventNode* after = last_;
    while (after != nullptr && after->event.offset > node->event.offset)
        after = after->prev;
    node->prev = after;
    node->next = after != nullptr ? after->next : first_;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        last_ = node;
    if (after != nullptr)
        after->next = node;
    else
        first_ = node;
    ++count_;
}

namespace {

// Joins two chains sorted by offset (linked through `next`) into one; on
// equal offsets the node of `a` comes first, so the sort stays stable.
EventNode* mergeChains(EventNode* a, EventNode* b) noexcept
{
    EventNode head;
    EventNode* tail = &head;
    while (a != nullptr && b != nullptr) {
        EventNode*& from = a->event.offset <= b->event.offset ? a : b;
        tail->next = from;
        tail = from;
        from = from->next;
    }
    tail->next = a != nullptr ? a : b;
    return head.next;
}

// A stable sort of a chain by offset without memory or recursion: bin i holds
// a sorted run of 2^i nodes, each node is carried up through the full bins
// as in binary counting, and the bins are joined at the end. Merging small
// runs while they are fresh keeps the work close in memory.
EventNode* sortChain(EventNode* chain) noexcept
{
    EventNode* bins[64] = {};
    size_t used = 0;
    while (chain != nullptr) {
        EventNode* carry = chain;
        chain = chain->next;
        carry->next = nullptr;
        size_t i = 0;
        // A bin holds nodes that arrived before the carry, so it goes first.
        for (; i < used && bins[i] != nullptr; ++i) {
            carry = mergeChains(bins[i], carry);
            bins[i] = nullptr;
        }
        bins[i] = carry;
        if (i == used)
            ++used;
    }
    EventNode* sorted = nullptr;
    for (size_t i = 0; i < used; ++i)
        sorted = mergeChains(bins[i], sorted);
    return sorted;
}

} // namespace

void EventList::insertSortedChain(EventNode* chain) noexcept
{
    // Each node goes after every listed node with an offset not above its
    // own; the chain being sorted, that place only moves forward.
    EventNode* after = nullptr;
    EventNode* at = first_;
    for (EventNode* node = sortChain(chain); node != nullptr;) {
        EventNode* next = node->next;
        while (at != nullptr && at->event.offset <= node->event.offset) {
            after = at;
            at = at->next;
        }
        node->prev = after;
        node->next = at;
        if (after != nullptr)
            after->next = node;
        else
            first_ = node;
        if (at != nullptr)
            at->prev = node;
        else
            last_ = node;
        after = node;
        ++count_;
        node = next;
    }
}

EventNode* EventList::newNode(uint32_t offset, uint32_t kind)
{
    return initNode(pool_->allocate(), offset, kind);
}

EventNode* EventList::initNode(void* block, uint32_t offset, uint32_t kind) noexcept
{
    auto* node = new (block) EventNode {};
    node->event.offset = offset;
    node->event.kind = kind;
    return node;
}

EventNode* EventList::addMidiEvent(uint32_t offset, uint32_t message)
{
    EventNode* node = newNode(offset, MidiEvent::kMidiMessage);
    node->event.setMessage(message);
    insertSorted(node);
    return node;
}

EventNode* EventList::tryAddMidiEvent(uint32_t offset, uint32_t message) noexcept
{
    void* block = pool_->tryAllocate();
    if (block == nullptr)
        return nullptr;
    EventNode* node = initNode(block, offset, MidiEvent::kMidiMessage);
    node->event.setMessage(message);
    insertSorted(node);
    return node;
}

EventNode* EventList::addTempoEvent(uint32_t offset, float tempo, uint8_t numerator, uint8_t denominator)
{
    EventNode* node = newNode(offset, MidiEvent::kTempo);
    node->event.setTempo(tempo);
    node->event.data1 = numerator;
    node->event.data2 = denominator;
    insertSorted(node);
    return node;
}

EventNode* EventList::tryAddTempoEvent(uint32_t offset, float tempo, uint8_t numerator, uint8_t denominator) noexcept
{
    void* block = pool_->tryAllocate();
    if (block == nullptr)
        return nullptr;
    EventNode* node = initNode(block, offset, MidiEvent::kTempo);
    node->event.setTempo(tempo);
    node->event.data1 = numerator;
    node->event.data2 = denominator;
    insertSorted(node);
    return node;
}

bool EventList::nextEventAt(
    EventNode*& cursor, uint32_t offset, MidiEvent& out, int32_t& nextOffset) const noexcept
{
    nextOffset = -1;
    cursor = cursor != nullptr ? cursor->next : first_;
    if (cursor == nullptr)
        return false;
    nextOffset = static_cast<int32_t>(cursor->event.offset);
    if (cursor->event.offset != offset) {
        cursor = cursor->prev;
        return false;
    }
    out = cursor->event;
    return true;
}

void EventList::clear() noexcept
{
    for (EventNode* node = first_; node != nullptr;) {
        EventNode* next = node->next;
        pool_->free(node);
        node = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
}

EventQueue::EventQueue(uint64_t initialCount, uint64_t growthCount)
    : pool_(sizeof(EventNode), initialCount, growthCount, 0)
    , list_(pool_)
{
}

EventQueue::~EventQueue()
{
    // Pending nodes need no walk: the pool frees its chunks whole.
    list_.clear();
}

bool EventQueue::queueEvent(const MidiEvent& event) noexcept
{
    void* block;
    try {
        block = pool_.allocate();
    } catch (const std::bad_alloc&) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    auto* node = new (block) EventNode {};
    node->event = event;
    pending_.push(node);
    return true;
}

void EventQueue::mergePendingEvents() noexcept
{
    merge(false, 1.0);
}

void EventQueue::mergePendingEvents(double ratio) noexcept
{
    merge(true, ratio);
}

void EventQueue::merge(bool scale, double ratio) noexcept
{
    // takeAll answers newest first; relinking each node in front of the
    // chain built so far turns it round into queue order.
    EventNode* oldest = nullptr;
    for (EventNode* node = pending_.takeAll(); node != nullptr;) {
        EventNode* next = PendingEventStack::next(node);
        EventNode::PendingLink::setNext(node, nullptr);
        if (scale)
            node->event.offset = static_cast<uint32_t>(node->event.offset * ratio);
        node->next = oldest;
        oldest = node;
        node = next;
    }
    // One sorted pass instead of an insertion per node: a burst of events
    // that arrived out of order costs n log n, not n squared.
    list_.insertSortedChain(oldest);
}

} // namespace QV::AB
