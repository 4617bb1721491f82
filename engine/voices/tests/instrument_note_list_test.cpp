// The instrument's note list, voice list and note table: the lists' links
// and counts, the keyboard display's copy of the held notes, and the whole
// path of a saved .zqi instrument loaded into a fresh engine whose note-ons
// and note-offs fill and empty the table, without allocating.
#include "instrument_builder.h"
#include "offline_instrument.h"

#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/samples/sample_pool.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_start.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using NoteListTest = enginetest::OneEngineTest;

constexpr int32_t kUnset = -7;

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
    for (int32_t i = 0; i < BProgram::kNoteTablePairs && program.noteTable[i][1] != 0; ++i)
        pairs.emplace_back(program.noteTable[i][0], program.noteTable[i][1]);
    return pairs;
}

void fillTable(BProgram& program, int32_t value)
{
    for (auto& pair : program.noteTable)
        pair[0] = pair[1] = value;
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
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{128, -1}, Case{130, -1}}) {
        auto notes = std::make_unique<BNoteRecord[]>(size_t(c.notes));
        for (int32_t i = 0; i < c.notes; ++i) {
            notes[size_t(i)].key = i % 128;
            notes[size_t(i)].velocity = 1 + i % 127;
            program->linkNote(notes[size_t(i)]);
        }
        EXPECT_EQ(program->noteCount, c.notes);
        fillTable(*program, kUnset);
        program->notesChanged = 1;
        engine->publishHeldNotes();
        EXPECT_EQ(program->notesChanged, 0);
        const int32_t copied = std::min(c.notes, BProgram::kNoteTablePairs);
        for (int32_t i = 0; i < copied; ++i) {
            ASSERT_EQ(program->noteTable[i][0], i % 128) << c.notes << " notes, pair " << i;
            ASSERT_EQ(program->noteTable[i][1], 1 + i % 127) << c.notes << " notes, pair " << i;
        }
        if (c.endMark >= 0) {
            EXPECT_EQ(program->noteTable[c.endMark][0], kUnset) << "the end mark's key is left";
            EXPECT_EQ(program->noteTable[c.endMark][1], 0);
            if (c.endMark + 1 < BProgram::kNoteTablePairs) {
                EXPECT_EQ(program->noteTable[c.endMark + 1][1], kUnset) << "nothing after the end mark";
            }
        }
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
    for (int32_t address : {-1, 5}) {
        engine->rack().editorAddress = address;
        engine->publishHeldNotes();
        EXPECT_EQ(program->notesChanged, 1) << address;
        EXPECT_EQ(program->noteTable[0][1], kUnset) << address;
    }
    engine->rack().editorAddress = 0;
    engine->publishHeldNotes();
    EXPECT_EQ(tablePairs(*program), (std::vector<std::pair<int32_t, int32_t>>{{60, 100}}));
    // Unchanged notes leave the table alone.
    fillTable(*program, kUnset);
    engine->publishHeldNotes();
    EXPECT_EQ(program->noteTable[0][0], kUnset);
    program->linkNote(b);
    engine->publishHeldNotes();
    EXPECT_EQ(tablePairs(*program), (std::vector<std::pair<int32_t, int32_t>>{{60, 100}, {62, 90}}));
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
    program->notesChanged = 0;
    program->unlinkNote(notes[1]);
    EXPECT_EQ(program->notesChanged, 1);
    program->unlinkNote(notes[0]);
    program->unlinkNote(notes[3]);
    program->unlinkNote(notes[3]); // no longer in: nothing
    EXPECT_EQ(listedKeys(*program), (std::vector<int32_t>{42}));
    EXPECT_EQ(program->noteCount, 1);
    program->linkNote(notes[0]);
    EXPECT_EQ(listedKeys(*program), (std::vector<int32_t>{42, 40})) << "the tail was mended";
    program->dropNotes();
    EXPECT_EQ(program->noteCount, 0);
    EXPECT_EQ(notes[2].inInstrumentList, 0);

    BVoice voices[3];
    for (BVoice& v : voices)
        program->linkVoice(v);
    EXPECT_EQ(program->voiceList, &voices[2]) << "newest first";
    program->unlinkVoice(voices[1]);
    program->unlinkVoice(voices[1]);
    EXPECT_EQ(program->voiceCount, 2);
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
    unlinkNoteVoice(note, theirs);
    EXPECT_EQ(other.voices, &theirs);
    unlinkNoteVoice(note, mine);
    EXPECT_EQ(note.voices, nullptr);
    EXPECT_EQ(mine.note, nullptr);
}

// A saved instrument loaded as the program loads it, played by MIDI.
class LoadedNoteListTest : public enginetest::PoolsTest {
protected:
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kBlock = 512;

    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        zt::startProgramServices();
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        samplePool().releaseAll();
        PoolsTest::TearDown();
    }

    static BPath enginePath(const fs::path& path)
    {
        BPath p;
        p.setText(path.string(), BPath::kPosix);
        return p;
    }

    zt::TempDir dir;
    std::vector<std::string> messages;
};

TEST_F(LoadedNoteListTest, TheNoteTableShowsTheHeldKeysAndEmptiesAfterTheirRelease)
{
    // A tenth of a second of sine over the whole keyboard: a released key's
    // voice ends with its sample.
    const fs::path sample = dir / "sine.wav";
    const zt::CommandResult sox = zt::runCommand("sox -q -n -r 48000 -b 16 -c 1 '" + sample.string() +
                                                 "' synth 4800s sine 440 vol 0.5 2>&1");
    ASSERT_EQ(sox.exitCode, 0) << sox.output;
    const fs::path file = dir / "held.zqi";
    {
        zt::OfflineInstrument maker(kRate, kBlock);
        zt::InstrumentRecipe recipe;
        zt::BuiltZone zone;
        zone.sampleFile = sample;
        zone.rootKey = 69;
        recipe.zones.push_back(zone);
        std::string error;
        ASSERT_NE(zt::buildInstrument(maker.instrument(), recipe, 0, error), nullptr) << error;
        ASSERT_EQ(SavePatch(maker.instrument(), 0, -1, enginePath(file), BPath(), 0, true, true, -1, false, false,
                            nullptr),
                  PatchSaveResult::kSaved)
            << ::testing::PrintToString(messages);
    }
    zt::OfflineInstrument player(kRate, kBlock);
    BInstrument& engine = player.instrument();
    ASSERT_EQ(LoadPatchFile(engine, 0, -1, enginePath(file), true, false, false, false, false, nullptr),
              PatchLoadResult::kLoaded);
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    engine.rack().editorAddress = 0;

    // What the display would read after each step, copied without
    // allocating; compared after the counted span.
    int32_t tables[3][BProgram::kNoteTablePairs][2] = {};
    int32_t voicesListed[3] = {-1, -1, -1};
    int32_t voicesCounted[3] = {-1, -1, -1};
    int32_t notesCounted[3] = {-1, -1, -1};
    const auto listedVoices = [&] {
        int32_t n = 0;
        for (const BVoice* v = program->voiceList; v; v = v->instrumentNext)
            n += v->address == 0 ? 1 : 0;
        return n;
    };
    const auto publish = [&](int32_t step) {
        engine.publishHeldNotes();
        std::copy(&program->noteTable[0][0], &program->noteTable[0][0] + 2 * BProgram::kNoteTablePairs,
                  &tables[step][0][0]);
        voicesListed[step] = listedVoices();
        voicesCounted[step] = program->voiceCount;
        notesCounted[step] = program->noteCount;
    };
    int32_t blocksAfterRelease = 0;
    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        player.queueMidi(0, 0x90, 60, 100);
        player.queueMidi(10, 0x90, 64, 90);
        player.queueMidi(20, 0x90, 67, 80);
        player.process(kBlock);
        publish(0);
        player.queueMidi(0, 0x80, 64, 0);
        player.process(kBlock);
        publish(1);
        player.queueMidi(0, 0x80, 60, 0);
        player.queueMidi(1, 0x80, 67, 0);
        // Until the voices end with their samples (a tenth of a second).
        while (program->voiceList && blocksAfterRelease < 40) {
            player.process(kBlock);
            ++blocksAfterRelease;
        }
        publish(2);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0) << "note-ons, voice starts, note-offs, voice frees and publishing";

    const auto pairsOf = [](const int32_t (&table)[BProgram::kNoteTablePairs][2]) {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int32_t i = 0; i < BProgram::kNoteTablePairs && table[i][1] != 0; ++i)
            pairs.emplace_back(table[i][0], table[i][1]);
        return pairs;
    };
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(pairsOf(tables[0]), (Pairs{{60, 100}, {64, 90}, {67, 80}}));
    EXPECT_EQ(notesCounted[0], 3);
    EXPECT_EQ(voicesListed[0], 3);
    EXPECT_EQ(voicesCounted[0], 3);
    EXPECT_EQ(pairsOf(tables[1]), (Pairs{{60, 100}, {67, 80}})) << "the released key left the table";
    EXPECT_EQ(notesCounted[1], 2);
    EXPECT_EQ(voicesListed[1], voicesCounted[1]) << "a released voice plays on until its sample ends";
    EXPECT_LT(blocksAfterRelease, 40) << "the voices ended";
    EXPECT_EQ(pairsOf(tables[2]), Pairs{});
    EXPECT_EQ(notesCounted[2], 0);
    EXPECT_EQ(voicesListed[2], 0);
    EXPECT_EQ(voicesCounted[2], 0);
    EXPECT_EQ(program->noteList, nullptr);
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

} // namespace
