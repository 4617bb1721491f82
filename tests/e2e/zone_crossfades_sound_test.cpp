// Zones that overlap on the keyboard or in velocity, given their blends as
// the mapping editor's "Auto-apply x-fades" gives them, saved and loaded
// again: each note across the overlap plays both zones' tones, each at the
// level its fade gives the note, so that the two levels add up to the one
// level a single zone plays at.
#include "e2e_support.h"

#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlendRate = 48000;
constexpr uint32_t kBlendBlock = 512;

class ZoneCrossfadesSoundTest : public e2e::ProgramTest {
protected:
    // Saves `recipe` with each zone's blend applied as the Edit menu's
    // "Auto-apply x-fades" applies it to all zones, on the key or the
    // velocity axis, and loads the file into a new engine.
    std::unique_ptr<zt::OfflineInstrument> saveWithFades(zt::InstrumentRecipe recipe, bool velocity)
    {
        const fs::path file = dir / "Blend.zqi";
        // A short release, so that each note is gone before the next.
        recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 5.0f};
        {
            zt::OfflineInstrument maker(kBlendRate, kBlendBlock);
            std::string error;
            BProgram* program = zt::buildInstrument(maker.instrument(), recipe, 0, error);
            EXPECT_NE(program, nullptr) << error;
            if (!program)
                return nullptr;
            for (int32_t z = 0; z < program->zoneCount(); ++z)
                maker.instrument().autoCrossfadeZones(0, z, velocity, false);
            EXPECT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file), e2e::enginePath(dir / "Samples"), 1,
                                false, true, -1, false, false, nullptr),
                      PatchSaveResult::kSaved);
        }
        return e2e::loadInstrument(file, kBlendRate, kBlendBlock);
    }

    // The amplitude of the sine at `hz` in the left channel of one note,
    // measured over a stretch of whole cycles after its start.
    static double toneLevel(const std::vector<float>& x, double hz)
    {
        const size_t from = kBlendRate / 10;
        const size_t cycles = size_t(0.2 * hz);
        const size_t to = from + size_t(std::lround(double(cycles) * kBlendRate / hz));
        double re = 0.0, im = 0.0;
        for (size_t i = from; i < to && i < x.size(); ++i) {
            const double phase = 2.0 * std::numbers::pi * hz * double(i) / kBlendRate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return 2.0 * std::hypot(re, im) / double(to - from);
    }

    // Half a second of one note.
    static std::vector<float> note(zt::OfflineInstrument& player, int key, int velocity)
    {
        std::vector<float> out;
        player.queueMidi(0, 0x90, uint8_t(key), uint8_t(velocity));
        for (int b = 0; b < int(kBlendRate / 2 / kBlendBlock); ++b) {
            player.process(kBlendBlock);
            out.insert(out.end(), player.output(0), player.output(0) + kBlendBlock);
        }
        player.queueMidi(0, 0x80, uint8_t(key), 0);
        for (int b = 0; b < 40; ++b)
            player.process(kBlendBlock);
        return out;
    }

    fs::path tone(const char* name, double hz)
    {
        fs::create_directories(dir / "source");
        return e2e::soxTone(dir / "source" / name, hz, 2 * kBlendRate, kBlendRate);
    }
};

TEST_F(ZoneCrossfadesSoundTest, KeysAcrossTheOverlapBlendTheTwoZonesTones)
{
    // 300 Hz on keys 36-48 and 1000 Hz on keys 44-60, both rooted at 60
    // with key tracking: five keys overlap.
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({tone("low.wav", 300.0), 60, 36, 48, 1, 127});
    recipe.zones.push_back({tone("high.wav", 1000.0), 60, 44, 60, 1, 127});
    auto player = saveWithFades(recipe, false);
    ASSERT_TRUE(player);
    const BProgram* program = player->instrument().rack().program(0);
    ASSERT_EQ(program->zone(0)->fadeHighKey, 5);
    ASSERT_EQ(program->zone(1)->fadeLowKey, 5);

    const double full = toneLevel(note(*player, 40, 127), 300.0 * std::exp2((40 - 60) / 12.0));
    ASSERT_GT(full, 0.05);
    for (int key = 44; key <= 48; ++key) {
        const double ratio = std::exp2((key - 60) / 12.0);
        const std::vector<float> x = note(*player, key, 127);
        const double low = toneLevel(x, 300.0 * ratio) / full, high = toneLevel(x, 1000.0 * ratio) / full;
        EXPECT_NEAR(low, (48 - key + 1) / 6.0, 0.03) << "key " << key;
        EXPECT_NEAR(high, (key - 44 + 1) / 6.0, 0.03) << "key " << key;
    }
}

TEST_F(ZoneCrossfadesSoundTest, VelocitiesAcrossTheOverlapBlendTheTwoZonesTones)
{
    // Both zones on every key at root 60: 300 Hz for velocities 1-80, 1000
    // Hz for 60-127; 21 velocity steps overlap. The velocity's own effect
    // on the level is common to both tones, so each tone's share of the sum
    // is its fade gain.
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({tone("soft.wav", 300.0), 60, 0, 127, 1, 80});
    recipe.zones.push_back({tone("hard.wav", 1000.0), 60, 0, 127, 60, 127});
    auto player = saveWithFades(recipe, true);
    ASSERT_TRUE(player);
    const BProgram* program = player->instrument().rack().program(0);
    ASSERT_EQ(program->zone(0)->fadeHighVelo, 21);
    ASSERT_EQ(program->zone(1)->fadeLowVelo, 21);

    for (int velocity : {40, 60, 65, 70, 75, 80, 100}) {
        const std::vector<float> x = note(*player, 60, velocity);
        const double soft = toneLevel(x, 300.0), hard = toneLevel(x, 1000.0);
        const double softGain = velocity < 60 ? 1.0 : velocity > 80 ? 0.0 : (80 - velocity + 1) / 22.0;
        ASSERT_GT(soft + hard, 0.01) << "velocity " << velocity;
        EXPECT_NEAR(soft / (soft + hard), softGain, 0.03) << "velocity " << velocity;
    }
}

} // namespace
