// The Standard MIDI File reader against files that python3's mido writes and
// reads, and hand-built byte sequences for the malformed cases.
#include "engine/midi/midi_file.h"
#include "engine/midi/midi_file_writer.h"

#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::MEDIA::MidiFile;

// Debian's interpreter, the one its mido serves, even when PATH puts another
// python3 first.
std::string python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// A failed run is recorded but does not end the test, since EXPECT is used. The caller still gets
// whatever the script printed, so the comparison that follows fails as well and shows that output.
std::string runPython(const std::filesystem::path& script)
{
    const zt::CommandResult result = zt::runCommand(python() + " " + script.string());
    EXPECT_EQ(result.exitCode, 0) << "python3 with mido must run";
    return result.output;
}

// Goes through the library's own FileName. The reader's verdict comes back unchanged, because the
// malformed cases need false as much as the others need true.
bool readPath(MidiFile& file, const std::filesystem::path& path)
{
    return file.readFile(QV::GP::FileName(path.string()));
}

// "track status data1 data2 beats ticks" per channel event, as this reader
// stores them.
std::string describeEvents(const MidiFile& file)
{
    // Each line ends with a newline, including the last, because Python's print adds one after the
    // joined lines. With no events at all the two differ: this gives an empty string, the prelude
    // a lone newline.
    std::ostringstream out;
    // The index counts the tracks the reader kept, not the chunks in the file. The prelude matches
    // that by raising its own index only after a track that had channel events. The casts make the
    // bytes print as numbers rather than characters.
    for (size_t t = 0; t < file.tracks.size(); ++t)
        for (auto* e = file.tracks[t]->first(); e != nullptr; e = e->next())
            out << t << ' ' << int(e->event.status) << ' ' << int(e->event.data1) << ' ' << int(e->event.data2)
                << ' ' << e->time.beats << ' ' << e->time.ticks << '\n';
    return out.str();
}

// Writes a mido file and prints mido's reading of it in the form above: each
// track's absolute time in the file's ticks, converted once to 240,000 per
// beat with exact rounding (ties to even, as Python's round does).
const char* kMidoPrelude = R"(
import mido, sys
from fractions import Fraction
def describe(path):
    f = mido.MidiFile(path)
    out = []
    t_index = 0
    for track in f.tracks:
        total = 0
        channel_events = 0
        lines = []
        for msg in track:
            total += msg.time
            if msg.is_meta or msg.type == 'sysex':
                continue
            b = msg.bytes()
            ticks = round(Fraction(total * 240000, f.ticks_per_beat))
            lines.append('%d %d %d %d %d %d' % (t_index, b[0], b[1], b[2] if len(b) > 2 else 0,
                                                ticks // 240000, ticks % 240000))
        if lines:
            out.extend(lines)
            t_index += 1
    print('\n'.join(out))
)";

class MidiFileTest : public ::testing::Test {
protected:
    // The body runs after the prelude, so it can call describe(), and what it prints is the return
    // value. Bodies find the test's directory by replacing "make.py" in sys.argv[0], so the script
    // name here and in the bodies must stay the same.
    std::string mido(const std::string& body)
    {
        const auto script = dir / "make.py";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the interpreter opens the script.
        std::ofstream(script) << kMidoPrelude << body;
        return runPython(script);
    }
    std::filesystem::path bytesFile(const std::string& name, const std::string& bytes)
    {
        const auto path = dir / name;
        zt::writeFile(path, bytes);
        return path;
    }
    // Builds the 14-byte header: the id, a length of 6, then format, track count and division as
    // big-endian 16-bit values. A division of 240 becomes the bytes 00 F0. The explicit length 8
    // keeps the zeros that would otherwise end the literal.
    static std::string header(int format, int tracks, int division)
    {
        return std::string("MThd\0\0\0\6", 8) + char(0) + char(format) + char(tracks >> 8) + char(tracks)
            + char(division >> 8) + char(division);
    }
    // A negative `declared` states the body's real size. Another value goes into the length field
    // as it is while the body stays the same, which is how a case claims more bytes than it has.
    static std::string chunk(const std::string& body, int64_t declared = -1)
    {
        // The count is unsigned and 32 bits wide, so the 4,000,000,000 of one malformed case fits;
        // a signed 32-bit value could not hold it.
        const uint32_t n = declared < 0 ? uint32_t(body.size()) : uint32_t(declared);
        return std::string("MTrk") + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + body;
    }
    // The state a failed read must leave behind, whatever was parsed before the fault or held from
    // an earlier read. The division goes back to 240,000, the ticks per beat in which positions
    // are counted, and not to the file's value.
    static void expectEmpty(const MidiFile& file)
    {
        EXPECT_TRUE(file.tracks.empty());
        EXPECT_TRUE(file.tempoMap.empty());
        EXPECT_TRUE(file.texts.empty());
        EXPECT_TRUE(file.copyright.empty());
        EXPECT_EQ(file.division, 240000);
    }

    // The framework builds a new fixture for each test, so files of one test are not seen by
    // another. Within a test, writing the same name again replaces the file.
    zt::TempDir dir;
};

// The tempo track also carries a control change, since a track without channel events would be
// dropped and the notes would then be at index 0 instead of 1.
TEST_F(MidiFileTest, FormatOneWithTwoTracksTempoChangeAndRunningStatusReadsAtMidosPositions)
{
    const std::string expected = mido(R"(
f = mido.MidiFile(type=1, ticks_per_beat=480)
meta = mido.MidiTrack()
meta.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
meta.append(mido.MetaMessage('time_signature', numerator=3, denominator=8, time=0))
meta.append(mido.MetaMessage('set_tempo', tempo=400000, time=960))
meta.append(mido.MetaMessage('marker', text='B', time=0))
meta.append(mido.Message('control_change', channel=0, control=7, value=90, time=0))
f.tracks.append(meta)
notes = mido.MidiTrack()
notes.append(mido.MetaMessage('track_name', name='Lead', time=0))
for k in range(8):
    notes.append(mido.Message('note_on', channel=2, note=60 + k, velocity=100, time=120 if k else 0))
    notes.append(mido.Message('note_on', channel=2, note=60 + k, velocity=0, time=240))
notes.append(mido.Message('pitchwheel', channel=2, pitch=8191, time=7))
notes.append(mido.Message('program_change', channel=2, program=5, time=1))
f.tracks.append(notes)
f.save(sys.argv[0].replace('make.py', 'two.mid'))
describe(sys.argv[0].replace('make.py', 'two.mid'))
)");
    // mido writes running status: a note-on after a note-on has no status byte.
    const std::vector<uint8_t> raw = zt::readFile(dir / "two.mid");
    const std::string bytes(raw.begin(), raw.end());
    // Delta 81 70 is 1 * 128 + 112 = 240, then note 60 with velocity 0, delta 120, note 61 with
    // velocity 100, and no 0x90 between them. Without this check the test could pass on a file
    // that has no running status.
    EXPECT_NE(bytes.find(std::string("\x81\x70\x3C\x00\x78\x3D\x64", 7)), std::string::npos) << "running status in the file";

    MidiFile file;
    ASSERT_TRUE(readPath(file, dir / "two.mid"));
    EXPECT_EQ(file.format, 1);
    // After a successful read this is the file's own ticks per beat, although event positions are
    // already converted to 240,000 per beat.
    EXPECT_EQ(file.division, 480);
    EXPECT_EQ(file.trackCount, 2);
    EXPECT_EQ(describeEvents(file), expected);
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(file.tracks[1]->trackName, "Lead");

    // The first tempo and the time signature share position 0 and make one entry, so three meta
    // events give two. Tempo is 60,000,000 divided by the microseconds per beat: 500,000 gives 120
    // and 400,000 gives 150. The second entry lies at 960 / 480 = beat 2.
    ASSERT_EQ(file.tempoMap.size(), 2u);
    EXPECT_FLOAT_EQ(file.tempoMap.front().tempo, 120.0f);
    EXPECT_EQ(file.tempoMap.front().numerator, 3);
    EXPECT_EQ(file.tempoMap.front().denominator, 8);
    EXPECT_FLOAT_EQ(file.tempoMap.back().tempo, 150.0f);
    EXPECT_EQ(file.tempoMap.back().position.beats, 2);
    ASSERT_EQ(file.markers.size(), 1u);
    EXPECT_EQ(file.markers[0].text, "B");
    EXPECT_DOUBLE_EQ(file.markers[0].position.beatsReal, 2.0);
}

TEST_F(MidiFileTest, FormatsZeroAndTwoAndAnOddDivisionWithoutDrift)
{
    // Division 7 does not divide 240,000: converting each delta on its own
    // would drift by 2,857 ticks over 10,000 events.
    const std::string expected = mido(R"(
base = sys.argv[0].replace('make.py', '')
f = mido.MidiFile(type=0, ticks_per_beat=7)
t = mido.MidiTrack()
for k in range(10000):
    t.append(mido.Message('note_on', channel=0, note=40 + k % 40, velocity=1 + k % 100, time=1))
f.tracks.append(t)
f.save(base + 'zero.mid')
describe(base + 'zero.mid')
g = mido.MidiFile(type=2, ticks_per_beat=960)
for c in range(3):
    t = mido.MidiTrack()
    t.append(mido.Message('aftertouch', channel=c, value=c, time=960 * c))
    g.tracks.append(t)
g.save(base + 'two.mid')
)");
    // One script run wrote both files, but only zero.mid was described, so `expected` says nothing
    // of two.mid.
    MidiFile file;
    ASSERT_TRUE(readPath(file, dir / "zero.mid"));
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(describeEvents(file), expected);
    ASSERT_EQ(file.tracks.size(), 1u);
    // One file tick is 34,285.71 ticks here. Rounded by itself it would be 34,286, and 10,000 of
    // them would end at 342,860,000. Adding up file ticks first and converting the sum gives
    // 342,857,142.86, rounded to the value below.
    EXPECT_EQ(file.tracks[0]->last()->time.totalTicks(), 342857143) << "10,000 / 7 beats, rounded once";

    // The same object reads a second file. The count of three shows that the earlier track was
    // replaced and not added to.
    ASSERT_TRUE(readPath(file, dir / "two.mid"));
    EXPECT_EQ(file.format, 2);
    ASSERT_EQ(file.tracks.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(file.tracks[c]->first()->time.beatsReal, double(c)) << "delta / 960 beats";
        EXPECT_EQ(file.tracks[c]->first()->event.status, 0xD0 + c);
    }
}

TEST_F(MidiFileTest, MetaEventsTextsAndTheTempoMapRules)
{
    // Lengths are explicit because each piece holds zero bytes. The last literal is split before
    // "C" because C is a hex digit and would otherwise be taken into the \x01 escape.
    const std::string body =
        // text "A", 0xC3, "(" at 0: the stray lead byte becomes '?'
        std::string("\x00\xFF\x01\x03\x41\xC3\x28", 7)
        // copyright twice: the last wins
        + std::string("\x00\xFF\x02\x01X\x00\xFF\x02\x01Y", 10)
        // two tempos at one position: the last stays
        + std::string("\x00\xFF\x51\x03\x07\xA1\x20\x00\xFF\x51\x03\x0F\x42\x40", 14)
        // a time signature alone at beat 1 keeps tempo 0; numerator 0 is not kept
        + std::string("\x81\x70\xFF\x58\x04\x00\x03\x18\x08", 9)
        // running status across a meta event
        + std::string("\x00\x90\x3C\x40\x00\xFF\x06\x01M\x00\x3E\x41", 12)
        // lyric and cue point
        + std::string("\x00\xFF\x05\x01L\x00\xFF\x07\x01" "C", 10);
    // With 240 ticks per beat, the delta 81 70 is exactly one beat, and one file tick is 1,000 of
    // the reader's ticks. The end position expected below, 241,000, is therefore beat 1 plus one
    // file tick.
    const auto path = bytesFile("meta.mid", header(0, 1, 240) + chunk(body));
    MidiFile file;
    ASSERT_TRUE(readPath(file, path));
    ASSERT_EQ(file.texts.size(), 1u);
    EXPECT_EQ(file.texts[0].text, "A?(");
    EXPECT_EQ(file.copyright, "Y");
    // Position 0 has one entry although two tempos were sent: 0x07A120 is 500,000 and would be
    // 120, while 0x0F4240 is 1,000,000 and gives the 60 that stays.
    ASSERT_EQ(file.tempoMap.size(), 2u);
    EXPECT_FLOAT_EQ(file.tempoMap.front().tempo, 60.0f);
    EXPECT_EQ(file.tempoMap.back().position.beats, 1);
    // A tempo of 0 marks an entry that changes the time signature alone, so code using the map
    // must not take it as a speed.
    EXPECT_EQ(file.tempoMap.back().tempo, 0.0f);
    // The numerator sent was 0, and 4 stands in its place. The denominator is sent as a power of
    // two, so 3 means 8.
    EXPECT_EQ(file.tempoMap.back().numerator, 4);
    EXPECT_EQ(file.tempoMap.back().denominator, 8);
    ASSERT_EQ(file.tracks.size(), 1u);
    // The second note has no status byte of its own: it takes 0x90 (144) from before the marker,
    // so a meta event leaves running status in force.
    EXPECT_EQ(describeEvents(file), "0 144 60 64 1 0\n0 144 62 65 1 0\n");
    ASSERT_EQ(file.lyrics.size(), 1u);
    ASSERT_EQ(file.cuePoints.size(), 1u);
    // No end-of-track event: the end is one file tick after the last event.
    EXPECT_EQ(file.tracks[0]->endPosition.totalTicks(), 241000);
    EXPECT_FALSE(file.trackEnded);

    // The three-byte and four-byte sequences are well formed and pass unchanged. The final 0x80 is
    // a continuation byte with no lead byte, so it alone becomes '?'.
    EXPECT_EQ(QV::MEDIA::readMidiText(std::string("\xE2\x82\xAC\xF0\x9F\x8E\xB5\x80", 8)), "\xE2\x82\xAC\xF0\x9F\x8E\xB5?");
}

// The header's three chunks are a track with a name only, one with no bytes at all and one with a
// controller after a sysex. All three must be accepted, and just the last one kept.
TEST_F(MidiFileTest, TracksWithoutChannelEventsAreDroppedAndSysExIsSkipped)
{
    const std::string named = std::string("\x00\xFF\x03\x04Name\x00\xFF\x2F\x00", 12);
    const std::string sysex = std::string("\x00\xF0\x03\x7E\x7F\xF7\x10\xB1\x01\x40\x00\xFF\x2F\x00", 14);
    const auto path = bytesFile("drop.mid", header(1, 3, 96) + chunk(named) + chunk("") + chunk(sysex));
    MidiFile file;
    ASSERT_TRUE(readPath(file, path));
    ASSERT_EQ(file.tracks.size(), 1u);
    // The delta of 16 follows the sysex, whose length byte 3 covers 7E 7F F7. At 96 ticks per
    // beat, 16 * 240,000 / 96 = 40,000.
    EXPECT_EQ(describeEvents(file), "0 177 1 64 0 40000\n");
    EXPECT_TRUE(file.trackEnded);
    // End of track comes with delta 0, so the end is the event's own position. The extra file tick
    // is for tracks that lack this event.
    EXPECT_EQ(file.tracks[0]->endPosition.ticks, 40000u);
}

// Each case breaks one rule in a file built around a readable track. Note the pair on running
// status: a data byte after a sysex is refused here, while after a meta event it is accepted in
// the test above.
TEST_F(MidiFileTest, MalformedFilesFailAndKeepNothing)
{
    // One note-on at 0 and an end of track. As a chunk it takes 16 bytes, so the case cut at 12
    // keeps four of the eight body bytes its length states.
    const std::string good = std::string("\x00\x90\x3C\x40\x00\xFF\x2F\x00", 8);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "not a header", "RIFF" + header(0, 1, 96).substr(4) + chunk(good) },
        { "header length 7", std::string("MThd\0\0\0\7", 8) + header(0, 1, 96).substr(8) + "x" + chunk(good) },
        { "format 3", header(3, 1, 96) + chunk(good) },
        { "no tracks", header(0, 0, 96) },
        { "division 0", header(0, 1, 0) + chunk(good) },
        { "fewer tracks than stated", header(1, 2, 96) + chunk(good) },
        { "a foreign chunk", header(1, 2, 96) + "XFIH" + chunk(good).substr(4) + chunk(good) },
        { "cut inside a track", header(0, 1, 96) + chunk(good).substr(0, 12) },
        { "a track length beyond the file", header(0, 1, 96) + chunk(good, 4000000000LL) },
        { "five-byte delta", header(0, 1, 96) + chunk(std::string("\x81\x81\x81\x81\x01\x90\x3C\x40", 8)) },
        { "five-byte meta length", header(0, 1, 96) + chunk(std::string("\x00\xFF\x01\x81\x81\x81\x81\x01", 8) + good) },
        { "a sysex longer than the chunk", header(0, 1, 96) + chunk(std::string("\x00\xF0\x7F\x00", 4) + good) },
        { "status 0xF8", header(0, 1, 96) + chunk(std::string("\x00\xF8", 2) + good) },
        { "data byte first", header(0, 1, 96) + chunk(std::string("\x00\x3C\x40", 3) + good) },
        { "data byte after sysex", header(0, 1, 96) + chunk(std::string("\x00\x90\x3C\x40\x00\xF0\x01\xF7\x00\x3C\x40", 11)) },
        { "a delta at the chunk's end", header(0, 1, 96) + chunk(std::string("\x00\x90\x3C\x40\x05", 5)) },
        { "bytes after end of track", header(1, 2, 96) + chunk(good + std::string("\x00\x90\x3C\x40", 4)) + chunk(good) },
        { "tempo 0", header(0, 1, 96) + chunk(std::string("\x00\xFF\x51\x03\x00\x00\x00", 7) + good) },
        { "a short tempo", header(0, 1, 96) + chunk(std::string("\x00\xFF\x51\x02\x07\xA1", 6) + good) },
    };
    for (const Case& c : cases) {
        // A new object per case, so that no case can look empty because of the one before it.
        MidiFile file;
        const auto path = bytesFile("bad.mid", c.bytes);
        EXPECT_FALSE(readPath(file, path)) << c.what;
        expectEmpty(file);
    }
    // The good track alone reads, so the cases above fail for their fault.
    MidiFile file;
    EXPECT_TRUE(readPath(file, bytesFile("good.mid", header(0, 1, 96) + chunk(good))));
    // The object still holds the good file's track at this point. A file that cannot be opened
    // must clear it too, not just return false.
    EXPECT_FALSE(readPath(file, dir / "missing.mid"));
    expectEmpty(file);
}

TEST_F(MidiFileTest, AStreamKeepsItsByteOrderAndAClosedStreamIsRefused)
{
    const std::string good = std::string("\x00\x90\x3C\x40\x00\xFF\x2F\x00", 8);
    const std::string bytes = header(0, 1, 96) + chunk(good);
    // No storage has been opened yet, so the first read has nothing to work on and must return
    // false.
    QV::GP::MemoryStream stream;
    MidiFile file;
    EXPECT_FALSE(file.readStream(stream)) << "no open storage";
    ASSERT_TRUE(stream.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f));
    ASSERT_EQ(stream.memoryStorage().write(bytes.data(), bytes.size()), bytes.size());
    // Writing leaves the position at the end of the data; without going back, the reader would
    // start after the last byte.
    stream.memoryStorage().seek(0, QV::GP::kSeekStart);
    // MIDI files are big-endian, so the reader has to work against this setting: read as
    // little-endian, the header length 6 would be 0x06000000. The caller's order must be back in
    // place after the read.
    stream.setByteOrder(QV::GP::Stream::kLittleEndian);
    ASSERT_TRUE(file.readStream(stream));
    EXPECT_EQ(stream.byteOrder(), QV::GP::Stream::kLittleEndian);
    EXPECT_EQ(describeEvents(file), "0 144 60 64 0 0\n");
}

// A memory storage that counts its reads and delivers no byte past `limit`,
// as a file that came up shorter than its size said would.
class CountingStorage : public QV::GP::MemoryStorage {
public:
    // Cuts the request to the bytes left before `limit` and passes the rest on, so the caller gets
    // a short count like at a real end of file. With limit 10, a two-byte read at 8 succeeds and
    // the next one gets nothing.
    uint64_t read(void* buffer, uint64_t length) override
    {
        // Counted before the cut, so a call that delivers nothing counts too.
        ++reads;
        const int64_t here = position();
        const uint64_t room = here < limit ? uint64_t(limit - here) : 0;
        return QV::GP::MemoryStorage::read(buffer, std::min(length, room));
    }
    int reads = 0;
    // An absolute position in the storage, not a number of bytes still to deliver. The default
    // leaves requests uncut.
    int64_t limit = INT64_MAX;
};

TEST_F(MidiFileTest, EachTrackComesFromTheStorageInOneReadAndAShortStorageStillFailsWhereItEnds)
{
    // Two tracks of 1,500 notes each, running status, and a sysex to skip.
    std::string notes = std::string("\x00\xF0\x02\x7E\xF7", 5);
    // Only the first note carries its status byte. The other 1,499 take three bytes each, so a
    // reader fetching events byte by byte would far exceed the read count allowed below.
    for (int i = 0; i < 1500; ++i)
        notes += i == 0 ? std::string("\x10\x90\x3C\x40", 4) : std::string("\x10\x3C\x40", 3);
    const std::string end = std::string("\x00\xFF\x2F\x00", 4);
    // The four bytes after the last track belong to no chunk. They must neither be needed nor make
    // the read fail.
    const std::string bytes = header(1, 2, 96) + chunk(notes + end) + chunk(notes + end) + "tail";
    // Gives each run a new storage, so the count starts at zero. It checks with EXPECT because
    // ASSERT returns without a value, which a lambda returning bool cannot do.
    const auto readWith = [&](int64_t limit, int& reads, std::string& events) {
        CountingStorage storage;
        EXPECT_TRUE(storage.open(QV::GP::kModeReadWrite, bytes.size(), 2.0f));
        EXPECT_EQ(storage.write(bytes.data(), bytes.size()), bytes.size());
        storage.seek(0, QV::GP::kSeekStart);
        // Set after writing, so the storage holds all the bytes and only reading comes up short.
        storage.limit = limit;
        QV::GP::Stream stream(&storage);
        MidiFile file;
        const bool ok = file.readStream(stream);
        reads = storage.reads;
        events = describeEvents(file);
        return ok;
    };
    int reads = 0;
    std::string events;
    ASSERT_TRUE(readWith(INT64_MAX, reads, events));
    EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 3000);
    // The header's five values, then per track its id, length and bytes.
    EXPECT_LE(reads, 5 + 2 * 3);

    // The body is 4,506 bytes of events and 4 of end, so the first track ends at 14 + 8 + 4,510 =
    // 4,532. The second has no file header before it and ends at 2 * 4,532 - 14 = 9,050, which is
    // the whole size of 9,054 less the tail.
    const int64_t firstTrackEnds = int64_t(14 + 8 + notes.size() + end.size());
    const struct {
        int64_t limit;
        bool reads;
    } cases[] = {
        { int64_t(bytes.size()), true },
        { int64_t(bytes.size()) - 4, true }, // only the bytes after the last track are missing
        { 2 * firstTrackEnds - 14 - 1, false }, // the second track's end-of-track cut off
        { firstTrackEnds - 1, false },
        { 14 + 8 + 3, false }, // inside the first track's first event
        { 10, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(readWith(c.limit, reads, events), c.reads);
        // Events must be there exactly when the read succeeds. With the limit at 9,049 the first
        // track is complete, yet it must not survive the failure of the second.
        EXPECT_EQ(events.empty(), !c.reads);
    }
}

// Every message mido reads from a written file, with its absolute tick.
const char* kMidoListing = R"(
f = mido.MidiFile(PATH)
print(f.type, f.ticks_per_beat, len(f.tracks))
for i, t in enumerate(f.tracks):
    now = 0
    for m in t:
        now += m.time
        fields = m.dict()
        fields.pop('time')
        kind = fields.pop('type')
        values = ','.join('%s=%s' % (k, len(v) if isinstance(v, str) and len(v) > 20 else v)
                          for k, v in sorted(fields.items()))
        print(i, now, kind, values)
)";

// The second argument is in ticks of 240,000 per beat: atBeats(0, 120000) is half a beat, which
// the writer puts at tick 480 of its 960.
QV::AB::BeatTickTime atBeats(int32_t beats, int64_t ticks = 0) { return QV::AB::BeatTickTime(beats, ticks); }

TEST_F(MidiFileTest, TheWriterPutsTheTempoMapTextsNamesAndChannelMessagesWhereMidoReadsThem)
{
    BMidiFile file;
    file.copyright = "(c) Zantrel";
    file.texts = {{atBeats(0), "Intro"}, {atBeats(0), "Caf\xC3\xA9"}};
    // The entry at beat 2 repeats the tempo of 120, so just its time signature is written. At beat
    // 4 both change: 60,000,000 / 90 is 666,666.67, written as 666,667.
    file.tempoMap = {{atBeats(0), 120.0f, 4, 4}, {atBeats(2), 120.0f, 3, 4}, {atBeats(4), 90.0f, 6, 8}};
    auto lead = std::make_unique<QV::MEDIA::MidiTrack>();
    // The sequence number and names are expected at tick 480, the position of the track's first
    // channel message, not at 0.
    lead->trackName = "Lead";
    lead->instrumentName = "Synth";
    lead->sequenceNumber = 2;
    lead->addShortMessage(atBeats(0, 120000), 0x90, 60, 100);
    lead->addShortMessage(atBeats(0, 180000), 0xF0, 1, 2); // no channel message: left out
    lead->addShortMessage(atBeats(1), 0x80, 60, 0);
    lead->addShortMessage(atBeats(1), 0xB0, 7, 90);
    lead->addShortMessage(atBeats(1, 60000), 0xB0, 10, 64); // running status
    // Later than the last event, so the end of track must come from this field: 8 * 960 = 7,680.
    lead->endPosition = atBeats(8);
    auto empty = std::make_unique<QV::MEDIA::MidiTrack>();
    // A track with no events is still written. Its name is cut to 127 characters; the listing
    // prints the length of a string longer than 20.
    empty->trackName = std::string(200, 'x');
    file.tracks.push_back(std::move(lead));
    file.tracks.push_back(std::move(empty));
    const auto path = dir / "written.mid";
    ASSERT_TRUE(file.writeFile(path.string()));

    std::string listing = kMidoListing;
    // Puts the path in as a quoted Python string. Only the first "PATH" is replaced, so the
    // listing must not use the word before the place meant for it.
    listing.replace(listing.find("PATH"), 4, "'" + path.string() + "'");
    EXPECT_EQ(mido(listing), "1 960 3\n"
                             "0 0 copyright text=(c) Zantrel\n"
                             "0 0 track_name name=Intro\n"
                             "0 0 track_name name=\n"
                             "0 0 set_tempo tempo=500000\n"
                             "0 0 time_signature clocks_per_click=24,denominator=4,"
                             "notated_32nd_notes_per_beat=8,numerator=4\n"
                             "0 1920 time_signature clocks_per_click=24,denominator=4,"
                             "notated_32nd_notes_per_beat=8,numerator=3\n"
                             "0 3840 set_tempo tempo=666667\n"
                             "0 3840 time_signature clocks_per_click=24,denominator=8,"
                             "notated_32nd_notes_per_beat=8,numerator=6\n"
                             "0 3840 end_of_track \n"
                             "1 480 sequence_number number=2\n"
                             "1 480 track_name name=Lead\n"
                             "1 480 instrument_name name=Synth\n"
                             "1 480 note_on channel=0,note=60,velocity=100\n"
                             "1 960 note_off channel=0,note=60,velocity=0\n"
                             "1 960 control_change channel=0,control=7,value=90\n"
                             "1 1200 control_change channel=0,control=10,value=64\n"
                             "1 7680 end_of_track \n"
                             "2 0 track_name name=127\n"
                             "2 0 end_of_track \n");
    // The reader fills in omitted status bytes, so the listing looks the same with or without
    // running status. Only the raw bytes can show it.
    const std::vector<uint8_t> bytes = file.bytes();
    const std::vector<uint8_t> runningStatus = {0x81, 0x70, 0x0A, 0x40}; // delta 240, no status, 10, 64
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), runningStatus.begin(), runningStatus.end()), bytes.end());

    // Events of one position keep their order of insertion; earlier ones
    // go before.
    QV::MEDIA::MidiTrack track;
    // Notes are numbered by the place they should end up in. Starting from 1 and 3, the loop adds
    // 2 at the same position as 1, then 0 before the head and 4 after the tail, so a right order
    // reads 01234.
    track.addShortMessage(atBeats(1), 0x90, 1, 1);
    track.addShortMessage(atBeats(3), 0x90, 3, 1);
    for (const auto& [at, note] : {std::pair{atBeats(1), 2}, std::pair{atBeats(0), 0}, std::pair{atBeats(4), 4}}) {
        QV::MEDIA::MidiTrack::Event* after = track.findInsertPosition(at);
        track.insertAfter(after, std::make_unique<QV::MEDIA::MidiTrack::Event>(at, QV::AB::MidiEvent{}))->event.data1 =
            uint8_t(note);
    }
    std::string order;
    for (auto* e = track.first(); e; e = e->next())
        order += std::to_string(e->event.data1);
    EXPECT_EQ(order, "01234");
    EXPECT_EQ(track.size(), 5u);
    // The last insertion went behind the former tail, so the track's pointer to its last event
    // must have moved with it.
    EXPECT_EQ(track.last()->event.data1, 4);

    // The reader takes back what the writer wrote.
    MidiFile back;
    ASSERT_TRUE(readPath(back, path));
    // The lead track is at index 0 because the tempo track before it and the empty one after it
    // have no channel events and are dropped on reading. Positions come back exactly: tick 480 of
    // 960 is 120,000 again.
    EXPECT_EQ(describeEvents(back), "0 144 60 100 0 120000\n0 128 60 0 1 0\n0 176 7 90 1 0\n0 176 10 64 1 60000\n");
}

} // namespace
