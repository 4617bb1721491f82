#include "block_buffer_ring.h"

#include "voice.h"

#include <cstring>

BBlockBufferRing::~BBlockBufferRing()
{
    if (records_)
        pool()->free(records_);
}

BPoolMem* BBlockBufferRing::pool() const noexcept { return pool_ ? pool_ : secondGlobalPool(); }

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
        if (records_[i].busy == 0) {
            records_[i].busy = 1;
            return records_ + i;
        }
    }
    // Every buffer is busy: share the one after the old cursor rather than
    // fail the voice.
    sharedClaims_.fetch_add(1, std::memory_order_relaxed);
    records_[cursor_].busy = 1;
    return records_ + cursor_;
}

BBlockBuffer* BBlockBufferRing::move(BBlockBuffer* records, int32_t count, BVoice* activeHead) noexcept
{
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
                BBlockBuffer* target = records + (written < count ? written : count - 1);
                if (buffer)
                    std::memcpy(target, buffer, sizeof(BBlockBuffer));
                buffer = target;
                ++written;
            }
        }
    }
    // Past a full ring the cursor wraps to the start, staying in range.
    cursor_ = written < count ? written : 0;
    // resize hands over zero-filled records: a flag is written only where it
    // is set, so that the pages of records no voice has claimed yet stay out
    // of memory (a read of a fresh page maps the shared zero page).
    for (int32_t i = written; i < count; ++i)
        if (records[i].busy != 0)
            records[i].busy = 0;
    BBlockBuffer* old = records_;
    records_ = records;
    count_ = count;
    return old;
}

bool BBlockBufferRing::resize(int32_t voiceChannels, BVoice* const& activeHead, SyncJobExecutor* jobs)
{
    if (voiceChannels < 0 || voiceChannels > (1 << 20))
        return false;
    const int32_t count = 2 * voiceChannels;
    if (count == count_ && records_)
        return true;
    BBlockBuffer* records = nullptr;
    if (count > 0) {
        records = static_cast<BBlockBuffer*>(pool()->allocZeroed(sizeof(BBlockBuffer) * static_cast<uint64_t>(count)));
        if (!records)
            return false;
    }
    BBlockBuffer* old = nullptr;
    auto body = [this, records, count, &activeHead, &old]() noexcept { old = move(records, count, activeHead); };
    if (jobs)
        jobs->runSync(body);
    else
        body();
    if (old)
        pool()->free(old);
    return true;
}
