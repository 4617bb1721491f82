// Instrument effect chains for one block: a bus that rings out its tail and
// then costs one flag test; the width a Surround Panner binds (held to the
// effect base's 16 channels); the load display of bypassed and idle
// positions; parameter copies under the copy lock; silent send effects; an
// output strip whose effect rings on; the instrument's and the buses'
// meters; and no allocation on any of these paths.
#include "engine/model/spin_counter.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/chain_taps.h"
#include "rack_pass_harness.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <tuple>
#include <vector>

namespace {

using namespace racktest;
using enginetest::PoolsTest;

class EffectChainTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        h = std::make_unique<RackHarness>(1);
        program = &h->addInstrument(0);
        h->renderer->beginBlock(h->facts);
    }
    void TearDown() override
    {
        h.reset();
        PoolsTest::TearDown();
    }
    const BChainRun& run() const { return h->renderer->run(0); }
    BParFX& block(BInsertBus& chain, int32_t position)
    {
        BParFX* b = chain.effectBlocks.resetSlot(position);
        b->type = BParFX::kDistortion;
        return *b;
    }

    std::unique_ptr<RackHarness> h;
    BProgram* program = nullptr;
};

TEST_F(EffectChainTest, BusRingsOutItsTailThenCostsOneFlagTest)
{
    BInsertBus& bus = program->buses[0];
    RackEffect& e = putEffect(bus.effects, 1);
    e.tailBlocks = 2;
    BParFX& parameters = block(bus, 1);
    // After a position that sounds, the later ones hear signal.
    RackEffect& later = putEffect(bus.effects, 4);

    bus.voiceCount = 1;
    RackHarness::feedConstant(bus, 0, 0.5f);
    bus.runBlock(run(), kFrames, nullptr);
    EXPECT_TRUE(e.seenSignal);
    EXPECT_EQ(bus.buffers.element(0)->framesWritten, kFrames);

    // The voices ended: the tail runs while the effect rings, then the bus
    // is skipped and its used position shows no load.
    bus.voiceCount = 0;
    std::vector<int32_t> processed;
    std::vector<bool> ran;
    for (int32_t block = 0; block < 4; ++block) {
        bus.buffers.element(0)->framesWritten = 0;
        ran.push_back(bus.process(run(), kFrames, nullptr));
        processed.push_back(e.processed);
        EXPECT_FALSE(e.seenSignal);
        if (ran.back() && block == 0) {
            EXPECT_TRUE(later.seenSignal);
        }
    }
    EXPECT_EQ(processed, (std::vector<int32_t>{2, 3, 3, 3}));
    EXPECT_EQ(ran, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(parameters.runtimeValues[0], -1.0f);
    EXPECT_EQ(parameters.runtimeValues[1], -1.0f);
}

TEST_F(EffectChainTest, SurroundPannerBindsItsInputCountBeforeItAndTheChainsAfter)
{
    struct Case {
        int32_t pannerInputs;
        int32_t bufferChannels;
        bool pannerBypassed;
        int32_t before;     // inputs of positions 0 .. 2
        int32_t pannerOut;  // -1: not run
        int32_t after;      // inputs of positions 4 .. 7
    };
    const Case cases[] = {
        {4, 4, false, 4, 2, 2},
        // Read from a file: never more than the effect base's 16 channels.
        {40, 16, false, 16, 2, 2},
        // Bypassed, it still sets the width bound to the positions.
        {4, 4, true, 4, -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "panner inputs " << c.pannerInputs << (c.pannerBypassed ? ", bypassed" : ""));
        BInsertBus& bus = program->buses[2];
        bus.setChannelCount(2);
        for (int32_t t = 0; t < bus.buffers.elementCount(); ++t)
            bus.buffers.element(t)->setChannelCount(c.bufferChannels);
        std::vector<RackEffect*> effects;
        for (int32_t p = 0; p < BInsertBus::kEffectPositions; ++p)
            effects.push_back(&putEffect(bus.effects, p, p == 3 ? kPanner : kGain));
        effects[3]->inputChannelCount = c.pannerInputs;
        effects[3]->bypassed = c.pannerBypassed ? 1 : 0;

        RackHarness::feedConstant(bus, 0, 0.25f);
        ASSERT_TRUE(bus.process(run(), kFrames, nullptr));
        for (int32_t p : {0, 1, 2})
            EXPECT_EQ(effects[p]->seenInputs, c.before) << p;
        if (c.pannerOut >= 0) {
            EXPECT_EQ(effects[3]->seenInputs, c.before);
            EXPECT_EQ(effects[3]->seenOutputs, c.pannerOut);
        } else {
            EXPECT_EQ(effects[3]->processed, 0);
        }
        for (int32_t p : {4, 5, 6, 7})
            EXPECT_EQ(effects[p]->seenInputs, c.after) << p;
        for (int32_t p = 0; p < BInsertBus::kEffectPositions; ++p)
            bus.effects.secondary[p] = BSoundObjSlot();
    }
}

TEST_F(EffectChainTest, LoadShowsMinusOneForBypassedOnlyWhileProfilingAndAlwaysWithoutInput)
{
    BInsertBus& bus = program->buses[0];
    putEffect(bus.effects, 0).bypassed = 1;
    putEffect(bus.effects, 1);
    BParFX& bypassed = block(bus, 0);
    BParFX& live = block(bus, 1);
    bus.voiceCount = 1;

    for (const bool profiling : {false, true}) {
        SCOPED_TRACE(profiling ? "profiling" : "not profiling");
        bypassed.runtimeValues[0] = bypassed.runtimeValues[1] = 0.25f;
        h->facts.profileChains = profiling;
        h->renderer->beginBlock(h->facts);
        RackHarness::feedConstant(bus, 0, 0.5f);
        ASSERT_TRUE(bus.process(run(), kFrames, nullptr));
        EXPECT_EQ(bypassed.runtimeValues[0], profiling ? -1.0f : 0.25f);
        if (profiling) {
            EXPECT_GE(live.runtimeValues[0], 0.0f);
        }

        // Nothing came in (and nothing rings): every used position shows -1.
        bus.activeFlag() = 0;
        bypassed.runtimeValues[0] = live.runtimeValues[0] = 0.25f;
        EXPECT_FALSE(bus.process(run(), kFrames, nullptr));
        EXPECT_EQ(bypassed.runtimeValues[0], -1.0f);
        EXPECT_EQ(live.runtimeValues[0], -1.0f);
    }
}

TEST_F(EffectChainTest, ChangeMadeUnderTheCopyLockLandsOneBlockLater)
{
    BInsertBus& bus = program->buses[0];
    RackEffect& current = putEffect(bus.effects, 0);
    BSoundObjSlot& pendingSlot = bus.effects.primary[0];
    pendingSlot.create<RackEffect>();
    pendingSlot.live = true;
    auto& pending = *static_cast<RackEffect*>(pendingSlot.object);
    pending.classId = current.classId;

    // The editor writes the new gain and queues the position while it holds
    // the copy lock; the block runs meanwhile.
    {
        BSpinCounterGuard editor(bus.spinCounter, true);
        pending.gain = 0.5f;
        bus.pending[0] = 0;
        bus.runBlock(run(), kFrames, nullptr);
        EXPECT_EQ(current.gain, 1.0f);
        EXPECT_EQ(current.processed, 0) << "no input and no copy: the chain stays idle";
    }
    // The next block takes the copy, which wakes the chain by itself.
    bus.runBlock(run(), kFrames, nullptr);
    EXPECT_EQ(current.gain, 0.5f);
    EXPECT_EQ(current.processed, 1);
    EXPECT_EQ(bus.pending[0], -1);
}

TEST_F(EffectChainTest, SilentSendWithDeadTailIsNeitherProcessedNorMetered)
{
    RackEffect& send = h->addSend(*program, 2);
    BParFX* parameters = program->sendBlocks.resetSlot(2);
    parameters->type = BParFX::kDistortion;
    parameters->runtimeValues[0] = 0.25f;
    BFXDataCollSendLevels tap;
    tap.useCount = 1;
    tap.address = program->address;
    tap.location1 = -1;
    tap.location2 = -2;
    tap.location3 = 2;
    tap.effectType = 27;
    program->collectorChains[BProgram::kSendTaps].link(tap);

    // With signal: processed and metered.
    send.setActive(true);
    std::fill_n(send.busBuffers.element(0)->channel(0), kFrames, 0.5f);
    send.busBuffers.element(0)->framesWritten = kFrames;
    EXPECT_TRUE(program->processSendEffects(run(), kFrames));
    EXPECT_EQ(send.processed, 1);
    EXPECT_GT(tap.meters[0].levels[tap.meters[0].writeIndex], 0.0f);

    // Input flag off, tail dead: neither.
    send.setActive(false);
    tap.startPeriod();
    EXPECT_FALSE(program->processSendEffects(run(), kFrames));
    EXPECT_EQ(send.processed, 1);
    EXPECT_EQ(tap.meters[0].levels[tap.meters[0].writeIndex], 0.0f);
    EXPECT_EQ(parameters->runtimeValues[0], -1.0f);
    program->collectorChains[BProgram::kSendTaps].unlinkAll();
}

TEST_F(EffectChainTest, RingingStripEffectRunsUntilItsTailEnds)
{
    RackEffect& e = putEffect(h->rack().outputs.strips[1].effectObjects, 0);
    e.tailBlocks = 2;
    float* channels[16] = {};
    ASSERT_EQ(h->rack().stripThreadBuffers(0, 1, channels), 2);
    std::fill_n(channels[0], kFrames, 1.0f);
    h->rack().markOutputStrip(0, 1, kFrames);

    std::vector<int32_t> processed;
    for (int32_t block = 0; block < 5; ++block) {
        h->rack().processOutputStripEffects(run(), 1, kFrames);
        processed.push_back(e.processed);
        h->clearStrips();
    }
    // The written block, two tail blocks, then nothing.
    EXPECT_EQ(processed, (std::vector<int32_t>{1, 2, 3, 3, 3}));
    EXPECT_FALSE(h->rack().stripSignal[1]);
    // A tail block runs on silence.
    EXPECT_EQ(h->strip(1, 0), std::vector<float>(kFrames, 0.0f));
}

TEST_F(EffectChainTest, TheInstrumentAndBusMetersTakeEachBlocksLargestMagnitude)
{
    // The program's output meters and a bus's meters against meters fed the
    // same samples one by one: each block's entry, the held peak it takes
    // from the ring and the ring's position bit for bit, with the largest
    // magnitude at a different frame and sign each block, samples that are
    // not numbers, an infinity, a block of -0 and a block whose insert chain
    // wrote nothing (its meters take silence), on every vector route.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto sample = [&](int32_t block, int32_t c, int32_t i) {
        if (block == 2)
            return -0.0f;
        if (block == 5 && c == 1 && i == 300)
            return -inf;
        if ((i + block) % 7 == 2)
            return nan;
        const int32_t at = (block * 131 + c * 57) % kFrames;
        if (i == at)
            return (block + c) % 2 ? -0.875f + 0.01f * float(block) : 0.625f + 0.01f * float(block);
        return 0.001f * float((i * 13 + c) % 211) * (i % 3 ? 1.0f : -1.0f);
    };
    const bool vectorBefore = vectorPathsEnabled();
    const bool wideBefore = wideVectorPathsEnabled();
    for (const int32_t route : {0, 1, 2}) {
        setVectorPathsEnabled(route > 0);
        setWideVectorPathsEnabled(route > 1 && wideBefore);
        BInsertBus& bus = program->buses[2];
        for (int32_t c = 0; c < 2; ++c) {
            program->outputMeters[c].reset();
            program->busMeters[2][c].reset();
        }
        BPeakMeter output[2], busMeter[2];
        for (int32_t block = 0; block < 7; ++block) {
            const bool silent = block == 4;
            if (!silent)
                RackHarness::feed(program->insertBus, 0, [&](int32_t c, int32_t i) { return sample(block, c, i); });
            else {
                // Last block's samples stay in the buffer of a chain that
                // does not run.
                program->insertBus.buffers.element(0)->framesWritten = 0;
                program->insertBus.activeFlag() = 0;
            }
            program->processInsertChain(run(), kFrames, nullptr);
            const BMultiChannelProcessBuffer& out = *program->insertBus.buffers.element(0);
            for (int32_t c = 0; c < 2; ++c)
                output[c].update(out.channel(c), silent ? 0 : kFrames, kFrames, 1.0f, true);

            RackHarness::feed(bus, 0, [&](int32_t c, int32_t i) { return sample(block + 1, c, i); });
            bus.idle = false;
            bus.applyOutputStage(run(), kFrames);
            const BMultiChannelProcessBuffer& busOut = *bus.buffers.element(0);
            for (int32_t c = 0; c < 2; ++c)
                busMeter[c].update(busOut.channel(c), kFrames, kFrames, 1.0f, true);

            for (int32_t c = 0; c < 2; ++c)
                for (const auto& [got, want, name] :
                     {std::tuple{&program->outputMeters[c], &output[c], "output"},
                      std::tuple{&program->busMeters[2][c], &busMeter[c], "bus"}}) {
                    ASSERT_EQ(got->writeIndex, want->writeIndex) << name << " block " << block;
                    ASSERT_EQ(std::bit_cast<uint32_t>(got->heldPeak), std::bit_cast<uint32_t>(want->heldPeak))
                        << name << " block " << block << " channel " << c << " route " << route;
                    ASSERT_EQ(got->peakTaken, want->peakTaken) << name << " block " << block;
                    ASSERT_EQ(got->ringCleared, want->ringCleared) << name << " block " << block;
                    for (int32_t e = 0; e < BPeakMeter::kRingSize; ++e)
                        ASSERT_EQ(std::bit_cast<uint32_t>(got->levels[e]), std::bit_cast<uint32_t>(want->levels[e]))
                            << name << " block " << block << " channel " << c << " entry " << e << " route " << route;
                }
        }
        EXPECT_GT(program->outputMeters[1].heldPeak, 0.8f) << "the negative peak of an earlier block is held";
    }
    setVectorPathsEnabled(vectorBefore);
    setWideVectorPathsEnabled(wideBefore);
}

TEST_F(EffectChainTest, ChainPathsAllocateNothing)
{
    BInsertBus& bus = program->buses[0];
    putEffect(bus.effects, 0).tailBlocks = 1;
    putEffect(bus.effects, 5);
    RackEffect& send = h->addSend(*program, 0);
    putEffect(h->rack().outputs.strips[0].effectObjects, 0);
    h->facts.profileChains = true;
    h->renderer->beginBlock(h->facts);
    RackHarness::feedConstant(bus, 0, 0.5f);
    send.setActive(true);
    h->rack().markOutputStrip(0, 0, kFrames);

    zt::CountAllocations allocations;
    bus.runBlock(run(), kFrames, &program->collectorChains[BProgram::kBusTaps]);
    bus.applyOutputStage(run(), kFrames);
    program->processInsertChain(run(), kFrames, &program->collectorChains[BProgram::kInsertTaps]);
    program->processSendEffects(run(), kFrames);
    h->rack().processOutputStripEffects(run(), 0, kFrames);
    EXPECT_EQ(allocations.count(), 0);
}

} // namespace
