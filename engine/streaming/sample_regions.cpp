// A disk sample's stream regions: how many blocks a region takes and the
// table of regions the "Disk" thread reads on demand (sample.h).

#include "engine/memory/pool_mem.h"
#include "engine/model/sample.h"
#include "stream_region.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {


struct Span {
    int32_t first;
    int32_t count;
};

void freeRegions(BSample& sample, BPoolMem* pool) noexcept
{
    if (sample.regions) {
        for (int32_t i = 0; i < sample.regionCount; ++i)
            std::destroy_at(sample.regions + i);
        if (pool)
            pool->free(sample.regions);
    }
    sample.regions = nullptr;
    sample.regionCount = 0;
    sample.largestRegionBlocks = 0;
}

} // namespace

int32_t BSample::regionBlockCount(int32_t regionBytes, int32_t block, bool backward) const noexcept
{
    const int32_t blocks = blockCount();
    if (block < 0 || block >= blocks)
        return 0;
    const int32_t available = backward ? block + 1 : blocks - block;
    if (const int32_t* table = blockOffsets(); table) {
        int64_t sum = 0;
        int32_t n = 0;
        while (n < available) {
            const int32_t b = backward ? block - n : block + n;
            sum += int64_t(table[b + 1]) - table[b];
            ++n;
            if (sum >= regionBytes)
                break;
        }
        return n;
    }
    const int64_t perBlock = int64_t(bytesPerFrame()) * kBlockFrames;
    // A region smaller than one block still takes one: the walks below must
    // always move on.
    const int64_t n = perBlock > 0 ? std::max<int64_t>(1, regionBytes / perBlock) : available;
    return int32_t(std::min<int64_t>(n, available));
}

void BSample::stopStreaming() noexcept
{
    for (int32_t i = 0; i < regionCount; ++i)
        if (!regions[i].resident)
            regions[i].claimCount.store(0, std::memory_order_release);
    // The requests still queued, pending or under way, and the regions
    // still in memory, are carried out (as unloads) under the streaming
    // lock: the "Disk" thread writes a region's data only inside it.
    stopSampleStreamRequests(*this);
}

void BSample::freeStreamTables() noexcept
{
    // A region's request may wait in the pending list or run on the "Disk"
    // thread with its queued count back at 0: the table goes only once
    // none does.
    if (regionCount > 0)
        stopStreaming();
    BPoolMem* pool = secondGlobalPool();
    freeRegions(*this, pool);
    if (blockPointers && pool)
        pool->free(blockPointers);
    blockPointers = nullptr;
    blockPointerCount = 0;
}

bool BSample::buildRegionTable(int32_t regionBytes)
{
    BPoolMem* pool = secondGlobalPool();
    freeRegions(*this, pool);

    const int32_t blocks = blockCount();
    if (blocks <= 0)
        return true;
    int32_t preFirst = std::clamp(preloadFirstBlock, 0, blocks - 1);
    int32_t preCount = std::clamp(preloadBlockCount, 1, blocks - preFirst);

    std::vector<Span> spans;
    int64_t bytes = std::max(regionBytes, 1);
    try {
        for (;;) {
            spans.clear();
            // Backward from the preload region's start to block 0, then the
            // preload region, then forward to the last block: in block order.
            for (int32_t end = preFirst - 1; end >= 0;) {
                const int32_t n = regionBlockCount(int32_t(bytes), end, true);
                spans.push_back({end - n + 1, n});
                end -= n;
            }
            std::reverse(spans.begin(), spans.end());
            spans.push_back({preFirst, preCount});
            for (int32_t first = preFirst + preCount; first < blocks;) {
                const int32_t n = regionBlockCount(int32_t(bytes), first, false);
                spans.push_back({first, n});
                first += n;
            }
            if (spans.size() <= size_t(kMaxRegions) || bytes >= INT32_MAX / 4)
                break;
            // A voice's claim table holds 16-bit region indices: fewer,
            // larger regions, at least twice the largest region so far (a
            // region smaller than a block took a whole one), still a
            // multiple of the region size.
            int64_t largest = 0;
            for (const Span& span : spans)
                largest = std::max<int64_t>(largest, blockBytes(span.first, span.count));
            const int64_t step = std::max(regionBytes, 1);
            bytes = std::min<int64_t>((2 * std::max(largest, bytes) + step - 1) / step * step, INT32_MAX / 4);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (spans.size() > size_t(kMaxRegions))
        return false;

    StreamRegion* table = BPoolMem::allocateArray<StreamRegion>(pool, spans.size());
    if (!table)
        return false;
    int32_t largest = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        StreamRegion& r = table[i];
        r.firstBlock = spans[i].first;
        r.blockCount = spans[i].count;
        r.resident = spans[i].first == preFirst ? 1 : 0;
        r.sample = this;
        largest = std::max(largest, spans[i].count);
    }
    regions = table;
    regionCount = int32_t(spans.size());
    largestRegionBlocks = largest;
    return true;
}
