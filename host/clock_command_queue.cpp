/*
 * Carries clock commands between threads by moving record indices between two lock-free stacks.
 * acquire pops a record off the free stack, the caller fills it and push puts it on the pending
 * stack; drain empties that stack through reversedPending and gives each record back. Both stacks
 * link records through the same next field, so a record may be on only one of them at a time.
 */
#include "host/clock_command_queue.h"

#include <new>

namespace QV::AB {

namespace {
constexpr std::align_val_t kAlignment { 64 };
}

ClockCommandQueue::ClockCommandQueue()
    : records(static_cast<ClockCommand*>(::operator new(sizeof(ClockCommand) * kRecords, kAlignment)))
{
    for (uint32_t i = 0; i < kRecords; ++i)
        new (&records[i]) ClockCommand();
    // Free list 0, 1, ..., 127.
    for (uint32_t i = 0; i < kRecords; ++i)
        records[i].next.store(i + 1 < kRecords ? i + 1 : kNone, std::memory_order_relaxed);
    freeHead.store(0, std::memory_order_release);
}

ClockCommandQueue::~ClockCommandQueue()
{
    for (uint32_t i = 0; i < kRecords; ++i)
        records[i].~ClockCommand();
    ::operator delete(records, kAlignment);
}

ClockCommand* ClockCommandQueue::acquire() noexcept
{
    uint32_t head = freeHead.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t index = indexOf(head);
        if (index == kNone) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        // May be stale when another thread takes this record meanwhile; the changed counter then
        // makes the exchange fail and the loop reads again.
        const uint32_t next = records[index].next.load(std::memory_order_relaxed);
        if (freeHead.compare_exchange_weak(head, bumped(head, next), std::memory_order_acq_rel))
            break;
    }
    ClockCommand& command = records[indexOf(head)];
    // Only the flags are reset. The values keep an earlier command's contents, so whoever raises a
    // flag must also write its value.
    command.hasMetre = command.hasPlay = command.hasLocate = command.hasTempo = false;
    command.play = command.rewind = false;
    return &command;
}

void ClockCommandQueue::pushOnto(std::atomic<uint32_t>& head, uint32_t index) noexcept
{
    uint32_t old = head.load(std::memory_order_relaxed);
    do {
        // Rewritten on each retry, since old changes; the release exchange then publishes the
        // record's contents along with the link.
        records[index].next.store(indexOf(old), std::memory_order_relaxed);
    } while (!head.compare_exchange_weak(old, bumped(old, index), std::memory_order_release, std::memory_order_relaxed));
}

void ClockCommandQueue::push(ClockCommand* command) noexcept
{
    pushOnto(pendingHead, uint32_t(command - records));
}

uint32_t ClockCommandQueue::reversedPending() noexcept
{
    uint32_t old = pendingHead.load(std::memory_order_relaxed);
    while (!pendingHead.compare_exchange_weak(old, bumped(old, kNone), std::memory_order_acquire))
        ;
    // The stack holds the newest first: turn it round.
    uint32_t reversed = kNone;
    // Records pushed as 3, 7, 9 hang as 9, 7, 3; the loop relinks them to 3, 7, 9.
    uint32_t index = indexOf(old);
    while (index != kNone) {
        const uint32_t next = records[index].next.load(std::memory_order_relaxed);
        records[index].next.store(reversed, std::memory_order_relaxed);
        reversed = index;
        index = next;
    }
    return reversed;
}

} // namespace QV::AB
