// What a musician hears from a group in each of the grain and sampler-chain
// source modes: a saved and reloaded instrument switched to the mode as the
// source panel switches it plays a 440 Hz tone at its root key 69. The
// tone machine follows the key's pitch and keeps the sample's length; the
// time machines keep the key's pitch and stretch the length by the speed;
// the beat machine, playing its slices itself (its "internal trigger" off,
// as a new group has it), fits them into the time its speed gives; the two
// vintage chains play like the sampler, pitch and length together.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/midi/midi_file.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/edit/undo_history.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/preset_files.h"
#include "offline_midi_player.h"

#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kModeRate = 48000;
constexpr uint32_t kModeBlock = 512;
// The source panel's preset kind (its module presets of "Source").
constexpr int32_t kSourcePresets = 4;

class SourceModeSoundTest : public e2e::ProgramTest {
protected:
    // The left channel of `midi` played for `seconds` through `player`.
    static std::vector<float> render(zt::OfflineInstrument& player, const fs::path& midi, double seconds)
    {
        return e2e::playMidiFileLeft(player, midi, seconds, kModeRate, kModeBlock);
    }
    // A one-second 440 Hz tone at its root key 69, saved in `folder` as a
    // plain instrument, switched to `mode` with `speed` and `tuneOctaves`
    // as the source panel writes them, saved and loaded again.
    // A given `sample` takes the tone's place; a given `zone` gives the
    // zone's other settings (its loop, say).
    void loadInMode(const fs::path& folder, int32_t mode, float speed, float tuneOctaves,
                    std::unique_ptr<zt::OfflineInstrument>& player, const fs::path& sample = {},
                    zt::BuiltZone zone = {})
    {
        fs::create_directories(folder);
        zt::InstrumentRecipe recipe;
        recipe.name = "Moded";
        zone.sampleFile = sample.empty() ? e2e::soxTone(folder / "a440.wav", 440.0, kModeRate, kModeRate) : sample;
        zone.rootKey = 69;
        recipe.zones.push_back(zone);
        const fs::path plain = folder / "plain" / "Moded.zqi";
        ASSERT_NO_FATAL_FAILURE(e2e::buildAndSave(recipe, plain, 1, kModeRate, kModeBlock, messages));
        const fs::path file = folder / "moded" / "Moded.zqi";
        {
            auto editing = e2e::loadInstrument(plain, kModeRate, kModeBlock);
            BInstrument& engine = editing->instrument();
            ASSERT_EQ(SetEngineParameter(engine, 0, 403, 1, &mode, 0, 0, -1, true, false, true), 0);
            ASSERT_EQ(SetEngineParameter(engine, 0, 4, 1, &speed, 0, 0, -1, true, false, true), 0);
            ASSERT_EQ(SetEngineParameter(engine, 0, 296, 1, &tuneOctaves, 0, 0, -1, true, false, true), 0);
            fs::create_directories(file.parent_path());
            const BPath samples = e2e::enginePath(file.parent_path() / "Samples");
            ASSERT_EQ(SavePatch(engine, 0, -1, e2e::enginePath(file), samples, 1, false, true, -1, false, false,
                                nullptr),
                      PatchSaveResult::kSaved);
        }
        player = e2e::loadInstrument(file, kModeRate, kModeBlock);
        const BProgram& program = *player->instrument().rack().program(0);
        ASSERT_EQ(program.group(0)->sourceMode.type, mode);
        ASSERT_TRUE(e2e::waitForResidentSamples(program)) << "the sample is still loading";
    }
    // Writes `tag` of group 0 from another thread, as the source panel
    // writes it, while the engine goes on rendering blocks.
    static void writeFromPanel(zt::OfflineInstrument& player, BParTag tag, const void* value)
    {
        std::atomic<bool> written{false};
        int32_t result = -1;
        std::thread panel([&] {
            result = SetEngineParameter(player.instrument(), 0, tag, 1, value, 0, 0, -1, true, false, true);
            written = true;
        });
        while (!written)
            player.process(kModeBlock);
        panel.join();
        EXPECT_EQ(result, 0) << "tag " << tag;
    }
    // Seconds from the start to the last frame above -60 dBFS.
    static double soundingSeconds(const std::vector<float>& out)
    {
        size_t last = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > 1e-3f)
                last = i;
        return double(last) / kModeRate;
    }
};

TEST_F(SourceModeSoundTest, EachModePlaysTheKeysPitchForTheLengthItsSpeedGives)
{
    struct Case {
        int32_t mode;
        float speed; // the Speed knob, 1 = 100 %
        float tune;  // the Tune knob, in octaves
        int key;
        double hz;
        double seconds; // how long the one-second sample sounds
        // Measure the pitch cycle by cycle: slices cut short and faded out
        // move the spectrum's peak, not the pitch inside each slice.
        bool byCycles = false;
    };
    const Case cases[] = {
        {BParSrcMode::kSampler, 1.0f, 0.0f, 69, 440.0, 1.0},
        {BParSrcMode::kToneMachine, 1.0f, 0.0f, 81, 880.0, 1.0},
        {BParSrcMode::kToneMachine, 1.0f, 1.0f, 69, 880.0, 1.0},
        {BParSrcMode::kToneMachine, 0.5f, 0.0f, 69, 440.0, 2.0},
        {BParSrcMode::kTimeMachine, 1.0f, 0.0f, 81, 880.0, 1.0},
        {BParSrcMode::kTimeMachine, 0.5f, 0.0f, 69, 440.0, 2.0},
        {BParSrcMode::kTimeMachine, 2.0f, 0.0f, 69, 440.0, 0.5},
        {BParSrcMode::kTimeMachine2, 0.5f, 0.0f, 69, 440.0, 2.0},
        {BParSrcMode::kTimeMachine2, 1.0f, 0.0f, 81, 880.0, 1.0},
        {BParSrcMode::kSliceMachine, 1.0f, 0.0f, 69, 440.0, 1.0},
        {BParSrcMode::kSliceMachine, 2.0f, 0.0f, 69, 440.0, 0.5, true},
        {BParSrcMode::kSp1200Machine, 1.0f, 0.0f, 81, 880.0, 0.5},
        {BParSrcMode::kMpc60Machine, 1.0f, 0.0f, 81, 880.0, 0.5},
        {BParSrcMode::kMpc60Machine, 1.0f, 0.0f, 69, 440.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", speed " << c.speed << ", tune " << c.tune
                                          << ", key " << c.key);
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadInMode(dir / std::to_string(&c - cases), c.mode, c.speed, c.tune, player));
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{c.key, 127, 0.0, c.seconds + 1.0}});
        const std::vector<float> out = render(*player, midi, c.seconds + 1.5);
        EXPECT_NEAR(soundingSeconds(out), c.seconds, 0.06);
        const size_t from = size_t(0.1 * kModeRate);
        const size_t to = size_t((c.seconds - 0.1) * kModeRate);
        const std::vector<float> steady(out.begin() + long(from), out.begin() + long(to));
        const e2e::Tone tone = e2e::measureTone(steady, kModeRate);
        // Within 1 %: the tone machine repeats grains of a whole number of
        // frames, 55 for the 54.5 of an 880 Hz period at 48 kHz.
        if (c.byCycles)
            EXPECT_TRUE(tone.mostCyclesNear(c.hz, c.hz * 0.01)) << ::testing::PrintToString(tone.cycleHz);
        else
            EXPECT_NEAR(tone.hz, c.hz, c.hz * 0.01);
        EXPECT_GT(tone.rms, 0.05) << "the note sounds";
    }
}

} // namespace

// Time machine 2 plays one marker period of the sample per grain, and the
// time machine (its "HI quality" on, as a new group has it) whole marker
// periods, read at the key's pitch: up the keyboard a grain lasts a
// fraction of a frame more or less than a whole number of output frames
// (27.27 frames for one period of 1760 Hz at 48 kHz), and the grains must
// follow at that exact length for the note to sound at the key's pitch, at
// any speed.
TEST_F(SourceModeSoundTest, TheTimeMachinesPlayEveryKeyInTune)
{
    for (const int32_t mode : {BParSrcMode::kTimeMachine2, BParSrcMode::kTimeMachine})
        for (const float speed : {1.0f, 0.5f}) {
            std::unique_ptr<zt::OfflineInstrument> player;
            ASSERT_NO_FATAL_FAILURE(loadInMode(dir / (std::to_string(mode) + "-" + std::to_string(int(speed * 100))),
                                               mode, speed, 0.0f, player));
            const double seconds = 1.0 / speed;
            for (const int key : {57, 64, 70, 75, 81, 87, 93, 99}) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << ", speed " << speed << ", key " << key);
                const double hz = 440.0 * std::exp2((key - 69) / 12.0);
                const fs::path midi = e2e::midoFile(dir / "held.mid", {{key, 127, 0.0, seconds + 1.0}});
                const std::vector<float> out = render(*player, midi, seconds + 1.5);
                EXPECT_NEAR(soundingSeconds(out), seconds, 0.06);
                const std::vector<float> steady(out.begin() + long(0.1 * kModeRate),
                                                out.begin() + long((seconds - 0.1) * kModeRate));
                const e2e::Tone tone = e2e::measureTone(steady, kModeRate);
                EXPECT_NEAR(1200.0 * std::log2(tone.hz / hz), 0.0, 1.0) << tone.hz << " Hz";
                EXPECT_GT(tone.rms, 0.05) << "the note sounds";
            }
        }
}

// A short sample that loops to its end, as the high notes of many converted
// instruments are: in both time machines a held note sounds on through the
// loop on every key, in tune and at the sample's level, though the sample's
// last marker comes before the loop's end (time machine 2) or its last
// marker segment runs to the sample's end, where the old grain under each
// crossfade must go on through the loop (the time machine).
TEST_F(SourceModeSoundTest, TheTimeMachinesSustainAShortLoopedSampleOnEveryKey)
{
    // 2,400 frames of the 440 Hz tone, the last 1,200 (eleven periods)
    // looped.
    const fs::path sample = e2e::soxTone(dir / "short.wav", 440.0, 2400, kModeRate);
    zt::BuiltZone zone;
    zone.loopMode = zt::BuiltLoopMode::continuous;
    zone.loopStart = 1200;
    zone.loopLength = 1200;
    for (const int32_t mode : {BParSrcMode::kTimeMachine2, BParSrcMode::kTimeMachine}) {
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(
            loadInMode(dir / ("looped" + std::to_string(mode)), mode, 1.0f, 0.0f, player, sample, zone));
        for (int key = 60; key <= 100; key += 4) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", key " << key);
            const fs::path midi = e2e::midoFile(dir / "held.mid", {{key, 127, 0.0, 1.0}});
            const std::vector<float> out = render(*player, midi, 1.5);
            EXPECT_GT(soundingSeconds(out), 0.95) << "the note sounds while it is held";
            const e2e::Tone tone = e2e::measureTone(std::vector<float>(out.begin() + long(0.2 * kModeRate),
                                                                       out.begin() + long(0.9 * kModeRate)),
                                                    kModeRate);
            EXPECT_NEAR(1200.0 * std::log2(tone.hz / 440.0), (key - 69) * 100.0, 3.0) << "cents from the root key";
            // The tone's level (0.5 through the two default 0.5 volumes).
            EXPECT_NEAR(tone.rms, 0.125 / std::sqrt(2.0), 0.006);
        }
    }
}

// A held note while the musician steps the mode menu through every entry,
// then lets go: nothing crashes, the note keeps sounding through the
// switches without ever leaving the sample's range, and after the release
// the voice ends and the output falls silent.
TEST_F(SourceModeSoundTest, SwitchingTheModeUnderAHeldNoteKeepsItSoundingAndItStillEnds)
{
    std::unique_ptr<zt::OfflineInstrument> player;
    ASSERT_NO_FATAL_FAILURE(loadInMode(dir / "switched", BParSrcMode::kSampler, 1.0f, 0.0f, player));
    BInstrument& engine = player->instrument();
    const BProgram& program = *engine.rack().program(0);
    const int32_t modes[] = {BParSrcMode::kToneMachine,    BParSrcMode::kTimeMachine,
                             BParSrcMode::kTimeMachine2,   BParSrcMode::kTimeMachine3,
                             BParSrcMode::kSliceMachine,   BParSrcMode::kSp1200Machine,
                             BParSrcMode::kMpc60Machine,   BParSrcMode::kStreaming,
                             BParSrcMode::kSampler,        BParSrcMode::kToneMachine};
    // A slow speed, so that the grain machines do not run out of sample.
    const float speed = 0.25f;
    ASSERT_EQ(SetEngineParameter(engine, 0, 4, 1, &speed, 0, 0, -1, true, false, true), 0);
    constexpr uint32_t kBlocksPerMode = 4;
    player->queueMidi(0, 0x90, 69, 127);
    double peak = 0.0;
    for (int32_t mode : modes) {
        SCOPED_TRACE(::testing::Message() << "switched to mode " << mode);
        ASSERT_EQ(SetEngineParameter(engine, 0, 403, 1, &mode, 0, 0, -1, true, false, true), 0);
        double energy = 0.0;
        for (uint32_t b = 0; b < kBlocksPerMode; ++b) {
            player->process(kModeBlock);
            for (uint32_t i = 0; i < kModeBlock; ++i) {
                const float x = player->output(0)[i];
                ASSERT_TRUE(std::isfinite(x));
                peak = std::max(peak, double(std::fabs(x)));
                energy += double(x) * x;
            }
        }
        EXPECT_GT(energy, 0.0) << "the note sounds on";
    }
    EXPECT_LE(peak, 0.5) << "the tone's own level is 0.125";
    player->queueMidi(0, 0x80, 69, 0);
    for (int32_t n = 0; n < 400 && program.voiceList; ++n)
        player->process(kModeBlock);
    EXPECT_EQ(program.voiceList, nullptr) << "the released voice ends";
    EXPECT_EQ(engine.voiceCount(0, true), 0);
    player->process(kModeBlock);
    EXPECT_EQ(*std::max_element(player->output(0), player->output(0) + kModeBlock), 0.0f);
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// The "internal trigger" switch hands a beat-machine group's notes to the
// slice sequencer; switched off again, or with the group moved to another
// mode, the group plays its own notes once more.
TEST_F(SourceModeSoundTest, AGroupLeavingTheInternallyTriggeredBeatMachinePlaysItsNotes)
{
    std::unique_ptr<zt::OfflineInstrument> player;
    ASSERT_NO_FATAL_FAILURE(loadInMode(dir / "triggered", BParSrcMode::kSliceMachine, 1.0f, 0.0f, player));
    BInstrument& engine = player->instrument();
    const BProgram& program = *engine.rack().program(0);
    const auto noteEnergy = [&] {
        double energy = 0.0;
        player->queueMidi(0, 0x90, 69, 127);
        for (int32_t b = 0; b < 8; ++b) {
            player->process(kModeBlock);
            energy += e2e::energy(std::vector<float>(player->output(0), player->output(0) + kModeBlock), 0,
                                  kModeBlock);
        }
        player->queueMidi(0, 0x80, 69, 0);
        for (int32_t n = 0; n < 400 && program.voiceList; ++n)
            player->process(kModeBlock);
        return energy;
    };
    const auto write = [&](BParTag tag, int32_t value) {
        const uint8_t byte = uint8_t(value);
        writeFromPanel(*player, tag, tag == 403 ? static_cast<const void*>(&value) : &byte);
    };
    const BPath ownSlices = e2e::enginePath(dir / "own slices.zqp");
    ASSERT_EQ(savePresetFile(engine, ownSlices, 0, 0, 0, 0, kSourcePresets, BPath(), 0, true, false, nullptr), 0);
    EXPECT_GT(noteEnergy(), 1.0) << "the beat machine plays its slices";
    write(408, 1);
    EXPECT_EQ(noteEnergy(), 0.0) << "the sequencer triggers the slices; the group itself keeps quiet";
    write(403, BParSrcMode::kSampler);
    EXPECT_GT(noteEnergy(), 1.0) << "a sampler group plays its notes";
    write(403, BParSrcMode::kSliceMachine);
    EXPECT_EQ(noteEnergy(), 0.0) << "back in the beat machine, still internally triggered";
    write(408, 0);
    EXPECT_GT(noteEnergy(), 1.0);
    // A source preset of a beat machine that plays its own slices, applied
    // from the panel's "Preset" menu.
    write(408, 1);
    EXPECT_EQ(noteEnergy(), 0.0);
    std::atomic<bool> applied{false};
    std::thread panel([&] {
        EXPECT_EQ(loadPresetFile(engine, ownSlices, 0, 0, 0, 0, kSourcePresets), 0);
        applied = true;
    });
    while (!applied)
        player->process(kModeBlock);
    panel.join();
    EXPECT_GT(noteEnergy(), 1.0) << "the preset's group plays its slices";
}

// An instrument that streams its samples from disk, as a converted bank
// does, switched to a time machine in the running program: the samples
// come into memory and the group stretches them.
TEST_F(SourceModeSoundTest, AStreamedGroupSwitchedToATimeMachineStretchesItsSample)
{
    std::unique_ptr<zt::OfflineInstrument> player;
    ASSERT_NO_FATAL_FAILURE(loadInMode(dir / "streamed", BParSrcMode::kStreaming, 1.0f, 0.0f, player));
    for (const int32_t mode : {BParSrcMode::kTimeMachine, BParSrcMode::kToneMachine, BParSrcMode::kTimeMachine2}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const int32_t streaming = BParSrcMode::kStreaming;
        writeFromPanel(*player, 403, &streaming);
        writeFromPanel(*player, 403, &mode);
        const float speed = 0.5f;
        writeFromPanel(*player, 4, &speed);
        // The samples the switch reloads into memory, as the engine's
        // background loader brings them.
        for (int32_t n = 0; n < 200; ++n)
            player->process(kModeBlock);
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{69, 127, 0.0, 3.0}});
        const std::vector<float> out = render(*player, midi, 3.5);
        EXPECT_NEAR(soundingSeconds(out), 2.0, 0.06) << "the one-second sample at half speed";
    }
}

// A source preset saved from a stretching group and applied to a plain
// group, as the panel's "Preset" menu applies it: the group plays as the
// one it was saved from.
TEST_F(SourceModeSoundTest, ASourcePresetBringsItsModeToAPlainGroup)
{
    // How long the one-second sample sounds at half speed: the beat
    // machine's last slice (a sixteenth of the sample on the grid the mode
    // lays out) plays its material in the first half of its slot.
    const std::pair<int32_t, double> cases[] = {
        {BParSrcMode::kTimeMachine, 2.0}, {BParSrcMode::kTimeMachine3, 2.0}, {BParSrcMode::kSliceMachine, 1.9375}};
    for (const auto& [mode, seconds] : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const fs::path folder = dir / std::to_string(mode);
        std::unique_ptr<zt::OfflineInstrument> saved;
        ASSERT_NO_FATAL_FAILURE(loadInMode(folder / "from", mode, 0.5f, 0.0f, saved));
        const BPath preset = e2e::enginePath(folder / "half.zqp");
        ASSERT_EQ(savePresetFile(saved->instrument(), preset, 0, 0, 0, 0, kSourcePresets, BPath(), 0, true,
                                 false, nullptr),
                  0);
        saved.reset();
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadInMode(folder / "to", BParSrcMode::kSampler, 1.0f, 0.0f, player));
        std::atomic<bool> applied{false};
        int32_t result = -1;
        std::thread panel([&] {
            result = loadPresetFile(player->instrument(), preset, 0, 0, 0, 0, kSourcePresets);
            applied = true;
        });
        while (!applied)
            player->process(kModeBlock);
        panel.join();
        ASSERT_EQ(result, 0);
        ASSERT_EQ(player->instrument().rack().program(0)->group(0)->sourceMode.type, mode);
        for (int32_t n = 0; n < 50; ++n)
            player->process(kModeBlock);
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{69, 127, 0.0, 3.0}});
        const std::vector<float> out = render(*player, midi, 3.5);
        EXPECT_NEAR(soundingSeconds(out), seconds, 0.03);
    }
}

// The mode switch undone and redone from the header's undo buttons: the
// group plays in the mode each step brings back.
TEST_F(SourceModeSoundTest, UndoingAModeSwitchBringsBackHowTheGroupPlays)
{
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    SER::setInstrumentLoadHooks(undoRestoreHooks());
    std::unique_ptr<zt::OfflineInstrument> player;
    ASSERT_NO_FATAL_FAILURE(loadInMode(dir / "undone", BParSrcMode::kTimeMachine3, 0.5f, 0.0f, player));
    BInstrument& engine = player->instrument();
    engine.startUndoHistory(0);
    const int32_t sampler = BParSrcMode::kSampler;
    writeFromPanel(*player, 403, &sampler);
    engine.instrumentChanged(0, UndoStepKind::kValueChanged, 403, 0);
    const auto seconds = [&] {
        for (int32_t n = 0; n < 50; ++n)
            player->process(kModeBlock);
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{69, 127, 0.0, 3.0}});
        return soundingSeconds(render(*player, midi, 3.5));
    };
    EXPECT_NEAR(seconds(), 1.0, 0.03) << "the sampler plays the one-second sample";
    const auto step = [&](int32_t steps) {
        std::atomic<bool> stepped{false};
        std::thread header([&] {
            EXPECT_TRUE(engine.stepUndoHistory(0, steps));
            stepped = true;
        });
        while (!stepped)
            player->process(kModeBlock);
        header.join();
    };
    step(-1);
    ASSERT_EQ(engine.rack().program(0)->group(0)->sourceMode.type, BParSrcMode::kTimeMachine3);
    EXPECT_NEAR(seconds(), 2.0, 0.03) << "the time machine pro at half speed, undone";
    step(1);
    ASSERT_EQ(engine.rack().program(0)->group(0)->sourceMode.type, BParSrcMode::kSampler);
    EXPECT_NEAR(seconds(), 1.0, 0.03) << "redone";
    SER::setInstrumentLoadHooks({});
    gPreferences.disableUndo = undoWasOff;
}

// The speed knob's unit menu set to a note value: the sample lasts that
// many notes at the host's tempo (120 beats per minute offline), whatever
// its own length.
TEST_F(SourceModeSoundTest, ASpeedInNoteValuesFitsTheSampleToTheTempo)
{
    struct Case {
        int32_t mode;
        int32_t noteIndex; // the unit menu's entry: 5 whole, 7 half, 9 quarter
        float count;       // the knob's value in that unit
        double seconds;
    };
    const Case cases[] = {
        {BParSrcMode::kTimeMachine, 5, 1.0f, 2.0},
        {BParSrcMode::kTimeMachine, 9, 1.0f, 0.5},
        {BParSrcMode::kTimeMachine2, 7, 3.0f, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", unit " << c.noteIndex << " × " << c.count);
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadInMode(dir / std::to_string(&c - cases), c.mode, 1.0f, 0.0f, player));
        writeFromPanel(*player, 407, &c.noteIndex);
        writeFromPanel(*player, 4, &c.count);
        for (int32_t n = 0; n < 20; ++n)
            player->process(kModeBlock);
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{69, 127, 0.0, c.seconds + 1.0}});
        EXPECT_NEAR(soundingSeconds(render(*player, midi, c.seconds + 1.5)), c.seconds, 0.06);
    }
}

// The "Reverse" switch, which the panel shows for the sampler, DFD, the two
// vintage chains and the time machine pro: a sample whose tone sounds in
// its first half only plays it in its second half.
TEST_F(SourceModeSoundTest, AReversedGroupPlaysItsSampleBackwardsInEveryModeThatShowsReverse)
{
    const fs::path sample = dir / "tone then silence.wav";
    const std::string command = "sox -D -n -r 48000 -b 16 -c 1 '" + sample.string() +
                                "' synth 24000s sine 440 vol 0.5 pad 0 24000s 2>&1";
    const zt::CommandResult made = zt::runCommand(command);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const int32_t mode : {BParSrcMode::kSampler, BParSrcMode::kStreaming, BParSrcMode::kSp1200Machine,
                               BParSrcMode::kMpc60Machine, BParSrcMode::kTimeMachine3}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadInMode(dir / std::to_string(mode), mode, 1.0f, 0.0f, player, sample));
        const uint8_t on = 1;
        writeFromPanel(*player, 366, &on);
        for (int32_t n = 0; n < 50; ++n)
            player->process(kModeBlock);
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{69, 127, 0.0, 2.0}});
        const std::vector<float> out = render(*player, midi, 2.0);
        const double first = e2e::energy(out, size_t(0.05 * kModeRate), size_t(0.45 * kModeRate));
        const double second = e2e::energy(out, size_t(0.55 * kModeRate), size_t(0.95 * kModeRate));
        EXPECT_GT(second, 100.0 * first) << "the tone comes last";
        EXPECT_GT(second, 10.0) << "and sounds";
    }
}

// Every control of each mode's panel set away from its default, saved with
// the instrument and opened again: the panel shows what was set.
TEST_F(SourceModeSoundTest, EachModesSettingsComeBackWithTheSavedInstrument)
{
    struct Setting {
        BParTag tag;
        float value; // a float tag's physical value, else the byte or integer
        bool isFloat;
    };
    struct Case {
        int32_t mode;
        std::vector<Setting> settings;
    };
    const Case cases[] = {
        {BParSrcMode::kToneMachine, {{2, 0.4f, true}, {3, 0.5f, true}, {405, 1, false}, {406, 1, false}}},
        {BParSrcMode::kTimeMachine, {{2, 0.3f, true}, {5, 20.0f, true}, {404, 0, false}, {406, 1, false}}},
        {BParSrcMode::kSliceMachine, {{6, 10.0f, true}, {7, 50.0f, true}, {408, 1, false}}},
        {BParSrcMode::kTimeMachine2, {{8, 500.0f, true}, {409, 2, false}, {410, 1, false}, {406, 1, false}}},
        {BParSrcMode::kSp1200Machine, {{411, 3, false}}},
        {BParSrcMode::kTimeMachine3, {{9, 0.75f, true}, {10, 0.5f, true}, {413, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        const fs::path folder = dir / std::to_string(c.mode);
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadInMode(folder, c.mode, 0.75f, 0.0f, player));
        BInstrument& engine = player->instrument();
        std::vector<std::string> shown;
        const auto texts = [&](BInstrument& from) {
            std::vector<std::string> out;
            // A float tag as the knob shows it, a switch or menu by its value.
            for (const Setting& s : c.settings) {
                if (!s.isFloat) {
                    out.push_back(std::to_string(GetEngineParameter(from, 0, s.tag, 1, 0, 0, 0).asInt()));
                    continue;
                }
                const char* text = GetEngineParameter(from, 0, s.tag, BParValueRequest::kText, 0, 0, 0).asText();
                out.push_back(text ? text : "(none)");
            }
            out.push_back(GetEngineParameter(from, 0, 4, BParValueRequest::kText, 0, 0, 0).asText());
            return out;
        };
        const std::vector<std::string> defaults = texts(engine);
        for (const Setting& s : c.settings) {
            const int32_t whole = s.isFloat ? 0 : int32_t(s.value);
            const uint8_t byte = uint8_t(whole);
            const void* raw = s.isFloat ? static_cast<const void*>(&s.value)
                              : (s.tag == 409 || s.tag == 411) ? static_cast<const void*>(&whole)
                                                               : &byte;
            writeFromPanel(*player, s.tag, raw);
        }
        const std::vector<std::string> set = texts(engine);
        for (size_t i = 0; i < c.settings.size(); ++i)
            EXPECT_NE(set[i], defaults[i]) << "tag " << c.settings[i].tag << " moved";
        const fs::path file = folder / "again" / "Moded.zqi";
        fs::create_directories(file.parent_path());
        ASSERT_EQ(SavePatch(engine, 0, -1, e2e::enginePath(file), e2e::enginePath(file.parent_path() / "Samples"), 1,
                            false, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
        player.reset();
        std::unique_ptr<zt::OfflineInstrument> reopened = e2e::loadInstrument(file, kModeRate, kModeBlock);
        EXPECT_EQ(texts(reopened->instrument()), set);
    }
}

// The speed knob turned while a note holds: the playing voice takes the new
// speed where it is, without starting again.
TEST_F(SourceModeSoundTest, TurningTheSpeedUnderAHeldNoteStretchesTheRestOfIt)
{
    for (const int32_t mode : {BParSrcMode::kTimeMachine, BParSrcMode::kTimeMachine2, BParSrcMode::kTimeMachine3,
                               BParSrcMode::kToneMachine}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadInMode(dir / std::to_string(mode), mode, 1.0f, 0.0f, player));
        const BProgram& program = *player->instrument().rack().program(0);
        std::vector<float> out;
        const auto block = [&] {
            player->process(kModeBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kModeBlock);
        };
        for (int32_t n = 0; n < 20; ++n)
            player->process(kModeBlock);
        player->queueMidi(0, 0x90, 69, 127);
        while (out.size() < kModeRate / 4)
            block();
        const float half = 0.5f;
        std::atomic<bool> written{false};
        const double from = double(out.size()) / kModeRate;
        std::thread panel([&] {
            EXPECT_EQ(SetEngineParameter(player->instrument(), 0, 4, 1, &half, 0, 0, -1, true, false, true), 0);
            written = true;
        });
        while (!written)
            block();
        panel.join();
        // The voice takes the speed within a block of the write's return.
        const double to = double(out.size() + kModeBlock) / kModeRate;
        while (program.voiceList && out.size() < 4 * kModeRate)
            block();
        // The sample up to the change at full speed, the rest at half: a
        // change at t seconds gives t + (1 - t) × 2 seconds, 1.75 when the
        // write takes no time.
        EXPECT_GE(soundingSeconds(out), 2.0 - to - 0.03);
        EXPECT_LE(soundingSeconds(out), 2.0 - from + 0.03);
    }
}
