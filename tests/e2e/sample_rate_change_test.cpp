// A saved instrument with an echo on its insert chain and a tremolo LFO,
// loaded and played at 44,100 Hz, then again after the audio device changed
// the engine's rate to 96,000 Hz: the echo follows the note by as many
// milliseconds as before and the tremolo keeps its period in seconds; a
// group low-pass keeps its cutoff in hertz across the change.
#include "e2e_support.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_saving.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rate_change_test {

namespace fs = std::filesystem;

constexpr uint32_t kFirstRate = 44100;
constexpr uint32_t kSecondRate = 96000;
constexpr uint32_t kBlock = 512;
constexpr int32_t kClickKey = 60;
constexpr int32_t kToneKey = 72;
constexpr float kEchoMs = 100.0f;
constexpr float kTremoloHz = 5.0f;
constexpr int32_t kVolumeDestination = 2;

// A mono 16-bit WAV at `rate` Hz of `frames` frames: silence with one short
// pulse at 0.9 of full scale 5 ms in (after a voice's start ramp).
fs::path clickFile(const fs::path& file, int32_t frames, uint32_t rate)
{
    const auto put = [](std::ofstream& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(char((value >> (8 * i)) & 0xFF));
    };
    std::ofstream out(file, std::ios::binary);
    const uint32_t data = uint32_t(frames) * 2;
    out.write("RIFF", 4);
    put(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, 1, 2); // mono
    put(out, rate, 4);
    put(out, rate * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, data, 4);
    const int32_t pulse = int32_t(rate / 200);
    for (int32_t i = 0; i < frames; ++i)
        put(out, i >= pulse && i < pulse + 8 ? uint32_t(int16_t(0.9 * 32767.0)) & 0xFFFF : 0, 2);
    return file;
}

// The left channel of `seconds` of one note on `key`, held throughout,
// played through `player` at `rate` Hz.
std::vector<float> playNote(zt::OfflineInstrument& player, int32_t key, double seconds, uint32_t rate)
{
    std::vector<float> out;
    const size_t frames = size_t(seconds * rate);
    player.queueMidi(0, 0x90, uint8_t(key), 127);
    while (out.size() < frames) {
        player.process(kBlock);
        out.insert(out.end(), player.output(0), player.output(0) + kBlock);
    }
    player.queueMidi(0, 0x80, uint8_t(key), 0);
    // The note's release and the echo die away before the next note.
    for (uint32_t n = 0; n < rate; n += kBlock)
        player.process(kBlock);
    out.resize(frames);
    return out;
}

size_t loudestIn(const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return best;
}

// Milliseconds from the click to its first echo: the loudest frame of the
// first 20 ms, then the loudest one from 5 ms after it on.
double echoMs(const std::vector<float>& x, uint32_t rate)
{
    const size_t click = loudestIn(x, 0, size_t(0.02 * rate));
    const size_t echo = loudestIn(x, click + size_t(0.005 * rate), x.size());
    return double(echo - click) * 1000.0 / double(rate);
}

// Seconds of one period of the tone's level: the level in 1 ms steps (the
// RMS of 5 ms around each), less its mean, and the lag between 50 ms and
// 0.5 s at which it is most like itself.
double tremoloSeconds(const std::vector<float>& x, uint32_t rate)
{
    const size_t step = rate / 1000;
    const size_t window = 5 * step;
    std::vector<double> level;
    // From 0.1 s on: past the note's start.
    for (size_t at = size_t(0.1 * rate); at + window <= x.size(); at += step)
        level.push_back(std::sqrt(e2e::energy(x, at, at + window) / double(window)));
    double mean = 0.0;
    for (double v : level)
        mean += v;
    mean /= double(level.size());
    for (double& v : level)
        v -= mean;
    size_t bestLag = 0;
    double best = -1e300;
    for (size_t lag = 50; lag <= 500 && lag < level.size(); ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i + lag < level.size(); ++i)
            sum += level[i] * level[i + lag];
        sum /= double(level.size() - lag);
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return double(bestLag) * 0.001;
}

class SampleRateChangeTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The loaded samples are there before the first note.
        savedBackground_ = gPreferences.loadSamplesInBackground;
        gPreferences.loadSamplesInBackground = false;
    }
    void TearDown() override
    {
        gPreferences.loadSamplesInBackground = savedBackground_;
        ProgramTest::TearDown();
    }

private:
    bool savedBackground_ = false;
};

TEST_F(SampleRateChangeTest, TheEchoTimeAndTheTremoloPeriodStayInSecondsWhenTheRateChanges)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Echo and tremolo";
    // Notes end 10 ms after their key is let go.
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 10.0f};
    recipe.zones.push_back({clickFile(source / "click.wav", int32_t(kFirstRate), kFirstRate), kClickKey, 0,
                            kToneKey - 1, 1, 127});
    const fs::path tone = e2e::soxTone(source / "tone.wav", 1000.0, int32_t(3 * kFirstRate), int(kFirstRate));
    recipe.zones.push_back({tone, kToneKey, kToneKey, 127, 1, 127});
    const fs::path file = dir / "saved" / "Echo.zqi";
    {
        zt::OfflineInstrument maker(kFirstRate, kBlock);
        std::string error;
        BProgram* program = zt::buildInstrument(maker.instrument(), recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        // A sine LFO at 5 Hz on the group's volume, half its depth.
        BGroup& group = *program->group(0);
        BParInternalMod* lfo = group.internalModulators.resetSlot(1);
        ASSERT_NE(lfo, nullptr);
        lfo->type = BParInternalMod::kLFO;
        lfo->lfo.frequency = kTremoloHz;
        lfo->targetCount = 1;
        lfo->targets[0].destination = kVolumeDestination;
        lfo->targets[0].intensity = 0.5f;
        group.syncModulatorObjects(true, true, false, false);
        // Echoes 100 ms apart, each about half the one before, on the
        // instrument's own insert chain.
        BParFX* delay = program->insertBus.effectBlocks.resetSlot(0);
        ASSERT_NE(delay, nullptr);
        delay->type = BParFX::kDelay;
        delay->delay.time = kEchoMs;
        delay->delay.feedback = 0.5f;
        delay->delay.damping = 0.0f;
        delay->delay.panning = 0.0f;
        program->syncInsertEffectObjects(true, false, true, -1, false);
        fs::create_directories(file.parent_path());
        const BPath samples = e2e::enginePath(file.parent_path() / "Samples");
        ASSERT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file), samples, 1, false, true, -1,
                            false, false, nullptr),
                  PatchSaveResult::kSaved)
            << ::testing::PrintToString(messages);
    }

    const auto player = e2e::loadInstrument(file, kFirstRate, kBlock);
    const double echoBefore = echoMs(playNote(*player, kClickKey, 0.5, kFirstRate), kFirstRate);
    const double periodBefore = tremoloSeconds(playNote(*player, kToneKey, 2.0, kFirstRate), kFirstRate);
    EXPECT_NEAR(echoBefore, kEchoMs, 1.0) << "the echo as set";
    EXPECT_GT(periodBefore, 0.06) << "a tremolo to measure";

    // As the audio setup does after the device's rate changed.
    player->instrument().setSampleRate(kSecondRate);
    const double echoAfter = echoMs(playNote(*player, kClickKey, 0.5, kSecondRate), kSecondRate);
    const double periodAfter = tremoloSeconds(playNote(*player, kToneKey, 2.0, kSecondRate), kSecondRate);
    EXPECT_NEAR(echoAfter, echoBefore, 0.2) << "milliseconds";
    EXPECT_NEAR(periodAfter, periodBefore, 0.01 * periodBefore) << "seconds";
}


// The RMS in dB of a note's second half (past its start).
double levelDb(const std::vector<float>& x)
{
    const size_t half = x.size() / 2;
    return 10.0 * std::log10(e2e::energy(x, half, x.size()) / double(x.size() - half) + 1e-30);
}

TEST_F(SampleRateChangeTest, GroupLowPassesKeepTheirCutoffInHertzWhenTheRateChanges)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Filtered tone";
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 10.0f};
    const fs::path tone = e2e::soxTone(source / "tone.wav", 1000.0, int32_t(2 * kFirstRate), int(kFirstRate));
    recipe.zones.push_back({tone, kToneKey, 0, 127, 1, 127});
    // Low-passes of the pole, Velkor, ladder, versatile (its first section
    // a full low-pass), state-variable, daft and DJ families a few hundred
    // hertz up: the tone an octave and more above loses over 6 dB.
    for (const int32_t type : {6, 8, 12, 16, 17, 19, 23, 40, 62, 70}) {
        SCOPED_TRACE("filter type " + std::to_string(type));
        zt::OfflineInstrument player(kFirstRate, kBlock);
        std::string error;
        ASSERT_NE(zt::buildInstrument(player.instrument(), recipe, 0, error), nullptr) << error;
        const double dry = levelDb(playNote(player, kToneKey, 0.5, kFirstRate));
        ASSERT_TRUE(player.instrument().setGroupEffectType(0, 0, BParFX::kFilter, type, 0));
        BParFX* filter = player.instrument().rack().program(0)->group(0)->insertEffects.slot(0);
        ASSERT_NE(filter, nullptr);
        const BParValue cutoff = BParValue::ofFloat(0.3f);
        SetEngineParameter(player.instrument(), 0, 20, BParValueRequest::kNormalised, &cutoff, 0, 0, 0, false, false,
                           true);
        ASSERT_FLOAT_EQ(filter->filter.cutoff, 0.3f);
        const BParValue full = BParValue::ofFloat(1.0f);
        if (type == 19)
            SetEngineParameter(player.instrument(), 0, 31, BParValueRequest::kNormalised, &full, 0, 0, 0, false, false,
                               true);
        const double before = levelDb(playNote(player, kToneKey, 0.5, kFirstRate));
        EXPECT_LT(before, dry - 6.0) << "the low-pass filters the tone";

        // As the audio setup does after the device's rate changed: a cutoff
        // kept as the old rate's angle would lie 2.2 times higher in hertz.
        player.instrument().setSampleRate(kSecondRate);
        const double after = levelDb(playNote(player, kToneKey, 0.5, kSecondRate));
        EXPECT_NEAR(after, before, 0.5) << "dB, dry " << dry;
    }
}

} // namespace rate_change_test
