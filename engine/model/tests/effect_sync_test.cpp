// The effect synchronisation of buses, send positions and output strips, its
// hand-over of parameters to the audio thread, and the sample-rate
// propagation through an instrument.

#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_spatial.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/spin_counter.h"
#include "engine/modulation/lfo.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include "allocation_counter.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using enginetest::AudioDevice;
using enginetest::FastClock;
using enginetest::PoolsTest;

// An effect whose latency the test sets through the block's first run-time
// value; every id makes one.
class LatencyEffect final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    int32_t latency() const noexcept override { return frames; }
    bool compensatesLatency() const noexcept override { return compensates; }
    int32_t frames = 0;
    bool compensates = false;
};

// Replaces the engine's effect factory so that latencies are plain numbers chosen by a test
// instead of properties of real effects.
class LatencyEffects final : public BEffectServices {
public:
    // Ignores type, owner and position. The result tells the caller whether the slot really
    // received an object.
    bool createEffect(BSoundObjSlot& slot, int32_t, BEffectOwner, int32_t) noexcept override
    {
        slot.create<LatencyEffect>();
        return slot.object != nullptr;
    }
    // The base call transfers the ordinary parameters first, then the two run-time values become
    // latency and compensation flag. The casts hold because createEffect puts a LatencyEffect into
    // every slot it fills, so this class must not be installed on an engine that already has other
    // effect objects.
    void applyBlock(BEffectBase& object, const BParFX& block, float tempo) noexcept override
    {
        BEffectServices::applyBlock(object, block, tempo);
        static_cast<LatencyEffect&>(object).frames = int32_t(block.runtimeValues[0]);
        static_cast<LatencyEffect&>(object).compensates = block.runtimeValues[1] > 0.0f;
    }
};

// Fixture with one engine and a two-channel instrument in rack slot 0. Tests write a parameter
// block, call a sync method that builds or updates the effect objects from it, and then compare
// the primary object, which takes edits, with the secondary, which the audio thread renders.
class EffectSyncTest : public PoolsTest {
protected:
    // The order matters: the pools come first because the engine allocates from them, the clock is
    // in place before the engine can wait on it, and the sample rate is set before an instrument
    // exists that could pick it up.
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        useClock = std::make_unique<ScopedClock>(clock);
        engine = std::make_unique<BEngine>();
        engine->sampleRate = 44100.0f;
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        program->setChannelCount(2);
    }
    // Runs in reverse order of SetUp. The device calls into the engine and goes first. The effect
    // services are detached before the engine is destroyed because tests install a local object
    // that no longer exists by now.
    void TearDown() override
    {
        device.reset();
        engine->setEffectServices(nullptr);
        engine.reset();
        useClock.reset();
        PoolsTest::TearDown();
    }

    // Resets the block at position p and sets its type only. No effect object is created or
    // replaced until editBus or a full sync runs, so a test can fill in further values through the
    // returned reference first.
    BParFX& busBlock(int32_t p, int32_t type)
    {
        BParFX* block = program->buses[0].effectBlocks.resetSlot(p);
        EXPECT_NE(block, nullptr);
        block->type = type;
        return *block;
    }
    // An editing thread's call for one position.
    void editBus(int32_t p) { program->buses[0].syncEffectObjects(false, false, true, p, false); }

    // Waits for the audio thread (also the engine's at its end) pass in
    // virtual time.
    FastClock clock;
    // Refers to clock and is therefore declared after it, so that it is destroyed before it.
    std::unique_ptr<ScopedClock> useClock;
    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
    std::unique_ptr<AudioDevice> device;
};

TEST_F(EffectSyncTest, ABusPositionThatChangesTypeGetsTwoNewObjects)
{
    BInsertBus& bus = program->buses[0];
    busBlock(2, BParFX::kChorus);
    editBus(2);
    ASSERT_NE(dynamic_cast<BEffectChorus*>(bus.effects.primary[2].object), nullptr);
    ASSERT_NE(dynamic_cast<BEffectChorus*>(bus.effects.secondary[2].object), nullptr);
    EXPECT_TRUE(bus.effects.primary[2].live && bus.effects.secondary[2].live);
    EXPECT_EQ(bus.effects.primary[2].object->classId, 0x41E00);
    EXPECT_EQ(bus.effectObject(2), bus.effects.secondary[2].object)
        << "the audio thread renders the secondary";
    EXPECT_EQ(bus.liveCount, 1);
    EXPECT_TRUE(bus.initialised);

    // Same position, other type: the chorus objects can't take the new parameters, so both rows
    // must end up with delay objects.
    busBlock(2, BParFX::kDelay);
    editBus(2);
    auto* primary = dynamic_cast<BEffectDelay*>(bus.effects.primary[2].object);
    auto* secondary = dynamic_cast<BEffectDelay*>(bus.effects.secondary[2].object);
    ASSERT_TRUE(primary && secondary);
    EXPECT_EQ(primary->line.external, 1) << "a new primary's delay line is external";
    EXPECT_EQ(secondary->line.external, 0);
    EXPECT_FALSE(primary->line.hasMemory()) << "the parameter instance never allocates";
    EXPECT_TRUE(secondary->line.hasMemory());
    EXPECT_EQ(primary->sampleRate, 44100.0f);
    EXPECT_EQ(primary->inputChannelCount, 2);
    // Counts positions, not objects: the delay has a primary and a secondary yet adds one.
    EXPECT_EQ(bus.liveCount, 1);

    // The panner renders from its primary alone.
    busBlock(3, BParFX::kSurroundPanner);
    editBus(3);
    ASSERT_NE(dynamic_cast<BEffectSurroundPanner*>(bus.effects.primary[3].object), nullptr);
    EXPECT_EQ(bus.effects.secondary[3].object, nullptr);
    // With no secondary present, effectObject falls back to the primary, so for this effect edits
    // and rendering share one object.
    EXPECT_EQ(bus.effectObject(3), bus.effects.primary[3].object);

    // Type 0 retires the position.
    busBlock(3, BParFX::kNone);
    editBus(3);
    EXPECT_EQ(bus.effects.primary[3].object, nullptr);
    // What remains is the delay at position 2.
    EXPECT_EQ(bus.liveCount, 1);
}

TEST_F(EffectSyncTest, BlocksWithoutAClassCreateNothingAndTheGEQKeepsItsSettingsOnABus)
{
    BInsertBus& bus = program->buses[0];
    // The block has a valid effect type, but these filter types lead to no effect class, and the
    // position must then stay empty instead of getting a default object.
    for (int32_t filterType : { 20, 80 }) {
        busBlock(0, BParFX::kFilter).filter.type = filterType;
        editBus(0);
        EXPECT_EQ(bus.effects.primary[0].object, nullptr) << filterType;
    }
    BParFX& geq = busBlock(1, BParFX::kFilter);
    // Filter type 91 is the G-EQ stored as a filter. The sync rewrites the block's own type to
    // kSSLGEQ, so the caller's block differs after the call.
    geq.filter.type = 91;
    geq.sslGEQ.lowGain = 0.9f;
    editBus(1);
    EXPECT_EQ(geq.type, BParFX::kSSLGEQ);
    EXPECT_FLOAT_EQ(geq.sslGEQ.lowGain, 0.9f);

    // An output strip starts its G-EQ from the defaults.
    OutputPartition& strip = engine->rack().outputs.strips[0];
    strip.numChannels = 2;
    strip.effects[0].type = BParFX::kFilter;
    strip.effects[0].filter.type = 91;
    strip.effects[0].sslGEQ.lowGain = 0.9f;
    // Same conversion as on the bus, but here the 0.9 set above is overwritten with the default
    // gain.
    engine->rack().syncOutputEffectObjects(false, true, false, 0, 0, false);
    EXPECT_EQ(strip.effects[0].type, BParFX::kSSLGEQ);
    EXPECT_FLOAT_EQ(strip.effects[0].sslGEQ.lowGain, BParFXSSLGEQ {}.lowGain);

    // A send position makes objects only for types 28 to 34.
    BParFX* send = program->sendBlocks.resetSlot(0);
    send->type = BParFX::kLimiter;
    program->syncFxSlotObjects(false, false, true, 0);
    EXPECT_EQ(program->sends.primary[0].object, nullptr);
    // The same block is retyped in place, which shows that the earlier refusal came from the type
    // and left the position usable.
    send->type = BParFX::kChorus;
    program->syncFxSlotObjects(false, false, true, 0);
    ASSERT_NE(program->sends.primary[0].object, nullptr);
    EXPECT_TRUE(program->sends.primary[0].live && program->sends.secondary[0].live);
    EXPECT_EQ(program->liveSendCount, 1);
    EXPECT_EQ(program->sends.effectObject(0)->dryDisabled, 1) << "send effects skip their own output stage";
}

// An edit goes two steps: the sync writes it to the primary at once and enters the position in
// bus.pending, then handOverPendingParameters, called by the audio thread, copies it to the
// secondary and clears the entry. The rendered object is thus never written while a block may be
// using it.
TEST_F(EffectSyncTest, EditsOfALivePositionWaitInThePendingListForTheAudioThread)
{
    BInsertBus& bus = program->buses[0];
    BParFX& block = busBlock(4, BParFX::kCompressor);
    editBus(4);
    auto* primary = static_cast<BEffectBase*>(bus.effects.primary[4].object);
    auto* secondary = static_cast<BEffectBase*>(bus.effects.secondary[4].object);
    ASSERT_TRUE(primary && secondary);

    // Two edits before a hand-over need just one entry, because the hand-over passes on the latest
    // values: 0.25 is never seen by the secondary, 0.5 is.
    block.outLevel = 0.25f;
    editBus(4);
    block.outLevel = 0.5f;
    editBus(4);
    const int8_t once[8] = { 4, -1, -1, -1, -1, -1, -1, -1 };
    EXPECT_TRUE(std::equal(std::begin(once), std::end(once), bus.pending)) << "entered once";
    EXPECT_FLOAT_EQ(primary->outputGain, 0.5f);
    EXPECT_FLOAT_EQ(secondary->outputGain, 1.0f) << "the rendered object is not written";

    // A held counter makes the audio thread skip the hand-over this block.
    acquireSpinCounter(bus.spinCounter);
    bus.handOverPendingParameters();
    EXPECT_EQ(bus.pending[0], 4);
    releaseSpinCounter(bus.spinCounter);
    {
        // The hand-over runs inside a render block, where an allocation could stall the audio, so
        // the count has to be zero.
        zt::CountAllocations allocations;
        bus.handOverPendingParameters();
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_FLOAT_EQ(secondary->outputGain, 0.5f);
    EXPECT_EQ(bus.pending[0], -1);

    // When all eight entries hold other positions, nothing is entered.
    const int8_t full[8] = { 0, 1, 2, 3, 5, 6, 0, 1 };
    std::copy(std::begin(full), std::end(full), bus.pending);
    block.outLevel = 0.75f;
    editBus(4);
    EXPECT_TRUE(std::equal(std::begin(full), std::end(full), bus.pending));
    EXPECT_EQ(bus.effects.primary[4].object, primary) << "a value edit keeps the objects";
}

// Effects in a bus run one after the other, so their latencies add up; sends run side by side, so
// the largest counts. Bypassed positions add nothing. Bus: 10 + 20 with the 40 bypassed gives 30.
// Sends: the larger of 20 and 40 with the 10 bypassed gives 40. The instrument reports 30 + 40 =
// 70.
TEST_F(EffectSyncTest, LatencyIsTheSumOrTheLargestOfTheLiveUnbypassedPrimaries)
{
    LatencyEffects effects;
    engine->setEffectServices(&effects);
    const int32_t latencies[] = { 10, 20, 40 };
    for (int32_t p = 0; p < 3; ++p) {
        busBlock(p, BParFX::kCompressor).runtimeValues[0] = float(latencies[p]);
        BParFX* send = program->sendBlocks.resetSlot(p);
        send->type = BParFX::kReverb;
        send->runtimeValues[0] = float(latencies[p]);
    }
    program->buses[0].effectBlocks.slot(2)->bypass = true;
    program->sendBlocks.slot(0)->bypass = true;
    program->buses[0].syncEffectObjects(false, false, true, -1, true);
    program->syncFxSlotObjects(false, false, true, -1);
    EXPECT_EQ(program->buses[0].latency, 30);
    EXPECT_EQ(program->sendLatency, 40);
    EXPECT_EQ(program->busLatency(), 30);
    EXPECT_EQ(program->latency(), 70);
    // The insert chain waits for the sends.
    EXPECT_EQ(program->insertBus.delayBuffer.frames, 1064);

    OutputPartition& strip = engine->rack().outputs.strips[1];
    strip.numChannels = 1;
    for (int32_t p = 0; p < 2; ++p) {
        strip.effects[p].type = BParFX::kLimiter;
        strip.effects[p].runtimeValues[0] = float(latencies[p]);
    }
    engine->rack().syncOutputEffectObjects(false, true, false, -1, -1, true);
    // A strip is a chain like a bus, so 10 + 20 add up here as well.
    EXPECT_EQ(strip.latency, 30);
}

// A compensating effect is told how far its signal lags behind: the largest bus latency less the
// latency of its own bus, plus the latencies of the effects before it. Bus 0 has 10 + 5 = 15 and
// bus 1 has 40, so bus 0 starts from 25. Position 1 has 10 before it and gets 35; position 3 has
// 10 + 0 + 5 before it and gets 40.
TEST_F(EffectSyncTest, CompensatingEffectsWaitForTheSlowestBusAndTheEffectsBeforeThem)
{
    LatencyEffects effects;
    engine->setEffectServices(&effects);
    // Bus 0: 10, compensating, 5, compensating; bus 1: 40 (the largest).
    const float latencies[] = { 10, 0, 5, 0 };
    for (int32_t p = 0; p < 4; ++p) {
        BParFX& block = busBlock(p, BParFX::kCompressor);
        block.runtimeValues[0] = latencies[p];
        block.runtimeValues[1] = (p % 2) ? 1.0f : 0.0f;
    }
    BParFX* slow = program->buses[1].effectBlocks.resetSlot(0);
    slow->type = BParFX::kLimiter;
    slow->runtimeValues[0] = 40.0f;
    // Bus 1 goes first, so that its 40 is already known when the sync of bus 0 works out the
    // compensation. In the other order bus 0 would be computed against its own 15.
    program->buses[1].syncEffectObjects(false, false, true, -1, true);
    program->buses[0].syncEffectObjects(false, false, true, -1, true); // ends in updateLatency
    const BEffectObjectRows<8>& rows = program->buses[0].effects;
    auto compensation
        = [](const BSoundObjSlot& slot) { return static_cast<BEffectBase*>(slot.object)->delayCompensation; };
    EXPECT_EQ(compensation(rows.secondary[1]), 40 - 15 + 10) << "on the rendered object";
    EXPECT_EQ(compensation(rows.primary[1]), 0);
    EXPECT_EQ(compensation(rows.secondary[3]), 40 - 15 + 15);
    EXPECT_EQ(compensation(rows.secondary[0]), 0) << "an effect that does not compensate is left alone";

    // The insert chain starts from the largest bus latency itself.
    BParFX* insert = program->insertBus.effectBlocks.resetSlot(0);
    insert->type = BParFX::kInverter;
    insert->runtimeValues[1] = 1.0f;
    program->syncInsertEffectObjects(false, false, true, -1, true);
    // Nothing precedes it in the insert chain, so the 40 of the slowest bus is passed on
    // unchanged.
    EXPECT_EQ(compensation(program->insertBus.effects.secondary[0]), 40);
}

// Changing a strip's latency resizes all the rack's delay buffers, which may not be read
// meanwhile. The sync therefore suspends the delays, resizes and resumes.
TEST_F(EffectSyncTest, StripLatencySizesTheRackDelayBuffersBetweenSuspendAndResume)
{
    LatencyEffects effects;
    engine->setEffectServices(&effects);
    BBank& rack = engine->rack();
    OutputPartition& strip = rack.outputs.strips[5];
    strip.numChannels = 2;
    strip.effects[0].type = BParFX::kCompressor;

    // Frames are the latency rounded up to a multiple of 4, plus 1024: 100 gives 1124, while 101
    // becomes 104 and gives 1128. A latency of 0 needs no buffer at all, so it gives 0 and not
    // 1024.
    struct Step {
        int32_t latency, frames;
    } steps[] = { { 100, 1124 }, { 101, 1128 }, { 0, 0 } };
    for (const Step& step : steps) {
        strip.effects[0].runtimeValues[0] = float(step.latency);
        rack.syncOutputEffectObjects(false, true, false, -1, -1, true);
        // No other strip has an effect, so the rack's largest latency is the one of strip 5.
        EXPECT_EQ(rack.largestLatency, step.latency);
        for (const BMultiChannelDelayBuffer& buffer : rack.delayBuffers) {
            ASSERT_EQ(buffer.frames, step.frames) << step.latency;
            // Frames from before the resize mean nothing in the new buffer, so reading starts over
            // at the beginning.
            ASSERT_EQ(buffer.readPosition, 0);
        }
        EXPECT_FALSE(rack.delaySuspended) << "resumed after the resize";
    }
}

// The second sync, without force, must keep the objects. That makes the first argument the only
// possible reason for the new objects after the third.
TEST_F(EffectSyncTest, ForceRebuildsEveryUsedStrip)
{
    BBank& rack = engine->rack();
    for (int32_t s : { 0, 3 }) {
        rack.outputs.strips[s].numChannels = 2;
        rack.outputs.strips[s].effects[1].type = BParFX::kInverter;
    }
    rack.syncOutputEffectObjects(false, true, false, -1, -1, true);
    // After the forced sync these pointers are stale. They serve for comparing addresses and must
    // not be dereferenced.
    BSoundObj* before[2] = { rack.outputs.strips[0].effectObjects.primary[1].object,
        rack.outputs.strips[3].effectObjects.primary[1].object };
    ASSERT_TRUE(before[0] && before[1]);
    EXPECT_TRUE(rack.outputs.strips[3].effectObjects.secondary[1].live);

    rack.syncOutputEffectObjects(false, true, false, -1, -1, true);
    EXPECT_EQ(rack.outputs.strips[0].effectObjects.primary[1].object, before[0]) << "nothing changed";

    rack.syncOutputEffectObjects(true, true, false, -1, -1, true);
    for (int32_t i = 0; i < 2; ++i) {
        const OutputPartition& strip = rack.outputs.strips[i == 0 ? 0 : 3];
        ASSERT_NE(strip.effectObjects.primary[1].object, nullptr);
        EXPECT_NE(strip.effectObjects.primary[1].object, before[i]);
        EXPECT_TRUE(strip.effectObjects.primary[1].live);
    }
}

// A strip remembers a single pending position where a bus has a list of eight. Which way an edit
// takes depends on stripSignal: with signal it waits as pendingPosition, without signal it is
// passed on by a job.
TEST_F(EffectSyncTest, AStripEditWithSignalWaitsAsThePendingPosition)
{
    BBank& rack = engine->rack();
    OutputPartition& strip = rack.outputs.strips[2];
    strip.numChannels = 2;
    strip.effects[3].type = BParFX::kGainer;
    rack.syncOutputEffectObjects(false, true, false, -1, -1, true);
    auto* secondary = static_cast<BEffectBase*>(strip.effectObjects.secondary[3].object);
    ASSERT_NE(secondary, nullptr);

    device = std::make_unique<AudioDevice>(*engine);
    device->thread().step(); // audio is running from here on
    // Set by hand, since nothing in this test renders a signal into the strip.
    rack.stripSignal[2] = true;
    strip.effects[3].outLevel = 0.3f;
    rack.syncOutputEffectObjects(false, false, true, 2, 3, false);
    EXPECT_EQ(strip.pendingPosition, 3);
    // The audio thread is held between steps, so no block can have handed the edit over yet.
    EXPECT_FLOAT_EQ(secondary->outputGain, 1.0f);
    // Does what a rendered strip would do at its turn in the block; the following step runs it
    // once.
    device->duringBlock = [&] { strip.handOverPendingParameters(); };
    device->thread().step();
    EXPECT_FLOAT_EQ(secondary->outputGain, 0.3f);
    EXPECT_EQ(strip.pendingPosition, -1);

    // Without signal the counter is not taken, so the hand-over goes through
    // a job that the next block runs.
    rack.stripSignal[2] = false;
    strip.effects[3].outLevel = 0.6f;
    // The job needs a running block, so the audio thread is let loose for the length of the call
    // and held again before the results are read.
    device->thread().runFreely();
    rack.syncOutputEffectObjects(false, false, true, 2, 3, false);
    device->thread().hold();
    EXPECT_EQ(strip.pendingPosition, -1);
    EXPECT_FLOAT_EQ(secondary->outputGain, 0.6f);
}

// Edits race with hand-overs on a live audio thread. Single edits may be merged or delayed, but
// the last one has to arrive, no entry or counter level may be left over, and the audio thread may
// not allocate.
TEST_F(EffectSyncTest, TenThousandEditsOfALiveBusEffectReachTheRenderedObject)
{
    BInsertBus& bus = program->buses[0];
    BParFX& block = busBlock(0, BParFX::kLimiter);
    editBus(0);
    auto* primary = static_cast<BEffectBase*>(bus.effects.primary[0].object);
    auto* secondary = static_cast<BEffectBase*>(bus.effects.secondary[0].object);
    ASSERT_TRUE(primary && secondary);

    device = std::make_unique<AudioDevice>(*engine);
    // Added to on the audio thread and read by the test thread, hence atomic.
    std::atomic<int64_t> audioAllocations { 0 };
    device->duringBlock = [&] {
        zt::CountAllocations allocations;
        bus.handOverPendingParameters();
        audioAllocations.fetch_add(allocations.count());
    };
    device->thread().runFreely(20);
    constexpr int32_t kEdits = 10000;
    for (int32_t i = 1; i <= kEdits; ++i) {
        // The last round leaves known values: i = 10000 gives an output level of 1, a dry level of
        // 0 and, as 10000 % 3 is 1, no bypass.
        block.outLevel = float(i) / float(kEdits);
        block.outLevelDry = float(kEdits - i) / float(kEdits);
        block.bypass = (i % 3) == 0;
        editBus(0);
    }
    device->thread().hold();
    // The final edit may have come after the last free-running block, or that block may have met a
    // held counter. One more block with no editor at work clears the list.
    device->thread().step(); // a block later
    EXPECT_EQ(bus.effects.primary[0].object, primary) << "no edit rebuilt the objects";
    EXPECT_FLOAT_EQ(secondary->outputGain, primary->outputGain);
    EXPECT_FLOAT_EQ(secondary->outputGain, 1.0f);
    EXPECT_FLOAT_EQ(secondary->dryLevel, 0.0f);
    EXPECT_EQ(secondary->bypassed, primary->bypassed);
    EXPECT_EQ(bus.pending[0], -1);
    EXPECT_EQ(bus.spinCounter.load(), 0);
    EXPECT_EQ(audioAllocations.load(), 0);
}

// Sets up one live object in each place that holds effects or modulators: group modulator, group
// insert, bus, send and insert chain. One updateSampleRate call then has to reach them all.
TEST_F(EffectSyncTest, ASampleRateChangeReachesEveryLiveObject)
{
    BGroup* group = nullptr;
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    group = program->group(0);
    BParInternalMod* lfo = group->internalModulators.resetSlot(0);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 2;
    group->insertEffects.resetSlot(0)->type = BParFX::kCompressor;
    group->rebuildModulatorObjects(true, true, false, true);
    busBlock(0, BParFX::kCompressor);
    editBus(0);
    program->sendBlocks.resetSlot(1)->type = BParFX::kGainer;
    program->syncFxSlotObjects(true, false, true, -1);
    BParFX* insert = program->insertBus.effectBlocks.resetSlot(0);
    insert->type = BParFX::kInverter;
    program->syncInsertEffectObjects(true, false, true, -1, false);
    TM3ResourceManager manager(44100.0);
    program->resourceManager = &manager;
    enginetest::FakeVoices voices(*engine); // records what a lock does to voices

    // The change is about 0.004 Hz once stored as a float, which is below the threshold, so the
    // costly part with lock and resources is skipped while the objects still get the exact rate.
    engine->sampleRate = 44100.005f;
    program->updateSampleRate();
    EXPECT_EQ(manager.sampleRate(), 44100.0) << "within 0.01 Hz the resources stay";
    EXPECT_TRUE(voices.calls().empty()) << "and no lock is taken";
    EXPECT_EQ(group->modulatorObjects[0].object->sampleRate, 44100.005f / 32.0f) << "yet live objects follow";

    engine->sampleRate = 48000.0f;
    program->updateSampleRate();
    EXPECT_EQ(manager.sampleRate(), 48000.0);
    ASSERT_FALSE(voices.calls().empty());
    EXPECT_EQ(voices.calls()[0].slot, 0) << "the instrument's slot lock";
    EXPECT_EQ(engine->lockCount(), 0) << "released again";
    // Modulators run at a 32nd of the audio rate: 48000 / 32 = 1500. The effect beside it gets the
    // full rate.
    EXPECT_EQ(group->modulatorObjects[0].object->sampleRate, 1500.0f);
    EXPECT_EQ(group->effectObjects[0].object->sampleRate, 48000.0f);
    for (BSoundObj* object : { program->buses[0].effects.primary[0].object,
             program->buses[0].effects.secondary[0].object, program->sends.primary[1].object,
             program->sends.secondary[1].object, program->insertBus.effects.primary[0].object }) {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->sampleRate, 48000.0f);
    }
    // The manager is a local object and the instrument outlives it until TearDown, so the pointer
    // has to go before the test returns.
    program->resourceManager = nullptr;
}

} // namespace
