// A bus's latency delay: over a run of blocks its output is its input moved
// later by the ring's length less 1,024 frames, whatever the block length;
// blocks without frames, rings without length and suspended rings leave the
// output alone; a read longer than the ring never reaches past it.
#include "engine/model/insert_bus.h"

#include "engine/model/engine.h"
#include "engine/model/engine_support.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace enginetest;

class LatencyDelayTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        engine = std::make_unique<BEngine>();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        program->setChannelCount(2);
    }
    void TearDown() override
    {
        engine.reset();
        PoolsTest::TearDown();
    }

    // The insert chain waits for the send effects' latency.
    BInsertBus& busWaitingFor(int32_t latency)
    {
        program->sendLatency = latency;
        program->insertBus.updateLatencyDelay();
        return program->insertBus;
    }

    // Puts `n` frames of `left` (right: its negation) into the bus's output
    // as this block's mix and runs the delay step.
    static void runBlock(BInsertBus& bus, const float* left, int32_t n)
    {
        BMultiChannelProcessBuffer& out = *bus.buffers.element(0);
        for (int32_t i = 0; i < n; ++i) {
            out.channel(0)[i] = left[i];
            out.channel(1)[i] = -left[i];
        }
        out.framesWritten = n;
        bus.delayForLatency(n);
    }

    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
};

// Input sample k of the whole stream: never 0, so a zero is always a
// delayed-in silence.
float streamValue(int64_t k) { return 1.0f + float(k % 9973); }

TEST_F(LatencyDelayTest, OutputIsTheInputStreamMovedByTheRingLengthLessABlock)
{
    struct Row {
        int32_t missingLatency;
        int32_t ringFrames;
        int32_t blockFrames;
    };
    // A missing latency of 1 frame gives a 1,028-frame ring, a delay of 4.
    const Row rows[] = {{1, 1028, 512}, {1, 1028, 1024}, {600, 1624, 512}, {600, 1624, 37}, {600, 1624, 1024}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "latency " << row.missingLatency << ", blocks of " << row.blockFrames);
        BInsertBus& bus = busWaitingFor(row.missingLatency);
        ASSERT_EQ(bus.delayBuffer.frames, row.ringFrames);
        ASSERT_EQ(bus.delayBuffer.channels, 2);
        const int32_t delay = row.ringFrames - 1024;

        std::vector<float> input(1024);
        int64_t at = 0;
        for (int32_t block = 0; block < 7; ++block) {
            for (int32_t i = 0; i < row.blockFrames; ++i)
                input[i] = streamValue(at + i);
            runBlock(bus, input.data(), row.blockFrames);
            const BMultiChannelProcessBuffer& out = *bus.buffers.element(0);
            for (int32_t i = 0; i < row.blockFrames; ++i) {
                const int64_t source = at + i - delay;
                const float want = source < 0 ? 0.0f : streamValue(source);
                ASSERT_EQ(out.channel(0)[i], want) << "block " << block << " frame " << i;
                ASSERT_EQ(out.channel(1)[i], -want) << "block " << block << " frame " << i;
            }
            at += row.blockFrames;
        }
        // The next row starts from a fresh ring.
        program->sendLatency = 0;
        program->insertBus.updateLatencyDelay();
    }
}

TEST_F(LatencyDelayTest, DelayOfFourAndSixHundredAtTheirFirstBlocks)
{
    std::vector<float> previous(512), current(512);
    for (int32_t i = 0; i < 512; ++i) {
        previous[i] = float(i + 1);
        current[i] = float(1001 + i);
    }

    BInsertBus& four = busWaitingFor(1);
    runBlock(four, previous.data(), 512);
    runBlock(four, current.data(), 512);
    const float* out = four.buffers.element(0)->channel(0);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], previous[508 + i]) << "frame " << i << " is the previous block's tail";
    for (int32_t i = 4; i < 512; ++i)
        ASSERT_EQ(out[i], current[i - 4]) << "frame " << i;

    program->sendLatency = 0;
    program->insertBus.updateLatencyDelay();
    BInsertBus& long600 = busWaitingFor(600);
    runBlock(long600, previous.data(), 512);
    for (int32_t i = 0; i < 512; ++i)
        ASSERT_EQ(long600.buffers.element(0)->channel(0)[i], 0.0f) << "the first block is silent, frame " << i;
    runBlock(long600, current.data(), 512);
    out = long600.buffers.element(0)->channel(0);
    EXPECT_EQ(out[87], 0.0f);
    EXPECT_EQ(out[88], previous[0]) << "input frame 0 comes out as frame 88 of block 2";
    EXPECT_EQ(out[511], previous[423]);
}

TEST_F(LatencyDelayTest, BlocksWithoutFramesAndIdleRingsLeaveTheOutputAlone)
{
    BInsertBus& bus = busWaitingFor(1);
    std::vector<float> a(512), b(512);
    for (int32_t i = 0; i < 512; ++i) {
        a[i] = float(i + 1);
        b[i] = float(2000 + i);
    }
    runBlock(bus, a.data(), 512);
    const int32_t readAt = bus.delayBuffer.readPosition;

    // No frames this block: untouched output, the ring does not move.
    BMultiChannelProcessBuffer& out = *bus.buffers.element(0);
    out.channel(0)[0] = 7.0f;
    out.framesWritten = 0;
    bus.delayForLatency(512);
    EXPECT_EQ(out.channel(0)[0], 7.0f);
    EXPECT_EQ(bus.delayBuffer.readPosition, readAt);

    // Suspended while resized: passes unchanged, ring kept.
    bus.delayBuffer.suspended = 1;
    runBlock(bus, b.data(), 512);
    EXPECT_EQ(out.channel(0)[0], b[0]);
    EXPECT_EQ(out.channel(0)[511], b[511]);
    EXPECT_EQ(bus.delayBuffer.readPosition, readAt);
    bus.delayBuffer.suspended = 0;

    // The held tail comes out with the next block that has frames.
    runBlock(bus, b.data(), 512);
    EXPECT_EQ(out.channel(0)[0], a[508]);
    EXPECT_EQ(out.channel(0)[4], b[0]);

    // A bus that needs no delay has a ring without length.
    program->sendLatency = 0;
    program->insertBus.updateLatencyDelay();
    ASSERT_EQ(bus.delayBuffer.frames, 0);
    runBlock(bus, a.data(), 512);
    EXPECT_EQ(out.channel(0)[0], a[0]);
    EXPECT_EQ(out.channel(1)[300], -a[300]);
}

TEST_F(LatencyDelayTest, ReadsLongerThanTheRingStopAtItAndZeroTheRest)
{
    BMultiChannelDelayBuffer ring;
    ring.setSize(8, 1);
    ASSERT_NE(ring.data, nullptr);
    float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float* source[] = {in};
    ring.readPosition = 5; // the write wraps at the ring's end
    ring.write(source, 0, 8, true);
    EXPECT_EQ(ring.framesWritten, 8);

    std::vector<float> out(12, -1.0f);
    float* destination[] = {out.data()};
    ring.read(destination, 12);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], in[i]) << i;
    for (int32_t i = 8; i < 12; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(ring.data[i], 0.0f) << "read frames are cleared";
    EXPECT_EQ(ring.framesWritten, 0);

    // Adding mode sums into what the ring holds; a null source is silence.
    ring.write(source, 2, 3, true);
    ring.write(source, 2, 3, false);
    const float* none[] = {nullptr};
    ring.write(none, 2, 3, false);
    std::vector<float> five(5);
    float* fiveOut[] = {five.data()};
    ring.read(fiveOut, 5);
    EXPECT_EQ(five, (std::vector<float>{0, 0, 2, 4, 6}));
    ring.BMultiChannelProcessBuffer::setFrameCount(0);
}

TEST_F(LatencyDelayTest, TheDelayStepAllocatesNothing)
{
    BInsertBus& bus = busWaitingFor(600);
    std::vector<float> input(1024, 0.25f);
    zt::CountAllocations count;
    for (int32_t block = 0; block < 4; ++block)
        runBlock(bus, input.data(), 1024);
    EXPECT_EQ(count.count(), 0);
}

} // namespace
