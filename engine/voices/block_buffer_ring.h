#pragma once
// The ring of block buffers from which each starting voice takes two
// buffers per channel of its sample. It holds 2 × V records (V the engine's
// voice-channel count), allocated off the audio thread; claiming never
// allocates and never fails: when every record is busy, a busy one is
// shared (and counted).
//
// Threads: claim on the audio thread (or under the engine lock); resize on
// a control thread, exchanging the records inside a synchronous engine job.

#include "engine/memory/pool_mem.h"
#include "engine/base/sync_job_executor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct BVoice;

// One block buffer: 2,048 bytes of data, then the busy flag.
struct BBlockBuffer {
    alignas(16) float data[512];
    uint8_t busy;
};
static_assert(offsetof(BBlockBuffer, busy) == 2048);

class BBlockBufferRing {
public:
    BBlockBufferRing() noexcept = default;
    // Frees the records. No voice may still point into them.
    ~BBlockBufferRing();
    BBlockBufferRing(const BBlockBufferRing&) = delete;
    BBlockBufferRing& operator=(const BBlockBufferRing&) = delete;

    // The records come from `pool` (null: the second global pool). Set before
    // the first resize.
    void setPool(BPoolMem* pool) noexcept { pool_ = pool; }

    // Claims a free buffer, searching from the cursor to the end and then
    // from the start up to the cursor; when none is free, the record after
    // the cursor is taken busy or not (a shared claim). The cursor then is
    // the old cursor + 1 (wrapping). Null only for a ring of no records.
    // Audio thread.
    BBlockBuffer* claim() noexcept;
    // Lets a buffer go (its busy flag cleared). Null does nothing.
    static void release(BBlockBuffer* buffer) noexcept
    {
        if (buffer)
            buffer->busy = 0;
    }

    // Makes the ring hold 2 × `voiceChannels` records. The new records are
    // allocated (all free) on the calling thread; a synchronous engine job of
    // `jobs` (null: directly) moves every active voice's buffers into them:
    // walking the active voices from `activeHead` (through tail.next), each
    // channel's two buffers are copied whole, in order, into the next
    // records, and the voice is pointed at the copies; once the new ring is
    // full, further copies all go to its last record. The cursor becomes the
    // number of records written (0 when that fills the ring). The old records
    // are freed after the job. False, changing nothing, when the records
    // cannot be had or the count is negative; the same count changes
    // nothing. Control thread.
    bool resize(int32_t voiceChannels, BVoice* const& activeHead, SyncJobExecutor* jobs);

    int32_t size() const noexcept { return count_; }
    int32_t cursor() const noexcept { return cursor_; }
    BBlockBuffer* record(int32_t index) const noexcept
    {
        return index >= 0 && index < count_ ? records_ + index : nullptr;
    }
    // Claims that had to share a busy buffer since the ring was made.
    int64_t sharedClaims() const noexcept { return sharedClaims_.load(std::memory_order_relaxed); }
    // For tests and the engine's reset: the cursor (taken modulo the size).
    void setCursor(int32_t cursor) noexcept { cursor_ = count_ > 0 ? ((cursor % count_) + count_) % count_ : 0; }

private:
    BPoolMem* pool() const noexcept;
    // The job's work: returns the old records.
    BBlockBuffer* move(BBlockBuffer* records, int32_t count, BVoice* activeHead) noexcept;

    BPoolMem* pool_ = nullptr;
    BBlockBuffer* records_ = nullptr;
    int32_t count_ = 0;
    int32_t cursor_ = 0;
    std::atomic<int64_t> sharedClaims_{0};
};
