/*
 * Drives the event queue along the path an audio block takes: producers call queueEvent,
 * mergePendingEvents sorts what is pending into the list by offset, a reader walks the list with
 * nextEventAt, and clear hands the nodes back to the pool. Pending events are not in the list
 * before a merge, so the tests that queue events merge before they read. The small helpers build
 * tagged events and flatten a merged list into pairs, which lets order and identity be compared in
 * one step.
 */
#include "varave/abcore/event_queue.h"

#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

using QV::AB::EventList;
using QV::AB::EventNode;
using QV::AB::EventQueue;
using QV::AB::MidiEvent;

MidiEvent eventAt(uint32_t offset, int32_t port)
{
    // Fields not set here keep the defaults of MidiEvent. The port serves the tests as a tag that
    // tells events of equal offset apart.
    MidiEvent e;
    e.kind = MidiEvent::kMidiMessage;
    e.offset = offset;
    e.port = port;
    return e;
}

// Reads a block the way the instrument does: every event of offset 0, then
// of each next offset, until there is none. Answers (offset, port) pairs.
std::vector<std::pair<uint32_t, int32_t>> readBlock(const EventList& list)
{
    std::vector<std::pair<uint32_t, int32_t>> seen;
    EventNode* cursor = nullptr;
    MidiEvent event;
    int32_t offset = 0;
    // With events at 3 and 7, the pass for offset 0 copies nothing and reports 3 in next; the pass
    // for 3 then reports 7, and the pass for 7 leaves -1. Offset 0x80000000 turns negative in the
    // signed variable but differs from -1, so it is still read after the cast back.
    while (offset != -1) {
        int32_t next = -1;
        while (list.nextEventAt(cursor, static_cast<uint32_t>(offset), event, next))
            seen.emplace_back(event.offset, event.port);
        offset = next;
    }
    // A finished walk leaves the cursor null, which is also the state a new walk starts from.
    EXPECT_EQ(cursor, nullptr);
    return seen;
}

TEST(MidiEvent, ByteLayoutMatchesTheRecord)
{
    MidiEvent e;
    e.kind = MidiEvent::kMidiMessage;
    e.offset = 77;
    e.port = -1;
    e.setMessage(0x00643C90);
    e.extra = 0xA1B2C3D4;
    e.timestamp = 0x0102030405060708;
    std::string bytes(sizeof e, '\0');
    std::memcpy(bytes.data(), &e, sizeof e);
    // The '<' format packs little-endian without padding: 16 bytes of leading fields, 4 message
    // bytes, three 32-bit words and one 64-bit word make 40. The message 0x00643C90 is stored low
    // byte first, as 90 3C 64 00. The words this test never sets must be zero for the strings to
    // match.
    EXPECT_EQ(zt::toHex(bytes),
        zt::toHex(zt::pythonBytes("struct.pack('<IIIiBBBBIIIQ', 40, 1, 77, -1, 0x90, 0x3C, 0x64, 0, 0, "
                                  "0xA1B2C3D4, 0, 0x0102030405060708)")));
    EXPECT_EQ(e.status, 0x90);
    EXPECT_EQ(e.message(), 0x00643C90u);

    MidiEvent tempo;
    tempo.setTempo(133.5f);
    EXPECT_EQ(tempo.tempo(), 133.5f);
    tempo.setParameterValue(0.25f);
    EXPECT_EQ(tempo.parameterValue(), 0.25f);
}

TEST(EventQueue, MergedEventsReadInOffsetThenQueueOrder)
{
    EventQueue queue(16, 16);
    queue.queueEvent(eventAt(10, 1));
    queue.queueEvent(eventAt(10, 2)); // same offset: after the first
    queue.mergePendingEvents();
    // This second burst meets a list that already holds events, so its nodes must go before,
    // between and after the existing ones.
    queue.queueEvent(eventAt(3, 3)); // later, but earlier in the block
    queue.queueEvent(eventAt(10, 4));
    queue.queueEvent(eventAt(0x80000000u, 5)); // unsigned: after every smaller offset
    queue.queueEvent(eventAt(7, 6));
    queue.mergePendingEvents();

    const std::vector<std::pair<uint32_t, int32_t>> expected
        = { { 3, 3 }, { 7, 6 }, { 10, 1 }, { 10, 2 }, { 10, 4 }, { 0x80000000u, 5 } };
    EXPECT_EQ(readBlock(queue.list()), expected);
    EXPECT_EQ(queue.list().count(), 6u);

    queue.list().clear();
    EXPECT_EQ(queue.list().count(), 0u);
    EXPECT_EQ(queue.list().first(), nullptr);
    EXPECT_TRUE(readBlock(queue.list()).empty());
}

TEST(EventQueue, AnOutOfOrderBurstMergesAsAStableSort)
{
    // Equal offsets keep their arrival order: the earlier merge's events
    // first, then each burst in queue order.
    EventQueue queue(64, 64);
    std::vector<std::pair<uint32_t, int32_t>> expected;
    // A fixed seed gives the same burst on each run. The bursts hold 300, 337 and 374 events over
    // only 24 offsets, so ties are plentiful, and they outgrow the 64 nodes the pool starts with.
    uint32_t state = 12345;
    int32_t serial = 0;
    for (int burst = 0; burst < 3; ++burst) {
        for (int i = 0; i < 300 + burst * 37; ++i) {
            state = state * 1103515245u + 12345u;
            const uint32_t offset = (state >> 16) % 24;
            queue.queueEvent(eventAt(offset, serial));
            expected.emplace_back(offset, serial++);
        }
        queue.mergePendingEvents();
    }
    // One stable sort over all bursts equals three merges, because expected holds the events in
    // arrival order.
    std::stable_sort(
        expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(readBlock(queue.list()), expected);

    // The back links agree with the forward ones.
    uint32_t walked = 0;
    for (EventNode* node = queue.list().last(); node != nullptr; node = node->prev)
        ++walked;
    EXPECT_EQ(walked, queue.list().count());
}

TEST(EventQueue, MergeScalesOffsetsByTheRatio)
{
    EventQueue queue(4, 4);
    queue.queueEvent(eventAt(101, 1));
    queue.queueEvent(eventAt(1, 2));
    // 101 × 0.5 = 50.5 lands on 50, and 1 × 0.5 on 0.
    queue.mergePendingEvents(0.5);
    const std::vector<std::pair<uint32_t, int32_t>> expected = { { 0, 2 }, { 50, 1 } };
    EXPECT_EQ(readBlock(queue.list()), expected);
}

TEST(EventList, NextEventAtStopsBeforeALaterOffset)
{
    EventQueue queue(4, 4);
    EventList& list = queue.list();
    EventNode* cursor = nullptr;
    MidiEvent out;
    // The odd starting values of port and next show whether a call writes them: next must become
    // -1 even on an empty list, while the event stays untouched.
    out.port = 99;
    int32_t next = 5;
    EXPECT_FALSE(list.nextEventAt(cursor, 0, out, next));
    EXPECT_EQ(next, -1);
    EXPECT_EQ(cursor, nullptr);

    list.addMidiEvent(7, 0x7F4090);
    EXPECT_FALSE(list.nextEventAt(cursor, 0, out, next));
    EXPECT_EQ(next, 7);
    EXPECT_EQ(cursor, nullptr) << "left before the first event";
    EXPECT_EQ(out.port, 99) << "nothing copied";
    ASSERT_TRUE(list.nextEventAt(cursor, 7, out, next));
    EXPECT_EQ(out.message(), 0x7F4090u);
    // The cursor now rests on the delivered event, so the same offset finds nothing after it and
    // the walk ends.
    EXPECT_FALSE(list.nextEventAt(cursor, 7, out, next));
    EXPECT_EQ(next, -1);
    EXPECT_EQ(cursor, nullptr);
}

TEST(EventList, AddedEventsCarryOnlyTheirFields)
{
    EventQueue queue(4, 4);
    EventNode* midi = queue.list().addMidiEvent(12, 0x00407FB0);
    // Added second but with the smaller offset, the tempo event must become the first in the list.
    EventNode* tempo = queue.list().addTempoEvent(4, 140.0f, 7, 8);
    EXPECT_EQ(queue.list().first(), tempo);
    EXPECT_EQ(queue.list().last(), midi);

    EXPECT_EQ(midi->event.size, 40u);
    EXPECT_EQ(midi->event.kind, uint32_t(MidiEvent::kMidiMessage));
    EXPECT_EQ(midi->event.offset, 12u);
    EXPECT_EQ(midi->event.status, 0xB0);
    EXPECT_EQ(midi->event.data1, 0x7F);
    EXPECT_EQ(midi->event.data2, 0x40);
    EXPECT_EQ(midi->event.port, 0);
    EXPECT_EQ(midi->event.timestamp, 0u);

    EXPECT_EQ(tempo->event.kind, uint32_t(MidiEvent::kTempo));
    EXPECT_EQ(tempo->event.tempo(), 140.0f);
    EXPECT_EQ(tempo->event.data1, 7);
    EXPECT_EQ(tempo->event.data2, 8);
}

TEST(EventQueue, QueueMergeReadAndClearAllocateNothingWhileThePoolHasRoom)
{
    // The three rounds use 99 nodes in total, more than the pool's 64, so they stay free of
    // allocations only if clear recycles the nodes.
    EventQueue queue(64, 64);
    std::vector<std::pair<uint32_t, int32_t>> seen;
    // Reserved before counting starts, so that recording the results adds no allocation of its
    // own.
    seen.reserve(3 * 33);
    int64_t allocations = 0;
    for (int round = 0; round < 3; ++round) {
        zt::CountAllocations counter;
        for (int i = 0; i < 32; ++i)
            queue.queueEvent(eventAt(uint32_t(31 - i), i));
        // Offsets arrive in falling order, and the halved round also creates ties: 31 and 30 both
        // become 15.
        queue.mergePendingEvents(round == 1 ? 0.5 : 1.0);
        queue.list().addMidiEvent(3, 0x90);
        EventNode* cursor = nullptr;
        MidiEvent event;
        int32_t next = 0;
        for (int32_t offset = 0; offset != -1; offset = next) {
            while (queue.list().nextEventAt(cursor, uint32_t(offset), event, next))
                seen.emplace_back(event.offset, event.port);
        }
        queue.list().clear();
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(seen.size(), 3u * 33u);
}

TEST(EventQueue, AnEventThatFindsNoMemoryIsDroppedAndCounted)
{
    // One node, and a growth no memory can hold.
    EventQueue queue(1, uint64_t(1) << 62);
    EXPECT_TRUE(queue.queueEvent(eventAt(1, 1)));
    // The only node is still held by the first event, so this one cannot be stored.
    EXPECT_FALSE(queue.queueEvent(eventAt(2, 2)));
    EXPECT_EQ(queue.droppedEventCount(), 1u);
    queue.mergePendingEvents();
    EXPECT_EQ(queue.list().count(), 1u);
    queue.list().clear();
    EXPECT_TRUE(queue.queueEvent(eventAt(3, 3))) << "the node came back to the pool";
}

TEST(EventQueue, FourProducersAgainstAMergingReaderLoseAndDoubleNothing)
{
    constexpr int kProducers = 4;
    constexpr uint32_t kEach = 100000;
    EventQueue queue(1000, 1000);
    std::atomic<int> running { kProducers };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // The producer number is captured by value because the loop changes p while the threads
        // run.
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kEach; ++i) {
                MidiEvent e = eventAt(i % 1024, p);
                // Port and extra together name each event uniquely and index its counter in seen.
                e.extra = i;
                ASSERT_TRUE(queue.queueEvent(e));
            }
            running.fetch_sub(1);
        });
    }

    std::vector<std::vector<uint8_t>> seen(kProducers, std::vector<uint8_t>(kEach, 0));
    uint64_t total = 0;
    bool orderKept = true;
    // Only the main thread merges, reads and clears, so seen, total and orderKept need no lock;
    // the producers touch just queueEvent and running. Order is checked within one drain, since
    // each merge starts a new block and the offsets wrap at 1024.
    auto drain = [&] {
        queue.mergePendingEvents();
        EventNode* cursor = nullptr;
        MidiEvent event;
        int32_t next = 0;
        uint32_t last = 0;
        for (int32_t offset = 0; offset != -1; offset = next) {
            while (queue.list().nextEventAt(cursor, uint32_t(offset), event, next)) {
                orderKept = orderKept && event.offset >= last;
                last = event.offset;
                ++seen[event.port][event.extra];
                ++total;
            }
        }
        queue.list().clear();
    };
    while (running.load() > 0)
        drain();
    for (std::thread& t : producers)
        t.join();
    // Events queued after the last merge in the loop are still pending; once the threads are
    // joined, this drain collects them.
    drain();

    EXPECT_TRUE(orderKept);
    EXPECT_EQ(total, uint64_t(kProducers) * kEach);
    for (int p = 0; p < kProducers; ++p) {
        uint32_t wrong = 0;
        // A count of 0 is a lost event and 2 a doubled one; total alone would miss one of each
        // cancelling out.
        for (uint32_t i = 0; i < kEach; ++i)
            wrong += seen[p][i] != 1;
        EXPECT_EQ(wrong, 0u) << "producer " << p;
    }
    EXPECT_EQ(queue.droppedEventCount(), 0u);
}

} // namespace
