// The editor's fixed tables into the audio thread: the refresh request that
// merges until the next block, the script records, and the user-interface
// MIDI events, each complete when the audio side sees it.

#include "engine/midi/engine_request_table.h"

#include "engine/model/tests/engine_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using EngineRequests = enginetest::OneEngineTest;

// The refresh notification records the last block made, in list order:
// (channel, address, value) each.
std::vector<std::vector<int32_t>> refreshEvents(BEngine& engine)
{
    std::vector<std::vector<int32_t>> out;
    // Reading leaves the records in use, so a test must free them before the next block or it
    // would count them again.
    for (BEventRecordF* r = engine.eventPools.f.inUseHead(); r; r = r->tail.next)
        out.push_back({r->head.second[0], r->head.second[1], r->head.second[2]});
    return out;
}

void freeRefreshEvents(BEngine& engine)
{
    // The head is fetched afresh on each turn because unlinking a record takes it, and its next
    // link, out of the list being walked.
    while (BEventRecordF* r = engine.eventPools.f.inUseHead())
        engine.eventPools.f.unlinkInUse(r);
}

TEST_F(EngineRequests, RefreshRequestsBeforeABlockGiveOneEventForTheFirst)
{
    // Stored MIDI channels start at 1 and event channels at 0, so 5 gives channel 4. Address 130
    // belongs to slot 1, as 130 / 128 = 1.
    engine->rack().midiChannel[1] = 5;
    engine->requestInstrumentRefresh(130);
    // This second request arrives while the first is still pending and is merged into it; the
    // event keeps address 130, not 7.
    engine->requestInstrumentRefresh(7);
    {
        zt::CountAllocations counter;
        engine->injectPendingEvents();
        EXPECT_EQ(counter.count(), 0) << "the audio side never allocates";
    }
    EXPECT_EQ(refreshEvents(*engine), (std::vector<std::vector<int32_t>>{{4, 130, 0}}));
    EXPECT_GT(engine->eventPools.f.inUseHead()->head.first, 0) << "an event id";
    freeRefreshEvents(*engine);

    engine->injectPendingEvents();
    EXPECT_TRUE(refreshEvents(*engine).empty()) << "consumed";

    const struct {
        // Channel 0 stands for omni and comes out as 0, as does 1. Addresses -1 and 8,192 (which
        // would be slot 64) do not use slot 1's channel: they get channel 0 but pass through
        // unchanged.
        int32_t midiChannel, address, channel;
    } cases[] = {{0, 130, 0}, {1, 130, 0}, {64, 130, 63}, {5, -1, 0}, {5, 8192, 0}};
    for (const auto& c : cases) {
        engine->rack().midiChannel[1] = c.midiChannel;
        engine->requestInstrumentRefresh(c.address);
        engine->injectPendingEvents();
        EXPECT_EQ(refreshEvents(*engine), (std::vector<std::vector<int32_t>>{{c.channel, c.address, 0}}))
            << c.midiChannel << " " << c.address;
        freeRefreshEvents(*engine);
    }
}

TEST_F(EngineRequests, ARequestWhoseEventPoolIsEmptyWaitsForTheNextBlock)
{
    std::vector<BEventRecordF*> taken;
    // Empties the event pool so that the next block cannot make its event.
    while (BEventRecordF* r = engine->eventPools.f.allocate())
        taken.push_back(r);
    engine->requestInstrumentRefresh(3);
    engine->injectPendingEvents();
    // The request stays published when no record can be had, so it is put off and not lost.
    EXPECT_TRUE(engine->requestTable.isPublished(BEditorRequestTable::kRefreshSlot));
    for (BEventRecordF* r : taken)
        engine->eventPools.f.unlinkInUse(r);
    engine->injectPendingEvents();
    EXPECT_EQ(refreshEvents(*engine), (std::vector<std::vector<int32_t>>{{0, 3, 0}}));
}

TEST_F(EngineRequests, ScriptRecordsAreDeliveredUnlessAJobTakesThem)
{
    BEngineRequestTable& table = engine->requestTable;
    int controls[BEditorRequestTable::kParameterSlots] = {};
    for (int32_t i = 0; i < BEditorRequestTable::kParameterSlots; ++i)
        EXPECT_EQ(table.postScriptRequest(i % 4, 256 + i, i % 8, &controls[i], i == 2), i);
    EXPECT_EQ(table.postScriptRequest(0, 0, 0, nullptr, false), -1) << "all sixteen taken: dropped";

    // The block delivers every record but the job's: each becomes an event
    // for its script's callback, and record and event go back to their pools.
    const int32_t eventsBefore = engine->eventPools.e.inUseCount();
    engine->injectPendingEvents();
    // The events are made, delivered and freed within the one call, so the pool's count is the
    // same before and after.
    EXPECT_EQ(engine->eventPools.e.inUseCount(), eventsBefore);
    for (int32_t i = 0; i < BEditorRequestTable::kParameterSlots; ++i)
        EXPECT_EQ(table.isPublished(i), i == 2) << i << ": the job's record is left to the job";
    // Record 0 is free again although record 2 is still held, so one waiting job does not block
    // the rest of the table.
    EXPECT_EQ(table.postScriptRequest(0, 0, 0, nullptr, false), 0) << "freed records are claimed again";
}

TEST_F(EngineRequests, TheAudioSideSeesOnlyRequestsThatAreFilledIn)
{
    // A poster whose address and channel always agree, against blocks that
    // check every event they make.
    constexpr int32_t kRequests = 20'000;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        // The channel is derived from the address, so an event built from two different posts,
        // such as channel 3 with address 20, would show itself: 20 % 16 is 4.
        for (int32_t i = 0; i < kRequests; ++i)
            engine->requestTable.postRefresh(i % 16, i);
        done.store(true);
    });
    int32_t events = 0;
    int32_t mismatches = 0;
    // The last request may still be pending when the poster is done, so the loop runs on until
    // that has been consumed too.
    while (!done.load() || engine->requestTable.isPublished(BEditorRequestTable::kRefreshSlot)) {
        engine->injectPendingEvents();
        for (const auto& e : refreshEvents(*engine)) {
            ++events;
            if (e[0] != e[1] % 16)
                ++mismatches;
        }
        freeRefreshEvents(*engine);
    }
    poster.join();
    // Posts merge while one is pending, so the number of events depends on timing, and just their
    // presence can be asserted.
    EXPECT_GT(events, 0);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(EngineRequests, GuiMidiEventsTakeTheFirstFreeEntryAndTheSlotsChannel)
{
    const BGuiMidiEventTable& table = engine->guiMidiEvents;
    for (int32_t i = 0; i < BGuiMidiEventTable::kEntries; ++i) {
        // A key of -1 marks a free entry, and the reader sets it back after use.
        EXPECT_EQ(table.entry(i).key.load(), -1);
        EXPECT_EQ(table.entry(i).channel, 0);
        EXPECT_EQ(table.entry(i).target, -1);
    }
    engine->rack().midiChannel[2] = 3;
    // Channel -1 asks for the slot's own channel. The event then also carries the address as its
    // target, and the call returns that address.
    EXPECT_EQ(engine->queueGuiMidiEvent(2 * 128 + 1, 60, 0, true, -1), 2 * 128 + 1);
    const GuiMidiEvent& noteOff = table.entry(0);
    EXPECT_EQ(noteOff.key.load(), 60);
    EXPECT_EQ(noteOff.value, 0) << "a note off with release velocity 0";
    EXPECT_EQ(noteOff.channel, 2) << "the slot's MIDI channel 3, less one";
    EXPECT_EQ(noteOff.target, 2 * 128 + 1);

    // An explicit channel is used as it stands and the event has no target, which the return value
    // of -1 reports.
    EXPECT_EQ(engine->queueGuiMidiEvent(2 * 128, GuiMidiEvent::kPitchBend, -8192, false, 9), -1);
    EXPECT_EQ(table.entry(1).key.load(), GuiMidiEvent::kPitchBend);
    EXPECT_EQ(table.entry(1).channel, 9);
    EXPECT_EQ(table.entry(1).target, -1);
    engine->rack().midiChannel[0] = 0;
    engine->queueGuiMidiEvent(0, 61, 100, false, -1);
    EXPECT_EQ(table.entry(2).channel, 0) << "omni";

    // Entries 0 to 2 are taken above, so this fills the table up to entry 255. The value equals
    // the index, which lets the checks below tell the entries apart.
    for (int32_t i = 3; i < BGuiMidiEventTable::kEntries; ++i)
        engine->queueGuiMidiEvent(0, i % 128, i, false, 1);
    EXPECT_EQ(table.entry(255).value, 255);
    EXPECT_FALSE(engine->postGuiMidiEvent(0, 70, 999, true, 4)) << "the caller learns of the drop";
    for (int32_t i = 0; i < BGuiMidiEventTable::kEntries; ++i)
        EXPECT_NE(table.entry(i).value, 999) << "a full table drops the event";
    EXPECT_EQ(table.entry(0).key.load(), 60);

    int32_t drained = 0;
    {
        zt::CountAllocations counter;
        engine->guiMidiEvents.drain([&](const GuiMidiEvent&) { ++drained; });
        EXPECT_EQ(counter.count(), 0) << "the reader, on the audio thread, never allocates";
    }
    EXPECT_EQ(drained, 256);
    EXPECT_EQ(table.entry(0).key.load(), -1) << "the reader frees each entry";
    // The post refused above succeeds now, and it lands in entry 0 because the search starts from
    // the front.
    EXPECT_TRUE(engine->postGuiMidiEvent(0, 70, 999, true, 4));
    EXPECT_EQ(table.entry(0).value, 999);
}

// The reader skips its walk while nothing was posted since the last one; an
// event posted while a walk runs, into an entry the walk has passed, is taken
// by the next drain, and an idle table gives nothing however often drained.
TEST_F(EngineRequests, AGuiMidiEventPostedBehindADrainsWalkIsTakenByTheNextDrain)
{
    BGuiMidiEventTable& table = engine->guiMidiEvents;
    std::vector<int32_t> seen;
    const auto take = [&](const GuiMidiEvent& e) { seen.push_back(e.value); };
    // Draining a table that was never posted to must not call the reader at all.
    table.drain(take);
    EXPECT_TRUE(seen.empty());

    for (int32_t i = 0; i < 6; ++i)
        ASSERT_TRUE(table.post(0, 60 + i, i, -1));
    table.drain([&](const GuiMidiEvent& e) {
        seen.push_back(e.value);
        // The reader runs before its entry is released, so entry 4 is still taken at this point;
        // the walk has already gone past entry 0.
        if (e.value == 4) // entries 0 .. 3 are free again: this lands in entry 0
            EXPECT_TRUE(table.post(1, 70, 100, -1));
    });
    // The value 100 is missing here because the walk does not turn back.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(table.entry(0).key.load(), 70) << "behind the walk, still published";

    seen.clear();
    table.drain(take);
    EXPECT_EQ(seen, (std::vector<int32_t>{100}));
    for (int32_t round = 0; round < 3; ++round) {
        seen.clear();
        table.drain(take);
        EXPECT_TRUE(seen.empty());
    }
    // After idle drains a new post must end the skipping again.
    ASSERT_TRUE(table.post(2, 71, 7, -1));
    table.drain(take);
    EXPECT_EQ(seen, (std::vector<int32_t>{7}));
}

TEST_F(EngineRequests, EveryGuiMidiEntryIsCompleteWhenItsKeyIsPublished)
{
    constexpr int32_t kEvents = 50'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t i = 0; i < kEvents; ++i)
            while (!engine->guiMidiEvents.post(i % 16, i % 128, i, i + 1000)) {
            }
        done.store(true);
    });
    int32_t seen = 0;
    int32_t torn = 0;
    // Once the writer is done, entries may still be waiting; the count, not the flag, decides when
    // the reader stops.
    while (!done.load() || seen < kEvents) {
        engine->guiMidiEvents.drain([&](const GuiMidiEvent& e) {
            ++seen;
            const int32_t key = e.key.load(std::memory_order_relaxed);
            // The fields all derive from one number: 1,000 must come with key 1,000 % 128 = 104,
            // channel 1,000 % 16 = 8 and target 2,000. A field left from an earlier use of the
            // entry breaks the match.
            if (e.value % 128 != key || e.value % 16 != e.channel || e.target != e.value + 1000)
                ++torn;
        });
    }
    writer.join();
    EXPECT_EQ(seen, kEvents);
    EXPECT_EQ(torn, 0);
}

} // namespace
