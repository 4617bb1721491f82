// The refreshes of derived instrument state: slot mutes and exclusive solo,
// the send effects' latency compensation, the surround panners' channel
// counts, the multi scripts' re-initialisation and the instruments' script
// slots.

#include "engine/effects/effect_base.h"
#include "engine/instrument/keyboard_ui.h"
#include "engine/model/group.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/program.h"
#include "engine/model/record_order.h"
#include "engine/model/script_processor.h"
#include "engine/model/zone.h"
#include "engine/script/parse_tree.h"
#include "engine/script/tests/fake_script_host.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/morph_blocks.h"

#include "engine_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::OneEngineTest;

// gPreferences outlives a single test, so the fixture saves soloMode before each test and puts it
// back afterwards. Without this, a mode set here would carry over into whichever test runs next.
class RackSoloTest : public OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        savedSoloMode_ = gPreferences.soloMode;
    }
    void TearDown() override
    {
        gPreferences.soloMode = savedSoloMode_;
        OneEngineTest::TearDown();
    }
    // Creates the first instrument of each given slot. An instrument's address is slot * 128 plus
    // its index in the slot, so slot 2 becomes address 256. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void occupy(std::initializer_list<int32_t> slots)
    {
        for (int32_t slot : slots)
            ASSERT_NE(engine->rack().createInstrument(slot * 128), nullptr);
    }

private:
    int32_t savedSoloMode_ = 0;
};

TEST_F(RackSoloTest, ASoloedSlotStaysAudibleWhileTheOthersAreMuted)
{
    occupy({0, 1, 2});
    BBank& rack = engine->rack();
    // Slot 0 is soloed and muted at once, which shows that a slot's solo wins over its own mute
    // flag.
    rack.solo[0] = rack.mute[0] = true;
    rack.updateSlotMuteStates();
    EXPECT_FALSE(rack.effectiveMute[0]);
    EXPECT_TRUE(rack.effectiveMute[1]);
    EXPECT_TRUE(rack.effectiveMute[2]);

    rack.solo[0] = false;
    // With slot 0's solo gone no occupied slot is soloed, so the plain mute flags decide again.
    rack.mute[2] = true;
    // An empty slot's solo counts for nothing and its flags stay.
    rack.solo[7] = rack.effectiveMute[7] = true;
    rack.updateSlotMuteStates();
    // mute[0] is still set from the first half of the test. Only the solo kept the slot audible,
    // so it falls silent now.
    EXPECT_TRUE(rack.effectiveMute[0]);
    EXPECT_FALSE(rack.effectiveMute[1]);
    EXPECT_TRUE(rack.effectiveMute[2]);
    EXPECT_TRUE(rack.solo[7] && rack.effectiveMute[7]);
}

TEST_F(RackSoloTest, ExclusiveSoloClearsTheOtherOccupiedSlots)
{
    occupy({2, 5, 9});
    // The three flags are the solo states expected in slots 2, 5 and 9 after the call.
    struct Case {
        int32_t soloMode;
        int32_t slot;
        bool solo2, solo5, solo9;
    };
    // In mode 0 the solo is exclusive: slot 5 keeps its flag, while 2 and 9 lose theirs. In mode 1
    // nothing is cleared. 99 and -1 match none of the occupied slots, so in mode 0 all three flags
    // go.
    for (const Case c : {Case{0, 5, false, true, false}, Case{1, 5, true, true, true}, Case{0, 99, false, false, false},
                         Case{0, -1, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.soloMode << " slot " << c.slot);
        BBank& rack = engine->rack();
        gPreferences.soloMode = c.soloMode;
        // The flags are set again for each case because the case before may have cleared them.
        // Slot 20 holds no instrument and must keep its flag throughout.
        for (int32_t s : {2, 5, 9, 20})
            rack.solo[s] = true;
        rack.clearOtherSolos(c.slot);
        EXPECT_EQ(rack.solo[2], c.solo2);
        EXPECT_EQ(rack.solo[5], c.solo5);
        EXPECT_EQ(rack.solo[9], c.solo9);
        EXPECT_TRUE(rack.solo[20]) << "an empty slot keeps its solo";
    }
}

// An effect whose latency the test sets.
class InstrumentRefreshLatencyEffect final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    int32_t latency() const noexcept override { return frames; }
    int32_t frames = 0;
};

// The expected delay is the insert bus latency plus the largest bus latency, less the effect's own
// latency. Here the slowest path takes 64 + 128 = 192 frames, so an effect of 16 frames is delayed
// by 176 and one of 8 frames by 184.
TEST_F(OneEngineTest, SendEffectsWaitForTheSlowestPathLessTheirOwnLatency)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->insertBus.latency = 64;
    program->sendLatency = 0;
    program->buses[0].latency = 0;
    program->buses[1].latency = 128;
    program->buses[2].latency = 32;

    struct Position {
        int32_t p;
        bool live;
        bool bypass;
        int32_t own;
        int32_t want;
    };
    // Position 1 is bypassed and so waits the full 192 despite its 16 frames. Position 2 is not
    // live, yet it is still given its compensation.
    for (const Position s : {Position{0, true, false, 16, 176}, Position{1, true, true, 16, 192},
                             Position{2, false, false, 8, 184}}) {
        BSoundObjSlot& slot = program->sends.primary[s.p];
        slot.create<InstrumentRefreshLatencyEffect>();
        ASSERT_NE(slot.object, nullptr);
        slot.live = s.live;
        static_cast<InstrumentRefreshLatencyEffect*>(slot.object)->frames = s.own;
        // The effect object and its parameter block are kept apart: the object reports the
        // latency, while the block at the same position holds the bypass flag. Both must be set up
        // for the same position.
        BParFX* block = program->sendBlocks.resetSlot(s.p);
        ASSERT_NE(block, nullptr);
        block->bypass = s.bypass;
    }
    program->updateLatency();
    EXPECT_EQ(static_cast<InstrumentRefreshLatencyEffect*>(program->sends.primary[0].object)->delayCompensation, 176);
    EXPECT_EQ(static_cast<InstrumentRefreshLatencyEffect*>(program->sends.primary[1].object)->delayCompensation, 192)
        << "a bypassed effect's own latency counts as 0";
    EXPECT_EQ(static_cast<InstrumentRefreshLatencyEffect*>(program->sends.primary[2].object)->delayCompensation, 184);
    // The engine's figure is the whole path, 64 + 128, with no effect's own latency taken off.
    EXPECT_EQ(engine->largestInstrumentLatency, 192);

    // Bus 2 with its 32 frames is now the slowest, so the path shrinks to 64 + 32 = 96, and the
    // effect with 16 frames of its own is left with a delay of 80.
    program->buses[1].latency = 0;
    EXPECT_EQ(engine->updateLargestLatency(), 96);
    program->updateLatency(true);
    EXPECT_EQ(static_cast<InstrumentRefreshLatencyEffect*>(program->sends.primary[0].object)->delayCompensation, 80);
    for (int32_t p : {0, 1, 2})
        program->sends.primary[p].live = false;
}

// The audio blocks a call made on a control thread waits for: the engine
// jobs it posts, each run by one step of the stand-in audio thread.
template <class F>
int32_t blocksWaitedFor(SyncJobExecutor& jobs, zt::ProcessThread& audio, F call)
{
    // Written by the control thread and read by the loop below, hence atomic. It is set only after
    // the call has returned, so the loop keeps serving jobs for as long as the call may still be
    // waiting for one.
    std::atomic<bool> done{false};
    std::thread control([&] {
        call();
        done = true;
    });
    int32_t blocks = 0;
    // The audio thread is stepped only while a job is queued, so a call that posts nothing yields
    // 0 however long it takes. Stepping on every turn would count blocks that nobody waited for.
    while (!done) {
        if (jobs.queuedCount() > 0) {
            audio.step();
            ++blocks;
        } else {
            // Nothing is queued yet, so the processor is given up to let the control thread get on
            // with its call.
            std::this_thread::yield();
        }
    }
    // The thread has to be joined before its object is destroyed, as destroying a joinable
    // std::thread ends the program.
    control.join();
    return blocks;
}

TEST_F(OneEngineTest, AnInstrumentWithoutSendEffectsUpdatesItsLatencyWithoutWaitingForABlock)
{
    // A load runs this once for every bus of the instrument: each engine job
    // would hold the load up for an audio block.
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    SyncJobExecutor& jobs = engine->jobQueue();
    // One step stands for one audio block: it marks the start of processing and then runs whatever
    // the control thread has queued.
    zt::ProcessThread audio{[&] {
        jobs.beginProcess();
        jobs.runQueued();
    }};
    audio.step(); // the audio thread runs: a job now waits for its next block

    EXPECT_EQ(blocksWaitedFor(jobs, audio, [&] { program->updateLatency(false); }), 0);

    // With a send effect the compensation still goes over through a job.
    BSoundObjSlot& slot = program->sends.primary[0];
    slot.create<InstrumentRefreshLatencyEffect>();
    ASSERT_NE(slot.object, nullptr);
    slot.live = true;
    // The effect reports 0 frames of its own, so the compensation expected below is the insert bus
    // latency alone, 64.
    program->insertBus.latency = 64;
    EXPECT_EQ(blocksWaitedFor(jobs, audio, [&] { program->updateLatency(false); }), 1);
    EXPECT_EQ(static_cast<InstrumentRefreshLatencyEffect*>(slot.object)->delayCompensation, 64);
    slot.live = false;
    jobs.endProcessing();
}

// Records the group re-synchronisations.
class InstrumentRefreshRecordingSync final : public BObjectSync {
public:
    void resyncProgram(BProgram&) override {}
    void resyncOutputStrips(bool) override {}
    // Keeps the address of the group, so the entries can be compared with the program's own groups
    // for as long as those exist.
    void syncGroupModulators(BGroup& group, bool, bool, bool, bool) override { groups.push_back(&group); }
    std::vector<BGroup*> groups;
};

TEST_F(OneEngineTest, SurroundPannersFollowTheirGroupsChannelCount)
{
    // The engine is handed a plain pointer to this local object, so the pointer has to be taken
    // back before the test returns, as its last line does.
    InstrumentRefreshRecordingSync sync;
    engine->setObjectSync(&sync);
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    BGroup* groups[3] = {};
    for (BGroup*& g : groups) {
        const int32_t index = program->addGroup(-1, nullptr, true);
        ASSERT_GE(index, 0);
        g = program->group(index);
    }
    // Setting up the groups may already have caused entries. They are dropped so that the checks
    // see only what the refresh itself causes.
    sync.groups.clear();
    groups[0]->channelCount = 0; // no samples yet: not the reference
    groups[1]->channelCount = 2;
    groups[2]->channelCount = 2;
    // Turns the block at the given position into a surround panner with a chosen input channel
    // count. EXPECT is used because a failing ASSERT returns no value, which does not compile in a
    // lambda that has to return a reference.
    auto panner = [](BEffectSlotArray& blocks, int32_t position, int32_t channels) -> BParFX& {
        BParFX* block = blocks.resetSlot(position);
        EXPECT_NE(block, nullptr);
        block->type = BParFX::kSurroundPanner;
        block->surroundPanner.inputChannelCount = channels;
        return *block;
    };
    // Three starting points: a panner set to 1 channel in a group of 2, one that already agrees
    // with its group, and one on a bus that belongs to no group and is set to 6.
    BParFX& stale = panner(groups[1]->insertEffects, 0, 1);
    BParFX& matching = panner(groups[2]->insertEffects, 0, 2);
    BParFX& busPanner = panner(program->buses[3].effectBlocks, 1, 6);

    engine->refreshChannelDependentEffects(0, -1);
    EXPECT_EQ(stale.surroundPanner.inputChannelCount, 2);
    EXPECT_EQ(stale.surroundPanner.changed, 1);
    EXPECT_EQ(matching.surroundPanner.changed, 0);
    // Group 2 is missing because its panner already matched, and the adapted bus panner adds no
    // entry either.
    EXPECT_EQ(sync.groups, std::vector<BGroup*>{groups[1]}) << "only the changed group is rebuilt";
    // Group 0 has a count of 0 and is passed over, so the bus takes the 2 channels of group 1.
    EXPECT_EQ(busPanner.surroundPanner.inputChannelCount, 2) << "buses follow the first group with a count";
    EXPECT_EQ(busPanner.surroundPanner.changed, 1);

    // A second refresh must find every count in agreement. If it reported a group again, each
    // refresh would rebuild groups for nothing.
    sync.groups.clear();
    engine->refreshChannelDependentEffects(0, -1);
    EXPECT_TRUE(sync.groups.empty()) << "nothing left to adapt";
    // 4096 is 32 * 128, the address of an instrument this test never created. The call only has to
    // return.
    engine->refreshChannelDependentEffects(4096, -1);
    engine->setObjectSync(nullptr);
}

TEST_F(OneEngineTest, TheKeyboardsMappedKeysFollowAZoneRangeEditedInTheMappingEditor)
{
    // The preference is global, so its value is kept here and restored at the end of the test.
    const bool saved = gPreferences.showMappingOnMasterKB;
    gPreferences.showMappingOnMasterKB = true;
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    // The editor's range setter refreshes the instrument when a bound moves.
    engine->setZoneMapValue(0, 0, 1, 72, true);
    // Value 1 is the upper key and value 2 the lower, so the zone now spans keys 48 to 72. Key 60
    // lies inside, and key 47 is the first one below it.
    engine->setZoneMapValue(0, 0, 2, 48, true);
    EXPECT_EQ(engine->keyInfo(0, 60, 1), BKeyboardUI::kColourMapped);
    EXPECT_EQ(engine->keyInfo(0, 47, 1), BKeyboardUI::kColourUnmapped);
    // Lowering the upper bound leaves 48 to 55. Key 55 is still mapped, so the bound itself
    // belongs to the range, while key 60 drops out.
    engine->setZoneMapValue(0, 0, 1, 55, true);
    EXPECT_EQ(engine->keyInfo(0, 55, 1), BKeyboardUI::kColourMapped);
    EXPECT_EQ(engine->keyInfo(0, 60, 1), BKeyboardUI::kColourUnmapped) << "no longer in the zone";
    gPreferences.showMappingOnMasterKB = saved;
}

TEST_F(OneEngineTest, RefreshingAnInstrumentDropsZoneReferencesToLostMorphLayers)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 1);
    // The single layer sits at position 0 but has the id 3. Zone 0 keeps its 3 after the refresh,
    // so a zone's reference is matched against the ids and not against positions in the list.
    program->morphGroups.emplace_back().id = 3;
    program->zone(0)->morphGroupIdx = 3;
    program->zone(1)->morphGroupIdx = 5; // as an instrument saved after its layer went may hold
    engine->refreshInstruments(0, false, false);
    EXPECT_EQ(program->zone(0)->morphGroupIdx, 3);
    // -1 stands for no layer. A reference without a matching id is cleared, not moved to another
    // layer.
    EXPECT_EQ(program->zone(1)->morphGroupIdx, -1);
}

// Three things are told apart here: which shaper the flag selects, whether that shaper exists, and
// whether it is ready for use. A new target has neither shaper, so it has no active one.
TEST(DualShaperSlot, TheFlagChoosesTheActiveShaper)
{
    BModTarget target;
    EXPECT_FALSE(target.hasActiveShaper());
    EXPECT_FALSE(target.activeShaperReady());
    ASSERT_NE(target.useCurve(), nullptr);
    // The shaper's own active flag affects only its readiness. The curve stays the selected one,
    // and hasActiveShaper() still holds.
    target.curve->active = false;
    EXPECT_TRUE(target.curveActive());
    EXPECT_FALSE(target.tableActive());
    EXPECT_TRUE(target.hasActiveShaper());
    EXPECT_FALSE(target.activeShaperReady()) << "the curve exists but is not ready";
    // Creates the table and moves the selection to it in one call. The curve object is left in
    // place.
    ASSERT_NE(target.activateTable(), nullptr);
    EXPECT_TRUE(target.tableActive());
    EXPECT_FALSE(target.curveActive()) << "the curve still exists but is not active";
    EXPECT_TRUE(target.activeShaperReady());
    // The selection stays on the table after the table is gone. The curve that still exists is not
    // used as a fallback.
    target.table.reset();
    EXPECT_FALSE(target.hasActiveShaper()) << "table mode without a table";
}

TEST(RecordOrder, SortsByTheFirstOrSecondFieldSigned)
{
    // The negative keys show that the comparison is signed: read as unsigned, -5 would sort last.
    // Two records share the first field 3 and two share the second field 2. qsort gives no order
    // among equals, so the checks avoid relying on which of a pair comes first.
    int32_t records[4][3] = {{3, -1, 7}, {-5, 2, 8}, {3, -9, 9}, {0, 2, 10}};
    std::qsort(records, 4, sizeof records[0], compareFirstField);
    EXPECT_EQ(records[0][0], -5);
    EXPECT_EQ(records[1][0], 0);
    EXPECT_EQ(records[2][0], 3);
    std::qsort(records, 4, sizeof records[0], compareSecondField);
    // By the second field the order is -9, -1, 2, 2. The third field identifies the first two
    // records; for the tied pair only the key is checked.
    EXPECT_EQ(records[0][2], 9);
    EXPECT_EQ(records[1][2], 7);
    EXPECT_EQ(records[2][1], 2);
    const int32_t a[2] = {1, 5}, b[2] = {1, 5}, c[2] = {2, 4};
    EXPECT_EQ(compareFirstField(a, b), 0);
    // The same pair is ordered both ways: 1 < 2 in the first field gives -1, and 5 > 4 in the
    // second gives 1.
    EXPECT_EQ(compareFirstField(a, c), -1);
    EXPECT_EQ(compareSecondField(a, c), 1);
}

// --- Scripts ------------------------------------------------------------------

// What the test parser saw: one entry per compilation, and the processors
// whose compilations fail.
struct CompileLog {
    std::vector<std::pair<int32_t, int32_t>> compiles; // (address, slot)
    std::set<const ScriptProcessor*> failing;
    // Slots whose script asks for the performance view, and those that
    // hide the instrument icon.
    std::set<int32_t> perfView, hideIcon;
};
// The parser hook is a plain function and cannot carry a test's state, so it reaches the log
// through this pointer. The pointer is set only between SetUp and TearDown of the script fixture.
CompileLog* gLog = nullptr;

// Takes the place of the script parser. It logs the compilation before it may refuse it, so failed
// attempts are counted too.
void recordingParse(ScriptProcessor& processor, MIDIScanner&)
{
    gLog->compiles.emplace_back(processor.address, processor.scriptSlot);
    if (gLog->failing.count(&processor))
        processor.compileError("refused by the test");
    // These requests go by slot number, not by processor, so a test can state them before the
    // refresh has created any processor.
    if (gLog->perfView.count(processor.scriptSlot))
        processor.performanceView = 1;
    if (gLog->hideIcon.count(processor.scriptSlot))
        processor.hideInstrumentIcon = 1;
}

// A multi-script processor that reports what the refresh does with it.
class RecordingProcessor final : public ScriptProcessor {
public:
    explicit RecordingProcessor(BEngine* engine) : ScriptProcessor(engine) {}
    // The texts are recorded before the base method gets to work on the pending list.
    void applyPersistentValues() override
    {
        for (const BString& v : pendingPersistentValues)
            applied.emplace_back(v.text());
        ScriptProcessor::applyPersistentValues();
    }
    // The fixed answer lets a test follow one value from its collection before a reset to its use
    // in the init callback after it.
    void collectPersistentValues(std::vector<std::string>& values, bool) override { values = {"knob 7"}; }
    // The init callback takes the pending persistent values when it ends,
    // as the real one does.
    uint32_t executeCallback(int32_t kind, const BScriptEvent& event) noexcept override
    {
        callbacks.push_back(kind);
        lastChannel = event.channel;
        if (kind == kInitCallback)
            applyPersistentValues();
        return 0;
    }
    std::vector<std::string> applied;
    // Hides the base class member of the same name, so tests must write ScriptProcessor::callbacks
    // to reach the compiled program.
    std::vector<int32_t> callbacks;
    int32_t lastChannel = -1;
};

// Takes the place of the refresh services and logs each step as text, in call order. Entries that
// carry an address also show which instrument was being handled. Nothing is really rebuilt, so
// these tests check the order and the locking of a refresh, not the data it produces.
class RecordingRefresh final : public BInstrumentRefreshServices {
public:
    explicit RecordingRefresh(BEngine& engine) : engine_(engine) {}
    // Lets a test decide whether a refresh of the instrument data goes on to the scripts.
    bool anyInstrumentNeeds(BEngine&, int32_t, bool) override { return needs; }
    void rebuildGroupZoneLists(BProgram& p) override { steps.push_back("zones " + std::to_string(p.address)); }
    void repairMorphGroupReferences(BProgram&) override { steps.push_back("refs"); }
    void rebuildMorphData(BProgram&) override { steps.push_back("morph"); }
    void rebuildKeyZoneMap(BProgram&) override { steps.push_back("keymap"); }
    void rebuildKeyStateTable(BProgram&) override { steps.push_back("keystate"); }
    // Also serves as a probe: it is called in the middle of a script refresh and notes the locks
    // held at that moment.
    void convertLegacySettings(BProgram& p) override
    {
        steps.push_back("legacy " + std::to_string(p.address));
        engineLocks.push_back(engine_.lockCount());
        int32_t slotLocks = 0;
        // The sum runs over the whole rack, so a result of 1 means a single lock is held in all,
        // and a lock left on some other slot would show up as well.
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            slotLocks += engine_.rack().slot(s)->lock.count.load();
        slotLockCounts.push_back(slotLocks);
    }
    void removeScriptSlotAutomation(BProgram&, int32_t slot) override { removed.push_back(slot); }
    // Bit n stands for multi script slot n. The bits are handed out once and are 0 from then on,
    // so an event cannot reinitialise its slot twice.
    uint32_t takeMultiScriptEvents(BEngine&) override { return std::exchange(multiEvents, 0u); }
    void dropPendingScriptValues(BEngine&, int32_t address, int32_t slot) override
    {
        dropped.emplace_back(address, slot);
    }

    bool needs = false;
    std::vector<std::string> steps;
    std::vector<int32_t> engineLocks, slotLockCounts, removed;
    uint32_t multiEvents = 0;
    std::vector<std::pair<int32_t, int32_t>> dropped;

private:
    BEngine& engine_;
};

// Puts the recording parser, refresh services and script host in place of the real ones. The
// engine and the hooks get plain pointers to members of this fixture, so all of them are withdrawn
// before the base class tears the engine down.
class ScriptRefreshTest : public OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        gLog = &log;
        setScriptLanguageHooks(&recordingParse, nullptr);
        refresh = std::make_unique<RecordingRefresh>(*engine);
        engine->setRefreshServices(refresh.get());
        engine->setScriptHost(&host);
    }
    void TearDown() override
    {
        engine->setScriptHost(nullptr);
        engine->setRefreshServices(nullptr);
        setScriptLanguageHooks(nullptr, nullptr);
        gLog = nullptr;
        OneEngineTest::TearDown();
    }
    // Places a recording processor in a multi script slot. The owner address -1 marks a multi
    // script, which is why the logs show pairs such as (-1, 2). The reference stays valid after
    // the move because only the pointer changes hands, not the object.
    RecordingProcessor& multi(int32_t slot)
    {
        auto made = std::make_unique<RecordingProcessor>(engine.get());
        RecordingProcessor& p = *made;
        p.setOwner(-1, slot);
        engine->rack().multiScripts[slot] = std::move(made);
        return p;
    }

    CompileLog log;
    std::unique_ptr<RecordingRefresh> refresh;
    FakeScriptHost host;
};

TEST_F(ScriptRefreshTest, MultiScriptsWithNothingPendingKeepTheirSourcesAndResetTheEmptyOnes)
{
    BBank& rack = engine->rack();
    RecordingProcessor& withSource = multi(1);
    RecordingProcessor& empty = multi(3);
    rack.multiScriptSlots[1].sourceText = "on init\nend on\n";
    // 5 is a marker: a reset puts uiRows back to -1, so the value tells later whether a reset took
    // place.
    withSource.uiRows = 5;
    empty.uiRows = 5;
    // Nothing is pending for this slot, so no init callback will use the value. It must be
    // discarded all the same.
    rack.multiScriptStates[1].savedValues = {BString("old 1")};

    engine->reinitialiseMultiScripts();
    EXPECT_EQ(withSource.uiRows, 5) << "not reset";
    EXPECT_TRUE(log.compiles.empty()) << "nothing compiled";
    EXPECT_TRUE(withSource.callbacks.empty());
    EXPECT_TRUE(rack.multiScriptStates[1].savedValues.empty()) << "saved values discarded";
    EXPECT_FALSE(rack.multiScriptStates[1].changed);
    EXPECT_EQ(empty.uiRows, -1) << "an empty slot is reset";
    EXPECT_TRUE(rack.multiScriptStates[3].changed);
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(ScriptRefreshTest, APendingMultiScriptEventReinitialisesItsSlot)
{
    BBank& rack = engine->rack();
    RecordingProcessor& slot2 = multi(2);
    RecordingProcessor& slot4 = multi(4);
    rack.multiScriptSlots[2].sourceText = "on init\nend on\n";
    rack.multiScriptSlots[4].sourceText = "on init\nend on\n";
    // Slot 4 had a program; its new text was stored without apply.
    slot4.ScriptProcessor::callbacks = new MPrsCallback();
    // A disabled slot with a pending initialisation: its init callback runs, but its source is not
    // compiled.
    rack.multiScriptStates[4].disabled = true;
    rack.multiScriptStates[4].pendingInit = true;
    slot2.uiRows = 5;
    // Slot 2 is chosen by the event bit, slot 4 by its own pendingInit flag, so both ways into a
    // reinitialisation are covered.
    refresh->multiEvents = 1u << 2;

    engine->reinitialiseMultiScripts();
    EXPECT_EQ(slot2.uiRows, -1) << "reset";
    EXPECT_EQ(log.compiles, (std::vector<std::pair<int32_t, int32_t>>{{-1, 2}})) << "the disabled slot is not compiled";
    EXPECT_EQ(slot2.applied, std::vector<std::string>{"knob 7"}) << "its own values, saved before the reset";
    EXPECT_EQ(slot2.callbacks, std::vector<int32_t>{5});
    EXPECT_FALSE(rack.multiScriptStates[2].pendingInit);
    EXPECT_TRUE(rack.multiScriptStates[2].changed);
    EXPECT_TRUE(rack.multiScriptStates[2].savedValues.empty());
    // Every slot reset drops its pending values: the two pending ones and
    // the six without a source.
    EXPECT_EQ(refresh->dropped.size(), 8u);
    // The slots are handled in ascending order and each is reset here, so entry n of the list
    // belongs to slot n.
    EXPECT_EQ(refresh->dropped[2], (std::pair<int32_t, int32_t>{-1, 2}));
    EXPECT_EQ(refresh->dropped[4], (std::pair<int32_t, int32_t>{-1, 4}));
    EXPECT_EQ(slot4.callbacks, std::vector<int32_t>{5}) << "initialised though not compiled";
    EXPECT_EQ(slot4.ScriptProcessor::callbacks, nullptr) << "left without a program";
    EXPECT_FALSE(rack.multiScriptStates[4].pendingInit);
}

TEST_F(ScriptRefreshTest, RefreshingInstrumentsRebuildsTheirDataInOrderAndScriptsWhenNeeded)
{
    BBank& rack = engine->rack();
    ASSERT_NE(rack.createInstrument(2 * 128 + 0), nullptr);
    ASSERT_NE(rack.createInstrument(2 * 128 + 5), nullptr);
    ASSERT_NE(rack.createInstrument(3 * 128), nullptr);

    // 2 * 128 + 5 is 261, the address in the first step. The other instrument of the slot must not
    // appear. The sequence is fixed, with zone lists and references done before the maps and
    // tables.
    engine->refreshInstruments(2 * 128 + 5, false, false);
    EXPECT_EQ(refresh->steps, (std::vector<std::string>{"zones 261", "refs", "morph", "keymap", "keystate"}));

    refresh->steps.clear();
    // With the second argument true the first is a slot number, not an address. Both instruments
    // of slot 2 are refreshed, five steps each, so the second one starts at entry 5.
    engine->refreshInstruments(2, true, false);
    EXPECT_EQ(refresh->steps.size(), 10u);
    EXPECT_EQ(refresh->steps[0], "zones 256");
    EXPECT_EQ(refresh->steps[5], "zones 261");

    refresh->steps.clear();
    refresh->needs = true;
    // -1 means the whole rack. The script steps form the last three entries, so the data of all
    // instruments is rebuilt before the first script is touched.
    engine->refreshInstruments(-1, false, false);
    const std::vector<std::string> legacy(refresh->steps.end() - 3, refresh->steps.end());
    EXPECT_EQ(legacy, (std::vector<std::string>{"legacy 256", "legacy 261", "legacy 384"}))
        << "scripts of every instrument follow the data";

    refresh->steps.clear();
    refresh->needs = false;
    // The third argument forces the script refresh although the services report no need for it.
    engine->refreshInstruments(3 * 128, false, true);
    EXPECT_EQ(refresh->steps.back(), "legacy 384") << "forced";
}

TEST_F(ScriptRefreshTest, ScriptSlotsAreRebuiltCompiledAndInitialised)
{
    BBank& rack = engine->rack();
    rack.midiChannel[1] = 3;
    BProgram* p = rack.createInstrument(128 + 4);
    ASSERT_NE(p, nullptr);
    const char* source = "on init\nend on\n";
    // Slot 0: no source, no file, but a processor left over.
    p->scriptProcessors[0] = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
    ASSERT_NE(p->scriptProcessors[0], nullptr);
    // Slot 1: being edited. Slot 2: links a script that compiles. Slot 3:
    // a plain source whose initialisation is pending. Every compiled slot
    // asks for the performance view.
    for (int32_t j : {1, 2, 3})
        p->scriptSlots[j].sourceText = source;
    p->scriptSlots[1].touchedButNotApplied = true;
    p->scriptSlots[1].optionA = false; // not pending
    p->scriptSlots[3].storedVariables = {BString("knob 3")};
    p->scriptSlots[2].textFileName = "linked";
    const std::string linked = "on init\n{ linked }\nend on\n";
    // Linked texts are looked up by instrument address and slot, here (132, 2).
    host.linkedTexts[{128 + 4, 2}] = linked;
    // Slot 1 is listed on purpose: it is never compiled in this test, so its request must not show
    // up in the active slots.
    log.perfView = {1, 2, 3};

    EXPECT_EQ(engine->refreshScriptSlots(128 + 4, false), 1);
    EXPECT_EQ(p->scriptProcessors[0], nullptr) << "an empty slot loses its processor";
    ASSERT_NE(p->scriptProcessors[1], nullptr) << "the edited slot keeps one";
    ASSERT_NE(p->scriptProcessors[2], nullptr);
    ASSERT_NE(p->scriptProcessors[3], nullptr);
    EXPECT_EQ(log.compiles, (std::vector<std::pair<int32_t, int32_t>>{{132, 2}, {132, 3}}));
    // Bit n stands for script slot n, so 0b1100 is slots 2 and 3. The lower of them becomes the
    // slot of the performance view.
    EXPECT_EQ(p->activeScriptSlots, 0b1100) << "the edited slot is not active";
    EXPECT_EQ(p->editor.perfViewScriptIdx, 2);
    EXPECT_STREQ(p->scriptSlots[2].sourceText.text(), linked.c_str());
    EXPECT_EQ(p->scriptProcessors[3]->conditionNames, &p->reservedVector) << "the slots share one condition list";
    EXPECT_EQ(p->scriptUiWidths[3], 633);
    EXPECT_FALSE(p->scriptSlots[3].optionA) << "initialised";
    EXPECT_TRUE(p->scriptSlots[3].storedVariables.empty());
    // The stored value has moved from the slot to its processor, where it waits to be applied. The
    // list in the slot is empty afterwards.
    ASSERT_EQ(p->scriptProcessors[3]->pendingPersistentValues.size(), 1u);
    EXPECT_STREQ(p->scriptProcessors[3]->pendingPersistentValues[0].text(), "knob 3");
    EXPECT_EQ(refresh->removed, (std::vector<int32_t>{2, 3})) << "automation of initialised slots";
    EXPECT_EQ(refresh->slotLockCounts, std::vector<int32_t>{1}) << "one instrument: its slot's lock";
    EXPECT_EQ(refresh->engineLocks, std::vector<int32_t>{0});
    EXPECT_EQ(rack.slot(1)->lock.count.load(), 0) << "unlocked again";

    // A linked text that does not compile leaves the block's source.
    log.compiles.clear();
    // The failing set holds processor addresses, so this relies on the refresh compiling with slot
    // 2's existing processor.
    log.failing.insert(p->scriptProcessors[2]);
    log.perfView = {3};
    log.hideIcon = {3};
    // Set beforehand so that the clearing by slot 3's request becomes visible.
    p->scriptByteFlag = 1;
    p->editor.perfViewScriptIdx = 3;
    engine->refreshScriptSlots(128 + 4, false);
    log.failing.clear();
    // Slot 2 appears twice because the refused linked text is followed by a second attempt. Slot 3
    // is compiled once, and slot 1 is still left out.
    EXPECT_EQ(log.compiles, (std::vector<std::pair<int32_t, int32_t>>{{132, 2}, {132, 2}, {132, 3}}));
    EXPECT_EQ(p->activeScriptSlots, 0b1000) << "only slot 3 asks for the view now";
    EXPECT_EQ(p->editor.perfViewScriptIdx, 3) << "the remembered slot is active again";
    EXPECT_EQ(p->scriptByteFlag, 0) << "hiding the icon clears the instrument's flag";
}

TEST_F(ScriptRefreshTest, ThePerformanceViewSlotIsTheFirstThatAsksUnlessTheRememberedOneStillDoes)
{
    BProgram* p = engine->rack().createInstrument(3);
    ASSERT_NE(p, nullptr);
    for (int32_t j : {1, 2, 4})
        p->scriptSlots[j].sourceText = "on init\nend on\n";
    log.perfView = {2};
    engine->refreshScriptSlots(3, false);
    EXPECT_EQ(p->activeScriptSlots, 0b100);
    EXPECT_EQ(p->editor.perfViewScriptIdx, 2) << "slot 2 asks for the view";

    log.perfView = {1, 2, 4};
    engine->refreshScriptSlots(3, false);
    // 0b10110 is slots 1, 2 and 4. Slot 1 is the lowest, but the remembered slot 2 takes
    // precedence while its bit is set.
    EXPECT_EQ(p->activeScriptSlots, 0b10110);
    EXPECT_EQ(p->editor.perfViewScriptIdx, 2) << "the remembered slot still asks: it is kept";

    // With no slot remembered the choice falls to the lowest set bit, slot 1.
    p->editor.perfViewScriptIdx = -1;
    engine->refreshScriptSlots(3, false);
    EXPECT_EQ(p->editor.perfViewScriptIdx, 1) << "otherwise the earliest slot that asks";

    log.perfView.clear();
    engine->refreshScriptSlots(3, false);
    EXPECT_EQ(p->activeScriptSlots, 0);
    EXPECT_EQ(p->editor.perfViewScriptIdx, -1) << "compiled slots that do not ask are not in the view";
}

TEST_F(ScriptRefreshTest, ScriptGroupArraysFollowTheGroupCount)
{
    BProgram* p = engine->rack().createInstrument(2 * 128);
    ASSERT_NE(p, nullptr);
    // Two slots with a gap between them, so the resize has to reach every processor and cope with
    // the slots that have none.
    for (int32_t j : {0, 5})
        p->scriptSlots[j].sourceText = "on init\nend on\n";
    for (int32_t g = 0; g < 3; ++g)
        ASSERT_EQ(p->addGroup(-1, nullptr, false), g);
    engine->refreshScriptSlots(2 * 128, false);
    ScriptProcessor* slot5 = p->scriptProcessors[5];
    ASSERT_NE(slot5, nullptr);
    ASSERT_EQ(slot5->affectedGroupCapacity(), 3) << "sized when the slot is rebuilt";
    // The values differ from 0, so kept cells can be told from newly added ones.
    for (int32_t i = 0; i < 3; ++i)
        slot5->affectedGroups[i] = 10 + i;
    // The count of cells in use, which may be less than the capacity. It decides how many values a
    // resize has to carry over.
    slot5->affectedGroupCount = 3;

    const int32_t* before = slot5->affectedGroups;
    {
        // The counter lives in its own block so that it covers only the resize. The unchanged
        // pointer checked after it confirms that the array was not replaced.
        zt::CountAllocations counter;
        p->resizeScriptGroupArrays(false);
        EXPECT_EQ(counter.count(), 0) << "nothing allocated when the count is unchanged";
    }
    EXPECT_EQ(slot5->affectedGroups, before);

    for (int32_t g = 3; g < 5; ++g)
        ASSERT_EQ(p->addGroup(-1, nullptr, false), g);
    // The first pass grows the arrays from 3 to 5 cells by a direct call, the second from 5 to 6
    // by way of a job. The second fills all five cells first, so only the last one may be 0.
    for (const bool asJob : {false, true}) {
        if (asJob) {
            ASSERT_EQ(p->addGroup(-1, nullptr, false), 5);
            for (int32_t i = 0; i < 5; ++i)
                slot5->affectedGroups[i] = 10 + i;
            slot5->affectedGroupCount = 5;
        }
        p->resizeScriptGroupArrays(asJob);
        const int32_t n = asJob ? 6 : 5;
        ASSERT_EQ(slot5->affectedGroupCapacity(), n);
        std::vector<int32_t> cells(slot5->affectedGroups, slot5->affectedGroups + n);
        std::vector<int32_t> expected = asJob ? std::vector<int32_t>{10, 11, 12, 13, 14, 0}
                                              : std::vector<int32_t>{10, 11, 12, 0, 0};
        EXPECT_EQ(cells, expected) << "the values in use kept, new cells zero";
        EXPECT_EQ(p->scriptProcessors[0]->affectedGroupCapacity(), n);
    }
    // Both ways of resizing must leave the engine lock and the slot's lock released.
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(engine->rack().slot(2)->lock.count.load(), 0);
}

TEST_F(ScriptRefreshTest, RefreshingTheWholeRackTakesTheEngineLockOnce)
{
    BBank& rack = engine->rack();
    // Addresses 0, 896, 897 and 8064: the first and a high slot with one instrument each, and slot
    // 7 with two.
    for (int32_t address : {0, 128 * 7, 128 * 7 + 1, 128 * 63})
        ASSERT_NE(rack.createInstrument(address), nullptr);
    EXPECT_EQ(engine->refreshScriptSlots(-1, false), 0);
    // One probe for each of the four instruments. The engine lock count stays at 1, and no slot
    // lock is taken in addition to it.
    EXPECT_EQ(refresh->engineLocks, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(refresh->slotLockCounts, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(engine->lockCount(), 0);

    refresh->engineLocks.clear();
    refresh->slotLockCounts.clear();
    // Here 7 is a slot number. For a single slot its own lock is enough, so both instruments are
    // handled without the engine lock.
    engine->refreshScriptSlots(7, true);
    EXPECT_EQ(refresh->engineLocks, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(refresh->slotLockCounts, (std::vector<int32_t>{1, 1}));
}

} // namespace
