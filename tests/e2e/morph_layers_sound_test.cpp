// A velocity morph as the mapping editor's "Auto add XMT velocity morph"
// makes it from two zones stacked in velocity, played offline: each note
// blends by its layer's crossfade curve at the morph position its velocity
// gives, also after the zones' velocity ranges were edited, and carries its
// neighbouring layer's analysed spectrum.
#include "e2e_support.h"

#include "engine/effects/dyx_layers.h"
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
    // The amplitude of the sine at `hz` in half a second of one note at
    // `key`, measured over whole cycles after its start.
    static double noteLevel(zt::OfflineInstrument& player, int velocity, double hz, int key = 60)
    {
        std::vector<float> x;
        player.queueMidi(0, 0x90, uint8_t(key), uint8_t(velocity));
        for (int b = 0; b < int(kMorphRate / 2 / kMorphBlock); ++b) {
            player.process(kMorphBlock);
            x.insert(x.end(), player.output(0), player.output(0) + kMorphBlock);
        }
        player.queueMidi(0, 0x80, uint8_t(key), 0);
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
    // the morph axis: the hard zone's own curve there is a little over half
    // its peak. The split the morph was made with (64) would leave it below
    // 0.45. Its neighbour's filtered copy adds to what sounds, so the curve
    // is read from the rebuilt map the voice plays.
    const double position = 45.0 / 127.0, start = 41.0 / 128.0, peak = 1.0001;
    const double s = std::sin(std::numbers::pi / 2 * (position - start) / (peak - start));
    const auto* cells = dynamic_cast<const DyxMorphCells*>(program->morphMaps[0].cells());
    ASSERT_NE(cells, nullptr);
    const DyxMorphElement* hard = cells->entry(60);
    while (hard && hard->ownLayer->info.firstId != 1)
        hard = hard->next;
    ASSERT_NE(hard, nullptr);
    EXPECT_NEAR(layerWeight(*hard->ownLayer, float(position)), 0.5 * (1.0 + s * s), 0.01);
    EXPECT_GT(noteLevel(player, 45, 1000.0), 0.45 * full);
    // What is left at 300 Hz is the trace of the neighbour's filtered copy
    // (0.01 to 0.15 of the full level from run to run); the soft zone still
    // playing velocity 45 gives 0.65 of the full level or more.
    EXPECT_LT(noteLevel(player, 45, 300.0), 0.25 * full) << "the soft zone no longer plays velocity 45";
}

// The same morph over two real timbres: a sawtooth for the soft layer, a
// sine for the hard one, both at 220 Hz. Where the soft zone's voice lies
// half-way to the hard layer it must carry the hard layer's spectrum: its
// overtones fall against its fundamental. A morph whose layers were never
// analysed only fades the sawtooth down, overtones and all.
TEST_F(MorphLayersSoundTest, AVelocityMorphCarriesTheNeighbouringLayersSpectrum)
{
    const std::filesystem::path samples = dir / "source";
    std::filesystem::create_directories(samples);
    const auto sox = [&samples](const char* name, const char* shape) {
        const std::filesystem::path file = samples / name;
        const std::string command = "sox -n -r " + std::to_string(kMorphRate) + " -b 16 -c 1 '" + file.string()
                                    + "' synth " + std::to_string(kMorphRate) + "s " + shape + " 220 vol 0.5 2>&1";
        const zt::CommandResult result = zt::runCommand(command);
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.output;
        return file;
    };
    zt::InstrumentRecipe recipe;
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 5.0f};
    recipe.zones.push_back({sox("bright.wav", "sawtooth"), 57, 57, 57, 1, 63});
    recipe.zones.push_back({sox("pure.wav", "sine"), 57, 57, 57, 64, 127});
    zt::OfflineInstrument player(kMorphRate, kMorphBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        program->zone(z)->editorState.selected = true;
    ASSERT_EQ(player.instrument().createVelocityMorph(0), 0);
    player.instrument().refreshInstrument(0);

    // The second and third harmonics against the fundamental, at key 57.
    const auto overtones = [&player](int velocity) {
        const double first = noteLevel(player, velocity, 220.0, 57);
        return (noteLevel(player, velocity, 440.0, 57) + noteLevel(player, velocity, 660.0, 57)) / first;
    };
    const double alone = overtones(1);
    ASSERT_GT(alone, 0.5) << "the sawtooth's own overtones (1/2 + 1/3)";
    EXPECT_LT(overtones(60), 0.75 * alone) << "half-way to the sine the overtones fall";
}

} // namespace
