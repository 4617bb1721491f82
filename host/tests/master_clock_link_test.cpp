// The network clock: its command queue (order, the 128-record pool and what
// happens when it is exhausted), the host-time filter, a start that waits
// for its beat and the MIDI it sends, all on a scripted timeline; and the
// host's standard clocks, whose Link timeline stays disabled.

#include "host/master_clock_link.h"

#include "host/clock_command_queue.h"
#include "host/host_clocks.h"
#include "host/link_timeline.h"
#include "host/master_clock_midi.h"

#include "testsupport/allocation_counter.h"
#include "varave/abcore/event_queue.h"
#include "varave/gp/block_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using QV::AB::BeatTickTime;
using QV::AB::ClockCommand;
using QV::AB::ClockCommandQueue;
using QV::AB::EventList;
using QV::AB::EventNode;
using QV::AB::MasterClockLink;
using QV::AB::NetworkTimeline;

// A timeline without peers (unless told), at a constant tempo between
// changes, on a host clock the test moves.
class ScriptedTimeline final : public NetworkTimeline {
public:
    void capture() noexcept override { ++captures; }
    void commit() noexcept override { ++commits; }
    double tempo() const noexcept override { return bpm; }
    void setTempo(double next, int64_t at) noexcept override
    {
        originBeat = beatAtTime(at, 4.0);
        originTime = at;
        bpm = std::clamp(next, 20.0, 999.0);
    }
    double beatAtTime(int64_t micros, double) const noexcept override
    {
        return originBeat + double(micros - originTime) * bpm / 60e6;
    }
    void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept override
    {
        if (peerCount == 0) {
            originBeat = beat;
            originTime = micros;
            return;
        }
        // With peers the beat keeps the session's phase: it comes at the
        // next time the bar's phase matches.
        const double now = beatAtTime(micros, quantum);
        const double phase = std::fmod(now, quantum);
        const double wait = phase == 0.0 ? 0.0 : quantum - phase;
        originBeat = beat;
        originTime = micros + int64_t(std::llround(wait * 60e6 / bpm));
    }
    std::size_t peers() const noexcept override { return peerCount; }
    int64_t hostMicros() const noexcept override { return now; }
    void enable(bool) override { }

    double bpm = 120.0;
    double originBeat = 0.0;
    int64_t originTime = 0;
    int64_t now = 1'000'000;
    std::size_t peerCount = 0;
    int captures = 0;
    int commits = 0;
};

class LinkClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto line = std::make_unique<ScriptedTimeline>();
        timeline = line.get();
        clock = std::make_unique<MasterClockLink>(nullptr, 120.0f, std::move(line));
    }
    // One block of 441 frames (10 ms at the clock's 44.1 kHz), the host
    // clock moving with it.
    void block(int64_t jitter = 0)
    {
        timeline->now = hostTime + jitter;
        clock->processBlock(input, output, engine, 0, 441, 0);
        hostTime += 10'000;
    }
    std::vector<uint8_t> sent() const
    {
        std::vector<uint8_t> statuses;
        for (const EventNode* node = output.first(); node != nullptr; node = node->next)
            statuses.push_back(node->event.status);
        return statuses;
    }

    QV::GP::Atomic::RegularAllocator pool { sizeof(EventNode), 4096, 0, 0 };
    EventList input { pool };
    EventList output { pool };
    EventList engine { pool };
    ScriptedTimeline* timeline = nullptr;
    std::unique_ptr<MasterClockLink> clock;
    int64_t hostTime = 1'000'000;
};

TEST(ClockCommandQueue, RunsCommandsInOrderAndDropsWhatThePoolCannotHold)
{
    ClockCommandQueue queue;
    std::vector<ClockCommand*> taken;
    for (uint32_t i = 0; i < ClockCommandQueue::kRecords; ++i) {
        ClockCommand* c = queue.acquire();
        ASSERT_NE(c, nullptr) << i;
        c->hasTempo = true;
        c->tempo = float(i);
        taken.push_back(c);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(taken[0]) % 64, 0u) << "one block on a 64-byte boundary";
    EXPECT_EQ(queue.acquire(), nullptr);
    EXPECT_EQ(queue.droppedCount(), 1u);
    for (ClockCommand* c : taken)
        queue.push(c);
    int drained = 0;
    {
        zt::CountAllocations counter;
        queue.drain([&](const ClockCommand& c) { drained += c.hasTempo ? 1 : 0; });
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(drained, int(ClockCommandQueue::kRecords));
    std::vector<float> order;
    order.reserve(ClockCommandQueue::kRecords);
    // Every record is free again, and comes back cleared.
    for (uint32_t i = 0; i < ClockCommandQueue::kRecords; ++i) {
        ClockCommand* c = queue.acquire();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->hasTempo);
        c->hasTempo = true;
        c->tempo = float(i);
        queue.push(c);
    }
    queue.drain([&](const ClockCommand& c) { order.push_back(c.tempo); });
    ASSERT_EQ(order.size(), ClockCommandQueue::kRecords);
    for (uint32_t i = 0; i < ClockCommandQueue::kRecords; ++i)
        ASSERT_EQ(order[i], float(i)) << "in the order they were made";
}

TEST_F(LinkClockTest, RequestsBeyondThePoolAreDroppedAndCounted)
{
    for (int i = 0; i < 130; ++i)
        clock->setTempo(100.0f + float(i));
    EXPECT_EQ(clock->droppedRequests(), 2u);
    block();
    EXPECT_EQ(clock->tempo, 227.0f) << "the last request the pool held";
    clock->setTempo(90.0f);
    EXPECT_EQ(clock->droppedRequests(), 2u);
    block();
    EXPECT_EQ(clock->tempo, 90.0f);
    // The timeline's own range holds.
    clock->setTempo(5000.0f);
    block();
    EXPECT_EQ(clock->tempo, 999.0f);
}

TEST_F(LinkClockTest, TheHostTimeFilterSmoothsJitterAndIsClearedOnALatencyChange)
{
    const int jitters[] = { 700, -400, 900, -800, 300, -600 };
    for (int i = 0; i < 600; ++i)
        block(jitters[i % 6]);
    // The filtered host time of the last block lies on the steady line
    // through the blocks, far closer than the jitter.
    EXPECT_NEAR(double(clock->lastFilteredHostTime()), double(hostTime - 10'000), 150.0);

    // A latency change clears it: the next block takes the clock as it is.
    clock->storeOutputLatency(5000);
    clock->clearHostTimeFilter();
    block(3000);
    EXPECT_EQ(clock->lastFilteredHostTime(), hostTime - 10'000 + 3000);
}

TEST_F(LinkClockTest, AStartWaitsForItsBeatAndTheMasterSendsFromTheTimeline)
{
    clock->setSyncMode(2);
    clock->setSyncMode(1);
    EXPECT_EQ(clock->mode, 0u) << "no slave mode";
    clock->setSyncMode(2);

    // Without peers a start takes effect at once, on the next sixteenth.
    clock->play();
    block();
    EXPECT_TRUE(clock->playing);
    EXPECT_FALSE(clock->startPending());
    std::vector<uint8_t> first = sent();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], 0xF2);
    EXPECT_EQ(first[1], 0xFA) << "from 0";
    // 10 ms at 120 bpm is 0.02 beats: the block carries one clock at most.
    output.clear();
    int clocks = 0;
    for (int i = 0; i < 100; ++i) { // one second: two beats, 48 clocks
        block();
        for (uint8_t s : sent())
            clocks += s == 0xF8;
        output.clear();
    }
    EXPECT_NEAR(clocks, 48, 1);
    EXPECT_NEAR(clock->position.beatsReal, 2.0, 0.05);

    // Stop: 0xFC goes out; with peers a start waits for the next bar.
    clock->stop(false);
    block();
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent()[0], 0xFC);
    output.clear();
    timeline->peerCount = 1;
    clock->play();
    block();
    EXPECT_TRUE(clock->startPending());
    EXPECT_EQ(clock->pendingStartBeat(), 4.0) << "the next bar of 4/4";
    int blocks = 1;
    while (clock->startPending() && blocks < 400) {
        block();
        ++blocks;
    }
    EXPECT_TRUE(clock->playing);
    EXPECT_GT(blocks, 1);
    bool started = false;
    for (uint8_t s : sent())
        started = started || s == 0xFA;
    EXPECT_TRUE(started) << "with peers a start is a start";
}

TEST_F(LinkClockTest, BlocksAllocateNothing)
{
    clock->setSyncMode(2);
    clock->play();
    block();
    zt::CountAllocations counter;
    for (int i = 0; i < 50; ++i) {
        clock->setTempo(121.0f + float(i));
        clock->setPosition(BeatTickTime(i, 0));
        block(i % 3 * 100);
        output.clear();
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(StandardClocks, TheHostMakesBothWithTheNetworkClockDisabled)
{
    QV::AB::InterfaceQSA host(0, 2, QV::AB::makeStandardClocks);
    const QV::AB::HostClocks& clocks = host.hostClocks();
    EXPECT_EQ(host.currentClock(), clocks.midi.get());
    ASSERT_NE(dynamic_cast<QV::AB::MasterClockMidi*>(clocks.midi.get()), nullptr);
    auto* network = dynamic_cast<MasterClockLink*>(clocks.network.get());
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(clocks.networkLatency, network);
    EXPECT_EQ(network->timeline().peers(), 0u);
    EXPECT_EQ(network->tempo, 120.0f);
}

} // namespace
