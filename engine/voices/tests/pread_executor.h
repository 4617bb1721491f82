#pragma once
// A stream-request executor for tests, standing in for the engine's: a
// claimed region without data is read with one pread of its bytes into a
// buffer of the second global pool and its block pointers are pointed at it;
// a region no voice claims gives its buffer back and clears its pointers. A
// read that fails or comes short raises the sample-missing flag and leaves
// the region's pointers null.

#include "engine/base/file.h"
#include "engine/base/pool_mem.h"
#include "engine/model/engine_services.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/voices/stream_region.h"

#include <atomic>
#include <cstring>

namespace voicestest {

class PreadExecutor final : public BStreamRequestExecutor {
public:
    std::atomic<int32_t> reads{0};
    std::atomic<int32_t> frees{0};

    void execute(StreamRegion& r) noexcept override
    {
        BSample* sample = r.sample;
        countDiskStreamRequest();
        if (!sample)
            return;
        if (r.claimCount.load(std::memory_order_acquire) > 0) {
            if (r.data)
                return;
            read(*sample, r);
        } else if (r.data) {
            sample->pointRegionBlocks(r, nullptr);
            secondGlobalPool()->free(r.data);
            r.data = nullptr;
            r.dataBytes = 0;
            frees.fetch_add(1);
        }
    }

private:
    void read(BSample& sample, StreamRegion& r) noexcept
    {
        const int32_t bytes = sample.blockBytes(r.firstBlock, r.blockCount);
        const int32_t inFile = sample.blockFileBytes(r.firstBlock, r.blockCount);
        auto* buffer = bytes > 0 ? static_cast<uint8_t*>(secondGlobalPool()->allocZeroed(uint64_t(bytes))) : nullptr;
        if (!buffer)
            return;
        BFile file;
        const uint64_t at = sample.dataFilePosition() + uint64_t(uint32_t(sample.blockByteOffset(r.firstBlock)));
        if (file.open(sample.path, false, false) != BFile::kOk ||
            file.readAt(at, buffer, uint32_t(inFile)) != uint32_t(inFile)) {
            secondGlobalPool()->free(buffer);
            sample.pointRegionBlocks(r, nullptr);
            raiseSampleMissing();
            return;
        }
        r.data = buffer;
        r.dataBytes = bytes;
        sample.pointRegionBlocks(r, buffer);
        reads.fetch_add(1);
    }
};

} // namespace voicestest
