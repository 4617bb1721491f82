// The effect base's output stage (gain and dry-level glides, the dry path),
// its control-rate countdown, and its per-thread bus and side-chain
// buffers: binding, the resize while the render runs, side-chain feeds.
#include "effect_test_rig.h"

#include "engine/base/sync_job_executor.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace fxtest;

// Renders wet = `wet` × input into the scratch channels, storing the dry
// signal first when it stands in a send-capable position, and records the
// stream positions of its control updates.
class StageStub final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    bool isSendCapable() const noexcept override { return sendCapable; }

    void process(BRenderContext& context, bool replace) noexcept override
    {
        // The dry signal must be stored before writeOutput runs: the output may share its storage
        // with the input, as it does after bindToBusBuffer, and would overwrite it.
        if (sendCapable)
            storeDry(context, frameCount, replace, false);
        // The first callback marks a control update at an offset within the block, and the second
        // renders n frames from an offset.
        runAtControlRate(
            frameCount,
            [&](int32_t offset) noexcept {
                // Positions past the array are dropped, but the count goes on, so a test still
                // sees surplus updates. An update at offset 12 of a block that starts at stream
                // frame 20 is recorded as 32.
                if (updateCount < int32_t(std::size(updates)))
                    updates[updateCount] = streamFrames + offset;
                ++updateCount;
            },
            [&](int32_t offset, int32_t n) noexcept {
                // A channel without an input renders silence, so unbound channels need no special
                // handling by the tests.
                for (int32_t c = 0; c < outputChannelCount; ++c)
                    for (int32_t i = offset; i < offset + n; ++i)
                        context.scratch[c][i] = inputs[c] ? wet * inputs[c][i] : 0.0f;
            });
        // Advanced only after the callbacks have run, since they add their offsets to the stream
        // position at the block's start.
        streamFrames += frameCount;
        writeOutput(context, frameCount, replace, false);
    }

    bool sendCapable = false;
    float wet = 1.0f;
    int64_t streamFrames = 0;
    int64_t updates[64] = {};
    int32_t updateCount = 0;
};

using OutputStage = Effects;

TEST_F(OutputStage, GainsWithinATenthOfAPercentApplyTheTargetAndStay)
{
    // The threshold is relative to the current gain: 1 to 1.0005 is a change of 0.05 percent and
    // is applied at once, while 1 to 1.0012 is 0.12 percent and glides. From a gain of 0 even 1e-5
    // glides, and so does a NaN target.
    struct Case {
        float now, target;
        bool ramps;
    } cases[] = {
        { 1.0f, 1.0005f, false },
        { 1.0f, 0.9992f, false },
        { 0.0f, 0.0f, false },
        { 1.0f, 1.0012f, true },
        { 1.0f, 0.998f, true },
        { 0.0f, 1e-5f, true },
        { 0.5f, NAN, true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.now << " -> " << k.target);
        Rig rig;
        StageStub e;
        e.outputGain = k.target;
        e.outputGainNow = k.now;
        Signal s = constant(2, 64, 0.5f);
        runInPlace(e, rig, s, 64);
        // Without a ramp the samples already carry the target, for example 0.5 * 1.0005, while
        // outputGainNow keeps its old value.
        if (!k.ramps) {
            EXPECT_EQ(e.outputGainNow, k.now) << "the applied value does not move";
            for (float v : s[1])
                EXPECT_EQ(v, 0.5f * k.target);
        } else {
            EXPECT_NE(s[0][0], s[0][63]);
            EXPECT_EQ(s[0][0], 0.5f * k.now) << "the first sample takes the value applied";
        }
    }
}

TEST_F(OutputStage, AStepFromOneToZeroCrossesOneHalfAtThe125thSampleOnAllChannels)
{
    Rig rig;
    StageStub e;
    e.outputGain = 0.0f;
    Signal s = constant(16, 300, 1.0f);
    runInPlace(e, rig, s, 300);
    // Each sample keeps 179/180 of the gain before it. After 124 steps that leaves about 0.5012
    // and after 125 about 0.4984, so the crossing falls between these two samples.
    EXPECT_GT(s[0][124], 0.5f);
    EXPECT_LT(s[0][125], 0.5f);
    EXPECT_NEAR(s[0][125], std::pow(179.0 / 180.0, 125), 1e-5);
    // All channels must start from the same gain. If the glide ran on from channel to channel,
    // channel 1 would begin near 0.19, where channel 0 ended.
    for (int32_t c = 1; c < 16; ++c)
        EXPECT_EQ(s[size_t(c)], s[0]) << "channel " << c << " ramps alike";
    // 300 samples make 300 steps, so the stored gain is one step beyond the last sample, ready for
    // the next block.
    EXPECT_NEAR(e.outputGainNow, std::pow(179.0 / 180.0, 300), 1e-6) << "the value after the last sample";
}

TEST_F(OutputStage, TheDryPathRunsFromTheFloorUpAndAddsDryTimesLevelToWetTimesGain)
{
    // The floor is 2^-16, about 1.526e-5, and 1.5e-5 lies just below it. One of the two levels at
    // or above the floor is enough to store the dry signal, unless the dry path is disabled.
    struct Case {
        const char* what;
        float dry, dryNow;
        uint8_t disabled;
        bool stored;
    } cases[] = {
        { "both dry levels below 2^-16", 1.5e-5f, 1.5e-5f, 0, false },
        { "the target at the floor", 1.0f / 65536.0f, 0.0f, 0, true },
        { "the current level above it", 0.0f, 0.25f, 0, true },
        { "a send position's instance", 0.3f, 0.3f, 1, false },
        { "a send-capable stub", 0.3f, 0.3f, 0, true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The rig renders as thread 2, so the dry signal goes through that thread's bus buffer,
        // which is sized below.
        Rig rig(2);
        StageStub e;
        e.sendCapable = true;
        e.wet = 0.5f;
        e.outputGain = e.outputGainNow = 0.8f;
        e.dryLevel = k.dry;
        e.dryLevelNow = k.dryNow;
        e.dryDisabled = k.disabled;
        // The flag starts at 1 in the case below the floor, where 0 is expected, so a skipped
        // store has to clear it.
        e.dryStored = k.disabled ? 0 : 1;
        e.busBuffers.at(2)->setSize(1024, 2);
        std::fill_n(e.busBuffers.at(2)->data, 2048, 7.0f); // what a skipped store would leave
        Signal s = constant(2, 256, 1.0f);
        runInPlace(e, rig, s, 256);
        EXPECT_EQ(e.dryStored, k.stored ? 1 : 0);
        // The input is 1, so the wet part is 1 * 0.5 * 0.8 = 0.4, and any dry part mixed in would
        // move the samples off that value.
        if (!k.stored) {
            for (float v : s[1])
                ASSERT_EQ(v, 0.4f) << "wet × gain only, nothing added";
        }
        // Equal levels mean no glide, so every sample is 0.4 + 0.3 * 1. Had the 7.0 filler been
        // mixed in, the result would be 0.4 + 2.1 = 2.5.
        if (k.stored && k.dry == k.dryNow) {
            for (float v : s[1])
                ASSERT_FLOAT_EQ(v, 0.4f + 0.3f) << "wet × gain + dry × dry level";
        } else if (k.stored) {
            // The first sample uses the level in force before the block: 0.4 + 0 in the second
            // case and 0.4 + 0.25 in the third.
            EXPECT_FLOAT_EQ(s[0][0], 0.4f + k.dryNow);
            EXPECT_NE(s[0][255], s[0][0]) << "the dry level glides";
        }
    }
}

TEST_F(OutputStage, ControlUpdatesFallEvery32FramesOfTheStreamWhateverTheBlocks)
{
    Rig rig;
    StageStub e;
    // A leftover countdown that reset must discard, as the first update is expected at frame 0.
    e.controlCountdown = 5;
    e.reset();
    Signal s = constant(2, 20 * 13 + 1, 0.25f);
    const int32_t blocks[] = { 20, 13, 1 };
    runInPlace(e, rig, s, blocks);
    // Rounds up, because an update opens each started stretch of 32 frames: 261 frames give 292 /
    // 32 = 9 updates, the last at frame 256.
    const int32_t expected = (int32_t(s[0].size()) + 31) / 32;
    ASSERT_EQ(e.updateCount, expected);
    for (int32_t k = 0; k < expected; ++k)
        EXPECT_EQ(e.updates[k], 32 * k) << "update " << k << " falls before frame " << 32 * k;
}

TEST_F(OutputStage, TheOutputStageAllocatesNothing)
{
    Rig rig;
    StageStub e;
    e.sendCapable = true;
    e.dryLevel = 0.5f;
    e.outputGain = 0.1f;
    // The bus buffer gets its storage before counting begins, so that storing the dry signal finds
    // it ready.
    e.busBuffers.at(0)->setSize(1024, 2);
    Signal s = constant(2, 1024, 0.5f);
    const int32_t blocks[] = { 512, 100, 412 };
    // Counting starts here, after the signal and the buffers are set up, so only the render is
    // measured.
    zt::CountAllocations allocations;
    runInPlace(e, rig, s, blocks);
    EXPECT_EQ(allocations.count(), 0);
}

// ---------------------------------------------------------------------------
// Per-thread buffers.

TEST_F(OutputStage, BindingToTheBusBufferSizesItAndPointsTheStageAtThreadZero)
{
    StageStub e;
    // Every thread's buffer gets sized, but the stage's channel pointers must refer to thread 0's
    // buffer.
    for (int32_t t = kThreads - 1; t >= 0; --t)
        e.bindToBusBuffer(t, 3);
    for (int32_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(e.busBuffers.at(t)->frames, 1024);
        EXPECT_EQ(e.busBuffers.at(t)->channels, 3);
        EXPECT_NE(e.busBuffers.at(t)->data, nullptr);
    }
    // Input and output share the bus channel, so the bound stage works in place. Channels beyond
    // the bound count stay null.
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(e.inputs[c], e.busBuffers.at(0)->channel(c));
        EXPECT_EQ(e.outputs[c], e.inputs[c]);
    }
    EXPECT_EQ(e.inputs[3], nullptr);
    // The index is one past the last thread. The call must change nothing, so thread 0 keeps its 3
    // channels.
    e.bindToBusBuffer(kThreads, 2); // no such thread
    EXPECT_EQ(e.busBuffers.at(0)->channels, 3);
}

TEST_F(OutputStage, AResizeSwapsNewStorageInAndGivesTheOldBack)
{
    StageStub e;
    for (int32_t t = 0; t < kThreads; ++t)
        e.bindToBusBuffer(t, 2);
    for (int32_t t = 0; t < kThreads; ++t)
        e.sideChainBuffers.at(t)->setSize(256, 2);
    // Two channels and 256 side-chain frames are what the buffers already have, so the resize
    // reports that it did nothing.
    e.setChannelCount(2);
    EXPECT_FALSE(e.resizeThreadBuffers(nullptr, 256)) << "nothing to change";

    // The baseline is taken at 2 channels and 256 frames. The test returns to these sizes at the
    // end, so the byte counts match only if the storage replaced on the way was released.
    const std::uint64_t before = objectPoolBytes();
    // Kept only to compare addresses; the resize releases this storage, so it must not be read
    // afterwards.
    float* const oldFirst = e.busBuffers.at(0)->data;
    e.setChannelCount(4);
    ASSERT_TRUE(e.resizeThreadBuffers(nullptr, 512));
    EXPECT_NE(e.busBuffers.at(0)->data, oldFirst);
    // The bus buffers follow the effect's channel count and keep 1024 frames, while the side-chain
    // buffers take the new frame count and keep their 2 channels.
    for (int32_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(e.busBuffers.at(t)->channels, 4);
        EXPECT_EQ(e.busBuffers.at(t)->frames, 1024);
        EXPECT_EQ(e.sideChainBuffers.at(t)->frames, 512);
        EXPECT_EQ(e.sideChainBuffers.at(t)->channels, 2);
    }
    EXPECT_EQ(e.inputs[1], e.busBuffers.at(0)->channel(1)) << "re-pointed at the new storage";
    EXPECT_EQ(e.outputs[0], e.busBuffers.at(0)->channel(0));
    // The flag must be back at 0 after a resize, since side-chain feeds are dropped while it is
    // set.
    EXPECT_EQ(e.buffersBusy, 0);
    e.setChannelCount(2);
    ASSERT_TRUE(e.resizeThreadBuffers(nullptr, 256));
    EXPECT_EQ(objectPoolBytes(), before) << "every replaced block went back";
}

// A pool whose every block lies on a page of its own, which goes back to
// the system heap as soon as the block is freed: AddressSanitizer then sees
// any use of freed buffer storage (the global pool would keep it mapped).
class PagePerBlockPool final : public BPoolMem {
public:
    PagePerBlockPool()
    {
        setPageSize(64);
        anchor_ = alloc(16); // so that no freed block's page is the last one
    }
    // Freed in the destructor body, where the mutex and the lock overrides of this class still
    // exist.
    ~PagePerBlockPool() override { free(anchor_); }
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::mutex mutex_;
    void* anchor_ = nullptr;
};

// The resize while a stand-in audio thread renders the effect through its
// bus buffer: process calls, then the queued engine jobs, as the engine's
// process entry runs them. The old storage is freed only after the job
// swapped the new one in (AddressSanitizer reports any use after that).
TEST_F(OutputStage, AResizeWhileTheRenderRunsNeverLeavesTheStageOnFreedStorage)
{
    struct Host final : SyncJobHost {
        bool hostProcessingStopped() const noexcept override { return false; }
    } host;
    SyncJobExecutor jobs(host);
    // Declared before the effect, so it is destroyed after it and the effect's buffers can still
    // return their blocks.
    PagePerBlockPool pool;
    StageStub e;
    e.sendCapable = true;
    e.dryLevel = e.dryLevelNow = 0.5f;
    for (int32_t t = 0; t < kThreads; ++t) {
        // The pool is set before the buffer is first sized, so that its very first storage already
        // comes from this pool.
        e.busBuffers.at(t)->setPool(&pool);
        e.sideChainBuffers.at(t)->setPool(&pool);
        e.bindToBusBuffer(t, 2);
        e.sideChainBuffers.at(t)->setSize(128, 1);
    }
    e.setChannelCount(2);
    e.setFrameCount(256);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> blocks { 0 };
    // The audio thread only counts mismatches; the test checks the total after joining it.
    std::atomic<int32_t> misplaced { 0 };
    std::thread audio([&] {
        Rig rig;
        while (!stop.load()) {
            jobs.beginProcess();
            const BMultiChannelProcessBuffer& bus = *e.busBuffers.at(0);
            // At the start of a block every bound input must point into the current bus storage. A
            // resize that swapped the storage without moving the pointers would be counted here.
            for (int32_t c = 0; c < e.inputChannelCount; ++c)
                if (e.inputs[c] && e.inputs[c] != bus.channel(c))
                    misplaced.fetch_add(1);
            e.process(rig.context, true);
            // 128 frames is the smaller of the two side-chain sizes used below, so the request
            // fits whichever size is in place.
            e.collectSideChain(128, BEffectBase::SideChainTarget::inputs);
            blocks.fetch_add(1);
            // Queued jobs run here, between two blocks, so storage is never swapped in the middle
            // of a process call.
            jobs.runQueued();
        }
    });
    // Waits for the first finished block, so that the resizes really overlap with a running
    // render.
    while (blocks.load() == 0)
        std::this_thread::yield();
    // Even rounds set 4 channels and 512 frames, odd rounds 2 and 128. Both values change every
    // round, so each resize must report true, and the last round, 199, leaves 2 and 128.
    for (int32_t round = 0; round < 200; ++round) {
        const int32_t channels = round % 2 ? 2 : 4;
        // The channel count changes through the executor because the audio thread reads it while
        // rendering.
        jobs.runSync([&e, channels]() noexcept { e.setChannelCount(channels); });
        EXPECT_TRUE(e.resizeThreadBuffers(&jobs, round % 2 ? 128 : 512));
    }
    // Set only after the last resize, since the audio thread has to keep running the queued jobs
    // until then.
    stop = true;
    audio.join();
    EXPECT_EQ(misplaced.load(), 0);
    EXPECT_EQ(e.busBuffers.at(0)->channels, 2);
    EXPECT_EQ(e.sideChainBuffers.at(kThreads - 1)->frames, 128);
}

TEST_F(OutputStage, SideChainFeedsOfEveryThreadAreCollectedIntoTheInputsOrTheBusBuffer)
{
    StageStub e;
    for (int32_t t = 0; t < kThreads; ++t) {
        e.bindToBusBuffer(t, 2);
        e.sideChainBuffers.at(t)->setSize(512, 2);
    }
    Rig zero(0), two(2);
    // The channels lie one after the other, 512 samples each. The values 1 and 2 for thread 0 and
    // 10 and 20 for thread 2 make each sum show which feeds went into it.
    for (int32_t i = 0; i < 512; ++i) {
        zero.sideChain[size_t(i)] = 1.0f;
        zero.sideChain[512 + size_t(i)] = 2.0f;
        two.sideChain[size_t(i)] = 10.0f;
        two.sideChain[512 + size_t(i)] = 20.0f;
    }
    e.feedSideChain(zero.context, 64);
    e.feedSideChain(two.context, 64);
    e.feedSideChain(two.context, 32); // a later feed of the same block adds
    // The inputs start at -1, so the sums below also prove that collecting overwrites them and
    // does not add.
    std::vector<float> left(64, -1.0f), right(64, -1.0f);
    e.setInput(left.data(), 0);
    e.setInput(right.data(), 1);
    e.collectSideChain(64, BEffectBase::SideChainTarget::inputs);
    // Frame 0 received all three feeds, 1 + 10 + 10 = 21. Frame 40 lies beyond the 32 frames of
    // the last feed and has 1 + 10 = 11, and on the right frame 63 has 2 + 20 = 22.
    EXPECT_EQ(left[0], 21.0f);
    EXPECT_EQ(left[40], 11.0f);
    EXPECT_EQ(right[63], 22.0f);
    EXPECT_EQ(e.sideChainBuffers.at(0)->framesWritten, 0) << "collected";
    EXPECT_FALSE(e.isSounding());

    // The next block's first feed overwrites; frames nobody fed are silent.
    e.feedSideChain(zero.context, 16);
    // Only 16 of the 64 frames were fed, so frame 15 holds the new value and frame 16 is zero.
    // Leftovers of the previous block would show up in both.
    e.collectSideChain(64, BEffectBase::SideChainTarget::busBuffer);
    const BMultiChannelProcessBuffer& bus = *e.busBuffers.at(0);
    EXPECT_EQ(bus.framesWritten, 64);
    EXPECT_EQ(bus.channel(0)[15], 1.0f);
    EXPECT_EQ(bus.channel(1)[15], 2.0f);
    EXPECT_EQ(bus.channel(1)[16], 0.0f);

    // Nothing while the buffers are being resized.
    e.buffersBusy = 1;
    e.feedSideChain(two.context, 16);
    EXPECT_EQ(e.sideChainBuffers.at(2)->framesWritten, 0);
    e.buffersBusy = 0;
    zt::CountAllocations allocations;
    e.feedSideChain(two.context, 16);
    e.collectSideChain(16, BEffectBase::SideChainTarget::inputs);
    EXPECT_EQ(allocations.count(), 0);
    // Only the last feed counts. The dropped one would have made this 20, and 21 would mean that
    // the input had not been rewritten.
    EXPECT_EQ(left[0], 10.0f);
}

} // namespace
