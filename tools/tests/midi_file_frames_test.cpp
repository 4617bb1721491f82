// The render benchmark's timing of a MIDI file: every channel message of
// every track at the frame the file's tempo map puts it, checked against
// the seconds python3's mido gives each message of the same file.
#include "offline_midi_player.h"

#include "engine/midi/midi_file.h"
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using toolstest::python;

TEST(MidiFileFrames, MessagesLandOnTheFramesOfMidosTimes)
{
    zt::TempDir dir;
    const fs::path midi = dir / "song.mid";
    // Format 1, 96 ticks per beat: the tempo track changes tempo twice (one
    // change in the middle of a note) and ends early; the note track runs
    // for 200 beats with running status, two messages at one tick, so that
    // a per-event rounding would drift. mido prints every channel message in
    // its merged order with its time in seconds, then the file's length.
    const fs::path script = dir / "song.py";
    zt::writeFile(script, std::string(R"(import mido
mid = mido.MidiFile(type=1, ticks_per_beat=96)
tempo = mido.MidiTrack(); notes = mido.MidiTrack(); mid.tracks += [tempo, notes]
tempo.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
tempo.append(mido.MetaMessage('set_tempo', tempo=653061, time=3 * 96 + 17))
tempo.append(mido.MetaMessage('set_tempo', tempo=271111, time=5 * 96 + 1))
for beat in range(200):
    notes.append(mido.Message('note_on', channel=2, note=60 + beat % 12, velocity=100, time=0 if beat == 0 else 25))
    notes.append(mido.Message('note_on', channel=2, note=72, velocity=90, time=0))
    notes.append(mido.Message('note_off', channel=2, note=60 + beat % 12, velocity=0, time=71))
    notes.append(mido.Message('control_change', channel=2, control=1, value=beat % 128, time=0))
mid.save(')" + midi.string() + R"(')
t = 0.0
for m in mido.MidiFile(')" + midi.string() + R"('):
    t += m.time
    if not m.is_meta:
        b = m.bytes()
        print(b[0], b[1], b[2], repr(t))
print('end', repr(mido.MidiFile(')" + midi.string() + R"(').length))
)"));
    const auto result = zt::runCommand(python() + " '" + script.string() + "'");
    ASSERT_EQ(result.exitCode, 0) << "python3 with mido must run";

    QV::MEDIA::MidiFile file;
    ASSERT_TRUE(file.readFile(QV::GP::FileName(midi.string())));
    constexpr double kRate = 48000.0;
    int64_t endFrame = -1;
    const std::vector<zt::TimedMidiMessage> ours = zt::midiFileFrames(file, kRate, endFrame);

    std::stringstream in(result.output);
    std::vector<zt::TimedMidiMessage> theirs;
    double endSeconds = -1.0;
    for (std::string word; in >> word;) {
        if (word == "end") {
            in >> endSeconds;
            break;
        }
        int data1 = 0, data2 = 0;
        double seconds = 0.0;
        in >> data1 >> data2 >> seconds;
        theirs.push_back({std::llround(seconds * kRate), uint8_t(std::stoi(word)), uint8_t(data1), uint8_t(data2)});
    }
    ASSERT_EQ(theirs.size(), 800u);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].status, theirs[i].status);
        EXPECT_EQ(ours[i].data1, theirs[i].data1);
        EXPECT_EQ(ours[i].data2, theirs[i].data2);
        // mido sums rounded seconds message by message; a frame either way.
        EXPECT_NEAR(double(ours[i].frame), double(theirs[i].frame), 1.0);
    }
    EXPECT_NEAR(double(endFrame), endSeconds * kRate, 1.0) << "the end of the longest track";
}

} // namespace
