// A velocity morph as the mapping editor's "Auto add XMT velocity morph"
// makes it from two zones stacked in velocity, played offline: each note's
// level follows its layer's crossfade curve at the morph position its
// velocity gives, also after the zones' velocity ranges were edited.
#include "e2e_support.h"

#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/services/slot_setters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kMorphRate = 48000;
constexpr uint32_t kMorphBlock = 512;

class MorphLayersSoundTest : public e2e::ProgramTest {
protected:
    // The amplitude of the sine at `hz` in half a second of one note at key
    // 60, measured over whole cycles after its start.
    static double noteLevel(zt::OfflineInstrument& player, int velocity, double hz)
    {
        std::vector<float> x;
        player.queueMidi(0, 0x90, 60, uint8_t(velocity));
        for (int b = 0; b < int(kMorphRate / 2 / kMorphBlock); ++b) {
            player.process(kMorphBlock);
            x.insert(x.end(), player.output(0), player.output(0) + kMorphBlock);
        }
        player.queueMidi(0, 0x80, 60, 0);
        for (int b = 0; b < 40; ++b)
            player.process(kMorphBlock);
        const size_t from = kMorphRate / 10;
        const size_t to = from + size_t(std::lround(std::floor(0.2 * hz) * kMorphRate / hz));
        double re = 0.0, im = 0.0;
        for (size_t i = from; i < to; ++i) {
            const double phase = 2.0 * std::numbers::pi * hz * double(i) / kMorphRate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return 2.0 * std::hypot(re, im) / double(to - from);
    }
};

TEST_F(MorphLayersSoundTest, AVelocityMorphFollowsTheZonesRangesAfterTheyAreEdited)
{
    // 300 Hz for velocities 1-63, 1000 Hz for 64-127, both on key 60 only.
    const std::filesystem::path samples = dir / "source";
    std::filesystem::create_directories(samples);
    zt::InstrumentRecipe recipe;
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 5.0f};
    recipe.zones.push_back({e2e::soxTone(samples / "soft.wav", 300.0, kMorphRate, kMorphRate), 60, 60, 60, 1, 63});
    recipe.zones.push_back({e2e::soxTone(samples / "hard.wav", 1000.0, kMorphRate, kMorphRate), 60, 60, 60, 64, 127});
    zt::OfflineInstrument player(kMorphRate, kMorphBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    BEngine& engine = player.instrument();
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        program->zone(z)->editorState.selected = true;
    ASSERT_EQ(engine.createVelocityMorph(0), 0);
    engine.refreshInstrument(0);

    // At the top velocity the hard layer sounds alone at its peak.
    const double full = noteLevel(player, 127, 1000.0);
    ASSERT_GT(full, 0.05);

    // The editor moves the split down to 40 | 41, as its value edits do.
    engine.setZoneMapValue(0, 0, kMapHighVelocity, 40, false);
    engine.setZoneMapValue(0, 1, kMapLowVelocity, 41, false);
    engine.refreshInstrument(0);

    // Velocity 45 now lies just above the hard layer's start (41 / 128) on
    // the morph axis: its curve there is a little over half its peak. The
    // split the morph was made with (64) would leave it below 0.45.
    const double position = 45.0 / 127.0, start = 41.0 / 128.0, peak = 1.0001;
    const double s = std::sin(std::numbers::pi / 2 * (position - start) / (peak - start));
    EXPECT_NEAR(noteLevel(player, 45, 1000.0) / full, 0.5 * (1.0 + s * s), 0.03);
    EXPECT_LT(noteLevel(player, 45, 300.0), 0.01 * full) << "the soft zone no longer plays velocity 45";
}

} // namespace
