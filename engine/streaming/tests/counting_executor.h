#pragma once
// The engine's stream-request executor (StreamRequestExecute) with counts
// for tests: a read is a request that left its region holding a buffer it
// did not hold before, a free one that left it empty.

#include "engine/model/engine_services.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/stream_request_execute.h"

#include <atomic>

namespace voicestest {

class CountingExecutor final : public BStreamRequestExecutor {
public:
    std::atomic<int32_t> reads{0};
    std::atomic<int32_t> frees{0};

    void execute(StreamRegion& r) noexcept override
    {
        const bool held = r.data != nullptr;
        StreamRequestExecute(r);
        if (!held && r.data)
            reads.fetch_add(1);
        if (held && !r.data)
            frees.fetch_add(1);
    }
};

} // namespace voicestest
