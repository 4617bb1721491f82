// The host-facing instrument: construction and destruction against a
// recording host, the MIDI and parameter reports, the tempo follow-up and the
// re-synchronisation it hands to the "Script" worker.
#include "engine/instrument/instrument.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/object_services.h"
#include "engine/model/object_sync.h"
#include "engine/model/program.h"
#include "engine/parameters/parameter_write_services.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/fake_host.h"

#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"

#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::FakeHost;
using enginetest::RecordingClock;

// Runs a BInstrument against a fake host that logs its calls as text and a clock that counts tempo
// requests, then checks what each host-facing operation sends out. Tempo work takes two steps:
// updateTempo compares tempos and raises a request, and runPendingTempoResync takes that request
// and has the write services do the work, so tests call them in this order. The tempo preferences
// are global, so the fixture saves them before a test and restores them after it.
class Instrument : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        savedTempo_ = gPreferences.masterTempo;
        savedExternal_ = gPreferences.syncToExtTempo;
        host = std::make_unique<FakeHost>();
        // Both clocks are set before the instrument is built, because its constructor takes them
        // over. They are the same object here, so a tempo set on the own clock is also the one
        // read from the active clock.
        host->ownClock = &midiClock;
        host->clock = &midiClock;
        instrument = std::make_unique<BInstrument>(host.get());
    }
    void TearDown() override
    {
        // The instrument holds a plain pointer to the host, so it has to be destroyed first.
        instrument.reset();
        host.reset();
        gPreferences.masterTempo = savedTempo_;
        gPreferences.syncToExtTempo = savedExternal_;
        PoolsTest::TearDown();
    }

    RecordingClock midiClock;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<BInstrument> instrument;

private:
    int32_t savedTempo_ = 120000;
    bool savedExternal_ = false;
};

TEST_F(Instrument, ConstructionSetsTheMembersAndTellsTheHost)
{
    for (const BPoolBuffer& buffer : instrument->hostBuffers) {
        EXPECT_EQ(buffer.pool, nullptr);
        EXPECT_EQ(buffer.data, nullptr);
        // A size of -1 marks a buffer that was never allocated; the destruction test fills in two
        // of them by hand.
        EXPECT_EQ(buffer.size, -1);
    }
    for (const auto& row : instrument->hostParamMap)
        for (int64_t entry : row)
            EXPECT_EQ(entry, -1);
    EXPECT_EQ(instrument->paramValues, nullptr) << "the standalone program keeps no parameter values";
    EXPECT_EQ(instrument->dynamicNames, 0);
    EXPECT_EQ(instrument->lastTempo, 0.0f);
    EXPECT_EQ(instrument->parameterCount, 512u);
    EXPECT_EQ(instrument->host, host.get());
    EXPECT_EQ(instrument->ownClock, &midiClock);
    EXPECT_EQ(instrument->activeClock, &midiClock);
    EXPECT_TRUE(instrument->eventAllocator.isInitialised());
    EXPECT_EQ(instrument->eventAllocator.blockSize(), 40u);
    // The whole list is compared, so the two calls must come in this order and no other call may
    // be made during construction.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"standalone 1", "monitoring 0 85.000000"}));

    // The processing state, the idle word and the figure come from the host.
    ASSERT_NE(instrument->hostInterface(), nullptr);
    EXPECT_FALSE(instrument->hostInterface()->isProcessing());
    // The interface asks the host on each call: changing the host's state is enough, with no
    // message to the instrument.
    host->running = true;
    EXPECT_TRUE(instrument->hostInterface()->isProcessing());
    EXPECT_TRUE(instrument->isHostIdle());
    // Any word that counts as busy will do; the instrument was idle with the host's initial word
    // and is not with 3.
    host->stateWord = 3;
    EXPECT_FALSE(instrument->isHostIdle());
    host->value = 2.5f;
    EXPECT_DOUBLE_EQ(instrument->hostValue(), 2.5);
    host->running = false;

    host->calls.clear();
    instrument->setMonitoring(true);
    EXPECT_EQ(instrument->monitoring, 1);
    // Switching the monitoring on passes only the new state; the second figure is the same 85 as
    // at construction.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"monitoring 1 85.000000"}));
}

TEST_F(Instrument, DestructionReleasesTheBuffersAndLeavesTheClock)
{
    // One buffer from the pool, one from the heap: AddressSanitizer reports
    // either one left behind, and a freed clock used below.
    instrument->hostBuffers[0].pool = globalObjectPool();
    instrument->hostBuffers[0].data = globalObjectPool()->alloc(256);
    instrument->hostBuffers[0].size = 256;
    instrument->hostBuffers[31].data = std::malloc(64);
    instrument->hostBuffers[31].size = 64;
    ASSERT_NE(instrument->hostBuffers[0].data, nullptr);
    // Read after the allocation, so the lower figure after the destruction proves that pool memory
    // was given back.
    const uint64_t inUse = globalObjectPool()->bytesInUse();

    instrument.reset();
    EXPECT_LT(globalObjectPool()->bytesInUse(), inUse);
    // The clock belongs to the test and has to go on working once the instrument that used it is
    // gone.
    midiClock.setTempo(99.0f);
    EXPECT_EQ(midiClock.getTempo(), 99.0f);
}

// The program's exit: the device has stopped, and the instrument goes with a
// program still in its rack. The program's teardown posts an engine job;
// with no audio thread left to run it, it runs at once instead of waiting
// out the eight-second fallback (which the manual clock would show).
TEST_F(Instrument, ATeardownAfterRenderingWaitsForNoBlock)
{
    // Without a program in the rack the teardown would post no job, and the test would prove
    // nothing.
    ASSERT_NE(instrument->rack().createInstrument(0), nullptr);
    // A block was rendered, on the device's thread.
    std::thread([this] { instrument->jobQueue().beginProcess(); }).join();
    // Time stands still unless something advances it, so a wait that runs out would show as a jump
    // in nowMicros().
    BManualClock manual(1'000'000);
    setCurrentClock(&manual);
    instrument.reset();
    // The manual clock is a local object, so the global pointer is cleared as soon as the
    // instrument is gone.
    setCurrentClock(nullptr);
    EXPECT_LT(manual.nowMicros() - 1'000'000, SyncJobExecutor::kAudioWaitMicros);
}

TEST_F(Instrument, WithoutAHostNothingIsCalled)
{
    // A null host is a valid setup: the calls below must return without using it, and the
    // instrument counts as idle.
    BInstrument alone(nullptr);
    EXPECT_EQ(alone.ownClock, nullptr);
    EXPECT_EQ(alone.hostInterface(), nullptr);
    EXPECT_TRUE(alone.isHostIdle());
    alone.sendMidiToHost(0x90, 60, 100, 0);
    alone.reportParameterChange(3, 0.5f, 4, 0);
    alone.updateTempo();
    // With no clock there is no tempo to compare, so no request is raised.
    EXPECT_FALSE(alone.tempoResyncPending());
}

TEST_F(Instrument, MidiToTheHostIsOneFortyByteRecord)
{
    instrument->sendMidiToHost(0x90, 60, 100, 17);
    ASSERT_EQ(host->events.size(), 1u);
    // Four 4-byte integers, four message bytes and 20 bytes of padding make 16 + 4 + 20 = 40, the
    // figure in the first field. The last argument, 17, lands in the third integer, and 60 and 100
    // appear as 0x3C and 0x64.
    EXPECT_EQ(host->events[0], zt::pythonBytes("struct.pack('<iiii4B20x', 40, 1, 17, -1, 0x90, 0x3C, 0x64, 0)"));
}

TEST_F(Instrument, ParameterReportsFollowTheMode)
{
    struct Case {
        int32_t param;
        int32_t mode;
        std::vector<std::string> calls;
    };
    // The value is set in each mode that gets through: 1 puts a begin before it, 3 an end after
    // it, 4 does both and 2 neither. The number is cut to 16 bits before the limit of 512 is
    // checked, so 65536 + 512 becomes 512 and is dropped, while 65536 + 7 becomes 7 and passes.
    const Case cases[] = {
        {512, 4, {}},
        {65536 + 512, 4, {}},
        {3, 1, {"begin 3 9", "set 3 0.250000 9"}},
        {3, 2, {"set 3 0.250000 9"}},
        {3, 3, {"set 3 0.250000 9", "end 3 9"}},
        {511, 4, {"begin 511 9", "set 511 0.250000 9", "end 511 9"}},
        // The parameter travels as 16 bits.
        {65536 + 7, 2, {"set 7 0.250000 9"}},
    };
    for (const Case& c : cases) {
        host->calls.clear();
        // The final 9 has to turn up unchanged at the end of each call the host receives.
        instrument->reportParameterChange(c.param, 0.25f, c.mode, 9);
        EXPECT_EQ(host->calls, c.calls) << "parameter " << c.param << " mode " << c.mode;
    }
}

TEST_F(Instrument, UsedOutputsWaitForTheOutputConfiguration)
{
    host->calls.clear();
    instrument->reportUsedOutputs();
    // Until the output configuration is loaded the mapping means nothing yet, so the host must not
    // hear of it.
    EXPECT_TRUE(host->calls.empty());

    // Channels 0 to 9 map to themselves and the others to 128 and above, for instance channel 10
    // to 138. Targets from 128 up do not count as used, which leaves ten outputs, 0 to 9.
    int32_t* mapping = instrument->rack().outputs.physOutMapping;
    for (int32_t c = 0; c < 128; ++c)
        mapping[c] = c < 10 ? c : 128 + c;
    instrument->outputConfigurationLoaded = true;
    instrument->reportUsedOutputs();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"usedOutputs 10"}));
    EXPECT_TRUE(host->usedOutputs.test(9));
    EXPECT_FALSE(host->usedOutputs.test(10));

    host->calls.clear();
    instrument->notifyAllParametersChanged();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"parametersChanged -1 -1"})) << "-1, -1 names them all";
}

TEST_F(Instrument, ARateChangeRestartsTheBlockCount)
{
    // The count is static and shared by all instruments; 40 is put in so that the 0 below must
    // come from the rate change.
    BInstrument::renderedBlockCount = 40;
    instrument->setSampleRate(uint32_t(48000));
    EXPECT_EQ(instrument->sampleRate, 48000.0f);
    EXPECT_EQ(BInstrument::renderedBlockCount.load(), 0);
}

TEST_F(Instrument, TheTempoFollowUpOnlyRaisesARequest)
{
    gPreferences.syncToExtTempo = false;
    // The preference holds thousandths: 120000 / 1000 = 120.0. Against the initial lastTempo of 0
    // this is a change, so a request is raised.
    gPreferences.masterTempo = 120000;
    instrument->updateTempo();
    EXPECT_EQ(midiClock.getTempo(), 120.0f) << "thousandths of a beat per minute";
    EXPECT_EQ(instrument->lastTempo, 120.0f);
    EXPECT_TRUE(instrument->tempoResyncPending());
    EXPECT_TRUE(instrument->runPendingTempoResync());
    EXPECT_FALSE(instrument->tempoResyncPending());
    EXPECT_FALSE(instrument->runPendingTempoResync()) << "one request, one re-synchronisation";

    // Following an external tempo the own clock is left alone.
    gPreferences.syncToExtTempo = true;
    // The count is taken here and compared after the steps, which proves that the own clock got no
    // request while the external tempo is followed.
    const int requests = midiClock.tempoRequests;
    struct Step {
        float tempo;
        bool resync;
        float lastTempo;
    };
    // The steps build on each other, as each tempo is compared with the last one accepted. A
    // difference of 0.0005 is ignored and leaves lastTempo at 120, whereas 0.01 is taken in either
    // direction. As ignored values don't move lastTempo, a slow drift still adds up until it
    // counts.
    const Step steps[] = {
        {120.0005f, false, 120.0f},
        {119.9995f, false, 120.0f},
        {120.01f, true, 120.01f},
        {120.0f, true, 120.0f},
    };
    int64_t allocations = 0;
    for (const Step& s : steps) {
        midiClock.tempo = s.tempo;
        {
            // The counter lives in a block of its own, so it covers updateTempo and not the
            // re-synchronisation that follows.
            zt::CountAllocations count;
            instrument->updateTempo();
            allocations += count.count();
        }
        EXPECT_EQ(instrument->runPendingTempoResync(), s.resync) << s.tempo;
        EXPECT_EQ(instrument->lastTempo, s.lastTempo) << s.tempo;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(midiClock.tempoRequests, requests);

    // The active clock is read, the own one driven.
    RecordingClock hostClock;
    hostClock.tempo = 90.0f;
    // With two separate clocks the roles come apart: the own clock is driven to 100500 / 1000 =
    // 100.5, while lastTempo takes the 90 read from the active one.
    instrument->activeClock = &hostClock;
    gPreferences.syncToExtTempo = false;
    gPreferences.masterTempo = 100500;
    instrument->updateTempo();
    EXPECT_EQ(midiClock.getTempo(), 100.5f);
    EXPECT_EQ(instrument->lastTempo, 90.0f);
}

// Counts the re-synchronisations the tempo follow-up asks for and passes
// them on.
class CountingWrites final : public BParameterWriteServices {
public:
    void syncGroup(BEngine& engine, BGroup& group, bool refresh, bool direct, bool onEngineThread,
                   bool exclusive) override
    {
        groups.push_back(&group);
        // Kept in the order of the parameters: refresh, direct, onEngineThread, exclusive. The
        // expected list further down relies on it.
        groupFlags.push_back({refresh, direct, onEngineThread, exclusive});
        BParameterWriteServices::syncGroup(engine, group, refresh, direct, onEngineThread, exclusive);
    }
    void syncBus(BEngine& engine, BProgram& program, int32_t bus, bool direct, bool onEngineThread, bool exclusive,
                 int32_t slot, bool allSlots) override
    {
        buses.push_back(bus);
        // Once false it stays false, so a single call with one of the three flags set is still
        // visible at the end of the test.
        jobPath = jobPath && !direct && !onEngineThread && !exclusive;
        BParameterWriteServices::syncBus(engine, program, bus, direct, onEngineThread, exclusive, slot, allSlots);
    }
    void syncInsertChain(BEngine& engine, BProgram& program, bool direct, bool onEngineThread, bool exclusive,
                         int32_t slot, bool allSlots) override
    {
        ++insertChains;
        jobPath = jobPath && !direct && !onEngineThread && !exclusive;
        // The base class still does the work; without this the delays behind the chain would not
        // be applied and the count of applied blocks would be too low.
        BParameterWriteServices::syncInsertChain(engine, program, direct, onEngineThread, exclusive, slot,
                                                 allSlots);
    }
    void syncSendSlots(BEngine& engine, BProgram& program, bool direct, bool onEngineThread, bool exclusive,
                       int32_t slot) override
    {
        ++sendRows;
        jobPath = jobPath && !direct && !onEngineThread && !exclusive;
        BParameterWriteServices::syncSendSlots(engine, program, direct, onEngineThread, exclusive, slot);
    }

    std::vector<BGroup*> groups;
    std::vector<std::vector<bool>> groupFlags;
    std::vector<int32_t> buses;
    int insertChains = 0;
    int sendRows = 0;
    bool jobPath = true;
};

class CountingEffects final : public BEffectServices {
public:
    void applyBlock(BEffectBase& object, const BParFX& block, float tempo) noexcept override
    {
        // The block is really applied and then counted, so the figure stands for finished calls.
        BEffectServices::applyBlock(object, block, tempo);
        ++applied;
    }
    int applied = 0;
};

// Puts an LFO into the group's first modulator slot. Whether its rate is in note units is the only
// difference between the groups that use it, and that decides which of them is re-synchronised.
// Returns null if the slot can't be made, so callers check the result.
BParInternalMod* addLfo(BGroup& group, bool synced)
{
    BParInternalMod* lfo = group.internalModulators.resetSlot(0);
    if (!lfo)
        return nullptr;
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 6;
    lfo->lfo.noteValueFrequency.synced = synced;
    return lfo;
}

TEST_F(Instrument, TheScriptWorkerResynchronisesWhatFollowsTheTempo)
{
    instrument->sampleRate = 48000.0f;
    BObjectSynchroniser sync(*instrument);
    CountingWrites writes;
    CountingEffects effects;
    instrument->setObjectSync(&sync);
    instrument->setParameterWriteServices(&writes);
    instrument->setEffectServices(&effects);

    BProgram* p = instrument->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    // addGroup returns the index of the new group, so the two calls have to give 0 and then 1.
    ASSERT_EQ(p->addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(p->addGroup(-1, nullptr, true), 1);
    ASSERT_NE(addLfo(*p->group(0), true), nullptr);
    ASSERT_NE(addLfo(*p->group(1), false), nullptr);
    // A bus that a group plays into holds a delay in note units.
    p->group(1)->outputTarget = 1024 + 4;
    BParFX* busDelay = p->buses[4].effectBlocks.resetSlot(2);
    ASSERT_NE(busDelay, nullptr);
    busDelay->type = BParFX::kDelay;
    busDelay->delay.noteValueTime.synced = true;

    // Two strips in use hold a delay, one of them in note units.
    BOutputConfiguration& outputs = instrument->rack().outputs;
    ASSERT_GT(outputs.strips[0].numChannels, 0);
    ASSERT_GT(outputs.strips[1].numChannels, 0);
    outputs.strips[0].effects[1].type = BParFX::kDelay;
    outputs.strips[1].effects[0].type = BParFX::kDelay;
    outputs.strips[1].effects[0].delay.noteValueTime.synced = true;
    // Builds the strips' effect objects from the blocks just filled in. It has to come before the
    // tempo change, which re-applies blocks to objects that exist.
    instrument->rack().syncOutputEffectObjects(false, true, false, -1, -1, true);

    gPreferences.syncToExtTempo = true;
    // lastTempo is still 0 in this new instrument, so 120.01 is certain to raise a request.
    midiClock.tempo = 120.01f;
    {
        zt::CountAllocations count;
        instrument->updateTempo();
        EXPECT_EQ(count.count(), 0) << "the audio thread's part";
    }
    EXPECT_TRUE(writes.groups.empty()) << "nothing happens before the worker runs";
    // Setting up the strips may already have applied blocks, so the count starts again from zero
    // for the worker's part.
    effects.applied = 0;

    ASSERT_TRUE(instrument->runPendingTempoResync());
    EXPECT_EQ(writes.groups, (std::vector<BGroup*>{p->group(0)})) << "only the group in note units, once";
    // In the order of the parameters: refresh and exclusive are set, direct and onEngineThread are
    // not.
    EXPECT_EQ(writes.groupFlags, (std::vector<std::vector<bool>>{{true, false, false, true}}));
    EXPECT_EQ(writes.insertChains, 1);
    EXPECT_EQ(writes.buses, (std::vector<int32_t>{4})) << "only the bus in use";
    EXPECT_EQ(writes.sendRows, 1);
    EXPECT_TRUE(writes.jobPath);
    // One bus delay and two strip delays make 3. The strips are not sorted by note units as the
    // groups are: the delay of strip 0 is applied again although it is not synced.
    EXPECT_EQ(effects.applied, 3) << "the bus delay and both strips' delays";

    writes.groups.clear();
    effects.applied = 0;
    // The request was used up by the first run, so a second one reports false and touches nothing.
    EXPECT_FALSE(instrument->runPendingTempoResync());
    EXPECT_TRUE(writes.groups.empty());
    EXPECT_EQ(effects.applied, 0);

    // The three services are local objects, so the instrument must stop pointing at them before
    // the fixture tears it down.
    instrument->setObjectSync(nullptr);
    instrument->setParameterWriteServices(nullptr);
    instrument->setEffectServices(nullptr);
}

} // namespace
