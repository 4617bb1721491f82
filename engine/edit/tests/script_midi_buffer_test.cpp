// The script MIDI buffer through the engine's services (the multi scripts'
// buffer, address -1): capacity, the orders, the cursor, values by
// selector and the export check.

#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests fill the multi's MIDI buffer through the engine's services and compare ids, record
// order and cursor with what the buffer object holds. Inserting returns an id, which later serves
// as the selector to read, change or remove that record; 0 selects the record at the cursor, and
// negative selectors reach groups of records. The buffer is emptied and given room for 16 records
// before each test, and the free counts rest on that. Many checks depend on the cursor position
// left by the call before.
constexpr int32_t kMulti = -1;

class ScriptMidiBufferTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A reset leaves no free records, so the resize has to come after it; in the other order
        // the inserts would find no room.
        engine->resetMidiBuffer(kMulti, false);
        ASSERT_TRUE(engine->resizeMidiBuffer(kMulti, 16, false));
    }
    void TearDown() override { engine->resetMidiBuffer(kMulti, false); }

    // Dereferences without a check, which holds for the multi's address; an address without an
    // instrument gives a null pointer, as the first test shows.
    BScriptMidiObject& buffer() const { return *engine->scriptMidiBuffer(kMulti); }
    // The ids in position order.
    std::vector<uint32_t> order() const
    {
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < buffer().liveCount(); ++i)
            ids.push_back(buffer().at(i)->id);
        return ids;
    }
    // Returns the new record's id, or 0 when nothing was inserted. The two data values are fixed
    // because the tests vary only track, position and command.
    uint32_t insert(int32_t track, int32_t position, int32_t command = 0x90)
    {
        return engine->insertMidiEvent(kMulti, track, position, command, 60, 100);
    }
    // Reads one field by its code: 21 is the position, 22 the track, 25 the id and 26 the mark
    // bits, for which mark says which bit to test. A selector that finds no record gives 0.
    int32_t value(int32_t selector, int32_t code, int32_t mark = 0)
    {
        return engine->getMidiEventValue(kMulti, selector, code, mark);
    }
};

TEST_F(ScriptMidiBufferTest, TheCapacityGrowsToTheCapOnlyAndAFullBufferInsertsNothing)
{
    EXPECT_EQ(engine->midiBufferSize(kMulti), 16);
    const uint32_t a = insert(0, 10);
    // Inserted second but placed earlier, so id order and position order differ in the checks
    // below.
    const uint32_t b = insert(0, 5);
    ASSERT_NE(a, 0u);
    EXPECT_GT(b, a) << "ids only grow";
    // The size asked for counts free records on top of the live ones: with two live there is room
    // for one more, so the next insert works and the one after it returns 0.
    ASSERT_TRUE(engine->resizeMidiBuffer(kMulti, 1, true)) << "through an engine job";
    EXPECT_EQ(engine->midiBufferSize(kMulti), 1) << "live records + 1";
    EXPECT_EQ(order(), (std::vector<uint32_t>{b, a})) << "the live records keep their order";
    EXPECT_NE(insert(0, 7), 0u);
    EXPECT_EQ(insert(0, 8), 0u) << "full";
    EXPECT_EQ(buffer().liveCount(), 3);

    // With three records live, the free count is cut to 999,997. Asking again must not add to
    // that.
    ASSERT_TRUE(engine->resizeMidiBuffer(kMulti, 2000000000, false));
    EXPECT_EQ(buffer().liveCount() + engine->midiBufferSize(kMulti), BScriptMidiObject::kMaxRecords);
    ASSERT_TRUE(engine->resizeMidiBuffer(kMulti, 2000000000, false));
    EXPECT_EQ(buffer().liveCount() + engine->midiBufferSize(kMulti), BScriptMidiObject::kMaxRecords)
        << "never beyond 1,000,000 records";

    // Sets a name and an export area only so that the reset below has something to clear.
    engine->setMidiExportArea(kMulti, "song", 0, 10, -1, -1);
    engine->resetMidiBuffer(kMulti, true);
    EXPECT_EQ(buffer().liveCount(), 0);
    EXPECT_EQ(engine->midiBufferSize(kMulti), 0);
    EXPECT_STREQ(buffer().name.text(), "Untitled");
    EXPECT_EQ(buffer().exportArea[1], -1);
    EXPECT_EQ(buffer().cursor, -1);
    EXPECT_EQ(engine->scriptMidiBuffer(4000), nullptr) << "no instrument there";
    EXPECT_EQ(engine->insertMidiEvent(4000, 0, 0, 0x90, 1, 1), 0u);
}

TEST_F(ScriptMidiBufferTest, RecordsSortByPositionTrackAndIdAndTheCursorStaysOnItsRecord)
{
    // The variables are named after the place each record should take. At position 0 track 0 goes
    // before track 1, and on track 1 the lower id goes first.
    const uint32_t late = insert(0, 960);
    const uint32_t second = insert(1, 0);
    const uint32_t first = insert(0, 0);
    const uint32_t third = insert(1, 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{first, second, third, late}));
    EXPECT_EQ(buffer().cursor, 2) << "on the record inserted last";
    EXPECT_EQ(value(0, 25), int32_t(third));

    // Moving another record past the cursor keeps the cursor on its record.
    engine->setMidiEventValue(kMulti, int32_t(first), 21, 2000);
    EXPECT_EQ(order(), (std::vector<uint32_t>{second, third, late, first}));
    EXPECT_EQ(value(0, 25), int32_t(third));
    engine->setMidiEventValue(kMulti, int32_t(first), 21, -5);
    EXPECT_EQ(value(0, 25), int32_t(third));
    engine->setMidiEventValue(kMulti, 0, 21, 3000);
    EXPECT_EQ(value(0, 25), int32_t(third)) << "the cursor's own record moves with it";
    EXPECT_EQ(value(0, 21), 3000);

    struct Move {
        int32_t track;
        int32_t kind;
        int32_t position;
        int32_t expected; // id, 0 for none
    };
    // The order is now first, second, late, third, on tracks 0, 1, 0, 1. Each row starts from the
    // cursor the row before left, so rows cannot be reordered. On track 1, next skips late and
    // reaches third; after that there is none, and asking again does not wrap round.
    const Move moves[] = {
        {-1, BScriptMidiObject::kFirst, 0, int32_t(first)},
        {-1, BScriptMidiObject::kNext, 0, int32_t(second)},
        {1, BScriptMidiObject::kNext, 0, int32_t(third)},
        {1, BScriptMidiObject::kNext, 0, 0},
        {1, BScriptMidiObject::kNext, 0, 0},
        {-1, BScriptMidiObject::kLast, 0, int32_t(third)},
        {0, BScriptMidiObject::kPrevious, 0, int32_t(late)},
        {-1, BScriptMidiObject::kNextAt, 1, int32_t(late)},
        {-1, BScriptMidiObject::kPreviousAt, 959, int32_t(second)},
        {1, BScriptMidiObject::kFirst, 0, int32_t(second)},
        {0, BScriptMidiObject::kLast, 0, int32_t(late)},
    };
    for (const Move& m : moves) {
        engine->moveMidiCursor(kMulti, m.track, m.kind, m.position);
        EXPECT_EQ(value(0, 25), m.expected) << "move " << m.kind << " track " << m.track;
    }

    engine->moveMidiCursor(kMulti, -1, BScriptMidiObject::kLast, 0);
    // The cursor's record was the last one, at index 3. With three records left that index is past
    // the end, so the cursor falls back to index 2.
    engine->removeMidiEvents(kMulti, 0);
    EXPECT_EQ(value(0, 25), int32_t(late)) << "past the end: the last record";
    EXPECT_EQ(buffer().liveCount(), 3);
    EXPECT_EQ(engine->midiBufferSize(kMulti), 13);
    EXPECT_EQ(value(int32_t(third), 25), 0) << "removed";
}

TEST_F(ScriptMidiBufferTest, SelectorsReachTracksMarksAndEveryRecord)
{
    const uint32_t a = insert(0, 0);
    const uint32_t b = insert(2, 10);
    const uint32_t c = insert(2, 20);
    // The count is the highest track in use plus one, so the unused track 1 is included. It
    // becomes 6 once a record is on track 5, and 0 for an empty buffer.
    EXPECT_EQ(engine->midiTrackCount(kMulti), 3);

    engine->setMidiEventValue(kMulti, -4, 11, 9); // by_track(2)
    EXPECT_EQ(value(int32_t(a), 11), 0);
    EXPECT_EQ(value(int32_t(b), 11), 9);
    EXPECT_EQ(value(int32_t(c), 11), 9);

    // For the mark bits the last argument chooses between adding (1) and removing (0): 0x5 is
    // added, 0x1 is taken away, and 0x4 remains.
    engine->setMidiEventValue(kMulti, int32_t(b), 26, 0x5, 1);
    engine->setMidiEventValue(kMulti, int32_t(b), 26, 0x1, 0);
    EXPECT_EQ(value(int32_t(b), 26, 0x4), 1) << "status 0 removes only the given bits";
    EXPECT_EQ(value(int32_t(b), 26, 0x1), 0);
    // The amount below -65536 is the mark pattern to match, here 0x4, which only b carries.
    engine->setMidiEventValue(kMulti, -65536 - 4, 2, 77); // marks 4
    EXPECT_EQ(value(int32_t(b), 2), 77);
    EXPECT_EQ(value(int32_t(c), 2), 0);
    engine->setMidiEventValue(kMulti, -65536, 2, 55);
    EXPECT_EQ(value(int32_t(b), 2), 77) << "a mark selector without low bits selects nothing";

    engine->setMidiEventValue(kMulti, int32_t(a), 25, 99);
    EXPECT_EQ(value(int32_t(a), 25), int32_t(a)) << "the id cannot be set";
    engine->setMidiEventValue(kMulti, int32_t(a), 22, 5);
    EXPECT_EQ(order(), (std::vector<uint32_t>{a, b, c})) << "a new track does not re-sort";
    EXPECT_EQ(engine->midiTrackCount(kMulti), 6);

    // Every record to one position: each moves once, ordered by track then id.
    engine->setMidiEventValue(kMulti, -1, 21, 480);
    // Record a has the lowest id but was moved to track 5, so it comes after b and c on track 2.
    EXPECT_EQ(order(), (std::vector<uint32_t>{b, c, a}));
    for (uint32_t id : {a, b, c})
        EXPECT_EQ(value(int32_t(id), 21), 480);
    // Takes the two records on track 2 and leaves a, which no longer shares a low track with them.
    engine->removeMidiEvents(kMulti, -4);
    EXPECT_EQ(order(), (std::vector<uint32_t>{a}));
    engine->removeMidiEvents(kMulti, -1);
    EXPECT_EQ(buffer().liveCount(), 0);
    EXPECT_EQ(engine->midiTrackCount(kMulti), 0);
    // Removed records turn back into free ones, so the full 16 are available again.
    EXPECT_EQ(engine->midiBufferSize(kMulti), 16);
}

TEST_F(ScriptMidiBufferTest, TheExportCheckNamesTheFirstRecordAFileCannotHold)
{
    const uint32_t fine = insert(0, 0, 0x90);
    const uint32_t tooLow = insert(0, 100, 0x40);
    const uint32_t badByte = insert(1, 200, 0xB0);
    // 128 is one more than a MIDI data byte can hold.
    engine->setMidiEventValue(kMulti, int32_t(badByte), 13, 128);
    const uint32_t rpn = insert(0, 300, 0x100);
    engine->setMidiEventValue(kMulti, int32_t(rpn), 13, 1000);
    (void)fine;

    // -1 leaves an end or a track limit open. Two records fail the check, and the answer is the id
    // of the one at the lower position, 100 before 200.
    EXPECT_EQ(engine->setMidiExportArea(kMulti, "take", -1, -1, -1, -1), tooLow);
    EXPECT_STREQ(buffer().name.text(), "take");
    EXPECT_EQ(engine->setMidiExportArea(kMulti, "take", 150, -1, -1, -1), badByte);
    // Swapped, the area is 150..400 and contains the record at 200; taken as given it would
    // contain nothing and the answer would be 0.
    EXPECT_EQ(engine->setMidiExportArea(kMulti, "take", 400, 150, -1, -1), badByte) << "reversed ends are swapped";
    // Limited to track 0 from position 150 on, only the record at 300 remains, and its value of
    // 1000 is accepted because its command is 0x100.
    EXPECT_EQ(engine->setMidiExportArea(kMulti, "take", 150, -1, 0, 0), 0u)
        << "commands of 256 and above pass; track 1 is outside";
    EXPECT_EQ(engine->setMidiExportArea(kMulti, "take", 0, 50, -1, -1), 0u);
    EXPECT_EQ(buffer().exportArea[1], 50);
}

} // namespace
