/*
 * Exercises the rack and its 64 program slots inside a real engine: creating and resetting
 * programs by address, failure on an exhausted pool, delivery of script events, restoring script
 * state, and what the engine and slot locks do to buses and effects. Helper classes record the
 * calls the engine makes, and the tests compare those records with tables. An address is slot *
 * 128 + program number, so valid ones run from 0 to 8191. Effects and buffers are first given
 * values that a reset would not leave behind, so that a missing reset shows.
 */
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/effects/effect_spatial.h"

#include "engine_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using namespace enginetest;

// Notes each discarded address and then passes the call on, so the undo store still behaves as
// usual under test.
class RecordingUndo final : public BUndoStore {
public:
    void discard(int32_t address) override
    {
        discarded.push_back(address);
        BUndoStore::discard(address);
    }
    std::vector<int32_t> discarded;
};

class RackTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // Must precede the engine: the buffer checks below expect exactly three threads to be
        // equipped.
        gPreferences.numCPUsInUse = 3;
        engine = std::make_unique<BEngine>();
        engine->setUndoStore(&undo);
    }
    void TearDown() override
    {
        engine.reset();
        PoolsTest::TearDown();
    }

    BBank& rack() { return engine->rack(); }

    // Declared ahead of the engine, which is given its address, so that it is also destroyed after
    // it.
    RecordingUndo undo;
    std::unique_ptr<BEngine> engine;
};

// Where a strip effect of a rack ends: how many ended, how many while their
// strip still held them, and how many on the audio thread.
struct StripProbeLog {
    // Has to be set before the first probe ends, since the probe's destructor reads it without a
    // check. It points into the rack being destroyed and is of use only as long as that rack
    // exists.
    const BEffectObjectRows<BOutputConfiguration::OutputPartition::kEffects>* rows = nullptr;
    uint32_t audioThread = 0;
    // Atomic because a probe might end on the audio thread while the test runs on another.
    std::atomic<int> ended{0};
    std::atomic<int> endedInStrip{0};
    std::atomic<int> endedOnAudioThread{0};
};
// Probes are created in place without arguments, so they find their log here. It must be non-null
// as long as one of them lives.
StripProbeLog* gStripProbes = nullptr;

class StripProbe final : public BSoundObj {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    ~StripProbe() override
    {
        StripProbeLog& log = *gStripProbes;
        log.ended.fetch_add(1);
        // Looks for its own address in both rows. A match means the effect is being destroyed
        // while its strip still points at it.
        for (int32_t p = 0; p < BOutputConfiguration::OutputPartition::kEffects; ++p)
            if (log.rows->primary[p].object == this || log.rows->secondary[p].object == this)
                log.endedInStrip.fetch_add(1);
        if (thisThread() == log.audioThread)
            log.endedOnAudioThread.fetch_add(1);
    }
};

// A rack of the engine beside its own, as a staged load makes, goes while
// the audio thread runs: its strips' effects leave the strips through an
// engine job before they end, on the thread that let the rack go.
TEST_F(RackTest, ARackThatGoesTakesItsStripEffectsOutOfTheStripsBeforeTheyEnd)
{
    // Declared before the device and the staged rack, so it outlives both and any probe they could
    // end.
    StripProbeLog log;
    gStripProbes = &log;
    AudioDevice device(*engine);
    auto staged = std::make_unique<BBank>(*engine);
    BOutputConfiguration::OutputPartition& strip = staged->outputs.strips[1];
    // One probe in the primary and one in the secondary row at the same position, which gives the
    // two endings expected below.
    for (BSoundObjSlot* slot : {&strip.effectObjects.primary[2], &strip.effectObjects.secondary[2]}) {
        slot->create<StripProbe>();
        ASSERT_NE(slot->object, nullptr);
        slot->live = true;
    }
    log.rows = &strip.effectObjects;
    log.audioThread = device.thread().threadId();
    device.thread().runFreely();
    device.thread().waitForCalls(2); // the engine processes: jobs wait for a block

    staged.reset();
    device.thread().hold();
    EXPECT_EQ(log.ended.load(), 2);
    EXPECT_EQ(log.endedInStrip.load(), 0) << "taken out of the strip first";
    EXPECT_EQ(log.endedOnAudioThread.load(), 0);
    // The log is a local of this test, so the global must not keep its address.
    gStripProbes = nullptr;
}

TEST_F(RackTest, ANewRackIsAnEmptyMulti)
{
    BBank& r = rack();
    for (int32_t i = 0; i < BBank::kSlotCount; ++i) {
        SCOPED_TRACE(i);
        const BProgramContainer& s = *r.slot(i);
        EXPECT_EQ(r.midiChannel[i], i + 1);
        // The order index repeats every 16 slots: slot 17 has 1, while its MIDI channel is 18.
        EXPECT_EQ(r.reorderIdx[i], i % 16);
        EXPECT_EQ(s.kind(), BProgramContainer::kEmpty);
        EXPECT_EQ(s.programCount(), 0);
        EXPECT_EQ(s.voiceLimit.maxNumVoices, 64);
        EXPECT_EQ(s.voiceLimit.mode, BVoiceLimit::kKillOldest);
        EXPECT_FLOAT_EQ(s.volume, 0.5f);
        // Room for all 128 program numbers is reserved at the start, so filling a slot need not
        // reallocate the list.
        EXPECT_GE(s.programList.capacity(), 128u);
        ASSERT_EQ(s.buffers.elementCount(), 3);
        EXPECT_EQ(s.buffers.element(2)->frames, 1024);
        EXPECT_EQ(s.engine(), engine.get());
    }
    EXPECT_EQ(r.midiChannel[63], 64);
    EXPECT_EQ(r.voiceLimit.maxNumVoices, 1000000);
    EXPECT_EQ(r.soundInfo.name, "Empty Multi");
    // Building a rack does not count as an edit.
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.storedVersion, 115);
    EXPECT_EQ(r.engine(), engine.get());
    // The rack starts with the five-strip layout: strip 4 is the last in use and carries aux index
    // 3, and strip 5 has no channels.
    EXPECT_EQ(r.outputs.strips[4].auxIdx, 3);
    EXPECT_EQ(r.outputs.strips[5].numChannels, 0);

    // Processing buffers for the three threads in use, none beyond.
    for (int32_t c : {0, 5, 127}) {
        for (int32_t t = 0; t < BBank::kMaxThreads; ++t) {
            const BMultiChannelProcessBuffer& b = r.processBuffer(t, c);
            EXPECT_EQ(b.channels, t < 3 ? 1 : 0) << t << " " << c;
            EXPECT_EQ(b.frames, t < 3 ? 1024 : 0) << t << " " << c;
            EXPECT_EQ(b.data != nullptr, t < 3);
        }
        EXPECT_EQ(r.delayBuffers[c].channels, 1);
        // The delay lines know their channel count but hold no memory yet.
        EXPECT_EQ(r.delayBuffers[c].data, nullptr);
    }
}

TEST_F(RackTest, CreateInstrumentFillsOneAddressAndResetsItTheSecondTime)
{
    BBank& r = rack();
    // 8192 is 64 * 128, the first address past the last slot. A refused address must not mark the
    // rack as changed.
    for (int32_t bad : {8192, -1}) {
        EXPECT_EQ(r.createInstrument(bad), nullptr);
        EXPECT_FALSE(r.changed);
    }

    // 130 is 1 * 128 + 2, so slot 1 receives program number 2. Its list stores the number within
    // the slot, not the address.
    BProgram* p = r.createInstrument(130);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(p->address, 130);
    EXPECT_EQ(p->engine(), engine.get());
    EXPECT_EQ(r.slot(1)->kind(), BProgramContainer::kSingle);
    EXPECT_EQ(r.slot(1)->programList, std::vector<int16_t>{2});
    EXPECT_EQ(r.slot(0)->kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(r.program(130), p);
    EXPECT_EQ(r.program(129), nullptr);
    // Nothing was replaced by the first creation, so no undo data is dropped. The second call
    // below does drop it.
    EXPECT_TRUE(undo.discarded.empty());

    // The second call keeps the object and brings back its defaults.
    p->volume = 0.1f;
    p->name = "Strings";
    p->voiceLimits[0].maxNumVoices = 3;
    p->buses[4].volume = 0.2f;
    r.changed = false;
    EXPECT_EQ(r.createInstrument(130), p);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(undo.discarded, std::vector<int32_t>{130});
    EXPECT_FLOAT_EQ(p->volume, 0.5f);
    EXPECT_EQ(p->voiceLimits[0].maxNumVoices, 32);
    EXPECT_FLOAT_EQ(p->buses[4].volume, 1.0f);
    EXPECT_EQ(r.slot(1)->programList, std::vector<int16_t>{2});
    // Reset on the calling thread under the slot lock, which is given back.
    EXPECT_EQ(r.slot(1)->lock.count.load(), 0);

    // A second program of the slot is appended to its list.
    EXPECT_NE(r.createInstrument(128 + 7), nullptr);
    EXPECT_EQ(r.slot(1)->programList, (std::vector<int16_t>{2, 7}));
}

TEST_F(RackTest, TheEngineAccessCreatesThroughTheRack)
{
    SER::EngineAccess& access = *engine;
    // 63 * 128 + 127 = 8191 is the highest address, and the next one is refused.
    BProgram* p = access.createInstrument(63 * 128 + 127);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rack().program(8191), p);
    EXPECT_EQ(access.createInstrument(8192), nullptr);
}

TEST_F(RackTest, AnExhaustedPoolCreatesNothingAndChangesNothing)
{
    // A recognisable value, so that a failed creation which still recomputed the latency would be
    // noticed.
    const int32_t latencyBefore = engine->largestInstrumentLatency = 77;
    BPoolMem* pool = globalObjectPool();
    // A fixed pool does not grow, and that is what lets the loop below end with a null block.
    pool->setFixed(true);
    std::vector<void*> taken;
    // Blocks of exactly the program's size are used up. Smaller ones may still be free, but the
    // program object itself can no longer be placed.
    while (void* block = pool->alloc(sizeof(BProgram)))
        taken.push_back(block);

    EXPECT_EQ(rack().createInstrument(5), nullptr);
    EXPECT_FALSE(rack().changed);
    EXPECT_EQ(rack().slot(0)->kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(rack().slot(0)->programCount(), 0);
    EXPECT_EQ(engine->largestInstrumentLatency, latencyBefore);

    for (void* block : taken)
        pool->free(block);
    pool->setFixed(false);
    // The same address works once there is memory again, so the failed attempt did not leave the
    // number occupied.
    EXPECT_NE(rack().createInstrument(5), nullptr);
}

TEST_F(RackTest, InsertProgramRefusesNullOutOfRangeAndOccupiedNumbers)
{
    BProgramContainer& s = *rack().slot(3);
    BProgram* p = rack().createInstrument(3 * 128 + 9);
    ASSERT_NE(p, nullptr);
    // Each refusal has one cause: 10 is a free number but the program is null, 128 and -1 are out
    // of range, and 9 is taken, here by the same program.
    EXPECT_FALSE(s.insertProgram(10, nullptr));
    EXPECT_FALSE(s.insertProgram(128, p));
    EXPECT_FALSE(s.insertProgram(-1, p));
    EXPECT_FALSE(s.insertProgram(9, p));
    EXPECT_EQ(s.programList, std::vector<int16_t>{9});

    // The slot reset destroys its programs and empties it.
    s.reset();
    EXPECT_EQ(s.kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(s.programCount(), 0);
    EXPECT_EQ(rack().program(3 * 128 + 9), nullptr);
}

TEST_F(RackTest, TheRackResetEmptiesEverySlotAndTheLockedResetResynchronisesTheStrips)
{
    // Stores the forced flag of each strip resynchronisation, so one vector shows both how often
    // it was called and with what.
    class CountingSync final : public BObjectSync {
    public:
        void resyncProgram(BProgram&) override {}
        void resyncOutputStrips(bool forced) override { calls.push_back(forced); }
        std::vector<bool> calls;
    } sync;
    engine->setObjectSync(&sync);

    rack().createInstrument(0);
    rack().createInstrument(40 * 128 + 3);
    rack().midiChannel[2] = 9;
    rack().outputs.strips[7].numChannels = 2;
    rack().resetLocked();
    EXPECT_EQ(sync.calls, std::vector<bool>{true});
    // The locked reset must give back each engine lock it took.
    EXPECT_EQ(engine->lockCount(), 0);
    // Creating the two programs had set the flag, and the reset ends with it cleared.
    EXPECT_FALSE(rack().changed);
    EXPECT_EQ(rack().program(0), nullptr);
    EXPECT_EQ(rack().slot(40)->kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(rack().midiChannel[2], 3);
    EXPECT_EQ(rack().outputs.strips[7].numChannels, 0);
}

// --- Script events ----------------------------------------------------------

class RackRecordingProcessor final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    // The push_back calls may allocate, so a test that counts allocations has to reserve both
    // vectors first.
    uint32_t executeCallback(int32_t kind, const BScriptEvent& event) noexcept override
    {
        kinds.push_back(kind);
        addresses.push_back(event.address);
        return 0;
    }
    void collectPersistentValues(std::vector<std::string>& values, bool) override { values = current; }
    void applyPersistentValues() override
    {
        // The copy is taken before the base class runs, because the pending list is empty by the
        // time a test can look at it. A null text becomes an empty string, since std::string must
        // not be built from null.
        applied.clear();
        for (const BString& value : pendingPersistentValues)
            applied.emplace_back(value.text() ? value.text() : "");
        ScriptProcessor::applyPersistentValues();
    }
    std::vector<int32_t> kinds;
    std::vector<int32_t> addresses;
    std::vector<std::string> current;
    std::vector<std::string> applied;
};

TEST_F(RackTest, ScriptEventsReachOnlyAnUnbypassedSlotWithAProcessor)
{
    BBank& r = rack();
    // The rack's multi script is created with plain new and handed to its holder through reset,
    // while the instrument's processor below comes from the object pool and is stored as a raw
    // pointer.
    auto* multi = new RackRecordingProcessor(engine.get());
    r.multiScripts[2].reset(multi);

    // 260 is 2 * 128 + 4. Its neighbour 261 stays empty and serves as the address without an
    // instrument.
    BProgram* p = r.createInstrument(260);
    ASSERT_NE(p, nullptr);
    auto* own = BPoolMem::allocateArray<RackRecordingProcessor>(globalObjectPool(), 1, engine.get());
    ASSERT_NE(own, nullptr);
    p->scriptProcessors[1] = own;

    struct Case {
        int32_t kind, address, slot;
        bool toMulti, toInstrument;
    };
    const Case cases[] = {
        {14, -2, 2, false, false}, // kind 14 takes only -1
        {14, -1, 2, true, false},
        {13, -2, 2, true, false},  // kind 13 any negative address
        {13, -7, 3, false, false}, // no processor in multi slot 3
        {13, 260, 1, false, true},
        {14, 260, 0, false, false}, // no processor there
        {13, 261, 1, false, false}, // no instrument
        {13, 260, 8, false, false}, // slot index out of range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.address << " " << c.slot);
        // The processors keep their records across the cases, so the growth per event is compared
        // and not the total.
        const size_t multiBefore = multi->kinds.size();
        const size_t ownBefore = own->kinds.size();
        BScriptEvent event{c.kind, c.address, c.slot};
        engine->deliverQueuedScriptEvent(event);
        // An event counts as handled even when nobody received it; otherwise it could not be told
        // from one still waiting.
        EXPECT_TRUE(event.handled);
        EXPECT_EQ(multi->kinds.size() - multiBefore, c.toMulti ? 1u : 0u);
        EXPECT_EQ(own->kinds.size() - ownBefore, c.toInstrument ? 1u : 0u);
    }

    // A bypassed slot drops the event.
    r.multiScriptSlots[2].bypass = true;
    p->scriptSlots[1].bypass = true;
    BScriptEvent toMulti{13, -1, 2, false};
    BScriptEvent toInstrument{13, 260, 1, false};
    const size_t multiBefore = multi->kinds.size();
    const size_t ownBefore = own->kinds.size();
    engine->deliverQueuedScriptEvent(toMulti);
    engine->deliverQueuedScriptEvent(toInstrument);
    EXPECT_TRUE(toMulti.handled && toInstrument.handled);
    EXPECT_EQ(multi->kinds.size(), multiBefore);
    EXPECT_EQ(own->kinds.size(), ownBefore);
}

TEST_F(RackTest, RestoringScriptStateHandsStoredValuesToTheProcessorsUnderTheSlotLock)
{
    class Sink final : public BScriptEventSink {
    public:
        void queueScriptEvent(int32_t kind, int32_t address, int32_t slot) override
        {
            events.push_back({kind, address, slot});
        }
        std::vector<std::vector<int32_t>> events;
    } sink;
    engine->setScriptEventSink(&sink);

    BProgram* p = rack().createInstrument(3 * 128 + 1);
    ASSERT_NE(p, nullptr);
    auto* processor = BPoolMem::allocateArray<RackRecordingProcessor>(globalObjectPool(), 1, engine.get());
    p->scriptProcessors[4] = processor;
    // A leftover pending value, which must be replaced by the stored ones and not applied along
    // with them.
    processor->pendingPersistentValues = {BString("stale")};
    p->scriptSlots[4].storedVariables = {BString("1"), BString("abc")};
    // Without a processor there is nobody to hand the value to, so it has to stay stored.
    p->scriptSlots[5].storedVariables = {BString("kept")}; // no processor
    p->perKeyState.keys[60].counters[0].store(5);

    // A negative address names no instrument, and the call must not queue an event.
    engine->restoreScriptState(-1);
    EXPECT_TRUE(sink.events.empty());
    engine->restoreScriptState(3 * 128 + 1);

    EXPECT_EQ(processor->applied, (std::vector<std::string>{"1", "abc"}));
    EXPECT_TRUE(processor->pendingPersistentValues.empty());
    EXPECT_TRUE(p->scriptSlots[4].storedVariables.empty());
    EXPECT_EQ(p->scriptSlots[5].storedVariables.size(), 1u);
    // One event in all, for script slot 4 of address 385. Slot 5 has no processor and causes none.
    EXPECT_EQ(sink.events, (std::vector<std::vector<int32_t>>{{1, 3 * 128 + 1, 4}}));
    // Restoring the script state also sets the per-key counters back to zero.
    EXPECT_EQ(p->perKeyState.keys[60].counters[0].load(), 0);
    EXPECT_EQ(rack().slot(3)->lock.count.load(), 0);
}

// --- Locks over a real rack --------------------------------------------------

// Builds a live effect in the slot and marks it as having run.
BEffectBase* liveEffect(BSoundObjSlot& slot, float gainNow)
{
    slot.create<BEffectStereo>();
    auto* e = static_cast<BEffectBase*>(slot.object);
    if (!e)
        return nullptr;
    slot.live = true;
    e->freshReset = 0;
    e->controlCountdown = 17;
    e->outputGainNow = gainNow;
    return e;
}

// Gives the buffers of every thread a non-zero signal, so that clearing just one thread's buffer
// would not pass.
void fillBuffers(BInsertBus& bus)
{
    for (int32_t t = 0; t < bus.buffers.elementCount(); ++t) {
        BMultiChannelProcessBuffer& b = *bus.buffers.element(t);
        std::fill_n(b.data, size_t(b.frames) * size_t(b.channels), 0.25f);
    }
}

bool buffersAreZero(const BInsertBus& bus)
{
    for (int32_t t = 0; t < bus.buffers.elementCount(); ++t) {
        const BMultiChannelProcessBuffer& b = *bus.buffers.element(t);
        // Compares exactly, since a cleared buffer holds true zeros and not merely small values.
        for (int32_t i = 0; i < b.frames * b.channels; ++i)
            if (b.data[i] != 0.0f)
                return false;
    }
    return true;
}

TEST_F(RackTest, TheEngineLockClearsEveryBusAndResetsEveryEffectWhileASlotLockResetsOnlyItsOwn)
{
    BProgram* a = rack().createInstrument(0);
    BProgram* b = rack().createInstrument(5 * 128 + 1);
    ASSERT_TRUE(a && b);

    // Pointers to the four effects placed in one program. The slots in the program keep the
    // objects.
    struct Effects {
        BEffectBase* bus;
        BEffectBase* insert;
        BEffectBase* sendPrimary;
        BEffectBase* sendSecondary;
    };
    auto equip = [](BProgram& p) {
        for (BInsertBus& bus : p.buses)
            fillBuffers(bus);
        fillBuffers(p.insertBus);
        // The send position gets both a primary and a secondary object with different gains, 0.6
        // and 0.1, so it can be seen which state survives a reset.
        return Effects{liveEffect(p.buses[3].effects.primary[0], 0.3f),
                       liveEffect(p.insertBus.effects.primary[2], 0.4f),
                       liveEffect(p.sends.primary[1], 0.6f), liveEffect(p.sends.secondary[1], 0.1f)};
    };
    const Effects ea = equip(*a);
    const Effects eb = equip(*b);
    ASSERT_TRUE(ea.bus && ea.insert && ea.sendPrimary && ea.sendSecondary && eb.bus && eb.insert);

    // Slot 5: its insert and send effects start again, its buses keep their
    // signal and their effects; slot 0 is not touched.
    engine->lockInstrumentSlot(5);
    EXPECT_EQ(eb.insert->freshReset, 1);
    EXPECT_EQ(eb.sendSecondary->freshReset, 1);
    EXPECT_EQ(eb.sendPrimary->freshReset, 0); // the secondary object renders
    EXPECT_EQ(eb.sendSecondary->controlCountdown, 0); // reset, no take-over
    EXPECT_EQ(eb.bus->freshReset, 0);
    EXPECT_FALSE(buffersAreZero(b->buses[0]));
    EXPECT_EQ(ea.insert->freshReset, 0);
    // Given back before the engine lock is taken, so that the second half looks at the engine lock
    // alone.
    engine->unlockInstrumentSlot(5);

    // Here both programs are affected, including the bus effects and bus signals that the slot
    // lock had left alone.
    engine->lockEngine(false);
    for (BProgram* p : {a, b}) {
        for (const BInsertBus& bus : p->buses)
            EXPECT_TRUE(buffersAreZero(bus));
        EXPECT_TRUE(buffersAreZero(p->insertBus));
    }
    for (const Effects& e : {ea, eb}) {
        EXPECT_EQ(e.bus->freshReset, 1);
        EXPECT_EQ(e.bus->controlCountdown, 0);
        EXPECT_EQ(e.insert->freshReset, 1);
        // The secondary send object took over its primary's running state.
        EXPECT_EQ(e.sendSecondary->controlCountdown, 17);
        EXPECT_FLOAT_EQ(e.sendSecondary->outputGainNow, 0.6f);
    }
    engine->unlockEngine();
}

TEST_F(RackTest, DeliveringScriptEventsAndResettingEffectsAllocatesNothing)
{
    BProgram* p = rack().createInstrument(64);
    ASSERT_NE(p, nullptr);
    p->scriptProcessors[0] = BPoolMem::allocateArray<RackRecordingProcessor>(globalObjectPool(), 1, engine.get());
    auto* processor = static_cast<RackRecordingProcessor*>(p->scriptProcessors[0]);
    // Reserved ahead of the count, so that recording the callback does not show up as an
    // allocation of the engine.
    processor->kinds.reserve(4);
    processor->addresses.reserve(4);
    ASSERT_NE(liveEffect(p->buses[0].effects.primary[0], 0.5f), nullptr);
    ASSERT_NE(liveEffect(p->sends.secondary[3], 0.5f), nullptr);

    // One event that arrives, one for a multi slot without a processor, and one whose address 9000
    // lies beyond 8191. The two dropped ones must not allocate either.
    BScriptEvent events[] = {{13, 64, 0, false}, {14, -1, 0, false}, {13, 9000, 0, false}};
    // Counting starts here, after the program, the processor and the effects have been built.
    zt::CountAllocations allocations;
    for (BScriptEvent& e : events)
        engine->deliverQueuedScriptEvent(e);
    p->buses[0].effects.resetEffects(true);
    p->sends.resetEffects(false);
    clearThreadBuffers(p->buses[0].buffers);
    EXPECT_EQ(allocations.count(), 0);
    // Exactly one of the three events got through, so the zero count above includes a real
    // delivery.
    EXPECT_EQ(processor->kinds.size(), 1u);
}

} // namespace
