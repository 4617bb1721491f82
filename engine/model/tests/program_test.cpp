/*
 * Exercises BProgram through a real engine: its defaults, group selection, event marks, snapshot
 * counter, bus buffers, latency rings and the return of its memory. Programs are made by the
 * rack's createInstrument, whose address is slot * 128 + program number, and are destroyed through
 * their slot or with the engine. Several tests compare the global object pool's byte count before
 * and after, so where the baseline is taken decides what a test proves. Some tests hang stack
 * objects or pool blocks on a program by hand.
 */
#include "engine/model/program.h"

#include "engine/midi/script_midi_object.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace enginetest;

// Gives each test a fresh engine on fresh pools. The engine has to go before the pools do, because
// its programs hold pool blocks.
class ProgramTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // Set before the engine is built: the buses are expected to have one buffer per CPU in
        // use, so this 2 is the element count checked below.
        gPreferences.numCPUsInUse = 2;
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        engine.reset();
        PoolsTest::TearDown();
    }

    std::unique_ptr<BEngine> engine;
};

TEST_F(ProgramTest, ANewProgramIsAnEmptyInstrumentWithItsDefaults)
{
    BProgram* p = engine->rack().createInstrument(7);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->zones && p->groups && p->scriptMidi && p->resourceManager && p->externalSourceIndex);
    EXPECT_TRUE(p->zones->empty());
    EXPECT_TRUE(p->groups->empty());
    EXPECT_FLOAT_EQ(p->volume, 0.5f);
    EXPECT_FLOAT_EQ(p->pan, 0.0f);
    EXPECT_FLOAT_EQ(p->tune, 1.0f);
    EXPECT_EQ(p->lowVelocity, 1);
    EXPECT_EQ(p->highVelocity, 127);
    EXPECT_EQ(p->lowKey, 0);
    EXPECT_EQ(p->highKey, 127);
    EXPECT_EQ(p->output, -1);
    EXPECT_EQ(p->storedVersion, 171);
    EXPECT_EQ(p->catIconIdx, 28);
    EXPECT_EQ(p->dfdChannelPreloadSize, 61440);
    EXPECT_STREQ(p->instrumentAuthor.text(), gPreferences.defInstAuthor.c_str());
    EXPECT_EQ(p->soundInfo.modules.count("ZantrelInstrument"), 1u);
    EXPECT_EQ(p->editor.masterZoneIdx, -1);
    EXPECT_EQ(p->editor.perfViewScriptIdx, -1);
    EXPECT_EQ(p->editor.scrollOrigin, -987164);
    // An engine without a sample rate yet makes the resource manager fall back to 44100.
    EXPECT_DOUBLE_EQ(p->resourceManager->sampleRate(), engine->sampleRate > 0 ? engine->sampleRate : 44100.0);
    EXPECT_STREQ(p->scriptMidi->name.text(), "Untitled");
    for (int8_t pending : p->sendPending)
        EXPECT_EQ(pending, -1);

    EXPECT_STREQ(p->voiceLimits[0].name.text(), "<instrument>");
    EXPECT_EQ(p->voiceLimits[0].maxNumVoices, 32);
    // Entry 0 is the instrument's own limit with 32 voices; the entries after it start with a
    // single voice and no exclusion group.
    for (int32_t v = 1; v < BProgram::kVoiceLimits; ++v) {
        EXPECT_EQ(p->voiceLimits[v].maxNumVoices, 1) << v;
        EXPECT_EQ(p->voiceLimits[v].mode, BVoiceLimit::kKillOldest) << v;
        EXPECT_TRUE(p->voiceLimits[v].preferReleased) << v;
        EXPECT_EQ(p->voiceLimits[v].msFadeTime, 10) << v;
        EXPECT_EQ(p->voiceLimits[v].exclusionGroup, -1) << v;
    }

    for (int32_t b = 0; b < BProgram::kBuses; ++b) {
        const BInsertBus& bus = p->buses[b];
        char name[16];
        // The displayed number is one above the index: bus 0 is "Bus 1".
        std::snprintf(name, sizeof name, "Bus %d", b + 1);
        EXPECT_STREQ(bus.name.text(), name);
        EXPECT_EQ(bus.index, b);
        EXPECT_EQ(bus.program, p);
        EXPECT_EQ(bus.engine(), engine.get());
        EXPECT_FLOAT_EQ(bus.volume, 1.0f);
        EXPECT_FLOAT_EQ(bus.currentVolume, 1.0f);
        EXPECT_EQ(bus.output, -1);
        EXPECT_EQ(bus.values[0], -1);
        ASSERT_EQ(bus.buffers.elementCount(), 2);
        EXPECT_EQ(bus.buffers.element(1)->frames, 1024);
        EXPECT_EQ(bus.buffers.element(1)->channels, 1);
    }
    // The insert bus has the same type but lies outside the buses array. Index -1 follows the same
    // naming rule and gives "Bus 0", and its volume starts at 0.5 where the others start at 1.
    EXPECT_STREQ(p->insertBus.name.text(), "Bus 0");
    EXPECT_EQ(p->insertBus.index, -1);
    EXPECT_FLOAT_EQ(p->insertBus.volume, 0.5f);
}

TEST_F(ProgramTest, TwoResetsReleaseTheOverviewCacheOnce)
{
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    // Taken with the program already built, so equality after the reset means that the cache went
    // back and the reset kept no extra block.
    const uint64_t before = globalObjectPool()->bytesInUse();
    p->overview = static_cast<float*>(globalObjectPool()->alloc(4096 * sizeof(float)));
    ASSERT_NE(p->overview, nullptr);
    p->reset();
    EXPECT_EQ(p->overview, nullptr);
    EXPECT_EQ(globalObjectPool()->bytesInUse(), before);
    // The second reset meets a null overview and must leave the byte count alone.
    p->reset();
    EXPECT_EQ(p->overview, nullptr);
    EXPECT_EQ(globalObjectPool()->bytesInUse(), before);
    EXPECT_EQ(BProgram::resetsInProgress(), 0);
}

TEST_F(ProgramTest, TheActiveGroupCarriesTheSelection)
{
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    std::vector<BGroup*> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(BPoolMem::allocateArray<BGroup>(globalObjectPool(), 1));
        p->groups->push_back(made.back());
        made.back()->selectedForEdit = false;
    }
    // Lists the selected indices in ascending order, so a result can be compared with a literal
    // vector.
    auto selection = [&] {
        std::vector<int> s;
        for (int i = 0; i < 5; ++i)
            if (made[size_t(i)]->selectedForEdit)
                s.push_back(i);
        return s;
    };

    // Two of five selected, the active one among them; group 3 becomes active.
    p->editor.activeGroupIdx = 1;
    made[1]->selectedForEdit = made[4]->selectedForEdit = true;
    p->setActiveGroup(3);
    // {1, 4} becomes {3, 4}: the old active group gives its selection to the new one, and group 4
    // keeps its own.
    EXPECT_EQ(selection(), (std::vector<int>{3, 4}));
    EXPECT_EQ(p->editor.activeGroupIdx, 3);

    // Exactly one selected: the selection moves.
    made[4]->selectedForEdit = false;
    p->setActiveGroup(0);
    EXPECT_EQ(selection(), (std::vector<int>{0}));

    // All selected: the effect editor stays on the position when the new
    // group has the same effect there.
    for (BGroup* g : made)
        g->selectedForEdit = true;
    // Groups 0 and 2 hold type 9 at position 2 and group 1 holds type 8. Going from 0 to 1 must
    // therefore not carry the edited position over, while going from 0 to 2 must.
    made[0]->insertEffects.resetSlot(2)->type = 9;
    made[0]->idxFXBeingEdited = 2;
    made[0]->fxBeingEdited = true;
    made[2]->insertEffects.resetSlot(2)->type = 9;
    made[1]->insertEffects.resetSlot(2)->type = 8;
    made[1]->idxFXBeingEdited = -1;
    p->setActiveGroup(1);
    EXPECT_EQ(made[1]->idxFXBeingEdited, -1);
    EXPECT_FALSE(made[1]->fxBeingEdited);
    // The previous call made group 1 active. The index is put back by hand so that the next switch
    // starts from group 0, whose editor is open on position 2.
    p->editor.activeGroupIdx = 0;
    p->setActiveGroup(2);
    EXPECT_EQ(made[2]->idxFXBeingEdited, 2);
    EXPECT_TRUE(made[2]->fxBeingEdited);
    // With everything selected, changing the active group deselects nothing.
    EXPECT_EQ(selection().size(), 5u);

    // An old index outside the list is ignored.
    for (BGroup* g : made)
        g->selectedForEdit = false;
    made[0]->selectedForEdit = made[1]->selectedForEdit = true;
    p->editor.activeGroupIdx = 99;
    p->setActiveGroup(4);
    // Index 99 names no group to take the selection from, so 0 and 1 stay and 4 is added.
    EXPECT_EQ(selection(), (std::vector<int>{0, 1, 4}));
}

TEST_F(ProgramTest, EventMarksFollowTheSelector)
{
    BProgram* p = engine->rack().createInstrument(128);
    ASSERT_NE(p, nullptr);
    BMarkedEvent events[3];
    BNoteRecord notes[3];
    // Bit patterns chosen so that a mask of 0x4 matches records 0 and 2 but not 1.
    const uint32_t marks[3] = {0x4, 0x2, 0x6};
    // Events form a chain through next, headed by eventList, and notes are attached with linkNote.
    // The ids 10 to 12 and 20 to 22 do not overlap, so a single id can name only one kind of
    // record.
    for (int i = 0; i < 3; ++i) {
        events[i].id = 10 + i;
        events[i].marks = marks[i];
        events[i].next = i < 2 ? &events[i + 1] : nullptr;
        notes[i].id = 20 + i;
        notes[i].marks = marks[i];
        p->linkNote(notes[i]);
    }
    p->eventList = &events[0];

    // With the top bit set, the rest of the selector is a mask on the existing marks. 0x80000004
    // picks the records that have 0x4 and adds 0x100: 0x4 becomes 0x104, 0x6 becomes 0x106, and
    // 0x2 stays.
    EXPECT_FALSE(setEventMarks(*engine, 0x80000004u, 128, 0x100, false));
    EXPECT_EQ(notes[0].marks, 0x104u);
    EXPECT_EQ(notes[1].marks, 0x2u);
    EXPECT_EQ(notes[2].marks, 0x106u);
    EXPECT_EQ(events[0].marks, 0x104u);
    EXPECT_EQ(events[1].marks, 0x2u);
    EXPECT_EQ(events[2].marks, 0x106u);

    // The member takes the marks first and the selector second, the reverse of the free function.
    // The last argument true removes marks, which brings back the starting values.
    EXPECT_FALSE(p->setEventMarks(0x100, 0xFFFFFFFFu, true));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].marks, marks[i]);
        EXPECT_EQ(events[i].marks, marks[i]);
    }
    EXPECT_FALSE(p->setEventMarks(0x1000, 0xFFFFFFFFu, false));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(notes[i].marks & 0x1000u, 0x1000u);

    // One id: the note only; an id no note has reaches the event records.
    p->setEventMarks(0x8, 20, false);
    EXPECT_EQ(notes[0].marks & 0x8u, 0x8u);
    EXPECT_EQ(notes[1].marks & 0x8u, 0u);
    EXPECT_EQ(events[0].marks & 0x8u, 0u);
    // No note has id 12, so the search goes on to the event records and finds events[2], whose id
    // is 10 + 2.
    p->setEventMarks(0x10, 12, false);
    EXPECT_EQ(events[2].marks & 0x10u, 0x10u);
    EXPECT_EQ(notes[2].marks & 0x10u, 0u);

    // No instrument at the address: false, nothing touched.
    EXPECT_FALSE(setEventMarks(*engine, 0xFFFFFFFFu, 129, 0x20, false));
    // Notes and events live on this stack frame, while the program lives until TearDown. They must
    // be detached before the frame ends or the program would keep dangling pointers.
    p->dropNotes();
    p->eventList = nullptr;
}

TEST_F(ProgramTest, ProgramsRaiseTheSnapshotCounterAndDestroyingThemLeavesIt)
{
    // The counter is shared by the whole process and earlier tests may have raised it, so only
    // differences are compared.
    const uint32_t before = BSnapshot::counter();
    BProgram* a = engine->rack().createInstrument(1);
    BProgram* b = engine->rack().createInstrument(2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(BSnapshot::counter(), before + 2);
    EXPECT_EQ(a->snapshot.program, a);
    engine->rack().slot(0)->deleteAllPrograms();
    EXPECT_EQ(BSnapshot::counter(), before + 2);
}

TEST_F(ProgramTest, DestroyingAProgramRemovesEveryRecordOfItsAddress)
{
    BProgram* p = engine->rack().createInstrument(9);
    ASSERT_NE(p, nullptr);
    // Neighbouring records of the same address: the one moved into a hole is
    // looked at again.
    const int32_t addresses[] = {9, 4, 9, 9, 5, 9};
    for (int32_t a : addresses)
        engine->addressRecords.push_back({a, 0, a * 10});
    engine->rack().slot(0)->deleteAllPrograms();
    ASSERT_EQ(engine->addressRecords.size(), 2u);
    for (const BAddressRecord& r : engine->addressRecords)
        EXPECT_NE(r.address, 9);
}

TEST_F(ProgramTest, ABusBufferOnlyReallocatesWhenItsSizeChanges)
{
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    BMultiChannelProcessBuffer& b = *p->buses[0].buffers.element(0);
    float* data = b.data;
    b.data[3] = 0.5f;
    // Asking for the current size must keep both the block and its samples, which the marker in
    // sample 3 shows.
    b.setFrameCount(1024);
    EXPECT_EQ(b.data, data);
    EXPECT_EQ(b.data[3], 0.5f);
    // Zero frames gives the block up, but the buffer object itself stays valid.
    b.setFrameCount(0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.frames, 0);

    // A channel count set on the program reaches the buffers of its buses and the insert bus as
    // well.
    p->setChannelCount(2);
    EXPECT_EQ(p->buses[5].buffers.element(1)->channels, 2);
    EXPECT_EQ(p->insertBus.channelCount, 2);
    EXPECT_EQ(p->channelCount, 2);
}

TEST_F(ProgramTest, BusRingsWaitForTheLatencyOfTheirPath)
{
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    p->setChannelCount(2);
    struct Row {
        const char* what;
        int32_t sendLatency, insertLatency, otherBusLatency, ownLatency;
        int32_t output; // of bus 3
        int32_t frames;
    };
    const Row rows[] = {
        // 64 - 10 = 54 frames behind, + 1,024, in whole quads.
        {"into the insert chain", 0, 0, 64, 10, -1, 1080},
        {"into a strip", 5, 7, 64, 10, 2, 1092}, // 64 + 5 + 7 - 10 = 66
        {"the largest bus itself", 0, 0, 64, 64, -1, 0}, // waits for nothing
        {"nothing anywhere", 0, 0, 0, 0, -1, 0},
    };
    for (const Row& row : rows) {
        p->sendLatency = row.sendLatency;
        p->insertBus.latency = row.insertLatency;
        p->buses[7].latency = row.otherBusLatency;
        BInsertBus& bus = p->buses[3];
        bus.latency = row.ownLatency;
        bus.output = row.output;
        bus.delayBuffer.readPosition = 17;
        bus.updateLatencyDelay();
        // Worked through for the first two rows: 54 + 1,024 = 1,078, rounded up to a multiple of
        // four is 1,080; 66 + 1,024 = 1,090 gives 1,092.
        EXPECT_EQ(bus.delayBuffer.frames, row.frames) << row.what;
        EXPECT_EQ(bus.delayBuffer.channels, 2) << row.what;
        // The flag must be down again after the update, also for the rows that end without a ring.
        EXPECT_FALSE(bus.delayResizing) << row.what;
    }

    // The insert chain waits for the send effects alone.
    p->sendLatency = 3;
    p->insertBus.updateLatencyDelay();
    // 3 + 1,024 = 1,027, rounded up to 1,028. A newly sized ring starts reading at 0.
    EXPECT_EQ(p->insertBus.delayBuffer.frames, 1028);
    EXPECT_EQ(p->insertBus.delayBuffer.readPosition, 0);

    // An unchanged size keeps the ring and its position.
    float* const ring = p->insertBus.delayBuffer.data;
    p->insertBus.delayBuffer.readPosition = 9;
    p->insertBus.updateLatencyDelay();
    EXPECT_EQ(p->insertBus.delayBuffer.data, ring);
    EXPECT_EQ(p->insertBus.delayBuffer.readPosition, 9);
}

TEST_F(ProgramTest, ADeletedProgramGivesBackEveryBlockItTookWithItsCollectors)
{
    BProgramContainer& slot = *engine->rack().slot(2);
    // Taken before the program exists, so the final comparison covers the program's own block and
    // whatever it allocated while it was built.
    const uint64_t before = globalObjectPool()->bytesInUse();
    BProgram* p = engine->rack().createInstrument(2 * 128);
    ASSERT_NE(p, nullptr);
    auto* collector = BPoolMem::allocateArray<BFXDataCollSendLevels>(globalObjectPool(), 1);
    ASSERT_NE(collector, nullptr);
    p->meterCollectors.push_back(collector);
    // The collector can now be reached twice, through meterCollectors and through a chain, yet its
    // block must come back exactly once.
    p->collectorChains[1].link(*collector);
    EXPECT_FALSE(p->collectorChains[1].isEmpty());
    p->overview = static_cast<float*>(globalObjectPool()->alloc(256));
    // Resizes one bus away from its initial layout, so that the byte count also covers buffers
    // replaced after construction.
    p->buses[2].setChannelCount(4);
    EXPECT_GT(globalObjectPool()->bytesInUse(), before);

    slot.deleteAllPrograms();
    EXPECT_EQ(globalObjectPool()->bytesInUse(), before);
    EXPECT_EQ(slot.program(0), nullptr);
    EXPECT_EQ(slot.programCount(), 0);
}

} // namespace
