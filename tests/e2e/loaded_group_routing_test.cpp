// An instrument's group without a channel layout takes it from the first
// sample the loader gives it: its output routing is laid out for that
// layout, so one edited routing cell changes that cell's level and every
// other channel plays on as before.
#include "e2e_support.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace loaded_group_routing_test {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 256;

class LoadedGroupRoutingTest : public e2e::ProgramTest {};

// The peak of each output channel over a few blocks after a note.
struct Peaks {
    float left = 0.0f;
    float right = 0.0f;
};

Peaks playNote(zt::OfflineInstrument& player)
{
    player.queueMidi(0, 0x90, 60, 127);
    Peaks peaks;
    for (int block = 0; block < 16; ++block) {
        player.process(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) {
            peaks.left = std::max(peaks.left, std::fabs(player.output(0)[i]));
            peaks.right = std::max(peaks.right, std::fabs(player.output(1)[i]));
        }
    }
    player.queueMidi(0, 0x80, 60, 0);
    for (int block = 0; block < 64; ++block)
        player.process(kBlock);
    return peaks;
}

TEST_F(LoadedGroupRoutingTest, AMonoSampleGroupPlaysBothChannelsThroughItsRoutingAfterOneCellIsEdited)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::filesystem::path tone = e2e::soxTone(dir.path() / "mono.wav", 440.0, int(kRate), int(kRate));
    zt::InstrumentRecipe recipe;
    recipe.name = "Routed";
    recipe.zones.push_back({tone, 60, 0, 127, 1, 127});
    zt::OfflineInstrument player(kRate, kBlock);
    BEngine& engine = player.instrument();
    std::string error;
    const BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    const BGroup* group = program->group(0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->channelCount, 2) << "a mono sample gives its new group two channels";
    for (int32_t input = 0; input < 2; ++input)
        for (int32_t output = 0; output < 2; ++output)
            EXPECT_EQ(engine.groupOutputRoute(0, 0, input, output), input == output ? 4 : 0)
                << input << " -> " << output;

    const Peaks before = playNote(player);
    ASSERT_GT(before.left, 0.05f);
    EXPECT_NEAR(before.right, before.left, before.left * 0.01f);

    // Left at a quarter (code 3); the right channel keeps its unit route.
    engine.setGroupChannelRouting(0, 0, 0, 0, 3);
    const Peaks after = playNote(player);
    EXPECT_NEAR(after.left, before.left * 0.25f, before.left * 0.02f);
    EXPECT_NEAR(after.right, before.right, before.right * 0.02f) << "the unedited channel plays on";
}

} // namespace loaded_group_routing_test
