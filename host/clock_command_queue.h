#pragma once
// ClockCommandQueue: the network clock's requests on their way from the
// control thread to the audio thread. 128 command records in one block
// aligned to 64 bytes, a free list and a stack of pending commands, each
// head a word of a 16-bit change counter (high) and a 16-bit index (low; 128
// for none), so that a record taken and given back between a reader's load
// and its exchange is noticed.
//
// Threads: acquire and push from any thread; drain from the audio thread
// only. Lock-free; nothing allocates after construction. When every record
// is taken, acquire answers null and the request is counted as dropped.

#include "varave/abcore/transport.h"

#include <atomic>
#include <cstdint>

namespace QV::AB {

struct ClockCommand {
    bool hasMetre = false;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool hasPlay = false;
    bool play = false;
    bool rewind = false;
    bool hasLocate = false;
    BeatTickTime locate;
    bool hasTempo = false;
    float tempo = 120.0f;
    std::atomic<uint32_t> next { 0 };
};

class ClockCommandQueue {
public:
    static constexpr uint32_t kRecords = 128;
    static constexpr uint32_t kNone = 128;

    // Throws std::bad_alloc when the block cannot be made.
    ClockCommandQueue();
    ~ClockCommandQueue();
    ClockCommandQueue(const ClockCommandQueue&) = delete;
    ClockCommandQueue& operator=(const ClockCommandQueue&) = delete;

    // A cleared free record, or null (counted as dropped) when all are in
    // use.
    ClockCommand* acquire() noexcept;
    // Queues a record from acquire.
    void push(ClockCommand* command) noexcept;
    // Takes every pending command at once and hands them to `apply` in the
    // order they were pushed; each record then returns to the free list.
    template <class Apply>
    void drain(Apply&& apply) noexcept
    {
        uint32_t index = reversedPending();
        while (index != kNone) {
            ClockCommand& command = records[index];
            const uint32_t next = command.next.load(std::memory_order_relaxed);
            apply(static_cast<const ClockCommand&>(command));
            release(index);
            index = next;
        }
    }

    uint64_t droppedCount() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    static uint32_t indexOf(uint32_t head) noexcept { return head & 0xFFFFu; }
    static uint32_t bumped(uint32_t head, uint32_t index) noexcept { return ((head >> 16) + 1) << 16 | index; }
    void pushOnto(std::atomic<uint32_t>& head, uint32_t index) noexcept;
    void release(uint32_t index) noexcept { pushOnto(freeHead, index); }
    // The pending stack, emptied, in push order (linked through next).
    uint32_t reversedPending() noexcept;

    ClockCommand* records;
    alignas(64) std::atomic<uint32_t> freeHead { kNone };
    alignas(64) std::atomic<uint32_t> pendingHead { kNone };
    std::atomic<uint64_t> dropped { 0 };
};

} // namespace QV::AB
