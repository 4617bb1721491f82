// The execution of one disk-stream request (stream_request_execute.h).

#include "stream_request_execute.h"

#include "engine/files/file.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/engine_services.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "streaming_engine.h"
#include "varave/gp/clock.h"

#include <algorithm>

namespace {

class DiskStreamRequestExecutor final : public BStreamRequestExecutor {
public:
    void execute(StreamRegion& request) noexcept override { StreamRequestExecute(request); }
};

double nowMilliseconds() noexcept { return double(currentClock().nowMicros()) / 1000.0; }

// Points the block pointers of blocks [first, first + count) at `data`, the
// bytes of those blocks back to back (null: clears them).
void pointBlocks(BSample& sample, int32_t first, int32_t count, const uint8_t* data) noexcept
{
    StreamRegion run;
    run.firstBlock = first;
    run.blockCount = count;
    sample.pointRegionBlocks(run, data);
}

// Executions never overlap (stream-request lock): a load and a store keep
// the figures; the atomics only make them safe to read meanwhile.
void addBytesHeld(double bytes) noexcept
{
    BStreamingStatistics& stats = streamingStatistics();
    const double held = std::max(0.0, stats.bytesHeld.load(std::memory_order_relaxed) + bytes);
    stats.bytesHeld.store(held, std::memory_order_relaxed);
    if (held > stats.peakBytesHeld.load(std::memory_order_relaxed))
        stats.peakBytesHeld.store(held, std::memory_order_relaxed);
}

// The region's blocks lie inside the sample's blocks and its block table.
// The requester plans regions from the table it built, but a reload can
// shrink the sample under a region that is still queued.
bool fitsSample(const BSample& sample, const StreamRegion& r) noexcept
{
    const int32_t blocks = std::min(sample.blockCount(), sample.blockPointers ? sample.blockPointerCount : 0);
    return r.firstBlock >= 0 && r.blockCount > 0 && r.firstBlock <= blocks - r.blockCount;
}

// The leading blocks of the region whose bytes (as far as the file holds
// them: the last block of a plain sample may be short) lie within the
// `got` bytes read from the region's first byte.
int32_t wholeBlocks(const BSample& sample, const StreamRegion& r, uint32_t got) noexcept
{
    const int32_t base = sample.blockByteOffset(r.firstBlock);
    const int64_t inFile = sample.blockFileBytes(r.firstBlock, r.blockCount);
    int32_t whole = 0;
    while (whole < r.blockCount) {
        const int64_t end = std::min<int64_t>(sample.blockByteOffset(r.firstBlock + whole + 1) - base, inFile);
        if (end > int64_t(got))
            break;
        ++whole;
    }
    return whole;
}

void reportReadFailure() noexcept
{
    streamingStatistics().readError.store(1, std::memory_order_relaxed);
    raiseSampleMissing();
}

void load(BSample& sample, StreamRegion& r) noexcept
{
    if (r.data)
        return;
    BStreamingStatistics& stats = streamingStatistics();
    stats.lastReadStart.store(nowMilliseconds(), std::memory_order_relaxed);
    stats.reads.fetch_add(1, std::memory_order_relaxed);

    BPoolMem* pool = secondGlobalPool();
    const int32_t size = fitsSample(sample, r) ? sample.blockBytes(r.firstBlock, r.blockCount) : 0;
    if (size > 0 && pool && !sample.file.isOpen())
        sample.file.open(sample.path, false, false);
    if (size <= 0 || !pool || !sample.file.isOpen()) {
        if (size > 0)
            pointBlocks(sample, r.firstBlock, r.blockCount, nullptr);
        reportReadFailure();
        return;
    }
    const uint64_t offset = sample.dataFilePosition() + uint32_t(sample.blockByteOffset(r.firstBlock));
    BFile::AlignedRead read;
    const uint32_t got = sample.file.readAligned(offset, uint32_t(size), *pool, read);
    const int32_t whole = got > 0 ? wholeBlocks(sample, r, got) : 0;
    if (whole == 0) {
        BFile::freeAligned(*pool, read);
        pointBlocks(sample, r.firstBlock, r.blockCount, nullptr);
        reportReadFailure();
        return;
    }
    r.data = read.block;
    r.dataBytes = int32_t(std::min<uint32_t>(read.bytesRead, INT32_MAX));
    addBytesHeld(r.dataBytes);
    const uint8_t* first = read.data + (offset - read.alignedStart);
    pointBlocks(sample, r.firstBlock, whole, first);
    if (whole < r.blockCount) {
        pointBlocks(sample, r.firstBlock + whole, r.blockCount - whole, nullptr);
        reportReadFailure();
        return;
    }
    const double now = nowMilliseconds();
    const double stamp = r.timeStamp.load(std::memory_order_relaxed);
    const double allowance = r.allowance.load(std::memory_order_relaxed);
    const bool ahead = allowance > 0.0 && stamp + allowance > now;
    raiseDiskUrgency(ahead ? (now - stamp) / allowance : 1.0);
    if (!ahead)
        raiseStreamOverload();
}

void unload(BSample& sample, StreamRegion& r) noexcept
{
    if (!r.data)
        return;
    // Pointers first: a voice never finds one into freed memory.
    sample.pointRegionBlocks(r, nullptr);
    if (BPoolMem* pool = secondGlobalPool())
        pool->free(r.data);
    addBytesHeld(-double(r.dataBytes));
    r.data = nullptr;
    r.dataBytes = 0;
}

} // namespace

void BStreamingStatistics::reset() noexcept
{
    bytesHeld.store(0.0);
    peakBytesHeld.store(0.0);
    lastReadStart.store(0.0);
    reads.store(0);
    readError.store(0);
}

BStreamingStatistics& streamingStatistics() noexcept
{
    static BStreamingStatistics statistics;
    return statistics;
}

void StreamRequestExecute(StreamRegion& request) noexcept
{
    countDiskStreamRequest();
    BSample* sample = request.sample;
    if (!sample)
        return;
    if (request.claimCount.load(std::memory_order_acquire) > 0)
        load(*sample, request);
    else
        unload(*sample, request);
}

BStreamRequestExecutor& diskStreamRequestExecutor() noexcept
{
    // Outlives static teardown, as the "Disk" thread that calls it does.
    static auto* executor = new DiskStreamRequestExecutor;
    return *executor;
}
