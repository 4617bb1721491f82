// The engine's shared texts and accessors: the product name and identifier,
// an instrument's path text, the kind byte of a record and the names of a
// group's output channels.
#include "engine/render/group_channel_names.h"
#include "engine/services/engine_texts.h"

#include "engine/paths/path.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(EngineTexts, ProductNameAndIdentifier)
{
    EXPECT_STREQ(productNameText(), "Zantrel 5");

    // A registry whose answer the test sets. It writes the number even when it returns false, so a
    // caller that ignores the result would show a number.
    struct Registry final : BProductRegistry {
        bool ownProductNumber(uint32_t& number) const override
        {
            number = value;
            return known;
        }
        uint32_t value = 0;
        bool known = true;
    } registry;

    // The registry is shared by the whole process, so one left installed by another test would
    // already fail here.
    ASSERT_EQ(productRegistry(), nullptr);
    EXPECT_EQ(productIdText(), "") << "no registry installed";
    setProductRegistry(&registry);
    // The largest 32-bit number is included because a signed conversion would print it as -1.
    const std::pair<uint32_t, const char*> cases[] = {{0u, "0"}, {1312u, "1312"}, {4294967295u, "4294967295"}};
    for (const auto& [number, text] : cases) {
        registry.value = number;
        EXPECT_EQ(productIdText(), text);
    }
    // The last number is still in value, so the empty text must come from the false result.
    registry.known = false;
    EXPECT_EQ(productIdText(), "") << "the registry does not know the program";
    // Removed before the local registry goes out of scope, as the pointer would otherwise outlive
    // it.
    setProductRegistry(nullptr);
    EXPECT_EQ(productIdText(), "");
}

TEST(EngineTexts, LoadFirstByteIsZeroExtended)
{
    // 0x80 and 0xFF are the telling records: read as signed bytes they would become -128 and -1.
    // The bytes after the first vary and must not matter.
    const uint8_t records[][3] = {{0x00, 0xFF, 0xFF}, {0x07, 0, 0}, {0x7F, 1, 2}, {0x80, 0, 0}, {0xFF, 0, 0}};
    const int32_t expected[] = {0, 7, 127, 128, 255};
    for (size_t i = 0; i < std::size(records); ++i)
        EXPECT_EQ(loadFirstByte(records[i]), expected[i]) << i;
}

// Gives each test one instrument in slot 0 with a single group. Both pointers are borrowed from
// the engine's rack, and the fixture does not free them.
class InstrumentTexts : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
        ASSERT_NE(group, nullptr);
    }
    BParFX& addEffect(int32_t slot, int32_t type)
    {
        BParFX* block = group->insertEffects.resetSlot(slot);
        // EXPECT rather than ASSERT, since a fatal assertion is only possible in a function that
        // returns nothing.
        EXPECT_NE(block, nullptr);
        block->type = type;
        return *block;
    }

    BProgram* program = nullptr;
    BGroup* group = nullptr;
};

TEST_F(InstrumentTexts, PathTextIsTheNormalisedPathOfAnExistingFile)
{
    zt::TempDir dir;
    zt::writeFile(dir / "inst.zin", "x");
    const std::string real = (dir / "inst.zin").string();

    // The folder "sub" is never created, so the result must not depend on its existence.
    program->path.setText((dir / "sub" / ".." / "inst.zin").string(), BPath::kNativeStyle);
    // Copied before the refresh, to be compared with the instrument's path afterwards.
    const BPath stored = program->path;
    refreshInstrumentPathText(*program);
    EXPECT_EQ(program->pathText, real) << "the up element is resolved";
    std::string storedText, originalText;
    program->path.toStdString(storedText, BPath::kNativeStyle);
    stored.toStdString(originalText, BPath::kNativeStyle);
    EXPECT_EQ(storedText, originalText) << "the instrument's own path is not normalised";

    // The text of the previous step is still in place, so an empty result means it was replaced
    // and not just left unset.
    program->path.setText((dir / "gone.zin").string(), BPath::kNativeStyle);
    refreshInstrumentPathText(*program);
    EXPECT_EQ(program->pathText, "") << "a missing file replaces the old text";

    program->path.clear();
    program->pathText = "old";
    refreshInstrumentPathText(*program);
    EXPECT_EQ(program->pathText, "");
}

// The engine's latency: per instrument the largest bus chain plus the send
// and insert chains; the largest such sum over the rack.
TEST_F(InstrumentTexts, EngineLatencyIsTheLargestInstrumentSum)
{
    EXPECT_EQ(engine->rack().largestInstrumentLatency(), 0) << "no latency anywhere";
    program->buses[3].latency = 30;
    program->buses[15].latency = 5;
    program->sendLatency = 7;
    program->insertBus.latency = 3;
    // 30 is the largest of the bus latencies, the 5 of the other bus is ignored, and 7 and 3 are
    // added: 40.
    EXPECT_EQ(engine->rack().largestInstrumentLatency(), 40) << "bus latencies do not add up";

    BProgram* second = engine->rack().createInstrument(1);
    ASSERT_NE(second, nullptr);
    second->insertBus.latency = 41;
    // 41 and not 81: the instruments are compared, not added.
    EXPECT_EQ(engine->rack().largestInstrumentLatency(), 41);
    second->insertBus.latency = 39;
    // Falls back to 40, so the value is worked out anew on each call rather than kept as a running
    // maximum.
    EXPECT_EQ(engine->rack().largestInstrumentLatency(), 40);
}

TEST_F(InstrumentTexts, ChannelNamesByChannelCount)
{
    struct Case {
        int32_t channels;
        bool stereoModeller;
        int32_t channel;
        const char* name; // null: no name
    };
    // With the spread effect a single channel is named like a stereo pair. Six channels have no
    // names by count, with the effect or without it.
    const Case cases[] = {
        {1, false, 0, "C"}, {1, false, 1, nullptr}, {1, false, -1, nullptr},
        {2, false, 0, "L"}, {2, false, 1, "R"},     {2, false, 2, nullptr},
        {1, true, 0, "L"},  {1, true, 1, "R"},      {0, false, 0, nullptr},
        {6, false, 0, nullptr}, {6, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Takes out the effect of the case before, which would otherwise change the names of this
        // one.
        group->insertEffects.releaseAll();
        if (c.stereoModeller)
            addEffect(3, BParFX::kStereoSpread);
        group->channelCount = c.channels;
        const char* name = groupChannelName(*group, c.channel);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.channels << " channels, channel " << c.channel;
        else
            EXPECT_EQ(name, nullptr) << c.channels << " channels, channel " << c.channel;
    }
}

TEST_F(InstrumentTexts, ChannelNamesOfASurroundPannerFollowItsSpeakers)
{
    // Two channels and a spread effect would give just "L" and "R" on their own, so a name for
    // channel 2 or above has to come from the panner.
    group->channelCount = 2;
    addEffect(1, BParFX::kStereoSpread);
    BParFX& panner = addEffect(5, BParFX::kSurroundPanner);
    SurroundPointList& speakers = panner.surroundPanner.speakers;
    // The names follow these values and not the order of the speakers: 1 stands fourth and gives
    // "LF". The values 0 and 20 have no name of their own and give "?".
    const uint8_t roles[] = {2, 3, 4, 1, 6, 7, 8, 19, 0, 20};
    speakers.count = int32_t(std::size(roles));
    for (size_t i = 0; i < std::size(roles); ++i)
        speakers.points[i].flags = roles[i];

    const char* expected[] = {"L", "R", "C", "LF", "LS", "RS", "CS", "C3", "?", "?"};
    for (int32_t c = 0; c < speakers.count; ++c)
        EXPECT_STREQ(groupChannelName(*group, c), expected[c]) << c;
    EXPECT_EQ(groupChannelName(*group, speakers.count), nullptr) << "past the layout";
    EXPECT_EQ(groupChannelName(*group, -1), nullptr);

    speakers.count = 0;
    // There is no fallback to the "L" that the channel count and the spread effect would give.
    EXPECT_EQ(groupChannelName(*group, 0), nullptr) << "the panner decides even without speakers";
}

} // namespace
