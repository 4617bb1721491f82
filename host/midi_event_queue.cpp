#include "host/midi_event_queue.h"

namespace QV::AB {

namespace {

constexpr uint32_t kIndexMask = 0xFFFF;
constexpr uint32_t kCounterStep = 0x10000;

uint16_t indexOf(uint32_t head) noexcept
{
    return uint16_t(head & kIndexMask);
}

uint32_t nextHead(uint32_t head, uint16_t index) noexcept
{
    return ((head & ~kIndexMask) + kCounterStep) | index;
}

} // namespace

MidiEventQueue::MidiEventQueue() noexcept
    : pending_(kEmpty)
    , free_(0)
{
    for (uint16_t i = 0; i < kCapacity; ++i) {
        nodes_[i] = Node {};
        nodes_[i].next = uint16_t(i + 1); // the last one links to kEmpty
    }
}

bool MidiEventQueue::push(const MidiEvent& event) noexcept
{
    uint32_t head = free_.load(std::memory_order_acquire);
    uint16_t index;
    for (;;) {
        index = indexOf(head);
        if (index == kEmpty) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        // A stale link read here is harmless: the counter makes the swap fail.
        const uint16_t next = __atomic_load_n(&nodes_[index].next, __ATOMIC_RELAXED);
        if (free_.compare_exchange_weak(head, nextHead(head, next), std::memory_order_acq_rel,
                std::memory_order_acquire))
            break;
    }

    Node& node = nodes_[index];
    node.kind = event.kind;
    node.offset = event.offset;
    node.port = event.port;
    node.status = event.status;
    node.data1 = event.data1;
    node.data2 = event.data2;
    node.fill = event.fill;
    node.extra = event.extra;
    node.time = event.timestamp;

    head = pending_.load(std::memory_order_relaxed);
    do
        __atomic_store_n(&node.next, indexOf(head), __ATOMIC_RELAXED);
    while (!pending_.compare_exchange_weak(
        head, nextHead(head, index), std::memory_order_release, std::memory_order_relaxed));
    return true;
}

void MidiEventQueue::toEvent(const Node& node, MidiEvent& event) noexcept
{
    event = MidiEvent {};
    event.kind = node.kind;
    event.offset = node.offset;
    event.port = node.port;
    event.status = node.status;
    event.data1 = node.data1;
    event.data2 = node.data2;
    event.fill = node.fill;
    event.extra = node.extra;
    event.timestamp = node.time;
}

uint16_t MidiEventQueue::takePending() noexcept
{
    uint32_t head = pending_.load(std::memory_order_relaxed);
    while (indexOf(head) != kEmpty
        && !pending_.compare_exchange_weak(
            head, nextHead(head, kEmpty), std::memory_order_acquire, std::memory_order_relaxed)) {
    }
    // The stack is newest first; reverse it into arrival order.
    uint16_t index = indexOf(head);
    uint16_t reversed = kEmpty;
    while (index != kEmpty) {
        const uint16_t next = __atomic_load_n(&nodes_[index].next, __ATOMIC_RELAXED);
        __atomic_store_n(&nodes_[index].next, reversed, __ATOMIC_RELAXED);
        reversed = index;
        index = next;
    }
    return reversed;
}

void MidiEventQueue::giveBack(uint16_t index) noexcept
{
    uint32_t head = free_.load(std::memory_order_relaxed);
    do
        __atomic_store_n(&nodes_[index].next, indexOf(head), __ATOMIC_RELAXED);
    while (!free_.compare_exchange_weak(
        head, nextHead(head, index), std::memory_order_release, std::memory_order_relaxed));
}

} // namespace QV::AB
