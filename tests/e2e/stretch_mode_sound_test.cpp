// A group switched to the time machine pro plays its notes through the
// instrument's pool of time-stretch voices: a saved and reloaded
// instrument in that mode sounds at the key's pitch, its sample lasts as
// long as at its root key, and the speed the source panel writes stretches
// it. The sample is mono, the pool's voices stereo.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/midi/midi_file.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/set_engine_parameter.h"
#include "offline_midi_player.h"

#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kStretchRate = 48000;
constexpr uint32_t kStretchBlock = 512;

class StretchModeSoundTest : public e2e::ProgramTest {
protected:
    // The left channel of `midi` played for `seconds` through `player`.
    static std::vector<float> render(zt::OfflineInstrument& player, const fs::path& midi, double seconds)
    {
        return e2e::playMidiFileLeft(player, midi, seconds, kStretchRate, kStretchBlock);
    }
    // A 440 Hz tone of two seconds at its root key 69, saved in `folder`
    // as a plain instrument, switched to the time machine pro as the source
    // panel switches it, saved and loaded again.
    void loadStretched(const fs::path& folder, bool highQuality, float speed,
                       std::unique_ptr<zt::OfflineInstrument>& player)
    {
        fs::create_directories(folder);
        zt::InstrumentRecipe recipe;
        recipe.name = "Stretched";
        recipe.zones.push_back({e2e::soxTone(folder / "a440.wav", 440.0, 2 * kStretchRate, kStretchRate), 69});
        const fs::path plain = folder / "plain" / "Stretched.zqi";
        ASSERT_NO_FATAL_FAILURE(e2e::buildAndSave(recipe, plain, 1, kStretchRate, kStretchBlock, messages));
        const fs::path file = folder / "pro" / "Stretched.zqi";
        {
            auto editing = e2e::loadInstrument(plain, kStretchRate, kStretchBlock);
            BInstrument& engine = editing->instrument();
            const int32_t mode = BParSrcMode::kTimeMachine3;
            const uint8_t quality = highQuality ? 1 : 0;
            ASSERT_EQ(SetEngineParameter(engine, 0, 403, 1, &mode, 0, 0, -1, true, false, true), 0);
            ASSERT_EQ(SetEngineParameter(engine, 0, 412, 1, &quality, 0, 0, -1, true, false, true), 0);
            ASSERT_EQ(SetEngineParameter(engine, 0, 4, 1, &speed, 0, 0, -1, true, false, true), 0);
            fs::create_directories(file.parent_path());
            const BPath samples = e2e::enginePath(file.parent_path() / "Samples");
            ASSERT_EQ(SavePatch(engine, 0, -1, e2e::enginePath(file), samples, 1, false, true, -1, false, false,
                                nullptr),
                      PatchSaveResult::kSaved);
        }
        player = e2e::loadInstrument(file, kStretchRate, kStretchBlock);
        const BGroup& group = *player->instrument().rack().program(0)->group(0);
        ASSERT_EQ(group.sourceMode.type, BParSrcMode::kTimeMachine3);
        ASSERT_FLOAT_EQ(group.sourceMode.speed, speed);
        ASSERT_TRUE(e2e::waitForResidentSamples(*player->instrument().rack().program(0)))
            << "the sample is still loading";
    }
    // Seconds from the start to the last frame above -60 dBFS.
    static double soundingSeconds(const std::vector<float>& out)
    {
        size_t last = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > 1e-3f)
                last = i;
        return double(last) / kStretchRate;
    }
};

// Far up the keyboard too (key 99 is 5.66 times the root's pitch, key 105
// eight times) the sample lasts its length over the speed, unless pitch ×
// stretch passes 10, the kit's bound: with key tracking on, as a new group
// has it, the stretch is then held there (10 / 5.66 for key 99 at half
// speed, 3.54 s of the two-second sample).
TEST_F(StretchModeSoundTest, ATimeMachineProGroupPlaysAtTheKeysPitchForTheSamplesLengthOverTheSpeed)
{
    struct Case {
        bool highQuality; // the "HQ Mode" switch
        float speed;      // the Speed knob, 1 = 100 %
        int key;
        double seconds; // how long the two-second sample sounds
    };
    const Case cases[] = {
        {true, 1.0f, 69, 2.0},  {true, 1.0f, 81, 2.0},  {true, 0.5f, 81, 4.0},  {false, 0.5f, 69, 4.0},
        {true, 1.0f, 99, 2.0},  {true, 1.0f, 105, 2.0}, {false, 1.0f, 105, 2.0},
        {true, 0.5f, 99, 2.0 * 10.0 / std::exp2(30.0 / 12.0)}, {false, 0.5f, 99, 2.0 * 10.0 / std::exp2(30.0 / 12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "HQ " << c.highQuality << ", speed " << c.speed << ", key "
                                          << c.key);
        // Set as the source panel sets them, saved, and loaded again.
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadStretched(dir / std::to_string(&c - cases), c.highQuality, c.speed, player));
        const double hz = 440.0 * std::exp2((c.key - 69) / 12.0);
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{c.key, 127, 0.0, c.seconds + 1.0}});
        const std::vector<float> out = render(*player, midi, c.seconds + 1.5);
        EXPECT_NEAR(soundingSeconds(out), c.seconds, 0.06) << "the sample's length over the speed, at any key";
        const std::vector<float> steady(out.begin() + kStretchRate / 2, out.begin() + kStretchRate * 3 / 2);
        const e2e::Tone tone = e2e::measureTone(steady, kStretchRate);
        // Within 2 Hz: the efficient kind, stretching, wavers by about 1 Hz.
        EXPECT_NEAR(tone.hz, hz, 2.0);
        // The level of the plain sample (0.5 through the two default 0.5
        // volumes), as the stretch keeps it.
        EXPECT_NEAR(tone.rms, 0.125 / std::sqrt(2.0), 0.01);
    }
}

// An offline render depends on nothing but the instrument and the notes:
// two instruments made the same way, each from its own tone file, play the
// same note bit for bit. The efficient kind stretching to twice the length
// is the one whose pitch a change in the quietest bits of the sample moves.
TEST_F(StretchModeSoundTest, TheSameTimeMachineProNoteRendersTheSameEveryTime)
{
    std::vector<float> renders[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<zt::OfflineInstrument> player;
        ASSERT_NO_FATAL_FAILURE(loadStretched(dir / std::to_string(i), false, 0.5f, player));
        const fs::path midi = e2e::midoFile(dir / "held.mid", {{69, 127, 0.0, 5.0}});
        renders[i] = render(*player, midi, 5.5);
    }
    ASSERT_EQ(renders[0].size(), size_t(5.5 * kStretchRate));
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f) << "the note sounds";
    EXPECT_TRUE(renders[0] == renders[1]) << "the two renders differ";
}

} // namespace
