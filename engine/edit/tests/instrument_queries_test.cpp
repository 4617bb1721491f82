// The read-only instrument queries: reference zones, slice positions, output
// strip objects, cross-group modulator numbers, the library record and the
// impulse-response walk.

#include "engine/edit/instrument_queries.h"

#include "engine/effects/effect_basic.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Calls the read-only queries on an instrument, slice list or output strip set up by hand, and
// checks both the plain answer and the fallback when something is absent or damaged. The fixture
// provides an instrument at number 130 and empties it before the engine goes. Queries that find
// nothing answer with -1, 0 or a null pointer, depending on their result type, so callers have to
// test for it.
class InstrumentQueries : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(130);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        program->reset();
        OneEngineTest::TearDown();
    }
    BProgram* program = nullptr;
};

TEST_F(InstrumentQueries, ReferenceZoneIsTheFlaggedZoneElseTheGroupsFirst)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 1);
    for (int32_t group : {0, 1, 1, 1})
        ASSERT_GE(program->addZone(group, nullptr), 0);
    // Adding marks each group's first zone; only the fourth keeps a mark.
    for (int32_t z = 0; z < 4; ++z)
        program->zone(z)->isReferenceZone = z == 3;

    // Group 1 owns zones 1 to 3 and zone 3 is flagged, so 3 wins over the first. Group 0 has no
    // flag and falls back to its first zone, 0. Groups 2 and -1 do not exist.
    const std::pair<int32_t, int32_t> cases[] = {{1, 3}, {0, 0}, {2, -1}, {-1, -1}};
    for (auto [group, zone] : cases)
        EXPECT_EQ(groupReferenceZone(*engine, 130, group), zone) << "group " << group;

    // With no flag left, group 1 falls back to its first zone as well.
    program->zone(3)->isReferenceZone = false;
    EXPECT_EQ(groupReferenceZone(*engine, 130, 1), 1);
    EXPECT_EQ(groupReferenceZone(*engine, 131, 1), -1); // no instrument there
}

TEST(SliceFloatPosition, ClampsToTheSlicesAndReadsNothingOutsideTheBlock)
{
    // A list that was never sized has no slices, so any index reads as 0.
    BSliceList none;
    EXPECT_EQ(sliceFloatPosition(none, 0), 0.0f);
    EXPECT_EQ(sliceFloatPosition(none, 5), 0.0f);

    BSliceList three;
    ASSERT_EQ(three.resizeList(3, 100), 0);
    const float values[] = {0.0f, 1.5f, 3.0f};
    for (int i = 0; i < 3; ++i)
        three.entries()[i].value = values[i];
    // Indices outside 0 to 2 are drawn to the nearest slice: -2 reads the first value, 7 the last.
    const std::pair<int32_t, float> cases[] = {{-2, 0.0f}, {0, 0.0f}, {1, 1.5f}, {2, 3.0f}, {7, 3.0f}};
    for (auto [index, value] : cases)
        EXPECT_EQ(sliceFloatPosition(three, index), value) << "index " << index;

    // Sized to zero slices, which is a different state from a list never sized.
    BSliceList empty;
    ASSERT_EQ(empty.resizeList(0, 0), 0);
    EXPECT_EQ(sliceFloatPosition(empty, 0), 0.0f);

    // A count larger than the block holds (a damaged block) reads as empty.
    const int32_t claimed = 1000;
    // Overwrites the count inside the block, four bytes in, while the block keeps its room for
    // three slices. Index 999 is valid by the claimed count, so clamping to the count alone would
    // read far past the end; the size of the block has to be checked too.
    std::memcpy(static_cast<unsigned char*>(three.data()) + 4, &claimed, sizeof claimed);
    ASSERT_EQ(three.count(), claimed);
    EXPECT_EQ(sliceFloatPosition(three, 999), 0.0f);
}

TEST_F(InstrumentQueries, OutputStripEffectPrefersTheLiveSecondOnlyWhenAsked)
{
    BOutputConfiguration::OutputPartition& strip = engine->rack().outputs.strips[1];
    BSoundObjSlot& first = strip.effectObjects.primary[2];
    BSoundObjSlot& second = strip.effectObjects.secondary[2];
    first.create<BEffectGainer>();
    second.create<BEffectGainer>();
    ASSERT_NE(first.object, nullptr);
    ASSERT_NE(second.object, nullptr);
    // Both objects are live, so only the last argument decides which one is returned.
    first.live = second.live = true;

    EXPECT_EQ(outputStripEffect(strip, 2, true), static_cast<BEffectBase*>(second.object));
    EXPECT_EQ(outputStripEffect(strip, 2, false), static_cast<BEffectBase*>(first.object));
    // The second object still exists here; the live flag alone rules it out, and the first one
    // takes its place.
    second.live = false; // retiring: not used
    EXPECT_EQ(outputStripEffect(strip, 2, true), static_cast<BEffectBase*>(first.object));
    // Nothing was created at position 4.
    EXPECT_EQ(outputStripEffect(strip, 4, false), nullptr);

    // Flagged present but holding nothing.
    BSoundObjSlot& bare = strip.effectObjects.primary[0];
    bare.live = true;
    EXPECT_EQ(outputStripEffect(strip, 0, false), nullptr);
    bare.live = false;
    // The strip belongs to the rack and not to the instrument that TearDown empties, so its
    // objects are released here, after their live flags are off.
    first.live = false;
    first.release();
    second.release();
}

TEST_F(InstrumentQueries, HighestModulatorNumberCountsOnlyModulatorsThatDriveSomething)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    BGroup& group = *program->group(0);
    EXPECT_EQ(highestModulatorNumber(group), -1);

    // The result is the highest classId in use and not the slot: the modulators sit in slots 0 and
    // 5 but count as 4 and 2. At first neither counts, as the internal one has no target and the
    // external one has source 0.
    BParInternalMod* lfo = group.internalModulators.resetSlot(0);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->classId = 4; // no target
    BParExternalMod* source = group.externalModulators.resetSlot(5);
    ASSERT_NE(source, nullptr);
    source->sourceType = BParExternalMod::kExternalSource;
    source->classId = 2;
    source->source = 0;
    source->targetCount = 1;
    source->targets[0].destination = 18;
    EXPECT_EQ(highestModulatorNumber(group), -1);

    // A source other than 0 makes the external modulator count, so the result is its classId, 2.
    source->source = 3;
    EXPECT_EQ(highestModulatorNumber(group), 2);

    // With a target the internal modulator counts too, and 4 is higher than 2.
    lfo->targetCount = 1;
    lfo->targets[0].destination = 18;
    EXPECT_EQ(highestModulatorNumber(group), 4);
    lfo->type = 0; // no modulator
    EXPECT_EQ(highestModulatorNumber(group), 2);
}

TEST_F(InstrumentQueries, LibraryRecordIsLookedUpByExtendedIdFirst)
{
    std::vector<std::pair<int32_t, uint32_t>> asked;
    // Records each request and finds nothing, so the list shows exactly which ids are asked for
    // and in what order.
    auto lookUp = [&](int32_t id, uint32_t subId) -> ContentLibrary* {
        asked.emplace_back(id, subId);
        return nullptr;
    };
    program->libraryID = 1234;
    EXPECT_EQ(instrumentLibraryRecord(*program, lookUp), nullptr);
    // A user library's instrument carries its second id in the upper half
    // of the fingerprint, as its file's header stores it.
    program->loadingFlags |= kPatchFlagUserLibrarySubId;
    // The upper 16 bits hold the second id, so 17 shifted up by 16 comes back as 17.
    program->fingerPrint = 17u << 16;
    EXPECT_EQ(instrumentLibraryRecord(*program, lookUp), nullptr);
    // One request for each call: the plain id with second id 0, then, once the flag is set, 0x7FFF
    // with 17. The plain id 1234 is not asked for again.
    const std::vector<std::pair<int32_t, uint32_t>> expected = {{1234, 0}, {0x7FFF, 17}};
    EXPECT_EQ(asked, expected);
}

TEST_F(InstrumentQueries, ImpulseResponseBlocksComeBusesFirstAndOnlyWithAPath)
{
    // Fills one effect slot; the path is set whatever the type, so that a block can be wrong in
    // just one respect.
    auto put = [](BEffectSlotArray& slots, int slot, int32_t type, const char* path) {
        BParFX* block = slots.resetSlot(slot);
        ASSERT_NE(block, nullptr);
        block->type = type;
        block->irc.irPath = BPath(path);
    };
    // The send block is placed first but expected last, so the result cannot simply follow the
    // order of filling.
    put(program->sendBlocks, 0, BParFX::kConvolution, "/ir/hall.wav");
    put(program->buses[3].effectBlocks, 2, BParFX::kConvolution, "/ir/room.wav");
    // This convolution has no path and the next block has a path but another type; neither may be
    // listed.
    put(program->buses[3].effectBlocks, 3, BParFX::kConvolution, "");
    put(program->insertBus.effectBlocks, 1, 2, "/ir/not-a-convolution.wav");

    std::vector<BParFXIRC*> list;
    collectImpulseResponseBlocks(*program, list);
    ASSERT_EQ(list.size(), 2u);
    // The list points at the program's own blocks, not at copies, so a change made through it
    // reaches the instrument.
    EXPECT_EQ(list[0], &program->buses[3].effectBlocks.slot(2)->irc);
    EXPECT_EQ(list[1], &program->sendBlocks.slot(0)->irc);
}

} // namespace
