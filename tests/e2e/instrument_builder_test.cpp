// The in-memory instrument builder: what it builds is what the recipe says,
// and a recipe it cannot build leaves the rack address empty.
#include "e2e_support.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test gets its own engine, so rack addresses filled by one test are not seen by the next.
// The tests write their tones under the fixture's directory, pass a recipe to zt::buildInstrument
// and then read the model objects back directly; nothing is rendered.
class InstrumentBuilderTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        // The engine goes before the base teardown, mirroring SetUp, so it never outlives what the
        // base fixture provides.
        engine.reset();
        ProgramTest::TearDown();
    }

    std::unique_ptr<BEngine> engine;
};

TEST_F(InstrumentBuilderTest, ZonesGetTheirRangesTuningLoopsAndSamples)
{
    // The third argument is the length in frames and the fourth the rate: this tone lasts one
    // second, the next half a second. The frame counts checked below come from here.
    const auto low = e2e::soxTone(dir / "low.wav", 220.0, 48000, 48000);
    const auto high = e2e::soxTone(dir / "high.wav", 440.0, 24000, 48000);
    zt::InstrumentRecipe recipe;
    recipe.name = "Two zones";
    recipe.zones.push_back({low, 57, 0, 63, 1, 127, -0.25, zt::BuiltLoopMode::continuous, 1000, 4000});
    // The loop covers the whole sample, 0 + 24000 of 24000 frames, so a loop ending exactly at the
    // sample's end must be accepted.
    recipe.zones.push_back({high, 69, 64, 127, 1, 100, 0.0, zt::BuiltLoopMode::untilRelease, 0, 24000});
    std::string error;
    BProgram* program = zt::buildInstrument(*engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    // The returned pointer is the rack's own program, so the test must not delete it.
    EXPECT_EQ(program, engine->rack().program(0));
    EXPECT_EQ(program->name.text(), std::string("Two zones"));
    ASSERT_EQ(program->groupCount(), 1);
    ASSERT_EQ(program->zoneCount(), 2);

    const BZone& a = *program->zone(0);
    EXPECT_EQ(a.rootKey, 57);
    EXPECT_EQ(a.lowKey, 0);
    EXPECT_EQ(a.highKey, 63);
    // The recipe gives tuning in semitones, while the zone holds a frequency ratio: -0.25 becomes
    // 2^(-0.25/12), about 0.9857.
    EXPECT_FLOAT_EQ(a.zoneTune, float(std::exp2(-0.25 / 12.0)));
    EXPECT_EQ(a.loops[0].mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(a.loops[0].workingStart, 1000);
    EXPECT_EQ(a.loops[0].workingLength, 4000);
    // A recipe zone describes one loop, which lands in slot 0; the next slot has to stay off.
    EXPECT_EQ(a.loops[1].mode, BLoop::kModeOff);
    ASSERT_NE(a.sample, nullptr);
    EXPECT_EQ(a.sample->playback.frameCount, 48000);
    EXPECT_TRUE(a.sample->audioInMemory());

    const BZone& b = *program->zone(1);
    EXPECT_EQ(b.lowKey, 64);
    EXPECT_EQ(b.highVelocity, 100);
    EXPECT_EQ(b.loops[0].mode, BLoop::kModeUntilRelease);
    ASSERT_NE(b.sample, nullptr);
    EXPECT_EQ(b.sample->playback.frameCount, 24000);
}

TEST_F(InstrumentBuilderTest, AFromDiskGroupStreamsItsSamples)
{
    const auto tone = e2e::soxTone(dir / "long.wav", 440.0, 10 * 48000, 48000);
    zt::InstrumentRecipe recipe;
    recipe.fromDisk = true;
    // Only the sample path is given; the zone's other fields keep their defaults.
    recipe.zones.push_back({tone});
    std::string error;
    BProgram* program = zt::buildInstrument(*engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    EXPECT_EQ(program->group(0)->sourceMode.type, BParSrcMode::kStreaming);
    ASSERT_NE(program->zone(0)->sample, nullptr);
    EXPECT_TRUE(program->zone(0)->sample->isStreamed());
}

TEST_F(InstrumentBuilderTest, ARecipeItCannotBuildLeavesTheAddressEmpty)
{
    const auto tone = e2e::soxTone(dir / "short.wav", 440.0, 1000, 48000);
    struct Case {
        const char* what;
        zt::BuiltZone zone;
    };
    // Each row is meant to break one rule. The first has low key 70 above high key 60; the loop
    // row ends at 900 + 200 = 1100, past the tone's 1000 frames.
    const Case cases[] = {
        {"key range upside down", {tone, 60, 70, 60}},
        {"root key above 127", {tone, 128}},
        {"velocity above 127", {tone, 60, 0, 127, 1, 128}},
        {"no such file", {dir / "missing.wav"}},
        {"loop past the sample's end", {tone, 60, 0, 127, 1, 127, 0.0, zt::BuiltLoopMode::continuous, 900, 200}},
        {"empty loop", {tone, 60, 0, 127, 1, 127, 0.0, zt::BuiltLoopMode::continuous, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::InstrumentRecipe recipe;
        // A valid zone comes first, so the bad second zone must make the whole recipe fail rather
        // than leave a program with one zone.
        recipe.zones = {{tone}, c.zone};
        // Declared inside the loop, so a message from an earlier case cannot satisfy the check.
        std::string error;
        EXPECT_EQ(zt::buildInstrument(*engine, recipe, 5, error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(engine->rack().program(5), nullptr);
    }
}

} // namespace
