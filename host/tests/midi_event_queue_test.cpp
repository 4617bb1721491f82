/*
 * Tests MidiEventQueue's bounded push and its drain, first on one thread and then with four
 * producers against one drainer. The helper writes producer and serial into each event, and the
 * drain callbacks read them back to detect repetition, reordering or mixed-up fields. A push on a
 * full queue returns false and raises the dropped count, so received plus dropped must equal
 * pushed.
 */
#include "host/midi_event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using QV::AB::MidiEvent;
using QV::AB::MidiEventQueue;

MidiEvent numbered(uint32_t producer, uint32_t serial)
{
    MidiEvent event;
    event.kind = MidiEvent::kMidiMessage;
    event.status = 0x90;
    event.port = int32_t(producer);
    event.extra = serial;
    event.offset = serial * 3;
    event.timestamp = uint64_t(serial) << 32 | producer;
    return event;
}

TEST(MidiEventQueue, FullQueueDropsTheRestAndDrainsInArrivalOrder)
{
    auto queue = std::make_unique<MidiEventQueue>();
    for (uint32_t round = 0; round < 2; ++round) {
        // With room for 500 events the 501st push fails in both rounds, which gives the two drops
        // counted at the end. The second round passes only if drain gave the nodes back.
        for (uint32_t i = 0; i < 501; ++i)
            EXPECT_EQ(queue->push(numbered(round, i)), i < 500) << i;
        std::vector<MidiEvent> seen;
        EXPECT_EQ(queue->drain([&](const MidiEvent& e) { seen.push_back(e); }), 500u);
        ASSERT_EQ(seen.size(), 500u);
        for (uint32_t i = 0; i < 500; ++i) {
            ASSERT_EQ(seen[i].extra, i);
            EXPECT_EQ(seen[i].offset, i * 3);
            EXPECT_EQ(seen[i].port, int32_t(round));
            EXPECT_EQ(seen[i].timestamp, uint64_t(i) << 32 | round);
            EXPECT_EQ(seen[i].status, 0x90);
        }
        EXPECT_EQ(queue->drain([](const MidiEvent&) {}), 0u);
    }
    EXPECT_EQ(queue->droppedCount(), 2u);
}

// Producers push while one thread drains: every event arrives once or is
// counted as dropped, and each producer's events keep their order.
TEST(MidiEventQueue, ConcurrentProducersAndOneDrainer)
{
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kEach = 20000;
    auto queue = std::make_unique<MidiEventQueue>();
    std::atomic<uint32_t> done { 0 };
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kEach; ++i)
                queue->push(numbered(p, i));
            done.fetch_add(1);
        });
    }
    // Starting at -1 lets serial 0 pass. Only the draining thread touches this, so it needs no
    // lock.
    std::vector<int64_t> last(kProducers, -1);
    uint64_t received = 0;
    bool ordered = true;
    auto take = [&](const MidiEvent& e) {
        const auto p = uint32_t(e.port);
        // An equal serial also fails, which catches duplicates; gaps are allowed, since dropped
        // events leave them.
        if (int64_t(e.extra) <= last[p])
            ordered = false;
        last[p] = e.extra;
        ++received;
    };
    while (done.load() < kProducers)
        queue->drain(take);
    for (auto& t : producers)
        t.join();
    // Events pushed after the loop's last drain are still queued, so one more pass follows the
    // joins.
    queue->drain(take);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + queue->droppedCount(), uint64_t(kProducers) * kEach);
    // Every node is free again.
    for (uint32_t i = 0; i < MidiEventQueue::kCapacity; ++i)
        ASSERT_TRUE(queue->push(numbered(0, i)));
}

} // namespace
