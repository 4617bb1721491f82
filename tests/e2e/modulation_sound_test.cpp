// Modulation as a player hears it: modulators added and set the way the
// editor's panels add and set them (the add menu's engine call, values
// typed into the knobs as text), the instrument saved and loaded again, and
// the note rendered offline. What is measured in the sound must be what
// the knobs show: an LFO's rate in Hz or in note values at the tempo, its
// depth in semitones, an envelope's attack and release in milliseconds, an
// inverted row moving the other way and a removed modulator silent.
#include "e2e_support.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "instrument_builder.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace modulation_sound_test {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr int32_t kKey = 69;
constexpr double kToneHz = 1000.0;
constexpr int32_t kVolume = 2;
constexpr int32_t kPan = 3;
constexpr int32_t kPitch = 6;

// Tags the modulator panels and the modulation rows write.
constexpr BParTag kTagAttack = 317;
constexpr BParTag kTagRelease = 321;
constexpr BParTag kTagLfoFrequency = 347;
constexpr BParTag kTagIntensity = 352;
constexpr BParTag kTagInvert = 537;

// Types `text` into the control of `tag` of modulator `slot` (row `row` for
// a modulation row's tags), as a knob or value edit passes typed text on.
void type(BEngine& engine, BParTag tag, int32_t slot, int32_t row, const char* text)
{
    SetEngineParameter(engine, 0, tag, 3, text, slot, 0, row, true, false, true);
}

std::string shown(BEngine& engine, BParTag tag, int32_t slot, int32_t row)
{
    const BParValue v = GetEngineParameter(engine, 0, tag, 3, slot, 0, row);
    return v.asText() ? std::string(v.asText()) : std::string();
}

// The left channel of one note on `key` held for `held` seconds, then
// `after` seconds more.
std::vector<float> playNote(zt::OfflineInstrument& player, double held, double after)
{
    std::vector<float> out;
    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    const size_t down = size_t(held * kRate);
    const size_t total = size_t((held + after) * kRate);
    bool released = false;
    while (out.size() < total) {
        if (!released && out.size() + kBlock > down) {
            player.queueMidi(uint32_t(down - out.size()), 0x80, uint8_t(kKey), 0);
            released = true;
        }
        player.process(kBlock);
        out.insert(out.end(), player.output(0), player.output(0) + kBlock);
    }
    out.resize(total);
    return out;
}

// The tone's frequency cycle by cycle: (time of the cycle's middle in
// seconds, frequency in Hz) between interpolated rising zero crossings.
struct Cycle {
    double at, hz;
};
std::vector<Cycle> cycles(const std::vector<float>& x)
{
    std::vector<Cycle> out;
    double last = -1.0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (last >= 0.0)
                out.push_back({(t + last) * 0.5 / kRate, kRate / (t - last)});
            last = t;
        }
    }
    return out;
}

// The pitch in semitones above the tone, from `from` seconds until `to`
// (the key held throughout).
std::vector<Cycle> semitones(const std::vector<float>& x, double from, double to)
{
    std::vector<Cycle> out;
    for (const Cycle& c : cycles(x))
        if (c.at >= from && c.at < to)
            out.push_back({c.at, 12.0 * std::log2(c.hz / kToneHz)});
    return out;
}

// The rate in Hz of a periodic track: the mean time between its upward
// crossings of its own middle value.
double trackRate(const std::vector<Cycle>& track)
{
    double low = 1e300, high = -1e300;
    for (const Cycle& c : track) {
        low = std::min(low, c.hz);
        high = std::max(high, c.hz);
    }
    const double middle = (low + high) * 0.5;
    std::vector<double> ups;
    for (size_t i = 1; i < track.size(); ++i)
        if (track[i - 1].hz < middle && track[i].hz >= middle)
            ups.push_back(track[i].at);
    if (ups.size() < 2)
        return 0.0;
    return double(ups.size() - 1) / (ups.back() - ups.front());
}

double peakToPeak(const std::vector<Cycle>& track)
{
    double low = 1e300, high = -1e300;
    for (const Cycle& c : track) {
        low = std::min(low, c.hz);
        high = std::max(high, c.hz);
    }
    return high - low;
}

// The level in 1 ms steps: the peak of the tone over each 2 ms.
std::vector<double> envelopeOf(const std::vector<float>& x)
{
    std::vector<double> out;
    const size_t step = kRate / 1000;
    for (size_t at = 0; at + 2 * step <= x.size(); at += step) {
        double peak = 0.0;
        for (size_t i = at; i < at + 2 * step; ++i)
            peak = std::max(peak, double(std::fabs(x[i])));
        out.push_back(peak);
    }
    return out;
}

// Milliseconds until the level first reaches `fraction` of `full`.
double msToReach(const std::vector<double>& level, double full, double fraction)
{
    for (size_t i = 0; i < level.size(); ++i)
        if (level[i] >= fraction * full)
            return double(i);
    return -1.0;
}

class ModulationSoundTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        savedBackground_ = gPreferences.loadSamplesInBackground;
        savedTempo_ = gPreferences.masterTempo;
        savedExternalSync_ = gPreferences.syncToExtTempo;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.masterTempo = 120000;
        const fs::path source = dir / "source";
        fs::create_directories(source);
        // A 1 kHz sine rooted at the played key, looped so that it sounds
        // as long as the key is held.
        recipe.name = "Sine";
        recipe.zones.push_back({e2e::soxTone(source / "sine.wav", kToneHz, 2 * kRate, kRate), kKey, 0, 127, 1, 127,
                                0.0, zt::BuiltLoopMode::continuous, 4800, 48000});
        // Notes end 10 ms after their key is let go.
        recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 10.0f};
    }
    void TearDown() override
    {
        gPreferences.loadSamplesInBackground = savedBackground_;
        gPreferences.masterTempo = savedTempo_;
        gPreferences.syncToExtTempo = savedExternalSync_;
        ProgramTest::TearDown();
    }

    // Builds the recipe, lets `edit` set it up as a user would, saves it and
    // loads it into a new engine, as closing and opening it again does.
    template <typename Edit>
    std::unique_ptr<zt::OfflineInstrument> buildEditSaveAndLoad(const std::string& name, Edit edit)
    {
        const fs::path file = dir / name / "Sine.zqi";
        {
            zt::OfflineInstrument maker(kRate, kBlock);
            std::string error;
            BProgram* program = zt::buildInstrument(maker.instrument(), recipe, 0, error);
            EXPECT_NE(program, nullptr) << error;
            if (!program)
                return nullptr;
            edit(maker.instrument(), *program->group(0));
            fs::create_directories(file.parent_path());
            EXPECT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file),
                                e2e::enginePath(file.parent_path() / "Samples"), 1, false, true, -1, false, false,
                                nullptr),
                      PatchSaveResult::kSaved)
                << ::testing::PrintToString(messages);
        }
        return e2e::loadInstrument(file, kRate, kBlock);
    }

    zt::InstrumentRecipe recipe;

private:
    bool savedBackground_ = false;
    int32_t savedTempo_ = 120000;
    bool savedExternalSync_ = false;
};

// The slot the add menu's LFO landed in.
int32_t lfoSlot(BGroup& group)
{
    for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
        if (const BParInternalMod* block = group.internalModulators.slot(m);
            block && block->type == BParInternalMod::kLFO)
            return m;
    return -1;
}

TEST_F(ModulationSoundTest, AnLfoOnPitchVibratesAtTheRateAndDepthItsKnobsShow)
{
    struct Case {
        const char* frequency;
        const char* intensity;
        double hz;
    } cases[] = {{"5", "100", 5.0}, {"2.5", "50", 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        std::string shownRate, shownDepth;
        auto player = buildEditSaveAndLoad(std::string("vibrato-") + c.frequency, [&](BEngine& engine, BGroup& group) {
            ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
            const int32_t slot = lfoSlot(group);
            ASSERT_GE(slot, 0);
            type(engine, kTagLfoFrequency, slot, 0, c.frequency);
            type(engine, kTagIntensity, slot, 0, c.intensity);
            shownRate = shown(engine, kTagLfoFrequency, slot, 0);
            shownDepth = shown(engine, kTagIntensity, slot, 0);
        });
        ASSERT_NE(player, nullptr);
        const std::vector<Cycle> track = semitones(playNote(*player, 2.0, 0.1), 0.3, 1.9);
        ASSERT_GT(track.size(), 1000u);
        EXPECT_NEAR(std::stod(shownRate), c.hz, 1e-6) << shownRate;
        EXPECT_NEAR(trackRate(track), c.hz, 0.02 * c.hz) << "shown " << shownRate;
        // The row shows its depth in semitones: the pitch swings that far
        // above and below the note.
        EXPECT_NEAR(peakToPeak(track), 2.0 * std::stod(shownDepth), 0.1) << "shown " << shownDepth;
    }
}

// The AHDSR envelope slot the recipe's amplitude envelope sits in.
int32_t envelopeSlot(BGroup& group)
{
    for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
        if (const BParInternalMod* block = group.internalModulators.slot(m);
            block && block->type == BParInternalMod::kEnvelope)
            return m;
    return -1;
}

// A tempo-synced LFO at one quarter note per cycle runs at the tempo's
// beat rate, and follows the tempo when it moves.
TEST_F(ModulationSoundTest, ATempoSyncedLfoAtAQuarterNoteFollowsTheTempo)
{
    std::string shownRate;
    auto player = buildEditSaveAndLoad("synced", [&](BEngine& engine, BGroup& group) {
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
        const int32_t slot = lfoSlot(group);
        ASSERT_GE(slot, 0);
        // The unit menu's "quarter", then one of it typed.
        const int32_t quarter = 9;
        SetEngineParameter(engine, 0, 509, 1, &quarter, slot, 0, 0, true, false, true);
        type(engine, kTagLfoFrequency, slot, 0, "1");
        type(engine, kTagIntensity, slot, 0, "10");
        shownRate = shown(engine, kTagLfoFrequency, slot, 0);
    });
    ASSERT_NE(player, nullptr);
    const double at120 = trackRate(semitones(playNote(*player, 2.5, 0.1), 0.3, 2.4));
    // The tempo set to 90 beats a minute in the program's header; the next
    // block sees it and the program's worker re-synchronises what follows
    // the tempo.
    player->instrument().setMasterTempo(90.0f);
    ASSERT_NE(player->instrument().activeClock, nullptr);
    player->instrument().activeClock->setTempo(90.0f);
    playNote(*player, 0.05, 0.0);
    EXPECT_TRUE(player->instrument().runPendingTempoResync());
    const double at90 = trackRate(semitones(playNote(*player, 3.0, 0.1), 0.3, 2.9));
    EXPECT_EQ(std::stoi(shownRate), 1) << "one note of the unit";
    EXPECT_NEAR(at120, 2.0, 0.05) << "a quarter note at 120 beats a minute";
    EXPECT_NEAR(at90, 1.5, 0.05) << "a quarter note at 90 beats a minute";
}

// With the tempo taken from an external clock (the master panel's sync
// switch), a tempo-synced LFO follows that clock's tempo, not the multi's own
// tempo, which the clock no longer sets.
TEST_F(ModulationSoundTest, ATempoSyncedLfoFollowsAnExternalClocksTempo)
{
    auto player = buildEditSaveAndLoad("external", [&](BEngine& engine, BGroup& group) {
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
        const int32_t slot = lfoSlot(group);
        ASSERT_GE(slot, 0);
        const int32_t quarter = 9;
        SetEngineParameter(engine, 0, 509, 1, &quarter, slot, 0, 0, true, false, true);
        type(engine, kTagLfoFrequency, slot, 0, "1");
        type(engine, kTagIntensity, slot, 0, "10");
    });
    ASSERT_NE(player, nullptr);
    BInstrument& instrument = player->instrument();
    ASSERT_NE(instrument.activeClock, nullptr);
    gPreferences.syncToExtTempo = true;
    // The clock leads at 90 beats a minute; the multi keeps its 120.
    instrument.activeClock->setTempo(90.0f);
    playNote(*player, 0.05, 0.0);
    instrument.runPendingTempoResync();
    const double rate = trackRate(semitones(playNote(*player, 3.0, 0.1), 0.3, 2.9));
    EXPECT_NEAR(instrument.tempo(), 90.0f, 1e-3f) << "the tempo the engine plays at";
    EXPECT_NEAR(rate, 1.5, 0.05) << "a quarter note at the clock's 90 beats a minute";
}

// An amplitude envelope's attack typed as 100 ms reaches the full level
// 100 ms into the note; a release typed as 500 ms ends the note 500 ms
// after the key is let go.
TEST_F(ModulationSoundTest, AnEnvelopesTypedAttackAndReleaseLastWhatTheyShow)
{
    std::string shownAttack, shownRelease;
    auto player = buildEditSaveAndLoad("envelope", [&](BEngine& engine, BGroup& group) {
        const int32_t slot = envelopeSlot(group);
        ASSERT_GE(slot, 0);
        type(engine, kTagAttack, slot, 0, "100");
        type(engine, kTagRelease, slot, 0, "500");
        shownAttack = shown(engine, kTagAttack, slot, 0);
        shownRelease = shown(engine, kTagRelease, slot, 0);
    });
    ASSERT_NE(player, nullptr);
    const std::vector<double> level = envelopeOf(playNote(*player, 1.0, 1.0));
    const double full = level[800];
    ASSERT_GT(full, 0.1);
    const double reached = msToReach(level, full, 0.98);
    double ended = -1.0;
    for (size_t i = 1000; i < level.size(); ++i)
        if (level[i] < 0.001 * full) {
            ended = double(i) - 1000.0;
            break;
        }
    EXPECT_NEAR(std::stod(shownAttack), 100.0, 1e-6);
    EXPECT_NEAR(std::stod(shownRelease), 500.0, 1e-6);
    EXPECT_NEAR(reached, 100.0, 10.0) << shownAttack;
    EXPECT_NEAR(ended, 500.0, 50.0) << shownRelease;
}

// A note lets go at its note-off's frame, not at the start of the block the
// note-off falls in: a quick note ending in the block it began in sounds to
// its note-off and through its 10 ms release, and so does one ending in the
// next block.
TEST_F(ModulationSoundTest, ANoteReleasesAtItsNoteOffFrameWithinTheBlock)
{
    auto player = buildEditSaveAndLoad("quick-notes", [](BEngine&, BGroup&) {});
    ASSERT_NE(player, nullptr);
    const size_t releaseFrames = kRate / 100;
    for (const uint32_t off : {400u, 1000u}) {
        SCOPED_TRACE(off);
        player->queueMidi(100, 0x90, uint8_t(kKey), 127);
        player->queueMidi(off, 0x80, uint8_t(kKey), 0);
        std::vector<float> out;
        for (int b = 0; b < 6; ++b) {
            player->process(kBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kBlock);
        }
        auto peak = [&](size_t from, size_t to) {
            double p = 0.0;
            for (size_t i = from; i < to && i < out.size(); ++i)
                p = std::max(p, double(std::fabs(out[i])));
            return p;
        };
        const double full = peak(0, off);
        ASSERT_GT(full, 0.05);
        EXPECT_GT(peak(off - 48, off), 0.9 * full) << "full up to the note-off";
        EXPECT_GT(peak(off + releaseFrames / 4, off + releaseFrames / 2), 0.2 * full) << "then the release";
        EXPECT_LT(peak(off + releaseFrames + 48, out.size()), 0.01 * full) << "and silence";
        for (int b = 0; b < 10; ++b)
            player->process(kBlock);
    }
}

// A flexible envelope added on volume rises to its first point's level at
// the first point's time and falls to the second's at its time, as the
// editor shows them.
TEST_F(ModulationSoundTest, AFlexibleEnvelopeReachesItsPointsLevelsAtTheirTimes)
{
    float shownTime = 0.0f, shownLevel = 0.0f, secondTime = 0.0f, secondLevel = 0.0f;
    auto player = buildEditSaveAndLoad("flexible", [&](BEngine& engine, BGroup& group) {
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kEnvelope, BParEnv::kFlexible, kVolume, -1), 0);
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (const BParInternalMod* block = group.internalModulators.slot(m);
                block && block->type == BParInternalMod::kEnvelope && block->envelope.type == BParEnv::kFlexible) {
                shownTime = block->envelope.flexible.times[0];
                shownLevel = block->envelope.flexible.levels[0];
                secondTime = shownTime + block->envelope.flexible.times[1];
                secondLevel = block->envelope.flexible.levels[1];
            }
    });
    ASSERT_NE(player, nullptr);
    const std::vector<double> level = envelopeOf(playNote(*player, 1.5, 0.1));
    size_t peak = 0;
    for (size_t i = 0; i < 1000; ++i)
        if (level[i] > level[peak])
            peak = i;
    auto plain = buildEditSaveAndLoad("plain", [&](BEngine&, BGroup&) {});
    const std::vector<double> plainLevel = envelopeOf(playNote(*plain, 1.5, 0.1));
    const double full = plainLevel[800];
    ASSERT_GT(full, 0.05);
    EXPECT_NEAR(double(peak), double(shownTime), 10.0);
    EXPECT_NEAR(level[peak] / full, double(shownLevel), 0.02);
    // The second point, where the held note's loop turns back.
    EXPECT_NEAR(level[size_t(secondTime) - 2] / full, double(secondLevel), 0.03);
}

// A flexible envelope's first point dragged earlier in its editor, with the
// instrument open and not saved, plays at once at the new time: the next
// note peaks there, not at the old time.
TEST_F(ModulationSoundTest, AFlexibleEnvelopesEditedPointPlaysAtItsNewTimeBeforeASave)
{
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kEnvelope, BParEnv::kFlexible, kVolume, -1), 0);
    int32_t slot = -1;
    for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
        if (const BParInternalMod* block = program->group(0)->internalModulators.slot(m);
            block && block->type == BParInternalMod::kEnvelope && block->envelope.type == BParEnv::kFlexible)
            slot = m;
    ASSERT_GE(slot, 0);
    const auto peakMs = [&] {
        const std::vector<double> level = envelopeOf(playNote(player, 0.8, 0.1));
        size_t peak = 0;
        for (size_t i = 0; i < 700; ++i)
            if (level[i] > level[peak])
                peak = i;
        return double(peak);
    };
    BParEnv_Ostrel& flex = program->group(0)->internalModulators.slot(slot)->envelope.flexible;
    const float before = flex.times[0];
    EXPECT_NEAR(peakMs(), double(before), 10.0);
    // What the panel does with a dragged point: the slot takes the editor's
    // times, and the apply tag tells the engine.
    flex.times[0] = 100.0f;
    flex.times[1] += before - 100.0f;
    const int32_t apply = 0;
    SetEngineParameter(engine, 0, 522, 2, &apply, slot, 0, -1, false, false, true);
    EXPECT_NEAR(peakMs(), 100.0, 10.0) << "the edit plays without a save";
}

// An attack set to a quarter note on the knob's unit menu lasts a quarter
// note at the tempo: 500 ms at 120 beats a minute.
TEST_F(ModulationSoundTest, AnAttackOfAQuarterNoteLastsAQuarterNoteAtTheTempo)
{
    std::string shownAttack;
    auto player = buildEditSaveAndLoad("synced-attack", [&](BEngine& engine, BGroup& group) {
        const int32_t slot = envelopeSlot(group);
        ASSERT_GE(slot, 0);
        const int32_t quarter = 9;
        SetEngineParameter(engine, 0, 514, 1, &quarter, slot, 0, 0, true, false, true);
        type(engine, kTagAttack, slot, 0, "1");
        shownAttack = shown(engine, kTagAttack, slot, 0);
    });
    ASSERT_NE(player, nullptr);
    const std::vector<double> level = envelopeOf(playNote(*player, 1.5, 0.1));
    const double full = level[1200];
    ASSERT_GT(full, 0.05);
    EXPECT_NEAR(msToReach(level, full, 0.98), 500.0, 25.0) << shownAttack;
}

// With "AHD Only" the amplitude envelope ignores the key: a held note
// ends after attack, hold and decay, and a note let go early plays its
// decay out.
TEST_F(ModulationSoundTest, AnAhdOnlyEnvelopeEndsAfterItsDecayWhateverTheKeyDoes)
{
    auto player = buildEditSaveAndLoad("ahd", [&](BEngine& engine, BGroup& group) {
        const int32_t slot = envelopeSlot(group);
        ASSERT_GE(slot, 0);
        type(engine, 318, slot, 0, "100");
        type(engine, 319, slot, 0, "200");
        const uint8_t on = 1;
        SetEngineParameter(engine, 0, 521, 1, &on, slot, 0, 0, true, false, true);
    });
    ASSERT_NE(player, nullptr);
    const std::vector<double> held = envelopeOf(playNote(*player, 1.0, 0.1));
    const std::vector<double> short_ = envelopeOf(playNote(*player, 0.05, 1.05));
    const double full = held[50];
    ASSERT_GT(full, 0.05);
    EXPECT_GT(held[90], 0.98 * full) << "the hold";
    EXPECT_LT(held[320], 0.01 * full) << "over after the 200 ms decay, the key still down";
    EXPECT_GT(short_[90], 0.98 * full) << "the key let go at 50 ms changes nothing";
    EXPECT_GT(short_[200], 0.05 * full) << "the decay plays out";
    EXPECT_LT(short_[320], 0.01 * full);
}

// An LFO's Phase knob, in degrees, sets where each note's vibrato starts:
// 0 on the note rising, 90 at the top, 180 falling, 270 at the bottom.
TEST_F(ModulationSoundTest, AnLfosPhaseSetsWhereTheVibratoStarts)
{
    struct Case {
        const char* phase;
        double first, second; // semitones at the first cycle and 25 cycles on
    } cases[] = {{"0", 0.0, 0.38}, {"90", 1.2, 1.15}, {"180", 0.0, -0.38}, {"270", -1.2, -1.15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        std::string shownPhase;
        auto player = buildEditSaveAndLoad(std::string("phase-") + c.phase, [&](BEngine& engine, BGroup& group) {
            ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
            const int32_t slot = lfoSlot(group);
            ASSERT_GE(slot, 0);
            type(engine, kTagLfoFrequency, slot, 0, "2");
            type(engine, kTagIntensity, slot, 0, "10");
            type(engine, 333, slot, 0, c.phase);
            shownPhase = shown(engine, 333, slot, 0);
        });
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(std::stoi(shownPhase), std::stoi(c.phase));
        const std::vector<Cycle> track = semitones(playNote(*player, 0.6, 0.05), 0.0, 0.55);
        ASSERT_GT(track.size(), 26u);
        EXPECT_NEAR(track[0].hz, c.first, 0.05);
        EXPECT_NEAR(track[25].hz, c.second, 0.05);
    }
}

// An LFO's fade-in typed as 500 ms grows the vibrato from nothing to its
// full depth over the first 500 ms of the note.
TEST_F(ModulationSoundTest, AnLfosFadeInGrowsTheVibratoOverTheTimeTyped)
{
    std::string shownFade;
    auto player = buildEditSaveAndLoad("fade", [&](BEngine& engine, BGroup& group) {
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
        const int32_t slot = lfoSlot(group);
        ASSERT_GE(slot, 0);
        type(engine, kTagLfoFrequency, slot, 0, "10");
        type(engine, kTagIntensity, slot, 0, "10");
        type(engine, 332, slot, 0, "500");
        shownFade = shown(engine, 332, slot, 0);
    });
    ASSERT_NE(player, nullptr);
    EXPECT_NEAR(std::stod(shownFade), 500.0, 1e-6);
    const std::vector<Cycle> track = semitones(playNote(*player, 1.0, 0.05), 0.0, 0.95);
    // The vibrato's swing over each tenth of a second.
    const auto swing = [&](double from) {
        std::vector<Cycle> part;
        for (const Cycle& c : track)
            if (c.at >= from && c.at < from + 0.1)
                part.push_back(c);
        return peakToPeak(part);
    };
    const double full = swing(0.7);
    ASSERT_GT(full, 2.0);
    EXPECT_LT(swing(0.0), 0.1 * full) << "the note starts nearly still";
    EXPECT_LT(swing(0.3), 0.7 * full) << "still growing";
    EXPECT_NEAR(swing(0.5), full, 0.02 * full) << "full from 500 ms on";
}

// A step modulator on pitch at a Freq of 8 Hz plays eight steps a second,
// each step's value times the row's 12 semitones.
TEST_F(ModulationSoundTest, AStepModulatorPlaysItsStepsAtTheRateItsKnobShows)
{
    std::vector<float> values;
    auto player = buildEditSaveAndLoad("steps", [&](BEngine& engine, BGroup& group) {
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kStepModulator, 0, kPitch, -1), 0);
        int32_t slot = -1;
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (const BParInternalMod* block = group.internalModulators.slot(m);
                block && block->type == BParInternalMod::kStepModulator)
                slot = m;
        ASSERT_GE(slot, 0);
        type(engine, kTagLfoFrequency, slot, 0, "8");
        type(engine, kTagIntensity, slot, 0, "100");
        const BParArp& steps = group.internalModulators.slot(slot)->stepModulator;
        values.assign(steps.steps, steps.steps + 8);
    });
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(values.size(), 8u);
    const std::vector<Cycle> track = semitones(playNote(*player, 1.0, 0.05), 0.0, 0.95);
    for (size_t step = 0; step < 8; ++step) {
        // The cycle nearest the middle of the step.
        const double middle = (double(step) + 0.5) / 8.0;
        const Cycle* nearest = nullptr;
        for (const Cycle& c : track)
            if (!nearest || std::fabs(c.at - middle) < std::fabs(nearest->at - middle))
                nearest = &c;
        ASSERT_NE(nearest, nullptr);
        EXPECT_NEAR(nearest->hz, 12.0 * values[step], 0.05) << "step " << step;
    }
}

// A step modulator with Retrigger on starts every note on its first step;
// with Retrigger off the notes play on through one sequence: a note that
// follows one held for 1.3 steps starts on the second step.
TEST_F(ModulationSoundTest, AStepModulatorWithoutRetriggerRunsOnAcrossNotes)
{
    for (const uint8_t retrigger : {1, 0}) {
        SCOPED_TRACE(int(retrigger));
        std::vector<float> values;
        auto player = buildEditSaveAndLoad("steps-retrigger-" + std::to_string(retrigger),
                                           [&](BEngine& engine, BGroup& group) {
            ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kStepModulator, 0, kPitch, -1), 0);
            int32_t slot = -1;
            for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
                if (const BParInternalMod* block = group.internalModulators.slot(m);
                    block && block->type == BParInternalMod::kStepModulator)
                    slot = m;
            ASSERT_GE(slot, 0);
            type(engine, kTagLfoFrequency, slot, 0, "4");
            type(engine, kTagIntensity, slot, 0, "100");
            // As the Retrigger switch writes it.
            SetEngineParameter(engine, 0, 510, 1, &retrigger, slot, 0, 0, true, false, true);
            const BParArp& steps = group.internalModulators.slot(slot)->stepModulator;
            values.assign(steps.steps, steps.steps + 2);
        });
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(values.size(), 2u);
        ASSERT_NE(values[0], values[1]);
        // 0.325 s at 4 steps a second, then the key up and a rest.
        playNote(*player, 0.325, 0.1);
        const std::vector<Cycle> second = semitones(playNote(*player, 0.1, 0.0), 0.0, 0.1);
        ASSERT_FALSE(second.empty());
        EXPECT_NEAR(second.front().hz, 12.0 * values[retrigger ? 0 : 1], 0.05);
    }
}

// An inverted row moves its destination the other way; a removed LFO
// leaves the pitch still.
TEST_F(ModulationSoundTest, AnInvertedRowMovesThePitchTheOtherWayAndARemovedLfoStops)
{
    std::vector<std::vector<Cycle>> tracks;
    for (const char* invert : {"0", "1", "removed"}) {
        auto player = buildEditSaveAndLoad(std::string("invert-") + invert, [&](BEngine& engine, BGroup& group) {
            ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
            const int32_t slot = lfoSlot(group);
            ASSERT_GE(slot, 0);
            type(engine, kTagLfoFrequency, slot, 0, "4");
            type(engine, kTagIntensity, slot, 0, "10");
            if (std::string(invert) == "removed") {
                ASSERT_EQ(engine.removeModulatorTarget(0, 0, slot, -1, false), 0);
            } else {
                // As the switch writes it: a bool in the value's first byte.
                const uint8_t on = std::string(invert) == "1" ? 1 : 0;
                SetEngineParameter(engine, 0, kTagInvert, 1, &on, slot, 0, 0, true, false, true);
            }
        });
        ASSERT_NE(player, nullptr);
        tracks.push_back(semitones(playNote(*player, 1.0, 0.05), 0.1, 0.95));
    }
    ASSERT_EQ(tracks.size(), 3u);
    size_t same = 0, opposite = 0;
    const size_t n = std::min(tracks[0].size(), tracks[1].size());
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(tracks[0][i].hz) < 0.2)
            continue;
        (tracks[0][i].hz * tracks[1][i].hz > 0.0 ? same : opposite)++;
    }
    EXPECT_GT(peakToPeak(tracks[0]), 1.0);
    EXPECT_NEAR(peakToPeak(tracks[1]), peakToPeak(tracks[0]), 0.1);
    EXPECT_GT(opposite, 20 * same) << "the inverted row moves the pitch the other way";
    EXPECT_LT(peakToPeak(tracks[2]), 0.01) << "a removed LFO modulates nothing";
}

// A controller row on volume with a smoothing typed as 100 ms glides to a
// new controller value in that time instead of jumping.
TEST_F(ModulationSoundTest, AControllerRowsSmoothingGlidesOverTheTimeTyped)
{
    std::vector<std::vector<double>> levels;
    for (int32_t smoothing : {0, 100}) {
        auto player = buildEditSaveAndLoad("smoothing-" + std::to_string(smoothing), [&](BEngine& engine, BGroup&) {
            ASSERT_EQ(engine.addExternalSource(0, 0, 4, 1, kVolume, -1, true), 0);
            // The row's smoothing edit, as whole milliseconds.
            SetEngineParameter(engine, 0, 538, 2, &smoothing, 16, 0, 0, true, false, true);
        });
        ASSERT_NE(player, nullptr);
        player->queueMidi(0, 0xB0, 1, 0);
        std::vector<float> out;
        player->queueMidi(0, 0x90, uint8_t(kKey), 127);
        for (int b = 0; b < 40; ++b) {
            if (b == 20)
                player->queueMidi(0, 0xB0, 1, 127);
            player->process(kBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kBlock);
        }
        levels.push_back(envelopeOf(out));
    }
    const double jumpAt = 20.0 * kBlock * 1000.0 / kRate;
    const double full = levels[0].back();
    ASSERT_GT(full, 0.05);
    const size_t at = size_t(jumpAt);
    EXPECT_LT(levels[0][at - 10], 0.01 * full) << "the controller at 0 holds the volume down";
    EXPECT_GT(levels[0][at + 4], 0.95 * full) << "without smoothing the volume jumps";
    EXPECT_LT(levels[1][at + 20], 0.8 * full) << "with smoothing it glides";
    EXPECT_GT(levels[1][at + 100], 0.98 * full) << "and arrives in the time typed";
}

// A release-velocity row on pitch leaves the held note alone and, once the
// key is let go, bends its release by the note-off's velocity: 64 of 127
// is half the row's 12 semitones, 127 all of them.
TEST_F(ModulationSoundTest, AReleaseVelocityRowBendsTheReleaseByTheNoteOffsVelocity)
{
    // A release long enough to measure the pitch in.
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 1000.0f};
    auto player = buildEditSaveAndLoad("release-velocity", [&](BEngine& engine, BGroup&) {
        ASSERT_EQ(engine.addExternalSource(0, 0, 8, 0, kPitch, -1, true), 0);
        type(engine, kTagIntensity, 16, 0, "100");
    });
    ASSERT_NE(player, nullptr);
    for (const int32_t velocity : {64, 127}) {
        SCOPED_TRACE(velocity);
        std::vector<float> out;
        player->queueMidi(0, 0x90, uint8_t(kKey), 100);
        for (int b = 0; b < 20; ++b) {
            if (b == 10)
                player->queueMidi(0, 0x80, uint8_t(kKey), uint8_t(velocity));
            player->process(kBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kBlock);
        }
        const double part = 10.0 * kBlock / kRate;
        const std::vector<Cycle> held = semitones(out, 0.01, part - 0.01);
        const std::vector<Cycle> released = semitones(out, part + 0.01, 2.0 * part);
        ASSERT_FALSE(held.empty());
        ASSERT_FALSE(released.empty());
        EXPECT_NEAR(held[held.size() / 2].hz, 0.0, 0.01) << "held, the note keeps its pitch";
        EXPECT_NEAR(released[released.size() / 2].hz, 12.0 * velocity / 127.0, 0.05) << "released";
        // The tail dies away before the next note.
        for (int b = 0; b < 120; ++b)
            player->process(kBlock);
    }
}

// A pitch-bend row on pitch bends the note by the semitones its intensity
// shows, up and down.
TEST_F(ModulationSoundTest, APitchBendRowBendsByTheSemitonesItShows)
{
    std::string shownDepth;
    auto player = buildEditSaveAndLoad("bend", [&](BEngine& engine, BGroup&) {
        ASSERT_EQ(engine.addExternalSource(0, 0, 1, 0, kPitch, -1, true), 0);
        // A sixth of the row's range: the two semitones a bend wheel
        // usually spans.
        type(engine, kTagIntensity, 16, 0, "16.6667");
        shownDepth = shown(engine, kTagIntensity, 16, 0);
    });
    ASSERT_NE(player, nullptr);
    std::vector<float> out;
    player->queueMidi(0, 0x90, uint8_t(kKey), 127);
    const uint8_t bends[][2] = {{0x00, 0x40}, {0x7F, 0x7F}, {0x00, 0x00}};
    for (const auto& bend : bends) {
        player->queueMidi(0, 0xE0, bend[0], bend[1]);
        for (int b = 0; b < 20; ++b) {
            player->process(kBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kBlock);
        }
    }
    const double part = 20.0 * kBlock / kRate;
    double middle[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::vector<Cycle> track = semitones(out, part * i + 0.1, part * (i + 1) - 0.01);
        ASSERT_FALSE(track.empty());
        middle[i] = track[track.size() / 2].hz;
    }
    const double depth = std::stod(shownDepth);
    EXPECT_NEAR(depth, 2.0, 0.01) << shownDepth;
    EXPECT_NEAR(middle[0], 0.0, 0.01) << "the wheel at rest";
    EXPECT_NEAR(middle[1], depth, 0.02) << "the wheel fully up";
    EXPECT_NEAR(middle[2], -depth, 0.02) << "the wheel fully down";
}

// A glide on pitch takes the next note from the previous note's pitch to
// its own: in "time" mode over the time typed, in "speed" mode over the time
// typed for each semitone.
TEST_F(ModulationSoundTest, AGlideTakesTheTimeItsKnobShows)
{
    struct Case {
        int32_t mode;
        const char* time;
        double ms;
    } cases[] = {{1, "250", 250.0}, {0, "20", 240.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto player = buildEditSaveAndLoad("glide-" + std::to_string(c.mode), [&](BEngine& engine, BGroup& group) {
            ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kGlide, 0, kPitch, -1), 0);
            int32_t slot = -1;
            for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
                if (const BParInternalMod* block = group.internalModulators.slot(m);
                    block && block->type == BParInternalMod::kGlide)
                    slot = m;
            ASSERT_GE(slot, 0);
            SetEngineParameter(engine, 0, 527, 1, &c.mode, slot, 0, 0, true, false, true);
            type(engine, 329, slot, 0, c.time);
            // The row's whole range, 12 semitones: the glide then starts
            // from the previous note's pitch.
            type(engine, kTagIntensity, slot, 0, "100");
        });
        ASSERT_NE(player, nullptr);
        std::vector<float> out;
        player->queueMidi(0, 0x90, uint8_t(kKey - 12), 127);
        for (int b = 0; b < 20; ++b)
            player->process(kBlock);
        player->queueMidi(0, 0x80, uint8_t(kKey - 12), 0);
        player->queueMidi(0, 0x90, uint8_t(kKey), 127);
        for (int b = 0; b < 60; ++b) {
            player->process(kBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kBlock);
        }
        const std::vector<Cycle> track = semitones(out, 0.02, 0.6);
        ASSERT_GT(track.size(), 100u);
        // The glide runs in a straight line from -12 semitones to the note.
        EXPECT_NEAR(track.front().hz, -12.0 * (1.0 - (track.front().at * 1000.0) / c.ms), 0.2);
        double arrived = -1.0;
        for (const Cycle& cycle : track)
            if (arrived < 0.0 && std::fabs(cycle.hz) < 0.05)
                arrived = cycle.at * 1000.0;
        EXPECT_NEAR(arrived, c.ms, 10.0);
    }
}

// While a note of the instrument open in the editor plays, the knob of a
// modulated parameter shows where the modulation has taken it: an LFO on
// another LFO's rate moves the rate knob's modulation mark back and forth,
// and with the key let go the mark goes.
TEST_F(ModulationSoundTest, TheRateKnobOfAModulatedLfoShowsItsLiveValueWhileANotePlays)
{
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
    const int32_t vibrato = lfoSlot(*program->group(0));
    ASSERT_GE(vibrato, 0);
    constexpr int32_t kLfoRate = 19;
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kLfoRate, vibrato), 0);
    engine.rack().setCurrentInstrument(0);
    engine.rack().editorAddress.store(0);

    EXPECT_LT(engine.modulationDisplayPosition(vibrato, kTagLfoFrequency), 0.0f) << "nothing plays";
    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    std::vector<float> marks;
    for (int32_t block = 0; block < 100; ++block) {
        player.process(kBlock);
        const float mark = engine.modulationDisplayPosition(vibrato, kTagLfoFrequency);
        if (mark >= 0.0f)
            marks.push_back(mark);
    }
    ASSERT_GT(marks.size(), 50u) << "the knob shows the live rate while the note plays";
    const auto [low, high] = std::minmax_element(marks.begin(), marks.end());
    EXPECT_GT(*high - *low, 0.01f) << "the mark follows the modulating LFO";

    player.queueMidi(0, 0x80, uint8_t(kKey), 0);
    for (int32_t block = 0; block < 20; ++block)
        player.process(kBlock);
    int32_t shown = 0;
    for (int32_t reading = 0; reading < 10; ++reading)
        shown += engine.modulationDisplayPosition(vibrato, kTagLfoFrequency) >= 0.0f ? 1 : 0;
    EXPECT_LT(shown, 10) << "the mark goes with the note";
}

// A step that an LFO drives shows, while a note of the instrument open in
// the editor plays, where the LFO takes it: its live value swings, a step
// nothing drives shows none, and with the key let go the value goes.
TEST_F(ModulationSoundTest, AStepDrivenByAnLfoShowsItsLiveValueWhileANotePlays)
{
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kStepModulator, 0, kPitch, -1), 0);
    int32_t steps = -1;
    for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
        if (const BParInternalMod* block = program->group(0)->internalModulators.slot(m);
            block && block->type == BParInternalMod::kStepModulator)
            steps = m;
    ASSERT_GE(steps, 0);
    constexpr int32_t kFirstStep = 125;
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kFirstStep, steps), 0);
    const int32_t lfo = lfoSlot(*program->group(0));
    ASSERT_GE(lfo, 0);
    type(engine, kTagLfoFrequency, lfo, 0, "5");
    engine.rack().setCurrentInstrument(0);
    engine.rack().editorAddress.store(0);

    EXPECT_LT(engine.stepModulationDisplayPosition(steps, 0), 0.0f) << "nothing plays";
    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    std::vector<float> marks;
    int32_t undriven = 0;
    for (int32_t block = 0; block < 100; ++block) {
        player.process(kBlock);
        if (const float mark = engine.stepModulationDisplayPosition(steps, 0); mark >= 0.0f)
            marks.push_back(mark);
        undriven += engine.stepModulationDisplayPosition(steps, 1) >= 0.0f ? 1 : 0;
    }
    ASSERT_GT(marks.size(), 50u) << "the driven step shows its live value while the note plays";
    const auto [low, high] = std::minmax_element(marks.begin(), marks.end());
    EXPECT_GT(*high - *low, 0.01f) << "the value follows the LFO";
    EXPECT_EQ(undriven, 0) << "a step nothing drives shows none";

    player.queueMidi(0, 0x80, uint8_t(kKey), 0);
    for (int32_t block = 0; block < 20; ++block)
        player.process(kBlock);
    int32_t shown = 0;
    for (int32_t reading = 0; reading < 10; ++reading)
        shown += engine.stepModulationDisplayPosition(steps, 0) >= 0.0f ? 1 : 0;
    EXPECT_LT(shown, 10) << "the value goes with the note";
}

// The vibrato of a playing note shows on the source's Tune knob on both
// sides of its middle (the group's tune of 0), and a tremolo on the
// amplifier's Volume knob below its level, never past it.
TEST_F(ModulationSoundTest, TheTuneAndVolumeKnobsShowAPlayingNotesVibratoAndTremolo)
{
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kVolume, -1), 0);
    engine.rack().setCurrentInstrument(0);
    engine.rack().editorAddress.store(0);
    constexpr BParTag kTune = 296;
    constexpr BParTag kGroupVolume = 294;
    const float level = GetEngineParameter(engine, 0, kGroupVolume, 2, -1, 0, -1).asFloat();

    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    std::vector<float> tune, volume;
    for (int32_t block = 0; block < 100; ++block) {
        player.process(kBlock);
        if (const float mark = engine.modulationDisplayPosition(-1, kTune); mark >= 0.0f)
            tune.push_back(mark);
        if (const float mark = engine.modulationDisplayPosition(-1, kGroupVolume); mark >= 0.0f)
            volume.push_back(mark);
    }
    ASSERT_GT(tune.size(), 50u);
    ASSERT_GT(volume.size(), 50u);
    const auto [tuneLow, tuneHigh] = std::minmax_element(tune.begin(), tune.end());
    EXPECT_LT(*tuneLow, 0.5f) << "the vibrato's low half";
    EXPECT_GT(*tuneHigh, 0.5f) << "and its high half";
    EXPECT_GT(*tuneLow, 0.4f) << "a semitone of vibrato stays near the middle";
    EXPECT_LT(*tuneHigh, 0.6f);
    const auto [volumeLow, volumeHigh] = std::minmax_element(volume.begin(), volume.end());
    EXPECT_LT(*volumeLow, level - 0.1f) << "the tremolo dips";
    EXPECT_LE(*volumeHigh, level + 1e-4f) << "never above the level";
}

// A controller row's shaping edited while the instrument stays open, as
// its switches and its drawn table write it: switched on with the table
// drawn flat at 0, the controller turned up no longer lets the note sound;
// switched off again, it does, and a smoothing typed in glides its jumps.
// The edits reached the sound only once the instrument was saved and
// opened again.
TEST_F(ModulationSoundTest, AControllerRowsShapingEditedInPlaceShapesTheSoundAtOnce)
{
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    ASSERT_EQ(engine.addExternalSource(0, 0, 4, 1, kVolume, -1, true), 0);
    const BGroup& group = *program->group(0);
    int32_t row = -1;
    for (int32_t s = 0; s < BGroup::kExternalModulators && row < 0; ++s)
        if (const BParExternalMod* block = group.externalModulators.slot(s); block && block->source == 4)
            row = BGroup::kInternalModulators + s;
    ASSERT_GE(row, 0);
    const auto write = [&](BParTag tag, BParValue value, int32_t chain) {
        SetEngineParameter(engine, 0, tag, BParValueRequest::kNormalised, &value, row, 0, chain, false, false, true);
    };
    // The peak of the held note's last 20 blocks of 40.
    const auto level = [&] {
        player.queueMidi(0, 0xB0, 1, 127);
        player.queueMidi(1, 0x90, uint8_t(kKey), 127);
        float peak = 0.0f;
        for (int32_t block = 0; block < 40; ++block) {
            player.process(kBlock);
            for (uint32_t i = 0; block >= 20 && i < kBlock; ++i)
                peak = std::max(peak, std::fabs(player.output(0)[i]));
        }
        player.queueMidi(0, 0x80, uint8_t(kKey), 0);
        for (int32_t block = 0; block < 10; ++block)
            player.process(kBlock);
        return peak;
    };
    const float open = level();
    ASSERT_GT(open, 0.05f) << "the controller turned up lets the note sound";

    write(539, BParValue::ofBool(true), 0);
    write(545, BParValue::ofBool(true), 0);
    for (int32_t i = 0; i < 128; ++i)
        write(541, BParValue::ofFloat(0.0f), i);
    write(544, BParValue::ofInt(0), 0);
    EXPECT_LT(level(), 0.01f * open) << "the flat table holds the volume at 0";

    write(539, BParValue::ofBool(false), 0);
    EXPECT_NEAR(level(), open, 0.01f * open) << "without the shaping the controller acts alone";

    // A smoothing typed into the row glides the controller's jump: 10 to
    // 21 ms after it the note is still well below its level.
    const int32_t smoothing = 100;
    SetEngineParameter(engine, 0, 538, 2, &smoothing, row, 0, 0, true, false, true);
    player.queueMidi(0, 0xB0, 1, 0);
    player.queueMidi(1, 0x90, uint8_t(kKey), 127);
    for (int32_t block = 0; block < 20; ++block)
        player.process(kBlock);
    player.queueMidi(0, 0xB0, 1, 127);
    player.process(kBlock);
    player.process(kBlock);
    float gliding = 0.0f;
    for (uint32_t i = 0; i < kBlock; ++i)
        gliding = std::max(gliding, std::fabs(player.output(0)[i]));
    EXPECT_LT(gliding, 0.8f * open) << "the smoothing glides";
}

// Where a shaped row's source meets its table, as the editor's marker asks
// the engine while a note plays: a controller's value over 127 as the last
// block left it, an LFO's place moving from block to block across its
// curve. 0 before anything played and for a row, group or instrument that
// is not there; the question allocates nothing on the audio thread.
TEST_F(ModulationSoundTest, AShapedRowsInputIsWhereItsSourceMeetsTheTableWhileANotePlays)
{
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    BGroup& group = *program->group(0);
    ASSERT_EQ(engine.addExternalSource(0, 0, 4, 1, kVolume, -1, true), 0);
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, kPitch, -1), 0);
    const int32_t lfo = lfoSlot(group);
    ASSERT_GE(lfo, 0);
    int32_t controller = -1;
    for (int32_t s = 0; s < BGroup::kExternalModulators && controller < 0; ++s)
        if (const BParExternalMod* block = group.externalModulators.slot(s); block && block->source == 4)
            controller = BGroup::kInternalModulators + s;
    ASSERT_GE(controller, 0);
    // The controller shaped by a table, the LFO by the curve that its first
    // Active gives it, as the rows' switches write them.
    const BParValue on = BParValue::ofBool(true);
    const auto turnOn = [&](int32_t row, BParTag tag) {
        SetEngineParameter(engine, 0, tag, BParValueRequest::kNormalised, &on, row, 0, 0, false, false, true);
    };
    turnOn(controller, 539);
    turnOn(controller, 545);
    turnOn(lfo, 539);
    const auto input = [&](int32_t row) { return engine.modulationInputValue(0, 0, row, 0); };
    EXPECT_EQ(input(controller), 0.0f) << "nothing played yet";

    player.queueMidi(0, 0xB0, 1, 32);
    player.queueMidi(1, 0x90, uint8_t(kKey), 127);
    std::vector<float> places;
    for (int32_t block = 0; block < 60; ++block) {
        if (block == 30)
            player.queueMidi(0, 0xB0, 1, 96);
        player.process(kBlock);
        if (block == 29)
            EXPECT_NEAR(input(controller), 32.0f / 127.0f, 1e-5f);
        places.push_back(input(lfo));
    }
    EXPECT_NEAR(input(controller), 96.0f / 127.0f, 1e-5f) << "the controller moved";
    const auto [low, high] = std::minmax_element(places.begin(), places.end());
    EXPECT_GT(*high - *low, 0.2f) << "the LFO moves over the table";
    EXPECT_GE(*low, 0.0f);
    EXPECT_LE(*high, 1.0f);
    {
        // The player's thread is the audio thread: the job runs in the call.
        zt::CountAllocations allocations;
        (void)input(controller);
        EXPECT_EQ(allocations.count(), 0);
    }
    struct Missing {
        int32_t address, group, row, target;
    };
    for (const Missing& m : {Missing{1, 0, controller, 0}, {0, 1, controller, 0}, {0, 0, controller + 1, 0},
                             {0, 0, lfo, 1}, {0, 0, -1, 0}, {0, 0, BGroup::kModulators, 0}, {-1, 0, lfo, 0}})
        EXPECT_EQ(engine.modulationInputValue(m.address, m.group, m.row, m.target), 0.0f)
            << m.address << " " << m.group << " " << m.row << " " << m.target;
}

} // namespace modulation_sound_test
