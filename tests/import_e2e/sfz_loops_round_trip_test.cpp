// SFZ instruments whose WAV files carry loop chunks, through the import
// round trip: a region that says loop_mode=no_loop stays unlooped when the
// engine loads the converted instrument, whether its file's loop is a real
// one or the zero-length mark some editors write into every file (0 to
// 0xFFFFFFFF); a region that says nothing takes its file's real loop and
// not the mark. Debian's polyphone's export of a General MIDI kit ends its
// snare as FluidSynth ends it from the bank. And the same instrument named
// by a path relative to the current folder, as a command line gives it,
// converts to one that plays. Round-robin regions of one group take turns.
#include "import_round_trip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace import_e2e {
namespace {

constexpr uint32_t kSfzType = 345;
constexpr uint32_t kSfzLoopRate = 48000;
constexpr uint32_t kSfzLoopBlock = 512;
// Each sample: 0.3 s of 440 Hz at 44.1 kHz.
constexpr int kSfzLoopFrames = 13230;

// The folder "sfz" under `root`: "loops.sfz" and its samples in "samples".
void writeSfzWithLoopedFiles(const fs::path& root)
{
    fs::create_directories(root / "sfz" / "samples");
    // python3's wave writes the sine; the "smpl" chunk with one loop
    // record goes after the data.
    const std::string script = R"PY(
import math, struct, sys, wave
folder, frames = sys.argv[1], int(sys.argv[2])
for name, start, end in (('looped.wav', 1000, frames - 1), ('marked.wav', 0, 0xFFFFFFFF)):
    path = folder + '/' + name
    w = wave.open(path, 'wb')
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b''.join(struct.pack('<h', int(16000 * math.sin(2 * math.pi * 440 * i / 44100)))
                           for i in range(frames)))
    w.close()
    smpl = struct.pack('<9I', 0, 0, 22676, 69, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, start, end, 0, 0)
    with open(path, 'r+b') as f:
        f.seek(0, 2)
        f.write(b'smpl' + struct.pack('<I', len(smpl)) + smpl)
        size = f.tell() - 8
        f.seek(4)
        f.write(struct.pack('<I', size))
)PY";
    zt::writeFile(root / "write_samples.py", script);
    const zt::CommandResult made = zt::runCommand("/usr/bin/python3 '" + (root / "write_samples.py").string() + "' '"
                                                  + (root / "sfz" / "samples").string() + "' "
                                                  + std::to_string(kSfzLoopFrames) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    zt::writeFile(root / "sfz" / "loops.sfz",
                  "<region> sample=samples/looped.wav key=60 loop_mode=no_loop\n"
                  "<region> sample=samples/marked.wav key=62 loop_mode=no_loop\n"
                  "<region> sample=samples/looped.wav key=64\n"
                  "<region> sample=samples/marked.wav key=65\n");
}

// The peak of the left output from `from` to `to` seconds of `key` struck
// and held (for `held` seconds; 0: to the end), on a fresh engine that
// loaded `instrument` with its samples.
float heldPeak(const fs::path& instrument, int key, double from, double to, double held = 0.0)
{
    const bool background = gPreferences.loadSamplesInBackground;
    gPreferences.loadSamplesInBackground = false;
    const auto player = e2e::loadInstrument(instrument, kSfzLoopRate, kSfzLoopBlock);
    gPreferences.loadSamplesInBackground = background;
    player->queueMidi(0, 0x90, uint8_t(key), 100);
    const auto off = int64_t(held * kSfzLoopRate);
    float peak = 0.0f;
    for (int64_t at = 0; at < int64_t(to * kSfzLoopRate); at += kSfzLoopBlock) {
        if (held > 0.0 && off >= at && off < at + kSfzLoopBlock)
            player->queueMidi(uint32_t(off - at), 0x80, uint8_t(key), 0);
        player->process(kSfzLoopBlock);
        for (uint32_t i = 0; i < kSfzLoopBlock; ++i)
            if (at + i >= int64_t(from * kSfzLoopRate))
                peak = std::max(peak, std::abs(player->output(0)[i]));
    }
    return peak;
}

LoadedZone sfzZone(int key, int loopMode, const std::string& sample)
{
    LoadedZone zone;
    zone.lowKey = zone.highKey = key;
    zone.rootKey = key; // "key" sets the centre too
    zone.sample = sample;
    zone.frames = kSfzLoopFrames;
    zone.loopMode = loopMode;
    if (loopMode != BLoop::kModeOff) {
        zone.loopStart = 1000;
        zone.loopEnd = kSfzLoopFrames - 1;
    }
    return zone;
}

TEST_F(ImportRoundTrip, SfzRegionsWithoutLoopsEndTheirNotesWhateverTheirFilesHold)
{
    writeSfzWithLoopedFiles(dir.path());
    const std::vector<LoadedInstrument> instruments = convert(dir / "sfz" / "loops.sfz", kSfzType);
    ASSERT_EQ(instruments.size(), 1u);
    LoadedInstrument loaded = instruments[0];
    for (LoadedZone& zone : loaded.zones)
        zone.group = 0; // the writer's grouping is not the file's
    expectZones(loaded, { sfzZone(60, BLoop::kModeOff, "looped.wav"), sfzZone(62, BLoop::kModeOff, "marked.wav"),
                          sfzZone(64, BLoop::kModeUntilEnd, "looped.wav"), sfzZone(65, BLoop::kModeOff, "marked.wav") });

    // Held for 1.5 s over samples of 0.3 s: the unlooped notes have ended
    // half a second in; the looped one still sounds.
    const fs::path file = instruments[0].file;
    EXPECT_GT(heldPeak(file, 60, 0.0, 0.2), 0.05) << "the note sounds";
    for (const int key : { 60, 62, 65 })
        EXPECT_LT(heldPeak(file, key, 0.5, 1.0), 1e-4) << "key " << key << " has ended";
    EXPECT_GT(heldPeak(file, 64, 0.5, 1.0), 0.05) << "the looped region holds";
}

TEST_F(ImportRoundTrip, PolyphonesGeneralMidiKitEndsItsSnareAsFluidSynthDoes)
{
    const fs::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(zt::haveProgram("polyphone") && zt::haveProgram("fluidsynth") && fs::exists(font))
        << "polyphone, fluidsynth and timgm6mb-soundfont are installed by tools/install-deps";
    // The kit's group says loop_mode=no_loop; the snare's WAV file carries
    // a loop over nearly all of it, and its release lasts 2.9 s.
    const fs::path exported = dir / "export";
    fs::create_directories(exported);
    ASSERT_EQ(zt::runCommand("QT_QPA_PLATFORM=offscreen polyphone -3 -i '" + font.string() + "' -d '"
                             + exported.string() + "' >/dev/null 2>&1")
                  .exitCode,
              0);
    const fs::path kit = exported / "TimGM6mb" / "Standard.sfz";
    ASSERT_TRUE(fs::exists(kit));
    const std::vector<LoadedInstrument> instruments = convert(kit, kSfzType);
    ASSERT_EQ(instruments.size(), 1u);

    // The snare struck for a quarter of a second, in the engine and in
    // FluidSynth from the bank itself (bank 128, no reverb or chorus).
    const float sounding = heldPeak(instruments[0].file, 38, 0.0, 0.25, 0.25);
    const float after = heldPeak(instruments[0].file, 38, 0.75, 1.0, 0.25);
    const fs::path midi = e2e::midoFile(dir / "snare.mid", { { 38, 100, 0.0, 0.25 } });
    zt::writeFile(dir / "select.txt", "select 0 1 128 0\n");
    const fs::path wav = dir / "snare.wav";
    const zt::CommandResult fluid = zt::runCommand(
        "fluidsynth -ni -q -f '" + (dir / "select.txt").string() + "' -F '" + wav.string() + "' -r 48000"
        " -o synth.reverb.active=0 -o synth.chorus.active=0 '" + font.string() + "' '" + midi.string() + "' 2>&1");
    ASSERT_EQ(fluid.exitCode, 0) << fluid.output;
    const std::vector<float> theirs = e2e::wavSamples(wav);
    float theirsAfter = 0.0f;
    for (std::size_t i = std::size_t(0.75 * 48000); i < std::min(theirs.size(), std::size_t(48000)); ++i)
        theirsAfter = std::max(theirsAfter, std::abs(theirs[i]));
    EXPECT_GT(sounding, 0.01) << "the snare sounds";
    EXPECT_LT(theirsAfter, 1e-3) << "FluidSynth's snare has ended half a second after its note-off";
    EXPECT_LT(after, 1e-3) << "and so has the converted kit's";
}

TEST_F(ImportRoundTrip, ASourceNamedFromTheCurrentFolderConvertsToAnInstrumentThatPlays)
{
    writeSfzWithLoopedFiles(dir.path());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<LoadedInstrument> instruments = convert("sfz/loops.sfz", kSfzType);
    fs::current_path(before);
    ASSERT_EQ(instruments.size(), 1u);
    ASSERT_EQ(instruments[0].zones.size(), 4u);
    for (const LoadedZone& zone : instruments[0].zones) {
        EXPECT_EQ(zone.samplePath.parent_path(), dir / "sfz" / "samples");
        EXPECT_EQ(zone.frames, kSfzLoopFrames);
    }
    EXPECT_GT(heldPeak(instruments[0].file, 64, 0.0, 0.2), 0.05) << "the converted instrument plays";
}

TEST_F(ImportRoundTrip, SfzRoundRobinRegionsOfOneGroupTakeTurns)
{
    // Two regions of one group, sox tones of 0.2 and 0.6 full scale.
    fs::create_directories(dir / "rr");
    for (const auto& [name, level] : { std::pair { "soft", "0.2" }, std::pair { "loud", "0.6" } })
        ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + (dir / "rr" / name).string() + ".wav' synth 0.2 sine 500 vol "
                                 + level)
                      .exitCode,
                  0);
    zt::writeFile(dir / "rr" / "turns.sfz",
                  "<group> seq_length=2 lokey=60 hikey=60 pitch_keycenter=60\n"
                  "<region> sample=soft.wav seq_position=1\n<region> sample=loud.wav seq_position=2\n");
    const std::vector<LoadedInstrument> instruments = convert(dir / "rr" / "turns.sfz", kSfzType);
    ASSERT_EQ(instruments.size(), 1u);
    const bool background = gPreferences.loadSamplesInBackground;
    gPreferences.loadSamplesInBackground = false;
    const auto player = e2e::loadInstrument(instruments[0].file, kSfzLoopRate, kSfzLoopBlock);
    gPreferences.loadSamplesInBackground = background;
    // Four notes of 0.1 s, each followed by 0.2 s of rest.
    std::vector<float> peaks;
    for (int note = 0; note < 4; ++note) {
        player->queueMidi(0, 0x90, 60, 127);
        float peak = 0.0f;
        for (int block = 0; block < 30; ++block) {
            if (block == 10)
                player->queueMidi(0, 0x80, 60, 0);
            player->process(kSfzLoopBlock);
            if (block < 10)
                for (uint32_t i = 0; i < kSfzLoopBlock; ++i)
                    peak = std::max(peak, std::abs(player->output(0)[i]));
        }
        peaks.push_back(peak);
    }
    ASSERT_GT(peaks[0], 0.01f) << "the first note sounds";
    for (int note = 0; note < 4; ++note) {
        const float expected = peaks[0] * (note % 2 == 0 ? 1.0f : 3.0f);
        EXPECT_NEAR(peaks[std::size_t(note)], expected, expected * 0.1f) << "note " << note << ": one region at a time, in turn";
    }
}

} // namespace
} // namespace import_e2e
