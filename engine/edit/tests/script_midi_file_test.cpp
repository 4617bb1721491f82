// MIDI files into and out of the script MIDI buffer, checked against files
// that python3's mido writes and reads.

#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Address that the tests below pass to the engine's buffer calls. One call uses 5 * 128 instead,
// to be refused.
constexpr int32_t kMultiFileBuffer = -1;

// Checks only that the interpreter exists at the fixed path; otherwise the shell looks for python3
// on its search path. A missing mido shows up later, as a failing exit code of the script that
// imports it.
std::string pythonWithMido()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// A type-1 file of 960 ticks per beat written by mido: `tracks` lists each
// track's messages as python tuples (absolute tick, type, note, velocity).
void midoWrite(const std::filesystem::path& file, const std::vector<std::string>& tracks)
{
    // Joins the tracks into the inside of a python list. Each track is followed by a comma, which
    // python also accepts after the last one, so no special case is needed; no tracks at all give
    // an empty list.
    std::ostringstream list;
    for (const std::string& t : tracks)
        list << "[" << t << "],";
    zt::TempDir scripts;
    // MIDI files store the time since the previous message, so the script writes tick - now: ticks
    // 0 and 960 become deltas 0 and 960, and a later 1000 would become 40. A track's tuples must
    // therefore be listed in rising tick order. Messages go out on channel 2, which a test checks
    // after loading.
    zt::writeFile(scripts / "write.py",
                  "import sys, mido\n"
                  "f = mido.MidiFile(type=1, ticks_per_beat=960)\n"
                  "for events in [" + list.str() + "]:\n"
                  "    t = mido.MidiTrack()\n"
                  "    f.tracks.append(t)\n"
                  "    now = 0\n"
                  "    for tick, kind, note, velocity in events:\n"
                  "        t.append(mido.Message(kind, note=note, velocity=velocity, channel=2, time=tick - now))\n"
                  "        now = tick\n"
                  "f.save(sys.argv[1])\n");
    // The quotes keep a path such as "one note.mid" as one argument, and 2>&1 puts python's error
    // text into the output that the assertion prints.
    const zt::CommandResult r =
        zt::runCommand(pythonWithMido() + " '" + (scripts / "write.py").string() + "' '" + file.string() + "' 2>&1");
    // A failed ASSERT leaves only this helper. The calling test goes on and then fails at its own
    // load, since no file was written.
    ASSERT_EQ(r.exitCode, 0) << "python3 with mido must run: " << r.output;
}

// What mido reads from a file: "type division tracks", then per track its
// index and messages as kind@tick:channel:byte1:byte2 (FF 03 texts as
// name:...).
std::string midoRead(const std::filesystem::path& file)
{
    zt::TempDir scripts;
    // Ticks are summed back to absolute ones. Meta messages other than the track name are skipped,
    // so a tempo would not appear in the text. A message with one data byte prints -1 for the
    // second, and an empty track still prints its index and a space, which the expected strings
    // must contain.
    zt::writeFile(scripts / "read.py",
                  "import sys, mido\n"
                  "f = mido.MidiFile(sys.argv[1])\n"
                  "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
                  "for i, t in enumerate(f.tracks):\n"
                  "    now, out = 0, []\n"
                  "    for m in t:\n"
                  "        now += m.time\n"
                  "        if m.type == 'track_name':\n"
                  "            out.append('name:' + m.name)\n"
                  "        elif not m.is_meta:\n"
                  "            b = m.bytes()\n"
                  "            out.append('%s@%d:%d:%d:%d' % (m.type, now, m.channel, b[1], b[2] if len(b) > 2 else -1))\n"
                  "    print(i, ' '.join(out))\n");
    const zt::CommandResult r =
        zt::runCommandWithErrors(pythonWithMido() + " '" + (scripts / "read.py").string() + "' '" + file.string() + "'");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(r.exitCode, 0) << r.transcript();
    return r.output;
}

// Works on one buffer by two routes: the engine's calls by address and the BScriptMidiObject
// itself. Both reach the same records, so a test can fill the buffer by one route and check it by
// the other.
class ScriptMidiFileTest : public enginetest::SuiteEngineTest {
protected:
    // The base must run first, as the next line already uses the engine.
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        engine->resetMidiBuffer(kMultiFileBuffer, false);
    }
    // Cleared on the way out as well as on the way in, so that records of one test cannot reach
    // another that uses the same engine.
    void TearDown() override { engine->resetMidiBuffer(kMultiFileBuffer, false); }

    BScriptMidiObject& buffer() const { return *engine->scriptMidiBuffer(kMultiFileBuffer); }
    // Takes the mode before the offsets, while loadMidiFile wants it after them. load(file,
    // kReplace, 2, 480) puts the file's first track on track 2 and its tick 0 at position 480.
    bool load(const std::filesystem::path& file, int32_t mode, int32_t trackOffset = 0, int32_t positionOffset = 0)
    {
        return buffer().loadMidiFile(*engine, file.string(), trackOffset, positionOffset, mode, true);
    }
    // position:command:note:length of each record in position order.
    std::vector<std::string> records() const
    {
        // A note-on of key 60 at 480 that lasts 960 reads "480:144:60:960", 144 being 0x90. A
        // length of -1 marks a record that has none. Channel, track and second byte are left out,
        // so tests that depend on them look at the record itself.
        std::vector<std::string> out;
        for (int32_t i = 0; i < buffer().liveCount(); ++i) {
            const BScriptMidiEvent& r = *buffer().at(i);
            out.push_back(std::to_string(r.position) + ":" + std::to_string(r.command) + ":" +
                          std::to_string(r.byteOne) + ":" + std::to_string(r.length));
        }
        return out;
    }

    // gtest makes a new fixture object for each test, so file names need to be unique within one
    // test only.
    zt::TempDir dir;
};

// One file goes through two modes. kLoad keeps both messages as records without a length; kReplace
// folds them into one note-on whose length is 960 - 0.
TEST_F(ScriptMidiFileTest, LoadingKeepsNoteOffsWhileInsertingPairsThem)
{
    const auto file = dir / "one note.mid";
    midoWrite(file, {"(0, 'note_on', 60, 100), (960, 'note_off', 60, 0)"});
    ASSERT_TRUE(load(file, BScriptMidiObject::kLoad));
    EXPECT_EQ(records(), (std::vector<std::string>{"0:144:60:-1", "960:128:60:-1"}));
    EXPECT_EQ(buffer().at(0)->channel, 2);
    EXPECT_STREQ(buffer().name.text(), "one note") << "load names the buffer after the file";
    // The size counts free records, not live ones: the two loaded messages fill the buffer
    // exactly.
    EXPECT_EQ(engine->midiBufferSize(kMultiFileBuffer), 0);

    ASSERT_TRUE(load(file, BScriptMidiObject::kReplace, 2, 480));
    // The position offset moves the start from 0 to 480 and leaves the length alone. Both records
    // of the earlier load are gone.
    EXPECT_EQ(records(), (std::vector<std::string>{"480:144:60:960"}));
    EXPECT_EQ(buffer().at(0)->track, 2);
    EXPECT_STREQ(buffer().name.text(), "one note") << "insert keeps the name";
    EXPECT_EQ(engine->midiBufferSize(kMultiFileBuffer), 0) << "the old free records only";

    // Failures change nothing.
    EXPECT_FALSE(load(file, 3));
    EXPECT_FALSE(load(file, 5));
    EXPECT_FALSE(load(dir / "missing.mid", BScriptMidiObject::kReplace));
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after "MThd". The header announces six bytes of data and the file stops there.
    zt::writeFile(dir / "bad.mid", std::string("MThd\0\0\0\6", 8));
    EXPECT_FALSE(load(dir / "bad.mid", BScriptMidiObject::kLoad));
    // The same list as before the five refused loads, so a load must not clear the buffer until it
    // knows that the file can be used.
    EXPECT_EQ(records(), (std::vector<std::string>{"480:144:60:960"}));
}

TEST_F(ScriptMidiFileTest, OverlappingNotesBothEndAtTheFirstNoteOff)
{
    const auto file = dir / "overlap.mid";
    // The note-off at 200 closes both open notes, giving lengths 200 - 0 = 200 and 200 - 100 =
    // 100. The one at 300 then finds nothing open.
    midoWrite(file, {"(0, 'note_on', 60, 100), (100, 'note_on', 60, 90), (200, 'note_off', 60, 0), "
                     "(300, 'note_off', 60, 0), (400, 'note_on', 61, 0)"});
    ASSERT_TRUE(load(file, BScriptMidiObject::kReplace));
    EXPECT_EQ(records(), (std::vector<std::string>{"0:144:60:200", "100:144:60:100"}))
        << "the second note-off is dropped without pairing, as is a note-on of velocity 0";
}

TEST_F(ScriptMidiFileTest, ReplacingTheSpanDropsRecordsThatEndInsideIt)
{
    // Four records for three inserts leave one free, the starting point of the count further down.
    ASSERT_TRUE(engine->resizeMidiBuffer(kMultiFileBuffer, 4, false));
    const uint32_t ending = engine->insertMidiEvent(kMultiFileBuffer, 0, 0, 0x90, 50, 100);
    const uint32_t before = engine->insertMidiEvent(kMultiFileBuffer, 0, 1, 0x90, 51, 100);
    const uint32_t after = engine->insertMidiEvent(kMultiFileBuffer, 0, 5000, 0x90, 52, 100);
    // Code 24 is the length. This note ends at 0 + 1000 = 1000, the next at 1 + 998 = 999, so they
    // fall on either side of the file's first position, 1000.
    engine->setMidiEventValue(kMultiFileBuffer, int32_t(ending), 24, 1000);
    engine->setMidiEventValue(kMultiFileBuffer, int32_t(before), 24, 998);
    (void)after;
    const auto file = dir / "span.mid";
    midoWrite(file, {"(0, 'note_on', 60, 100), (960, 'note_off', 60, 0)"});
    ASSERT_TRUE(load(file, BScriptMidiObject::kReplaceSpan, 0, 1000));
    EXPECT_EQ(records(), (std::vector<std::string>{"1:144:51:998", "1000:144:60:960", "5000:144:52:-1"}))
        << "an end at the file's first position is inside its span, one a tick earlier is not";
    // The old storage of four and one record for the new note make five; three are live, so two
    // are free. The dropped record's place is kept for reuse.
    EXPECT_EQ(engine->midiBufferSize(kMultiFileBuffer), 2) << "the new record and the old storage";

    // The file now covers 0 to 960, where the record at 1 sounds, yet kAdd removes nothing: three
    // records and one new one.
    ASSERT_TRUE(load(file, BScriptMidiObject::kAdd, 1, 0));
    EXPECT_EQ(buffer().liveCount(), 4);
}

TEST_F(ScriptMidiFileTest, SavingWritesATempoTrackAndEveryTrackUpToTheHighest)
{
    // Even a buffer without events gives two tracks: the one with the name and one empty event
    // track.
    const auto empty = dir / "empty.mid";
    ASSERT_TRUE(buffer().saveMidiFile(empty.string()));
    EXPECT_EQ(midoRead(empty), "1 960 2\n0 name:MIDI file generated by Quorvane Zantrel\n1 \n");

    ASSERT_TRUE(engine->resizeMidiBuffer(kMultiFileBuffer, 8, false));
    // The second argument is the track. Buffer track 0 becomes file track 1, because file track 0
    // holds the name; with events up to track 3 the file gets five tracks, and the unused ones
    // between are written empty.
    const uint32_t on = engine->insertMidiEvent(kMultiFileBuffer, 0, 0, 0x90, 60, 100);
    engine->setMidiEventValue(kMultiFileBuffer, int32_t(on), 24, 480);
    // Code 11 is the channel, seen as the 3 in note_on@0:3 below.
    engine->setMidiEventValue(kMultiFileBuffer, int32_t(on), 11, 3);
    engine->insertMidiEvent(kMultiFileBuffer, 3, 1920, 0xB0, 7, 90);
    // A MIDI data byte ends at 127, so 200 cannot be written and the event is left out of the
    // file.
    engine->insertMidiEvent(kMultiFileBuffer, 3, 1000, 0xB0, 200, 90); // not exportable
    engine->insertMidiEvent(kMultiFileBuffer, 3, 2880, 0xC0, 5, 0);
    // Given without an extension; the save adds ".mid", as the name read back shows.
    const auto file = dir / "song";
    ASSERT_TRUE(buffer().saveMidiFile(file.string()));
    // The length of 480 is turned back into a note-off at 0 + 480, which carries the note-on's
    // velocity of 100.
    EXPECT_EQ(midoRead(dir / "song.mid"), "1 960 5\n"
                                          "0 name:MIDI file generated by Quorvane Zantrel\n"
                                          "1 note_on@0:3:60:100 note_off@480:3:60:100\n"
                                          "2 \n"
                                          "3 \n"
                                          "4 control_change@1920:0:7:90 program_change@2880:0:5:-1\n");

    // From position 1920: the event there is at delta 0 of its track.
    engine->setMidiExportArea(kMultiFileBuffer, "part", 1920, -1, 3, -1);
    const auto part = dir / "part.mid";
    ASSERT_TRUE(buffer().saveMidiFile(part.string()));
    // Track 3 is the first of the area and becomes file track 1; 2880 turns into 2880 - 1920 =
    // 960. The note on track 0 lies outside.
    EXPECT_EQ(midoRead(part), "1 960 2\n0 name:MIDI file generated by Quorvane Zantrel\n"
                              "1 control_change@0:0:7:90 program_change@960:0:5:-1\n")
        << "positions and tracks shift by the area's first ones";
}

TEST_F(ScriptMidiFileTest, LongDeltasAndFolderTargetsAreWrittenSafely)
{
    ASSERT_TRUE(engine->resizeMidiBuffer(kMultiFileBuffer, 2, false));
    // 16384 is 128 * 128, the smallest delta that needs three bytes of seven bits each: 0x81 0x80
    // 0x00.
    engine->insertMidiEvent(kMultiFileBuffer, 0, 16384, 0xE0, 0, 64);
    const std::vector<uint8_t> bytes = buffer().midiFileBytes();
    // The track length of 10 is made up of 3 bytes of delta, 3 of pitch bend and 4 for the end of
    // track with its own zero delta.
    const std::vector<uint8_t> track = {'M', 'T', 'r', 'k', 0, 0, 0, 10, 0x81, 0x80, 0x00, 0xE0, 0, 64, 0, 0xFF, 0x2F, 0};
    // Must stop the test on failure, since the next line steps back that many bytes from the end.
    ASSERT_GE(bytes.size(), track.size());
    // Only the tail is compared, so the header and the first track can change without touching
    // this test.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - std::ptrdiff_t(track.size()), bytes.end()), track);

    // A folder takes the buffer's name, never a path out of it.
    engine->setMidiExportArea(kMultiFileBuffer, "../escape", -1, -1, -1, -1);
    std::filesystem::create_directory(dir / "out");
    ASSERT_TRUE(engine->saveScriptMidiFile(kMultiFileBuffer, (dir / "out").string()));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "escape.mid"));
    // This is where the file would land if the ".." in the name were followed from the "out"
    // folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.mid"));
    EXPECT_FALSE(engine->saveScriptMidiFile(kMultiFileBuffer, (dir / "no folder" / "x.mid").string()));
    EXPECT_FALSE(engine->saveScriptMidiFile(kMultiFileBuffer, ""));
    EXPECT_FALSE(engine->saveScriptMidiFile(5 * 128, (dir / "out" / "y.mid").string())) << "no instrument there";
}

} // namespace
