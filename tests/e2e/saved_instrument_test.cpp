// An instrument as a program makes, keeps and plays it: built in memory from
// sox's samples, saved with its samples and as a monolith, the engine
// destroyed, a new engine loading the file and playing notes through the
// instrument's process call in offline mode. numpy measures the tones.
#include "e2e_support.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/instrument.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 512;

class SavedInstrumentTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Two zones over the keyboard: a 220 Hz sample rooted at 57 and
        // tuned up a quarter tone below key 64, a 440 Hz sample rooted at 69
        // from key 64 up. Both last two seconds.
        const fs::path samples = dir / "source";
        fs::create_directories(samples);
        recipe.name = "Sines";
        recipe.zones.push_back({e2e::soxTone(samples / "low.wav", 220.0, 2 * kRate, kRate), 57, 0, 63, 1, 127, 0.5,
                                zt::BuiltLoopMode::continuous, 4800, 24000});
        recipe.zones.push_back({e2e::soxTone(samples / "a440.wav", 440.0, 2 * kRate, kRate), 69, 64, 127, 1, 127});
    }

    // Builds the recipe in a fresh engine and saves it as `file` in `mode`
    // (1: samples copied into a folder beside it, 2: a monolith).
    void buildAndSave(const fs::path& file, int32_t mode)
    {
        zt::OfflineInstrument maker(kRate, kBlock);
        std::string error;
        ASSERT_NE(zt::buildInstrument(maker.instrument(), recipe, 0, error), nullptr) << error;
        fs::create_directories(file.parent_path());
        const BPath samplesFolder = mode == 1 ? e2e::enginePath(file.parent_path() / "Samples") : BPath();
        ASSERT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file), samplesFolder, mode, false, true, -1,
                            false, false, nullptr),
                  PatchSaveResult::kSaved)
            << ::testing::PrintToString(messages);
    }

    // A new engine with `file` loaded at rack address 0, routed to its
    // output.
    std::unique_ptr<zt::OfflineInstrument> load(const fs::path& file)
    {
        auto player = std::make_unique<zt::OfflineInstrument>(kRate, kBlock);
        const int result = LoadPatchFile(player->instrument(), 0, -1, e2e::enginePath(file), true, false, false,
                                         false, false, nullptr);
        EXPECT_EQ(result, PatchLoadResult::kLoaded) << file;
        EXPECT_NE(player->instrument().rack().program(0), nullptr);
        return player;
    }

    // Plays `key` at `velocity` from the first frame, held for `heldFrames`,
    // and renders `frames` frames of the left channel.
    static std::vector<float> playNote(zt::OfflineInstrument& player, uint8_t key, uint8_t velocity,
                                       uint32_t heldFrames, uint32_t frames)
    {
        std::vector<float> out;
        out.reserve(frames);
        for (uint32_t at = 0; at < frames; at += kBlock) {
            const uint32_t n = std::min(kBlock, frames - at);
            if (at == 0)
                player.queueMidi(0, 0x90, key, velocity);
            if (heldFrames >= at && heldFrames < at + n)
                player.queueMidi(heldFrames - at, 0x80, key, 0);
            player.process(n);
            out.insert(out.end(), player.output(0), player.output(0) + n);
        }
        return out;
    }

    zt::InstrumentRecipe recipe;
};

TEST_F(SavedInstrumentTest, ASavedAndReloadedInstrumentPlaysItsZonesAtTheirPitch)
{
    const fs::path file = dir / "plain" / "Sines.zqi";
    ASSERT_NO_FATAL_FAILURE(buildAndSave(file, 1));
    auto player = load(file);
    const BProgram& program = *player->instrument().rack().program(0);
    ASSERT_EQ(program.zoneCount(), 2);

    // Note 69 at velocity 127 for one second: the 440 Hz sample at its own
    // pitch, at the level sox wrote it (0.5) through the group's and the
    // instrument's volumes, which are linear gains (0.5 each by default).
    const std::vector<float> a440 = playNote(*player, 69, 127, kRate, kRate);
    const e2e::Tone tone = e2e::measureTone(a440, kRate);
    EXPECT_NEAR(tone.hz, 440.0, 1.0);
    const double level = 0.5 * program.group(0)->volume * program.volume;
    EXPECT_NEAR(tone.peak, level, 0.01 * level);
    EXPECT_NEAR(tone.rms, level / std::sqrt(2.0), 0.02 * level);
}

} // namespace
