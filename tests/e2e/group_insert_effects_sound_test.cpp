// What the user hears after putting an effect into a group's insert slot
// from the slot's menu (the engine call the menu makes): a sox tone played
// through the instrument interface keeps sounding through each effect at
// its defaults, and the effects that change the level or the tone change
// the output.
#include "e2e_support.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace group_fx_sound_test {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr int32_t kKey = 60;

std::vector<float> playNote(zt::OfflineInstrument& player, double seconds)
{
    std::vector<float> out;
    const size_t frames = size_t(seconds * kRate);
    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    while (out.size() < frames) {
        player.process(kBlock);
        out.insert(out.end(), player.output(0), player.output(0) + kBlock);
    }
    player.queueMidi(0, 0x80, uint8_t(kKey), 0);
    for (uint32_t n = 0; n < kRate; n += kBlock)
        player.process(kBlock);
    out.resize(frames);
    return out;
}

// The RMS in dB of the note's second half.
double levelDb(const std::vector<float>& x)
{
    const size_t half = x.size() / 2;
    return 10.0 * std::log10(e2e::energy(x, half, x.size()) / double(x.size() - half) + 1e-30);
}

class GroupInsertEffectsSoundTest : public e2e::ProgramTest {};

TEST_F(GroupInsertEffectsSoundTest, EachEffectFromTheSlotMenuKeepsTheNoteSounding)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Tone";
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 10.0f};
    const fs::path tone = e2e::soxTone(source / "tone.wav", 440.0, int32_t(2 * kRate), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});

    struct Case {
        int32_t type;
        const char* name;
    };
    const Case cases[] = {{BParFX::kCompressor, "Compressor"}, {BParFX::kLimiter, "Limiter"},
                          {BParFX::kSurroundPanner, "Surround Panner"}, {BParFX::kCabinet, "Cabinet"},
                          {BParFX::kDistortion, "Distortion"}, {BParFX::kStereoSpread, "Stereo Modeller"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::OfflineInstrument player(kRate, kBlock);
        std::string error;
        ASSERT_NE(zt::buildInstrument(player.instrument(), recipe, 0, error), nullptr) << error;
        const double dry = levelDb(playNote(player, 0.5));
        ASSERT_GT(dry, -40.0) << "the tone sounds dry";
        ASSERT_TRUE(player.instrument().setGroupEffectType(0, 0, c.type, 0, 0));
        const double wet = levelDb(playNote(player, 0.5));
        EXPECT_GT(wet, dry - 20.0) << "dB, dry " << dry;
        if (c.type == BParFX::kSurroundPanner) {
            const BParFX* panner = player.instrument().rack().program(0)->group(0)->insertEffects.slot(0);
            ASSERT_NE(panner, nullptr);
            EXPECT_EQ(panner->surroundPanner.sources.count, 2) << "one source per channel of the group";
        }
    }
}

// With CPU profiling on and the instrument open in the editor, the slot's
// load the editor reads while the note sounds: the last rendered block's
// measured figure, not "off".
TEST_F(GroupInsertEffectsSoundTest, TheSlotsLoadIsMeasuredWhileTheNoteSoundsWithProfilingOn)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Tone";
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 10.0f};
    const fs::path tone = e2e::soxTone(source / "tone.wav", 440.0, int32_t(2 * kRate), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});
    zt::OfflineInstrument player(kRate, kBlock);
    BEngine& engine = player.instrument();
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kDistortion, 0, 0));
    engine.rack().setCurrentInstrument(0);
    engine.rack().editorAddress.store(0);
    engine.setCpuProfiling(true);
    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    for (int i = 0; i < 8; ++i)
        player.process(kBlock);
    ASSERT_GE(engine.rack().program(0)->group(0)->voiceCount, 1) << "the note sounds";
    const float load = GetEngineParameter(engine, 0, 17, BParValueRequest::kPhysical, 0, 0, 0).asFloat();
    EXPECT_GE(load, 0.0f) << "measured, not -1";
    const char* text = GetEngineParameter(engine, 0, 17, BParValueRequest::kText, 0, 0, 0).asText();
    EXPECT_STRNE(text ? text : "", "off");
    player.queueMidi(0, 0x80, uint8_t(kKey), 0);
    player.process(kBlock);
}

// A note through an effect after the amplifier whose tail rings on (a
// speaker cabinet, an amp): once the note's envelope has ended the voice
// lives on for the tail, which sounds and then dies away, and the voice is
// freed after it. The same note dry ends with its envelope.
TEST_F(GroupInsertEffectsSoundTest, AnEffectTailAfterTheAmplifierSoundsOnOnceTheEnvelopeHasEnded)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Tone";
    recipe.envelope = zt::BuiltEnvelope{0.0f, 0.0f, 0.0f, 1.0f, 5.0f};
    const fs::path tone = e2e::soxTone(source / "tone.wav", 440.0, int32_t(2 * kRate), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});
    constexpr int32_t kPostSlot = 7; // after the amplifier (position 6 for a new group)
    constexpr size_t kHeld = kRate / 4;
    // The note held, released, and what follows for a second.
    const auto play = [](zt::OfflineInstrument& player, BGroup& group, int32_t& blocksToFree) {
        std::vector<float> out;
        player.queueMidi(0, 0x90, uint8_t(kKey), 127);
        while (out.size() < kHeld) {
            player.process(kBlock);
            out.insert(out.end(), player.output(0), player.output(0) + kBlock);
        }
        player.queueMidi(0, 0x80, uint8_t(kKey), 0);
        blocksToFree = -1;
        for (int32_t block = 0; out.size() < kHeld + kRate; ++block) {
            player.process(kBlock);
            out.insert(out.end(), player.output(0), player.output(0) + kBlock);
            if (blocksToFree < 0 && group.voiceCount == 0)
                blocksToFree = block;
        }
        return out;
    };
    // The energy in the window from 20 ms to 200 ms after the note-off:
    // the 5 ms release has ended by then.
    const auto afterEnd = [](const std::vector<float>& x) {
        return e2e::energy(x, kHeld + kRate / 50, kHeld + kRate / 5);
    };

    struct Case {
        int32_t type;
        const char* name;
    };
    const Case cases[] = {{BParFX::kCabinet, "Cabinet"}, {BParFX::kTwang, "Twang"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::OfflineInstrument player(kRate, kBlock);
        std::string error;
        ASSERT_NE(zt::buildInstrument(player.instrument(), recipe, 0, error), nullptr) << error;
        BGroup& group = *player.instrument().rack().program(0)->group(0);
        int32_t blocksToFree = 0;
        const std::vector<float> dry = play(player, group, blocksToFree);
        ASSERT_GT(e2e::energy(dry, 0, kHeld), 1.0) << "the tone sounds";
        EXPECT_LT(afterEnd(dry), 1e-9) << "dry, the note ends with its envelope";
        EXPECT_LE(blocksToFree, 2) << "a dry voice is freed when its envelope ends";

        ASSERT_TRUE(player.instrument().setGroupEffectType(0, kPostSlot, c.type, 0, 0));
        ASSERT_EQ(group.fxIdxAmpSplitPoint, 6);
        const std::vector<float> wet = play(player, group, blocksToFree);
        ASSERT_GT(e2e::energy(wet, 0, kHeld), 1.0) << "the tone sounds through the effect";
        EXPECT_GT(afterEnd(wet), 1e-6) << "the effect's tail after the envelope's end";
        EXPECT_GT(blocksToFree, 2) << "the voice lives on for the tail";
        EXPECT_GE(blocksToFree, 0) << "and is freed once the tail has died away";
    }
}

// A one-shot sample without an envelope ends while its key is still held;
// the cabinet after the amplifier rings on. Letting go of the key then does
// not cut the tail: nothing but the tail is left to release. Before the
// amplifier the cabinet's tail does not keep the voice: it ends with its
// sample.
TEST_F(GroupInsertEffectsSoundTest, LettingGoOfTheKeyDoesNotCutATailThatOutlivedItsSample)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Click";
    const fs::path tone = e2e::soxTone(source / "short.wav", 440.0, int32_t(kRate / 10), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});
    // The key goes up 40 ms after the sample's end, in its tail.
    constexpr size_t kUp = kRate / 10 + kRate / 25;
    for (const int32_t slot : {7, 0}) {
        SCOPED_TRACE(slot == 7 ? "after the amplifier" : "before the amplifier");
        zt::OfflineInstrument player(kRate, kBlock);
        std::string error;
        ASSERT_NE(zt::buildInstrument(player.instrument(), recipe, 0, error), nullptr) << error;
        ASSERT_TRUE(player.instrument().setGroupEffectType(0, slot, BParFX::kCabinet, 0, 0));
        const BGroup& group = *player.instrument().rack().program(0)->group(0);

        std::vector<float> out;
        player.queueMidi(0, 0x90, uint8_t(kKey), 127);
        bool released = false;
        while (out.size() < kRate) {
            if (!released && out.size() + kBlock > kUp) {
                player.queueMidi(uint32_t(kUp - out.size()), 0x80, uint8_t(kKey), 0);
                released = true;
            }
            player.process(kBlock);
            out.insert(out.end(), player.output(0), player.output(0) + kBlock);
        }
        ASSERT_GT(e2e::energy(out, 0, kRate / 10), 1.0) << "the sample sounds";
        if (slot == 0) {
            EXPECT_LT(e2e::energy(out, kRate / 10 + kRate / 50, kRate), 1e-9) << "the voice ends with its sample";
        } else {
            ASSERT_GT(e2e::energy(out, kUp - kRate / 50, kUp), 1e-6) << "the tail rings when the key goes up";
            EXPECT_GT(e2e::energy(out, kUp + kRate / 50, kUp + kRate / 20), 1e-6) << "and rings on after it";
        }
        EXPECT_EQ(group.voiceCount, 0) << "the voice freed once the tail has died away";
    }
}

// A voice that plays only its effect's tail still counts against the
// instrument's voice limit and yields to it: a new note over a limit of one
// steals the ringing voice (its short fade), it does not add a second.
TEST_F(GroupInsertEffectsSoundTest, ANoteOverTheVoiceLimitStealsAVoiceThatPlaysOnlyItsTail)
{
    const fs::path source = dir / "source";
    fs::create_directories(source);
    zt::InstrumentRecipe recipe;
    recipe.name = "Click";
    const fs::path tone = e2e::soxTone(source / "short.wav", 440.0, int32_t(kRate / 10), int(kRate));
    recipe.zones.push_back({tone, kKey, 0, 127, 1, 127});
    zt::OfflineInstrument player(kRate, kBlock);
    std::string error;
    BProgram* program = zt::buildInstrument(player.instrument(), recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->voiceLimits[0].reset(1);
    ASSERT_TRUE(player.instrument().setGroupEffectType(0, 7, BParFX::kCabinet, 0, 0));
    const BGroup& group = *program->group(0);

    const auto run = [&player](double seconds) {
        for (size_t n = 0; n < size_t(seconds * kRate); n += kBlock)
            player.process(kBlock);
    };
    player.queueMidi(0, 0x90, uint8_t(kKey), 127);
    run(0.12); // the sample has ended, the cabinet rings
    ASSERT_EQ(group.voiceCount, 1) << "the voice lives on for the tail";
    player.queueMidi(0, 0x90, uint8_t(kKey + 2), 127);
    run(0.03); // past the steal's 10 ms fade, the new note's sample still playing
    EXPECT_EQ(group.voiceCount, 1) << "the new note took the ringing voice's place";
    player.queueMidi(0, 0x80, uint8_t(kKey), 0);
    player.queueMidi(0, 0x80, uint8_t(kKey + 2), 0);
    run(1.0);
    EXPECT_EQ(group.voiceCount, 0);
}

} // namespace group_fx_sound_test
