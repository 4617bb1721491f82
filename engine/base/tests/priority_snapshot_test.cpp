/*
 * Checks that a thread's priority can be captured, restored on another thread, and handed over
 * through a shared snapshot while new ones are being published. Work that reads or changes a
 * priority runs through onThreadAtNice, so the thread of the test runner keeps its own nice level.
 * The last test sets one publisher against one reader and then restores what was published last.
 */
#include "engine/base/priority_snapshot.h"

#include "varave/gp/thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Runs `body` on a fresh thread at nice level `nice` (raising a nice level
// needs no rights).
template <class F>
void onThreadAtNice(int nice, F body)
{
    std::thread t([&] {
        // On Linux the nice level belongs to a single thread, so passing the thread id changes
        // just this new thread.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        body();
    });
    // The join comes before the return, so bodies may write to the caller's locals by reference
    // and the caller may read them straight afterwards.
    t.join();
}

TEST(PrioritySnapshot, BelowNormalPrioritiesAreRecordedAsTimeCritical)
{
    struct Case {
        int nice;
        int32_t read;
        int32_t recorded;
    };
    for (const Case& c : {Case{0, QV::GP::kPriorityNormal, QV::GP::kPriorityNormal},
                          Case{5, QV::GP::kPriorityBelowNormal, QV::GP::kPriorityTimeCritical},
                          Case{10, QV::GP::kPriorityLowest, QV::GP::kPriorityTimeCritical}}) {
        // 99 is a start value that differs from the expected priorities, so a read that stores
        // nothing shows up.
        int32_t read = 99;
        BPrioritySnapshot snapshot;
        onThreadAtNice(c.nice, [&] {
            EXPECT_TRUE(readCurrentThreadPriority(read));
            snapshot.capture();
        });
        EXPECT_EQ(read, c.read) << "nice " << c.nice;
        EXPECT_TRUE(snapshot.valid);
        EXPECT_EQ(snapshot.priority, c.recorded) << "nice " << c.nice;
    }
}

TEST(PrioritySnapshot, RestorePutsTheRecordedPriorityOnTheCallingThread)
{
    BPrioritySnapshot lowest{true, QV::GP::kPriorityLowest};
    BPrioritySnapshot invalid{false, QV::GP::kPriorityLowest};
    int32_t afterRestore = 99, afterInvalid = 99;
    onThreadAtNice(0, [&] {
        lowest.restore();
        readCurrentThreadPriority(afterRestore);
    });
    onThreadAtNice(0, [&] {
        invalid.restore();
        readCurrentThreadPriority(afterInvalid);
    });
    EXPECT_EQ(afterRestore, QV::GP::kPriorityLowest);
    EXPECT_EQ(afterInvalid, QV::GP::kPriorityNormal);
}

// The audio thread publishes a snapshot every block while an auxiliary
// thread that wakes late may put it on itself: each read is one whole
// capture, and a restore applies the one published last.
TEST(PrioritySnapshot, ASharedSnapshotIsReadWholeWhileTheNextIsPublished)
{
    const BPrioritySnapshot lowest{true, QV::GP::kPriorityLowest};
    // The two snapshots differ in both fields, so a valid flag from one combined with the priority
    // of the other is recognisable as a torn read.
    const BPrioritySnapshot refused{false, QV::GP::kPriorityHighest};
    BSharedPrioritySnapshot shared;
    EXPECT_FALSE(shared.read().valid) << "nothing published yet";

    std::atomic<bool> done{false};
    std::thread publisher([&] {
        for (int i = 0; i < 20000; ++i)
            shared.publish(i % 2 ? lowest : refused);
        // The loop ends on i = 19999, which is odd and publishes lowest too; this explicit call
        // keeps the final value independent of the loop count.
        shared.publish(lowest);
        done = true;
    });
    int64_t torn = 0, reads = 0;
    while (!done.load()) {
        const BPrioritySnapshot s = shared.read();
        // The third accepted form, invalid with priority 0, is the state before the first publish,
        // which the reader may still meet.
        const bool whole = (s.valid && s.priority == lowest.priority) || (!s.valid && s.priority == refused.priority)
                           || (!s.valid && s.priority == 0);
        torn += whole ? 0 : 1;
        ++reads;
    }
    publisher.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";

    int32_t afterRestore = 99;
    onThreadAtNice(0, [&] {
        shared.restore();
        readCurrentThreadPriority(afterRestore);
    });
    EXPECT_EQ(afterRestore, QV::GP::kPriorityLowest);
}

} // namespace
