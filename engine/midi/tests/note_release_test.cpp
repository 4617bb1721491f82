// A note's release as the event dispatch reaches it through the engine's
// routing: which script slots see it, which held-key bits it clears, the
// keyboard rows, the locked slot, and that it allocates nothing.
#include "engine/midi/note_release.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/script/script_processor.h"
#include "routing_rig.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Counts the release callbacks (kind 2) its slot runs, by slot.
class ReleaseRecorder final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    // Returning 0 adds nothing to the result of the call. The method is noexcept and only bumps an
    // int, so it stays usable inside the allocation count of the last test.
    uint32_t executeCallback(int32_t kind, EngineEvent* /*event*/) noexcept override
    {
        // Both fields start unset (slot -1, counts null) and SetUp fills them after the pool has
        // built the object, so a callback arriving in between is ignored.
        if (kind == 2 && slot >= 0 && slot < 8 && counts)
            ++counts[slot];
        return 0;
    }
    int32_t* counts = nullptr;
    int32_t slot = -1;
};

// Slots 0, 2 and 5 get a recorder and slot 2 is bypassed, so one release shows a running, a
// bypassed and an empty slot side by side. Tests call startedNote, may alter the release node,
// then call dispatch and read releases and the held bits.
class NoteReleaseTest : public routingtest::RoutingRig {
protected:
    void SetUp() override
    {
        // The base goes first because instrument() and the recorders below use the engine.
        RoutingRig::SetUp();
        program = &instrument(0, 0);
        for (int32_t s : {0, 2, 5}) {
            auto* p = BPoolMem::allocateArray<ReleaseRecorder>(globalObjectPool(), 1, engine.get());
            ASSERT_NE(p, nullptr);
            p->counts = releases;
            p->slot = s;
            program->scriptProcessors[s] = p;
        }
        program->scriptSlots[2].bypass = 1;
    }
    void TearDown() override
    {
        // The loop variable is a reference, so the null lands in the program's own array and no
        // pointer to a deleted recorder is left when the base tears down.
        for (ScriptProcessor*& p : program->scriptProcessors) {
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        RoutingRig::TearDown();
    }

    // A note on `key` that its dispatch has started, as made by script slot
    // `origin` (-1: the MIDI input), its key held in every script slot,
    // with its note-off routed.
    BNoteRecord& startedNote(int32_t key, int32_t origin, bool fromUi = false)
    {
        BEngineEvent on = incoming(0x90, key, 100, 0);
        on.fromUi = fromUi ? 1 : 0;
        const int32_t extras[4] = {};
        engine->routeNoteOn(on, key, 100, 0, extras);
        // The newest record is at the tail of the in-use list, so this finds the right note even
        // when earlier ones are still in use.
        BNoteRecord& note = *engine->eventPools.b.inUseTail();
        engine->eventPools.noteScripts.write(note).originScriptSlot = origin;
        note.started = 1;
        // One bit per key, 32 keys to a word: key 64 is bit 0 of word 2. Every slot gets it, with
        // or without a script, so a test can tell exactly which slots the release cleared.
        for (uint32_t(&slot)[4] : program->scriptHeldKeys)
            slot[key >> 5] |= 1u << (key & 31);
        // The tests read note.release after this call, so the note-off has to follow the note-on
        // and the started flag.
        BEngineEvent off = incoming(0x80, key, 0, 0);
        off.fromUi = fromUi ? 1 : 0;
        engine->routeNoteOff(off, key, 0, 0);
        return note;
    }
    // What the event dispatch does with a due release node.
    void dispatch(BEngineEvent& release) { engine->engineEvents.targets->releaseNote(*engine, release); }

    bool held(int32_t slot, int32_t key) const
    {
        return (program->scriptHeldKeys[slot][key >> 5] >> (key & 31)) & 1u;
    }
    bool shownReleased(int32_t row, int32_t key) const
    {
        // A word holds two keys with two bytes each, and the flag is the low bit of the key's
        // second byte. Key 41 is word 20, bit 24; key 42 is word 21, bit 8.
        return (engine->keyStateTables[row][key >> 1].load() >> (8 * (2 * (key & 1)) + 8)) & 1u;
    }

    BProgram* program = nullptr;
    int32_t releases[8] = {};
};

TEST_F(NoteReleaseTest, ScriptsAfterTheNotesOwnSlotSeeTheReleaseAndLoseTheHeldKey)
{
    struct Case {
        int32_t noteOrigin;
        int32_t releaseOrigin;
        std::vector<int32_t> callbacks; // release callbacks by slot 0..7
        // Slots below this keep the key's bit, the others lose it. In each case it is one more
        // than the larger of the two origins: note 1 and note-off -1 give 2.
        int32_t firstCleared;
    };
    // Slots 0, 2 and 5 hold scripts, 2 bypassed.
    const Case cases[] = {
        {-1, -1, {1, 0, 0, 0, 0, 1, 0, 0}, 0},
        {1, -1, {0, 0, 0, 0, 0, 1, 0, 0}, 2},
        {-1, 3, {0, 0, 0, 0, 0, 1, 0, 0}, 4},
        // A script's own note is released in its maker too.
        {5, -1, {0, 0, 0, 0, 0, 1, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note from " << c.noteOrigin << ", note-off from " << c.releaseOrigin);
        std::fill(std::begin(releases), std::end(releases), 0);
        BNoteRecord& note = startedNote(64, c.noteOrigin);
        // Taken before the dispatch, which hands the record back to the pool.
        BEngineEvent* release = note.release;
        ASSERT_NE(release, nullptr);
        // The note-off was routed as plain MIDI input, so a script origin has to be written into
        // the node by hand.
        release->originSlot = c.releaseOrigin;
        dispatch(*release);
        EXPECT_EQ(std::vector<int32_t>(std::begin(releases), std::end(releases)), c.callbacks);
        for (int32_t s = 0; s < 8; ++s)
            EXPECT_EQ(held(s, 64), s < c.firstCleared) << "slot " << s;
        EXPECT_EQ(engine->eventPools.b.inUseCount(), 0) << "the record nothing holds is back in the pool";
        // The dispatch leaves the node in its queue, and the next case should start with none.
        clearQueues();
        for (uint32_t(&slot)[4] : program->scriptHeldKeys)
            std::fill(std::begin(slot), std::end(slot), 0u);
    }
}

TEST_F(NoteReleaseTest, ANodeThatNoLongerOwnsItsNoteChangesNothing)
{
    BNoteRecord& note = startedNote(60, -1);
    BEngineEvent* release = note.release;
    ASSERT_NE(release, nullptr);
    dispatch(*release);
    // The first dispatch was a genuine release and has counted its callbacks. From here on only
    // the stale node could raise a count.
    std::fill(std::begin(releases), std::end(releases), 0);
    // Its own note-off is routed but not dispatched, so this note must stay held and in use.
    startedNote(60, -1);
    // The first node again (a stale copy the queue kept): its note was
    // taken back and given to the second note-on.
    dispatch(*release);
    EXPECT_EQ(std::vector<int32_t>(std::begin(releases), std::end(releases)), std::vector<int32_t>(8, 0));
    EXPECT_TRUE(held(0, 60));
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 1);
}

TEST_F(NoteReleaseTest, ALockedSlotRunsNoScriptButTheNoteStillEnds)
{
    BNoteRecord& note = startedNote(62, -1);
    BEngineEvent* release = note.release;
    ASSERT_NE(release, nullptr);
    // The lock covers the dispatch alone; the note was started and its note-off routed while the
    // slot was free.
    lockSlot(0, 1);
    dispatch(*release);
    lockSlot(0, 0);
    EXPECT_EQ(std::vector<int32_t>(std::begin(releases), std::end(releases)), std::vector<int32_t>(8, 0));
    EXPECT_TRUE(held(0, 62)) << "the scripts' state is left to the lock's holder";
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 0) << "no note hangs after the lock";
}

TEST_F(NoteReleaseTest, TheOnScreenKeyboardRowShowsOnlyItsOwnReleases)
{
    struct Case {
        bool fromUi;
        int32_t releaseOrigin;
        bool uiRowReleased;
    };
    // Row 0 shows the release only when the note came from the screen and the note-off has no
    // script origin. Row 1 shows it in all three cases.
    const Case cases[] = {{true, -1, true}, {true, 4, false}, {false, -1, false}};
    int32_t key = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fromUi " << c.fromUi << ", origin " << c.releaseOrigin);
        // Each case takes a new key (41, 42, 43) because nothing here resets the key tables, and a
        // flag left by one case would hide a failure in the next.
        BNoteRecord& note = startedNote(++key, -1, c.fromUi);
        BEngineEvent* release = note.release;
        ASSERT_NE(release, nullptr);
        release->originSlot = c.releaseOrigin;
        dispatch(*release);
        EXPECT_TRUE(shownReleased(1, key));
        EXPECT_EQ(shownReleased(0, key), c.uiRowReleased);
    }
}

TEST_F(NoteReleaseTest, ReleasingAllocatesNothing)
{
    int64_t allocations = 0;
    {
        // The inner block ends the counting before the expectations run, so allocations made by
        // the test framework are not included. Routing the note-on and note-off is counted along
        // with the release.
        zt::CountAllocations count;
        for (int32_t round = 0; round < 500; ++round) {
            // Keys wrap after 127, origins cycle through -1, 0 and 1, and every second note comes
            // from the screen.
            BNoteRecord& note = startedNote(round % 128, round % 3 - 1, round % 2 == 0);
            if (BEngineEvent* release = note.release)
                dispatch(*release);
            // Emptied every round, so 500 rounds do not pile up release nodes and use up the
            // queue.
            while (BEngineEvent* e = engine->engineEvents.releases.inUseHead())
                engine->engineEvents.releases.unlinkInUse(e);
        }
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 0);
    // Shows that scripts really ran, as zero allocations would prove little otherwise. Slot 5 lies
    // after every origin used here.
    EXPECT_GT(releases[5], 0);
}

} // namespace
