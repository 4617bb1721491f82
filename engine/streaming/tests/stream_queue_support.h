#pragma once
// What the stream-request tests share: an executor that records what it is
// asked to do, and a fixture that makes the stream-request lock and leaves
// the process-wide queue empty after each test.

#include "engine/model/engine_services.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/streaming_engine.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

namespace voicestest {

// Records every request it carries out: the region, the claim count it saw
// and the thread it ran on. `onExecute` runs inside, after the record.
class RecordingExecutor final : public BStreamRequestExecutor {
public:
    struct Call {
        StreamRegion* region;
        int32_t claims;
        pid_t thread;
    };

    void execute(StreamRegion& request) noexcept override
    {
        {
            std::lock_guard hold(mutex);
            calls.push_back({&request, request.claimCount.load(), gettid()});
        }
        if (onExecute)
            onExecute(request);
    }
    // The calls so far (a copy, taken under the recorder's lock: the "Disk"
    // thread may be recording meanwhile).
    std::vector<Call> recorded()
    {
        std::lock_guard hold(mutex);
        return calls;
    }
    std::vector<StreamRegion*> order()
    {
        std::lock_guard hold(mutex);
        std::vector<StreamRegion*> out;
        for (const Call& c : calls)
            out.push_back(c.region);
        return out;
    }

    std::mutex mutex;
    std::vector<Call> calls;
    std::function<void(StreamRegion&)> onExecute;
};

class StreamQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createStreamRequestLock());
        setStreamRequestExecutor(&executor);
        setDiskUrgency(0.0);
        // A stopped disk thread leaves its stop count raised until the next
        // start; these tests serve wakes by hand, as a running thread would.
        BStreamingEngine::instance().stopCount = 0;
    }
    void TearDown() override
    {
        // Tests serve their own regions before these go out of scope; this
        // drops whatever an early failure left queued.
        setStreamRequestExecutor(nullptr);
        runPendingStreamRequests(nullptr);
        setDiskUrgency(0.0);
    }
    static void deadline(StreamRegion& r, double timeStamp, double allowance)
    {
        r.timeStamp = timeStamp;
        r.allowance = allowance;
    }

    RecordingExecutor executor;
};

} // namespace voicestest
