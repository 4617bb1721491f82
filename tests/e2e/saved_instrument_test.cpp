// An instrument as a program makes, keeps and plays it: built in memory from
// sox's samples, saved with its samples and as a monolith, the engine
// destroyed, a new engine loading the file and playing a MIDI file that
// mido wrote through the instrument's process call in offline mode. numpy
// measures the tones; a group streamed from disk must play what the same
// sample in memory plays, sample for sample.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/midi/midi_file.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/samples/sample_pool_update.h"
#include "engine/services/script_request_worker.h"
#include "engine/services/script_requests.h"
#include "engine/settings/preferences.h"
#include "instrument_builder.h"
#include "offline_midi_player.h"

#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"

#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSavedRate = 48000;
constexpr uint32_t kBlock = 512;

class SavedInstrumentTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Two zones over the keyboard: a 220 Hz sample rooted at 57, tuned
        // up a quarter tone and looped, below key 64; a 440 Hz sample rooted
        // at 69 from key 64 up. Both last three seconds.
        const fs::path samples = dir / "source";
        fs::create_directories(samples);
        recipe.name = "Sines";
        recipe.zones.push_back({e2e::soxTone(samples / "low.wav", 220.0, 3 * kSavedRate, kSavedRate), 57, 0, 63, 1, 127, 0.5,
                                zt::BuiltLoopMode::continuous, 4800, 24000});
        recipe.zones.push_back({e2e::soxTone(samples / "a440.wav", 440.0, 3 * kSavedRate, kSavedRate), 69, 64, 127, 1, 127});
    }

    // Builds the recipe in a fresh engine and saves it as `file` in `mode`
    // (1: the samples copied into a folder beside it, 2: a monolith).
    void buildAndSave(const zt::InstrumentRecipe& what, const fs::path& file, int32_t mode)
    {
        e2e::buildAndSave(what, file, mode, kSavedRate, kBlock, messages);
    }

    // A new engine with `file` loaded at rack address 0.
    static std::unique_ptr<zt::OfflineInstrument> load(const fs::path& file)
    {
        return e2e::loadInstrument(file, kSavedRate, kBlock);
    }

    // The left channel of the MIDI file played through `player` for
    // `seconds`, the file read by the engine's MIDI file reader.
    static std::vector<float> play(zt::OfflineInstrument& player, const fs::path& midi, double seconds)
    {
        return e2e::playMidiFileLeft(player, midi, seconds, kSavedRate, kBlock);
    }

    static double rms(const std::vector<float>& x, double from, double to)
    {
        const size_t first = size_t(from * kSavedRate);
        const size_t last = size_t(to * kSavedRate);
        return std::sqrt(e2e::energy(x, first, last) / double(last - first));
    }

    zt::InstrumentRecipe recipe;
};

TEST_F(SavedInstrumentTest, ASavedAndReloadedInstrumentPlaysEachZoneAtItsPitchAndLevel)
{
    const fs::path file = dir / "plain" / "Sines.zqi";
    ASSERT_NO_FATAL_FAILURE(buildAndSave(recipe, file, 1));
    struct Case {
        int key;
        double hz; // the zone's sample moved from its root key, with its tuning
    };
    const Case cases[] = {
        {69, 440.0},
        {60, 220.0 * std::exp2((60 - 57 + 0.5) / 12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto player = load(file);
        const BProgram& program = *player->instrument().rack().program(0);
        ASSERT_EQ(program.zoneCount(), 2);
        // Loaded as a load leaves them: the samples are not in memory until
        // a note needs them, which offline rendering loads at once.
        const fs::path midi = e2e::midoFile(dir / ("note" + std::to_string(c.key) + ".mid"), {{c.key, 127, 0.0, 1.0}});
        const std::vector<float> out = play(*player, midi, 1.0);
        ASSERT_EQ(out.size(), size_t(kSavedRate));
        EXPECT_GT(e2e::energy(out, 0, kBlock), 0.0) << "the note sounds from the first block";
        const e2e::Tone tone = e2e::measureTone(out, kSavedRate);
        EXPECT_NEAR(tone.hz, c.hz, 1.0);
        // The level sox wrote (0.5) through the group's and the instrument's
        // volumes, which are linear gains (0.5 each by default).
        const double level = 0.5 * program.group(0)->volume * program.volume;
        EXPECT_NEAR(tone.peak, level, 0.01 * level);
        EXPECT_NEAR(tone.rms, level / std::sqrt(2.0), 0.02 * level);
    }
}

// The sustain pedal is the instrument's generated pedal script at work: a
// loaded instrument holds a released note while CC64 is down and lets it go
// when the pedal comes up; with the CC64 mode "controller only" (set through
// the engine's parameter setter, which regenerates the scripts) the pedal
// holds nothing.
TEST_F(SavedInstrumentTest, TheSustainPedalHoldsAReleasedNoteUntilThePedalIsLifted)
{
    const fs::path file = dir / "pedal" / "Sines.zqi";
    zt::InstrumentRecipe enveloped = recipe;
    enveloped.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 50.0f}; // a key-up ends the note in 50 ms
    ASSERT_NO_FATAL_FAILURE(buildAndSave(enveloped, file, 1));
    // Key 60 plays the looped 220 Hz zone: it sounds as long as it is held.
    const fs::path pedalled = e2e::midoFile(dir / "pedal.mid", {{60, 127, 0.0, 0.5}}, {{64, 127, 0.2}, {64, 0, 1.5}});
    const fs::path plain = e2e::midoFile(dir / "plain.mid", {{60, 127, 0.0, 0.5}});
    struct Case {
        const char* name;
        const fs::path* midi;
        int32_t cc64Mode;
        bool held;
    };
    const Case cases[] = {
        {"pedal down", &pedalled, 0, true},
        {"no pedal", &plain, 0, false},
        {"controller only", &pedalled, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = load(file);
        BProgram& program = *player->instrument().rack().program(0);
        ASSERT_NE(program.systemScriptProcessor(0), nullptr) << "the load compiled the pedal script";
        if (c.cc64Mode != program.cc64Mode) {
            ASSERT_EQ(SetEngineParameter(player->instrument(), 0, 378, 1, &c.cc64Mode, 0, -1, -1, true, false, true),
                      0);
            ASSERT_NE(std::string(program.systemScriptSlot(0).sourceText.text()).find("SET_CONDITION(NO_SYS_SCRIPT_PEDAL)"),
                      std::string::npos);
        }
        const std::vector<float> out = play(*player, *c.midi, 2.5);
        const double before = rms(out, 0.1, 0.4);
        ASSERT_GT(before, 0.05) << "the note sounds while its key is down";
        if (c.held)
            EXPECT_GT(rms(out, 0.8, 1.4), 0.5 * before) << "held by the pedal after its key came up";
        else
            EXPECT_LT(rms(out, 0.8, 1.4), 1e-3 * before) << "ended with its key";
        EXPECT_LT(rms(out, 2.0, 2.5), 1e-3 * before) << "silent once the pedal is up";
    }
}

// An instrument made of plain recordings has no volume envelope: a key-up
// fades its note out within 10 ms and ends the voice. The fade was asked for
// but never played, so the unlooped zone sounded on to its sample's end and
// the looped one (until end, endless) until another note took its voice.
TEST_F(SavedInstrumentTest, AKeyUpEndsTheNoteOfAnInstrumentWithoutAVolumeEnvelope)
{
    const fs::path file = dir / "keyup" / "Sines.zqi";
    ASSERT_NO_FATAL_FAILURE(buildAndSave(recipe, file, 1));
    for (const int key : {60, 69}) {
        SCOPED_TRACE(key == 60 ? "looped zone" : "unlooped zone");
        auto player = load(file);
        const fs::path midi = e2e::midoFile(dir / ("keyup" + std::to_string(key) + ".mid"), {{key, 127, 0.0, 0.5}});
        const std::vector<float> out = play(*player, midi, 1.5);
        const double before = rms(out, 0.1, 0.4);
        ASSERT_GT(before, 0.05) << "the note sounds while its key is down";
        EXPECT_LT(rms(out, 0.55, 1.5), 1e-3 * before) << "silent once its key is up";
        EXPECT_EQ(player->instrument().activeVoiceCount, 0) << "the voice ended with its fade";
    }
}

// A release-trigger group sounds only when its key comes up: the generated
// release-trigger script plays a note for it at the key-up, and the group
// start script keeps it out of the key-down. An instrument whose only group
// is a release group stays silent while the key is held and sounds after.
TEST_F(SavedInstrumentTest, AReleaseTriggerGroupSoundsWhenItsKeyComesUp)
{
    const fs::path file = dir / "release" / "Sines.zqi";
    ASSERT_NO_FATAL_FAILURE(buildAndSave(recipe, file, 1));
    auto player = load(file);
    BProgram& program = *player->instrument().rack().program(0);
    const int32_t on = 1;
    ASSERT_EQ(SetEngineParameter(player->instrument(), 0, 375, 1, &on, 0, 0, -1, true, false, true), 0);
    ASSERT_TRUE(program.group(0)->releaseTrigger);
    // Key 69 plays the unlooped 440 Hz zone, three seconds long.
    const fs::path midi = e2e::midoFile(dir / "release.mid", {{69, 127, 0.0, 0.5}});
    const std::vector<float> out = play(*player, midi, 1.5);
    EXPECT_LT(rms(out, 0.0, 0.45), 1e-4) << "the release group stays out of the key-down";
    const double after = rms(out, 0.6, 1.4);
    ASSERT_GT(after, 0.05) << "the key-up plays the release group";
    const e2e::Tone tone
        = e2e::measureTone(std::vector<float>(out.begin() + kSavedRate * 6 / 10, out.end()), kSavedRate);
    EXPECT_NEAR(tone.hz, 440.0, 1.0);
}

TEST_F(SavedInstrumentTest, AGroupStreamedFromDiskPlaysWhatTheSameSampleInMemoryPlays)
{
    // Ten seconds, far beyond the preload, so the voice streams.
    zt::InstrumentRecipe longTone;
    longTone.zones.push_back({e2e::soxTone(dir / "long.wav", 440.0, 10 * kSavedRate, kSavedRate), 69});
    zt::InstrumentRecipe streamed = longTone;
    streamed.fromDisk = true;
    ASSERT_NO_FATAL_FAILURE(buildAndSave(longTone, dir / "memory" / "Long.zqi", 1));
    ASSERT_NO_FATAL_FAILURE(buildAndSave(streamed, dir / "disk" / "Long.zqi", 1));
    const fs::path midi = e2e::midoFile(dir / "long.mid", {{69, 127, 0.0, 8.0}, {76, 100, 2.0, 5.0}});
    std::vector<float> outputs[2];
    for (int form = 0; form < 2; ++form) {
        auto player = load(dir / (form == 0 ? "memory" : "disk") / "Long.zqi");
        const BProgram& program = *player->instrument().rack().program(0);
        ASSERT_EQ(program.group(0)->sourceMode.type, form == 0 ? BParSrcMode::kSampler : BParSrcMode::kStreaming);
        outputs[form] = play(*player, midi, 8.0);
        if (form == 1) {
            ASSERT_NE(program.zone(0)->sample, nullptr);
            EXPECT_TRUE(program.zone(0)->sample->isStreamed());
            EXPECT_EQ(player->instrument().streamUnderruns.load(), 0) << "offline streaming never waits for data";
        }
    }
    ASSERT_EQ(outputs[0].size(), size_t(8 * kSavedRate));
    EXPECT_GT(e2e::energy(outputs[0], 7 * kSavedRate, 8 * kSavedRate), 1.0) << "still sounding at the end";
    size_t differences = 0;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        differences += outputs[0][i] != outputs[1][i] ? 1 : 0;
    EXPECT_EQ(differences, 0u);
}

// The group's amplitude envelope, saved and loaded with the instrument,
// shapes the note: it rises over its attack, holds the zone's level while
// the key is down and ends the voice after its release, where without it the
// key-up fades the loop out within 10 ms.
TEST_F(SavedInstrumentTest, TheAmplitudeEnvelopeShapesTheNoteAndEndsItsVoice)
{
    zt::InstrumentRecipe looped;
    looped.zones.push_back(recipe.zones.front());
    zt::InstrumentRecipe shaped = looped;
    shaped.envelope = zt::BuiltEnvelope{400.0f, 0.0f, 0.0f, 1.0f, 150.0f};
    ASSERT_NO_FATAL_FAILURE(buildAndSave(looped, dir / "plain" / "Looped.zqi", 1));
    ASSERT_NO_FATAL_FAILURE(buildAndSave(shaped, dir / "shaped" / "Looped.zqi", 1));
    const fs::path midi = e2e::midoFile(dir / "held.mid", {{60, 127, 0.0, 1.0}});

    auto plainPlayer = load(dir / "plain" / "Looped.zqi");
    const std::vector<float> plain = play(*plainPlayer, midi, 1.6);
    auto shapedPlayer = load(dir / "shaped" / "Looped.zqi");
    const std::vector<float> out = play(*shapedPlayer, midi, 1.6);
    ASSERT_EQ(out.size(), plain.size());

    const double held = rms(plain, 0.6, 0.9);
    ASSERT_GT(held, 0.05);
    EXPECT_LT(rms(out, 0.0, 0.02), 0.1 * held) << "the attack starts quietly";
    EXPECT_LT(rms(out, 0.18, 0.22), 0.9 * held) << "and is still rising half-way";
    EXPECT_NEAR(rms(out, 0.6, 0.9), held, 0.02 * held) << "a sustain of 1 holds the zone's level";
    const double releasing = rms(out, 1.03, 1.06);
    EXPECT_GT(releasing, 0.0);
    EXPECT_LT(releasing, 0.7 * held) << "the release falls from the note-off";
    EXPECT_EQ(e2e::energy(out, size_t(1.2 * kSavedRate), out.size()), 0.0) << "the voice ended after its release";
    EXPECT_LT(rms(plain, 1.03, 1.06), 1e-3 * held) << "without the envelope the key-up ends the loop at once";
}

TEST_F(SavedInstrumentTest, TheMonolithPlaysWhatThePlainFileWithItsSamplesPlays)
{
    ASSERT_NO_FATAL_FAILURE(buildAndSave(recipe, dir / "plain" / "Sines.zqi", 1));
    ASSERT_NO_FATAL_FAILURE(buildAndSave(recipe, dir / "monolith" / "Sines.zqi", 2));
    EXPECT_TRUE(fs::exists(dir / "plain" / "Samples"));
    std::vector<std::string> monolithFolder;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "monolith"))
        monolithFolder.push_back(entry.path().filename().string());
    EXPECT_EQ(monolithFolder, std::vector<std::string>{"Sines.zqi"}) << "the samples live in the container only";

    // Overlapping notes of both zones, the last still held at the end.
    const fs::path midi = e2e::midoFile(dir / "both.mid", {{60, 110, 0.0, 1.5}, {69, 127, 0.5, 2.0}, {62, 90, 1.0, 3.0},
                                                           {72, 64, 2.0, 3.0}});
    std::vector<float> outputs[2];
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "plain" : "monolith");
        auto player = load(dir / (form == 0 ? "plain" : "monolith") / "Sines.zqi");
        const BProgram& program = *player->instrument().rack().program(0);
        ASSERT_EQ(program.zoneCount(), 2);
        outputs[form] = play(*player, midi, 3.0);
    }
    ASSERT_EQ(outputs[0].size(), size_t(3 * kSavedRate));
    ASSERT_EQ(outputs[1].size(), outputs[0].size());
    for (size_t second = 0; second < 3; ++second)
        EXPECT_GT(e2e::energy(outputs[0], second * kSavedRate, (second + 1) * kSavedRate), 1.0)
            << "sounding in second " << second;
    size_t differences = 0;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        differences += outputs[0][i] != outputs[1][i] ? 1 : 0;
    EXPECT_EQ(differences, 0u);
}

// The keyboard display's table of held notes follows MIDI played into a
// loaded instrument: each note-on adds its key and velocity, a note-off
// takes its key out while the voice plays on, and once every voice has
// ended with its sample the instrument holds no note and no voice. Nothing
// of it allocates on the audio thread.
TEST_F(SavedInstrumentTest, TheHeldNoteTableFollowsTheNotesPlayed)
{
    zt::InstrumentRecipe shortSine;
    // A tenth of a second over the whole keyboard.
    shortSine.zones.push_back({e2e::soxTone(dir / "short.wav", 440.0, kSavedRate / 10, kSavedRate), 69});
    ASSERT_NO_FATAL_FAILURE(buildAndSave(shortSine, dir / "held" / "Short.zqi", 1));
    auto loaded = load(dir / "held" / "Short.zqi");
    zt::OfflineInstrument& player = *loaded;
    BInstrument& engine = player.instrument();
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    // The instrument open in the editor is the one the display shows.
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
    // The render's event dispatch publishes the table after every block.
    const auto publish = [&](int32_t step) {
        for (int32_t i = 0; i < BProgram::kNoteTablePairs; ++i) {
            tables[step][i][0] = program->heldNote(i).key;
            tables[step][i][1] = program->heldNote(i).velocity;
        }
        voicesListed[step] = listedVoices();
        voicesCounted[step] = program->voiceCount;
        notesCounted[step] = program->noteCount;
    };
    // The load leaves the sample to the "BGLoading" thread, and a note that
    // finds it still missing loads it at once (offline rendering), which
    // allocates. One note played to its end first puts the sample in memory
    // whichever comes first, so the counted span sees only what every later
    // note costs.
    player.queueMidi(0, 0x90, 60, 100);
    player.process(kBlock);
    player.queueMidi(0, 0x80, 60, 0);
    for (int32_t block = 0; program->voiceList && block < 40; ++block)
        player.process(kBlock);
    ASSERT_EQ(program->voiceList, nullptr) << "the warm-up note ended";
    ASSERT_EQ(program->noteCount, 0);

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

// "Purge all samples" takes the instrument's samples out of memory. A note
// played then has nothing to sound and leaves no voice behind waiting for a
// sample that no load brings (the header would count it for ever);
// "update sample pool" loads the zone it played, and the next note sounds.
TEST_F(SavedInstrumentTest, ANoteOnPurgedSamplesLeavesNoVoiceUntilThePoolIsUpdated)
{
    zt::InstrumentRecipe shortSine;
    shortSine.zones.push_back({e2e::soxTone(dir / "short.wav", 440.0, kSavedRate / 10, kSavedRate), 69});
    ASSERT_NO_FATAL_FAILURE(buildAndSave(shortSine, dir / "purged" / "Short.zqi", 1));
    auto loaded = load(dir / "purged" / "Short.zqi");
    zt::OfflineInstrument& player = *loaded;
    BInstrument& engine = player.instrument();
    BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    const bool background = gPreferences.loadSamplesInBackground;
    gPreferences.loadSamplesInBackground = false;

    // A note held for a block, then the blocks until its voice ends (or 40):
    // the energy of the left channel.
    const auto playNote = [&] {
        double energy = 0.0;
        const auto block = [&] {
            player.process(kBlock);
            for (uint32_t i = 0; i < kBlock; ++i)
                energy += double(player.output(0)[i]) * player.output(0)[i];
        };
        player.queueMidi(0, 0x90, 69, 100);
        block();
        player.queueMidi(0, 0x80, 69, 0);
        block();
        for (int32_t n = 0; program->voiceList && n < 40; ++n)
            block();
        return energy;
    };
    EXPECT_GT(playNote(), 0.0);
    ASSERT_TRUE(engine.purgeSamples(0, true, SamplePoolUpdate::kPurgeAll).ran);
    ASSERT_FALSE(program->zone(0)->sample->audioInMemory());

    EXPECT_EQ(playNote(), 0.0);
    EXPECT_EQ(program->voiceList, nullptr) << "no voice waits for the purged sample";
    EXPECT_EQ(engine.voiceCount(0, true), 0) << "what the header shows";
    EXPECT_EQ(program->noteCount, 0);
    EXPECT_EQ(program->zone(0)->played, 1) << "the zone counts as played";

    ASSERT_TRUE(engine.purgeSamples(0, true, SamplePoolUpdate::kPlayedZones).ran);
    EXPECT_TRUE(program->zone(0)->sample->audioInMemory()) << "the played zone comes back";
    EXPECT_GT(playNote(), 0.0);
    EXPECT_EQ(engine.voiceCount(0, true), 0);
    gPreferences.loadSamplesInBackground = background;
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// A script's purge_group marks the group and asks the "Script" thread for the
// sample purge of its instrument: the samples follow the groups' purge
// states, out of memory for a purged group and back when it plays again.
TEST_F(SavedInstrumentTest, AScriptsGroupPurgeRequestFreesAndBringsBackTheGroupsSamples)
{
    zt::InstrumentRecipe shortSine;
    shortSine.zones.push_back({e2e::soxTone(dir / "short.wav", 440.0, kSavedRate / 10, kSavedRate), 69});
    zt::OfflineInstrument player(kSavedRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), shortSine, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BInstrument& engine = player.instrument();
    const bool background = gPreferences.loadSamplesInBackground;
    gPreferences.loadSamplesInBackground = false;
    const BSample* sample = program->zone(0)->sample;
    ASSERT_TRUE(sample && sample->audioInMemory());

    // What the script's purge job posts: the instrument's address twice.
    const auto requestPurge = [&](int32_t mode, bool inMemory) {
        ASSERT_TRUE(engine.setGroupPurgeFromScript(0, 0, mode));
        BEngineRequestParams job;
        job.engine = &engine;
        job.address = 0;
        job.tag = ScriptRequestCode::kPurgeSamples;
        job.valueA = 0;
        ASSERT_TRUE(postEngineParameterRequest(job));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (program->zone(0)->sample->audioInMemory() != inMemory && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(program->zone(0)->sample->audioInMemory(), inMemory) << "mode " << mode;
        EXPECT_EQ(program->zone(0)->purged, !inMemory);
    };
    requestPurge(0, false);
    requestPurge(1, true);
    gPreferences.loadSamplesInBackground = background;
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

} // namespace
