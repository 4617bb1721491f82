// What the user hears and keeps of an instrument's send effects: a note
// sent to a reverb or a delay through the insert chain's Send Levels rings
// out after the note has ended, while the instrument header blinks its
// indicator from the slot's activity on every display tick; a convolution's
// impulse response beside the saved instrument comes back with the
// instrument and with the multi.
#include "e2e_support.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace send_fx_sound_test {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr int32_t kKey = 60;

double blockEnergy(const zt::OfflineInstrument& player)
{
    double sum = 0.0;
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kBlock; ++i)
            sum += double(player.output(c)[i]) * player.output(c)[i];
    return sum;
}

class SendEffectsSoundTest : public e2e::ProgramTest {};

TEST_F(SendEffectsSoundTest, ASendEffectRingsOutAfterTheNoteWhileTheHeaderBlinksItsIndicator)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Tone";
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 5.0f};
    const fs::path tone = e2e::soxTone(source / "tone.wav", 440.0, int32_t(kRate), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});

    struct Case {
        int32_t type;
        const char* name;
    };
    for (const Case& c : {Case{BParFX::kReverb, "Reverb"}, Case{BParFX::kDelay, "Delay"}}) {
        SCOPED_TRACE(c.name);
        zt::OfflineInstrument player(kRate, kBlock);
        BEngine& engine = player.instrument();
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
        ASSERT_TRUE(engine.setInstrumentEffectType(0, 0, BParFX::kSendLevels, 0));
        engine.setFxSlotEffectType(0, 0, c.type);

        // A tenth of a second of tone, then the release.
        player.queueMidi(0, 0x90, uint8_t(kKey), 127);
        for (uint32_t n = 0; n < kRate / 10; n += kBlock) {
            player.process(kBlock);
            engine.takeSlotActivity(0);
        }
        player.queueMidi(0, 0x80, uint8_t(kKey), 0);
        int32_t blocks = 0;
        while (engine.voiceCount(0, true) > 0 && blocks < 100) {
            player.process(kBlock);
            engine.takeSlotActivity(0);
            ++blocks;
        }
        ASSERT_EQ(engine.voiceCount(0, true), 0) << "the note has ended";

        // The next half second: the effect's tail alone, the header's
        // display tick reading the slot's activity between the blocks.
        double tail = 0.0;
        for (uint32_t n = 0; n < kRate / 2; n += kBlock) {
            player.process(kBlock);
            tail += blockEnergy(player);
            engine.takeSlotActivity(0);
        }
        EXPECT_GT(tail, 1e-4) << "the tail rings after the note";
    }
}

// The impulse the user dropped on the convolution panel of an instrument
// saved before, from the instrument's own folder (which marks it as lying
// there), is the impulse after the instrument and a multi holding it are
// loaded again.
TEST_F(SendEffectsSoundTest, AnImpulseBesideTheInstrumentIsKeptThroughSavingTheInstrumentAndTheMulti)
{
    const fs::path folder = dir / "Hall piano";
    fs::create_directories(folder);
    zt::InstrumentRecipe recipe;
    recipe.name = "Tone";
    const fs::path tone = e2e::soxTone(folder / "tone.wav", 440.0, int32_t(kRate), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});
    const fs::path impulse = e2e::soxTone(folder / "hall.wav", 1000.0, int32_t(kRate / 4), int(kRate));
    const fs::path instrumentFile = folder / "Tone.zqi";
    const fs::path multiFile = dir / "Set.zqm";
    {
        zt::OfflineInstrument maker(kRate, kBlock);
        BEngine& engine = maker.instrument();
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
        const auto save = [&engine](int32_t slot, const fs::path& file) {
            return SavePatch(engine, slot, -1, e2e::enginePath(file), BPath(), 0, false, true, -1, false, false,
                             nullptr);
        };
        ASSERT_EQ(save(0, instrumentFile), PatchSaveResult::kSaved);
        engine.setFxSlotEffectType(0, 0, BParFX::kConvolution);
        ASSERT_EQ(engine.setImpulseResponseFile(0, e2e::enginePath(impulse), 0, 0), 0);
        ASSERT_TRUE(engine.rack().program(0)->sendBlocks.slot(0)->irc.irPathFlag) << "marked as in the folder";
        ASSERT_EQ(save(0, instrumentFile), PatchSaveResult::kSaved);
        ASSERT_EQ(save(-1, multiFile), PatchSaveResult::kSaved);
    }
    for (const fs::path& file : {instrumentFile, multiFile}) {
        SCOPED_TRACE(file.filename().string());
        zt::OfflineInstrument player(kRate, kBlock);
        const int32_t address = file == multiFile ? -1 : 0;
        ASSERT_EQ(LoadPatchFile(player.instrument(), address, -1, e2e::enginePath(file), true, false, false, false,
                                false, nullptr),
                  PatchLoadResult::kLoaded);
        const BProgram* program = player.instrument().rack().program(0);
        ASSERT_NE(program, nullptr);
        const BParFX* convolution = program->sendBlocks.slot(0);
        ASSERT_NE(convolution, nullptr);
        EXPECT_EQ(convolution->irc.irPath.toText(false, BPath::kNativeStyle), impulse.string());
    }
}

} // namespace send_fx_sound_test
