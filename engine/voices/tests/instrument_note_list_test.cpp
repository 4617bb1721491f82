// The instrument's note list, voice list and note table: the lists' links
// and counts and the keyboard display's copy of the held notes. A saved
// instrument played by MIDI fills and empties the table in
// tests/e2e/saved_instrument_test.cpp.
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using NoteListTest = enginetest::OneEngineTest;

// A value no test here publishes as key or velocity, so a pair still holding it was not written.
// It is not 0, which would look like an end mark.
constexpr int32_t kUnset = -7;

// Follows the forward links only, so a break in them shows as missing keys.
std::vector<int32_t> listedKeys(const BProgram& program)
{
    std::vector<int32_t> keys;
    for (const BNoteRecord* n = program.noteList; n; n = n->instrumentNext)
        keys.push_back(n->key);
    return keys;
}

// The table's pairs up to its end mark (all 128 without one).
std::vector<std::pair<int32_t, int32_t>> tablePairs(const BProgram& program)
{
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // An untouched table filled with kUnset has no velocity of 0 and would give all 128 pairs.
    for (int32_t i = 0; i < BProgram::kNoteTablePairs && program.heldNote(i).velocity != 0; ++i)
        pairs.emplace_back(program.heldNote(i).key, program.heldNote(i).velocity);
    return pairs;
}

void fillTable(BProgram& program, int32_t value)
{
    for (int32_t i = 0; i < BProgram::kNoteTablePairs; ++i)
        program.setHeldNote(i, value, value);
}

TEST_F(NoteListTest, PublishingCopiesUpTo128PairsInListOrderAndMarksTheEndOfFewer)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    engine->rack().editorAddress = 0;
    struct Case {
        int32_t notes;
        int32_t endMark; // the pair whose velocity becomes 0, -1: none
    };
    // Three notes fill pairs 0 to 2 and put the end mark in pair 3. With 128 the table is full and
    // has no room for a mark; with 130 the last two notes are left out.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{128, -1}, Case{130, -1}}) {
        auto notes = std::make_unique<BNoteRecord[]>(size_t(c.notes));
        for (int32_t i = 0; i < c.notes; ++i) {
            notes[size_t(i)].key = i % 128;
            // Stays within 1 to 127, because a velocity of 0 would read as the end mark.
            notes[size_t(i)].velocity = 1 + i % 127;
            program->linkNote(notes[size_t(i)]);
        }
        // The list counts all the notes, 130 in the last case, even though the table takes only
        // 128.
        EXPECT_EQ(program->noteCount, c.notes);
        fillTable(*program, kUnset);
        // Set by hand because the case without notes links nothing, and nothing would be published
        // without a pending change.
        program->notesChanged = 1;
        engine->publishHeldNotes();
        EXPECT_EQ(program->notesChanged, 0);
        const int32_t copied = std::min(c.notes, BProgram::kNoteTablePairs);
        for (int32_t i = 0; i < copied; ++i) {
            ASSERT_EQ(program->heldNote(i).key, i % 128) << c.notes << " notes, pair " << i;
            ASSERT_EQ(program->heldNote(i).velocity, 1 + i % 127) << c.notes << " notes, pair " << i;
        }
        if (c.endMark >= 0) {
            EXPECT_EQ(program->heldNote(c.endMark).key, kUnset) << "the end mark's key is left";
            EXPECT_EQ(program->heldNote(c.endMark).velocity, 0);
            if (c.endMark + 1 < BProgram::kNoteTablePairs) {
                EXPECT_EQ(program->heldNote(c.endMark + 1).velocity, kUnset) << "nothing after the end mark";
            }
        }
        // The program links to the records in `notes`, which are freed at the end of this pass, so
        // the list must let go of them first.
        program->dropNotes();
    }
}

TEST_F(NoteListTest, PublishingWaitsForAChangeAndForTheEditorsInstrument)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    BNoteRecord a, b;
    a.key = 60;
    a.velocity = 100;
    b.key = 62;
    b.velocity = 90;
    program->linkNote(a);

    // No instrument in the editor, or one at an empty address: nothing.
    fillTable(*program, kUnset);
    // The change flag must outlast these refused calls: the publish after the loop depends on it
    // to copy the note.
    for (int32_t address : {-1, 5}) {
        engine->rack().editorAddress = address;
        engine->publishHeldNotes();
        EXPECT_EQ(program->notesChanged, 1) << address;
        EXPECT_EQ(program->heldNote(0).velocity, kUnset) << address;
    }
    engine->rack().editorAddress = 0;
    engine->publishHeldNotes();
    EXPECT_EQ(tablePairs(*program), (std::vector<std::pair<int32_t, int32_t>>{{60, 100}}));
    // Unchanged notes leave the table alone.
    fillTable(*program, kUnset);
    // The earlier publish cleared the flag, so this call must not touch the refilled table.
    // Linking b raises the flag again.
    engine->publishHeldNotes();
    EXPECT_EQ(program->heldNote(0).key, kUnset);
    program->linkNote(b);
    engine->publishHeldNotes();
    EXPECT_EQ(tablePairs(*program), (std::vector<std::pair<int32_t, int32_t>>{{60, 100}, {62, 90}}));
    // a and b are locals and go before the fixture's engine does, so they must not stay linked.
    program->dropNotes();
}

TEST_F(NoteListTest, UnlinkingKeepsTheListsAndCountsWhole)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    BNoteRecord notes[4];
    for (int32_t i = 0; i < 4; ++i) {
        notes[i].key = 40 + i;
        program->linkNote(notes[i]);
    }
    program->linkNote(notes[2]); // already in: no second entry
    EXPECT_EQ(listedKeys(*program), (std::vector<int32_t>{40, 41, 42, 43}));
    // Clears the change left by linking, so the next check shows that unlinking reports one
    // itself.
    program->notesChanged = 0;
    // Takes out a middle note, then the head, then the tail, which leaves 42 alone. Each position
    // mends different links.
    program->unlinkNote(notes[1]);
    EXPECT_EQ(program->notesChanged, 1);
    program->unlinkNote(notes[0]);
    program->unlinkNote(notes[3]);
    program->unlinkNote(notes[3]); // no longer in: nothing
    EXPECT_EQ(listedKeys(*program), (std::vector<int32_t>{42}));
    EXPECT_EQ(program->noteCount, 1);
    // New notes go to the end, so this lands after 42 only if removing the old tail moved the end
    // back to it.
    program->linkNote(notes[0]);
    EXPECT_EQ(listedKeys(*program), (std::vector<int32_t>{42, 40})) << "the tail was mended";
    program->dropNotes();
    EXPECT_EQ(program->noteCount, 0);
    EXPECT_EQ(notes[2].inInstrumentList, 0);

    BVoice voices[3];
    for (BVoice& v : voices)
        program->linkVoice(v);
    // Voices are added at the front, unlike notes, so the order here is 2, 1, 0.
    EXPECT_EQ(program->voiceList, &voices[2]) << "newest first";
    program->unlinkVoice(voices[1]);
    // A second removal must change nothing; otherwise the count below would be 1 instead of 2.
    program->unlinkVoice(voices[1]);
    EXPECT_EQ(program->voiceCount, 2);
    // With the middle voice gone, its neighbours must point at each other in both directions.
    EXPECT_EQ(voices[2].instrumentNext, &voices[0]);
    EXPECT_EQ(voices[0].instrumentPrev, &voices[2]);
    program->unlinkVoice(voices[2]);
    program->unlinkVoice(voices[0]);
    EXPECT_EQ(program->voiceList, nullptr);
    EXPECT_EQ(program->voiceCount, 0);

    // A note's voice list gives up only its own voices.
    BNoteRecord note, other;
    BVoice mine, theirs;
    mine.note = &note;
    note.voices = &mine;
    theirs.note = &other;
    other.voices = &theirs;
    // `theirs` belongs to the other note, so this call must leave that note's list as it is. The
    // next call names the right owner and clears both the list and the voice's note.
    unlinkNoteVoice(note, theirs);
    EXPECT_EQ(other.voices, &theirs);
    unlinkNoteVoice(note, mine);
    EXPECT_EQ(note.voices, nullptr);
    EXPECT_EQ(mine.note, nullptr);
}

} // namespace
