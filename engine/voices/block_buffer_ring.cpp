#include "block_buffer_ring.h"

#include "voice.h"

#include <cstring>

namespace {

// The block's records follow its storage.
BBlockBuffer** recordsOf(void* block, int32_t count) noexcept
{
    return reinterpret_cast<BBlockBuffer**>(static_cast<BBlockBuffer*>(block) + count);
}

} // namespace

BBlockBufferRing::~BBlockBufferRing()
{
    if (block_)
        pool()->free(block_);
}

BPoolMem* BBlockBufferRing::pool() const noexcept { return pool_ ? pool_ : secondGlobalPool(); }

BBlockBuffer* BBlockBufferRing::bind(int32_t index) noexcept
{
    BBlockBuffer* buffer;
    if (freeHead_ >= 0) {
        buffer = storage_ + freeHead_;
        freeHead_ = buffer->link;
    } else {
        // Every record holding a buffer has its own, so a free record finds
        // storage never used while none is let go.
        buffer = storage_ + (fresh_ < count_ ? fresh_++ : count_ - 1);
    }
    buffer->link = index;
    buffer->ring = this;
    records_[index] = buffer;
    return buffer;
}

void BBlockBufferRing::giveBack(BBlockBuffer* buffer) noexcept
{
    const int32_t index = buffer->link;
    if (index < 0 || index >= count_ || records_[index] != buffer)
        return;
    records_[index] = nullptr;
    buffer->link = freeHead_;
    freeHead_ = int32_t(buffer - storage_);
}

BBlockBuffer* BBlockBufferRing::claim() noexcept
{
    if (count_ <= 0)
        return nullptr;
    const int32_t start = cursor_;
    cursor_ = start + 1 == count_ ? 0 : start + 1;
    for (int32_t n = 0; n < count_; ++n) {
        int32_t i = start + n;
        if (i >= count_)
            i -= count_;
        BBlockBuffer* buffer = records_[i];
        if (!buffer || buffer->busy == 0) {
            if (!buffer)
                buffer = bind(i);
            buffer->busy = 1;
            return buffer;
        }
    }
    // Every buffer is busy: share the one after the old cursor rather than
    // fail the voice.
    sharedClaims_.fetch_add(1, std::memory_order_relaxed);
    BBlockBuffer* buffer = records_[cursor_] ? records_[cursor_] : bind(cursor_);
    buffer->busy = 1;
    return buffer;
}

void BBlockBufferRing::setBusy(int32_t index, bool busy) noexcept
{
    if (index < 0 || index >= count_)
        return;
    if (busy)
        (records_[index] ? records_[index] : bind(index))->busy = 1;
    else
        release(records_[index]);
}

void* BBlockBufferRing::move(void* block, int32_t count, BVoice* activeHead) noexcept
{
    BBlockBuffer* storage = static_cast<BBlockBuffer*>(block);
    BBlockBuffer** records = count > 0 ? recordsOf(block, count) : nullptr;
    int32_t written = 0;
    for (BVoice* voice = activeHead; voice; voice = voice->tail.next) {
        const int32_t channels = voice->bufferChannels < 0 ? 0
                                 : voice->bufferChannels > BVoice::kMaxChannels ? BVoice::kMaxChannels
                                                                               : voice->bufferChannels;
        for (int32_t c = 0; c < channels; ++c) {
            for (BBlockBuffer*& buffer : voice->blockBuffers[c]) {
                if (count <= 0) {
                    buffer = nullptr;
                    continue;
                }
                // Record i of the new ring holds storage i.
                const int32_t index = written < count ? written : count - 1;
                BBlockBuffer* target = storage + index;
                if (buffer)
                    std::memcpy(static_cast<void*>(target), buffer, sizeof(BBlockBuffer));
                target->link = index;
                target->ring = this;
                records[index] = target;
                buffer = target;
                ++written;
            }
        }
    }
    // Past a full ring the cursor wraps to the start, staying in range.
    cursor_ = written < count ? written : 0;
    // The records from there on were made free (zero-filled), and the
    // storage behind them is left untouched until a claim needs it.
    void* old = block_;
    block_ = block;
    storage_ = storage;
    records_ = records;
    count_ = count;
    freeHead_ = -1;
    fresh_ = written < count ? written : count;
    return old;
}

bool BBlockBufferRing::resize(int32_t voiceChannels, BVoice* const& activeHead, SyncJobExecutor* jobs)
{
    if (voiceChannels < 0 || voiceChannels > (1 << 20))
        return false;
    const int32_t count = 2 * voiceChannels;
    if (count == count_ && block_)
        return true;
    void* block = nullptr;
    if (count > 0) {
        const uint64_t bytes = (sizeof(BBlockBuffer) + sizeof(BBlockBuffer*)) * static_cast<uint64_t>(count);
        block = pool()->allocZeroed(bytes);
        if (!block)
            return false;
    }
    void* old = nullptr;
    auto body = [this, block, count, &activeHead, &old]() noexcept { old = move(block, count, activeHead); };
    if (jobs)
        jobs->runSync(body);
    else
        body();
    if (old)
        pool()->free(old);
    return true;
}
