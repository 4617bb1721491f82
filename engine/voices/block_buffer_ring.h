#pragma once
// The ring of block buffers from which each starting voice takes two
// buffers per channel of its sample. It holds 2 × V records (V the engine's
// voice-channel count), allocated off the audio thread; claiming never
// allocates and never fails: when every record is busy, a busy one is
// shared (and counted).
//
// A busy record holds a buffer. The buffers' storage is given to the records
// as they are claimed, the one let go last first, so that the pages in use
// follow the number of buffers playing at once rather than the cursor's walk
// over the whole ring: storage no record has yet held is never touched.
//
// Threads: claim and release on the audio thread (or under the engine lock);
// resize on a control thread, exchanging the records inside a synchronous
// engine job.

#include "engine/memory/pool_mem.h"
#include "engine/base/sync_job_executor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct BVoice;
class BBlockBufferRing;

// One block buffer: 2,048 bytes of data, then the busy flag and the ring's
// bookkeeping, which a buffer outside a ring leaves zero.
struct BBlockBuffer {
    alignas(16) float data[512];
    uint8_t busy;
    // The record holding the buffer; while the buffer is free, the next free
    // one's storage index (-1: none).
    int32_t link;
    BBlockBufferRing* ring;
};
static_assert(offsetof(BBlockBuffer, busy) == 2048);
static_assert(sizeof(BBlockBuffer) == 2064, "the bookkeeping fits in the padding after the flag");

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

    // Claims a free record, searching from the cursor to the end and then
    // from the start up to the cursor; when none is free, the record after
    // the cursor is taken busy or not (a shared claim). The cursor then is
    // the old cursor + 1 (wrapping). Answers the record's buffer; null only
    // for a ring of no records. Audio thread.
    BBlockBuffer* claim() noexcept;
    // Lets a buffer go (its busy flag cleared; a ring's record is free again
    // and its storage goes back to the ring). Null does nothing.
    static void release(BBlockBuffer* buffer) noexcept
    {
        if (!buffer)
            return;
        buffer->busy = 0;
        if (buffer->ring)
            buffer->ring->giveBack(buffer);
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
    // The buffer record `index` holds; null for a free record or an index
    // out of range.
    BBlockBuffer* record(int32_t index) const noexcept
    {
        return index >= 0 && index < count_ ? records_[index] : nullptr;
    }
    bool busy(int32_t index) const noexcept
    {
        const BBlockBuffer* buffer = record(index);
        return buffer && buffer->busy != 0;
    }
    // The record holding `buffer`, -1 when none of this ring's does.
    int32_t recordOf(const BBlockBuffer* buffer) const noexcept
    {
        if (!buffer || buffer->ring != this || buffer < storage_ || buffer >= storage_ + count_)
            return -1;
        return record(buffer->link) == buffer ? buffer->link : -1;
    }
    // The ring's storage: whether a resize kept it.
    const BBlockBuffer* storage() const noexcept { return storage_; }
    // Claims that had to share a busy buffer since the ring was made.
    int64_t sharedClaims() const noexcept { return sharedClaims_.load(std::memory_order_relaxed); }
    // For tests and the engine's reset: the cursor (taken modulo the size).
    void setCursor(int32_t cursor) noexcept { cursor_ = count_ > 0 ? ((cursor % count_) + count_) % count_ : 0; }
    // For tests: makes record `index` busy (holding a buffer) or free.
    void setBusy(int32_t index, bool busy) noexcept;

private:
    BPoolMem* pool() const noexcept;
    // Gives record `index` a buffer: the storage let go last, else the first
    // never used.
    BBlockBuffer* bind(int32_t index) noexcept;
    // A released buffer's record lets it go (a buffer its record no longer
    // holds, released a second time after a shared claim, changes nothing).
    void giveBack(BBlockBuffer* buffer) noexcept;
    // The job's work: returns the old block.
    void* move(void* block, int32_t count, BVoice* activeHead) noexcept;

    BPoolMem* pool_ = nullptr;
    // One block: the storage (count_ buffers), then the records (count_
    // pointers to the buffer each holds, null when free).
    void* block_ = nullptr;
    BBlockBuffer* storage_ = nullptr;
    BBlockBuffer** records_ = nullptr;
    int32_t count_ = 0;
    int32_t cursor_ = 0;
    // The free storage let go, most recent first (-1: none), and the first
    // storage index no record has held yet.
    int32_t freeHead_ = -1;
    int32_t fresh_ = 0;
    std::atomic<int64_t> sharedClaims_{0};
};
