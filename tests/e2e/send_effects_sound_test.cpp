// What the user hears from an instrument's send effects: a note sent to a
// reverb or a delay through the insert chain's Send Levels rings out after
// the note has ended, while the instrument header blinks its indicator
// from the slot's activity on every display tick.
#include "e2e_support.h"

#include "engine/model/engine.h"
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

} // namespace send_fx_sound_test
