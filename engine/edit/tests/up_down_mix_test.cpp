// The up/down mix matrix of a group and the edited group's levels.

#include "engine/model/dyx_response.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

namespace {

class UpDownMixTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_GE(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
        group->channelCount = 2;
        program->channelCount = 6;
    }
    void TearDown() override
    {
        program->reset();
        OneEngineTest::TearDown();
    }
    BProgram* program = nullptr;
    BGroup* group = nullptr;
};

TEST_F(UpDownMixTest, TheCodesLiveInTheTableOfTheGroupsChannelCount)
{
    EXPECT_TRUE(engine->setUpDownMixCode(0, 0, 1, 5, 4));
    EXPECT_EQ(engine->upDownMixCode(0, 0, 1, 5), 4);
    // The table of the group's two channels, cell (output 5, input 1).
    EXPECT_EQ(group->routing.forChannels(2)->get(5, 1), 4);
    EXPECT_EQ(group->routing.forChannels(6)->get(5, 1), 0) << "not the instrument's output count's table";
    EXPECT_TRUE(engine->setUpDownMixCode(0, 0, 1, 5, 0));
    EXPECT_EQ(engine->upDownMixCode(0, 0, 1, 5), 0);
}

TEST_F(UpDownMixTest, AnUnfilledTableShowsTheDiagonalItPlaysAndTheFirstEditStartsFromIt)
{
    // The loaders leave the tables unfilled; the render plays channel k to
    // output k at unit gain, and the matrix shows that.
    const int32_t shown[2][3] = {{4, 0, 0}, {0, 4, 0}};
    for (int32_t input = 0; input < 2; ++input)
        for (int32_t output = 0; output < 3; ++output)
            EXPECT_EQ(engine->upDownMixCode(0, 0, input, output), shown[input][output]) << input << "," << output;
    EXPECT_EQ(group->routing.forChannels(2)->get(0, 0), 0) << "showing writes nothing";

    // The first edit keeps what played and adds to it.
    ASSERT_TRUE(engine->setUpDownMixCode(0, 0, 0, 1, 3));
    const BGroupOutputRoutingBase* table = group->routing.forChannels(2);
    EXPECT_EQ(table->get(0, 0), 4);
    EXPECT_EQ(table->get(1, 1), 4);
    EXPECT_EQ(table->get(1, 0), 3) << "output 1 from input 0";
    EXPECT_EQ(table->get(0, 1), 0);
    EXPECT_EQ(engine->upDownMixCode(0, 0, 0, 1), 3);
}

TEST_F(UpDownMixTest, PlacesOutsideTheMatrixAndBadCodesChangeNothing)
{
    struct Case {
        int32_t address, group, input, output, code, shown;
    } cases[] = {
        {0, 0, 2, 0, 4, 0},   // a third row of a two-channel group
        {0, 0, 0, 16, 4, 0},  // a seventeenth output
        {0, 0, -1, 0, 4, 0},  // no row
        {0, 0, 0, -1, 4, 0},  // no column
        {0, 0, 0, 0, 7, 4},   // a code past the six levels (the unfilled table's diagonal shows)
        {0, 0, 0, 0, -1, 4},  // a negative code
        {0, 1, 0, 0, 4, 0},   // no such group
        {128, 0, 0, 0, 4, 0}, // no such instrument
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(engine->setUpDownMixCode(c.address, c.group, c.input, c.output, c.code))
            << c.input << "," << c.output << " code " << c.code;
        EXPECT_EQ(engine->upDownMixCode(c.address, c.group, c.input, c.output), c.shown);
        EXPECT_FALSE(group->routing.routesAnything(2)) << "nothing written";
    }
    group->channelCount = 0;
    EXPECT_FALSE(engine->setUpDownMixCode(0, 0, 0, 0, 4)) << "a group without channels has no table";
}

TEST_F(UpDownMixTest, AskingForTheLevelsTurnsTheGroupsLevelDisplayOn)
{
    float levels[16];
    std::fill(std::begin(levels), std::end(levels), 0.5f);
    engine->groupChannelLevels(0, 0, levels);
    EXPECT_EQ(group->levelDisplay, 1);
    for (float level : levels)
        EXPECT_EQ(level, 0.0f);
    std::fill(std::begin(levels), std::end(levels), 0.5f);
    engine->groupChannelLevels(0, 3, levels);
    EXPECT_EQ(levels[0], 0.0f) << "filled even for a missing group";
}

TEST_F(UpDownMixTest, TheMorphDisplayFollowsTheChosenEffect)
{
    engine->selectMorphFilterDisplay(0, 2, 5);
    ASSERT_NE(engine->dyxResponse, nullptr);
    EXPECT_TRUE(engine->dyxResponse->tryAcquire(0, 2, 5));
    engine->dyxResponse->release();
    EXPECT_FALSE(engine->dyxResponse->tryAcquire(0, 2, 4));
}

} // namespace
